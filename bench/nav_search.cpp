// Path queries on a generated 32 x 32 grid graph: square regions whose four
// corners each have an entry point just inside the square, linked to the
// other corners of their square and to the matching corners of the squares
// around the same grid vertex. The engine's budgeted search (run until it
// ends) against a plain A* written the obvious way over the same corners and
// edges, with a std::priority_queue. Both answer the same random start and
// goal pairs; the counters give queries per millisecond of processor time
// (the machine may be busy with other work) and their ratio.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <cstring>
#include <queue>
#include <random>
#include <vector>

#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_region_index.h"
#include "engine/physics/nav_search.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

constexpr u32 kSide = 32;
constexpr u32 kCorners = kSide * kSide * 4;
constexpr u32 kPairs = 8;
constexpr f32 kInset = 0.05f;

template <class T>
T* Low()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

f32 Distance(const V& a, const V& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Corner c (0..3: (0,0), (1,0), (1,1), (0,1)) of square (i, j).
u32 CornerIndex(u32 i, u32 j, u32 c)
{
    return (j * kSide + i) * 4 + c;
}

struct Grid {
    NAV_st_NavShape* shape = Low<NAV_st_NavShape>();
    NAV_st_NavGraph* graph = Low<NAV_st_NavGraph>();
    std::vector<NAV_st_SubShape*> subs;
    std::vector<V> entries;
    std::vector<std::vector<u32>> adjacency;

    Grid()
    {
        static const f32 dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
        NAV_fn_pstInitNavGraph(graph);
        shape->m_uwRefCount = 1;
        shape->m_uwFlags = NAV_C_uwShapeOwnGraph | 0x280;
        shape->m_uwKind = 1;
        shape->m_ulMask = 0xFFFFFF;
        shape->m_pGraph = graph;
        shape->m_pstWorkingPolygons = &shape->m_stLoadedPolygons;
        ENG_fn_bArrayPushPointer(&graph->m_stShapes, shape);
        const V outline[4] = {{0, 0, 0}, {f32(kSide), 0, 0}, {f32(kSide), f32(kSide), 0}, {0, f32(kSide), 0}};
        NAV_fn_bAppendRing(&graph->m_stOwnOutline, outline, 4);
        NAV_fn_vResizeRegions(&graph->m_stOwnRegions, kSide * kSide);
        subs.resize(kCorners);
        entries.resize(kCorners);
        adjacency.resize(kCorners);
        for (u32 j = 0; j < kSide; ++j)
            for (u32 i = 0; i < kSide; ++i) {
                NAV_st_NavPolygon* region = &ENG_fn_pArrayData<NAV_st_NavPolygon>(&graph->m_stOwnRegions)[j * kSide + i];
                V corners[4];
                for (u32 c = 0; c < 4; ++c) {
                    corners[c] = V{i + dx[c], j + dy[c], 0};
                    const u32 n = CornerIndex(i, j, c);
                    NAV_st_SubShape* s = subs[n] = Low<NAV_st_SubShape>();
                    s->m_stPosition = corners[c];
                    s->m_uwCornerId = 0xFFFF;
                    entries[n] = s->m_astEntry[0] =
                        V{corners[c].x + (dx[c] ? -kInset : kInset), corners[c].y + (dy[c] ? -kInset : kInset), 0};
                    ENG_fn_bArrayPushPointer(&shape->m_stSubShapes, s);
                }
                NAV_fn_bAppendRing(region, corners, 4);
                for (u32 c = 0; c < 4; ++c) {
                    const NAV_st_EdgeLink link{subs[CornerIndex(i, j, c)], 0};
                    ENG_fn_pArrayPush(&region->m_stEdgeLinks, sizeof(link), &link);
                }
            }
        // Corners of one square see each other; corners around one grid
        // vertex are next to each other.
        for (u32 j = 0; j < kSide; ++j)
            for (u32 i = 0; i < kSide; ++i)
                for (u32 c = 0; c < 4; ++c) {
                    const u32 n = CornerIndex(i, j, c);
                    for (u32 d = 0; d < 4; ++d)
                        if (d != c)
                            Link(n, CornerIndex(i, j, d));
                    const s32 vx = s32(i + dx[c]), vy = s32(j + dy[c]);
                    for (u32 e = 0; e < 4; ++e) {
                        const s32 si = vx - s32(dx[e]), sj = vy - s32(dy[e]);
                        if ((si != s32(i) || sj != s32(j)) && si >= 0 && sj >= 0 && si < s32(kSide) && sj < s32(kSide))
                            Link(n, CornerIndex(u32(si), u32(sj), e));
                    }
                }
        // As the engine's graph build does once the regions stand.
        NAV_fn_vBuildRegionIndex(graph);
    }

    void Link(u32 from, u32 to)
    {
        NAV_st_SubShapeLink k{};
        k.m_pstOtherShape = shape;
        k.m_ulRegionIndex = to;
        k.m_stPoint = entries[to];
        k.m_ucAlive = 1;
        ENG_fn_pArrayPush(&subs[from]->m_astLinks[0], sizeof(k), &k);
        adjacency[from].push_back(to);
    }

    // The plain search: start and goal join the corners of their squares.
    f32 AStar(const V& start, const V& goal) const
    {
        const u32 si = u32(start.x), sj = u32(start.y), gi = u32(goal.x), gj = u32(goal.y);
        if (si == gi && sj == gj)
            return Distance(start, goal);
        std::vector<f32> g(kCorners, 3.4e38f);
        std::vector<u8> closed(kCorners, 0);
        using Item = std::pair<f32, u32>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        for (u32 c = 0; c < 4; ++c) {
            const u32 n = CornerIndex(si, sj, c);
            g[n] = Distance(start, entries[n]);
            open.push({g[n] + Distance(entries[n], goal), n});
        }
        f32 best = 3.4e38f;
        while (!open.empty()) {
            const auto [f, n] = open.top();
            open.pop();
            if (f >= best)
                break;
            if (closed[n])
                continue;
            closed[n] = 1;
            if (n / 4 == gj * kSide + gi)
                best = std::fmin(best, g[n] + Distance(entries[n], goal));
            for (u32 m : adjacency[n]) {
                const f32 c = g[n] + Distance(entries[n], entries[m]);
                if (c < g[m]) {
                    g[m] = c;
                    open.push({c + Distance(entries[m], goal), m});
                }
            }
        }
        return best;
    }
};

Grid* g_pGrid = nullptr;

NAV_st_NavShape* GridAt(const V*, u16)
{
    return g_pGrid->shape;
}
NAV_st_NavShape* Nowhere(V*, u16, f32)
{
    return nullptr;
}
f64 NoTime()
{
    return 0.0;
}

void BM_GridPathQueries(benchmark::State& state)
{
    static Grid grid;
    g_pGrid = &grid;
    static constexpr NAV_st_ShapeFinder kFinder{&GridAt, &Nowhere};
    NAV_fn_vSetShapeFinder(&kFinder);
    NAV_fn_vSetSearchClock(&NoTime);
    std::mt19937 rng(46);
    std::uniform_real_distribution<f32> coord(0.2f, kSide - 0.2f);
    std::vector<std::pair<V, V>> pairs;
    for (u32 k = 0; k < kPairs; ++k)
        pairs.push_back({V{coord(rng), coord(rng), 0}, V{coord(rng), coord(rng), 0}});
    auto* block = Low<NAV_st_NavBlock>();
    NAV_fn_vInitNavBlock(block);
    double navSeconds = 0, plainSeconds = 0;
    u64 queries = 0, found = 0;
    for (auto _ : state) {
        const std::clock_t t0 = std::clock();
        for (const auto& [s, g] : pairs) {
            NAV_fn_vStartPathRequest(&s, block, &g);
            block->m_ucBudget = 255;
            while (NAV_fn_bIsSearching(block))
                NAV_fn_lRunSearch(block);
            found += block->m_ulPathState == NAV_C_ulPathFound;
        }
        const std::clock_t t1 = std::clock();
        f32 sum = 0;
        for (const auto& [s, g] : pairs)
            sum += grid.AStar(s, g);
        benchmark::DoNotOptimize(sum);
        const std::clock_t t2 = std::clock();
        navSeconds += double(t1 - t0) / CLOCKS_PER_SEC;
        plainSeconds += double(t2 - t1) / CLOCKS_PER_SEC;
        queries += kPairs;
    }
    NAV_fn_vFreePathRequest(block);
    const double nav = queries / (navSeconds * 1000.0), plain = queries / (plainSeconds * 1000.0);
    state.counters["nav_queries_per_ms"] = nav;
    state.counters["astar_queries_per_ms"] = plain;
    state.counters["astar_over_nav"] = plain / nav;
    state.counters["nav_found"] = double(found) / double(queries);
    NAV_fn_vSetShapeFinder(nullptr);
    NAV_fn_vSetSearchClock(nullptr);
}
BENCHMARK(BM_GridPathQueries)->Unit(benchmark::kMillisecond);

}  // namespace
