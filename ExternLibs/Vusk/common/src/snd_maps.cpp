#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_bank_files.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_names.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_engine.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_string.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

const SND_st_MapFileHooks kEngineHooks = {&SND_fn_hOpenFileReadSnd, &SND_fn_ulReadFileSnd, &SND_fn_ulSeekFileSnd,
                                          &SND_fn_vCloseFileSnd, &SND_fn_ulGetFileSize};
SND_st_MapFileHooks g_stHooks = kEngineHooks;

const char kCorrupted[] = "ERROR: Maps file is corrupted.";
const char kInvalidHeader[] = "ERROR: Invalid Map header.";
const char kNoSubMap[] = "ERROR: Cannot find SubMap.";

struct DescriptorTable {
    u32 m_ulLoaded;
    u8* m_pDescriptors;
    u32 m_ulCount;
};

bool g_bInitialised = false;
SND_st_MapSlot g_aSlots[2];  // map fix, current map
DescriptorTable g_aTables[2];  // common, localised

SND_st_MapSlot& Slot(bool bFix)
{
    return g_aSlots[bFix ? 0 : 1];
}

SND_st_MapHalf& Half(bool bFix, bool bLocalised)
{
    return Slot(bFix).m_aHalves[bLocalised ? 1 : 0];
}

void Report(const char* szText)
{
    SND_fn_vDisplayError(8, szText);
}

template <class... A>
void ReportFormat(const char* szFormat, A... args)
{
    char acText[320];
    std::snprintf(acText, sizeof acText, szFormat, args...);
    Report(acText);
}

u32 Word(const u8* p, u64 ullOffset)
{
    return SND_fn_ulObjectWord(p, u32(ullOffset));
}

// ---- the file ----

class MapsFile {
public:
    explicit MapsFile(bool bLocalised)
    {
        char szName[SND_C_ulFilePathSize];
        char szResolved[SND_C_ulFilePathSize];
        SND_fn_vMakeMapsFileName(bLocalised, szName, sizeof szName);
        SND_fn_vResolveFileName(szName, szResolved, sizeof szResolved);
        std::snprintf(m_szName, sizeof m_szName, "%s", szResolved);
        m_hFile = g_stHooks.m_pfnOpen(szResolved);
        if (m_hFile == SND_fn_hNoFile())
            m_hFile = nullptr;
        m_ulSize = m_hFile ? g_stHooks.m_pfnSize(m_hFile) : 0;
    }
    ~MapsFile()
    {
        if (m_hFile)
            g_stHooks.m_pfnClose(m_hFile);
    }
    MapsFile(const MapsFile&) = delete;
    MapsFile& operator=(const MapsFile&) = delete;

    bool IsOpen() const { return m_hFile != nullptr; }
    const char* Name() const { return m_szName; }
    // Whether the range lies inside the file.
    bool Holds(u64 ullOffset, u64 ullSize) const { return ullOffset + ullSize <= m_ulSize; }
    // The whole range, or false.
    bool ReadAt(u64 ullOffset, void* pDestination, u32 ulSize)
    {
        if (!Holds(ullOffset, ulSize) || g_stHooks.m_pfnSeek(m_hFile, u32(ullOffset), 0) != ullOffset)
            return false;
        return ulSize == 0 || g_stHooks.m_pfnRead(m_hFile, ulSize, pDestination) == ulSize;
    }

private:
    SND_tdhFile m_hFile = nullptr;
    u32 m_ulSize = 0;
    char m_szName[SND_C_ulFilePathSize];
};

void FreeTable(DescriptorTable& rTable)
{
    SND_fn_vFree(rTable.m_pDescriptors);
    rTable = DescriptorTable{};
}

// ---- a map block's layout, checked against the block ----

struct Layout {
    u32 m_ulEvents;
    u32 m_ulEventCount;
    u32 m_ulFirst;
    u32 m_ulFirstCount;
    u32 m_ulSecond;  // the second group's disk blocks
    u32 m_ulSecondCount;
    u32 m_ulData;    // the data area, from the block's start
    u32 m_ulDataSize;
    u32 m_ulTable;   // the submap table
    u32 m_ulTableSize;
    u32 m_ulSubMapCount;
};

