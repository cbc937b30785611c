// The render of one view and the end of the frame. Not built yet beyond the
// least bodies the renderer state calls.
#include "engine/graphicdxkit/render/ren_render.h"

// Not built yet: no query is ever recorded in a view slot, so there is
// nothing to drop.
void REN_fn_vFlushViewSlot(REN_st_RendererState*, u32) {}
