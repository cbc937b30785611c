/*
 * Publishes the scene renderer's functions and variables through tables of pointers, so that other
 * modules can reach it without naming it. REN_fn_vConnect does the publishing, and calls then
 * arrive through the tables. The options, re-initialisation, present and plant tables are fetched,
 * edited and stored again, while the world's render table is built whole. The small functions
 * ahead of it adapt the renderer to the signatures the tables need. They fetch the renderer state
 * anew on each call, so no state has to exist when the tables are filled.
 */
#include "engine/graphicdxkit/render/ren_connect.h"

#include "engine/ai/ai_system_conditions.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/render/pfx_postprocess.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/world/gao_bend.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_world_reinit.h"

namespace {

// Every view slot let go, so that each object is queried afresh.
void RefreshOcclusion()
{
    REN_fn_vFlushAllViewSlots(REN_fn_pstGetRendererState());
}

void ClearDisplayLists()
{
    REN_fn_pstClearDisplayLists(REN_fn_pstGetRendererState());
}

// Plants bend toward the view the renderer draws: its camera's position and
// second row.
bool ViewObject(MTH_st_Vector3* pPosition, MTH_st_Vector3* pRow)
{
    // Each pointer on the way to the camera's transform is tested, because the call can come
    // before a state or camera exists. On false neither output has been written, so the caller
    // must not read them.
    const REN_st_RendererState* pst = REN_fn_pstGetRendererState();
    if (!pst || !pst->m_pstCamera || !pst->m_pstCamera->m_pstTransform)
        return false;
    // Row 3 of the matrix holds the translation, hence the position; row 1 is copied as it stands,
    // without normalising.
    const MTH_st_Matrix& m = *pst->m_pstCamera->m_pstTransform;
    *pPosition = MTH_st_Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
    *pRow = MTH_st_Vector3{m.m[1][0], m.m[1][1], m.m[1][2]};
    return true;
}

// Plants swing on the renderer's game time.
f32 GameTime()
{
    const REN_st_RendererState* pst = REN_fn_pstGetRendererState();
    // With no renderer state the clock reads 0 rather than failing.
    return pst ? pst->m_fShaderTime : 0.0f;
}

}  // namespace

