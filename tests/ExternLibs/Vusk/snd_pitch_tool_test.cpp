#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "trov/filesystem/fs_test_support.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using snd_fake::ScriptTool;

constexpr SToolFormat kOutput = {SND_C_ulSamplePcm16, 2, 44100};

SndReal Real(f64 d)
{
    return static_cast<SndReal>(d * 65536.0);
}

// Stereo frames of two unrelated waves.
std::vector<s16> Waves(u32 ulFrames)
{
    std::vector<s16> samples;
    for (u32 i = 0; i < ulFrames; ++i) {
        samples.push_back(static_cast<s16>(20000.0 * std::sin(i * 0.37)));
        samples.push_back(static_cast<s16>(31000.0 * std::cos(i * 1.91)));
    }
    return samples;
}

// Linear interpolation over the whole input stream: out = s0 + ((s1 - s0) x
// (position & 0xFFF) >> 12) at position i x step.
std::vector<s16> LinearModel(const std::vector<s16>& input, u32 ulStep, u32 ulFrames)
{
    std::vector<s16> out;
    for (u32 i = 0; i < ulFrames; ++i) {
        const u32 ulPosition = i * ulStep, k = ulPosition >> 12;
        const s32 f = static_cast<s32>(ulPosition & 0xFFF);
        for (u32 c = 0; c < 2; ++c) {
            const s32 s0 = input[2 * k + c], s1 = input[2 * (k + 1) + c];
            out.push_back(static_cast<s16>(s0 + (((s1 - s0) * f) >> 12)));
        }
    }
    return out;
}

s16 Saturate(s32 l)
{
    return static_cast<s16>(std::clamp(l, -32768, 32767));
}

// The kernels' definitions over the whole stream, per channel: linear
// interpolation, or the quarter points from halved, saturated differences.
std::vector<s16> KernelModel(const std::vector<s16>& input, u32 ulChannels, u32 ulStep, u32 ulFrames, bool bQuarters)
{
    std::vector<s16> out;
    for (u32 i = 0; i < ulFrames; ++i) {
        const u32 ulPosition = i * ulStep, k = ulPosition >> 12;
        const s32 f = static_cast<s32>(ulPosition & 0xFFF);
        for (u32 c = 0; c < ulChannels; ++c) {
            const s32 s0 = input[ulChannels * k + c], s1 = input[ulChannels * (k + 1) + c];
            if (!bQuarters) {
                out.push_back(static_cast<s16>(s0 + (((s1 - s0) * f) >> 12)));
                continue;
            }
            const s16 half = Saturate(s0 + (Saturate(s1 - s0) >> 1));
            const s16 values[4] = {static_cast<s16>(s0), Saturate(s0 + (Saturate(half - s0) >> 1)), half,
                                   Saturate(half + (Saturate(s1 - half) >> 1))};
            out.push_back(values[f >> 10]);
        }
    }
    return out;
}

// Records which kernel ran.
class SpyResampler : public CResamplerTool {
public:
    void KernelWholeStep(const s16* psIn, s16* psOut, u32 ulFrames) override
    {
        m_Kernels.push_back(22);
        CResamplerTool::KernelWholeStep(psIn, psOut, ulFrames);
    }
    void KernelFraction(const s16* psIn, s16* psOut, u32 ulFrames) override
    {
        m_Kernels.push_back(23);
        CResamplerTool::KernelFraction(psIn, psOut, ulFrames);
    }
    void KernelGeneral(const s16* psIn, s16* psOut, u32 ulFrames) override
    {
        m_Kernels.push_back(24);
        CResamplerTool::KernelGeneral(psIn, psOut, ulFrames);
    }
    std::vector<s32> m_Kernels;
};

