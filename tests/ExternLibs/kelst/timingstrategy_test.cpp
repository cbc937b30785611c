/*
 * Checks how each kind of timing strategy turns the outer area's time and step into the time and
 * play state of an inner area. The fixture creates the strategy manager before each test, and the
 * tests borrow strategies from it by type. The locals ownTime and ownPlaying play the part of one
 * instance's stored clock: UpdateWithOwnTime takes them with the inner area, and the tests read
 * the outcome from both places. The recorder collects failed asserts, so a test can demand either
 * none or an exact number.
 */
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

class KelstTimingStrategyTest : public ::testing::Test {
protected:
    void SetUp() override { TimingStrategyManager::Create(); }
    void TearDown() override { TimingStrategyManager::Destroy(); }

    static TimingStrategy* Strategy(TimingStrategyType::Enum type) { return TimingStrategyManager::Get()->GetStrategy(type); }

    kelst_test::RecordingAssertManager m_asserts;
    Area m_inner;
};

TEST_F(KelstTimingStrategyTest, ATickInstanceKeepsRunningWhileItsOuterAreaIsStopped)
{
    TimingStrategy* tick = Strategy(TimingStrategyType::TICK);
    UInt32 ownTime = 100;
    bool ownPlaying = true;
    // The outer area stands still at 40: the inner clock goes on.
    for (UInt32 expected : {140u, 180u}) {
        // The outer time is passed as 40 both times, yet the step of 40 is added to the stored
        // time: 100, 140, 180.
        tick->UpdateWithOwnTime(&ownTime, &ownPlaying, &m_inner, 40, 40);
        EXPECT_EQ(ownTime, expected);
        EXPECT_EQ(m_inner.GetTime(), expected);
        EXPECT_TRUE(ownPlaying);
    }
    // A stopped inner area keeps its time.
    ownPlaying = false;
    // The stored flag wins over the area's: the inner area was playing, and the update stops it
    // although a step is given.
    tick->UpdateWithOwnTime(&ownTime, &ownPlaying, &m_inner, 40, 40);
    EXPECT_EQ(ownTime, 180u);
    EXPECT_FALSE(m_inner.IsPlaying());
    // The plain forms: an update advances, set time and play do nothing.
    m_inner.SetPlaying(true);
    // Outer time 0 is ignored and only the step counts: 180 + 20 = 200.
    tick->Update(&m_inner, 0, 20);
    tick->SetTime(&m_inner, 5, true);
    tick->SetPlaying(&m_inner, false);
    EXPECT_EQ(m_inner.GetTime(), 200u);
    EXPECT_TRUE(m_inner.IsPlaying());
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstTimingStrategyTest, ASyncInstanceShowsTheOuterFrameAndFreezesWithIt)
{
    TimingStrategy* sync = Strategy(TimingStrategyType::SYNC);
    UInt32 ownTime = 0;
    bool ownPlaying = true;
    for (int frame = 0; frame < 2; ++frame) {
        // The same outer frame is shown twice with a step of 40. A strategy that added the step
        // would reach 520 on the second pass.
        sync->UpdateWithOwnTime(&ownTime, &ownPlaying, &m_inner, 480, 40);
        EXPECT_EQ(ownTime, 480u);
        EXPECT_EQ(m_inner.GetTime(), 480u);
    }
    sync->Update(&m_inner, 520, 40);
    EXPECT_EQ(m_inner.GetTime(), 520u);
    sync->SetTime(&m_inner, 80, false);
    EXPECT_EQ(m_inner.GetTime(), 80u);
    sync->SetPlaying(&m_inner, false);
    EXPECT_FALSE(m_inner.IsPlaying());
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstTimingStrategyTest, AnEventTriggeredInstanceMovesOnlyWhilePlayed)
{
    TimingStrategy* triggered = Strategy(TimingStrategyType::EVENT_TRIGGERED);
    m_inner.SetPlaying(false);
    UInt32 ownTime = 0;
    bool ownPlaying = false;
    triggered->UpdateWithOwnTime(&ownTime, &ownPlaying, &m_inner, 400, 40);
    EXPECT_EQ(ownTime, 0u);
    // Only the area is told to play; ownPlaying is still false here. The next update carries the
    // flag over to it and moves 0 by the step to 40, not to the outer time 400.
    triggered->SetPlaying(&m_inner, true);
    triggered->UpdateWithOwnTime(&ownTime, &ownPlaying, &m_inner, 400, 40);
    EXPECT_EQ(ownTime, 40u);
    EXPECT_TRUE(ownPlaying);
    // Setting the time takes force.
    triggered->SetTime(&m_inner, 200, false);
    EXPECT_EQ(m_inner.GetTime(), 40u);
    triggered->SetTime(&m_inner, 200, true);
    EXPECT_EQ(m_inner.GetTime(), 200u);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstTimingStrategyTest, OnlyTickAndEventTriggeredOwnTheirTimeAndNoChangeTouchesNothing)
{
    const struct {
        TimingStrategyType::Enum type;
        bool owns;
    } cases[] = {{TimingStrategyType::NO_TIME_CHANGE, false},
                 {TimingStrategyType::TICK, true},
                 {TimingStrategyType::SYNC, false},
                 {TimingStrategyType::EVENT_TRIGGERED, true}};
    for (const auto& c : cases)
        EXPECT_EQ(Strategy(c.type)->OwnsTime(), c.owns) << c.type;

    TimingStrategy* none = Strategy(TimingStrategyType::NO_TIME_CHANGE);
    m_inner.SetTime(60, false);
    UInt32 ownTime = 7;
    bool ownPlaying = false;
    none->UpdateWithOwnTime(&ownTime, &ownPlaying, &m_inner, 400, 40);
    none->Update(&m_inner, 400, 40);
    none->SetTime(&m_inner, 400, true);
    none->SetPlaying(&m_inner, false);
    EXPECT_EQ(m_inner.GetTime(), 60u);
    EXPECT_TRUE(m_inner.IsPlaying());
    EXPECT_EQ(ownTime, 7u);

    // Without an area each kind reports and touches nothing.
    for (const auto& c : cases) {
        // Cleared for each kind, so the two reports counted below come from its two calls, one
        // each.
        m_asserts.Clear();
        Strategy(c.type)->UpdateWithOwnTime(&ownTime, &ownPlaying, nullptr, 400, 40);
        Strategy(c.type)->SetTime(nullptr, 1, true);
        EXPECT_EQ(m_asserts.GetReports().size(), 2u) << c.type;
        EXPECT_TRUE(m_asserts.Has("area")) << c.type;
    }
    EXPECT_EQ(ownTime, 7u);
}

}  // namespace
