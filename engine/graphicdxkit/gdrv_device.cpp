#include "engine/graphicdxkit/gdrv_device.h"

// Not built yet: no graphics device, so creation fails and nothing else has
// anything to work on.

void GDRV_fn_vInitGraphicsLoaders() {}

bool GDRV_fn_bInitGraphicsDevice(bool, HWND, u32, u32)
{
    return false;
}

void GDRV_fn_vInitGraphicsManagers(u8) {}

void GDRV_fn_vCloseGraphics() {}

void GDRV_fn_vCloseGraphicsDevice() {}

GDRV_cl_Driver* GDRV_fn_poGetDriver()
{
    return nullptr;
}

bool GDRV_fn_bIsHdrOn(const GDRV_cl_Driver*)
{
    return false;
}

HRESULT GDRV_fn_hTestCooperativeLevel(GDRV_cl_Driver*)
{
    return D3DERR_DEVICELOST;
}

void GDRV_fn_vRecoverDevice(GDRV_cl_Driver*) {}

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