bool GetLayout(const u8* pBlock, u32 ulBlockSize, Layout* pLayout)
{
    if (!pBlock || ulBlockSize < SND_C_ulMapHeaderSize)
        return false;
    Layout& r = *pLayout;
    r.m_ulEventCount = Word(pBlock, SND_C_ulMapEventCountOffset);
    r.m_ulFirstCount = Word(pBlock, SND_C_ulMapFirstCountOffset);
    r.m_ulSecondCount = Word(pBlock, SND_C_ulMapSecondCountOffset);
    r.m_ulSubMapCount = Word(pBlock, SND_C_ulMapSubMapCountOffset);
    r.m_ulDataSize = Word(pBlock, SND_C_ulMapDataSizeOffset);
    const u64 ullDataOffset = Word(pBlock, SND_C_ulMapDataOffsetOffset);
    const u64 ullFirst = SND_C_ulMapHeaderSize + u64(r.m_ulEventCount) * SND_C_ulEventBlockSize;
    const u64 ullSecond = ullFirst + u64(r.m_ulFirstCount) * SND_C_ulBankDiskBlockSize;
    const u64 ullSecondSize = u64(r.m_ulSecondCount) * SND_C_ulBankDiskBlockSize + r.m_ulDataSize;
    const u64 ullTable = ullSecond + ullSecondSize;
    // Packed indexes reach 65,536 blocks; the data must lie in its group.
    if (ullTable > ulBlockSize || u64(r.m_ulFirstCount) + r.m_ulSecondCount > 0x10000 ||
        ullDataOffset + r.m_ulDataSize > ullSecondSize ||
        u64(r.m_ulSubMapCount) * SND_C_ulSubMapRecordSize > ulBlockSize - ullTable)
        return false;
    r.m_ulEvents = SND_C_ulMapHeaderSize;
    r.m_ulFirst = u32(ullFirst);
    r.m_ulSecond = u32(ullSecond);
    r.m_ulData = u32(ullSecond + ullDataOffset);
    r.m_ulTable = u32(ullTable);
    r.m_ulTableSize = u32(ulBlockSize - ullTable);
    // Every submap's lists lie inside the table.
    for (u32 i = 0; i < r.m_ulSubMapCount; ++i) {
        const u8* pRecord = pBlock + r.m_ulTable + i * SND_C_ulSubMapRecordSize;
        if (u64(Word(pRecord, 4)) + u64(Word(pRecord, 8)) * SND_C_ulSubMapReferenceSize > r.m_ulTableSize ||
            u64(Word(pRecord, 12)) + u64(Word(pRecord, 16)) * SND_C_ulSubMapSubBlockSize > r.m_ulTableSize)
            return false;
    }
    return true;
}

bool HalfLayout(const SND_st_MapHalf& rHalf, Layout* pLayout)
{
    return rHalf.m_lMapId != SND_C_lNoMap && GetLayout(rHalf.m_pBlock, rHalf.m_ulBlockSize, pLayout);
}

_tdstBlockResourceDisk* DiskOf(const SND_st_MapHalf& rHalf, const Layout& rLayout, u32 ulBlock)
{
    const u32 ulOffset = ulBlock < rLayout.m_ulFirstCount
                             ? rLayout.m_ulFirst + ulBlock * SND_C_ulBankDiskBlockSize
                             : rLayout.m_ulSecond + (ulBlock - rLayout.m_ulFirstCount) * SND_C_ulBankDiskBlockSize;
    return reinterpret_cast<_tdstBlockResourceDisk*>(rHalf.m_pBlock + ulOffset);
}

_SND_tdstBlockEvent* EventsOf(const SND_st_MapHalf& rHalf, const Layout& rLayout)
{
    return reinterpret_cast<_SND_tdstBlockEvent*>(rHalf.m_pBlock + rLayout.m_ulEvents);
}

// The record of a submap id in the table; null when absent.
const u8* FindSubMap(const SND_st_MapHalf& rHalf, const Layout& rLayout, s32 lSubMap)
{
    for (u32 i = 0; i < rLayout.m_ulSubMapCount; ++i) {
        const u8* pRecord = rHalf.m_pBlock + rLayout.m_ulTable + i * SND_C_ulSubMapRecordSize;
        if (static_cast<s32>(Word(pRecord, 0)) == lSubMap)
            return pRecord;
    }
    return nullptr;
}

const u8* TableAt(const SND_st_MapHalf& rHalf, const Layout& rLayout, u32 ulOffset)
{
    return rHalf.m_pBlock + rLayout.m_ulTable + ulOffset;
}

void ReportResource(u32 ulEditorId)
{
    ReportFormat("ERROR: Resource %d from the group %d cannot be loaded.", int(ulEditorId & 0xFFFF),
                 int(ulEditorId >> 16));
}

// A sample or multitrack held in memory: its data comes with a submap.
bool TakesSubMapData(const _tdstBlockResourceDisk* pDisk)
{
    return (pDisk->m_ulType == SND_C_ulResourceSample || pDisk->m_ulType == SND_C_ulResourceMultitrack) &&
           !SND_fn_bIsResourceStreamed(pDisk);
}

// ---- the halves ----

void FreeSubBlocks(u8**& ppStorage, u32& rulCount)
{
    for (u32 i = 0; ppStorage && i < rulCount; ++i)
        SND_fn_vFree(ppStorage[i]);
    SND_fn_vFree(ppStorage);
    ppStorage = nullptr;
    rulCount = 0;
}

// Unloads the blocks and events of a half and frees what it holds.
void ClearHalf(SND_st_MapHalf& rHalf, bool bKeepBlock)
{
    Layout stLayout;
    const bool bLayout = GetLayout(rHalf.m_pBlock, rHalf.m_ulBlockSize, &stLayout);
    for (u32 i = 0; rHalf.m_pResources && i < rHalf.m_ulResourceCount; ++i) {
        SND_fn_vStopBeforeUnLoadResSnd(&rHalf.m_pResources[i]);
        SND_fn_vUnLoadResBinarySnd(&rHalf.m_pResources[i]);
    }
    for (u32 i = 0; bLayout && i < stLayout.m_ulEventCount; ++i)
        SND_fn_vReleaseEventReferences(&EventsOf(rHalf, stLayout)[i]);
    FreeSubBlocks(rHalf.m_ppFixSubBlocks, rHalf.m_ulFixSubBlockCount);
    FreeSubBlocks(rHalf.m_ppSubBlocks, rHalf.m_ulSubBlockCount);
    SND_fn_vFree(rHalf.m_pResources);
    rHalf.m_pResources = nullptr;
    rHalf.m_ulResourceCount = 0;
    if (!bKeepBlock) {
        SND_fn_vFree(rHalf.m_pBlock);
        rHalf.m_pBlock = nullptr;
        rHalf.m_ulBlockSize = 0;
    }
    rHalf.m_lMapId = rHalf.m_lSubMap = SND_C_lNoMap;
    rHalf.m_ulSubMapFix = 0;
}

