/*
 * Answers two AI wait conditions through one helper, whose flag picks the started or stopped bend
 * events.
 */
#include "engine/ai/ai_bend_conditions.h"

#include "engine/world/gao_bend.h"

namespace {

bool HandOver(bool bStarted)
{
    GAO_st_GameObject* apObjects[GAO_C_ulBendEventSlots] = {};
    const u32 ulCount = GAO_fn_ulTakeBendEvents(GAO_fn_pstGetBendState(), bStarted, apObjects);
    // Returns before anything is added, so a false condition leaves no stray 0 count.
    if (!ulCount)
        return false;
    // Two events add three results: 2, then both objects.
    AI_fn_vAddResultInt(static_cast<s32>(ulCount));
    for (u32 i = 0; i < ulCount; ++i)
        AI_fn_vAddResultObject(apObjects[i]);
    return true;
}

}  // namespace

bool AI_fn_bBendStartedCondition(AI_st_ConditionWaitList*)
{
    return HandOver(true);
}

bool AI_fn_bBendStoppedCondition(AI_st_ConditionWaitList*)
{
    return HandOver(false);
}
