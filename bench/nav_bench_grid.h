#pragma once
// A navigation graph of n x n square regions for the path benchmark and the
// tests that compare its answers: every square's four corners have an entry
// point just inside the square, linked to the other corners of their square
// and to the matching corners of the squares around the same grid vertex.
// The walls between squares make every path go from corner to corner. The
// region index is built once the regions stand, as the graph build does.
#include <cstring>
#include <utility>
#include <vector>

#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_region_index.h"
#include "engine/physics/nav_search.h"
#include "engine/physics/nav_shape.h"
#include "trov/core/trov_memory.h"

template <class T>
T* NavBenchZeroed()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(T));
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

// A navigation block to run queries with; its request and path go with it.
struct NavBenchBlock {
    NAV_st_NavBlock* p = NavBenchZeroed<NAV_st_NavBlock>();
    NavBenchBlock() { NAV_fn_vInitNavBlock(p); }
    ~NavBenchBlock()
    {
        NAV_fn_vFreePathRequest(p);
        ENG_fn_vAlignedFree16(p);
    }
    NavBenchBlock(const NavBenchBlock&) = delete;
    NavBenchBlock& operator=(const NavBenchBlock&) = delete;
};

struct NavBenchGrid {
    static constexpr f32 kInset = 0.05f;

    u32 side;
    NAV_st_NavShape* shape = NavBenchZeroed<NAV_st_NavShape>();
    NAV_st_NavGraph* graph = NavBenchZeroed<NAV_st_NavGraph>();
    std::vector<NAV_st_SubShape*> subs;
    std::vector<MTH_st_Vector3> entries;
    std::vector<std::vector<u32>> adjacency;

    // Corner c (0..3: (0,0), (1,0), (1,1), (0,1)) of square (i, j).
    u32 CornerIndex(u32 i, u32 j, u32 c) const { return (j * side + i) * 4 + c; }