void REN_fn_vConnect()
{
    // Starts from the targets already registered, so any field not assigned below goes back with
    // the value it had.
    ENG_st_OptionTargets stOptions = ENG_fn_stOptionTargets();
    // The table takes the addresses of the renderer's variables, not their present values, so a
    // later write through a target takes effect without connecting again.
    stOptions.m_pulPostProcessFlags = &PFX_g_ulPostProcessFlags;
    stOptions.m_pbAspectRatioOverride = &REN_g_bAspectRatioOverride;
    stOptions.m_pfAspectRatio = &REN_g_fAspectRatio;
    stOptions.m_pfShadowDrawDistance = &SHW_g_fShadowDrawDistance;
    stOptions.m_plShadowBlurQuality = &SHW_g_lShadowBlurQuality;
    stOptions.m_pfCameraViewDistanceScale = &REN_g_fCameraViewDistanceScale;
    stOptions.m_apbOcclusionQueriesOff[0] = &REN_g_abOcclusionQueriesOff[0];
    stOptions.m_apbOcclusionQueriesOff[1] = &REN_g_abOcclusionQueriesOff[1];
    ENG_fn_vSetOptionTargets(&stOptions);

    // Static storage keeps this table alive after the function returns, whether or not the setter
    // keeps the pointer. Designated initialisers must follow the order in which the struct
    // declares its members, and a member omitted here takes its default, so a new call needs its
    // line in the matching place.
    static constexpr WOR_st_RenderCalls kRender{
        .m_pfnCreateCamera = &REN_fn_pstCreateCamera,
        .m_pfnCreateViewportInRect = &REN_fn_pstCreateViewportInRect,
        .m_pfnGetRenderer = &REN_fn_pstGetRenderer,
        .m_pfnGetRendererState = &REN_fn_pstGetRendererState,
        .m_pfnGetViewCamera = &REN_fn_pstGetViewCamera,
        .m_pfnGetViewportFlags = &REN_fn_ulGetViewportFlags,
        .m_pfnAddObjectView = &REN_fn_vAddObjectView,
        .m_pfnRemoveAllObjectViews = &REN_fn_vRemoveAllObjectViews,
        .m_pfnClearDisplayCommands = &REN_fn_vClearDisplayCommands,
        .m_pfnApplyViewport = &REN_fn_vApplyViewport,
        .m_pfnForgetEffectRequests = &REN_fn_vForgetEffectRequests,
        .m_pfnMoveEffectPlacement = &REN_fn_vMoveEffectPlacement,
        .m_pfnFreeViewport = &REN_fn_vFreeViewport,
        .m_pfnReleaseCamera = &REN_fn_vReleaseCamera,
        .m_pfnReleaseViewHistory = &REN_fn_vReleaseViewHistory,
        .m_pfnReleaseSharedViewHistory = &REN_fn_vReleaseSharedViewHistory,
        .m_pfnMoveViewTransform = &REN_fn_vMoveViewTransform,
        .m_pfnResetViewTransformStack = &REN_fn_vResetViewTransformStack,
        .m_pfnSetViewCamera = &REN_fn_vSetViewCamera,
        .m_pfnSetViewportCameraPosition = &REN_fn_vSetViewportCameraPosition,
        .m_pfnUpdateView = &REN_fn_vUpdateView,
        .m_pfnClearPendingOcclusionLists = &WOR_fn_vClearPendingOcclusionLists,
        .m_pfnTestBoxFrustumLimited = &REN_fn_lTestBoxFrustumLimited,
        .m_pfnTestNodeInFrustum = &REN_fn_lTestVisualNode,
        .m_pfnTestVisualFrustum = &REN_fn_lTestVisualFrustum,
        .m_pfnGetOcclusionList = &REN_fn_pstGetOcclusionList,
        .m_pfnReadOcclusionQueries = &REN_fn_ulReadOcclusionQueries,
        .m_pfnBlendCameraToSetting = &REN_fn_vBlendCameraToSetting,
        .m_pfnBlendCameraBack = &REN_fn_vBlendCameraBack,
    };
    WOR_fn_vSetRenderCalls(&kRender);

    // A world's re-initialisation: the occlusion refresh, the camera blend,
    // the display commands, the view records and the display lists.
    WOR_st_ReinitCalls stReinit = WOR_fn_stReinitCalls();
    // This step and the display-list one go through local wrappers, which supply the renderer
    // state as argument; the other steps are registered directly.
    stReinit.m_pfnRefreshOcclusion = &RefreshOcclusion;
    stReinit.m_pfnResetCameraBlend = &REN_fn_vResetCameraBlend;
    stReinit.m_pfnRebuildDisplayCommands = &REN_fn_vBuildDisplayCommands;
    stReinit.m_pfnResetViews = &REN_fn_vResetViews;
    stReinit.m_pfnClearDisplayLists = &ClearDisplayLists;
    WOR_fn_vSetReinitCalls(&stReinit);

    // The presents of the device layer.
    GDRV_st_PresentCalls stPresent = GDRV_fn_stPresentCalls();
    stPresent.m_pfnResetDrawCounters = &REN_fn_vResetDrawCounters;
    stPresent.m_pfnResetRenderer = &REN_fn_vResetRenderer;
    stPresent.m_pfnResetEnvironment = &REN_fn_vResetEnvironment;
    stPresent.m_pfnGetScreenMatrix = &REN_fn_pstGetScreenMatrix;
    stPresent.m_pfnGetViewMatrix = &REN_fn_pstGetViewMatrix;
    GDRV_fn_vSetPresentCalls(&stPresent);

    // Plants bend toward the view the renderer draws (no bender list is kept
    // yet) and swing on its game time.
    GAO_st_BendCalls stBend = GAO_fn_stBendCalls();
    // Both functions answer when no renderer state exists, ViewObject with false and GameTime with
    // 0.
    stBend.m_pfnGetViewObject = &ViewObject;
    stBend.m_pfnGetTime = &GameTime;
    GAO_fn_vSetBendCalls(&stBend);
}
