#include "engine/ai/ai_module.h"

#include "engine/ai/ai_script_module.h"

// Not built yet: no AI context, no module search.

void AI_fn_vInitAI() {}

s32 AI_fn_lFindAIDll(char* szBuffer)
{
    if (szBuffer)
        szBuffer[0] = 0;
    return AI_C_lNoModule;
}

s32 AI_fn_lLoadAndBootAIDll()
{
    // No compiled module can be loaded here; a script named for a headless
    // run stands in for it. A refused script fails like a module that does
    // not load.
    return AI_fn_lLoadScriptModule() < 0 ? -1 : 0;
}

void AI_fn_vCloseAI()
{
    AI_fn_vFreeScriptModule();
}

void AI_fn_vSetModuleFound(bool) {}
