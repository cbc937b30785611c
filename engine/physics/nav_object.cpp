/*
 * Places an object on navigation shapes frame by frame and cuts it into their graphs as an
 * obstacle. Both jobs draw their candidates from the object's overlap list, narrow them by bounds
 * box, and then work on each shape's graph. The update checks the current shape first, searches
 * for another where needed, and records exits, log events and the object lists of the graphs.
 * Everything it remembers lives in the navigation block; the last position there has to stay the
 * old one until the exit edge has been worked out. Obstacle switching only queues graph changes
 * and notes the touched graphs in the block, so that switching off reaches the same ones.
 */
#include "engine/physics/nav_object.h"

#include <cmath>
#include <cstdint>

#include "engine/foundation/geo_polygon.h"
#include "engine/foundation/mth_vector.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_obstacle.h"
#include "engine/physics/nav_path_queue.h"
#include "engine/physics/nav_shape.h"
#include "engine/physics/phy_instances.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

// Tolerance for standing still. The comparison is with the position of the previous update, not
// with that of the last lookup.
constexpr f32 kMoved = 1e-6f;

// One update adds at most 2: one for checking the current shape, and one for either the tracked
// search or the walk search, which exclude each other.
u32 s_ulLookups = 0;

// The array storage is untyped, so the caller must name the element type that was really pushed.
template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

// The extended block may be read only when the identity flag is set; a null object also gives
// null.
GAO_st_ExtendedBlock* Ext(GAO_st_GameObject* o)
{
    return (o && (o->m_ulIdentityFlags & GAO_C_ulExtended)) ? o->m_pstExtended : nullptr;
}

// The navigation shape an object carries as the target of its first
// sub-shape (the floor object of an area), null when it carries none.
NAV_st_NavShape* CarriedShape(GAO_st_GameObject* r)
{
    if (!r || r->m_ucKind != GAO_C_ucKindNavShapeOwner)
        return nullptr;
    GAO_st_ExtendedBlock* e = Ext(r);
    NAV_st_NavShape* s = e ? e->m_pstOwnNavShape : nullptr;
    // The link has to hold both ways: the shape must name this same object as its own, otherwise
    // the object does not count as its carrier.
    return s && NAV_fn_poGetShapeObject(s) == r ? s : nullptr;
}

// Inside the object's bounds box grown by the margin, bounds inclusive; an
// object without a box holds nothing.
bool InBounds(const GAO_st_GameObject* r, const V& p, f32 fMargin)
{
    if (!(r->m_ulIdentityFlags & GAO_C_ulBounds) || !r->m_pstBounds)
        return false;
    const GEO_st_Box& b = r->m_pstBounds->m_stWorldBox;
    return p.x >= b.m_stMin.x - fMargin && p.x <= b.m_stMax.x + fMargin && p.y >= b.m_stMin.y - fMargin &&
           p.y <= b.m_stMax.y + fMargin && p.z >= b.m_stMin.z - fMargin && p.z <= b.m_stMax.z + fMargin;
}

// Calls f(shape) for every object touching O that carries a shape and whose
// bounds, grown by the margin, hold the point.
template <class F>
void ForEachContactShape(GAO_st_GameObject* o, const V& p, f32 fMargin, F&& f)
{
    GAO_st_ExtendedBlock* e = Ext(o);
    if (!e || !e->m_ppOverlap)
        return;
    // The loop cannot be stopped from f: a return inside a callback only moves on to the next
    // object. The list is read live, so f must not change it.
    for (u32 i = 0; i < e->m_uwOverlapCount; ++i) {
        GAO_st_GameObject* r = e->m_ppOverlap[i];
        NAV_st_NavShape* s = CarriedShape(r);
        // CarriedShape answers null for a null object, so InBounds, which dereferences it, is
        // reached only with a real one.
        if (s && InBounds(r, p, fMargin))
            f(s);
    }
}

// Clearing the lowest set bit must leave nothing: 8 & 7 is 0, so 8 passes; 6 & 5 is 4, so 6 fails.
// Zero fails too.
bool SingleBit(u32 x)
{
    return x && !(x & (x - 1));
}

