// Polygon-set queries. Containment and nearest-edge loops avoid divisions and
// square roots: signs of cross products, and distances kept as fractions
// compared by cross-multiplying.
#include "engine/foundation/geo_polygon.h"
#include "trov/core/trov_float_cast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using V = MTH_st_Vector3;

// Written as the end angle of spans cut at the negative x axis and later compared with ==, so both
// places have to keep using this one constant.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// Positive when b lies counter-clockwise from a, zero when they are parallel. The side tests below
// rest on this sign.
inline float Cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// Calls f(global index of the ring's first vertex, vertex count, ring index)
// for every ring.
template <class F>
void ForEachRing(const GEO_st_PolygonSet* pSet, F&& f)
{
    // Rings sit back to back in one vertex array, so a ring's start is the sum of the counts
    // before it. Counts of 3 and 4 put the third ring at vertex 7.
    u32 first = 0;
    for (u32 r = 0; r < pSet->m_uwRingCount; ++r) {
        const u32 count = pSet->m_puwVertexCounts[r];
        f(first, count, r);
        first += count;
    }
}

u32 TotalVertices(const GEO_st_PolygonSet* pSet)
{
    u32 n = 0;
    for (u32 r = 0; r < pSet->m_uwRingCount; ++r) n += pSet->m_puwVertexCounts[r];
    return n;
}

// The flag table starts at ring m_ulFirstFlaggedRing, so lower rings have no flag and count as
// normal. With a first flagged ring of 2, ring 3 reads flag 1.
bool RingIgnored(const GEO_st_PolygonSet* pSet, u32 ring)
{
    if (!pSet->m_pRingFlags || ring < pSet->m_ulFirstFlaggedRing) return false;
    return pSet->m_pRingFlags[ring - pSet->m_ulFirstFlaggedRing].m_ulKind == GEO_C_ulRingIgnored;
}

// Squared distance from p to edge u-w times |w - u|², as a fraction
// (numerator, denominator); 2-D or 3-D.
template <bool k3D>
inline void EdgeMeasure(const V& u, const V& w, const V& p, float* pNum, float* pDen)
{
    const float dx = w.x - u.x, dy = w.y - u.y, dz = k3D ? w.z - u.z : 0.0f;
    // Scales each numerator, so num / den is the squared distance whichever case applies. For u
    // (0,0), w (4,0) and p (1,3), den is 16, alongU is 4 and pu2 is 10, giving 144 / 16 = 9.
    const float den = dx * dx + dy * dy + dz * dz;
    const float pwx = p.x - w.x, pwy = p.y - w.y, pwz = k3D ? p.z - w.z : 0.0f;
    const float pux = p.x - u.x, puy = p.y - u.y, puz = k3D ? p.z - u.z : 0.0f;
    const float alongW = pwx * dx + pwy * dy + pwz * dz;
    const float alongU = pux * dx + puy * dy + puz * dz;
    const float pu2 = pux * pux + puy * puy + puz * puz;
    // Past w the nearest point is w itself, and before u it is u. Only between the two does the
    // perpendicular distance apply.
    if (alongW >= 0.0f) {
        *pNum = (pwx * pwx + pwy * pwy + pwz * pwz) * den;
    } else if (alongU >= 0.0f) {
        // The perpendicular part comes from |pu|² |d|² - (pu·d)². Rounding can push this slightly
        // below zero for a point on the line, hence the clamp.
        const float num = pu2 * den - alongU * alongU;
        *pNum = num > 0.0f ? num : 0.0f;
    } else {
        *pNum = pu2 * den;
    }
    *pDen = den;
}

// Best edge so far, with vertex indices global to the set. DistanceSq divides by den, so call it
// only after Found returns true.
struct NearestEdge {
    float num = 0.0f, den = 0.0f;  // den 0: none yet
    u32 first = 0, second = 0, ring = 0, ringFirst = 0;
    bool Found() const { return den > 0.0f; }
    float DistanceSq() const { return num / den; }
};

// Scans the edges of every ring, ignored ones included, and keeps the smallest fraction.
// Cross-multiplying is valid because zero-length edges are dropped first, leaving both
// denominators positive. With k3D false, z plays no part.
template <bool k3D>
NearestEdge FindNearestEdge(const GEO_st_PolygonSet* pSet, const V& p)
{
    NearestEdge best;
    if (!pSet->m_pVertices) return best;
    const V* v = pSet->m_pVertices;
    ForEachRing(pSet, [&](u32 first, u32 count, u32 ring) {
        for (u32 k = 0; k < count; ++k) {
            // The modulo closes the ring by joining its last vertex to the first. A ring of one
            // vertex gives an edge from the vertex to itself, which the den test drops.
            const u32 a = first + k, b = first + (k + 1) % count;
            float num, den;
            EdgeMeasure<k3D>(v[a], v[b], p, &num, &den);
            if (den <= 0.0f) continue;  // a repeated vertex is no edge
            // Strictly nearer only: ties keep the earlier edge.
            if (!best.Found() || num * best.den < best.num * den) best = NearestEdge{num, den, a, b, ring, first};
        }
    });
    return best;
}

// Which edges a segment query leaves out: FirstVertex drops the single edge starting at the given
// vertex, AtVertex drops both edges that touch it.
enum class Skip { None, FirstVertex, AtVertex };

