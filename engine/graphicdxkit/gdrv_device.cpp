// The driver as the application meets it, the render-target pool and the
// shared vertex buffers.
#include "engine/graphicdxkit/gdrv_device.h"

REN_st_SharedGeometryBuffers GDRV_g_stSharedGeometry = {};

// ---- the driver as the application meets it ----

GDRV_cl_Driver* GDRV_fn_poGetDriver()
{
    return GDRV_g_poDriver;
}

bool GDRV_fn_bIsHdrOn(const GDRV_cl_Driver* poDriver)
{
    return poDriver && GDRV_g_bHighDynamicRange;
}

HRESULT GDRV_fn_hTestCooperativeLevel(GDRV_cl_Driver* poDriver)
{
    return poDriver && poDriver->m_pDevice ? poDriver->m_pDevice->TestCooperativeLevel() : D3DERR_DEVICELOST;
}

void GDRV_fn_vRecoverDevice(GDRV_cl_Driver* poDriver)
{
    if (poDriver)
        poDriver->vRecoverDevice();
}

// Not built yet: the render-target pool has no targets, so none can be
// acquired, shared or asked about.

u8 GDRV_fn_ucAcquireRenderTarget(u32, u32, u32, u32, u32)
{
    return GDRV_C_ucNoTarget;
}

bool GDRV_fn_bShareDepthBuffer(u8, u8)
{
    return false;
}

bool GDRV_fn_bTargetHasDepth(u8)
{
    return false;
}