// The polygon's rings as the geometry module's set; false when the ring
// lengths do not cover its vertices.
bool AsSet(const NAV_st_NavPolygon* p, GEO_st_PolygonSet* pSet)
{
    u32 sum = 0;
    const u16* rings = Data<u16>(p->m_stRingLengths);
    for (u32 r = 0; r < p->m_stRingLengths.m_ulCount; ++r)
        sum += rings[r];
    // An empty polygon is refused as well, so callers never run the segment test on zero vertices.
    if (sum == 0 || sum != p->m_stPoints.m_ulCount)
        return false;
    *pSet = GEO_st_PolygonSet{};
    pSet->m_uwRingCount = static_cast<u16>(p->m_stRingLengths.m_ulCount);
    // The set borrows the polygon's arrays and is usable only while they are neither resized nor
    // freed.
    pSet->m_pVertices = Data<V>(p->m_stPoints);
    pSet->m_puwVertexCounts = const_cast<u16*>(rings);
    return true;
}

// Looks at the object only, whatever kind of event is stored.
bool Logged(const NAV_st_NavGraph* g, const GAO_st_GameObject* o)
{
    const auto* e = Data<NAV_st_GraphEvent>(g->m_stEvents);
    for (u32 i = 0; i < g->m_stEvents.m_ulCount; ++i)
        if (e[i].m_pstObject == o)
            return true;
    return false;
}

// An object has at most one entry in a log, and the first one wins: an entry event is dropped
// while a leaving event of the same object is still listed.
void Log(NAV_st_NavGraph* g, GAO_st_GameObject* o, u32 ulEvent, u32 ulExitEdge)
{
    if (!g || Logged(g, o))
        return;
    const NAV_st_GraphEvent e{ulEvent, o, ulExitEdge};
    ENG_fn_pArrayPush(&g->m_stEvents, sizeof(e), &e);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shape resolution.

bool NAV_fn_bStillOnShape(NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint)
{
    GAO_st_GameObject* o = NAV_fn_poGetShapeObject(pShape);
    if (!o || !GAO_fn_bIsValidObject(o))
        return false;
    // An object without a box goes straight on to the area test; InBounds alone would turn it
    // down.
    if ((o->m_ulIdentityFlags & GAO_C_ulBounds) && o->m_pstBounds && !InBounds(o, *pPoint, 0.0f))
        return false;
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape);
    return g && NAV_fn_bPointInArea(g, pPoint);
}

NAV_st_NavShape* NAV_fn_pFindTrackedShapes(NAV_st_NavBlock* pBlock, GAO_st_GameObject* pObject, const MTH_st_Vector3* pPoint,
                                           NAV_st_NavShape** ppSlots, bool* pbBlocked)
{
    for (u32 i = 0; i < 16; ++i)
        ppSlots[i] = nullptr;
    *pbBlocked = false;
    NAV_st_NavShape* pResult = nullptr;
    const u32 walk = pBlock->m_uwWalkMask, track = pBlock->m_uwTrackMask;
    ForEachContactShape(pObject, *pPoint, 0.0f, [&](NAV_st_NavShape* s) {
        const u32 kind = s->m_uwKind;
        if (!(kind & (walk | track)))
            return;
        const NAV_st_NavGraph* h = NAV_fn_pGetShapeGraph(s);
        if (!h || !NAV_fn_bPointInShape(h, pPoint))
            return;
        // Within the shape but not on its area means the point is in a hole. Such a shape still
        // fills its slot below.
        const bool inHole = !NAV_fn_bPointInArea(h, pPoint);
        if (kind & track) {
            // A slot stands for one kind: a shape of several kinds cannot be
            // told apart from the others and counts for nothing.
            if (!SingleBit(kind))
                return;
            // Exactly one bit of a 16-bit kind is set here, so the loop ends with an index from 0
            // to 15: kind 0x0008 gives slot 3. A later shape of the same kind replaces an earlier
            // one.
            u32 i = 0;
            while (!(kind & (1u << i)))
                ++i;
            ppSlots[i] = s;
        }
        // Flag and result are written together, so the flag describes the shape that is returned,
        // the last match.
        if (kind & walk) {
            *pbBlocked = inHole;
            pResult = s;
        }
    });
    return pResult;
}

NAV_st_NavShape* NAV_fn_pFindWalkShape(GAO_st_GameObject* pObject, NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pPoint,
                                       bool* pbBlocked)
{
    *pbBlocked = false;
    NAV_st_NavShape* pFound = nullptr;
    NAV_st_NavShape* pRemembered = nullptr;
    ForEachContactShape(pObject, *pPoint, 0.0f, [&](NAV_st_NavShape* s) {
        // Once a shape is found the remaining ones are passed over here, because the walk through
        // the contacts cannot be ended early.
        if (pFound || !(s->m_uwKind & pBlock->m_uwWalkMask))
            return;
        const NAV_st_NavGraph* h = NAV_fn_pGetShapeGraph(s);
        if (!h || !NAV_fn_bPointInShape(h, pPoint))
            return;
        if (NAV_fn_bPointInArea(h, pPoint)) {
            *pbBlocked = false;
            pFound = s;
            return;
        }
        *pbBlocked = true;
        // Kept only as a fallback: a later shape whose area holds the point wins and clears the
        // flag again.
        pRemembered = s;
    });
    return pFound ? pFound : pRemembered;
}

