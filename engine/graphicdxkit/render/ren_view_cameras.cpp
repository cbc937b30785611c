// The views and cameras of the viewports as the world and the timeline drive
// them: the camera transform a view follows and lets go of, the placement at
// load, the release of a view's history with its settings, the timeline's
// camera blends, and the viewport's rectangle, flags and targets. Also the
// option values the renderer reads.
#include "engine/graphicdxkit/render/ren_render.h"

#include <cstring>

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/render/pfx_passes.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/world/wor_holders.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

// What the options' defaults give; the override holds until the options apply.
u8 REN_g_bAspectRatioOverride = 0;
f32 REN_g_fAspectRatio = 1.33f;
f32 REN_g_fCameraViewDistanceScale = 1.0f;
u8 REN_g_abOcclusionQueriesOff[2] = {0, 0};
f32 SHW_g_fShadowDrawDistance = 1.0f;
s32 SHW_g_lShadowBlurQuality = 3;

// The world switch's renderer reset.
void REN_fn_vResetRenderer()
{
    REN_fn_vResetRendererLists();
}

// The renderer keeps no per-world counters of its own: the draw and
// primitive tallies are restarted by each scene pass, which is all a world
// change needs.
void REN_fn_vClearWorldCounters() {}

// Nothing to restart: the pass counters restart with each scene pass, and an
// immediate present draws outside any pass.
void REN_fn_vResetDrawCounters() {}

// The environment is given to the renderer's state by the world's display
// commands each frame; between worlds it is the renderer's own default one,
// evaluated at the start of the day.
void REN_fn_vResetEnvironment()
{
    REN_fn_vResetDefaultEnvironment();
}

// The engine draws its immediate quads with pre-transformed pixel positions
// and its screen views with the view's own rectangle: there is no global
// screen matrix to hand out, and the callers fall back to the identity.
const MTH_st_Matrix* REN_fn_pstGetScreenMatrix()
{
    return nullptr;
}

// The view matrix of the view drawn last (the rasters display inverts it).
const MTH_st_Matrix* REN_fn_pstGetViewMatrix()
{
    const REN_st_RendererState* p = REN_fn_pstGetRendererState();
    return p ? &p->m_mView : nullptr;
}

// The viewport's base rectangle, flags and targets as the world sets and reads them.

void REN_fn_vSetViewportRect(REN_st_Viewport* pViewport, s32 lX, s32 lY, s32 lWidth, s32 lHeight)
{
    if (!pViewport)
        return;
    pViewport->m_uwBaseX = static_cast<u16>(lX);
    pViewport->m_uwBaseY = static_cast<u16>(lY);
    pViewport->m_uwBaseWidth = static_cast<u16>(lWidth);
    pViewport->m_uwBaseHeight = static_cast<u16>(lHeight);
    REN_fn_vUpdateViewportScale(pViewport);
}

u32 REN_fn_ulGetViewportFlags(const REN_st_Viewport* pViewport)
{
    return pViewport ? pViewport->m_uwFlags : 0;
}

void REN_fn_vSetViewportFlags(REN_st_Viewport* pViewport, u32 ulFlags)
{
    if (pViewport)
        pViewport->m_uwFlags = static_cast<u16>(ulFlags);
}

u8 REN_fn_ucGetViewportTarget(const REN_st_Viewport* pViewport)
{
    return pViewport ? pViewport->m_ucRenderTarget : 255;
}

u8 REN_fn_ucGetViewportHdrTarget(const REN_st_Viewport* pViewport)
{
    return pViewport ? pViewport->m_ucSourceTarget : 255;
}

bool REN_fn_bSetViewportHdrTarget(REN_st_Viewport* pViewport, u8 ucTarget)
{
    // Refused, the view keeps the target it holds: naming one it does not
    // hold, it would draw into whatever the pool hands that slot to next.
    if (!pViewport || !REN_fn_bHoldViewportTarget(pViewport, 1, ucTarget))
        return false;
    pViewport->m_ucSourceTarget = ucTarget;
    return true;
}

// The occlusion lists live in the renderer state and are emptied by its own
// reset; there is no separate renderer record whose pending lists a world
// free would have to clear.
REN_st_Renderer* REN_fn_pstGetRenderer()
{
    return nullptr;
}

void WOR_fn_vClearPendingOcclusionLists(REN_st_Renderer*) {}

// The camera's own transform is the base of the view's transform stack: the
// placement at load goes there; a camera that follows an object keeps
// following it.
void REN_fn_vSetViewportCameraPosition(REN_st_Viewport* pViewport, const MTH_st_Vector3* pPosition)
{
    if (!pViewport || !pViewport->m_pstCamera || !pPosition)
        return;
    MTH_st_Matrix& m = pViewport->m_pstCamera->m_stOwnTransform;
    m.m[3][0] = pPosition->x;
    m.m[3][1] = pPosition->y;
    m.m[3][2] = pPosition->z;
}

