#pragma once
// The engine modules' per-world reset, which a world's re-initialisation
// runs for an ordinary world. Each step is reported by name through
// ENG_fn_vEngineStep (engine/foundation/eng_engine.h).
#include "trov/core/trov_types.h"

// The frame clock's accumulated counters, the element-material slots of the
// safe data, then in order the world's per-world records, the verlet
// lattices, the animation workers, the sequence manager (when it exists),
// the timeline object bindings, the collision records, the graphics state
// of the world, the spatial tree, the shared curves, the path-finding
// results, the joint controllers, the sound context (when it runs) and the
// AI with the mode.
void ENG_fn_vResetModulesForWorld(u32 ulMode);
