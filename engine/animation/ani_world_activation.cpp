/*
 * Hands activation on to the actor's frame start, and empties a request chain by setting both its
 * ends to the none mark.
 */
#include "engine/animation/ani_world_activation.h"

#include "engine/animation/ani_actor.h"

void ANI_fn_vActivateActor(GAO_st_GameObject* pObject, ANI_st_Actor* pActor)
{
    ANI_fn_vBeginActorFrame(pObject, pActor);
}

void ANI_fn_vClearActorHandles(ANI_st_Actor* pActor)
{
    if (!pActor)
        return;
    pActor->m_uwRequestHead = ANI_C_uwNoRequest;
    pActor->m_uwRequestTail = ANI_C_uwNoRequest;
}
