/*
 * Gathers path requests and graph changes in one heap-allocated queue, hands them to the searches
 * in a single synchronisation step, and turns finished searches into path points. The queue must
 * be created before anything is queued; without it the queueing calls do nothing. The
 * synchronisation task drains both lists and clears the AI-done byte. A finished search is read
 * back through its parent links into locations, which are then expanded into the points that can
 * be described or taken. Link jobs sit in a separate array that exists independently of the queue.
 */
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_shape.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/physics/nav_block.h"
#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_obstacle.h"
#include "engine/physics/nav_search.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

NAV_st_PathQueue* g_pstQueue = nullptr;
ENG_st_Array g_stLinkJobs;  // NAV_st_LinkJob
NAV_st_PathPointInfo g_stInfo;

}  // namespace

// ---------------------------------------------------------------------------
// The queue.

NAV_st_PathQueue* NAV_fn_pstGetPathQueue()
{
    return g_pstQueue;
}

// A second call keeps the existing queue. When the allocation fails the pointer stays null, which
// the queueing, reset and synchronisation functions check for.
void NAV_fn_vCreatePathQueue()
{
    if (g_pstQueue)
        return;
    void* p = ENG_fn_pAlignedAlloc16(sizeof(NAV_st_PathQueue));
    if (!p)
        return;
    std::memset(p, 0, sizeof(NAV_st_PathQueue));
    // The aligned block is raw memory, so the object has to be constructed in place before its
    // atomic byte may be used.
    g_pstQueue = new (p) NAV_st_PathQueue{};
}

void NAV_fn_vFreePathQueue()
{
    if (!g_pstQueue)
        return;
    g_pstQueue->m_ulRequestCount = 0;
    g_pstQueue->m_ulChangeCount = 0;
    // Placement construction needs an explicit destructor call, and it must come before the
    // storage is released.
    g_pstQueue->~NAV_st_PathQueue();
    ENG_fn_vAlignedFree16(g_pstQueue);
    g_pstQueue = nullptr;
}

void NAV_fn_vResetPathQueue()
{
    if (g_pstQueue) {
        g_pstQueue->m_ulRequestCount = 0;
        g_pstQueue->m_ulChangeCount = 0;
    }
    // Pending link jobs are dropped even when no queue exists, since their array is not part of
    // it.
    g_stLinkJobs.m_ulCount = 0;
}

void NAV_fn_vSetPathQueueAIDone()
{
    // The release order makes the AI task's earlier writes visible to a thread that reads this
    // byte with acquire order.
    if (g_pstQueue)
        g_pstQueue->m_ucAIPassDone.store(1, std::memory_order_release);
}

// Both positions are read without a null check, so the caller must pass valid vectors. They are
// stored by value, but the block is stored as a pointer and must stay alive until the
// synchronisation task has run.
bool NAV_fn_bQueuePathRequest(NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pGoal)
{
    if (!g_pstQueue || !pBlock)
        return false;
    if (g_pstQueue->m_ulRequestCount >= NAV_C_ulQueueCapacity) {
        Trov::LogF(Trov::LogWarning, "kova: path request refused: %u requests already queued this frame\n",
                   NAV_C_ulQueueCapacity);
        return false;
    }
    g_pstQueue->m_astRequests[g_pstQueue->m_ulRequestCount++] = NAV_st_QueuedRequest{pBlock, *pStart, *pGoal};
    return true;
}

void NAV_fn_vQueueGraphChange(NAV_st_NavGraph* pGraph)
{
    // The flag on the graph keeps it from entering the list twice, without searching the list.
    if (!g_pstQueue || !pGraph || pGraph->m_ucChangeQueued)
        return;
    if (g_pstQueue->m_ulChangeCount >= NAV_C_ulQueueCapacity) {
        Trov::LogF(Trov::LogWarning, "kova: graph change refused: %u changes already queued this frame\n",
                   NAV_C_ulQueueCapacity);
        return;
    }
    g_pstQueue->m_apstChanges[g_pstQueue->m_ulChangeCount++] = pGraph;
    // Set only once the graph is stored, so a graph refused by a full queue can be queued again
    // later.
    pGraph->m_ucChangeQueued = 1;
}

