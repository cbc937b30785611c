/*
 * Checks the gain stage by pulling frames of scripted 16-bit samples through it and comparing them
 * with arithmetic worked out here. Each test creates a source and a gain tool of a set output
 * format, connects the two, sets gains where it needs them, and calls Process, which fills the
 * caller's buffer and reports a count. The parameterised test demands bit-exact output, so the
 * local model must choose the same rounding formula as the tool for each channel layout and block
 * length. The remaining tests cover end and silence answers, volume on top of pan gains, levels
 * above 0 dB and refused connections.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_gain_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_chain.h"
#include "ExternLibs/Vusk/support/snd_fake_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using snd_fake::ScriptTool;

// Converts to 16.16 fixed point, dropping the rest of the fraction: 0.7 becomes 45875, from
// 45875.2.
SndReal Real(f64 d)
{
    return static_cast<SndReal>(d * 65536.0);
}

// Puts the values where rounding and overflow show first, then a sine of amplitude 30000. A count
// below seven gets only the start of the edge list.
std::vector<s16> Samples(u32 ulCount)
{
    std::vector<s16> samples;
    const s16 asEdges[] = {32767, -32768, 1, -1, 0, 3, -4};
    for (u32 i = 0; i < ulCount; ++i)
        samples.push_back(i < 7 ? asEdges[i] : static_cast<s16>(30000.0 * std::sin(i * 0.61)));
    return samples;
}

// The arithmetic the gain tool's paths are fixed to.
s16 HighHalf(s16 x, s32 g)
{
    // Dropping 16 bits before shifting back by two leaves multiples of 4: 32767 at a Q14 gain of
    // 16384 gives 8191, then 32764, and -1 gives -4. Full gain is therefore not an identity on
    // this path.
    return static_cast<s16>(static_cast<u16>(((s32(x) * s32(s16(g))) >> 16) << 2));
}
s16 Shift14(s16 x, s32 g)
{
    // Keeps the low bits that HighHalf loses, but rounds down: -1 at 8192 stays -1.
    return static_cast<s16>((s32(x) * g) >> 14);
}
// Held to the 16-bit range: a full-scale sample at a gain of 1.0 comes out
// one step past it.
s16 Div16383(s16 x, s32 g)
{
    // Division truncates toward zero, so -1 at 8192 gives 0, unlike the shifts. At 16384, 32767
    // gives 32769 before the clamp.
    return static_cast<s16>(std::clamp(s32(x) * g / 16383, -32768, 32767));
}

struct GainCase {
    const char* m_szName;
    u32 m_ulInChannels, m_ulOutChannels, m_ulFrames;
    f64 m_dLeft, m_dRight;
};

// The model: which formula each output sample takes.
std::vector<s16> Model(const GainCase& c, const std::vector<s16>& in, s32 gl, s32 gr)
{
    std::vector<s16> out;
    // Samples are copied only when both gains are full. With one side lower, the full side still
    // goes through the arithmetic.
    const bool bUnity = gl == 16384 && gr == 16384;
    // Mono output scales by the left gain alone; the right one matters only to the unity test
    // above.
    if (c.m_ulInChannels == 1 && c.m_ulOutChannels == 1) {
        for (s16 x : in)
            out.push_back(bUnity ? x : Shift14(x, gl));
    } else if (c.m_ulInChannels == 1) {
        for (u32 i = 0; i < c.m_ulFrames; ++i) {
            // Whole groups of four frames take the coarser formula and the remainder the finer
            // one: of 7 frames, 0 to 3 use HighHalf and 4 to 6 use Shift14.
            const bool bVector = i < (c.m_ulFrames & ~3u);
            out.push_back(bUnity ? in[i] : bVector ? HighHalf(in[i], gl) : Shift14(in[i], gl));
            out.push_back(bUnity ? in[i] : bVector ? HighHalf(in[i], gr) : Shift14(in[i], gr));
        }
    } else {
        for (u32 i = 0; i < in.size(); ++i) {
            const s32 g = (i & 1) ? gr : gl;
            // The size in bytes decides for the entire block, with no separate remainder: 7 stereo
            // frames are 28 bytes and use the division, 9 are 36 bytes and use HighHalf
            // throughout.
            out.push_back(bUnity ? in[i] : in.size() * 2 >= 32 ? HighHalf(in[i], g) : Div16383(in[i], g));
        }
    }
    return out;
}

class GainToolTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainToolTest, WritesWhatTheFixedArithmeticGives)
{
    const GainCase& c = GetParam();
    ScriptTool* pSource = snd_fake::MakeScript({SND_C_ulSamplePcm16, c.m_ulInChannels, 22050});
    pSource->m_Pcm = Samples(c.m_ulFrames * c.m_ulInChannels);
    CGainToolBase* pGain = nullptr;
    ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, {SND_C_ulSamplePcm16, c.m_ulOutChannels, 22050}), 0);
    ASSERT_EQ(pGain->Connect(pSource), 0);
    pGain->SetGains(Real(c.m_dLeft), Real(c.m_dRight));

    // The eight spare samples hold a marker, so a write beyond the requested frames shows up in
    // the check below.
    std::vector<s16> out(c.m_ulFrames * c.m_ulOutChannels + 8, 0x5555);
    SToolBuffer stBuffer = {c.m_ulFrames, out.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(pGain->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
    EXPECT_EQ(ulProduced, c.m_ulFrames);
    // Gains above 1.0 are held at 1.0: the fixed paths would wrap past it.
    const s32 gl = std::min(Real(c.m_dLeft), SND_C_rOne) >> 2, gr = std::min(Real(c.m_dRight), SND_C_rOne) >> 2;
    // The model takes Q14 gains, which are 16.16 shifted right by two: 0.5 is 32768, then 8192,
    // while 1.25 is first held at 65536 and becomes 16384.
    const std::vector<s16> expected = Model(c, pSource->m_Pcm, gl, gr);
    EXPECT_EQ(std::vector<s16>(out.begin(), out.begin() + expected.size()), expected);
    EXPECT_EQ(out[expected.size()], 0x5555) << "wrote past the frames";
    SND_fn_vDestroyTool(&pGain);
    SND_fn_vDestroyTool(&pSource);
}

// The frame counts fall on both sides of the model's limits, so changing one can move a case to
// another formula. The names become test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Paths, GainToolTest,
    ::testing::Values(GainCase{"MonoToStereoUnity", 1, 2, 7, 1.0, 1.0},
                      GainCase{"StereoUnity", 2, 2, 9, 1.0, 1.0},
                      GainCase{"MonoUnity", 1, 1, 5, 1.0, 1.0},
                      GainCase{"MonoToStereoSevenSamples", 1, 2, 7, 0.7, 0.3},
                      GainCase{"MonoToStereoNearTwo", 1, 2, 9, 1.99, 0.01},
                      GainCase{"StereoThirtySixBytes", 2, 2, 9, 0.5, 1.25},
                      GainCase{"StereoSixtyFourBytes", 2, 2, 16, 0.8, 0.2},
                      GainCase{"StereoTwentyEightBytes", 2, 2, 7, 0.5, 1.25},
                      GainCase{"StereoTwentyEightBytesLeftFull", 2, 2, 7, 1.0, 0.5},
                      GainCase{"MonoWithGain", 1, 1, 6, 0.25, 0.9}),
    [](const auto& info) { return info.param.m_szName; });

// A mono source feeding a stereo gain stage, left at its initial gains unless a test sets them.
struct GainToolFixture : ::testing::Test {
    void SetUp() override
    {
        pSource = snd_fake::MakeScript({SND_C_ulSamplePcm16, 1, 22050});
        pSource->m_Pcm = Samples(8);
        ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, {SND_C_ulSamplePcm16, 2, 22050}), 0);
        ASSERT_EQ(pGain->Connect(pSource), 0);
    }
    void TearDown() override
    {
        SND_fn_vDestroyTool(&pGain);
        SND_fn_vDestroyTool(&pSource);
    }
    // Refills the buffer with the marker first, so samples the tool left alone can be told from
    // written ones. The answer is returned and the frame count stays in ulProduced.
    s32 Pull(u32 ulFrames)
    {
        out.assign(ulFrames * 2, 0x5555);
        SToolBuffer stBuffer = {ulFrames, out.data()};
        return pGain->Process(&stBuffer, &ulProduced, nullptr);
    }
    ScriptTool* pSource = nullptr;
    CGainToolBase* pGain = nullptr;
    std::vector<s16> out;
    u32 ulProduced = 0;
};

TEST_F(GainToolFixture, EndingAnswersStillDeliverTheirFramesAndFinish)
{
    for (const s32 lCode : {SND_C_lToolFinished, SND_C_lToolEnd}) {
        SCOPED_TRACE(lCode);
        // Rewinds the source so the second ending code meets the same three samples; the Reset
        // below likewise restarts the gain stage, which the first pass left finished.
        pSource->m_ulFramesRead = 0;
        pSource->m_Steps = {{lCode, 3}};
        pGain->Reset();
        EXPECT_EQ(Pull(4), lCode);
        EXPECT_EQ(ulProduced, 3u);
        EXPECT_EQ(out[0], 32767);
        // Third and last frame, right channel: the mono sample 1 was doubled into out[4] and
        // out[5].
        EXPECT_EQ(out[5], 1);
        EXPECT_EQ(out[6], 0x5555);
        EXPECT_TRUE(pGain->IsFinished());
    }
}

TEST_F(GainToolFixture, SilenceSetsTheCountAndWritesNothing)
{
    pSource->m_Steps = {{SND_C_lToolSilence, 0}};
    EXPECT_EQ(Pull(5), SND_C_lToolSilence);
    // The script step carries a count of 0, so the 5 is the number of frames requested.
    EXPECT_EQ(ulProduced, 5u);
    EXPECT_EQ(out, std::vector<s16>(10, 0x5555));
    EXPECT_FALSE(pGain->IsFinished());
}

TEST_F(GainToolFixture, VolumeScalesThePanGains)
{
    pGain->SetGains(Real(0.5), Real(1.0));
    pGain->SetVolume(-6 * 65536);
    Pull(4);
    const SndReal rVolume = SND_fn_lDbToReal(-6 * 65536);
    SndReal rLeft, rRight;
    pGain->GetEffectiveGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, SND_fn_rMulRealRealSnd(rVolume, Real(0.5)));
    EXPECT_EQ(rRight, SND_fn_rMulRealRealSnd(rVolume, Real(1.0)));
    EXPECT_EQ(pGain->GetLeftQ14(), rLeft >> 2);
    // The volume enters only the effective gains; the pan gains read back as they were set.
    pGain->GetGains(&rLeft, &rRight);
    EXPECT_EQ(rLeft, Real(0.5));
}

// Above 0 dB the gains would pass 1.0 and the fixed paths keep only the low
// 16 bits of each product: at +3 dB a sample of 30000 came out as -25601.
// The volume is held at full scale where the gains are made.
TEST(GainTool, VolumesAboveFullScaleClipThereInsteadOfTurningSamplesOver)
{
    const struct {
        u32 m_ulIn, m_ulOut;
        s32 m_lPan;
    } paths[] = {{1, 1, 64}, {1, 2, 64}, {1, 2, 0}, {2, 2, 64}, {2, 2, 128}};
    std::vector<s16> loud;
    for (u32 i = 0; i < 64; ++i)
        loud.push_back(static_cast<s16>(i % 2 ? -30000 : 30000));
    loud[0] = 32767;
    loud[1] = -32768;
    for (const f64 dDb : {3.0, 20.0}) {
        for (const auto& p : paths) {
            SCOPED_TRACE(testing::Message() << "+" << dDb << " dB, " << p.m_ulIn << " to " << p.m_ulOut
                                            << " channel(s), pan " << p.m_lPan);
            s32 lAngle = 0;
            SndReal rLeft, rRight, rFullLeft, rFullRight;
            SND_fn_vComputeGains(p.m_ulOut, Real(dDb), SND_C_ulPanStereo, p.m_lPan, &lAngle, &rLeft, &rRight);
            // The same pan at 0 dB is the reference: +3 and +20 dB must give exactly its gains.
            SND_fn_vComputeGains(p.m_ulOut, 0, SND_C_ulPanStereo, p.m_lPan, &lAngle, &rFullLeft, &rFullRight);
            EXPECT_EQ(rLeft, rFullLeft);
            EXPECT_EQ(rRight, rFullRight);
            EXPECT_LE(rLeft, SND_C_rOne);
            EXPECT_LE(rRight, SND_C_rOne);

            // The 64 samples are read as interleaved, so they make 64 mono frames or 32 stereo
            // ones.
            const u32 ulFrames = static_cast<u32>(loud.size()) / p.m_ulIn;
            ScriptTool* pSource = snd_fake::MakeScript({SND_C_ulSamplePcm16, p.m_ulIn, 22050});
            pSource->m_Pcm = loud;
            CGainToolBase* pGain = nullptr;
            ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, {SND_C_ulSamplePcm16, p.m_ulOut, 22050}), 0);
            ASSERT_EQ(pGain->Connect(pSource), 0);
            pGain->SetGains(rLeft, rRight);
            std::vector<s16> out(ulFrames * p.m_ulOut, 0);
            SToolBuffer stBuffer = {ulFrames, out.data()};
            u32 ulProduced = 0;
            EXPECT_EQ(pGain->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
            ASSERT_EQ(ulProduced, ulFrames);
            for (u32 i = 0; i < out.size(); ++i) {
                // From mono to stereo, outputs 2k and 2k+1 both come from input k.
                const s32 lIn = loud[p.m_ulIn == p.m_ulOut ? i : i / 2];
                // A product of zero passes, since a channel may be panned or rounded to silence.
                EXPECT_GE(s32(out[i]) * lIn, 0) << "sample " << i << " turned over";
                // Widening to 32 bits first matters for -32768, whose absolute value does not fit
                // in 16 bits.
                EXPECT_LE(std::abs(s32(out[i])), std::abs(lIn)) << "sample " << i;
            }
            SND_fn_vDestroyTool(&pGain);
            SND_fn_vDestroyTool(&pSource);
        }
    }
}

TEST(GainTool, StereoInputNeedsAStereoOutput)
{
    ScriptTool* pSource = snd_fake::MakeScript({SND_C_ulSamplePcm16, 2, 22050});
    CGainToolBase* pGain = nullptr;
    ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, {SND_C_ulSamplePcm16, 1, 22050}), 0);
    EXPECT_EQ(pGain->Connect(pSource), -1);
    SND_fn_vDestroyTool(&pGain);
    // The channels now match, leaving the sample rate as the only reason to refuse.
    ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, {SND_C_ulSamplePcm16, 2, 44100}), 0);
    EXPECT_EQ(pGain->Connect(pSource), -1) << "another frequency";
    SND_fn_vDestroyTool(&pGain);
    SND_fn_vDestroyTool(&pSource);
}

}  // namespace
