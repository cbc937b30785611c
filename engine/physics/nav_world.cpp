#include "engine/physics/nav_world.h"

#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_polygon.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_build.h"
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_shape.h"

// The world's navigation shapes: their references resolved after load,
// shapes that share a graph cut against each other and merged into the shape
// they refer to, and the point and edge queries, which answer from the
// shape's graph.

bool NAV_fn_bResolveShapeReferences(NAV_st_NavShape* pShape)
{
    if (!pShape)
        return false;
    if (pShape->m_uwFlags & NAV_C_uwShapeLink)
        NAV_fn_vActivateLinkEnds(pShape);
    BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
    auto** subs = ENG_fn_pArrayData<NAV_st_SubShape*>(&pShape->m_stSubShapes);
    for (u32 i = 0; i < pShape->m_stSubShapes.m_ulCount; ++i) {
        if (!subs[i])
            continue;
        for (ENG_st_Array& a : subs[i]->m_astLinks) {
            auto* links = ENG_fn_pArrayData<NAV_st_SubShapeLink>(&a);
            for (u32 k = 0; k < a.m_ulCount; ++k) {
                NAV_st_SubShapeLink& l = links[k];
                // A shape released since the link was made is no longer
                // known to the loader: it is asked for again by its key.
                const bool stale = l.m_pstOtherShape && km && km->ulGetCount() && km->lObjectToIndex(l.m_pstOtherShape) < 0;
                if (l.m_pstOtherShape && !stale)
                    continue;
                const s32 index = (l.m_ulKey == 0 || l.m_ulKey == BIG_C_ulNoKey) ? -1 : BIG_fn_lKeyToIndex(l.m_ulKey);
                if (LOA_cl_Loader* loader = LOA_fn_pGetLoader())
                    loader->bLoadIndex(index, 0, nullptr, reinterpret_cast<void**>(&l.m_pstOtherShape),
                                       NAV_C_uwTypeNavShape);
                else
                    l.m_pstOtherShape = nullptr;
            }
        }
        LOA_fn_vWaitForAllLoads();
    }
    return true;
}

// A shape's own graph is complete once read (regions, links, outline) and its searches keep their state in the path requests: nothing is left to initialise.
void NAV_fn_vInitShapePaths(NAV_st_NavGraph*) {}

bool NAV_fn_bShapeHasCells(const NAV_st_NavShape* pShape)
{
    return (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) && pShape->m_pGraph && pShape->m_stSubShapes.m_ulCount > 0;
}

void NAV_fn_vRestartSubShapes(NAV_st_NavShape* pShape)
{
    if (!(pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) || !pShape->m_pGraph)
        return;
    auto* g = static_cast<NAV_st_NavGraph*>(pShape->m_pGraph);
    g->m_stShapes.m_ulCount = 0;
    ENG_fn_bArrayPushPointer(&g->m_stShapes, pShape);
}

void NAV_fn_vAssignSubShape(NAV_st_NavShape* pSubShape, NAV_st_NavShape* const* ppShapes, u32 ulCount)
{
    NAV_fn_vAssignReferringShape(ppShapes, ulCount, pSubShape);
}

void NAV_fn_vRecomputeShapeCells(NAV_st_NavShape* pShape)
{
    if (pShape->m_stSubShapes.m_ulCount)
        NAV_fn_vBuildPolygonsFromCorners(pShape);
}

// The sharing shapes of one graph stand in its list in the order the world
// assigned them, which is the order they are finished in: each is cut
// against those before it, so every pair is cut once, earlier shape first,
// after both have their polygons.
void NAV_fn_vFinishSubShape(NAV_st_NavShape* pSubShape)
{
    auto* referred = (pSubShape->m_uwFlags & NAV_C_uwShapeSubShape) ? static_cast<NAV_st_NavShape*>(pSubShape->m_pGraph)
                                                                       : nullptr;
    auto* g = referred && (referred->m_uwFlags & NAV_C_uwShapeOwnGraph) ? static_cast<NAV_st_NavGraph*>(referred->m_pGraph)
                                                                       : nullptr;
    if (!g)
        return;
    auto** shapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&g->m_stShapes);
    for (u32 i = 0; i < g->m_stShapes.m_ulCount && shapes[i] != pSubShape; ++i)
        if (shapes[i] != referred && (shapes[i]->m_uwFlags & NAV_C_uwShapeSubShape) && shapes[i]->m_pGraph == referred)
            NAV_fn_vCutPair(shapes[i], pSubShape);
}

