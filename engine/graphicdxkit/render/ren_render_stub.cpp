#include "engine/graphicdxkit/render/ren_render.h"

#include <cstring>

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "trov/core/trov_memory.h"

// Until the renderer lands a camera is only its record: zeroed, counted.

REN_st_Camera* REN_fn_pstCreateCamera()
{
    auto* pCamera = static_cast<REN_st_Camera*>(ENG_fn_pAlignedAlloc16(sizeof(REN_st_Camera)));
    if (!pCamera)
        return nullptr;
    std::memset(pCamera, 0, sizeof(*pCamera));
    pCamera->m_uwRefCount = 1;
    return pCamera;
}

void REN_fn_vReleaseCamera(REN_st_Camera* pCamera)
{
    if (!pCamera)
        return;
    if (pCamera->m_uwRefCount > 1) {
        --pCamera->m_uwRefCount;
        return;
    }
    ENG_fn_vAlignedFree16(pCamera);
}

// What the options' defaults give; the override holds until the options apply.
u32 PFX_g_ulPostProcessFlags = 0x8 | 0x40 | 0x80 | 0x200;
u8 REN_g_bAspectRatioOverride = 0;
f32 REN_g_fAspectRatio = 1.33f;
f32 REN_g_fCameraViewDistanceScale = 1.0f;
u8 REN_g_abOcclusionQueriesOff[2] = {0, 0};
f32 SHW_g_fShadowDrawDistance = 1.0f;
s32 SHW_g_lShadowBlurQuality = 3;

// Not built yet: the scene renderer makes nothing and draws nothing.

void REN_fn_vResetRenderer() {}

void REN_fn_vClearWorldCounters() {}

void REN_fn_vResetDrawCounters() {}

void REN_fn_vResetEnvironment() {}

void REN_fn_vCreateDefaultMaterials() {}

void REN_fn_vReleaseDefaultMaterials() {}

void* REN_fn_pstGetEffectPool()
{
    return nullptr;
}

void REN_fn_vFreeEffectPool() {}

void REN_fn_vCreateDynamicRings(u32) {}

void REN_fn_vReleaseDynamicRings() {}

void PFX_fn_vCreatePostProcess(u32, u32) {}

void PFX_fn_vReleasePostProcess() {}

void* REN_fn_pstLoadViewSettings(s32, void*, u32, u32)
{
    return nullptr;
}

const MTH_st_Matrix* REN_fn_pstGetScreenMatrix()
{
    return nullptr;
}

const MTH_st_Matrix* REN_fn_pstGetViewMatrix()
{
    return nullptr;
}

// With no world display, a frame's commands are the opening of the device
// scene and the end-of-frame command, which presents.
void REN_fn_vRunDisplayCommands(WOR_st_World*)
{
    GDRV_cl_Driver* poDriver = GDRV_g_poDriver;
    if (!poDriver || !poDriver->m_pDevice)
        return;
    poDriver->m_ulCapsFlags |= GDRV_C_ulCapsFrameRendering;
    poDriver->vBeginScene();
    GDRV_fn_vPresentFrame();
}

// Not built yet: no request is ever queued, so none points at a matrix.
void REN_fn_vForgetEffectRequestMatrix(const MTH_st_Matrix*) {}

// Least bodies until the scene renderer exists: without a renderer the
// frame's display commands draw nothing (they still end the frame) and no
// effect request can have been queued.

void REN_fn_vDrawTask(WOR_st_World* pWorld)
{
    REN_fn_vRunDisplayCommands(pWorld);
}

void REN_fn_vProcessEffectRequests() {}

// Not built yet: no renderer makes viewports, so there is never one to set.

REN_st_Viewport* REN_fn_pstCreateViewport()
{
    return nullptr;
}

void REN_fn_vUpdateViewportScale(REN_st_Viewport*) {}

void REN_fn_vFreeViewport(REN_st_Viewport*) {}

void REN_fn_vSetViewportRect(REN_st_Viewport*, s32, s32, s32, s32) {}

u32 REN_fn_ulGetViewportFlags(const REN_st_Viewport*)
{
    return 0;
}

void REN_fn_vSetViewportFlags(REN_st_Viewport*, u32) {}

u8 REN_fn_ucGetViewportTarget(const REN_st_Viewport*)
{
    return 255;
}

u8 REN_fn_ucGetViewportHdrTarget(const REN_st_Viewport*)
{
    return 255;
}

void REN_fn_vSetViewportHdrTarget(REN_st_Viewport*, u8) {}

void PFX_fn_vCompileHdrShaders() {}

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

// Least bodies until the renderer lands: no viewport is made, so none has a
// view, a camera or a display to change.

REN_st_Viewport* REN_fn_pstCreateViewportInRect(const REN_st_Viewport*, f32, f32, f32, f32, u32, u8)
{
    return nullptr;
}

void REN_fn_vSetViewCamera(REN_st_Viewport*, const MTH_st_Matrix*) {}

const MTH_st_Matrix* REN_fn_pstGetViewCamera(const REN_st_Viewport*)
{
    return nullptr;
}

void REN_fn_vResetViewTransform(REN_st_Viewport*, const MTH_st_Matrix*) {}

void REN_fn_vUpdateView(REN_st_Viewport*, f32) {}

// No viewport camera blends until the renderer lands.
void REN_fn_vBlendCameraToSetting(void*, f32, u8) {}

void REN_fn_vBlendCameraBack(f32) {}

void REN_fn_vAddObjectView(WOR_st_World*, GAO_st_Visual*) {}

void REN_fn_vRemoveObjectView(GAO_st_Visual*, WOR_st_World*) {}

// No renderer yet: there is no view behind a viewport.
void REN_fn_vResetViewTransformStack(REN_st_Viewport*) {}

// No renderer yet: nothing is reported.
REN_st_FrameReport* REN_fn_pstGetFrameReport()
{
    return nullptr;
}
