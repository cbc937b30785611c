// The engine's band-pass with its gate and its low-pass: parameters, the
// gate's cycle, their output against a double-precision reference of the
// coefficient formulas, and their registration and per-line use on a started
// sound module.
#include "engine/sound/snd_engine_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_path.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "engine/sound/snd_sound_folder_fixture.h"
#include "tools/lib/trov_big_writer.h"
#include "tools/lib/vusk_object_writer.h"

namespace {

// Effects go back through the engine's own destroy call instead of delete, because they were
// allocated through its memory hooks. A test's local pointers die at the end of its body, before
// TearDown releases those hooks.
struct EffectDeleter {
    void operator()(CEffect* p) const { SND_fn_lDestroyEngineEffect(0, p); }
};
using EffectPtr = std::unique_ptr<CEffect, EffectDeleter>;

// The create functions hand out the base pointer, and the cast to T is unchecked, so T must be the
// class that pfnCreate builds. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
template <class T>
std::unique_ptr<T, EffectDeleter> Make(s32 (*pfnCreate)(u32, CEffect**))
{
    CEffect* p = nullptr;
    EXPECT_EQ(pfnCreate(0, &p), 0);
    EXPECT_NE(p, nullptr);
    return std::unique_ptr<T, EffectDeleter>(static_cast<T*>(p));
}
auto MakeEq()
{
    return Make<SND_cl_EqFilterEffect>(&SND_fn_lCreateEqFilterEffect);
}
auto MakeLowPass()
{
    return Make<SND_cl_LowPassFilterEffect>(&SND_fn_lCreateLowPassFilterEffect);
}

// Returns the effect's own answer, so that a test can check a refusal as well as a success.
s32 SetFloat(CEffect& e, u8 ucParam, f32 f)
{
    return e.SetParam(ucParam, SND_C_ucEffectValueFloat, &f);
}
s32 SetInteger(CEffect& e, u8 ucParam, u32 ul)
{
    return e.SetParam(ucParam, SND_C_ucEffectValueInteger, &ul);
}

// Planar samples of one block.
void Process(CEffect& e, std::vector<f32>& samples, u8 ucChannels, u32 ulRate)
{
    // Channel c starts at sample c * m_ulFrameCount. The sample count must be a multiple of
    // ucChannels, since the division drops a remainder. The effect works in place, so the caller's
    // vector holds the output afterwards.
    SND_st_FXBuffer b = {.m_ucForm = 0,
                         .m_ucChannels = ucChannels,
                         .m_ulFrequency = ulRate,
                         .m_ulFrameCount = static_cast<u32>(samples.size() / ucChannels),
                         .m_pSamples = samples.data()};
    EXPECT_EQ(e.Process(&b), 0);
}

// With this flag clear the biquad is bypassed and the signal passes unchanged.
bool Active(const SND_st_BiquadState& s)
{
    return (s.m_stHeader.m_ulFlags & SND_C_ulDSPCoefficientsActive) != 0;
}

// The effects allocate through the sound engine's memory hooks; the tests
// hold them started, as the sound engine does, and let them go after.
class SND_EngineEffects : public ::testing::Test {
protected:
    void SetUp() override { Init(); }
    void TearDown() override { Uninit(); }
};

// ---- parameters ----

TEST_F(SND_EngineEffects, TheDefaultBandPassPassesTheSignalWhileItsGateSilencesHalfOfEachCycle)
{
    auto eq = MakeEq();
    // At 1 Hz and 48000 Hz the period is 48000, but the phase counter runs from 0 to 48000
    // inclusive before it wraps. A cycle is therefore 48001 samples: 24000 silent, then 24001
    // passed.
    constexpr u32 kCycle = 48001;
    // Three whole cycles and the start of a fourth, in a single block, so a wrap that came one
    // sample early or late would shift the later cycles and be counted below.
    std::vector<f32> samples(3 * kCycle + 100, 0.5f);
    Process(*eq, samples, 1, 48000);
    EXPECT_FALSE(Active(eq->GetFilter())) << "bandwidth 20000 at 0 dB";
    EXPECT_EQ(eq->GetGate().m_ulPeriod, 48000u);
    EXPECT_EQ(eq->GetGate().m_ulHalfPeriod, 24000u);
    u32 ulWrong = 0;
    for (u32 i = 0; i < samples.size(); ++i)
        ulWrong += samples[i] != (i % kCycle < 24000 ? 0.0f : 0.5f);
    EXPECT_EQ(ulWrong, 0u);

    // Switched off, neither filter nor gate touches the samples.
    eq->SetActive(false);
    std::vector<f32> off(1000, 0.5f);
    Process(*eq, off, 1, 48000);
    EXPECT_EQ(off, std::vector<f32>(1000, 0.5f));
}

TEST_F(SND_EngineEffects, ParametersAreClampedOrRefusedAsEachEffectDefines)
{
    // The band-pass pulls finite values into range and reports success: the gate frequency into 1
    // to 24000, the centre into 20 to 20000, the bandwidth up to at least 40. The last row lies
    // inside the range and is kept as given.
    struct Case {
        u8 ucParam;
        f32 fValue;
        f32 fStored;  // what the band-pass keeps
    } const cases[] = {
        {SND_cl_EqFilterEffect::E_GateFrequency, 30000.0f, 24000.0f},
        {SND_cl_EqFilterEffect::E_GateFrequency, 0.25f, 1.0f},
        {SND_cl_EqFilterEffect::E_Centre, 10.0f, 20.0f},
        {SND_cl_EqFilterEffect::E_Centre, 25000.0f, 20000.0f},
        {SND_cl_EqFilterEffect::E_Bandwidth, 10.0f, 40.0f},
        {SND_cl_EqFilterEffect::E_Bandwidth, 500.0f, 500.0f},
    };
    for (const Case& c : cases) {
        // A new effect for each row, so the value read back cannot be left over from an earlier
        // row.
        auto eq = MakeEq();
        EXPECT_EQ(SetFloat(*eq, c.ucParam, c.fValue), 0) << int(c.ucParam) << " " << c.fValue;
        // Any parameter other than the first two is read as the bandwidth, so a row for the gate
        // mode would need its own branch here.
        const f32 fStored = c.ucParam == SND_cl_EqFilterEffect::E_GateFrequency ? eq->GetGateFrequency()
                            : c.ucParam == SND_cl_EqFilterEffect::E_Centre     ? eq->GetCentre()
                                                                               : eq->GetBandwidth();
        EXPECT_EQ(fStored, c.fStored) << int(c.ucParam) << " " << c.fValue;
    }
    auto eq = MakeEq();
    EXPECT_EQ(SetFloat(*eq, 4, 1.0f), SND_C_lEffectFail);
    // NAN compares false against both bounds, so it is a case apart from clamping: the set is
    // refused and the default centre of 20000 stays.
    EXPECT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_Centre, NAN), SND_C_lEffectFail);
    EXPECT_EQ(eq->GetCentre(), 20000.0f);

    auto lowPass = MakeLowPass();
    // Unlike the band-pass, the low-pass refuses a value outside its range. Every pass expects the
    // same 24000, because none of the refused sets may change the stored cut-off.
    for (f32 f : {30000.0f, 0.5f, NAN}) {
        EXPECT_EQ(SetFloat(*lowPass, SND_cl_LowPassFilterEffect::E_Cutoff, f), static_cast<s32>(0x80004005u)) << f;
        EXPECT_EQ(lowPass->GetCutoff(), 24000.0f) << "not clamped, kept";
    }
    // The upper bound itself belongs to the range.
    EXPECT_EQ(SetFloat(*lowPass, SND_cl_LowPassFilterEffect::E_Cutoff, 24000.0f), 0);
    EXPECT_EQ(SetFloat(*lowPass, 1, 1000.0f), SND_C_lEffectFail);
}

