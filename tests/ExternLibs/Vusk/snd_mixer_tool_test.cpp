/*
 * Checks the mixer tool, which asks its connected inputs for frames, adds them into one 16-bit
 * buffer and folds their answers into a single one. Input builds a scripted source with set
 * answers and samples, Connect joins it to the mixer, and Pull asks the mixer for frames the way a
 * consumer would. Other tests compare the sample loops with plain arithmetic, and check the fade
 * played for an input taken out while it sounds. The inputs belong to the fixture and not to the
 * mixer, so they must outlive every mixer they are connected to.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using snd_fake::ScriptTool;

constexpr SToolFormat kMono = {SND_C_ulSamplePcm16, 1, 44100};

class SND_MixerTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SND_fn_lCreateMixerTool(&m_pMixer, kMono), 0); }
    void TearDown() override
    {
        // The mixer goes first because it still refers to its inputs. It does not free them, so
        // the loop below does.
        SND_fn_vDestroyTool(&m_pMixer);
        for (ScriptTool*& p : m_Inputs)
            SND_fn_vDestroyTool(&p);
    }
    // A step is the answer to give and, where a second number follows, the frames to deliver with
    // it. The returned tool stays owned by m_Inputs, so a test can look at its m_Requests after a
    // pull.
    ScriptTool* Input(std::vector<ScriptTool::Step> steps, std::vector<s16> samples = {},
                      const SToolFormat& stFormat = kMono)
    {
        ScriptTool* p = snd_fake::MakeScript(stFormat);
        p->m_Steps = std::move(steps);
        p->m_Pcm = std::move(samples);
        m_Inputs.push_back(p);
        return p;
    }
    s32 Pull(u32 ulFrames, std::vector<s16>* pOut, u32* pulProduced)
    {
        // Frames the mixer leaves unwritten keep 12345 and show up in a comparison, where a zero
        // could pass for silence. There is one sample a frame, so this serves mono mixers.
        pOut->assign(ulFrames, 12345);
        SToolBuffer stBuffer = {ulFrames, pOut->data()};
        return m_pMixer->Process(&stBuffer, pulProduced, nullptr);
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    CMixerTool* m_pMixer = nullptr;
    std::vector<ScriptTool*> m_Inputs;
};

TEST_F(SND_MixerTool, InputAnswersFoldIntoTheMixersAnswer)
{
    struct Case {
        std::vector<s32> m_Codes;
        s32 m_lExpected;
    };
    // The answers are combined, not picked by size: {2, 7} gives 4, which neither input said, and
    // {2, 3} gives 0. An end notice outlasts data ({5, 0} gives 5) and an error ({-1, 5} gives 5),
    // while an error outlasts data ({-1, 0} gives -1).
    const Case cases[] = {
        {{0}, 0},         {{1}, 0},          {{2}, 2},         {{0, 2}, 0},      {{2, 2}, 2},
        {{4}, 4},         {{2, 4}, 4},       {{0, 4}, 0},      {{5}, 5},         {{5, 0}, 5},
        {{-1, 0}, -1},    {{-1, 5}, 5},      {{6}, 6},         {{0, 6}, 0},      {{2, 7}, 4},
        {{0, 7}, 0},      {{0, 8}, 5},       {{3}, 3},         {{3, 7}, 3},      {{2, 3}, 0},
        {{4, 1}, 0},
        // A silent input keeps an error and an end notice of the others.
        {{-1, 3}, -1},    {{5, 3, 2}, 5},
        // An answer no tool gives counts as an error.
        {{42, 0}, -1},
    };
    for (const Case& c : cases) {
        // Each case gets a mixer of its own, so that the inputs of earlier cases, alive until
        // TearDown, have no say in its answer.
        CMixerTool* pMixer = nullptr;
        ASSERT_EQ(SND_fn_lCreateMixerTool(&pMixer, kMono), 0);
        for (s32 lCode : c.m_Codes)
            pMixer->Connect(Input({{lCode}}));
        std::vector<s16> out(16);
        SToolBuffer stBuffer = {16, out.data()};
        u32 ulProduced = 0;
        std::string name;
        for (s32 lCode : c.m_Codes)
            name += std::to_string(lCode) + " ";
        EXPECT_EQ(pMixer->Process(&stBuffer, &ulProduced, nullptr), c.m_lExpected) << name;
        SND_fn_vDestroyTool(&pMixer);
    }
}

TEST_F(SND_MixerTool, ThreeInputsSumInThirtyTwoBitsAndClamp)
{
    // The silent input is asked but its frames do not count.
    m_pMixer->Connect(Input({{0}}, {30000, 30000, -30000, 100, 7, 8}));
    ScriptTool* pSilent = Input({{3}}, {9999, 9999, 9999, 9999, 9999, 9999});
    m_pMixer->Connect(pSilent);
    m_pMixer->Connect(Input({{0, 4}}, {10000, -30000, -10000, -50}));
    std::vector<s16> out;
    u32 ulProduced = 0;
    EXPECT_EQ(Pull(6, &out, &ulProduced), 0);
    EXPECT_EQ(ulProduced, 6u);
    // 30000 + 10000 clamps to 32767, 30000 - 30000 is 0, -30000 - 10000 clamps to -32768 and 100 -
    // 50 is 50. The third input stops after four frames, so 7 and 8 come from the first alone.
    // None of the silent input's 9999s show.
    EXPECT_EQ(out, (std::vector<s16>{32767, 0, -32768, 50, 7, 8}));
    EXPECT_EQ(pSilent->m_Requests, std::vector<u32>{6});
}

TEST_F(SND_MixerTool, TwoInputsAddWithSaturationAndTheLongerCountWins)
{
    m_pMixer->Connect(Input({{0, 3}}, {30000, -30000, 5}));
    m_pMixer->Connect(Input({{0, 5}}, {10000, -10000, 5, 5, 5}));
    std::vector<s16> out;
    u32 ulProduced = 0;
    EXPECT_EQ(Pull(5, &out, &ulProduced), 0);
    EXPECT_EQ(ulProduced, 5u);
    // The inputs overlap for three frames: two sums saturate and 5 + 5 gives 10. The last two
    // frames are the longer input's own.
    EXPECT_EQ(out, (std::vector<s16>{32767, -32768, 10, 5, 5}));
}

TEST_F(SND_MixerTool, ASingleInputFillsTheOutputAndZerosWhatItDidNotDeliver)
{
    m_pMixer->Connect(Input({{4, 2}}, {1, 2}));
    std::vector<s16> out;
    u32 ulProduced = 0;
    EXPECT_EQ(Pull(4, &out, &ulProduced), 4);
    EXPECT_EQ(ulProduced, 2u);
    // The two frames not delivered are zeroed in the buffer but not counted as produced, and the
    // input's answer 4 is passed on unchanged.
    EXPECT_EQ(out, (std::vector<s16>{1, 2, 0, 0}));
}

TEST_F(SND_MixerTool, AnInputOfOtherChannelsFailsTheWholeProcess)
{
    ScriptTool* pFirst = Input({{0}}, {1, 2, 3});
    m_pMixer->Connect(pFirst);
    // Another sample rate is refused when connecting. Another channel count, as in the next input,
    // shows up when processing: the call fails before any input is asked, so the first input loses
    // no samples.
    EXPECT_EQ(m_pMixer->Connect(Input({{0}}, {}, {SND_C_ulSamplePcm16, 1, 22050})), -1);
    m_pMixer->Connect(Input({{0}}, {}, {SND_C_ulSamplePcm16, 2, 44100}));
    std::vector<s16> out;
    // Starts at 7 to show that a failed call sets the count to 0.
    u32 ulProduced = 7;
    EXPECT_EQ(Pull(3, &out, &ulProduced), -1);
    EXPECT_EQ(ulProduced, 0u);
    EXPECT_TRUE(pFirst->m_Requests.empty());
}

TEST_F(SND_MixerTool, ARequestItsScratchCannotHoldAnswersMinusOne)
{
    ScriptTool* pFirst = Input({{0}});
    m_pMixer->Connect(pFirst);
    m_pMixer->Connect(Input({{0}}));
    s16 sUnused = 0;
    // At two bytes a sample this request exceeds 32 bits of size, and the buffer behind it holds a
    // single sample. The mixer therefore has to refuse before it writes anything or asks an input.
    SToolBuffer stBuffer = {0xFFFFFFF0u, &sUnused};
    u32 ulProduced = 5;
    EXPECT_EQ(m_pMixer->Process(&stBuffer, &ulProduced, nullptr), -1);
    EXPECT_EQ(ulProduced, 0u);
    EXPECT_TRUE(pFirst->m_Requests.empty());
}

TEST_F(SND_MixerTool, WithoutInputsTheRequestPassesAsSilence)
{
    std::vector<s16> out;
    u32 ulProduced = 0;
    // With nothing connected, the whole request counts as produced and the answer is silence (3).
    // Once paused, the mixer answers 1 and produces no frames.
    EXPECT_EQ(Pull(64, &out, &ulProduced), 3);
    EXPECT_EQ(ulProduced, 64u);
    m_pMixer->Pause();
    EXPECT_EQ(Pull(64, &out, &ulProduced), 1);
    EXPECT_EQ(ulProduced, 0u);
}

TEST_F(SND_MixerTool, InputIdsOnlyGrowAndFollowTheirInput)
{
    EXPECT_EQ(m_pMixer->Connect(Input({{0}}, {1})), 0);
    EXPECT_EQ(m_pMixer->Connect(Input({{0}}, {2})), 1);
    EXPECT_EQ(m_pMixer->Disconnect(1), 1);
    EXPECT_EQ(m_pMixer->Disconnect(1), 0);
    // Id 1 is free again but is not handed out, so an old id cannot reach a newer input.
    EXPECT_EQ(m_pMixer->Connect(Input({{0}}, {3})), 2);
    EXPECT_EQ(m_pMixer->GetInputCount(), 2u);
    // Replaces the input behind id 2 and keeps the id. Id 1 is gone, so the next call finds
    // nothing to replace.
    EXPECT_EQ(m_pMixer->Reconnect(Input({{0}}, {40}), 2), 1);
    EXPECT_EQ(m_pMixer->Reconnect(Input({{0}}, {50}), 1), 0);
    std::vector<s16> out;
    u32 ulProduced = 0;
    EXPECT_EQ(Pull(1, &out, &ulProduced), 0);
    // 1 from id 0 plus 40 from the replaced input. The samples 3 and 50 must not be heard.
    EXPECT_EQ(out[0], 41);
}

TEST(SND_MixerLoops, VectorLoopsEqualThePlainLoops)
{
    // A fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<s32> sample(-32768, 32767);
    // Reaches well beyond 16 bits on both sides so that the clamp has work to do, yet stays far
    // from overflowing the 32-bit sums.
    std::uniform_int_distribution<s32> wide(-200000, 200000);
    // The lengths cover an empty run, one shorter than four samples, exact multiples of four, and
    // runs that leave a remainder for the end of a loop.
    for (u32 ulSamples : {0u, 3u, 4u, 8u, 13u, 67u}) {
        std::vector<s16> a(ulSamples), b(ulSamples);
        std::vector<s32> w(ulSamples);
        for (u32 i = 0; i < ulSamples; ++i) {
            a[i] = static_cast<s16>(sample(random));
            b[i] = static_cast<s16>(sample(random));
            w[i] = wide(random);
        }
        std::vector<s16> sum = a;
        SND_fn_vAddSaturate16(sum.data(), b.data(), ulSamples);
        std::vector<s32> acc = w;
        SND_fn_vAdd16To32(acc.data(), b.data(), ulSamples);
        std::vector<s16> clamped(ulSamples);
        SND_fn_vClamp32To16(clamped.data(), w.data(), ulSamples);
        std::vector<s32> widened(ulSamples);
        SND_fn_vWiden16To32(widened.data(), a.data(), ulSamples);
        for (u32 i = 0; i < ulSamples; ++i) {
            // a[i] + b[i] is computed as int, so the reference sum does not wrap before it is
            // clamped.
            EXPECT_EQ(sum[i], std::clamp(a[i] + b[i], -32768, 32767)) << ulSamples << " " << i;
            EXPECT_EQ(acc[i], w[i] + b[i]);
            EXPECT_EQ(clamped[i], std::clamp(w[i], -32768, 32767));
            EXPECT_EQ(widened[i], a[i]);
        }
    }
}

}  // namespace

namespace {

// An input taken out while it sounds fades out over the next 10 ms of the
// mix, under the inputs that go on, with no step larger than the fade's own
// slope; one that gives nothing more (paused, finished) leaves nothing.
TEST_F(SND_MixerTool, AnInputTakenOutWithTheFadeFadesToSilenceWithoutAStep)
{
    // The division comes first: 44100 / 1000 is 44, so ten milliseconds make 440 frames, one less
    // than the 441 expected of SND_fn_ulStopFadeFrames further down.
    const u32 ulFade = kMono.m_ulFrequency / 1000 * SND_C_ulStopFadeMilliseconds;
    // 1760 samples outlast the 64 + 3 * 220 = 724 frames pulled here, so neither input runs dry
    // and the drop heard is the fade alone.
    const s32 lStopped = m_pMixer->Connect(Input({}, std::vector<s16>(4 * ulFade, 20000)));
    m_pMixer->Connect(Input({}, std::vector<s16>(4 * ulFade, 1000)));
    std::vector<s16> out;
    u32 ulProduced = 0;
    ASSERT_EQ(Pull(64, &out, &ulProduced), SND_C_lToolData);
    EXPECT_EQ(out[63], 21000);
    ASSERT_EQ(m_pMixer->DisconnectWithFade(lStopped), 1);
    EXPECT_EQ(m_pMixer->DisconnectWithFade(lStopped), 0) << "gone";
    std::vector<s16> faded;
    // Pulls of half a fade make it cross a buffer boundary at frame 220, where it must go on from
    // the same point.
    for (u32 ulPull = 0; ulPull < 3; ++ulPull) {
        ASSERT_EQ(Pull(ulFade / 2, &out, &ulProduced), SND_C_lToolData);
        ASSERT_EQ(ulProduced, ulFade / 2);
        faded.insert(faded.end(), out.begin(), out.end());
    }
    // Also counts the step from the last full frame, 20000 + 1000, into the fade. With 440 frames
    // the limit below is 71 + 1 = 72, where a hard cut would step by 20000.
    s32 lLargest = std::abs(faded[0] - 21000);
    for (size_t i = 1; i < faded.size(); ++i) {
        EXPECT_LE(faded[i], faded[i - 1]) << i;
        lLargest = std::max(lLargest, std::abs(faded[i] - faded[i - 1]));
    }
    // A raised cosine over n frames falls by at most pi / 2n of its height a frame.
    EXPECT_LE(lLargest, s32(20000 * 3.1416 / (2 * ulFade)) + 1);
    // Half way, a raised cosine is at half its height, about 11000 with the other input added. The
    // limit of 6000 leaves room and still catches a fade that ends too early.
    EXPECT_GT(faded[ulFade / 2], 1000 + 5000) << "still fading half way";
    EXPECT_EQ(faded[ulFade], 1000) << "faded out within the fade";
    EXPECT_EQ(faded.back(), 1000);

    for (bool bPaused : {true, false}) {
        SCOPED_TRACE(bPaused ? "paused" : "finished");
        CMixerTool* pMixer = nullptr;
        ASSERT_EQ(SND_fn_lCreateMixerTool(&pMixer, kMono), 0);
        // The input has samples ready in both cases, so silence from the mixer shows that a paused
        // or finished input leaves no fade behind.
        ScriptTool* pInput = Input({{bPaused ? SND_C_lToolPaused : SND_C_lToolData}}, std::vector<s16>(ulFade, 20000));
        if (!bPaused)
            pInput->Finish();
        ASSERT_EQ(pMixer->DisconnectWithFade(pMixer->Connect(pInput)), 1);
        std::vector<s16> rest(64);
        SToolBuffer stBuffer = {64, rest.data()};
        EXPECT_EQ(pMixer->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolSilence);
        SND_fn_vDestroyTool(&pMixer);
    }
}

}  // namespace

// A stop fade lasts 10 ms of the rate, at least a few frames at a rate too
// low to have them, and at a rate no voice plays (a damaged header's word)
// no longer than at the highest one: milliseconds of frames, not seconds.
TEST(SND_StopFade, LastsTenMillisecondsOfARateAVoicePlays)
{
    // 100 Hz would give a single frame and is raised to the least count. 0xFFFFFFFF would give
    // about 43 million frames and is held to the count of the highest rate.
    const std::pair<u32, u32> rows[] = {{0, SND_C_ulLeastStopFadeFrames},
                                        {100, SND_C_ulLeastStopFadeFrames},
                                        {44100, 441},
                                        {SND_C_ulMaxSampleFrequency, SND_C_ulMaxSampleFrequency / 100},
                                        {SND_C_ulMaxSampleFrequency + 1, SND_C_ulMaxSampleFrequency / 100},
                                        {0xFFFFFFFFu, SND_C_ulMaxSampleFrequency / 100}};
    for (const auto& [ulRate, ulFrames] : rows)
        EXPECT_EQ(SND_fn_ulStopFadeFrames(ulRate), ulFrames) << ulRate << " Hz";
}
