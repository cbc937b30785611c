/*
 * Turns the shapes registered in a graph into regions, an outline and graph links.
 * NAV_fn_vRebuildShapeGraph finds the owning shape and runs the steps in a fixed order: the region
 * index is freed, then regions, outline and links are rebuilt, and the index is built last. Links
 * number corners by their place in the outline's point array, so the outline has to stand before
 * them. NAV_fn_vPrepareGraphLinks is a separate later pass, since a link's twin can only be found
 * once both exist. The graph's busy mark is shared by both link passes.
 */
#include "engine/physics/nav_build.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/physics/nav_block.h"
#include "engine/physics/nav_geometry.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_region_index.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/gao_object.h"

namespace {

using V = MTH_st_Vector3;

// Compared with the cross product of two unit edge directions, which is the sine of the turn;
// anything smaller counts as straight on.
constexpr f32 kTurn = 1e-6f;
// Bit of a reference's m_uwValue that must be set for it to take part in graph links.
constexpr u16 kPortal = 0x200;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

// Asked by both polygon builders before they clear anything, so a shape that fails here keeps its
// former polygon.
bool Buildable(const NAV_st_NavShape* s)
{
    return (s->m_uwFlags & NAV_C_uwShapeKeepLinkEnds) && (s->m_uwFlags & NAV_C_uwShapeOwnGraph) &&
           !(s->m_uwFlags & NAV_C_uwShapeSubShape);
}

// Start (-0.5, 2.0); the lowest corner below lowers the minimum; a higher
// top raises the maximum to the highest corner (flag 0x10), else to the
// larger of that corner + 0.1 and the minimum + 2.5.
void HeightRange(NAV_st_NavPolygon* p, const NAV_st_NavShape* s, f32 lowest, f32 highest, bool any)
{
    p->m_fMinHeight = NAV_C_fInitialMinHeight;
    p->m_fMaxHeight = NAV_C_fInitialMaxHeight;
    // Without points, lowest and highest still hold their FLT_MAX start values and must not reach
    // the range.
    if (!any)
        return;
    if (lowest < p->m_fMinHeight)
        p->m_fMinHeight = lowest;
    // Uses the minimum already lowered above. Starting from (-0.5, 2.0) without the flag, corners
    // all at height 3 give max(3.1, 2.0) = 3.1 as the new maximum; corners at 0 give max(0.1, 2.0)
    // = 2.0, which leaves it unchanged.
    const f32 top = (s->m_uwFlags & 0x10) ? highest : std::max(highest + 0.1f, p->m_fMinHeight + 2.5f);
    if (top > p->m_fMaxHeight)
        p->m_fMaxHeight = top;
}

u32 RingCount(const NAV_st_NavPolygon* p)
{
    return p->m_stRingLengths.m_ulCount;
}
const u16* RingLengths(const NAV_st_NavPolygon* p)
{
    return Data<u16>(p->m_stRingLengths);
}

// Fewer than three corners enclose nothing. Testing for a nonzero winding number accepts rings of
// either direction.
bool Inside(const V& point, const V* ring, u32 n)
{
    return n >= 3 && NAV_fn_lWindingNumberOf(&point, ring, n) != 0;
}

// The modulo closes the ring from its last corner to its first; an empty ring is never crossed.
bool CrossesRing(const V& a, const V& b, const V* ring, u32 n)
{
    for (u32 k = 0; k < n; ++k)
        if (NAV_fn_bSegmentsCross(&a, &b, &ring[k], &ring[(k + 1) % n], nullptr))
            return true;
    return false;
}

// Index of a ring's first corner in the flat point array: with ring lengths 4, 3 and 5, ring 2
// starts at 7. A ring number past the end gives the sum of all lengths.
u32 RingsBefore(const NAV_st_NavPolygon* p, u32 ulRing)
{
    u32 sum = 0;
    for (u32 r = 0; r < ulRing && r < RingCount(p); ++r)
        sum += RingLengths(p)[r];
    return sum;
}

s32 ShapeIndex(const NAV_st_NavGraph* g, const NAV_st_NavShape* s)
{
    auto** pp = Data<NAV_st_NavShape*>(g->m_stShapes);
    for (u32 i = 0; i < g->m_stShapes.m_ulCount; ++i)
        if (pp[i] == s)
            return s32(i);
    return -1;
}

NAV_st_NavShape* ShapeOf(GAO_st_GameObject* o)
{
    return o && (o->m_ulIdentityFlags & 0x100) && o->m_pstExtended ? o->m_pstExtended->m_pstOwnNavShape : nullptr;
}

// One portal reference seen from the shape whose links are being built: the near end is on that
// shape, the far end on the other side. Two neighbouring candidates make one graph link.
struct Candidate {
    NAV_st_PortalReference* portal;
    bool nearIsFirst;
    GAO_st_GameObject* nearObject;
    GAO_st_GameObject* farObject;
    NAV_st_NavShape* farShape;
    // Both indices count corners over the whole outline of their own graph, not within one shape.
    // The far one stays 0xFFFFFFFF when the far shape, its graph or its corner cannot be found.
    u32 nearIndex;
    u32 farIndex;
    bool farOwnsGraph;
};

// Two candidates can bound the same seam only if they lead to the same shape and face the same way
// through their portals.
bool Agree(const Candidate& a, const Candidate& b)
{
    return a.nearIsFirst == b.nearIsFirst && a.farShape == b.farShape;
}

bool Order(const Candidate& a, const Candidate& b)
{
    const V na = NAV_fn_stObjectPosition(a.nearObject), nb = NAV_fn_stObjectPosition(b.nearObject);
    const V fa = NAV_fn_stObjectPosition(a.farObject), fb = NAV_fn_stObjectPosition(b.farObject);
    return NAV_fn_bGraphLinkOrder(&na, &fa, &nb, &fb);
}

}  // namespace

