#pragma once
// The compiled AI module cannot be loaded on this platform. A headless run
// may name a script in KOVA_AI_SCRIPT instead; it calls the world engine
// functions the way scripts do, from the AI frame task.
#include "trov/core/trov_types.h"

struct AIM_st_Function;

// The functions a script may call by name: the engine's start-up hands over
// the engine-function library's list (null: none).
void AI_fn_vRegisterScriptFunctions(const AIM_st_Function* pstFunctions, u32 ulCount);

// Loads the script named by KOVA_AI_SCRIPT. 0 when none is named, 1 when it
// loaded, -1 when it was refused (the reason is logged as an error).
s32 AI_fn_lLoadScriptModule();
// One frame of the script; nothing when none is loaded.
void AI_fn_vRunScriptModule();
void AI_fn_vFreeScriptModule();
bool AI_fn_bScriptModuleLoaded();