void EmptySlots()
{
    for (SND_st_MapSlot& rSlot : g_aSlots) {
        for (SND_st_MapHalf& rHalf : rSlot.m_aHalves) {
            ClearHalf(rHalf, false);
        }
        rSlot.m_ulLoaded = 0;
        rSlot.m_szName[0] = 0;
    }
}

// The submap's sample and multitrack blocks, with their sub-block offsets.
template <class F>
void ForEachSubMapResource(const SND_st_MapHalf& rHalf, const Layout& rLayout, const u8* pRecord, F fn)
{
    const u8* pReferences = TableAt(rHalf, rLayout, Word(pRecord, 4));
    for (u32 i = 0; i < Word(pRecord, 8); ++i) {
        const u32 ulIndex = Word(pReferences, i * SND_C_ulSubMapReferenceSize) & 0xFFFF;
        if (Word(pReferences, i * SND_C_ulSubMapReferenceSize) == u32(SND_C_lNoMap) ||
            ulIndex >= rHalf.m_ulResourceCount)
            continue;
        const _tdstBlockResourceDisk* pDisk = DiskOf(rHalf, rLayout, ulIndex);
        if (TakesSubMapData(pDisk))
            fn(pDisk, &rHalf.m_pResources[ulIndex], Word(pReferences, i * SND_C_ulSubMapReferenceSize + 4));
    }
}

// Unloads what a submap loaded; false when one of them was not loaded.
bool UnloadSubMapResources(const SND_st_MapHalf& rHalf, const Layout& rLayout, const u8* pRecord, bool bReport)
{
    bool bResult = true;
    ForEachSubMapResource(rHalf, rLayout, pRecord,
                          [&](const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u32) {
                              if (!pMem->m_ulLoaded) {
                                  if (bReport)
                                      ReportFormat("ERROR: Can't unload resource %d from %d group which is not loaded.",
                                                   int(pDisk->m_ulEditorId & 0xFFFF), int(pDisk->m_ulEditorId >> 16));
                                  bResult = false;
                                  return;
                              }
                              SND_fn_vStopBeforeUnLoadResSnd(pMem);
                              SND_fn_vUnLoadResBinarySnd(pMem);
                          });
    return bResult;
}

}  // namespace

// ---- hooks and names ----

void SND_fn_vSetMapFileHooks(const SND_st_MapFileHooks* pHooks)
{
    g_stHooks = pHooks ? *pHooks : kEngineHooks;
}

const SND_st_MapFileHooks& SND_fn_rstGetMapFileHooks()
{
    return g_stHooks;
}

void SND_fn_vMakeMapsFileName(bool bLocalised, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return;
    char cPlatform = '0';
    SND_fn_bGetPlatformChar(&cPlatform);
    std::snprintf(szBuffer, ulSize, "MAPS.%cM%c", bLocalised ? 'L' : 'S', cPlatform);
}

// ---- the mode ----

bool SND_fn_bStartMapMode()
{
    SND_cl_SoundLockGuard lock;
    EmptySlots();
    FreeTable(g_aTables[0]);
    FreeTable(g_aTables[1]);
    g_bInitialised = true;
    return true;
}

bool SND_fn_bIsMapModeInitialised()
{
    SND_cl_SoundLockGuard lock;
    return g_bInitialised;
}

bool SND_fn_bStopMapMode()
{
    SND_cl_SoundLockGuard lock;
    if (!g_bInitialised)
        return false;
    bool bResult = true;
    if (Slot(false).m_ulLoaded)
        bResult = SND_fn_bUnloadCurrentMap() && bResult;
    if (Slot(true).m_ulLoaded)
        bResult = SND_fn_bUnloadMapFix() && bResult;
    EmptySlots();
    FreeTable(g_aTables[0]);
    FreeTable(g_aTables[1]);
    SND_fn_vDestroyEventNames();
    g_bInitialised = false;
    return bResult;
}

// ---- descriptors ----

const u8* SND_fn_pOpenMapsFile(bool bLocalised, u32* pulCount)
{
    SND_cl_SoundLockGuard lock;
    DescriptorTable& rTable = g_aTables[bLocalised ? 1 : 0];
    if (!rTable.m_ulLoaded) {
        MapsFile file(bLocalised);
        if (!file.IsOpen()) {
            ReportFormat("ERROR: Cannot open maps file %s.", file.Name());
            return nullptr;
        }
        u8 aucHeader[SND_C_ulMapsHeaderSize];
        if (!file.ReadAt(0, aucHeader, sizeof aucHeader)) {
            ReportFormat("ERROR: Error reading, project file is corrupted %s.", file.Name());
            return nullptr;
        }
        if (Word(aucHeader, 0) != SND_C_ulMapsVersion) {
            Report("ERROR: Invalid Maps BigFile version number.");
            return nullptr;
        }
        const u64 ullSize = u64(Word(aucHeader, 8)) * SND_C_ulMapDescriptorSize;
        if (!file.Holds(Word(aucHeader, 4), ullSize)) {
            Report(kCorrupted);
            return nullptr;
        }
        u8* pDescriptors = ullSize ? static_cast<u8*>(SND_fn_pAlloc(u32(ullSize))) : nullptr;
        if (ullSize && !pDescriptors) {
            Report("ERROR: Cannot get maps descriptors, memory allocation failed.");
            return nullptr;
        }
        if (!file.ReadAt(Word(aucHeader, 4), pDescriptors, u32(ullSize))) {
            SND_fn_vFree(pDescriptors);
            Report(kCorrupted);
            return nullptr;
        }
        rTable = DescriptorTable{1, pDescriptors, Word(aucHeader, 8)};
    }
    if (pulCount)
        *pulCount = rTable.m_ulCount;
    return rTable.m_pDescriptors;
}

