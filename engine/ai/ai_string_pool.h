#pragma once
// The AI string pool as the rest of the AI core meets it: the run a slot
// holds, and its release.
//
// Not built yet: no pool exists, so no slot holds a pool string.
#include "trov/core/trov_types.h"

// The unit of the string in the slot when the slot holds it, else -1.
s32 AI_fn_lHeldUnit(const u32* pulSlot);
// Releases the run starting at the unit.
s32 AI_fn_lFreeRun(s32 lUnit);
