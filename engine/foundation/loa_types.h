#pragma once
// Load callbacks of the resource types the engine foundation owns: a DLC
// pack's content (4483). The other modules' types follow the same rules
// (super-texture bundles in engine/effects/env_bundle_type.h, compressed
// transform lists in engine/graphicdxkit/gdrv_transform_list.h, volumes in
// engine/world/col_volume_types.h).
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

constexpr u16 LOA_C_uwTypePackContent = 4483;

// Registers the pack-content loader and makes this module the destructor of
// pack roots.
void LOA_fn_vRegisterPackType();

// Logs the refusal of an entry that cannot be read whole (the callbacks'
// common error report).
void LOA_fn_vReportDamagedEntry(s32 lIndex, u16 uwType);
// Logs the refusal of an entry with the reason (a phrase such as "it has no
// data").
void LOA_fn_vReportRefusedEntry(s32 lIndex, u16 uwType, const char* szWhy);
// Logs the refusal of a record of a version newer than its reader knows: a
// newer layout may have moved any field, so nothing of it is read.
void LOA_fn_vReportNewerVersion(const char* szRecord, u32 ulVersion, u32 ulNewest);

// ---------------------------------------------------------------- pack content (4483)

constexpr u32 LOA_C_ulPackRecordSize = 288;

struct LOA_st_PackContent;
// Operations of a pack content object, in slot order; nothing in the engine
// gives the records a meaning beyond keeping them.
struct LOA_st_PackContentOps {
    void (*m_pfnDelete)(LOA_st_PackContent* pstContent);
    void (*m_pfnNothing)(LOA_st_PackContent* pstContent);
    u16 (*m_pfnZeroShort)(const LOA_st_PackContent* pstContent);
    // Operations 3 to 10, the queries scripts make with a value; operation 7
    // may also leave a word in the caller's cell.
    s32 (*m_pfnQuery3)(const LOA_st_PackContent* pstContent, s32 lValue);
    s32 (*m_pfnQuery4)(const LOA_st_PackContent* pstContent, s32 lValue);
    s32 (*m_pfnQuery5)(const LOA_st_PackContent* pstContent, s32 lValue);
    s32 (*m_pfnQuery6)(const LOA_st_PackContent* pstContent, s32 lValue);
    s32 (*m_pfnQueryPair)(const LOA_st_PackContent* pstContent, s32* plCell, s32 lValue);
    s32 (*m_pfnQuery8)(const LOA_st_PackContent* pstContent, s32 lValue);
    s32 (*m_pfnQuery9)(const LOA_st_PackContent* pstContent, s32 lValue);
    s32 (*m_pfnQuery10)(const LOA_st_PackContent* pstContent, s32 lValue);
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