const u8* SND_fn_pFindMapDescriptor(const char* szName, bool bLocalised)
{
    SND_cl_SoundLockGuard lock;
    u32 ulCount = 0;
    const u8* pDescriptors = SND_fn_pOpenMapsFile(bLocalised, &ulCount);
    char acName[SND_C_ulMapNameSize + 1];
    for (u32 i = 0; pDescriptors && szName && i < ulCount; ++i) {
        const u8* pDescriptor = pDescriptors + i * SND_C_ulMapDescriptorSize;
        std::memcpy(acName, pDescriptor + SND_C_ulMapNameOffset, SND_C_ulMapNameSize);
        acName[SND_C_ulMapNameSize] = 0;
        if (SND_fn_lStriCmp(acName, szName) == 0)
            return pDescriptor;
    }
    return nullptr;
}

SND_st_MapSlot* SND_fn_pGetMapSlot(bool bFix)
{
    return &Slot(bFix);
}

// ---- maps ----

s32 SND_fn_lLoadMap(const u8* pDescriptor, bool bLocalised)
{
    SND_cl_SoundLockGuard lock;
    if (!pDescriptor)
        return 0;
    const bool bFix = Word(pDescriptor, SND_C_ulMapDescFixOffset) != 0;
    SND_st_MapHalf& rHalf = Half(bFix, bLocalised);
    if (rHalf.m_lMapId != SND_C_lNoMap) {
        Report("ERROR: Cannot load map, a map is already loaded.");
        return 0;
    }
    const u32 ulBlockSize = Word(pDescriptor, SND_C_ulMapDescBlockSizeOffset);
    // A block the half kept from its last load is used again when it is
    // large enough.
    if (rHalf.m_pBlock && rHalf.m_ulBlockSize < ulBlockSize) {
        SND_fn_vFree(rHalf.m_pBlock);
        rHalf.m_pBlock = nullptr;
    }
    rHalf.m_ulBlockSize = ulBlockSize;
    MapsFile file(bLocalised);
    if (!file.IsOpen()) {
        Report("ERROR: Cannot open maps file.");
        ClearHalf(rHalf, false);
        return 0;
    }
    // The block must lie in the file before anything is made for it.
    if (!file.Holds(Word(pDescriptor, SND_C_ulMapDescBlockOffset), ulBlockSize)) {
        Report(kCorrupted);
        ClearHalf(rHalf, false);
        return 0;
    }
    if (!rHalf.m_pBlock && ulBlockSize)
        rHalf.m_pBlock = static_cast<u8*>(SND_fn_pAlloc(ulBlockSize));
    if (!rHalf.m_pBlock) {
        Report("ERROR: Not enough memory to load map.");
        ClearHalf(rHalf, false);
        return 0;
    }
    Layout stLayout;
    if (!file.ReadAt(Word(pDescriptor, SND_C_ulMapDescBlockOffset), rHalf.m_pBlock, ulBlockSize) ||
        !GetLayout(rHalf.m_pBlock, ulBlockSize, &stLayout)) {
        Report(kCorrupted);
        ClearHalf(rHalf, false);
        return 0;
    }
    const u32 ulCount = stLayout.m_ulFirstCount + stLayout.m_ulSecondCount;
    rHalf.m_pResources =
        ulCount ? static_cast<_tdstBlockResourceMem*>(SND_fn_pAlloc(ulCount * SND_C_ulBankMemBlockSize)) : nullptr;
    if (ulCount && !rHalf.m_pResources) {
        Report("ERROR: Cannot load map information, memory allocation failed.");
        ClearHalf(rHalf, false);
        return 0;
    }
    rHalf.m_ulResourceCount = ulCount;
    // Held while loading, so that a failure below takes it all apart.
    rHalf.m_lMapId = static_cast<s32>(Word(pDescriptor, SND_C_ulMapDescIdOffset));
    for (u32 j = 0; j < ulCount; ++j) {
        rHalf.m_pResources[j] = _tdstBlockResourceMem{};
        rHalf.m_pResources[j].m_ulEditorId = DiskOf(rHalf, stLayout, j)->m_ulEditorId;
    }
    for (u32 i = 0; i < stLayout.m_ulEventCount; ++i)
        SND_fn_bInitBinEvent(&EventsOf(rHalf, stLayout)[i], 0);
    u8* pData = rHalf.m_pBlock + stLayout.m_ulData;
    for (u32 j = 0; j < ulCount; ++j) {
        const _tdstBlockResourceDisk* pDisk = DiskOf(rHalf, stLayout, j);
        if (TakesSubMapData(pDisk))
            continue;
        if (!SND_fn_bLoadResBinarySnd(pDisk, &rHalf.m_pResources[j], nullptr, pData, stLayout.m_ulDataSize)) {
            ReportResource(pDisk->m_ulEditorId);
            ClearHalf(rHalf, false);
            return 0;
        }
    }
    return 1;
}

