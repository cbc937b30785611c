#include "engine/ai/ai_module.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_object_lists.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_script_module.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/foundation/loa_loader.h"

// AI start makes the context and registers the AI resource types; the search
// for a module is not built yet.

u8 AI_g_ucCompiledMode = 0;

void AI_fn_vInitAI()
{
    AI_fn_pstCreateContext();
    AI_fn_bCreateStringPool();
    LOA_fn_lRegisterType(&AI_fn_pstLoadModel, AI_C_uwTypeModel);
    LOA_fn_lRegisterType(&AI_fn_pLoadObjectAI, AI_C_uwTypeStoredMemory);
}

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
    AI_fn_vResetObjectLists();
    AI_fn_vDestroyContext();
    AI_fn_vFreeStringPool();
}

void AI_fn_vSetModuleFound(bool) {}

void AI_fn_vRunModuleFrame() {}
