#pragma once
// The loader of compressed transform lists (type 22768), registered at
// engine initialisation. Entries are read as every loader reads them
// (engine/foundation/loa_types.h).
#include "engine/foundation/loa_types.h"

constexpr u16 LOA_C_uwTypeTransformList = 22768;

void GDRV_fn_vRegisterTransformListType();

// ---------------------------------------------------------------- compressed transform lists (22768)

struct GDRV_st_CompressedTransform;

struct LOA_st_TransformList {
    u16 m_uwRefCount;
    ENG_st_Array m_stTransforms;  // GDRV_st_CompressedTransform*
};

// Payload: a skipped u32, u32 count n, then n compressed transforms. A record
// its reader refuses is dropped; an entry with no data gives no object.
void* LOA_fn_pLoadType22768(s32 lIndex, void* pData, u32, u32);
// Drops one reference of a record (its users hold one each); at 0 frees it.
void GDRV_fn_vReleaseCompressedTransform(GDRV_st_CompressedTransform* pstRecord);
// Drops one reference; at 0 releases every record, forgets the list in the
// key manager and frees it.
void LOA_fn_vReleaseInstanceList(LOA_st_TransformList* pstList);
