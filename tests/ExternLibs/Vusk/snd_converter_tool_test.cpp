/*
 * Pulls frames once through a sample format converter fed by a scripted input, in both directions
 * and as a pair. The fixture joins the two tools, a test hands over a buffer descriptor, and the
 * result is read from wherever the descriptor points afterwards, which need not be the buffer
 * handed in. The last test covers the input's answers and the formats a converter accepts.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_converter_tool.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using snd_fake::ScriptTool;

constexpr SToolFormat kPcm = {SND_C_ulSamplePcm16, 2, 44100};
constexpr SToolFormat kFloat = {SND_C_ulSampleFloat, 2, 44100};

class SND_ConverterTool : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The converter goes before the input it pulls from. Make overwrites both pointers, so a
        // test that calls it repeatedly has to run this in between.
        SND_fn_vDestroyTool(&m_pConverter);
        SND_fn_vDestroyTool(&m_pInput);
    }
    void Make(const SToolFormat& stOwn, const SToolFormat& stInput, std::vector<ScriptTool::Step> steps = {})
    {
        ASSERT_EQ(SND_fn_lCreateConverterTool(&m_pConverter, stOwn), 0);
        m_pInput = snd_fake::MakeScript(stInput);
        m_pInput->m_Steps = std::move(steps);
        ASSERT_EQ(m_pConverter->Connect(m_pInput), 0);
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    CFormatConverterTool* m_pConverter = nullptr;
    ScriptTool* m_pInput = nullptr;
};

TEST_F(SND_ConverterTool, SixteenBitFramesBecomeOneFloatBlockPerChannel)
{
    Make(kFloat, kPcm);
    EXPECT_EQ(m_pConverter->GetMode(), CFormatConverterTool::E_ToFloat);
    // Interleaved left, right; the output holds every left sample, then every right one. Full
    // scale is 32767, so -32767 gives exactly -1.0.
    m_pInput->m_Pcm = {32767, -32767, 0, 16384, -1, 100};
    std::vector<s16> buffer(6);
    SToolBuffer stBuffer = {3, buffer.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pConverter->Process(&stBuffer, &ulProduced, nullptr), 0);
    EXPECT_EQ(ulProduced, 3u);
    // Six floats need 24 bytes and this buffer has 12, so the result lies elsewhere and the
    // descriptor's pointer is replaced.
    ASSERT_NE(stBuffer.m_pSamples, static_cast<void*>(buffer.data()));
    const auto* pf = static_cast<const f32*>(stBuffer.m_pSamples);
    const std::vector<f32> expected = {1.0f, 0.0f, -1.0f / 32767, -1.0f, 16384.0f / 32767, 100.0f / 32767};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(pf[i], expected[i]) << i;
}

TEST_F(SND_ConverterTool, FloatsBecomeNearestSamplesHeldAtFullScale)
{
    Make(kPcm, kFloat);
    EXPECT_EQ(m_pConverter->GetMode(), CFormatConverterTool::E_ToPcm);
    // Interleaved here; the script writes them one block per channel.
    m_pInput->m_Float = {0.5f, -0.5f, 1.5f, -1.5f, 0.1f, -1.0f, 100.0f / 32767, 1.0f};
    std::vector<f32> floats(8);
    SToolBuffer stBuffer = {4, floats.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pConverter->Process(&stBuffer, &ulProduced, nullptr), 0);
    EXPECT_EQ(ulProduced, 4u);
    const auto* ps = static_cast<const s16*>(stBuffer.m_pSamples);
    // 0.5 x 32767 = 16383.5 rounds to 16384. -1.0 scales to -32767, one above the lowest sample,
    // while -1.5 passes the range and is held at -32768.
    EXPECT_EQ(std::vector<s16>(ps, ps + 8), (std::vector<s16>{16384, -16384, 32767, -32768, 3277, -32767, 100, 32767}));
}

TEST_F(SND_ConverterTool, APairHandsTheSamplesBackIntoTheFirstBuffer)
{
    CFormatConverterTool* pToPcm = nullptr;
    Make(kFloat, kPcm);
    ASSERT_EQ(SND_fn_lCreateConverterTool(&pToPcm, kPcm), 0);
    ASSERT_EQ(pToPcm->Connect(m_pConverter), 0);
    pToPcm->SetPartner(m_pConverter);
    m_pInput->m_Pcm = {1, -2, 32767, -32768, 300, 0};
    std::vector<s16> buffer(6);
    SToolBuffer stBuffer = {3, buffer.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(pToPcm->Process(&stBuffer, &ulProduced, nullptr), 0);
    EXPECT_EQ(stBuffer.m_pSamples, static_cast<void*>(buffer.data()));
    // -32768 / 32767 x 32767 rounds back to -32768.
    EXPECT_EQ(buffer, (std::vector<s16>{1, -2, 32767, -32768, 300, 0}));
    // TearDown knows the fixture's two tools only; this one goes here, ahead of the converter it
    // pulls from.
    SND_fn_vDestroyTool(&pToPcm);
}

TEST_F(SND_ConverterTool, AnswersAndFormats)
{
    struct Case {
        s32 m_lInput;
        s32 m_lAnswer;
        bool m_bFinished;
        bool m_bConverted;
    };
    // Answers 2 and 4 still bring frames and finish the tool; 3 passes through with the
    // descriptor's pointer left alone; 9 and -2 both become -1; 6 becomes 0 and its frames are
    // converted.
    const Case cases[] = {{2, 2, true, true},  {4, 4, true, true},   {3, 3, false, false},
                          {9, -1, false, false}, {-2, -1, false, false}, {6, 6, false, true}};
    for (const Case& c : cases) {
        Make(kFloat, kPcm, {{c.m_lInput}});
        std::vector<s16> buffer(4);
        SToolBuffer stBuffer = {2, buffer.data()};
        u32 ulProduced = 0;
        EXPECT_EQ(m_pConverter->Process(&stBuffer, &ulProduced, nullptr), c.m_lAnswer) << c.m_lInput;
        EXPECT_EQ(m_pConverter->IsFinished(), c.m_bFinished) << c.m_lInput;
        EXPECT_EQ(stBuffer.m_pSamples != buffer.data(), c.m_bConverted) << c.m_lInput;
        TearDown();
    }
    CFormatConverterTool* pTool = nullptr;
    EXPECT_EQ(SND_fn_lCreateConverterTool(&pTool, {SND_C_ulSampleEncoded, 2, 44100}), -1);
    ASSERT_EQ(SND_fn_lCreateConverterTool(&pTool, kFloat), 0);
    // Channel count and rate have to equal the converter's own; the sample type may differ.
    EXPECT_FALSE(pTool->IsInputFormatCompatible({SND_C_ulSamplePcm16, 1, 44100}));
    EXPECT_FALSE(pTool->IsInputFormatCompatible({SND_C_ulSamplePcm16, 2, 22050}));
    EXPECT_TRUE(pTool->IsInputFormatCompatible(kFloat));
    EXPECT_EQ(pTool->GetMode(), CFormatConverterTool::E_None);
    SND_fn_vDestroyTool(&pTool);
}

}  // namespace
