#pragma once
// AI start and close and the AI module beside the executable. AI start makes
// the AI context (its engine-function table from the registered list) and
// registers the AI resource types; the module search and boot are not built
// yet: no module is searched for or booted.
#include "trov/core/trov_types.h"

// AI_fn_lFindAIDll's answer when no module was found.
constexpr s32 AI_C_lNoModule = 3;

void AI_fn_vInitAI();
// Searches for the AI module beside the executable (its path into szBuffer,
// 260 characters); AI_C_lNoModule when none is found.
s32 AI_fn_lFindAIDll(char* szBuffer);
// Loads and boots the module found; 0 when none was booted.
s32 AI_fn_lLoadAndBootAIDll();
void AI_fn_vCloseAI();
// The AI context's module-found flag, which the initial-map load reads.
void AI_fn_vSetModuleFound(bool bFound);
