#include "engine/ai/functions/ai_function_list.h"

#include "engine/ai/functions/ai_function_adapter.h"
#include "engine/ai/functions/ai_world_functions.h"

namespace {

const AI_st_EngineFunctionPair g_astList[] = {
    {686, &AI_fn_ulAdapt<&AI_fn_vSetTimeScale>},
    {1102, &AI_fn_ulAdapt<&AI_fn_lWorldRequestLoad>},
    {1103, &AI_fn_ulAdapt<&AI_fn_lWorldRequestLoadState>},
    {1104, &AI_fn_ulAdapt<&AI_fn_lWorldRequestSwitch>},
    {1105, &AI_fn_ulAdapt<&AI_fn_lWorldRequestFree>},
    {1106, &AI_fn_ulAdapt<&AI_fn_lWorldRequestInclude>},
    {1107, &AI_fn_ulAdapt<&AI_fn_lWorldRequestIncludeState>},
    {1108, &AI_fn_ulAdapt<&AI_fn_lWorldRequestRemove>},
};

}  // namespace

const AI_st_EngineFunctionPair* AI_fn_pstGetEngineFunctionList(u32* pulCount)
{
    if (pulCount)
        *pulCount = u32(sizeof g_astList / sizeof g_astList[0]);
    return g_astList;
}