class SND_PitchTool : public ::testing::Test {
protected:
    void TearDown() override
    {
        SND_fn_vDestroyTool(&m_pResampler);
        SND_fn_vDestroyTool(&m_pSpy);
        SND_fn_vDestroyTool(&m_pInput);
    }
    // A resampler reading a script at the given rate.
    void Make(u32 ulInputRate, std::vector<s16> samples, std::vector<ScriptTool::Step> steps = {})
    {
        ASSERT_EQ(SND_fn_lCreateResamplerTool(&m_pResampler, kOutput), 0);
        m_pInput = snd_fake::MakeScript({SND_C_ulSamplePcm16, 2, ulInputRate});
        m_pInput->m_Pcm = std::move(samples);
        m_pInput->m_Steps = std::move(steps);
        ASSERT_EQ(m_pResampler->Connect(m_pInput), 0);
    }
    s32 Pull(CTool* pTool, u32 ulFrames, std::vector<s16>* pOut, u32* pulProduced)
    {
        pOut->assign(2 * ulFrames, 0);
        SToolBuffer stBuffer = {ulFrames, pOut->data()};
        return pTool->Process(&stBuffer, pulProduced, nullptr);
    }
    // Pulls from the resampler reading a ramp (each input frame's left sample
    // its own number): every frame must be the ramp where the model's 4.12
    // position stands, which moves on by the resampler's step. The first frame
    // that is not goes to *pWrong; answers the pull's code.
    s32 PullRamp(u32 ulPull, u32 ulFrames, u64* pullPosition, std::string* pWrong)
    {
        std::vector<s16> out;
        u32 ulProduced = 0;
        const s32 lCode = Pull(m_pResampler, ulFrames, &out, &ulProduced);
        const u32 ulStep = static_cast<u32>(m_pResampler->GetStep());
        for (u32 f = 0; f < ulProduced && pWrong->empty(); ++f, *pullPosition += ulStep)
            if (out[2 * f] != static_cast<s16>(*pullPosition >> 12))
                *pWrong = "pull " + std::to_string(ulPull) + " frame " + std::to_string(f) + ": " +
                          std::to_string(out[2 * f]) + " for " + std::to_string(*pullPosition >> 12);
        return lCode;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    CResamplerTool* m_pResampler = nullptr;
    SpyResampler* m_pSpy = nullptr;
    ScriptTool* m_pInput = nullptr;
};

TEST_F(SND_PitchTool, SetPitchClampsToItsRangeWithError29)
{
    struct Case {
        f64 m_dPitch;
        s32 m_lPitch;
        bool m_bReported;
    };
    const Case cases[] = {{300.0, 128 * 4096, true}, {0.001, 33, true}, {1.5, 6144, false}, {1.0, 4096, false}};
    for (const Case& c : cases) {
        CResamplerTool* pTool = nullptr;
        ASSERT_EQ(SND_fn_lCreateResamplerTool(&pTool, kOutput), 0);
        kova_test::LogCapture log;
        // The pitch comes with each update: a 2 s play gives it 200 times,
        // and an out-of-range one is said once.
        for (u32 i = 0; i < 200; ++i) {
            EXPECT_EQ(pTool->SetPitch(Real(c.m_dPitch)) != 0, c.m_lPitch != 4096) << c.m_dPitch;
            EXPECT_EQ(pTool->GetPitch(), c.m_lPitch) << c.m_dPitch;
        }
        EXPECT_EQ(log.CountContaining("Sound error 29"), c.m_bReported ? 1u : 0u) << c.m_dPitch;
        EXPECT_EQ(log.CountContaining("outside 0.008..128; played at"), c.m_bReported ? 1u : 0u) << c.m_dPitch;
        SND_fn_vDestroyTool(&pTool);
    }
}

// Every voice of a sound is given its pitch at every update: one out of range
// is said once for the sound, naming it, however many voices play it; a tool
// playing no sound known says it once for itself. A multitrack is named by its
// editor id, a sample by its data's: the same number in both says each once.
TEST_F(SND_PitchTool, AClampedPitchIsSaidOnceForEachSoundWhateverItsVoices)
{
    struct Case {
        const char* m_szWhat;
        std::vector<u32> m_Sounds;  // of each voice; 0 for none known
        std::vector<std::string> m_Said;
        // Per voice, whose id it is: d sound data, m a multitrack, s a synth;
        // none: sounds' data.
        std::string m_Spaces = {};
    };
    const Case cases[] = {
        {"three voices of one sound", {0x3000a001, 0x3000a001, 0x3000a001}, {"for sound 0x3000a001"}},
        {"voices of two sounds",
         {0x3000a002, 0x3000a003, 0x3000a002},
         {"for sound 0x3000a002", "for sound 0x3000a003"}},
        {"two voices of none known", {0, 0}, {"played at 128.000", "played at 128.000"}},
        {"a multitrack and a sound of one number",
         {0x3000a004, 0x3000a004, 0x3000a004, 0x3000a004},
         {"for multitrack 0x3000a004", "for sound 0x3000a004"},
         "mdmd"},
        {"a synth, a multitrack and a sound of one number",
         {0x3000a005, 0x3000a005, 0x3000a005, 0x3000a005},
         {"for synth 0x3000a005", "for multitrack 0x3000a005", "for sound 0x3000a005"},
         "smds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szWhat);
        // What other tests said of these numbers is no part of this case.
        SND_fn_vForgetReports();
        kova_test::LogCapture log;
        for (size_t v = 0; v < c.m_Sounds.size(); ++v) {
            CResamplerTool* pTool = nullptr;
            ASSERT_EQ(SND_fn_lCreateResamplerTool(&pTool, kOutput), 0);
            const char cSpace = v < c.m_Spaces.size() ? c.m_Spaces[v] : 'd';
            if (cSpace == 'm')
                pTool->SetMultitrackId(c.m_Sounds[v]);
            else if (cSpace == 's')
                pTool->SetSynthId(c.m_Sounds[v]);
            else
                pTool->SetDataId(c.m_Sounds[v]);
            for (u32 i = 0; i < 100; ++i)
                pTool->SetPitch(Real(300.0));
            EXPECT_EQ(pTool->GetPitch(), 128 * 4096);
            SND_fn_vDestroyTool(&pTool);
        }
        EXPECT_EQ(log.CountContaining("outside 0.008..128; played at"), c.m_Said.size());
        for (const std::string& said : c.m_Said)
            EXPECT_EQ(log.CountContaining(said), c.m_Sounds[0] ? 1u : 2u) << said;
    }
}

TEST_F(SND_PitchTool, ARatioOfOneForwardsTheRequestUnchanged)
{
    Make(44100, Waves(64));
    std::vector<s16> out;
    u32 ulProduced = 0;
    EXPECT_EQ(Pull(m_pResampler, 50, &out, &ulProduced), 0);
    EXPECT_EQ(ulProduced, 50u);
    EXPECT_EQ(m_pInput->m_Requests, std::vector<u32>{50});
    const std::vector<s16> waves = Waves(50);
    EXPECT_EQ(out, waves);
}

TEST_F(SND_PitchTool, LinearResamplingMatchesTheModelAcrossPulls)
{
    for (const f64 dPitch : {1.0, 1.1, 0.73}) {
        const std::vector<s16> input = Waves(2000);
        Make(22050, input);
        m_pResampler->SetPitch(Real(dPitch));
        ASSERT_EQ(m_pResampler->GetFastPath(), 0);
        std::vector<s16> all, out;
        for (u32 ulFrames : {100u, 37u, 1u, 256u, 441u}) {
            u32 ulProduced = 0;
            ASSERT_EQ(Pull(m_pResampler, ulFrames, &out, &ulProduced), 0);
            ASSERT_EQ(ulProduced, ulFrames);
            all.insert(all.end(), out.begin(), out.end());
        }
        EXPECT_EQ(all, LinearModel(input, static_cast<u32>(m_pResampler->GetStep()), all.size() / 2)) << dPitch;
        TearDown();
    }
}

TEST_F(SND_PitchTool, TheKernelFollowsTheStepAndTheFastPath)
{
    struct Case {
        std::string m_Name;
        u32 m_ulInputRate;
        f64 m_dPitch;
        s32 m_lAlternative;
        s32 m_lKernel;
    };
    const Case cases[] = {{"quarter rate", 11025, 1.0, 0, 23},
                          {"half rate", 22050, 1.0, 0, 23},
                          {"double rate", 88200, 1.0, 0, 22},
                          {"half rate, alternative kernel", 22050, 1.0, 1, 24},
                          {"pitch 1.1", 22050, 1.1, 0, 24}};
    for (const Case& c : cases) {
        ASSERT_EQ(SND_fn_lCreateTool(&m_pSpy, kOutput), 0);
        m_pInput = snd_fake::MakeScript({SND_C_ulSamplePcm16, 2, c.m_ulInputRate});
        ASSERT_EQ(m_pSpy->Connect(m_pInput), 0);
        if (c.m_dPitch != 1.0)
            m_pSpy->SetPitch(Real(c.m_dPitch));
        m_pSpy->SetAlternativeKernel(c.m_lAlternative);
        std::vector<s16> out;
        u32 ulProduced = 0;
        Pull(m_pSpy, 64, &out, &ulProduced);
        EXPECT_EQ(m_pSpy->m_Kernels, std::vector<s32>{c.m_lKernel}) << c.m_Name;
        TearDown();
    }
}

TEST_F(SND_PitchTool, VectorKernelsEqualTheirDefinitionsForOneAndTwoChannels)
{
    struct Case {
        u32 m_ulInputRate;
        f64 m_dPitch;
        bool m_bQuarters;
    };
    const Case cases[] = {{11025, 1.0, true}, {22050, 1.0, true}, {22050, 1.1, false}, {32000, 1.0, false},
                          {44100, 0.37, false}, {48000, 1.9, false}};
    std::mt19937 random(11);
    // Full-scale noise with runs at the rails, where saturation shows.
    std::uniform_int_distribution<s32> sample(-32768, 32767);
    for (const u32 ulChannels : {1u, 2u})
        for (const Case& c : cases) {
            std::vector<s16> input(ulChannels * 4000);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = i % 7 < 2 ? static_cast<s16>(i % 2 ? 32767 : -32768) : static_cast<s16>(sample(random));
            CResamplerTool* pTool = nullptr;
            ASSERT_EQ(SND_fn_lCreateResamplerTool(&pTool, {SND_C_ulSamplePcm16, ulChannels, 44100}), 0);
            ScriptTool* pInput = snd_fake::MakeScript({SND_C_ulSamplePcm16, ulChannels, c.m_ulInputRate});
            pInput->m_Pcm = input;
            ASSERT_EQ(pTool->Connect(pInput), 0);
            if (c.m_dPitch != 1.0)
                pTool->SetPitch(Real(c.m_dPitch));
            std::vector<s16> all;
            for (u32 ulFrames : {301u, 5u, 2u, 640u}) {
                std::vector<s16> out(ulChannels * ulFrames);
                SToolBuffer stBuffer = {ulFrames, out.data()};
                u32 ulProduced = 0;
                ASSERT_EQ(pTool->Process(&stBuffer, &ulProduced, nullptr), 0);
                all.insert(all.end(), out.begin(), out.end());
            }
            const std::vector<s16> expected = KernelModel(input, ulChannels, static_cast<u32>(pTool->GetStep()),
                                                          static_cast<u32>(all.size() / ulChannels), c.m_bQuarters);
            EXPECT_EQ(all, expected) << ulChannels << " channels from " << c.m_ulInputRate << " at " << c.m_dPitch;
            SND_fn_vDestroyTool(&pTool);
            SND_fn_vDestroyTool(&pInput);
        }
}

TEST_F(SND_PitchTool, TheQuarterStepKernelTakesQuarterPointsOfEachPair)
{
    std::vector<s16> ramp;
    for (s16 s = 0; s < 40; ++s) {
        ramp.push_back(static_cast<s16>(s * 400));
        ramp.push_back(static_cast<s16>(-s * 400));
    }
    Make(11025, ramp);
    std::vector<s16> out;
    u32 ulProduced = 0;
    ASSERT_EQ(Pull(m_pResampler, 12, &out, &ulProduced), 0);
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_EQ(out[2 * i], static_cast<s16>(i * 100)) << i;
        EXPECT_EQ(out[2 * i + 1], static_cast<s16>(-static_cast<s32>(i) * 100)) << i;
    }
}

// Short however it is answered: "not ready", or data (a source starved
// after some frames of the pull); the frames it lacks are never rendered as
// silence.
TEST_F(SND_PitchTool, AnInputThatStopsShortGivesTheFramesItsDataCovers)
{
    for (const s32 lShort : {SND_C_lToolNotReady, SND_C_lToolData, SND_C_lToolEndNear}) {
        SCOPED_TRACE(lShort);
        TearDown();
        const std::vector<s16> input = Waves(64);
        Make(22050, input, {{lShort, 20}});
        m_pResampler->SetPitch(Real(1.1));
        std::vector<s16> out;
        u32 ulProduced = 0;
        EXPECT_EQ(Pull(m_pResampler, 100, &out, &ulProduced), lShort);
        // 20 frames at step 2253: (20 x 4096 - 0) / 2253 = 36, less one.
        EXPECT_EQ(ulProduced, 35u);
        out.resize(2 * ulProduced);
        EXPECT_EQ(out, LinearModel(input, 2253, 35));
    }
}

// A source of its frames that ends with its last one.
class EndingSource : public ScriptTool {
public:
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        const u32 ulLeft = static_cast<u32>(m_Pcm.size() / 2) - m_ulFramesRead;
        const u32 ulFrames = std::min(ulLeft, pBuffer->m_ulFrameCount);
        std::copy_n(m_Pcm.begin() + 2 * m_ulFramesRead, 2 * ulFrames, static_cast<s16*>(pBuffer->m_pSamples));
        m_ulFramesRead += ulFrames;
        *pulProduced = ulFrames;
        return ulFrames == ulLeft ? SND_C_lToolEnd : SND_C_lToolData;
    }
};

