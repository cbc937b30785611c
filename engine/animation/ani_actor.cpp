#include "engine/animation/ani_actor.h"

#include <cstring>

#include "trov/core/trov_memory.h"

ANI_st_Actor* ANI_fn_pCreateActor()
{
    auto* pActor = static_cast<ANI_st_Actor*>(ENG_fn_pAlignedAlloc16(sizeof(ANI_st_Actor)));
    if (pActor)
        std::memset(pActor, 0, sizeof(*pActor));
    return pActor;
}

void ANI_fn_vFreeActor(ANI_st_Actor* pActor)
{
    ENG_fn_vAlignedFree16(pActor);
}

// Least bodies until animation lands: an actor without graph or list holds
// no state to copy, reset, refresh or detach.
void ANI_fn_vCopyActor(ANI_st_Actor*, const ANI_st_Actor*) {}

void ANI_fn_vResetActor(ANI_st_Actor*, GAO_st_GameObject*) {}

void ANI_fn_vRefreshActor(u32, void*) {}

void ANI_fn_vDetachActor(ANI_st_Actor*) {}
