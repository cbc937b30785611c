/*
 * Compares the built-in filters with a double precision model and checks their parameter limits,
 * bypass rules and history. Each test creates effects, sets parameters through SetParam and runs
 * planar blocks, one channel after the other, through Process. Coefficients depend on both the
 * parameters and the sample frequency of the block, while the history carries over from call to
 * call. Several tests therefore use a twin filter with the same past: equal output then proves
 * that an action in between left no trace.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"

#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "trov/core/trov_memory_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

// The filter in double precision, straight from its formulas.
struct Reference {
    // These defaults pass a sample through unchanged: a0 and the gain are 1 and every other
    // coefficient is 0.
    f64 a0 = 1, a1 = 0, a2 = 0, b1 = 0, b2 = 0, g = 1;
    bool bActive = false;
    f64 x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    void LowPass(f64 fs, f64 fc, f64 dB)
    {
        g = std::pow(10.0, dB / 20.0);
        // Two cases bypass the filter: a cutoff practically at or above half the sample frequency,
        // where the tangent below has its pole, and a cutoff of 20000 or more at unity gain. At
        // 44100 Hz and 20000 Hz the ratio is about 0.4535, so 0 dB bypasses and -6 dB runs.
        bActive = fc / fs < 0.4999375 && !(g == 1.0 && fc >= 20000.0);
        // Second-order Butterworth low-pass by the bilinear transform. The b coefficients carry
        // the opposite sign of the usual notation because Run adds them. For a constant signal the
        // formulas give a gain of exactly 1, so the level is set by g alone.
        const f64 C = 1.0 / std::tan(std::numbers::pi * fc / fs), S = std::sqrt(2.0);
        a0 = 1.0 / (C * C + S * C + 1.0);
        a1 = 2.0 * a0;
        a2 = a0;
        b1 = -2.0 * a0 * (1.0 - C * C);
        b2 = -a0 * (C * C - S * C + 1.0);
    }
    void BandPass(f64 fs, f64 B, f64 F, f64 dB)
    {
        g = std::pow(10.0, dB / 20.0);
        bActive = !(g == 1.0 && B >= 20000.0);
        // C depends on the bandwidth B and K on the centre F. Unlike the low-pass, there is no
        // limit near half the sample frequency, so callers have to keep B below it.
        const f64 C = 1.0 / std::tan(std::numbers::pi * B / fs), K = std::cos(2.0 * std::numbers::pi * F / fs);
        a0 = 1.0 / (C + 1.0);
        a1 = 0.0;
        a2 = -a0;
        b1 = a0 * C * 2.0 * K;
        b2 = -a0 * (C - 1.0);
    }
    f64 Run(f64 in)
    {
        // Returning here leaves the history alone, just as a bypassed filter keeps its own.
        if (!bActive)
            return in;
        // The gain is applied before the filter, so x1 and x2 hold scaled samples. After a gain
        // change the two older inputs still carry the old gain, and the model must do the same to
        // match.
        const f64 x = in * g;
        const f64 y = a0 * x + a1 * x1 + a2 * x2 + b1 * y1 + b2 * y2;
        // The older value moves first; the other way round, x2 would receive the new sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A sweep from 20 Hz to 16 kHz.
std::vector<f32> Sweep(u32 ulFrames, f64 fs, f64 dPhase = 0.0)
{
    std::vector<f32> samples(ulFrames);
    const f64 f0 = 20.0, f1 = 16000.0, T = ulFrames / fs;
    for (u32 i = 0; i < ulFrames; ++i) {
        const f64 t = i / fs;
        // The phase is the integral of a frequency that grows exponentially, so each octave takes
        // the same time. Halfway through, the frequency is sqrt(20 * 16000), about 566 Hz. dPhase
        // gives blocks that differ in content but cover the same range.
        const f64 phase = 2.0 * std::numbers::pi * f0 * T / std::log(f1 / f0) * (std::exp(t / T * std::log(f1 / f0)) - 1.0);
        samples[i] = static_cast<f32>(0.8 * std::sin(phase + dPhase));
    }
    return samples;
}

// Owns one effect for a test and destroys it at the end of the scope. T must be the class that the
// creation function really makes, since the static_cast does not check it. Copying is deleted
// because two owners would destroy the same effect twice.
template <class T>
struct Owned {
    Owned(s32 (*pfnCreate)(u32, CEffect**))
    {
        CEffect* p = nullptr;
        pfnCreate(0, &p);
        m_p = static_cast<T*>(p);
    }
    ~Owned() { SND_fn_lDestroyPrivateEffect(0, m_p); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return m_p; }
    T* m_p;
};

s32 SetFloat(CEffect* p, u8 ucParam, f32 fValue)
{
    // The value is passed by address with a type tag, so tag and pointed-to type must agree; the
    // helper for integers exists for the same reason.
    return p->SetParam(ucParam, SND_C_ucEffectValueFloat, &fValue);
}

s32 SetInteger(CEffect* p, u8 ucParam, s32 lValue)
{
    return p->SetParam(ucParam, SND_C_ucEffectValueInteger, &lValue);
}

// Processes planar channels in chunks of odd sizes.
void ProcessInChunks(CEffect* p, std::vector<f32>& planar, u8 ucChannels, u32 ulFrequency,
                     const std::vector<u32>& chunks)
{
    const u32 ulFrames = static_cast<u32>(planar.size() / ucChannels);
    std::vector<f32> block;
    u32 ulDone = 0;
    for (size_t k = 0; ulDone < ulFrames; ++k) {
        // The sizes repeat until all frames are done, and the last chunk is cut to fit. For 2205
        // frames and sizes adding up to 460, four full rounds leave 365 frames, and the final 256
        // becomes 161.
        const u32 ulCount = std::min(chunks[k % chunks.size()], ulFrames - ulDone);
        block.assign(static_cast<size_t>(ulCount) * ucChannels, 0.0f);
        // The two layouts have different strides: ulCount in the block, ulFrames in the whole
        // signal. With 2205 frames, 7 done and a chunk of 64, channel 1 copies planar[2212 + i] to
        // block[64 + i].
        for (u32 c = 0; c < ucChannels; ++c)
            for (u32 i = 0; i < ulCount; ++i)
                block[c * ulCount + i] = planar[c * ulFrames + ulDone + i];
        SND_st_FXBuffer stBuffer = {0, ucChannels, ulFrequency, ulCount, block.data()};
        EXPECT_EQ(p->Process(&stBuffer), 0);
        for (u32 c = 0; c < ucChannels; ++c)
            for (u32 i = 0; i < ulCount; ++i)
                planar[c * ulFrames + ulDone + i] = block[c * ulCount + i];
        ulDone += ulCount;
    }
}

class SND_Effects : public ::testing::Test {
protected:
    snd_fake::SoundMemoryScope m_Memory;
};

TEST_F(SND_Effects, WhenTheLowPassIsBypassed)
{
    struct Case {
        u32 m_ulFrequency;
        f32 m_fCutoff;
        f32 m_fGainDb;
        bool m_bRuns;
    };
    // The outcome depends on cutoff / frequency as well as on gain. 20000 at 96000 Hz is far below
    // half, yet is bypassed at 0 dB. 11000 / 22050 is about 0.4989 and just runs, while 20000 /
    // 8000 = 2.5 is bypassed even at -6 dB.
    const Case cases[] = {
        {44100, 20000, 0, false}, {22050, 20000, 0, false}, {96000, 20000, 0, false}, {44100, 20000, -6, true},
        {22050, 11025, -6, false},  // r = 0.5
        {22050, 11000, 0, true},    {8000, 20000, -6, false},
    };
    for (const Case& c : cases) {
        Owned<SND_cl_LowPassEffect> lowPass(&SND_fn_lCreateLowPassEffect);
        ASSERT_EQ(SetFloat(lowPass.m_p, SND_cl_LowPassEffect::E_Cutoff, c.m_fCutoff), 0);
        ASSERT_EQ(SetFloat(lowPass.m_p, SND_cl_LowPassEffect::E_Gain, c.m_fGainDb), 0);
        const std::string name = std::to_string(c.m_ulFrequency) + " Hz, " + std::to_string(c.m_fCutoff);
        // Asked before the first Process call, so the flags must already be right for this
        // frequency. The samples below then have to agree with them.
        const SND_st_DSPBlockHeader* pHeader = lowPass->GetDSPBlock(c.m_ulFrequency);
        EXPECT_EQ((pHeader->m_ulFlags & SND_C_ulDSPCoefficientsActive) != 0, c.m_bRuns) << name;
        EXPECT_EQ(pHeader->m_ulKind, SND_C_ulDSPBiquadKind);

        std::vector<f32> samples = Sweep(64, c.m_ulFrequency);
        const std::vector<f32> original = samples;
        SND_st_FXBuffer stBuffer = {0, 1, c.m_ulFrequency, 64, samples.data()};
        lowPass->Process(&stBuffer);
        EXPECT_EQ(samples != original, c.m_bRuns) << name;
    }
}

TEST_F(SND_Effects, OutOfRangeParametersAreRefusedAndChangeNothing)
{
    Owned<SND_cl_LowPassEffect> lowPass(&SND_fn_lCreateLowPassEffect);
    ASSERT_EQ(SetFloat(lowPass.m_p, SND_cl_LowPassEffect::E_Cutoff, 5000.0f), 0);
    const std::vector<f32> original = Sweep(32, 44100);
    std::vector<f32> before = original;
    SND_st_FXBuffer stBuffer = {0, 1, 44100, 32, before.data()};
    // One block is run first so that the filter has computed its coefficients and built up history
    // before the refused calls.
    lowPass->Process(&stBuffer);

    struct Case {
        u8 m_ucParam;
        u8 m_ucType;
        f32 m_fValue;
    };
    // Values just outside both ends of each range, a parameter id and a value type this effect
    // does not know, and NaN. NaN compares false with everything, so a test of the form "below
    // minimum or above maximum" would let it through.
    const Case cases[] = {{SND_cl_LowPassEffect::E_Cutoff, SND_C_ucEffectValueFloat, 19.9f},
                          {SND_cl_LowPassEffect::E_Cutoff, SND_C_ucEffectValueFloat, 20000.5f},
                          {SND_cl_LowPassEffect::E_Cutoff, SND_C_ucEffectValueFloat, NAN},
                          {SND_cl_LowPassEffect::E_Gain, SND_C_ucEffectValueFloat, 6.5f},
                          {SND_cl_LowPassEffect::E_Gain, SND_C_ucEffectValueFloat, -96.5f},
                          {2, SND_C_ucEffectValueFloat, 100.0f},
                          {SND_cl_LowPassEffect::E_Cutoff, 3, 100.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(lowPass->SetParam(c.m_ucParam, c.m_ucType, &c.m_fValue), SND_C_lEffectFail) << c.m_fValue;
    EXPECT_EQ(lowPass->GetCutoff(), 5000.0f);
    EXPECT_EQ(SetInteger(lowPass.m_p, SND_cl_LowPassEffect::E_Cutoff, 19), SND_C_lEffectFail);
    EXPECT_EQ(lowPass->SetParam(SND_cl_LowPassEffect::E_Cutoff, SND_C_ucEffectValueFloat, nullptr), SND_C_lEffectFail);

    // Nothing was marked for recomputation: a second filter with the same
    // history gives the same output.
    Owned<SND_cl_LowPassEffect> twin(&SND_fn_lCreateLowPassEffect);
    SetFloat(twin.m_p, SND_cl_LowPassEffect::E_Cutoff, 5000.0f);
    std::vector<f32> twinBefore = original;
    SND_st_FXBuffer stTwin = {0, 1, 44100, 32, twinBefore.data()};
    // The twin runs the same first block, which gives it the history lowPass has. It has not seen
    // the refused calls, so a difference in the second block could come only from them.
    twin->Process(&stTwin);
    std::vector<f32> a = original, b = original;
    stBuffer.m_pSamples = a.data();
    stTwin.m_pSamples = b.data();
    lowPass->Process(&stBuffer);
    twin->Process(&stTwin);
    EXPECT_EQ(a, b);
}

TEST_F(SND_Effects, OcclusionFilterModes)
{
    Owned<SND_cl_OcclusionFilterEffect> filter(&SND_fn_lCreateOcclusionFilterEffect);
    ASSERT_EQ(SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Gain, -12.0f), 0);
    ASSERT_EQ(SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Bandwidth, 1000.0f), 0);
    ASSERT_EQ(SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Centre, 3000.0f), 0);
    ASSERT_EQ(SetInteger(filter.m_p, SND_cl_OcclusionFilterEffect::E_Mode, 2), 0);
    // Mode 2 replaces the bandwidth of 1000 set before. The gain still reads -12 dB, yet the block
    // comes out untouched, so in this mode the gain is not applied either.
    EXPECT_EQ(filter->GetBandwidth(), 20000.0f);
    EXPECT_EQ(filter->GetGainDb(), -12.0f);
    std::vector<f32> samples = Sweep(64, 44100);
    const std::vector<f32> original = samples;
    SND_st_FXBuffer stBuffer = {0, 1, 44100, 64, samples.data()};
    filter->Process(&stBuffer);
    EXPECT_EQ(samples, original);

    EXPECT_EQ(SetInteger(filter.m_p, SND_cl_OcclusionFilterEffect::E_Mode, 4), SND_C_lEffectFail);
    // A fractional mode is refused, not rounded to 1 or 2, and the mode set before stays in force.
    EXPECT_EQ(SetFloat(filter.m_p, SND_cl_OcclusionFilterEffect::E_Mode, 1.5f), SND_C_lEffectFail);
    EXPECT_EQ(filter->GetFilterMode(), 2u);

    // Mode 1 filters and drops the gain to 0 dB; the bandwidth it was given stays.
    SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Bandwidth, 1000.0f);
    ASSERT_EQ(SetInteger(filter.m_p, SND_cl_OcclusionFilterEffect::E_Mode, 1), 0);
    EXPECT_EQ(filter->GetGainDb(), 0.0f);
    EXPECT_EQ(filter->GetBandwidth(), 1000.0f);
    // The buffer can be used again as it is: the bypassed run left it equal to original.
    filter->Process(&stBuffer);
    EXPECT_NE(samples, original);
}

TEST_F(SND_Effects, SwitchedOffAFilterPassesSamplesAndKeepsItsHistory)
{
    Owned<SND_cl_LowPassEffect> filter(&SND_fn_lCreateLowPassEffect);
    Owned<SND_cl_LowPassEffect> twin(&SND_fn_lCreateLowPassEffect);
    for (CEffect* p : {static_cast<CEffect*>(filter.m_p), static_cast<CEffect*>(twin.m_p)})
        SetFloat(p, SND_cl_LowPassEffect::E_Cutoff, 2000.0f);
    const std::vector<f32> first = Sweep(50, 44100), second = Sweep(50, 44100, 1.0), third = Sweep(50, 44100, 2.0);

    std::vector<f32> a = first, b = first;
    SND_st_FXBuffer stA = {0, 1, 44100, 50, a.data()}, stB = {0, 1, 44100, 50, b.data()};
    filter->Process(&stA);
    twin->Process(&stB);

    filter->SetActive(false);
    EXPECT_EQ(filter->GetDSPBlock(44100)->m_ulFlags & SND_C_ulDSPSwitchedOn, 0u);
    a = second;
    stA.m_pSamples = a.data();
    // Only filter sees this block. If it went into the history while switched off, the two filters
    // would differ on the third block.
    filter->Process(&stA);
    EXPECT_EQ(a, second);

    filter->SetActive(true);
    a = third;
    b = third;
    stA.m_pSamples = a.data();
    stB.m_pSamples = b.data();
    filter->Process(&stA);
    twin->Process(&stB);
    EXPECT_EQ(a, b);
}

TEST_F(SND_Effects, TheFiltersMatchTheirDoublePrecisionFormulas)
{
    constexpr u32 kFrames = 4410;
    constexpr u32 kFs = 44100;
    // The sizes are uneven on purpose. A chunk of 1 frame is shorter than the two-sample history,
    // so history has to be carried across more than one call.
    const std::vector<u32> chunks = {7, 64, 3, 129, 1, 256};
    struct Case {
        std::string m_Name;
        s32 (*m_pfnCreate)(u32, CEffect**);
        std::vector<std::pair<u8, f32>> m_First;   // parameters before the sweep
        std::vector<std::pair<u8, f32>> m_Second;  // changed half way
    };
    // Parameters are listed in the order of their ids, which the model relies on below. For the
    // band-pass, 0 is the centre, 1 the bandwidth and 2 the gain.
    const std::vector<Case> cases = {
        {"low-pass", &SND_fn_lCreateLowPassEffect, {{0, 1000.0f}, {1, -6.0f}}, {{0, 4000.0f}, {1, 3.0f}}},
        {"band-pass", &SND_fn_lCreateBandPassEffect, {{0, 2000.0f}, {1, 800.0f}, {2, -3.0f}},
         {{0, 5000.0f}, {1, 2500.0f}, {2, 0.0f}}},
    };
    for (const Case& c : cases) {
        CEffect* pEffect = nullptr;
        ASSERT_EQ(c.m_pfnCreate(0, &pEffect), 0);
        for (const auto& [ucParam, fValue] : c.m_First)
            ASSERT_EQ(SetFloat(pEffect, ucParam, fValue), 0);
        std::vector<f32> planar = Sweep(kFrames, kFs);
        const std::vector<f32> other = Sweep(kFrames, kFs, 0.7);
        planar.insert(planar.end(), other.begin(), other.end());
        const std::vector<f32> input = planar;

        // The signal is planar, so half of it is not one contiguous range. Frames 0 to 2204 of
        // channel 0 are followed by those of channel 1, which start at index 4410.
        std::vector<f32> firstHalf(planar.begin(), planar.begin() + kFrames / 2);
        firstHalf.insert(firstHalf.end(), planar.begin() + kFrames, planar.begin() + kFrames + kFrames / 2);
        ProcessInChunks(pEffect, firstHalf, 2, kFs, chunks);
        for (const auto& [ucParam, fValue] : c.m_Second)
            ASSERT_EQ(SetFloat(pEffect, ucParam, fValue), 0);
        std::vector<f32> secondHalf(planar.begin() + kFrames / 2, planar.begin() + kFrames);
        secondHalf.insert(secondHalf.end(), planar.begin() + kFrames + kFrames / 2, planar.end());
        ProcessInChunks(pEffect, secondHalf, 2, kFs, chunks);
        SND_fn_lDestroyPrivateEffect(0, pEffect);

        for (u32 ch = 0; ch < 2; ++ch) {
            // Each channel gets a fresh model, because the effect keeps a separate history per
            // channel.
            Reference ref;
            const bool bLowPass = c.m_Name == "low-pass";
            auto configure = [&](const std::vector<std::pair<u8, f32>>& params) {
                if (bLowPass)
                    ref.LowPass(kFs, params[0].second, params[1].second);
                else
                    ref.BandPass(kFs, params[1].second, params[0].second, params[2].second);
            };
            configure(c.m_First);
            f64 dWorst = 0.0;
            for (u32 i = 0; i < kFrames; ++i) {
                // Only the coefficients change here. The model's history runs on, so the effect
                // must also keep its own when parameters change.
                if (i == kFrames / 2)
                    configure(c.m_Second);
                const f64 dExpected = ref.Run(input[ch * kFrames + i]);
                // Each half is planar with 2205 frames per channel. For channel 1 and i = 2205 the
                // index into secondHalf is 2205 + 2205 - 2205 = 2205, the first sample of that
                // channel.
                const f32 fGot = i < kFrames / 2 ? firstHalf[ch * (kFrames / 2) + i]
                                                 : secondHalf[ch * (kFrames / 2) + i - kFrames / 2];
                dWorst = std::max(dWorst, std::fabs(dExpected - fGot));
            }
            // The bound allows for single precision rounding, which feeds back through the filter,
            // but not for a misplaced history or a late parameter change.
            EXPECT_LT(dWorst, 1e-5) << c.m_Name << " channel " << ch;
        }
    }
}

TEST_F(SND_Effects, ABandReachingHalfTheFrequencyOnlyAppliesTheGain)
{
    Owned<SND_cl_BandPassEffect> filter(&SND_fn_lCreateBandPassEffect);
    ASSERT_EQ(SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Centre, 4000.0f), 0);
    // 12000 Hz is more than half of 16000, where the band-pass formula no longer gives a usable
    // filter.
    ASSERT_EQ(SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Bandwidth, 12000.0f), 0);
    ASSERT_EQ(SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Gain, -12.0f), 0);
    const std::vector<f32> original = Sweep(4000, 16000);
    std::vector<f32> samples = original;
    SND_st_FXBuffer stBuffer = {0, 1, 16000, 4000, samples.data()};
    filter->Process(&stBuffer);
    // -12 dB is a factor of about 0.251, and it is the only change expected in the samples.
    const f32 fGain = std::pow(10.0f, -12.0f / 20.0f);
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_TRUE(std::isfinite(samples[i])) << i;
        ASSERT_NEAR(samples[i], original[i] * fGain, 1e-6f) << i;
    }

    // At 0 dB the same band is bypassed.
    ASSERT_EQ(SetFloat(filter.m_p, SND_cl_BandPassEffect::E_Gain, 0.0f), 0);
    // Asking for the block again after the change must show the new state without a Process call
    // in between.
    EXPECT_EQ(filter->GetDSPBlock(16000)->m_ulFlags & SND_C_ulDSPCoefficientsActive, 0u);
    samples = original;
    filter->Process(&stBuffer);
    EXPECT_EQ(samples, original);
}

TEST_F(SND_Effects, TheEmptyEffectAcceptsEverythingAndDoesNothing)
{
    const u32 ulLive = Trov::GetLiveBlockCount();
    {
        Owned<SND_cl_EmptyEffect> empty(&SND_fn_lCreateEmptyEffect);
        // Neither the id 200 nor the huge value is checked by this effect.
        EXPECT_EQ(SetFloat(empty.m_p, 200, 1.0e9f), 0);
        const SND_st_DSPBlockHeader* pHeader = empty->GetDSPBlock(44100);
        EXPECT_EQ(pHeader->m_ulFlags, 0x11u);
        EXPECT_EQ(pHeader->m_ulKind, SND_C_ulDSPEmptyKind);
        std::vector<f32> samples = Sweep(16, 44100);
        const std::vector<f32> original = samples;
        SND_st_FXBuffer stBuffer = {0, 1, 44100, 16, samples.data()};
        EXPECT_EQ(empty->Process(&stBuffer), 0);
        EXPECT_EQ(samples, original);
    }
    // Counted after the inner scope, where Owned has destroyed the effect, so its DSP block must
    // be gone too.
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

TEST_F(SND_Effects, BiquadForms)
{
    CBiquadFilter filter(0);
    SND_st_BiquadBlock* pBlock = filter.GetBlock();
    ASSERT_NE(pBlock, nullptr);
    SND_fn_vComputeLowPass(pBlock, 44100, 1000.0f, -6.0f);
    const std::vector<f32> original = Sweep(16, 44100);
    // 9 lies outside the sweep's range of 0.8, so an untouched destination is easy to tell from a
    // written one.
    std::vector<f32> source = original, destination(16, 9.0f);

    // With 1 as the fourth argument neither buffer changes: the destination keeps its 9s, and the
    // source is still found equal to original after the next call.
    SND_fn_vRunBiquad(source.data(), destination.data(), 16, 1, pBlock, 0);
    EXPECT_EQ(destination, std::vector<f32>(16, 9.0f));
    // With 2 the filtered samples go to the destination and the source is only read.
    SND_fn_vRunBiquad(source.data(), destination.data(), 16, 2, pBlock, 0);
    EXPECT_EQ(source, original);
    EXPECT_NE(destination, original);
    SND_fn_vRunBiquad(source.data(), destination.data(), 16, 2, pBlock, SND_C_ulBiquadChannels);  // no such history
    EXPECT_EQ(source, original);

    // Only the on/off bit is cleared and the coefficients stay as computed. A switched-off filter
    // must still fill the destination, here with a plain copy of the source.
    pBlock->m_stHeader.m_ulFlags &= ~SND_C_ulDSPSwitchedOn;
    SND_fn_vRunBiquad(source.data(), destination.data(), 16, 2, pBlock, 0);
    EXPECT_EQ(destination, original);
}

}  // namespace
