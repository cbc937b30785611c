/*
 * Plays synth resources through a channel list and checks how instances, channels and voices
 * depend on each other. An impact or rolling start yields an instance; instances with the same key
 * share a channel and its voice, and an emptied channel is freed. Rendering moves the voices on,
 * after which the tests ask the list or the voice manager what is left. The later tests change
 * words of the resource before a start, then look at the generators the player was set up with.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_channels.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_synth_tools.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "trov/filesystem/fs_test_support.h"

#include <cstring>

using namespace snd_heard;

namespace {

class SND_SynthChannels : public HeardFixture {
protected:
    void SetUp() override
    {
        HeardFixture::SetUp();
        m_ulSynth = AddSynth();
        // One second of a constant 2000, registered under texture key 7, which is the key Rolling
        // passes.
        m_ulTexture = AddSample(std::vector<s16>(44100, 2000), 44100);
        m_UpperHalf.SetSoundTextures({{7, m_ulTexture, 1.0f, 0.0f}});
    }
    void TearDown() override
    {
        // The list goes first, while the base fixture that its voices play through is still set
        // up.
        m_List.Destroy();
        HeardFixture::TearDown();
    }
    // Carries an integer key in a float slot by copying its bits. Key 7 becomes the float whose
    // bits are 0x00000007, a tiny number and not 7.0f (0x40E00000), so a conversion would lose the
    // key.
    static f32 Key(u32 ulKey)
    {
        f32 f;
        std::memcpy(&f, &ulKey, sizeof f);
        return f;
    }
    // The second value is the strength, 0.6, which the click squares to a level of 0.36.
    SSynthInstance* Impact(u32 ulKey)
    {
        const f32 afValues[3] = {0.0f, 0.6f, 0.0f};
        return m_List.StartImpact(ulKey, m_ulSynth, 0, &m_stParams, afValues, 10, nullptr);
    }
    // The second value holds the texture key's bits and the third the speed, which moves the
    // low-pass cutoff.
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

// A start can fail with null or with a pointer of all one bits, so a null check alone would let
// the second through to be dereferenced.
bool Started(const SSynthInstance* p)
{
    return p && p != reinterpret_cast<const SSynthInstance*>(~uintptr_t(0));
}

// The newer impact inherits the voice and the channel, so the channel count stays at 1. The older
// instance is only marked detached, not freed at once, which is why it can still be read here.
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
    // An answer of 0 means the instance has been taken out of the list, so pImpact must not be
    // used after this line. The rolling instance still holds the voice, which is what keeps it
    // alive.
    EXPECT_EQ(m_List.CheckImpact(pImpact), 0);
    EXPECT_EQ(m_List.GetInstances().GetCount(), 1u);
    EXPECT_EQ(pRolling->m_pVoice, pVoice);
    const f32 afValues[4] = {0.0f, Key(7), 0.5f, 0.0f};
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
    // UpdateVoice has just answered 0, so the voice is over and the instance must stop pointing at
    // it. With a null voice, Stop only takes down the instance and its channel.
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
    // The first call marked the stop and answered 1 because the voice still sounded. Once it has
    // rung out, the same call answers 0 and deletes the instance, so a caller repeats it until
    // then and drops the pointer.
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
    // The two sounds differ in kind and in key, so the unload has to search every channel by
    // resource. Both instances stay readable afterwards but hold no voice.
    m_List.StopBeforeUnload(m_Blocks.GetResource(m_ulSynth));
    EXPECT_EQ(pFirst->m_ulDetached, 1u);
    EXPECT_EQ(pSecond->m_ulDetached, 1u);
    EXPECT_EQ(pFirst->m_pVoice, nullptr);
    EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
}

}  // namespace

// ---- the synth player's set-up by kind ----

namespace {

using SND_SynthPlayer = SND_SynthChannels;

TEST_F(SND_SynthPlayer, ANearlyZeroClickPeriodGivesTheFixedPulse)
{
    // Resource words are raw bits, so float fields are given as their encoding. They must be set
    // before Impact, as the player is set up when the sound starts.
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthClickOffset, 0x3851B717);  // 0.00005
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthImpactFlagOffset, 0);
    SSynthInstance* pImpact = Impact(1);
    ASSERT_TRUE(Started(pImpact));
    CDampedSineTool* pClick = SND_fn_stGetSynthGenerators(pImpact->m_pVoice->m_stPlayer.m_pPlayer).m_pClick;
    ASSERT_NE(pClick, nullptr);
    std::vector<s16> out(16);
    SToolBuffer stBuffer = {16, out.data()};
    u32 ulProduced = 0;
    // Called directly on the click, so the samples are the bare pulse, without the modes that
    // would ring after it. The five high samples reach about 58980 before being held at 32767;
    // seven low ones follow, then silence.
    pClick->Process(&stBuffer, &ulProduced, nullptr);
    // Level 0.36 (the strength squared): 5 x 0.36 x 32767, kept within 16 bits.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], i < 5 ? 32767 : i < 12 ? -32768 : 0) << i;
}

TEST_F(SND_SynthPlayer, ARollingSoundsLowPassFollowsTheSpeedUpToHalfTheOutputRate)
{
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthLowPassFlagOffset, 1);
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthCutoffLowOffset, 200);
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthCutoffHighOffset, 2000);
    SSynthInstance* pRolling = Rolling(1);
    ASSERT_TRUE(Started(pRolling));
    const SND_st_SynthGenerators stTools = SND_fn_stGetSynthGenerators(pRolling->m_pVoice->m_stPlayer.m_pPlayer);
    ASSERT_NE(stTools.m_pLowPass, nullptr);
    EXPECT_FLOAT_EQ(stTools.m_pLowPass->GetCutoff(), 200.0f + 1800.0f * 0.5f);
    // The speed is not held at 1, so the line runs on past the high cutoff: 200 + 1800 x 30 is
    // 54200 Hz, which is then held at 22050, half of 44100.
    const f32 afFast[4] = {0.0f, Key(7), 30.0f, 0.0f};
    ASSERT_EQ(m_List.UpdateRolling(pRolling, afFast), 1);
    EXPECT_FLOAT_EQ(stTools.m_pLowPass->GetCutoff(), 22050.0f);
}

TEST_F(SND_SynthPlayer, StoppingAnImpactStopsTheClickAndTheNoise)
{
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthImpactFlagOffset, 1);
    static const f32 s_afTaps[2] = {0.5f, 0.5f};
    // The word refers to the tap values instead of holding them, so they are kept through the
    // upper half and the array is static.
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthTapsOffset, m_UpperHalf.KeepBytes(s_afTaps, sizeof s_afTaps));
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthTapCountOffset, 2);
    m_Blocks.SetResourceWord(m_ulSynth, SND_C_ulSynthNoiseDecayOffset, 0xBF800000);  // -1 per second
    SSynthInstance* pImpact = Impact(1);
    ASSERT_TRUE(Started(pImpact));
    SToolVoice* pVoice = pImpact->m_pVoice;
    const SND_st_SynthGenerators stTools = SND_fn_stGetSynthGenerators(pVoice->m_stPlayer.m_pPlayer);
    ASSERT_NE(stTools.m_pImpact, nullptr);
    EXPECT_TRUE(stTools.m_pImpact->GetNoise()->IsActive());
    EXPECT_TRUE(m_pManager->IsSynthPlaying(pVoice, SND_C_ulSynthImpact));
    // The modes ring on after the generators stop: the voice stays.
    EXPECT_EQ(m_pManager->StopSynth(pVoice, SND_C_ulSynthImpact), 1);
    // Playing here speaks of the generators, not of the voice: StopSynth answered 1 because the
    // voice goes on, yet IsSynthPlaying is already false.
    EXPECT_FALSE(stTools.m_pImpact->GetNoise()->IsActive());
    EXPECT_TRUE(stTools.m_pClick->IsFinished());
    EXPECT_FALSE(m_pManager->IsSynthPlaying(pVoice, SND_C_ulSynthImpact));
}

// A synth's pitch out of range names the synth by its editor id, a sample's by
// its data's: the same number in both spaces says each once, for itself.
TEST_F(SND_SynthPlayer, AClampedPitchOfASynthIsSaidApartFromASampleOfTheSameNumber)
{
    const u32 ulSample = AddSample(std::vector<s16>(4410, 1000), 44100);
    const u32 ulDataId =
        SND_fn_ulResourceDataId(static_cast<const _tdstBlockResourceMem*>(SNDObjectHandle(ulSample).GetObject()));
    ASSERT_NE(ulDataId, 0u);
    const u32 ulSynth = AddSynth();
    m_Blocks.SetResourceWord(ulSynth, SND_C_ulSynthImpactFlagOffset, 0);
    // Gives the synth the very number of the sample's data, so that only the kind of sound can
    // tell the two reports apart.
    const_cast<_tdstBlockResourceMem*>(static_cast<const _tdstBlockResourceMem*>(SNDObjectHandle(ulSynth).GetObject()))
        ->m_ulEditorId = ulDataId;
    // A pitch is reported once for each sound, so reports remembered from earlier tests could
    // swallow the ones counted here.
    SND_fn_vForgetReports();
    kova_test::LogCapture log;
    _SoundParam stHigh = Params2D(0.0f, 64, 300.0f);
    const f32 afValues[3] = {0.0f, 0.6f, 0.0f};
    ASSERT_TRUE(Started(m_List.StartImpact(1, ulSynth, 0, &stHigh, afValues, 10, nullptr)));
    Render(3);
    ASSERT_EQ(log.CountContaining("outside 0.008..128; played at"), 1u) << "the synth's";
    char szSynth[32];
    std::snprintf(szSynth, sizeof szSynth, "for synth 0x%08x", ulDataId);
    EXPECT_EQ(log.CountContaining(szSynth), 1u) << log.Text();
    SToolVoice* pVoice = m_pManager->PlayResource(ulSample, &stHigh, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    Render(3);
    // Were the reports remembered by number alone, the sample would count as already said and the
    // total would stay at 1.
    EXPECT_EQ(log.CountContaining("outside 0.008..128; played at"), 2u) << log.Text();
    m_pManager->ReleaseVoice(pVoice);
    Render(3);
    // The numbers said are the fixture's, met again by later tests.
    SND_fn_vForgetReports();
}

}  // namespace
