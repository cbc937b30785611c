#pragma once
// The scene renderer's device objects and per-frame display as the graphics
// start-up, world reset, frame end and shut-down meet them. Not built yet:
// there is no scene renderer, so nothing of it is made, and a frame's display
// commands are only the opening of the device scene and the end of the frame.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct REN_st_RendererState;
struct WOR_st_World;

// The renderer state with its device objects (vertex declarations of the
// driver); null when it cannot be made.
REN_st_RendererState* REN_fn_pstCreateRendererState();
void REN_fn_vCloseRendererState();
// Clears the renderer's cached state and per-world resources.
void REN_fn_vResetRenderer();
// Clears the per-world counters and the block of frame statistics.
void REN_fn_vClearWorldCounters();
// Resets the two draw counters that an immediate present disturbs.
void REN_fn_vResetDrawCounters();
// Evaluates the renderer's environment at time 0 and makes it current.
void REN_fn_vResetEnvironment();
void REN_fn_vCreateDefaultMaterials();
void REN_fn_vReleaseDefaultMaterials();
// The pooled geometry-effect block, made on first use; null when none exists.
void* REN_fn_pstGetEffectPool();
void REN_fn_vFreeEffectPool();
// The dynamic vertex rings (their quad buffer of ulEntries bytes).
void REN_fn_vCreateDynamicRings(u32 ulEntries);
void REN_fn_vReleaseDynamicRings();
// Post-processing objects for the back-buffer size; installs the driver's
// resize and loss hooks.
void PFX_fn_vCreatePostProcess(u32 ulWidth, u32 ulHeight);
void PFX_fn_vReleasePostProcess();
// Load callback of view settings (type 16880).
void* REN_fn_pstLoadViewSettings(s32 lIndex, void* pData, u32, u32);
// The engine's screen matrix and the renderer's view matrix; null when none.
const MTH_st_Matrix* REN_fn_pstGetScreenMatrix();
const MTH_st_Matrix* REN_fn_pstGetViewMatrix();
// Runs the frame's display commands; the last one presents the frame.
void REN_fn_vRunDisplayCommands(WOR_st_World* pWorld);
