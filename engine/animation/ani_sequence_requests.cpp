#include "engine/animation/ani_sequence_requests.h"

// The request queue of the animation player is not built yet: nothing is
// queued and no actor waits for a signal.

s32 ANI_fn_lQueueTimedRequest(ANI_st_Actor*, void*, u32, GAO_st_GameObject*)
{
    return -1;
}

s32 ANI_fn_lQueueRequest(ANI_st_Actor*, void*, u32, GAO_st_GameObject*)
{
    return -1;
}

WOR_st_ActorSignal* ANI_fn_pstGetPendingSignal(ANI_st_Actor*)
{
    return nullptr;
}
