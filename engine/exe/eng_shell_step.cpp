/*
 * Announces the shell's calls by name. Each name passes through ENG_fn_bShellStepReplaced, which
 * logs it unless it belongs to the main loop, then lets the installed hook answer in place of the
 * call.
 */
#include "engine/exe/eng_shell_step.h"

#include "trov/core/trov_log.h"

#include <cstring>

namespace {

ENG_tdpfn_bShellStep g_pfnHook = nullptr;

// The main loop's steps run every frame: only the start-up and shut-down
// steps go to the log.
bool IsLoopStep(const char* szStep)
{
    // Names are compared as exact text; a per-frame step not listed here would write a log line
    // every frame.
    static const char* const s_aszLoop[] = {"ENG_fn_lRunFrame", "WOR_fn_vServiceWorldRequests", "TestCooperativeLevel",
                                            "ENG_fn_vPumpMessages", "ENG_fn_bLoadingScreenReady"};
    for (const char* szLoop : s_aszLoop)
        if (std::strcmp(szStep, szLoop) == 0)
            return true;
    return false;
}

}  // namespace

void ENG_fn_vSetShellStepHook(ENG_tdpfn_bShellStep pfnHook)
{
    g_pfnHook = pfnHook;
}

bool ENG_fn_bShellStepReplaced(const char* szStep, s32* plResult)
{
    if (!IsLoopStep(szStep))
        Trov::LogF(Trov::LogInfo, "kova: %s\n", szStep);
    // Without a hook the answer is false and *plResult keeps the caller's value.
    return g_pfnHook && g_pfnHook(szStep, plResult);
}

void ENG_fn_vShellStep(const char* szStep)
{
    s32 lIgnored = 0;
    // The hook's answer is dropped: such a step is reported, but cannot be replaced through this
    // function.
    ENG_fn_bShellStepReplaced(szStep, &lIgnored);
}
