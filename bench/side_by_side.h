#pragma once
// Times the engine's step and a plain loop doing the same work in one run,
// alternating which goes first, and reports both per step, their ratio
// (plain time / engine time) and the engine step's share of a frame.
#include <benchmark/benchmark.h>

#include <chrono>

namespace kova_bench {

template <class Engine, class Plain>
void RunSideBySide(benchmark::State& state, Engine&& engine, Plain&& plain, double dFrameSeconds)
{
    double engineSeconds = 0, plainSeconds = 0;
    bool plainFirst = false;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            const bool bPlain = (pass == 0) == plainFirst;
            const auto t0 = std::chrono::steady_clock::now();
            if (bPlain)
                plain();
            else
                engine();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            (bPlain ? plainSeconds : engineSeconds) += s;
        }
        plainFirst = !plainFirst;
    }
    const double steps = double(state.iterations());
    state.counters["engine_us_per_step"] = engineSeconds / steps * 1e6;
    state.counters["plain_us_per_step"] = plainSeconds / steps * 1e6;
    state.counters["ratio"] = plainSeconds / engineSeconds;
    state.counters["share_of_frame"] = engineSeconds / steps / dFrameSeconds;
}

}  // namespace kova_bench
