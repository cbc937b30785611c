/*
 * Checks how a theme's channel turns its description into calls on one transition voice. A test
 * builds parts, shapes a theme over them, plays it for an owner and then acts as the transition
 * player, asking for the next part and reporting the change. A recorder hooked into the voice
 * notes the calls, which are compared with the expected order, while the channel's state and its
 * playing, next and previous playlists are read directly. A second fixture covers the track mutes
 * sent while one theme waits behind another.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_resource_fixture.h"
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_cell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace snd_resource_test;
using snd_fake::ThemeDescription;

// The all-ones pointer is how adding a theme reports a refusal, so a null check would not detect
// one.
SThemePlaylist* Refused()
{
    return reinterpret_cast<SThemePlaylist*>(~uintptr_t(0));
}

// What the channels ask of the upper half's transition voice, in order, on
// the way there: "start" (resource: the first part, value: the player
// value), "apply", "next" (the part queued, when taken), "stop", "flush",
// "markers", "pause", "resume", "resource" (the part now heard), "volume"
// (a track volume event).
struct VoiceCall {
    std::string m_Name;
    u32 m_ulResource = 0;
    u32 m_ulValue = 0;
    SndReal m_rTarget = 0;
    SndReal m_rDuration = 0;
    u32 m_ulCurve = 0;
    u32 m_ulTrack = 0;
    u32 m_ulChannelId = 0;
};

// Records the voice's calls while it lives. The watch is a plain function that finds its recorder
// through a static pointer, so just one recorder may exist at a time.
class VoiceCalls {
public:
    VoiceCalls()
    {
        // The pointer is set before the watch is installed, and the destructor undoes the two in
        // reverse, so the watch is not installed while the pointer is null.
        s_pThis = this;
        SND_fn_vWatchTransitionVoice(&Watch);
    }
    ~VoiceCalls()
    {
        SND_fn_vWatchTransitionVoice(nullptr);
        s_pThis = nullptr;
    }
    // A copy's destructor would remove the watch and clear the pointer while the first recorder
    // was still in use.
    VoiceCalls(const VoiceCalls&) = delete;
    VoiceCalls& operator=(const VoiceCalls&) = delete;

    // Returns copies, so the result stays valid after a test clears m_Calls.
    std::vector<VoiceCall> Named(const std::string& name) const
    {
        std::vector<VoiceCall> found;
        for (const VoiceCall& call : m_Calls)
            if (call.m_Name == name)
                found.push_back(call);
        return found;
    }
    // The parts started and queued on the voice, in order.
    std::vector<u32> PartsQueued() const
    {
        // The first part arrives as "start" and later ones as "next"; together, in call order,
        // they are the sequence of parts given to the voice.
        std::vector<u32> parts;
        for (const VoiceCall& call : m_Calls)
            if (call.m_Name == "start" || call.m_Name == "next")
                parts.push_back(call.m_ulResource);
        return parts;
    }
    std::vector<VoiceCall> m_Calls;

private:
    static void Watch(const SND_st_TransitionVoiceCall& rCall)
    {
        using Kind = SND_st_TransitionVoiceCall::Kind;
        // Indexed by the value of Kind, so the names must stand in the order of the enumeration.
        // The assertion below ties the number of names to Volume being the last kind, but it does
        // not notice two kinds changing places.
        static constexpr const char* kNames[] = {"start", "apply", "next",     "stop",    "flush",
                                                 "markers", "pause", "resume", "resource", "volume"};
        static_assert(std::size(kNames) == static_cast<size_t>(Kind::Volume) + 1);
        // The values fill VoiceCall by position, so the order here must follow the order of its
        // fields.
        Record({kNames[static_cast<size_t>(rCall.m_eKind)], rCall.m_ulResource, rCall.m_ulValue, rCall.m_rTarget,
                rCall.m_rDuration, rCall.m_ulCurve, rCall.m_ulTrack, rCall.m_ulChannelId});
    }
    static void Record(VoiceCall call)
    {
        if (s_pThis)
            s_pThis->m_Calls.push_back(std::move(call));
    }

    static inline VoiceCalls* s_pThis = nullptr;
};

// The channels over the upper half's own transition voice on a started
// project, the mixer stepped by the test; parts are loaded silences (or
// multitracks) of known durations, themes are shaped over their entries.
class SND_ThemeChannels : public ResourceFixture {
protected:
    // The multitrack channels 9 and 10.
    VuskProject Project() const override
    {
        VuskProject project;
        project.mttChannels = {{"music", 9}, {"other", 10}};
        return project;
    }
    void SetUp() override
    {
        ResourceFixture::SetUp();
        m_stParams = Flat();
        // These two ids come back in the notifications, where the tests compare them.
        m_stParams.m_ulRequestId = 0x1234;
        m_stParams.m_ulEventEditorId = 0x5678;
        // Created after the base fixture is set up and destroyed first in TearDown, so the
        // recorder sees neither setup nor teardown.
        m_pVoice = std::make_unique<VoiceCalls>();
    }
    void TearDown() override
    {
        m_pVoice.reset();
        // The themes' registrations go before the object table is checked
        // for entries still held.
        for (u32 ulTheme : m_Themes)
            m_UpperHalf.Release(ulTheme);
        ResourceFixture::TearDown();
    }

    u32 Theme(const ThemeDescription& description)
    {
        // The id is kept so that TearDown can release it.
        m_Themes.push_back(m_Blocks.AddTheme(description));
        return m_Themes.back();
    }

    // A part of a known duration.
    u32 Part(f32 fDuration = 1.0f)
    {
        // The counter is shared by the part helpers, which add it to bases 0x40 apart. Their ids
        // therefore stay distinct as long as a test makes fewer than 64 parts.
        const SNDObjectHandle h = LoadResource(KovaTools::VuskSilence(0x700 + m_ulNextId++, fDuration));
        EXPECT_NE(h.GetObject(), nullptr);
        return h.GetId();
    }
    // A sample part mixed in software, whose notification words the test
    // sets (the load leaves them clear).
    u32 SamplePart() { return MixedSample(0x740 + m_ulNextId++).GetId(); }
    SThemePlaylist* Play(u32 ulTheme, u32 ulJump = SND_C_ulThemeNoJump)
    {
        // The marker value and key come from the members, so a test can predict what its
        // notifications will carry.
        const SND_st_ThemeRequest stRequest = {{m_ulMarkerValue, m_lMarkerKey}, ulJump};
        return SND_fn_pAddThemeToChannel(m_pOwner, ulTheme, &m_stParams, &stRequest, 0, 0, nullptr);
    }
    CThemeChannel* Channel() const
    {
        // The head of the list is enough because these tests play for a single owner, who has one
        // channel. Null means that there is no list or that it is empty.
        const sndCList* pList = SND_fn_pGetThemeChannelList();
        return pList && pList->GetHead() ? static_cast<CThemeChannel*>(pList->GetHead()->m_pData) : nullptr;
    }
    // What the transition player does at each boundary: it asks for the
    // next part before the one heard ends, then reports the change.
    void PlayBoundaries(u32 ulCount)
    {
        // The channel is looked up again for each call. The request must come before the change,
        // because the change makes the part just queued the one heard.
        for (u32 i = 0; i < ulCount; ++i) {
            SND_fn_vThemeNextPartNeeded(Channel());
            SND_fn_vThemePartChanged(Channel());
        }
    }
    // Needs a channel that still has its voice; a test that stops the voice must not call this or
    // RenderUntil afterwards.
    f32 VoiceTime() const { return SND_fn_fResVoiceGetTime(Channel()->m_pVoice); }
    void Render(u32 ulSteps) { snd_heard::RenderSteps(RDSound3D::GetSingleton(), ulSteps); }
    // Steps the mixer until the voice has played at least the time.
    void RenderUntil(f32 fTime)
    {
        // The bound ends the loop if the voice's time stands still, so a caller that relies on the
        // time has to check it. The voice may also overshoot the time by part of a step.
        for (u32 i = 0; i < 2000 && VoiceTime() < fTime; ++i)
            Render(1);
    }

    std::unique_ptr<VoiceCalls> m_pVoice;
    std::vector<u32> m_Themes;
    _SoundParam m_stParams = {};
    u32 m_ulMarkerValue = 0xAB;
    s32 m_lMarkerKey = 7;
    // Just the address matters: it identifies the owner of the channel.
    void* m_pOwner = &m_ulNextId;
    u32 m_ulNextId = 1;
};

TEST_F(SND_ThemeChannels, ThemeDescriptionsGiveThePartsQueuedInOrder)
{
    const u32 p0 = Part(), p1 = Part(), p2 = Part(), p3 = Part(), end = Part();
    const u32 unloaded = Part();
    // Clearing the loaded word makes the part look unloaded while its id stays valid. It is set
    // again at the end of the test.
    m_Blocks.GetResource(unloaded)->m_ulLoaded = 0;
    struct Case {
        std::string m_Name;
        ThemeDescription m_Theme;
        // How often the next part is asked for. A theme that ends gets at least as many boundaries
        // as it has parts queued, so the last request finds nothing left and finishes the channel.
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
    // A part's three numbers are group start, group end and repeat count. In the first case, pass
    // one plays all four parts, passes two and three play p2 and p3, and the end part follows: 4 +
    // 2 + 2 + 1 = 9 parts, one started and eight queued by the first eight boundaries. The ninth
    // finds the end and the tenth changes nothing. The looping case has one start and seven
    // boundaries, so eight parts, and is still going. The repeat count is the total number of
    // times a group plays: 2 gives p1 p2 p1 p2, and 3 gives p0 three times.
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
        // One recorder serves all cases, so the calls of the case before are dropped first.
        m_pVoice->m_Calls.clear();
        SThemePlaylist* pPlaylist = Play(Theme(c.m_Theme));
        ASSERT_NE(pPlaylist, Refused()) << c.m_Name;
        PlayBoundaries(c.m_ulBoundaries);
        EXPECT_EQ(m_pVoice->PartsQueued(), c.m_Queued) << c.m_Name;
        EXPECT_EQ(Channel()->m_ulState, c.m_ulState) << c.m_Name;
        // Later parts join the running voice; a second start would mean a new voice at a boundary.
        EXPECT_EQ(m_pVoice->Named("start").size(), 1u) << c.m_Name;
        // Ends the channel, so the next case starts on a new one instead of waiting behind this
        // theme.
        CThemeChannelList::Stop(pPlaylist);
        EXPECT_EQ(Channel(), nullptr) << c.m_Name << ": the channel goes with its last playlist";
    }
    m_Blocks.GetResource(unloaded)->m_ulLoaded = 1;
}

TEST_F(SND_ThemeChannels, ATransitionStartsOnTheChannelAndPlaysTheFirstPart)
{
    const u32 p0 = Part();
    ThemeDescription description;
    description.m_Parts = {{p0}};
    const u32 ulTheme = Theme(description);
    SThemePlaylist* pPlaylist = Play(ulTheme);
    ASSERT_NE(pPlaylist, Refused());
    CThemeChannel* pChannel = Channel();
    ASSERT_NE(pChannel, nullptr);
    EXPECT_EQ(pChannel->m_pOwner, m_pOwner);
    EXPECT_EQ(pChannel->m_pPlaying, pPlaylist);
    // The channel's voice is the upper half's record of the part playing.
    ASSERT_NE(pChannel->m_pVoice, nullptr);
    EXPECT_EQ(pChannel->m_pVoice->m_ulTransition, 1u);
    EXPECT_EQ(pChannel->m_pVoice->m_ulResource, p0);
    EXPECT_EQ(pChannel->m_ulState, SND_C_ulThemeNextEntry);
    // The player value brings the channel back to the callbacks.
    const auto starts = m_pVoice->Named("start");
    ASSERT_EQ(starts.size(), 1u);
    // The player value is a u32, which cannot hold a 64-bit pointer, so the channel is carried as
    // a cell and turned back into a pointer here.
    EXPECT_EQ(Trov::CellToPointer<CThemeChannel>(starts[0].m_ulValue), pChannel);
    EXPECT_EQ(SND_fn_pfnToolGetNextPartCallback(), &SND_fn_vThemeNextPartNeeded);
    EXPECT_EQ(SND_fn_pfnToolGetPartChangedCallback(), &SND_fn_vThemePartChanged);
    EXPECT_EQ(pPlaylist->m_hTheme.GetId(), ulTheme);
}

TEST_F(SND_ThemeChannels, AThemeAddedWhileAnotherPlaysIsQueuedAndAThirdReplacesIt)
{
    const u32 a0 = Part(), a1 = Part(), b0 = Part(), c0 = Part();
    ThemeDescription a, b, c;
    a.m_Parts = {{a0}, {a1}};
    // Theme a loops without end, so leaving it can only be due to the theme waiting behind it.
    a.m_ulPlayCount = 0;
    b.m_Parts = {{b0}};
    c.m_Parts = {{c0}};
    SThemePlaylist* pA = Play(Theme(a));
    SThemePlaylist* pB = Play(Theme(b));
    ASSERT_NE(pB, Refused());
    EXPECT_EQ(Channel()->m_pNext, pB);
    SThemePlaylist* pC = Play(Theme(c));
    ASSERT_NE(pC, Refused());
    // A channel holds one waiting playlist. The third theme takes the place of the second, whose
    // time becomes -2.
    EXPECT_EQ(Channel()->m_pNext, pC);
    EXPECT_EQ(pB->m_fTime, -2.0f);
    EXPECT_EQ(SND_fn_pGetThemeChannelList()->GetCount(), 1u);

    PlayBoundaries(1);
    // The waiting theme goes ahead of the rest of the playing one: c0 follows a0 and a1 is not
    // queued.
    EXPECT_EQ(m_pVoice->PartsQueued(), (std::vector<u32>{a0, c0}));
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
    // The durations are all different, so a wrong entry in a sum shows in the total.
    const u32 p0 = Part(1.0f), p1 = Part(2.0f), p2 = Part(4.0f), p3 = Part(0.25f);
    ThemeDescription description;
    description.m_Parts = {{p0}, {p1}, {p2}, {p3}};
    SThemePlaylist* pPlaylist = Play(Theme(description), 2);
    ASSERT_NE(pPlaylist, Refused());
    EXPECT_EQ(m_pVoice->PartsQueued(), std::vector<u32>{p2});
    RenderUntil(0.5f);
    const f32 fHeard = VoiceTime();
    ASSERT_GE(fHeard, 0.5f);
    ASSERT_LT(fHeard, 1.0f);
    // Starting at index 2 skips p0 and p1, so their 1 + 2 = 3 seconds are added to the time the
    // voice has played.
    EXPECT_FLOAT_EQ(CThemeChannelList::GetTime(pPlaylist), 3.0f + fHeard);
    PlayBoundaries(1);
    EXPECT_EQ(m_pVoice->PartsQueued(), (std::vector<u32>{p2, p3}));
    // The voice's time counts at most the part heard: a quarter second.
    EXPECT_GT(VoiceTime(), 0.25f);
    // The boundary was called by hand, so the voice has already passed the quarter second of p3.
    // The earlier parts give 1 + 2 + 4 = 7, and the voice adds no more than 0.25.
    EXPECT_FLOAT_EQ(CThemeChannelList::GetTime(pPlaylist), 7.25f);
}

TEST_F(SND_ThemeChannels, PartsWithTheirFlagQueueNotificationsUnderTheMarkerKey)
{
    const u32 p0 = SamplePart(), p1 = SamplePart();
    // Just p1 gets the flag. The theme plays p1, p0, p1, so p0 must add no notification.
    m_Blocks.SetResourceWord(p1, SND_C_ulSampleNotifyFlagOffset, 1);
    m_Blocks.SetResourceWord(p1, SND_C_ulSampleNotifyValueOffset, 77);
    ThemeDescription description;
    description.m_Parts = {{p1}, {p0}, {p1}};
    description.m_ulNotify = 1;
    description.m_ulNotifyValue = 55;
    const u32 ulTheme = Theme(description);
    const u32 ulThemeId = m_Blocks.GetResource(ulTheme)->m_ulEditorId;
    const u32 ulPartId = m_Blocks.GetResource(p1)->m_ulEditorId;
    snd_fake::UpperHalfScope::AddNotificationCallBack(m_lMarkerKey);
    ASSERT_NE(Play(ulTheme), Refused());
    PlayBoundaries(2);
    const auto notifications = snd_fake::UpperHalfScope::TakeNotifications();
    ASSERT_EQ(notifications.size(), 3u);
    // In order: the editor id of the notifying resource, the marker value, the event's editor id,
    // the request id, the notify value and the theme the part belongs to. A theme has none above
    // it, so its last word is all ones.
    const SND_st_ResourceNotification stTheme = {ulThemeId, m_ulMarkerValue, 0x5678, 0x1234, 55, 0xFFFFFFFFu};
    const SND_st_ResourceNotification stPart = {ulPartId, m_ulMarkerValue, 0x5678, 0x1234, 77, ulThemeId};
    // The theme's own notification comes first, followed by one for each of the two times p1
    // plays.
    for (u32 i = 0; i < 3; ++i) {
        const SND_st_ResourceNotification& rExpected = i == 0 ? stTheme : stPart;
        EXPECT_EQ(notifications[i].m_lKey, m_lMarkerKey);
        EXPECT_EQ(std::memcmp(&notifications[i].m_stEntry, &rExpected, sizeof rExpected), 0) << i;
    }
}

TEST_F(SND_ThemeChannels, AKeyWithoutCallbackReportsAndQueuesNothing)
{
    const u32 p0 = SamplePart();
    m_Blocks.SetResourceWord(p0, SND_C_ulSampleNotifyFlagOffset, 1);
    ThemeDescription description;
    description.m_Parts = {{p0}};
    // The callback is registered under key 8 while the theme plays under key 7. Playing still
    // succeeds; the notification alone is lost and reported.
    snd_fake::UpperHalfScope::AddNotificationCallBack(m_lMarkerKey + 1);
    kova_test::LogCapture log;
    ASSERT_NE(Play(Theme(description)), Refused());
    EXPECT_EQ(log.CountContaining("Sound error 8"), 1u);
    EXPECT_EQ(log.CountContaining("Notifying resource found but no Resource Notification callback defined."), 1u);
    EXPECT_TRUE(snd_fake::UpperHalfScope::TakeNotifications().empty());
}

class SND_ThemeMutes : public SND_ThemeChannels {
protected:
    // A multitrack part of three unplaced tracks on multitrack channel 9,
    // its data in memory.
    u32 MultitrackPart(f32 fDuration)
    {
        // The sample count is the duration times 44100, so 4 s gives 176400 samples in each track.
        const std::vector<s16> track(static_cast<size_t>(fDuration * 44100.0f), 0);
        const u32 ulId = 0x780 + m_ulNextId++;
        const SNDObjectHandle h = InMemoryMultitrack(ulId, 9, 0x30000F80 + ulId, {track, track, track});
        EXPECT_NE(h.GetObject(), nullptr);
        return h.GetId();
    }
    // A theme of mode 3 over one multitrack part of 4 s is playing; tracks 0
    // and 2 are masked.
    void PlayMutingTheme(u32 ulImmediate)
    {
        // Both parts are on multitrack channel 9, because the voice refuses a next part from
        // another multitrack channel.
        m_ulPart = MultitrackPart(4.0f);
        m_ulNextPart = MultitrackPart(4.0f);
        ThemeDescription description;
        description.m_Parts = {{m_ulPart}};
        // The theme loops, so it does not end by itself before the next theme takes over.
        description.m_ulPlayCount = 0;
        description.m_ulMode = SND_C_ulThemeModeTrackMutes;
        description.m_ulMuteImmediate = ulImmediate;
        // Bit n stands for track n: 0x5 is binary 101, so tracks 0 and 2 are masked and track 1 is
        // not.
        description.m_ulTrackMask = 0x5;
        description.m_ulMuteCurve = 2;
        description.m_fMuteTime = 0.5f;
        description.m_fUnmuteTime = 1.5f;
        ASSERT_NE(Play(Theme(description)), Refused());
        ThemeDescription next;
        // Both entries name the same part, so the expected part does not depend on which entry the
        // channel moves to.
        next.m_Parts = {{m_ulNextPart}, {m_ulNextPart}};
        m_ulNextTheme = Theme(next);
    }
    std::vector<VoiceCall> TakeVolumes()
    {
        auto volumes = m_pVoice->Named("volume");
        // Clears every recorded call, not just the volumes, so other kinds must be read before
        // this is called.
        m_pVoice->m_Calls.clear();
        return volumes;
    }
    static void ExpectVolumes(const std::vector<VoiceCall>& volumes,
                              const std::vector<std::pair<u32, std::pair<SndReal, SndReal>>>& expected)
    {
        // Count and order are checked exactly, so an event for a track that should stay untouched
        // also fails.
        ASSERT_EQ(volumes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(volumes[i].m_ulTrack, expected[i].first) << i;
            EXPECT_EQ(volumes[i].m_rTarget, expected[i].second.first) << i;
            EXPECT_EQ(volumes[i].m_rDuration, expected[i].second.second) << i;
            EXPECT_EQ(volumes[i].m_ulCurve, 2u) << i;
            EXPECT_EQ(volumes[i].m_ulChannelId, 9u) << i;
        }
    }
    // What is left of the 4 s part, as the channel's volume events give it.
    SndReal TimeLeft() const { return SND_fn_rConvertFloatTimeToRealTime(4.0f - VoiceTime()); }

    u32 m_ulPart = 0;
    u32 m_ulNextPart = 0;
    u32 m_ulNextTheme = 0;
};

// A volume of -96 in 16.16 fixed point: -96 * 65536 = -6291456.
constexpr SndReal kMinus96 = -6291456;

TEST_F(SND_ThemeMutes, TheImmediateFlagMutesTheMaskedTracksAtOnce)
{
    PlayMutingTheme(1);
    m_pVoice->m_Calls.clear();
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    // The mute time of 0.5 s is 0.5 * 65536 = 0x8000. Adding the next theme sends the events
    // itself, without an update, and unmasked track 1 gets none.
    ExpectVolumes(TakeVolumes(), {{0, {kMinus96, 0x8000}}, {2, {kMinus96, 0x8000}}});
    EXPECT_EQ(Channel()->m_ulTrackMutesActive, 1u);
}

TEST_F(SND_ThemeMutes, WithoutItTheMutesWaitUntilTheTimeLeftIsWithinTheMuteTime)
{
    PlayMutingTheme(0);
    m_pVoice->m_Calls.clear();
    RenderUntil(1.0f);
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    // About 3 s of the 4 s part are left, more than the mute time of 0.5 s, so the update leaves
    // the mutes pending.
    SND_fn_vUpdateThemeMutes();
    EXPECT_TRUE(TakeVolumes().empty());
    EXPECT_EQ(Channel()->m_ulMutesPending, 1u);
    RenderUntil(3.75f);
    const SndReal rLeft = TimeLeft();
    // At most 0.25 s is left now, less than the mute time. The fade is shortened to the time left,
    // so it ends together with the part.
    ASSERT_LE(rLeft, 0x8000);
    SND_fn_vUpdateThemeMutes();
    ExpectVolumes(TakeVolumes(), {{0, {kMinus96, rLeft}}, {2, {kMinus96, rLeft}}});
    EXPECT_EQ(Channel()->m_ulMutesPending, 0u);
}

TEST_F(SND_ThemeMutes, MutesWaitWhileAQueuedPartIsNotHeardYet)
{
    PlayMutingTheme(0);
    SND_fn_vThemeNextPartNeeded(Channel());  // the part queued, not heard
    m_pVoice->m_Calls.clear();
    RenderUntil(3.75f);
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    // The time left is already within the mute time, so it is the queued part alone that holds the
    // mutes back.
    SND_fn_vUpdateThemeMutes();
    EXPECT_TRUE(TakeVolumes().empty());
    EXPECT_EQ(Channel()->m_ulMutesHeld, 1u);
}

TEST_F(SND_ThemeMutes, ThePartOfTheNextThemeLiftsThemWithTheUnmuteTime)
{
    PlayMutingTheme(1);
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    // Drops the first theme's start and the mute events, leaving the calls made at the boundary.
    m_pVoice->m_Calls.clear();
    PlayBoundaries(1);
    // Mode 3 moves to the next theme at the same position.
    EXPECT_EQ(Channel()->m_ulState, SND_C_ulThemeSamePosition);
    EXPECT_EQ(m_pVoice->PartsQueued(), std::vector<u32>{m_ulNextPart});
    // The unmute time of 1.5 s is 1.5 * 65536 = 0x18000. The masked tracks return to 0 over that
    // time; track 1, which was never muted, is set to 0 with no duration.
    ExpectVolumes(TakeVolumes(), {{0, {0, 0x18000}}, {1, {0, 0}}, {2, {0, 0x18000}}});
    EXPECT_EQ(Channel()->m_ulTrackMutesActive, 0u);
}

TEST_F(SND_ThemeMutes, OneChannelAdvancedAndUpdatedFromOutsideItsPlayer)
{
    PlayMutingTheme(0);
    m_pVoice->m_Calls.clear();
    // Both calls accept null and leave the voice alone.
    SND_fn_vAdvanceThemeChannel(nullptr);
    SND_fn_vUpdateThemeChannel(nullptr);
    EXPECT_TRUE(m_pVoice->m_Calls.empty());

    // The update sends the channel's due mutes, as the per-frame step does.
    RenderUntil(3.75f);
    ASSERT_NE(Play(m_ulNextTheme), Refused());
    const SndReal rLeft = TimeLeft();
    SND_fn_vUpdateThemeChannel(Channel());
    ExpectVolumes(TakeVolumes(), {{0, {kMinus96, rLeft}}, {2, {kMinus96, rLeft}}});

    // The advance makes the queued part of the next theme the one heard:
    // the voice takes its resource and the mutes are lifted.
    SND_fn_vThemeNextPartNeeded(Channel());
    m_pVoice->m_Calls.clear();
    SND_fn_vAdvanceThemeChannel(Channel());
    EXPECT_EQ(Channel()->m_ulAdvanceRequested, 1u);
    // Read before TakeVolumes, which clears the recorded calls.
    const auto resources = m_pVoice->Named("resource");
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].m_ulResource, m_ulNextPart);
    EXPECT_EQ(Channel()->m_pVoice->m_ulResource, m_ulNextPart);
    ExpectVolumes(TakeVolumes(), {{0, {0, 0x18000}}, {1, {0, 0}}, {2, {0, 0x18000}}});
    // The request made by the advance stays set until the next update takes it back.
    SND_fn_vUpdateThemeChannel(Channel());
    EXPECT_EQ(Channel()->m_ulAdvanceRequested, 0u);
}

TEST_F(SND_ThemeChannels, ChannelAccessByOwner)
{
    // A lookup has three answers: null when the owner has no channel, the channel itself, and all
    // ones when the channel exists but takes no further theme.
    EXPECT_EQ(SND_fn_pFindThemeChannel(reinterpret_cast<void*>(~uintptr_t(0))), nullptr);
    EXPECT_EQ(SND_fn_pFindThemeChannel(m_pOwner), nullptr);
    ThemeDescription description;
    description.m_Parts = {{Part()}};
    const u32 ulTheme = Theme(description);
    ASSERT_NE(Play(ulTheme), Refused());
    CThemeChannel* pChannel = SND_fn_pFindThemeChannel(m_pOwner);
    ASSERT_EQ(pChannel, Channel());
    // With m_ulLinkable clear, the owner's next theme is refused and nothing is left waiting in
    // m_pNext.
    pChannel->m_ulLinkable = 0;
    EXPECT_EQ(SND_fn_pFindThemeChannel(m_pOwner), reinterpret_cast<CThemeChannel*>(~uintptr_t(0)));
    EXPECT_EQ(Play(ulTheme), Refused());
    EXPECT_EQ(pChannel->m_pNext, nullptr);
}

TEST_F(SND_ThemeChannels, RefusalsFinishTheChannelInsteadOfLeavingASilentVoice)
{
    // The voice refuses a next part of another multitrack channel than the
    // one it plays.
    const std::vector<s16> track(4410, 0);
    const u32 ulOnNine = InMemoryMultitrack(0x7A1, 9, 0x30000FA1, {track, track}).GetId();
    const u32 ulOnTen = InMemoryMultitrack(0x7A2, 10, 0x30000FA2, {track, track}).GetId();
    ThemeDescription description;
    description.m_Parts = {{ulOnNine}, {ulOnTen}};
    SThemePlaylist* pPlaylist = Play(Theme(description));
    ASSERT_NE(pPlaylist, Refused());
    SND_fn_vThemeNextPartNeeded(Channel());
    // The first part started normally. Its successor is refused, so the channel gives up its
    // current playlist and finishes.
    EXPECT_EQ(Channel()->m_ulState, SND_C_ulThemeFinished);
    EXPECT_EQ(Channel()->m_pCurrent, nullptr);

    // A failed transition start (a first part the voice cannot play: a
    // sequence) answers -1 and keeps no playlist; the channel waits for its
    // next theme or a purge.
    SND_fn_vStopThemeChannels();
    // Stopping and starting again gives an empty channel list, so Channel() below cannot return
    // the channel of the theme before.
    ASSERT_TRUE(SND_fn_bStartThemeChannels());
    const u32 ulSequence = LoadResource(KovaTools::VuskSequence(0x7A3, {0x7A1})).GetId();
    ThemeDescription unplayable;
    unplayable.m_Parts = {{ulSequence}};
    EXPECT_EQ(Play(Theme(unplayable)), Refused());
    ASSERT_NE(Channel(), nullptr);
    EXPECT_EQ(Channel()->m_pCurrent, nullptr);
    EXPECT_EQ(Channel()->m_ulState, SND_C_ulThemeFinished);
    // The channel holds no playlist any more, so the purge removes it.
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
    SThemePlaylist* pA = Play(Theme(description));
    SThemePlaylist* pB = Play(Theme(description));
    m_pVoice->m_Calls.clear();
    // 1 means that the playlist is kept. The waiting one gets this answer too, although nothing
    // reaches the voice.
    EXPECT_EQ(CThemeChannelList::ApplyParams(pB, &m_stParams, 0, nullptr), 1);
    EXPECT_TRUE(m_pVoice->Named("apply").empty());
    EXPECT_EQ(CThemeChannelList::ApplyParams(pA, &m_stParams, 0, nullptr), 1);
    EXPECT_EQ(m_pVoice->Named("apply").size(), 1u);
    // A refusal (the voice the layer stopped) clears the voice and drops the
    // playing playlist.
    SND_fn_vStopResourceVoice(SND_fn_lGetResVoiceIndex(Channel()->m_pVoice));
    EXPECT_EQ(CThemeChannelList::ApplyParams(pA, &m_stParams, 0, nullptr), 0);
    EXPECT_EQ(Channel()->m_pVoice, nullptr);
    EXPECT_EQ(Channel()->m_pCurrent, nullptr);
    // The dropped playlist answers -2, the same value a replaced one has.
    EXPECT_EQ(CThemeChannelList::GetTime(pA), -2.0f);
}

}  // namespace