void SND_fn_vUnloadMap(const u8* pDescriptor, bool bLocalised, bool bKeepBlock)
{
    SND_cl_SoundLockGuard lock;
    if (!pDescriptor)
        return;
    const bool bFix = Word(pDescriptor, SND_C_ulMapDescFixOffset) != 0;
    SND_st_MapHalf& rHalf = Half(bFix, bLocalised);
    const s32 lId = static_cast<s32>(Word(pDescriptor, SND_C_ulMapDescIdOffset));
    if (rHalf.m_lMapId == SND_C_lNoMap) {
        Report("ERROR: Can't unload Map, there's no map currently loaded.");
        return;
    }
    if (rHalf.m_lMapId != lId) {
        Report("ERROR: Can't unload Map, another map is loaded.");
        return;
    }
    if (bFix && Slot(false).m_ulLoaded) {
        Report("ERROR: Can't unload MapFix because another Map is loaded.");
        return;
    }
    ClearHalf(rHalf, bKeepBlock);
}

// ---- submaps ----

s32 SND_fn_lLoadSubMap(s32 lSubMap, bool bFix, bool bLocalised)
{
    SND_cl_SoundLockGuard lock;
    SND_st_MapHalf& rHalf = Half(bFix, bLocalised);
    const bool bSubMapFix = lSubMap == SND_C_lSubMapFix;
    if (bSubMapFix && rHalf.m_ulSubMapFix) {
        Report("ERROR: Submap fix of map already loaded.");
        return 0;
    }
    if (!bSubMapFix && rHalf.m_lSubMap != SND_C_lNoMap) {
        Report("ERROR: A SubMap is already loaded.");
        return 0;
    }
    Layout stLayout;
    if (!HalfLayout(rHalf, &stLayout)) {
        Report(kInvalidHeader);
        return 0;
    }
    const u8* pRecord = FindSubMap(rHalf, stLayout, lSubMap);
    if (!pRecord) {
        Report(kNoSubMap);
        return 0;
    }
    const u32 ulCount = Word(pRecord, 16);
    const u8* pSubBlocks = TableAt(rHalf, stLayout, Word(pRecord, 12));
    u8**& ppStorage = bSubMapFix ? rHalf.m_ppFixSubBlocks : rHalf.m_ppSubBlocks;
    u32& rulStorageCount = bSubMapFix ? rHalf.m_ulFixSubBlockCount : rHalf.m_ulSubBlockCount;
    ppStorage = ulCount ? static_cast<u8**>(SND_fn_pAlloc(ulCount * sizeof(u8*))) : nullptr;
    if (ulCount && !ppStorage) {
        Report("ERROR: Allocation problem.");
        return 0;
    }
    if (ulCount)
        std::memset(ppStorage, 0, ulCount * sizeof(u8*));
    rulStorageCount = ulCount;
    auto Fail = [&](const char* szText) {
        if (szText)
            Report(szText);
        UnloadSubMapResources(rHalf, stLayout, pRecord, false);
        FreeSubBlocks(ppStorage, rulStorageCount);
        return 0;
    };
    MapsFile file(bLocalised);
    if (!file.IsOpen())
        return Fail("ERROR: Cannot open maps file.");
    for (u32 i = 0; i < ulCount; ++i) {
        const u8* pSubBlock = pSubBlocks + i * SND_C_ulSubMapSubBlockSize;
        const u32 ulAllocation = Word(pSubBlock, 4);
        const u32 ulRead = Word(pSubBlock, 8);
        if (ulRead > ulAllocation || !file.Holds(Word(pSubBlock, 12), ulRead))
            return Fail(kCorrupted);
        ppStorage[i] = SND_fn_pAllocSubBlock(Word(pSubBlock, 0), ulAllocation);
        if (ulAllocation && !ppStorage[i])
            return Fail("ERROR: Cannot load submap, memory allocation failed.");
        if (!file.ReadAt(Word(pSubBlock, 12), ppStorage[i], ulRead))
            return Fail(kCorrupted);
    }
    u8* pData = rHalf.m_pBlock + stLayout.m_ulData;
    bool bLoaded = true;
    ForEachSubMapResource(rHalf, stLayout, pRecord,
                          [&](const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pMem, u32 ulOffset) {
                              if (!bLoaded)
                                  return;
                              const s32 lKind = SND_fn_lGetResourceMemoryKind(pDisk);
                              u32 ulBlock = 0;
                              while (ulBlock < ulCount &&
                                     static_cast<s32>(Word(pSubBlocks, ulBlock * SND_C_ulSubMapSubBlockSize)) != lKind)
                                  ++ulBlock;
                              if (ulBlock == ulCount) {
                                  Report("ERROR: Cannot find SubBlock in SubMap list.");
                                  bLoaded = false;
                                  return;
                              }
                              // The sample data lies inside its sub-block.
                              const u32 ulSize = Word(pSubBlocks, ulBlock * SND_C_ulSubMapSubBlockSize + 4);
                              const u8* pSample = ulOffset < ulSize ? ppStorage[ulBlock] + ulOffset : nullptr;
                              if (!pSample || !SND_fn_bLoadResBinarySnd(pDisk, pMem,
                                                                        reinterpret_cast<const char*>(pSample), pData,
                                                                        stLayout.m_ulDataSize)) {
                                  ReportResource(pDisk->m_ulEditorId);
                                  bLoaded = false;
                              }
                          });
    if (!bLoaded)
        return Fail(nullptr);
    for (u32 i = 0; i < ulCount; ++i)
        if (Word(pSubBlocks, i * SND_C_ulSubMapSubBlockSize) == 2 && ppStorage[i]) {
            SND_fn_vFreeSubBlock(2, ppStorage[i]);
            ppStorage[i] = nullptr;
        }
    if (bSubMapFix)
        rHalf.m_ulSubMapFix = 1;
    else
        rHalf.m_lSubMap = lSubMap;
    return 1;
}

