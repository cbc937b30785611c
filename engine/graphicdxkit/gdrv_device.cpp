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
