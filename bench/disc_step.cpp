// Scripted disc collision: one step (4 iterations, no links) of discs packed
// on a grid with random displacements, all in one area against the same
// number spread over areas of 50. The solver is quadratic in the members of
// an area; items are disc iterations.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/foundation/eng_clock.h"
#include "engine/world/col_disc.h"

namespace {

constexpr s32 kIterations = 4;

std::vector<COL_st_Disc*> Fill(u32 ulDiscs, u32 ulPerArea)
{
    std::vector<COL_st_Disc*> v;
    s32 lArea = -1;
    for (u32 i = 0; i < ulDiscs; ++i) {
        if (i % ulPerArea == 0)
            lArea = COL_fn_lNewArea();
        COL_st_Disc* p = COL_fn_pstGetDisc(COL_fn_lNewDisc());
        p->m_stPosition = MTH_st_Vector3{static_cast<f32>(i % 20) * 1.8f, static_cast<f32>(i / 20) * 1.8f, 0.0f};
        COL_fn_vMoveDiscToArea(p, COL_fn_pstGetArea(lArea));
        v.push_back(p);
    }
    return v;
}

void Step(benchmark::State& state, u32 ulPerArea)
{
    const u32 ulDiscs = static_cast<u32>(state.range(0));
    COL_fn_vInitDiscRecords();
    ENG_fn_pdGetClock()->m_fGameFrameTime = 1.0f / 30.0f;
    const std::vector<COL_st_Disc*> v = Fill(ulDiscs, ulPerArea ? ulPerArea : ulDiscs);
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> move(-0.5f, 0.5f);
    for (auto _ : state) {
        // Every step wants a new displacement, as AI code gives one.
        for (COL_st_Disc* p : v)
            p->m_stVelocity = MTH_st_Vector3{move(rng), move(rng), 0.0f};
        COL_fn_vStepDiscAreas(kIterations, false);
    }
    state.SetItemsProcessed(state.iterations() * ulDiscs * kIterations);
    COL_fn_vCloseDiscRecords();
}

void OneArea(benchmark::State& state)
{
    Step(state, 0);
}

void AreasOf50(benchmark::State& state)
{
    Step(state, 50);
}

BENCHMARK(OneArea)->Arg(50)->Arg(200)->Arg(800);
BENCHMARK(AreasOf50)->Arg(200)->Arg(800);

}  // namespace
