#pragma once
// AI start and close and the AI module beside the executable. AI start makes
// the AI context (its engine-function table from the registered list) and
// registers the AI resource types; the module search and boot are not built
// yet: no module is searched for or booted.
#include "trov/core/trov_types.h"

// 1 while a compiled AI module is loaded: tracks then run through the
// models' behaviour objects, and the string pool treats every pool string in
// a slot as held. No module is booted yet, so it stays 0 outside tests.
extern u8 AI_g_ucCompiledMode;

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
// The module's per-frame work, at the start of every AI frame: nothing while
// no module has been booted (there is no interface object to call).
void AI_fn_vRunModuleFrame();
