#pragma once
// Engine functions on navigation shapes: their flag words and masks as AI
// code names them, the flag words it keeps on their graphs' nodes and edges,
// and geometric questions on the current world's shapes (the shape at a
// point, the nearest outline edge, points pushed inside, vertices and
// edges, route lengths) and on the engine's obstacle circles.
//
// As AI code names them: a shape's flag word is its kind (its cost factor
// the kind's clearance), masks C and D its mask and loaded mask, its graph's
// type mask the graph id. Node k of a graph is ring k of its outline: the
// rings of its registered shapes (the node count), then one ring per
// obstacle entry. Node ids below the node count are node indices (0 is node
// 0); an id equal to an obstacle entry's object names that entry's ring.
// Vertices given to AI code are relative to their ring's first vertex.
// Shape searches consider the shapes owning their graph whose kind shares a
// bit with the mask; a mask of -1 is the current object's shape mask.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct NAV_st_NavGraph;
struct NAV_st_NavShape;
struct ENG_st_ObstacleCircle;
struct GEO_st_VisibleRegion;

// The node index an id names in the graph (0 when it names none), and
// whether it names one.
u32 AI_fn_lNavNodeIndexOfId(const NAV_st_NavGraph* pGraph, s32 lId);
bool AI_fn_bNavNodeIdValid(const NAV_st_NavGraph* pGraph, s32 lId);

// ---- Shapes and their flags
u16 AI_fn_uwNavGetShapeType(NAV_st_NavShape* pShape);                 // id 2401
u16 AI_fn_uwNavGetShapeFlags(const NAV_st_NavShape* pShape);          // id 2402
bool AI_fn_bNavTestFlags(const NAV_st_NavShape* pShape, s32 lBits);   // id 2403
void AI_fn_vNavSetShapeMaskC(NAV_st_NavShape* pShape, s32 lValue);    // id 2404
void AI_fn_vNavChangeShapeMaskC(NAV_st_NavShape* pShape, s32 lBits, s32 lMask);  // id 2405
s32 AI_fn_lNavGetShapeMaskC(const NAV_st_NavShape* pShape);           // id 2406
s32 AI_fn_lNavGetShapeMaskD(const NAV_st_NavShape* pShape);           // id 2407
bool AI_fn_bNavTestShapeMaskC(const NAV_st_NavShape* pShape, u32 ulBits);  // id 2408
bool AI_fn_bNavTestShapeMaskD(const NAV_st_NavShape* pShape, u32 ulBits);  // id 2409
// Id 2410: the current world's shapes whose graph type mask t meets
// value = mask & t for one of the three pairs (16 bits), as an array of
// shapes; -1 when none does.
AI_st_ArrayHandle AI_fn_hNavFindShapesByType(s32 lMask1, s32 lValue1, s32 lMask2, s32 lValue2, s32 lMask3, s32 lValue3);
// Id 2411: the flag word (kind), and the cost factor it selects.
void AI_fn_vNavSetShapeFlags(NAV_st_NavShape* pShape, s32 lFlags);
// Id 2416: with a shape and a node index below its node count, bit (0..7)
// of the node's flag word; otherwise the second cell is an object and the
// bit goes to its navigation block's obstacle mask.
void AI_fn_vNavSetNodeFlag(NAV_st_NavShape* pShape, u32 ulNodeOrObject, u32 ulBit, bool bOn);
// Id 2755: bit (0..15) of the flag word of edge e of the node.
void AI_fn_vNavSetEdgeFlag(NAV_st_NavShape* pShape, u32 ulNode, s32 lEdge, u32 ulBit, bool bOn);
bool AI_fn_bNavIsNodeId(NAV_st_NavShape* pShape, s32 lId);           // id 2760

// ---- Finding shapes and points
NAV_st_NavShape* AI_fn_pNavShapeAtPoint(const MTH_st_Vector3* pPoint, s32 lMask, s32 lMode);  // id 2442
bool AI_fn_bNavPointInAnyShape(const MTH_st_Vector3* pPoint, s32 lMask);                     // id 2762
NAV_st_NavShape* AI_fn_pNavNearestShape(const MTH_st_Vector3* pPoint, s32 lMask);             // id 2757
// Id 2751: as 2757, with the nearest point of that edge into pOut.
NAV_st_NavShape* AI_fn_pNavNearestShapePoint(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, s32 lMask);
void AI_fn_vNavClosestPointOnArea(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, NAV_st_NavShape* pShape);  // 2776
// Id 2758: the point projected on the shape's nearest outline edge, moved
// 0.0001 along the edge's interpolated vertex normal, z clamped to the
// outline's height range.
void AI_fn_vNavPointInsideEdge(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, NAV_st_NavShape* pShape);
// Id 2761: a point nearer than the distance to the nearest shape edge is
// moved along the edge's normal to the distance (or half way to the outline
// it would cross); a farther one stays.
void AI_fn_vNavPushFromEdge(MTH_st_Vector3* pOut, const MTH_st_Vector3* pPoint, f32 fDistance, s32 lMask);
// Id 2449: with edge flags 0 the 2-D distance to the shape's outline, else
// to the nearest outline edge whose flag word shares a bit with them;
// 3.4028235e38 without a shape or such an edge.
f32 AI_fn_fNavDistanceToShape(NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, s32 lEdgeFlags);