TEST_F(SND_EngineEffects, TheGateModeTakesZeroOrOneAndKeepsItOtherwise)
{
    auto eq = MakeEq();
    EXPECT_EQ(SetInteger(*eq, SND_cl_EqFilterEffect::E_GateMode, 1), 0);
    // Mode 1 was set first, so the check that follows can tell a refused value that leaves the
    // mode alone from one that resets it to 0.
    EXPECT_EQ(SetInteger(*eq, SND_cl_EqFilterEffect::E_GateMode, 2), static_cast<s32>(0x80004005u));
    EXPECT_EQ(eq->GetGate().m_ulMode, 1u);
    // Through the volumetric types the mode comes as a float.
    EXPECT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_GateMode, 0.0f), 0);
    EXPECT_EQ(eq->GetGate().m_ulMode, 0u);
    // Cut to an integer, 0.5 would be the valid mode 0, which is also the mode already stored. The
    // return value is therefore what shows that fractions are refused.
    EXPECT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_GateMode, 0.5f), SND_C_lEffectFail);
    EXPECT_EQ(eq->GetGate().m_ulMode, 0u);
}

TEST_F(SND_EngineEffects, VersionChecks)
{
    auto eq = MakeEq();
    // For the band-pass the argument is output only: the 7 is overwritten with version 1.
    s32 lVersion = 7;
    EXPECT_EQ(eq->GetMode(&lVersion), 0);
    EXPECT_EQ(lVersion, 1);
    auto lowPass = MakeLowPass();
    // For the low-pass the argument is also a question: the version asked for goes in, and only 1
    // of these three is accepted.
    for (s32 l : {0, 1, 2}) {
        s32 lAsked = l;
        EXPECT_EQ(lowPass->GetMode(&lAsked), l == 1 ? 0 : SND_C_lEffectFail) << l;
    }
}

