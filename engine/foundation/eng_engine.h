#pragma once
// The engine base: the services every module uses (processor count, input,
// the big file's key manager, curves, checksums, the string table, the system
// events, the frame profile, the obstacle set), made first and closed last;
// and the report of engine steps by name. The engine's module start-up,
// reset and close are engine/exe/eng_engine_modules.h.
#include "platform/win32/win32_types.h"
#include "trov/core/trov_types.h"

void ENG_fn_vInitBase(HINSTANCE hInstance);
void ENG_fn_vCloseBase();

// Every step of the start-up and shut-down sequences is reported by name to
// this hook (null: none), so the order can be checked and logged.
using ENG_tdpfn_vEngineStep = void (*)(const char* szStep);
void ENG_fn_vSetEngineStepHook(ENG_tdpfn_vEngineStep pfnHook);
// Reports one step to the hook.
void ENG_fn_vEngineStep(const char* szStep);
