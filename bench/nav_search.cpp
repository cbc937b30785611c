// Path queries on a generated 32 x 32 grid graph: square regions whose four
// corners each have an entry point just inside the square, linked to the
// other corners of their square and to the matching corners of the squares
// around the same grid vertex. The engine's budgeted search (run until it
// ends) against a plain A* written the obvious way over the same corners and
// edges, with a std::priority_queue, and against the same A* doing the
// engine's segment tests too: the start's look at every corner of the graph
// and each expanded corner's line of sight to the goal. All answer the same
// random start and goal pairs, taking turns at going first; the counters give
// queries per millisecond of processor time (the machine may be busy with
// other work) and the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <queue>
#include <random>
#include <vector>

#include "bench/nav_bench_grid.h"
#include "bench/side_by_side.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_search.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

constexpr u32 kSide = 32;
constexpr u32 kCorners = kSide * kSide * 4;
constexpr u32 kPairs = 8;

f32 Distance(const V& a, const V& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

struct Grid : NavBenchGrid {
    Grid() : NavBenchGrid(kSide) {}

    // The plain search: start and goal join the corners of their squares.
    // Kept out of line so that an instruction count can tell the sides apart.
    [[gnu::noinline]] f32 AStar(const V& start, const V& goal) const { return Search<false>(start, goal); }
    // The same with the engine's segment tests: the start joins the corners
    // it can reach by the test the engine's region scan makes, and a corner
    // that sees the goal joins it.
    [[gnu::noinline]] f32 AStarWithSightTests(const V& start, const V& goal) const { return Search<true>(start, goal); }

    template <bool kSight>
    f32 Search(const V& start, const V& goal) const
    {
        const u32 si = u32(start.x), sj = u32(start.y), gi = u32(goal.x), gj = u32(goal.y);
        if (kSight ? !NAV_fn_bSegmentHitsRegions(graph, &start, &goal) : si == gi && sj == gj)
            return Distance(start, goal);
        std::vector<f32> g(kCorners, 3.4e38f);
        std::vector<u8> closed(kCorners, 0);
        using Item = std::pair<f32, u32>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        auto startAt = [&](u32 n) {
            g[n] = Distance(start, entries[n]);
            open.push({g[n] + Distance(entries[n], goal), n});
        };
        if constexpr (kSight) {
            const auto* regions = ENG_fn_pArrayData<NAV_st_NavPolygon>(graph->m_pstRegions);
            for (u32 r = 0; r < graph->m_pstRegions->m_ulCount; ++r)
                for (u32 c = 0; c < 4; ++c)
                    if (!NAV_fn_bSegmentSurelyCrosses(&regions[r], &start, &entries[r * 4 + c]) &&
                        !NAV_fn_bSegmentBlocked(graph, s32(r), &start, &entries[r * 4 + c]))
                        startAt(r * 4 + c);
        } else {
            for (u32 c = 0; c < 4; ++c)
                startAt(CornerIndex(si, sj, c));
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
            if (kSight ? !NAV_fn_bSegmentHitsRegions(graph, &entries[n], &goal) : n / 4 == gj * kSide + gi)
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

void BM_GridPathQueries(benchmark::State& state)
{
    static Grid grid;
    grid.Use();
    std::mt19937 rng(46);
    std::uniform_real_distribution<f32> coord(0.2f, kSide - 0.2f);
    std::vector<std::pair<V, V>> pairs;
    for (u32 k = 0; k < kPairs; ++k)
        pairs.push_back({V{coord(rng), coord(rng), 0}, V{coord(rng), coord(rng), 0}});
    NavBenchBlock agent;
    NAV_st_NavBlock* block = agent.p;
    double navSeconds = 0, plainSeconds = 0, sightSeconds = 0, unused = 0;
    u64 queries = 0, found = 0;
    kova_bench::Alternating engineAndPlain, sightAfterOrBefore;
    f32 sum = 0;
    auto engine = [&] {
        kova_bench::AddProcessorTime(
            [&] {
                for (const auto& [s, g] : pairs) {
                    NAV_fn_vStartPathRequest(&s, block, &g);
                    block->m_ucBudget = 255;
                    while (NAV_fn_bIsSearching(block))
                        NAV_fn_lRunSearch(block);
                    found += block->m_ulPathState == NAV_C_ulPathFound;
                }
            },
            navSeconds);
    };
    auto reference = [&](f32 (Grid::*search)(const V&, const V&) const, double& seconds) {
        return [&, search] {
            kova_bench::AddProcessorTime(
                [&] {
                    for (const auto& [s, g] : pairs)
                        sum += (grid.*search)(s, g);
                },
                seconds);
        };
    };
    auto plain = reference(&Grid::AStar, plainSeconds);
    auto sight = reference(&Grid::AStarWithSightTests, sightSeconds);
    for (auto _ : state) {
        // The reference with the tests goes before the pair on one turn and
        // after it on the next.
        sightAfterOrBefore.Run([&] { engineAndPlain.Run(engine, plain, unused, unused); }, sight, unused, unused);
        benchmark::DoNotOptimize(sum);
        queries += kPairs;
    }
    const double navRate = queries / (navSeconds * 1000.0), plainRate = queries / (plainSeconds * 1000.0),
                 sightRate = queries / (sightSeconds * 1000.0);
    state.counters["nav_queries_per_ms"] = navRate;
    state.counters["astar_queries_per_ms"] = plainRate;
    state.counters["astar_over_nav"] = plainRate / navRate;
    state.counters["astar_sight_queries_per_ms"] = sightRate;
    state.counters["astar_sight_over_nav"] = sightRate / navRate;
    state.counters["nav_found"] = double(found) / double(queries);
    NavBenchGrid::Leave();
}
BENCHMARK(BM_GridPathQueries)->Unit(benchmark::kMillisecond);

}  // namespace
