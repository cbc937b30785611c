#pragma once
// The multimedia wave output as far as the engine asks it: the capabilities
// of one output device, reached as device 0 or through the wave mapper. The
// device reports every standard format (11, 22 and 44 kHz, mono and stereo,
// 8 and 16 bits) and two channels.
#include "platform/win32/win32_types.h"

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// One bit per rate class (1: 11025 Hz, 2: 22050 Hz, 4: 44100 Hz), channel
// count (M, S) and sample size (08, 16), in this order.
constexpr DWORD WAVE_FORMAT_1M08 = 0x00000001;
constexpr DWORD WAVE_FORMAT_1S08 = 0x00000002;
constexpr DWORD WAVE_FORMAT_1M16 = 0x00000004;
constexpr DWORD WAVE_FORMAT_1S16 = 0x00000008;
constexpr DWORD WAVE_FORMAT_2M08 = 0x00000010;
constexpr DWORD WAVE_FORMAT_2S08 = 0x00000020;
constexpr DWORD WAVE_FORMAT_2M16 = 0x00000040;
constexpr DWORD WAVE_FORMAT_2S16 = 0x00000080;
constexpr DWORD WAVE_FORMAT_4M08 = 0x00000100;
constexpr DWORD WAVE_FORMAT_4S08 = 0x00000200;
constexpr DWORD WAVE_FORMAT_4M16 = 0x00000400;
constexpr DWORD WAVE_FORMAT_4S16 = 0x00000800;

struct WAVEOUTCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[32];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

// Copies at most size bytes of the device's capabilities. Device ids other
// than 0 and WAVE_MAPPER answer MMSYSERR_BADDEVICEID, a null record
// MMSYSERR_INVALPARAM, and without a device (below) MMSYSERR_NODRIVER.
MMRESULT waveOutGetDevCapsA(UINT deviceId, WAVEOUTCAPSA* caps, UINT size);

// For tests: the formats the device reports from now on; without a device
// every query fails. W32_fn_vResetWaveOutDevice gives back the full one.
void W32_fn_vSetWaveOutDevice(bool present, DWORD formats);
void W32_fn_vResetWaveOutDevice();
