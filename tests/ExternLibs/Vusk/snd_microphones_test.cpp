/*
 * Checks how a sound placed in space is turned into volume, pan, Dolby, pitch and angle as heard
 * by a microphone, and how the list of microphones is kept. A test creates the microphone with
 * Listen, builds a _SoundParam that refers to it with Sound, converts it to a _PrivateSoundParam
 * and reads the result. The microphone list, the default roll-off and the Doppler factor live
 * outside the fixture, so SetUp puts them in a known state and TearDown empties the list. Volumes
 * are decibels and pitches are ratios, both in 16.16 fixed point, hence the divisions by 65536.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"

#include "ExternLibs/Vusk/support/snd_resource_blocks.h"
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

namespace {

// Converts to 16.16 fixed point: -3.0 becomes -196608.
constexpr SndReal Real(f64 d)
{
    return static_cast<SndReal>(d * 65536.0);
}

// A microphone at (0, 0, 0) looking along z with x on its side; sounds heard
// by it, at their neutral values.
class SND_Microphones : public ::testing::Test {
protected:
    void SetUp() override
    {
        SND_fn_bInitMicrophones();
        const _RollOffParam stDefaults = {-2.0f, -2.0f, -2.0f, -2.0f};
        SND_fn_vSetDefaultRollOff(&stDefaults);
        SND_fn_vSetDopplerFactor(SND_C_rOne);
    }
    void TearDown() override
    {
        // Destroying a microphone takes it off the list, so asking for the first one again walks
        // through them until null ends the loop. This runs before the fixture's members go, while
        // m_Memory is still in place.
        while (SND_st_Microphone* p = SND_fn_pGetFirstMicrophone())
            SND_fn_vDestroyMicrophone(p);
    }

    SND_st_Microphone* Listen()
    {
        const SND_st_MicrophoneData stData = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
        return SND_fn_pCreateMicrophone(&stData);
    }

    // The volume stays 0 from the empty initializer, which is 0 dB, and pan 64 is the centre. A
    // null microphone gives a sound whose entry is enabled but refers to nobody.
    static _SoundParam Sound(const SND_st_Microphone* pMicrophone, _SND_tdstVectorFloat stPosition)
    {
        _SoundParam st = {};
        st.m_rPitch = SND_C_rOne;
        st.m_ucPan = 64;
        st.m_stPosition = stPosition;
        st.m_ulHeardByCount = 1;
        st.m_stHeardBy = {Trov::PointerToCell(pMicrophone), 1};
        return st;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::UpperHalfScope m_UpperHalf;
    // Built from m_UpperHalf, so it has to be declared after it. It is also destroyed before it.
    snd_fake::ResourceBlocks m_Blocks{m_UpperHalf};
};

TEST_F(SND_Microphones, ASoundOnTheSideVectorIsPannedThereAndRolledOff)
{
    SND_st_Microphone* pM = Listen();
    ASSERT_NE(pM, nullptr);
    const _SoundParam stSound = Sound(pM, {1, 0, 0});
    _PrivateSoundParam stPrivate = {};
    SND_fn_vSndParToPrivSndPar(&stSound, &stPrivate, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_ePositionMode, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_ucPan, 128);
    // At distance 1 the default roll-off halves the amplitude: 20 * log10(1/2) is -6.02 dB.
    // Neither side moves, so the pitch below stays at one.
    EXPECT_NEAR(stPrivate.m_rVolume / 65536.0, -6.02, 0.05);
    EXPECT_EQ(stPrivate.m_rPitch, SND_C_rOne);
    EXPECT_NEAR(SND_fn_rGetNormeSxd(&stSound) / 65536.0, -6.02, 0.05);

    // The pan is the same in this mode, and m_ucDolby is filled as well: 64 for a sound at a right
    // angle to the front.
    SND_fn_vSndParToPrivSndPar(&stSound, &stPrivate, E_PositionPanDolby);
    EXPECT_EQ(stPrivate.m_ucPan, 128);
    EXPECT_EQ(stPrivate.m_ucDolby, 64);
}

TEST_F(SND_Microphones, AnEntryThatDoesNotHearTheSoundSilencesItWithoutPanOrDoppler)
{
    SND_st_Microphone* pM = Listen();
    _SoundParam stSound = Sound(pM, {10, 0, 0});
    // The source stands at x = 10 and moves towards the microphone at 34 units a second, so both
    // pan and pitch would change if it were heard.
    stSound.m_stVelocity = {-34, 0, 0};
    stSound.m_stHeardBy.m_ulEnabled = 0;
    _PrivateSoundParam stPrivate = {};
    SND_fn_vSndParToPrivSndPar(&stSound, &stPrivate, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_rVolume, SND_C_rSilenceDb);
    EXPECT_EQ(stPrivate.m_ucPan, 64);
    EXPECT_EQ(stPrivate.m_rPitch, SND_C_rOne);
    EXPECT_EQ(SND_fn_rGetNormeSxd(&stSound), SND_C_rSilenceDb);

    // Heard, the coming source is raised.
    stSound.m_stHeardBy.m_ulEnabled = 1;
    SND_fn_vSndParToPrivSndPar(&stSound, &stPrivate, E_PositionStereoPan);
    // The expected 1.1 is 1 + 34 / 340, a rise in proportion to the speed of approach. Dividing by
    // 1 - 34 / 340 would give 1.111, which the tolerance rejects.
    EXPECT_NEAR(stPrivate.m_rPitch / 65536.0, 1.1, 1e-4);
    // Unless it follows the listener.
    stSound.m_ulFlags = SND_C_ulParamNoDoppler;
    SND_fn_vSndParToPrivSndPar(&stSound, &stPrivate, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_rPitch, SND_C_rOne);
}

TEST_F(SND_Microphones, TheSoundAngleGoesRoundTheMicrophone)
{
    SND_st_Microphone* pM = Listen();
    // The diagonals read the table's 44 degrees (its bisection settles below
    // tan 45).
    constexpr f32 kDiagonal = 44.0f / 360.0f;
    // Turns run from the front (0) through the side vector (0.25) and behind (0.5) to the opposite
    // side (0.75). A sound at the microphone itself has no direction and must answer 0.
    const struct {
        _SND_tdstVectorFloat stPosition;
        f32 fTurns;
    } cases[] = {{{0, 0, 0}, 0.0f},  {{0, 0, 5}, 0.0f},  {{1, 0, 0}, 0.25f},      {{0, 0, -2}, 0.5f},
                 {{-1, 0, 0}, 0.75f}, {{1, 0, 1}, kDiagonal}, {{1, 0, -1}, 0.5f - kDiagonal},
                 {{-1, 0, -1}, 0.5f + kDiagonal}, {{-1, 0, 1}, 1.0f - kDiagonal}};
    for (const auto& c : cases)
        EXPECT_NEAR(SND_fn_fGetSoundAngle(&c.stPosition), c.fTurns, 1e-6f) << c.fTurns;

    const _SoundParam stBehind = Sound(pM, {0, 0, -2});
    _PrivateSoundParam stPrivate = {};
    SND_fn_vSndParToPrivSndPar(&stBehind, &stPrivate, E_PositionSoundAngle);
    // The private parameters hold the angle in whole degrees: half a turn is 180.
    EXPECT_EQ(stPrivate.m_lSoundAngle, 180);
}

TEST_F(SND_Microphones, SoundsWithoutPositionOrWithoutMicrophone)
{
    _SoundParam stFlat = Sound(nullptr, {3, 0, 0});
    stFlat.m_ulFlags = SND_C_ulParamNoPosition;
    stFlat.m_rVolume = Real(-3.0);
    stFlat.m_ucPan = 20;
    // Without a position nothing is attenuated, so the answer is 0 dB. The conversion below hands
    // the sound's own volume and pan on as they are.
    EXPECT_EQ(SND_fn_rGetNormeSxd(&stFlat), 0);
    _PrivateSoundParam stPrivate = {};
    SND_fn_vSndParToPrivSndPar(&stFlat, &stPrivate, E_PositionPanDolby);
    EXPECT_EQ(stPrivate.m_rVolume, Real(-3.0));
    EXPECT_EQ(stPrivate.m_ucPan, 20);
    EXPECT_EQ(stPrivate.m_ucDolby, 0);

    // No microphone: a positioned sound plays centred at its own level, and
    // the missing microphone is reported once.
    kova_test::LogCapture log;
    _SoundParam stPlaced = Sound(nullptr, {3, 0, 0});
    stPlaced.m_rVolume = Real(-3.0);
    stPlaced.m_ucPan = 20;
    // The two functions differ without a microphone: this one answers silence, while the
    // conversion below gives a volume of 0 dB in place of the sound's -3 dB, and pan 64 in place
    // of 20.
    EXPECT_EQ(SND_fn_rGetNormeSxd(&stPlaced), SND_C_rSilenceDb);
    SND_fn_vSndParToPrivSndPar(&stPlaced, &stPrivate, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_rVolume, 0);
    EXPECT_EQ(stPrivate.m_ucPan, 64);
    EXPECT_EQ(stPrivate.m_rPitch, SND_C_rOne);
    // Zero is accepted too, as a message said once may already have been said before this capture
    // began. What counts is that the second conversion adds no line.
    const u32 ulReported = log.CountContaining("You should define a microphone to play a 3D Sound");
    EXPECT_LE(ulReported, 1u);
    SND_fn_vSndParToPrivSndPar(&stPlaced, &stPrivate, E_PositionStereoPan);
    EXPECT_EQ(log.CountContaining("You should define a microphone to play a 3D Sound"), ulReported);
}

TEST_F(SND_Microphones, VirtualSpeakersStandAroundTheFirstMicrophone)
{
    const SND_st_MicrophoneData stData = {{1, 2, 3}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    SND_fn_pCreateMicrophone(&stData);
    // The microphone is at (1, 2, 3) and most speakers stand 10 away from it. Index 1 is 30
    // degrees off the front: x = 1 - 5 = -4 and z = 3 + 8.660254 = 11.660254, with channel 2
    // mirrored at x = 6. Index 4 on channel 3 is 120 degrees round: x = 1 - 8.660254 and z = 3 -
    // 5. Channel 5 is 1 in front.
    const struct {
        u32 ulIndex, ulChannel;
        _SND_tdstVectorFloat stExpected;
    } cases[] = {
        {0, 0, {1, 2, 13}},        {0, 5, {1, 2, 4}},          {1, 1, {-4, 2, 11.660254f}},
        {1, 2, {6, 2, 11.660254f}}, {4, 3, {-7.660254f, 2, -2}}, {4, 6, {0, 0, 0}},
        {6, 0, {0, 0, 0}},  // no such angle
    };
    for (const auto& c : cases) {
        // Starts with 9s so that an expected zero shows the position was written and not left
        // alone.
        _SND_tdstVectorFloat st = {9, 9, 9};
        EXPECT_EQ(SND_fn_pGetSpeakerPosition(&st, c.ulIndex, c.ulChannel), &st);
        EXPECT_NEAR(st.x, c.stExpected.x, 1e-4f) << c.ulChannel;
        EXPECT_NEAR(st.y, c.stExpected.y, 1e-4f) << c.ulChannel;
        EXPECT_NEAR(st.z, c.stExpected.z, 1e-4f) << c.ulChannel;
    }
    EXPECT_EQ(SND_fn_pGetSpeakerRollOff()->fDistSatur, 100.0f);
}

TEST_F(SND_Microphones, AMicrophoneWithoutDataHearsNothingUntilItsUpdate)
{
    // Null data still creates and lists the microphone, but sounds are silent to it until the
    // update gives it a position.
    SND_st_Microphone* pM = SND_fn_pCreateMicrophone(nullptr);
    ASSERT_NE(pM, nullptr);
    const _SoundParam stSound = Sound(pM, {1, 0, 0});
    EXPECT_EQ(SND_fn_rGetNormeSxd(&stSound), SND_C_rSilenceDb);
    const SND_st_MicrophoneData stData = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    SND_fn_vUpdateMicrophone(pM, &stData);
    EXPECT_NEAR(SND_fn_rGetNormeSxd(&stSound) / 65536.0, -6.02, 0.05);
    EXPECT_NEAR(SND_fn_fGetDistanceToMicrophone(&stSound), 1.0f, 1e-6f);

    // A microphone that is not in the list is left alone.
    SND_st_Microphone stStranger = {};
    // This one is on the stack, so the call must find it in the list before it unlinks or frees
    // anything.
    SND_fn_vDestroyMicrophone(&stStranger);
    SND_fn_vDestroyMicrophone(nullptr);
    EXPECT_EQ(SND_fn_ulGetMicrophoneCount(), 1u);
}

TEST_F(SND_Microphones, TheBestConversionFallsBackToStereoWhereItMust)
{
    SND_st_Microphone* pM = Listen();
    _SoundParam stSound = Sound(pM, {1, 0, 0});
    // Set to a recognisable value to show that the fallback to stereo still carries the occlusion
    // across.
    stSound.m_stOcclusion.m_fObstruction = 0.25f;
    _PrivateSoundParam stPrivate = {};

    // A sound angle for a sound without position.
    _SoundParam stFlat = stSound;
    // No angle can be worked out without a position, so the mode drops to stereo and the sound
    // keeps its own pan of 30.
    stFlat.m_ulFlags = SND_C_ulParamNoPosition;
    stFlat.m_ucPan = 30;
    SND_fn_vBestConvertionForSndParToPrivSndPar(&stFlat, &stPrivate, E_PositionSoundAngle, nullptr, 0);
    EXPECT_EQ(stPrivate.m_ePositionMode, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_ucPan, 30);
    EXPECT_EQ(stPrivate.m_stOcclusion.m_fObstruction, 0.25f);

    // A stereo sample, centred when its pan is not enabled.
    snd_fake::ResourceDescription stSample;
    stSample.m_ulPanEnable = 0;
    const u32 ulSample = m_Blocks.AddResource(stSample);
    const _tdstBlockResourceMem* pSample = m_Blocks.GetResource(ulSample);
    // The channel count is changed in the resource block itself, and pSample sees it, so the same
    // pointer serves for the stereo and the mono case. The sound lies on the side vector, so a pan
    // of 64 comes from the sample's disabled pan and not from the position.
    m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleChannelsOffset, 2);
    SND_fn_vBestConvertionForSndParToPrivSndPar(&stSound, &stPrivate, E_PositionSoundAngle, pSample, 0);
    EXPECT_EQ(stPrivate.m_ePositionMode, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_ucPan, 64);
    // Mono, it keeps the mode asked for.
    m_Blocks.SetResourceWord(ulSample, SND_C_ulSampleChannelsOffset, 1);
    SND_fn_vBestConvertionForSndParToPrivSndPar(&stSound, &stPrivate, E_PositionSoundAngle, pSample, 0);
    EXPECT_EQ(stPrivate.m_ePositionMode, E_PositionSoundAngle);
    EXPECT_EQ(stPrivate.m_lSoundAngle, 90);

    // A multitrack's stereo track plays centred in stereo; its mono track
    // keeps the mode.
    snd_fake::ResourceDescription stMultitrack;
    stMultitrack.m_ulType = SND_C_ulResourceMultitrack;
    stMultitrack.m_Tracks = {{1, 2}, {2, 3}};
    const _tdstBlockResourceMem* pMultitrack = m_Blocks.GetResource(m_Blocks.AddResource(stMultitrack));
    // The last argument picks the track: 1 is the stereo one, 0 the mono one. With the mono track
    // the pan is worked out from the position again and reaches 128.
    SND_fn_vBestConvertionForSndParToPrivSndPar(&stSound, &stPrivate, E_PositionPanDolby, pMultitrack, 1);
    EXPECT_EQ(stPrivate.m_ePositionMode, E_PositionStereoPan);
    EXPECT_EQ(stPrivate.m_ucPan, 64);
    SND_fn_vBestConvertionForSndParToPrivSndPar(&stSound, &stPrivate, E_PositionPanDolby, pMultitrack, 0);
    EXPECT_EQ(stPrivate.m_ePositionMode, E_PositionPanDolby);
    EXPECT_EQ(stPrivate.m_ucPan, 128);
    // A track index beyond the tracks keeps the mode too.
    SND_fn_vBestConvertionForSndParToPrivSndPar(&stSound, &stPrivate, E_PositionPanDolby, pMultitrack, 5);
    EXPECT_EQ(stPrivate.m_ePositionMode, E_PositionPanDolby);
}

TEST_F(SND_Microphones, ScalingMovesTheSoundAlongItsLineToTheMicrophone)
{
    const SND_st_MicrophoneData stData = {{1, 1, 1}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    SND_st_Microphone* pM = SND_fn_pCreateMicrophone(&stData);
    _SoundParam stSound = Sound(pM, {3, 1, 5});
    // Only the offset from the microphone at (1, 1, 1) is scaled: x = 1 + (3 - 1) * 0.5 = 2 and z
    // = 1 + (5 - 1) * 0.5 = 3.
    SND_fn_vScaleAroundMicrophone(&stSound, 0.5f);
    EXPECT_EQ(stSound.m_stPosition.x, 2.0f);
    EXPECT_EQ(stSound.m_stPosition.z, 3.0f);
    _SND_tdstVectorFloat st = {};
    EXPECT_EQ(SND_fn_pGetMicrophonePosition(&st)->x, 1.0f);
}

}  // namespace
