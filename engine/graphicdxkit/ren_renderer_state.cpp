/*
 * Defines the single shared renderer-state pointer, null from program start until the record is
 * made.
 */
#include "engine/graphicdxkit/ren_renderer_state.h"

REN_st_RendererState* REN_g_pstRendererState = nullptr;
