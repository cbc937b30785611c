#pragma once
// Navigation services the world calls on its navigation-shape table: the
// after-load resolution of a shape, the world's navigation build, the path
// data of flagged shapes, the assignment of sub-navigation shapes to
// navigation shapes and the point and edge queries over shapes. The physics
// and navigation subsystem owns the shapes' contents.
//
// Path cells and the path test have no counterpart in these shapes: no shape has cells at
// a point and none passes the test.
#include "engine/world/wor_module_records.h"
#include "engine/foundation/mth_types.h"
#include "engine/physics/nav_block.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct NAV_st_SubShape;
struct NAV_st_SubShapeLink;

// The after-load fix-up: a link shape's ends become navigation objects, and
// links to shapes the loader no longer knows are asked for again by key.
// False for no shape.
bool NAV_fn_bResolveShapeReferences(NAV_st_NavShape* pShape);
// Makes the world's navigation usable (after load, include and remove): the
// object tables and shapes brought up to date, the navigation objects
// updated, then the links between corner entry points (below); logs one line
// with the graphs, regions and links built.
void NAV_fn_vBuildWorldNavigation(WOR_st_World* pWorld);
// The links of the build: every corner's entry point 0.01 inside its area,
// linked to the corners and link ends it sees within its graph, link ends
// that see each other linked both ways, then one-way links between shapes
// removed. Every link array of the world's shapes is reset first. A graph
// with graph links is linked across the combined area it makes with each
// graph it shares seams with (its corners to the corners they see on either
// side, the seam corners of both sides to each other, link ends of both
// graphs), then its seams to each other and to its linked corners. The
// number of graphs built, their regions into *pulRegions (may be null).
u32 NAV_fn_ulBuildNavigationLinks(WOR_st_World* pWorld, u32* pulRegions);
// Whether the corner's links of that side hold one to the region of the
// shape arriving on the other side.
bool NAV_fn_bHasSubShapeLink(u8 ucSide, const NAV_st_SubShape* pSubShape, u8 ucOtherSide, const NAV_st_NavShape* pShape,
                             u32 ulRegion);
// Appends the link unless the side already holds an equal one (same shape,
// region and other side); alive, and dropped as given (1 for the links an
// obstacle change makes).
void NAV_fn_vAddSubShapeLink(NAV_st_SubShape* pSubShape, u8 ucSide, NAV_st_NavShape* pOther, u32 ulRegion, u8 ucOtherSide,
                             const MTH_st_Vector3* pPoint, u8 ucDropped);
// The link from A to B in A's side array and the link from B to A in B's,
// each unless the side is above 2 or an equal link is there. The link added
// to A, null when none was.
NAV_st_SubShapeLink* NAV_fn_pAddSubShapeLinkPair(NAV_st_SubShape* pA, u8 ucSideA, u32 ulRegionA,
                                                 NAV_st_NavShape* pShapeA, const MTH_st_Vector3* pPointA,
                                                 NAV_st_SubShape* pB, u8 ucSideB, u32 ulRegionB,
                                                 NAV_st_NavShape* pShapeB, const MTH_st_Vector3* pPointB);
// The build's last pass: a link between corners of different shapes that
// the other end does not answer is removed.
void NAV_fn_vRemoveOneWayLinks(WOR_st_World* pWorld);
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
// The three above over a world's graph-owning shapes and sharing shapes,
// once assigned, as one change of NAV_C_ullMaxWorldEdgeTests: what it leaves
// as it was is told in one line.
void NAV_fn_vPrepareNavShapes(NAV_st_NavShape* const* ppShapes, u32 ulShapes, NAV_st_NavShape* const* ppSubShapes,
                              u32 ulSubShapes);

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
