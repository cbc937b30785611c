#pragma once
// The saves' access to worlds, game objects, script models and the key
// manager as the engine answers it: each question goes to the module that
// owns the answer. The AI core's connection hands it to the saves; it sits
// with the AI core, the lowest library that sees every module it asks.
#include "engine/foundation/sav_world_state.h"

SAV_cl_WorldAccess* SAV_fn_poEngineWorldAccess();
