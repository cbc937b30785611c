#include "engine/ai/ai_script_module.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/ai/functions/ai_world_functions.h"
#include "platform/aimodule/aim_script.h"
#include "trov/core/trov_log.h"

namespace {

std::unique_ptr<AIM_cl_Script> s_poScript;

s32 WorldLoad(const u32* a)
{
    return AI_fn_lWorldRequestLoad(a[0], static_cast<u8>(a[1] != 0));
}
s32 WorldLoadState(const u32* a)
{
    return AI_fn_lWorldRequestLoadState(a[0]);
}
s32 WorldIncludeState(const u32* a)
{
    return AI_fn_lWorldRequestIncludeState(a[0]);
}
s32 WorldSwitch(const u32* a)
{
    return AI_fn_lWorldRequestSwitch(a[0], static_cast<u8>(a[1] != 0), static_cast<u8>(a[2]));
}
s32 WorldFree(const u32* a)
{
    return AI_fn_lWorldRequestFree(a[0]);
}
s32 WorldInclude(const u32* a)
{
    return AI_fn_lWorldRequestInclude(a[0]);
}
s32 WorldRemove(const u32* a)
{
    return AI_fn_lWorldRequestRemove(a[0]);
}

const AIM_st_Function s_astFunctions[] = {
    {"WorldLoad", 2, &WorldLoad},       {"WorldLoadState", 1, &WorldLoadState},
    {"WorldIncludeState", 1, &WorldIncludeState}, {"WorldSwitch", 3, &WorldSwitch},
    {"WorldFree", 1, &WorldFree},       {"WorldInclude", 1, &WorldInclude},
    {"WorldRemove", 1, &WorldRemove},
};

}  // namespace

s32 AI_fn_lLoadScriptModule()
{
    s_poScript.reset();
    const char* szPath = std::getenv("KOVA_AI_SCRIPT");
    if (!szPath || !*szPath)
        return 0;
    auto poScript = std::make_unique<AIM_cl_Script>();
    std::string strError;
    if (!poScript->bLoadFile(szPath, s_astFunctions, sizeof(s_astFunctions) / sizeof(s_astFunctions[0]), &strError)) {
        Trov::LogF(Trov::LogError, "kova: AI script refused: %s\n", strError.c_str());
        return -1;
    }
    Trov::LogF(Trov::LogInfo, "kova: AI script \"%s\" runs in place of the AI module (%u steps)\n", szPath,
               poScript->ulStepCount());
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