// Needs the block's last position from before the move, so it must run before the update
// overwrites it.
u16 NAV_fn_uwGetExitEdge(NAV_st_NavShape* pShape, const NAV_st_NavBlock* pBlock, const MTH_st_Vector3* pPoint,
                         MTH_st_Vector3* pOut)
{
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape);
    if (!g)
        return NAV_C_uwNone;
    const NAV_st_NavPolygon* outline = g->m_pstOutline;
    const V& from = pBlock->m_stLastPosition;
    GEO_st_PolygonSet set;
    if (AsSet(outline, &set)) {
        V x;
        u32 first = 0;
        if (GEO_fn_lSegmentPolygonsHit(&set, &from, pPoint, &x, &first, nullptr)) {
            if (pOut)
                *pOut = x;
            return static_cast<u16>(first);
        }
    }
    // No outline edge was crossed, so the way is taken to have left through a height limit;
    // whatever is not above the top counts as below.
    const bool above = pPoint->z > outline->m_fMaxHeight;
    const f32 plane = above ? outline->m_fMaxHeight : outline->m_fMinHeight;
    if (pOut) {
        const f32 dz = pPoint->z - from.z;
        // Share of the way at which the limit is reached: from z 0 to z 4 with the top at 2, t is
        // 0.5, the midpoint. Without a height change t is 1, which avoids dividing by zero and
        // takes the target's x and y.
        const f32 t = dz != 0.0f ? (plane - from.z) / dz : 1.0f;
        *pOut = V{from.x + t * (pPoint->x - from.x), from.y + t * (pPoint->y - from.y), plane};
    }
    return above ? NAV_C_uwExitAbove : NAV_C_uwExitBelow;
}

s32 NAV_fn_lGetExitEdgeNormal(const NAV_st_NavBlock* pBlock, MTH_st_Vector3* pOut)
{
    *pOut = V{0.0f, 0.0f, 0.0f};
    // Leaving through the top or bottom, or no recorded exit, crosses no edge.
    const u16 e = pBlock->m_uwExitEdge;
    if (!pBlock->m_pstPreviousShape || e == NAV_C_uwNone || e == NAV_C_uwExitAbove || e == NAV_C_uwExitBelow)
        return 0;
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pBlock->m_pstPreviousShape);
    if (!g)
        return 0;
    const NAV_st_NavPolygon* outline = g->m_pstOutline;
    NAV_st_RingNeighbours nb;
    NAV_fn_vFindRingNeighbours(&nb, outline, e);
    // The stored vertex and its successor are checked against the present outline before either is
    // used as an index.
    if (nb.m_uwRing == NAV_C_uwNone || e >= outline->m_stPoints.m_ulCount || nb.m_uwNext >= outline->m_stPoints.m_ulCount)
        return 0;
    const V* v = Data<V>(outline->m_stPoints);
    const f32 dx = v[nb.m_uwNext].x - v[e].x, dy = v[nb.m_uwNext].y - v[e].y;
    const f32 len = std::sqrt(dx * dx + dy * dy);
    // Two coinciding vertices give no direction; the zero vector set at the start stays as the
    // answer.
    if (len <= 0.0f)
        return 0;
    *pOut = V{dy / len, -dx / len, 0.0f};
    // The normal is the edge direction turned a quarter to its right: an edge from (0, 0) to (4,
    // 0) gives (0, -1, 0). That points outward on a counter-clockwise ring.
    return 1;
}

u32 NAV_fn_ulShapeLookupCount()
{
    return s_ulLookups;
}

// ---------------------------------------------------------------------------
// The per-frame update.

