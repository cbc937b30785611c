// ENG_fn_vRadixSort against std::stable_sort on 1 M records {u32 key, u32 value}.
#include "engine/foundation/eng_sort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Both benchmarks copy one shared, fixed-seed array into a work vector while the timer is paused,
// then sort that copy, so each iteration meets the same unsorted keys. The array is built on the
// first call of Input(), which falls inside the paused span, and stays unchanged afterwards.
struct Record {
    u32 ulKey;
    u32 ulValue;
};

constexpr u32 kCount = 1u << 20;

const std::vector<Record>& Input()
{
    static const std::vector<Record> s_records = [] {
        std::vector<Record> v(kCount);
        std::mt19937 rng(5);
        for (u32 i = 0; i < kCount; ++i)
            v[i] = {u32(rng()), i};
        return v;
    }();
    return s_records;
}

u32 KeyOf(const void* p)
{
    return static_cast<const Record*>(p)->ulKey;
}

void BM_RadixSort(benchmark::State& state)
{
    std::vector<Record> work(kCount);
    for (auto _ : state) {
        state.PauseTiming();
        // Needed before every pass: the previous one left work sorted, and a second sort would
        // measure ordered input.
        work = Input();
        state.ResumeTiming();
        ENG_fn_vRadixSort(work.data(), sizeof(Record), kCount, KeyOf);
        benchmark::ClobberMemory();
    }
    // Widened before the multiplication, so many passes over 1,048,576 records do not overflow 32
    // bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_StdStableSort(benchmark::State& state)
{
    std::vector<Record> work(kCount);
    for (auto _ : state) {
        state.PauseTiming();
        work = Input();
        state.ResumeTiming();
        std::stable_sort(work.begin(), work.end(), [](const Record& a, const Record& b) { return a.ulKey < b.ulKey; });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

BENCHMARK(BM_RadixSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStableSort)->Unit(benchmark::kMillisecond);

}  // namespace
