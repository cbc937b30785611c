// The rand() replacement's state and step.
#include "trov/core/trov_rand.h"

namespace {

thread_local u32 t_ulRandSeed = 1;

}  // namespace

s32 MTH_fn_lRand()
{
    t_ulRandSeed = t_ulRandSeed * 214013u + 2531011u;
    return static_cast<s32>((t_ulRandSeed >> 16) & 0x7FFF);
}

void MTH_fn_vSeedRand(u32 seed) { t_ulRandSeed = seed; }