// The view's history is the previous frame's view-projection that the camera
// motion blur measures against: a view of the next world must not blur
// toward a camera of this one. The view's override entries hold records of
// the world being freed, so they end with it (a script of the next world
// that re-applies its overrides must find none of this world's); then the
// view settings go back to their defaults, so no effect of this world is
// carried into the next.
void REN_fn_vReleaseViewHistory(REN_st_Viewport* pViewport)
{
    if (!pViewport)
        return;
    PFX_fn_vResetVelocityHistory();
    REN_fn_vEndViewSettingsEntries(pViewport->m_pstBlender);
    REN_fn_vApplyViewSettingsMasked(pViewport->m_pstBlender, nullptr, 0.0f);
}

// A viewport another loaded world still lists keeps what that world's
// scripts made: only the freed world's entries end, so a kept world the game
// returns to finds its keys and overrides. A world freed while it runs drew
// the view as it is: its history and blend go back to the defaults, as a
// viewport of its own would.
void REN_fn_vReleaseSharedViewHistory(REN_st_Viewport* pViewport, const void* pvWorld, u8 ucRunning)
{
    if (!pViewport)
        return;
    REN_fn_vEndViewSettingsEntriesOf(pViewport->m_pstBlender, pvWorld, ucRunning != 0);
    if (!ucRunning)
        return;
    PFX_fn_vResetVelocityHistory();
    REN_fn_vApplyViewSettingsMasked(pViewport->m_pstBlender, nullptr, 0.0f);
}

void REN_fn_vResetViews(WOR_st_World* pWorld)
{
    for (u32 i = 0; pWorld && i < pWorld->m_stViewports.m_ulCount; ++i) {
        REN_st_Viewport* pViewport = WOR_fn_pstGetViewport(pWorld, static_cast<u8>(i));
        if (!pViewport)
            continue;
        REN_fn_vReleaseViewHistory(pViewport);
        if (REN_st_Camera* pstCamera = pViewport->m_pstCamera) {
            if (pstCamera->m_pstTransform != &pstCamera->m_stOwnTransform)
                pstCamera->m_stOwnTransform = *pstCamera->m_pstTransform;
            pstCamera->m_pstTransform = &pstCamera->m_stOwnTransform;
        }
    }
}

// The world's viewport: sized from the parent's pixel rectangle (the back
// buffer without one), then placed by its relative rectangle; the world's
// flags join the viewport's. The byte has no reader among the viewport's
// fields and is not kept.
REN_st_Viewport* REN_fn_pstCreateViewportInRect(const REN_st_Viewport* pParent, f32 fX, f32 fY, f32 fWidth,
                                                f32 fHeight, u32 ulFlags, u8)
{
    u16 uwX = 0, uwY = 0, uwWidth = 0, uwHeight = 0;
    if (pParent) {
        REN_fn_vGetViewportPixelRect(pParent, &uwX, &uwY, &uwWidth, &uwHeight);
    } else if (const GDRV_cl_Driver* poDriver = GDRV_g_poDriver; poDriver && poDriver->m_pstPresentParameters) {
        uwWidth = static_cast<u16>(poDriver->m_pstPresentParameters->BackBufferWidth);
        uwHeight = static_cast<u16>(poDriver->m_pstPresentParameters->BackBufferHeight);
    }
    REN_st_Viewport* pViewport = REN_fn_pstCreateSizedViewport(uwWidth, uwHeight, uwX, uwY);
    if (!pViewport)
        return nullptr;
    pViewport->m_fRelativeX = fX;
    pViewport->m_fRelativeY = fY;
    pViewport->m_fRelativeWidth = fWidth;
    pViewport->m_fRelativeHeight = fHeight;
    pViewport->m_uwFlags = static_cast<u16>(pViewport->m_uwFlags | ulFlags);
    REN_fn_vUpdateViewportScale(pViewport);
    return pViewport;
}

// The camera follows a transform (null: its own again).
void REN_fn_vSetViewCamera(REN_st_Viewport* pViewport, const MTH_st_Matrix* pCamera)
{
    if (!pViewport || !pViewport->m_pstCamera)
        return;
    REN_st_Camera* pstCamera = pViewport->m_pstCamera;
    pstCamera->m_pstTransform = pCamera ? pCamera : &pstCamera->m_stOwnTransform;
}

const MTH_st_Matrix* REN_fn_pstGetViewCamera(const REN_st_Viewport* pViewport)
{
    return pViewport && pViewport->m_pstCamera ? pViewport->m_pstCamera->m_pstTransform : nullptr;
}

// A camera whose placement moves follows it; one whose placement goes takes
// its last value into its own transform, so the view stays where it was
// instead of reading freed memory or jumping.
void REN_fn_vMoveViewTransform(REN_st_Viewport* pViewport, const MTH_st_Matrix* pOld, const MTH_st_Matrix* pNew)
{
    if (pViewport)
        WOR_fn_vMoveCameraTransform(pViewport->m_pstCamera, pOld, pNew);
}

// ---- the timeline's camera blends ----

