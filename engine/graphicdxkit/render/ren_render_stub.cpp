// Least bodies of the scene renderer's faces that are not built yet: they
// make and draw nothing and answer what the options' defaults give.
#include "engine/graphicdxkit/render/ren_render.h"

#include <cstring>

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "trov/core/trov_memory.h"

// What the options' defaults give; the override holds until the options apply.
u8 REN_g_bAspectRatioOverride = 0;
f32 REN_g_fAspectRatio = 1.33f;
f32 REN_g_fCameraViewDistanceScale = 1.0f;
u8 REN_g_abOcclusionQueriesOff[2] = {0, 0};
f32 SHW_g_fShadowDrawDistance = 1.0f;
s32 SHW_g_lShadowBlurQuality = 3;

// Not built yet: the scene renderer makes nothing and draws nothing.

// The world switch's renderer reset.
void REN_fn_vResetRenderer()
{
    REN_fn_vResetRendererLists();
}

void REN_fn_vClearWorldCounters() {}

void REN_fn_vResetDrawCounters() {}

void REN_fn_vResetEnvironment() {}

const MTH_st_Matrix* REN_fn_pstGetScreenMatrix()
{
    return nullptr;
}

const MTH_st_Matrix* REN_fn_pstGetViewMatrix()
{
    return nullptr;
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

void REN_fn_vSetViewportHdrTarget(REN_st_Viewport* pViewport, u8 ucTarget)
{
    if (pViewport)
        pViewport->m_ucSourceTarget = ucTarget;
}

REN_st_Renderer* REN_fn_pstGetRenderer()
{
    return nullptr;
}

void WOR_fn_vClearPendingOcclusionLists(REN_st_Renderer*) {}

REN_st_View* REN_fn_pstGetViewportView(REN_st_Viewport*)
{
    return nullptr;
}

void REN_fn_vSetViewportCameraPosition(REN_st_Viewport*, const MTH_st_Vector3*) {}

void REN_fn_vReleaseViewHistory(REN_st_View*) {}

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

void REN_fn_vSetViewCamera(REN_st_Viewport*, const MTH_st_Matrix*) {}

const MTH_st_Matrix* REN_fn_pstGetViewCamera(const REN_st_Viewport*)
{
    return nullptr;
}

void REN_fn_vResetViewTransform(REN_st_Viewport*, const MTH_st_Matrix*) {}

// A viewport's per-frame update: its view settings advance by the game
// frame time.
void REN_fn_vUpdateView(REN_st_Viewport* pViewport, f32 fTime)
{
    if (pViewport)
        REN_fn_vUpdateViewBlender(pViewport->m_pstBlender, fTime);
}

// No viewport camera blends until the renderer lands.
void REN_fn_vBlendCameraToSetting(void*, f32, u8) {}

void REN_fn_vBlendCameraBack(f32) {}

// No renderer yet: there is no view behind a viewport.
void REN_fn_vResetViewTransformStack(REN_st_Viewport*) {}

// No renderer yet: nothing is reported.
REN_st_FrameReport* REN_fn_pstGetFrameReport()
{
    return nullptr;
}
