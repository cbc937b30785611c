#include "engine/physics/nav_world.h"

// Least bodies until navigation lands: shapes carry no cells, sub-shapes,
// path data or edges, so nothing is resolved or built and no shape holds a
// point.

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

bool NAV_fn_bShapeContainsPoint(const NAV_st_NavShape*, const MTH_st_Vector3*)
{
    return false;
}

bool NAV_fn_bShapePassesPathTest(const NAV_st_NavShape*, const MTH_st_Vector3*)
{
    return false;
}

bool NAV_fn_bNearestShapeEdge(const NAV_st_NavShape*, const MTH_st_Vector3*, MTH_st_Vector3*, f32*)
{
    return false;
}

u32 NAV_fn_ulShapeCellsAtPoint(const NAV_st_NavShape*, const MTH_st_Vector3*)
{
    return 0;
}

bool NAV_fn_bGetShapeCell(const NAV_st_NavShape*, const MTH_st_Vector3*, u32, u32*, u32*, u32*)
{
    return false;
}

u32 NAV_fn_ulGetShapeMask(const NAV_st_NavShape*)
{
    return 0;
}

void NAV_fn_vClearObstacle(NAV_st_NavBlock*) {}