// Finds the crossing nearest to s by solving s + t·r = a + u·q for each edge with cross products.
// Returns 1 on a hit and 0 otherwise, leaving the outputs untouched on 0. Each output pointer may
// be null.
s32 SegmentHit(const GEO_st_PolygonSet* pSet, const V& s, const V& e, Skip skip, u32 ulSkip, V* pPoint, u32* pFirst,
               u32* pSecond)
{
    if (!pSet->m_pVertices) return 0;
    const V* v = pSet->m_pVertices;
    const float rx = e.x - s.x, ry = e.y - s.y;
    // Best parameter t as a fraction; a crossing needs t < 1.
    float bestN = 1.0f, bestD = 1.0f;
    bool found = false;
    u32 hitFirst = 0, hitSecond = 0;
    ForEachRing(pSet, [&](u32 first, u32 count, u32 ring) {
        // Returning here leaves only this ring's callback. ForEachRing still adds the ring's
        // count, so later indices stay right.
        if (RingIgnored(pSet, ring)) return;
        for (u32 k = 0; k < count; ++k) {
            const u32 a = first + k, b = first + (k + 1) % count;
            if (skip == Skip::FirstVertex && a == ulSkip) continue;
            if (skip == Skip::AtVertex && (a == ulSkip || b == ulSkip)) continue;
            const float qx = v[b].x - v[a].x, qy = v[b].y - v[a].y;
            float den = Cross2(rx, ry, qx, qy);
            if (den == 0.0f) continue;  // parallel edges never cross
            const float dx = v[a].x - s.x, dy = v[a].y - s.y;
            // t is tn / den along the segment and u is en / den along the edge. For s (0,0), e
            // (10,0) and an edge from (4,-1) to (4,1), den is 20, tn 8 and en 10, so t is 0.4 and
            // u is 0.5.
            float tn = Cross2(dx, dy, qx, qy), en = Cross2(dx, dy, rx, ry);
            // The range tests and the comparison with the best hit multiply by den, which keeps
            // their direction only while den is positive.
            if (den < 0.0f) {
                den = -den;
                tn = -tn;
                en = -en;
            }
            // Both edge ends count, so a segment through a shared vertex can hit either edge. A
            // start lying on an edge counts too, with t = 0.
            if (en < 0.0f || en > den || tn < 0.0f) continue;
            // The initial best of 1/1 makes this also reject t >= 1, so touching an edge with the
            // segment's end is no hit. Equal t keeps the earlier edge.
            if (tn * bestD >= bestN * den) continue;
            bestN = tn;
            bestD = den;
            hitFirst = a;
            hitSecond = b;
            found = true;
        }
    });
    if (!found) return 0;
    const float t = bestN / bestD;
    // The point, z included, is taken along the query segment, so the edge's own height has no
    // influence.
    if (pPoint) *pPoint = V{s.x + (e.x - s.x) * t, s.y + (e.y - s.y) * t, s.z + (e.z - s.z) * t};
    if (pFirst) *pFirst = hitFirst;
    if (pSecond) *pSecond = hitSecond;
    return 1;
}

// Left normal, offset and the point's signed distance for every edge, indexed
// by the global index of the edge's first vertex.
struct EdgeLines {
    std::vector<float> nx, ny, c, s;
    std::vector<u32> next;  // second vertex of the edge
};

// Covers the whole set so that occlusion can be tested across rings. The set must have vertices;
// callers check that first.
EdgeLines MakeEdgeLines(const GEO_st_PolygonSet* pSet, const V& p)
{
    const u32 n = TotalVertices(pSet);
    EdgeLines L;
    L.nx.resize(n);
    L.ny.resize(n);
    L.c.resize(n);
    L.s.resize(n);
    L.next.resize(n);
    const V* v = pSet->m_pVertices;
    ForEachRing(pSet, [&](u32 first, u32 count, u32) {
        for (u32 k = 0; k < count; ++k) {
            const u32 a = first + k, b = first + (k + 1) % count;
            const float dx = v[b].x - v[a].x, dy = v[b].y - v[a].y;
            const float len = std::sqrt(dx * dx + dy * dy);
            // A zero-length edge gets a zero normal, offset and distance, so it never passes as
            // front-facing and no division by zero occurs.
            const float inv = len > 0.0f ? 1.0f / len : 0.0f;
            L.nx[a] = -dy * inv;
            L.ny[a] = dx * inv;
            L.c[a] = -(L.nx[a] * v[a].x + L.ny[a] * v[a].y);
            // Positive when p is on the left of the edge, which is the inner side of a
            // counter-clockwise ring.
            L.s[a] = L.nx[a] * p.x + L.ny[a] * p.y + L.c[a];
            L.next[a] = b;
        }
    });
    return L;
}

// True when vertex c is hidden from p by the front-facing edge a: behind its
// line and within the wedge from p through its two end points.
inline bool HiddenBy(const EdgeLines& L, const V* v, const V& p, u32 a, u32 c)
{
    const u32 b = L.next[a];
    // An edge must not hide its own end points, which lie on its line and on the borders of the
    // wedge and would pass the other tests.
    if (c == a || c == b) return false;
    const V& C = v[c];
    if (L.nx[a] * C.x + L.ny[a] * C.y + L.c[a] > 0.0f) return false;
    const float cx = C.x - p.x, cy = C.y - p.y;
    // With p left of the edge, b is counter-clockwise from a as seen from p, so a vertex in the
    // wedge is on or left of the ray to a and on or right of the ray to b.
    return Cross2(v[a].x - p.x, v[a].y - p.y, cx, cy) >= 0.0f && Cross2(v[b].x - p.x, v[b].y - p.y, cx, cy) <= 0.0f;
}