ENG_st_Array* NAV_fn_pstGetLinkJobs()
{
    return &g_stLinkJobs;
}

void NAV_fn_vProcessOldestLinkJob()
{
    if (g_stLinkJobs.m_ulCount == 0)
        return;
    auto* jobs = Data<NAV_st_LinkJob>(g_stLinkJobs);
    // The job is copied out first, so the pointer passed on does not point into the shared array.
    const NAV_st_LinkJob job = jobs[0];
    NAV_fn_vProcessLinkJob(job.m_pstGraph, &job);
    // Processing adds no job, so the queue still starts with this one.
    jobs = Data<NAV_st_LinkJob>(g_stLinkJobs);
    // Source and destination overlap, which memmove allows. With 3 jobs, 2 records move down one
    // place; with 1 job, nothing moves.
    std::memmove(&jobs[0], &jobs[1], (g_stLinkJobs.m_ulCount - 1) * sizeof(NAV_st_LinkJob));
    --g_stLinkJobs.m_ulCount;
}

// The order matters: entry changes, then new requests, then graph changes. The change list is
// walked twice, so its count may be cleared only after the second walk.
void NAV_fn_vTaskPathfindSynchro()
{
    NAV_st_PathQueue* q = g_pstQueue;
    if (!q)
        return;
    // Obstacle entries switched since the last run go in first, while no
    // search reads them.
    for (u32 i = 0; i < q->m_ulChangeCount; ++i)
        NAV_fn_vApplyEntryChanges(q->m_apstChanges[i]);
    for (u32 i = 0; i < q->m_ulRequestCount; ++i) {
        const NAV_st_QueuedRequest& r = q->m_astRequests[i];
        NAV_fn_vStartPathRequest(&r.m_stStart, r.m_pstBlock, &r.m_stGoal);
    }
    q->m_ulRequestCount = 0;
    for (u32 i = 0; i < q->m_ulChangeCount; ++i)
        NAV_fn_vApplyGraphChanges(q->m_apstChanges[i]);
    q->m_ulChangeCount = 0;
    q->m_ucAIPassDone.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Paths.

u16 NAV_fn_uwCountPathLocations(const NAV_st_PathRequest* pRequest)
{
    const auto* n = Data<NAV_st_SearchNode>(pRequest->m_stNodes);
    u16 count = 0;
    // Follows parent links from the result node back to the start. An index outside the node array
    // ends the walk, and the cap on the count ends a chain that loops and keeps the 16-bit counter
    // from wrapping.
    for (u16 i = pRequest->m_uwResultNode; i != NAV_C_uwNone && i < pRequest->m_stNodes.m_ulCount && count < NAV_C_uwNone;
         i = n[i].m_uwParent)
        ++count;
    return count;
}

void NAV_fn_vCollectPathLocations(const NAV_st_PathRequest* pRequest, ENG_st_Array* pLocations)
{
    const u16 count = NAV_fn_uwCountPathLocations(pRequest);
    if (count == 0 || !ENG_fn_bArrayResize(pLocations, sizeof(NAV_st_PathLocation), count))
        return;
    const auto* n = Data<NAV_st_SearchNode>(pRequest->m_stNodes);
    auto* out = Data<NAV_st_PathLocation>(*pLocations);
    u16 i = pRequest->m_uwResultNode;
    // The chain runs from goal to start, so the array is filled from its end. For a result node 7
    // with parent 3, whose parent is 0, the count is 3 and nodes 7, 3 and 0 go to slots 2, 1 and
    // 0.
    for (u32 k = count; k-- > 0; i = n[i].m_uwParent)
        out[k] = n[i].m_stLocation;
    pLocations->m_ulCount = count;
}

namespace {

NAV_st_PathPoint* Append(ENG_st_Array* pPath)
{
    auto* p = static_cast<NAV_st_PathPoint*>(ENG_fn_pArrayPushRaw(pPath, sizeof(NAV_st_PathPoint)));
    if (p)
        *p = NAV_st_PathPoint{};
    return p;
}

// Adds one point for each non-null item of the passage, in the direction of travel.
void AppendPassage(ENG_st_Array* pPath, const NAV_st_PathLocation& L)
{
    const NAV_st_NavShape* link = NAV_fn_pGetActiveLinkShape(L.m_pstPassageObject);
    if (!link)
        return;
    auto** subs = Data<NAV_st_SubShape*>(link->m_stSubShapes);
    const u32 n = link->m_stSubShapes.m_ulCount;
    // The path enters at the first item if that item's target is the passage object; otherwise the
    // items are walked from the last. With 4 items the reverse order is 3, 2, 1, 0.
    const bool forward = subs[0] && subs[0]->m_pstTarget == L.m_pstPassageObject;
    for (u32 k = 0; k < n; ++k) {
        const u32 i = forward ? k : n - 1 - k;
        if (!subs[i])
            continue;
        NAV_st_PathPoint* p = Append(pPath);
        if (!p)
            return;
        p->m_ulKind = NAV_C_ulPointPassageItem;
        p->m_stPosition = NAV_fn_stObjectPosition(subs[i]->m_pstTarget);
        p->m_pstSubShape = subs[i];
        // Keeps the position in the array, not the order of travel, so that comparing two
        // neighbouring points later shows the direction.
        p->m_uwItemIndex = static_cast<u16>(i);
    }
}

}  // namespace

// Appends to pPath without emptying it. Links that belong to no ring are first downgraded to plain
// points, then each location is written out; one passage may give several points.
void NAV_fn_vBuildPath(NAV_st_PathRequest* pRequest, ENG_st_Array* pPath)
{
    ENG_st_Array locations{};
    NAV_fn_vCollectPathLocations(pRequest, &locations);
    auto* L = Data<NAV_st_PathLocation>(locations);
    for (u32 i = 1; i < locations.m_ulCount; ++i) {
        if (L[i].m_ulKind != NAV_C_ulLocationLink)
            continue;
        NAV_st_Run run;
        NAV_fn_vFindRun(&run, L[i].m_pstGraph->m_pstOutline, L[i].m_ulLinkIndex);
        // A graph's own sub-shape has no outline vertex to describe it by.
        if (run.m_uwRing == NAV_C_uwNone)
            L[i].m_ulKind = NAV_C_ulLocationPoint;
    }
    for (u32 i = 0; i < locations.m_ulCount; ++i) {
        if (L[i].m_ulKind == NAV_C_ulLocationPassage && i > 0) {
            AppendPassage(pPath, L[i]);
            continue;
        }
        NAV_st_PathPoint* p = Append(pPath);
        // Leaves the loop instead of returning, so the temporary locations are still freed.
        if (!p)
            break;
        p->m_stPosition = L[i].m_stPosition;
        // The start is written as a plain point whatever its kind, but unlike later plain points
        // it carries its graph's first shape.
        if (i == 0) {
            p->m_ulKind = NAV_C_ulPointPlain;
            p->m_pstShape = NAV_fn_pGetFirstShape(L[i].m_pstGraph);
        } else if (L[i].m_ulKind == NAV_C_ulLocationLink) {
            p->m_ulKind = NAV_C_ulPointLink;
            p->m_pstShape = NAV_fn_pGetFirstShape(L[i].m_pstGraph);
            p->m_ulLinkIndex = L[i].m_ulLinkIndex;
        } else {
            p->m_ulKind = NAV_C_ulPointPlain;
        }
    }
    ENG_fn_vArrayFree(&locations);
}

const NAV_st_PathPointInfo* NAV_fn_pstGetPathPointInfo()
{
    return &g_stInfo;
}

namespace {

GAO_st_GameObject* ObstacleObject(const NAV_st_NavGraph* g, u32 ulEntry)
{
    if (ulEntry >= g->m_stObstacleEntries.m_ulCount)
        return nullptr;
    return Trov::CellToPointer<GAO_st_GameObject>(Data<NAV_st_ObstacleEntry>(g->m_stObstacleEntries)[ulEntry].m_ulObject);
}

// Rings are numbered with the graph's shapes first and its obstacle entries after them, so a ring
// past the shapes has no shape here.
NAV_st_NavShape* RingShape(const NAV_st_NavGraph* g, u32 ulRing)
{
    return ulRing < g->m_stShapes.m_ulCount ? Data<NAV_st_NavShape*>(g->m_stShapes)[ulRing] : nullptr;
}

// Turns the direction a quarter turn to the left: (2, 0) becomes (0, 2) before it is normalised.
void NormalOf(const V& d, V* pOut)
{
    const V n{-d.y, d.x, 0.0f};
    NAV_fn_vNormalizeXY(&n, pOut);
    pOut->z = 0.0f;
}

}  // namespace

// The result is the record's size even for a bad index, so callers must check the valid byte. Each
// call overwrites the same shared record.
s32 NAV_fn_lDescribePathPoint(const NAV_st_NavBlock* pBlock, s32 lIndex)
{
    NAV_st_PathPointInfo& R = g_stInfo;
    const u32 count = pBlock->m_stPath.m_ulCount;
    if (lIndex < 0 || static_cast<u32>(lIndex) >= count) {
        R.m_ucValid = 0;
        return sizeof(R);
    }
    const auto* path = Data<NAV_st_PathPoint>(pBlock->m_stPath);
    const NAV_st_PathPoint& P = path[lIndex];
    R.m_ucValid = 1;
    R.m_ucIsLink = P.m_ulKind == NAV_C_ulPointLink;
    R.m_ulShape = Trov::PointerToCell(P.m_pstShape);
    const NAV_st_NavGraph* G = nullptr;
    NAV_st_Run run{};
    if (P.m_ulKind == NAV_C_ulPointLink) {
        G = P.m_pstShape ? NAV_fn_pGetShapeGraph(P.m_pstShape) : nullptr;
        if (!G) {
            R.m_ucIsLink = 0;
            return sizeof(R);
        }
        NAV_fn_vFindRun(&run, G->m_pstOutline, P.m_ulLinkIndex);
        const u32 shapes = G->m_stShapes.m_ulCount;
        const u32 k = run.m_uwRing;
        // A ring of a shape is reported by its number, a ring of an obstacle by the cell of its
        // object. With 3 shapes, ring 5 is obstacle entry 2.
        R.m_ulRingOwner = (k == 0 || k < shapes) ? k : Trov::PointerToCell(ObstacleObject(G, k - shapes));
        // The corner counts from the ring's first vertex: vertex 12 in a ring that starts at 9 is
        // corner 3.
        R.m_uwCorner = static_cast<u16>(P.m_ulLinkIndex - run.m_uwFirst);
        if (k < shapes) {
            const NAV_st_NavShape* s = RingShape(G, k);
            if (!s) {
                R.m_ucIsLink = 0;
                return sizeof(R);
            }
            R.m_uwArea = s->m_uwAreaId;
        } else {
            GAO_st_GameObject* o = ObstacleObject(G, k - shapes);
            const NAV_st_NavBlock* b =
                (o && (o->m_ulIdentityFlags & GAO_C_ulExtended) && o->m_pstExtended) ? o->m_pstExtended->m_pstNavBlock : nullptr;
            R.m_uwArea = b ? b->m_aucClass[0] : 0;
        }
    }
    // Cleared before the early returns below, so an answer about the next point cannot linger from
    // an earlier call.
    R.m_ucNextKnown = 0;
    R.m_ucPortal = 0;
    if (static_cast<u32>(lIndex) + 1 >= count || path[lIndex + 1].m_ulKind != P.m_ulKind)
        return sizeof(R);
    const NAV_st_PathPoint& Q = path[lIndex + 1];
    if (P.m_ulKind == NAV_C_ulPointPassageItem) {
        const NAV_st_SubShape* sp = P.m_pstSubShape;
        const NAV_st_SubShape* sq = Q.m_pstSubShape;
        const NAV_st_NavShape* lp = NAV_fn_pGetActiveLinkShape(sp ? sp->m_pstTarget : nullptr);
        const NAV_st_NavShape* lq = NAV_fn_pGetActiveLinkShape(sq ? sq->m_pstTarget : nullptr);
        if (sp && sq && lp && lp == lq) {
            R.m_ucNextKnown = 1;
            // The state comes from the item with the lower index, so both directions read the same
            // one: 2 to 3 and 3 to 2 both use item 2.
            R.m_uwCornerState = Q.m_uwItemIndex > P.m_uwItemIndex ? sp->m_uwState : sq->m_uwState;
        }
        return sizeof(R);
    }
    if (P.m_ulKind != NAV_C_ulPointLink || !G)
        return sizeof(R);
    const NAV_st_SubShape* S1 = NAV_fn_pGetLink(G, P.m_ulLinkIndex);
    const NAV_st_SubShape* S2 = NAV_fn_pGetLink(G, Q.m_ulLinkIndex);
    NAV_st_RingNeighbours nb;
    NAV_fn_vFindRingNeighbours(&nb, G->m_pstOutline, P.m_ulLinkIndex);
    const V* v = Data<V>(G->m_pstOutline->m_stPoints);
    const u32 vertices = G->m_pstOutline->m_stPoints.m_ulCount;
    if (nb.m_uwRing != NAV_C_uwNone && P.m_ulLinkIndex < vertices && Q.m_ulLinkIndex < vertices) {
        const V& vp = v[P.m_ulLinkIndex];
        const V& vq = v[Q.m_ulLinkIndex];
        if (Q.m_ulLinkIndex == nb.m_uwPrevious) {
            // The difference is taken along the ring's own order even though the path runs against
            // it, so the normal points to the same side as in the forward case.
            NormalOf(V{vp.x - vq.x, vp.y - vq.y, 0.0f}, &R.m_stEdgeNormal);
            if (S2 && S1) {
                R.m_ucNextKnown = 1;
                R.m_uwCornerState = S1->m_uwState;
            }
        } else if (Q.m_ulLinkIndex == nb.m_uwNext) {
            NormalOf(V{vq.x - vp.x, vq.y - vp.y, 0.0f}, &R.m_stEdgeNormal);
            if (S1) {
                R.m_ucNextKnown = 1;
                R.m_uwCornerState = S1->m_uwState;
            }
        }
    }
    if (!S1 || !S2)
        return sizeof(R);
    // The portal is looked up from this point's side first; the next point's corner is tried only
    // when this one has no corner id. Either way the reference must lead to the other point's
    // target.
    if (S1->m_uwCornerId != NAV_C_uwNone) {
        const NAV_st_PortalReference* ref = NAV_fn_pstGetShapeLink(RingShape(G, run.m_uwRing), S1->m_uwCornerId);
        if (ref && ref->m_pstSecond == S2->m_pstTarget) {
            R.m_ucPortal = 1;
            R.m_ucPortalThisSide = 1;
            R.m_uwPortalValue = ref->m_uwValue;
        }
    } else if (S2->m_uwCornerId != NAV_C_uwNone) {
        NAV_st_Run runQ;
        NAV_fn_vFindRun(&runQ, G->m_pstOutline, Q.m_ulLinkIndex);
        const NAV_st_PortalReference* ref = NAV_fn_pstGetShapeLink(RingShape(G, runQ.m_uwRing), S2->m_uwCornerId);
        if (ref && ref->m_pstSecond == S1->m_pstTarget) {
            R.m_ucPortal = 1;
            R.m_ucPortalThisSide = 0;
            R.m_uwPortalValue = ref->m_uwValue;
        }
    }
    return sizeof(R);
}

bool NAV_fn_bTakePath(NAV_st_NavBlock* pBlock, ENG_st_Array* pPositions)
{
    // Held to the end, so the check for a running search and the freeing of the request happen
    // under one lock.
    std::lock_guard<std::recursive_mutex> guard(NAV_fn_roRequestLock());
    if (NAV_fn_bIsSearching(pBlock))
        return false;
    pPositions->m_ulCount = 0;
    const auto* path = Data<NAV_st_PathPoint>(pBlock->m_stPath);
    // A failed push returns before anything is freed, so the block keeps its request and path
    // while pPositions holds only the positions copied so far.
    for (u32 i = 0; i < pBlock->m_stPath.m_ulCount; ++i)
        if (!ENG_fn_pArrayPush(pPositions, sizeof(V), &path[i].m_stPosition))
            return false;
    NAV_fn_vFreePathRequest(pBlock);
    pBlock->m_ulPathState = NAV_C_ulPathIdle;
    return true;
}