// Resizes the array to one region per working polygon; an owner without working polygons ends with
// none. The hole list may contain the owner itself, which NAV_fn_vBuildRegion passes over.
void NAV_fn_vRebuildRegions(ENG_st_Array* pRegions, NAV_st_NavShape* pOwner, const ENG_st_Array* pHoles)
{
    const ENG_st_Array* working = pOwner->m_pstWorkingPolygons;
    const u32 n = working ? working->m_ulCount : 0;
    NAV_fn_vResizeRegions(pRegions, n);
    for (u32 i = 0; i < n && i < pRegions->m_ulCount; ++i)
        NAV_fn_vBuildRegion(&Data<NAV_st_NavPolygon>(*pRegions)[i], pOwner, &Data<NAV_st_ShapePolygon>(*working)[i],
                            pHoles);
}

void NAV_fn_vBuildRegion(NAV_st_NavPolygon* pRegion, NAV_st_NavShape* pOwner, const NAV_st_ShapePolygon* pWorking,
                         const ENG_st_Array* pHoles)
{
    if (!Buildable(pOwner))
        return;
    NAV_fn_vClearPolygon(pRegion);
    auto** holes = pHoles ? Data<NAV_st_NavShape*>(*pHoles) : nullptr;
    const u32 holeCount = pHoles ? pHoles->m_ulCount : 0;
    // An upper bound for a single allocation: it counts holes that are rejected below, and the
    // owner too if listed. A polygon of 4 corners, listed again through its owner, plus a hole of
    // 6 asks for 14 although 10 are used.
    u32 total = pWorking->m_stVertices.m_ulCount;
    for (u32 i = 0; i < holeCount; ++i)
        if (holes[i] && holes[i]->m_pstWorkingPolygons)
            for (u32 k = 0; k < holes[i]->m_pstWorkingPolygons->m_ulCount; ++k)
                total += Data<NAV_st_ShapePolygon>(*holes[i]->m_pstWorkingPolygons)[k].m_stVertices.m_ulCount;
    ENG_fn_bArrayResize(&pRegion->m_stPoints, sizeof(V), total);
    ENG_fn_bArrayResize(&pRegion->m_stEdgeLinks, sizeof(NAV_st_EdgeLink), total);

    const u32 n0 = pWorking->m_stVertices.m_ulCount;
    const V* w = Data<V>(pWorking->m_stVertices);
    f32 lowest = FLT_MAX, highest = -FLT_MAX;
    for (u32 i = 0; i < n0; ++i) {
        NAV_fn_pAppendPoint(&pRegion->m_stPoints, &w[i]);
        // Points and edge links run in parallel by index, so a corner without a stored link gets
        // an empty one instead of being skipped.
        const NAV_st_EdgeLink l = i < pWorking->m_stEdgeLinks.m_ulCount ? Data<NAV_st_EdgeLink>(pWorking->m_stEdgeLinks)[i]
                                                                        : NAV_st_EdgeLink{nullptr, 0};
        NAV_fn_bAppendEdgeLink(&pRegion->m_stEdgeLinks, &l);
        lowest = std::min(lowest, w[i].z);
        highest = std::max(highest, w[i].z);
    }
    // Ring 0 is the area's own boundary; the rings appended after it are holes.
    ENG_fn_ulAppendU16(&pRegion->m_stRingLengths, u16(n0));
    for (u32 i = 0; i < holeCount; ++i) {
        NAV_st_NavShape* h = holes[i];
        // The owning shape heads the list of registered shapes; it is the
        // area, not a hole in it.
        if (!h || h == pOwner || !h->m_pstWorkingPolygons || h->m_stSubShapes.m_ulCount == 0)
            continue;
        // The first sub-shape's position alone decides whether the whole shape is a hole here.
        // Ring 0 stays the first n0 points however many holes have been appended.
        const V* ref = NAV_fn_pstGetSubShapePosition(Data<NAV_st_SubShape*>(h->m_stSubShapes)[0]);
        if (!Inside(*ref, Data<V>(pRegion->m_stPoints), n0))
            continue;
        // The z members carry the running height range into the flattening and back out, so it
        // spans the holes as well; x and y start as an inverted, empty range.
        V low{FLT_MAX, FLT_MAX, lowest}, high{-FLT_MAX, -FLT_MAX, highest};
        NAV_fn_vFlattenPolygons(h->m_pstWorkingPolygons, &low, &high, &pRegion->m_stPoints, &pRegion->m_stEdgeLinks,
                                &pRegion->m_stRingLengths);
        lowest = low.z;
        highest = high.z;
    }
    NAV_fn_vComputeRingCircles(pRegion);
    HeightRange(pRegion, pOwner, lowest, highest, pRegion->m_stPoints.m_ulCount > 0);
}

