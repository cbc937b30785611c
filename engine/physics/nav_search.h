#pragma once
// Path requests and the budgeted best-first search over path locations: free
// points in a graph's area, link points at the sides of sub-shapes, and
// passages through object-borne link shapes. PathfindSynchro starts requests;
// the frame task Pathfind advances them a few steps per agent within the
// frame's allowance, the AI-pass-done byte and the 0.04 s limit.
#include "engine/physics/nav_records.h"

#include <mutex>

constexpr u32 NAV_C_ulDefaultSteps = 10;
constexpr f64 NAV_C_dSearchTimeLimit = 0.04;
constexpr f32 NAV_C_fGoalTolerance = 1e-4f;

// Where requests find the shapes under or near their points: by default the
// current world's shapes whose kind is in the walk mask. The nearest-edge
// finder moves the point the inset inside the edge it finds and answers null
// when it cannot.
struct NAV_st_ShapeFinder {
    NAV_st_NavShape* (*m_pfnAtPoint)(const MTH_st_Vector3* pPoint, u16 uwWalkMask);
    NAV_st_NavShape* (*m_pfnNearestEdge)(MTH_st_Vector3* pPoint, u16 uwWalkMask, f32 fInset);
};
// Null restores the default.
void NAV_fn_vSetShapeFinder(const NAV_st_ShapeFinder* pFinder);

// The time limit reads seconds since the start of the frame through this
// counter (by default the frame clock's start counter and the performance
// counter); null restores the default.
using NAV_tdpfn_dFrameSeconds = f64 (*)();
void NAV_fn_vSetSearchClock(NAV_tdpfn_dFrameSeconds pfnSeconds);

// ---- Requests
// The path-finding task runs beside the AI pass, which releases requests
// (a path taken, an object detached) and registers and drops blocks. Whoever
// frees, replaces or steps a block's request, or changes the block list,
// holds this lock; the task holds it only while it steps one block, and
// takes a block up again only when it is still listed with the same request.
// Recursive: the public calls that take it call one another.
std::recursive_mutex& NAV_fn_roRequestLock();
void NAV_fn_vStartPathRequest(const MTH_st_Vector3* pStart, NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pGoal);
void NAV_fn_vInitPathRequest(NAV_st_PathRequest* pRequest);
void NAV_fn_vBeginSearch(NAV_st_PathRequest* pRequest, const NAV_st_PathLocation* pStart, const NAV_st_PathGoal* pGoal);
void NAV_fn_vFreeSearchArrays(NAV_st_PathRequest* pRequest);
// Frees the block's request and path; the step counter goes to 0.
void NAV_fn_vFreePathRequest(NAV_st_NavBlock* pBlock);

// ---- States
u32 NAV_fn_lGetPathState(const NAV_st_NavBlock* pBlock);
void NAV_fn_vUpdatePathState(NAV_st_NavBlock* pBlock);
bool NAV_fn_bIsSearching(const NAV_st_NavBlock* pBlock);

// ---- Search
// Up to the block's budget of steps; the number of steps that left the
// search running. A found path is copied into the block.
u32 NAV_fn_lRunSearch(NAV_st_NavBlock* pBlock);
void NAV_fn_vSearchStep(NAV_st_PathRequest* pRequest);
void NAV_fn_vAddSuccessor(NAV_st_PathRequest* pRequest, const NAV_st_PathLocation* pCandidate);
bool NAV_fn_bSameLocation(const NAV_st_PathLocation* pA, const NAV_st_PathLocation* pB);
u16 NAV_fn_uwFindNode(const NAV_st_PathRequest* pRequest, const NAV_st_PathLocation* pLocation);
// The exit point of a passage, the position otherwise; the graph likewise.
const MTH_st_Vector3* NAV_fn_pGetLocationPosition(const NAV_st_PathLocation* pLocation, NAV_st_NavGraph** ppGraph);
// A passage entered from the object at the entry point; false when its far
// end stands on no shape (it has no exit graph then).
bool NAV_fn_bMakePassageLocation(NAV_st_PathLocation* pOut, GAO_st_GameObject* pEntryObject,
                                 const MTH_st_Vector3* pEntryPoint, const NAV_st_NavShape* pLinkShape);
bool NAV_fn_bSearchTimeExceeded(NAV_st_PathRequest* pRequest);
// Sort order of pending blocks: negative when a comes first.
s32 NAV_fn_lComparePathRequests(const NAV_st_NavBlock* pA, const NAV_st_NavBlock* pB);
