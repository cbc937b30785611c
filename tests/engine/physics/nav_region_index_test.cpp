// The region index and the sure-crossing shortcut against the tests they
// spare: random segments over random region sets (through corners and along
// edges too) give the crossing answers of the geometry test asked region by
// region, random points the same regions, random path queries over the
// benchmark's grid of squares the same paths, and an index whose region set
// was replaced is not used.
#include "engine/physics/nav_region_index.h"

#include "engine/foundation/geo_polygon.h"

#include "bench/nav_bench_grid.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_search.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using V = MTH_st_Vector3;

// A graph whose own regions are the given rings, one region each (a second
// ring of a region is a hole).
struct Regions {
    NAV_st_NavGraph* graph = NavBenchZeroed<NAV_st_NavGraph>();

    explicit Regions(const std::vector<std::vector<std::vector<V>>>& regions)
    {
        NAV_fn_pstInitNavGraph(graph);
        NAV_fn_vResizeRegions(&graph->m_stOwnRegions, u32(regions.size()));
        for (size_t i = 0; i < regions.size(); ++i) {
            NAV_st_NavPolygon* p = &ENG_fn_pArrayData<NAV_st_NavPolygon>(&graph->m_stOwnRegions)[i];
            for (const std::vector<V>& ring : regions[i])
                NAV_fn_bAppendRing(p, ring.data(), u32(ring.size()));
        }
    }
    ~Regions()
    {
        NAV_fn_vFreeNavGraph(graph);
        ENG_fn_vAlignedFree16(graph);
    }
    NAV_st_NavPolygon& Region(u32 i) { return ENG_fn_pArrayData<NAV_st_NavPolygon>(&graph->m_stOwnRegions)[i]; }
    // The geometry module's crossing test over one region's rings.
    bool TestCrosses(u32 i, const V& a, const V& b)
    {
        NAV_st_NavPolygon& p = Region(i);
        GEO_st_PolygonSet set{};
        set.m_uwRingCount = u16(p.m_stRingLengths.m_ulCount);
        set.m_pVertices = ENG_fn_pArrayData<V>(&p.m_stPoints);
        set.m_puwVertexCounts = ENG_fn_pArrayData<u16>(&p.m_stRingLengths);
        return GEO_fn_bSegmentCrossesPolygons(&set, &a, &b);
    }
    // The graph's answer with its index, and the test asked region by
    // region; every crossing the graph is sure of is one the test finds.
    std::pair<bool, bool> Both(const V& a, const V& b)
    {
        NAV_fn_vBuildRegionIndex(graph);
        EXPECT_NE(NAV_fn_pstCurrentRegionIndex(graph), nullptr);
        bool bEvery = false;
        for (u32 i = 0; i < graph->m_stOwnRegions.m_ulCount; ++i) {
            const bool bCrosses = TestCrosses(i, a, b);
            if (NAV_fn_bSegmentSurelyCrosses(&Region(i), &a, &b)) {
                EXPECT_TRUE(bCrosses) << i;
            }
            bEvery = bEvery || bCrosses;
        }
        return {NAV_fn_bSegmentHitsRegions(graph, &a, &b), bEvery};
    }
};

TEST(NavRegionIndex, RandomSegmentsCrossTheSameRegions)
{
    std::mt19937 rng(82);
    std::uniform_real_distribution<f32> at(-30.0f, 30.0f), size(0.01f, 6.0f);
    for (u32 set = 0; set < 6; ++set) {
        std::vector<std::vector<std::vector<V>>> regions;
        for (u32 r = 0; r < 40; ++r) {
            const f32 x = at(rng), y = at(rng), w = size(rng), h = size(rng);
            std::vector<std::vector<V>> rings = {{{x, y, 0}, {x + w, y + 0.3f * h, 0}, {x + 0.8f * w, y + h, 0}, {x - 0.2f * w, y + 0.6f * h, 0}}};
            if (r % 5 == 0)  // a hole
                rings.push_back({{x + 0.3f * w, y + 0.4f * h, 0}, {x + 0.3f * w, y + 0.6f * h, 0}, {x + 0.5f * w, y + 0.5f * h, 0}});
            regions.push_back(rings);
        }
        Regions g(regions);
        NAV_fn_vBuildRegionIndex(g.graph);
        u32 crossings = 0;
        for (u32 k = 0; k < 400; ++k) {
            V a{at(rng), at(rng), 0}, b{at(rng), at(rng), 0};
            if (k % 4 == 1)  // short
                b = V{a.x + 0.05f * (b.x - a.x), a.y + 0.05f * (b.y - a.y), 0};
            if (k % 4 == 2)  // along an axis
                b.y = a.y;
            if (k % 8 == 3)  // a point
                b = a;
            const V* corners = ENG_fn_pArrayData<V>(&g.Region(k % 40).m_stPoints);
            if (k % 8 == 7)  // ending on a region's corner
                b = corners[k % 4];
            const V& c = corners[k % 4];
            const V& d = corners[(k + 1) % 4];
            if (k % 16 == 5)  // through a corner
                b = V{2 * c.x - a.x, 2 * c.y - a.y, 0};
            if (k % 16 == 13) {  // along an edge, past both its ends
                a = V{c.x - 0.5f * (d.x - c.x), c.y - 0.5f * (d.y - c.y), 0};
                b = V{c.x + 1.5f * (d.x - c.x), c.y + 1.5f * (d.y - c.y), 0};
            }
            const auto [bIndexed, bEvery] = g.Both(a, b);
            EXPECT_EQ(bIndexed, bEvery) << set << " " << k;
            crossings += bEvery;
        }
        EXPECT_GT(crossings, 40u);
        EXPECT_LT(crossings, 390u);
    }
}