// A sample at 200 kHz played at 44.1 kHz, pulled as the mixer pulls: its
// end goes as far as its data (an output frame for every position within
// it, the last leading towards the silence after it), whatever the length's
// remainder. Its sine ends a sample before a zero crossing: no step at the
// end, into the silence, is larger than the sine's own.
TEST_F(SND_PitchTool, AResampledEndGoesAsFarAsItsData)
{
    u32 ulCalls = 0;
    for (const u32 ulFrames : {2050u, 2051u, 2053u, 9050u, 9051u, 9070u}) {
        SCOPED_TRACE(ulFrames);
        std::vector<s16> input;
        for (u32 f = 0; f < ulFrames; ++f) {
            const s16 s = static_cast<s16>(
                std::lrint(12000.0 * std::sin(2.0 * M_PI * 5000.0 * (f64(f) - f64(ulFrames)) / 200000.0)));
            input.push_back(s);
            input.push_back(s);
        }
        ASSERT_EQ(SND_fn_lCreateResamplerTool(&m_pResampler, kOutput), 0);
        EndingSource* pSource = nullptr;
        ASSERT_EQ(SND_fn_lCreateTool(&pSource, SToolFormat{SND_C_ulSamplePcm16, 2, 200000}), 0);
        m_pInput = pSource;
        m_pInput->m_Pcm = input;
        ASSERT_EQ(m_pResampler->Connect(m_pInput), 0);
        std::vector<s16> all, out;
        s32 lCode = SND_C_lToolData;
        for (u32 i = 0; i < 100 && lCode == SND_C_lToolData; ++i) {
            u32 ulProduced = 0;
            lCode = Pull(m_pResampler, 441, &out, &ulProduced);
            ++ulCalls;
            all.insert(all.end(), out.begin(), out.begin() + 2 * std::min(ulProduced, 441u));
        }
        ASSERT_EQ(lCode, SND_C_lToolEnd);
        const u32 ulStep = static_cast<u32>(m_pResampler->GetStep());
        EXPECT_EQ(all.size() / 2, (u64(ulFrames) * 4096 - 1) / ulStep + 1);
        all.push_back(0);  // the silence after the end
        all.push_back(0);
        const s32 lOwn = static_cast<s32>(std::ceil(12000.0 * 2.0 * M_PI * 5000.0 / 44100.0));
        s32 lEnd = 0;
        for (size_t f = all.size() / 2 - 20; f < all.size() / 2; ++f)
            lEnd = std::max(lEnd, std::abs(s32(all[2 * f]) - s32(all[2 * f - 2])));
        EXPECT_LE(lEnd, lOwn);
        TearDown();
        m_pResampler = nullptr;
        m_pInput = nullptr;
    }
    std::printf("resampled ends: %u pulls\n", ulCalls);
}

