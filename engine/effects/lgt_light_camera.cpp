// The light cameras of the shadow maps: a perspective camera at a point or
// cube-map light, a spot's own cone, and parallel projections fitted around
// a box for directional lights and the sun's cascades.
#include "engine/effects/lgt_light.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/physics/phy_description.h"
#include "trov/core/trov_float_cast.h"

#include <algorithm>
#include <cmath>

namespace {

// The perspective function takes a quarter of its angle as the half field
// of view: this one gives the cube faces' quarter turn.
constexpr f32 kQuarterTurn = 1.5707964f;
constexpr f32 kNear = 0.05f;
// Smallest side of a fitted box; it also keeps the division by the depth below away from zero.
constexpr f32 kMinExtent = 0.001f;
}  // namespace

// Point, cube-map and spot lights are finished inside the switch; only a directional light goes on
// to the box fit. An answer of 0 does not prove the outputs were written: null arguments and other
// kinds leave them untouched.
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
    // Only the 3x3 part of the placement is taken, so the frame turns about the world origin. A
    // light without a placement uses the world axes.
    MTH_fn_vSetIdentity(&stRotation);
    if (pLight->m_pPlacement)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                stRotation.m[r][c] = static_cast<const MTH_st_Matrix*>(pLight->m_pPlacement)->m[r][c];
    MTH_st_Matrix stInverse;
    MTH_fn_vInvert3x3(&stInverse, &stRotation);
    GEO_st_Box stLocal{};
    // A box whose minimum x lies above its maximum x counts as empty, like a null one.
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
    // The depth runs along the light's y with a tenth of it as margin in front. For a box from y 2
    // to 12, fDy is 10, the camera sits at y 1 and a range of 11 ends exactly at 12.
    const MTH_st_Vector3 stCentre{(stLocal.m_stMin.x + stLocal.m_stMax.x) * 0.5f, stLocal.m_stMin.y - 0.1f * fDy,
                                  (stLocal.m_stMin.z + stLocal.m_stMax.z) * 0.5f};
    *pstPlacement = stRotation;
    // The centre was worked out in the light's frame; the rotation takes it back to world space
    // for the placement's last row.
    MTH_st_Vector3 stOrigin;
    MTH_fn_vTransformVector(&stRotation, &stCentre, &stOrigin);
    MTH_fn_vSetRow(pstPlacement, 3, &stOrigin);
    MTH_st_Matrix stOrtho, stDepth;
    MTH_fn_vOrthoProjection(&stOrtho, 1.1f * fDy, 0.0f, fDx, fDz);
    MTH_fn_vSetIdentity(&stDepth);
    // Scales depth by the inverse of the range: with fDy 10 this is 1/11, about 0.091.
    stDepth.m[2][2] = 1.0f / (1.1f * fDy);
    MTH_fn_vMulAffine(&stOrtho, &stDepth, pstProjection);
    return 1;
}

// LGT_fn_vSetupSunCascades writes these shared values, and they stay until its next call that
// passes the argument check. Array entries past the cascade count keep what an earlier call left.
f32 LGT_fShadowHalfDistanceSq = 0.0f;
f32 LGT_fShadowDistanceSq = 0.0f;
f32 LGT_afCascadeFar[4] = {};
f32 LGT_afCascadeFarScaled[4] = {};
f32 LGT_fTwoCascadeNear = 0.0f;
f32 LGT_fTwoCascadeFar = 0.0f;