void NAV_fn_vUpdateNavObject(NAV_st_NavBlock* pBlock, GAO_st_GameObject* pObject, f32 fFrameTime)
{
    NAV_st_NavBlock& B = *pBlock;
    const V P = NAV_fn_stObjectPosition(pObject);
    NAV_st_NavShape* cur = B.m_pstCurrentShape;
    NAV_st_NavShape* next = cur;
    const bool activeObstacle = B.m_pstObstaclePolygon && B.m_ucObstacleState == 1;
    // An agent without a shape searches on every update, even at rest, and so does an active
    // obstacle. The others search only when forced or moved.
    const bool changed = (B.m_ulTag & NAV_C_ulTagForced) || activeObstacle || !cur ||
                         !MTH_fn_bVectorsNear(&P, &B.m_stLastPosition, kMoved);
    if (changed) {
        B.m_pstBlockedShape = nullptr;
        bool needWalk = true;
        if (cur) {
            ++s_ulLookups;
            needWalk = !NAV_fn_bStillOnShape(cur, &P);
        }
        bool blocked = false;
        if (B.m_uwTrackMask) {
            ++s_ulLookups;
            NAV_st_NavShape* slots[16];
            // With a track mask this search also yields the walk shape, which is why the separate
            // walk search below is then skipped.
            next = NAV_fn_pFindTrackedShapes(pBlock, pObject, &P, slots, &blocked);
            const bool justLoaded = (B.m_ulTag & NAV_C_ulTagJustLoaded) != 0;
            for (u32 i = 0; i < 16; ++i) {
                NAV_st_NavShape* old = B.m_apstKindSlots[i];
                B.m_apstKindSlots[i] = slots[i];
                if (slots[i] == old)
                    continue;
                // In the first update after loading, a differing slot is no real entry or exit, so
                // the object is logged as merely present.
                if (justLoaded)
                    NAV_fn_vLogObjectPresent(NAV_fn_pGetShapeGraph(slots[i]), pObject);
                else if (!slots[i])
                    NAV_fn_vLogObjectLeft(NAV_fn_pGetShapeGraph(old), pObject, NAV_fn_uwGetExitEdge(old, pBlock, &P, nullptr));
                else
                    NAV_fn_vLogObjectEntered(NAV_fn_pGetShapeGraph(slots[i]), pObject);
            }
        }
        if (needWalk) {
            // Only a shape that no longer holds the point gets here; its exit is measured from the
            // last position, which is still the old one.
            if (cur)
                B.m_uwExitEdge = NAV_fn_uwGetExitEdge(cur, pBlock, &P, &B.m_stExitPoint);
            if (!B.m_uwTrackMask) {
                ++s_ulLookups;
                next = NAV_fn_pFindWalkShape(pObject, pBlock, &P, &blocked);
            }
            // In a hole the agent counts as standing on no shape, while the shape around the hole
            // stays known as the blocked one.
            if (blocked) {
                B.m_pstBlockedShape = next;
                next = nullptr;
            }
        }
        B.m_ulTag &= ~NAV_C_ulTagForced;
    }
    if (next == cur) {
        // Time runs only after some shape has been left; an agent that never stood on one gathers
        // none.
        if (!cur && B.m_pstPreviousShape)
            B.m_fTimeOffShape += fFrameTime;
    } else {
        if (cur) {
            if (B.m_pstPreviousShape != cur) {
                // The old registration goes before the new one is made, so that the object is
                // listed as a previous object only with the shape the block names.
                if (B.m_pstPreviousShape)
                    NAV_fn_vSetShapeGraphPreviousObject(B.m_pstPreviousShape, pObject, false);
                B.m_pstPreviousShape = cur;
                NAV_fn_vSetShapeGraphPreviousObject(cur, pObject, true);
            }
            B.m_stPreviousPosition = B.m_stLastPosition;
            // The frame of leaving counts already: leaving and then two more frames off any shape,
            // at 0.02 each, give 0.06.
            B.m_fTimeOffShape = fFrameTime;
            NAV_fn_vSetShapeGraphObject(cur, pObject, false);
        }
        B.m_pstCurrentShape = next;
        if (next)
            NAV_fn_vSetShapeGraphObject(next, pObject, true);
    }
    // Must come last, since the exit edge and the previous position above both read the old value.
    B.m_stLastPosition = P;
    B.m_ulTag &= ~NAV_C_ulTagJustLoaded;
}

// ---------------------------------------------------------------------------
// Event logs.

void NAV_fn_vLogObjectPresent(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject)
{
    // Unlike leaving and entering, presence is logged without asking the graph's log switch.
    Log(pGraph, pObject, NAV_C_ulEventPresent, 0);
}

void NAV_fn_vLogObjectLeft(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject, u32 ulExitEdge)
{
    if (pGraph && pGraph->m_ucLogSwitch)
        Log(pGraph, pObject, NAV_C_ulEventLeft, ulExitEdge);
}

