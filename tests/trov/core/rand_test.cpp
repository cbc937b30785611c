// The rand() replacement: the run-time's sequence, its range, and a state
// that each thread keeps for itself.
#include "trov/core/trov_rand.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Rand, RandReplacementFollowsTheRunTimeSequence)
{
    MTH_fn_vSeedRand(1);
    EXPECT_EQ(MTH_fn_lRand(), 41);
    EXPECT_EQ(MTH_fn_lRand(), 18467);
    EXPECT_EQ(MTH_fn_lRand(), 6334);
    EXPECT_EQ(MTH_fn_lRand(), 26500);
    for (int i = 0; i < 10000; ++i) {
        const s32 r = MTH_fn_lRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, MTH_C_lRandMax);
    }
}

TEST(Rand, AnotherThreadStartsFromItsOwnSeed)
{
    MTH_fn_vSeedRand(99);
    MTH_fn_lRand();
    s32 lOther = -1;
    std::thread([&] { lOther = MTH_fn_lRand(); }).join();
    EXPECT_EQ(lOther, 41);
}

}  // namespace