    explicit NavBenchGrid(u32 ulSide) : side(ulSide)
    {
        static const f32 dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
        const u32 corners = side * side * 4;
        NAV_fn_pstInitNavGraph(graph);
        shape->m_uwRefCount = 1;
        shape->m_uwFlags = NAV_C_uwShapeOwnGraph | 0x280;
        shape->m_uwKind = 1;
        shape->m_ulMask = 0xFFFFFF;
        shape->m_pGraph = graph;
        shape->m_pstWorkingPolygons = &shape->m_stLoadedPolygons;
        ENG_fn_bArrayPushPointer(&graph->m_stShapes, shape);
        const f32 s = static_cast<f32>(side);
        const MTH_st_Vector3 outline[4] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}};
        NAV_fn_bAppendRing(&graph->m_stOwnOutline, outline, 4);
        NAV_fn_vResizeRegions(&graph->m_stOwnRegions, side * side);
        subs.resize(corners);
        entries.resize(corners);
        adjacency.resize(corners);
        for (u32 j = 0; j < side; ++j)
            for (u32 i = 0; i < side; ++i) {
                NAV_st_NavPolygon* region = &ENG_fn_pArrayData<NAV_st_NavPolygon>(&graph->m_stOwnRegions)[j * side + i];
                MTH_st_Vector3 at[4];
                for (u32 c = 0; c < 4; ++c) {
                    at[c] = MTH_st_Vector3{i + dx[c], j + dy[c], 0};
                    const u32 n = CornerIndex(i, j, c);
                    NAV_st_SubShape* sub = subs[n] = NavBenchZeroed<NAV_st_SubShape>();
                    sub->m_stPosition = at[c];
                    sub->m_uwCornerId = 0xFFFF;
                    entries[n] = sub->m_astEntry[0] =
                        MTH_st_Vector3{at[c].x + (dx[c] ? -kInset : kInset), at[c].y + (dy[c] ? -kInset : kInset), 0};
                    ENG_fn_bArrayPushPointer(&shape->m_stSubShapes, sub);
                }
                NAV_fn_bAppendRing(region, at, 4);
                for (u32 c = 0; c < 4; ++c) {
                    const NAV_st_EdgeLink link{subs[CornerIndex(i, j, c)], 0};
                    ENG_fn_pArrayPush(&region->m_stEdgeLinks, sizeof(link), &link);
                }
            }
        for (u32 j = 0; j < side; ++j)
            for (u32 i = 0; i < side; ++i)
                for (u32 c = 0; c < 4; ++c) {
                    const u32 n = CornerIndex(i, j, c);
                    for (u32 d = 0; d < 4; ++d)
                        if (d != c)
                            Link(n, CornerIndex(i, j, d));
                    const s32 vx = s32(i + dx[c]), vy = s32(j + dy[c]);
                    for (u32 e = 0; e < 4; ++e) {
                        const s32 si = vx - s32(dx[e]), sj = vy - s32(dy[e]);
                        if ((si != s32(i) || sj != s32(j)) && si >= 0 && sj >= 0 && si < s32(side) && sj < s32(side))
                            Link(n, CornerIndex(u32(si), u32(sj), e));
                    }
                }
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

    // The search finds this grid's shape at every point, no shape off it,
    // and a clock that never runs out; Leave puts the defaults back.
    void Use()
    {
        Current() = this;
        static constexpr NAV_st_ShapeFinder kFinder{&At, &Nowhere};
        NAV_fn_vSetShapeFinder(&kFinder);
        NAV_fn_vSetSearchClock(&NoTime);
    }
    static void Leave()
    {
        Current() = nullptr;
        NAV_fn_vSetShapeFinder(nullptr);
        NAV_fn_vSetSearchClock(nullptr);
    }
    static NavBenchGrid*& Current()
    {
        static NavBenchGrid* s_pGrid = nullptr;
        return s_pGrid;
    }
    static NAV_st_NavShape* At(const MTH_st_Vector3*, u16) { return Current()->shape; }
    static NAV_st_NavShape* Nowhere(MTH_st_Vector3*, u16, f32) { return nullptr; }
    static f64 NoTime() { return 0.0; }

    // The path's kinds and positions after a search from s to g run to its
    // end (empty when none is found).
    static std::vector<std::pair<u32, MTH_st_Vector3>> PathOf(NAV_st_NavBlock* pBlock, const MTH_st_Vector3& s,
                                                              const MTH_st_Vector3& g)
    {
        NAV_fn_vStartPathRequest(&s, pBlock, &g);
        pBlock->m_ucBudget = 255;
        while (NAV_fn_bIsSearching(pBlock))
            NAV_fn_lRunSearch(pBlock);
        std::vector<std::pair<u32, MTH_st_Vector3>> path;
        if (pBlock->m_ulPathState != NAV_C_ulPathFound)
            return path;
        const auto* p = ENG_fn_pArrayData<NAV_st_PathPoint>(&pBlock->m_stPath);
        for (u32 i = 0; i < pBlock->m_stPath.m_ulCount; ++i)
            path.push_back({p[i].m_ulKind, p[i].m_stPosition});
        return path;
    }

    // Gives back the engine memory (the benchmark keeps its grid to the end).
    void Free()
    {
        for (NAV_st_SubShape* s : subs) {
            ENG_fn_vArrayFree(&s->m_astLinks[0]);
            ENG_fn_vAlignedFree16(s);
        }
        subs.clear();
        ENG_fn_vArrayFree(&shape->m_stSubShapes);
        NAV_fn_vFreeNavGraph(graph);
        ENG_fn_vAlignedFree16(graph);
        ENG_fn_vAlignedFree16(shape);
        graph = nullptr;
        shape = nullptr;
    }
};

// A grid the search uses until the end of the scope, with a block to query it.
struct NavBenchGridInUse {
    NavBenchGrid grid;
    NavBenchBlock agent;
    explicit NavBenchGridInUse(u32 ulSide) : grid(ulSide) { grid.Use(); }
    ~NavBenchGridInUse()
    {
        NavBenchGrid::Leave();
        grid.Free();
    }
    NavBenchGridInUse(const NavBenchGridInUse&) = delete;
    NavBenchGridInUse& operator=(const NavBenchGridInUse&) = delete;
    std::vector<std::pair<u32, MTH_st_Vector3>> PathOf(const MTH_st_Vector3& s, const MTH_st_Vector3& g)
    {
        return NavBenchGrid::PathOf(agent.p, s, g);
    }
};
