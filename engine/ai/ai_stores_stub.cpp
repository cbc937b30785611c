#include "engine/ai/ai_events.h"
#include "engine/ai/ai_requests.h"
#include "engine/ai/ai_string_pool.h"

// Least bodies of the AI run-time stores not built yet (see their headers).

s32 AI_fn_lHeldUnit(const u32*)
{
    return -1;
}

s32 AI_fn_lFreeRun(s32)
{
    return 0;
}

void AI_fn_vFreeRequestBlock(void*) {}

void AI_fn_vRemoveBlockRegistrations(AI_st_ObjectAI*) {}
