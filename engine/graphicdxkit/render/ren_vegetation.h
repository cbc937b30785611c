#pragma once
// Script access to the vegetation grid of a terrain (cells along x and y).
#include "trov/core/trov_types.h"

struct ENV_st_Terrain;

// The vegetation height at (x, y); 0 without a terrain or vegetation grid,
// and outside 0 <= x, y < the grid size (NaN included).
f32 REN_fn_fGetVegetationHeight(const ENV_st_Terrain* pstTerrain, f32 fX, f32 fY);
// Queues the value for the rectangle (x0, x1, y0, y1) on the terrain's grid:
// coordinates truncated towards zero and clamped to the grid's cells, the
// value clamped to 0.1..10 (NaN gives 0.1). Nothing without a terrain, a
// vegetation grid or cells.
void REN_fn_vSetVegetationRect(const ENV_st_Terrain* pstTerrain, f32 fValue, f32 fX0, f32 fX1, f32 fY0, f32 fY1);