TEST_F(SND_EngineEffects, ALowPassAtOrAboveHalfTheRateStaysInactive)
{
    // The limit sits slightly below half the rate, at 0.4999375 of it as in LowPassReference. At
    // 32000 Hz that is 15998 Hz, so 15999 is inactive and 15990 active; at 22050 Hz it is about
    // 11023.6 Hz, so 11020 is still active.
    struct Case {
        u32 ulRate;
        f32 fCutoff;
        bool bActive;
    } const cases[] = {
        // At 0 dB a cut-off of 20000 Hz or more is inactive at any rate.
        {48000, 24000.0f, false}, {48000, 23997.0f, false}, {48000, 19999.0f, true},
        {32000, 16000.0f, false}, {32000, 15999.0f, false}, {32000, 15990.0f, true},
        {22050, 11025.0f, false}, {22050, 11020.0f, true},  {44100, 1000.0f, true},
    };
    for (const Case& c : cases) {
        auto lowPass = MakeLowPass();
        ASSERT_EQ(SetFloat(*lowPass, SND_cl_LowPassFilterEffect::E_Cutoff, c.fCutoff), 0);
        // The coefficients depend on the rate, which the effect learns from this call, so the flag
        // can be read only after it.
        const SND_st_DSPBlockHeader* h = lowPass->GetDSPBlock(c.ulRate);
        EXPECT_EQ(h, &lowPass->GetFilter().m_stHeader);
        EXPECT_EQ(h->m_ulKind, SND_C_ulEngineBiquadKind);
        EXPECT_EQ((h->m_ulFlags & SND_C_ulDSPCoefficientsActive) != 0, c.bActive) << c.ulRate << " " << c.fCutoff;
    }
}

TEST_F(SND_EngineEffects, OutputsAreClampedWhileTheHistoryKeepsTheTrueValues)
{
    auto lowPass = MakeLowPass();
    ASSERT_EQ(SetFloat(*lowPass, SND_cl_LowPassFilterEffect::E_Cutoff, 1000.0f), 0);
    // 400 samples at 1.5, then 400 at -1.5. At a 1000 Hz cut-off the filter settles within some
    // tens of samples, so each half has ample time to reach its input level, which lies outside
    // the output range.
    std::vector<f32> samples(400, 1.5f);
    samples.resize(800, -1.5f);
    Process(*lowPass, samples, 1, 48000);
    f32 fMax = 0.0f, fMin = 0.0f;
    for (f32 f : samples) {
        fMax = std::max(fMax, f);
        fMin = std::min(fMin, f);
    }
    EXPECT_EQ(fMax, 1.0f);
    EXPECT_EQ(fMin, -1.0f);
    // The filter has a gain of 1 at 0 Hz, so its true output settles at -1.5. Had the clamped
    // samples been fed back, the history would hold -1.0 and the recursion would run on wrong
    // values.
    EXPECT_NEAR(lowPass->GetFilter().m_afOutput[0][0], -1.5f, 1e-3f) << "settled on the unclamped input";
}

TEST_F(SND_EngineEffects, PrepareAnswersTheStateBlockAndRescalesTheGatePhase)
{
    auto eq = MakeEq();
    // 12000 samples are a quarter of the default 48000-sample period, which leaves the gate at
    // phase 12000.
    std::vector<f32> samples(12000, 0.5f);
    Process(*eq, samples, 1, 48000);
    ASSERT_EQ(eq->GetGate().m_ulPhase, 12000u);
    // Doubling the gate frequency halves the period to 24000, so the phase must become 12000 *
    // 24000 / 48000 = 6000. Left at 12000 it would jump from a quarter to half of the cycle.
    ASSERT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_GateFrequency, 2.0f), 0);
    // The default bandwidth leaves the filter inactive, so it is narrowed here to give the block
    // active coefficients to compare.
    ASSERT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_Bandwidth, 500.0f), 0);
    const SND_st_DSPBlockHeader* h = eq->GetDSPBlock(48000);
    // This check must stop the test on a mismatch, because the kind is what justifies the cast
    // below from the header to the whole state block that begins with it.
    ASSERT_EQ(h->m_ulKind, SND_C_ulEngineEqFilterKind);
    EXPECT_EQ(h->m_pBlock, h);
    const auto* pBlock = reinterpret_cast<const SND_st_EqFilterStateBlock*>(h);
    EXPECT_EQ(pBlock->m_stFilter.m_stHeader.m_ulKind, SND_C_ulEngineBiquadKind);
    EXPECT_TRUE(Active(pBlock->m_stFilter));
    EXPECT_EQ(pBlock->m_stFilter.m_fA0, eq->GetFilter().m_fA0);
    EXPECT_EQ(pBlock->m_stGate.m_stHeader.m_ulKind, SND_C_ulEngineGateKind);
    EXPECT_EQ(pBlock->m_stGate.m_ulPeriod, 24000u);
    EXPECT_EQ(pBlock->m_stGate.m_ulPhase, 6000u) << "a quarter of the cycle, as before";
}

// ---- faults ----

