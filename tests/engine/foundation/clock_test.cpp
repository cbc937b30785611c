// The frame clock over an injected counter of microsecond ticks.
#include "engine/foundation/eng_clock.h"

#include <gtest/gtest.h>

namespace {

// Ticks that FakeCounter hands to the clock. Time moves only when a test changes this value, so
// every frame length is chosen by the test and nothing waits.
s64 g_llCounter = 0;

s64 FakeCounter()
{
    return g_llCounter;
}

class FrameClock : public ::testing::Test {
protected:
    // The source goes in before ENG_fn_vInitClock because initialisation takes the frequency from
    // it. Starting at 5000000 keeps a real reading distinct from the 0 that initialisation leaves
    // in m_llLastCounter.
    void SetUp() override
    {
        g_llCounter = 5000000;
        ENG_fn_vSetTimeSource(&FakeCounter, 1000000);
        ENG_fn_vInitClock();
        m_pClock = ENG_fn_pdGetClock();
    }
    // A null source selects the system counter again, and the second initialisation clears the
    // shared clock so no later test inherits fake time.
    void TearDown() override
    {
        ENG_fn_vSetTimeSource(nullptr, 0);
        ENG_fn_vInitClock();
    }

    // Advances the counter by the given seconds, then updates the clock.
    void vFrame(f64 dSeconds)
    {
        // The cast truncates, so 0.5 is added to round to the nearest tick: 0.02 s is 20000 ticks
        // even if the product falls just below.
        g_llCounter += static_cast<s64>(dSeconds * 1000000.0 + 0.5);
        ENG_fn_vUpdateClock(m_pClock);
    }

