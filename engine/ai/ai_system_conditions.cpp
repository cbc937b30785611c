#include "engine/ai/ai_system_conditions.h"

// Least body until the system conditions are built: no pair.

const AI_st_SystemConditionPair* AI_fn_pstSystemConditionPairs(u32* pulCount)
{
    if (pulCount)
        *pulCount = 0;
    return nullptr;
}
