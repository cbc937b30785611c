#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using snd_fake::ThemeDescription;

SThemePlaylist* Refused()
{
    return reinterpret_cast<SThemePlaylist*>(~uintptr_t(0));
}

class SND_ThemeChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SND_fn_bStartThemeChannels());
        m_stParams.m_ulRequestId = 0x1234;
        m_stParams.m_ulEventEditorId = 0x5678;
    }
    void TearDown() override { SND_fn_vStopThemeChannels(); }

    // A sample part of a known duration.
    u32 Part(f32 fDuration = 1.0f)
    {
        snd_fake::ResourceDescription description;
        description.m_ulEditorId = 0x10000 + m_ulNextId++;
        const u32 ulPart = m_Fake.AddResource(description);
        m_Fake.m_Durations[ulPart] = fDuration;
        return ulPart;
    }
    // A multitrack part of three tracks on multitrack channel 9.
    u32 MultitrackPart(f32 fDuration)
    {
        snd_fake::ResourceDescription description;
        description.m_ulType = SND_C_ulResourceMultitrack;
        description.m_ulEditorId = 0x10000 + m_ulNextId++;
        description.m_Tracks = {{1, 3}, {1, 3}, {1, 3}};
        const u32 ulPart = m_Fake.AddResource(description);
        m_Fake.SetResourceWord(ulPart, SND_C_ulMultitrackChannelIdOffset, 9);
        m_Fake.m_Durations[ulPart] = fDuration;
        return ulPart;
    }
    SThemePlaylist* Play(u32 ulTheme, u32 ulJump = SND_C_ulThemeNoJump)
    {
        const SND_st_ThemeRequest stRequest = {{m_ulMarkerValue, m_lMarkerKey}, ulJump};
        return SND_fn_pAddThemeToChannel(m_pOwner, ulTheme, &m_stParams, &stRequest, 0, 0, nullptr);
    }
    CThemeChannel* Channel() const
    {
        const sndCList* pList = SND_fn_pGetThemeChannelList();
        return pList && pList->GetHead() ? static_cast<CThemeChannel*>(pList->GetHead()->m_pData) : nullptr;
    }
    // What the transition player does at each boundary: it asks for the
    // next part before the one heard ends, then reports the change.
    void PlayBoundaries(u32 ulCount)
    {
        for (u32 i = 0; i < ulCount; ++i) {
            SND_fn_vThemeNextPartNeeded(Channel());
            SND_fn_vThemePartChanged(Channel());
        }
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::FakeUpperHalf m_Fake;
    _SoundParam m_stParams = {};
    u32 m_ulMarkerValue = 0xAB;
    s32 m_lMarkerKey = 7;
    void* m_pOwner = &m_ulNextId;
    u32 m_ulNextId = 1;
};

TEST_F(SND_ThemeChannels, ThemeDescriptionsGiveThePartsQueuedInOrder)
{
    const u32 p0 = Part(), p1 = Part(), p2 = Part(), p3 = Part(), end = Part();
    snd_fake::ResourceDescription unloadedDescription;
    const u32 unloaded = m_Fake.AddResource(unloadedDescription);
    m_Fake.GetResource(unloaded)->m_ulLoaded = 0;
    struct Case {
        std::string m_Name;
        ThemeDescription m_Theme;
        u32 m_ulBoundaries;
        std::vector<u32> m_Queued;
        u32 m_ulState;
    };
    auto theme = [&](std::vector<snd_fake::ThemePartDescription> parts, u32 ulPlayCount, u32 ulStart, u32 ulEnd) {
        ThemeDescription description;
        description.m_Parts = std::move(parts);
        description.m_ulPlayCount = ulPlayCount;
        description.m_ulStartIndex = ulStart;
        description.m_ulEndPart = ulEnd;
        return description;
    };
    const Case cases[] = {
        {"play count 3 from index 2, then the end part, then the end",
         theme({{p0}, {p1}, {p2}, {p3}}, 3, 2, end), 10,
         {p0, p1, p2, p3, p2, p3, p2, p3, end}, SND_C_ulThemeFinished},
        {"play count 0 loops from index 2", theme({{p0}, {p1}, {p2}, {p3}}, 0, 2, 0), 7,
         {p0, p1, p2, p3, p2, p3, p2, p3}, SND_C_ulThemeNextEntry},
        {"a group repeated twice", theme({{p0}, {p1, 1, 0, 2}, {p2, 0, 1, 0}, {p3}}, 1, 0, 0), 6,
         {p0, p1, p2, p1, p2, p3}, SND_C_ulThemeFinished},
        {"a part that is its own group", theme({{p0, 1, 1, 3}, {p1}}, 1, 0, 0), 4, {p0, p0, p0, p1},
         SND_C_ulThemeFinished},
        {"a part not loaded is left out", theme({{p0}, {unloaded}, {p1}}, 1, 0, 0), 2, {p0, p1},
         SND_C_ulThemeFinished},
    };
    for (const Case& c : cases) {
        m_Fake.m_ResVoiceCalls.clear();
        SThemePlaylist* pPlaylist = Play(m_Fake.AddTheme(c.m_Theme));
        ASSERT_NE(pPlaylist, Refused()) << c.m_Name;
        PlayBoundaries(c.m_ulBoundaries);
        EXPECT_EQ(m_Fake.PartsQueued(), c.m_Queued) << c.m_Name;
        EXPECT_EQ(Channel()->m_ulState, c.m_ulState) << c.m_Name;
        EXPECT_EQ(m_Fake.ResVoiceCallsNamed("start").size(), 1u) << c.m_Name;
        CThemeChannelList::Stop(pPlaylist);
        EXPECT_EQ(Channel(), nullptr) << c.m_Name << ": the channel goes with its last playlist";
    }
}

