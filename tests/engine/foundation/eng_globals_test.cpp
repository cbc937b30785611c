// Objects and constants that exist before the application entry runs.
#include "engine/foundation/eng_globals.h"
#include "engine/foundation/loa_stream.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobalsTest, LoaderStreamReadAheadConstants)
{
    EXPECT_EQ(LOA_g_ulReadUnit, 163840u);
    EXPECT_EQ(LOA_g_ulMergeGap, 491520u);
    // Ties the two values together, so that changing one alone fails: 3 * 163840 = 491520.
    EXPECT_EQ(LOA_g_ulMergeGap, 3 * LOA_g_ulReadUnit);
}

TEST(GlobalsTest, WorldStagingAndAfterLoadListsStartEmpty)
{
    EXPECT_EQ(WOR_g_ulStagedWorldKey, 0xFFFFFFFFu);
    EXPECT_EQ(WOR_g_lAfterLoadIndex, -1);
    for (const ENG_st_Array& stList : WOR_g_astAfterLoadLists) {
        // Empty means a count of 0; the storage is already reserved by then.
        EXPECT_EQ(stList.m_ulCount, 0u);
        EXPECT_GE(stList.m_ulCapacity, WOR_C_ulAfterLoadReserve);
    }
}

TEST(GlobalsTest, ModuleLocksAreUsableWithoutAStartUpStep)
{
    for (std::mutex* poLock : {&ENG_g_oSequenceLock, &ENG_g_oObjectModuleLock, &ENG_g_oTimelineReferenceLock,
                               &ENG_g_oTimelineEvaluatorLock, &ENG_g_oVideoLock, &ENG_g_oSoundLoaderLock}) {
        // The lock must be free at this point. It is released at once, because a mutex left locked
        // would block whoever takes it next.
        ASSERT_TRUE(poLock->try_lock());
        poLock->unlock();
    }
}

}  // namespace
