/*
 * Checks which player a multitrack resource gets and what that player then outputs. Some tests
 * start a voice through the manager, render it and measure the strength of each tone; others build
 * a player directly, then inspect its tools or pull blocks from its output. Where sound is
 * measured, each track carries a sine of its own frequency, so one rendered output still tells the
 * tracks apart. Mixed multitracks are requested as a single output, placed ones with one format
 * and one parameter set per track. The last test needs no fixture and checks how track times
 * combine.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_host.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <typeinfo>

using namespace snd_heard;

namespace {

// Jumps of the left channel a wrap past full scale makes: a sine at 441 Hz
// moves at most about 1,900 a sample at full amplitude, a wrap tens of
// thousands.
u32 WrapJumps(const std::vector<s16>& stereo)
{
    // Samples are interleaved left, right, so a stride of 2 stays on the left channel. Starting at
    // 2 gives the first comparison a predecessor; an empty or one-frame buffer counts 0.
    u32 ulJumps = 0;
    for (size_t i = 2; i < stereo.size(); i += 2)
        ulJumps += std::abs(s32(stereo[i]) - s32(stereo[i - 2])) > 4000;
    return ulJumps;
}

// Adds direct player creation to the heard fixture and owns what it creates: a player from Make is
// destroyed in TearDown, so a test must not destroy it itself.
class SND_MultitrackPlayers : public HeardFixture {
protected:
    // ulTracks is the number of outputs requested, not the tracks in the resource: a mixed
    // multitrack of three is made with 1. A failure is recorded with EXPECT, since ASSERT cannot
    // be used in a function returning a value; callers therefore check for null before going on.
    CPlayer* Make(u32 ulRes, u32 ulTracks, const _SoundParam& stParams)
    {
        // The request holds raw pointers into these two vectors. As members they outlive this
        // call, but the next Make overwrites them.
        m_Formats.assign(ulTracks, m_pManager->GetOutputFormat());
        m_Params.assign(ulTracks, stParams);
        const SND_st_PlayerRequest stRequest = {ulRes, ulTracks, m_Formats.data(), m_Params.data(), nullptr, 0, 0, 0};
        CPlayer* pPlayer = nullptr;
        EXPECT_EQ(SND_fn_lCreateStreamPlayer(&pPlayer, &stRequest), 0);
        m_Players.push_back(pPlayer);
        return pPlayer;
    }
    void TearDown() override
    {
        // Taken by reference because the destroy call wants the address of the stored pointer.
        // Players go first, while the base fixture they were made on still stands.
        for (CPlayer*& p : m_Players)
            SND_fn_vDestroyPlayer(&p);
        HeardFixture::TearDown();
    }
    std::vector<SToolFormat> m_Formats;
    std::vector<_SoundParam> m_Params;
    std::vector<CPlayer*> m_Players;
};

TEST_F(SND_MultitrackPlayers, TheTrackCountAndPlacementChooseThePlayer)
{
    const std::vector<s16> tone = Sine(441.0, 1000.0, 44100, 1000);
    struct Case {
        std::string m_Name;
        u32 m_ulTracks;
        bool m_b3D;
        const std::type_info* m_pPlayer;  // null: refused
    };
    // Both edges of the accepted range are covered: 2 and 16 tracks get a player, 1 and 17 are
    // refused.
    const Case cases[] = {
        {"two mixed tracks", 2, false, &typeid(CMultitrackPlayer)},
        {"two placed tracks", 2, true, &typeid(CMultitrack3DPlayer)},
        {"sixteen tracks", 16, false, &typeid(CMultitrackPlayer)},
        {"one track", 1, false, nullptr},
        {"seventeen tracks", 17, false, nullptr},
    };
    const _SoundParam stParams = Params2D();
    for (const Case& c : cases) {
        const u32 ulRes = AddMultitrack(std::vector<std::vector<s16>>(c.m_ulTracks, tone), c.m_b3D);
        // A mixed multitrack of 16 tracks still asks for one format and one parameter set; a
        // placed one of 2 asks for two of each.
        const u32 ulVoiceTracks = c.m_b3D ? c.m_ulTracks : 1;
        std::vector<SToolFormat> formats(ulVoiceTracks, m_pManager->GetOutputFormat());
        std::vector<_SoundParam> params(ulVoiceTracks, stParams);
        const SND_st_PlayerRequest stRequest = {ulRes, ulVoiceTracks, formats.data(), params.data(), nullptr, 0, 0, 0};
        CPlayer* pPlayer = nullptr;
        const s32 lAnswer = SND_fn_lCreateStreamPlayer(&pPlayer, &stRequest);
        if (!c.m_pPlayer) {
            EXPECT_EQ(lAnswer, -1) << c.m_Name;
            continue;
        }
        ASSERT_EQ(lAnswer, 0) << c.m_Name;
        // typeid on the dereferenced pointer gives the exact dynamic class, so a class derived
        // from the expected one would fail too. The ASSERT above stops the test before a failed
        // creation is dereferenced.
        EXPECT_EQ(typeid(*pPlayer), *c.m_pPlayer) << c.m_Name;
        EXPECT_EQ(pPlayer->GetNbOutputs(), c.m_b3D ? c.m_ulTracks : c.m_ulTracks) << c.m_Name;
        // This player was not made through Make, so TearDown does not know it and it has to be
        // destroyed here.
        SND_fn_vDestroyPlayer(&pPlayer);
    }
}

TEST_F(SND_MultitrackPlayers, TwoMixedTracksAreHeardTogetherAtTheChannelsLevels)
{
    // Two tones of 8,000 peak at no more than 16,000 together, well inside 16 bits. Each is
    // expected back at its full 8,000, so mixing must add the tracks rather than halve them.
    const u32 ulRes = AddMultitrack({Sine(441.0, 8000.0, 44100, 88200), Sine(882.0, 8000.0, 44100, 88200)});
    const _SoundParam stParams = Params2D(0.0f, 0);
    struct Case {
        SndReal m_rSecondTrackLevel;  // in the multitrack channel's table
        bool m_bSecondHeard;
    };
    for (const Case c : {Case{0, true}, Case{SND_C_rSilenceDb, false}}) {
        // The channel's levels are written before the voice starts, on each round, so the second
        // round does not depend on what the first left behind.
        sndCUIntArray* pVolumes = m_UpperHalf.AddMTTChannel(9);
        pVolumes->Resize(2);
        (*pVolumes)[0] = 0;
        (*pVolumes)[1] = static_cast<u32>(c.m_rSecondTrackLevel);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        const std::vector<s16> steady = LastSecond(Render(150));
        EXPECT_NEAR(Amplitude(steady, 0, 441.0), 8000.0, 400.0);
        if (c.m_bSecondHeard)
            EXPECT_NEAR(Amplitude(steady, 0, 882.0), 8000.0, 400.0);
        else
            EXPECT_LT(Amplitude(steady, 0, 882.0), 100.0);
        // Released before the next round, so that the next render is not measured with this voice
        // still in it.
        m_pManager->ReleaseVoice(pVoice);
    }
}

// A channel level of +6 dB passed 1.0 in the gain tool and inverted about
// half the samples of a loud track (1,852 wrap-sized jumps in 1.2 s): it is
// heard at full scale instead. A multitrack takes two tracks at least; the
// second is held silent by its level.
TEST_F(SND_MultitrackPlayers, AChannelLevelAboveFullScaleTurnsNoSampleOver)
{
    // At 30,000 a gain of +6 dB, about 1.995, would ask for peaks near 59,900, and +20 dB for
    // 300,000, both far past the 16-bit limit of 32,767.
    const u32 ulRes = AddMultitrack({Sine(441.0, 30000.0, 44100, 88200), Sine(882.0, 30000.0, 44100, 88200)});
    const _SoundParam stParams = Params2D(0.0f, 0);
    for (const f64 dDb : {6.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << "+" << dDb << " dB");
        sndCUIntArray* pVolumes = m_UpperHalf.AddMTTChannel(9);
        // Levels are in dB times SND_C_rOne: the product is first made a SndReal, then stored as
        // the table's u32.
        pVolumes->Resize(2);
        (*pVolumes)[0] = static_cast<u32>(static_cast<SndReal>(dDb * SND_C_rOne));
        (*pVolumes)[1] = static_cast<u32>(SND_C_rSilenceDb);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        const std::vector<s16> steady = LastSecond(Render(150));
        EXPECT_NEAR(Amplitude(steady, 0, 441.0), 30000.0, 1500.0);
        EXPECT_LT(Amplitude(steady, 0, 882.0), 100.0);
        // A 441 Hz sine of amplitude 30,000 moves at most about 1,885 between samples at 44,100
        // Hz, under the limit of 4,000, so a held gain counts no jumps.
        EXPECT_EQ(WrapJumps(steady), 0u);
        m_pManager->ReleaseVoice(pVoice);
    }
}

// The script face that moves one track of a playing channel: volumes no
// plain cast survives reach the track's fade, which holds them.
TEST_F(SND_MultitrackPlayers, ATrackVolumeOfNoNumberOrPastFullScaleIsHeldWhilePlaying)
{
    const u32 ulRes = AddMultitrack({Sine(441.0, 30000.0, 44100, 88200), Sine(882.0, 30000.0, 44100, 88200)});
    const _SoundParam stParams = Params2D(0.0f, 0);
    // The last column is the amplitude expected for the 30,000 tone. NaN and minus infinity end in
    // silence, anything above 0 dB is held at full scale, and -6 dB passes normally: 30,000 *
    // 10^(-6/20) = 15,036.
    const struct {
        const char* m_szName;
        f32 m_fDb;
        f64 m_dHeard;
    } rows[] = {
        {"NaN", std::numeric_limits<f32>::quiet_NaN(), 0.0},
        {"PlusInfinity", std::numeric_limits<f32>::infinity(), 30000.0},
        {"MinusInfinity", -std::numeric_limits<f32>::infinity(), 0.0},
        {"TenToTheTen", 1e10f, 30000.0},
        {"PlusTwentyDb", 20.0f, 30000.0},
        {"MinusSixDb", -6.0f, 15036.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.m_szName);
        sndCUIntArray* pVolumes = m_UpperHalf.AddMTTChannel(9);
        // Both tracks start silent, so any 441 Hz tone heard later comes from the volume change
        // and not from the starting level.
        pVolumes->Resize(2);
        (*pVolumes)[0] = static_cast<u32>(SND_C_rSilenceDb);
        (*pVolumes)[1] = static_cast<u32>(SND_C_rSilenceDb);
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        ASSERT_FALSE(Failed(pVoice));
        // Some output is rendered first so that the change reaches a voice already playing.
        Render(10);
        // All three calls aim at the same volume and differ only in fade time: none, a short one
        // and NaN. The NaN time comes last, so it must not spoil the level that is finally heard.
        for (const f32 fTime : {0.0f, 0.1f, std::numeric_limits<f32>::quiet_NaN()})
            SND_fn_vChangeVolumeMTTChannelTrack(row.m_fDb, fTime, 0, 9, 0);
        const std::vector<s16> steady = LastSecond(Render(150));
        EXPECT_NEAR(Amplitude(steady, 0, 441.0), row.m_dHeard, 1500.0);
        EXPECT_LT(Amplitude(steady, 0, 882.0), 100.0);
        EXPECT_EQ(WrapJumps(steady), 0u);
        m_pManager->ReleaseVoice(pVoice);
    }
}

// Walks the tools backwards from the output: effect host, gain, resampler, mixer, then for each
// track its fade, chain and decoder, down to the splitter.
TEST_F(SND_MultitrackPlayers, MixedTracksPassSplitterChainsFadesMixerResamplerGainAndEffectHost)
{
    const std::vector<s16> tone = Sine(441.0, 1000.0, 44100, 1000);
    auto* pPlayer = static_cast<CMultitrackPlayer*>(Make(AddMultitrack({tone, tone, tone}), 1, Params2D()));
    ASSERT_NE(pPlayer, nullptr);
    auto* pHost = dynamic_cast<CEffectHostTool*>(pPlayer->GetOutput(0));
    ASSERT_NE(pHost, nullptr);
    EXPECT_EQ(pHost->GetInput(), pPlayer->GetGain());
    auto* pResampler = dynamic_cast<CResamplerTool*>(pPlayer->GetGain()->GetInput());
    ASSERT_NE(pResampler, nullptr);
    EXPECT_EQ(pResampler->GetInput(), pPlayer->GetMixer());
    EXPECT_EQ(pPlayer->GetMixer()->GetInputCount(), 3u);
    const CTool* pSplitter = nullptr;
    for (u32 i = 0; i < 3; ++i) {
        CToolChain* pChain = pPlayer->GetTrackChain(i);
        ASSERT_NE(pChain, nullptr) << i;
        EXPECT_EQ(pPlayer->GetTrackFade(i)->GetInput(), pChain->GetOutput()) << i;
        const CTool* pRead = pChain->GetDecoder()->GetInput();
        EXPECT_NE(dynamic_cast<const TMttSplitter*>(pRead), nullptr) << i;
        // The first track only records its splitter; later ones must read from that same object,
        // so the tracks share one reader of the stream.
        if (i > 0) {
            EXPECT_EQ(pRead, pSplitter) << i;
        }
        pSplitter = pRead;
    }
}

TEST_F(SND_MultitrackPlayers, MixedGainsAverageTheTracksTimesTheGainTool)
{
    const std::vector<s16> tone = Sine(441.0, 1000.0, 44100, 1000);
    const u32 ulRes = AddMultitrack({tone, tone});
    const auto* pResource = m_Blocks.GetResource(ulRes);
    // The record is changed in place before Make, so the player is built with a second track at
    // -12 dB.
    const_cast<SND_st_TrackRecord*>(SND_fn_pstGetTrackRecord(pResource, 1))->m_rVolume = -12 * SND_C_rOne;
    auto* pPlayer = static_cast<CMultitrackPlayer*>(Make(ulRes, 1, Params2D(-6.0f, 32)));
    ASSERT_NE(pPlayer, nullptr);
    // Turns a level and pan into the plain factor for one side, 1.0 being SND_C_rOne.
    const auto Linear = [](SndReal rVolume, u8 ucPan, bool bLeft) {
        SndReal rLeftDb, rRightDb;
        SND_fn_vVolPanToVolLR(rVolume, ucPan, &rLeftDb, &rRightDb);
        return static_cast<f64>(SND_fn_lDbToReal(bLeft ? rLeftDb : rRightDb)) / SND_C_rOne;
    };
    // The gain tools take their gains on a pull.
    std::vector<s16> block(2 * 441);
    // The buffer length counts stereo frames, so 441 of them need 882 samples.
    SToolBuffer stBuffer = {441, block.data()};
    u32 ulProduced = 0;
    pPlayer->GetOutput(0)->Process(&stBuffer, &ulProduced, nullptr);
    ASSERT_EQ(ulProduced, 441u);
    SndReal rLeft, rRight;
    pPlayer->GetGains(&rLeft, &rRight, 0);
    for (const bool bLeft : {true, false}) {
        // Leaving pan aside, the tracks give (1 + 0.251) / 2 = 0.626, and the player's -6 dB
        // brings that to about 0.314.
        const f64 dTracks = (Linear(0, 64, bLeft) + Linear(-12 * SND_C_rOne, 64, bLeft)) / 2.0;
        const f64 dExpected = dTracks * Linear(-6 * SND_C_rOne, 32, bLeft);
        EXPECT_NEAR(static_cast<f64>(bLeft ? rLeft : rRight) / SND_C_rOne, dExpected, 1e-3) << bLeft;
    }
}

TEST_F(SND_MultitrackPlayers, APlacedTracksVolumeAddsItsDescriptionsAndStopsAtMinus96)
{
    const std::vector<s16> tone = Sine(441.0, 1000.0, 44100, 1000);
    const u32 ulRes = AddMultitrack({tone, tone}, true);
    const auto* pRecord = SND_fn_pstGetTrackRecord(m_Blocks.GetResource(ulRes), 0);
    // -90 dB from the record and -10 dB from the request add up to -100 dB, below the floor, so
    // SND_C_rSilenceDb is expected instead.
    const_cast<SND_st_TrackRecord*>(pRecord)->m_rVolume = -90 * SND_C_rOne;
    auto* pPlayer = static_cast<CMultitrack3DPlayer*>(Make(ulRes, 2, Params2D(-10.0f, 64)));
    ASSERT_NE(pPlayer, nullptr);
    SndReal rLeft, rRight, rQuiet, rUnused;
    pPlayer->GetTrackChain(0)->GetGain()->GetGains(&rLeft, &rRight);
    SND_fn_vVolPanToVolLR(SND_C_rSilenceDb, 64, &rQuiet, &rUnused);
    EXPECT_EQ(rLeft, SND_fn_lDbToReal(rQuiet));
    // Track 1 keeps its own -10 dB.
    SndReal rOwn;
    pPlayer->GetTrackChain(1)->GetGain()->GetGains(&rLeft, &rRight);
    SND_fn_vVolPanToVolLR(-10 * SND_C_rOne, 64, &rOwn, &rUnused);
    EXPECT_EQ(rLeft, SND_fn_lDbToReal(rOwn));
}

TEST_F(SND_MultitrackPlayers, TrackFadesActOnlyOnAValidTrackOfThePlayersChannel)
{
    const std::vector<s16> tone = Sine(441.0, 1000.0, 44100, 1000);
    auto* pPlayer = static_cast<CMultitrack3DPlayer*>(Make(AddMultitrack({tone, tone}, true, 9), 2, Params2D()));
    ASSERT_NE(pPlayer, nullptr);
    struct Case {
        u32 m_ulTrack;
        u32 m_ulChannel;
        bool m_bFades;
    };
    // The refused calls come first because a fade once started would make their checks fail. Track
    // 2 is one past the last of two, and 0xFFFFFFFF is the largest index a u32 can hold.
    for (const Case c : {Case{1, 8, false}, Case{2, 9, false}, Case{0xFFFFFFFF, 9, false}, Case{1, 9, true}}) {
        pPlayer->FadeTrackOutput(-20 * SND_C_rOne, SND_C_rOne, 0, c.m_ulTrack, c.m_ulChannel);
        EXPECT_EQ(pPlayer->GetTrackFade(1)->IsFading(), c.m_bFades) << c.m_ulTrack << " " << c.m_ulChannel;
    }
    EXPECT_FALSE(pPlayer->GetTrackFade(0)->IsFading());
}

TEST_F(SND_MultitrackPlayers, ReopenedOnAMultitrackOfThreeTracksItPlaysTheThree)
{
    const u32 ulTwo = AddMultitrack({Sine(441.0, 4000.0, 44100, 44100), Sine(882.0, 4000.0, 44100, 44100)});
    const u32 ulThree = AddMultitrack({Sine(441.0, 4000.0, 44100, 44100), Sine(882.0, 4000.0, 44100, 44100),
                                       Sine(1764.0, 4000.0, 44100, 44100)});
    auto* pPlayer = static_cast<CMultitrackPlayer*>(Make(ulTwo, 1, Params2D(0.0f, 0)));
    ASSERT_NE(pPlayer, nullptr);
    SND_tdstStreamDesc stDesc;
    SND_fn_vGetResourceLocation(m_Blocks.GetResource(ulThree), &stDesc);
    ASSERT_EQ(pPlayer->Reopen(stDesc, SNDObjectHandle(ulThree)), 1);
    // Index 2 exists only in the new resource, so the output count and the third chain show that
    // the player was rebuilt for three tracks rather than kept at two.
    EXPECT_EQ(pPlayer->GetNbOutputs(), 3u);
    ASSERT_NE(pPlayer->GetTrackChain(2), nullptr);
    // Half a second of its output holds the three tones.
    std::vector<s16> out;
    for (u32 i = 0; i < 50; ++i) {
        std::vector<s16> block(2 * 441);
        SToolBuffer stBuffer = {441, block.data()};
        u32 ulProduced = 0;
        pPlayer->GetOutput(0)->Process(&stBuffer, &ulProduced, nullptr);
        // Only the frames actually produced are kept, so a short block adds no padding zeros to
        // what is measured.
        out.insert(out.end(), block.begin(), block.begin() + 2 * ulProduced);
    }
    ASSERT_GE(out.size(), 2u * 44100 / 4);
    // 50 blocks of 441 frames make 22,050 frames. The last 22,050 samples, 11,025 frames or a
    // quarter of a second, are measured, leaving out the start.
    const std::vector<s16> tail(out.end() - 2 * 44100 / 4, out.end());
    for (f64 dFrequency : {441.0, 882.0, 1764.0})
        EXPECT_NEAR(Amplitude(tail, 0, dFrequency), 4000.0, 400.0) << dFrequency;
}

// A multitrack that no player can be made for refuses its voice and says so
// once, naming it and the cause, however many times it is asked for: played
// once or looping, its tracks mixed or placed.
TEST_F(SND_MultitrackPlayers, ARefusedMultitrackIsSaidOnceWithItsIdAndCause)
{
    const std::vector<s16> tone = Sine(441.0, 1000.0, 44100, 1000);
    struct Case {
        const char* m_szName;
        bool m_bPlaced;
        bool m_bLooping;
    };
    const Case cases[] = {
        {"mixed", false, false},
        {"placed", true, false},
        {"mixed looping", false, true},
        {"placed looping", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_szName);
        const u32 ulRes = AddMultitrack({tone, tone}, c.m_bPlaced);
        m_Blocks.SetResourceWord(ulRes, SND_C_ulMultitrackLoopsOffset, c.m_bLooping ? 1 : 0);
        // Its second track's data is in a format no decoder reads.
        const_cast<SND_st_TrackRecord*>(SND_fn_pstGetTrackRecord(m_Blocks.GetResource(ulRes), 1))->m_ulDataFormat = 77;
        char szId[16];
        std::snprintf(szId, sizeof szId, "0x%08x", m_Blocks.GetResource(ulRes)->m_ulEditorId);
        // Made anew for each case, after its resource is prepared and before its first start.
        snd_fake::SoundErrors errors;
        const _SoundParam stParams = Params2D();
        for (u32 i = 0; i < 50; ++i)
            EXPECT_TRUE(Failed(m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr)));
        EXPECT_EQ(m_pManager->GetVoiceCount(), 0u);
        std::vector<std::string> named;
        for (const snd_fake::SoundError& said : errors.All())
            if (said.m_Text.find(szId) != std::string::npos)
                named.push_back(said.m_Text);
        // Comparing whole vectors checks the wording and the count together: a repeat over the 50
        // starts would add a second element.
        EXPECT_EQ(named, std::vector<std::string>{std::string("The multitrack ") + szId +
                                                  " is not played: a track's format or data format has no tool "
                                                  "chain."});
        // The format, met at each start, once.
        u32 ulFormatSaid = 0;
        for (const snd_fake::SoundError& said : errors.All())
            ulFormatSaid += said.m_Text.find("format 77") != std::string::npos;
        EXPECT_EQ(ulFormatSaid, 1u);
    }
}

TEST(SND_Multitrack3DTime, TheLeastTimeOfTheTracksStillPlaying)
{
    struct Case {
        std::vector<f32> m_Times;
        f32 m_fTime;
    };
    // -2 marks a track that no longer plays and is passed over: {-2, 1.5, 2} gives 1.5, where a
    // plain minimum would give -2. -1 still counts and wins over positive times. Only when all
    // tracks are at -2 is -2 the answer.
    for (const Case& c : {Case{{-2.0f, 1.5f, 2.0f}, 1.5f}, Case{{-1.0f, 1.5f, 2.0f}, -1.0f},
                          Case{{-2.0f, -1.0f}, -1.0f}, Case{{-2.0f, -2.0f}, -2.0f}})
        EXPECT_EQ(SND_fn_fLeastTrackTime(c.m_Times.data(), static_cast<u32>(c.m_Times.size())), c.m_fTime);
}

}  // namespace
