#pragma once
// The engine's one time base: the performance counter, and the frame clock
// that turns counter readings into smoothed real and game frame times.
#include "trov/core/trov_types.h"

// ---------------------------------------------------------------------------
// Performance counter. The system's is CLOCK_MONOTONIC in nanoseconds; tests
// replace it with a counter of their own so that no result depends on timing.
using ENG_tdpfn_llReadCounter = s64 (*)();

s64 ENG_fn_llQueryCounter();
s64 ENG_fn_llQueryFrequency();
// Replaces the counter and its frequency (ticks per second); a null counter
// or a frequency of 0 or below restores the system's. Takes effect for the
// clock at its next (re)initialisation.
void ENG_fn_vSetTimeSource(ENG_tdpfn_llReadCounter pfnCounter, s64 llFrequency);

// ---------------------------------------------------------------------------
// Frame clock.
constexpr u32 ENG_C_ulClockSamples = 12;
constexpr f32 ENG_C_fMaxFrameTime = 0.1f;
constexpr f32 ENG_C_fMinFrameTime = 0.001f;
constexpr f32 ENG_C_fMaxTimeScale = 2.0f;

struct ENG_st_Clock {
    f64 m_dSecondsPerTick;
    f64 m_dTotalRealTime;
    f64 m_dTotalGameTime;
    s64 m_llFrequency;
    s64 m_llLastCounter;       // 0 before the first update
    u64 m_ullFrameCounter;
    u32 m_ulSampleCount;
    f32 m_afSamples[ENG_C_ulClockSamples];  // oldest first
    f32 m_fTimeScale;
    f32 m_fMaxFrameTime;
    f32 m_fLastRawFrameTime;
    f32 m_fRealFrameTime;
    f32 m_fGameFrameTime;
};

// The clock record, initialised on first use.
ENG_st_Clock* ENG_fn_pdGetClock();
// (Re)initialises the clock record.
void ENG_fn_vInitClock();
// One per-frame update (frame task "Miscellaneous").
void ENG_fn_vUpdateClock(ENG_st_Clock* pClock);
// A value above 0 becomes the time scale, at most 2; 0 or below sets 1.
void ENG_fn_vSetTimeScale(f32 fScale);
