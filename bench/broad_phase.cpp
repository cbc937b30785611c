// Broad phase: 4,000 registered boxes, 5 % of them moving a little each
// frame. One frame of the incremental sweep and prune (the frame task
// "Sweep & Prune") against a plain sort and sweep of the same boxes after the
// same moves: sorted on X from scratch each frame, each box tested on Y and Z
// against the boxes that start inside its X interval. Both must find the same
// overlapping pairs. Items are frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/world/col_broad_phase.h"
#include "engine/world/col_module.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"

namespace {

constexpr u32 kBoxes = 4000;
constexpr u32 kMoving = kBoxes / 20;

struct Scene {
    Scene()
    {
        GAO_fn_vInitStore();
        COL_fn_vSetHigherCalls(nullptr);
        ENG_fn_vInitCollisionRecords();
        std::uniform_real_distribution<f32> pos(0.0f, 150.0f), size(0.5f, 5.0f);
        for (u32 i = 0; i < kBoxes; ++i) {
            GAO_st_GameObject* p = GAO_fn_pstNewGameObject();
            GAO_fn_lChangeIdentityFlags(p, GAO_C_ulBounds);
            GAO_fn_vSetStateFlags(p, 0);
            const f32 x = pos(rng), y = pos(rng), z = pos(rng);
            p->m_pstBounds->m_stWorldBox = {{x, y, z}, {x + size(rng), y + size(rng), z + size(rng)}};
            COL_fn_vAddToBroadPhase(COL_fn_pstGetBroadPhase(), p);
            objects.push_back(p);
        }
        COL_fn_vUpdateBroadPhase(COL_fn_pstGetBroadPhase());
    }
    ~Scene()
    {
        ENG_fn_vCloseCollisionRecords();
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
    }
    // 5 % of the boxes move by up to a tenth of a unit on each axis.
    void Move(bool bTell)
    {
        std::uniform_int_distribution<u32> pick(0, kBoxes - 1);
        std::uniform_real_distribution<f32> step(-0.1f, 0.1f);
        for (u32 i = 0; i < kMoving; ++i) {
            GAO_st_GameObject* p = objects[pick(rng)];
            GEO_st_Box& b = p->m_pstBounds->m_stWorldBox;
            const f32 dx = step(rng), dy = step(rng), dz = step(rng);
            b.m_stMin = {b.m_stMin.x + dx, b.m_stMin.y + dy, b.m_stMin.z + dz};
            b.m_stMax = {b.m_stMax.x + dx, b.m_stMax.y + dy, b.m_stMax.z + dz};
            if (bTell)
                COL_fn_vUpdateBroadPhaseEntry(p->m_pstBounds->m_lBroadPhaseIndex, p);
        }
    }

    std::mt19937 rng{42};
    std::vector<GAO_st_GameObject*> objects;
};

// The plain sort and sweep; the number of overlapping pairs.
struct PlainSweep {
    u32 Run(const Scene& scene)
    {
        for (u32 i = 0; i < kBoxes; ++i)
            sorted[i] = scene.objects[i]->m_pstBounds->m_stWorldBox;
        std::sort(sorted.begin(), sorted.end(),
                  [](const GEO_st_Box& a, const GEO_st_Box& b) { return a.m_stMin.x < b.m_stMin.x; });
        u32 ulOverlaps = 0;
        for (u32 i = 0; i < kBoxes; ++i) {
            const GEO_st_Box& a = sorted[i];
            // The boxes after this one in X order overlap it on X until one starts past its end.
            for (u32 j = i + 1; j < kBoxes && sorted[j].m_stMin.x <= a.m_stMax.x; ++j) {
                const GEO_st_Box& b = sorted[j];
                ulOverlaps += a.m_stMin.y <= b.m_stMax.y && b.m_stMin.y <= a.m_stMax.y && a.m_stMin.z <= b.m_stMax.z &&
                              b.m_stMin.z <= a.m_stMax.z;
            }
        }
        return ulOverlaps;
    }

    std::vector<GEO_st_Box> sorted = std::vector<GEO_st_Box>(kBoxes);
};

// The pairs the broad phase's matrix says overlap on all three axes.
u32 CountEnginePairs(const COL_st_BroadPhase* bp, const Scene& scene)
{
    u32 ulOverlaps = 0;
    for (u32 i = 0; i < kBoxes; ++i)
        for (u32 j = i + 1; j < kBoxes; ++j)
            ulOverlaps += COL_fn_ulGetPairBits(bp, u32(scene.objects[i]->m_pstBounds->m_lBroadPhaseIndex),
                                               u32(scene.objects[j]->m_pstBounds->m_lBroadPhaseIndex)) ==
                          COL_C_ulPairOverlaps;
    return ulOverlaps;
}

void SweepAndPrune(benchmark::State& state)
{
    Scene scene;
    COL_st_BroadPhase* bp = COL_fn_pstGetBroadPhase();
    for (auto _ : state) {
        scene.Move(true);
        COL_fn_vUpdateBroadPhase(bp);
        benchmark::DoNotOptimize(bp->m_pucPairs[0]);
    }
    if (CountEnginePairs(bp, scene) != PlainSweep().Run(scene))
        state.SkipWithError("the broad phase and the plain sweep disagree on the overlapping pairs");
    state.SetItemsProcessed(state.iterations());
}

void PlainSortAndSweep(benchmark::State& state)
{
    Scene scene;
    PlainSweep sweep;
    for (auto _ : state) {
        scene.Move(false);
        benchmark::DoNotOptimize(sweep.Run(scene));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(SweepAndPrune);
BENCHMARK(PlainSortAndSweep);
