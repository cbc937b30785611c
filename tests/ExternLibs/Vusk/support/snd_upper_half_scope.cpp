/*
 * Sets up the upper half for one test and takes it down again. The scope remembers what it brought
 * in: ids loaded, entries registered, memory kept. Its destructor gives these back in an order
 * that respects who refers to whom: loaded objects, settings, registered entries, the object
 * table, and last the raw memory. The other methods feed project tables in the byte layouts the
 * engine's setters take, or empty the marker and notification queues.
 */
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_options.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_wave_markers.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include "tools/lib/vusk_object_writer.h"

#include <algorithm>
#include <cstring>

namespace snd_fake {

UpperHalfScope::UpperHalfScope()
{
    SND_fn_bInitProjectSettings();
    SND_fn_vSetSoftDirectory(SoftDirectory().c_str());
    SND_fn_vReadIniOptions();
}

UpperHalfScope::~UpperHalfScope()
{
    for (u32 ulId : m_Loaded)
        SND_fn_vUnloadAtomicObject(ulId);
    // The settings' textures hold handles: they go before the table.
    SND_fn_vFreeProjectSettings();
    // Release takes the entry out of m_Registered, which is what ends this loop. The last
    // registered goes first.
    while (!m_Registered.empty())
        Release(m_Registered.back());
    // The object table is destroyed under the sound lock, as releases are.
    _Vusk_EnterCriticalSectionThreadSnd();
    SND_fn_vDestroyObjectManager();
    _Vusk_QuitCriticalSectionThreadSnd();
    SND_fn_vFreeNotificationMaps();
    // The options read at the start bound the debug table: the next test
    // binds its own.
    SND_fn_vFreeDebugLibrary();
    SND_fn_vSetSoftDirectory("");
    // Freed last: registered objects lie in these blocks, and the table was told it does not own
    // them.
    for (void* p : m_Kept)
        Trov::GetDefaultAllocator()->Free(p);
}

// Replaces the table with the textures given. Each becomes four words: its id, the object id
// behind its sample's entry, then the bits of its speed and its click period.
void UpperHalfScope::SetSoundTextures(const std::vector<Texture>& textures)
{
    std::vector<u32> records;
    for (const Texture& texture : textures) {
        u32 ulSpeed;
        u32 ulClick;
        std::memcpy(&ulSpeed, &texture.m_fReferenceSpeed, sizeof ulSpeed);
        std::memcpy(&ulClick, &texture.m_fClickPeriod, sizeof ulClick);
        // The record names the sample by object id, while the test gives a table entry, so the id
        // is looked up here. The sample must be registered before this call.
        const u32 ulAtomicId = SND_fn_ulGetEntryObjectId(texture.m_ulSample);
        records.insert(records.end(), {texture.m_ulId, ulAtomicId, ulSpeed, ulClick});
    }
    static_assert(SND_C_ulSoundTextureRecordSize == 4 * sizeof(u32));
    // The second argument counts records, not words: 3 textures make 12 words and a count of 3.
    SND_fn_vSetSoundTextures(reinterpret_cast<const u8*>(records.data()), static_cast<u32>(textures.size()));
    // Comes after the table is set, since binding works on the records just handed over.
    SND_fn_vBindSoundTextures();
}

// The setter takes the whole table, so the channels added earlier are written again with the new
// one. After a second call the table has two records, and the volume returned is that of the
// channel just added.
sndCUIntArray* UpperHalfScope::AddMTTChannel(u32 ulChannelId)
{
    std::vector<u8> records;
    m_MTTChannels.push_back(ulChannelId);
    for (u32 ulId : m_MTTChannels) {
        std::vector<u8> record(SND_C_ulMTTChannelRecordSize, 0);
        // The id lies 256 bytes into a record; the remaining bytes stay zero.
        std::memcpy(record.data() + 256, &ulId, sizeof ulId);
        records.insert(records.end(), record.begin(), record.end());
    }
    SND_fn_vSetMTTChannels(records.data(), static_cast<u32>(m_MTTChannels.size()));
    return SND_fn_pGetMTTChannelVolume(ulChannelId);
}

void* UpperHalfScope::KeepZeroed(u32 ulSize)
{
    // A size of 0 still takes 1 byte, so that the caller gets a block of its own. Do not free it:
    // the scope does so at its end.
    void* p = Trov::GetDefaultAllocator()->Alloc(ulSize ? ulSize : 1);
    std::memset(p, 0, ulSize ? ulSize : 1);
    m_Kept.push_back(p);
    return p;
}

// Copies the bytes, so the caller's buffer may go afterwards, and answers the copy's address as a
// 32-bit cell fit for a resource word.
u32 UpperHalfScope::KeepBytes(const void* pBytes, u32 ulSize)
{
    void* p = KeepZeroed(ulSize);
    std::memcpy(p, pBytes, ulSize);
    return Trov::PointerToCell(p);
}

namespace {

// Does nothing: the tests read the queues themselves and need a callback merely to be set for the
// key.
void IgnoreCallBack(u32, const void*) {}

}  // namespace

void UpperHalfScope::AddWaveMarkerCallBack(s32 lKey)
{
    SND_fn_vSetWaveMarkerCallBack(lKey, &IgnoreCallBack);
}

std::vector<UpperHalfScope::QueuedMarker> UpperHalfScope::TakeWaveMarkers()
{
    std::vector<QueuedMarker> markers;
    sndCMap* pMap = SND_fn_pGetWaveMarkerMap();
    // The map's head is not an element but marks the end of the walk, so an empty map gives no
    // turns.
    for (sndCMapNode* pNode = pMap->GetFirst(); pNode != pMap->GetHead(); pNode = sndCMap::Successor(pNode)) {
        auto* pArray = static_cast<SND_st_WaveMarkerArray*>(pNode->m_pValue);
        for (u32 i = 0; i < pArray->m_ulCount; ++i)
            markers.push_back({static_cast<s32>(pNode->m_ulKey), pArray->m_pElements[i].m_szName,
                               pArray->m_pElements[i].m_ulValue});
        // Emptied once its markers are copied, so the next take finds what was queued since.
        SND_fn_vClearWaveMarkers(pArray);
    }
    return markers;
}

void UpperHalfScope::AddNotificationCallBack(s32 lKey)
{
    SND_fn_vSetNotificationCallBack(SND_E_NotifyResources, lKey, &IgnoreCallBack);
}

std::vector<UpperHalfScope::Notification> UpperHalfScope::TakeNotifications()
{
    std::vector<Notification> found;
    sndCMap* pMap = SND_fn_pGetResourceNotificationMap();
    for (sndCMapNode* pNode = pMap->GetFirst(); pNode != pMap->GetHead(); pNode = sndCMap::Successor(pNode)) {
        auto* pArray = static_cast<SND_st_ResourceNotificationArray*>(pNode->m_pValue);
        for (u32 i = 0; i < pArray->GetCount(); ++i)
            found.push_back({static_cast<s32>(pNode->m_ulKey), (*pArray)[i]});
        // Sets the count to 0 and leaves the node in the map, so the walk can go on from it.
        pArray->Resize(0);
    }
    return found;
}

u32 UpperHalfScope::AddObject(void* pObject)
{
    // Registered as not owned, because the memory belongs to the scope or to the caller and the
    // table must not free it.
    const u32 ulEntry = SND_fn_ulRegisterMemoryObject(pObject, SND_C_ulTagNotOwned);
    // Entry 0 means that nothing was registered, so there is nothing to release later.
    if (ulEntry)
        m_Registered.push_back(ulEntry);
    return ulEntry;
}

SNDObjectHandle UpperHalfScope::LoadObject(u32 ulId, u32 ulKind, const std::string& bytes)
{
    // Wraps the bare content in an object image of the given kind, then loads it as LoadImage does
    // a ready one.
    return LoadImage(ulId, KovaTools::WriteVuskObject(ulKind, KovaTools::Bytes(bytes.begin(), bytes.end())));
}

SNDObjectHandle UpperHalfScope::LoadImage(u32 ulId, const KovaTools::Bytes& image)
{
    // Noted before the load, so the destructor unloads this id whatever the load answers.
    m_Loaded.push_back(ulId);
    return SND_fn_hLoadAtomicObject(ulId, image.data(), static_cast<u32>(image.size()));
}

void UpperHalfScope::Release(u32 ulEntry)
{
    const auto found = std::find(m_Registered.begin(), m_Registered.end(), ulEntry);
    // One occurrence goes, so that the destructor does not release the entry a second time. An
    // entry that is not listed still loses a reference below.
    if (found != m_Registered.end())
        m_Registered.erase(found);
    // A handle given the id without a reference of its own lets one go at
    // its end, under the sound lock.
    SNDObjectHandle hTaken;
    hTaken.SetId(ulEntry);
}

u32 UpperHalfScope::ReferenceCount(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    // Without an object manager the count is 0, so a test may ask before one exists.
    return pManager ? pManager->GetRefCount(ulEntry) : 0;
}

bool UpperHalfScope::IsEntryLive(u32 ulEntry)
{
    SND_tdstObjectManager* pManager = SND_fn_pGetObjectManager();
    // Entry 0 is not looked up and counts as not live; the entry found must also have an id other
    // than 0.
    const SND_st_AtomicEntry* pEntry = pManager && ulEntry ? pManager->GetEntry(ulEntry) : nullptr;
    return pEntry && pEntry->m_ulId != 0;
}

void UpperHalfScope::SetOcclusionMaterials(const std::vector<SND_st_OcclusionMaterial>& materials)
{
    SND_fn_vSetOcclusionMaterials(reinterpret_cast<const u8*>(materials.data()), static_cast<u32>(materials.size()));
}

void UpperHalfScope::SetOcclusionSettings(const SND_st_OcclusionSettings& stSettings)
{
    u32 aulWords[3];
    static_assert(sizeof aulWords == sizeof stSettings);
    std::memcpy(aulWords, &stSettings, sizeof aulWords);
    // The settings go in as three words, 4 bytes apart: offsets +0, +4 and +8 from the start of
    // the group.
    for (u32 i = 0; i < 3; ++i)
        SND_fn_vSetProjectValue(SND_C_ulProjOcclusionSettingsOffset + 4 * i, aulWords[i]);
}

void UpperHalfScope::SetReverbPresets(const std::vector<SND_st_ReverbPreset>& presets)
{
    // The presets are handed over as raw bytes with a count of presets, so SND_st_ReverbPreset
    // must match the table's record layout.
    SND_fn_vSetProjectTable112(reinterpret_cast<const u8*>(presets.data()), static_cast<u32>(presets.size()));
}

void UpperHalfScope::SetStreamCount(s32 lValue)
{
    // The setter takes an unsigned word; a negative count keeps its bits, -1 becoming 0xFFFFFFFF.
    SND_fn_vSetProjectValue(SND_C_ulProjStreamCountOffset, static_cast<u32>(lValue));
}

}  // namespace snd_fake
