#pragma once
// The conditions through which AI code hears of plants that started or
// stopped moving (bendable vegetation): each hands its list to the wait's
// results (the count, then the objects) and empties both lists; false while
// its list is empty. The system condition table's 48 ids name neither, so
// no wait reaches them through it.
#include "engine/ai/ai_condition_waits.h"

bool AI_fn_bBendStartedCondition(AI_st_ConditionWaitList* pList);
bool AI_fn_bBendStoppedCondition(AI_st_ConditionWaitList* pList);
