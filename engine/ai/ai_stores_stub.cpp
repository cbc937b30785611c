#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_events.h"

// Least bodies of the AI run-time stores not built yet (see their headers).

void AI_fn_vRemoveBlockRegistrations(AI_st_ObjectAI*) {}

void AI_fn_vResetEventNesting() {}

void AI_fn_vProcessConditionWaits() {}

void AI_fn_vClearStagedArguments() {}