bool SND_fn_bUnloadSubMap(s32 lSubMap, bool bFix, bool bLocalised)
{
    SND_cl_SoundLockGuard lock;
    SND_st_MapHalf& rHalf = Half(bFix, bLocalised);
    const bool bSubMapFix = lSubMap == SND_C_lSubMapFix;
    if (bSubMapFix ? !rHalf.m_ulSubMapFix : rHalf.m_lSubMap == SND_C_lNoMap) {
        Report("ERROR: Can't unload SubMap, there's no SubMap currently loaded.");
        return false;
    }
    if (bSubMapFix && rHalf.m_lSubMap != SND_C_lNoMap) {
        Report("ERROR: Can't unload SubMapFix because another SubMap is loaded.");
        return false;
    }
    if (!bSubMapFix && rHalf.m_lSubMap != lSubMap) {
        Report("ERROR: Can't unload SubMap, another SubMap is loaded.");
        return false;
    }
    Layout stLayout;
    if (!HalfLayout(rHalf, &stLayout)) {
        Report(kInvalidHeader);
        return false;
    }
    const u8* pRecord = FindSubMap(rHalf, stLayout, lSubMap);
    if (!pRecord) {
        Report(kNoSubMap);
        return false;
    }
    // The voices go before the sample data they read.
    const bool bResult = UnloadSubMapResources(rHalf, stLayout, pRecord, true);
    if (bSubMapFix) {
        FreeSubBlocks(rHalf.m_ppFixSubBlocks, rHalf.m_ulFixSubBlockCount);
        rHalf.m_ulSubMapFix = 0;
    } else {
        FreeSubBlocks(rHalf.m_ppSubBlocks, rHalf.m_ulSubBlockCount);
        rHalf.m_lSubMap = SND_C_lNoMap;
    }
    return bResult;
}

void SND_fn_vStopSubMapSounds(s32 lSubMap, bool bFix, bool bLocalised)
{
    SND_cl_SoundLockGuard lock;
    const SND_st_MapHalf& rHalf = Half(bFix, bLocalised);
    Layout stLayout;
    if (!HalfLayout(rHalf, &stLayout)) {
        Report("ERROR: Cannot stop sounds of SubMap, invalid Map header.");
        return;
    }
    const u8* pRecord = FindSubMap(rHalf, stLayout, lSubMap);
    if (!pRecord) {
        Report("ERROR: Cannot stop sounds of SubMap, SubMap not found.");
        return;
    }
    const auto Stop = [](const _tdstBlockResourceDisk*, _tdstBlockResourceMem* pMem, u32) {
        if (pMem->m_ulLoaded)
            SND_fn_vStopBeforeUnLoadResSnd(pMem);
    };
    ForEachSubMapResource(rHalf, stLayout, pRecord, Stop);
}

// ---- maps by name ----

