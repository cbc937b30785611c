#include "engine/graphicdxkit/render/ren_device_objects.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_present.h"

// Not built yet: the scene renderer makes nothing and draws nothing.

REN_st_RendererState* REN_fn_pstCreateRendererState()
{
    return nullptr;
}

void REN_fn_vCloseRendererState() {}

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
