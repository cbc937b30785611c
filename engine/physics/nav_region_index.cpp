#include "engine/physics/nav_region_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_records.h"

struct NAV_st_RegionIndex {
    // What the index was built over; a different set is not indexed.
    const ENG_st_Array* m_pstRegions = nullptr;
    const void* m_pRegionData = nullptr;
    u32 m_ulRegionCount = 0;
    // Per region: minimum x, y, maximum x, y, widened by the margin.
    std::vector<f32> m_afBoxes;
    f32 m_fX0 = 0.0f, m_fY0 = 0.0f;
    f32 m_fCellX = 1.0f, m_fCellY = 1.0f;
    u32 m_ulColumns = 0, m_ulRows = 0;
    // Cell c lists m_aulRegions[m_aulCellStart[c] .. m_aulCellStart[c + 1]).
    std::vector<u32> m_aulCellStart;
    std::vector<u32> m_aulRegions;
    // The graph's seam sub-shapes and what they were collected from; both
    // empty when the graph had no graph links or they could not be collected.
    ENG_st_Array m_stSeamSubShapes{};
    ENG_st_Array m_stSeamInputs{};

    NAV_st_RegionIndex() = default;
    NAV_st_RegionIndex(const NAV_st_RegionIndex&) = delete;
    NAV_st_RegionIndex& operator=(const NAV_st_RegionIndex&) = delete;
    ~NAV_st_RegionIndex()
    {
        ENG_fn_vArrayFree(&m_stSeamSubShapes);
        ENG_fn_vArrayFree(&m_stSeamInputs);
    }
};