namespace {

// The descriptor of a name; "Fix" names the map-fix descriptor.
const u8* FindDescriptor(const char* szName, bool bLocalised)
{
    if (!szName || SND_fn_lStriCmp(szName, "Fix") != 0)
        return SND_fn_pFindMapDescriptor(szName, bLocalised);
    u32 ulCount = 0;
    const u8* pDescriptors = SND_fn_pOpenMapsFile(bLocalised, &ulCount);
    for (u32 i = 0; pDescriptors && i < ulCount; ++i)
        if (Word(pDescriptors + i * SND_C_ulMapDescriptorSize, SND_C_ulMapDescFixOffset))
            return pDescriptors + i * SND_C_ulMapDescriptorSize;
    return nullptr;
}

// Unloads a slot's map: its submaps, one update, then its halves.
bool UnloadSlot(bool bFix, bool bKeepBlocks)
{
    SND_st_MapSlot& rSlot = Slot(bFix);
    for (bool bLocalised : {true, false}) {
        SND_st_MapHalf& rHalf = rSlot.m_aHalves[bLocalised ? 1 : 0];
        if (rHalf.m_lSubMap != SND_C_lNoMap) {
            SND_fn_vStopSubMapSounds(rHalf.m_lSubMap, bFix, bLocalised);
            SND_fn_bUnloadSubMap(rHalf.m_lSubMap, bFix, bLocalised);
        }
        if (rHalf.m_ulSubMapFix) {
            SND_fn_vStopSubMapSounds(SND_C_lSubMapFix, bFix, bLocalised);
            SND_fn_bUnloadSubMap(SND_C_lSubMapFix, bFix, bLocalised);
        }
    }
    SND_fn_vSynchroSound();
    for (SND_st_MapHalf& rHalf : rSlot.m_aHalves)
        if (rHalf.m_lMapId != SND_C_lNoMap)
            ClearHalf(rHalf, bKeepBlocks);
    rSlot.m_ulLoaded = 0;
    rSlot.m_szName[0] = 0;
    return true;
}

// The name the event table knows a map by: "Fix" stands for the map fix's
// descriptor name.
const char* SlotName(const char* szName, bool bFix)
{
    static char s_acName[SND_C_ulMapNameSize + 1];
    const u8* pDescriptor = bFix ? FindDescriptor(szName, false) : nullptr;
    if (!pDescriptor)
        return szName;
    std::memcpy(s_acName, pDescriptor + SND_C_ulMapNameOffset, SND_C_ulMapNameSize);
    s_acName[SND_C_ulMapNameSize] = 0;
    return s_acName;
}

// A slot's map and then its names.
bool UnloadSlotAndNames(bool bFix)
{
    char acName[sizeof Slot(bFix).m_szName];
    std::memcpy(acName, Slot(bFix).m_szName, sizeof acName);
    UnloadSlot(bFix, false);
    return SND_fn_bRemoveMapEventNames(SlotName(acName, bFix));
}

// Loads both halves of a map into its slot with the submap fix; the blocks
// the halves kept are used again.
bool LoadHalves(const char* szName, bool bFix, bool bLocalised)
{
    for (bool bHalf : {false, true}) {
        if (bHalf && !bLocalised)
            break;
        const u8* pDescriptor = FindDescriptor(szName, bHalf);
        SND_st_MapHalf& rHalf = Half(bFix, bHalf);
        if (!SND_fn_lLoadMap(pDescriptor, bHalf))
            return false;
        Layout stLayout;
        if (HalfLayout(rHalf, &stLayout) && FindSubMap(rHalf, stLayout, SND_C_lSubMapFix) &&
            !SND_fn_lLoadSubMap(SND_C_lSubMapFix, bFix, bHalf))
            return false;
    }
    return true;
}

}  // namespace

bool SND_fn_bLoadMapByName(const char* szName)
{
    SND_cl_SoundLockGuard lock;
    if (!g_bInitialised) {
        Report("ERROR: Project has not been initialized yet.");
        return false;
    }
    const bool bLocalised = SND_fn_bIsProjectLocalised();
    const u8* pDescriptor = FindDescriptor(szName, false);
    if (!pDescriptor) {
        Report("ERROR: Cannot load map, can't find map in Maps BigFile.");
        return false;
    }
    if (bLocalised && !FindDescriptor(szName, true)) {
        Report("ERROR: Cannot load map, can't find map in localised Maps BigFile.");
        return false;
    }
    const bool bFix = Word(pDescriptor, SND_C_ulMapDescFixOffset) != 0;
    SND_st_MapSlot& rSlot = Slot(bFix);
    if (bFix) {
        if (rSlot.m_ulLoaded)
            return true;
        if (Slot(false).m_ulLoaded) {
            Report("ERROR: Cannot load Map Fix, another Map is already loaded.");
            return false;
        }
    } else {
        if (rSlot.m_ulLoaded && SND_fn_lStriCmp(rSlot.m_szName, szName) == 0)
            return true;
        if (rSlot.m_ulLoaded && !SND_fn_bUnloadCurrentMap()) {
            Report("ERROR: Cannot unload current Map.");
            return false;
        }
    }
    if (!LoadHalves(szName, bFix, bLocalised) || !SND_fn_bAddMapEventNames(SlotName(szName, bFix))) {
        UnloadSlot(bFix, false);
        FreeTable(g_aTables[0]);
        FreeTable(g_aTables[1]);
        return false;
    }
    rSlot.m_ulLoaded = 1;
    std::snprintf(rSlot.m_szName, sizeof rSlot.m_szName, "%s", szName);
    SND_fn_vBindSoundTextures();
    return true;
}

bool SND_fn_bChangeSubMap(s32 lSubMap)
{
    SND_cl_SoundLockGuard lock;
    const bool bFix = !Slot(false).m_ulLoaded;
    if (!Slot(bFix).m_ulLoaded) {
        Report("No map is currenlty loaded; cannot change SubMap.");
        return false;
    }
    const bool bLocalised = SND_fn_bIsProjectLocalised();
    SND_st_MapHalf& rCommon = Half(bFix, false);
    if (lSubMap == rCommon.m_lSubMap && lSubMap != SND_C_lNoMap)
        return true;
    if (rCommon.m_lSubMap != SND_C_lNoMap) {
        const s32 lOld = rCommon.m_lSubMap;
        SND_fn_vStopSubMapSounds(lOld, bFix, false);
        if (bLocalised)
            SND_fn_vStopSubMapSounds(lOld, bFix, true);
        SND_fn_vSynchroSound();
        if (bLocalised)
            SND_fn_bUnloadSubMap(lOld, bFix, true);
        SND_fn_bUnloadSubMap(lOld, bFix, false);
    }
    if (lSubMap == SND_C_lNoMap)
        return true;
    if (!SND_fn_lLoadSubMap(lSubMap, bFix, false))
        return false;
    if (bLocalised && !SND_fn_lLoadSubMap(lSubMap, bFix, true)) {
        SND_fn_bUnloadSubMap(lSubMap, bFix, false);
        return false;
    }
    return true;
}