TEST_F(SND_ThemeChannels, ATransitionStartsOnTheChannelAndPlaysTheFirstPart)
{
    const u32 p0 = Part();
    ThemeDescription description;
    description.m_Parts = {{p0}};
    const u32 ulTheme = m_Fake.AddTheme(description);
    SThemePlaylist* pPlaylist = Play(ulTheme);
    ASSERT_NE(pPlaylist, Refused());
    CThemeChannel* pChannel = Channel();
    ASSERT_NE(pChannel, nullptr);
    EXPECT_EQ(pChannel->m_pOwner, m_pOwner);
    EXPECT_EQ(pChannel->m_pPlaying, pPlaylist);
    EXPECT_EQ(pChannel->m_pVoice, m_Fake.ResVoice());
    EXPECT_EQ(pChannel->m_ulState, SND_C_ulThemeNextEntry);
    // The player value brings the channel back to the callbacks.
    EXPECT_EQ(Trov::CellToPointer<CThemeChannel>(m_Fake.m_ulPlayerValue), pChannel);
    EXPECT_EQ(SND_fn_pfnToolGetNextPartCallback(), &SND_fn_vThemeNextPartNeeded);
    EXPECT_EQ(SND_fn_pfnToolGetPartChangedCallback(), &SND_fn_vThemePartChanged);
    EXPECT_EQ(pPlaylist->m_hTheme.GetId(), ulTheme);
}

TEST_F(SND_ThemeChannels, AThemeAddedWhileAnotherPlaysIsQueuedAndAThirdReplacesIt)
{
    const u32 a0 = Part(), a1 = Part(), b0 = Part(), c0 = Part();
    ThemeDescription a, b, c;
    a.m_Parts = {{a0}, {a1}};
    a.m_ulPlayCount = 0;
    b.m_Parts = {{b0}};
    c.m_Parts = {{c0}};
    SThemePlaylist* pA = Play(m_Fake.AddTheme(a));
    SThemePlaylist* pB = Play(m_Fake.AddTheme(b));
    ASSERT_NE(pB, Refused());
    EXPECT_EQ(Channel()->m_pNext, pB);
    SThemePlaylist* pC = Play(m_Fake.AddTheme(c));
    ASSERT_NE(pC, Refused());
    EXPECT_EQ(Channel()->m_pNext, pC);
    EXPECT_EQ(pB->m_fTime, -2.0f);
    EXPECT_EQ(SND_fn_pGetThemeChannelList()->GetCount(), 1u);

    PlayBoundaries(1);
    EXPECT_EQ(m_Fake.PartsQueued(), (std::vector<u32>{a0, c0}));
    EXPECT_EQ(Channel()->m_ulState, SND_C_ulThemeNextPlaylist);
    EXPECT_EQ(Channel()->m_pPlaying, pC);
    EXPECT_EQ(Channel()->m_pPrevious, pA);
    // The replaced theme is dropped at its next marker update; the one
    // left stays while it is referenced.
    EXPECT_EQ(CThemeChannelList::UpdateMarkers(pB, nullptr), 0);
    EXPECT_EQ(CThemeChannelList::UpdateMarkers(pC, nullptr), 1);
}

