// Objects and constants that exist before the application entry runs.
#include "engine/foundation/eng_globals.h"
#include "engine/foundation/loa_stream.h"
#include "engine/graphicdxkit/eng_options.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobalsTest, LoaderStreamReadAheadConstants)
{
    EXPECT_EQ(LOA_g_ulReadUnit, 163840u);
    EXPECT_EQ(LOA_g_ulMergeGap, 491520u);
    EXPECT_EQ(LOA_g_ulMergeGap, 3 * LOA_g_ulReadUnit);
}

TEST(GlobalsTest, EngineOptionsHoldTheirTableDefaultsBeforeTheRegistryIsRead)
{
    // Nothing in this binary reads the registry into the options.
    const s32 alDefaults[ENG_C_ulOptionCount] = {
        800, 600, 0, 333, 10, 1, 1, 0, 10, 10, 3, 1, 10, 0, 10, 10, 0, 8,
        0,   10,  3, 1,   1,  1, 2, 10, 100, 100, 0, 133, 10, 0, 1, 0, 0, 0,
    };
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        EXPECT_EQ(ENG_al_OptionValues[i], alDefaults[i]) << "option " << i;
}

TEST(GlobalsTest, WorldStagingAndAfterLoadListsStartEmpty)
{
    EXPECT_EQ(WOR_g_ulStagedWorldKey, 0xFFFFFFFFu);
    EXPECT_EQ(WOR_g_lAfterLoadIndex, -1);
    for (const ENG_st_Array& stList : WOR_g_astAfterLoadLists) {
        EXPECT_EQ(stList.m_ulCount, 0u);
        EXPECT_GE(stList.m_ulCapacity, WOR_C_ulAfterLoadReserve);
    }
}

TEST(GlobalsTest, ModuleLocksAreUsableWithoutAStartUpStep)
{
    for (std::mutex* poLock : {&ENG_g_oSequenceLock, &ENG_g_oObjectModuleLock, &ENG_g_oTimelineReferenceLock,
                               &ENG_g_oTimelineEvaluatorLock, &ENG_g_oVideoLock, &ENG_g_oSoundLoaderLock}) {
        ASSERT_TRUE(poLock->try_lock());
        poLock->unlock();
    }
}

}  // namespace
