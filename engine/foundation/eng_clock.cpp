/*
 * Turns counter readings into averaged real and game frame times kept in one shared clock record.
 * The record is set up on first request; each update then measures the ticks since the previous
 * one, feeds a short window of samples and derives both times and the running totals from their
 * average.
 */
#include "engine/foundation/eng_clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

s64 SystemCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Must match the unit SystemCounter answers in, which is nanoseconds.
constexpr s64 kSystemFrequency = 1000000000;

// Read from every frame thread: the pair is swapped only while no frame runs,
// but atomics keep a test's swap well defined.
std::atomic<ENG_tdpfn_llReadCounter> s_pfnCounter{&SystemCounter};
std::atomic<s64> s_llFrequency{kSystemFrequency};

ENG_st_Clock s_stClock;
std::atomic<bool> s_bClockReady{false};
std::mutex s_oClockInitLock;

}  // namespace

s64 ENG_fn_llQueryCounter()
{
    return s_pfnCounter.load(std::memory_order_relaxed)();
}

s64 ENG_fn_llQueryFrequency()
{
    return s_llFrequency.load(std::memory_order_relaxed);
}

void ENG_fn_vSetTimeSource(ENG_tdpfn_llReadCounter pfnCounter, s64 llFrequency)
{
    if (!pfnCounter || llFrequency <= 0) {
        pfnCounter = &SystemCounter;
        llFrequency = kSystemFrequency;
    }
    s_llFrequency.store(llFrequency, std::memory_order_relaxed);
    s_pfnCounter.store(pfnCounter, std::memory_order_relaxed);
}

// Seconds per tick are cached here while updates read the counter directly, so this must run again
// after ENG_fn_vSetTimeSource for the two to match. Totals, samples and the time scale are reset
// as well.
void ENG_fn_vInitClock()
{
    ENG_st_Clock& c = s_stClock;
    c = ENG_st_Clock{};
    c.m_fTimeScale = 1.0f;
    c.m_fMaxFrameTime = ENG_C_fMaxFrameTime;
    c.m_llFrequency = ENG_fn_llQueryFrequency();
    c.m_dSecondsPerTick = 1.0 / static_cast<f64>(c.m_llFrequency);
    s_bClockReady.store(true, std::memory_order_release);
}

ENG_st_Clock* ENG_fn_pdGetClock()
{
    // Any module may ask first, from any thread: the one-time flag is checked
    // without the lock on the common path.
    if (!s_bClockReady.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s_oClockInitLock);
        // Another thread may have finished the setup while this one waited for the lock; a second
        // run would wipe its state.
        if (!s_bClockReady.load(std::memory_order_relaxed))
            ENG_fn_vInitClock();
    }
    return &s_stClock;
}

void ENG_fn_vUpdateClock(ENG_st_Clock* pClock)
{
    ENG_st_Clock& c = *pClock;
    const s64 llCounter = ENG_fn_llQueryCounter();

    // The first update has nothing to subtract from and takes no sample, so both times fall to the
    // minimum of 0.001.
    if (c.m_llLastCounter != 0) {
        const f64 d = static_cast<f64>(llCounter - c.m_llLastCounter) * c.m_dSecondsPerTick;
        if (d > 0.0) {
            c.m_fLastRawFrameTime = static_cast<f32>(d);
            if (c.m_ulSampleCount < ENG_C_ulClockSamples) {
                ++c.m_ulSampleCount;
            } else {
                for (u32 i = 1; i < ENG_C_ulClockSamples; ++i)
                    c.m_afSamples[i - 1] = c.m_afSamples[i];
            }
            const f32 fSample = static_cast<f32>(d);
            // A 0.5 s stall enters the average as 0.1, while the raw time keeps 0.5.
            c.m_afSamples[c.m_ulSampleCount - 1] =
                fSample < c.m_fMaxFrameTime ? fSample : c.m_fMaxFrameTime;
        } else {
            c.m_fLastRawFrameTime = 0.0f;
        }
    }
    c.m_llLastCounter = llCounter;

    c.m_fRealFrameTime = 0.0f;
    c.m_fGameFrameTime = 0.0f;
    if (c.m_ulSampleCount != 0) {
        f32 fSum = 0.0f;
        for (u32 i = 0; i < c.m_ulSampleCount; ++i)
            fSum += c.m_afSamples[i];
        const f32 a = fSum / static_cast<f32>(c.m_ulSampleCount);
        if (a > 0.0f) {
            c.m_fRealFrameTime = a;
            // With scale 2, an average of 0.03 gives 0.06, but 0.08 would give 0.16 and is cut to
            // 0.1.
            const f32 g = c.m_fTimeScale * a;
            c.m_fGameFrameTime = g < c.m_fMaxFrameTime ? g : c.m_fMaxFrameTime;
        }
    }
    if (c.m_fRealFrameTime < ENG_C_fMinFrameTime)
        c.m_fRealFrameTime = ENG_C_fMinFrameTime;
    if (c.m_fGameFrameTime < ENG_C_fMinFrameTime)
        c.m_fGameFrameTime = ENG_C_fMinFrameTime;

    ++c.m_ullFrameCounter;
    // The totals add the smoothed, clamped times, so they can differ from the time the counter
    // measured.
    c.m_dTotalRealTime += c.m_fRealFrameTime;
    c.m_dTotalGameTime += c.m_fGameFrameTime;
}

void ENG_fn_vSetTimeScale(f32 fScale)
{
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    // NaN fails this test too and sets 1.
    if (fScale > 0.0f)
        pClock->m_fTimeScale = fScale < ENG_C_fMaxTimeScale ? fScale : ENG_C_fMaxTimeScale;
    else
        pClock->m_fTimeScale = 1.0f;
}
