#pragma once
// Value forms of the vector arithmetic, for the geometry sources' formulas.
#include "engine/foundation/mth_types.h"

namespace GEO_Detail {

using V = MTH_st_Vector3;

inline V Sub(const V& a, const V& b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V Add(const V& a, const V& b) { return V{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V Mul(const V& a, float s) { return V{a.x * s, a.y * s, a.z * s}; }
inline float Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V Cross(const V& a, const V& b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

}  // namespace GEO_Detail
