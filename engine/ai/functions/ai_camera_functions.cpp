/*
 * Reads and changes viewport cameras, the current object's light and the world's current
 * environment colours for AI code. Each call looks its target up afresh from the AI context or the
 * current world through small helpers, and keeps nothing between calls. Camera setters by viewport
 * index and by object share SetFov and SetClipRange, so both routes follow the same rules for the
 * projection scale and the far plane. The light's values depend on one another: a new intensity
 * can rescale the colour, and a new range end is compared with the other end.
 */
#include "engine/ai/functions/ai_camera_functions.h"

#include <algorithm>
#include <cmath>

#include "engine/ai/ai_context.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_colour.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"

namespace {

constexpr f32 kDefaultFar = 2100.0f;
constexpr f32 kNoCameraFov = 90.0f;
constexpr u32 kEnvColours = 6;

// Smallest distance put between the two range ends, and between them and the bounds range, when a
// given value would make them meet or cross.
constexpr f32 kRangeGap = 0.005f;
// Floor for a newly set intensity, so that later divisions by it do not meet 0.
constexpr f32 kLeastIntensity = 0.000001f;

GAO_st_GameObject* Current()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

// The light pointer is read only when both identity flags are set and the extended block exists.
// It can still be null, so callers test the result.
LGT_st_Light* Light()
{
    const GAO_st_GameObject* o = Current();
    return o && (o->m_ulIdentityFlags & GAO_C_ulLight) && (o->m_ulIdentityFlags & GAO_C_ulExtended) && o->m_pstExtended
               ? o->m_pstExtended->m_pstLight
               : nullptr;
}

// Intensities above 1 count only with over-bright on.
f32 Capped(f32 fIntensity)
{
    return GDRV_g_bHighDynamicRange ? fIntensity : std::min(fIntensity, 1.0f);
}

// Only the low 8 bits of the cell count, so 256 names the same viewport as 0.
REN_st_Viewport* Named(u32 ulViewport)
{
    return WOR_fn_pstGetViewport(WOR_g_CurrentWorld, static_cast<u8>(ulViewport));
}

REN_st_Camera* CameraOf(u32 ulViewport)
{
    REN_st_Viewport* p = Named(ulViewport);
    return p ? p->m_pstCamera : nullptr;
}

// The camera is used without a test, so callers must check it first. The scale is updated after
// the store because it follows the field of view; writing the field alone would leave it stale.
void SetFov(REN_st_Viewport* p, f32 fFieldOfView)
{
    p->m_pstCamera->m_fFieldOfView = fFieldOfView;
    REN_fn_vUpdateViewportScale(p);
}

// The far plane has to lie beyond the near one: near 10 with far 5 stores 2100 as far. A NaN in
// either value fails the comparison and gives 2100 too.
void SetClipRange(REN_st_Camera* pCamera, f32 fNear, f32 fFar)
{
    pCamera->m_fNear = fNear;
    pCamera->m_fFar = fNear < fFar ? fFar : kDefaultFar;
}

// Every viewport of the current world whose camera follows the placement.
template <typename F>
void ForEachFollowing(const MTH_st_Matrix* pPlacement, F&& fn)
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    // A null placement ends the loop at once; otherwise an object without a matrix would match
    // each camera that has no transform.
    for (u32 i = 0; pWorld && pPlacement && i < pWorld->m_stViewports.m_ulCount; ++i) {
        REN_st_Viewport* p = Named(i);
        // Addresses are compared, not matrix contents, so another object standing at the same
        // place does not match.
        if (p && p->m_pstCamera && p->m_pstCamera->m_pstTransform == pPlacement)
            fn(p);
    }
}

const MTH_st_Matrix* CurrentPlacement()
{
    const GAO_st_GameObject* pObject = Current();
    return pObject && GAO_fn_bHasMatrix(pObject) ? GAO_fn_pstGetMatrix(pObject) : nullptr;
}

ENV_st_Environment* CurrentEnvironment()
{
    const WOR_st_World* pWorld = WOR_g_CurrentWorld;
    const GAO_st_EnvironmentHolder* pHolder = pWorld ? pWorld->m_stSettings.m_pstCurrentEnvironment : nullptr;
    return pHolder ? pHolder->m_pstEnvironment : nullptr;
}

const ENV_st_Environment* ObjectEnvironment(const GAO_st_GameObject* pObject)
{
    const GAO_st_EnvironmentHolder* pHolder = pObject && (pObject->m_ulIdentityFlags & GAO_C_ulEnvironment) &&
                                                      pObject->m_pstExtended
                                                  ? pObject->m_pstExtended->m_pstEnvironment
                                                  : nullptr;
    return pHolder ? pHolder->m_pstEnvironment : nullptr;
}

}  // namespace

