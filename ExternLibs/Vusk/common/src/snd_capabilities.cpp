/*
 * Answers yes-or-no questions about the processor, the Windows version and the default wave output
 * device. Nothing is cached: each call queries the system again, and a query that fails counts as
 * a no.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_capabilities.h"

#include "platform/dsound/dsound.h"
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_wave_out.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define SND_HAS_CPUID 1
#endif

namespace {

constexpr u32 kMmxBit = 1u << 23;
constexpr u32 kSseBit = 1u << 25;

// CPUID leaf 1's feature word; 0 without CPUID.
u32 FeatureWord()
{
#ifdef SND_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d))
        return d;
#endif
    return 0;
}

bool GetVersion(OSVERSIONINFOA* pInfo)
{
    *pInfo = {};
    // GetVersionExA reads this size to tell which structure it was given, so it must be set before
    // the call.
    pInfo->dwOSVersionInfoSize = sizeof *pInfo;
    if (GetVersionExA(pInfo))
        return true;
    *pInfo = {};
    // Callers ignore the result and read the fields: zeros make both Windows tests answer 0 after
    // a failure.
    return false;
}

}  // namespace

bool SND_Is_SSE_Supported()
{
    return (FeatureWord() & kSseBit) != 0;
}

u32 SND_fn_bTestSnd_Pentium()
{
#ifdef SND_HAS_CPUID
    // On 32-bit processors this toggles the ID flag first; 0 when it cannot.
    return __get_cpuid_max(0, nullptr) != 0 ? 1 : 0;
#else
    return 0;
#endif
}

u32 SND_fn_bTestSnd_MMX()
{
    return (FeatureWord() & kMmxBit) != 0 ? 1 : 0;
}

u32 SND_fn_bTestSnd_WinMM(const WAVEFORMATEX* pFormat)
{
    WAVEOUTCAPSA stCaps = {};
    if (!pFormat || waveOutGetDevCapsA(WAVE_MAPPER, &stCaps, sizeof stCaps) != MMSYSERR_NOERROR)
        return 0;
    // Other formats would index past the twelve standard flags.
    const u32 ulChannels = pFormat->nChannels;
    const u32 ulBits = pFormat->wBitsPerSample;
    if ((ulChannels != 1 && ulChannels != 2) || (ulBits != 8 && ulBits != 16))
        return 0;
    const u32 ulRateClass = pFormat->nSamplesPerSec <= 11025 ? 0 : pFormat->nSamplesPerSec <= 22050 ? 4 : 8;
    // Follows the WAVE_FORMAT_* bit order: four bits a rate class, stereo adding 1 and 16-bit
    // adding 2. For 44100 Hz stereo 16-bit, 8 + 1 + 2 = 11, which is WAVE_FORMAT_4S16 (0x800).
    const u32 ulIndex = ulRateClass + (ulChannels - 1) + 2 * (ulBits / 8 - 1);
    return (stCaps.dwFormats & (1u << ulIndex)) != 0 ? 1 : 0;
}

u32 SND_fn_bTestSnd_Win32()
{
    OSVERSIONINFOA stInfo;
    GetVersion(&stInfo);
    return stInfo.dwPlatformId != 0 ? 1 : 0;
}

u32 SND_fn_bTestSnd_WinNT4()
{
    OSVERSIONINFOA stInfo;
    GetVersion(&stInfo);
    return stInfo.dwPlatformId == VER_PLATFORM_WIN32_NT && stInfo.dwMajorVersion == 4 ? 1 : 0;
}