// Drops, by moving the last one into its place, every item whose vertex a
// front-facing edge hides.
template <class T, class VertexOf>
void FilterOccluded(const GEO_st_PolygonSet* pSet, const EdgeLines& L, const V& p, T* items, u32* pCount, VertexOf vertexOf)
{
    const V* v = pSet->m_pVertices;
    const u32 edges = static_cast<u32>(L.s.size());
    for (u32 a = 0; a < edges; ++a) {
        // Only edges clearly facing p can hide anything. Those seen edge-on or from behind are
        // passed over.
        if (!(L.s[a] > 1e-6f)) continue;
        for (u32 i = 0; i < *pCount;) {
            if (HiddenBy(L, v, p, a, vertexOf(items[i]))) {
                // The moved item has not been tested against this edge yet, so i stays put. The
                // order of the surviving items is not kept.
                items[i] = items[*pCount - 1];
                --*pCount;
            } else {
                ++i;
            }
        }
    }
}

struct Candidate {
    u32 vertex, neighbour, previous, next;
};

// Collects vertices where p changes sides between the incoming and outgoing edge, then removes
// those hidden by front-facing edges of any ring. For the counter-clockwise unit square seen from
// (3, 0.5), only (1,0) and (1,1) qualify.
std::vector<Candidate> Silhouette(const V& p, const GEO_st_PolygonSet* pSet, u8 ucSide)
{
    std::vector<Candidate> cands;
    if (!pSet->m_pVertices) return cands;
    const EdgeLines L = MakeEdgeLines(pSet, p);
    const V* v = pSet->m_pVertices;
    ForEachRing(pSet, [&](u32 first, u32 count, u32) {
        for (u32 k = 0; k < count; ++k) {
            const u32 cur = first + k, prev = first + (k + count - 1) % count, next = first + (k + 1) % count;
            // A vertex at p itself has no direction from p, so it cannot be on the silhouette.
            if (std::fmax(std::fabs(v[cur].x - p.x), std::fabs(v[cur].y - p.y)) <= 1e-6f) continue;
            const float sIn = L.s[prev], sOut = L.s[cur];
            const bool inZero = std::fabs(sIn) < 1e-6f, outZero = std::fabs(sOut) < 1e-6f;
            // Beyond a plain sign change, a vertex next to an edge in line with p counts when its
            // other edge is not on the positive side. This picks one end of such an edge when its
            // neighbours lie on opposite sides.
            const bool candidate = (inZero && sOut < 1e-6f) || (outZero && sIn <= -1e-6f) ||
                                   (!inZero && !outZero && sIn * sOut < 0.0f);
            if (!candidate) continue;
            // On a plain sign change, side 0 picks the neighbour across the edge with the negative
            // distance, and other values the one across the positive edge. With sIn 0.5 and sOut
            // -2, side 0 gives next and side 1 gives prev.
            const bool towardsNext = ucSide == 0 ? sIn >= 0.0f : sIn <= 0.0f;
            cands.push_back(Candidate{cur, towardsNext ? next : prev, prev, next});
        }
    });
    u32 n = static_cast<u32>(cands.size());
    FilterOccluded(pSet, L, p, cands.data(), &n, [](const Candidate& c) { return c.vertex; });
    cands.resize(n);
    return cands;
}

}  // namespace

// ---------------------------------------------------------------------------
// Containment and measures.

bool GEO_fn_bPointInRegion(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint)
{
    if (!pSet->m_pVertices) return false;
    const V* v = pSet->m_pVertices;
    const V& p = *pPoint;
    // Gathered over all rings and combined at the end, so the order of outlines and holes in the
    // set does not matter.
    bool contains = false, excludes = false;
    ForEachRing(pSet, [&](u32 first, u32 count, u32) {
        if (count == 0) return;
        bool boundary = false, inside = false;
        float orientation = 0.0f;
        for (u32 k = 0; k < count; ++k) {
            const V& a = v[first + (k + count - 1) % count];
            const V& b = v[first + k];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float cross = Cross2(dx, dy, p.x - a.x, p.y - a.y);
            // Catches a point exactly on a vertex, also where the adjoining edge has no length and
            // the tolerance test is skipped.
            if (b.x == p.x && b.y == p.y) boundary = true;
            const float lenSq = dx * dx + dy * dy;
            // cross is the distance from the line times the edge length, so the tolerance is 1e-6
            // of the edge length. The range test on along then keeps the point between the two
            // ends.
            if (lenSq > 0.0f && std::fabs(cross) <= 1e-6f * lenSq) {
                const float along = dx * (p.x - a.x) + dy * (p.y - a.y);
                if (along >= 0.0f && along <= lenSq) boundary = true;
            }
            // Crossing parity of a ray towards +x, each edge half-open in y.
            if ((a.y <= p.y) != (b.y <= p.y)) {
                // Seen along an upward edge, a point on the left has the crossing on its +x side.
                // For a downward edge the sign is reversed.
                if (dy > 0.0f ? cross > 0.0f : cross < 0.0f) inside = !inside;
            }
            // Adds up to minus twice the signed area. The counter-clockwise unit square gives -2,
            // so a negative sum marks a region.
            orientation += (b.y + a.y) * (b.x - a.x);
        }
        if (boundary) {
            contains = true;
        } else if (inside) {
            if (orientation < 0.0f) {
                contains = true;  // counter-clockwise: a region
            } else {
                excludes = true;  // clockwise: a hole
            }
        }
    });
    // A point on a ring's boundary counts as contained even if that ring is a hole, but being
    // strictly inside another hole still excludes it.
    return contains && !excludes;
}