TEST_F(SND_PitchTool, ARequestItsScratchCannotHoldAnswersMinusOne)
{
    Make(22050, {});
    m_pResampler->SetPitch(Real(100.0));
    s16 sUnused = 0;
    SToolBuffer stBuffer = {0x01000000u, &sUnused};
    u32 ulProduced = 5;
    EXPECT_EQ(m_pResampler->Process(&stBuffer, &ulProduced, nullptr), -1);
    EXPECT_EQ(ulProduced, 0u);
    EXPECT_TRUE(m_pInput->m_Requests.empty());
}

// Far below the output's rate the 4.12 step is 0: no input would ever be
// read and the voice would play silence for good. It finishes instead.
TEST_F(SND_PitchTool, AStepOfZeroFinishes)
{
    Make(10, Waves(64));
    std::vector<s16> out;
    u32 ulProduced = 7;
    EXPECT_EQ(Pull(m_pResampler, 100, &out, &ulProduced), SND_C_lToolFinished);
    EXPECT_EQ(ulProduced, 0u);
    EXPECT_TRUE(m_pResampler->IsFinished());
    EXPECT_TRUE(m_pInput->m_Requests.empty());
}

TEST_F(SND_PitchTool, SilencePassesWithTheRequestedCount)
{
    Make(22050, Waves(64), {{SND_C_lToolSilence, 0}});
    std::vector<s16> out;
    u32 ulProduced = 0;
    EXPECT_EQ(Pull(m_pResampler, 100, &out, &ulProduced), SND_C_lToolSilence);
    EXPECT_EQ(ulProduced, 100u);
}