void NAV_fn_vLogObjectEntered(NAV_st_NavGraph* pGraph, GAO_st_GameObject* pObject)
{
    if (pGraph && pGraph->m_ucLogSwitch)
        Log(pGraph, pObject, NAV_C_ulEventEntered, 0);
}

// ---------------------------------------------------------------------------
// Obstacles.

void NAV_fn_vBuildObstaclePolygon(GAO_st_GameObject* pObject, u32 ulZone, NAV_st_NavBlock* pBlock)
{
    // Set before anything can fail, so that a zone without a footprint is not tried again at each
    // switching on.
    pBlock->m_ucPolygonTried = 1;
    COL_st_Zone stZone;
    if (!PHY_fn_bZoneSetMeshBox(pObject, ulZone, &stZone))
        return;
    const COL_st_Zone* zone = &stZone;
    auto* p = static_cast<NAV_st_NavPolygon*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavPolygon)));
    if (!p)
        return;
    NAV_fn_vInitPolygon(p);
    // A zone of a kind without a footprint gives no ring: nothing to cut.
    if (!NAV_fn_bBuildShapePolygon(p, zone) || p->m_stPoints.m_ulCount == 0) {
        // The arrays are separate allocations and have to go before the struct that points to
        // them.
        NAV_fn_vFreePolygonArrays(p);
        ENG_fn_vAlignedFree16(p);
        return;
    }
    // From here on the block holds the polygon. The caller makes sure that it had none before.
    pBlock->m_pstObstaclePolygon = p;
}

GAO_st_GameObject* NAV_fn_poSetObstacle(bool bOn, u32 ulZone, NAV_st_NavBlock* pBlock, GAO_st_GameObject* pObject,
                                        u32 ulKindMask)
{
    const u8 state = bOn ? 1 : 0;
    // Asking for the state already held does nothing, so a graph does not receive the same
    // obstacle twice from repeated calls.
    if (!pBlock || state == pBlock->m_ucObstacleState)
        return nullptr;
    pBlock->m_ucObstacleState = state;
    if (!bOn) {
        // The entries change when PathfindSynchro applies the queued changes,
        // so that an entry added and removed before then never counts.
        auto** graphs = Data<NAV_st_NavGraph*>(pBlock->m_stObstacleGraphs);
        for (u32 i = 0; i < pBlock->m_stObstacleGraphs.m_ulCount; ++i) {
            NAV_fn_vSwitchObstacleEntryOff(graphs[i], pObject);
            NAV_fn_vQueueGraphChange(graphs[i]);
        }
        // Emptying the list keeps a later switching off from reaching these graphs again.
        pBlock->m_stObstacleGraphs.m_ulCount = 0;
        return nullptr;
    }
    if (!pObject)
        return nullptr;
    if (!pBlock->m_pstObstaclePolygon && !pBlock->m_ucPolygonTried)
        NAV_fn_vBuildObstaclePolygon(pObject, ulZone, pBlock);
    if (!pBlock->m_pstObstaclePolygon)
        return nullptr;
    COL_st_Zone stZone;
    // The reach widens the bounds test, so an obstacle standing just outside still cuts in: with
    // bounds ending at x 10 and a reach of 2, a position at x 11.5 is accepted.
    const f32 margin = PHY_fn_bZoneSetMeshBox(pObject, ulZone, &stZone) ? NAV_fn_fGetZoneExtent(&stZone) : 0.0f;
    const V p = NAV_fn_stObjectPosition(pObject);
    ForEachContactShape(pObject, p, margin, [&](NAV_st_NavShape* q) {
        NAV_st_NavGraph* g = (q->m_uwKind & ulKindMask) ? NAV_fn_pGetShapeGraph(q) : nullptr;
        if (!g)
            return;
        NAV_fn_vAddObstacleEntry(g, pObject);
        // Remembered because the object may have moved by the time it is switched off, when its
        // contacts would no longer lead to the same graphs.
        ENG_fn_bArrayPushPointer(&pBlock->m_stObstacleGraphs, g);
        NAV_fn_vQueueGraphChange(g);
    });
    return pObject;
}

void NAV_fn_vClearObstacle(GAO_st_GameObject* pObject, NAV_st_NavBlock* pBlock)
{
    // Zone and kind mask are read only when switching on, so the zeros have no effect here.
    NAV_fn_poSetObstacle(false, 0, pBlock, pObject, 0);
}
