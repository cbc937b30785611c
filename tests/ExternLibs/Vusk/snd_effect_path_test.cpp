/*
 * Builds effect paths from chains of recording effects and checks how the nodes are linked, fed
 * with parameters and released. Build makes one node per chain entry, each reading from the one
 * before and the first from the given input. A sample is therefore pulled from the last node and
 * processed from the front. Parameters are handed out in the same order, and an error stops them
 * where it happens. The expected logs name effects by their creation argument, not by their
 * position.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_path.h"

#include "ExternLibs/Vusk/support/snd_fake_tools.h"
#include "trov/filesystem/fs_test_support.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using snd_fake::ParamMap;
using snd_fake::RecordingEffects;
using snd_fake::ScriptTool;

constexpr SToolFormat kFloat = {SND_C_ulSampleFloat, 1, 44100};

class SND_EffectPath : public ::testing::Test {
protected:
    void SetUp() override { m_pInput = snd_fake::MakeScript(kFloat); }
    void TearDown() override { SND_fn_vDestroyTool(&m_pInput); }
    // A chain of recording effects with these creation arguments; an
    // argument of 99 names an id nobody registered.
    void Chain(std::vector<u32> arguments)
    {
        m_Entries.clear();
        for (u32 a : arguments)
            m_Entries.push_back({a == 99 ? m_Effects.m_ulId + 1000 : m_Effects.m_ulId, a});
        // The chain holds pointers into m_Entries, so it is filled only after the last push_back.
        // Growing the vector later would move the entries and leave the pointers dangling.
        m_aChain.Resize(static_cast<u32>(m_Entries.size()));
        for (u32 i = 0; i < m_Entries.size(); ++i)
            m_aChain[i] = &m_Entries[i];
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    RecordingEffects m_Effects;
    ScriptTool* m_pInput = nullptr;
    std::vector<SND_st_EffectChainEntry> m_Entries;
    sndCArray<SND_st_EffectChainEntry*> m_aChain;
    // Declared last so that it is destroyed first, while the effects and scopes its nodes depend
    // on still exist.
    CEffectPath m_Path;
};

TEST_F(SND_EffectPath, NodesLineUpInChainOrderBehindTheInput)
{
    Chain({1, 2});
    ASSERT_EQ(m_Path.Build(m_aChain, m_pInput), 0);
    ASSERT_EQ(m_Path.GetNodeCount(), 2u);
    EXPECT_EQ(m_Path.GetFirstNode()->GetInput(), m_pInput);
    EXPECT_EQ(m_Path.GetNode(1)->GetInput(), m_Path.GetNode(0));
    EXPECT_EQ(m_Path.GetOutput(0), m_Path.GetNode(1));
    EXPECT_FALSE(m_Path.IsBypassed());

    m_pInput->m_Float = {1.5f};
    f32 fSample = 0;
    SToolBuffer stBuffer = {1, &fSample};
    u32 ulProduced = 0;
    // Asking the last node pulls the sample through the whole path. Each effect doubles it: 1.5
    // becomes 3 in effect 1 and 6 in effect 2.
    EXPECT_EQ(m_Path.GetOutput(0)->Process(&stBuffer, &ulProduced, nullptr), 0);
    EXPECT_EQ(fSample, 6.0f);
    EXPECT_EQ(m_Effects.m_Log, (std::vector<std::string>{"1 process", "2 process"}));
}

TEST_F(SND_EffectPath, AFailedBuildLeavesAnEmptyPathWithoutInput)
{
    // The bad id sits in the middle, so Build fails after it has begun. The live count of 0 shows
    // that the effect for entry 1 was not left behind.
    Chain({1, 99, 3});
    EXPECT_EQ(m_Path.Build(m_aChain, m_pInput), SND_C_lEffectFail);
    EXPECT_EQ(m_Path.GetNodeCount(), 0u);
    EXPECT_EQ(m_Path.GetInput(), nullptr);
    EXPECT_EQ(m_Path.GetOutput(0), nullptr);
    EXPECT_TRUE(m_Path.IsBypassed());
    EXPECT_EQ(m_Effects.m_ulLive, 0u);
    // Parameters for the chain that was asked find no node to reach.
    ParamMap params;
    params.Set(0, 1.0f);
    sndCArray<SND_st_EffectParamEntry> aParams;
    aParams.Resize(3);
    for (u32 i = 0; i < 3; ++i)
        aParams[i] = {1, &params.m_Map};
    // Three parameter entries against no nodes still count as success, so a caller need not treat
    // a failed build specially here.
    EXPECT_EQ(m_Path.SetFXParams(aParams), 0);
    EXPECT_EQ(m_Path.Build(m_aChain, nullptr), SND_C_lEffectFail);
}

TEST_F(SND_EffectPath, AnEmptyChainAnswersTheInput)
{
    Chain({});
    EXPECT_EQ(m_Path.Build(m_aChain, m_pInput), 0);
    EXPECT_EQ(m_Path.GetOutput(0), m_pInput);
    EXPECT_TRUE(m_Path.IsBypassed());
    // With no node to ask, the time is answered as -1.
    EXPECT_EQ(m_Path.GetTime(), -1.0f);
}

TEST_F(SND_EffectPath, ARefusedParameterStopsAfterTheEffectsBefore)
{
    Chain({1, 2, 3});
    ASSERT_EQ(m_Path.Build(m_aChain, m_pInput), 0);
    ParamMap first, second, third;
    first.Set(0, 1.0f);
    first.Set(4, 2.0f);
    second.Set(0, 3.0f);
    second.Set(1, 50.0f);  // refused
    second.Set(2, 4.0f);
    third.Set(0, 5.0f);
    sndCArray<SND_st_EffectParamEntry> aParams;
    aParams.Resize(3);
    aParams[0] = {0, &first.m_Map};
    aParams[1] = {1, &second.m_Map};
    aParams[2] = {1, &third.m_Map};
    kova_test::LogCapture log;
    EXPECT_EQ(m_Path.SetFXParams(aParams), SND_C_lEffectFail);
    // Effect 1 gets both values and is then switched off, so values come before the on/off state.
    // Effect 2 takes key 0 and refuses key 1, so its key 2 and all of effect 3 are not reached.
    EXPECT_EQ(m_Effects.m_Log, (std::vector<std::string>{"1 set 0=1", "1 set 4=2", "1 off", "2 set 0=3"}));
    EXPECT_EQ(log.CountContaining("CEffectPath::SetFXParams -> Problem setting parameters"), 1u);
    EXPECT_EQ(m_Path.GetNode(0)->GetActive(), 0);

    // On/off states change only where they differ.
    second.m_Map.Clear();
    m_Effects.m_Log.clear();
    aParams[2].m_ucActive = 0;
    EXPECT_EQ(m_Path.SetFXParams(aParams), 0);
    // Effect 1 gets its values again but no second "off", since it is off already. Effect 2 stays
    // on and logs nothing. Effect 3 takes its value and goes off.
    EXPECT_EQ(m_Effects.m_Log, (std::vector<std::string>{"1 set 0=1", "1 set 4=2", "3 set 0=5", "3 off"}));
    // Effect 2 is still on, and one active node is enough to keep the path from being bypassed.
    // Switching it off as well changes that.
    EXPECT_FALSE(m_Path.IsBypassed());
    aParams[1].m_ucActive = 0;
    m_Path.SetFXParams(aParams);
    EXPECT_TRUE(m_Path.IsBypassed());
}

TEST_F(SND_EffectPath, ARebuildReleasesTheNodesItHad)
{
    Chain({1, 2});
    ASSERT_EQ(m_Path.Build(m_aChain, m_pInput), 0);
    Chain({3});
    ASSERT_EQ(m_Path.Build(m_aChain, m_pInput), 0);
    // Only effect 3 is alive: the two nodes of the first build were released along with their
    // effects.
    EXPECT_EQ(m_Effects.m_ulLive, 1u);
    EXPECT_EQ(m_Path.GetFirstNode()->GetInput(), m_pInput);
}

}  // namespace
