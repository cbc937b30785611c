/*
 * Checks which sound capabilities are reported, chiefly whether a wave format counts as offered by
 * the wave-out device. The tests set the device's presence and its mask of format flags, then ask
 * SND_fn_bTestSnd_WinMM, which answers 1 or 0. That device outlives a single test, so the fixture
 * resets it after each one.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_capabilities.h"

#include "platform/dsound/dsound.h"
#include "platform/win32/win32_wave_out.h"

#include <gtest/gtest.h>

namespace {

// One bit for each of the twelve standard formats: three rates, 8 or 16 bits, mono or stereo.
constexpr DWORD kEveryFormat = 0xFFF;

class SND_Capabilities : public ::testing::Test {
protected:
    void TearDown() override { W32_fn_vResetWaveOutDevice(); }
};

WAVEFORMATEX Format(DWORD ulRate, WORD uwBits, WORD uwChannels)
{
    WAVEFORMATEX stFormat = {};
    stFormat.wFormatTag = WAVE_FORMAT_PCM;
    stFormat.nChannels = uwChannels;
    stFormat.nSamplesPerSec = ulRate;
    stFormat.wBitsPerSample = uwBits;
    // Integer division: 2 channels of 16 bits give 4 bytes a frame, so 176400 bytes a second at
    // 44100 Hz.
    stFormat.nBlockAlign = static_cast<WORD>(uwChannels * uwBits / 8);
    stFormat.nAvgBytesPerSec = ulRate * stFormat.nBlockAlign;
    return stFormat;
}

TEST_F(SND_Capabilities, AWaveFormatTestsItsOneStandardFlag)
{
    // A rate between two standard ones takes the higher, 22051 going to 44100, and 96000 falls
    // back to 44100.
    const struct {
        DWORD ulRate;
        WORD uwBits;
        WORD uwChannels;
        DWORD ulFlag;  // 0: no standard format, never offered
    } cases[] = {
        {44100, 16, 2, WAVE_FORMAT_4S16},
        {11025, 8, 1, WAVE_FORMAT_1M08},
        {8000, 16, 1, WAVE_FORMAT_1M16},
        {22050, 8, 2, WAVE_FORMAT_2S08},
        {22051, 8, 2, WAVE_FORMAT_4S08},
        {11026, 16, 2, WAVE_FORMAT_2S16},
        {96000, 8, 1, WAVE_FORMAT_4M08},
        {44100, 24, 2, 0},
        {44100, 12, 1, 0},
        {44100, 0, 1, 0},
        {44100, 16, 6, 0},
        {22050, 8, 0, 0},
        {11025, 32, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ulRate << " Hz, " << c.uwBits << " bits, " << c.uwChannels << " channels");
        const WAVEFORMATEX stFormat = Format(c.ulRate, c.uwBits, c.uwChannels);
        W32_fn_vSetWaveOutDevice(true, c.ulFlag);
        EXPECT_EQ(SND_fn_bTestSnd_WinMM(&stFormat), c.ulFlag ? 1u : 0u);
        // With a flag of 0 the mask stays 0xFFF, so even a device with every format must be
        // refused.
        W32_fn_vSetWaveOutDevice(true, kEveryFormat & ~c.ulFlag);
        EXPECT_EQ(SND_fn_bTestSnd_WinMM(&stFormat), 0u);
    }
}

TEST_F(SND_Capabilities, WithoutADeviceOrFormatNothingIsOffered)
{
    const WAVEFORMATEX stFormat = Format(44100, 16, 2);
    // Asked before this test sets a device, so it rests on the default state offering the format.
    EXPECT_EQ(SND_fn_bTestSnd_WinMM(&stFormat), 1u);
    EXPECT_EQ(SND_fn_bTestSnd_WinMM(nullptr), 0u);
    W32_fn_vSetWaveOutDevice(false, kEveryFormat);
    EXPECT_EQ(SND_fn_bTestSnd_WinMM(&stFormat), 0u);
}

TEST_F(SND_Capabilities, ProcessorAndSystemAnswerOnThisPlatform)
{
    EXPECT_EQ(SND_fn_bTestSnd_Pentium(), 1u);
    EXPECT_EQ(SND_fn_bTestSnd_MMX(), 1u);
    EXPECT_TRUE(SND_Is_SSE_Supported());
    EXPECT_EQ(SND_fn_bTestSnd_Win32(), 1u);
    EXPECT_EQ(SND_fn_bTestSnd_WinNT4(), 0u);
}

}  // namespace