bool SND_fn_bUnloadCurrentMap()
{
    SND_cl_SoundLockGuard lock;
    if (!Slot(false).m_ulLoaded || !UnloadSlotAndNames(false)) {
        Report("ERROR: Error while unloading current map.");
        return false;
    }
    return true;
}

bool SND_fn_bUnloadMapFix()
{
    SND_cl_SoundLockGuard lock;
    if (Slot(false).m_ulLoaded) {
        Report("ERROR: Cannot unload Map Fix, Current Map must be unloaded first.");
        return false;
    }
    if (!Slot(true).m_ulLoaded || !UnloadSlotAndNames(true)) {
        Report("ERROR: Error while unloading map fix.");
        return false;
    }
    return true;
}

void SND_fn_vReloadMaps()
{
    SND_cl_SoundLockGuard lock;
    if (!g_bInitialised || !SND_fn_bIsProjectLocalised())
        return;
    struct Kept {
        bool m_bLoaded;
        char m_szName[33];
        s32 m_lSubMap;
    } astKept[2];
    // The current map goes first, and comes back last.
    for (bool bFix : {false, true}) {
        SND_st_MapSlot& rSlot = Slot(bFix);
        Kept& rKept = astKept[bFix ? 0 : 1];
        rKept.m_bLoaded = rSlot.m_ulLoaded != 0;
        std::memcpy(rKept.m_szName, rSlot.m_szName, sizeof rKept.m_szName);
        rKept.m_lSubMap = rSlot.m_aHalves[0].m_lSubMap;
        if (rKept.m_bLoaded)
            UnloadSlot(bFix, true);
    }
    FreeTable(g_aTables[1]);
    for (bool bFix : {true, false}) {
        const Kept& rKept = astKept[bFix ? 0 : 1];
        if (!rKept.m_bLoaded || !SND_fn_bLoadMapByName(rKept.m_szName))
            continue;
        if (rKept.m_lSubMap != SND_C_lNoMap && bFix == !Slot(false).m_ulLoaded)
            SND_fn_bChangeSubMap(rKept.m_lSubMap);
    }
}

// ---- lookups ----

_tdstBlockResourceMem* SND_fn_pstGetMapResourceByIndex(u32 ulPacked)
{
    SND_cl_SoundLockGuard lock;
    if (ulPacked == u32(SND_C_lNoMap))
        return nullptr;
    SND_st_MapHalf& rHalf = Half(ulPacked & SND_C_ulMapIndexFix, ulPacked & SND_C_ulMapIndexLocalised);
    const u32 ulIndex = ulPacked & 0xFFFF;
    return rHalf.m_lMapId != SND_C_lNoMap && ulIndex < rHalf.m_ulResourceCount ? &rHalf.m_pResources[ulIndex] : nullptr;
}

const _tdstBlockResourceDisk* SND_fn_pstGetMapDiskByIndex(u32 ulPacked)
{
    SND_cl_SoundLockGuard lock;
    if (ulPacked == u32(SND_C_lNoMap))
        return nullptr;
    const SND_st_MapHalf& rHalf = Half(ulPacked & SND_C_ulMapIndexFix, ulPacked & SND_C_ulMapIndexLocalised);
    Layout stLayout;
    if (!HalfLayout(rHalf, &stLayout))
        return nullptr;
    // The low bits index the memory blocks; the second group's disk blocks
    // follow the first group's.
    const u32 ulBlock = ulPacked & 0xFFFF;
    const bool bSecond = ulPacked & SND_C_ulMapIndexSecondGroup;
    const bool bInGroup = bSecond ? ulBlock >= stLayout.m_ulFirstCount && ulBlock < rHalf.m_ulResourceCount
                                  : ulBlock < stLayout.m_ulFirstCount;
    return bInGroup ? DiskOf(rHalf, stLayout, ulBlock) : nullptr;
}

_tdstBlockResourceMem* SND_fn_pstGetMapResource(u32 ulEditorId)
{
    SND_cl_SoundLockGuard lock;
    for (bool bFix : {true, false})
        for (SND_st_MapHalf& rHalf : Slot(bFix).m_aHalves)
            for (u32 i = 0; rHalf.m_lMapId != SND_C_lNoMap && i < rHalf.m_ulResourceCount; ++i)
                if (rHalf.m_pResources[i].m_ulEditorId == ulEditorId)
                    return &rHalf.m_pResources[i];
    return nullptr;
}

const _SND_tdstBlockEvent* SND_fn_pstFindMapEvent(u32 ulEditorId)
{
    SND_cl_SoundLockGuard lock;
    for (bool bFix : {false, true})
        for (const SND_st_MapHalf& rHalf : Slot(bFix).m_aHalves) {
            Layout stLayout;
            if (!HalfLayout(rHalf, &stLayout))
                continue;
            for (u32 i = 0; i < stLayout.m_ulEventCount; ++i)
                if (SND_fn_ulEventWord(&EventsOf(rHalf, stLayout)[i], SND_C_ulEventEditorIdOffset) == ulEditorId)
                    return &EventsOf(rHalf, stLayout)[i];
        }
    return nullptr;
}

SNDObjectHandle SND_fn_hGetMapEventHandle(u32 ulEditorId)
{
    SND_fn_pstFindMapEvent(ulEditorId);
    return SNDObjectHandle();
}
