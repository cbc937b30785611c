#pragma once
// Squared distance between an infinite line and an axis-aligned box, with the
// line parameter of the closest point, and the point-to-box distance measured
// along the box axes (the engine's identity axes).
#include "engine/foundation/geo_types.h"

// Per axis, the part of |offset from the centre| beyond the half size,
// squared and summed; 0 inside.
float GEO_fn_fPointBoxDistanceSqBasis(const GEO_st_Box* pBox, const MTH_st_Vector3* pPoint);

// Line origin + t·direction (the direction need not be unit length, so t is in
// its units: with direction = p1 - p0, t is 0 at p0 and 1 at p1). Writes t and,
// when asked, the closest point of the box. A zero direction gives the
// point-to-box distance of the origin and t = 0.
float GEO_fn_fLineBoxDistanceSq(const GEO_st_Box* pBox, const MTH_st_Vector3* pOrigin, const MTH_st_Vector3* pDirection,
                                float* pT, MTH_st_Vector3* pClosest);
