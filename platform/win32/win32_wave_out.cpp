/*
 * Answers capability queries for one simulated output device from two process-wide atomics, a
 * presence flag and a format mask. A query reads them when called, so a change shows in the next
 * one.
 */
#include "platform/win32/win32_wave_out.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr DWORD kEveryFormat = 0x00000FFF;

std::atomic<bool> g_bPresent{true};
std::atomic<DWORD> g_ulFormats{kEveryFormat};

}  // namespace

MMRESULT waveOutGetDevCapsA(UINT deviceId, WAVEOUTCAPSA* caps, UINT size)
{
    if (!g_bPresent.load())
        return MMSYSERR_NODRIVER;
    if (deviceId != 0 && deviceId != WAVE_MAPPER)
        return MMSYSERR_BADDEVICEID;
    if (!caps)
        return MMSYSERR_INVALPARAM;
    WAVEOUTCAPSA device = {};
    device.vDriverVersion = 0x0100;
    std::strcpy(device.szPname, "Wave output");
    device.dwFormats = g_ulFormats.load();
    device.wChannels = 2;
    // A caller with a shorter record gets only the leading fields that fit; a larger size leaves
    // its extra bytes untouched.
    std::memcpy(caps, &device, std::min<size_t>(size, sizeof device));
    return MMSYSERR_NOERROR;
}

void W32_fn_vSetWaveOutDevice(bool present, DWORD formats)
{
    g_bPresent = present;
    g_ulFormats = formats;
}

void W32_fn_vResetWaveOutDevice()
{
    W32_fn_vSetWaveOutDevice(true, kEveryFormat);
}
