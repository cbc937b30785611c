/*
 * Holds at most one AI script, named by an environment variable, and advances it one step per run
 * call. The functions must be registered before the load, which passes on the list as it stands
 * then.
 */
#include "engine/ai/ai_script_module.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/aimodule/aim_script.h"
#include "trov/core/trov_log.h"

namespace {

std::unique_ptr<AIM_cl_Script> s_poScript;

const AIM_st_Function* s_pstFunctions = nullptr;
u32 s_ulFunctionCount = 0;

}  // namespace

void AI_fn_vRegisterScriptFunctions(const AIM_st_Function* pstFunctions, u32 ulCount)
{
    s_pstFunctions = pstFunctions;
    s_ulFunctionCount = pstFunctions ? ulCount : 0;
}

s32 AI_fn_lLoadScriptModule()
{
    // The previous script goes first, so an unnamed or refused load leaves none running.
    s_poScript.reset();
    const char* szPath = std::getenv("KOVA_AI_SCRIPT");
    if (!szPath || !*szPath)
        return 0;
    auto poScript = std::make_unique<AIM_cl_Script>();
    std::string strError;
    if (!poScript->bLoadFile(szPath, s_pstFunctions, s_ulFunctionCount, &strError)) {
        Trov::LogF(Trov::LogError, "kova: AI script refused: %s\n", strError.c_str());
        return -1;
    }
    Trov::LogF(Trov::LogInfo, "kova: AI script \"%s\" runs in place of the AI module (%u steps)\n", szPath,
               poScript->ulStepCount());
    // Only a fully loaded script is stored; a refused one is destroyed with the local pointer.
    s_poScript = std::move(poScript);
    return 1;
}

void AI_fn_vRunScriptModule()
{
    if (s_poScript)
        s_poScript->ulStep();
}

void AI_fn_vFreeScriptModule()
{
    s_poScript.reset();
}

bool AI_fn_bScriptModuleLoaded()
{
    return s_poScript != nullptr;
}
