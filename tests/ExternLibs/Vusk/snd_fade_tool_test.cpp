#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_fade_tool.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_gain_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/support/snd_fake_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Volumes from data and scripts, as the float door turns them into reals: as
// a volume (top 0 dB) and as a group offset (top +96 dB), plus the ends of a
// real that only a corrupted sum could give.
struct VolumeRow {
    const char* m_szName;
    f32 m_fDb;
};

const VolumeRow kVolumes[] = {
    {"NaN", std::numeric_limits<f32>::quiet_NaN()},
    {"PlusInfinity", std::numeric_limits<f32>::infinity()},
    {"MinusInfinity", -std::numeric_limits<f32>::infinity()},
    {"TenToTheTen", 1e10f},
    {"PlusTwentyDb", 20.0f},
    {"PlusSixDb", 6.0f},
    {"ZeroDb", 0.0f},
    {"MinusSixDb", -6.0f},
    {"MinusFortyDb", -40.0f},
};

std::vector<SndReal> RealsOf(f32 fDb)
{
    return {SND_fn_rVolumeDbToReal(fDb), SND_fn_rVolumeDbToReal(fDb, 96.0f), std::numeric_limits<SndReal>::max(),
            std::numeric_limits<SndReal>::min()};
}

// Loud alternating samples with both full-scale ends: a gain past 1.0 turns
// them over.
std::vector<s16> Loud(u32 ulSamples)
{
    std::vector<s16> loud;
    for (u32 i = 0; i < ulSamples; ++i)
        loud.push_back(static_cast<s16>(i % 2 ? -30000 : 30000));
    loud[0] = 32767;
    loud[1] = -32768;
    return loud;
}

// Every sample keeps its sign and stays within its input's size.
void ExpectHeldWithinFullScale(const std::vector<s16>& in, const std::vector<s16>& out, u32 ulFrom)
{
    u32 ulFlips = 0, ulLouder = 0;
    for (u32 i = 0; i < out.size(); ++i) {
        const s32 lIn = in[ulFrom + i];
        ulFlips += s32(out[i]) * lIn < 0;
        ulLouder += std::abs(s32(out[i])) > std::abs(lIn);
    }
    EXPECT_EQ(ulFlips, 0u);
    EXPECT_EQ(ulLouder, 0u);
}

TEST(GainTool, EveryVolumeOfTheTableIsHeldAtFullScaleWithoutTurningSamplesOver)
{
    const std::vector<s16> loud = Loud(64);
    for (const VolumeRow& row : kVolumes) {
        for (const SndReal rVolume : RealsOf(row.m_fDb)) {
            SCOPED_TRACE(testing::Message() << row.m_szName << " as " << rVolume);
            snd_fake::ScriptTool* pSource = snd_fake::MakeScript({SND_C_ulSamplePcm16, 1, 22050});
            pSource->m_Pcm = loud;
            CGainToolBase* pGain = nullptr;
            ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, {SND_C_ulSamplePcm16, 1, 22050}), 0);
            ASSERT_EQ(pGain->Connect(pSource), 0);
            pGain->SetGains(SND_C_rOne, SND_C_rOne);
            pGain->SetVolume(rVolume);
            SndReal rLeft = 0, rRight = 0;
            pGain->GetEffectiveGains(&rLeft, &rRight);
            EXPECT_GE(rLeft, 0);
            EXPECT_LE(rLeft, SND_C_rOne);
            std::vector<s16> out(loud.size(), 0);
            SToolBuffer stBuffer = {static_cast<u32>(out.size()), out.data()};
            u32 ulProduced = 0;
            EXPECT_EQ(pGain->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
            ExpectHeldWithinFullScale(loud, out, 0);
            SND_fn_vDestroyTool(&pGain);
            SND_fn_vDestroyTool(&pSource);
        }
    }
}

