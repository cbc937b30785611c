#pragma once
// Pausable timers on the core library's performance counter.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"

struct SND_st_SoundTimer {
    u32 m_ulPaused;
    u64 m_ullStart;  // counter at the start, moved on by each pause
    u64 m_ullPause;  // counter when paused
};

using SND_tdhTimer = SND_st_SoundTimer*;
// No timer: every timer function accepts it.
inline SND_tdhTimer SND_fn_hNoTimer()
{
    return reinterpret_cast<SND_tdhTimer>(static_cast<intptr_t>(-2));
}

// A running timer from now, allocated through the memory hook; no timer when
// that fails or the counter has no frequency.
SND_tdhTimer SND_fn_hCreateTimer();
void SND_fn_vResetTimer(SND_tdhTimer hTimer);
void SND_fn_vPauseTimer(SND_tdhTimer hTimer);
void SND_fn_vResumeTimer(SND_tdhTimer hTimer);
// Seconds counted, pauses left out; 0 for null, no timer or no counter.
f32 SND_fn_fGetCurrentTime(SND_tdhTimer hTimer);
SndReal SND_fn_rGetCurrentTime(SND_tdhTimer hTimer);
void SND_fn_vDestroyTimer(SND_tdhTimer hTimer);
