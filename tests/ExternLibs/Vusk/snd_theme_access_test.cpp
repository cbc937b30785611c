/*
 * Checks the calls that reach a playing theme by its id: finding its channel, reading its time,
 * pausing, resuming and asking for wave markers. The fixture loads two themes over the same
 * samples and plays one, so the other serves as the theme that no channel plays. A test plays a
 * theme, finds its channel, steps the mixer and compares what the calls answer with the state of
 * the channel's voice. The second fixture adds a theme whose parts carry markers and follows them
 * from the voice into the upper half's queue.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_access.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"

#include "ExternLibs/Vusk/snd_heard_fixture.h"
#include "ExternLibs/Vusk/snd_resource_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace snd_resource_test;

// One channel playing a theme of two one-second parts on the upper half's
// transition voice, the mixer stepped by the test.
class SND_ThemeAccess : public ResourceFixture {
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        // The data is loaded once, before the two samples that name it. 88200 bytes of 16-bit
        // samples are 44100 samples, which is one second at 44100 Hz.
        Load(kData, KovaTools::WriteVuskObject(KovaTools::kVuskSoundDataKind, Bytes(88200, 0x11)));
        LoadResource(Mixed(HardwareSample(0x601, kData, 88200)));
        LoadResource(Mixed(HardwareSample(0x602, kData, 88200)));
        // Both themes have the same parts, so a lookup that went by parts instead of the theme's
        // id would confuse them.
        m_ulTheme = LoadResource(KovaTools::VuskTheme(0x610, {{0x601}, {0x602}})).GetId();
        m_ulOtherTheme = LoadResource(KovaTools::VuskTheme(0x611, {{0x601}, {0x602}})).GetId();
        m_pOutput = RDSound3D::GetSingleton();
        ASSERT_NE(m_pOutput, nullptr);
    }
    void Play(u32 ulTheme)
    {
        const SND_st_ThemeRequest stRequest = {{0, 7}, SND_C_ulThemeNoJump};
        _SoundParam stParams = Flat();
        // The address of m_ulNextId is the owner, so a second Play in the same test goes to the
        // same channel. A refusal is the all-ones pointer, not null. A failed ASSERT here leaves
        // this helper but not the calling test.
        ASSERT_NE(SND_fn_pAddThemeToChannel(&m_ulNextId, ulTheme, &stParams, &stRequest, 0, 0, nullptr),
                  reinterpret_cast<SThemePlaylist*>(~uintptr_t(0)));
    }
    void Render(u32 ulSteps) { snd_heard::RenderSteps(m_pOutput, ulSteps); }

    static constexpr u32 kData = 0x30000E02;
    RDSound3D* m_pOutput = nullptr;
    u32 m_ulNextId = 1;
    u32 m_ulTheme = 0, m_ulOtherTheme = 0;
};

TEST_F(SND_ThemeAccess, ATimeAndPauseReachTheChannelPlayingTheTheme)
{
    Play(m_ulTheme);
    const CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(m_ulTheme);
    ASSERT_NE(pChannel, nullptr);
    // Looking up by theme and looking up by owner must lead to the same channel object.
    EXPECT_EQ(pChannel, SND_fn_pFindThemeChannel(&m_ulNextId));
    ASSERT_NE(pChannel->m_pVoice, nullptr);
    Render(25);
    const f32 fTime = SND_fn_fGetThemeTime(m_ulTheme);
    EXPECT_GT(fTime, 0.0f);
    // No part comes before the first one, so the theme's time equals the time of its voice.
    EXPECT_FLOAT_EQ(fTime, SND_fn_fResVoiceGetTime(pChannel->m_pVoice));
    // Paused, the voice's time stands still; resumed, it goes on.
    SND_fn_vPauseTheme(m_ulTheme);
    EXPECT_EQ(pChannel->m_pVoice->m_ulPaused, 1u);
    const f32 fPaused = SND_fn_fGetThemeTime(m_ulTheme);
    Render(10);
    EXPECT_FLOAT_EQ(SND_fn_fGetThemeTime(m_ulTheme), fPaused);
    SND_fn_vResumeTheme(m_ulTheme);
    EXPECT_EQ(pChannel->m_pVoice->m_ulPaused, 0u);
    Render(10);
    EXPECT_GT(SND_fn_fGetThemeTime(m_ulTheme), fPaused);
}

TEST_F(SND_ThemeAccess, AThemeNoChannelPlaysFindsNothingAndChangesNothing)
{
    Play(m_ulTheme);
    const CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(m_ulTheme);
    ASSERT_NE(pChannel, nullptr);
    ASSERT_NE(pChannel->m_pVoice, nullptr);
    EXPECT_EQ(SND_fn_pFindChannelOfTheme(m_ulOtherTheme), nullptr);
    EXPECT_EQ(SND_fn_pFindThemeChannel(reinterpret_cast<void*>(~uintptr_t(0))), nullptr);
    // A theme that no channel plays answers -1, which cannot be mistaken for a playing time.
    EXPECT_EQ(SND_fn_fGetThemeTime(m_ulOtherTheme), -1.0f);
    SND_fn_vPauseTheme(m_ulOtherTheme);
    EXPECT_EQ(pChannel->m_pVoice->m_ulPaused, 0u);
    Render(10);
    EXPECT_GT(SND_fn_fGetThemeTime(m_ulTheme), 0.0f);
    // The mark is taken just before the call, so the one report counted below comes from the
    // marker request.
    const size_t mark = Mark();
    const SND_st_MarkerKey stMarkers = {0, 7};
    EXPECT_EQ(SND_fn_bGetThemeWaveMarkers(m_ulOtherTheme, &stMarkers), 0u);
    const std::vector<snd_fake::SoundError> reports = Since(mark, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Theme channel not found.");
}

// A theme of two one-second parts with two wave markers each.
class SND_ThemeMarkers : public SND_ThemeAccess {
protected:
    void SetUp() override
    {
        SND_ThemeAccess::SetUp();
        // The two markers lie far apart, so that a few mixer steps pass the one at 0.02 s but not
        // the one at 0.5 s.
        const KovaTools::SoundResource sample =
            WithMarkers(Mixed(HardwareSample(0x621, kData, 88200)), {{0.02f, "first"}, {0.5f, "second"}});
        ASSERT_NE(LoadResource(sample).GetObject(), nullptr);
        m_ulMarkedTheme = LoadResource(KovaTools::VuskTheme(0x622, {{0x621}, {0x621}})).GetId();
        // Key 7 must match the key in stMarkers below, as the queued marker is expected under it.
        snd_fake::UpperHalfScope::AddWaveMarkerCallBack(7);
    }

    u32 m_ulMarkedTheme = 0;
};

TEST_F(SND_ThemeMarkers, WaveMarkersComeFromTheVoicesResourceOperation)
{
    Play(m_ulMarkedTheme);
    CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(m_ulMarkedTheme);
    ASSERT_NE(pChannel, nullptr);
    ASSERT_NE(pChannel->m_pVoice, nullptr);
    // The second part is heard: the voice's markers are its.
    SND_fn_vThemeNextPartNeeded(pChannel);
    SND_fn_vThemePartChanged(pChannel);
    const SND_st_MarkerKey stMarkers = {0, 7};
    const size_t mark = Mark();
    Render(5);
    EXPECT_EQ(SND_fn_bGetThemeWaveMarkers(m_ulMarkedTheme, &stMarkers), 1u);
    EXPECT_TRUE(Since(mark, 0).empty());
    const auto queued = snd_fake::UpperHalfScope::TakeWaveMarkers();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].m_lKey, 7);
    EXPECT_EQ(queued[0].m_Name, "first");

    // A theme waiting behind one whose voice the layer stopped has no voice
    // to ask.
    Play(m_ulTheme);
    ASSERT_NE(pChannel->m_pNext, nullptr);
    EXPECT_EQ(pChannel->m_pNext->m_hTheme.GetId(), m_ulTheme);
    // The voice is stopped behind the channel's back. The channel learns of it when ApplyParams is
    // refused, and then clears m_pVoice while the waiting theme stays in m_pNext.
    SND_fn_vStopResourceVoice(SND_fn_lGetResVoiceIndex(pChannel->m_pVoice));
    _SoundParam stParams = Flat();
    CThemeChannelList::ApplyParams(pChannel->m_pPlaying, &stParams, 0, nullptr);
    ASSERT_EQ(pChannel->m_pVoice, nullptr);
    ASSERT_EQ(SND_fn_pFindChannelOfTheme(m_ulTheme), pChannel);
    EXPECT_EQ(SND_fn_bGetThemeWaveMarkers(m_ulTheme, &stMarkers), 0u);
    // The mark dates from before the first request, which reported nothing, so the single report
    // belongs to the request without a voice.
    const std::vector<snd_fake::SoundError> reports = Since(mark, 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Failed to retrieve Wave Markers");
}

}  // namespace
