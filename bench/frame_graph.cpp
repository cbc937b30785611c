// One frame of the 54-task frame graph with empty bodies, on 1, 2, 4 and 8
// processors: what the task manager itself costs per frame and per task.
//
// BM_EmptyFrame runs frames back to back, so the workers find the next frame
// while they still spin; BM_EmptyFrameAfterIdle leaves the workers idle long
// enough to fall asleep between frames, as in a game at 60 Hz, so each frame
// also pays for waking them.
#include "engine/foundation/eng_frame_profile.h"
#include "engine/exe/eng_frame_table.h"
#include "engine/foundation/eng_task.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

namespace {

s32 EmptyBody()
{
    return 0;
}

struct FrameGraph {
    explicit FrameGraph(u32 ulProcessors)
        : poProfile(ENG_fn_pstCreateFrameProfile(ulProcessors), &ENG_fn_vFreeFrameProfile),
          oManager(ulProcessors, poProfile.get())
    {
        std::array<ENG_tdpfn_lTask, ENG_C_ulFrameTaskCount> aBodies;
        aBodies.fill(&EmptyBody);
        ENG_fn_bBuildFrameGraph(&oManager, ENG_g_astFrameTasks, ENG_C_ulFrameTaskCount, aBodies.data());
        ENG_fn_vStartWorkerThreads(&oManager);
    }

    u64 ullSleeps() const
    {
        u64 n = 0;
        for (const ENG_st_ThreadWaitStats& s : oManager.m_astWaitStats)
            n += s.m_ullSleeps;
        return n;
    }

    // Declared first: it outlives the manager that writes into it.
    std::unique_ptr<ENG_st_FrameProfile, void (*)(ENG_st_FrameProfile*)> poProfile;
    ENG_cl_TaskManager oManager;
};

void ReportCounters(benchmark::State& state, const FrameGraph& oGraph, u64 ullSleepsBefore)
{
    const double dFrames = static_cast<double>(state.iterations());
    state.counters["per_task"] =
        benchmark::Counter(dFrames * ENG_C_ulFrameTaskCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sleeps_per_frame"] = static_cast<double>(oGraph.ullSleeps() - ullSleepsBefore) / dFrames;
}

void BM_EmptyFrame(benchmark::State& state)
{
    FrameGraph oGraph(static_cast<u32>(state.range(0)));
    ENG_fn_lRunFrame(&oGraph.oManager, 0);
    const u64 ullSleeps = oGraph.ullSleeps();
    for (auto _ : state)
        ENG_fn_lRunFrame(&oGraph.oManager, 0);
    ReportCounters(state, oGraph, ullSleeps);
}

void BM_EmptyFrameAfterIdle(benchmark::State& state)
{
    FrameGraph oGraph(static_cast<u32>(state.range(0)));
    ENG_fn_lRunFrame(&oGraph.oManager, 0);
    const u64 ullSleeps = oGraph.ullSleeps();
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        state.ResumeTiming();
        ENG_fn_lRunFrame(&oGraph.oManager, 0);
    }
    ReportCounters(state, oGraph, ullSleeps);
}

// 1, 2, 4 and 8 processors; median, mean and spread over the repetitions.
void ProcessorCounts(benchmark::internal::Benchmark* poBench)
{
    poBench->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_EmptyFrame)->Apply(ProcessorCounts)->Repetitions(9);
BENCHMARK(BM_EmptyFrameAfterIdle)->Apply(ProcessorCounts)->Iterations(2000)->Repetitions(5);