void NAV_fn_vBuildOutline(NAV_st_NavPolygon* pOutline, NAV_st_NavShape* pOwner, const ENG_st_Array* pShapes)
{
    if (!Buildable(pOwner))
        return;
    NAV_fn_vClearPolygon(pOutline);
    f32 lowest = FLT_MAX, highest = -FLT_MAX;
    std::vector<V> ring;
    auto** shapes = pShapes ? Data<NAV_st_NavShape*>(*pShapes) : nullptr;
    for (u32 i = 0; pShapes && i < pShapes->m_ulCount; ++i) {
        NAV_st_NavShape* h = shapes[i];
        if (!h)
            continue;
        ring.clear();
        auto** subs = Data<NAV_st_SubShape*>(h->m_stSubShapes);
        for (u32 k = 0; k < h->m_stSubShapes.m_ulCount; ++k)
            if (subs[k])
                ring.push_back(*NAV_fn_pstGetSubShapePosition(subs[k]));
        // The first ring is taken untested and becomes the one later rings must lie in. A shape
        // without corners is taken too and adds a ring of length 0.
        bool take = RingCount(pOutline) == 0 || ring.empty();
        if (!take) {
            take = true;
            const V* points = Data<V>(pOutline->m_stPoints);
            u32 first = 0;
            // Every edge of the new ring, the closing one included, is tested against all rings
            // accepted so far.
            for (u32 r = 0; r < RingCount(pOutline) && take; ++r) {
                const u32 len = RingLengths(pOutline)[r];
                for (std::size_t k = 0; k < ring.size() && take; ++k)
                    if (CrossesRing(ring[k], ring[(k + 1) % ring.size()], points + first, len))
                        take = false;
                first += len;
            }
            // The crossing test alone would accept a ring lying wholly outside ring 0, so each
            // corner must also be inside it.
            for (const V& c : ring)
                if (take && !Inside(c, points, RingLengths(pOutline)[0]))
                    take = false;
        }
        if (!take)
            continue;
        for (const V& c : ring) {
            NAV_fn_pAppendPoint(&pOutline->m_stPoints, &c);
            lowest = std::min(lowest, c.z);
            highest = std::max(highest, c.z);
        }
        ENG_fn_ulAppendU16(&pOutline->m_stRingLengths, u16(ring.size()));
    }
    const u32 n = pOutline->m_stPoints.m_ulCount;
    // One mark per point, all starting as none.
    for (u32 i = 0; i < n; ++i)
        ENG_fn_ulAppendU16(&pOutline->m_stMarks, NAV_C_uwNone);
    // A ray may hit an edge of any ring, so rays are cast only after the last ring is in.
    NAV_fn_vComputeVertexRays(pOutline);
    NAV_fn_vComputeRingCircles(pOutline);
    HeightRange(pOutline, pOwner, lowest, highest, n > 0);
}

