/*
 * Exercises the table of resource voices: starting, pausing, updating and stopping a voice,
 * unloading its resource under it, and passing from one part to the next. A play takes a free
 * record and answers with its number. A stop gives the record back at once, while an unload ends
 * the voice and leaves the freeing to its next update. Transition voices live in the same table
 * but are handed out as pointers. Error reports are checked by taking a mark first and asking for
 * what came since. One test renders the output and measures which tones are heard.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "ExternLibs/Vusk/snd_resource_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace snd_resource_test;

class SndResourceVoicesTest : public ResourceFixture {};

TEST_F(SndResourceVoicesTest, TheTableHoldsTwoHundredFiftySixVoices)
{
    const SNDObjectHandle hSilence = LoadResource(KovaTools::VuskSilence(0x201, 10.0f));
    std::vector<s32> voices;
    for (u32 i = 0; i < SND_C_ulResVoiceCount; ++i)
        voices.push_back(Play(hSilence));
    for (s32 l : voices)
        ASSERT_NE(l, SND_C_lNoResVoice);
    // Shows that the table is used up, so the next play fails for want of a record.
    EXPECT_EQ(FreeRecords(), 0u);

    const size_t mark = Mark();
    EXPECT_EQ(Play(hSilence), SND_C_lNoResVoice);
    EXPECT_EQ(Since(mark, 23).size(), 1u);

    // A stop frees the record without an update in between. It is then the one free record of a
    // full table, so the next play has to get the same number.
    SND_fn_vStopResourceVoice(voices[100]);
    EXPECT_EQ(Play(hSilence), voices[100]);
}

TEST_F(SndResourceVoicesTest, APlayThatFailsLeavesItsRecordFree)
{
    const u32 ulFree = FreeRecords();
    const SNDObjectHandle hSynthless = LoadResource(KovaTools::VuskSilence(0x212, 1.0f));
    // Changed after the load, so the resource still counts as loaded and the play fails on its
    // type. Whatever record it took by then has to be given back.
    Block(hSynthless)->m_ulType = SND_C_ulResourceType9;  // cannot play on its own
    EXPECT_EQ(Play(hSynthless), SND_C_lNoResVoice);
    EXPECT_EQ(FreeRecords(), ulFree);
}

TEST_F(SndResourceVoicesTest, AResourceNotLoadedOrWithoutBlockIsNotPlayed)
{
    const SNDObjectHandle hSilence = LoadResource(KovaTools::VuskSilence(0x221, 1.0f));
    Block(hSilence)->m_ulLoaded = 0;
    size_t mark = Mark();
    EXPECT_EQ(Play(hSilence), SND_C_lNoResVoice);
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text, "The sound resource 0x221 is not loaded.");

    // A part never loaded: its entry has no block at all.
    const SNDObjectHandle hSequence = LoadResource(KovaTools::VuskSequence(0x222, {0x22F}));
    // The sequence's data holds the entry ids of its parts. The list offset word tells where they
    // start, and the first four bytes there are the entry of the part 0x22F.
    u32 ulSize = 0;
    const u8* pData = SND_fn_pGetResourceData(Block(hSequence), &ulSize);
    u32 ulPart;
    std::memcpy(&ulPart, pData + SND_fn_ulResourceWord(Block(hSequence), SND_C_ulSeqListOffset), 4);
    ASSERT_EQ(SND_fn_pstGetResourceBlock(ulPart), nullptr);
    mark = Mark();
    _SoundParam stParams = Flat();
    // Called directly, as there is an entry id here and no handle for Play. With no block to take
    // an id from, the message shows 0x2000022f, not a short form like 0x221 above.
    EXPECT_EQ(SND_fn_lPlayResource(ulPart, 0, &stParams, 0, 0, nullptr, nullptr), SND_C_lNoResVoice);
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text, "The sound resource 0x2000022f is not loaded.");
}

TEST_F(SndResourceVoicesTest, TheVolumeOffsetStopsAtSilence)
{
    // 0xFFA00000 as a signed number is -6291456, or -96 * 65536: the floor. -90 and -10 would make
    // -100 and stop there, and silence added to silence goes no lower. The last row rises from -96
    // to -90, so the floor limits the sum and does not stick.
    const struct {
        SndReal rVolume;
        SndReal rOffset;
        SndReal rExpected;
    } cases[] = {
        {-6 * SND_C_rOne, -3 * SND_C_rOne, -9 * SND_C_rOne},
        {-90 * SND_C_rOne, -10 * SND_C_rOne, static_cast<SndReal>(0xFFA00000)},
        {SND_C_rSilenceDb, SND_C_rSilenceDb, static_cast<SndReal>(0xFFA00000)},
        {-96 * SND_C_rOne, 6 * SND_C_rOne, -90 * SND_C_rOne},
    };
    for (const auto& c : cases) {
        _SoundParam stParams = Flat();
        stParams.m_rVolume = c.rVolume;
        EXPECT_EQ(SND_fn_pAddResourceVolume(&stParams, c.rOffset)->m_rVolume, c.rExpected) << c.rVolume;
    }
}

TEST_F(SndResourceVoicesTest, AVoiceOfAnUnloadedResourceIsStoppedAndFreedAtItsNextUpdate)
{
    const SNDObjectHandle hSilence = LoadResource(KovaTools::VuskSilence(0x231, 10.0f));
    const s32 lVoice = Play(hSilence);
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    EXPECT_GT(SND_fn_fGetResourceVoiceTime(lVoice), -1.0f);

    const size_t mark = Mark();
    SND_fn_vStopBeforeUnLoadResSnd(Block(hSilence));
    const std::vector<snd_fake::SoundError> warnings = Since(mark, 8);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].m_Text,
              "WARNING: Resource 0x231 needed to be stopped because an unload needs to be done. The gamedata should "
              "be modified so that never happens again.");
    const SND_st_ResVoice* pRecord = SND_fn_pstGetResVoice(lVoice);
    // Stopped but not yet free: the record is held until the voice's owner updates it and learns
    // of the end. Freed right away, its number could go to a new voice, which the old owner would
    // then steer.
    EXPECT_EQ(pRecord->m_ulValid, 0u);
    EXPECT_EQ(pRecord->m_ulFree, 0u);

    SND_fn_vPauseResourceVoice(lVoice);
    EXPECT_EQ(pRecord->m_ulPaused, 0u);
    EXPECT_EQ(SND_fn_fGetResourceVoiceTime(lVoice), -1.0f);
    _SoundParam stParams = Flat();
    // The answer 0 tells the owner that the voice has ended, and this same call gives the record
    // back.
    EXPECT_EQ(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
    EXPECT_EQ(pRecord->m_ulFree, 1u);
    // A free record answers nothing.
    EXPECT_EQ(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
    EXPECT_EQ(SND_fn_lResourceVoiceEndStep(lVoice, nullptr), 0);
}

TEST_F(SndResourceVoicesTest, UnloadingThroughTheObjectTableStopsItsVoicesFirst)
{
    const SNDObjectHandle hSilence = LoadResource(KovaTools::VuskSilence(0x241, 10.0f));
    const s32 lVoice = Play(hSilence);
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    const size_t mark = Mark();
    // The resource 0x241 goes by 0x20000241 in the object table. Unloading it there has to give
    // the same single warning as the direct stop above.
    SND_fn_vUnloadAtomicObject(0x20000241);
    EXPECT_EQ(Since(mark, 8).size(), 1u);
    _SoundParam stParams = Flat();
    EXPECT_EQ(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
}

TEST_F(SndResourceVoicesTest, PauseResumeAndStopReachTheVoice)
{
    const SNDObjectHandle hSilence = LoadResource(KovaTools::VuskSilence(0x251, 10.0f));
    const s32 lVoice = Play(hSilence);
    ASSERT_NE(lVoice, SND_C_lNoResVoice);
    SND_fn_vPauseResourceVoice(lVoice);
    EXPECT_EQ(SND_fn_pstGetResVoice(lVoice)->m_ulPaused, 1u);
    SND_fn_vResumeResourceVoice(lVoice);
    EXPECT_EQ(SND_fn_pstGetResVoice(lVoice)->m_ulPaused, 0u);
    _SoundParam stParams = Flat();
    EXPECT_NE(SND_fn_lUpdateResourceVoice(lVoice, &stParams, nullptr, nullptr), 0);
    SND_fn_vStopResourceVoice(lVoice);
    // After an explicit stop the record is free without an update, unlike after an unload.
    EXPECT_EQ(SND_fn_pstGetResVoice(lVoice)->m_ulFree, 1u);
    EXPECT_EQ(SND_fn_fGetResourceVoiceTime(lVoice), -1.0f);
}

// A notifying sample whose request's notification key has no callback entry
// reports it and plays.
TEST_F(SndResourceVoicesTest, ANotifyingSampleWithoutCallbackReportsAndPlays)
{
    Load(0x30000E01, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Bytes(4000, 0x11)));
    const SNDObjectHandle hSample = LoadResource(HardwareSample(0x261, 0x30000E01, 4000));
    ASSERT_NE(Block(hSample)->m_ulLoaded, 0u);
    SND_fn_vSetResourceWord(Block(hSample), SND_C_ulSampleNotifyFlagOffset, 1);
    const size_t mark = Mark();
    const s32 lVoice = Play(hSample);
    EXPECT_NE(lVoice, SND_C_lNoResVoice);
    // Each play meets it again: the key is said once.
    for (u32 i = 0; i < 10; ++i)
        SND_fn_vStopResourceVoice(Play(hSample));
    // Eleven plays have met the missing key 0 by now, and still one report is expected.
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text,
              "Notifying resource found but no Resource Notification callback defined. Key: 0.");

    // With an entry for the key, the record is queued.
    SND_st_ResourceNotificationArray aQueued;
    // The map keeps the address of a local array, so the entry must go before the test ends. It is
    // erased ahead of the ASSERT on the array, because a failing ASSERT leaves the function at
    // once and would leave a dangling pointer in the map.
    SND_fn_pGetResourceNotificationMap()->Insert(7, &aQueued);
    _SoundParam stParams = Flat();
    // The object type is the key looked up in the map: 7 finds the array, where the plays above
    // went with key 0.
    stParams.m_ulObjectType = 7;
    stParams.m_ulRequestId = 12;
    stParams.m_ulEventEditorId = 0x99;
    SND_fn_vSetResourceWord(Block(hSample), SND_C_ulSampleNotifyValueOffset, 5);
    EXPECT_NE(SND_fn_lPlayResource(hSample.GetId(), 0, &stParams, 0, 0, nullptr, nullptr), SND_C_lNoResVoice);
    SND_fn_pGetResourceNotificationMap()->Erase(7);
    ASSERT_EQ(aQueued.GetCount(), 1u);
    EXPECT_EQ(aQueued[0].m_ulResourceId, 0x261u);
    EXPECT_EQ(aQueued[0].m_ulRequestId, 12u);
    EXPECT_EQ(aQueued[0].m_ulEventEditorId, 0x99u);
    EXPECT_EQ(aQueued[0].m_ulValue, 5u);
    // All bits set stands for no theme, as this sample was played on its own.
    EXPECT_EQ(aQueued[0].m_ulThemeId, 0xFFFFFFFFu);
}

// ---- transition voices ----

// The voice layer's transitions play mixed samples.
class SndTransitionVoicesTest : public SndResourceVoicesTest {
protected:
    SND_st_ResVoice* PlayTransition(const SNDObjectHandle& hFirst, u32 ulNext = 0)
    {
        // The resource is given twice, as what is played and as its first part; the multitrack
        // test below passes a theme and its part instead. A next part of 0 means none.
        return SND_fn_lPlayTransitionVoice(hFirst.GetId(), hFirst.GetId(), ulNext, &m_stParams, 0, 0, 0, nullptr);
    }
    static bool Failed(SND_st_ResVoice* pVoice)
    {
        // Failure is a pointer with all bits set, so a plain null test would let it pass as a
        // voice.
        return pVoice == reinterpret_cast<SND_st_ResVoice*>(~std::uintptr_t(0));
    }
    _SoundParam m_stParams = Flat();
};

TEST_F(SndTransitionVoicesTest, ATransitionVoiceStartsOnlyOnAPlayableFirstPart)
{
    const SNDObjectHandle hFirst = MixedSample(0x271);
    const SNDObjectHandle hSwitch = LoadResource(KovaTools::VuskSwitch(0x272, {{0x271, 1}}, 0));
    const u32 ulFree = FreeRecords();
    size_t mark = Mark();
    EXPECT_TRUE(Failed(PlayTransition(hSwitch)));
    EXPECT_EQ(Since(mark, 24).size(), 1u);
    EXPECT_EQ(FreeRecords(), ulFree);

    // The flag is cleared for one attempt and then set back, so that in the step after it the next
    // part alone is missing.
    Block(hFirst)->m_ulLoaded = 0;
    mark = Mark();
    EXPECT_TRUE(Failed(PlayTransition(hFirst)));
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text, "Play fails, first resource 0x271 of transition voice is not loaded.");
    Block(hFirst)->m_ulLoaded = 1;

    const SNDObjectHandle hNext = MixedSample(0x273);
    Block(hNext)->m_ulLoaded = 0;
    mark = Mark();
    EXPECT_TRUE(Failed(PlayTransition(hFirst, hNext.GetId())));
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text, "Play fails, next resource 0x273 of transition voice is not loaded.");
    Block(hNext)->m_ulLoaded = 1;

    SND_st_ResVoice* pVoice = PlayTransition(hFirst);
    ASSERT_FALSE(Failed(pVoice));
    EXPECT_EQ(pVoice->m_ulTransition, 1u);
    EXPECT_EQ(pVoice->m_ulResource, hFirst.GetId());
    EXPECT_NE(SND_fn_lUpdateTransitionVoice(pVoice, &m_stParams, nullptr), 0);
    // The first stop frees the voice and answers with it; the second finds it free and answers
    // null.
    EXPECT_EQ(SND_fn_vResVoiceStop(pVoice), pVoice);
    EXPECT_EQ(pVoice->m_ulFree, 1u);
    EXPECT_EQ(SND_fn_vResVoiceStop(pVoice), nullptr);
    EXPECT_EQ(SND_fn_fResVoiceGetTime(pVoice), -1.0f);
    EXPECT_EQ(SND_fn_lUpdateTransitionVoice(pVoice, &m_stParams, nullptr), 0);
}

TEST_F(SndTransitionVoicesTest, TheNextPartOfAMultitrackMustShareItsChannel)
{
    Load(0x30000F01, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Bytes(64, 0)));
    const SNDObjectHandle hCurrent = LoadResource(Multitrack(0x281, 3, 1));
    const SNDObjectHandle hOther = LoadResource(Multitrack(0x283, 5, 1));
    // Started on a mixed sample and then pointed at the multitrack, so that the voice has a
    // current channel, 3, to compare with.
    SND_st_ResVoice* pVoice = PlayTransition(MixedSample(0x280));
    ASSERT_FALSE(Failed(pVoice));
    SND_fn_vResVoiceSetResource(pVoice, hCurrent.GetId());
    EXPECT_EQ(pVoice->m_ulResource, hCurrent.GetId());

    size_t mark = Mark();
    EXPECT_EQ(SetNextTransition(pVoice, hOther.GetId()), 0);
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text,
              "SetNextTransition fails, next resource 0x283 does not have the same Multitrack Channel than the "
              "current one.");
    // With its channel changed to 3 below, the missing load is all that is left to refuse, and the
    // text has to change with it.
    Block(hOther)->m_ulLoaded = 0;
    SND_fn_vSetResourceWord(Block(hOther), SND_C_ulMultitrackChannelIdOffset, 3);
    mark = Mark();
    EXPECT_EQ(SetNextTransition(pVoice, hOther.GetId()), 0);
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text, "SetNextTransition fails, next resource 0x283 is not loaded.");
    SND_fn_vResVoiceStop(pVoice);
}

// A theme's channel plays its parts on a transition voice: the next part is
// queued on it.
TEST_F(SndTransitionVoicesTest, ATransitionVoiceQueuesItsNextPart)
{
    MixedSample(0x291);
    const SNDObjectHandle hNext = MixedSample(0x292);
    const s32 lTheme = Play(LoadResource(KovaTools::VuskTheme(0x293, {{0x291}})), 1);
    ASSERT_NE(lTheme, SND_C_lNoResVoice);
    SND_st_ResVoice* pTransition = nullptr;
    // Play answers with the theme's own number, so its channel's voice is searched for: a record
    // in use with the transition flag.
    for (s32 l = 0; l < static_cast<s32>(SND_C_ulResVoiceCount); ++l)
        if (!SND_fn_pstGetResVoice(l)->m_ulFree && SND_fn_pstGetResVoice(l)->m_ulTransition)
            pTransition = SND_fn_pstGetResVoice(l);
    ASSERT_NE(pTransition, nullptr);
    EXPECT_EQ(SetNextTransition(pTransition, hNext.GetId()), 1);
    // Stopping the theme must free its channel's record as well, or that record would stay taken
    // after the theme has gone.
    SND_fn_vStopResourceVoice(lTheme);
    EXPECT_EQ(pTransition->m_ulFree, 1u);
}

// A theme's transition voice playing a multitrack of the project's channel 3,
// heard on the loopback device.
class SndMultitrackTransitionTest : public SndTransitionVoicesTest {
protected:
    VuskProject Project() const override
    {
        VuskProject project;
        project.mttChannels = {{"music", 3}, {"ambience", 5}};
        return project;
    }

    // Two tracks of half a second, one tone each.
    static std::vector<std::vector<s16>> Tones(f64 dFirst, f64 dSecond)
    {
        // 22050 frames are half a second at 44100 Hz. The tones used are multiples of 450 Hz, so a
        // window of 0.2 s holds whole periods of them (90 at 450 Hz, 180 at 900 Hz), and measuring
        // one picks up next to nothing of the others.
        return {snd_heard::Sine(dFirst, 8000.0, 44100, kFrames), snd_heard::Sine(dSecond, 8000.0, 44100, kFrames)};
    }

    // 0.2 s of the stereo output from a frame on.
    static std::vector<s16> Window(const std::vector<s16>& out, size_t first)
    {
        // The samples are interleaved, two to a frame, so frame positions are doubled below. 8820
        // frames are 0.2 s. A window starting past the end comes out empty.
        const size_t last = std::min(out.size() / 2, first + 8820);
        return std::vector<s16>(out.begin() + 2 * std::min(first, last), out.begin() + 2 * last);
    }

    static constexpr u32 kFrames = 22050;
};

TEST_F(SndMultitrackTransitionTest, TheNextMultitrackOnTheSameChannelIsHeardWhenTheFirstEnds)
{
    const SNDObjectHandle hFirst = InMemoryMultitrack(0x2A1, 3, 0x30000A11, Tones(450.0, 900.0));
    const SNDObjectHandle hSame = InMemoryMultitrack(0x2A2, 3, 0x30000A12, Tones(1350.0, 1800.0));
    const SNDObjectHandle hOther = InMemoryMultitrack(0x2A3, 5, 0x30000A13, Tones(2250.0, 2700.0));
    const SNDObjectHandle hTheme = LoadResource(KovaTools::VuskTheme(0x2A4, {{0x2A1}}));
    ASSERT_NE(Block(hFirst)->m_ulLoaded, 0u);
    ASSERT_NE(Block(hTheme)->m_ulLoaded, 0u);
    RDSound3D* pOutput = RDSound3D::GetSingleton();
    ASSERT_NE(pOutput, nullptr);
    snd_heard::RenderSteps(pOutput, 30);

    SND_st_ResVoice* pVoice =
        SND_fn_lPlayTransitionVoice(hTheme.GetId(), hFirst.GetId(), 0, &m_stParams, 0, 0, 0, nullptr);
    ASSERT_FALSE(Failed(pVoice));
    const size_t mark = Mark();
    EXPECT_EQ(SetNextTransition(pVoice, hOther.GetId()), 0);
    ASSERT_EQ(Since(mark, 8).size(), 1u);
    EXPECT_EQ(Since(mark, 8)[0].m_Text,
              "SetNextTransition fails, next resource 0x2a3 does not have the same Multitrack Channel than the "
              "current one.");
    EXPECT_EQ(SetNextTransition(pVoice, hSame.GetId()), 1);
    const std::vector<s16> out = snd_heard::RenderSteps(pOutput, 200);

    // The output may begin with silence, so the sound's start is taken as the first left sample
    // that is not 0, and the windows are counted from there.
    size_t start = 0;
    while (start < out.size() / 2 && out[2 * start] == 0)
        ++start;
    ASSERT_LT(start + 3 * kFrames, out.size() / 2);
    const auto Level = [](const std::vector<s16>& window, f64 dFrequency) {
        return snd_heard::Amplitude(window, 0, dFrequency);
    };
    // The first multitrack's tracks, then the next one's, then nothing: the
    // refused one is never heard.
    const std::vector<s16> first = Window(out, start + kFrames / 10);
    // A window starts 2205 frames into its stretch of 22050 and lasts 8820, so it ends half way
    // through, at 11025. The point where one multitrack gives way to the next is kept out of the
    // measurement.
    const std::vector<s16> next = Window(out, start + kFrames + kFrames / 10);
    const std::vector<s16> after = Window(out, start + 2 * kFrames + kFrames / 10);
    for (f64 dFrequency : {450.0, 900.0}) {
        EXPECT_GT(Level(first, dFrequency), 2000.0) << dFrequency;
        EXPECT_LT(Level(next, dFrequency), 100.0) << dFrequency;
    }
    for (f64 dFrequency : {1350.0, 1800.0}) {
        EXPECT_LT(Level(first, dFrequency), 100.0) << dFrequency;
        EXPECT_GT(Level(next, dFrequency), 2000.0) << dFrequency;
    }
    for (f64 dFrequency : {2250.0, 2700.0})
        EXPECT_LT(Level(next, dFrequency), 100.0) << dFrequency;
    for (f64 dFrequency : {450.0, 900.0, 1350.0, 1800.0, 2250.0, 2700.0})
        EXPECT_LT(Level(after, dFrequency), 100.0) << dFrequency;
    // No gap where the first ends and the next starts.
    size_t silent = 0, longest = 0;
    // Finds the longest run of zero samples on the left. A sum of sines may touch 0 for a moment,
    // but four in a row count as a gap. Ending 10 frames early keeps the silence after the second
    // multitrack out of the count.
    for (size_t f = start; f < start + 2 * kFrames - 10; ++f) {
        silent = out[2 * f] == 0 ? silent + 1 : 0;
        longest = std::max(longest, silent);
    }
    EXPECT_LT(longest, 4u);
    SND_fn_vResVoiceStop(pVoice);
}

// ---- the resource layer ----

TEST_F(SndResourceVoicesTest, TheLayerHandsItsSettingsToTheMixer)
{
    SND_fn_vSetReverbEffect(3);
    EXPECT_EQ(SND_fn_ulGetReverbEffect(), 3u);
    SND_fn_vClearReverbEffect();
    EXPECT_EQ(SND_fn_ulGetReverbEffect(), 0u);
    EXPECT_TRUE(SND_fn_bIsResourceLayerInitialised());

    const SND_st_MicrophoneData stData = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    SND_st_Microphone* pMicrophone = SND_fn_lAddMicrophone(&stData);
    ASSERT_NE(pMicrophone, nullptr);
    // Null and all bits set are both ruled out before the microphone is removed.
    ASSERT_NE(pMicrophone, reinterpret_cast<SND_st_Microphone*>(~std::uintptr_t(0)));
    SND_fn_vRemoveMicrophone(pMicrophone);

    // With the layer shut down, adding a microphone gives the all-ones pointer, not null.
    SND_fn_vDesInitResourceLayer();
    EXPECT_EQ(SND_fn_lAddMicrophone(&stData), reinterpret_cast<SND_st_Microphone*>(~std::uintptr_t(0)));
    // Started again, every record is free.
    ASSERT_EQ(SND_fn_bInitResourceLayer(nullptr), 1u);
    EXPECT_EQ(FreeRecords(), SND_C_ulResVoiceCount);
}

}  // namespace
