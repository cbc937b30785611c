/*
 * Provides the plane geometry that navigation outlines need, working in x and y while z travels
 * along. The crossing tests build on one another: NAV_fn_bSegmentsCross hands two segments to the
 * GEO module, NAV_fn_bEdgeCrossing adds the parallel and end-distance rules,
 * NAV_fn_lFindEdgeCrossing walks one polygon's edges with it, and NAV_fn_lFindPolygonCrossing
 * walks one polygon against another. Insertion treats vertices and edge links as parallel arrays.
 * Nothing is remembered between calls; searches take their start edge and hand back their result
 * through parameters.
 */
#include "engine/physics/nav_geometry.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/geo_polygon.h"

namespace {

using V = MTH_st_Vector3;

u32 Count(const NAV_st_ShapePolygon* p)
{
    return p->m_stVertices.m_ulCount;
}

const V* Vertices(const NAV_st_ShapePolygon* p)
{
    return ENG_fn_pArrayData<V>(&p->m_stVertices);
}

f32 DistSq2D(const V& a, const V& b)
{
    const f32 dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool Separated(const V& x, const V& a)
{
    return DistSq2D(x, a) > NAV_C_fSeparationSq;
}

}  // namespace

bool NAV_fn_bSegmentsCross(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* q0,
                           const MTH_st_Vector3* q1, MTH_st_Vector3* pOut)
{
    return GEO_fn_bSegmentsIntersect2D(p0, q1, q0, p1, pOut);
}

f32 NAV_fn_fPolygonArea(const NAV_st_ShapePolygon* pPolygon)
{
    const u32 n = Count(pPolygon);
    if (n < 3)
        return 0.0f;
    const V* v = Vertices(pPolygon);
    f32 sum = 0.0f;
    // Sums x of each vertex times the y step between its neighbours, then halves it. The unit
    // square (0,0), (1,0), (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2, area 1. Adding n - 1 instead of
    // subtracting 1 keeps the unsigned index from wrapping at k = 0.
    for (u32 k = 0; k < n; ++k)
        sum += v[k].x * (v[(k + 1) % n].y - v[(k + n - 1) % n].y);
    return sum * 0.5f;
}

s32 NAV_fn_lWindingNumberOf(const MTH_st_Vector3* pPoint, const MTH_st_Vector3* v, u32 n)
{
    s32 w = 0;
    const f32 px = pPoint->x, py = pPoint->y;
    for (u32 k = 0; k < n; ++k) {
        const V& a = v[k];
        const V& b = v[(k + 1) % n];
        // Positive when the point lies left of the edge from a to b. Upward edges with the point
        // on their left add one, downward edges with it on their right take one away, so the
        // middle of a counter-clockwise square meets one counted edge and gets 1.
        const f32 s = (py - a.y) * (b.x - a.x) - (b.y - a.y) * (px - a.x);
        if (a.y <= py && py < b.y) {
            if (s > 0.0f)
                ++w;
        } else if (b.y <= py && py < a.y) {
            if (s < 0.0f)
                --w;
        }
    }
    return w;
}

s32 NAV_fn_lWindingNumber(const MTH_st_Vector3* pPoint, const NAV_st_ShapePolygon* pPolygon)
{
    return NAV_fn_lWindingNumberOf(pPoint, Vertices(pPolygon), Count(pPolygon));
}

bool NAV_fn_bPolygonInside(const NAV_st_ShapePolygon* pA, const NAV_st_ShapePolygon* pB)
{
    const V* a = Vertices(pA);
    const V* b = Vertices(pB);
    for (u32 i = 0; i < Count(pA); ++i) {
        bool near = false;
        for (u32 j = 0; j < Count(pB) && !near; ++j)
            near = DistSq2D(a[i], b[j]) < NAV_C_fNearPointSq;
        // The near test comes first because a vertex shared with B lies on its boundary, where the
        // winding number may fall either way.
        if (!near && NAV_fn_lWindingNumber(&a[i], pB) == 0)
            return false;
    }
    return true;
}

bool NAV_fn_bSegmentCrossesPolygon(const NAV_st_ShapePolygon* pPolygon, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB)
{
    const u32 n = Count(pPolygon);
    const V* v = Vertices(pPolygon);
    for (u32 k = 0; k < n; ++k)
        if (NAV_fn_bSegmentsCross(pA, pB, &v[k], &v[(k + 1) % n], nullptr))
            return true;
    return false;
}

s32 NAV_fn_lFirstOutlineCrossing(const MTH_st_Vector3* pStart, const NAV_st_ShapePolygon* pOutline, u32 k,
                                 MTH_st_Vector3* pOut)
{
    const u32 n = Count(pOutline);
    if (n == 0 || k >= n)
        return -1;
    const V* v = Vertices(pOutline);
    const V& s = pStart ? *pStart : v[k];
    const V& e = v[(k + 1) % n];
    s32 best = -1;
    f32 bestDist = -1.0f;
    V bestPoint{};
    for (u32 i = 0; i < n; ++i) {
        // The edge itself and its two neighbours share a vertex with it and would touch it there.
        if (i == k || i == (k + 1) % n || i == (k + n - 1) % n)
            continue;
        V x;
        if (!NAV_fn_bSegmentsCross(&s, &e, &v[i], &v[(i + 1) % n], &x) || !Separated(x, s))
            continue;
        // On a straight segment the crossing farthest from the end is the nearest to the start.
        // With s at x = 0, e at x = 10 and crossings at 3 and 7, the squared distances are 49 and
        // 9, so the one at 3 is kept.
        const f32 d = DistSq2D(x, e);
        if (d > bestDist) {
            bestDist = d;
            best = static_cast<s32>(i);
            bestPoint = x;
        }
    }
    if (best >= 0 && pOut)
        *pOut = bestPoint;
    return best;
}

bool NAV_fn_bEdgeCrossing(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB, const MTH_st_Vector3* pP,
                          const MTH_st_Vector3* pQ, MTH_st_Vector3* pOut, f32* pfCross)
{
    // Positive when A-B passes from the right of edge P-Q to its left, which is into a
    // counter-clockwise polygon. It is written before the tests, so the caller gets it even when
    // the answer is false.
    const f32 c = (pQ->x - pP->x) * (pB->y - pA->y) - (pQ->y - pP->y) * (pB->x - pA->x);
    *pfCross = c;
    V x;
    if (std::fabs(c) <= NAV_C_fParallel || !NAV_fn_bSegmentsCross(pA, pB, pP, pQ, &x))
        return false;
    if (!Separated(x, *pP) || !Separated(x, *pQ) || !Separated(x, *pA) || !Separated(x, *pB))
        return false;
    if (pOut)
        *pOut = x;
    return true;
}

s32 NAV_fn_lFindEdgeCrossing(const NAV_st_ShapePolygon* pPolygon, const MTH_st_Vector3* pA, const MTH_st_Vector3* pB,
                             u32 n, u32 ulDirection, MTH_st_Vector3* pOut, u32 ulMode)
{
    const u32 count = Count(pPolygon);
    if (count == 0)
        return -1;
    const V* v = Vertices(pPolygon);
    u32 e = n % count;
    for (u32 visited = 0; visited < count; ++visited) {
        const V& p = v[e];
        const V& q = v[(e + 1) % count];
        f32 c;
        V x;
        if (NAV_fn_bEdgeCrossing(pA, pB, &p, &q, &x, &c)) {
            const bool forward = ulDirection == 0;
            // With a mode other than 0 a forward walk wants positive cross products and a backward
            // walk negative ones; mode 0 turns both round.
            const bool wanted = ulMode ? (forward ? c > 0.0f : c < 0.0f) : (forward ? c < 0.0f : c > 0.0f);
            if (wanted) {
                if (pOut)
                    *pOut = x;
                return static_cast<s32>(e);
            }
        }
        e = ulDirection == 0 ? (e + 1) % count : (e + count - 1) % count;
    }
    return -1;
}

s32 NAV_fn_lFindPolygonCrossing(const NAV_st_ShapePolygon* pE, u32 s, const NAV_st_ShapePolygon* pH, u32 ulDirection,
                                u32* pulEdgeH, MTH_st_Vector3* pOut, const MTH_st_Vector3* pStart)
{
    const u32 n = Count(pE);
    if (n == 0)
        return -1;
    const V* v = Vertices(pE);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = (s + i) % n;
        const V& a = (i == 0 && pStart) ? *pStart : v[e];
        const s32 h = NAV_fn_lFindEdgeCrossing(pH, &a, &v[(e + 1) % n], *pulEdgeH, ulDirection, pOut, 1);
        if (h >= 0) {
            *pulEdgeH = static_cast<u32>(h);
            return static_cast<s32>(e);
        }
    }
    // With a start point the first pass began in the middle of edge s, so the stretch from vertex
    // s to that point is still to be tested, last in walking order.
    if (pStart) {
        const u32 e = s % n;
        const s32 h = NAV_fn_lFindEdgeCrossing(pH, &v[e], pStart, *pulEdgeH, ulDirection, pOut, 1);
        if (h >= 0) {
            *pulEdgeH = static_cast<u32>(h);
            return static_cast<s32>(e);
        }
    }
    return -1;
}