TEST_F(SND_EngineEffects, AGateFasterThanTheRateRunsOnAPeriodOfTwoSamples)
{
    // 8000 / 24000 truncates to a period of 0, which is raised to 2. The half period is then 1 and
    // a cycle lasts three samples: one in the first half and two in the second. Mode 0 silences
    // the first half and passes the second; mode 1 passes the first and inverts the second. Seven
    // samples show two cycles and the start of a third.
    struct Case {
        u32 ulMode;
        std::vector<f32> expected;
    } const cases[] = {
        {0, {0.0f, 0.25f, 0.25f, 0.0f, 0.25f, 0.25f, 0.0f}},
        {1, {0.25f, -0.25f, -0.25f, 0.25f, -0.25f, -0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        auto eq = MakeEq();
        ASSERT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_GateFrequency, 24000.0f), 0);
        ASSERT_EQ(SetInteger(*eq, SND_cl_EqFilterEffect::E_GateMode, c.ulMode), 0);
        std::vector<f32> samples(7, 0.25f);
        Process(*eq, samples, 1, 8000);
        EXPECT_EQ(eq->GetGate().m_ulPeriod, 2u);
        EXPECT_EQ(samples, c.expected) << "mode " << c.ulMode;
    }
}

// A stereo block is one stretch of time in two channels: both are gated
// alike, and the gate keeps its rate.
TEST_F(SND_EngineEffects, TheChannelsOfABlockAreGatedAlikeAtTheGatesRate)
{
    auto eq = MakeEq();
    ASSERT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_GateFrequency, 1000.0f), 0);  // a period of 8 at 8000 Hz
    // Six frames end inside the cycle: phases 0 to 3 are silent, 4 and 5 pass.
    constexpr u32 kFrames = 6;
    std::vector<f32> samples(2 * kFrames, 0.5f);
    Process(*eq, samples, 2, 8000);
    const std::vector<f32> expected = {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f};
    EXPECT_EQ(std::vector<f32>(samples.begin(), samples.begin() + kFrames), expected);
    EXPECT_EQ(std::vector<f32>(samples.begin() + kFrames, samples.end()), expected);
    // The phase advances once per frame, not once per sample. If it ran on from the first channel
    // into the second, that channel would start at phase 6 and open with sound, and the final
    // phase would not be 6.
    EXPECT_EQ(eq->GetGate().m_ulPhase, kFrames);
}

TEST_F(SND_EngineEffects, ChannelsBeyondEightPassUnfiltered)
{
    auto lowPass = MakeLowPass();
    ASSERT_EQ(SetFloat(*lowPass, SND_cl_LowPassFilterEffect::E_Cutoff, 1000.0f), 0);
    constexpr u32 kFrames = 64;
    std::vector<f32> samples(10 * kFrames, 0.5f);
    Process(*lowPass, samples, 10, 48000);
    // The first sample of each channel is enough. A filtered channel starts from an empty history
    // with a0 * 0.5, about 0.002 at this cut-off, while channels 8 and 9 keep exactly 0.5.
    for (u32 c = 0; c < 10; ++c)
        EXPECT_EQ(samples[c * kFrames] == 0.5f, c >= 8) << "channel " << c;
}

// ---- against a double-precision reference ----

struct Reference {
    // Coefficients of y = a0*x + a1*x1 + a2*x2 + b1*y1 + b2*y2. The feedback terms b1 and b2
    // already carry their minus sign, so they are added.
    f64 a0, a1, a2, b1, b2;
    bool bActive;
};

Reference LowPassReference(f64 fs, f64 f)
{
    const f64 r = f / fs;
    // Near half the rate the tangent below grows without bound, so the filter is bypassed there,
    // as it is from 20000 Hz up. The zero coefficients are not used, since RunReference looks at
    // bActive first.
    if (r >= 0.4999375 || f >= 20000.0)
        return {0, 0, 0, 0, 0, false};
    // A second-order Butterworth low-pass by the bilinear transform: C is the cotangent of the
    // prewarped cut-off and S gives the damping. For 1000 Hz at 48000 Hz, C is about 15.26 and a0
    // about 0.0039.
    const f64 C = 1.0 / std::tan(r * M_PI), S = std::sqrt(2.0);
    const f64 a0 = 1.0 / ((S + C) * C + 1.0);
    return {a0, 2.0 * a0, a0, (1.0 - C * C) * a0 * -2.0, -((1.0 - S * C) + C * C) * a0, true};
}

Reference BandPassReference(f64 fs, f64 fc, f64 bw)
{
    // C depends on the bandwidth alone and D on the centre alone. With a1 = 0 and a2 = -a0 the
    // filter blocks 0 Hz and half the rate, and its gain at the centre is 1. There is no bypass
    // case here, so callers must pass a tuning at which the effect's filter is active.
    const f64 C = 1.0 / std::tan(M_PI * bw / fs), D = 2.0 * std::cos(2.0 * M_PI * fc / fs);
    const f64 a0 = 1.0 / (C + 1.0);
    return {a0, 0.0, -a0, a0 * D * C, -(C - 1.0) * a0, true};
}

