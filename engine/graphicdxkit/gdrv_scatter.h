#pragma once
// Jittered point scatter over triangles: a shared table of jitter values and
// the scatter of one triangle into point records, sampled on the grid of its
// 2-D sample coordinates. The same triangle always gives the same points.
#include "trov/core/trov_types.h"

constexpr u32 GDRV_C_ulScatterValueCount = 2052;

struct GDRV_st_ScatterTable {
    f32* m_pfValues;  // GDRV_C_ulScatterValueCount values in -5..5; null until first needed
    f32 m_fAmplitude;
    f32 m_fThreshold;
};

// Given by the caller: three positions, three attribute sets (the fourth
// attribute is the weight), three (s, t) sample coordinates.
struct GDRV_st_ScatterTriangle {
    f32 m_afPositions[3][4];
    f32 m_afAttributes[3][4];
    f32 m_afCoords[3][2];
};

// One scattered point (48 bytes; the last word is not written).
struct GDRV_st_ScatterPoint {
    f32 m_fX, m_fY, m_fZ;
    u32 m_ulOne;
    f32 m_afAttributes[3];
    f32 m_fWeight;
    f32 m_fRandom1, m_fRandom2;
    f32 m_fVariation;  // 0..15
    u32 m_ulUnused;
};
static_assert(sizeof(GDRV_st_ScatterPoint) == 48);

// The table the graphics start-up makes (GDRV_fn_pstCreateScatterTable in
// gdrv_managers.h); null while none exists.
extern GDRV_st_ScatterTable* GDRV_g_pstScatterTable;

// Allocates and fills the jitter values (rand() x 0.0003051851 - 5 with the
// engine's generator); nothing when they exist already.
void GDRV_fn_vInitScatterTable(GDRV_st_ScatterTable* pstTable);

// Scatters the triangle into at most ulCapacity records: columns of s every
// fCellS, rows of t every fCellT, every (skip + 1)-th row of the call used,
// points whose weight is not above the threshold left out. The number of
// records written (0 without a scatter table).
s32 GDRV_fn_lScatterOnTriangle(GDRV_st_ScatterPoint* pstOut, u32 ulCapacity, const GDRV_st_ScatterTriangle* pstTriangle,
                               f32 fCellS, f32 fCellT, f32 fAmplitude, bool bOrientation, u32 ulSkip,
                               f32 fThreshold);
