// REN_fn_lTestBoxAgainstPlanes (four-wide, two planes a step, corner chosen
// without branches) against a plain test of all eight corners on six planes,
// over the same 10,000 boxes and the same frustum.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr u32 kBoxes = 10000;

// Only the first three floats are the corner's x, y and z; the fourth is set to 1, and
// EightCorners does not read it.
struct Box {
    f32 afMin[4];
    f32 afMax[4];
};

const std::vector<Box>& Boxes()
{
    // The static is filled on the first call, which each benchmark makes before its loop, so
    // building the boxes is not timed. The fixed seed gives both tests the same boxes.
    static const std::vector<Box> s_boxes = [] {
        std::vector<Box> v(kBoxes);
        std::mt19937 oRandom(104);
        std::uniform_real_distribution<f32> oCoordinate(-40.0f, 40.0f), oSize(0.1f, 6.0f);
        for (Box& b : v) {
            for (u32 j = 0; j < 3; ++j) {
                // The size is at least 0.1, so the maximum lies above the minimum on each axis.
                b.afMin[j] = oCoordinate(oRandom);
                b.afMax[j] = b.afMin[j] + oSize(oRandom);
            }
            b.afMin[3] = b.afMax[3] = 1.0f;
        }
        return v;
    }();
    return s_boxes;
}

const REN_st_Frustum& Frustum()
{
    // Created once and kept for the rest of the process, so the plane pointers the benchmarks take
    // from it stay valid.
    static REN_st_Frustum* s_pst = [] {
        REN_st_Frustum* p = REN_fn_pstCreateFrustum();
        MTH_st_Matrix stProjection;
        MTH_fn_vPerspectiveProjection(&stProjection, 2.0f, 1.33f, 0.25f, 60.0f);
        REN_fn_vSetFrustumMatrix(&stProjection, p);
        return p;
    }();
    return *s_pst;
}

// The plain way: every corner against every plane; outside when all eight
// corners are behind one plane, crossing when some are.
s32 EightCorners(const Box& b, const REN_st_Plane* pstPlanes)
{
    // The result is 0 for outside, 1 for inside and 2 for crossing. A crossing plane does not end
    // the loop, because a later plane can still have all eight corners behind it and turn the
    // answer into 0. A box outside the frustum but not wholly behind any single plane comes out as
    // 2.
    s32 lResult = 1;
    for (u32 i = 0; i < 6; ++i) {
        const f32* n = pstPlanes[i].m_af;
        u32 ulInside = 0;
        // The three bits of k choose maximum or minimum per axis: k = 5 takes the maximum x,
        // minimum y and maximum z.
        for (u32 k = 0; k < 8; ++k) {
            const f32 x = (k & 1) ? b.afMax[0] : b.afMin[0];
            const f32 y = (k & 2) ? b.afMax[1] : b.afMin[1];
            const f32 z = (k & 4) ? b.afMax[2] : b.afMin[2];
            // The comparison binds last, so the whole sum is tested and adds 0 or 1. A corner
            // exactly on the plane counts as behind it.
            ulInside += n[0] * x + n[1] * y + n[2] * z + n[3] > 0.0f;
        }
        if (ulInside == 0)
            return 0;
        if (ulInside < 8)
            lResult = 2;
    }
    return lResult;
}

void BM_TestBoxAgainstPlanes(benchmark::State& state)
{
    const std::vector<Box>& aBoxes = Boxes();
    const REN_st_Plane* pstPlanes = Frustum().m_astPlane;
    for (auto _ : state) {
        s32 lSum = 0;
        for (const Box& b : aBoxes)
            lSum += REN_fn_lTestBoxAgainstPlanes(b.afMin, b.afMax, pstPlanes);
        benchmark::DoNotOptimize(lSum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_TestBoxAgainstPlanes);

void BM_EightCornersOnSixPlanes(benchmark::State& state)
{
    const std::vector<Box>& aBoxes = Boxes();
    const REN_st_Plane* pstPlanes = Frustum().m_astPlane;
    for (auto _ : state) {
        // Summing the results and handing the sum to DoNotOptimize keeps the calls from being
        // removed; at 2 a box it reaches 20,000 at most.
        s32 lSum = 0;
        for (const Box& b : aBoxes)
            lSum += EightCorners(b, pstPlanes);
        benchmark::DoNotOptimize(lSum);
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
}
BENCHMARK(BM_EightCornersOnSixPlanes);

}  // namespace