// Works in three steps: the shadow distance, the depth range of each cascade, then a projection
// for each cascade that is due. The shared distances and the range record are updated on each
// valid call, even when no cascade is due. pstSceneBox and pstRange may be null.
void LGT_fn_vSetupSunCascades(const LGT_st_Light* pSun, REN_st_Cascade* pstCascades, u32 ulCount,
                              const REN_st_Camera* pCamera, f32 fInverseWidth, f32 fSplitRatio,
                              const GEO_st_Box* pstSceneBox, LGT_st_CascadeRange* pstRange)
{
    if (!pSun || !pstCascades || !pCamera || !pCamera->m_pstTransform || ulCount == 0)
        return;
    // The local and shared arrays have four entries. pstCascades must hold at least the count left
    // after this limit.
    ulCount = std::min<u32>(ulCount, 4);
    const f32 fNear = std::max(pCamera->m_fNear, 0.1f);
    const f32 fFar = pCamera->m_fFar;
    const f32 fD = PHY_fn_fUFloat16ToFloat(pSun->m_uwShadowDistance) * SHW_g_fShadowDrawDistance;
    // A distance of zero falls back to the default, and the camera's far still caps the result: a
    // default of 200 with a far of 150 gives 150.
    const f32 S = std::min(fFar, fD > 0.0f ? fD : LGT_C_fDefaultShadowDistance);
    LGT_fShadowHalfDistanceSq = (S * 0.5f) * (S * 0.5f);
    LGT_fShadowDistanceSq = S * S;
    // Half the view's width for each unit of depth, used for both x and y of a slice.
    const f32 t = std::tan(pCamera->m_fFieldOfView * 0.5f);
    if (ulCount == 2) {
        // Keeps the first of two cascades reaching at least depth 4. With S 10, near 1 and ratio
        // 0.9 the split would fall at 1.9; the ratio becomes 6/9 and puts it at 4.
        if (S - (S - fNear) * fSplitRatio < 4.0f)
            fSplitRatio = (S - 4.0f) / (S - fNear);
        LGT_fTwoCascadeNear = 0.8f * S;
        LGT_fTwoCascadeFar = 0.99f * S;
    } else {
        LGT_fTwoCascadeNear = LGT_fTwoCascadeFar = 0.0f;
    }
    f32 afNear[4], afFar[4];
    afFar[ulCount - 1] = S;
    for (u32 i = ulCount; i-- > 0;) {
        // Each range gives up fSplitRatio of its depth to the current cascade and leaves the rest
        // to the ones before. With S 100, near 4, ratio 0.5 and three cascades, the last gets 52
        // to 100, the middle 28 to 52 and the first ends at 28.
        afNear[i] = afFar[i] - (afFar[i] - fNear) * fSplitRatio;
        if (i > 0)
            afFar[i - 1] = afNear[i];
    }
    // The loop also split the first range; without this reset the depth between the camera's near
    // and that split would belong to no cascade.
    afNear[0] = fNear;
    for (u32 i = 0; i < ulCount; ++i) {
        LGT_afCascadeFar[i] = afFar[i];
        LGT_afCascadeFarScaled[i] = afFar[i] * 1.5f;
    }
    if (pstRange) {
        pstRange->m_fDrawDistanceSq = LGT_fShadowDistanceSq;
        pstRange->m_fFadeStart = LGT_fTwoCascadeNear;
        pstRange->m_fFadeEnd = LGT_fTwoCascadeFar;
    }
    // The depth of each sun projection: S 100 with far 1000 gives 700, while far 300 caps it at
    // 400.
    const f32 L = std::min(7.0f * S, fFar * (4.0f / 3.0f));
    const u8* aucUpdate = pSun->m_aucCascadeRefresh;
    // All four bytes are tested whatever the cascade count; when each is 1 the period check below
    // is skipped.
    const bool bEveryFrame = aucUpdate[0] == 1 && aucUpdate[1] == 1 && aucUpdate[2] == 1 && aucUpdate[3] == 1;
    const ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    const u64 ullFrame = pClock ? pClock->m_ullFrameCounter : 0;
    MTH_st_Matrix stPlace;
    MTH_fn_vSetIdentity(&stPlace);
    if (pSun->m_pPlacement)
        stPlace = *static_cast<const MTH_st_Matrix*>(pSun->m_pPlacement);
    MTH_st_Matrix stRotation = stPlace;
    stRotation.m[3][0] = stRotation.m[3][1] = stRotation.m[3][2] = 0.0f;
    MTH_st_Matrix stInverse;
    MTH_fn_vInvert3x3(&stInverse, &stRotation);
    // A field of view of 1.5707964 gives a scale of 1; a narrower one gives less and so shortens
    // the refresh periods below.
    const f32 fViewScale = pCamera->m_fFieldOfView * 0.6366198f;
    for (u32 i = ulCount; i-- > 0;) {
        const u8 ucByte = aucUpdate[i];
        if (!bEveryFrame) {
            // The low seven bits are the refresh period in frames, and 0 means the cascade is not
            // refreshed. A skipped cascade keeps both its matrices from an earlier call.
            u32 P = ucByte & 0x7F;
            if (P == 0)
                continue;
            // Period 4 at scale 1 gives 4.5 before the conversion; at scale 0.5 it gives 2.25, so
            // a zoomed view refreshes more often.
            if (P > 1)
                P = Trov::FloatToInt<u32>(static_cast<f32>(P - 1) * fViewScale * fViewScale + 1.5f, 1u);
            // Adding the index spreads the work: with period 2, cascade 0 is due on even frames
            // and cascade 1 on odd ones.
            if (P == 0 || (ullFrame + i) % P != 0)
                continue;
        }
        MTH_st_Vector3 astCorners[8];
        for (u32 k = 0; k < 8; ++k) {
            // The scene box is already in world space, so its corners skip the camera transform.
            // Without a box, 0x81 falls through to the cube below.
            if (ucByte == 0x81 && pstSceneBox) {
                astCorners[k] = {(k & 1) ? pstSceneBox->m_stMax.x : pstSceneBox->m_stMin.x,
                                 (k & 2) ? pstSceneBox->m_stMax.y : pstSceneBox->m_stMin.y,
                                 (k & 4) ? pstSceneBox->m_stMax.z : pstSceneBox->m_stMin.z};
                continue;
            }
            MTH_st_Vector3 stLocal;
            // With the high bit set the corners form a cube around the camera, reaching the
            // cascade's far on each side, in place of the view slice.
            if (ucByte >= 0x80) {
                const f32 f = afFar[i];
                stLocal = {(k & 1) ? f : -f, (k & 2) ? f : -f, (k & 4) ? f : -f};
            } else {
                const f32 fDepth = (k & 4) ? afFar[i] : afNear[i];
                stLocal = {((k & 1) ? 1.0f : -1.0f) * fDepth * t, ((k & 2) ? 1.0f : -1.0f) * fDepth * t, fDepth};
            }
            MTH_fn_vTransformPoint(pCamera->m_pstTransform, &stLocal, &astCorners[k]);
        }
        MTH_st_Vector3 stMin{GEO_C_fHuge, GEO_C_fHuge, GEO_C_fHuge}, stMax{-GEO_C_fHuge, -GEO_C_fHuge, -GEO_C_fHuge};
        for (const MTH_st_Vector3& c : astCorners) {
            MTH_st_Vector3 v;
            MTH_fn_vTransformVector(&stInverse, &c, &v);
            stMin = {std::min(stMin.x, v.x), std::min(stMin.y, v.y), std::min(stMin.z, v.z)};
            stMax = {std::max(stMax.x, v.x), std::max(stMax.y, v.y), std::max(stMax.z, v.z)};
        }
        MTH_st_Matrix& stFrame = pstCascades[i].m_mPlacement;
        stFrame = stRotation;
        stFrame.m[0][3] = stFrame.m[1][3] = stFrame.m[2][3] = 0.0f;
        stFrame.m[3][3] = 1.0f;
        // The size comes from the cascade's depths and the view angle, not from the corners, so
        // turning the camera does not change it. Far 20, near 5 and t 0.5 give max(20, 15) * 1.4 =
        // 28.
        const f32 W = std::round(std::max(2.0f * afFar[i] * t, afFar[i] - afNear[i]) * 1.4f);
        // Four texels: the fit moves in whole steps so the shadow holds still.
        const f32 q = std::max(W * fInverseWidth * 4.0f, 1e-6f);
        // With W 28 and an inverse width of 1/1024, q is about 0.109 and the centre moves in
        // multiples of it.
        const f32 cx = std::round((stMin.x + stMax.x) * 0.5f / q) * q;
        // Leaves a tenth of the depth beyond the slice's largest y: with L 700 and a maximum of 50
        // the camera sits near -580 and the range ends near 120.
        const f32 cy = std::round((stMax.y - 0.9f * L) / q) * q;
        const f32 cz = std::round((stMin.z + stMax.z) * 0.5f / q) * q;
        for (int c = 0; c < 3; ++c)
            stFrame.m[3][c] = cx * stPlace.m[0][c] + cy * stPlace.m[1][c] + cz * stPlace.m[2][c] + stPlace.m[3][c];
        MTH_fn_vOrthoProjection(&pstCascades[i].m_mProjection, L, 0.0f, W, W);
    }
}
