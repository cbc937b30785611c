/*
 * Checks what waveOutGetDevCapsA answers for the default device, for bad arguments, and for a
 * device changed through W32_fn_vSetWaveOutDevice. That setting outlives a test, so the fixture
 * resets it after each one.
 */
#include "platform/win32/win32_wave_out.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

class W32_WaveOut : public ::testing::Test {
protected:
    void TearDown() override { W32_fn_vResetWaveOutDevice(); }
};

TEST_F(W32_WaveOut, TheDeviceReportsEveryStandardFormat)
{
    // Device 0 and the mapper have to give the same answers.
    for (UINT device : {0u, WAVE_MAPPER}) {
        SCOPED_TRACE(device);
        WAVEOUTCAPSA caps = {};
        ASSERT_EQ(waveOutGetDevCapsA(device, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_EQ(caps.dwFormats, WAVE_FORMAT_1M08 | WAVE_FORMAT_1S08 | WAVE_FORMAT_1M16 | WAVE_FORMAT_1S16 |
                                      WAVE_FORMAT_2M08 | WAVE_FORMAT_2S08 | WAVE_FORMAT_2M16 | WAVE_FORMAT_2S16 |
                                      WAVE_FORMAT_4M08 | WAVE_FORMAT_4S08 | WAVE_FORMAT_4M16 | WAVE_FORMAT_4S16);
        EXPECT_EQ(caps.wChannels, 2);
        EXPECT_STRNE(caps.szPname, "");
    }
}

TEST_F(W32_WaveOut, QueriesAnswerTheirFailures)
{
    WAVEOUTCAPSA caps = {};
    // Id 0 is answered above, while 1 already names no device.
    EXPECT_EQ(waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
    // A short record gets only what fits.
    WAVEOUTCAPSA shortCaps = {};
    // A marker: the size passed ends just before dwFormats, so a copy that ignored it would
    // overwrite 0x5A5A.
    shortCaps.dwFormats = 0x5A5A;
    ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &shortCaps, offsetof(WAVEOUTCAPSA, dwFormats)), MMSYSERR_NOERROR);
    EXPECT_EQ(shortCaps.dwFormats, 0x5A5Au);
    // With no device present even the mapper fails, and with a different code than a bad id gets.
    W32_fn_vSetWaveOutDevice(false, 0);
    EXPECT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NODRIVER);
    W32_fn_vSetWaveOutDevice(true, WAVE_FORMAT_4S16);
    ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.dwFormats, WAVE_FORMAT_4S16);
}

}  // namespace
