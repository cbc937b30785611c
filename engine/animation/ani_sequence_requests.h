#pragma once
// What timeline keys ask of an actor's animation player: requests to play an
// animation (type 1481) for the owner, and the answer to a signal the actor
// waits for.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct GAO_st_GameObject;
struct WOR_st_ActorSignal;

// Queue a request of the animation with the request value on the actor's
// player, timed or plain; each answers the request's slot, or -1 when
// nothing was queued.
s32 ANI_fn_lQueueTimedRequest(ANI_st_Actor* pActor, void* pAnimation, u32 ulValue, GAO_st_GameObject* pOwner);
s32 ANI_fn_lQueueRequest(ANI_st_Actor* pActor, void* pAnimation, u32 ulValue, GAO_st_GameObject* pOwner);

// The signal record the actor's player waits on; null when none is pending.
WOR_st_ActorSignal* ANI_fn_pstGetPendingSignal(ANI_st_Actor* pActor);