void NAV_fn_vFinishShapeGraph(NAV_st_NavShape* pShape)
{
    if (!(pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) || !pShape->m_pGraph)
        return;
    auto* g = static_cast<NAV_st_NavGraph*>(pShape->m_pGraph);
    auto** shapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&g->m_stShapes);
    for (u32 i = 0; i < g->m_stShapes.m_ulCount; ++i)
        if (shapes[i] != pShape && (shapes[i]->m_uwFlags & NAV_C_uwShapeSubShape) && shapes[i]->m_pGraph == pShape)
            NAV_fn_vMergeIntoReferredShape(shapes[i]);
    NAV_fn_vRebuildShapeGraph(pShape);
    NAV_fn_vPrepareGraphLinks(g);
}

void NAV_fn_vPrepareNavShapes(NAV_st_NavShape* const* ppShapes, u32 ulShapes, NAV_st_NavShape* const* ppSubShapes,
                              u32 ulSubShapes)
{
    NAV_cl_ChangeBudget budget(NAV_C_ullMaxWorldEdgeTests, "a world's navigation preparation");
    for (u32 i = 0; i < ulShapes; ++i)
        NAV_fn_vRecomputeShapeCells(ppShapes[i]);
    for (u32 i = 0; i < ulSubShapes; ++i) {
        NAV_fn_vRecomputeShapeCells(ppSubShapes[i]);
        NAV_fn_vFinishSubShape(ppSubShapes[i]);
    }
    for (u32 i = 0; i < ulShapes; ++i)
        NAV_fn_vFinishShapeGraph(ppShapes[i]);
}

// Bounds and area, holes honoured: the graph's area test.
bool NAV_fn_bShapeContainsPoint(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint)
{
    const NAV_st_NavGraph* pGraph = NAV_fn_pGetShapeGraph(const_cast<NAV_st_NavShape*>(pShape));
    return pGraph && NAV_fn_bPointInArea(pGraph, pPoint);
}

// The path test and the path cells have no counterpart in these shapes:
// none passes the test and none has cells.
bool NAV_fn_bShapePassesPathTest(const NAV_st_NavShape*, const MTH_st_Vector3*)
{
    return false;
}

bool NAV_fn_bNearestShapeEdge(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, MTH_st_Vector3* pNearest,
                              f32* pfDistanceSq)
{
    const NAV_st_NavGraph* pGraph = NAV_fn_pGetShapeGraph(const_cast<NAV_st_NavShape*>(pShape));
    if (!pGraph)
        return false;
    const NAV_st_NavPolygon* pOutline = pGraph->m_pstOutline;
    u32 ulTotal = 0;
    const u16* puwRings = ENG_fn_pArrayData<u16>(&pOutline->m_stRingLengths);
    for (u32 r = 0; r < pOutline->m_stRingLengths.m_ulCount; ++r)
        ulTotal += puwRings[r];
    if (ulTotal == 0 || ulTotal != pOutline->m_stPoints.m_ulCount)
        return false;
    GEO_st_PolygonSet stSet{};
    stSet.m_uwRingCount = static_cast<u16>(pOutline->m_stRingLengths.m_ulCount);
    stSet.m_pVertices = ENG_fn_pArrayData<MTH_st_Vector3>(&pOutline->m_stPoints);
    stSet.m_puwVertexCounts = const_cast<u16*>(puwRings);
    GEO_st_EdgeHit stHit{0, 3.4e38f, 0, 0};
    GEO_fn_vNearestPolygonEdge(&stSet, pPoint, &stHit, 1);
    if (stHit.m_ulValue != 1)
        return false;
    GEO_fn_vClosestPointOnSegment(&stSet.m_pVertices[stHit.m_ulFirstVertex], &stSet.m_pVertices[stHit.m_ulSecondVertex],
                                  pNearest, pPoint);
    *pfDistanceSq = stHit.m_fDistanceSq;
    return true;
}

// A navigation shape as loaded keeps no path cells, so no point lies in one and there is none to describe.
u32 NAV_fn_ulShapeCellsAtPoint(const NAV_st_NavShape*, const MTH_st_Vector3*)
{
    return 0;
}

bool NAV_fn_bGetShapeCell(const NAV_st_NavShape*, const MTH_st_Vector3*, u32, u32*, u32*, u32*)
{
    return false;
}

u32 NAV_fn_ulGetShapeMask(const NAV_st_NavShape* pShape)
{
    return pShape->m_ulMask;
}
