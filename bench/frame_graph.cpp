// One frame of the 54-task frame graph with empty bodies, on 1, 2, 4 and 8
// processors: what the task manager itself costs per frame and per task.
//
// BM_EmptyFrame runs frames back to back, so the workers find the next frame
// while they still spin; BM_EmptyFrameAfterIdle leaves the workers idle long
// enough to fall asleep between frames, as in a game at 60 Hz, so each frame
// also pays for waking them. BM_EmptyFrameUnderLoad runs frames while 16
// other threads (plain busy loops at the default priority) keep every
// processor busy, so workers are descheduled in the middle of frames;
// "helped_per_frame" counts the tasks run by a thread other than their own.
#include "engine/foundation/eng_frame_profile.h"
#include "engine/exe/eng_frame_table.h"
#include "engine/foundation/eng_task.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The goal is the median frame: the scheduler's time slices make a few
// frames wait milliseconds for a thread that has to run them, and those few
// would make a mean say nothing of the rest. Each iteration is a batch of
// frames timed one by one and counts as its median frame; the counters give
// the mean and the slow end over every frame of the run.
constexpr u32 kFramesPerBatch = 25;

void BM_EmptyFrameUnderLoad(benchmark::State& state)
{
    FrameGraph oGraph(static_cast<u32>(state.range(0)));
    ENG_fn_lRunFrame(&oGraph.oManager, 0);
    BusyThreads oBusy(16);
    const u64 ullSleeps = oGraph.ullSleeps();
    const u64 ullHelped = oGraph.ullHelped();
    std::vector<double> aFrames;
    aFrames.reserve(static_cast<size_t>(state.max_iterations) * kFramesPerBatch);
    std::array<double, kFramesPerBatch> aBatch;
    for (auto _ : state) {
        for (double& d : aBatch) {
            const auto tStart = std::chrono::steady_clock::now();
            ENG_fn_lRunFrame(&oGraph.oManager, 0);
            d = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        }
        aFrames.insert(aFrames.end(), aBatch.begin(), aBatch.end());
        std::nth_element(aBatch.begin(), aBatch.begin() + kFramesPerBatch / 2, aBatch.end());
        state.SetIterationTime(aBatch[kFramesPerBatch / 2]);
    }
    const double dFrames = static_cast<double>(aFrames.size());
    state.counters["sleeps_per_frame"] = static_cast<double>(oGraph.ullSleeps() - ullSleeps) / dFrames;
    state.counters["helped_per_frame"] = static_cast<double>(oGraph.ullHelped() - ullHelped) / dFrames;
    double dSum = 0.0;
    for (double d : aFrames)
        dSum += d;
    std::sort(aFrames.begin(), aFrames.end());
    state.counters["mean_frame_us"] = dSum / dFrames * 1e6;
    state.counters["p90_frame_us"] = aFrames[aFrames.size() * 9 / 10] * 1e6;
    state.counters["p99_frame_us"] = aFrames[aFrames.size() * 99 / 100] * 1e6;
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
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(80)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