// ---- Vertices and edges
s32 AI_fn_lNavPrevVertex(NAV_st_NavShape* pShape, s32 lNodeId, s32 lVertex);  // id 2444
s32 AI_fn_lNavNextVertex(NAV_st_NavShape* pShape, s32 lNodeId, s32 lVertex);  // id 2445
void AI_fn_vNavGetVertex(MTH_st_Vector3* pOut, NAV_st_NavShape* pShape, s32 lNodeId, s32 lVertex);  // id 2415
// Id 2448: the outline edge nearest the point in 2-D within the distance,
// pushed as {found, node id, start vertex, start, end vertex, end} (only
// "found" meaningful when 0); answers 40.
s32 AI_fn_lNavNearestEdge(NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, f32 fDistance);

// Id 2447: for every shape searched, its outline vertices at the point (in
// x and y), an array of 24-byte {shape, node id, vertex, position}.
AI_st_ArrayHandle AI_fn_hNavShapesAtVertex(const MTH_st_Vector3* pPoint, s32 lIgnored, s32 lMask);
// Id 2750: the node's edge lies on a seam shared with another graph (one of
// the graph's links holds both its vertices).
bool AI_fn_bNavEdgeHasLink(NAV_st_NavShape* pShape, s32 lNodeId, s32 lEdge);
// Id 2419: for an edge on a seam pushes {the shape on the other side, its
// node id, the vertex of that side's edge starting where this one ends (-1
// when none lies there), that vertex's position} and answers 24; else
// pushes nothing (a null address while the AI module is loaded), answers 0.
s32 AI_fn_lNavGetEdgeLink(s32 lIgnored, NAV_st_NavShape* pShape, s32 lNodeId, s32 lEdge);
// Id 2440: the silhouette edges of the current shape's outline seen from
// the point (the edge-list query's point; the side its mode's low byte), an
// array of 36-byte {node id, start vertex, start, end vertex, end}; empty
// without a current shape.
AI_st_ArrayHandle AI_fn_hNavGetOutlineEdges(const MTH_st_Vector3* pPoint, u32 ulMode);
// Id 2441: the region of the current shape's outline seen from the current
// object within the radius into the bounds buffer (a GEO_st_VisibleRegion),
// its points into the points buffer and its count, then 0, into the counts.
void AI_fn_vNavGetArcOutline(GEO_st_VisibleRegion* pBounds, f32 fRadius, MTH_st_Vector3* pPoints,
                             u16 (*puwOutCounts)[2]);

// ---- Routes
// Id 2446: describes the edge between vertices A and B of the node (the
// shape's ring-edge record, 13 words; its first byte 0 for an invalid id or
// vertex), pushes it and answers 52.
s32 AI_fn_lNavFindPathOnNode(NAV_st_NavShape* pShape, s32 lNodeId, u32 ulVertexA, u32 ulVertexB);
// Id 2417: the segment's first crossing of the shape's outline, pushed as
// 17 words {1, crossing, node id, first vertex, its position, second vertex,
// its position, the edge record's vertex and ring id, its normal}; word 0 is
// 0 without a shape or a crossing. Answers 68.
s32 AI_fn_lNavSegmentCrossing(NAV_st_NavShape* pShape, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo);
// Id 2418: the length of a route from the point to the vertex of the node of
// shape B; -1 for an invalid node id or vertex. From another shape A the
// route enters B by the link shapes standing on B's graph: the link end
// standing on A is reached straight, the link followed corner by corner,
// the shortest such way kept (-1 when there is none). Then the straight
// 3-D distance to the vertex, plus, when the way crosses the outline away
// from the vertex, the shorter way around the crossed ring to it.
f32 AI_fn_fNavRouteLength(NAV_st_NavShape* pShapeA, const MTH_st_Vector3* pPoint, NAV_st_NavShape* pShapeB, s32 lNodeId,
                          u32 ulVertex);

// ---- Obstacle circles ((x, y, radius) cells)
ENG_st_ObstacleCircle* AI_fn_pNavAddCircle(const MTH_st_Vector3* pCircle);  // id 2796
void AI_fn_vNavPushOutOfCircles(MTH_st_Vector3* pCircle);                  // id 2797
// Id 2798: the way round the circles met by a circle of radius from.z moving
// from (from.x, from.y) to (to.x, to.y), framed by both ends with mode 1: an
// array of (x, y, 0) vectors; -1 when it is empty or there is no set.
AI_st_ArrayHandle AI_fn_hNavCirclesOnSegment(const MTH_st_Vector3* pFrom, const f32 (*pTo)[3], s32 lMode);
