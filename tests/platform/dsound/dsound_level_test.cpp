// The level the loopback and headless devices measure of their last second
// of mix.
#include "tests/platform/dsound/dsound_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace DSoundTest {
namespace {

constexpr DWORD k2D = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2;

// The fixture's RMS of the same frames, in dB of full scale.
double dDecibels(const std::vector<s16>& aswStereo, u32 ulChannel, u32 ulFrom, u32 ulTo)
{
    return 20.0 * std::log10(dRms(aswStereo, ulChannel, ulFrom, ulTo) / 32768.0);
}

class LevelProbeTest : public DeviceFixture {
protected:
    void TearDown() override
    {
        unsetenv("KOVA_SOUND");
        DeviceFixture::TearDown();
    }

    // A looping 1 kHz tone of amplitude 16000 on a 2D buffer.
    IDirectSoundBuffer* pPlayingTone(LONG lPan)
    {
        IDirectSoundBuffer* buffer = pFilled(1, aswTone(kRate, 1000.0f, 16000.0f), k2D);
        if (!buffer)
            return nullptr;
        EXPECT_EQ(buffer->SetPan(lPan), DS_OK);
        EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        return buffer;
    }
};

// 20 log10(16000 / 32768 / sqrt 2).
constexpr double kToneDb = -9.2345;

TEST_F(LevelProbeTest, EachChannelsLevelIsTheRmsOfTheLastSecondMixed)
{
    vOpen(DS_te_DeviceKind::Loopback);
    IDirectSoundBuffer* buffer = pPlayingTone(DSBPAN_LEFT);
    ASSERT_NE(buffer, nullptr);

    // Less than a second: all of it is measured.
    const std::vector<s16> first = aswRender(kRate / 2);
    DS_st_Level level = {};
    ASSERT_TRUE(DS_fn_bGetMixedLevel(&level));
    EXPECT_EQ(level.m_ulFrames, kRate / 2);
    EXPECT_EQ(level.m_ulRate, kRate);
    EXPECT_NEAR(level.m_fLeftDb, dDecibels(first, 0, 0, kRate / 2), 0.01);
    EXPECT_NEAR(level.m_fLeftDb, kToneDb, 0.05);
    EXPECT_EQ(level.m_fRightDb, DS_C_fSilentLevel);

    // Panned right for a second and a quarter: the left half second is gone
    // and the second measured begins a quarter second into the new mix.
    ASSERT_EQ(buffer->SetPan(DSBPAN_RIGHT), DS_OK);
    const std::vector<s16> second = aswRender(kRate + kRate / 4);
    ASSERT_TRUE(DS_fn_bGetMixedLevel(&level));
    EXPECT_EQ(level.m_ulFrames, kRate);
    EXPECT_EQ(level.m_fLeftDb, DS_C_fSilentLevel);
    EXPECT_NEAR(level.m_fRightDb, dDecibels(second, 1, kRate / 4, kRate + kRate / 4), 0.01);

    // Half a second of silence halves the power: 3 dB down.
    ASSERT_EQ(buffer->Stop(), DS_OK);
    aswRender(kRate / 2);
    ASSERT_TRUE(DS_fn_bGetMixedLevel(&level));
    EXPECT_NEAR(level.m_fRightDb, kToneDb - 3.0103, 0.05);
}

TEST_F(LevelProbeTest, NothingMixedHasNoLevel)
{
    DS_st_Level level = {};
    // No device.
    EXPECT_FALSE(DS_fn_bGetMixedLevel(&level));
    // A loopback device that mixed nothing yet, and no place for the answer.
    vOpen(DS_te_DeviceKind::Loopback);
    EXPECT_FALSE(DS_fn_bGetMixedLevel(&level));
    aswRender(10);
    EXPECT_FALSE(DS_fn_bGetMixedLevel(nullptr));
    EXPECT_TRUE(DS_fn_bGetMixedLevel(&level));
    // Once that device is gone, none is left to ask.
    TearDown();
    m_pDevice = nullptr;
    m_pPrimary = nullptr;
    m_pListener = nullptr;
    m_apoObjects.clear();
    EXPECT_FALSE(DS_fn_bGetMixedLevel(&level));
}

TEST_F(LevelProbeTest, TheHeadlessDeviceMeasuresWhatItsClockMixed)
{
    setenv("KOVA_SOUND", "headless", 1);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
    ASSERT_NE(pPlayingTone(DSBPAN_RIGHT), nullptr);
    // The clock mixes on its own: wait (boundedly) for a second of the tone.
    DS_st_Level level = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (DS_fn_bGetMixedLevel(&level) && level.m_ulFrames == kRate && std::abs(level.m_fRightDb - kToneDb) < 0.05)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(level.m_ulFrames, kRate);
    EXPECT_NEAR(level.m_fRightDb, kToneDb, 0.05);
    EXPECT_EQ(level.m_fLeftDb, DS_C_fSilentLevel);
}

}  // namespace
}  // namespace DSoundTest