// The filter, then (for a period) the mode-0 gate, block by block as the
// effects run.
std::vector<f64> RunReference(const Reference& ref, const std::vector<f64>& in, u32 ulBlock, u32 ulPeriod)
{
    std::vector<f64> out(in);
    // The histories and the gate phase start at zero, as in a new effect, and live outside the
    // block loop because they carry over from block to block.
    f64 x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    u32 p = 0;
    for (size_t start = 0; start < in.size(); start += ulBlock) {
        const size_t end = std::min(in.size(), start + ulBlock);
        // An inactive filter skips the loop and leaves out as the copy of the input that the gate
        // then works on.
        for (size_t i = start; ref.bActive && i < end; ++i) {
            const f64 y = ref.a0 * in[i] + ref.a1 * x1 + ref.a2 * x2 + ref.b1 * y1 + ref.b2 * y2;
            // The older value is shifted first; in the other order both places would hold the
            // newest sample.
            x2 = x1;
            x1 = in[i];
            y2 = y1;
            // The history takes y before it is clamped, so clipping changes the output but not the
            // recursion.
            y1 = y;
            out[i] = std::clamp(y, -1.0, 1.0);
        }
        // A period of 0 means no gate, and leaving here also keeps the modulo below from dividing
        // by zero.
        if (ulPeriod == 0)
            continue;
        for (size_t i = start; i < end; ++i) {
            if (p < ulPeriod / 2)
                out[i] = 0.0;
            // The test is greater than, not equal, so p takes the values 0 to ulPeriod and a cycle
            // is ulPeriod + 1 samples long. A period of 96 repeats every 97 samples.
            if (++p > ulPeriod)
                p = 0;
        }
        // After the loop p is at most ulPeriod, so this changes it only when the block ends with p
        // equal to ulPeriod, which becomes 0. That cycle is one sample shorter, so the result
        // depends on the block size and both sides must use the same one.
        p %= ulPeriod;
    }
    return out;
}

enum class Input { Impulse, Dc, Sine };

// dFrequency matters for the sine alone. The sine and the constant stay at 0.5, within the output
// range.
std::vector<f64> MakeInput(Input e, f64 fs, f64 dFrequency, size_t n)
{
    std::vector<f64> v(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        v[i] = e == Input::Impulse ? (i == 0 ? 1.0 : 0.0)
               : e == Input::Dc    ? 0.5
                                   : 0.5 * std::sin(2.0 * M_PI * dFrequency * static_cast<f64>(i) / fs);
    return v;
}

// Runs the effect over in and returns the largest absolute error. The effect keeps state between
// blocks, so it must be newly made, and ulBlock must be the size that RunReference was given.
f64 WorstDifference(CEffect& e, const std::vector<f64>& in, const std::vector<f64>& expected, u32 ulRate,
                    u32 ulBlock)
{
    f64 dWorst = 0.0;
    for (size_t start = 0; start < in.size(); start += ulBlock) {
        const size_t end = std::min(in.size(), start + ulBlock);
        // Each block is rounded to single precision and filtered in place in its own copy, so its
        // index starts again at 0 while expected is indexed from the start of the signal.
        std::vector<f32> block(in.begin() + static_cast<std::ptrdiff_t>(start),
                               in.begin() + static_cast<std::ptrdiff_t>(end));
        Process(e, block, 1, ulRate);
        for (size_t i = start; i < end; ++i)
            dWorst = std::max(dWorst, std::abs(static_cast<f64>(block[i - start]) - expected[i]));
    }
    return dWorst;
}

TEST_F(SND_EngineEffects, FiltersFollowTheReferenceWithin1e5)
{
    // 4096 is not a multiple of 500: eight full blocks and one of 96 samples, so state is carried
    // across blocks and a short block is covered too.
    constexpr size_t kSamples = 4096;
    constexpr u32 kBlock = 500;
    for (u32 ulRate : {44100u, 48000u}) {
        const f64 fs = ulRate;
        for (Input e : {Input::Impulse, Input::Dc, Input::Sine}) {
            // New effects for each input, because the references start from empty histories.
            auto lowPass = MakeLowPass();
            ASSERT_EQ(SetFloat(*lowPass, SND_cl_LowPassFilterEffect::E_Cutoff, 1000.0f), 0);
            const std::vector<f64> lpIn = MakeInput(e, fs, 1000.0, kSamples);
            const std::vector<f64> lpOut = RunReference(LowPassReference(fs, 1000.0), lpIn, kBlock, 0);
            EXPECT_LT(WorstDifference(*lowPass, lpIn, lpOut, ulRate, kBlock), 1e-5)
                << "low-pass " << ulRate << " input " << int(e);

            // The band-pass with a 500 Hz gate of mode 0.
            auto eq = MakeEq();
            ASSERT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_Centre, 2000.0f), 0);
            ASSERT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_Bandwidth, 500.0f), 0);
            ASSERT_EQ(SetFloat(*eq, SND_cl_EqFilterEffect::E_GateFrequency, 500.0f), 0);
            const std::vector<f64> bpIn = MakeInput(e, fs, 2000.0, kSamples);
            // Truncated to whole samples as the gate's own period is: 44100 / 500 = 88.2 gives 88,
            // and 48000 / 500 gives 96.
            const u32 ulPeriod = static_cast<u32>(fs / 500.0);
            const std::vector<f64> bpOut = RunReference(BandPassReference(fs, 2000.0, 500.0), bpIn, kBlock, ulPeriod);
            EXPECT_LT(WorstDifference(*eq, bpIn, bpOut, ulRate, kBlock), 1e-5)
                << "band-pass " << ulRate << " input " << int(e);
        }
    }
}