MTH_st_Vector3* NAV_fn_pInsertPoint(ENG_st_Array* pPoints, u32 ulIndex, const MTH_st_Vector3* pPoint)
{
    const u32 n = pPoints->m_ulCount;
    if (!ENG_fn_pArrayPushRaw(pPoints, sizeof(V)))
        return nullptr;
    // Fetched after the push, which may have moved the block. pPoint must not lie in this array,
    // since growing and shifting would change what it refers to.
    V* v = ENG_fn_pArrayData<V>(pPoints);
    if (ulIndex >= n) {
        v[n] = *pPoint;
        return &v[n];
    }
    std::memmove(&v[ulIndex + 1], &v[ulIndex], (n - ulIndex) * sizeof(V));
    v[ulIndex] = *pPoint;
    return &v[ulIndex];
}

bool NAV_fn_bInsertOutlineVertex(const MTH_st_Vector3* pPoint, const NAV_st_EdgeLink* pLink, NAV_st_ShapePolygon* pOutline,
                                 u32* pulPosition)
{
    const u32 n = *pulPosition;
    const V* v = Vertices(pOutline);
    const u32 count = Count(pOutline);
    if (n > 0 && n - 1 < count && DistSq2D(*pPoint, v[n - 1]) < NAV_C_fNearPointSq)
        return false;
    // At position 1 the previous vertex is vertex 0 and was compared just above.
    if (n != 1 && count > 0 && DistSq2D(*pPoint, v[0]) < NAV_C_fNearPointSq)
        return false;
    if (!NAV_fn_pInsertPoint(&pOutline->m_stVertices, n, pPoint))
        return false;
    const u32 links = pOutline->m_stEdgeLinks.m_ulCount;
    if (!ENG_fn_pArrayPushRaw(&pOutline->m_stEdgeLinks, sizeof(NAV_st_EdgeLink))) {
        // Keep the vertices and edge links in step.
        V* pv = ENG_fn_pArrayData<V>(&pOutline->m_stVertices);
        std::memmove(&pv[n], &pv[n + 1], (Count(pOutline) - n - 1) * sizeof(V));
        --pOutline->m_stVertices.m_ulCount;
        return false;
    }
    auto* l = ENG_fn_pArrayData<NAV_st_EdgeLink>(&pOutline->m_stEdgeLinks);
    if (n < links)
        std::memmove(&l[n + 1], &l[n], (links - n) * sizeof(NAV_st_EdgeLink));
    l[n < links ? n : links] = *pLink;
    ++*pulPosition;
    return true;
}

