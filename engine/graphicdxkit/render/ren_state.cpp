// The renderer state's share kept by the device layer: applied viewports,
// the display pass's cube-map lights and the renderer clock.
#include "engine/graphicdxkit/render/ren_state.h"

#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_vertex_formats.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>

namespace {

// A light flagged so lights its surroundings through a cube map.
constexpr u8 kCubeMapLight = 0x10;
constexpr u16 kOffscreenSize = 512;

// The rectangle goes to the top of the render-target stack, so a later pop
// and push keep it, and to the device.
void ApplyRectangle(u16 uwX, u16 uwY, u16 uwWidth, u16 uwHeight)
{
    if (GDRV_cl_Driver* poDriver = GDRV_g_poDriver; poDriver && poDriver->m_pDevice && poDriver->m_ulTargetCount) {
        GDRV_st_TargetEntry& stTop = poDriver->m_astTargets[poDriver->m_ulTargetCount - 1];
        stTop.m_uwX = uwX;
        stTop.m_uwY = uwY;
        stTop.m_uwWidth = uwWidth;
        stTop.m_uwHeight = uwHeight;
        poDriver->vSetViewport(uwX, uwY, uwWidth, uwHeight);
    }
    if (REN_st_RendererState* pstState = REN_g_pstRendererState) {
        pstState->m_uwViewportX = uwX;
        pstState->m_uwViewportY = uwY;
        pstState->m_uwViewportWidth = uwWidth;
        pstState->m_uwViewportHeight = uwHeight;
    }
}

}  // namespace

REN_st_RendererState* REN_fn_pstCreateRendererState()
{
    if (REN_g_pstRendererState)
        return REN_g_pstRendererState;
    auto* pstState = static_cast<REN_st_RendererState*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_RendererState)));
    if (!pstState)
        return nullptr;
    std::memset(static_cast<void*>(pstState), 0, sizeof *pstState);
    REN_g_pstRendererState = pstState;
    GDRV_fn_vCreateVertexDeclarations();
    REN_fn_vCreateOcclusionBox(&pstState->m_stOcclusionBox);
    return pstState;
}

void REN_fn_vCloseRendererState()
{
    if (REN_g_pstRendererState)
        REN_fn_vFreeOcclusionBox(&REN_g_pstRendererState->m_stOcclusionBox);
    ENG_fn_vAlignedFree16(REN_g_pstRendererState);
    REN_g_pstRendererState = nullptr;
}

REN_st_RendererState* REN_fn_pstGetRendererState()
{
    return REN_g_pstRendererState;
}

void REN_fn_vApplyViewport(REN_st_Viewport* pViewport, REN_st_View* pView)
{
    if (!pView)
        return;
    const f32 fWidth = pView->m_uwReferenceWidth;
    const f32 fHeight = pView->m_uwReferenceHeight;
    const s32 lX = pView->m_wOffsetX + static_cast<s32>(pView->m_fRelativeX * fWidth);
    const s32 lY = pView->m_wOffsetY + static_cast<s32>(pView->m_fRelativeY * fHeight);
    const s32 lWidth = static_cast<s32>(std::lrint(pView->m_fRelativeWidth * fWidth));
    const s32 lHeight = static_cast<s32>(std::lrint(pView->m_fRelativeHeight * fHeight));
    ApplyRectangle(static_cast<u16>(lX), static_cast<u16>(lY), static_cast<u16>(lWidth), static_cast<u16>(lHeight));
    if (REN_st_RendererState* pstState = REN_g_pstRendererState) {
        pstState->m_pstViewport = pViewport;
        pstState->m_pstView = pView;
        pstState->m_pstCamera = pView->m_pstCamera;
        pstState->m_fProjectionScale = pView->m_fProjectionScale;
    }
}

void REN_fn_vApply512Viewport(REN_st_Camera* pCamera)
{
    ApplyRectangle(0, 0, kOffscreenSize, kOffscreenSize);
    if (REN_st_RendererState* pstState = REN_g_pstRendererState) {
        pstState->m_pstCamera = pCamera;
        // The size of one pixel at unit distance.
        pstState->m_fProjectionScale =
            pCamera ? std::tan(pCamera->m_fFieldOfView * 0.25f) / (kOffscreenSize * 0.5f) : 0.0f;
    }
}

void REN_fn_vAddCubeMapLight(LGT_st_Light* pLight)
{
    REN_st_RendererState* pstState = REN_g_pstRendererState;
    if (!pstState || !pLight)
        return;
    if (pLight->m_ucFlags & kCubeMapLight) {
        if (pstState->m_ulCubeMapLightCount < REN_C_ulCubeMapLights)
            pstState->m_apstCubeMapLights[pstState->m_ulCubeMapLightCount++] = pLight;
    } else if (!pstState->m_pstSingleLight) {
        pstState->m_pstSingleLight = pLight;
    }
}

void REN_fn_vAdvanceRendererClock(bool bPaused)
{
    REN_st_RendererState* pstState = REN_g_pstRendererState;
    if (!pstState)
        return;
    const ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    pstState->m_fFrameTime = bPaused ? 0.0f : pClock->m_fGameFrameTime;
    pstState->m_fGameTime += pstState->m_fFrameTime;
    pstState->m_fRealTime += pClock->m_fRealFrameTime;
}
