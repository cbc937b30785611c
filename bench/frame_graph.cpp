// One frame of the 54-task frame graph with empty bodies, on 1, 2, 4 and 8
// processors: what the task manager itself costs per frame and per task.
//
// BM_EmptyFrame runs frames back to back, so the workers find the next frame
// while they still spin; BM_EmptyFrameAfterIdle leaves the workers idle long
// enough to fall asleep between frames, as in a game at 60 Hz, so each frame
// also pays for waking them. BM_EmptyFrameUnderLoad runs frames while 16
// other threads keep every processor busy, so workers are descheduled in the
// middle of frames; "helped_per_frame" counts the tasks run by a thread other
// than their own.
#include "engine/foundation/eng_frame_profile.h"
#include "engine/exe/eng_frame_table.h"
#include "engine/foundation/eng_task.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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

    u64 ullHelped() const
    {
        u64 n = 0;
        for (const ENG_st_ThreadWaitStats& s : oManager.m_astWaitStats)
            n += s.m_ullTasksHelped;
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

// Threads that use their processor until told to stop.
class BusyThreads {
public:
    explicit BusyThreads(u32 ulCount)
    {
        for (u32 i = 0; i < ulCount; ++i)
            m_aThreads.emplace_back([this] {
                u64 x = 1;
                while (m_bRun.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ull + 1;
                benchmark::DoNotOptimize(x);
            });
    }
    ~BusyThreads()
    {
        m_bRun = false;
        for (std::thread& t : m_aThreads)
            t.join();
    }

private:
    std::atomic<bool> m_bRun{true};
    std::vector<std::thread> m_aThreads;
};

void BM_EmptyFrameUnderLoad(benchmark::State& state)
{
    FrameGraph oGraph(static_cast<u32>(state.range(0)));
    ENG_fn_lRunFrame(&oGraph.oManager, 0);
    BusyThreads oBusy(16);
    const u64 ullSleeps = oGraph.ullSleeps();
    const u64 ullHelped = oGraph.ullHelped();
    for (auto _ : state)
        ENG_fn_lRunFrame(&oGraph.oManager, 0);
    ReportCounters(state, oGraph, ullSleeps);
    state.counters["helped_per_frame"] =
        static_cast<double>(oGraph.ullHelped() - ullHelped) / static_cast<double>(state.iterations());
}

// 1, 2, 4 and 8 processors; median, mean and spread over the repetitions.
void ProcessorCounts(benchmark::internal::Benchmark* poBench)
{
    poBench->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_EmptyFrame)->Apply(ProcessorCounts)->Repetitions(9);
BENCHMARK(BM_EmptyFrameAfterIdle)->Apply(ProcessorCounts)->Iterations(2000)->Repetitions(5);
BENCHMARK(BM_EmptyFrameUnderLoad)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
