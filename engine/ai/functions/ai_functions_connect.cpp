#include "engine/ai/functions/ai_functions_connect.h"

#include "engine/ai/ai_module.h"
#include "engine/ai/ai_system_conditions.h"
#include "engine/ai/functions/ai_collision_functions.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/functions/ai_save_folder_functions.h"

void AI_fn_vConnectFunctions()
{
    AI_st_ConditionCalls stConditions = AI_fn_stConditionCalls();
    stConditions.m_pfnZoneQuery = &AI_fn_lColZoneQuery;
    stConditions.m_pfnZoneObject = &AI_fn_poColZoneQueryObject;
    AI_fn_vSetConditionCalls(&stConditions);
    AI_fn_vSetFunctionsCloseCall(&AI_fn_vCloseTransformFiles);
    // From the start: the engine hands scripts things (a memory reset, a code
    // record's references) before any function checks one.
    AI_fn_vListenForFreedScriptNames();
}
