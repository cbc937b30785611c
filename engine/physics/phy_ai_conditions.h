#pragma once
// What the AI system conditions read of physics components and navigation
// graphs, installed into the AI core's condition calls by engine/exe.
#include "engine/ai/ai_system_conditions.h"

bool PHY_fn_bBodySleepChanged(const GAO_st_GameObject* pObject, bool bFellAsleep);
bool PHY_fn_bContactReported(const GAO_st_GameObject* pObject);
bool PHY_fn_bVisitTriggers(const GAO_st_GameObject* pObject, AI_tdpfnVisit<AI_st_TriggerView> pfnVisit, void* pData);
bool NAV_fn_bTakeGraphEvents(GAO_st_GameObject* pObject, AI_tdpfnVisit<AI_st_NavEventView> pfnVisit, void* pData);
