#pragma once
// The map data loading mode: maps of the maps files ("MAPS.SM0", and
// "MAPS.LM0" for a localised project) in two slots, the map fix and the
// current map, each with a common and a localised half; submaps whose
// sub-blocks carry the sample data of their resources. A "MAP" project
// starts the mode; its operations run under the sound lock.
//
// The maps file: {version 28 << 16, descriptor table offset, descriptor
// count}, 52-byte descriptors {map-fix flag, map id, block offset, block
// size, 36-byte name}. A map block: a 44-byte header {unread, unread, E,
// unread, R1, unread, R2, unread, submap count, data offset in the second
// group, data size}, E event blocks, R1 disk blocks (the first group), the
// second group (R2 disk blocks and the data area), then the submap table to
// the block's end: 20-byte records {id, references' offset, count,
// sub-blocks' offset, count} (offsets from the table's start), 8-byte
// references {packed index, sample data offset in its sub-block}, 16-byte
// sub-blocks {memory kind, allocation size, size to read, file offset}. The
// map keeps the block as read: its offsets are checked, never made addresses.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

struct _SND_tdstBlockEvent;
struct _tdstBlockResourceMem;
struct _tdstBlockResourceDisk;

constexpr u32 SND_C_ulMapsVersion = 0x001C0000;
constexpr u32 SND_C_ulMapsHeaderSize = 12;
constexpr u32 SND_C_ulMapDescriptorSize = 52;
constexpr u32 SND_C_ulMapNameOffset = 16;
constexpr u32 SND_C_ulMapNameSize = 36;
constexpr u32 SND_C_ulMapHeaderSize = 44;
constexpr u32 SND_C_ulSubMapRecordSize = 20;
constexpr u32 SND_C_ulSubMapReferenceSize = 8;
constexpr u32 SND_C_ulSubMapSubBlockSize = 16;
constexpr s32 SND_C_lNoMap = -2;
constexpr s32 SND_C_lSubMapFix = -1;

// Words of a map descriptor and of a map block's header (byte offsets).
enum : u32 {
    SND_C_ulMapDescFixOffset = 0,
    SND_C_ulMapDescIdOffset = 4,
    SND_C_ulMapDescBlockOffset = 8,
    SND_C_ulMapDescBlockSizeOffset = 12,
    SND_C_ulMapEventCountOffset = 8,
    SND_C_ulMapFirstCountOffset = 16,
    SND_C_ulMapSecondCountOffset = 24,
    SND_C_ulMapSubMapCountOffset = 32,
    SND_C_ulMapDataOffsetOffset = 36,
    SND_C_ulMapDataSizeOffset = 40,
};

// Bits of a packed map index: the map-fix slot, the localised half, the
// second group (disk blocks only); the low 16 bits index the slot's memory
// blocks (the first group's, then the second group's).
enum : u32 {
    SND_C_ulMapIndexFix = 0x80000000u,
    SND_C_ulMapIndexLocalised = 0x40000000u,
    SND_C_ulMapIndexSecondGroup = 0x20000000u,
};

// One half of a slot.
struct SND_st_MapHalf {
    s32 m_lMapId;    // -2 none
    s32 m_lSubMap;   // -2 none
    u32 m_ulSubMapFix;
    u8* m_pBlock;    // the map block as read
    u32 m_ulBlockSize;
    _tdstBlockResourceMem* m_pResources;
    u32 m_ulResourceCount;  // R1 + R2
    u8** m_ppFixSubBlocks;  // the submap fix's sub-blocks' storage
    u32 m_ulFixSubBlockCount;
    u8** m_ppSubBlocks;     // the current submap's
    u32 m_ulSubBlockCount;
};

struct SND_st_MapSlot {
    SND_st_MapHalf m_aHalves[2];  // common, localised
    u32 m_ulLoaded;
    char m_szName[33];
};

// The file hooks the maps reader reads through: the engine's, unless a test
// or fuzz driver put its own.
struct SND_st_MapFileHooks {
    SND_tdhFile (*m_pfnOpen)(const char* szName);
    u32 (*m_pfnRead)(SND_tdhFile hFile, u32 ulCount, void* pDestination);
    u32 (*m_pfnSeek)(SND_tdhFile hFile, u32 ulOffset, u32 ulOrigin);
    void (*m_pfnClose)(SND_tdhFile hFile);
    u32 (*m_pfnSize)(SND_tdhFile hFile);
};
// Null puts the engine's hooks back.
void SND_fn_vSetMapFileHooks(const SND_st_MapFileHooks* pHooks);
// The event-name tables read through the same hooks.
const SND_st_MapFileHooks& SND_fn_rstGetMapFileHooks();

// "MAPS.SM0", or "MAPS.LM0" for the localised file.
void SND_fn_vMakeMapsFileName(bool bLocalised, char* szBuffer, u32 ulSize);

// ---- the mode ----
bool SND_fn_bStartMapMode();
bool SND_fn_bIsMapModeInitialised();
bool SND_fn_bStopMapMode();
// After a language change in a localised project: the map fix and the
// current map loaded again with their submaps.
void SND_fn_vReloadMaps();

// ---- descriptors ----
// The descriptors of a maps file (read once, kept until the mode stops);
// null (reported) when it cannot be read.
const u8* SND_fn_pOpenMapsFile(bool bLocalised, u32* pulCount);
const u8* SND_fn_pFindMapDescriptor(const char* szName, bool bLocalised);

// ---- maps and submaps ----
// The slot and half a descriptor goes to.
SND_st_MapSlot* SND_fn_pGetMapSlot(bool bFix);
// 1 loaded, 0 refused or failed (everything it made freed). The block an
// unload kept is used again.
s32 SND_fn_lLoadMap(const u8* pDescriptor, bool bLocalised);
// With bKeepBlock the map block stays with the half for its next load.
void SND_fn_vUnloadMap(const u8* pDescriptor, bool bLocalised, bool bKeepBlock);
// lSubMap -1: the submap fix of the map. 1 loaded, 0 refused or failed.
s32 SND_fn_lLoadSubMap(s32 lSubMap, bool bFix, bool bLocalised);
// False when it was refused or a resource it references was not loaded.
bool SND_fn_bUnloadSubMap(s32 lSubMap, bool bFix, bool bLocalised);
void SND_fn_vStopSubMapSounds(s32 lSubMap, bool bFix, bool bLocalised);
// "Fix" names the map-fix slot's map.
bool SND_fn_bLoadMapByName(const char* szName);
bool SND_fn_bChangeSubMap(s32 lSubMap);
bool SND_fn_bUnloadCurrentMap();
bool SND_fn_bUnloadMapFix();

// ---- lookups ----
// The memory block of a packed map index; null for -2 and an index past its
// slot's blocks.
_tdstBlockResourceMem* SND_fn_pstGetMapResourceByIndex(u32 ulPacked);
// The disk block of a packed index: of the first group, or with bit 29 of
// the second (its memory index less the first group's count).
const _tdstBlockResourceDisk* SND_fn_pstGetMapDiskByIndex(u32 ulPacked);
// The memory block of an editor id in the loaded maps (the map fix first).
_tdstBlockResourceMem* SND_fn_pstGetMapResource(u32 ulEditorId);
// Map events have no object-table entries: the null handle, found or not.
SNDObjectHandle SND_fn_hGetMapEventHandle(u32 ulEditorId);
const _SND_tdstBlockEvent* SND_fn_pstFindMapEvent(u32 ulEditorId);
