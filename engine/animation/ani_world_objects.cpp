#include "engine/animation/ani_world_objects.h"

// Least bodies until the animation subsystem lands: nothing is bound.

s32 ANI_fn_lBindGraph(void*, u16, u16)
{
    return 0;
}

void SKL_fn_vDestroyControllerSet(void*, void*) {}