TEST_F(SND_PitchTool, OneInputWhoseRateSetsTheRatioAndTheFastPath)
{
    CResamplerTool* pTool = nullptr;
    ASSERT_EQ(SND_fn_lCreateResamplerTool(&pTool, kOutput), 0);
    EXPECT_EQ(pTool->GetTime(), -1.0f);
    Make(22050, {});
    EXPECT_EQ(m_pResampler->GetRatio(), SND_C_rOne / 2);
    EXPECT_EQ(m_pResampler->GetStep(), 2048);
    EXPECT_EQ(m_pResampler->SetFastPath(1), 1);
    EXPECT_EQ(m_pResampler->Connect(m_pInput), -1);
    ScriptTool* pMono = snd_fake::MakeScript({SND_C_ulSamplePcm16, 1, 22050});
    EXPECT_EQ(pTool->Connect(pMono), -1);
    SND_fn_vDestroyTool(&pMono);
    m_pResampler->SetPitch(Real(1.1));
    EXPECT_EQ(m_pResampler->SetFastPath(1), 0);
    EXPECT_EQ(m_pResampler->SetFastPath(7), 1);
    EXPECT_EQ(m_pResampler->GetFastPath(), 7);
    SND_fn_vDestroyTool(&pTool);
}

}  // namespace

namespace {

// Gives as many frames as asked, for ever.
class EndlessSource : public ScriptTool {
public:
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool*) override
    {
        std::fill_n(static_cast<s16*>(pBuffer->m_pSamples), 2 * u64(pBuffer->m_ulFrameCount), s16(0));
        *pulProduced = pBuffer->m_ulFrameCount;
        return SND_C_lToolData;
    }
};

}  // namespace

// Two resamplers of exact steps, one reading 48 kHz and one 24 kHz, pulled
// alike at one pitch history: what each has read stays on one time line
// (the 48 kHz one twice the other's, within what each reads ahead), however
// long the history and whatever its pitches. A step rounded once per rate
// parts them by a little every frame, for good. So for one reading at the
// output's own rate, which passes its input as it is at pitch 1: a pitch
// going through 1 and back moves it off the time line by the part of a frame
// its position was past the frames read, at each crossing, unless the step of
// one frame keeps that position.
TEST_F(SND_PitchTool, ExactStepsKeepInputsOfOtherRatesOnOneTimeLine)
{
    struct Row {
        const char* m_szName;
        std::vector<f64> m_Pitches;  // one a pull, in turn
        u32 m_ulPulls;
        u32 m_ulRate = 48000;  // the other reads half of it
    };
    const Row rows[] = {
        {"held 0.61", {0.61}, 1000},
        {"the least pitch", {0.008}, 1000},
        {"the largest pitch", {128.0}, 40},
        {"bent", {1.0, 1.37, 0.61, 2.3, 0.5, 1.0, 0.9, 1.6}, 1000},
        {"a rate step of one frame", {44100.0 / 48000.0}, 1000},
        {"the output's rate, held 1", {1.0}, 1000, 44100},
        {"the output's rate, bent", {1.0, 1.37, 0.61, 2.3, 0.5, 1.0, 0.9, 1.6}, 1000, 44100},
        {"the output's rate, through 1 and back", {1.0, 0.73, 1.0, 1.21}, 1000, 44100},
    };
    const u32 aulPullFrames[] = {441, 256, 17, 1, 440};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        CResamplerTool* apTools[2] = {};
        EndlessSource* apSources[2] = {};
        const u32 aulRates[2] = {row.m_ulRate, row.m_ulRate / 2};
        for (u32 t = 0; t < 2; ++t) {
            ASSERT_EQ(SND_fn_lCreateResamplerTool(&apTools[t], kOutput), 0);
            ASSERT_EQ(SND_fn_lCreateTool(&apSources[t], SToolFormat{SND_C_ulSamplePcm16, 2, aulRates[t]}), 0);
            apTools[t]->SetExactSteps(true);
            ASSERT_EQ(apTools[t]->Connect(apSources[t]), 0);
        }
        std::vector<s16> out;
        s64 llWorst = 0;
        for (u32 p = 0; p < row.m_ulPulls; ++p) {
            const u32 ulFrames = aulPullFrames[p % std::size(aulPullFrames)];
            for (u32 t = 0; t < 2; ++t) {
                apTools[t]->SetPitch(Real(row.m_Pitches[p % row.m_Pitches.size()]));
                u32 ulProduced = 0;
                ASSERT_EQ(Pull(apTools[t], ulFrames, &out, &ulProduced), SND_C_lToolData);
                ASSERT_EQ(ulProduced, ulFrames);
            }
            const s64 llApart =
                s64(apTools[0]->GetInputFrames()) - 2 * s64(apTools[1]->GetInputFrames());
            llWorst = std::max(llWorst, std::abs(llApart));
        }
        // Each reads up to two frames past its position, the 24 kHz one's
        // counting twice.
        EXPECT_LE(llWorst, 6) << "frames of the faster input apart at most";
        for (u32 t = 0; t < 2; ++t) {
            SND_fn_vDestroyTool(&apTools[t]);
            SND_fn_vDestroyTool(&apSources[t]);
        }
    }
}

