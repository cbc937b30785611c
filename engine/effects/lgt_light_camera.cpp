// The light cameras of the shadow maps: a perspective camera at a point or
// cube-map light, a spot's own cone, and parallel projections fitted around
// a box for directional lights and the sun's cascades.
#include "engine/effects/lgt_light.h"

#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

#include <algorithm>
#include <cmath>

namespace {

// The perspective function takes a quarter of its angle as the half field
// of view: this one gives the cube faces' quarter turn.
constexpr f32 kQuarterTurn = 1.5707964f;
constexpr f32 kNear = 0.05f;
constexpr f32 kMinExtent = 0.001f;
// Room kept in front of and behind the fitted casters along the light.
constexpr f32 kDepthMargin = 1.0f;

// The light's placement with unit axes; the identity without one.
MTH_st_Matrix UnitPlacement(const LGT_st_Light* pLight)
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    if (pLight->m_pPlacement) {
        m = *static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement);
        for (int r = 0; r < 3; ++r) {
            const f32 f = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
            if (f > 0.0f)
                for (int c = 0; c < 3; ++c)
                    m.m[r][c] /= f;
        }
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
        m.m[3][3] = 1.0f;
    }
    return m;
}

// A parallel camera along the axes of pAxes that sees every point: the
// camera sits at the points' centre across the light, behind them along it.
void FitParallel(const MTH_st_Matrix& stAxes, const MTH_st_Vector3* pstPoints, u32 ulCount, MTH_st_Matrix* pstPlacement,
                 MTH_st_Matrix* pstProjection)
{
    MTH_st_Matrix stFrame = stAxes;
    stFrame.m[3][0] = stFrame.m[3][1] = stFrame.m[3][2] = 0.0f;
    MTH_st_Matrix stInverse;
    MTH_fn_vInvert3x3(&stInverse, &stFrame);
    MTH_st_Vector3 stMin{GEO_C_fHuge, GEO_C_fHuge, GEO_C_fHuge}, stMax{-GEO_C_fHuge, -GEO_C_fHuge, -GEO_C_fHuge};
    for (u32 i = 0; i < ulCount; ++i) {
        MTH_st_Vector3 v;
        MTH_fn_vTransformPoint(&stInverse, &pstPoints[i], &v);
        stMin = {std::min(stMin.x, v.x), std::min(stMin.y, v.y), std::min(stMin.z, v.z)};
        stMax = {std::max(stMax.x, v.x), std::max(stMax.y, v.y), std::max(stMax.z, v.z)};
    }
    if (ulCount == 0)
        stMin = stMax = {0.0f, 0.0f, 0.0f};
    const MTH_st_Vector3 stCentre{(stMin.x + stMax.x) * 0.5f, stMin.y - kDepthMargin, (stMin.z + stMax.z) * 0.5f};
    MTH_st_Vector3 stOrigin;
    MTH_fn_vTransformPoint(&stFrame, &stCentre, &stOrigin);
    *pstPlacement = stFrame;
    pstPlacement->m[3][0] = stOrigin.x;
    pstPlacement->m[3][1] = stOrigin.y;
    pstPlacement->m[3][2] = stOrigin.z;
    const f32 fWidth = std::max(stMax.x - stMin.x, 0.001f);
    const f32 fHeight = std::max(stMax.z - stMin.z, 0.001f);
    const f32 fFar = stMax.y - stMin.y + 2.0f * kDepthMargin;
    MTH_fn_vOrthoProjection(pstProjection, fFar, 0.0f, fWidth, fHeight);
}

}  // namespace

