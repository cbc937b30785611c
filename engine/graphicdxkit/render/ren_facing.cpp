// Camera-facing placements: a visual whose facing mode is set is drawn
// turned toward the camera instead of with its own rotation.
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <cmath>

namespace {

MTH_st_Vector3 Row(const MTH_st_Matrix& m, int r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

MTH_st_Vector3 Cross(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

f32 Component(const MTH_st_Vector3& v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

void SetRow(MTH_st_Matrix& m, int r, const MTH_st_Vector3& v)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = 0.0f;
}

}  // namespace

void REN_fn_vBuildFacingMatrix(u32 ulMode, MTH_st_Matrix* pstOut, const MTH_st_Matrix* pstPlacement,
                               const MTH_st_Matrix* pstCamera)
{
    const bool bScaled = MTH_fn_bMatrixHasScale(pstPlacement);
    MTH_st_Matrix stScale;
    MTH_st_Matrix stRotation = *pstPlacement;
    if (bScaled) {
        MTH_fn_vGetScaleMatrix(&stScale, pstPlacement);
        MTH_fn_vGetRotationPart(pstPlacement, &stRotation);
    }
    const MTH_st_Vector3 u1 = Row(stRotation, 1);
    const MTH_st_Vector3 u2 = Row(stRotation, 2);

    // The view ray; an object at the camera keeps its (tiny) ray as it is.
    MTH_st_Vector3 d = {pstPlacement->m[3][0] - pstCamera->m[3][0], pstPlacement->m[3][1] - pstCamera->m[3][1],
                        pstPlacement->m[3][2] - pstCamera->m[3][2]};
    if (MTH_fn_fVectorMaxAbs(&d) > 0.0001f) {
        const f32 k = std::sqrt(1.0f / (d.x * d.x + d.y * d.y + d.z * d.z));
        d = {d.x * k, d.y * k, d.z * k};
    }

    MTH_st_Matrix stResult = {};
    if (ulMode & 0x1) {
        // Free facing: the object's frame Q = (m, u2 x m, u2) is carried onto
        // A = (n, c x n, c), n toward the camera and c the camera's up axis.
        const MTH_st_Vector3 m = {-u1.x, -u1.y, -u1.z};
        const MTH_st_Vector3 q1 = Cross(u2, m);
        const MTH_st_Vector3 n = {-d.x, -d.y, -d.z};
        const MTH_st_Vector3 c = Row(*pstCamera, 2);
        const MTH_st_Vector3 a1 = Cross(c, n);
        for (int i = 0; i < 3; ++i) {
            const f32 fm = Component(m, i), fq = Component(q1, i), fu = Component(u2, i);
            SetRow(stResult, i,
                   {fm * n.x + fq * a1.x + fu * c.x, fm * n.y + fq * a1.y + fu * c.y, fm * n.z + fq * a1.z + fu * c.z});
        }
    } else {
        // Axis-locked: turn about the object's own z axis only.
        MTH_st_Vector3 x = Cross(d, u2);
        if (MTH_fn_bIsNullVector(&x)) {
            x = {0.0f, 0.0f, 0.0f};
        } else {
            const f32 k = 1.0f / std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
            x = {x.x * k, x.y * k, x.z * k};
        }
        SetRow(stResult, 0, x);
        SetRow(stResult, 1, Cross(u2, x));
        SetRow(stResult, 2, u2);
    }
    stResult.m[3][3] = 1.0f;
    if (bScaled) {
        // Scaled in its own axes before it is turned.
        MTH_st_Matrix stTurned = stResult;
        MTH_fn_vMulAffine(&stScale, &stTurned, &stResult);
    }
    stResult.m[3][0] = pstPlacement->m[3][0];
    stResult.m[3][1] = pstPlacement->m[3][1];
    stResult.m[3][2] = pstPlacement->m[3][2];
    stResult.m[3][3] = 1.0f;
    *pstOut = stResult;
}

void REN_fn_vBuildFacingMatrixAt(const MTH_st_Vector3* pstPosition, u32 ulMode, MTH_st_Matrix* pstOut,
                                 const MTH_st_Matrix* pstCamera)
{
    MTH_st_Matrix stPlacement = {{{1.0f, 0.0f, 0.0f, 0.0f},
                                  {0.0f, 1.0f, 0.0f, 0.0f},
                                  {0.0f, 0.0f, 1.0f, 0.0f},
                                  {pstPosition->x, pstPosition->y, pstPosition->z, 1.0f}}};
    REN_fn_vBuildFacingMatrix(ulMode, pstOut, &stPlacement, pstCamera);
}