namespace {

constexpr u32 kMaxCellsPerSide = 256;
// Widening of every box: far above the rounding of the crossing test at the
// coordinates of a level, so that no crossing the test finds lies outside.
constexpr f32 kAbsoluteMargin = 1e-3f;
constexpr f32 kRelativeMargin = 1e-5f;
// Cells narrower than this share of a segment's coordinates are walked whole.
constexpr f32 kNarrowRelative = 1e-4f;

// Whether the segment meets the box (x, y only), slab by slab.
bool SegmentMeetsBox(f32 x0, f32 y0, f32 dx, f32 dy, const f32* b)
{
    f32 t0 = 0.0f, t1 = 1.0f;
    const f32 p[2] = {x0, y0}, d[2] = {dx, dy};
    for (u32 a = 0; a < 2; ++a) {
        const f32 lo = b[a], hi = b[a + 2];
        if (d[a] == 0.0f) {
            if (p[a] < lo || p[a] > hi)
                return false;
            continue;
        }
        f32 ta = (lo - p[a]) / d[a], tb = (hi - p[a]) / d[a];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

u32 Clamp(f32 f, u32 ulCount)
{
    if (!(f > 0.0f))
        return 0;
    return f >= static_cast<f32>(ulCount) ? ulCount - 1 : static_cast<u32>(f);
}

}  // namespace

void NAV_fn_vFreeRegionIndex(NAV_st_NavGraph* pGraph)
{
    delete pGraph->m_pstRegionIndex;
    pGraph->m_pstRegionIndex = nullptr;
}

void NAV_fn_vBuildRegionIndex(NAV_st_NavGraph* pGraph)
{
    NAV_fn_vFreeRegionIndex(pGraph);
    const ENG_st_Array* pRegions = pGraph->m_pstRegions;
    if (!pRegions || pRegions->m_ulCount == 0)
        return;
    auto* x = new (std::nothrow) NAV_st_RegionIndex;
    if (!x)
        return;
    const u32 n = pRegions->m_ulCount;
    x->m_pstRegions = pRegions;
    x->m_pRegionData = pRegions->m_pData;
    x->m_ulRegionCount = n;
    x->m_afBoxes.assign(4 * static_cast<size_t>(n), 0.0f);
    const auto* r = static_cast<const NAV_st_NavPolygon*>(pRegions->m_pData);
    f32 gx0 = 0.0f, gy0 = 0.0f, gx1 = 0.0f, gy1 = 0.0f;
    bool bAny = false;
    std::vector<u8> abEmpty(n, 1);
    for (u32 i = 0; i < n; ++i) {
        const auto* v = static_cast<const MTH_st_Vector3*>(r[i].m_stPoints.m_pData);
        const u32 k = v ? r[i].m_stPoints.m_ulCount : 0;
        if (k == 0)
            continue;
        f32 x0 = v[0].x, y0 = v[0].y, x1 = x0, y1 = y0;
        for (u32 j = 1; j < k; ++j) {
            x0 = std::min(x0, v[j].x), x1 = std::max(x1, v[j].x);
            y0 = std::min(y0, v[j].y), y1 = std::max(y1, v[j].y);
        }
        const f32 m = kAbsoluteMargin +
                      kRelativeMargin * std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)});
        f32* b = &x->m_afBoxes[4 * static_cast<size_t>(i)];
        b[0] = x0 - m, b[1] = y0 - m, b[2] = x1 + m, b[3] = y1 + m;
        abEmpty[i] = 0;
        gx0 = bAny ? std::min(gx0, b[0]) : b[0], gy0 = bAny ? std::min(gy0, b[1]) : b[1];
        gx1 = bAny ? std::max(gx1, b[2]) : b[2], gy1 = bAny ? std::max(gy1, b[3]) : b[3];
        bAny = true;
    }
    const u32 side = std::clamp(static_cast<u32>(std::ceil(std::sqrt(static_cast<f32>(n)))), 1u, kMaxCellsPerSide);
    x->m_ulColumns = x->m_ulRows = side;
    x->m_fX0 = gx0, x->m_fY0 = gy0;
    x->m_fCellX = std::max((gx1 - gx0) / static_cast<f32>(side), 1e-6f);
    x->m_fCellY = std::max((gy1 - gy0) / static_cast<f32>(side), 1e-6f);
    // Two passes: counts, then the lists.
    const size_t cells = static_cast<size_t>(side) * side;
    std::vector<u32> counts(cells + 1, 0);
    auto forCells = [&](u32 i, auto&& fn) {
        const f32* b = &x->m_afBoxes[4 * static_cast<size_t>(i)];
        const u32 c0 = Clamp((b[0] - gx0) / x->m_fCellX, side), c1 = Clamp((b[2] - gx0) / x->m_fCellX, side);
        const u32 r0 = Clamp((b[1] - gy0) / x->m_fCellY, side), r1 = Clamp((b[3] - gy0) / x->m_fCellY, side);
        for (u32 row = r0; row <= r1; ++row)
            for (u32 col = c0; col <= c1; ++col)
                fn(static_cast<size_t>(row) * side + col);
    };
    for (u32 i = 0; i < n; ++i)
        if (!abEmpty[i])
            forCells(i, [&](size_t c) { ++counts[c + 1]; });
    for (size_t c = 0; c < cells; ++c)
        counts[c + 1] += counts[c];
    x->m_aulCellStart = counts;
    x->m_aulRegions.resize(counts[cells]);
    for (u32 i = 0; i < n; ++i)
        if (!abEmpty[i])
            forCells(i, [&](size_t c) { x->m_aulRegions[counts[c]++] = i; });
    // The seam sub-shapes depend on the graph alone, not on the scan that
    // asks: collected here once instead of at every scan.
    if (pGraph->m_stGraphLinks.m_ulCount != 0 &&
        !(NAV_fn_bCollectSeamSubShapes(pGraph, &x->m_stSeamSubShapes) &&
          NAV_fn_bCollectSeamInputs(pGraph, &x->m_stSeamInputs)))
        x->m_stSeamInputs.m_ulCount = 0;
    pGraph->m_pstRegionIndex = x;
}

const ENG_st_Array* NAV_fn_pstKeptSeamSubShapes(const NAV_st_NavGraph* pGraph)
{
    const NAV_st_RegionIndex* x = pGraph->m_pstRegionIndex;
    if (!x || x->m_stSeamInputs.m_ulCount == 0 || !NAV_fn_bSeamInputsUnchanged(pGraph, &x->m_stSeamInputs))
        return nullptr;
    return &x->m_stSeamSubShapes;
}

const NAV_st_RegionIndex* NAV_fn_pstCurrentRegionIndex(const NAV_st_NavGraph* pGraph)
{
    const NAV_st_RegionIndex* x = pGraph->m_pstRegionIndex;
    const ENG_st_Array* pRegions = pGraph->m_pstRegions;
    if (!x || !pRegions || x->m_pstRegions != pRegions || x->m_pRegionData != pRegions->m_pData ||
        x->m_ulRegionCount != pRegions->m_ulCount)
        return nullptr;
    return x;
}

