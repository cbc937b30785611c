/*
 * Drives the silence tool by hand: each test makes one, pulls 441-frame requests through Process
 * and compares answer codes, produced counts and fade states. Durations, seeks and fade levels are
 * 16.16 fixed point with SND_C_rOne as 1.0, while GetTime answers float seconds. The fixture keeps
 * the sound memory and the upper half in place for as long as the tools live.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_silence.h"

#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr SToolFormat kFormat = {SND_C_ulSamplePcm16, 2, 44100};

class SND_Silence : public ::testing::Test {
protected:
    // Either pointer may still be null here, since the refusal test keeps no tool. TearDown runs
    // before the fixture's members are destroyed, so the tools go while m_Memory still stands.
    void TearDown() override
    {
        SND_fn_vDestroyTool(&m_pSilence);
        SND_fn_vDestroyTool(&m_pOther);
    }
    // Takes a length in frames at 44100 Hz and answers null when creation fails. The caller must
    // store the tool in m_pSilence or m_pOther, or TearDown will not destroy it.
    TSilence* Make(u32 ulFrames)
    {
        const SND_st_SilenceDuration stDuration = {0, 0, ulFrames};
        TSilence* pSilence = nullptr;
        return SND_fn_lCreateSilence(&pSilence, kFormat, &stDuration, 44100) == 0 ? pSilence : nullptr;
    }

    // Requests of 441 frames (0.01 s).
    static void Pull(TSilence* pSilence, u32 ulRequests)
    {
        // One sample can stand for 441 stereo frames only because the tool tells of silence by its
        // answer and leaves the data alone.
        s16 sUnused = 0;
        for (u32 i = 0; i < ulRequests; ++i) {
            SToolBuffer stBuffer = {441, &sUnused};
            u32 ulProduced = 0;
            pSilence->Process(&stBuffer, &ulProduced, nullptr);
        }
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    TSilence* m_pSilence = nullptr;
    TSilence* m_pOther = nullptr;
};

TEST_F(SND_Silence, ASecondAnswersSilenceThenTheNoticeThenTheEnd)
{
    m_pSilence = Make(44100);
    ASSERT_NE(m_pSilence, nullptr);
    s16 asUntouched[2] = {77, 77};
    std::vector<s32> answers;
    std::vector<u32> counts;
    for (u32 i = 0; i < 101; ++i) {
        SToolBuffer stBuffer = {441, asUntouched};
        u32 ulProduced = 0;
        answers.push_back(m_pSilence->Process(&stBuffer, &ulProduced, nullptr));
        counts.push_back(ulProduced);
    }
    // Each request is 0.01 s (655 units of 1/65536 s): after the 51st less
    // than half a second is left; the 101st would pass the end.
    std::vector<s32> expected(101, SND_C_lToolSilence);
    expected[50] = SND_C_lToolSilenceEndNear;
    expected[100] = SND_C_lToolSilenceEnd;
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(counts[99], 441u);
    EXPECT_EQ(counts[100], 24u);  // 36 units left x 44100
    EXPECT_EQ(asUntouched[0], 77);
    EXPECT_EQ(m_pSilence->GetTime(), -2.0f);
    SToolBuffer stBuffer = {441, asUntouched};
    // Starts at 9 so that the 0 below proves a finished tool still writes the count.
    u32 ulProduced = 9;
    EXPECT_EQ(m_pSilence->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolFinished);
    EXPECT_EQ(ulProduced, 0u);
}

TEST_F(SND_Silence, TimeAndSeek)
{
    m_pSilence = Make(44100);
    m_pSilence->SeekTime(SND_C_rOne / 4);
    EXPECT_EQ(m_pSilence->GetTime(), 0.25f);
    EXPECT_EQ(m_pSilence->Connect(m_pSilence), -1);
    EXPECT_EQ(m_pSilence->Disconnect(0), 0);
}

TEST_F(SND_Silence, AnEmptyDurationIsRefused)
{
    EXPECT_EQ(Make(0), nullptr);
    const SND_st_SilenceDuration stDuration = {0, 0, 100};
    TSilence* pSilence = nullptr;
    EXPECT_EQ(SND_fn_lCreateSilence(&pSilence, kFormat, &stDuration, 0), -1);
    EXPECT_EQ(SND_fn_lCreateSilence(&pSilence, {SND_C_ulSamplePcm16, 3, 44100}, &stDuration, 44100), -1);
    EXPECT_EQ(pSilence, nullptr);
}

TEST_F(SND_Silence, AFadeStateReadBackRestoresTheSameLevel)
{
    m_pSilence = Make(44100 * 4);
    m_pOther = Make(44100 * 4);
    SND_tdstFadeState stState = {};
    SND_fn_lGetSilenceFade(m_pSilence, &stState);
    EXPECT_EQ(stState.m_rCurrent, 0);

    SND_tdstFadeState stStart = {};
    // Only the start level is set, so no fade runs yet. The one started next leaves from -6 and,
    // after 30 requests (0.3 s of its one second), must lie strictly between -6 and -40.
    stStart.m_rStart = -6 * SND_C_rOne;
    SND_fn_vSetSilenceFade(m_pSilence, &stStart);
    SND_fn_vStartSilenceFade(m_pSilence, SND_C_rOne, 0, -40 * SND_C_rOne);
    Pull(m_pSilence, 30);
    SND_fn_lGetSilenceFade(m_pSilence, &stState);
    EXPECT_EQ(stState.m_ulActive, 1u);
    EXPECT_LT(stState.m_rCurrent, -6 * SND_C_rOne);
    EXPECT_GT(stState.m_rCurrent, -40 * SND_C_rOne);

    SND_fn_vSetSilenceFade(m_pOther, &stState);
    SND_tdstFadeState stCopy = {};
    SND_fn_lGetSilenceFade(m_pOther, &stCopy);
    EXPECT_EQ(stCopy.m_rCurrent, stState.m_rCurrent);
    EXPECT_EQ(stCopy.m_rRemaining, stState.m_rRemaining);

    // A fade runs out with the time pulled through it.
    Pull(m_pOther, 80);
    // The copied state had about 0.7 s of fade left and 80 requests pull 0.8 s, so it has run out.
    SND_fn_lGetSilenceFade(m_pOther, &stCopy);
    EXPECT_EQ(stCopy.m_ulActive, 0u);
    SND_fn_vStartSilenceFade(m_pOther, SND_C_rOne, 0, 0);
    SND_fn_vStopSilenceFade(m_pOther);
    SND_fn_lGetSilenceFade(m_pOther, &stCopy);
    EXPECT_EQ(stCopy.m_ulActive, 0u);
}

}  // namespace
