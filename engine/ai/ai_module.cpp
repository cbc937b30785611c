#include "engine/ai/ai_module.h"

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
    return 0;
}

void AI_fn_vCloseAI() {}

void AI_fn_vSetModuleFound(bool) {}