namespace {

REN_st_CameraBlend s_stCameraBlend{0.0f, 0.0f, 1.0f, 1.0f, 1};
// What the view's settings were in the groups the camera setting names, when
// it was applied: the blend back returns there.
alignas(16) REN_st_ViewSettings s_stBlendBack;

REN_st_Viewport* FirstActiveViewport()
{
    return WOR_fn_pFirstActiveViewport(WOR_g_CurrentWorld);
}

f32 CameraBlendFraction(const REN_st_CameraBlend& st)
{
    if (st.m_fDuration <= 0.0f || st.m_fElapsed >= st.m_fDuration)
        return 1.0f;
    return st.m_fElapsed / st.m_fDuration;
}

// Starts the weight of the view's own settings moving toward fTo.
void StartCameraBlend(f32 fTo, f32 fSeconds)
{
    s_stCameraBlend.m_fFromWeight = REN_fn_fCameraBlendOwnWeight();
    s_stCameraBlend.m_fToWeight = fTo;
    s_stCameraBlend.m_fElapsed = 0.0f;
    s_stCameraBlend.m_fDuration = REN_fn_fBlendSeconds(fSeconds);
}

}  // namespace

const REN_st_CameraBlend* REN_fn_pstGetCameraBlend()
{
    return &s_stCameraBlend;
}

f32 REN_fn_fCameraBlendOwnWeight()
{
    const REN_st_CameraBlend& st = s_stCameraBlend;
    return st.m_fFromWeight + (st.m_fToWeight - st.m_fFromWeight) * CameraBlendFraction(st);
}

void REN_fn_vResetCameraBlend(WOR_st_World*)
{
    s_stCameraBlend = REN_st_CameraBlend{0.0f, 0.0f, 1.0f, 1.0f, 1};
}

// The setting's groups blend in on the first active viewport's blender; what
// the view showed in those groups is kept for the way back. The value byte
// chooses nothing here: this engine's viewports have no sub-cameras.
void REN_fn_vBlendCameraToSetting(void* pSetting, f32 fSeconds, u8)
{
    REN_st_Viewport* pViewport = FirstActiveViewport();
    const auto* pstSetting = static_cast<const REN_st_ViewSettings*>(pSetting);
    if (!pViewport || !pViewport->m_pstBlender || !pstSetting)
        return;
    if (s_stCameraBlend.m_bAtRest) {
        s_stBlendBack = pViewport->m_pstBlender->m_stCurrent;
        s_stBlendBack.m_ulGroupMask = pstSetting->m_ulGroupMask;
    } else {
        // A second setting over the first: the way back covers both.
        const u32 ulNew = pstSetting->m_ulGroupMask & ~s_stBlendBack.m_ulGroupMask;
        for (u32 g = 0; g < REN_C_ulViewSettingGroups; ++g)
            if (ulNew & (1u << g))
                REN_fn_vBlendViewSettingsGroup(g, &s_stBlendBack, &pViewport->m_pstBlender->m_stCurrent, 1.0f,
                                               &pViewport->m_pstBlender->m_stCurrent);
        const u32 ulEnabled = pViewport->m_pstBlender->m_stCurrent.m_ulEnabledGroups & ulNew;
        s_stBlendBack.m_ulEnabledGroups = (s_stBlendBack.m_ulEnabledGroups & ~ulNew) | ulEnabled;
        s_stBlendBack.m_ulGroupMask |= ulNew;
    }
    REN_fn_vApplyViewSettingsMasked(pViewport->m_pstBlender, pstSetting, fSeconds);
    s_stCameraBlend.m_bAtRest = 0;
    StartCameraBlend(0.0f, fSeconds);
}

void REN_fn_vBlendCameraBack(f32 fSeconds)
{
    if (s_stCameraBlend.m_bAtRest)
        return;
    if (REN_st_Viewport* pViewport = FirstActiveViewport(); pViewport && pViewport->m_pstBlender)
        REN_fn_vApplyViewSettingsMasked(pViewport->m_pstBlender, &s_stBlendBack, fSeconds);
    StartCameraBlend(1.0f, fSeconds);
}

// A viewport's per-frame update: its view settings advance by the game
// frame time, and the first active viewport's camera blend with them.
void REN_fn_vUpdateView(REN_st_Viewport* pViewport, f32 fTime)
{
    if (!pViewport)
        return;
    REN_fn_vUpdateViewBlender(pViewport->m_pstBlender, fTime);
    REN_st_CameraBlend& st = s_stCameraBlend;
    if (st.m_bAtRest || pViewport != FirstActiveViewport() || !(fTime > 0.0f))
        return;
    st.m_fElapsed = st.m_fElapsed + fTime < st.m_fDuration ? st.m_fElapsed + fTime : st.m_fDuration;
    if (st.m_fElapsed >= st.m_fDuration && st.m_fToWeight >= 1.0f)
        st.m_bAtRest = 1;
}

// The switch: the camera lets go of whatever it followed and starts the next
// world at the origin.
void REN_fn_vResetViewTransformStack(REN_st_Viewport* pViewport)
{
    if (!pViewport || !pViewport->m_pstCamera)
        return;
    REN_st_Camera* pstCamera = pViewport->m_pstCamera;
    MTH_fn_vSetIdentity(&pstCamera->m_stOwnTransform);
    pstCamera->m_pstTransform = &pstCamera->m_stOwnTransform;
}