void NAV_fn_vMoveItems8(ENG_st_Array* pArray, u32 ulDestination, u32 ulSource, u32 ulCount)
{
    const u32 end = ulDestination + ulCount;
    if (end > pArray->m_ulCapacity && !ENG_fn_bArrayResize(pArray, 8, end))
        return;
    if (ulSource + ulCount > pArray->m_ulCapacity)
        return;
    u8* data = static_cast<u8*>(pArray->m_pData);
    std::memmove(data + ulDestination * 8, data + ulSource * 8, ulCount * 8);
    if (end > pArray->m_ulCount)
        pArray->m_ulCount = end;
}

void NAV_fn_vFlattenPolygons(const ENG_st_Array* pSet, MTH_st_Vector3* pLow, MTH_st_Vector3* pHigh, ENG_st_Array* pPoints,
                             ENG_st_Array* pLinks, ENG_st_Array* pRuns)
{
    const auto* polygons = ENG_fn_pArrayData<NAV_st_ShapePolygon>(pSet);
    for (u32 i = 0; i < pSet->m_ulCount; ++i) {
        const NAV_st_ShapePolygon& p = polygons[i];
        // The caller has to seed pLow with a high z and pHigh with a low one, or no vertex would
        // replace them.
        const u16 run = static_cast<u16>(p.m_stVertices.m_ulCount);
        if (!ENG_fn_pArrayPush(pRuns, sizeof(u16), &run))
            return;
        const V* v = Vertices(&p);
        const auto* l = ENG_fn_pArrayData<NAV_st_EdgeLink>(&p.m_stEdgeLinks);
        for (u32 k = 0; k < p.m_stVertices.m_ulCount; ++k) {
            ENG_fn_pArrayPush(pPoints, sizeof(V), &v[k]);
            if (k < p.m_stEdgeLinks.m_ulCount)
                ENG_fn_pArrayPush(pLinks, sizeof(NAV_st_EdgeLink), &l[k]);
            // The caller reads back only the lowest and highest z.
            if (v[k].z < pLow->z)
                *pLow = v[k];
            if (v[k].z > pHigh->z)
                *pHigh = v[k];
        }
    }
}