void AI_fn_vCamAttachViewport(u32 ulViewport)
{
    GAO_st_GameObject* pObject = Current();
    if (!pObject)
        return;
    // The flags are set before the matrix is fetched, since the object may have had none until
    // now. They stay set even when the viewport turns out to have no camera.
    GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags | GAO_C_ulPlacement | GAO_C_ulMatrix);
    REN_st_Camera* pCamera = CameraOf(ulViewport);
    const MTH_st_Matrix* pPlacement = GAO_fn_pstGetMatrix(pObject);
    if (!pCamera || !pPlacement)
        return;
    // The camera holds the matrix's address, not a copy, so it follows the object's later moves
    // without another call. The matrix must stay where it is while the camera points at it.
    pCamera->m_pstTransform = pPlacement;
    WOR_fn_vSetViewportObject(static_cast<u8>(ulViewport), pObject);
}

void AI_fn_vCamSetViewDistance(u32 ulViewport, f32 fDistance)
{
    if (REN_st_Camera* pCamera = CameraOf(ulViewport))
        pCamera->m_fViewDistance = fDistance / REN_g_fCameraViewDistanceScale;
}

f32 AI_fn_fCamGetViewDistance(u32 ulViewport)
{
    const REN_st_Camera* pCamera = CameraOf(ulViewport);
    // With a scale of 2, a distance of 300 is stored as 150; if the far plane is 100, the answer
    // is 100 * 2 = 200, not the 300 that was set.
    return pCamera ? std::fmin(pCamera->m_fFar, pCamera->m_fViewDistance) * REN_g_fCameraViewDistanceScale : 0.0f;
}

void AI_fn_vCamSetFov(u32 ulViewport, f32 fFieldOfView)
{
    REN_st_Viewport* p = Named(ulViewport);
    if (p && p->m_pstCamera)
        SetFov(p, fFieldOfView);
}

f32 AI_fn_fCamGetFov(u32 ulViewport)
{
    const REN_st_Camera* pCamera = CameraOf(ulViewport);
    return pCamera ? pCamera->m_fFieldOfView : 0.0f;
}

void AI_fn_vCamSetClipRange(u32 ulViewport, f32 fNear, f32 fFar)
{
    if (REN_st_Camera* pCamera = CameraOf(ulViewport))
        SetClipRange(pCamera, fNear, fFar);
}

void AI_fn_vCamSetObjectFov(f32 fFieldOfView)
{
    ForEachFollowing(CurrentPlacement(), [&](REN_st_Viewport* p) { SetFov(p, fFieldOfView); });
}

void AI_fn_vCamSetObjectClipRange(f32 fNear, f32 fFar)
{
    ForEachFollowing(CurrentPlacement(), [&](REN_st_Viewport* p) { SetClipRange(p->m_pstCamera, fNear, fFar); });
}

f32 AI_fn_fViewGetOwnCameraFov()
{
    const GAO_st_GameObject* pObject = Current();
    const GAO_st_ExtendedBlock* pExtended = pObject ? pObject->m_pstExtended : nullptr;
    return pExtended && pExtended->m_pstCamera ? pExtended->m_pstCamera->m_fFieldOfView : kNoCameraFov;
}

void AI_fn_vEnvSetColor(f32 fR, f32 fG, f32 fB, u32 ulEntry)
{
    ENV_st_Environment* pEnvironment = CurrentEnvironment();
    if (!pEnvironment)
        return;
    const f32 aafColour[1][4] = {{fR, fG, fB, 1.0f}};
    // Packing and unpacking rounds the colour to 8-bit steps before it is stored: 0.25 * 255 =
    // 63.75 becomes 64, which is about 0.251.
    const u32 ulPacked = REN_fn_ulPackColorArgb(0, aafColour);
    f32 afUnpacked[4];
    REN_fn_vUnpackColor(ulPacked, afUnpacked);
    for (u32 i = 0; i < kEnvColours; ++i)
        if (ulEntry >= kEnvColours || i == ulEntry)
            for (u32 c = 0; c < 4; ++c)
                pEnvironment->m_aafColours[i][c] = afUnpacked[c];
}

u32 AI_fn_ulEnvGetColor(u32 ulEntry)
{
    const ENV_st_Environment* pEnvironment = CurrentEnvironment();
    if (!pEnvironment)
        return 0;
    return REN_fn_ulPackColorArgb(ulEntry < kEnvColours ? ulEntry : 0, pEnvironment->m_aafColours);
}