// ---- registration and lines ----

class SND_EngineEffectLines : public kova_test::SoundFolderTest {
protected:
    void Start()
    {
        // The lines, the project and the archive must be in place before the sound module starts.
        // The ASSERTs below leave only this helper: the calling test still runs on after a
        // failure.
        LoadVolumeLines();
        WriteFile("40000000.bao", KovaTools::WriteVuskProject(KovaTools::VuskProject{}));
        KovaTools::TrovBigWriter archive(KovaTools::SoundArchiveOptions());
        archive.AddStored("BankList.dat", KovaTools::Bytes{0, 0, 0, 0});
        WriteFile("sound.big", archive.Build());
        ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
        ASSERT_EQ(g_pstSoundContext->m_ucEffectsRegistered, 1);
    }

    // Every object type that carries the engine effects' chain: a line's own
    // and the one its volumetric type plays on.
    static std::vector<SND_tdhObjectType> TypesWithChain()
    {
        std::vector<SND_tdhObjectType> types;
        // The walk takes a plain function pointer, so the lambda captures nothing and the vector
        // travels through the user pointer.
        SND_fn_vForEachObjectType(
            [](SND_tdhObjectType h, void* p) {
                const SND_st_EffectChainDescription& d = SND_fn_pGetObjectType(h)->m_stEffects;
                // The count is tested first, so the two entries are read only when they exist. The
                // order counts as well: the band-pass at 0, the low-pass at 1.
                if (d.m_aChain.GetCount() == 2 &&
                    d.m_aChain[0]->m_ulEffectId == g_pstSoundContext->m_ulEqFilterEffectId &&
                    d.m_aChain[1]->m_ulEffectId == g_pstSoundContext->m_ulLowPassEffectId)
                    static_cast<std::vector<SND_tdhObjectType>*>(p)->push_back(h);
            },
            &types);
        return types;
    }
    static const SND_st_EffectParamEntry& Entry(SND_tdhObjectType h, u32 ulEffect)
    {
        // ulEffect is the position in the chain, 0 for the band-pass and 1 for the low-pass, so h
        // must be a type that carries the chain.
        return SND_fn_pGetObjectType(h)->m_stEffects.m_aParams[ulEffect];
    }
    // The parameter's type and value bytes; type 0 when it was never set.
    static SND_st_EffectParamValue Param(SND_tdhObjectType h, u32 ulEffect, u32 ulParam)
    {
        sndCMap* pMap = Entry(h, ulEffect).m_pParams;
        // Find answers the map's head node when the key is absent. The head holds no parameter, so
        // it must be told apart before its value is read.
        sndCMapNode* pNode = pMap->Find(ulParam);
        return pNode == pMap->GetHead() ? SND_st_EffectParamValue{} : *static_cast<SND_st_EffectParamValue*>(pNode->m_pValue);
    }
    static f32 FloatOf(const SND_st_EffectParamValue& v)
    {
        f32 f = 0.0f;
        std::memcpy(&f, v.m_aucValue, sizeof f);
        return f;
    }
};

TEST_F(SND_EngineEffectLines, TheStartRegistersBothEffectsInOneChainAndTheStopTakesThemBack)
{
    EXPECT_FALSE(SND_fn_bRegisterEngineEffects(g_pstSoundContext)) << "not started";
    Start();
    SND_st_SoundContext* c = g_pstSoundContext;
    const SND_st_EffectChain* pChain = c->m_pstEffectChain;
    ASSERT_NE(pChain, nullptr);
    ASSERT_EQ(pChain->m_ulCount, 2u);
    EXPECT_EQ(pChain->m_ppEntries[c->m_ucEqFilterIndex]->m_ulEffectId, c->m_ulEqFilterEffectId);
    EXPECT_EQ(pChain->m_ppEntries[c->m_ucLowPassIndex]->m_ulEffectId, c->m_ulLowPassEffectId);
    EXPECT_EQ(c->m_ucEqFilterIndex, 0);
    EXPECT_EQ(c->m_ucLowPassIndex, 1);
    EXPECT_TRUE(CEffectManager::GetInstance().IsEffectRegistered(c->m_ulEqFilterEffectId));
    EXPECT_TRUE(CEffectManager::GetInstance().IsEffectRegistered(c->m_ulLowPassEffectId));
    // A second registration reports success but builds nothing new: the chain pointer compared
    // next is still the first one.
    EXPECT_TRUE(SND_fn_bRegisterEngineEffects(c)) << "once per start";
    EXPECT_EQ(c->m_pstEffectChain, pChain);

    // Copied before the stop, so the later check asks for the id that was registered while the
    // sound ran.
    const u32 ulEq = c->m_ulEqFilterEffectId;
    SND_fn_vStopSound(c);
    EXPECT_EQ(c->m_ucEffectsRegistered, 0);
    EXPECT_EQ(c->m_pstEffectChain, nullptr);
    EXPECT_FALSE(CEffectManager::GetInstance().IsEffectRegistered(ulEq));
    SND_fn_vApplyEffectChain(0);  // without effects: nothing
    EXPECT_TRUE(TypesWithChain().empty());
}

