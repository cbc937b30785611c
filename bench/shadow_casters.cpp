// Culling and sorting the casters of one sun cascade: 5,000 casters tested
// as the cascade does (object mask, size byte, squared distance, then the
// box against the cascade's frustum with REN_fn_lTestBoxAgainstPlanes) and
// sorted by draw key with REN_fn_vRadixSortDrawKeys, against a plain loop
// that tests all eight corners of every box on the six planes and then
// std::sorts by draw key, in the same run.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace {

// Generates one fixed-seed field of casters and one light frustum, both built on first use and
// shared by two benchmarks. Each benchmark walks the same pointer list, drops casters with the
// cheap Candidate tests, tests the remaining boxes against the frustum planes and sorts the
// survivors by draw key. They differ only in the box test, the sort and the container that
// collects the result. Both report how many casters were kept, so the two culls can be compared.
constexpr u32 kCasters = 5000;
constexpr u16 kViewMask = 0x1;
constexpr u32 kMinSize = 6;
// 22,500 + 40,000 = 62,500. Generated distances run up to 70,000, so this limit rejects some of
// the casters.
constexpr f32 kDrawDistanceSq = 150.0f * 150.0f + 40000.0f;

// apList points into aVisuals, and each visual points into aBoxes. Moving the struct keeps those
// addresses, but a copy would still point into the source.
struct Casters {
    std::deque<GAO_st_Visual> aVisuals;
    std::vector<GEO_st_Box> aBoxes;
    std::vector<GAO_st_Visual*> apList;
};

const Casters& TheCasters()
{
    static const Casters s = [] {
        Casters c;
        // Sized before any address is taken; growing the vector later would invalidate the box
        // pointers held by the visuals.
        c.aBoxes.resize(kCasters);
        std::mt19937 oRandom(143);
        std::uniform_real_distribution<f32> oCoordinate(-120.0f, 120.0f), oSize(0.2f, 8.0f), oDistance(0.0f, 70000.0f);
        // Masks run from 0 to 3, and only 1 and 3 have the bit of kViewMask set, so about half of
        // the casters fail that test.
        std::uniform_int_distribution<u32> oByte(0, 255), oKey(0, 0xFFFFFFFF), oMask(0, 3);
        for (u32 i = 0; i < kCasters; ++i) {
            GEO_st_Box& b = c.aBoxes[i];
            b.m_stMin = {oCoordinate(oRandom), oCoordinate(oRandom), oCoordinate(oRandom) * 0.2f};
            // Sizes are at least 0.2, so the maximum lies above the minimum on every axis, as both
            // box tests expect.
            b.m_stMax = {b.m_stMin.x + oSize(oRandom), b.m_stMin.y + oSize(oRandom), b.m_stMin.z + oSize(oRandom)};
            c.aVisuals.emplace_back();
            GAO_st_Visual& v = c.aVisuals.back();
            v.m_pstBox = &b;
            v.m_uwViewportMask = static_cast<u16>(oMask(oRandom));
            v.m_ucSizeByte = static_cast<u8>(oByte(oRandom));
            v.m_fSizeDistanceSq = oDistance(oRandom);
            v.m_ulDrawKey = oKey(oRandom);
            c.apList.push_back(&v);
        }
        return c;
    }();
    return s;
}

// One cascade's parallel light camera looking down on the middle of the field.
const REN_st_Frustum& CascadeFrustum()
{
    // Both benchmarks ask for the frustum before their timed loops, so building it is not
    // measured.
    static REN_st_Frustum* s_pst = [] {
        REN_st_Frustum* p = REN_fn_pstCreateFrustum();
        MTH_st_Matrix stPlacement, stView, stProjection, stViewProjection;
        MTH_fn_vSetIdentity(&stPlacement);
        // These four entries turn rows 1 and 2 by a quarter turn: row 1 becomes (0, 0, -1),
        // pointing down, and row 2 becomes (0, 1, 0). The rows stay perpendicular and of unit
        // length.
        stPlacement.m[1][1] = 0.0f;
        stPlacement.m[1][2] = -1.0f;
        stPlacement.m[2][1] = 1.0f;
        stPlacement.m[2][2] = 0.0f;
        stPlacement.m[3][2] = 100.0f;
        MTH_fn_vInvert3x3(&stView, &stPlacement);
        MTH_fn_vOrthoProjection(&stProjection, 200.0f, 0.0f, 120.0f, 120.0f);
        MTH_fn_vMul4x4(&stView, &stProjection, &stViewProjection);
        REN_fn_vSetFrustumMatrix(&stViewProjection, p);
        return p;
    }();
    return *s_pst;
}

