#pragma once
// What object activation needs of the animation subsystem. Not built yet:
// no actor holds handles or bones, so there is nothing to refresh or clear.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct ANI_st_Actor;

// Refreshes the visual's bone count and sets the actor's two handles to 0xFFFF.
void ANI_fn_vActivateActor(GAO_st_GameObject* pObject, ANI_st_Actor* pActor);
// Sets the actor's two handles to 0xFFFF.
void ANI_fn_vClearActorHandles(ANI_st_Actor* pActor);
