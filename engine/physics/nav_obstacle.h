#pragma once
// Obstacles: the footprint an obstacle object cuts into the navigation
// graphs it stands on, made from one of its zones.
#include "engine/physics/nav_records.h"
#include "engine/foundation/mth_types.h"

struct COL_st_Zone;

// The footprint of a zone: one ring at the zone's bottom with outward corner
// normals and height range (-0.5, max(top, 0.1)) for a box given by its
// minimum and maximum (kind 3) or an oriented box (kind 4); an empty polygon
// with height range (-0.5, 0.1) for any other kind. False only when memory
// runs out.
bool NAV_fn_bBuildShapePolygon(NAV_st_NavPolygon* pPolygon, const COL_st_Zone* pZone);
// How far an obstacle reaches around its position: the largest side of a
// box zone, the largest half size of an oriented box, 0 for other kinds.
f32 NAV_fn_fGetZoneExtent(const COL_st_Zone* pZone);

// ---- Graph changes: the obstacle entries cut into a graph at PathfindSynchro.
// Applies one queued change: the current outline gets one ring per active
// obstacle (clipped to the area) on top of the own rings, whose rays are cut
// short by them; a separate region set is built with the obstacles as holes;
// links that obstacles block are disabled and the new corners queued as
// link jobs. Without active obstacles the graph returns to its own outline
// and regions.
void NAV_fn_vApplyGraphChanges(NAV_st_NavGraph* pGraph);
// Appends the footprint, placed by the matrix, to the outline as one ring
// clipped to the outline's area (its obstacle rings in force as holes);
// false when it cannot be placed.
bool NAV_fn_bAddObstacleRing(NAV_st_NavPolygon* pOutline, const NAV_st_NavPolygon* pFootprint, const MTH_st_Matrix* pMatrix);
// The part of the ring (a one-ring polygon) inside the outline, from its
// vertex ulStart, the outline's boundary (0.01 inside) standing in where the
// ring leaves it; at most ulCapacity points. The point count, 0 on failure.
u32 NAV_fn_lClipObstacleRing(const NAV_st_NavPolygon* pOutline, const NAV_st_NavPolygon* pRing, MTH_st_Vector3* pOut,
                             u32 ulStart, u32 ulCapacity);
// Links of the graph's corners that cross an obstacle shape's footprint are
// disabled (alive 0).
void NAV_fn_vDisableBlockedLinks(NAV_st_NavGraph* pGraph, const NAV_st_NavShape* pObstacleShapes, u32 ulCount);
// Entry points and link jobs for the obstacle corners of the current regions
// that turn towards the area; the number of jobs queued.
u32 NAV_fn_ulQueueLinkJobs(NAV_st_NavGraph* pGraph, f32 fMinHeight, f32 fMaxHeight, NAV_st_NavGraph* pJobGraph);
// Links one new corner to the corners of its region that it sees, both ways,
// as links made for obstacles (dropped 1). A job whose region or corner
// changed since it was queued is skipped.
void NAV_fn_vProcessLinkJob(NAV_st_NavGraph* pGraph, const NAV_st_LinkJob* pJob);
// The obstacle corners and shapes of a graph: dropped with their polygons
// merged into the registered shapes (which get their base polygons back), or
// freed with the graph.
void NAV_fn_vDropObstacleShapes(NAV_st_NavGraph* pGraph);
void NAV_fn_vFreeObstacleShapes(NAV_st_NavGraph* pGraph);