TEST_F(SND_ThemeChannels, AJumpStartsAtItsEntryWithTheEarlierDurationsInTheTime)
{
    const u32 p0 = Part(1.0f), p1 = Part(2.0f), p2 = Part(4.0f), p3 = Part(8.0f);
    ThemeDescription description;
    description.m_Parts = {{p0}, {p1}, {p2}, {p3}};
    SThemePlaylist* pPlaylist = Play(m_Fake.AddTheme(description), 2);
    ASSERT_NE(pPlaylist, Refused());
    EXPECT_EQ(m_Fake.PartsQueued(), std::vector<u32>{p2});
    m_Fake.m_fVoiceTime = 0.5f;
    EXPECT_FLOAT_EQ(CThemeChannelList::GetTime(pPlaylist), 3.5f);
    // The voice's time counts at most the part heard.
    m_Fake.m_fVoiceTime = 6.0f;
    EXPECT_FLOAT_EQ(CThemeChannelList::GetTime(pPlaylist), 7.0f);
    m_Fake.m_fVoiceTime = 0.0f;
    PlayBoundaries(1);
    EXPECT_EQ(m_Fake.PartsQueued(), (std::vector<u32>{p2, p3}));
    EXPECT_FLOAT_EQ(CThemeChannelList::GetTime(pPlaylist), 7.0f);
}

TEST_F(SND_ThemeChannels, PartsWithTheirFlagQueueNotificationsUnderTheMarkerKey)
{
    const u32 p0 = Part(), p1 = Part();
    m_Fake.SetResourceWord(p1, SND_C_ulSampleNotifyFlagOffset, 1);
    m_Fake.SetResourceWord(p1, SND_C_ulSampleNotifyValueOffset, 77);
    ThemeDescription description;
    description.m_Parts = {{p1}, {p0}, {p1}};
    description.m_ulNotify = 1;
    description.m_ulNotifyValue = 55;
    const u32 ulTheme = m_Fake.AddTheme(description);
    const u32 ulThemeId = m_Fake.GetResource(ulTheme)->m_ulEditorId;
    const u32 ulPartId = m_Fake.GetResource(p1)->m_ulEditorId;
    m_Fake.AddNotificationCallBack(m_lMarkerKey);
    ASSERT_NE(Play(ulTheme), Refused());
    PlayBoundaries(2);
    const auto notifications = m_Fake.TakeNotifications();
    ASSERT_EQ(notifications.size(), 3u);
    const SND_st_ResourceNotification stTheme = {ulThemeId, m_ulMarkerValue, 0x5678, 0x1234, 55, 0xFFFFFFFFu};
    const SND_st_ResourceNotification stPart = {ulPartId, m_ulMarkerValue, 0x5678, 0x1234, 77, ulThemeId};
    for (u32 i = 0; i < 3; ++i) {
        const SND_st_ResourceNotification& rExpected = i == 0 ? stTheme : stPart;
        EXPECT_EQ(notifications[i].m_lKey, m_lMarkerKey);
        EXPECT_EQ(std::memcmp(&notifications[i].m_stEntry, &rExpected, sizeof rExpected), 0) << i;
    }
}

TEST_F(SND_ThemeChannels, AKeyWithoutCallbackReportsAndQueuesNothing)
{
    const u32 p0 = Part();
    m_Fake.SetResourceWord(p0, SND_C_ulSampleNotifyFlagOffset, 1);
    ThemeDescription description;
    description.m_Parts = {{p0}};
    m_Fake.AddNotificationCallBack(m_lMarkerKey + 1);
    kova_test::LogCapture log;
    ASSERT_NE(Play(m_Fake.AddTheme(description)), Refused());
    EXPECT_EQ(log.CountContaining("Sound error 8"), 1u);
    EXPECT_EQ(log.CountContaining("Notifying resource found but no Resource Notification callback defined."), 1u);
    EXPECT_TRUE(m_Fake.TakeNotifications().empty());
}

