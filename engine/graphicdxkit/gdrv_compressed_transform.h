#pragma once
// The compressed transform records that the foundation's transform lists
// (resource type 22768) hold: placements of the copies of a small mesh,
// stored as shorts (positions in thousandths, axes in 1/32767) and expanded
// into matrices by the graphics layer.
//
// Not built yet: the record's fields and their reader are the graphics
// layer's; GDRV_fn_bReadCompressedTransform reads nothing and answers false.
#include "trov/core/trov_types.h"

// 84 bytes: the u16 reference count first, the graphics layer's fields after.
struct GDRV_st_CompressedTransform {
    u16 m_uwRefCount;
    u8 m_aucFields[82];
};
static_assert(sizeof(GDRV_st_CompressedTransform) == 84);

// Reads one record from the main load buffer at its cursor into a record
// whose count is 1; false when it cannot.
bool GDRV_fn_bReadCompressedTransform(GDRV_st_CompressedTransform* pstRecord);
