#pragma once
// The path queue: AI code queues path requests and navigation code queues
// graph changes while Pathfind may be searching; PathfindSynchro, before the
// AI pass and Pathfind, starts the requests and applies the changes. Found
// paths become the block's path points, which the path-point query describes.
#include "engine/physics/nav_records.h"

// The queue; null while none exists.
NAV_st_PathQueue* NAV_fn_pstGetPathQueue();
// Made by the engine initialisation (both counts 0), freed by its close.
void NAV_fn_vCreatePathQueue();
void NAV_fn_vFreePathQueue();
// Empties both queues and the pending link jobs; the AI-pass-done byte stays.
void NAV_fn_vResetPathQueue();
// End of the AI task: Pathfind stops for the frame.
void NAV_fn_vSetPathQueueAIDone();

// Queues a path request for the block; a full queue refuses it (logged).
bool NAV_fn_bQueuePathRequest(NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pGoal);
// Queues the graph for a change unless it is queued; a full queue refuses it (logged).
void NAV_fn_vQueueGraphChange(NAV_st_NavGraph* pGraph);
// The obstacle change of one graph: engine/physics/nav_obstacle.h.

// Pending link jobs, oldest first.
ENG_st_Array* NAV_fn_pstGetLinkJobs();
void NAV_fn_vProcessOldestLinkJob();

// ---- Paths
void NAV_fn_vBuildPath(NAV_st_PathRequest* pRequest, ENG_st_Array* pPath);
u16 NAV_fn_uwCountPathLocations(const NAV_st_PathRequest* pRequest);
void NAV_fn_vCollectPathLocations(const NAV_st_PathRequest* pRequest, ENG_st_Array* pLocations);
// Fills the shared record for path point lIndex of the block; 52 (its size).
s32 NAV_fn_lDescribePathPoint(const NAV_st_NavBlock* pBlock, s32 lIndex);
const NAV_st_PathPointInfo* NAV_fn_pstGetPathPointInfo();
// Takes the path's positions into pPositions (MTH_st_Vector3) and drops the
// request and path. Refused while the request is searching, since Pathfind
// may be stepping it: nothing is taken or freed then.
bool NAV_fn_bTakePath(NAV_st_NavBlock* pBlock, ENG_st_Array* pPositions);