class SND_ThemeMutes : public SND_ThemeChannels {
protected:
    // A theme of mode 3 over one multitrack part of 4 s is playing; tracks 0
    // and 2 are masked.
    void PlayMutingTheme(u32 ulImmediate)
    {
        m_ulPart = MultitrackPart(4.0f);
        m_ulNextPart = MultitrackPart(4.0f);
        ThemeDescription description;
        description.m_Parts = {{m_ulPart}};
        description.m_ulPlayCount = 0;
        description.m_ulMode = SND_C_ulThemeModeTrackMutes;
        description.m_ulMuteImmediate = ulImmediate;
        description.m_ulTrackMask = 0x5;
        description.m_ulMuteCurve = 2;
        description.m_fMuteTime = 0.5f;
        description.m_fUnmuteTime = 1.5f;
        ASSERT_NE(Play(m_Fake.AddTheme(description)), Refused());
        ThemeDescription next;
        next.m_Parts = {{m_ulNextPart}, {m_ulNextPart}};
        m_ulNextTheme = m_Fake.AddTheme(next);
    }
    std::vector<snd_fake::FakeUpperHalf::ResVoiceCall> TakeVolumes()
    {
        auto volumes = m_Fake.ResVoiceCallsNamed("volume");
        m_Fake.m_ResVoiceCalls.clear();
        return volumes;
    }
    static void ExpectVolumes(const std::vector<snd_fake::FakeUpperHalf::ResVoiceCall>& volumes,
                              const std::vector<std::pair<u32, std::pair<SndReal, SndReal>>>& expected)
    {
        ASSERT_EQ(volumes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(volumes[i].m_ulTrack, expected[i].first) << i;
            EXPECT_EQ(volumes[i].m_rTarget, expected[i].second.first) << i;
            EXPECT_EQ(volumes[i].m_rDuration, expected[i].second.second) << i;
            EXPECT_EQ(volumes[i].m_ulCurve, 2u) << i;
            EXPECT_EQ(volumes[i].m_ulChannelId, 9u) << i;
        }
    }

    u32 m_ulPart = 0;
    u32 m_ulNextPart = 0;
    u32 m_ulNextTheme = 0;
};

constexpr SndReal kMinus96 = -6291456;

TEST_F(SND_ThemeMutes, TheImmediateFlagMutesTheMaskedTracksAtOnce)
{
    PlayMutingTheme(1);
    m_Fake.m_ResVoiceCalls.clear();
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    ExpectVolumes(TakeVolumes(), {{0, {kMinus96, 0x8000}}, {2, {kMinus96, 0x8000}}});
    EXPECT_EQ(Channel()->m_ulTrackMutesActive, 1u);
}

TEST_F(SND_ThemeMutes, WithoutItTheMutesWaitUntilTheTimeLeftIsWithinTheMuteTime)
{
    PlayMutingTheme(0);
    m_Fake.m_ResVoiceCalls.clear();
    m_Fake.m_fVoiceTime = 1.0f;
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    SND_fn_vUpdateThemeMutes();
    EXPECT_TRUE(TakeVolumes().empty());
    EXPECT_EQ(Channel()->m_ulMutesPending, 1u);
    m_Fake.m_fVoiceTime = 3.75f;
    SND_fn_vUpdateThemeMutes();
    ExpectVolumes(TakeVolumes(), {{0, {kMinus96, 0x4000}}, {2, {kMinus96, 0x4000}}});
    EXPECT_EQ(Channel()->m_ulMutesPending, 0u);
}

TEST_F(SND_ThemeMutes, MutesWaitWhileAQueuedPartIsNotHeardYet)
{
    PlayMutingTheme(0);
    SND_fn_vThemeNextPartNeeded(Channel());  // the part queued, not heard
    m_Fake.m_ResVoiceCalls.clear();
    m_Fake.m_fVoiceTime = 3.75f;
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    SND_fn_vUpdateThemeMutes();
    EXPECT_TRUE(TakeVolumes().empty());
    EXPECT_EQ(Channel()->m_ulMutesHeld, 1u);
}

TEST_F(SND_ThemeMutes, ThePartOfTheNextThemeLiftsThemWithTheUnmuteTime)
{
    PlayMutingTheme(1);
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    m_Fake.m_ResVoiceCalls.clear();
    PlayBoundaries(1);
    // Mode 3 moves to the next theme at the same position.
    EXPECT_EQ(Channel()->m_ulState, SND_C_ulThemeSamePosition);
    EXPECT_EQ(m_Fake.PartsQueued(), std::vector<u32>{m_ulNextPart});
    ExpectVolumes(TakeVolumes(), {{0, {0, 0x18000}}, {1, {0, 0}}, {2, {0, 0x18000}}});
    EXPECT_EQ(Channel()->m_ulTrackMutesActive, 0u);
}

TEST_F(SND_ThemeMutes, OneChannelAdvancedAndUpdatedFromOutsideItsPlayer)
{
    PlayMutingTheme(0);
    m_Fake.m_ResVoiceCalls.clear();
    SND_fn_vAdvanceThemeChannel(nullptr);
    SND_fn_vUpdateThemeChannel(nullptr);
    EXPECT_TRUE(m_Fake.m_ResVoiceCalls.empty());

    // The update sends the channel's due mutes, as the per-frame step does.
    m_Fake.m_fVoiceTime = 3.75f;
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    SND_fn_vUpdateThemeChannel(Channel());
    ExpectVolumes(TakeVolumes(), {{0, {kMinus96, 0x4000}}, {2, {kMinus96, 0x4000}}});

    // The advance makes the queued part of the next theme the one heard:
    // the voice takes its resource and the mutes are lifted.
    SND_fn_vThemeNextPartNeeded(Channel());
    m_Fake.m_ResVoiceCalls.clear();
    SND_fn_vAdvanceThemeChannel(Channel());
    EXPECT_EQ(Channel()->m_ulAdvanceRequested, 1u);
    const auto resources = m_Fake.ResVoiceCallsNamed("resource");
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].m_ulResource, m_ulNextPart);
    ExpectVolumes(TakeVolumes(), {{0, {0, 0x18000}}, {1, {0, 0}}, {2, {0, 0x18000}}});
    SND_fn_vUpdateThemeChannel(Channel());
    EXPECT_EQ(Channel()->m_ulAdvanceRequested, 0u);
}