// A resampler of exact steps reading a ramp (each frame's value its index)
// at the output's rate, its pitches going through 1 and back, its input now
// and then not ready with fewer frames than asked: each output frame is the
// input at the position the steps taken so far reach, none skipped or said
// twice, whether the input ran short at a step of one frame or another.
TEST_F(SND_PitchTool, ExactStepsKeepTheTimeLineThroughInputsThatRunShort)
{
    struct Row {
        const char* m_szName;
        std::vector<f64> m_Pitches;  // one a pull, in turn
        std::vector<ScriptTool::Step> m_Steps;
    };
    const Row rows[] = {
        {"through 1 and back, never short", {1.0, 1.37, 1.0, 0.73, 1.0}, {}},
        {"short at 1, never bent", {1.0}, {{SND_C_lToolData}, {SND_C_lToolNotReady, 10}, {SND_C_lToolData}}},
        {"short at 2, held",
         {2.0},
         {{SND_C_lToolData}, {SND_C_lToolNotReady, 10}, {SND_C_lToolData}}},
        {"short at 1.37, held",
         {1.37},
         {{SND_C_lToolData}, {SND_C_lToolNotReady, 10}, {SND_C_lToolData}}},
        {"short at 1 after a bend",
         {1.37, 1.0, 1.0, 1.0},
         {{SND_C_lToolData}, {SND_C_lToolData}, {SND_C_lToolNotReady, 10}, {SND_C_lToolData}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        std::vector<s16> ramp;
        for (u32 i = 0; i < 20000; ++i)
            ramp.insert(ramp.end(), {static_cast<s16>(i), static_cast<s16>(i)});
        Make(44100, ramp, row.m_Steps);
        m_pResampler->SetExactSteps(true);
        u64 ullPosition = 0;  // 4.12, of the model
        std::string wrong;
        for (u32 p = 0; p < 12 && wrong.empty(); ++p) {
            m_pResampler->SetPitch(Real(row.m_Pitches[std::min<size_t>(p, row.m_Pitches.size() - 1)]));
            PullRamp(p, 64, &ullPosition, &wrong);
        }
        EXPECT_EQ(wrong, "");
        SND_fn_vDestroyTool(&m_pResampler);
        SND_fn_vDestroyTool(&m_pInput);
    }
}

// Short reads one door over: a read of one frame or none, exact steps off,
// a pitch changed right after the short read. The ramp's value is its frame
// index, so every output frame must be the input at the position the steps
// taken so far reach.
TEST_F(SND_PitchTool, ShortReadsOfNoneOrOneFrameKeepTheTimeLine)
{
    struct Row {
        const char* m_szName;
        bool m_bExact;
        std::vector<f64> m_Pitches;  // one a pull, in turn
        std::vector<ScriptTool::Step> m_Steps;
    };
    using S = ScriptTool::Step;
    const Row rows[] = {
        {"exact, one frame at 1.37", true, {1.37}, {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 1}, S{SND_C_lToolData}}},
        {"exact, no frame at 1.37", true, {1.37}, {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 0}, S{SND_C_lToolData}}},
        {"exact, one frame at 3.5", true, {3.5}, {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 1}, S{SND_C_lToolData}}},
        {"exact, one frame at 0.3", true, {0.3}, {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 1}, S{SND_C_lToolData}}},
        {"exact, one frame twice at 1.37", true, {1.37},
         {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 1}, S{SND_C_lToolNotReady, 1}, S{SND_C_lToolData}}},
        {"exact, bent right after a short read", true, {1.37, 1.37, 0.61, 2.2},
         {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 10}, S{SND_C_lToolData}}},
        {"exact, short first pull", true, {1.37}, {S{SND_C_lToolNotReady, 1}, S{SND_C_lToolData}}},
        {"exact, short at 1 first pull", true, {1.0}, {S{SND_C_lToolNotReady, 1}, S{SND_C_lToolData}}},
        {"not exact, short at 1.37", false, {1.37}, {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 10}, S{SND_C_lToolData}}},
        {"not exact, one frame at 1.37", false, {1.37},
         {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 1}, S{SND_C_lToolData}}},
        {"not exact, bent right after a short read", false, {1.37, 1.37, 0.61},
         {S{SND_C_lToolData}, S{SND_C_lToolNotReady, 10}, S{SND_C_lToolData}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        std::vector<s16> ramp;
        for (u32 i = 0; i < 20000; ++i)
            ramp.insert(ramp.end(), {static_cast<s16>(i), static_cast<s16>(i)});
        Make(44100, ramp, row.m_Steps);
        m_pResampler->SetExactSteps(row.m_bExact);
        u64 ullPosition = 0;  // 4.12, of the model
        std::string wrong;
        for (u32 p = 0; p < 12 && wrong.empty(); ++p) {
            m_pResampler->SetPitch(Real(row.m_Pitches[std::min<size_t>(p, row.m_Pitches.size() - 1)]));
            PullRamp(p, 64, &ullPosition, &wrong);
        }
        EXPECT_EQ(wrong, "");
        SND_fn_vDestroyTool(&m_pResampler);
        SND_fn_vDestroyTool(&m_pInput);
    }
}

