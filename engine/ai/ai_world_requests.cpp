/*
 * Zeroes the timers and pauses them, so none advances until its bit is cleared.
 */
#include "engine/ai/ai_world_requests.h"

#include "engine/ai/ai_tracks.h"

void AI_fn_vStopAllTimers()
{
    for (f32& f : AI_g_afTimers)
        f = 0.0f;
    AI_g_ulTimerPauseMask = 0xFFFFFFFFu;
}