// Counts crossings to the right over all rings together and tests for an odd number. Ring
// direction plays no part here, unlike in GEO_fn_bPointInRegion.
bool GEO_fn_bPointInPolygonsEvenOdd(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint)
{
    if (!pSet->m_pVertices) return false;
    const V* v = pSet->m_pVertices;
    const V& p = *pPoint;
    u32 crossings = 0;
    ForEachRing(pSet, [&](u32 first, u32 count, u32) {
        for (u32 k = 0; k < count; ++k) {
            const V& a = v[first + k];
            const V& b = v[first + (k + 1) % count];
            // Half-open in y: a vertex at the ray's height belongs to one of its
            // two edges only, so a ray through a vertex is not counted twice;
            // horizontal edges never count.
            if ((a.y > p.y) == (b.y > p.y)) continue;
            // The half-open test has just shown that the two y values differ, so the divisor
            // cannot be zero.
            const float f = (p.y - a.y) / (b.y - a.y);
            if (p.x <= a.x + f * (b.x - a.x)) ++crossings;
        }
    });
    return (crossings & 1u) != 0;
}

// Signed sum over all rings: counter-clockwise rings add and clockwise ones subtract, so holes
// reduce the total.
float GEO_fn_fPolygonSetArea(const GEO_st_PolygonSet* pSet)
{
    if (!pSet->m_pVertices) return 0.0f;
    const V* v = pSet->m_pVertices;
    float sum = 0.0f;
    ForEachRing(pSet, [&](u32 first, u32 count, u32) {
        if (count <= 2) return;
        for (u32 k = 0; k < count; ++k) {
            const V& next = v[first + (k + 1) % count];
            const V& prev = v[first + (k + count - 1) % count];
            // Shoelace formula grouped by vertex. The counter-clockwise unit square gives 0 + 1 +
            // 1 + 0 = 2, halved to 1 at the end.
            sum += v[first + k].x * (next.y - prev.y);
        }
    });
    return 0.5f * sum;
}

// ulFirstVertex must be the start of ring ulRing in the shared vertex array, as it is not derived
// here. Lengths include z, and pLengths, if given, needs one slot per vertex, with slot k for the
// edge leaving vertex k.
float GEO_fn_fRingPerimeter(u32 ulFirstVertex, const GEO_st_PolygonSet* pSet, u32 ulRing, float* pLengths)
{
    const V* v = pSet->m_pVertices;
    const u32 count = pSet->m_puwVertexCounts[ulRing];
    float total = 0.0f;
    for (u32 k = 0; k < count; ++k) {
        const V& a = v[ulFirstVertex + k];
        const V& b = v[ulFirstVertex + (k + 1) % count];
        const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (pLengths) pLengths[k] = len;
        total += len;
    }
    return total;
}

// Distance in the plane to the nearest edge, unsigned, so inside and outside look alike. A set
// without usable edges gives infinity.
float GEO_fn_fPolygonSetEdgeDistance(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint)
{
    const NearestEdge best = FindNearestEdge<false>(pSet, *pPoint);
    return best.Found() ? std::sqrt(best.DistanceSq()) : std::numeric_limits<float>::infinity();
}

bool GEO_fn_bNearestEdgeWithin(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, s32* pResult, float radius)
{
    const NearestEdge best = FindNearestEdge<false>(pSet, *pPoint);
    // Compares without a root or division. The limit is strict: a fraction of 144 / 16 with radius
    // 3 gives 144 < 144, so an edge exactly at the radius is refused.
    if (!best.Found() || !(best.num < radius * radius * best.den)) return false;
    // pResult needs four slots and is written only on success.
    pResult[0] = static_cast<s32>(best.first);
    pResult[1] = static_cast<s32>(best.second);
    pResult[2] = static_cast<s32>(best.ring);
    pResult[3] = static_cast<s32>(best.ringFirst);
    return true;
}

// The caller sets m_fDistanceSq before the first call, as it is the limit to beat. Passing the
// same record through several sets leaves the nearest edge of all of them, with ulValue telling
// which call found it.
void GEO_fn_vNearestPolygonEdge(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, GEO_st_EdgeHit* pHit, u32 ulValue)
{
    const NearestEdge best = FindNearestEdge<false>(pSet, *pPoint);
    if (!best.Found()) return;
    const float sq = best.DistanceSq();
    if (!(sq < pHit->m_fDistanceSq)) return;
    *pHit = GEO_st_EdgeHit{ulValue, sq, best.first, best.second};
}

// Works on the running record like the 2-D version but measures with z, and returns 1 only when
// the record was replaced.
s32 GEO_fn_lNearestPolygonEdge3D(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, GEO_st_EdgeHit* pHit,
                                 u32 ulValue)
{
    const NearestEdge best = FindNearestEdge<true>(pSet, *pPoint);
    if (!best.Found()) return 0;
    const float sq = best.DistanceSq();
    if (!(sq < pHit->m_fDistanceSq)) return 0;
    *pHit = GEO_st_EdgeHit{ulValue, sq, best.first, best.second};
    return 1;
}

// ---------------------------------------------------------------------------
// Crossings.

s32 GEO_fn_lSegmentPolygonsHit(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd,
                               MTH_st_Vector3* pPoint, u32* pFirst, u32* pSecond)
{
    return SegmentHit(pSet, *pStart, *pEnd, Skip::None, 0, pPoint, pFirst, pSecond);
}

s32 GEO_fn_lSegmentPolygonsHitEx(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd,
                                 u32 ulExcluded, MTH_st_Vector3* pPoint, u32* pFirst, u32* pSecond)
{
    // Leaves out the one edge starting at ulExcluded, so a segment that begins on that edge does
    // not report its own start as a hit.
    return SegmentHit(pSet, *pStart, *pEnd, Skip::FirstVertex, ulExcluded, pPoint, pFirst, pSecond);
}

