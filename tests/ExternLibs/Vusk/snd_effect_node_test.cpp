/*
 * Runs an effect node between a scripted input and a recording effect, and checks what the node
 * hands to the effect and what it answers. Process pulls a block from the input, splits
 * interleaved samples into one block per channel, lets the effect work on them and interleaves the
 * result again. The input's answer decides whether the effect runs and whether the node counts as
 * finished. The recording effect doubles its samples and logs its calls under its creation
 * argument, so both data and control can be compared exactly.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_node.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using snd_fake::RecordingEffects;
using snd_fake::ScriptTool;

constexpr SToolFormat kStereo = {SND_C_ulSampleFloat, 2, 44100};

class SND_EffectNode : public ::testing::Test {
protected:
    // The node goes before the input it is connected to. One test also calls this by hand, after
    // which the framework calls it again, so both destroy calls must accept a pointer they have
    // already handled.
    void TearDown() override
    {
        SND_fn_vDestroyTool(&m_pNode);
        SND_fn_vDestroyTool(&m_pInput);
    }
    // The effect is attached before the input is connected, so the node is complete when the first
    // block is pulled. A failing ASSERT leaves only this helper, not the test that called it.
    void Make(std::vector<ScriptTool::Step> steps)
    {
        ASSERT_EQ(SND_fn_lCreateEffectNode(&m_pNode, kStereo), 0);
        const SND_st_EffectChainEntry stEntry = {m_Effects.m_ulId, 1};
        ASSERT_EQ(SND_fn_lCreateNodeEffect(m_pNode, &stEntry), 0);
        m_pInput = snd_fake::MakeScript(kStereo);
        m_pInput->m_Steps = std::move(steps);
        ASSERT_EQ(m_pNode->Connect(m_pInput), 0);
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    // Declared after both scopes, so it is destroyed before them. The nodes that use its effects
    // are already gone by then, because TearDown runs before any member is destroyed.
    RecordingEffects m_Effects{SND_C_lEffectLayoutPerChannel};
    TEffectNode* m_pNode = nullptr;
    ScriptTool* m_pInput = nullptr;
};

TEST_F(SND_EffectNode, SilencePassesWithTheFullCountAndNoEffect)
{
    // The step gives 0 as its second value, yet the node reports all 4 frames asked for. The block
    // has 8 floats because each frame has 2 channels.
    Make({{SND_C_lToolSilence, 0}});
    std::vector<f32> block(8);
    SToolBuffer stBuffer = {4, block.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pNode->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolSilence);
    EXPECT_EQ(ulProduced, 4u);
    EXPECT_TRUE(m_Effects.m_Log.empty());
}

TEST_F(SND_EffectNode, AStereoBlockReachesTheEffectOneBlockPerChannelAndComesBackInterleaved)
{
    Make({{SND_C_lToolData}});
    m_pInput->m_Float = {1, -1, 2, -2, 3, -3};
    m_pInput->m_bFloatInterleaved = true;
    std::vector<f32> block(6);
    SToolBuffer stBuffer = {3, block.data()};
    u32 ulProduced = 0;
    ASSERT_EQ(m_pNode->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
    EXPECT_EQ(ulProduced, 3u);
    // The three frames (1,-1), (2,-2), (3,-3) arrive as the left samples 1 2 3 followed by the
    // right samples -1 -2 -3. Doubled and interleaved again, they give 2 -2 4 -4 6 -6.
    EXPECT_EQ(m_Effects.m_LastBlock, (std::vector<f32>{1, 2, 3, -1, -2, -3}));
    EXPECT_EQ(block, (std::vector<f32>{2, -2, 4, -4, 6, -6}));
    // One entry for two channels: the effect is called once per block, not once per channel.
    EXPECT_EQ(m_Effects.m_Log, std::vector<std::string>{"1 process"});
}

TEST(SND_EffectNodeLayouts, EveryEffectGetsOneBlockPerChannelWhateverItsModeWordSays)
{
    // The built-in effects write 1 as their mode and read their request as one
    // block per channel: a stereo block handed over interleaved would filter
    // the left and right samples as one signal.
    for (const s32 lLayout : {0, 1, SND_C_lEffectLayoutPerChannel}) {
        snd_fake::SoundMemoryScope memory;
        snd_fake::UpperHalfScope upperHalf;
        RecordingEffects effects{lLayout};
        TEffectNode* pNode = nullptr;
        ASSERT_EQ(SND_fn_lCreateEffectNode(&pNode, kStereo), 0);
        const SND_st_EffectChainEntry stEntry = {effects.m_ulId, 1};
        ASSERT_EQ(SND_fn_lCreateNodeEffect(pNode, &stEntry), 0);
        ScriptTool* pInput = snd_fake::MakeScript(kStereo);
        pInput->m_Steps = {{SND_C_lToolData}};
        pInput->m_Float = {1, -1, 2, -2};
        pInput->m_bFloatInterleaved = true;
        ASSERT_EQ(pNode->Connect(pInput), 0);
        std::vector<f32> block(4);
        SToolBuffer stBuffer = {2, block.data()};
        u32 ulProduced = 0;
        EXPECT_EQ(pNode->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData) << lLayout;
        EXPECT_EQ(effects.m_LastBlock, (std::vector<f32>{1, 2, -1, -2})) << lLayout;
        EXPECT_EQ(block, (std::vector<f32>{2, -2, 4, -4})) << lLayout;
        // A plain TEST has no TearDown, so each round cleans up itself. The node must go while
        // effects, a local of the loop body, still exists.
        SND_fn_vDestroyTool(&pNode);
        SND_fn_vDestroyTool(&pInput);
    }
}

TEST_F(SND_EffectNode, AnInactiveNodeLeavesTheBlockAlone)
{
    Make({{SND_C_lToolData}});
    m_pInput->m_Float = {1, -1};
    // Switching the node off skips the effect but not the input: the samples still arrive, and the
    // log stays empty.
    m_pNode->SetActiveByte(0);
    std::vector<f32> block(2);
    SToolBuffer stBuffer = {1, block.data()};
    u32 ulProduced = 0;
    EXPECT_EQ(m_pNode->Process(&stBuffer, &ulProduced, nullptr), SND_C_lToolData);
    EXPECT_EQ(block, (std::vector<f32>{1, -1}));
    EXPECT_TRUE(m_Effects.m_Log.empty());
}

TEST_F(SND_EffectNode, AnswersFinishTheNodeOrFailIt)
{
    struct Case {
        s32 m_lInput;
        s32 m_lAnswer;
        bool m_bFinished;
        bool m_bProcessed;
    };
    // The two end answers finish the node, but their last block is still processed. The near-end
    // answer processes and goes on. An error skips the effect, and so does 12, an answer the node
    // does not know, which it turns into an error.
    const Case cases[] = {{SND_C_lToolEnd, SND_C_lToolEnd, true, true},
                          {SND_C_lToolFinished, SND_C_lToolFinished, true, true},
                          {SND_C_lToolEndNear, SND_C_lToolEndNear, false, true},
                          {SND_C_lToolError, SND_C_lToolError, false, false},
                          {12, SND_C_lToolError, false, false}};
    for (const Case& c : cases) {
        Make({{c.m_lInput, 2}});
        // The log is shared by all rounds, so an entry left from an earlier case would make an
        // error case look processed.
        m_Effects.m_Log.clear();
        std::vector<f32> block(4);
        SToolBuffer stBuffer = {2, block.data()};
        u32 ulProduced = 0;
        EXPECT_EQ(m_pNode->Process(&stBuffer, &ulProduced, nullptr), c.m_lAnswer) << c.m_lInput;
        EXPECT_EQ(m_pNode->IsFinished(), c.m_bFinished) << c.m_lInput;
        EXPECT_EQ(!m_Effects.m_Log.empty(), c.m_bProcessed) << c.m_lInput;
        // Make overwrites both pointers, so the node and input of this round have to be released
        // before the next.
        TearDown();
    }
    EXPECT_EQ(m_Effects.m_ulLive, 0u);
}

TEST_F(SND_EffectNode, AnUnregisteredEffectLeavesTheNodeWithout)
{
    ASSERT_EQ(SND_fn_lCreateEffectNode(&m_pNode, kStereo), 0);
    // The offset of 1000 gives an id that has not been handed out.
    const SND_st_EffectChainEntry stEntry = {m_Effects.m_ulId + 1000, 0};
    EXPECT_EQ(SND_fn_lCreateNodeEffect(m_pNode, &stEntry), SND_C_lEffectFail);
    EXPECT_EQ(m_pNode->GetEffect(), nullptr);
    const u32 aulRecord[2] = {SND_C_ucEffectValueFloat, 0};
    EXPECT_EQ(SND_fn_lSetNodeEffectParam(m_pNode, 0, aulRecord), SND_C_lEffectFail);
    TEffectNode* pPcm = nullptr;
    // The node works on float samples, so a 16-bit format is refused at creation. The next check
    // does the same for the channel count: a stereo node does not take a mono input.
    EXPECT_EQ(SND_fn_lCreateEffectNode(&pPcm, {SND_C_ulSamplePcm16, 2, 44100}), -1);
    EXPECT_FALSE(m_pNode->IsInputFormatCompatible({SND_C_ulSampleFloat, 1, 44100}));
}

TEST_F(SND_EffectNode, AParameterRecordReachesTheEffect)
{
    Make({});
    f32 fValue = 4.0f;
    u32 aulRecord[2] = {SND_C_ucEffectValueFloat, 0};
    // The record is made of 32-bit words, so the float goes in as its raw bits. A plain assignment
    // would convert 4.0f to the integer 4, which read back as a float is not 4.
    std::memcpy(&aulRecord[1], &fValue, sizeof fValue);
    EXPECT_EQ(SND_fn_lSetNodeEffectParam(m_pNode, 3, aulRecord), 0);
    EXPECT_EQ(m_Effects.m_Log, std::vector<std::string>{"1 set 3=4"});
}

}  // namespace
