// The render of one view and the end of the frame. Not built yet beyond the
// least bodies the renderer state calls.
#include "engine/graphicdxkit/render/ren_render.h"

// Not built yet: no query is ever recorded in a view slot, so there is
// nothing to drop.
void REN_fn_vFlushViewSlot(REN_st_RendererState*, u32) {}

// Not built yet: no HDR render, screen overlay, overlay image or menu is
// drawn, and no query was recorded, so none is read.
void REN_fn_vRenderView(REN_st_Viewport*, REN_st_Viewport*) {}

void REN_fn_vDrawScreenSubPass(REN_st_RendererState*) {}

void REN_fn_vDrawViewportOverlays(REN_st_Viewport*) {}

void REN_fn_vDrawMenusIfRequested() {}

u32 REN_fn_ulCollectOcclusionResults(u8)
{
    return 0;
}

void REN_fn_vEndFrameViewSlots() {}
