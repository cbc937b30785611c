/*
 * Checks which markers of a sample are queued as a voice's playing time moves on, how the marker
 * array grows and which ends a time range takes in. The fixture plays a sample with four markers;
 * the tests give ScheduleMarkers one new time after another, or let UpdateVoice run, and compare
 * the names taken from the queue. The voice keeps the time of the last call, so a window begins
 * where the one before it ended and the order of calls matters.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_wave_markers.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "trov/filesystem/fs_test_support.h"
#include "ExternLibs/Vusk/snd_tool_manager_fixture.h"

#include <cstring>

using namespace snd_manager_test;

namespace {

// SndReal times are 16.16 fixed point: 1.5 s is 98304.
constexpr SndReal Seconds(f64 d)
{
    return static_cast<SndReal>(d * 65536.0);
}

class SND_WaveMarkers : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        ASSERT_EQ(Start(), 0);
        m_UpperHalf.AddWaveMarkerCallBack(4);
    }

    // A sample with markers a@1, b@2, c@3, d@5 and its loop from 1 s.
    SToolVoice* PlayMarkedSample(bool bLoops)
    {
        const u32 ulRes = AddSample();
        std::vector<SND_st_WaveMarker> markers;
        const std::pair<const char*, f32> named[] = {{"a", 1.0f}, {"b", 2.0f}, {"c", 3.0f}, {"d", 5.0f}};
        for (const auto& [szName, fTime] : named)
            markers.push_back({m_UpperHalf.KeepBytes(szName, 2), fTime});
        // The list is a local vector, so the sample is given a kept copy that outlasts this
        // function.
        SetWord(ulRes, SND_C_ulSampleMarkerListOffset,
                m_UpperHalf.KeepBytes(markers.data(), static_cast<u32>(markers.size() * sizeof(SND_st_WaveMarker))));
        SetWord(ulRes, SND_C_ulSampleMarkerCountOffset, 4);
        SetWord(ulRes, SND_C_ulSampleLoopsOffset, bLoops ? 1 : 0);
        // Counted in samples: 22050 at 22050 Hz is 1 s, so marker a lies exactly on the loop
        // start.
        SetWord(ulRes, SND_C_ulSampleLoopStartOffset, 22050);
        SetWord(ulRes, SND_C_ulSampleFrequencyOffset, 22050);
        const _SoundParam stParams = Params3D();
        SToolVoice* pVoice = m_pManager->PlayResource(ulRes, &stParams, 0, 10, nullptr);
        EXPECT_FALSE(Failed(pVoice));
        return pVoice;
    }

    std::string Names()
    {
        // Taking empties the queue, so a second call gives only what was queued since the first.
        std::string names;
        for (const auto& marker : m_UpperHalf.TakeWaveMarkers())
            names += marker.m_Name;
        return names;
    }

    // 77 comes back as the marker's value; 4 is the key and must be the one SetUp gave a callback.
    const SND_st_MarkerKey m_stKey = {77, 4};
};

}  // namespace

TEST_F(SND_WaveMarkers, EachWindowQueuesTheMarkersItPassed)
{
    struct Case {
        f64 m_dOld;
        f32 m_fNew;
        bool m_bLoops;
        s32 m_lAnswer;
        const char* m_szQueued;
    };
    // In the looped case from 3 to 2, c and d come from the tail, a at 1 from the loop start, and
    // b at 2 waits for the next window.
    const Case aCases[] = {
        {0.0, 2.0f, false, 1, "a"},      // the end is left to the next window
        {2.0, 3.5f, false, 1, "bc"},     // the start is included
        {2.0, -2.0f, false, 1, "bcd"},   // to the end, both ends included
        {3.0, 2.0f, true, 1, "cda"},     // looped: to the end, then loop start to the new time
        {3.0, 2.0f, false, 0, ""},       // a sound that does not loop cannot go back
        {3.0, 0.5f, true, 1, "cd"},      // the new time is before the loop start
    };
    for (const Case& c : aCases) {
        SToolVoice* pVoice = PlayMarkedSample(c.m_bLoops);
        pVoice->m_rLastMarkerTime = Seconds(c.m_dOld);
        kova_test::LogCapture log;
        EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, c.m_fNew, &m_stKey), c.m_lAnswer) << c.m_dOld << " " << c.m_fNew;
        EXPECT_EQ(Names(), c.m_szQueued) << c.m_dOld << " " << c.m_fNew;
        EXPECT_EQ(log.CountContaining("Sound error 0 "), c.m_lAnswer ? 0u : 1u);
    }
}

TEST_F(SND_WaveMarkers, MarkersCarryTheVoicesKeyAndValueAndMinusOneResets)
{
    SToolVoice* pVoice = PlayMarkedSample(false);
    EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, 1.5f, &m_stKey), 1);
    const auto queued = m_UpperHalf.TakeWaveMarkers();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], (snd_fake::UpperHalfScope::QueuedMarker{4, "a", 77}));

    EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, 3.5f, &m_stKey), 1);
    EXPECT_EQ(Names(), "bc");
    // Minus one puts the window back to 0 and queues nothing, unlike the -2 that runs to the end.
    // Without it the step from 3.5 to 1.5 would be refused, as this voice does not loop.
    EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, -1.0f, &m_stKey), 1);
    EXPECT_EQ(pVoice->m_rLastMarkerTime, 0);
    EXPECT_EQ(Names(), "");
    EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, 1.5f, &m_stKey), 1);
    EXPECT_EQ(Names(), "a");
}

TEST_F(SND_WaveMarkers, AKeyWithoutCallbackIsReportedAndAVoiceWithoutMarkersQueuesNothing)
{
    SToolVoice* pVoice = PlayMarkedSample(false);
    const SND_st_MarkerKey stOther = {1, 9};
    kova_test::LogCapture log;
    EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, 4.0f, &stOther), 1);
    // Each update queues again: the key is said once.
    for (u32 i = 0; i < 20; ++i) {
        // The reset lets the next call pass a, b and c again: 21 passes of three markers, one
        // message.
        EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, -1.0f, &stOther), 1);
        EXPECT_EQ(m_pManager->ScheduleMarkers(pVoice, 4.0f, &stOther), 1);
    }
    EXPECT_EQ(log.CountContaining("Sound error 8"), 1u);
    EXPECT_EQ(log.CountContaining("Wave Marker detected but no Wave Marker callback defined. Key: 9."), 1u);
    m_UpperHalf.TakeWaveMarkers();

    const _SoundParam stParams = Params3D();
    SToolVoice* pPlain = m_pManager->PlayResource(AddSample(), &stParams, 0, 10, nullptr);
    ASSERT_FALSE(Failed(pPlain));
    EXPECT_EQ(m_pManager->ScheduleMarkers(pPlain, 4.0f, &m_stKey), 1);
    EXPECT_EQ(Names(), "");
}

TEST_F(SND_WaveMarkers, AnEndedVoiceQueuesItsRemainingMarkers)
{
    SToolVoice* pVoice = PlayMarkedSample(false);
    EXPECT_NE(m_pManager->UpdateVoice(pVoice, &m_stKey), 0);  // the player says 1.5 s
    EXPECT_EQ(Names(), "a");
    Log().m_bFinished = true;
    // The end of the voice closes the window from 1.5 s to the sample's end, d at 5 s included,
    // and UpdateVoice answers 0.
    EXPECT_EQ(m_pManager->UpdateVoice(pVoice, &m_stKey), 0);
    EXPECT_EQ(Names(), "bcd");
}

TEST(SND_WaveMarkerArray, GrowsToTheLargerOfTheNeedAndHalfAgainItsCapacity)
{
    snd_fake::SoundMemoryScope memory;
    SND_st_WaveMarkerArray stArray = {};
    struct Case {
        u32 m_ulNeeded;
        u32 m_ulCapacity;
    };
    // Half again is rounded down: from 5 a need of 6 gives 5 + 2 = 7, while from 3 a need of 5
    // beats 3 + 1 = 4.
    for (const Case& c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{5, 5}, Case{6, 7}, Case{8, 10}, Case{30, 30}}) {
        ASSERT_TRUE(SND_fn_bReserveWaveMarkers(&stArray, c.m_ulNeeded));
        EXPECT_EQ(stArray.m_ulCapacity, c.m_ulCapacity) << c.m_ulNeeded;
        for (u32 i = stArray.m_ulCount; i < c.m_ulNeeded; ++i)
            stArray.m_pElements[i] = {nullptr, i + 1};
        stArray.m_ulCount = c.m_ulNeeded;
    }
    // Written at the need of 5, it must come through the growths to 7, 10 and 30.
    EXPECT_EQ(stArray.m_pElements[4].m_ulValue, 5u);
    SND_fn_vClearWaveMarkers(&stArray);
    SND_fn_vFree(stArray.m_pElements);
}

TEST(SND_TimeRange, TheBoundKindSaysWhichEndsBelong)
{
    struct Case {
        u32 m_ulKind;
        bool m_bStart;
        bool m_bEnd;
    };
    // Kind 2 leaves out both ends, 3 the start and 4 the end; the other kinds tried here take in
    // both.
    for (const Case& c : {Case{2, false, false}, Case{3, false, true}, Case{4, true, false}, Case{1, true, true},
                          Case{0, true, true}, Case{7, true, true}}) {
        SND_st_TimeRange stRange;
        ASSERT_TRUE(SND_fn_bMakeTimeRange(&stRange, SND_C_rOne, 2 * SND_C_rOne, c.m_ulKind));
        EXPECT_EQ(SND_fn_bIsInTimeRange(stRange, 1.0f), c.m_bStart) << c.m_ulKind;
        EXPECT_EQ(SND_fn_bIsInTimeRange(stRange, 2.0f), c.m_bEnd) << c.m_ulKind;
        EXPECT_TRUE(SND_fn_bIsInTimeRange(stRange, 1.5f)) << c.m_ulKind;
        EXPECT_FALSE(SND_fn_bIsInTimeRange(stRange, 2.5f)) << c.m_ulKind;
    }
    SND_st_TimeRange stBackwards;
    EXPECT_FALSE(SND_fn_bMakeTimeRange(&stBackwards, 2 * SND_C_rOne, SND_C_rOne, 1));
}
