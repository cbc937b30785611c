#include "engine/ai/ai_world_requests.h"

// No AI context yet: there is no timer to stop.
void AI_fn_vStopAllTimers() {}
