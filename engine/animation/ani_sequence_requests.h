#pragma once
// What timeline keys ask of an actor's animation: overlays of an animation
// (type 1481) over the actor's graph, and the answer to a signal the actor
// waits for.
#include "trov/core/trov_types.h"

struct ANI_st_Actor;
struct GAO_st_GameObject;
struct WOR_st_ActorSignal;

// Start the animation as an overlay on the actor's graph binding, wrapped in
// its own one-entry item. The timed request fades a new entry in over the
// key's value, the fade time in seconds held as the float's bits; the plain
// one chains the item after the newest entry (its value is not used). Each
// answers 1, or -1 when nothing was queued (no actor, no animation, or no
// memory).
s32 ANI_fn_lQueueTimedRequest(ANI_st_Actor* pActor, void* pAnimation, u32 ulValue, GAO_st_GameObject* pOwner);
s32 ANI_fn_lQueueRequest(ANI_st_Actor* pActor, void* pAnimation, u32 ulValue, GAO_st_GameObject* pOwner);

// The signal record the actor's player waits on; null when none is pending.
WOR_st_ActorSignal* ANI_fn_pstGetPendingSignal(ANI_st_Actor* pActor);
