#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_access.h"

#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One channel playing a theme of two one-second parts on the fake's
// transition voice.
class SND_ThemeAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SND_fn_bStartThemeChannels());
        m_ulFirst = Part();
        m_ulSecond = Part();
        snd_fake::ThemeDescription theme;
        theme.m_Parts = {{m_ulFirst}, {m_ulSecond}};
        m_ulTheme = m_Fake.AddTheme(theme);
        m_ulOtherTheme = m_Fake.AddTheme(theme);
    }
    void TearDown() override { SND_fn_vStopThemeChannels(); }
    u32 Part()
    {
        snd_fake::ResourceDescription description;
        description.m_ulEditorId = 0x10000 + m_ulNextId++;
        const u32 ulPart = m_Fake.AddResource(description);
        m_Fake.m_Durations[ulPart] = 1.0f;
        return ulPart;
    }
    void Play(u32 ulTheme)
    {
        const SND_st_ThemeRequest stRequest = {{0, 7}, SND_C_ulThemeNoJump};
        _SoundParam stParams = {};
        ASSERT_NE(SND_fn_pAddThemeToChannel(&m_ulNextId, ulTheme, &stParams, &stRequest, 0, 0, nullptr),
                  reinterpret_cast<SThemePlaylist*>(~uintptr_t(0)));
    }
    std::vector<std::string> CallNames() const
    {
        std::vector<std::string> names;
        for (const auto& call : m_Fake.m_ResVoiceCalls)
            names.push_back(call.m_Name);
        return names;
    }

    snd_fake::SoundMemoryScope m_Memory;
    snd_fake::FakeUpperHalf m_Fake;
    u32 m_ulNextId = 1;
    u32 m_ulFirst = 0, m_ulSecond = 0, m_ulTheme = 0, m_ulOtherTheme = 0;
};

TEST_F(SND_ThemeAccess, ATimeAndPauseReachTheChannelPlayingTheTheme)
{
    Play(m_ulTheme);
    const CThemeChannel* pChannel = SND_fn_pFindChannelOfTheme(m_ulTheme);
    ASSERT_NE(pChannel, nullptr);
    EXPECT_EQ(pChannel, SND_fn_pFindThemeChannel(&m_ulNextId));
    m_Fake.m_fVoiceTime = 0.25f;
    EXPECT_FLOAT_EQ(SND_fn_fGetThemeTime(m_ulTheme), 0.25f);
    m_Fake.m_ResVoiceCalls.clear();
    SND_fn_vPauseTheme(m_ulTheme);
    SND_fn_vResumeTheme(m_ulTheme);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(SND_ThemeAccess, AThemeNoChannelPlaysFindsNothingAndChangesNothing)
{
    Play(m_ulTheme);
    m_Fake.m_ResVoiceCalls.clear();
    EXPECT_EQ(SND_fn_pFindChannelOfTheme(m_ulOtherTheme), nullptr);
    EXPECT_EQ(SND_fn_pFindThemeChannel(reinterpret_cast<void*>(~uintptr_t(0))), nullptr);
    EXPECT_EQ(SND_fn_fGetThemeTime(m_ulOtherTheme), -1.0f);
    SND_fn_vPauseTheme(m_ulOtherTheme);
    SND_fn_vResumeTheme(m_ulOtherTheme);
    EXPECT_TRUE(m_Fake.m_ResVoiceCalls.empty());
    snd_fake::SoundErrors errors;
    const SND_st_MarkerKey stMarkers = {0, 7};
    EXPECT_EQ(SND_fn_bGetThemeWaveMarkers(m_ulOtherTheme, &stMarkers), 0u);
    const std::vector<snd_fake::SoundError> reports = errors.Numbered(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Theme channel not found.");
}

TEST_F(SND_ThemeAccess, WaveMarkersComeFromTheVoicesResourceOperation)
{
    Play(m_ulTheme);
    const SND_st_MarkerKey stMarkers = {0, 7};
    m_Fake.m_ResVoiceCalls.clear();
    EXPECT_EQ(SND_fn_bGetThemeWaveMarkers(m_ulTheme, &stMarkers), 1u);
    EXPECT_EQ(CallNames(), std::vector<std::string>{"markers"});
    snd_fake::SoundErrors errors;
    m_Fake.m_lMarkersAnswer = 0;
    EXPECT_EQ(SND_fn_bGetThemeWaveMarkers(m_ulTheme, &stMarkers), 0u);
    const std::vector<snd_fake::SoundError> reports = errors.Numbered(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].m_Text, "Failed to retrieve Wave Markers");
}

}  // namespace