namespace {

// One lap of a loop: its frames go on the values of the lap before, and it
// runs short once, at the call given, with so many frames.
class LapScript : public ScriptTool {
public:
    s32 Process(SToolBuffer* pBuffer, u32* pulProduced, CTool* pCaller) override
    {
        const u32 ulLeft = m_ulLapFrames - m_ulFramesRead;
        const bool bShort = m_ulCalls == m_ulShortCall;
        const bool bEnd = !bShort && pBuffer->m_ulFrameCount >= ulLeft;
        m_Steps = {Step{bShort ? SND_C_lToolNotReady : bEnd ? SND_C_lToolEnd : SND_C_lToolData,
                        bShort ? std::min(m_ulShortFrames, ulLeft) : bEnd ? ulLeft : kAll}};
        m_Requests.clear();
        ++m_ulCalls;
        return ScriptTool::Process(pBuffer, pulProduced, pCaller);
    }
    u32 m_ulLapFrames = 0;
    u32 m_ulShortCall = ~0u;
    u32 m_ulShortFrames = 0;
    u32 m_ulCalls = 0;
};

}  // namespace

// Laps joined at their seams, each read short once (none, one or some
// frames) near its start or just before its end: the ramp goes on across
// every seam and every short read, each output frame the input at the
// position the steps so far reach.
TEST_F(SND_PitchTool, LoopSeamsKeepTheTimeLineThroughShortReads)
{
    struct Row {
        bool m_bExact;
        f64 m_dPitch;
        u32 m_ulShortCall;
        u32 m_ulShortFrames;
    };
    const Row rows[] = {
        {true, 1.37, 1, 1}, {true, 1.37, 1, 0},  {true, 0.61, 1, 1},  {true, 2.0, 1, 10},  {true, 1.0, 1, 1},
        {false, 1.37, 1, 1}, {false, 0.61, 2, 1}, {false, 3.3, 1, 1}, {true, 1.37, 4, 1}, {true, 0.61, 8, 1},
    };
    constexpr u32 kLap = 300;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.m_bExact ? "exact" : "rounded") + " at " + std::to_string(row.m_dPitch) +
                     ", short at call " + std::to_string(row.m_ulShortCall) + " with " +
                     std::to_string(row.m_ulShortFrames));
        ASSERT_EQ(SND_fn_lCreateResamplerTool(&m_pResampler, kOutput), 0);
        m_pResampler->SetLoopSeams(true);
        m_pResampler->SetExactSteps(row.m_bExact);
        const auto lap = [&](u32 ulLap) {
            LapScript* pLap = nullptr;
            EXPECT_EQ(SND_fn_lCreateTool(&pLap, SToolFormat{SND_C_ulSamplePcm16, 2, 44100}), 0);
            for (u32 i = 0; i < kLap; ++i)
                pLap->m_Pcm.insert(pLap->m_Pcm.end(), {static_cast<s16>(ulLap * kLap + i), 0});
            pLap->m_ulLapFrames = kLap;
            pLap->m_ulShortCall = row.m_ulShortCall;
            pLap->m_ulShortFrames = row.m_ulShortFrames;
            return pLap;
        };
        std::vector<LapScript*> laps = {lap(0)};
        ASSERT_EQ(m_pResampler->Connect(laps.back()), 0);
        m_pResampler->SetPitch(Real(row.m_dPitch));
        u64 ullPosition = 0;
        std::string wrong;
        for (u32 p = 0; p < 60 && laps.size() < 6 && wrong.empty(); ++p) {
            const s32 lCode = PullRamp(p, 64, &ullPosition, &wrong);
            if (lCode == SND_C_lToolEnd) {
                m_pResampler->Disconnect(0);
                laps.push_back(lap(static_cast<u32>(laps.size())));
                ASSERT_EQ(m_pResampler->Connect(laps.back()), 0);
                m_pResampler->SetPitch(Real(row.m_dPitch));
            }
        }
        EXPECT_EQ(wrong, "");
        EXPECT_GE(laps.size(), 3u) << "laps reached";
        SND_fn_vDestroyTool(&m_pResampler);
        for (LapScript* pLap : laps)
            SND_fn_vDestroyTool(&pLap);
    }
}

