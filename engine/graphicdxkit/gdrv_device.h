#pragma once
// The graphics driver and its Direct3D device as the application shell meets
// them. Not built yet: there is no graphics device, so none can be created
// and no driver exists.
#include "platform/win32/win32_types.h"
#include "trov/core/trov_types.h"

class GDRV_cl_Driver;

// TestCooperativeLevel results of the Direct3D device.
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);

// Render-target indices: none, and a target without a usable depth surface.
constexpr u8 GDRV_C_ucNoTarget = 255;
constexpr u8 GDRV_C_ucNoDepthTarget = 254;

// Registers the graphics resource loaders and creates the shader cache.
void GDRV_fn_vInitGraphicsLoaders();
// Creates the driver and the Direct3D device for the window; false when the
// device cannot be created.
bool GDRV_fn_bInitGraphicsDevice(bool bWindowed, HWND hWnd, u32 ulWidth, u32 ulHeight);
void GDRV_fn_vInitGraphicsManagers(u8 bEngineRasters);
void GDRV_fn_vCloseGraphics();
void GDRV_fn_vCloseGraphicsDevice();

// The driver; null while none exists.
GDRV_cl_Driver* GDRV_fn_poGetDriver();
bool GDRV_fn_bIsHdrOn(const GDRV_cl_Driver* poDriver);
// The device's TestCooperativeLevel.
HRESULT GDRV_fn_hTestCooperativeLevel(GDRV_cl_Driver* poDriver);
// The device reports "not reset": release the device objects, reset, restore.
void GDRV_fn_vRecoverDevice(GDRV_cl_Driver* poDriver);

// Pooled render targets: an index, GDRV_C_ucNoTarget when none.
u8 GDRV_fn_ucAcquireRenderTarget(u32 ulWidth, u32 ulHeight, u32 ulFormat, u32 ulFlags, u32 ulFlags2);
// Lets a target use the depth surface of another (a target index, or 254 / 255).
bool GDRV_fn_bShareDepthBuffer(u8 ucTarget, u8 ucDepthSource);
// Whether an index names a target of the pool that has a depth surface.
bool GDRV_fn_bTargetHasDepth(u8 ucTarget);
