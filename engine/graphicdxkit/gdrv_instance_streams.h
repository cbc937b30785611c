#pragma once
// What the dust and vegetation effects draw many copies of a small mesh
// with: a mesh paired with two per-frame buffers of instance data (the
// second vertex stream, written one half while the other draws), made again
// after a device reset, and the cells the effects spread their copies over.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_types.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Buffer;
struct GDRV_st_Geometry;
struct GDRV_st_Mesh;

// Instance modes: 0, 2 and 3 write 32 bytes a copy, 1 writes 36.
constexpr u32 GDRV_C_ulInstanceModes = 4;

struct GDRV_st_DynamicGeometry {
    u16 m_uwRefCount;
    GDRV_st_Mesh* m_pstSourceMesh;  // element 0 of the geometry's first level
    GDRV_st_Geometry* m_pstGeometry;
    void* m_pCallerValue;  // handed in by the owner and kept for it; the buffers never need it
    GDRV_st_Buffer* m_apstBuffers[2];
    u8 m_ucSourceStride;
    u8 m_ucInstanceStride;
    u32 m_ulReserved;
    u32 m_ulCount;  // copies the buffers hold
    u32 m_ulMode;
    u8 m_ucOne;  // 1 once filled; nothing asks it
    ENG_st_Array m_stOwned;
};

// Fills a record (count 0, no buffers) and, for a geometry whose mesh
// format and mode it knows, creates the buffers and registers the record
// with the driver's device listeners.
void GDRV_fn_vInitDynamicGeometry(GDRV_st_Geometry* pstGeometry, u32 ulMode, GDRV_st_DynamicGeometry* pstRecord,
                                  void* pCallerValue, u32 ulCount);
// (Re)creates both buffers of instance stride x count bytes (none at 0).
void GDRV_fn_vCreateDynamicBuffers(GDRV_st_DynamicGeometry* pstRecord);
void GDRV_fn_vReleaseDynamicBuffers(GDRV_st_DynamicGeometry* pstRecord);
// One reference fewer; at zero the buffers go, the listener is removed and
// the owned array and the record (16-byte aligned) are freed.
void GDRV_fn_vReleaseBufferPair(GDRV_st_DynamicGeometry* pstRecord);

constexpr u32 GDRV_C_ulCellSlots = 100;

// A square cell of an effect: its copies' slots and the shared blocks of
// each slot. The z range starts empty and grows with what the effect puts in.
struct GDRV_st_EffectCell {
    f32 m_afPosition[3];
    u32 m_aulCallerValues[4];  // the effect's own values, kept for it; the cell never reads them
    u32 m_ulSize;
    f32 m_fHalfSize;
    u8 m_aucBytes[2];
    u8 m_ucByte;
    GEO_st_Box m_stBox;
    u32 m_ulCallerValue;  // as m_aulCallerValues
    f32 m_aafSlots[GDRV_C_ulCellSlots][3];
    ENG_st_Array m_astBlocks[GDRV_C_ulCellSlots];  // each holds pointers to blocks with a 16-bit count first
};

// A new cell (16-byte aligned) around a position; null when memory is out.
GDRV_st_EffectCell* GDRV_fn_pstInitEffectCell(const f32* pfPosition, u32 ulSize, const u32* pulCallerValues,
                                              u32 ulCallerValue);
// Drops every shared block of every slot (a block is freed at count 0),
// frees the arrays and the cell.
void GDRV_fn_vFreeEffectCell(GDRV_st_EffectCell* pstCell);
