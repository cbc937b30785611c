#pragma once
// Navigation services the world calls on its navigation-shape table: the
// after-load resolution of a shape, the world's navigation build, the path
// data of flagged shapes, the assignment of sub-navigation shapes to
// navigation shapes and the point and edge queries over shapes. The physics
// and navigation subsystem owns the shapes' contents.
//
// Not built yet: the world's navigation build and path data. Path cells and
// the path test have no counterpart in these shapes: no shape has cells at
// a point and none passes the test.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/mth_types.h"
#include "engine/physics/nav_block.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;

// The after-load fix-up: a link shape's ends become navigation objects, and
// links to shapes the loader no longer knows are asked for again by key.
// False for no shape.
bool NAV_fn_bResolveShapeReferences(NAV_st_NavShape* pShape);
// Builds the world's navigation graph (after load, include and remove).
void NAV_fn_vBuildWorldNavigation(WOR_st_World* pWorld);
// Initialises the path data of a navigation shape (NAV_C_ulShapeOwnGraph).
void NAV_fn_vInitShapePaths(NAV_st_NavGraph* pPathData);

// The preparation of a world's shapes after load, in the order the world
// runs it over its graph-owning shapes and its sharing shapes.
// A graph-owning shape with corners, whose graph is to be built.
bool NAV_fn_bShapeHasCells(const NAV_st_NavShape* pShape);
// Registers the owning shape alone in its own graph.
void NAV_fn_vRestartSubShapes(NAV_st_NavShape* pShape);
// Chooses the owning shape (count of them) whose graph a sharing shape
// shares, and registers it there.
void NAV_fn_vAssignSubShape(NAV_st_NavShape* pSubShape, NAV_st_NavShape* const* ppShapes, u32 ulCount);
// Working polygons from the shape's corners (a shape without corners keeps
// its loaded polygons).
void NAV_fn_vRecomputeShapeCells(NAV_st_NavShape* pShape);
// Merges the overlaps of a sharing shape with the sharing shapes of its
// graph prepared before it.
void NAV_fn_vFinishSubShape(NAV_st_NavShape* pSubShape);
// After every sharing shape: hands their polygons to the owning shape,
// rebuilds its graph and prepares its graph links.
void NAV_fn_vFinishShapeGraph(NAV_st_NavShape* pShape);

// Whether the shape's area holds the point.
bool NAV_fn_bShapeContainsPoint(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint);
// The path test that picks one of several shapes holding a point.
bool NAV_fn_bShapePassesPathTest(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint);
// The squared distance from the point to the shape's nearest edge (the
// nearest point into pNearest); false when the shape has no edge.
bool NAV_fn_bNearestShapeEdge(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, MTH_st_Vector3* pNearest,
                              f32* pfDistanceSq);
// The number of path cells of the shape at the point; each is described by
// NAV_fn_bGetShapeCell.
u32 NAV_fn_ulShapeCellsAtPoint(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint);
bool NAV_fn_bGetShapeCell(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, u32 ulNth, u32* pulCell,
                          u32* pulValue, u32 aulWords[3]);
// The shape's mask word, which the mask queries compare.
u32 NAV_fn_ulGetShapeMask(const NAV_st_NavShape* pShape);
