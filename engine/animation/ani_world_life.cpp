#include "engine/animation/ani_world_life.h"

// Actors have no graph yet: nothing to reset.
void ANI_fn_vResetGraphVariables(void*, u32) {}
