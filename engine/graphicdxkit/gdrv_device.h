#pragma once
// The graphics driver as the application meets it, the render-target pool
// and the shared vertex buffers. The graphics start-up and shut-down with the
// modules that own device objects are engine/exe/gdrv_graphics_modules.h.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "platform/win32/win32_types.h"
#include "trov/core/trov_types.h"

// Render-target indices: none, and a target without a usable depth surface
// (a share from it answers false). The pool's answers: 254 a refused
// acquire; 255 as the other index of a depth share the device's depth surface.
constexpr u8 GDRV_C_ucNoTarget = 255;
constexpr u8 GDRV_C_ucNoDepthTarget = 254;
constexpr u8 GDRV_C_ucTargetFailed = 254;
constexpr u8 GDRV_C_ucDeviceDepth = 255;

// The driver; null while none exists.
GDRV_cl_Driver* GDRV_fn_poGetDriver();
bool GDRV_fn_bIsHdrOn(const GDRV_cl_Driver* poDriver);
// The device's TestCooperativeLevel (device lost when there is no device).
HRESULT GDRV_fn_hTestCooperativeLevel(GDRV_cl_Driver* poDriver);
// The driver's per-pass recovery step.
void GDRV_fn_vRecoverDevice(GDRV_cl_Driver* poDriver);

// A pool index for a size (0xFFFFFFFF: the back buffer's), colour and depth
// format codes and whether the target belongs to the current world (1);
// GDRV_C_ucTargetFailed when none can be had.
u8 GDRV_fn_ucAcquireRenderTarget(u32 ulWidth, u32 ulHeight, u32 ulFormat, u32 ulDepthFormat, u32 bWorldScoped);
// Lets a target use the depth surface of another (a target index, or
// GDRV_C_ucDeviceDepth); false when the surface is smaller than the target.
// The target holds the other one (a reference of its texture) until it shares
// another's depth, the purge ends the share or the pool lets go of both.
bool GDRV_fn_bShareDepthBuffer(u8 ucTarget, u8 ucDepthSource);
// Whether an index names a target of the pool that has a depth surface.
bool GDRV_fn_bTargetHasDepth(u8 ucTarget);
// Whether an index names a target of the pool whose picture exists (read
// under the pool's lock: an acquire on another task may make it again).
bool GDRV_fn_bTargetHasPicture(u8 ucTarget);

// The four shared vertex buffers: [0] and [1] of 40,960 bytes, [2] and [3]
// of 122,880 bytes, the two-entry ring of the rasters display.
struct REN_st_SharedGeometryBuffers {
    GDRV_st_Buffer* m_apstBuffers[4];
};
extern REN_st_SharedGeometryBuffers GDRV_g_stSharedGeometry;

