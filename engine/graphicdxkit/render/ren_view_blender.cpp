// The view-settings blender of a viewport. Not built yet: these are its
// least bodies. The viewport allocates the record zeroed; nothing is blended.
#include "engine/graphicdxkit/render/ren_render.h"

#include "trov/core/trov_memory.h"

// Not built yet: the defaults, timers and lists are not set up.
void REN_fn_vInitViewBlender(REN_st_ViewBlender*) {}

void REN_fn_vFreeViewBlender(REN_st_ViewBlender* pBlender)
{
    ENG_fn_vAlignedFree16(pBlender);
}