bool Candidate(const GAO_st_Visual* v)
{
    // The tests short-circuit, so a caster with the wrong mask is dropped without reading its size
    // or distance. Both limits are inclusive: size byte 6 passes.
    return (v->m_uwViewportMask & kViewMask) && v->m_ucSizeByte >= kMinSize && v->m_fSizeDistanceSq <= kDrawDistanceSq;
}

void BM_CascadeCastersCullAndRadixSort(benchmark::State& state)
{
    const Casters& c = TheCasters();
    const REN_st_Plane* pstPlanes = CascadeFrustum().m_astPlane;
    ENG_st_Array stList{};
    for (auto _ : state) {
        // Resets only the count, so the storage from earlier iterations remains in the array until
        // it is freed after the loop.
        stList.m_ulCount = 0;
        for (GAO_st_Visual* v : c.apList) {
            if (!Candidate(v))
                continue;
            const GEO_st_Box& b = *v->m_pstBox;
            const f32 afMin[4] = {b.m_stMin.x, b.m_stMin.y, b.m_stMin.z, 1.0f};
            const f32 afMax[4] = {b.m_stMax.x, b.m_stMax.y, b.m_stMax.z, 1.0f};
            if (REN_fn_lTestBoxAgainstPlanes(afMin, afMax, pstPlanes) != 0)
                ENG_fn_bArrayPushPointer(&stList, v);
        }
        REN_fn_vRadixSortDrawKeys(&stList);
        benchmark::DoNotOptimize(ENG_fn_pArrayData<GAO_st_Visual*>(&stList));
    }
    state.counters["kept"] = static_cast<double>(stList.m_ulCount);
    ENG_fn_vArrayFree(&stList);
    state.SetItemsProcessed(state.iterations() * kCasters);
}
BENCHMARK(BM_CascadeCastersCullAndRadixSort);

// Rejects a box only if all eight corners fail the same plane. A box outside the frustum whose
// corners fail different planes is therefore kept, which errs towards drawing too much.
bool EightCornersInside(const GEO_st_Box& b, const REN_st_Plane* pstPlanes)
{
    for (u32 i = 0; i < 6; ++i) {
        const f32* n = pstPlanes[i].m_af;
        u32 ulInside = 0;
        for (u32 k = 0; k < 8; ++k) {
            // The three bits of k choose maximum or minimum per axis: k = 5 (binary 101) gives
            // maximum x, minimum y and maximum z.
            const f32 x = (k & 1) ? b.m_stMax.x : b.m_stMin.x;
            const f32 y = (k & 2) ? b.m_stMax.y : b.m_stMin.y;
            const f32 z = (k & 4) ? b.m_stMax.z : b.m_stMin.z;
            // The comparison adds 0 or 1. It is strict, so a corner exactly on the plane does not
            // count as inside.
            ulInside += n[0] * x + n[1] * y + n[2] * z + n[3] > 0.0f;
        }
        if (ulInside == 0)
            return false;
    }
    return true;
}

void BM_CascadeCastersEightCornersAndStdSort(benchmark::State& state)
{
    const Casters& c = TheCasters();
    const REN_st_Plane* pstPlanes = CascadeFrustum().m_astPlane;
    std::vector<GAO_st_Visual*> aList;
    // Room for every caster up front keeps reallocation out of the timed loop.
    aList.reserve(kCasters);
    for (auto _ : state) {
        aList.clear();
        for (GAO_st_Visual* v : c.apList)
            if (Candidate(v) && EightCornersInside(*v->m_pstBox, pstPlanes))
                aList.push_back(v);
        // std::sort leaves the order of equal draw keys unspecified.
        std::sort(aList.begin(), aList.end(),
                  [](const GAO_st_Visual* a, const GAO_st_Visual* b) { return a->m_ulDrawKey < b->m_ulDrawKey; });
        benchmark::DoNotOptimize(aList.data());
    }
    state.counters["kept"] = static_cast<double>(aList.size());
    state.SetItemsProcessed(state.iterations() * kCasters);
}
BENCHMARK(BM_CascadeCastersEightCornersAndStdSort);

}  // namespace
