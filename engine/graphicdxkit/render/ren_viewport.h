#pragma once
// Viewports and the post-processing shaders as the application shell meets
// them. Not built yet: there is no renderer, so no viewport can be made.
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct REN_st_Viewport;

constexpr u32 REN_C_ulViewportHdr = 0x40;

// A new viewport; null when none can be made.
REN_st_Viewport* REN_fn_pstCreateViewport();
void REN_fn_vUpdateViewportScale(REN_st_Viewport* pViewport);
void REN_fn_vFreeViewport(REN_st_Viewport* pViewport);
void REN_fn_vSetViewportRect(REN_st_Viewport* pViewport, s32 lX, s32 lY, s32 lWidth, s32 lHeight);
u32 REN_fn_ulGetViewportFlags(const REN_st_Viewport* pViewport);
void REN_fn_vSetViewportFlags(REN_st_Viewport* pViewport, u32 ulFlags);
// The viewport's own render target and its HDR target (255 when none).
u8 REN_fn_ucGetViewportTarget(const REN_st_Viewport* pViewport);
u8 REN_fn_ucGetViewportHdrTarget(const REN_st_Viewport* pViewport);
void REN_fn_vSetViewportHdrTarget(REN_st_Viewport* pViewport, u8 ucTarget);

// Compiles the post-processing shaders.
void PFX_fn_vCompileHdrShaders();
