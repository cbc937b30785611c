#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"

#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "trov/core/trov_system.h"

#include <gtest/gtest.h>

namespace {

u64 g_ullNow = 0;
u64 Now()
{
    return g_ullNow;
}

// A counter of 1000 ticks a second that the test moves.
class SND_Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ullNow = 5000;
        Trov::SetPerformanceCounter(&Now, 1000);
    }
    void TearDown() override { Trov::SetPerformanceCounter(nullptr, 0); }

    snd_fake::SoundMemoryScope m_Memory;
};

TEST_F(SND_Timers, APauseIsLeftOutOfTheTimeCounted)
{
    SND_tdhTimer hTimer = SND_fn_hCreateTimer();
    ASSERT_NE(hTimer, SND_fn_hNoTimer());
    g_ullNow += 1000;
    SND_fn_vPauseTimer(hTimer);
    g_ullNow += 2000;
    EXPECT_FLOAT_EQ(SND_fn_fGetCurrentTime(hTimer), 1.0f);
    SND_fn_vPauseTimer(hTimer);  // already paused: the pause keeps its start
    SND_fn_vResumeTimer(hTimer);
    g_ullNow += 1500;
    // 4.5 s since creation, 2 s of them paused.
    EXPECT_FLOAT_EQ(SND_fn_fGetCurrentTime(hTimer), 2.5f);
    EXPECT_EQ(SND_fn_rGetCurrentTime(hTimer), 0x28000);
    SND_fn_vResetTimer(hTimer);
    EXPECT_EQ(SND_fn_fGetCurrentTime(hTimer), 0.0f);
    SND_fn_vDestroyTimer(hTimer);
}

TEST_F(SND_Timers, NoTimerIsAcceptedEverywhere)
{
    for (SND_tdhTimer h : {SND_fn_hNoTimer(), static_cast<SND_tdhTimer>(nullptr)}) {
        SND_fn_vPauseTimer(h);
        SND_fn_vResumeTimer(h);
        SND_fn_vResetTimer(h);
        EXPECT_EQ(SND_fn_fGetCurrentTime(h), 0.0f);
        EXPECT_EQ(SND_fn_rGetCurrentTime(h), 0);
        SND_fn_vDestroyTimer(h);
    }
}

}  // namespace