void NAV_fn_vComputeVertexRays(NAV_st_NavPolygon* pPolygon)
{
    const u32 n = pPolygon->m_stPoints.m_ulCount;
    // Emptied before the allocation, so a failure leaves no rays of an earlier outline behind.
    pPolygon->m_stNormals.m_ulCount = 0;
    pPolygon->m_stVertexLinks.m_ulCount = 0;
    if (n == 0 || !ENG_fn_bArrayResize(&pPolygon->m_stNormals, sizeof(V), n))
        return;
    NAV_fn_vReserveU16(&pPolygon->m_stVertexLinks, n);
    for (u32 i = 0; i < n; ++i) {
        V normal;
        // A vertex whose ray hits nothing still gets an entry, a zero vector and no edge, which
        // keeps both arrays in step with the points.
        const s32 edge = NAV_fn_lCastVertexRay(&Data<V>(pPolygon->m_stPoints)[i], pPolygon, &normal, i);
        Data<V>(pPolygon->m_stNormals)[pPolygon->m_stNormals.m_ulCount++] = normal;
        ENG_fn_ulAppendU16(&pPolygon->m_stVertexLinks, edge < 0 ? NAV_C_uwNone : u16(edge));
    }
}

// Sends the ray along the bisector of the vertex's two edges, on the left of the ring's direction,
// and leaves the hit search to NAV_fn_lCastRay.
s32 NAV_fn_lCastVertexRay(const MTH_st_Vector3* pVertex, const NAV_st_NavPolygon* pPolygon, MTH_st_Vector3* pOut,
                          u32 ulVertex)
{
    *pOut = V{0, 0, 0};
    NAV_st_RingNeighbours nb;
    NAV_fn_vFindRingNeighbours(&nb, pPolygon, ulVertex);
    if (nb.m_uwRing == NAV_C_uwNone)
        return -1;
    const V* v = Data<V>(pPolygon->m_stPoints);
    const V& p = v[nb.m_uwPrevious];
    const V& nx = v[nb.m_uwNext];
    V a{pVertex->x - p.x, pVertex->y - p.y, 0}, b{nx.x - pVertex->x, nx.y - pVertex->y, 0};
    NAV_fn_vNormalizeXY(&a, &a);
    NAV_fn_vNormalizeXY(&b, &b);
    const f32 c = a.x * b.y - a.y * b.x;
    // All three cases point left. Going east then north, a = (1, 0), b = (0, 1) and c = 1, so d =
    // b - a = (-1, 1). Going east then south, c = -1 and d = a - b = (1, 1). Near zero the
    // difference is too short to normalise or gives no side, so a's left normal (0, 1) is used.
    V d = c <= -kTurn ? V{a.x - b.x, a.y - b.y, 0} : c >= kTurn ? V{b.x - a.x, b.y - a.y, 0} : V{-a.y, a.x, 0};
    NAV_fn_vNormalizeXY(&d, &d);
    return NAV_fn_lCastRay(pPolygon, ulVertex, &d, pOut);
}

