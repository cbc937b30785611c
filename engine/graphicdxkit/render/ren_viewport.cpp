#include "engine/graphicdxkit/render/ren_viewport.h"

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