s32 LGT_fn_lComputeLightCamera(const LGT_st_Light* pLight, MTH_st_Matrix* pstPlacement, MTH_st_Matrix* pstProjection,
                               const GEO_st_Box* pstBox)
{
    if (!pLight || !pstPlacement || !pstProjection)
        return 0;
    switch (pLight->m_ucKind) {
        case LGT_C_ucKindPoint:
        case LGT_C_ucKindSearched: {
            MTH_fn_vPerspectiveProjection(pstProjection, kQuarterTurn, 1.0f, kNear, pLight->m_fRangeEnd);
            MTH_fn_vSetIdentity(pstPlacement);
            const MTH_st_Vector3 stPosition = LGT_fn_stLightPosition(pLight);
            MTH_fn_vSetRow(pstPlacement, 3, &stPosition);
            return 0;
        }
        case LGT_C_ucKindSpot:
            MTH_fn_vPerspectiveProjection(pstProjection, 2.0f * pLight->m_fOuterAngle, 1.0f, kNear, pLight->m_fRangeEnd);
            if (pLight->m_pPlacement)
                *pstPlacement = *static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement);
            else
                MTH_fn_vSetIdentity(pstPlacement);
            return 0;
        case LGT_C_ucKindDirectional:
            break;
        default:
            return 0;
    }
    // The caster box in the light's frame: the camera sits below it along
    // the light's y, centred across it, and sees its whole depth.
    MTH_st_Matrix stRotation;
    MTH_fn_vSetIdentity(&stRotation);
    if (pLight->m_pPlacement)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                stRotation.m[r][c] = static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement)->m[r][c];
    MTH_st_Matrix stInverse;
    MTH_fn_vInvert3x3(&stInverse, &stRotation);
    GEO_st_Box stLocal{};
    const bool bBox = pstBox && pstBox->m_stMin.x <= pstBox->m_stMax.x;
    if (bBox) {
        MTH_fn_vTransformAABox(&stInverse, pstBox, &stLocal);
    } else {
        // No casters: a flat box at the light.
        MTH_st_Vector3 stPosition = LGT_fn_stLightPosition(pLight), stAt;
        MTH_fn_vTransformVector(&stInverse, &stPosition, &stAt);
        stLocal = {stAt, stAt};
    }
    // A flat box would make a projection of zero depth or width.
    const f32 fDx = std::max(stLocal.m_stMax.x - stLocal.m_stMin.x, kMinExtent);
    const f32 fDy = std::max(stLocal.m_stMax.y - stLocal.m_stMin.y, kMinExtent);
    const f32 fDz = std::max(stLocal.m_stMax.z - stLocal.m_stMin.z, kMinExtent);
    const MTH_st_Vector3 stCentre{(stLocal.m_stMin.x + stLocal.m_stMax.x) * 0.5f, stLocal.m_stMin.y - 0.1f * fDy,
                                  (stLocal.m_stMin.z + stLocal.m_stMax.z) * 0.5f};
    *pstPlacement = stRotation;
    MTH_st_Vector3 stOrigin;
    MTH_fn_vTransformVector(&stRotation, &stCentre, &stOrigin);
    MTH_fn_vSetRow(pstPlacement, 3, &stOrigin);
    MTH_st_Matrix stOrtho, stDepth;
    MTH_fn_vOrthoProjection(&stOrtho, 1.1f * fDy, 0.0f, fDx, fDz);
    MTH_fn_vSetIdentity(&stDepth);
    stDepth.m[2][2] = 1.0f / (1.1f * fDy);
    MTH_fn_vMulAffine(&stOrtho, &stDepth, pstProjection);
    return 1;
}

void LGT_fn_vSetupSunCascades(const LGT_st_Light* pSun, REN_st_Cascade* pstCascades, u32 ulCount,
                              const REN_st_Camera* pCamera, f32, f32, const GEO_st_Box*, LGT_st_CascadeRange* pstRange)
{
    if (!pSun || !pstCascades || !pCamera || !pCamera->m_pstTransform)
        return;
    ulCount = std::min<u32>(std::max<u32>(ulCount, 1), 4);
    // The view's depth is split evenly between the cascades; each cascade
    // fits its slice of the view's pyramid.
    const f32 fDistance = std::max(pCamera->m_fFar, 1.0f);
    const f32 fSlope = std::tan(pCamera->m_fFieldOfView * 0.25f);
    const MTH_st_Matrix& stCamera = *pCamera->m_pstTransform;
    const MTH_st_Matrix stAxes = UnitPlacement(pSun);
    for (u32 c = 0; c < ulCount; ++c) {
        MTH_st_Vector3 astCorners[8];
        for (u32 i = 0; i < 8; ++i) {
            const f32 fDepth = fDistance * static_cast<f32>(c + ((i & 4) ? 1 : 0)) / static_cast<f32>(ulCount);
            const MTH_st_Vector3 stLocal{((i & 1) ? 1.0f : -1.0f) * fSlope * fDepth, fDepth,
                                         ((i & 2) ? 1.0f : -1.0f) * fSlope * fDepth};
            MTH_fn_vTransformPoint(&stCamera, &stLocal, &astCorners[i]);
        }
        FitParallel(stAxes, astCorners, 8, &pstCascades[c].m_mPlacement, &pstCascades[c].m_mProjection);
    }
    if (pstRange) {
        pstRange->m_fDrawDistanceSq = fDistance * fDistance;
        pstRange->m_fFadeStart = ulCount == 2 ? fDistance * 0.8f : 0.0f;
        pstRange->m_fFadeEnd = ulCount == 2 ? fDistance : 0.0f;
    }
}
