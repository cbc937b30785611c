#pragma once
// The AI's share of a world re-initialisation.
#include "trov/core/trov_types.h"

// Resets the AI for a re-initialised world with the re-initialisation's
// mode. Not built yet: the AI keeps no per-world state that this resets.
void AI_fn_vReinitAI(u32 ulMode);