TEST(NavRegionIndex, RandomPointsFindTheSameRegions)
{
    std::mt19937 rng(182);
    std::uniform_real_distribution<f32> at(-20.0f, 20.0f), size(0.01f, 6.0f);
    std::vector<std::vector<std::vector<V>>> regions;
    for (u32 r = 0; r < 50; ++r) {
        const f32 x = at(rng), y = at(rng), w = size(rng), h = size(rng);
        regions.push_back({{{x, y, 0}, {x + w, y + 0.3f * h, 0}, {x + 0.8f * w, y + h, 0}, {x - 0.2f * w, y + 0.6f * h, 0}}});
    }
    Regions g(regions);
    u32 inside = 0;
    for (u32 k = 0; k < 1200; ++k) {
        V p{at(rng), at(rng), 0};
        const V* corners = ENG_fn_pArrayData<V>(&g.Region(k % 50).m_stPoints);
        if (k % 6 == 1)  // a corner
            p = corners[k % 4];
        const V& c = corners[k % 4];
        const V& d = corners[(k + 1) % 4];
        if (k % 6 == 3)  // on an edge
            p = V{0.5f * (c.x + d.x), 0.5f * (c.y + d.y), 0};
        NAV_fn_vBuildRegionIndex(g.graph);
        const bool bIndexed = NAV_fn_bPointInRegions(g.graph, &p, 2.0f);
        NAV_fn_vFreeRegionIndex(g.graph);
        const bool bEvery = NAV_fn_bPointInRegions(g.graph, &p, 2.0f);
        EXPECT_EQ(bIndexed, bEvery) << k;
        inside += bEvery;
    }
    EXPECT_GT(inside, 100u);
    EXPECT_LT(inside, 1100u);
}

TEST(NavRegionIndex, AReplacedRegionSetIsNotServedByTheOldIndex)
{
    Regions g({{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}});
    NAV_fn_vBuildRegionIndex(g.graph);
    ASSERT_NE(NAV_fn_pstCurrentRegionIndex(g.graph), nullptr);
    // A region appended far away: the index knows only the first.
    NAV_fn_vResizeRegions(&g.graph->m_stOwnRegions, 2);
    const V ring[4] = {{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}};
    NAV_fn_bAppendRing(&ENG_fn_pArrayData<NAV_st_NavPolygon>(&g.graph->m_stOwnRegions)[1], ring, 4);
    EXPECT_EQ(NAV_fn_pstCurrentRegionIndex(g.graph), nullptr);
    const V a{10.5f, -1, 0}, b{10.5f, 2, 0};
    EXPECT_TRUE(NAV_fn_bSegmentHitsRegions(g.graph, &a, &b));
    NAV_fn_vBuildRegionIndex(g.graph);
    EXPECT_NE(NAV_fn_pstCurrentRegionIndex(g.graph), nullptr);
    EXPECT_TRUE(NAV_fn_bSegmentHitsRegions(g.graph, &a, &b));
}

constexpr u32 kSide = 10;

TEST(NavRegionIndex, RandomPathQueriesFindTheSamePaths)
{
    NavBenchGridInUse on(kSide);
    std::mt19937 rng(1082);
    std::uniform_real_distribution<f32> coord(0.2f, kSide - 0.2f);
    u32 found = 0;
    for (u32 k = 0; k < 30; ++k) {
        const V s{coord(rng), coord(rng), 0}, g{coord(rng), coord(rng), 0};
        NAV_fn_vBuildRegionIndex(on.grid.graph);
        const auto indexed = on.PathOf(s, g);
        NAV_fn_vFreeRegionIndex(on.grid.graph);
        const auto every = on.PathOf(s, g);
        ASSERT_EQ(indexed.size(), every.size()) << k;
        for (size_t i = 0; i < every.size(); ++i) {
            EXPECT_EQ(indexed[i].first, every[i].first) << k << " " << i;
            EXPECT_EQ(std::memcmp(&indexed[i].second, &every[i].second, sizeof(V)), 0) << k << " " << i;
        }
        found += !every.empty();
    }
    EXPECT_GT(found, 20u);
}

}  // namespace
