#pragma once
// Reports each call of the shell into another subsystem to the step hook (see
// ENG_fn_vSetShellStepHook) and to the log.
#include "engine/exe/eng_application.h"

void ENG_fn_vShellStep(const char* szStep);
// True when the hook replaced the call; its answer is then in *plResult.
bool ENG_fn_bShellStepReplaced(const char* szStep, s32* plResult);

// Runs a call that answers a result, unless the hook replaces it.
template <typename F>
s32 ENG_fn_lShellCall(const char* szStep, F fnCall)
{
    s32 lResult = 0;
    if (ENG_fn_bShellStepReplaced(szStep, &lResult))
        return lResult;
    return static_cast<s32>(fnCall());
}

void ENG_fn_vSetShellStepHook(ENG_tdpfn_bShellStep pfnHook);