void AI_fn_vEnvBlend(GAO_st_GameObject* pA, GAO_st_GameObject* pB, f32 t)
{
    ENV_fn_vBlendEnvironments(ObjectEnvironment(pA), ObjectEnvironment(pB), CurrentEnvironment(), t);
}

// ---------------------------------------------------------------- the object's light

void AI_fn_vLightSetColor(f32 fR, f32 fG, f32 fB)
{
    if (LGT_st_Light* l = Light())
        LGT_fn_vScaleLightColour(l, fR, fG, fB);
}

// pOut is written on both paths, with zeros when there is no light, so it must point at a vector.
void AI_fn_stLightGetColor(MTH_st_Vector3* pOut)
{
    const LGT_st_Light* l = Light();
    *pOut = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    // An intensity of 0 (a record that stored it) leaves the colour as stored.
    if (l) {
        // The stored colour carries the intensity, so a component of 1.5 at intensity 3 reads back
        // as 0.5.
        const f32 k = l->m_fIntensity != 0.0f ? 1.0f / l->m_fIntensity : 1.0f;
        *pOut = MTH_st_Vector3{l->m_afColor[0] * k, l->m_afColor[1] * k, l->m_afColor[2] * k};
    }
}

void AI_fn_vLightSetIntensity(f32 fIntensity)
{
    LGT_st_Light* l = Light();
    if (!l)
        return;
    // An intensity of 0 or less becomes 0.000001. Scaling the colour by 0 would lose it, and no
    // later intensity could bring it back.
    const f32 x = std::max(fIntensity, kLeastIntensity);
    const f32 fNew = Capped(x);
    // The old value is capped too, so that the ratio compares like with like: with over-bright
    // off, going from a stored 4 to 0.5 scales the colour by 0.5 / 1.
    const f32 fOld = Capped(l->m_fIntensity);
    // With an intensity curve the colour is left alone here, and an old intensity of 0 gives no
    // ratio; in both cases only the intensity changes.
    if (!l->m_pstIntensityCurve && fOld != 0.0f)
        for (u32 i = 0; i < 3; ++i)
            l->m_afColor[i] *= fNew / fOld;
    l->m_fIntensity = fNew;
}

f32 AI_fn_fLightGetIntensity()
{
    const LGT_st_Light* l = Light();
    return l ? l->m_fIntensity : 0.0f;
}

void AI_fn_vLightSetNear(f32 fNear)
{
    // A start at or past the end is pulled back just before it: with the end at 10, a near of 12
    // stores 9.995.
    if (LGT_st_Light* l = Light())
        l->m_fRangeStart = fNear >= l->m_fRangeEnd ? l->m_fRangeEnd - kRangeGap : fNear;
}

void AI_fn_vLightSetFar(f32 fFar)
{
    LGT_st_Light* l = Light();
    if (!l)
        return;
    l->m_fRangeEnd = fFar <= l->m_fRangeStart ? l->m_fRangeStart + kRangeGap : fFar;
    // Twice the distance as passed, not as adjusted above, raised when it does not clear both
    // range ends. With the start at 10, a far of 4 gives an end of 10.005 and, as 8 is below 10,
    // bounds of 10.005; a far of 6 gives 12, which is kept.
    const f32 fTwice = 2.0f * fFar;
    if (l->m_fRangeStart >= fTwice)
        l->m_fBoundsRange = l->m_fRangeStart + kRangeGap;
    else if (fTwice <= l->m_fRangeEnd)
        l->m_fBoundsRange = l->m_fRangeEnd + kRangeGap;
    else
        l->m_fBoundsRange = fTwice;
}

// The fraction is scaled to 16 bits and truncated, so 0.5 stores 32767. Its range is tested before
// the cast because converting a float that does not fit u16 is undefined.
void AI_fn_vLightSetFraction(f32 fFraction, f32 fValue)
{
    LGT_st_Light* l = Light();
    if (!l)
        return;
    // NaN reads as 0, as any fraction at or under 0 does.
    l->m_uwInitMark = fFraction > 0.0f ? (fFraction < 1.0f ? u16(fFraction * 65535.0f) : u16(0xFFFF)) : u16(0);
    MTH_fn_vFloatToUFloat16(&l->m_uwBaseShadowDistance, fValue);
}

void AI_fn_vLightSetBytes(u32 ulA, u32 ulB, u32 ulC, u32 ulD)
{
    if (LGT_st_Light* l = Light()) {
        const u32 aul[4] = {ulA, ulB, ulC, ulD};
        // Only the low byte of each value is kept, so 257 stores 1.
        for (u32 i = 0; i < 4; ++i)
            l->m_aucCascadeRefresh[i] = u8(aul[i]);
    }
}
