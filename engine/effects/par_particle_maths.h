#pragma once
// Small vector steps shared by the particle's spawn, update and drawing
// (internal to the particle files).
#include <cmath>

#include "engine/effects/par_particle.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

namespace par_detail {

inline MTH_st_Vector3 Xyz(const PAR_st_Vector4& v)
{
    return MTH_st_Vector3{v.x, v.y, v.z};
}

inline void SetXyz(PAR_st_Vector4* pv, const MTH_st_Vector3& v)
{
    pv->x = v.x;
    pv->y = v.y;
    pv->z = v.z;
}

inline MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return MTH_st_Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline MTH_st_Vector3 Add(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return MTH_st_Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline MTH_st_Vector3 Scale(const MTH_st_Vector3& a, f32 f)
{
    return MTH_st_Vector3{a.x * f, a.y * f, a.z * f};
}

inline MTH_st_Vector3 Cross(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    MTH_st_Vector3 r;
    MTH_fn_vCross(&a, &b, &r);
    return r;
}

inline MTH_st_Vector3 NormalizedOrZero(MTH_st_Vector3 v)
{
    MTH_fn_vNormalizeOrZero(&v);
    return v;
}

// (v, 0) through the rotation rows of m.
inline MTH_st_Vector3 Rotate(const MTH_st_Matrix& m, const MTH_st_Vector3& v)
{
    MTH_st_Vector3 r;
    MTH_fn_vTransformVector(&m, &v, &r);
    return r;
}

inline MTH_st_Vector3 TransformPoint(const MTH_st_Matrix& m, const MTH_st_Vector3& v)
{
    MTH_st_Vector3 r;
    MTH_fn_vTransformPoint(&m, &v, &r);
    return r;
}

inline MTH_st_Matrix Transposed(const MTH_st_Matrix& m)
{
    MTH_st_Matrix r;
    MTH_fn_vTransposeMatrix(&m, &r);
    return r;
}

inline f32 Lerp(f32 a, f32 b, f32 w)
{
    return a + (b - a) * w;
}

// The camera (row 0 right, row 2 up, row 3 position) and the view matrix of
// the pass being drawn; the identity without a renderer state.
inline MTH_st_Matrix PassMatrix(MTH_st_Matrix REN_st_RendererState::*pmMember)
{
    MTH_st_Matrix m;
    if (REN_g_pstRendererState)
        m = REN_g_pstRendererState->*pmMember;
    else
        MTH_fn_vSetIdentity(&m);
    return m;
}
inline MTH_st_Matrix CameraMatrix()
{
    return PassMatrix(&REN_st_RendererState::m_mCameraWorld);
}
inline MTH_st_Matrix ViewMatrix()
{
    return PassMatrix(&REN_st_RendererState::m_mView);
}

inline bool IsExactlyZero(const MTH_st_Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

}  // namespace par_detail
