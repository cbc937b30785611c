// Random generators and the flush-to-zero switch.
#include "engine/foundation/mth_scalar.h"

#include <atomic>
#include <chrono>
#include <xmmintrin.h>

namespace {

// The seed: the performance counter, of which only the low 32 bits matter,
// so any monotonic tick count serves.
u64 ReadPerformanceCounter()
{
    return static_cast<u64>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The engine keeps this state unguarded: threads that race may return equal
// values, which its users accept. Relaxed atomics keep that behaviour while
// making the race defined.
std::atomic<u32> g_ulRandomState{0};
std::atomic<bool> g_bRandomSeeded{false};

inline float ScaleRandom(u32 state, float a, float b)
{
    const u32 r = state & 0x1FFFF;
    // 7.6294527e-6 is the float nearest 1/131071: r = 131071 gives b, r = 0 gives a.
    return static_cast<float>(r) * (b - a) * 7.6294527e-6f + a;
}

}  // namespace

float MTH_fn_fRandomRangeState(MTH_st_RandomState* pState, MTH_tdpfnCounter pfnCounter, float a, float b)
{
    if (!pState->m_bSeeded) {
        pState->m_bSeeded = true;
        pState->m_ulState = static_cast<u32>(pfnCounter());
    }
    pState->m_ulState = pState->m_ulState * 3877u + 29573u;
    return ScaleRandom(pState->m_ulState, a, b);
}

float MTH_fn_fRandomRange(float a, float b)
{
    MTH_st_RandomState st{g_ulRandomState.load(std::memory_order_relaxed),
                          g_bRandomSeeded.load(std::memory_order_relaxed)};
    const float f = MTH_fn_fRandomRangeState(&st, &ReadPerformanceCounter, a, b);
    g_ulRandomState.store(st.m_ulState, std::memory_order_relaxed);
    g_bRandomSeeded.store(true, std::memory_order_relaxed);
    return f;
}

u32 MTH_fn_ulRandomStep()
{
    MTH_fn_fRandomRange(0.0f, 0.0f);
    return g_ulRandomState.load(std::memory_order_relaxed);
}

void MTH_fn_vSeedRandom(u32 ulSeed)
{
    g_ulRandomState.store(ulSeed, std::memory_order_relaxed);
    g_bRandomSeeded.store(true, std::memory_order_relaxed);
}

f32 MTH_fn_fRandomBetween(f32 fLow, f32 fHigh)
{
    return MTH_fn_fRandomRange(fLow, fHigh);
}

void MTH_fn_vSetFlushToZero() { _mm_setcsr(_mm_getcsr() | 0x8000u); }
