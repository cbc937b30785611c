/*
 * Keeps the project's values and private copies of its tables in one static record and answers
 * queries about them. SND_fn_bInitProjectSettings must run first, since the value and table
 * setters do nothing before it. A table setter frees the old copy before taking the new one, so
 * passing null clears the table, and pointers given out by the finders end with the copy they
 * point into. Sound textures also hold object references, taken by SND_fn_vBindSoundTextures and
 * given back when the list is freed.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_banks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr u32 kOcclusionValues = 8;
constexpr u32 kFadePairs = 6;
constexpr f32 kDefaultOcclusionRange = 20000.0f;

struct MTTChannel {
    u32 m_ulId;
    sndCString m_Name;
    // Owned by the channel. Stays null when its allocation fails, while the channel itself is
    // kept.
    sndCUIntArray* m_pVolumes;
};

struct Settings {
    bool m_bMade = false;
    u32 m_ulLocalised = 0;
    bool m_bLocalisedSet = false;
    u32 m_ulValue140 = 0;
    bool m_bValue140Set = false;  // with m_abOcclusionSet: the occlusion code reads the values whatever these say
    u32 m_ulStreamCount = 0;
    bool m_bStreamCountSet = false;
    f32 m_fObstruction = 0.0f;
    bool m_bObstructionSet = false;
    u32 m_aulOcclusion[kOcclusionValues] = {};
    // Only the first three of the eight occlusion values are marked when set.
    bool m_abOcclusionSet[3] = {};
    // Has no flag of its own: its getter relies on m_bStreamCountSet.
    u32 m_ulStreamBuffer = 0;
    SND_st_OcclusionSettings m_stOcclusion = {0, kDefaultOcclusionRange, 0.0f};
    // Times and curves go in pairs: the same index in both arrays belongs to the same fade.
    SndReal m_arFadeTimes[kFadePairs] = {};
    u32 m_aulFadeCurves[kFadePairs] = {};
    u32 m_ulEventNames = 0;

    u8* m_pReverbPresets = nullptr;
    u32 m_ulReverbPresets = 0;
    u8* m_pMaterials = nullptr;
    u32 m_ulMaterials = 0;
    MTTChannel* m_pChannels = nullptr;
    u32 m_ulChannels = 0;
    // Runs parallel to m_pTextureViews: record i and view i are the same texture, so the two are
    // made and freed together.
    _tdstSoundTextureList m_stTextures = {nullptr, 0};
    SND_st_SoundTexture* m_pTextureViews = nullptr;
};

Settings g_stSettings;

// The old copy freed, then the new records copied (none on a failure).
void ReplaceTable(u8** ppTable, u32* pulCount, const u8* pRecords, u32 ulCount, u32 ulSize)
{
    if (!g_stSettings.m_bMade)
        return;
    // Freed before the new records are looked at, so an empty, null or oversized set leaves an
    // empty table, not the old one.
    SND_fn_vFree(*ppTable);
    *ppTable = nullptr;
    *pulCount = 0;
    // The limit keeps ulCount * ulSize from overflowing: with records of 16 bytes, at most
    // 134217727 are accepted.
    if (!pRecords || !ulCount || ulCount > 0x7FFFFFF0u / ulSize)
        return;
    // The count is written only once the copy exists, so a count above 0 guarantees a table.
    if ((*ppTable = static_cast<u8*>(SND_fn_pAlloc(ulCount * ulSize))) != nullptr) {
        std::memcpy(*ppTable, pRecords, ulCount * ulSize);
        *pulCount = ulCount;
    }
}

// The first record whose first word is the key.
const u8* FindRecord(const u8* pTable, u32 ulCount, u32 ulSize, u32 ulKey)
{
    // With a count of 0 the table pointer is not read, so an empty table simply finds nothing.
    for (u32 i = 0; i < ulCount; ++i)
        if (SND_fn_ulObjectWord(pTable + i * ulSize, 0) == ulKey)
            return pTable + i * ulSize;
    return nullptr;
}

void FreeChannels()
{
    for (u32 i = 0; i < g_stSettings.m_ulChannels; ++i) {
        MTTChannel& rChannel = g_stSettings.m_pChannels[i];
        // The array was built in place on sound memory, so its destructor and the release of its
        // memory are two steps. The channel's own destructor then frees its name.
        if (rChannel.m_pVolumes) {
            rChannel.m_pVolumes->~sndCUIntArray();
            SND_fn_vFree(rChannel.m_pVolumes);
        }
        rChannel.~MTTChannel();
    }
    SND_fn_vFree(g_stSettings.m_pChannels);
    g_stSettings.m_pChannels = nullptr;
    g_stSettings.m_ulChannels = 0;
}

void FreeTextures()
{
    _tdstSoundTextureList& rList = g_stSettings.m_stTextures;
    // The references can only be given back while the object manager exists. Without one, just the
    // two arrays are freed.
    if (SND_tdstObjectManager* pManager = rList.m_ulCount ? SND_fn_pGetObjectManager() : nullptr) {
        _Vusk_EnterCriticalSectionThreadSnd();
        // Counts down to and including 0 without an unsigned wrap: 3 records are visited as 2, 1,
        // 0.
        for (u32 i = rList.m_ulCount; i-- > 0;)
            if (rList.m_pRecords[i].m_ulHandle)
                pManager->DecRef(rList.m_pRecords[i].m_ulHandle);
        _Vusk_QuitCriticalSectionThreadSnd();
    }
    SND_fn_vFree(rList.m_pRecords);
    SND_fn_vFree(g_stSettings.m_pTextureViews);
    // Left empty, so freeing again or searching the list finds no records.
    rList = {nullptr, 0};
    g_stSettings.m_pTextureViews = nullptr;
}

f32 AsFloat(u32 ulWord)
{
    f32 f;
    // Copies the bits without converting the number: 0x3F800000 becomes 1.0, where a cast would
    // give 1065353216.0.
    std::memcpy(&f, &ulWord, sizeof f);
    return f;
}

}  // namespace

bool SND_fn_bInitProjectSettings()
{
    // A second call keeps the settings already stored instead of clearing them.
    if (!g_stSettings.m_bMade) {
        g_stSettings = Settings{};
        g_stSettings.m_bMade = true;
    }
    return true;
}

void SND_fn_vFreeProjectSettings()
{
    // Channels and textures go first: resetting the record would lose the only pointers to their
    // memory and the references they hold.
    FreeChannels();
    FreeTextures();
    SND_fn_vClearBankSetTable();
    SND_fn_vFree(g_stSettings.m_pReverbPresets);
    SND_fn_vFree(g_stSettings.m_pMaterials);
    // Also drops m_bMade, so the setters are idle again until the next
    // SND_fn_bInitProjectSettings.
    g_stSettings = Settings{};
    // The project's roll-off goes with the rest of its settings.
    SND_fn_vResetDefaultRollOff();
}

void SND_fn_vSetProjectValue(u32 ulOffset, u32 ulValue)
{
    Settings& s = g_stSettings;
    if (!s.m_bMade)
        return;
    if (ulOffset >= SND_C_ulProjOcclusionValuesOffset && ulOffset < SND_C_ulProjOcclusionValuesOffset + 4 * kOcclusionValues) {
        // Byte distance to word index: 8 bytes past the first offset is value 2.
        const u32 i = (ulOffset - SND_C_ulProjOcclusionValuesOffset) / 4;
        s.m_aulOcclusion[i] = ulValue;
        if (i < 3)
            s.m_abOcclusionSet[i] = true;
        return;
    }
    if (ulOffset >= SND_C_ulProjOcclusionSettingsOffset && ulOffset < SND_C_ulProjOcclusionSettingsOffset + 12) {
        // The three words go straight into the structure at the same distance, bits unchanged,
        // since some of its fields are floats. This holds only while the structure keeps the
        // layout of the description.
        std::memcpy(reinterpret_cast<u8*>(&s.m_stOcclusion) + (ulOffset - SND_C_ulProjOcclusionSettingsOffset),
                    &ulValue, sizeof ulValue);
        return;
    }
    if (ulOffset >= SND_C_ulProjFadeTimesOffset && ulOffset < SND_C_ulProjFadeTimesOffset + 4 * kFadePairs) {
        // A numeric conversion, not a copy of bits as for the obstruction: a word of 500 becomes
        // the time 500.
        s.m_arFadeTimes[(ulOffset - SND_C_ulProjFadeTimesOffset) / 4] = static_cast<SndReal>(ulValue);
        return;
    }
    if (ulOffset >= SND_C_ulProjFadeCurvesOffset && ulOffset < SND_C_ulProjFadeCurvesOffset + 4 * kFadePairs) {
        s.m_aulFadeCurves[(ulOffset - SND_C_ulProjFadeCurvesOffset) / 4] = ulValue;
        return;
    }
    switch (ulOffset) {
    case SND_C_ulProjLocalisedOffset:
        s.m_ulLocalised = ulValue;
        s.m_bLocalisedSet = true;
        break;
    case SND_C_ulProjValue140Offset:
        s.m_ulValue140 = ulValue;
        s.m_bValue140Set = true;
        break;
    case SND_C_ulProjStreamCountOffset:
        s.m_ulStreamCount = ulValue;
        s.m_bStreamCountSet = true;
        break;
    case SND_C_ulProjObstructionOffset:
        s.m_fObstruction = AsFloat(ulValue);
        s.m_bObstructionSet = true;
        break;
    case SND_C_ulProjStreamBufferOffset:
        s.m_ulStreamBuffer = ulValue;
        break;
    case SND_C_ulProjEventNamesOffset:
        s.m_ulEventNames = ulValue;
        break;
    // Unknown offsets are dropped silently; ApplySettings counts on this when it passes whole
    // ranges of words.
    default:
        break;
    }
}

bool SND_fn_bIsProjectLocalised()
{
    SND_cl_SoundLockGuard lock;
    return g_stSettings.m_bMade && g_stSettings.m_bLocalisedSet && g_stSettings.m_ulLocalised;
}

s32 SND_fn_lGetProjectStreamParam()
{
    // Answers 0 until a project has set the count, so callers cannot tell an unset count from a
    // count of 0.
    return g_stSettings.m_bMade && g_stSettings.m_bStreamCountSet ? static_cast<s32>(g_stSettings.m_ulStreamCount)
                                                                   : 0;
}

s32 SND_fn_lGetProjectStreamParam2()
{
    // Guarded by the flag of the stream count: a buffer value set alone still reads as 0 until the
    // count arrives.
    return g_stSettings.m_bMade && g_stSettings.m_bStreamCountSet ? static_cast<s32>(g_stSettings.m_ulStreamBuffer)
                                                                   : 0;
}

f32 SND_fn_fGetObstructionLFRatio()
{
    // The message does not change the answer: an unset factor is returned as 0.0.
    if (!g_stSettings.m_bObstructionSet)
        SND_fn_vDisplayError(15, "Project is too old, cannot retrieve Obstruction factor");
    return g_stSettings.m_fObstruction;
}

const u32* SND_fn_pulGetOcclusionValues()
{
    // The address is valid even without a project; the eight values are then 0.
    return g_stSettings.m_aulOcclusion;
}

u32 SND_fn_ulGetProjectValue140()
{
    return g_stSettings.m_ulValue140;
}

const SND_st_OcclusionSettings* SND_fn_pstGetOcclusionSettings()
{
    // Settings never made are a project not loaded: no occlusion settings.
    return g_stSettings.m_bMade ? &g_stSettings.m_stOcclusion : nullptr;
}

SndReal SND_fn_rGetDefaultFadeTime(u32 ulIndex)
{
    // Indexes 0 to 5 are valid. Beyond them the answer is 0, the same as for a time that was not
    // set.
    return ulIndex < kFadePairs ? g_stSettings.m_arFadeTimes[ulIndex] : 0;
}

u32 SND_fn_ulGetDefaultFadeCurve(u32 ulIndex)
{
    return ulIndex < kFadePairs ? g_stSettings.m_aulFadeCurves[ulIndex] : 0;
}

bool SND_fn_bGetEventNameSupport()
{
    return g_stSettings.m_ulEventNames != 0;
}

s32 SND_fn_lGetMemoryClassAlignment(u32 ulClass)
{
    // Indexed by memory class; 0 stands for no alignment of its own, and is also the answer for
    // classes above 7.
    static const s32 s_alAlignments[8] = {0, 64, 0, 32, 0, 0, 0, 32};
    return ulClass < 8 ? s_alAlignments[ulClass] : 0;
}

// ---- tables ----

void SND_fn_vSetProjectTable112(const u8* pRecords, u32 ulCount)
{
    ReplaceTable(&g_stSettings.m_pReverbPresets, &g_stSettings.m_ulReverbPresets, pRecords, ulCount,
                 SND_C_ulReverbPresetSize);
}

void SND_fn_vSetOcclusionMaterials(const u8* pRecords, u32 ulCount)
{
    ReplaceTable(&g_stSettings.m_pMaterials, &g_stSettings.m_ulMaterials, pRecords, ulCount,
                 SND_C_ulOcclusionMaterialSize);
}

void SND_fn_vSetMTTChannels(const u8* pRecords, u32 ulCount)
{
    if (!g_stSettings.m_bMade)
        return;
    FreeChannels();
    // The limit is taken from the size of a channel in memory, not of a record in the project,
    // because that is what gets allocated.
    if (!pRecords || !ulCount || ulCount > 0x7FFFFFF0u / sizeof(MTTChannel))
        return;
    auto* pChannels = static_cast<MTTChannel*>(SND_fn_pAlloc(ulCount * u32(sizeof(MTTChannel)), alignof(MTTChannel)));
    if (!pChannels)
        return;
    for (u32 i = 0; i < ulCount; ++i) {
        const u8* pRecord = pRecords + i * SND_C_ulMTTChannelRecordSize;
        // The allocation is raw memory, so each channel is built in place before its name is
        // assigned. The id follows the 256 bytes of the name.
        MTTChannel* pChannel = new (pChannels + i) MTTChannel{SND_fn_ulObjectWord(pRecord, 256), {}, nullptr};
        // A name that fills its 256 bytes is cut, never read past them.
        char szName[256];
        std::memcpy(szName, pRecord, sizeof szName - 1);
        szName[sizeof szName - 1] = 0;
        pChannel->m_Name = szName;
        // A failed allocation does not drop the channel: its id is still found, and
        // SND_fn_pGetMTTChannelVolume then returns null without a message.
        if (void* p = SND_fn_pAlloc(sizeof(sndCUIntArray), alignof(sndCUIntArray)))
            pChannel->m_pVolumes = new (p) sndCUIntArray();
    }
    // Stored only when all channels are built, so FreeChannels cannot meet one that was not
    // constructed.
    g_stSettings.m_pChannels = pChannels;
    g_stSettings.m_ulChannels = ulCount;
}

void SND_fn_vSetSoundTextures(const u8* pRecords, u32 ulCount)
{
    if (!g_stSettings.m_bMade)
        return;
    FreeTextures();
    if (!pRecords || !ulCount || ulCount > 0x7FFFFFF0u / sizeof(_tdstSoundTexture))
        return;
    auto* pList = static_cast<_tdstSoundTexture*>(SND_fn_pAlloc(ulCount * u32(sizeof(_tdstSoundTexture))));
    auto* pViews = static_cast<SND_st_SoundTexture*>(SND_fn_pAlloc(ulCount * u32(sizeof(SND_st_SoundTexture))));
    // Both arrays or neither: one that did get its memory is given back, and the list stays empty.
    if (!pList || !pViews) {
        SND_fn_vFree(pList);
        SND_fn_vFree(pViews);
        return;
    }
    for (u32 i = 0; i < ulCount; ++i) {
        const u8* pRecord = pRecords + i * SND_C_ulSoundTextureRecordSize;
        // Handles are not looked up here; SND_fn_vBindSoundTextures does it later from the atomic
        // id.
        pList[i] = {static_cast<s32>(SND_fn_ulObjectWord(pRecord, 0)), SND_fn_ulObjectWord(pRecord, 4), 0,
                    SND_fn_ulObjectWord(pRecord, 8), SND_fn_ulObjectWord(pRecord, 12)};
        // The view repeats the record with its two value words read as floats, so the search by id
        // can return it without converting each time.
        pViews[i] = {u32(pList[i].m_lTextureId), 0, AsFloat(pList[i].m_ulFirstWord), pList[i].m_ulAtomicId,
                     AsFloat(pList[i].m_ulSecondWord)};
    }
    g_stSettings.m_stTextures = {pList, ulCount};
    g_stSettings.m_pTextureViews = pViews;
}

bool SND_fn_bClearProjectTables()
{
    // Null and 0 make each setter free its copy and stop. The single values and m_bMade stay,
    // unlike in SND_fn_vFreeProjectSettings.
    SND_fn_vSetProjectTable112(nullptr, 0);
    SND_fn_vSetOcclusionMaterials(nullptr, 0);
    SND_fn_vSetMTTChannels(nullptr, 0);
    SND_fn_vSetSoundTextures(nullptr, 0);
    SND_fn_vClearBankSetTable();
    return true;
}

const SND_st_ReverbPreset* SND_fn_pstFindReverbPreset(u32 ulKey)
{
    // The result points into the table's copy and must not be kept past the next set or clear. A
    // key that is not found gives null.
    return reinterpret_cast<const SND_st_ReverbPreset*>(
        FindRecord(g_stSettings.m_pReverbPresets, g_stSettings.m_ulReverbPresets, SND_C_ulReverbPresetSize, ulKey));
}

const SND_st_OcclusionMaterial* SND_fn_pstFindOcclusionMaterial(s32 lId)
{
    return reinterpret_cast<const SND_st_OcclusionMaterial*>(FindRecord(
        g_stSettings.m_pMaterials, g_stSettings.m_ulMaterials, SND_C_ulOcclusionMaterialSize, static_cast<u32>(lId)));
}

sndCUIntArray* SND_fn_pGetMTTChannelVolume(u32 ulChannelId, u32 ulMultitrack, u32 ulEvent)
{
    // Gives the channel's own array, not a copy, so changes made through it are seen by whoever
    // asks for the same channel.
    for (u32 i = 0; i < g_stSettings.m_ulChannels; ++i)
        if (g_stSettings.m_pChannels[i].m_ulId == ulChannelId)
            return g_stSettings.m_pChannels[i].m_pVolumes;
    // Each multitrack or event naming the channel is said: each is a fault
    // of its own.
    if (SND_fn_bFirstReport(SND_C_ulReportMTTChannel, ulChannelId, ulMultitrack, ulEvent)) {
        char szText[160];
        // The event is named only when no multitrack is given. With both, the text names the
        // multitrack alone.
        if (ulMultitrack == SND_C_ulNoMultitrack && ulEvent != SND_C_ulNoEvent)
            std::snprintf(szText, sizeof szText,
                          "Trying to access volume information on an invalid MTTChannelID: %u (event 0x%08x).",
                          ulChannelId, ulEvent);
        else if (ulMultitrack == SND_C_ulNoMultitrack)
            std::snprintf(szText, sizeof szText,
                          "Trying to access volume information on an invalid MTTChannelID: %u.", ulChannelId);
        else
            std::snprintf(szText, sizeof szText,
                          "Trying to access volume information on an invalid MTTChannelID: %u (multitrack 0x%08x).",
                          ulChannelId, ulMultitrack);
        SND_fn_vDisplayError(8, szText);
    }
    return nullptr;
}

const _tdstSoundTextureList* SND_fn_pstGetSoundTextureList()
{
    return &g_stSettings.m_stTextures;
}

s32 SND_fn_lGetSoundTextureId(const char*)
{
    // Constant answer: the name is not looked at.
    return -2;
}

u32 SND_fn_lGetSoundTextureIdArray(s32* plIds, u32 ulCapacity)
{
    SND_cl_SoundLockGuard lock;
    const _tdstSoundTextureList& rList = g_stSettings.m_stTextures;
    u32 ulCopied = 0;
    // Stops at the shorter of capacity and list: room for 4 ids with 6 textures copies 4 and
    // returns 4. A null array returns 0, so this call cannot be used to ask for the needed size.
    for (; plIds && ulCopied < ulCapacity && ulCopied < rList.m_ulCount; ++ulCopied)
        plIds[ulCopied] = rList.m_pRecords[ulCopied].m_lTextureId;
    return ulCopied;
}

const _tdstSoundTexture* SND_fn_pstFindSoundTextureRecord(s32 lId)
{
    const _tdstSoundTextureList& rList = g_stSettings.m_stTextures;
    for (u32 i = 0; i < rList.m_ulCount; ++i)
        if (rList.m_pRecords[i].m_lTextureId == lId)
            return &rList.m_pRecords[i];
    return nullptr;
}

const SND_st_SoundTexture* SND_fn_pstFindSoundTexture(u32 ulId)
{
    const _tdstSoundTexture* pRecord = SND_fn_pstFindSoundTextureRecord(static_cast<s32>(ulId));
    if (!pRecord)
        return nullptr;
    // The record's position in its array picks the view, which is why the two arrays must keep the
    // same order.
    SND_st_SoundTexture* pView = g_stSettings.m_pTextureViews + (pRecord - g_stSettings.m_stTextures.m_pRecords);
    // Refreshed at each search, since binding writes the handle only into the record. A texture
    // that is not bound gives 0.
    pView->m_ulSample = pRecord->m_ulHandle;
    return pView;
}

void SND_fn_vBindSoundTextures()
{
    _tdstSoundTextureList& rList = g_stSettings.m_stTextures;
    for (u32 i = 0; i < rList.m_ulCount; ++i) {
        // Records already bound are skipped, so calling again takes no second reference and
        // retries only those still without a handle.
        if (rList.m_pRecords[i].m_ulHandle)
            continue;
        // The handle's reference stays with the record until the list goes.
        SNDObjectHandle hHandle = SND_fn_hGetAtomicObjectHandle(rList.m_pRecords[i].m_ulAtomicId);
        rList.m_pRecords[i].m_ulHandle = hHandle.GetId();
        // Emptying the local handle keeps its destructor from giving back the reference that the
        // record now owns; FreeTextures does that later.
        hHandle.SetId(0);
    }
}