TEST_F(SND_ThemeChannels, ChannelAccessByOwner)
{
    EXPECT_EQ(SND_fn_pFindThemeChannel(reinterpret_cast<void*>(~uintptr_t(0))), nullptr);
    EXPECT_EQ(SND_fn_pFindThemeChannel(m_pOwner), nullptr);
    ThemeDescription description;
    description.m_Parts = {{Part()}};
    const u32 ulTheme = m_Fake.AddTheme(description);
    ASSERT_NE(Play(ulTheme), Refused());
    CThemeChannel* pChannel = SND_fn_pFindThemeChannel(m_pOwner);
    ASSERT_EQ(pChannel, Channel());
    pChannel->m_ulLinkable = 0;
    EXPECT_EQ(SND_fn_pFindThemeChannel(m_pOwner), reinterpret_cast<CThemeChannel*>(~uintptr_t(0)));
    EXPECT_EQ(Play(ulTheme), Refused());
    EXPECT_EQ(pChannel->m_pNext, nullptr);
}

TEST_F(SND_ThemeChannels, RefusalsFinishTheChannelInsteadOfLeavingASilentVoice)
{
    ThemeDescription description;
    description.m_Parts = {{Part()}, {Part()}};
    SThemePlaylist* pPlaylist = Play(m_Fake.AddTheme(description));
    ASSERT_NE(pPlaylist, Refused());
    m_Fake.m_bRefuseNextPart = true;
    SND_fn_vThemeNextPartNeeded(Channel());
    EXPECT_EQ(Channel()->m_ulState, SND_C_ulThemeFinished);
    EXPECT_EQ(Channel()->m_pCurrent, nullptr);

    // A failed transition start answers -1 and keeps no playlist; the
    // channel waits for its next theme or a purge.
    SND_fn_vStopThemeChannels();
    ASSERT_TRUE(SND_fn_bStartThemeChannels());
    m_Fake.m_bFailTransitionStart = true;
    EXPECT_EQ(Play(m_Fake.AddTheme(description)), Refused());
    ASSERT_NE(Channel(), nullptr);
    EXPECT_EQ(Channel()->m_pCurrent, nullptr);
    EXPECT_EQ(Channel()->m_ulState, SND_C_ulThemeFinished);
    CThemeChannelList::Purge();
    EXPECT_EQ(Channel(), nullptr);
    // A theme that is not loaded builds no playlist and leaves no channel.
    EXPECT_EQ(Play(0), Refused());
    EXPECT_EQ(Channel(), nullptr);
}

TEST_F(SND_ThemeChannels, ParametersGoToTheVoiceOfThePlayingPlaylistOnly)
{
    ThemeDescription description;
    description.m_Parts = {{Part()}};
    description.m_ulPlayCount = 0;
    SThemePlaylist* pA = Play(m_Fake.AddTheme(description));
    SThemePlaylist* pB = Play(m_Fake.AddTheme(description));
    m_Fake.m_ResVoiceCalls.clear();
    EXPECT_EQ(CThemeChannelList::ApplyParams(pB, &m_stParams, 0, nullptr), 1);
    EXPECT_TRUE(m_Fake.ResVoiceCallsNamed("apply").empty());
    EXPECT_EQ(CThemeChannelList::ApplyParams(pA, &m_stParams, 0, nullptr), 1);
    EXPECT_EQ(m_Fake.ResVoiceCallsNamed("apply").size(), 1u);
    // A refusal clears the voice and drops the playing playlist.
    m_Fake.m_lApplyAnswer = 0;
    EXPECT_EQ(CThemeChannelList::ApplyParams(pA, &m_stParams, 0, nullptr), 0);
    EXPECT_EQ(Channel()->m_pVoice, nullptr);
    EXPECT_EQ(Channel()->m_pCurrent, nullptr);
    EXPECT_EQ(CThemeChannelList::GetTime(pA), -2.0f);
}

}  // namespace