// Finds the nearest edge of any ring along the direction. The result is the index of the edge's
// first corner, and pOut gets the offset from the vertex, not the hit point.
s32 NAV_fn_lCastRay(const NAV_st_NavPolygon* pPolygon, u32 ulVertex, const MTH_st_Vector3* pDirection,
                    MTH_st_Vector3* pOut)
{
    *pOut = V{0, 0, 0};
    const u32 n = pPolygon->m_stPoints.m_ulCount;
    if (ulVertex >= n)
        return -1;
    const V* v = Data<V>(pPolygon->m_stPoints);
    const V& from = v[ulVertex];
    const V to{from.x + NAV_C_fVertexRayLength * pDirection->x, from.y + NAV_C_fVertexRayLength * pDirection->y, from.z};
    NAV_st_RingNeighbours nb;
    NAV_fn_vFindRingNeighbours(&nb, pPolygon, ulVertex);
    s32 best = -1;
    f32 bestSq = FLT_MAX;
    u32 first = 0;
    for (u32 r = 0; r < RingCount(pPolygon); ++r) {
        const u32 len = RingLengths(pPolygon)[r];
        for (u32 k = 0; k < len && first + len <= n; ++k) {
            // The last edge returns to the ring's start: a ring of 3 starting at 4 has edges 4-5,
            // 5-6 and 6-4. Edges touching the vertex would meet the ray at distance zero and beat
            // every real hit.
            const u32 e0 = first + k, e1 = first + (k + 1) % len;
            // The vertex's own two edges.
            if (e0 == ulVertex || e1 == ulVertex)
                continue;
            V x;
            if (!NAV_fn_bSegmentsCross(&from, &to, &v[e0], &v[e1], &x))
                continue;
            const f32 dx = x.x - from.x, dy = x.y - from.y, sq = dx * dx + dy * dy;
            // Squared distances suffice for the comparison; on a tie the edge found first stays.
            if (sq < bestSq) {
                bestSq = sq;
                best = s32(e0);
                *pOut = V{dx, dy, 0};
            }
        }
        first += len;
    }
    return best;
}

// The sign of a cross product decides. Near corners (0, 0) and (2, 0) with far corners (0, -1) and
// (2, -1) give w = (2, 0), m = (0, -1) and -2, so true. Exchanging a and b turns w round and gives
// false; a product of zero is false both ways.
bool NAV_fn_bGraphLinkOrder(const MTH_st_Vector3* pNearA, const MTH_st_Vector3* pFarA, const MTH_st_Vector3* pNearB,
                            const MTH_st_Vector3* pFarB)
{
    const f32 wx = pNearB->x - pNearA->x, wy = pNearB->y - pNearA->y;
    const f32 mx = (pFarA->x + pFarB->x) * 0.5f - (pNearA->x + pNearB->x) * 0.5f;
    const f32 my = (pFarA->y + pFarB->y) * 0.5f - (pNearA->y + pNearB->y) * 0.5f;
    return wx * my - wy * mx < 0.0f;
}

