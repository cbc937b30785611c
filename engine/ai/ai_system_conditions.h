#pragma once
// The system conditions that condition waits test, as pairs {id, function}
// that the condition-wait list copies into its table at start-up and at
// every world change.
//
// Not built yet: the pair table is empty, so every id is without a
// condition and a wait on it never holds.
#include "engine/ai/ai_condition_waits.h"

struct AI_st_SystemConditionPair {
    u32 m_ulId;
    AI_tdpfnSystemCondition m_pfnCondition;
};

// The pairs and their number.
const AI_st_SystemConditionPair* AI_fn_pstSystemConditionPairs(u32* pulCount);
