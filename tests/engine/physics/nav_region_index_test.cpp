// The region index against the region-by-region search it replaces: random
// segments over random region sets give the same crossing answers, random
// path queries over the benchmark's grid of squares the same paths, and an
// index whose region set was replaced is not used.
#include "engine/physics/nav_region_index.h"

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
    // The answer with the index, and the one asking every region.
    std::pair<bool, bool> Both(const V& a, const V& b)
    {
        NAV_fn_vBuildRegionIndex(graph);
        EXPECT_NE(NAV_fn_pstCurrentRegionIndex(graph), nullptr);
        const bool bIndexed = NAV_fn_bSegmentHitsRegions(graph, &a, &b);
        NAV_fn_vFreeRegionIndex(graph);
        return {bIndexed, NAV_fn_bSegmentHitsRegions(graph, &a, &b)};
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
            if (k % 8 == 7)  // ending on a region's corner
                b = ENG_fn_pArrayData<V>(&ENG_fn_pArrayData<NAV_st_NavPolygon>(&g.graph->m_stOwnRegions)[k % 40].m_stPoints)[k % 4];
            const auto [bIndexed, bEvery] = g.Both(a, b);
            EXPECT_EQ(bIndexed, bEvery) << set << " " << k;
            crossings += bEvery;
        }
        EXPECT_GT(crossings, 40u);
        EXPECT_LT(crossings, 390u);
    }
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
    NavBenchGrid grid(kSide);
    grid.Use();
    auto* block = NavBenchZeroed<NAV_st_NavBlock>();
    NAV_fn_vInitNavBlock(block);
    std::mt19937 rng(1082);
    std::uniform_real_distribution<f32> coord(0.2f, kSide - 0.2f);
    u32 found = 0;
    for (u32 k = 0; k < 30; ++k) {
        const V s{coord(rng), coord(rng), 0}, g{coord(rng), coord(rng), 0};
        NAV_fn_vBuildRegionIndex(grid.graph);
        const auto indexed = NavBenchGrid::PathOf(block, s, g);
        NAV_fn_vFreeRegionIndex(grid.graph);
        const auto every = NavBenchGrid::PathOf(block, s, g);
        ASSERT_EQ(indexed.size(), every.size()) << k;
        for (size_t i = 0; i < every.size(); ++i) {
            EXPECT_EQ(indexed[i].first, every[i].first) << k << " " << i;
            EXPECT_EQ(std::memcmp(&indexed[i].second, &every[i].second, sizeof(V)), 0) << k << " " << i;
        }
        found += !every.empty();
    }
    EXPECT_GT(found, 20u);
    NAV_fn_vFreePathRequest(block);
    ENG_fn_vArrayFree(&block->m_stPath);
    ENG_fn_vAlignedFree16(block);
    NavBenchGrid::Leave();
    grid.Free();
}

}  // namespace
