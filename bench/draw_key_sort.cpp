// The renderer's draw-key sorts (lists of visual pointers) against
// std::stable_sort on the same keys, at 1,000, 10,000 and 100,000 visuals.
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Visuals with random keys (for the descending sort: positive and a few
// non-positive floats), and the list in its unsorted order.
struct Input {
    std::vector<GAO_st_Visual> astVisuals;
    // These pointers lead into astVisuals, so that vector must not grow once the list is filled.
    // Moving an Input is fine: the vector's heap block changes hands and the visuals stay where
    // they are.
    std::vector<void*> apOrder;
};

// Builds the keys for a size and key type once and caches them, so a radix benchmark and its
// std::stable_sort counterpart sort the same input. The reference is good only until a call adds
// another entry, since s_cache may then move its elements; each benchmark calls this once, before
// its loop.
const Input& MakeInput(u32 n, bool bFloats)
{
    static std::vector<std::pair<u64, Input>> s_cache;
    // The low bit tells the key types apart: 1,000 visuals give 2000 with integer keys and 2001
    // with floats.
    const u64 ullKey = (u64(n) << 1) | u64(bFloats);
    for (auto& [ull, st] : s_cache)
        if (ull == ullKey)
            return st;
    Input st;
    GAO_st_Visual stZero;
    std::memset(&stZero, 0, sizeof stZero);
    st.astVisuals.assign(n, stZero);
    std::mt19937 rng(7);
    // About one value in 501 is not positive, so 100,000 visuals hold roughly 200 of them.
    std::uniform_real_distribution<f32> dist(-1.0f, 500.0f);
    for (GAO_st_Visual& v : st.astVisuals) {
        if (bFloats) {
            const f32 f = dist(rng);
            // The float's bits go into the integer key field unconverted; FloatKey copies them
            // back the same way.
            std::memcpy(&v.m_ulDrawKey, &f, 4);
        } else {
            v.m_ulDrawKey = u32(rng());
        }
    }
    for (GAO_st_Visual& v : st.astVisuals)
        st.apOrder.push_back(&v);
    s_cache.emplace_back(ullKey, std::move(st));
    return s_cache.back().second;
}

f32 FloatKey(const void* p)
{
    f32 f;
    std::memcpy(&f, &static_cast<const GAO_st_Visual*>(p)->m_ulDrawKey, 4);
    return f;
}

template <void (*Sort)(ENG_st_Array*)>
void BM_Radix(benchmark::State& state, bool bFloats)
{
    const Input& in = MakeInput(u32(state.range(0)), bFloats);
    ENG_st_Array stList;
    ENG_fn_bArrayResize(&stList, sizeof(void*), u32(in.apOrder.size()));
    for (auto _ : state) {
        // Every iteration must start from the unsorted order again. The copy is timed, but the
        // std::stable_sort benchmarks also time theirs.
        std::memcpy(stList.m_pData, in.apOrder.data(), in.apOrder.size() * sizeof(void*));
        stList.m_ulCount = u32(in.apOrder.size());
        Sort(&stList);
        benchmark::DoNotOptimize(stList.m_pData);
    }
    ENG_fn_vArrayFree(&stList);
    // This list is a global that freeing stList does not touch; releasing it keeps its storage
    // from carrying over into the next benchmark.
    ENG_fn_vArrayFree(&REN_g_stSortScratch);
}

void BM_RadixSortDrawKeys(benchmark::State& state)
{
    BM_Radix<REN_fn_vRadixSortDrawKeys>(state, false);
}

void BM_RadixSortDescending(benchmark::State& state)
{
    BM_Radix<REN_fn_vRadixSortDescending>(state, true);
}

void BM_StableSortDrawKeys(benchmark::State& state)
{
    const Input& in = MakeInput(u32(state.range(0)), false);
    std::vector<void*> ap;
    for (auto _ : state) {
        ap = in.apOrder;
        std::stable_sort(ap.begin(), ap.end(), [](const void* a, const void* b) {
            return static_cast<const GAO_st_Visual*>(a)->m_ulDrawKey < static_cast<const GAO_st_Visual*>(b)->m_ulDrawKey;
        });
        benchmark::DoNotOptimize(ap.data());
    }
}

void BM_StableSortDescending(benchmark::State& state)
{
    const Input& in = MakeInput(u32(state.range(0)), true);
    std::vector<void*> ap;
    for (auto _ : state) {
        ap = in.apOrder;
        // Positive values largest first, then the rest in input order.
        std::stable_sort(ap.begin(), ap.end(), [](const void* a, const void* b) {
            const f32 fa = FloatKey(a), fb = FloatKey(b);
            // Two non-positive keys compare equal, so the stable sort keeps their input order:
            // -0.3 and -0.9 stay as they came, while 2.0 goes before both.
            if (!(fb > 0.0f))
                return fa > 0.0f;
            return fa > fb;
        });
        benchmark::DoNotOptimize(ap.data());
    }
}

}  // namespace

BENCHMARK(BM_RadixSortDrawKeys)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StableSortDrawKeys)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_RadixSortDescending)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StableSortDescending)->Arg(1000)->Arg(10000)->Arg(100000);
