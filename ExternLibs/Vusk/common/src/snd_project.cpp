/*
 * Checks a project description, starts and ends the project made from it, and turns editor ids
 * into handles, references or resources. SND_LoadProject must have accepted the description before
 * SND_fn_lSetProjectSettings reads its tables, since the settings step follows their offsets
 * without testing them again. That step copies the settings, picks the loading mode and only then
 * marks the project initialised. The mode record is the shared state: the lookups that depend on
 * it branch on its mode and refuse while it reads -1. SND_fn_bDesInitDataLoadSnd clears the
 * tables, stops the machines of the mode and frees the record.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_banks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_names.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_packages.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 kProjectIdSize = 16;
// Compared only for projects whose id is all 0xFF; others may carry another name length.
constexpr u32 kOldNameLength = 32;

// The data loading mode record: made at first use as {0, ATOMIC}, freed
// when a project fails to start or ends. Read and written under the tool
// lock, so the mixer's stream players may read the mode without the sound
// lock.
struct ModeRecord {
    bool m_bMade = false;
    // Stays 0 while a project is starting, so LoadMode() answers -1 even though m_lMode is already
    // chosen.
    u32 m_ulInitialised = 0;
    s32 m_lMode = SND_C_lLoadModeAtomic;
};
ModeRecord g_stMode;

u8 g_aucProjectId[kProjectIdSize];
u8 g_aucSecondProjectId[kProjectIdSize];

const char kTableOutside[] = "ERROR: Error reading, a table of the project lies outside its table data.";

// The caller must hold the tool lock, since the first use writes the record and the reference
// returned is used after the call.
ModeRecord& Mode()
{
    if (!g_stMode.m_bMade)
        g_stMode = ModeRecord{true, 0, SND_C_lLoadModeAtomic};
    return g_stMode;
}

void SetMode(s32 lMode)
{
    SND_cl_ToolLockGuard lock;
    Mode().m_lMode = lMode;
}

void FreeModeRecord()
{
    SND_cl_ToolLockGuard lock;
    // Both flags drop together, so from here LoadMode() answers -1 and the next use starts again
    // from the atomic mode.
    g_stMode = ModeRecord{};
}

// A table {offset, count} of records of a size inside the data; a table
// without records gets offset 0.
bool RelocateTable(u8* pTable, u32 ulRecordSize, u32 ulDataSize)
{
    const u32 ulCount = SND_fn_ulObjectWord(pTable, 4);
    if (ulCount == 0) {
        SND_fn_vSetObjectWord(pTable, 0, 0);
        return true;
    }
    // Offsets are left as they are, relative to the data, and only tested. The sum is made in 64
    // bits because it could wrap: offset 0xFFFFFFF0 with 2 records of 16 bytes would come to 0x10
    // in 32 bits and pass. A table ending exactly at the end of the data is accepted.
    return u64(SND_fn_ulObjectWord(pTable, 0)) + u64(ulCount) * ulRecordSize <= ulDataSize;
}

bool ModeAccepted(const u8* pDesc)
{
    // One byte more than the field, so that a name filling it completely still ends in a zero.
    char szName[SND_C_ulProjModeNameSize + 1];
    std::memcpy(szName, pDesc + SND_C_ulProjModeNameOffset, SND_C_ulProjModeNameSize);
    szName[SND_C_ulProjModeNameSize] = 0;
    if (SND_fn_lStriCmp(szName, "ATOMIC") == 0) {
        SetMode(SND_C_lLoadModeAtomic);
        // Binding walks the texture list, so ApplySettings must have stored it before the mode is
        // accepted.
        SND_fn_vBindSoundTextures();
        return true;
    }
    if (SND_fn_lStriCmp(szName, "PACKAGE") == 0) {
        SetMode(SND_C_lLoadModePackage);
        return SND_fn_bPackageModeInit();
    }
    const bool bMap = SND_fn_lStriCmp(szName, "MAP") == 0;
    // Neither name calls SetMode, so the record keeps its atomic default. The message does not
    // refuse the project: the answer is that of the bank or map start.
    if (bMap || SND_fn_lStriCmp(szName, "BANK") == 0) {
        SND_fn_vDisplayErrorEx(8, "Configuration allows only atomic loading mode", SND_C_ulErrorLevelError);
        return bMap ? SND_fn_bStartMapMode() : SND_fn_bStartBankMode();
    }
    // An unknown mode name fails the whole start.
    return false;
}

// The renderer takes the project once the mixer runs.
bool RendererStartsProject()
{
    SND_cl_ToolLockGuard lock;
    return SND_fn_pGetToolManager()->IsInitialised();
}

void ApplySettings(const u8* pDesc)
{
    // The word keeps its offset as its key: SND_fn_vSetProjectValue finds the field from it and
    // ignores offsets it does not know, which lets the loops below pass whole ranges.
    auto Value = [pDesc](u32 ulOffset) { SND_fn_vSetProjectValue(ulOffset, SND_fn_ulObjectWord(pDesc, ulOffset)); };
    // An empty table arrives at its setter as null and 0, which clears the records of an earlier
    // project.
    auto Table = [pDesc](u32 ulOffset, void (*pfnSet)(const u8*, u32)) {
        u32 ulCount = 0;
        const u8* pRecords = SND_fn_pGetProjectTable(pDesc, ulOffset, &ulCount);
        pfnSet(pRecords, ulCount);
    };
    Value(SND_C_ulProjLocalisedOffset);
    Value(SND_C_ulProjStreamBufferOffset);
    Table(SND_C_ulProjReverbPresetsOffset, &SND_fn_vSetProjectTable112);
    Table(SND_C_ulProjOcclusionMaterialsOffset, &SND_fn_vSetOcclusionMaterials);
    Table(SND_C_ulProjMTTChannelsOffset, &SND_fn_vSetMTTChannels);
    Table(SND_C_ulProjSoundTexturesOffset, &SND_fn_vSetSoundTextures);
    SND_fn_vSetBankSetTable(pDesc);
    u32 ulTocSize = 0;
    const u8* pToc = SND_fn_pGetProjectSndToc(pDesc, &ulTocSize);
    SND_fn_vSetSndToc(pToc, ulTocSize);
    // The bound is inclusive: the word at 180 is passed too.
    for (u32 ulOffset = SND_C_ulProjOcclusionValuesOffset; ulOffset <= 180; ulOffset += 4)
        Value(ulOffset);
    Value(SND_C_ulProjObstructionOffset);
    Value(SND_C_ulProjStreamCountOffset);
    Value(SND_C_ulProjValue140Offset);
    for (u32 ulOffset = SND_C_ulProjOcclusionSettingsOffset; ulOffset < SND_C_ulProjReverbPresetsOffset; ulOffset += 4)
        Value(ulOffset);
    for (u32 ulOffset = SND_C_ulProjFadeTimesOffset; ulOffset < SND_C_ulProjRollOffOffset; ulOffset += 4)
        Value(ulOffset);
    _RollOffParam stRollOff;
    // Copied out because the description is plain bytes, with no promise of the alignment the
    // structure needs.
    std::memcpy(&stRollOff, pDesc + SND_C_ulProjRollOffOffset, sizeof stRollOff);
    // A fault is reported but does not stop the project. The text names the project by the first
    // four bytes of its id, such as "0A1B2C3D...".
    if (const char* szFault = SND_fn_szDefaultRollOffFault(&stRollOff)) {
        char szText[256];
        std::snprintf(szText, sizeof szText, "Project %02X%02X%02X%02X...: default %s The built-in roll-off plays.",
                      pDesc[SND_C_ulProjIdOffset], pDesc[SND_C_ulProjIdOffset + 1], pDesc[SND_C_ulProjIdOffset + 2],
                      pDesc[SND_C_ulProjIdOffset + 3], szFault);
        SND_fn_vDisplayErrorEx(8, szText, SND_C_ulErrorLevelError);
    }
    SND_fn_vSetDefaultRollOff(&stRollOff);
    Value(SND_C_ulProjEventNamesOffset);
}

s32 LoadMode()
{
    SND_cl_ToolLockGuard lock;
    // -1 means no initialised project. A record that is made but not yet initialised counts as
    // none.
    return g_stMode.m_bMade && g_stMode.m_ulInitialised ? g_stMode.m_lMode : -1;
}

}  // namespace

// ---- the description ----

s32 SND_LoadProject(u8* pDesc, u32 ulDataSize)
{
    SND_cl_SoundLockGuard lock;
    // Pairs of the place of a table's {offset, count} in the description and the size of one of
    // its records. The offsets count from the end of the description, so ulDataSize must be the
    // size of the data behind it, without the description.
    static const u32 s_aulTables[][2] = {{SND_C_ulProjReverbPresetsOffset, SND_C_ulReverbPresetSize},
                                         {SND_C_ulProjOcclusionMaterialsOffset, SND_C_ulOcclusionMaterialSize},
                                         {SND_C_ulProjMTTChannelsOffset, SND_C_ulMTTChannelRecordSize},
                                         {SND_C_ulProjSoundTexturesOffset, SND_C_ulSoundTextureRecordSize},
                                         {SND_C_ulProjBankSetsOffset, SND_C_ulBankSetRecordSize}};
    bool bInside = true;
    // RelocateTable stands before the && so that it runs for each table even after a failure, and
    // the offsets of empty tables are still set to 0.
    for (const auto& aulTable : s_aulTables)
        bInside = RelocateTable(pDesc + aulTable[0], aulTable[1], ulDataSize) && bInside;
    // The sets are read through the bank set table, so this must wait until that table is known to
    // lie inside the data.
    if (bInside) {
        u32 ulSets = 0;
        // Each set record carries a table of its own, {offset, count} at byte 40, tested in the
        // same way. The const is cast away because the offset of an empty one is written. The loop
        // stops at the first set that fails.
        if (const u8* pSets = SND_fn_pGetProjectTable(pDesc, SND_C_ulProjBankSetsOffset, &ulSets))
            for (u32 i = 0; i < ulSets && bInside; ++i)
                bInside = RelocateTable(const_cast<u8*>(pSets) + i * SND_C_ulBankSetRecordSize + 40,
                                        SND_C_ulBankSetEntrySize, ulDataSize);
    }
    // The description's two renderer tables are looked at only for kind 2; for other kinds their
    // words are left unread.
    if (SND_fn_ulObjectWord(pDesc, SND_C_ulProjRendererKindOffset) == 2) {
        // Records of an unknown size: at least a byte each.
        bInside = RelocateTable(pDesc + SND_C_ulProjRendererTable1Offset, 1, ulDataSize) && bInside;
        bInside = RelocateTable(pDesc + SND_C_ulProjRendererTable2Offset, 1, ulDataSize) && bInside;
    }
    const u32 ulTocSize = SND_fn_ulObjectWord(pDesc, SND_C_ulProjSndTocSizeOffset);
    // Unlike the tables, the SndToc may not be empty: size 0 fails the load even when the tables
    // are good.
    if (ulTocSize == 0) {
        SND_fn_vSetObjectWord(pDesc, SND_C_ulProjSndTocOffset, 0);
        SND_fn_vDisplayError(13, "ERROR: Error reading, Size of SndToc is 0.");
        return SND_C_hrFail;
    }
    if (u64(SND_fn_ulObjectWord(pDesc, SND_C_ulProjSndTocOffset)) + ulTocSize > ulDataSize)
        bInside = false;
    if (!bInside) {
        SND_fn_vDisplayError(13, kTableOutside);
        return SND_C_hrFail;
    }
    return SND_C_hrOk;
}

const u8* SND_fn_pGetProjectTable(const u8* pDesc, u32 ulTableOffset, u32* pulCount)
{
    const u32 ulCount = SND_fn_ulObjectWord(pDesc, ulTableOffset + 4);
    if (pulCount)
        *pulCount = ulCount;
    // Null for an empty table, with a count of 0, so callers can loop on the count without a test.
    // Otherwise the offset counts from the end of the description: offset 16 is the 17th byte of
    // the data.
    return ulCount ? pDesc + SND_C_ulProjectDescSize + SND_fn_ulObjectWord(pDesc, ulTableOffset) : nullptr;
}

const u8* SND_fn_pGetProjectSndToc(const u8* pDesc, u32* pulSize)
{
    const u32 ulSize = SND_fn_ulObjectWord(pDesc, SND_C_ulProjSndTocSizeOffset);
    if (pulSize)
        *pulSize = ulSize;
    return ulSize ? pDesc + SND_C_ulProjectDescSize + SND_fn_ulObjectWord(pDesc, SND_C_ulProjSndTocOffset) : nullptr;
}

// ---- start and end ----

bool SND_fn_bCheckProjectHeader(const u8* pDesc)
{
    if (SND_fn_ulObjectWord(pDesc, SND_C_ulProjVersionOffset) != SND_C_ulProjectVersion) {
        SND_fn_vDisplayError(13, "ERROR: Obsolete project file; VUSK's version and project's version doesn't match.");
        return false;
    }
    // An id made only of 0xFF bytes marks a project whose name length must be checked as well; one
    // differing byte skips that check.
    bool bAllFF = true;
    for (u32 i = 0; i < kProjectIdSize; ++i)
        bAllFF = bAllFF && pDesc[SND_C_ulProjIdOffset + i] == 0xFF;
    if (bAllFF && SND_fn_ulObjectWord(pDesc, SND_C_ulProjNameLengthOffset) != kOldNameLength) {
        SND_fn_vDisplayError(
            13, "ERROR: Obsolete project file; VUSK's name length and project's name length doesn't match.");
        return false;
    }
    // The language must be chosen before a localised project starts, or the project is refused.
    if (SND_fn_ulObjectWord(pDesc, SND_C_ulProjLocalisedOffset) && SND_fn_csGetCurrentLangDirectory().GetLength() == 0) {
        SND_fn_vDisplayError(13, "ERROR: This project is localised and you have not set any language.");
        return false;
    }
    return true;
}

s32 SND_fn_lSetProjectSettings(const u8* pDesc)
{
    SND_cl_SoundLockGuard lock;
    // A second start is refused without touching the mode record, so the running project goes on.
    // The failures below free the record instead.
    if (SND_fn_bIsProjectInitialized()) {
        SND_fn_vDisplayError(8, "Project already initialized.");
        return SND_C_hrFail;
    }
    if (!pDesc || !SND_fn_bCheckProjectHeader(pDesc)) {
        FreeModeRecord();
        return SND_C_hrFail;
    }
    // Must come before ModeAccepted, because the atomic mode binds the sound textures stored here.
    ApplySettings(pDesc);
    // A kind for which the renderer has no value, answered as 0, ends the start before a mode is
    // chosen.
    if (!SND_fn_lToolRendererValue(SND_fn_ulObjectWord(pDesc, SND_C_ulProjRendererKindOffset))) {
        FreeModeRecord();
        return SND_C_hrFail;
    }
    if (!ModeAccepted(pDesc) || !RendererStartsProject()) {
        // The mode may have been accepted and the renderer refused, so bank or map machines can
        // already be running here and must be stopped.
        if (SND_fn_bIsBankModeInitialised())
            SND_fn_bStopBankMode();
        if (SND_fn_bIsMapModeInitialised())
            SND_fn_bStopMapMode();
        FreeModeRecord();
        return SND_C_hrFail;
    }
    // Done only once the mode and the renderer have agreed: from here LoadMode() gives the chosen
    // mode and the lookups begin to answer.
    SND_fn_vSetProjectInitialized();
    std::memcpy(g_aucProjectId, pDesc + SND_C_ulProjIdOffset, kProjectIdSize);
    std::memcpy(g_aucSecondProjectId, pDesc + SND_C_ulProjSecondIdOffset, kProjectIdSize);
    return SND_C_hrOk;
}

bool SND_fn_bInitProject(const SNDObjectHandle& hProject)
{
    if (hProject.IsEmpty())
        return false;
    SND_cl_SoundLockGuard lock;
    const auto* pDesc = static_cast<const u8*>(hProject.GetObject());
    // An object that cannot be reached through its handle counts as a failed start, like a refused
    // description.
    return pDesc && SND_fn_lSetProjectSettings(pDesc) == SND_C_hrOk;
}

bool SND_fn_bDesInitDataLoadSnd()
{
    SND_cl_SoundLockGuard lock;
    // Kept in a local because the steps below depend on it until the record is freed near the end.
    const s32 lMode = LoadMode();
    // Without an initialised project there is nothing to stop. A record left by an unfinished
    // start is still cleared, and the answer is false.
    if (lMode < 0) {
        FreeModeRecord();
        return false;
    }
    // Must come before the object manager is destroyed: clearing the textures gives their
    // references back through it.
    SND_fn_bClearProjectTables();
    // Holds the answer of the recorded mode. Bank or map machines stopped on behalf of an atomic
    // project do not change it.
    bool bResult = false;
    // A "BANK" project keeps the atomic mode but runs the bank machines.
    if (lMode == SND_C_lLoadModeBank)
        bResult = SND_fn_bStopBankMode();
    else if (SND_fn_bIsBankModeInitialised())
        SND_fn_bStopBankMode();
    // A "MAP" project likewise.
    if (lMode == SND_C_lLoadModeMap)
        bResult = SND_fn_bStopMapMode();
    else if (SND_fn_bIsMapModeInitialised())
        SND_fn_bStopMapMode();
    if (lMode == SND_C_lLoadModeAtomic) {
        SND_fn_vDestroyObjectManager();
        bResult = true;
    } else if (lMode == SND_C_lLoadModePackage) {
        bResult = SND_fn_bPackageModeDesInit();
    }
    FreeModeRecord();
    SND_fn_vFreeSndToc();
    return bResult;
}

s32 SND_fn_lGetProjectDataLoadMode()
{
    return LoadMode();
}

bool SND_fn_bIsProjectInitialized()
{
    // Sound lock first, then tool lock, the order the start path also follows when it sets the
    // mode. Taking them the other way round elsewhere could deadlock.
    SND_cl_SoundLockGuard lock;
    SND_cl_ToolLockGuard toolLock;
    return g_stMode.m_bMade && g_stMode.m_ulInitialised;
}

void SND_fn_vSetProjectInitialized()
{
    SND_cl_ToolLockGuard lock;
    Mode().m_ulInitialised = 1;
}

const u8* SND_fn_pGetProjectId()
{
    // Points at a static buffer: all zeros before the first start, kept after a project ends and
    // overwritten by the next successful start.
    return g_aucProjectId;
}

const u8* SND_fn_pGetSecondProjectId()
{
    return g_aucSecondProjectId;
}

// ---- lookups ----

u32 SND_fn_pGetBinEvent(u32 ulEditorId)
{
    if (LoadMode() < 0) {
        SND_fn_vDisplayError(0, "ERROR: Cannot get binary event, load mode is not valid.");
        return 0;
    }
    // Bank and map blocks have no object-table entry, and their addresses do
    // not fit a reference word.
    if (LoadMode() == SND_C_lLoadModeBank || LoadMode() == SND_C_lLoadModeMap)
        return 0;
    // The kind bits of the id are cleared before the event kind is put in, so an id that already
    // carries a kind is accepted here.
    return SND_fn_hGetAtomicReference((ulEditorId & ~u32(SND_E_ADOT_MASK)) | SND_E_ADOT_Event);
}

u32 SND_fn_pGetBinRes(u32 ulEditorId)
{
    if (LoadMode() < 0) {
        SND_fn_vDisplayError(0, "ERROR: Cannot get binary resource, load mode is not valid.");
        return 0;
    }
    // Same rule as for events: bank and map modes give 0 without a message.
    if (LoadMode() == SND_C_lLoadModeBank || LoadMode() == SND_C_lLoadModeMap)
        return 0;
    return SND_fn_hGetAtomicReference((ulEditorId & ~u32(SND_E_ADOT_MASK)) | SND_E_ADOT_Resource);
}

SNDObjectHandle SND_fn_hGetSoundEventHandleFromEditorId(u32 ulEditorId)
{
    SND_cl_SoundLockGuard lock;
    if (LoadMode() < 0) {
        SND_fn_vDisplayError(
            0, "ERROR: Cannot resolve event pointer with editor Id, project has not been initialized yet.");
        return SNDObjectHandle();
    }
    if (LoadMode() == SND_C_lLoadModeBank)
        return SND_fn_hGetBankEventHandle(ulEditorId);
    if (LoadMode() == SND_C_lLoadModeMap)
        return SND_fn_hGetMapEventHandle(ulEditorId);
    // Reached in the atomic mode and in the package mode, which share this lookup.
    return SND_fn_hGetAtomicEventHandle(ulEditorId);
}

SNDObjectHandle SND_fn_hGetAtomicEventHandle(u32 ulEditorId)
{
    // This value is also what the name lookup answers when event names are not enabled, so it gets
    // a message of its own before the test of the kind bits.
    if (ulEditorId == 0xFFFFFFFFu) {
        SND_fn_vDisplayError(0, "Invalid Editor Id.");
        return SNDObjectHandle();
    }
    // Stray kind bits are refused here, not masked off as in SND_fn_pGetBinEvent.
    if (ulEditorId & SND_E_ADOT_MASK) {
        char acText[96];
        std::snprintf(acText, sizeof acText, "Editor Id 0x%08x shouldn't have SND_E_ADOT_MASK bits set.", ulEditorId);
        SND_fn_vDisplayError(0, acText);
        return SNDObjectHandle();
    }
    return SND_fn_hGetAtomicObjectHandle(ulEditorId | SND_E_ADOT_Event);
}

const _tdstBlockResourceMem* SND_fn_pstGetResFromEdIdSnd(u32 ulEditorId)
{
    if (LoadMode() < 0) {
        SND_fn_vDisplayError(0, "ERROR: Cannot resolve event pointer with editor Id, load mode is not valid.");
        return nullptr;
    }
    SND_cl_SoundLockGuard lock;
    if (LoadMode() == SND_C_lLoadModeBank)
        return SND_fn_pstGetBankResource(ulEditorId);
    if (LoadMode() == SND_C_lLoadModeMap)
        return SND_fn_pstGetMapResource(ulEditorId);
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    if (!pManager)
        return nullptr;
    // The lookup's reference is given back before returning, so the pointer holds none of its own:
    // whoever uses it must be sure that something else keeps the resource loaded.
    const u32 ulEntry = pManager->FindHandle((ulEditorId & ~u32(SND_E_ADOT_MASK)) | SND_E_ADOT_Resource);
    const auto* pRes = static_cast<const _tdstBlockResourceMem*>(pManager->GetObject(ulEntry));
    pManager->DecRef(ulEntry);
    return pRes;
}

SNDObjectHandle SND_fn_hGetSoundEventHandleFromSectionName(const char*)
{
    // The answer is an empty handle, whatever the name.
    return SNDObjectHandle();
}

u32 SND_fn_ulGetEditorIdFromSoundEventName(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    // The name tables are searched only when the project was built with event names. Otherwise the
    // answer is 0xFFFFFFFF, after a message.
    if (SND_fn_bGetEventNameSupport())
        return SND_fn_ulFindEventNameInTables(szName);
    SND_fn_vDisplayErrorEx(8, "ERROR: Check if you forget to enable the support of event name in binary !",
                           SND_C_ulErrorLevelError);
    return 0xFFFFFFFFu;
}

void SND_fn_vReloadLocalisedData()
{
    SND_cl_SoundLockGuard lock;
    const s32 lMode = LoadMode();
    // Without a project, or with one that is not localised, nothing depends on the language and
    // nothing is reloaded.
    if (lMode < 0 || !SND_fn_bIsProjectLocalised())
        return;
    if (lMode == SND_C_lLoadModeBank)
        SND_fn_vReloadBanks();
    else if (lMode == SND_C_lLoadModeMap)
        SND_fn_vReloadMaps();
    else if (lMode == SND_C_lLoadModeAtomic)
        SND_fn_vReloadLocalisedResources();
    else if (lMode == SND_C_lLoadModePackage)
        SND_fn_vReloadLocalisedPackages();
}
