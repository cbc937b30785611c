/*
 * Pulls blocks from a noise burst, a tapped filter, a resonator bank and a low-pass, and compares
 * the samples with a model worked out in the test. Noise comes from one shared generator, so a
 * test resets it before the pull and again before the model, and both sides draw the same numbers.
 * The other three tools read a scripted source: connect it, set taps, modes or cutoff, then pull,
 * while the tool carries its history from block to block. Buffers are filled with 0x5555
 * beforehand, which shows whether a tool wrote anything.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_dsp.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using snd_fake::ScriptTool;

constexpr u32 kRate = 22050;
constexpr SToolFormat kMono = {SND_C_ulSamplePcm16, 1, kRate};

struct Pulled {
    s32 m_lCode;
    u32 m_ulProduced;
    std::vector<s16> m_Samples;
};

// Runs a single Process call, so a test of carried state calls it repeatedly on one tool.
// m_Samples holds ulFrames entries whatever the tool produced; check m_ulProduced separately.
Pulled Pull(CTool* pTool, u32 ulFrames)
{
    Pulled p{0, 0, std::vector<s16>(ulFrames, 0x5555)};
    SToolBuffer stBuffer = {ulFrames, p.m_Samples.data()};
    p.m_lCode = pTool->Process(&stBuffer, &p.m_ulProduced, nullptr);
    return p;
}

// ---- noise ----

struct NoiseTest : ::testing::Test {
    void SetUp() override
    {
        SND_fn_vResetSynthRandom();
        ASSERT_EQ(SND_fn_lCreateNoiseTool(&pNoise, kMono), 0);
    }
    void TearDown() override { SND_fn_vDestroyTool(&pNoise); }
    CNoiseTool* pNoise = nullptr;
};

TEST_F(NoiseTest, ABurstEndsInsideTheBlockAndZeroesTheRest)
{
    const f32 fLevel = 0.001f, fRate = -2000.0f;
    pNoise->Trigger(fLevel, fRate);
    const Pulled p = Pull(pNoise, 64);
    EXPECT_EQ(p.m_lCode, SND_C_lToolData);
    EXPECT_EQ(p.m_ulProduced, 64u);

    // e^(rate t) x level x 32767 falls below 1 after about 38 frames.
    SND_fn_vResetSynthRandom();
    std::vector<s16> expected(64, 0);
    u32 ulEnd = 0;
    // The amplitude starts at 32.767, is about 1.04 at frame 38 and 0.95 at frame 39, so the loop
    // leaves ulEnd at 39. Nothing is drawn from there on and the remaining 25 samples keep their
    // zeros.
    for (; ulEnd < 64; ++ulEnd) {
        // Kept in f32 with this order of operations: the samples are compared exactly, and a tiny
        // difference can tip the truncating cast to the next integer.
        const f32 fAmplitude =
            std::exp(fRate * (static_cast<f32>(ulEnd) / static_cast<f32>(kRate))) * fLevel * 32767.0f;
        if (fAmplitude < 1.0f)
            break;
        expected[ulEnd] = static_cast<s16>((1.0f - 2.0f * SND_fn_fSynthRandom()) * fAmplitude);
    }
    EXPECT_EQ(p.m_Samples, expected);
    EXPECT_GT(ulEnd, 30u);
    EXPECT_LT(ulEnd, 50u);
    EXPECT_FALSE(pNoise->IsActive());
    EXPECT_TRUE(pNoise->IsFinished());
    EXPECT_EQ(pNoise->GetTime(), -1.0f);

    // Silence still counts its frames but writes none of them, so a consumer must go by the
    // answer, not the buffer.
    const Pulled after = Pull(pNoise, 8);
    EXPECT_EQ(after.m_lCode, SND_C_lToolSilence);
    EXPECT_EQ(after.m_ulProduced, 8u);
    EXPECT_EQ(after.m_Samples, std::vector<s16>(8, 0x5555));
}

TEST_F(NoiseTest, SteadyNoiseUsesTheSharedGenerator)
{
    pNoise->Trigger(0.5f, 0.0f);
    const Pulled p = Pull(pNoise, 16);
    SND_fn_vResetSynthRandom();
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(p.m_Samples[i], static_cast<s16>((1.0f - 2.0f * SND_fn_fSynthRandom()) * (0.5f * 32767.0f)));
    EXPECT_FLOAT_EQ(pNoise->GetTime(), 16.0f / kRate);
    // The first state after 0 is 1013904223.
    SND_fn_vResetSynthRandom();
    EXPECT_FLOAT_EQ(SND_fn_fSynthRandom(), 1013904223.0f / 4294967296.0f);
}

TEST_F(NoiseTest, ASecondTriggerAddsWhatIsLeftCappedAtOne)
{
    pNoise->Trigger(0.5f, -10.0f);
    Pull(pNoise, 441);
    pNoise->Trigger(0.4f, -10.0f);
    // 441 frames are 0.02 s, so the first burst has decayed to 0.5 x e^-0.2 = 0.409 and the sum is
    // 0.809. Adding 0.9 to that next would give 1.709, hence the cap.
    EXPECT_NEAR(pNoise->GetLevel(), 0.4f + std::exp(-10.0f * 441.0f / kRate) * 0.5f, 1e-6f);
    EXPECT_EQ(pNoise->GetTime(), 0.0f) << "the counter restarts";

    pNoise->Trigger(0.9f, 0.0f);
    EXPECT_EQ(pNoise->GetLevel(), 1.0f);
    pNoise->Trigger(0.0f, 0.0f);
    EXPECT_TRUE(pNoise->IsActive()) << "an active burst keeps its remainder";
}

// ---- recursive filter ----

struct FilterFixture : ::testing::Test {
    void SetUp() override
    {
        pSource = snd_fake::MakeScript(kMono);
        for (u32 i = 0; i < 40; ++i)
            pSource->m_Pcm.push_back(static_cast<s16>(20000.0 * std::sin(i * 0.9) + (i % 3) * 4000));
    }
    void TearDown() override { SND_fn_vDestroyTool(&pSource); }
    ScriptTool* pSource = nullptr;
};

// The direct form with zeros before the stream, summed in tap order.
std::vector<s16> DirectForm(const std::vector<s16>& x, const std::vector<f32>& b, u32 ulFrames)
{
    std::vector<s16> y;
    for (u32 i = 0; i < ulFrames; ++i) {
        // Float sums depend on their order, and the result is compared exactly, so adding the taps
        // in another order could fail.
        f32 fSum = 0.0f;
        for (u32 k = 0; k < b.size(); ++k)
            fSum += b[k] * (i >= k ? static_cast<f32>(x[i - k]) : 0.0f);
        // The clamp has to come before the cast, since converting a float outside the s16 range is
        // undefined.
        y.push_back(fSum >= 32767.0f ? 32767 : fSum <= -32768.0f ? -32768 : static_cast<s16>(fSum));
    }
    return y;
}

TEST_F(FilterFixture, MatchesTheDirectFormAcrossBlocks)
{
    // Blocks shorter and longer than the order carry the histories.
    const std::vector<f32> taps = {0.5f, 0.25f, -0.125f, 0.3f, 0.05f, 1.5f};
    CFilterTool* pFilter = nullptr;
    ASSERT_EQ(SND_fn_lCreateFilterTool(&pFilter, kMono), 0);
    ASSERT_EQ(pFilter->Connect(pSource), 0);
    ASSERT_TRUE(pFilter->SetTaps(static_cast<u32>(taps.size()), taps.data()));
    std::vector<s16> out;
    // Six taps need five earlier samples. Blocks of 9 and 16 are longer than that, blocks of 3 and
    // 2 are not: frame 12, the first of the third block, still needs frames 7 and 8 from the first
    // block. The sizes add up to the 30 frames of the model.
    for (const u32 ulBlock : {9u, 3u, 2u, 16u}) {
        const Pulled p = Pull(pFilter, ulBlock);
        ASSERT_EQ(p.m_lCode, SND_C_lToolData);
        ASSERT_EQ(p.m_ulProduced, ulBlock);
        out.insert(out.end(), p.m_Samples.begin(), p.m_Samples.end());
    }
    const std::vector<s16> expected = DirectForm(pSource->m_Pcm, taps, 30);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(std::count(expected.begin(), expected.end(), 32767) > 0) << "the case reaches the clamp";

    // New taps clear the histories.
    const f32 one = 1.0f;
    pFilter->SetTaps(1, &one);
    EXPECT_EQ(Pull(pFilter, 2).m_Samples, std::vector<s16>(pSource->m_Pcm.begin() + 30, pSource->m_Pcm.begin() + 32));
    EXPECT_FALSE(pFilter->SetTaps(0, &one));
    SND_fn_vDestroyTool(&pFilter);
}

TEST_F(FilterFixture, InputAnswersOtherThanDataWriteNothing)
{
    const f32 one = 1.0f;
    struct Case {
        s32 m_lCode;
        u32 m_ulProduced;
    };
    // The filter hands on its source's answer. Silence reports the 4 frames asked for, the other
    // three answers report 0.
    for (const Case c : {Case{SND_C_lToolSilence, 4}, Case{SND_C_lToolError, 0}, Case{SND_C_lToolEnd, 0},
                         Case{SND_C_lToolEndNear, 0}}) {
        SCOPED_TRACE(c.m_lCode);
        // A new filter per case keeps state from leaking between cases. Destroying it leaves the
        // source intact, which is why all four can share pSource.
        CFilterTool* pFilter = nullptr;
        ASSERT_EQ(SND_fn_lCreateFilterTool(&pFilter, kMono), 0);
        ASSERT_EQ(pFilter->Connect(pSource), 0);
        pFilter->SetTaps(1, &one);
        pSource->m_Steps = {{c.m_lCode, 4}};
        const Pulled p = Pull(pFilter, 4);
        EXPECT_EQ(p.m_lCode, c.m_lCode);
        EXPECT_EQ(p.m_ulProduced, c.m_ulProduced);
        EXPECT_EQ(p.m_Samples, std::vector<s16>(4, 0x5555));
        SND_fn_vDestroyTool(&pFilter);
    }
}

// ---- resonator bank ----

const SND_st_ResonatorMode kModes[] = {
    {440.0f, 0.8f, -300.0f}, {1200.0f, 0.5f, -600.0f}, {2500.0f, 0.3f, -900.0f},
    {3300.0f, 0.2f, -400.0f}, {700.0f, 1.0f, -200.0f}, {12000.0f, 1.0f, -50.0f},
};

TEST(ResonatorTool, RingsAsTheTwoPoleModesAndTurnsIdleOnSilence)
{
    ScriptTool* pSource = snd_fake::MakeScript(kMono);
    pSource->m_Pcm = {20000, -12000, 5000};
    pSource->m_Steps = {{SND_C_lToolData}, {SND_C_lToolSilence, 0}};
    CResonatorTool* pBank = nullptr;
    ASSERT_EQ(SND_fn_lCreateResonatorTool(&pBank, kMono), 0);
    ASSERT_EQ(pBank->Connect(pSource), 0);
    // Six modes: four on the vector step, two alone; the last is above
    // half the rate and stays silent.
    ASSERT_TRUE(pBank->SetModes(0.5f, 6, kModes));

    // The model in double precision over the whole stream.
    std::vector<f64> model(8192, 0.0);
    for (const SND_st_ResonatorMode& m : kModes) {
        // A mode is a decaying two-pole ring: d is the decay per sample and w the angle per
        // sample. At 440 Hz, d = e^(-300/22050) = 0.9865 and a2 = 0.9732.
        const f64 d = std::exp(m.m_fDecay / f64(kRate)), w = 2.0 * M_PI * m.m_fFrequency / kRate;
        const f64 a1 = 2.0 * d * std::cos(w), a2 = d * d, b = m.m_fFrequency < kRate / 2.0 ? d * std::sin(w) * m.m_fGain : 0.0;
        f64 y1 = 0.0, y2 = 0.0;
        for (u32 n = 0; n < model.size(); ++n) {
            const f64 x = n < 3 ? pSource->m_Pcm[n] : 0.0;
            const f64 y = a1 * y1 - a2 * y2 + b * x;
            y2 = y1;
            y1 = y;
            model[n] += y;
        }
    }
    u32 ulAt = 0, ulPulls = 0;
    Pulled p = Pull(pBank, 256);
    // The second condition ends the loop after 32 blocks, where the model runs out, if the bank
    // should keep answering data.
    while (p.m_lCode == SND_C_lToolData && ulAt < model.size()) {
        ASSERT_EQ(p.m_ulProduced, 256u);
        for (u32 i = 0; i < 256; ++i, ++ulAt)
            ASSERT_NEAR(p.m_Samples[i], std::clamp(model[ulAt] * 0.5, -32768.0, 32767.0), 2.0) << ulAt;
        EXPECT_FALSE(pBank->IsIdle());
        p = Pull(pBank, 256);
        ++ulPulls;
    }
    EXPECT_GT(ulPulls, 1u) << "the modes ring on through silent input";
    EXPECT_EQ(p.m_lCode, SND_C_lToolSilence);
    EXPECT_EQ(p.m_ulProduced, 256u);
    EXPECT_EQ(p.m_Samples, std::vector<s16>(256, 0x5555));
    EXPECT_TRUE(pBank->IsIdle());
    EXPECT_TRUE(pBank->IsFinished());
    // Idle once the last ringing block's modes were all below 32.
    EXPECT_LT(std::fabs(model[ulAt - 1] * 0.5), 6 * 32.0);
    SND_fn_vDestroyTool(&pBank);
    SND_fn_vDestroyTool(&pSource);
}

TEST(ResonatorTool, QuietInputBelowTheIdleLevelIsSilence)
{
    // Samples of exactly 32 count on the single-sample check only.
    ScriptTool* pSource = snd_fake::MakeScript(kMono);
    CResonatorTool* pBank = nullptr;
    ASSERT_EQ(SND_fn_lCreateResonatorTool(&pBank, kMono), 0);
    ASSERT_EQ(pBank->Connect(pSource), 0);
    pBank->SetModes(1.0f, 1, kModes);
    pSource->m_Pcm = {31, -31, 31, -31, 31};
    EXPECT_EQ(Pull(pBank, 5).m_lCode, SND_C_lToolSilence);
    // A pull of 5 is what separates the two checks: the first four samples equal 32 and do not
    // count, the fifth does. Keep the length when changing this.
    pSource->m_Pcm.assign(10, 32);
    pSource->m_ulFramesRead = 0;
    EXPECT_EQ(Pull(pBank, 5).m_lCode, SND_C_lToolData) << "the fifth sample is checked alone";
    SND_fn_vDestroyTool(&pBank);
    SND_fn_vDestroyTool(&pSource);
}

// ---- low-pass ----

TEST(LowPassTool, FiltersAsTheBiquadAndKeepsTheCoefficientsOfTheSameCutoff)
{
    ScriptTool* pSource = snd_fake::MakeScript(kMono);
    for (u32 i = 0; i < 64; ++i)
        pSource->m_Pcm.push_back((i / 16) % 2 ? 32767 : -32768);
    CLowPassTool* pLow = nullptr;
    ASSERT_EQ(SND_fn_lCreateLowPassTool(&pLow, kMono), 0);
    ASSERT_EQ(pLow->Connect(pSource), 0);
    EXPECT_EQ(pLow->GetCutoff(), -1.0f);
    pLow->SetCutoff(3000.0f);

    // At 22050, K = 0.4555, norm = 0.540, b0 = 0.112, a1 = -0.856 and a2 = 0.304. A constant input
    // passes at gain 1, since 4 x b0 = 1 + a1 + a2 = 0.448.
    const f64 K = std::tan(M_PI * 3000.0 / kRate), norm = 1.0 / (1.0 + std::sqrt(2.0) * K + K * K);
    const f64 b0 = K * K * norm, b1 = 2 * b0, a1 = 2 * (K * K - 1) * norm, a2 = (1 - std::sqrt(2.0) * K + K * K) * norm;
    f32 afC[5];
    pLow->GetCoefficients(afC);
    EXPECT_NEAR(afC[0], b0, 1e-6);
    EXPECT_NEAR(afC[3], a1, 1e-6);

    const Pulled p = Pull(pLow, 64);
    ASSERT_EQ(p.m_lCode, SND_C_lToolData);
    f64 x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool bClamped = false;
    for (u32 i = 0; i < 64; ++i) {
        // The feedback terms are subtracted, and the history takes y before the clamp; feeding
        // back clamped values would alter the samples after an overshoot.
        const f64 x = pSource->m_Pcm[i], y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        y2 = y1, y1 = y, x2 = x1, x1 = x;
        bClamped |= y > 32767.0;
        EXPECT_NEAR(p.m_Samples[i], std::clamp(y, -32768.0, 32767.0), 2.0) << i;
    }
    EXPECT_TRUE(bClamped) << "the overshoot of a square wave reaches the clamp";

    // At another rate the same cutoff is not recomputed; another one is.
    pLow->SetFormat({SND_C_ulSamplePcm16, 1, 44100});
    pLow->SetCutoff(3000.0f);
    f32 afKept[5];
    pLow->GetCoefficients(afKept);
    EXPECT_TRUE(std::equal(afC, afC + 5, afKept));
    // Coefficients follow a changed cutoff, not a changed rate. Moving by 1 Hz recomputes them at
    // 44100, where K = 0.217 and b0 = 0.035, below a third of the earlier 0.112.
    pLow->SetCutoff(3001.0f);
    pLow->GetCoefficients(afKept);
    EXPECT_LT(afKept[0], afC[0] / 3);
    SND_fn_vDestroyTool(&pLow);
    SND_fn_vDestroyTool(&pSource);
}

TEST(SynthDsp, FiltersAreMonoOnly)
{
    CLowPassTool* pLow = nullptr;
    CNoiseTool* pNoise = nullptr;
    // Each call breaks one field of a format that is otherwise accepted: two channels, then float
    // samples.
    EXPECT_EQ(SND_fn_lCreateLowPassTool(&pLow, {SND_C_ulSamplePcm16, 2, kRate}), -1);
    EXPECT_EQ(SND_fn_lCreateNoiseTool(&pNoise, {SND_C_ulSampleFloat, 1, kRate}), -1);
    EXPECT_EQ(pLow, nullptr);
}

}  // namespace