void NAV_fn_vBuildGraphLinks(NAV_st_NavGraph* pGraph)
{
    // Starts clear and is set again below when a shape's portal references cannot all be paired.
    pGraph->m_ucBusy = 0;
    pGraph->m_stGraphLinks.m_ulCount = 0;
    const NAV_st_NavPolygon* outline = &pGraph->m_stOwnOutline;
    auto** shapes = Data<NAV_st_NavShape*>(pGraph->m_stShapes);
    for (u32 i = 0; i < pGraph->m_stShapes.m_ulCount; ++i) {
        NAV_st_NavShape* s = shapes[i];
        if (!s)
            continue;
        std::vector<Candidate> cands;
        auto** refs = Data<void*>(s->m_stReferences);
        for (u32 q = 0; q < s->m_stReferences.m_ulCount; ++q) {
            auto* portal = static_cast<NAV_st_PortalReference*>(refs[q]);
            if (!portal || !(portal->m_uwValue & kPortal))
                continue;
            Candidate c{};
            c.portal = portal;
            // A portal names two objects in no fixed order, so the end belonging to this shape is
            // looked up and the other taken as far.
            c.nearIsFirst = ShapeOf(portal->m_pstFirst) == s;
            c.nearObject = c.nearIsFirst ? portal->m_pstFirst : portal->m_pstSecond;
            c.farObject = c.nearIsFirst ? portal->m_pstSecond : portal->m_pstFirst;
            c.farShape = ShapeOf(c.farObject);
            c.nearIndex = u32(NAV_fn_sFindSubShape(s, c.nearObject)) + RingsBefore(outline, i);
            c.farIndex = 0xFFFFFFFFu;
            if (c.farShape) {
                const u16 local = NAV_fn_sFindSubShape(c.farShape, c.farObject);
                const NAV_st_NavGraph* fg = NAV_fn_pGetShapeGraph(c.farShape);
                const s32 ring = fg ? ShapeIndex(fg, c.farShape) : -1;
                // Local corner 1 in ring 2 of a far outline with ring lengths 4 and 3 before it
                // becomes 1 + 7 = 8.
                if (local != NAV_C_uwNone && ring >= 0)
                    c.farIndex = local + RingsBefore(&fg->m_stOwnOutline, u32(ring));
                c.farOwnsGraph = c.farShape->m_uwFlags & NAV_C_uwShapeOwnGraph;
            }
            cands.push_back(c);
        }
        // An odd count leaves one candidate without a partner; the pairing loop below drops the
        // last one.
        if (cands.size() % 2)
            pGraph->m_ucBusy = 1;
        // Sorting along the ring brings the two corners of a seam next to each other; equal
        // indices keep their reference order.
        std::stable_sort(cands.begin(), cands.end(),
                         [](const Candidate& a, const Candidate& b) { return a.nearIndex < b.nearIndex; });
        const std::size_t n = cands.size();
        if (n > 2) {
            // A seam across the ring's start has its corners sorted to opposite ends. Near indices
            // 0, 3, 4, 9 with seams 9-0 and 3-4 would pair as 0-3 and 4-9. If the outer two and
            // each inner pair fit together, the last candidate moves to the front, giving 9, 0, 3,
            // 4.
            bool wrap = Agree(cands[0], cands[n - 1]) && Order(cands[n - 1], cands[0]);
            for (std::size_t k = 1; wrap && k + 1 < n - 1; k += 2)
                wrap = Agree(cands[k], cands[k + 1]) && Order(cands[k], cands[k + 1]);
            if (wrap)
                std::rotate(cands.begin(), cands.end() - 1, cands.end());
        } else if (n == 2 && !Order(cands[0], cands[1])) {
            // With two candidates the partner is certain, so only their order can need changing.
            std::swap(cands[0], cands[1]);
        }
        const u32 ringStart = RingsBefore(outline, i);
        const u32 ringLength = s->m_stSubShapes.m_ulCount;
        for (std::size_t k = 0; k + 1 < n; k += 2) {
            const Candidate& a = cands[k];
            const Candidate& b = cands[k + 1];
            // Link corners are 16 bits wide; this also drops pairs whose far corner was not found.
            if (a.nearIndex > 0xFFFF || b.nearIndex > 0xFFFF || a.farIndex > 0xFFFF || b.farIndex > 0xFFFF)
                continue;
            NAV_st_GraphLink link{};
            link.m_uwOwnFirst = u16(a.nearIndex);
            link.m_uwOwnLast = u16(b.nearIndex);
            link.m_uwOtherFirst = u16(a.farIndex);
            link.m_uwOtherLast = u16(b.farIndex);
            const V na = NAV_fn_stObjectPosition(a.nearObject), nb = NAV_fn_stObjectPosition(b.nearObject);
            const V fa = NAV_fn_stObjectPosition(a.farObject), fb = NAV_fn_stObjectPosition(b.farObject);
            if ((nb.x - na.x) * (fb.y - fa.y) - (nb.y - na.y) * (fb.x - fa.x) > 0.0f)
                std::swap(link.m_uwOtherFirst, link.m_uwOtherLast);
            NAV_st_NavShape* other = a.farShape;
            // A sharing shape keeps the owning shape in m_pGraph, so the link names the owner
            // instead. For an owning shape the same member holds the graph itself.
            if (other && !(other->m_uwFlags & NAV_C_uwShapeOwnGraph) && (other->m_uwFlags & NAV_C_uwShapeSubShape))
                other = static_cast<NAV_st_NavShape*>(other->m_pGraph);
            link.m_pstOtherShape = other;
            // The portals keep the near corners' order even when the far indices were exchanged
            // above.
            link.m_apstPortals[0] = a.portal;
            link.m_apstPortals[1] = b.portal;
            link.m_uwFlags = a.farOwnsGraph ? 1 : 0;
            link.m_pstOwner = pGraph;
            if (!ENG_fn_pArrayPush(&pGraph->m_stGraphLinks, sizeof link, &link))
                continue;
            // The corners of the seam can be passed.
            auto** subs = Data<NAV_st_SubShape*>(s->m_stSubShapes);
            if (ringLength == 0 || link.m_uwOwnFirst < ringStart || link.m_uwOwnLast < ringStart)
                continue;
            // Back from outline numbering to the shape's own: corner 8 in a ring starting at 7 is
            // sub-shape 1.
            const u32 firstLocal = link.m_uwOwnFirst - ringStart, lastLocal = link.m_uwOwnLast - ringStart;
            if (firstLocal >= ringLength || lastLocal >= ringLength)
                continue;
            // Walks from the first corner to the last and wraps at the end: in a ring of 5, from 4
            // to 1 marks 4, 0 and 1. The guard bounds the walk.
            for (u32 k2 = firstLocal, guard = 0; guard <= ringLength; k2 = (k2 + 1) % ringLength, ++guard) {
                if (subs[k2])
                    subs[k2]->m_uwState |= NAV_C_uwCornerPassable;
                if (k2 == lastLocal)
                    break;
            }
        }
    }
}

