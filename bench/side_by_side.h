#pragma once
// Side-by-side timing: the engine's step and a plain loop doing the same
// work, in one run, taking turns at going first so that neither always finds
// the other's data in the caches or the processor at the same clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <type_traits>
#include <utility>

namespace kova_bench {

// Adds the processor seconds of a call (all the program's threads), so that
// time the machine gives to other work is left out.
template <class F>
void AddProcessorTime(F&& f, double& seconds)
{
    const std::clock_t t0 = std::clock();
    f();
    seconds += static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

// Times one pass of each of two sides per call, the first side going first on
// one call and second on the next, and adds each side's seconds to its own
// total. A side may return bool: false stops the pair (the other side does
// not run) and the call answers false. The second form gives each side a
// step run right after it and left out of its time (waiting for work the
// side handed to another thread, say).
class Alternating {
public:
    template <class A, class B>
    bool Run(A&& a, B&& b, double& aSeconds, double& bSeconds)
    {
        return Run(a, [] {}, b, [] {}, aSeconds, bSeconds);
    }

    template <class A, class AAfter, class B, class BAfter>
    bool Run(A&& a, AAfter&& aAfter, B&& b, BAfter&& bAfter, double& aSeconds, double& bSeconds)
    {
        const bool bSecondFirst = m_bSecondFirst;
        m_bSecondFirst = !m_bSecondFirst;
        if (bSecondFirst)
            return Timed(b, bAfter, bSeconds) && Timed(a, aAfter, aSeconds);
        return Timed(a, aAfter, aSeconds) && Timed(b, bAfter, bSeconds);
    }

private:
    template <class F, class After>
    static bool Timed(F& f, After& after, double& seconds)
    {
        const auto t0 = std::chrono::steady_clock::now();
        bool bGoOn = true;
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>)
            f();
        else
            bGoOn = static_cast<bool>(f());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        after();
        return bGoOn;
    }

    bool m_bSecondFirst = false;
};

// Reports both per step, their ratio (plain time / engine time) and the
// engine step's share of a frame.
template <class Engine, class Plain>
void RunSideBySide(benchmark::State& state, Engine&& engine, Plain&& plain, double dFrameSeconds)
{
    double engineSeconds = 0, plainSeconds = 0;
    Alternating turns;
    for (auto _ : state)
        turns.Run(engine, plain, engineSeconds, plainSeconds);
    const double steps = double(state.iterations());
    state.counters["engine_us_per_step"] = engineSeconds / steps * 1e6;
    state.counters["plain_us_per_step"] = plainSeconds / steps * 1e6;
    state.counters["ratio"] = plainSeconds / engineSeconds;
    state.counters["share_of_frame"] = engineSeconds / steps / dFrameSeconds;
}

}  // namespace kova_bench