bool NAV_fn_bAnyRegionNearSegment(const NAV_st_RegionIndex* x, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo,
                                  bool (*pfnTest)(u32 ulRegion, void* pContext), void* pContext)
{
    const f32 sx = pFrom->x, sy = pFrom->y, dx = pTo->x - pFrom->x, dy = pTo->y - pFrom->y;
    auto testCell = [&](size_t c) {
        for (u32 k = x->m_aulCellStart[c]; k < x->m_aulCellStart[c + 1]; ++k) {
            const u32 ri = x->m_aulRegions[k];
            if (SegmentMeetsBox(sx, sy, dx, dy, &x->m_afBoxes[4 * static_cast<size_t>(ri)]) && pfnTest(ri, pContext))
                return true;
        }
        return false;
    };
    // A segment that leaves the region it starts in is answered by the
    // start's own cell, before the walk along the segment is laid out.
    const size_t start = static_cast<size_t>(Clamp((sy - x->m_fY0) / x->m_fCellY, x->m_ulRows)) * x->m_ulColumns +
                         Clamp((sx - x->m_fX0) / x->m_fCellX, x->m_ulColumns);
    if (testCell(start))
        return true;
    // A region whose box the segment meets at a point is listed in that
    // point's cell, so the cells of the segment's own points hold them all;
    // a region listed in several of them may be tested again.
    const u32 c0 = Clamp((std::min(sx, pTo->x) - x->m_fX0) / x->m_fCellX, x->m_ulColumns);
    const u32 c1 = Clamp((std::max(sx, pTo->x) - x->m_fX0) / x->m_fCellX, x->m_ulColumns);
    const u32 r0 = Clamp((std::min(sy, pTo->y) - x->m_fY0) / x->m_fCellY, x->m_ulRows);
    const u32 r1 = Clamp((std::max(sy, pTo->y) - x->m_fY0) / x->m_fCellY, x->m_ulRows);
    // Each row visits the columns of the stretch of segment over it and the
    // rows beside it, one more column on each side: far more than rounding
    // can move a point, unless the cells are tiny beside the coordinates,
    // when the whole width is visited.
    const f32 scale = std::fabs(sx) + std::fabs(sy) + std::fabs(dx) + std::fabs(dy) + std::fabs(x->m_fX0) +
                      std::fabs(x->m_fY0);
    const bool narrow = dy != 0.0f && x->m_fCellX > kNarrowRelative * scale && x->m_fCellY > kNarrowRelative * scale;
    constexpr f32 kFar = std::numeric_limits<f32>::max();
    // From the segment's start on, so that a crossing near it ends the walk soon.
    const bool down = dy < 0.0f, left = dx < 0.0f;
    for (u32 i = 0; i <= r1 - r0; ++i) {
        const u32 row = down ? r1 - i : r0 + i;
        u32 a = c0, b = c1;
        if (narrow) {
            const f32 ylo = row == 0 ? -kFar : x->m_fY0 + static_cast<f32>(row - 1) * x->m_fCellY;
            const f32 yhi = row + 1 >= x->m_ulRows ? kFar : x->m_fY0 + static_cast<f32>(row + 2) * x->m_fCellY;
            f32 t0 = (ylo - sy) / dy, t1 = (yhi - sy) / dy;
            if (t0 > t1)
                std::swap(t0, t1);
            t0 = std::max(t0, 0.0f);
            t1 = std::min(t1, 1.0f);
            if (t0 <= t1) {
                const f32 xa = sx + dx * t0, xb = sx + dx * t1;
                const u32 ca = Clamp((std::min(xa, xb) - x->m_fX0) / x->m_fCellX, x->m_ulColumns);
                const u32 cb = Clamp((std::max(xa, xb) - x->m_fX0) / x->m_fCellX, x->m_ulColumns);
                a = std::max(c0, ca == 0 ? 0 : ca - 1);
                b = std::min(c1, cb + 1);
            }
        }
        for (u32 j = 0; a + j <= b; ++j) {
            const size_t c = static_cast<size_t>(row) * x->m_ulColumns + (left ? b - j : a + j);
            if (c != start && testCell(c))
                return true;
        }
    }
    return false;
}
