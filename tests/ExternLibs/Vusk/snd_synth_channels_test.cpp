#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_channels.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"

#include <cstring>

using namespace snd_heard;

namespace {

class SND_SynthChannels : public HeardFixture {
protected:
    void SetUp() override
    {
        HeardFixture::SetUp();
        m_ulSynth = AddSynth();
        m_ulTexture = AddSample(std::vector<s16>(44100, 2000), 44100);
        m_Fake.m_SoundTextures[7] = {7, m_ulTexture, 1.0f, 0, 0.0f};
    }
    void TearDown() override
    {
        m_List.Destroy();
        HeardFixture::TearDown();
    }
    static f32 Key(u32 ulKey)
    {
        f32 f;
        std::memcpy(&f, &ulKey, sizeof f);
        return f;
    }
    SSynthInstance* Impact(u32 ulKey)
    {
        const f32 afValues[3] = {0.0f, 0.6f, 0.0f};
        return m_List.StartImpact(ulKey, m_ulSynth, 0, &m_stParams, afValues, 10, nullptr);
    }
    SSynthInstance* Rolling(u32 ulKey)
    {
        const f32 afValues[4] = {0.0f, Key(7), 0.5f, 0.0f};
        return m_List.StartRolling(ulKey, m_ulSynth, 0, &m_stParams, afValues, 10, nullptr);
    }

    CSynthChannelList m_List;
    u32 m_ulSynth = 0;
    u32 m_ulTexture = 0;
    _SoundParam m_stParams = Params2D();
};

bool Started(const SSynthInstance* p)
{
    return p && p != reinterpret_cast<const SSynthInstance*>(~uintptr_t(0));
}

TEST_F(SND_SynthChannels, ASecondImpactOnAKeyTakesOverTheFirstsVoice)
{
    SSynthInstance* pFirst = Impact(1);
    ASSERT_TRUE(Started(pFirst));
    SToolVoice* pVoice = pFirst->m_pVoice;
    SSynthInstance* pSecond = Impact(1);
    ASSERT_TRUE(Started(pSecond));
    EXPECT_EQ(pSecond->m_pVoice, pVoice);
    EXPECT_EQ(pFirst->m_ulDetached, 1u);
    EXPECT_EQ(pSecond->m_ulDetached, 0u);
    EXPECT_EQ(m_List.GetTime(pSecond), -1.0f);
    EXPECT_EQ(m_List.GetChannels().GetCount(), 1u);
    // Another key plays on its own voice and channel.
    SSynthInstance* pOther = Impact(2);
    ASSERT_TRUE(Started(pOther));
    EXPECT_NE(pOther->m_pVoice, pVoice);
    EXPECT_EQ(m_List.GetChannels().GetCount(), 2u);
}

TEST_F(SND_SynthChannels, AnImpactAndARollingSoundShareAVoiceThatOutlivesTheImpact)
{
    SSynthInstance* pImpact = Impact(1);
    SSynthInstance* pRolling = Rolling(1);
    ASSERT_TRUE(Started(pImpact));
    ASSERT_TRUE(Started(pRolling));
    EXPECT_EQ(pRolling->m_pVoice, pImpact->m_pVoice);
    SToolVoice* pVoice = pRolling->m_pVoice;
    // Once the click has rung out the impact goes; the voice stays.
    Render(100);
    EXPECT_EQ(m_List.CheckImpact(pImpact), 0);
    EXPECT_EQ(m_List.GetInstances().GetCount(), 1u);
    EXPECT_EQ(pRolling->m_pVoice, pVoice);
    const f32 afValues[4] = {Key(7), 0.5f, 0.0f, 0.0f};
    EXPECT_EQ(m_List.UpdateRolling(pRolling, afValues), 1);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 1u);
}

TEST_F(SND_SynthChannels, StoppingFollowsTheVoice)
{
    // A voice that has ended: the instance goes, no voice is touched.
    SSynthInstance* pImpact = Impact(1);
    ASSERT_TRUE(Started(pImpact));
    Render(200);
    EXPECT_EQ(m_pManager->UpdateVoice(pImpact->m_pVoice, nullptr), 0);
    pImpact->m_pVoice = nullptr;
    const u32 ulVoices = m_pManager->GetVoiceCount();
    m_List.Stop(pImpact);
    EXPECT_EQ(m_List.GetInstances().GetCount(), 0u);
    EXPECT_EQ(m_List.GetChannels().GetCount(), 0u) << "an empty channel is freed";
    EXPECT_EQ(m_pManager->GetVoiceCount(), ulVoices);

    // With a fade: kept while its voice plays, deleted once released.
    SSynthInstance* pRolling = Rolling(3);
    ASSERT_TRUE(Started(pRolling));
    EXPECT_EQ(m_List.StopWithFade(pRolling), 1) << "its modes still ring";
    EXPECT_EQ(pRolling->m_ulStopRequested, 1u);
    Render(300);
    EXPECT_EQ(m_List.StopWithFade(pRolling), 0);
    EXPECT_EQ(m_List.GetInstances().GetCount(), 0u);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
}

TEST_F(SND_SynthChannels, AnUnloadStopsAndDetachesEveryInstanceOfItsResource)
{
    SSynthInstance* pFirst = Impact(1);
    SSynthInstance* pSecond = Rolling(2);
    ASSERT_TRUE(Started(pFirst));
    ASSERT_TRUE(Started(pSecond));
    m_List.StopBeforeUnload(m_Fake.GetResource(m_ulSynth));
    EXPECT_EQ(pFirst->m_ulDetached, 1u);
    EXPECT_EQ(pSecond->m_ulDetached, 1u);
    EXPECT_EQ(pFirst->m_pVoice, nullptr);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
}

}  // namespace