s32 GEO_fn_lSegmentPolygonsHitFromVertex(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart,
                                         const MTH_st_Vector3* pEnd, u32 ulVertex, MTH_st_Vector3* pPoint, u32* pFirst,
                                         u32* pSecond)
{
    // A segment leaving a ring vertex would otherwise hit both adjoining edges at t = 0 and hide
    // the real first crossing.
    return SegmentHit(pSet, *pStart, *pEnd, Skip::AtVertex, ulVertex, pPoint, pFirst, pSecond);
}

bool GEO_fn_bSegmentCrossesPolygons(const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pStart, const MTH_st_Vector3* pEnd)
{
    return SegmentHit(pSet, *pStart, *pEnd, Skip::None, 0, nullptr, nullptr, nullptr) != 0;
}

// Measures only how far p lies beyond the ends of the segment. Between them the result is 0
// however far off the line p is, so use it for points already on the line. From (0,0) to (4,0),
// (2,9) gives 0 and (7,4) gives 5.
float GEO_fn_fOutsideSegmentDistance2D(const MTH_st_Vector3* p, const MTH_st_Vector3* a, const MTH_st_Vector3* b)
{
    const float dx = b->x - a->x, dy = b->y - a->y;
    const float along = (p->x - a->x) * dx + (p->y - a->y) * dy;
    if (along < 0.0f) return std::hypot(p->x - a->x, p->y - a->y);
    if (along > dx * dx + dy * dy) return std::hypot(p->x - b->x, p->y - b->y);
    return 0.0f;
}

// The outer two arguments, a0 and a1, form segment A, and the inner two, b0 and b1, form segment
// B. The signed distances of B's ends from A's line give the crossing, which must then lie within
// A.
bool GEO_fn_bSegmentsIntersect2D(const MTH_st_Vector3* a0, const MTH_st_Vector3* b0, const MTH_st_Vector3* b1,
                                 const MTH_st_Vector3* a1, MTH_st_Vector3* pPoint)
{
    const float dx = a1->x - a0->x, dy = a1->y - a0->y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0.0f) return false;  // segment A has no line
    const float nx = -dy / len, ny = dx / len;
    const float s1 = nx * (b1->x - a0->x) + ny * (b1->y - a0->y);
    const float s0 = nx * (b0->x - a0->x) + ny * (b0->y - a0->y);
    // An end of B on A's line counts only if B's other end is to the right of A. A chain crossing
    // A from left to right at a shared vertex is therefore counted once, not twice.
    if (std::fabs(s1) < 1e-6f && s0 - s1 > -1e-6f) return false;
    if (std::fabs(s0) < 1e-6f && s0 - s1 < 1e-6f) return false;
    if (s0 * s1 > 0.0f) return false;
    const float den = s0 - s1;
    if (std::fabs(den) < 1e-6f) return false;
    // Fraction of the way from b1 to b0 where the signed distance reaches zero. With s1 = -1 and
    // s0 = 3, g is 1/4.
    const float g = -s1 / den;
    if (g < 0.0f || g > 1.0f) return false;
    const V q{b1->x + (b0->x - b1->x) * g, b1->y + (b0->y - b1->y) * g, b1->z + (b0->z - b1->z) * g};
    // q is already on A's line, so only the overshoot past A's ends is left to test.
    if (!(GEO_fn_fOutsideSegmentDistance2D(&q, a1, a0) < 1e-6f)) return false;
    if (pPoint) *pPoint = q;
    return true;
}

// ---------------------------------------------------------------------------
// Silhouettes.

void GEO_fn_vSilhouetteVertices(const MTH_st_Vector3* pPoint, const GEO_st_PolygonSet* pSet, ENG_st_Array* pVertices,
                                ENG_st_Array* pNeighbours, u8 ucSide)
{
    if (!pVertices && !pNeighbours) return;
    const std::vector<Candidate> cands = Silhouette(*pPoint, pSet, ucSide);
    // Earlier contents are discarded. The two arrays are filled in step, so equal positions belong
    // to the same candidate.
    if (pVertices) pVertices->m_ulCount = 0;
    if (pNeighbours) pNeighbours->m_ulCount = 0;
    for (const Candidate& c : cands) {
        // The arrays hold u16 elements, so vertex indices have to fit in 16 bits.
        const u16 vertex = static_cast<u16>(c.vertex), neighbour = static_cast<u16>(c.neighbour);
        if (pVertices) ENG_fn_pArrayPush(pVertices, sizeof(u16), &vertex);
        if (pNeighbours) ENG_fn_pArrayPush(pNeighbours, sizeof(u16), &neighbour);
    }
}

u32 GEO_fn_ulBuildEdgeList(u8 ucSide, const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint,
                           GEO_st_SilhouetteEdge* pRecords, u32 ulCapacity)
{
    const std::vector<Candidate> cands = Silhouette(*pPoint, pSet, ucSide);
    const u32 n = static_cast<u32>(cands.size());
    for (u32 i = 0; i < n && i < ulCapacity; ++i)
        pRecords[i] = GEO_st_SilhouetteEdge{cands[i].vertex, cands[i].neighbour, cands[i].previous, cands[i].next};
    // This is the full number found, which may exceed ulCapacity. A result above the capacity
    // tells the caller that the list was cut short.
    return n;
}

