// The full-screen fade. Built so far: the object's running byte, which the
// display list reads to choose its commands.
#include "engine/graphicdxkit/render/ren_render.h"

REN_st_Fade REN_g_stFade = {};

// Not built yet: nothing advances or is drawn.
void REN_fn_vUpdateFade() {}
