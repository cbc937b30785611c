#pragma once
// The compressed placement records that the foundation's transform lists
// (resource type 22768) hold: where the copies of a small mesh of a dust or
// vegetation effect stand, stored as shorts (offsets in thousandths, axes
// and scale in 1/32767) and expanded into matrices by the graphics layer.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

class LOA_st_LoadBuffer;

// The placement kinds a file may hold.
constexpr u32 GDRV_C_ulPlacementPlain = 0;
constexpr u32 GDRV_C_ulPlacementWithBytes = 1;  // four more bytes
constexpr u32 GDRV_C_ulPlacementOld = 3;        // refused from file version 2 on

// One record, allocated and counted by the list loader (count 1 at
// creation, every other field zero). What the values mean is the effect's;
// the last value is kept as read, no effect reads it.
struct GDRV_st_CompressedTransform {
    u16 m_uwRefCount;
    const f32* m_pfBasePoint;  // three floats the user sets; none at load
    u32 m_ulKind;
    u32 m_aulValues[2];
    u32 m_ulLastValue;
    s16 m_aswOffset[3];  // thousandths of a unit
    s16 m_swAngle;       // degrees
    u16 m_auwValues[3];  // colour-like bytes, widened in old files
    s16 m_swScale;       // 32767 = 1.0
    s16 m_aswAxis0[4];   // 32767 = 1.0; the fourth is not used by the matrix
    s16 m_aswAxis1[4];
    u8 m_aucKindBytes[4];  // kind 1 only
};

// Reads one record from the main load buffer at its cursor; false for a
// record the engine does not draw (an unknown kind, or kind 3 in a file of
// version 2 or above). A kind the engine does not know has a layout it does
// not know either: the buffer is then marked overrun, so the list is
// refused as damaged rather than read out of step.
// One more holder of a placement; false when its count is full, the holder
// then going without it.
bool GDRV_fn_bHoldCompressedTransform(GDRV_st_CompressedTransform* pstRecord);
bool GDRV_fn_bReadCompressedTransform(GDRV_st_CompressedTransform* pstRecord);
// The same from a given buffer.
bool GDRV_fn_bReadCompressedTransformFrom(LOA_st_LoadBuffer* pBuffer, GDRV_st_CompressedTransform* pstRecord);
// The record's matrix: the two axes normalised, their cross product, all
// three scaled, and the base point moved by the offsets (no translation
// without a base point). Returns the output.
MTH_st_Matrix* GDRV_fn_pstPlacementToMatrix(const GDRV_st_CompressedTransform* pstRecord, MTH_st_Matrix* pstOut);