void NAV_fn_vRebuildShapeGraph(NAV_st_NavShape* pShape)
{
    // Stays null, and nothing is rebuilt, unless an owning shape with at least one sub-shape is
    // found, either this one or the one it refers to.
    NAV_st_NavShape* owner = nullptr;
    if ((pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) && pShape->m_stSubShapes.m_ulCount)
        owner = pShape;
    else if (pShape->m_uwFlags & NAV_C_uwShapeSubShape) {
        auto* referred = static_cast<NAV_st_NavShape*>(pShape->m_pGraph);
        if (referred && referred->m_stSubShapes.m_ulCount && (referred->m_uwFlags & NAV_C_uwShapeOwnGraph))
            owner = referred;
    }
    auto* g = owner ? static_cast<NAV_st_NavGraph*>(owner->m_pGraph) : nullptr;
    if (!g)
        return;
    // The index keeps the graph links' seam sub-shapes too: built once the
    // links stand; until then the regions are asked one by one.
    NAV_fn_vFreeRegionIndex(g);
    NAV_fn_vRebuildRegions(&g->m_stOwnRegions, owner, &g->m_stShapes);
    NAV_fn_vBuildOutline(&g->m_stOwnOutline, owner, &g->m_stShapes);
    NAV_fn_vBuildGraphLinks(g);
    NAV_fn_vBuildRegionIndex(g);
}

// Needs the links of all graphs concerned to be built, as a twin may belong to another graph.
void NAV_fn_vPrepareGraphLinks(NAV_st_NavGraph* pGraph)
{
    auto* links = Data<NAV_st_GraphLink>(pGraph->m_stGraphLinks);
    for (u32 i = 0; i < pGraph->m_stGraphLinks.m_ulCount; ++i) {
        NAV_fn_ulPairGraphLink(&links[i]);
        // A link that finds no twin is passed over without touching the busy mark.
        if (NAV_st_GraphLink* twin = links[i].m_pstTwin) {
            // The twin is paired from its own side too; if that fails, the graph being prepared is
            // marked, not the twin's.
            NAV_fn_ulPairGraphLink(twin);
            if (!twin->m_pstTwin)
                pGraph->m_ucBusy = 1;
        }
    }
}
