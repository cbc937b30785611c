#pragma once
// What object activation needs of the animation subsystem.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct ANI_st_Actor;

// Sizes the visual's bone palette to its skeleton and empties the actor's
// bone-request chain (ANI_fn_vBeginActorFrame).
void ANI_fn_vActivateActor(GAO_st_GameObject* pObject, ANI_st_Actor* pActor);
// Empties the actor's bone-request chain.
void ANI_fn_vClearActorHandles(ANI_st_Actor* pActor);
