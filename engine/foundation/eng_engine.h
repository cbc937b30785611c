#pragma once
// Engine start-up and shut-down: the engine base (the services every module
// uses), the engine initialisation (every module's init, the resource loader
// registrations by type id, the frame graph and the worker threads), the
// engine reset and close, and the start of sound and of the movie player's
// audio. The engine state record's loading lives with the record
// (engine/world/eng_state.h); the system event queue in eng_events.h.
#include "platform/win32/win32_types.h"
#include "trov/core/trov_types.h"

struct ENG_st_EngineState;

void ENG_fn_vInitBase(HINSTANCE hInstance);
void ENG_fn_vCloseBase();
// False when the physics module cannot start; the modules started before it
// stay up and are closed by the normal shut-down.
bool ENG_fn_bInitEngine();
void ENG_fn_vResetEngine();
void ENG_fn_vCloseEngine();
// Loads the engine state record, or makes the default one.
void ENG_fn_vLoadEngineState();
// Starts sound and the movie player's sound output; false when sound did not start.
bool ENG_fn_bStartSoundAndMovieAudio();

// Module inits and closes of the steps above.
void ENG_fn_vInitTimelines();
void ENG_fn_vCloseTimelines();
void ENG_fn_vInitSaveDevice();
void ENG_fn_vCloseSaveService();

// The engine state record; null while none exists.
ENG_st_EngineState* ENG_fn_pstGetEngineState();

// Every step of the start-up and shut-down sequences above is reported by
// name to this hook (null: none), so the order can be checked and logged.
using ENG_tdpfn_vEngineStep = void (*)(const char* szStep);
void ENG_fn_vSetEngineStepHook(ENG_tdpfn_vEngineStep pfnHook);

// The physics module's init as engine initialisation calls it; null restores
// ENG_fn_vInitPhysicsModule. Lets a failing physics start be reproduced.
using ENG_tdpfn_bModuleInit = bool (*)();
void ENG_fn_vSetPhysicsInit(ENG_tdpfn_bModuleInit pfnInit);