s32 GEO_fn_lRingSilhouette(u32 ulFirstVertex, const GEO_st_PolygonSet* pSet, const MTH_st_Vector3* pPoint, u32 ulRing,
                           GEO_st_RingSilhouette* pRecords, u32 ulCapacity)
{
    if (!pSet->m_pVertices) return 0;
    const V* v = pSet->m_pVertices;
    const V& p = *pPoint;
    const u32 count = pSet->m_puwVertexCounts[ulRing];
    u32 n = 0;
    // Candidates take slots before the hidden ones are removed, so the capacity limits both. Room
    // for the ring's vertex count is enough.
    for (u32 k = 0; k < count && n < ulCapacity; ++k) {
        const u32 cur = ulFirstVertex + k, prev = ulFirstVertex + (k + count - 1) % count,
                  next = ulFirstVertex + (k + 1) % count;
        const float areaIn = Cross2(v[prev].x - p.x, v[prev].y - p.y, v[cur].x - p.x, v[cur].y - p.y);
        const float areaOut = Cross2(v[cur].x - p.x, v[cur].y - p.y, v[next].x - p.x, v[next].y - p.y);
        // Each area's sign tells which side of that edge p is on. A zero product also passes, so
        // vertices of edges in line with p are kept here.
        if (areaIn * areaOut > 0.0f) continue;
        GEO_st_RingSilhouette& r = pRecords[n++];
        r.m_ulVertex = cur;
        r.m_ulPrevious = prev;
        r.m_ulNext = next;
    }
    // The candidates come from one ring, but edges of the entire set may hide them.
    const EdgeLines L = MakeEdgeLines(pSet, p);
    FilterOccluded(pSet, L, p, pRecords, &n, [](const GEO_st_RingSilhouette& r) { return r.m_ulVertex; });
    return static_cast<s32>(n);
}

// ---------------------------------------------------------------------------
// Visibility region.

