// Step timer of the world sequences, driven by a fake counter.
#include "engine/world/prf_profiler.h"

#include <gtest/gtest.h>

#include <memory>

namespace kova_test {
namespace {

// Drives the profiler with a counter that moves only when a test assigns this variable, so tick
// counts are exact. Nested scopes are found by name and depth, while sub-scopes can be reopened
// without being closed and add up over repeated runs. SetUp installs the counter and clears the
// records, and TearDown takes the counter out again.
u64 g_ullNow = 0;
u64 FakeCounter() { return g_ullNow; }

class PrfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ullNow = 0;
        PRF_fn_vSetCounter(FakeCounter);
        PRF_fn_vClearScopes(m_pProfiler.get());
    }
    void TearDown() override { PRF_fn_vSetCounter(nullptr); }

    PRF_st_Profiler* P() { return m_pProfiler.get(); }
    std::unique_ptr<PRF_st_Profiler> m_pProfiler = std::make_unique<PRF_st_Profiler>();
};

TEST_F(PrfTest, NestedScopesRecordDepthAndTicks)
{
    static const char kOuter[] = "FreeWorld";
    static const char kInner[] = "FreeGameObjectTables";
    PRF_fn_vBeginScope(P(), kOuter);
    g_ullNow = 10;
    PRF_fn_vBeginScope(P(), kInner);
    EXPECT_EQ(P()->m_ulDepth, 2u);
    g_ullNow = 25;
    PRF_fn_vEndScope(P(), kInner);
    g_ullNow = 40;
    PRF_fn_vEndScope(P(), kOuter);
    EXPECT_EQ(P()->m_ulDepth, 0u);
    ASSERT_NE(PRF_fn_pFindScope(P(), kOuter, 0), nullptr);
    // The outer scope runs from 0 to 40 and includes the inner one's 15 ticks, from 10 to 25.
    EXPECT_EQ(PRF_fn_pFindScope(P(), kOuter, 0)->m_ullTicks, 40u);
    ASSERT_NE(PRF_fn_pFindScope(P(), kInner, 1), nullptr);
    EXPECT_EQ(PRF_fn_pFindScope(P(), kInner, 1)->m_ullTicks, 15u);
}

TEST_F(PrfTest, SubScopeReopenedThreeTimesCoversFromLastBegin)
{
    static const char kStep[] = "UpdateAllDustFXObjectStructures";
    g_ullNow = 5;
    PRF_fn_vBeginSubScope(P(), kStep);
    g_ullNow = 50;
    PRF_fn_vBeginSubScope(P(), kStep);
    g_ullNow = 100;
    PRF_fn_vBeginSubScope(P(), kStep);
    g_ullNow = 130;
    PRF_fn_vEndSubScope(P(), kStep);
    EXPECT_EQ(P()->m_ulCount, 1u);
    // Only the last begin counts: 130 - 100 = 30, not 125 from the first begin.
    EXPECT_EQ(PRF_fn_pFindScope(P(), kStep, 0)->m_ullTicks, 30u);
    // Repeated steps add up.
    PRF_fn_vBeginSubScope(P(), kStep);
    g_ullNow = 135;
    PRF_fn_vEndSubScope(P(), kStep);
    EXPECT_EQ(PRF_fn_pFindScope(P(), kStep, 0)->m_ullTicks, 35u);
}

TEST_F(PrfTest, FullTableStillTimesExistingScopes)
{
    // Scopes are told apart by the address of their name, so each byte of this array serves as a
    // separate name.
    static char aNames[PRF_C_ulMaxScopes];
    for (u32 i = 0; i < PRF_C_ulMaxScopes; ++i)
        PRF_fn_vBeginSubScope(P(), &aNames[i]);
    ASSERT_EQ(P()->m_ulCount, PRF_C_ulMaxScopes);
    static const char kNew[] = "New";
    PRF_fn_vBeginSubScope(P(), kNew);
    PRF_fn_vEndSubScope(P(), kNew);
    EXPECT_EQ(P()->m_ulCount, PRF_C_ulMaxScopes);
    EXPECT_EQ(PRF_fn_pFindScope(P(), kNew, 0), nullptr);
    g_ullNow = 7;
    // Begun at 0 and ended at 7. Records are kept in the order of their first begin, so this name
    // is at index 3.
    PRF_fn_vEndSubScope(P(), &aNames[3]);
    EXPECT_EQ(P()->m_astScopes[3].m_ullTicks, 7u);
}

TEST_F(PrfTest, EqualTextsAtDifferentAddressesAreTwoScopes)
{
    // Two named arrays have distinct addresses even with equal contents, which pointers to equal
    // literals would not guarantee.
    static const char kA[] = "Step";
    static const char kB[] = "Step";
    PRF_fn_vBeginSubScope(P(), kA);
    PRF_fn_vBeginSubScope(P(), kB);
    EXPECT_EQ(P()->m_ulCount, 2u);
}

TEST_F(PrfTest, EndWithoutBeginChangesNothing)
{
    static const char kA[] = "A";
    PRF_fn_vEndScope(P(), kA);  // depth stays at 0, no record appears
    PRF_fn_vEndSubScope(P(), kA);
    EXPECT_EQ(P()->m_ulDepth, 0u);
    EXPECT_EQ(P()->m_ulCount, 0u);
}

TEST_F(PrfTest, NullProfilerIsAccepted)
{
    static const char kA[] = "A";
    PRF_fn_vClearScopes(nullptr);
    PRF_fn_vBeginScope(nullptr, kA);
    PRF_fn_vBeginSubScope(nullptr, kA);
    PRF_fn_vEndSubScope(nullptr, kA);
    PRF_fn_vEndScope(nullptr, kA);
    EXPECT_EQ(PRF_fn_pFindScope(nullptr, kA, 0), nullptr);
}

}  // namespace
}  // namespace kova_test
