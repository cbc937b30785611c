#pragma once
// The engine's modules put together: every module's init in the order the
// engine starts them (with the resource loader registrations by type id, the
// frame graph and the worker threads), the engine reset and close, and the
// start of sound and of the movie player's audio. Each step is reported by
// name through ENG_fn_vEngineStep (engine/foundation/eng_engine.h).
#include "trov/core/trov_types.h"

// False when the physics module cannot start; the modules started before it
// stay up and are closed by the normal shut-down.
bool ENG_fn_bInitEngine();
void ENG_fn_vResetEngine();
void ENG_fn_vCloseEngine();
// Starts sound and the movie player's sound output; false when sound did not start.
bool ENG_fn_bStartSoundAndMovieAudio();

// Module inits and closes of the steps above.
void ENG_fn_vInitTimelines();
void ENG_fn_vCloseTimelines();
void ENG_fn_vInitSaveDevice();
void ENG_fn_vCloseSaveService();

// The physics module's init as engine initialisation calls it; null restores
// ENG_fn_vInitPhysicsModule. Lets a failing physics start be reproduced.
using ENG_tdpfn_bModuleInit = bool (*)();
void ENG_fn_vSetPhysicsInit(ENG_tdpfn_bModuleInit pfnInit);
