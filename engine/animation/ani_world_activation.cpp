#include "engine/animation/ani_world_activation.h"

void ANI_fn_vActivateActor(GAO_st_GameObject*, ANI_st_Actor*) {}

void ANI_fn_vClearActorHandles(ANI_st_Actor*) {}