// A seek beneath the resampler, or an input connected anew without loop
// seams, starts a new time line: the outputs after it are the ramp's from the
// frame sought, whether the old input had ended with every frame asked (that
// end no longer holds) or was mid-play (no frame kept and no phase from
// before is mixed in).
TEST_F(SND_PitchTool, AnInputSoughtBackAfterItsEndIsReadAgain)
{
    std::vector<s16> ramp;
    for (u32 i = 0; i < 4000; ++i)
        ramp.insert(ramp.end(), {static_cast<s16>(i), static_cast<s16>(i)});
    constexpr u32 kRate = 44100;
    struct Row {
        const char* m_szName;
        bool m_bEndFirst;      // the first pull's input answers End with every frame
        bool m_bReconnect;     // a new input from the ramp's start, else a seek
        SndReal m_rSeek;
        bool m_bExactSteps;
    };
    const Row rows[] = {
        {"sought back after its end", true, false, 0, false},
        {"sought back after its end, exact steps", true, false, 0, true},
        {"sought ahead mid-play", false, false, SND_C_rOne / 32, false},
        {"sought back mid-play, exact steps", false, false, SND_C_rOne / 512, true},
        {"connected anew after its end", true, true, 0, false},
        {"connected anew mid-play", false, true, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        Make(kRate, ramp, row.m_bEndFirst ? std::vector<ScriptTool::Step>{{SND_C_lToolEnd}}
                                          : std::vector<ScriptTool::Step>{});
        m_pResampler->SetExactSteps(row.m_bExactSteps);
        m_pResampler->SetPitch(Real(1.37));
        std::vector<s16> out;
        u32 ulProduced = 0;
        for (u32 p = 0; p < (row.m_bEndFirst ? 1u : 3u); ++p)
            ASSERT_EQ(Pull(m_pResampler, 61, &out, &ulProduced), SND_C_lToolData);
        ASSERT_EQ(ulProduced, 61u);
        u32 ulFrom = 0;
        ScriptTool* pNext = nullptr;
        if (row.m_bReconnect) {
            pNext = snd_fake::MakeScript({SND_C_ulSamplePcm16, 2, kRate});
            pNext->m_Pcm = ramp;
            ASSERT_EQ(m_pResampler->Disconnect(0), 1);
            ASSERT_EQ(m_pResampler->Connect(pNext), 0);
        } else {
            m_pInput->m_Steps.clear();
            m_pResampler->SeekTime(row.m_rSeek);
            ulFrom = m_pInput->m_ulFramesRead;
        }
        const u32 ulStep = static_cast<u32>(m_pResampler->GetStep());
        const std::vector<s16> model =
            LinearModel(std::vector<s16>(ramp.begin() + 2 * ulFrom, ramp.end()), ulStep, 4 * 64);
        std::vector<s16> heard;
        for (u32 p = 0; p < 4; ++p) {
            EXPECT_EQ(Pull(m_pResampler, 64, &out, &ulProduced), SND_C_lToolData) << "pull " << p;
            heard.insert(heard.end(), out.begin(), out.begin() + 2 * ulProduced);
        }
        EXPECT_EQ(heard.size(), model.size());
        std::string wrong;
        for (size_t i = 0; i < std::min(heard.size(), model.size()) && wrong.empty(); i += 2)
            if (heard[i] != model[i])
                wrong = "output frame " + std::to_string(i / 2) + ": " + std::to_string(heard[i]) + " for " +
                        std::to_string(model[i]);
        EXPECT_EQ(wrong, "") << "from input frame " << ulFrom;
        SND_fn_vDestroyTool(&m_pResampler);
        SND_fn_vDestroyTool(&m_pInput);
        SND_fn_vDestroyTool(&pNext);
    }
}

// Pulls of any size, pitches changing between them and inputs running short
// by any amount, drawn from a fixed seed: the ramp is read on one time line.
TEST_F(SND_PitchTool, RandomShortReadsPullsAndPitchesKeepTheTimeLine)
{
    for (const bool bExact : {true, false}) {
        for (u32 ulSeed = 1; ulSeed <= 40; ++ulSeed) {
            SCOPED_TRACE(std::string(bExact ? "exact" : "rounded") + ", seed " + std::to_string(ulSeed));
            std::mt19937 random(ulSeed);
            std::vector<ScriptTool::Step> steps;
            for (u32 i = 0; i < 400; ++i) {
                const u32 r = random() % 10;
                steps.push_back(r < 6 ? ScriptTool::Step{SND_C_lToolData}
                                      : ScriptTool::Step{SND_C_lToolNotReady, std::vector<u32>{0, 1, 2, 7}[r - 6]});
            }
            std::vector<s16> ramp;
            for (u32 i = 0; i < 30000; ++i)
                ramp.insert(ramp.end(), {static_cast<s16>(i), static_cast<s16>(i)});
            Make(44100, ramp, steps);
            m_pResampler->SetExactSteps(bExact);
            const std::vector<f64> pitches = bExact ? std::vector<f64>{1.0, 1.37, 0.61, 2.0, 0.3, 3.1}
                                                    : std::vector<f64>{1.37, 0.61, 2.5, 0.3, 3.1};
            u64 ullPosition = 0;
            std::string wrong;
            for (u32 p = 0; p < 200 && wrong.empty(); ++p) {
                if (random() % 4 == 0)
                    m_pResampler->SetPitch(Real(pitches[random() % pitches.size()]));
                PullRamp(p, 1 + random() % 80, &ullPosition, &wrong);
            }
            EXPECT_EQ(wrong, "");
            SND_fn_vDestroyTool(&m_pResampler);
            SND_fn_vDestroyTool(&m_pInput);
        }
    }
}