    ENG_st_Clock* m_pClock = nullptr;
};

TEST_F(FrameClock, InitialisationFollowsTheCounterFrequency)
{
    EXPECT_EQ(m_pClock->m_llFrequency, 1000000);
    EXPECT_DOUBLE_EQ(m_pClock->m_dSecondsPerTick, 1e-6);
    EXPECT_FLOAT_EQ(m_pClock->m_fTimeScale, 1.0f);
    EXPECT_FLOAT_EQ(m_pClock->m_fMaxFrameTime, 0.1f);
    EXPECT_EQ(m_pClock->m_llLastCounter, 0);
    EXPECT_EQ(m_pClock->m_ullFrameCounter, 0u);
}

TEST_F(FrameClock, FirstUpdateAddsNoSampleAndGivesTheMinimumFrameTimes)
{
    ENG_fn_vUpdateClock(m_pClock);
    EXPECT_EQ(m_pClock->m_ulSampleCount, 0u);
    EXPECT_FLOAT_EQ(m_pClock->m_fRealFrameTime, 0.001f);
    EXPECT_FLOAT_EQ(m_pClock->m_fGameFrameTime, 0.001f);
    EXPECT_EQ(m_pClock->m_ullFrameCounter, 1u);
    EXPECT_EQ(m_pClock->m_llLastCounter, g_llCounter);
    EXPECT_NEAR(m_pClock->m_dTotalRealTime, 0.001, 1e-9);
}

TEST_F(FrameClock, AHitchEntersTheAverageAsTheMaximumFrameTime)
{
    ENG_fn_vUpdateClock(m_pClock);
    // The raw time keeps 0.5 while the stored sample is held at 0.1. The next frame then averages
    // (0.1 + 0.02) / 2 = 0.06, where an unlimited sample would give 0.26.
    vFrame(0.5);
    EXPECT_FLOAT_EQ(m_pClock->m_fLastRawFrameTime, 0.5f);
    EXPECT_FLOAT_EQ(m_pClock->m_afSamples[0], 0.1f);
    EXPECT_FLOAT_EQ(m_pClock->m_fRealFrameTime, 0.1f);
    vFrame(0.02);
    EXPECT_NEAR(m_pClock->m_fRealFrameTime, 0.06f, 1e-6);
}

TEST_F(FrameClock, AveragesTheLastTwelveFramesOldestDroppedFirst)
{
    ENG_fn_vUpdateClock(m_pClock);
    vFrame(0.1);
    // One frame of 0.1 and eleven of 0.01 fill all twelve slots, averaging 0.21 / 12 = 0.0175.
    for (int i = 0; i < 11; ++i)
        vFrame(0.01);
    EXPECT_EQ(m_pClock->m_ulSampleCount, 12u);
    EXPECT_NEAR(m_pClock->m_fRealFrameTime, (0.1f + 11 * 0.01f) / 12, 1e-6);
    vFrame(0.01);   // drops the 0.1
    EXPECT_EQ(m_pClock->m_ulSampleCount, 12u);
    EXPECT_NEAR(m_pClock->m_fRealFrameTime, 0.01f, 1e-6);
    EXPECT_NEAR(m_pClock->m_afSamples[11], 0.01f, 1e-7);
}

TEST_F(FrameClock, TimeScaleIsAtMostTwoAndGameTimeAtMostTheMaximum)
{
    struct Case {
        f32 fRequested;
        f32 fScale;
    };
    // Requests above 2 are held at 2, while zero and negative ones fall back to 1 rather than
    // stopping or reversing time.
    for (const Case& c : {Case{3.0f, 2.0f}, Case{0.5f, 0.5f}, Case{0.0f, 1.0f}, Case{-2.0f, 1.0f}, Case{2.0f, 2.0f}}) {
        ENG_fn_vSetTimeScale(c.fRequested);
        EXPECT_FLOAT_EQ(m_pClock->m_fTimeScale, c.fScale) << c.fRequested;
    }

    ENG_fn_vSetTimeScale(3.0f);
    ENG_fn_vUpdateClock(m_pClock);
    vFrame(0.02);
    EXPECT_NEAR(m_pClock->m_fRealFrameTime, 0.02f, 1e-6);
    EXPECT_NEAR(m_pClock->m_fGameFrameTime, 0.04f, 1e-6);
    // One such frame averages 0.05, which doubled only reaches the limit of 0.1. The second brings
    // the average to 0.06, so the doubled 0.12 has to be cut.
    vFrame(0.08);
    vFrame(0.08);
    EXPECT_FLOAT_EQ(m_pClock->m_fGameFrameTime, 0.1f);
}

TEST_F(FrameClock, ACounterThatDidNotAdvanceAddsNoSample)
{
    ENG_fn_vUpdateClock(m_pClock);
    vFrame(0.02);
    vFrame(0.0);
    // A zero sample would have halved the average to 0.01. The frame itself still counts, hence 3
    // below.
    EXPECT_EQ(m_pClock->m_ulSampleCount, 1u);
    EXPECT_FLOAT_EQ(m_pClock->m_fLastRawFrameTime, 0.0f);
    EXPECT_NEAR(m_pClock->m_fRealFrameTime, 0.02f, 1e-6);
    EXPECT_EQ(m_pClock->m_ullFrameCounter, 3u);
}

TEST_F(FrameClock, TotalsSumTheFrameTimes)
{
    ENG_fn_vSetTimeScale(0.5f);
    ENG_fn_vUpdateClock(m_pClock);
    vFrame(0.02);
    vFrame(0.02);
    EXPECT_NEAR(m_pClock->m_dTotalRealTime, 0.001 + 0.02 + 0.02, 1e-6);
    // Half of the first frame's 0.001 is raised back to the minimum, so both totals start from
    // 0.001; later frames add 0.02 * 0.5 = 0.01 each.
    EXPECT_NEAR(m_pClock->m_dTotalGameTime, 0.001 + 0.01 + 0.01, 1e-6);
}

TEST_F(FrameClock, ReinitialisationClearsEverything)
{
    ENG_fn_vSetTimeScale(2.0f);
    ENG_fn_vUpdateClock(m_pClock);
    vFrame(0.03);
    ENG_fn_vInitClock();
    EXPECT_EQ(m_pClock->m_ulSampleCount, 0u);
    EXPECT_EQ(m_pClock->m_ullFrameCounter, 0u);
    EXPECT_FLOAT_EQ(m_pClock->m_fTimeScale, 1.0f);
    EXPECT_DOUBLE_EQ(m_pClock->m_dTotalRealTime, 0.0);
    // The frame time returns to 0, not to the 0.001 minimum, which only an update applies.
    EXPECT_FLOAT_EQ(m_pClock->m_fRealFrameTime, 0.0f);
}

TEST(FrameClockSource, SystemCounterIsNanosecondsAndMonotonic)
{
    ENG_fn_vSetTimeSource(nullptr, 0);
    EXPECT_EQ(ENG_fn_llQueryFrequency(), 1000000000);
    const s64 a = ENG_fn_llQueryCounter();
    // Two readings in a row may be equal, so the second is only required not to be smaller.
    const s64 b = ENG_fn_llQueryCounter();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

}  // namespace
