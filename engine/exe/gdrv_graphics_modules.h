#pragma once
// The graphics module's life cycle as the application meets it: loader
// registration, the driver and its device with the modules that own device
// objects (shaders, renderer, menus, particles), the graphics managers, the
// per-world reset and the shut-down in reverse order.
#include "platform/win32/win32_types.h"
#include "trov/core/trov_types.h"

// Registers the graphics resource loaders, starts the menu layer, makes the
// scatter table and preloads the shader-cache set.
void GDRV_fn_vInitGraphicsLoaders();
// Creates the driver and the Direct3D device for the window, then the objects
// of the modules that live with the device; false (and nothing else made)
// when the device cannot be created.
bool GDRV_fn_bInitGraphicsDevice(bool bWindowed, HWND hWnd, u32 ulWidth, u32 ulHeight);
// The graphics managers (text, textures, default objects, decals, videos).
void GDRV_fn_vInitGraphicsManagers(u8 bEngineRasters);
// The graphics side of a world change.
void GDRV_fn_vResetGraphicsForWorld();
// Frees the managers of GDRV_fn_vInitGraphicsManagers.
void GDRV_fn_vCloseGraphics();
// Releases every module's device objects, the renderer, the render-target
// pool, the driver and last the shader cache.
void GDRV_fn_vCloseGraphicsDevice();
// GDRV_fn_vUnbindAll (the world free's) is in gdrv_present.h.

// Start-up and shut-down report each step they take to this hook (tests).
using GDRV_tdfn_vStepHook = void (*)(const char* szStep);
void GDRV_fn_vSetStepHook(GDRV_tdfn_vStepHook pfnHook);