TEST_F(SND_EngineEffectLines, ALineGivenTheChainHasBothEffectsSwitchedOff)
{
    Start();
    EXPECT_TRUE(TypesWithChain().empty());
    SND_fn_vApplyEffectChain(1);
    const std::vector<SND_tdhObjectType> types = TypesWithChain();
    ASSERT_EQ(types.size(), 2u) << "the line's object type and its volumetric type's";
    EXPECT_NE(std::find(types.begin(), types.end(), g_pstVolumeLines->m_astLines[1].m_hObjectType), types.end());
    for (SND_tdhObjectType h : types)
        for (u32 e : {0u, 1u})
            EXPECT_EQ(Entry(h, e).m_ucActive, 0) << "type " << h << " effect " << e;
}

TEST_F(SND_EngineEffectLines, TheFiltersAreSwitchedAndTunedOnBothTypesOfALine)
{
    Start();
    SND_st_SoundContext* c = g_pstSoundContext;
    SND_fn_vSetLineEffectChain(1, c);
    const std::vector<SND_tdhObjectType> types = TypesWithChain();
    ASSERT_EQ(types.size(), 2u);
    // The arguments are line, on, gate frequency, mode, centre and bandwidth.
    // SND_fn_lSetLineEqFilter below takes the mode before the gate frequency, so the two lists are
    // easily mixed up.
    EXPECT_EQ(SND_fn_lSetLineEffectA(1, true, 5.0f, 1, 1000.0f, 300.0f), 0);
    EXPECT_EQ(SND_fn_lSetLineEffectB(1, true, 500.0f), 0);
    const SND_tdhObjectType hLine = g_pstVolumeLines->m_astLines[1].m_hObjectType;
    for (SND_tdhObjectType h : types) {
        EXPECT_EQ(Entry(h, 0).m_ucActive, 1);
        EXPECT_EQ(Entry(h, 1).m_ucActive, 1);
        EXPECT_EQ(FloatOf(Param(h, 0, SND_cl_EqFilterEffect::E_GateFrequency)), 5.0f);
        EXPECT_EQ(FloatOf(Param(h, 0, SND_cl_EqFilterEffect::E_Centre)), 1000.0f);
        EXPECT_EQ(FloatOf(Param(h, 0, SND_cl_EqFilterEffect::E_Bandwidth)), 300.0f);
        EXPECT_EQ(FloatOf(Param(h, 1, SND_cl_LowPassFilterEffect::E_Cutoff)), 500.0f);
        // The mode goes as an integer where the type takes one, else as a
        // float; the effect reads both.
        const SND_st_EffectParamValue mode = Param(h, 0, SND_cl_EqFilterEffect::E_GateMode);
        // The stored bytes are handed to a real effect with their stored type, so the check holds
        // whether the mode was kept as an integer or as a float.
        auto eq = MakeEq();
        ASSERT_EQ(eq->SetParam(SND_cl_EqFilterEffect::E_GateMode, mode.m_ucType, mode.m_aucValue), 0);
        EXPECT_EQ(eq->GetGate().m_ulMode, 1u);
        if (h == hLine) {
            EXPECT_EQ(mode.m_ucType, SND_C_ucEffectValueInteger);
        }
    }
    // The zeros passed along with off must not reach the parameters: the centre stays at 1000
    // instead of becoming 0 or the lower limit of 20. The low-pass is switched separately and
    // stays on.
    EXPECT_EQ(SND_fn_lSetLineEqFilter(1, c, 0, 0, 0.0f, 0.0f, 0.0f), 0);
    for (SND_tdhObjectType h : types) {
        EXPECT_EQ(Entry(h, 0).m_ucActive, 0);
        EXPECT_EQ(Entry(h, 1).m_ucActive, 1);
        EXPECT_EQ(FloatOf(Param(h, 0, SND_cl_EqFilterEffect::E_Centre)), 1000.0f) << "off keeps the tuning";
    }
}

TEST_F(SND_EngineEffectLines, TheLinesFormsTakeTheLinesWhoseEffectWordIsZeroAndOnlyWordsZeroToNine)
{
    struct Case {
        s32 lWord;
        bool bApplied;
    } const cases[] = {{0, true}, {9, true}, {10, false}, {-1, false}};
    for (const Case& k : cases) {
        Start();
        SND_st_VolumeLines* p = g_pstVolumeLines;
        ASSERT_GE(p->m_ucLineCount, 2);
        // Words 10 and -1 are outside the array, so the test marks word 0 in their place and its
        // own write stays in bounds. The call below still gets the unaltered lWord.
        const u32 ulWord = k.lWord >= 0 && k.lWord < 10 ? static_cast<u32>(k.lWord) : 0;
        p->m_astLines[1].m_aulEffectWords[ulWord] = 7;  // line 1 is left out
        SND_fn_vApplyEffectChainToLines(k.lWord);
        const std::vector<SND_tdhObjectType> types = TypesWithChain();
        const bool bLine0 = std::find(types.begin(), types.end(), p->m_astLines[0].m_hObjectType) != types.end();
        const bool bLine1 = std::find(types.begin(), types.end(), p->m_astLines[1].m_hObjectType) != types.end();
        EXPECT_EQ(bLine0, k.bApplied) << k.lWord;
        EXPECT_FALSE(bLine1) << k.lWord;
        SND_fn_vStopSound(g_pstSoundContext);
        // The mark is taken back so that it does not carry over into the next case.
        p->m_astLines[1].m_aulEffectWords[ulWord] = 0;
    }
}

