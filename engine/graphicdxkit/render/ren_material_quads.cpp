// Material quads of the display list. Not built yet: nothing is drawn.
#include "engine/graphicdxkit/render/ren_render.h"

s32 REN_fn_lDrawMaterialQuad(u8, void*)
{
    return 0;
}
