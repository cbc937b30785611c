#include "engine/physics/nav_world.h"

#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_polygon.h"
#include "engine/physics/nav_graph.h"

// Least bodies until shapes are loaded and the world's navigation is built:
// shapes carry no cells, nothing is resolved or built. Point and edge
// queries answer from the shape's graph.

bool NAV_fn_bResolveShapeReferences(NAV_st_NavShape*)
{
    return false;
}

void NAV_fn_vBuildWorldNavigation(WOR_st_World*) {}

void NAV_fn_vInitShapePaths(NAV_st_NavGraph*) {}

bool NAV_fn_bShapeHasCells(const NAV_st_NavShape*)
{
    return false;
}

void NAV_fn_vRestartSubShapes(NAV_st_NavShape*) {}

void NAV_fn_vAssignSubShape(NAV_st_NavShape*, NAV_st_NavShape* const*, u32) {}

void NAV_fn_vRecomputeShapeCells(NAV_st_NavShape*) {}

void NAV_fn_vFinishSubShape(NAV_st_NavShape*) {}

bool NAV_fn_bShapeContainsPoint(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint)
{
    const NAV_st_NavGraph* pGraph = NAV_fn_pGetShapeGraph(const_cast<NAV_st_NavShape*>(pShape));
    return pGraph && NAV_fn_bPointInArea(pGraph, pPoint);
}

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

void NAV_fn_vClearObstacle(NAV_st_NavBlock*) {}
