#pragma once
// Load callbacks of the resource types the engine foundation owns: a DLC
// pack's content (4483), super-texture bundles (21091), compressed transform
// lists (22768), collision or detection volumes (27118) and lists of them
// (26674).
//
// Each callback opens its entry first and reads through the load buffer.
// Entry bytes come from a file: a record that is shorter than its counts say
// or otherwise damaged is refused (no object, nothing kept, nothing leaked),
// never read past its end.
//
// Every object these callbacks make begins with a u16 reference count, since
// a request that adds a reference counts in an object's first two bytes,
// whatever its type.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_types.h"

struct ENV_st_SuperTexture;
struct ENV_st_SuperTextureBundle;
struct GAO_st_GameObject;

constexpr u16 LOA_C_uwTypePackContent = 4483;
constexpr u16 LOA_C_uwTypeSuperTextureBundle = 21091;
constexpr u16 LOA_C_uwTypeTransformList = 22768;
constexpr u16 LOA_C_uwTypeVolume = 27118;
constexpr u16 LOA_C_uwTypeVolumeList = 26674;

// Registration: the volume, volume-list and pack-content loaders at engine
// initialisation (the last also makes this module the destructor of pack
// roots), the bundle and transform-list loaders with the world loaders.
void LOA_fn_vInitEngineTypes();
void LOA_fn_vInitWorldTypes();

// Logs the refusal of an entry that cannot be read whole (the callbacks'
// common error report).
void LOA_fn_vReportDamagedEntry(s32 lIndex, u16 uwType);

// ---------------------------------------------------------------- pack content (4483)

constexpr u32 LOA_C_ulPackRecordSize = 288;

struct LOA_st_PackContent;
// Operations of a pack content object, in slot order; nothing in the engine
// gives the records a meaning beyond keeping them.
struct LOA_st_PackContentOps {
    void (*m_pfnDelete)(LOA_st_PackContent* pstContent);
    void (*m_pfnNothing)(LOA_st_PackContent* pstContent);
    u16 (*m_pfnZeroShort)(const LOA_st_PackContent* pstContent);
    u32 (*m_pfnZero)(const LOA_st_PackContent* pstContent);
};

struct LOA_st_PackContent {
    u16 m_uwRefCount;
    const LOA_st_PackContentOps* m_pstOps;
    ENG_st_Array m_stRecords;  // LOA_C_ulPackRecordSize-byte records, as stored
};

// Payload: u16 count n, then n records of 288 bytes.
void* LOA_fn_pLoadType4483(s32 lIndex, void* pData, u32, u32);
// Forgets the object in the key manager and frees it (its deleting destructor).
void LOA_fn_vDestroyPackContent(void* pObject);

// ---------------------------------------------------------------- super-texture bundles (21091)

// Caller data: the bundle record. Only a record in state 1 is filled: for each
// of its textures the payload holds u32 key, u32 byte count c, then c - 4
// bytes of texture resource. A texture not yet loaded is read (from its own
// bytes only), recorded against its own key and given one reference; a loaded
// one is skipped, and so is a key that names no texture entry. A texture
// whose key has a slot in the texture slot table is placed there (state value
// 3). The record's state then becomes 2. A damaged entry stops at the first
// texture whose byte count does not fit; those placed before it stay, so the
// bundle's release frees them. Returns no object.
void* LOA_fn_pLoadType21091(s32 lIndex, void* pData, u32, u32);
// Sets state 1 and requests the bundle's key, without a reference, with the
// record as caller data and its loaded-object slot as the destination. No
// record: nothing happens (likewise for the release).
void LOA_fn_vRequestType21091(ENV_st_SuperTextureBundle* pstBundle);
// Sets state 0; releases each slot whose key the grid no longer uses, clears
// its state value and forgets it.
void LOA_fn_vReleaseType21091(ENV_st_SuperTextureBundle* pstBundle, const ENV_st_SuperTexture* pstGrid);

// ---------------------------------------------------------------- compressed transform lists (22768)

struct GDRV_st_CompressedTransform;

struct LOA_st_TransformList {
    u16 m_uwRefCount;
    ENG_st_Array m_stTransforms;  // GDRV_st_CompressedTransform*
};

// Payload: a skipped u32, u32 count n, then n compressed transforms. A record
// its reader refuses is dropped; an entry with no data gives no object.
void* LOA_fn_pLoadType22768(s32 lIndex, void* pData, u32, u32);
// Drops one reference; at 0 releases every record, forgets the list in the
// key manager and frees it.
void LOA_fn_vReleaseInstanceList(LOA_st_TransformList* pstList);

// ---------------------------------------------------------------- volumes (27118, 26674)

// A zone record (col_zone_record.h): u16 flags, shape kind, header byte, the
// shape block by kind (copied to the rest shape), bone, second bone (when
// flag bit 0, else 255), two half floats, the trailing block, then the four
// filter words when flag bit 9 is set, else those of the zone's game material
// when it is of kind 3, else 0. An entry with no data gives no object.
void* LOA_fn_pLoadType27118(s32 lIndex, void* pData, u32, u32);
// A zone list (col_zone.h): byte count n, then one skipped byte; its n zones
// are the first n keys of the entry's reference table, each requested with a
// reference into its slot; a key that names no volume entry leaves its slot
// empty. An entry with fewer keys is refused before any request is made.
void* LOA_fn_pLoadType26674(s32 lIndex, void* pData, u32, u32);

// Requests the key into the object's zone-list slot, adding a reference; when
// the request is refused (or the key names no volume list, or the object has
// no extended block), identity bit 0x800 of the object is cleared. False for
// no object.
bool GAO_fn_bLoadExtendedRef(GAO_st_GameObject* pstObject, BIG_Key ulKey);
