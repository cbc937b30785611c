/*
 * A stopwatch on the platform's performance counter that can be paused. Elapsed time is the
 * present count, or the count stored at the pause, less the start count, divided by the counter's
 * frequency. Resuming moves the start forward by the length of the pause, so paused time is not
 * counted.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "trov/core/trov_system.h"

namespace {

bool IsTimer(SND_tdhTimer hTimer)
{
    return hTimer && hTimer != SND_fn_hNoTimer();
}

}  // namespace

// Without a counter or memory the caller gets the no-timer handle, which the other functions
// accept and ignore or read as 0 seconds.
SND_tdhTimer SND_fn_hCreateTimer()
{
    if (Trov::GetPerformanceFrequency() == 0)
        return SND_fn_hNoTimer();
    auto* pTimer = static_cast<SND_st_SoundTimer*>(SND_fn_pAlloc(sizeof(SND_st_SoundTimer)));
    if (!pTimer)
        return SND_fn_hNoTimer();
    *pTimer = SND_st_SoundTimer{0, Trov::GetPerformanceCounter(), 0};
    return pTimer;
}

void SND_fn_vResetTimer(SND_tdhTimer hTimer)
{
    if (!IsTimer(hTimer))
        return;
    hTimer->m_ullStart = Trov::GetPerformanceCounter();
    hTimer->m_ulPaused = 0;
}

void SND_fn_vPauseTimer(SND_tdhTimer hTimer)
{
    // A second pause must keep the first stamp, or paused time would be counted.
    if (!IsTimer(hTimer) || hTimer->m_ulPaused)
        return;
    hTimer->m_ullPause = Trov::GetPerformanceCounter();
    hTimer->m_ulPaused = 1;
}

void SND_fn_vResumeTimer(SND_tdhTimer hTimer)
{
    if (!IsTimer(hTimer) || !hTimer->m_ulPaused)
        return;
    // Started at 100, paused at 150 and resumed at 400, the start becomes 350: still 50 ticks
    // elapsed.
    hTimer->m_ullStart += Trov::GetPerformanceCounter() - hTimer->m_ullPause;
    hTimer->m_ulPaused = 0;
}

f32 SND_fn_fGetCurrentTime(SND_tdhTimer hTimer)
{
    const u64 ullFrequency = Trov::GetPerformanceFrequency();
    if (!IsTimer(hTimer) || ullFrequency == 0)
        return 0.0f;
    const u64 ullEnd = hTimer->m_ulPaused ? hTimer->m_ullPause : Trov::GetPerformanceCounter();
    return static_cast<f32>(static_cast<f64>(static_cast<s64>(ullEnd - hTimer->m_ullStart)) /
                            static_cast<f64>(ullFrequency));
}

SndReal SND_fn_rGetCurrentTime(SND_tdhTimer hTimer)
{
    return SND_fn_rConvertFloatTimeToRealTime(SND_fn_fGetCurrentTime(hTimer));
}

void SND_fn_vDestroyTimer(SND_tdhTimer hTimer)
{
    if (IsTimer(hTimer))
        SND_fn_vFree(hTimer);
}
