#pragma once
// Navigation objects: the per-frame update that keeps each agent on the
// shapes under it (its walk shape and the shapes of its tracked kinds), the
// exit edge it leaves a shape through, the graphs' event logs, and obstacles
// switched on and off: an obstacle's footprint is cut into the graphs of the
// shapes it stands in at the next PathfindSynchro.
#include "engine/physics/nav_records.h"

struct GAO_st_GameObject;

// Exit edges that name no outline edge.
constexpr u16 NAV_C_uwExitAbove = 0xFFFE;
constexpr u16 NAV_C_uwExitBelow = 0xFFFD;

// ---- The per-frame update
void NAV_fn_vUpdateNavObject(NAV_st_NavBlock* pBlock, GAO_st_GameObject* pObject, f32 fFrameTime);
// Still within the shape: its first corner object is valid, the point lies in
// that object's bounds box (when it has one) and in the shape's area.
bool NAV_fn_bStillOnShape(NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint);
// The shapes of the tracked kinds into the 16 slots, and the walk shape (the
// last one listed); *pbBlocked tells whether the point sits in its hole.
NAV_st_NavShape* NAV_fn_pFindTrackedShapes(NAV_st_NavBlock* pBlock, GAO_st_GameObject* pObject, const MTH_st_Vector3* pPoint,
                                           NAV_st_NavShape** ppSlots, bool* pbBlocked);
// The first walk shape whose area holds the point; else the last one holding
// it in a hole, with *pbBlocked set; null when none.
NAV_st_NavShape* NAV_fn_pFindWalkShape(GAO_st_GameObject* pObject, NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pPoint,
                                       bool* pbBlocked);
// The outline vertex of the edge crossed on the way from the block's last
// position to the point, the crossing into pOut; without a crossing
// NAV_C_uwExitAbove or NAV_C_uwExitBelow with the point where the way meets
// the height limit. pOut may be null.
u16 NAV_fn_uwGetExitEdge(NAV_st_NavShape* pShape, const NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pPoint,
                         MTH_st_Vector3* pOut);
// Unit 2-D normal of the previous shape's exit edge; (0, 0, 0) without a
// previous shape or when the exit edge names no outline edge. 1 when a
// normal was taken from an edge.
s32 NAV_fn_lGetExitEdgeNormal(const NAV_st_NavBlock* pBlock, MTH_st_Vector3* pOut);
// How many shape lookups the updates have made (they are the costly part of
// an update; an agent that stays put makes none).
u32 NAV_fn_ulShapeLookupCount();

// ---- Event logs of graphs
void NAV_fn_vLogObjectPresent(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject);
void NAV_fn_vLogObjectLeft(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject, u32 ulExitEdge);
void NAV_fn_vLogObjectEntered(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject);

// ---- Obstacles
// Switches the obstacle on or off. On: the footprint of the object's zone
// (built once) enters the graphs of the shapes (of a kind in the mask) whose
// objects it touches and whose bounds, grown by the zone's reach, hold its
// position; each graph is queued for change. Off: it leaves them again.
// The object when it was switched on, else null.
GAO_st_GameObject* NAV_fn_poSetObstacle(bool bOn, u32 ulZone, NAV_st_NavBlock* pBlock, GAO_st_GameObject* pObject,
                                        u32 ulKindMask);
// The footprint of zone ulZone of the object into the block; a zone that is
// missing or yields no ring leaves it without one. Tried once either way.
void NAV_fn_vBuildObstaclePolygon(GAO_st_GameObject* pObject, u32 ulZone, NAV_st_NavBlock* pBlock);
// The obstacle switched off (object released, taken out of the world, or
// leaving a graph's object list).
void NAV_fn_vClearObstacle(GAO_st_GameObject* pObject, NAV_st_NavBlock* pBlock);