namespace {

// A visible span of one edge, relative to the centre: the edge's line (for
// points at other angles) and the span's angular range and end points.
struct Span {
    // The clipped edge's ends stay unchanged through later cuts, so points at new angles come from
    // the same line and rounding does not build up.
    V l0, l1;
    float a0, a1;
    V q0, q1;
};

// Distance along the ray at angle `a` to the span's line, and the point.
float RayToLine(const Span& pc, float a, V* pPoint)
{
    const float ux = std::cos(a), uy = std::sin(a);
    const float dx = pc.l1.x - pc.l0.x, dy = pc.l1.y - pc.l0.y;
    const float den = Cross2(dx, dy, ux, uy);
    if (den == 0.0f) {
        if (pPoint) *pPoint = pc.q0;
        return std::numeric_limits<float>::infinity();
    }
    // Solves lambda·u = l0 + s·d. As u has unit length, lambda is the distance itself. For a line
    // from (2,-1) to (2,1) and angle 0, it is -4 / -2 = 2.
    const float lambda = Cross2(dx, dy, pc.l0.x, pc.l0.y) / den;
    if (pPoint) {
        const float px = lambda * ux, py = lambda * uy;
        const float lenSq = dx * dx + dy * dy;
        const float s = lenSq > 0.0f ? ((px - pc.l0.x) * dx + (py - pc.l0.y) * dy) / lenSq : 0.0f;
        *pPoint = V{px, py, pc.l0.z + s * (pc.l1.z - pc.l0.z)};
    }
    return lambda;
}

V PointAt(const Span& pc, float a)
{
    // Exact comparison is intended: cut angles are copied, not recomputed, so an unchanged end
    // keeps its exact point and neighbouring spans still meet.
    if (a == pc.a0) return pc.q0;
    if (a == pc.a1) return pc.q1;
    V p;
    RayToLine(pc, a, &p);
    return p;
}

Span SubSpan(const Span& pc, float a0, float a1)
{
    return Span{pc.l0, pc.l1, a0, a1, PointAt(pc, a0), PointAt(pc, a1)};
}

// Angle of the crossing of two spans' segments, strictly inside both.
bool CrossingAngle(const Span& a, const Span& b, float* pAngle)
{
    const float rx = a.q1.x - a.q0.x, ry = a.q1.y - a.q0.y, sx = b.q1.x - b.q0.x, sy = b.q1.y - b.q0.y;
    const float den = Cross2(rx, ry, sx, sy);
    if (den == 0.0f) return false;
    const float dx = b.q0.x - a.q0.x, dy = b.q0.y - a.q0.y;
    const float t = Cross2(dx, dy, sx, sy) / den, u = Cross2(dx, dy, rx, ry) / den;
    // Strict limits leave out spans that merely share an end, as consecutive edges do. Their order
    // does not change there, so no break is needed.
    if (!(t > 0.0f && t < 1.0f && u > 0.0f && u < 1.0f)) return false;
    *pAngle = std::atan2(a.q0.y + ry * t, a.q0.x + rx * t);
    return true;
}

// Every span yields two entries, a start and an end.
constexpr size_t kMaxSpans = GEO_C_lMaxVisibleEntries / 2;

// Merges the span into the sorted list: the nearer edge keeps every angle
// (an equal distance favours the new span). Dropped when the list would
// outgrow the region's entries.
void InsertSpan(std::vector<Span>& spans, const Span& n)
{
    // Between neighbouring breaks no span starts or ends and none crosses the new one, so which is
    // nearer cannot change. One test at the middle then decides the whole piece.
    std::vector<float> breaks{n.a0, n.a1};
    for (const Span& e : spans) {
        if (!(e.a0 < n.a1 && e.a1 > n.a0)) continue;
        if (e.a0 > n.a0) breaks.push_back(e.a0);
        if (e.a1 < n.a1) breaks.push_back(e.a1);
        float a;
        if (CrossingAngle(n, e, &a) && a > n.a0 && a < n.a1) breaks.push_back(a);
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    // Sub-ranges of the new span where it is the nearer, merged.
    std::vector<std::pair<float, float>> wins;
    for (size_t k = 0; k + 1 < breaks.size(); ++k) {
        const float lo = breaks[k], hi = breaks[k + 1];
        if (!(lo < hi)) continue;
        const float mid = 0.5f * (lo + hi);
        // Stays true where no existing span covers the angle, so the new span fills gaps. Spans in
        // the list do not overlap, hence one match ends the search.
        bool newWins = true;
        for (const Span& e : spans) {
            if (e.a0 <= mid && mid <= e.a1) {
                newWins = RayToLine(n, mid, nullptr) <= RayToLine(e, mid, nullptr);
                break;
            }
        }
        if (!newWins) continue;
        // Both values come from the same break list, so exact equality reliably detects adjacent
        // pieces.
        if (!wins.empty() && wins.back().second == lo) {
            wins.back().second = hi;
        } else {
            wins.emplace_back(lo, hi);
        }
    }
    if (wins.empty()) return;

    std::vector<Span> out;
    out.reserve(spans.size() + wins.size() + 2);
    for (const Span& e : spans) {
        // e minus the winning ranges.
        float from = e.a0;
        // The winning ranges are sorted, so one sweep leaves what remains of e. If e covers 0 to 2
        // and the new span wins 0.5 to 1, e becomes 0 to 0.5 and 1 to 2.
        for (const auto& w : wins) {
            if (w.second <= from || w.first >= e.a1) continue;
            if (w.first > from) out.push_back(SubSpan(e, from, w.first));
            from = std::fmax(from, w.second);
        }
        if (from < e.a1) out.push_back(from == e.a0 ? e : SubSpan(e, from, e.a1));
    }
    for (const auto& w : wins) out.push_back(SubSpan(n, w.first, w.second));
    // Returning before the swap leaves the earlier list complete.
    if (out.size() > kMaxSpans) return;
    // Restores the angular order that the entry pairing and the next insertion rely on.
    std::sort(out.begin(), out.end(), [](const Span& a, const Span& b) { return a.a0 < b.a0; });
    spans.swap(out);
}

inline float Dist2D(const V& p) { return std::sqrt(p.x * p.x + p.y * p.y); }

inline bool SamePoint(const GEO_st_VisibleEntry& a, const GEO_st_VisibleEntry& b)
{
    return std::fabs(a.m_stPoint.x - b.m_stPoint.x) <= 1e-5f && std::fabs(a.m_stPoint.y - b.m_stPoint.y) <= 1e-5f;
}

}  // namespace

// Clips each edge to the circle, turns it into an angular span around the centre and lets
// InsertSpan keep the nearest. Entry points are relative to the centre, and angles run from -pi to
// pi. No entries means an unobstructed circle.
void GEO_fn_vBuildVisibleRegion(const MTH_st_Vector3* pCenter, float radius, GEO_st_VisibleRegion* pRegion,
                                const GEO_st_PolygonSet* pSet)
{
    GEO_st_VisibleRegion& R = *pRegion;
    R.m_stCenter = *pCenter;
    R.m_fRadius = radius;
    R.m_fRadiusSq = radius * radius;
    R.m_lEntryCount = 0;
    if (!pSet->m_pVertices) return;

    const V* v = pSet->m_pVertices;
    const V& c = *pCenter;
    std::vector<Span> spans;
    spans.reserve(kMaxSpans + 4);
    ForEachRing(pSet, [&](u32 first, u32 count, u32) {
        for (u32 k = 0; k < count; ++k) {
            const V& A = v[first + (k + count - 1) % count];
            const V& B = v[first + k];
            V p1{A.x - c.x, A.y - c.y, A.z - c.z}, p2{B.x - c.x, B.y - c.y, B.z - c.z};
            // Clip to the circle.
            const V d{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
            const float qa = d.x * d.x + d.y * d.y, qb = 2.0f * (p1.x * d.x + p1.y * d.y);
            const float qc = p1.x * p1.x + p1.y * p1.y - R.m_fRadiusSq;
            const float disc = qb * qb - 4.0f * qa * qc;
            // Skips lines that miss or barely touch the circle. An edge with no extent in the
            // plane has qa = 0 and disc = 0 and also ends here, before the division by qa.
            if (disc < 1e-6f) continue;
            const float root = std::sqrt(disc);
            const float s0 = (-qb - root) / (2.0f * qa), s1 = (-qb + root) / (2.0f * qa);
            // The line meets the circle, but the part inside lies wholly beyond one end of the
            // edge.
            if (s0 >= 1.0f || s1 <= 0.0f) continue;
            const V from = p1;
            if (s1 < 1.0f) p2 = V{from.x + d.x * s1, from.y + d.y * s1, from.z + d.z * s1};
            if (s0 > 0.0f) p1 = V{from.x + d.x * s0, from.y + d.y * s0, from.z + d.z * s0};
            // Only edges with the centre on their left face it.
            if (Cross2(p1.x, p1.y, p2.x, p2.y) < 0.0f) continue;
            const float a1 = std::atan2(p1.y, p1.x), a2 = std::atan2(p2.y, p2.x);
            // The edge turns counter-clockwise around the centre, so its end angle is normally the
            // larger. Equal angles mean it is seen end-on, and it adds no span.
            if (a2 > a1) {
                InsertSpan(spans, Span{p1, p2, a1, a2, p1, p2});
            } else if (a2 < a1) {
                // Across the angle ±pi: split where the edge crosses y = 0 on the
                // negative x side.
                const float s = p1.y / (p1.y - p2.y);
                const V x{p1.x + (p2.x - p1.x) * s, 0.0f, p1.z + (p2.z - p1.z) * s};
                InsertSpan(spans, Span{p1, p2, a1, kPi, p1, x});
                InsertSpan(spans, Span{p1, p2, -kPi, a2, x, p2});
            }
        }
    });

    // Entries in pairs: start and end of each non-empty span.
    s32 n = 0;
    for (const Span& pc : spans) {
        if (!(pc.a0 < pc.a1) || n + 2 > GEO_C_lMaxVisibleEntries) continue;
        R.m_astEntries[n++] = GEO_st_VisibleEntry{pc.q0, pc.a0, Dist2D(pc.q0), 0, 1};
        R.m_astEntries[n++] = GEO_st_VisibleEntry{pc.q1, pc.a1, Dist2D(pc.q1), 1, 0};
    }
    // Equal neighbouring points (consecutive edges of a ring) become one entry.
    s32 m = 0;
    for (s32 i = 0; i < n; ++i) {
        if (m > 0 && SamePoint(R.m_astEntries[m - 1], R.m_astEntries[i])) {
            // Combining the flags makes the shared point both an end and a start, so no arc is
            // inserted there later.
            R.m_astEntries[m - 1].m_ucEndsSpan |= R.m_astEntries[i].m_ucEndsSpan;
            R.m_astEntries[m - 1].m_ucStartsSpan |= R.m_astEntries[i].m_ucStartsSpan;
        } else {
            R.m_astEntries[m++] = R.m_astEntries[i];
        }
    }
    // A span split at ±pi is joined again.
    if (m >= 2) {
        const GEO_st_VisibleEntry& last = R.m_astEntries[m - 1];
        const GEO_st_VisibleEntry& firstEntry = R.m_astEntries[0];
        // The split stored exactly pi and -pi, and cuts copy them unchanged, so == finds the two
        // halves. The distance check confirms that they meet at the same point.
        if (last.m_fAngle == kPi && firstEntry.m_fAngle == -kPi && last.m_ucEndsSpan && firstEntry.m_ucStartsSpan &&
            std::fabs(last.m_fDistance - firstEntry.m_fDistance) <= 1e-5f) {
            // Both entries at the cut go, as it was no real corner. The last remaining span then
            // runs on to the first entry.
            for (s32 i = 1; i < m - 1; ++i) R.m_astEntries[i - 1] = R.m_astEntries[i];
            m -= 2;
        }
    }
    R.m_lEntryCount = m;
}

// Writes the region as a single ring by increasing angle, joining spans with arcs of the radius
// circle. The caller supplies the vertex buffer, with room for ulCapacity points, and the count
// array.
void GEO_fn_vArcPolygonToPoints(const GEO_st_VisibleRegion* pRegion, GEO_st_PolygonSet* pResult, u32 ulCapacity)
{
    const GEO_st_VisibleRegion& R = *pRegion;
    V* out = pResult->m_pVertices;
    u32 count = 0;
    const auto push = [&](float x, float y) {
        // Points beyond the capacity are dropped and not counted, so a small buffer gives a
        // shortened outline. All points take the centre's z.
        if (count < ulCapacity) out[count++] = V{R.m_stCenter.x + x, R.m_stCenter.y + y, R.m_stCenter.z};
    };
    const auto pushCircle = [&](float a) { push(R.m_fRadius * std::cos(a), R.m_fRadius * std::sin(a)); };

    const s32 n = R.m_lEntryCount;
    if (n <= 0) {
        for (int k = 0;; ++k) {
            // The step is pi / 20, which matches the arc density used between spans.
            const float a = -kPi + static_cast<float>(k) * 0.15707964f;
            if (!(a < kPi)) break;
            pushCircle(a);
        }
    } else {
        for (s32 i = 0; i < n; ++i) {
            const GEO_st_VisibleEntry& e = R.m_astEntries[i];
            push(e.m_stPoint.x, e.m_stPoint.y);
            // The next entry lies on the same visible edge, so a straight line to it is right.
            if (e.m_ucStartsSpan) continue;  // inside a visible span: no arc
            const GEO_st_VisibleEntry& next = R.m_astEntries[(i + 1) % n];
            // After the last entry the outline wraps to the first. From angle 3 to angle -3 the
            // next angle becomes about 3.283, a short positive span.
            const float nextAngle = i == n - 1 ? next.m_fAngle + kTwoPi : next.m_fAngle;
            if (nextAngle == e.m_fAngle) continue;
            const float span = nextAngle - e.m_fAngle;
            // A span ending inside the circle first needs a point straight out on the circle, so
            // that the arc starts at the full radius.
            if (e.m_fDistance < R.m_fRadius) pushCircle(e.m_fAngle);
            const int steps = Trov::FloatToInt<int>(span * 6.3661976f, 0);
            // Both ends are left out: they are either entries already on the circle or added by
            // the two radius tests.
            for (int k = 1; k < steps; ++k) pushCircle(e.m_fAngle + span * static_cast<float>(k) / static_cast<float>(steps));
            if (next.m_fDistance < R.m_fRadius) pushCircle(nextAngle);
        }
    }
    pResult->m_uwRingCount = 1;
    // The count is stored in 16 bits, so ulCapacity should not exceed 65535.
    pResult->m_puwVertexCounts[0] = static_cast<u16>(count);
}
