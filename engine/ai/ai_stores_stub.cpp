#include "engine/ai/ai_condition_waits.h"

// Least bodies of the AI run-time stores not built yet (see their headers).

void AI_fn_vProcessConditionWaits() {}

void AI_fn_vClearStagedArguments() {}
