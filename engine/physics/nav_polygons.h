#pragma once
// Working polygons of navigation shapes: the shape's corners offset by the
// clearance of its kind into an outline, the outline split into simple
// polygons, the assignment of sharing shapes to the graph-owning shape whose
// area holds them, the merging of overlapping sharing shapes, and the
// handing of their outer polygons to the shape they refer to, its holes cut
// out. Tests are in x and y; z is carried along.
#include "engine/foundation/geo_polygon.h"
#include "engine/physics/nav_records.h"

// Dot product above which a convex corner gets a bevel (three points).
constexpr f32 NAV_C_fBevelDot = -0.7f;
// Length of the point that makes a two-point outline a polygon.
constexpr f32 NAV_C_fOutlineStub = 0.1f;

// The vertex count of a polygon set: its ring lengths added in 16 bits (a
// set holds fewer than 65536 vertices); 0 without rings.
u16 NAV_fn_uwSumRuns(const NAV_st_NavPolygon* pPolygon);
// The polygon as the geometry queries' set (no ring flags); false, with the
// set empty, when its ring lengths name more vertices than it holds.
bool NAV_fn_bPolygonSet(const NAV_st_NavPolygon* pPolygon, GEO_st_PolygonSet* pSet);
// The shape's corners offset by its kind's clearance, appended to an empty
// scratch outline (one to three points per corner).
void NAV_fn_vBuildCornerOutline(NAV_st_ShapePolygon* pOutline, NAV_st_NavShape* pShape);
// The points of corner ulCorner at C, between P and N.
void NAV_fn_vOffsetCorner(const MTH_st_Vector3* pNext, NAV_st_ShapePolygon* pOutline, u32 ulCorner,
                          const MTH_st_Vector3* pPrevious, const MTH_st_Vector3* pCorner, f32 fClearance,
                          NAV_st_NavShape* pShape);
// Appends the point with the edge link {corner's sub-shape, mark} unless it
// is near the last point (or, from the third corner on, the first); null
// when dropped.
MTH_st_Vector3* NAV_fn_pAppendOutlinePoint(const MTH_st_Vector3* pPoint, NAV_st_ShapePolygon* pOutline, u32 ulCorner,
                                           u8 ucMark, NAV_st_NavShape* pShape);
// The edge tests the split of a lone outline may walk. Each step of a split
// tests every edge of the outline for the first crossing, and each crossing
// starts a polygon of its own: an outline that crosses itself everywhere
// costs the fourth power of its points. Real outlines stay far below.
constexpr u64 NAV_C_ullMaxSplitEdgeTests = u64(1) << 22;
// Appends to the set the simple polygons of a possibly self-crossing outline,
// from vertex k (with a start point: from that point on edge k). The edge
// tests it walks are added to *pullTests; it stops before a step that would
// take them past ullBudget and answers false, what it appended left in the
// set.
bool NAV_fn_bSplitOutline(ENG_st_Array* pSet, u32 k, const NAV_st_ShapePolygon* pOutline, const MTH_st_Vector3* pStart,
                          u64 ullBudget, u64* pullTests);
// Working polygons from an outline, or from the shape's own corners; a
// shape of kind bit 0x8 keeps its polygons. A graph-owning shape keeps the
// simple polygons of positive area, a sharing shape its polygons without
// the holes inside holes. An outline whose split would pass
// NAV_C_ullMaxSplitEdgeTests leaves the shape's polygons as they were, with
// a line.
void NAV_fn_vBuildPolygonsFromOutline(NAV_st_NavShape* pShape, const NAV_st_ShapePolygon* pOutline);
void NAV_fn_vBuildPolygonsFromCorners(NAV_st_NavShape* pShape);
// The edge tests one change of a graph's shapes (an obstacle change, the
// obstacles' drop) may walk over every split, cut and merge it makes: each
// has its own bound, and a change rebuilds every shape of its graph. While
// a NAV_cl_ChangeBudget lives on the thread, each of them takes what the
// change has left as its bound and spends it; once it is spent, the shapes
// not yet rebuilt keep what they had, and the change ends with one line.
// Half a lone split's bound: a change, whatever it rebuilds, costs at most
// about half a second in the sanitized build.
constexpr u64 NAV_C_ullMaxChangeEdgeTests = u64(1) << 21;
// A world's preparation after load (its shapes' polygons built, the sharing
// shapes of each graph cut against each other and merged, the graphs
// rebuilt) is one change of four changes' bound, however many shapes its
// list holds: pairs of shapes are cut each against each, each pair with a
// bound of its own, and a list of N shapes makes N(N-1)/2 of them.
constexpr u64 NAV_C_ullMaxWorldEdgeTests = 4 * NAV_C_ullMaxChangeEdgeTests;
class NAV_cl_ChangeBudget {
public:
    // szWhat names the change in its line.
    explicit NAV_cl_ChangeBudget(u64 ullEdgeTests = NAV_C_ullMaxChangeEdgeTests,
                                 const char* szWhat = "a navigation change");
    ~NAV_cl_ChangeBudget();
    NAV_cl_ChangeBudget(const NAV_cl_ChangeBudget&) = delete;
    NAV_cl_ChangeBudget& operator=(const NAV_cl_ChangeBudget&) = delete;
    // Shapes and pairs left as they were so far.
    u32 ulKept() const { return m_ulKept; }

private:
    friend struct NAV_st_ChangeAccess;
    NAV_cl_ChangeBudget* m_pOuter;
    const char* m_szWhat;
    u64 m_ullBound;
    u64 m_ullLeft;
    u32 m_ulKept;
};
// The edge tests the splits, cuts and merges on this thread have walked so
// far, inside a change or not: the work a bound is measured against.
u64 NAV_fn_ullEdgeTestsWalked();
// Chooses among the graph-owning shapes the one whose graph the sharing
// shape shares, and registers it in that graph.
void NAV_fn_vAssignReferringShape(NAV_st_NavShape* const* ppShapes, u32 ulCount, NAV_st_NavShape* pShape);
// Merges the working polygons of X and of every later shape of the list that
// refers to the same shape; NAV_fn_vCutPair does one pair.
void NAV_fn_vCutOverlaps(NAV_st_NavShape* const* ppShapes, u32 ulCount, u32 ulPosition, NAV_st_NavShape* pShape);
void NAV_fn_vCutPair(NAV_st_NavShape* pX, NAV_st_NavShape* pY);
// Hands the shape's outer polygons to the shape it refers to and cuts its
// holes out of that shape's polygons where they cross them.
void NAV_fn_vMergeIntoReferredShape(NAV_st_NavShape* pShape);