// A mono float sine at 48000 Hz, as a voice's source hands it to the voice's
// effect path.
class SineTool : public CTool {
public:
    explicit SineTool(f32 fFrequency) : m_fFrequency(fFrequency) {}
    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        auto* pf = static_cast<f32*>(pBuffer->m_pSamples);
        // m_ulFrame runs on between calls, so the sine continues without a jump at the block
        // borders. A restart in each block would add clicks that disturb the level measurements.
        for (u32 i = 0; i < pBuffer->m_ulFrameCount; ++i, ++m_ulFrame)
            pf[i] = static_cast<f32>(0.5 * std::sin(2.0 * M_PI * m_fFrequency * m_ulFrame / 48000.0));
        *pulProduced = pBuffer->m_ulFrameCount;
        return SND_C_lToolData;
    }

private:
    f32 m_fFrequency;
    u32 m_ulFrame = 0;
};

// One second of a sine through the effect path that a voice of the line's
// object type builds from the type's chain and parameters, in 10 ms blocks.
std::vector<f32> HeardOnLine(u8 ucLine, f32 fFrequency)
{
    const SND_st_EffectChainDescription& d =
        SND_fn_pGetObjectType(g_pstVolumeLines->m_astLines[ucLine].m_hObjectType)->m_stEffects;
    SineTool* pSine = nullptr;
    EXPECT_EQ(SND_fn_lCreateTool(&pSine, SToolFormat{SND_C_ulSampleFloat, 1, 48000}, fFrequency), 0);
    std::vector<f32> out(48000);
    {
        // The path is built on pSine, so the inner scope destroys it before the tool itself is
        // destroyed. A new path for each call also starts with empty filter histories and the gate
        // at the beginning of its cycle.
        CEffectPath path;
        EXPECT_EQ(path.Build(d.m_aChain, pSine), 0);
        EXPECT_EQ(path.SetFXParams(d.m_aParams), 0);
        for (u32 b = 0; b < 100; ++b) {
            // The block points straight into out, so nothing is copied afterwards. 100 blocks of
            // 480 frames fill the 48000 samples exactly.
            SToolBuffer stBlock = {480, out.data() + 480 * b};
            u32 ulGot = 0;
            path.GetOutput(0)->Process(&stBlock, &ulGot, nullptr);
            EXPECT_EQ(ulGot, 480u);
        }
    }
    SND_fn_vDestroyTool(&pSine);
    return out;
}

// Root mean square over samples first to end - 1. The range must not be empty, since its length is
// the divisor.
f64 Rms(const std::vector<f32>& v, size_t first, size_t end)
{
    f64 d = 0.0;
    for (size_t i = first; i < end; ++i)
        d += static_cast<f64>(v[i]) * v[i];
    return std::sqrt(d / static_cast<f64>(end - first));
}

TEST_F(SND_EngineEffectLines, AVoiceOfALineHearsItsLowPassAndItsGate)
{
    Start();
    SND_st_SoundContext* c = g_pstSoundContext;
    SND_fn_vSetLineEffectChain(1, c);
    const f64 dOpen = Rms(HeardOnLine(1, 4000.0f), 0, 48000);
    EXPECT_NEAR(dOpen, 0.5 / std::sqrt(2.0), 1e-3) << "both effects start off";

    SND_fn_lSetLineLowPassFilter(1, c, 1, 500.0f);
    const std::vector<f32> low = HeardOnLine(1, 4000.0f);
    // The first 4800 samples, 100 ms, are skipped to leave out the filter's start-up. 4000 Hz lies
    // three octaves above the 500 Hz cut-off, where a second-order low-pass takes off about 36 dB,
    // so -20 leaves a wide margin.
    EXPECT_LT(20.0 * std::log10(Rms(low, 4800, 48000) / dOpen), -20.0);

    // The gate at 1 Hz, mode 0, with the band-pass left open: silent for
    // each first half second.
    SND_fn_lSetLineLowPassFilter(1, c, 0, 500.0f);
    SND_fn_lSetLineEqFilter(1, c, 1, SND_C_ulGateModeSilence, 1.0f, 1000.0f, 20000.0f);
    const std::vector<f32> gated = HeardOnLine(1, 1000.0f);
    // Exactly zero is expected because the gate writes zeros and does not fade: at 1 Hz the half
    // period is 24000 samples. The second half holds 500 whole periods of the 1000 Hz sine, so its
    // level is that of the open line.
    EXPECT_EQ(Rms(gated, 0, 24000), 0.0);
    EXPECT_NEAR(Rms(gated, 24000, 48000), 0.5 / std::sqrt(2.0), 1e-3);
}

}  // namespace
