#pragma once
// Replacement of the C run-time's rand(): the same linear congruential
// sequence on every platform, values 0 to MTH_C_lRandMax, state per thread,
// seeded with 1 until MTH_fn_vSeedRand is called (as the run-time's is). The
// engine and the sound engine both draw from it, so it lives below both.
#include "trov/core/trov_types.h"

constexpr s32 MTH_C_lRandMax = 32767;
s32 MTH_fn_lRand();
void MTH_fn_vSeedRand(u32 seed);
