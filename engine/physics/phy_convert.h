// Conversions between the engine's vectors and row-vector matrices and the
// physics layer's vectors and column matrices: one place, so every pose and
// velocity crosses the boundary the same way.
#pragma once

#include "engine/foundation/mth_types.h"
#include "platform/physx/physx.h"

inline NxVec3 PHY_fn_stToRuntime(const MTH_st_Vector3& v) { return {v.x, v.y, v.z}; }

inline MTH_st_Vector3 PHY_fn_stToEngine(const NxVec3& v) { return {v.x, v.y, v.z}; }

inline NxMat34 PHY_fn_stToRuntime(const MTH_st_Matrix& e)
{
    NxMat34 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.M(r, c) = e.m[c][r];
    m.t = NxVec3(e.m[3][0], e.m[3][1], e.m[3][2]);
    return m;
}

// The engine matrix gets the rotation and translation, with an affine last column.
inline void PHY_fn_vToEngine(const NxMat34& n, MTH_st_Matrix* p)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            p->m[c][r] = n.M(r, c);
        p->m[r][3] = 0.0f;
    }
    p->m[3][0] = n.t.x;
    p->m[3][1] = n.t.y;
    p->m[3][2] = n.t.z;
    p->m[3][3] = 1.0f;
}