// A fade row: the fade tool drives the gain stage's volume from its base
// volume plus the level along the curve, toward a target of the table.
TEST(FadeTool, AFadeToAndFromEveryVolumeOfTheTableStaysWithinFullScale)
{
    constexpr u32 kBlock = 64, kBlocks = 12;
    const std::vector<s16> loud = Loud(kBlock * kBlocks);
    for (const VolumeRow& row : kVolumes) {
        for (const SndReal rVolume : RealsOf(row.m_fDb)) {
            for (const bool bAsBase : {false, true}) {
                SCOPED_TRACE(testing::Message() << row.m_szName << " as " << rVolume << (bAsBase ? " base" : " target"));
                snd_fake::ScriptTool* pSource = snd_fake::MakeScript({SND_C_ulSamplePcm16, 1, 22050});
                pSource->m_Pcm = loud;
                CGainToolBase* pGain = nullptr;
                CFadeTool* pFade = nullptr;
                ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, {SND_C_ulSamplePcm16, 1, 22050}), 0);
                ASSERT_EQ(SND_fn_lCreateFadeTool(&pFade, {SND_C_ulSamplePcm16, 1, 22050}), 0);
                ASSERT_EQ(pGain->Connect(pSource), 0);
                ASSERT_EQ(pFade->Connect(pGain), 0);
                pGain->SetGains(SND_C_rOne, SND_C_rOne);
                pFade->SetVolume(bAsBase ? rVolume : 0);
                pFade->SetLevel(bAsBase ? SND_C_rSilenceDb : 0);
                // 0.02 s at 22,050 Hz: the fade ends inside the pulls.
                pFade->StartFade(SND_C_rOne / 50, 1, bAsBase ? 0 : rVolume);
                for (u32 b = 0; b < kBlocks; ++b) {
                    std::vector<s16> out(kBlock, 0);
                    SToolBuffer stBuffer = {kBlock, out.data()};
                    u32 ulProduced = 0;
                    ASSERT_EQ(pFade->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
                    ASSERT_EQ(ulProduced, kBlock);
                    ExpectHeldWithinFullScale(loud, out, b * kBlock);
                }
                EXPECT_FALSE(pFade->IsFading());
                SND_fn_vDestroyTool(&pFade);
                SND_fn_vDestroyTool(&pGain);
                SND_fn_vDestroyTool(&pSource);
            }
        }
    }
}

// A long fade at a high rate: its frames are more than a 32-bit count holds.
// After a second of pulls it has barely begun, neither ended in a blink (a
// count wrapped to a few frames) nor at once (one wrapped below zero).
TEST(FadeTool, AFadeLongerThanA32BitCountOfFramesHasBarelyBegunAfterASecond)
{
    struct Row {
        u32 m_ulRate;
        s32 m_lSeconds;
    };
    for (const Row row : {Row{200000, 21475}, Row{100000, 30000}, Row{22050, 32767}}) {
        SCOPED_TRACE(testing::Message() << row.m_lSeconds << " s at " << row.m_ulRate << " Hz");
        const SToolFormat stFormat = {SND_C_ulSamplePcm16, 1, row.m_ulRate};
        constexpr u32 kBlock = 4096;
        snd_fake::ScriptTool* pSource = snd_fake::MakeScript(stFormat);
        pSource->m_Pcm = Loud(row.m_ulRate + kBlock);
        CGainToolBase* pGain = nullptr;
        CFadeTool* pFade = nullptr;
        ASSERT_EQ(SND_fn_lCreateGainTool(&pGain, stFormat), 0);
        ASSERT_EQ(SND_fn_lCreateFadeTool(&pFade, stFormat), 0);
        ASSERT_EQ(pGain->Connect(pSource), 0);
        ASSERT_EQ(pFade->Connect(pGain), 0);
        pFade->SetLevel(0);
        pFade->StartFade(row.m_lSeconds * SND_C_rOne, 1, SND_C_rSilenceDb);
        std::vector<s16> out(kBlock, 0);
        for (u32 ulPulled = 0; ulPulled < row.m_ulRate; ulPulled += kBlock) {
            SToolBuffer stBuffer = {kBlock, out.data()};
            u32 ulProduced = 0;
            ASSERT_EQ(pFade->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
        }
        SND_st_FadeState stState = {};
        pFade->GetState(&stState);
        EXPECT_TRUE(pFade->IsFading());
        EXPECT_GE(stState.m_rProgress, 0);
        EXPECT_LT(stState.m_rProgress, SND_C_rOne / 1000);
        // Still at the level it started from: the samples as loud as they came.
        EXPECT_GT(std::abs(s32(out[kBlock - 1])), 29000);
        SND_fn_vDestroyTool(&pFade);
        SND_fn_vDestroyTool(&pGain);
        SND_fn_vDestroyTool(&pSource);
    }
}

}  // namespace
