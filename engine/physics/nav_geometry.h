#pragma once
// The plane geometry of navigation: signed areas, winding numbers,
// containment, crossings between segments and polygon edges, vertex insertion
// with the near-point rule, and the flattening of polygon sets. Tests use x
// and y; z is carried along. Indices wrap: V means 0, -1 means V - 1.
#include "engine/physics/nav_records.h"

// Crossings nearer than this (squared, 2-D) to a segment's ends do not count.
constexpr f32 NAV_C_fSeparationSq = 1e-6f;
// Edges this close to parallel (2-D cross product) are never crossed.
constexpr f32 NAV_C_fParallel = 1e-5f;
// A vertex nearer than this (squared, 2-D) to another is the same vertex.
constexpr f32 NAV_C_fNearPointSq = 0.02f;

// Signed area: counter-clockwise positive; 0 below three vertices.
f32 NAV_fn_fPolygonArea(const NAV_st_ShapePolygon* pPolygon);
// Winding number of the point (half-open in y, so horizontal edges count for
// neither side); inside when not 0.
s32 NAV_fn_lWindingNumber(const MTH_st_Vector3* pPoint, const NAV_st_ShapePolygon* pPolygon);
// The same over a run of vertices.
s32 NAV_fn_lWindingNumberOf(const MTH_st_Vector3* pPoint, const MTH_st_Vector3* pVertices, u32 ulCount);
// True when every vertex of A is near a vertex of B or inside B (an empty A is inside).
bool NAV_fn_bPolygonInside(const NAV_st_ShapePolygon* pA, const NAV_st_ShapePolygon* pB);
bool NAV_fn_bSegmentCrossesPolygon(const NAV_st_ShapePolygon* pPolygon, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);
// The edge crossed first by the segment from the start point (vertex k when
// null) to vertex k + 1, the edges next to it skipped; -1 when none.
s32 NAV_fn_lFirstOutlineCrossing(const MTH_st_Vector3* pStart, const NAV_st_ShapePolygon* pOutline, u32 k,
                                 MTH_st_Vector3* pOut);
// The first edge from edge n on (forward when the direction is 0) crossed by
// A-B with the orientation the mode asks for; -1 after V edges.
s32 NAV_fn_lFindEdgeCrossing(const NAV_st_ShapePolygon* pPolygon, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB,
                             u32 n, u32 ulDirection, MTH_st_Vector3* pOut, u32 ulMode);
// The crossing of segment A-B with edge P-Q as the edge searches count it:
// not parallel, and apart from all four ends. The cross product of the edge
// and the segment (its sign tells the orientation) comes back in pfCross.
bool NAV_fn_bEdgeCrossing(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pP,
                          const MTH_st_Vector3* pQ, MTH_st_Vector3* pOut, f32* pfCross);
// The first edge of E from s on that crosses an edge of H (written back in
// *pulEdgeH); -1 when none.
s32 NAV_fn_lFindPolygonCrossing(const NAV_st_ShapePolygon* pE, u32 s, const NAV_st_ShapePolygon* pH, u32 ulDirection,
                                u32* pulEdgeH, MTH_st_Vector3* pOut, const MTH_st_Vector3* pStart);
// Inserts the point and its edge link at *pulPosition unless it is near the
// previous vertex or vertex 0; true when inserted (the position then grows).
bool NAV_fn_bInsertOutlineVertex(const MTH_st_Vector3* pPoint, const NAV_st_EdgeLink* pLink, NAV_st_ShapePolygon* pOutline,
                                 u32* pulPosition);
// Inserts a point at the index (appends at or past the end); null when the
// array could not grow.
MTH_st_Vector3* NAV_fn_pInsertPoint(ENG_st_Array* pPoints, u32 ulIndex, const MTH_st_Vector3* pPoint);
// Moves 8-byte items inside the array, growing the count to cover the destination.
void NAV_fn_vMoveItems8(ENG_st_Array* pArray, u32 ulDestination, u32 ulSource, u32 ulCount);
// Appends every polygon's vertices, edge links and vertex count (u16); the
// two extreme points come back with the lowest and highest z seen.
void NAV_fn_vFlattenPolygons(const ENG_st_Array* pSet, MTH_st_Vector3* pLow, MTH_st_Vector3* pHigh, ENG_st_Array* pPoints,
                             ENG_st_Array* pLinks, ENG_st_Array* pRuns);

// Segment p0-p1 against q0-q1 in x, y: the shared crossing test.
bool NAV_fn_bSegmentsCross(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* q0,
                           const MTH_st_Vector3* q1, MTH_st_Vector3* pOut);
