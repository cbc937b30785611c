// Distances, closest points, ray and segment hits and swept spheres.
#include "engine/foundation/geo_distance.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "engine/foundation/geo_vecops.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/foundation/mth_vector.h"

namespace {

using namespace GEO_Detail;

inline float Clamp01(float f) { return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f); }

}  // namespace

// ---------------------------------------------------------------------------
// Points against lines, segments and boxes.

void GEO_fn_vProjectPointOnLine(const V* a, const V* b, const V* p, V* pResult)
{
    // The unit vector runs from b to a, so the dot product below is a signed distance from b, and
    // the foot may lie beyond either point. With b at x 0, a at x 4 and p at (6, 3, 0), the result
    // is (6, 0, 0).
    V u = Sub(*a, *b);
    MTH_fn_vNormalize(&u);
    *pResult = Add(*b, Mul(u, Dot(Sub(*p, *b), u)));
}

// The point is the second argument here, between the two points of the line; the 2-D version below
// takes it last.
float GEO_fn_fPointLineDistanceSq(const V* a, const V* p, const V* b)
{
    V q;
    GEO_fn_vProjectPointOnLine(a, b, p, &q);
    return MTH_fn_fSqrDistance(&q, p);
}

// Projects p on the endless line through a and b and measures the squared gap to that foot. a and
// b must differ, since k divides by their distance.
float GEO_fn_fPointLineDistanceSq2D(const V* a, const V* b, const V* p)
{
    float ux = a->x - b->x, uy = a->y - b->y;
    const float k = 1.0f / std::sqrt(ux * ux + uy * uy);
    ux *= k;
    uy *= k;
    const float s = (p->x - b->x) * ux + (p->y - b->y) * uy;
    const float dx = b->x + ux * s - p->x, dy = b->y + uy * s - p->y;
    return dx * dx + dy * dy;
}

// Works from b: g is the projection of p - b on a - b, left unscaled so that one comparison with 0
// and one with the squared length pick the region.
float GEO_fn_fPointSegmentDistanceSq(const V* a, const V* b, const V* p)
{
    const V ab = Sub(*a, *b), pb = Sub(*p, *b);
    const float g = Dot(pb, ab);
    // At or behind b, b itself is nearest. A segment without length ends here too, as its g is 0,
    // so the division below never meets a zero length.
    if (g <= 1e-6f) return Dot(pb, pb);
    const float len = Dot(ab, ab);
    if (g >= len) return MTH_fn_fSqrDistance(p, a);
    // Pythagoras without building the foot. With b at 0, a at (4, 0, 0) and p at (1, 3, 0), g is
    // 4, len 16 and the result 10 - 16 / 16 = 9.
    const float d = Dot(pb, pb) - g * g / len;
    // Near the line the two terms almost cancel, and rounding can leave a tiny negative value; a
    // caller taking the root would then get not-a-number.
    return d > 0.0f ? d : 0.0f;
}

float GEO_fn_fPointSegmentDistanceSq2D(const V* a, const V* b, const V* p)
{
    const float dx = b->x - a->x, dy = b->y - a->y;
    const float len = dx * dx + dy * dy;
    // The nearest point starts as a and stays there for a segment too short to normalise and for a
    // p that projects behind a.
    float qx = a->x, qy = a->y;
    if (std::fabs(len) >= 1e-6f) {
        const float k = 1.0f / std::sqrt(len);
        const float ux = dx * k, uy = dy * k;
        const float s = (p->x - a->x) * ux + (p->y - a->y) * uy;
        if (s >= 0.0f) {
            // len is the squared length, so s is squared to match. The sign test must come first,
            // because squaring would make a foot behind a look like one beyond b.
            if (s * s > len) {
                qx = b->x;
                qy = b->y;
            } else {
                qx = a->x + ux * s;
                qy = a->y + uy * s;
            }
        }
    }
    const float ex = qx - p->x, ey = qy - p->y;
    return ex * ex + ey * ey;
}

// Projects on the whole line first and then pulls the foot back to an end if it fell outside. The
// segment needs a length, as its direction is normalised.
void GEO_fn_vClosestPointOnSegment(const V* a, const V* b, V* pResult, const V* p)
{
    const V ab = Sub(*a, *b);
    V u = ab;
    MTH_fn_vNormalize(&u);
    V q = Add(*b, Mul(u, Dot(Sub(*p, *b), u)));
    // The vectors a - q and q - b point the same way only while q is between the ends. With b at
    // 0, a at 4 and q at 6 the first product is -2 * 6, negative, and the second is 4 * 6,
    // positive, so the answer is a.
    if (Dot(Sub(*a, q), Sub(q, *b)) < 0.0f) q = Dot(ab, Sub(q, *b)) < 0.0f ? *b : *a;
    *pResult = q;
}

// Unlike its neighbours this returns the plain distance, not its square. The parameter t runs from
// 0 at a to 1 at b, and a segment whose squared length is 1e-6 or less counts as the point a.
float GEO_fn_fClosestPointOnSegmentDist(V* pResult, const V* a, const V* b, const V* p)
{
    const V d = Sub(*b, *a);
    const float len = Dot(d, d);
    V q = *a;
    if (len > 1e-6f) {
        const float t = Dot(Sub(*p, *a), d) / len;
        if (t >= 1.0f) {
            q = *b;
        } else if (t > 0.0f) {
            q = Add(*a, Mul(d, t));
        }
    }
    *pResult = q;
    return std::sqrt(MTH_fn_fSqrDistance(&q, p));
}

// Adds the squared gap on each axis where p is outside the box's range; an inside point gets 0.
// For a box from 0 to 1 on each axis and p at (3, 0.5, -2) the sum is 4 + 0 + 4 = 8.
float GEO_fn_fPointBoxDistanceSq(const GEO_st_Box* pBox, const V* p)
{
    const float pc[3] = {p->x, p->y, p->z};
    const float mn[3] = {pBox->m_stMin.x, pBox->m_stMin.y, pBox->m_stMin.z};
    const float mx[3] = {pBox->m_stMax.x, pBox->m_stMax.y, pBox->m_stMax.z};
    float sq = 0.0f;
    for (int i = 0; i < 3; ++i) {
        if (pc[i] < mn[i]) {
            sq += (mn[i] - pc[i]) * (mn[i] - pc[i]);
        } else if (pc[i] > mx[i]) {
            sq += (pc[i] - mx[i]) * (pc[i] - mx[i]);
        }
    }
    return sq;
}

// Gives the same distance as the function above for a box whose minimum does not exceed its
// maximum, by clamping p into the box and measuring to the clamped point.
float GEO_fn_fPointBoxDistanceSqClamped(const GEO_st_Box* pBox, const V* p)
{
    const float cx = std::fmin(std::fmax(p->x, pBox->m_stMin.x), pBox->m_stMax.x);
    const float cy = std::fmin(std::fmax(p->y, pBox->m_stMin.y), pBox->m_stMax.y);
    const float cz = std::fmin(std::fmax(p->z, pBox->m_stMin.z), pBox->m_stMax.z);
    const float dx = p->x - cx, dy = p->y - cy, dz = p->z - cz;
    return dx * dx + dy * dy + dz * dz;
}

// ---------------------------------------------------------------------------
// Segments and triangles.

float GEO_Detail::SegmentClosest(const V* p0, const V* p1, const V* q0, const V* q1, float parallelThreshold, float* pS,
                                 float* pT)
{
    // The squared distance between p0 + s·d0 and q0 + t·d1 is a·s² + 2b·s·t + c·t² + 2d·s + 2e·t
    // plus a constant. Setting both derivatives to 0 gives s = (b·e - c·d) / det and t = (b·d -
    // a·e) / det. b and e carry a minus sign because d1 is subtracted.
    const V d0 = Sub(*p1, *p0), d1 = Sub(*q1, *q0), diff = Sub(*p0, *q0);
    const float a = Dot(d0, d0), b = -Dot(d0, d1), c = Dot(d1, d1);
    const float d = Dot(d0, diff), e = -Dot(d1, diff);
    const auto dist = [&](float s, float t) {
        const V p = Add(*p0, Mul(d0, s)), q = Add(*q0, Mul(d1, t));
        return MTH_fn_fSqrDistance(&p, &q);
    };
    // Mathematically a·c - b² is never negative, but for nearly parallel segments rounding can
    // make it so; the absolute value keeps the range tests below meaningful.
    const float det = std::fabs(a * c - b * b);
    float best = 3.4028235e38f;
    *pS = *pT = 0.0f;
    if (det >= parallelThreshold) {
        // Unconstrained minimum, kept as fractions of det until known inside.
        const float s = b * e - c * d, t = b * d - a * e;
        // Comparing with det instead of 1 puts off the division until the point is known to be
        // inside. For a = c = 4, b = 0 and d = e = -2, det is 16 and both s and t are 8, so each
        // becomes 0.5.
        if (s >= 0.0f && s <= det && t >= 0.0f && t <= det) {
            const float inv = 1.0f / det;
            *pS = s * inv;
            *pT = t * inv;
            best = dist(*pS, *pT);
            // The absolute threshold is below the rounding of a·c - b² once
            // the segments are longer than about 1: a nearly parallel pair can
            // pass it with a determinant that is only noise. Such a pair also
            // tries the edges below (whose minimum is exact for parallel
            // segments) and keeps the nearer pair.
            if (det >= 1e-4f * a * c) return best;
        }
    }
    // Otherwise (outside the unit square, or parallel) the minimum of the
    // convex quadratic lies on an edge of the square: s = 0, s = 1, t = 0 or
    // t = 1, each minimised by clamping the one free parameter.
    const float sAt0 = a > 0.0f ? Clamp01(-d / a) : 0.0f;
    // With t fixed at 1 the derivative in s is a·s + b + d, which gives this root. A segment
    // without length has a = 0 and keeps parameter 0 instead of dividing by it.
    const float sAt1 = a > 0.0f ? Clamp01(-(b + d) / a) : 0.0f;
    const float tAt0 = c > 0.0f ? Clamp01(-e / c) : 0.0f;
    const float tAt1 = c > 0.0f ? Clamp01(-(b + e) / c) : 0.0f;
    const float cand[4][2] = {{0.0f, tAt0}, {1.0f, tAt1}, {sAt0, 0.0f}, {sAt1, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        const float sq = dist(cand[i][0], cand[i][1]);
        // The strict comparison keeps an earlier equal candidate, so for overlapping parallel
        // segments, where many pairs tie, the order of the table decides which s and t come back.
        if (sq < best) {
            best = sq;
            *pS = cand[i][0];
            *pT = cand[i][1];
        }
    }
    return best;
}

// The first segment arrives end point first. Swapping its ends would only turn s into 1 - s, and
// neither parameter is passed on.
float GEO_fn_fSegmentSegmentDistanceSq(const V* p1, const V* p0, const V* q0, const V* q1)
{
    float s, t;
    return GEO_Detail::SegmentClosest(p0, p1, q0, q1, 0.00001f, &s, &t);
}

float GEO_fn_fSegmentsDistanceSq(const GEO_st_Segment* a, const GEO_st_Segment* b)
{
    float s, t;
    return GEO_Detail::SegmentClosest(&a->m_stP0, &a->m_stP1, &b->m_stP0, &b->m_stP1, 1e-6f, &s, &t);
}

// Finds the s and t for which t0 + s·(t1 - t0) + t·(t2 - t0) is nearest to p, and returns the
// squared distance. s is thus the weight of t1 and t that of t2.
float GEO_Detail::PointTriangleClosest(const V* p, const V* t0, const V* t1, const V* t2, float* pS, float* pT)
{
    // Regions of the (s, t) plane around the triangle s >= 0, t >= 0,
    // s + t <= 1, decided on the unscaled solution (fractions of det).
    const V diff = Sub(*t0, *p), e0 = Sub(*t1, *t0), e1 = Sub(*t2, *t0);
    const float a00 = Dot(e0, e0), a01 = Dot(e0, e1), a11 = Dot(e1, e1);
    const float b0 = Dot(diff, e0), b1 = Dot(diff, e1);
    const float det = std::fabs(a00 * a11 - a01 * a01);
    // These are the stationary point's parameters multiplied by det. They must stay unscaled until
    // the region is known, because det can be 0.
    float s = a01 * b1 - a11 * b0;
    float t = a01 * b0 - a00 * b1;

    // Minimum along the edge s = 0 (t free), t = 0 (s free).
    const auto edgeT = [&](float& ts) { ts = b1 >= 0.0f ? 0.0f : (-b1 >= a11 ? 1.0f : -b1 / a11); };
    // On this edge the function is a00·s² + 2·b0·s plus a constant, lowest at -b0 / a00 and
    // clamped to 0..1. With a00 = 4 and b0 = -1 that is 0.25. The division is reached only when b0
    // is negative and a00 is larger than -b0, so a00 is not 0 there.
    const auto edgeS = [&](float& ss) { ss = b0 >= 0.0f ? 0.0f : (-b0 >= a00 ? 1.0f : -b0 / a00); };
    const float denom = a00 - 2.0f * a01 + a11;  // |e1 - e0|²

    if (s + t <= det) {
        if (s < 0.0f) {
            if (t < 0.0f) {  // region 4: the corner T0 or one of its edges
                // b0 is half the slope at T0 towards T1. If it is negative, moving along that edge
                // brings the point nearer; otherwise the edge towards T2 is tried, and edgeT stays
                // at T0 if that does not help either.
                if (b0 < 0.0f) {
                    t = 0.0f;
                    edgeS(s);
                } else {
                    s = 0.0f;
                    edgeT(t);
                }
            } else {  // region 3
                s = 0.0f;
                edgeT(t);
            }
        } else if (t < 0.0f) {  // region 5
            t = 0.0f;
            edgeS(s);
        } else {  // region 0: inside
            // Here s and t are both at least 0 and their sum at most det, so a det of 0 means all
            // three are 0: the triangle has no area and there is nothing to divide by. The caller
            // gets GEO_C_fHuge in place of a distance.
            if (det == 0.0f) {
                *pS = *pT = 0.0f;
                return GEO_C_fHuge;
            }
            const float inv = 1.0f / det;
            s *= inv;
            t *= inv;
        }
    } else {
        // Regions 2 and 6 mirror each other: beyond the corner T2 (s < 0) or
        // T1 (t < 0), the minimum lies on the edge T1-T2 or on the edge
        // through T0 that the negative parameter leaves free.
        const auto corner = [&](float aOther, float bOwn, float bOther, float& own, float& other) {
            // These compare the slopes at the corner. If tmp1 is the larger, moving along T1-T2
            // away from the corner comes nearer to p; if not, the own parameter is 0 and the other
            // edge decides. For T0 (0, 0), T1 (1, 0), T2 (0, 1) and p (-1, 3), tmp0 is 1 and tmp1
            // is -2, so s = 0 and t = 1, which is T2.
            const float tmp0 = a01 + bOwn, tmp1 = aOther + bOther;
            if (tmp1 > tmp0) {
                const float numer = tmp1 - tmp0;
                own = numer >= denom ? 1.0f : numer / denom;
                other = 1.0f - own;
            } else {
                own = 0.0f;
                other = tmp1 <= 0.0f ? 1.0f : (bOther >= 0.0f ? 0.0f : -bOther / aOther);
            }
        };
        if (s < 0.0f) {  // region 2
            corner(a11, b0, b1, s, t);
        } else if (t < 0.0f) {  // region 6
            // The same steps with the roles of s and t exchanged, so the outputs are passed in
            // reverse order too.
            corner(a00, b1, b0, t, s);
        } else {  // region 1: the edge T1-T2
            // With t replaced by 1 - s, the minimum along this edge is at numer / denom. In the
            // unit right triangle with p at (1, 1), numer is 1 and denom 2, giving s = t = 0.5.
            const float numer = a11 + b1 - a01 - b0;
            if (numer <= 0.0f) {
                s = 0.0f;
            } else {
                s = numer >= denom ? 1.0f : numer / denom;
            }
            t = 1.0f - s;
        }
    }
    *pS = s;
    *pT = t;
    // The distance is measured at the point itself rather than from the expanded quadratic, so it
    // cannot come out negative through cancellation.
    const V q = Add(*t0, Add(Mul(e0, s), Mul(e1, t)));
    return MTH_fn_fSqrDistance(&q, p);
}

// Argument order matters: the point comes third and the corner t0 last.
float GEO_fn_fPointTriangleDistanceSq(const V* t1, const V* t2, const V* p, const V* t0)
{
    float s, t;
    return GEO_Detail::PointTriangleClosest(p, t0, t1, t2, &s, &t);
}

float GEO_fn_fSegmentTriangleDistanceSq(const GEO_st_Segment* pSegment, const V* t0, const V* t1, const V* t2)
{
    const V& p0 = pSegment->m_stP0;
    const V& p1 = pSegment->m_stP1;
    const V e0 = Sub(*t1, *t0), e1 = Sub(*t2, *t0), d = Sub(p1, p0);
    const V n = Cross(e0, e1);
    const float nd = Dot(n, d);
    // A segment that pierces the triangle is at distance 0.
    if (std::fabs(nd) >= 1e-6f) {
        // n is not normalised; its length cancels in this quotient. u is the fraction of the
        // segment at which it meets the triangle's plane, so only 0 to 1 is a real crossing.
        const float u = Dot(n, Sub(*t0, p0)) / nd;
        if (u >= 0.0f && u <= 1.0f) {
            // Barycentric inside test of the crossing point.
            const V w = Sub(Add(p0, Mul(d, u)), *t0);
            // Solves w = bs·e0 + bt·e1 through the dot products with both edges. The crossing is
            // inside when both weights are at least 0 and their sum is at most 1.
            const float a00 = Dot(e0, e0), a01 = Dot(e0, e1), a11 = Dot(e1, e1);
            const float b0 = Dot(w, e0), b1 = Dot(w, e1);
            const float det = a00 * a11 - a01 * a01;
            if (det > 0.0f) {
                const float bs = (a11 * b0 - a01 * b1) / det, bt = (a00 * b1 - a01 * b0) / det;
                if (bs >= 0.0f && bt >= 0.0f && bs + bt <= 1.0f) return 0.0f;
            }
        }
    }
    // Otherwise one end of the closest pair lies on the boundary of one of the
    // two: an end point of the segment against the triangle, or the segment
    // against an edge of the triangle (this also covers the parallel case).
    float best = GEO_fn_fPointTriangleDistanceSq(t1, t2, &p0, t0);
    // Both ends are needed: a segment hovering over the face without crossing it may have either
    // end nearest, while the edge tests see only the border.
    best = std::fmin(best, GEO_fn_fPointTriangleDistanceSq(t1, t2, &p1, t0));
    const GEO_st_Segment edges[3] = {{*t0, *t1}, {*t1, *t2}, {*t2, *t0}};
    for (const GEO_st_Segment& edge : edges) best = std::fmin(best, GEO_fn_fSegmentsDistanceSq(pSegment, &edge));
    return best;
}

// ---------------------------------------------------------------------------
// Rays, segments and moving spheres.

bool GEO_fn_bRaySphereHit(const V* pDirection, const GEO_st_Sphere* pSphere, V* pPoint, const V* pOrigin)
{
    // pDirection must have length 1: only then is e the distance along the ray to the point
    // nearest the centre, and q - e² the squared distance of the centre from the line.
    const V w = Sub(pSphere->m_stCenter, *pOrigin);
    const float e = Dot(*pDirection, w), q = Dot(w, w);
    const float r2 = pSphere->m_fRadius * pSphere->m_fRadius;
    // A ray starting outside and pointing away misses, even though its line may cross the sphere;
    // so does one whose line passes further away than the radius.
    if ((e < 0.0f && q > r2) || r2 < q - e * e) return false;
    const float f = std::sqrt(r2 - (q - e * e));
    // From outside the near crossing is taken, from inside the exit. With the centre 5 ahead and
    // radius 2, t is 5 - 2 = 3; starting at the centre it is 0 + 2 = 2.
    const float t = q > r2 ? e - f : e + f;
    *pPoint = Add(*pOrigin, Mul(*pDirection, t));
    return true;
}

// The plane is hit from either side. The T reported is in multiples of pDirection, so it is a
// distance only for a unit direction. On a miss neither output is written, and pT may be null.
bool GEO_fn_bRayPlaneHit(const V* pNormal, const V* pDirection, const V* pOrigin, const V* pPlanePoint, V* pPoint,
                         float* pT)
{
    const float e = Dot(*pNormal, *pDirection);
    if (std::fabs(e) < 1e-6f) return false;
    const float t = Dot(*pNormal, Sub(*pPlanePoint, *pOrigin)) / e;
    if (t < 0.0f) return false;
    *pPoint = Add(*pOrigin, Mul(*pDirection, t));
    if (pT) *pT = t;
    return true;
}

// d is the displacement from start to end, not the end point. Only the surface counts: a segment
// wholly inside the sphere is no hit.
bool GEO_fn_bSegmentSphereHit(const V* d, const GEO_st_Sphere* pSphere, const V* pStart)
{
    const V sc = Sub(*pStart, pSphere->m_stCenter);
    const float r2 = pSphere->m_fRadius * pSphere->m_fRadius;
    const float k = Dot(sc, sc) - r2;
    const float a = Dot(*d, *d);
    if (a < 1e-6f) {
        // A segment without length meets the surface only where its point
        // lies on it (not anywhere, and not from inside either).
        return std::fabs(k) <= 1e-6f * std::fmax(1.0f, r2);
    }
    const float m = 2.0f * Dot(*d, sc);
    // Roots are fractions of d. For radius 1 at the origin, start (-3, 0, 0) and d (6, 0, 0), a is
    // 36, m -36 and k 8; disc is 144 and the roots are 1/3 and 2/3. A line that just grazes the
    // surface has disc 0 and counts as a miss.
    const float disc = m * m - 4.0f * a * k;
    if (disc <= 0.0f) return false;
    const float root = std::sqrt(disc);
    const float r0 = (-m - root) / (2.0f * a), r1 = (root - m) / (2.0f * a);
    return (r0 >= 0.0f && r0 <= 1.0f) || (r1 >= 0.0f && r1 <= 1.0f);
}

bool GEO_fn_bSegmentBoxHit(const GEO_st_Box* pBox, const V* pEnd, const V* pStart)
{
    const float s[3] = {pStart->x, pStart->y, pStart->z};
    const float e[3] = {pEnd->x, pEnd->y, pEnd->z};
    const float mn[3] = {pBox->m_stMin.x, pBox->m_stMin.y, pBox->m_stMin.z};
    const float mx[3] = {pBox->m_stMax.x, pBox->m_stMax.y, pBox->m_stMax.z};
    float plane[3] = {0.0f, 0.0f, 0.0f};
    bool hasPlane[3] = {false, false, false};
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        if (s[i] < mn[i]) {
            // Both ends beyond the same face: the segment cannot reach the box. Past this test, a
            // recorded plane lies between start and end on its axis, so t below needs no range
            // check.
            if (e[i] < mn[i]) return false;
            plane[i] = mn[i];
            hasPlane[i] = true;
            inside = false;
        } else if (s[i] > mx[i]) {
            if (e[i] > mx[i]) return false;
            plane[i] = mx[i];
            hasPlane[i] = true;
            inside = false;
        }
    }
    if (inside) return true;
    for (int i = 0; i < 3; ++i) {
        const float span = e[i] - s[i];
        if (!hasPlane[i] || std::fabs(span) <= 1e-6f) continue;
        const float t = (plane[i] - s[i]) / span;
        // The crossing with the face's plane counts only if the other two coordinates fall within
        // the box there.
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float pj = s[j] + t * (e[j] - s[j]), pk = s[k] + t * (e[k] - s[k]);
        if (pj >= mn[j] && pj <= mx[j] && pk >= mn[k] && pk <= mx[k]) return true;
    }
    return false;
}

// Brings both ends into the frame of pMatrix, where the box is axis-aligned, so pBox is given in
// that frame's coordinates and the plain box test can be used.
bool GEO_fn_bSegmentBoxFrameHit(const MTH_st_Matrix* pMatrix, const V* pEnd, const V* pStart, const GEO_st_Box* pBox)
{
    MTH_st_Matrix inv;
    MTH_fn_pInvertOrthoMatrix(pMatrix, &inv);
    V s, e;
    MTH_fn_vTransformPoint(&inv, pStart, &s);
    MTH_fn_vTransformPoint(&inv, pEnd, &e);
    return GEO_fn_bSegmentBoxHit(pBox, &e, &s);
}

// Gives the crossings of the segment's whole line with the capsule as signed distances from its
// first point, up to two, in no fixed order and not limited to the segment. pDistances needs room
// for two.
s32 GEO_fn_lSegmentCylinderHits(const GEO_st_Segment* pSegment, float* pDistances, const GEO_st_Capsule* pCapsule)
{
    V u = Sub(pSegment->m_stP1, pSegment->m_stP0);
    const float segLen = std::sqrt(Dot(u, u));
    if (segLen <= 0.0f) return 0;  // no line to speak of
    u = Mul(u, 1.0f / segLen);
    const V& p0 = pSegment->m_stP0;
    const V& a0 = pCapsule->m_stP0;
    V w = Sub(pCapsule->m_stP1, a0);
    const float len = std::sqrt(Dot(w, w));
    if (len > 1e-6f) w = Mul(w, 1.0f / len);
    const float r2 = pCapsule->m_fRadius * pCapsule->m_fRadius;
    const V dp = Sub(p0, a0);
    // S is the position of p0 along the axis and M the cosine between line and axis, so the point
    // at distance s lies at S + s·M on the axis.
    const float S = Dot(dp, w), M = Dot(u, w);

    if (std::fabs(M) >= 0.999999f) {
        // Along the axis: only the two end caps can be crossed.
        const V radial = Sub(dp, Mul(w, S));
        // W is how far the line runs past each end of the axis before leaving the round cap. With
        // radius 2, axis length 10 and p0 on the axis 5 before its start, S is -5 and W is 2,
        // giving distances 3 and 17.
        const float v = r2 - Dot(radial, radial);
        if (v < 0.0f) return 0;
        const float W = std::sqrt(v);
        if (M > 0.0f) {
            pDistances[0] = -(W + S);
            pDistances[1] = W + (len - S);
        } else {
            pDistances[0] = W + S;
            pDistances[1] = -(W + (len - S));
        }
        return 2;
    }

    s32 n = 0;
    // The limit protects the caller's two slots: a crossing exactly where body and cap meet passes
    // both tests.
    const auto keep = [&](float s) {
        if (n < 2) pDistances[n++] = s;
    };
    // The cylinder body: radial distance of p0 + s·u equals the radius.
    {
        // Dropping the axial parts leaves a circle problem in the plane across the axis. For
        // radius 1, a start 3 from the axis and a line straight towards it, the equation is s² -
        // 6s + 8 = 0, with roots 2 and 4.
        const V dr = Sub(dp, Mul(w, S)), ur = Sub(u, Mul(w, M));
        float x1, x2;
        const s32 roots = MTH_fn_lSolveQuadratic(&x1, &x2, Dot(ur, ur), 2.0f * Dot(dr, ur), Dot(dr, dr) - r2);
        for (s32 i = 0; i < roots; ++i) {
            const float s = i == 0 ? x1 : x2;
            const float axial = S + s * M;
            // The equation describes an endless cylinder, so crossings outside the axis range are
            // left to the spheres below.
            if (axial >= 0.0f && axial <= len) keep(s);
        }
    }
    // The sphere around each end, beyond its end of the axis.
    for (int end = 0; end < 2 && n < 2; ++end) {
        const V dc = end == 0 ? dp : Sub(p0, pCapsule->m_stP1);
        float x1, x2;
        const s32 roots = MTH_fn_lSolveQuadratic(&x1, &x2, 1.0f, 2.0f * Dot(dc, u), Dot(dc, dc) - r2);
        for (s32 i = 0; i < roots; ++i) {
            const float s = i == 0 ? x1 : x2;
            const float axial = S + s * M;
            // Only the half of each sphere that faces away from the body belongs to the surface;
            // the other half lies inside the capsule.
            if (end == 0 ? axial <= 0.0f : axial >= len) keep(s);
        }
    }
    return n;
}

// Turns the line distances into fractions of the segment and keeps those from 0 to 1, in ascending
// order. A segment wholly inside the capsule therefore gives 0 hits.
s32 GEO_fn_lSegmentCapsuleHits(const GEO_st_Segment* pSegment, float* pParameters, const GEO_st_Capsule* pCapsule)
{
    const V d = Sub(pSegment->m_stP1, pSegment->m_stP0);
    const float len = std::sqrt(Dot(d, d));
    float distances[2];
    const s32 n = len > 0.0f ? GEO_fn_lSegmentCylinderHits(pSegment, distances, pCapsule) : 0;
    s32 kept = 0;
    for (s32 i = 0; i < n; ++i) {
        const float t = distances[i] / len;
        if (t >= 0.0f && t <= 1.0f) pParameters[kept++] = t;
    }
    if (kept == 2 && pParameters[1] < pParameters[0]) std::swap(pParameters[0], pParameters[1]);
    return kept;
}

// The polygon must be convex and its first three vertices must not lie on one line, since they
// define the plane. One or two vertices are treated as a point or a segment with a small
// tolerance. pPoint may be null and is written only on a hit.
bool GEO_fn_bSegmentPolygonHit(u16 n, const V* pStart, const V* pEnd, const V* pVertices, V* pPoint)
{
    if (n == 0) return false;
    if (n == 1) {
        V q;
        if (GEO_fn_fClosestPointOnSegmentDist(&q, pStart, pEnd, &pVertices[0]) >= 0.0001f) return false;
        if (pPoint) *pPoint = pVertices[0];
        return true;
    }
    if (n == 2) {
        // This value is squared, so the limit corresponds to 0.01 units, whereas the single-point
        // case above compares a plain distance. The point reported is the first vertex.
        if (GEO_fn_fSegmentSegmentDistanceSq(&pVertices[1], &pVertices[0], pStart, pEnd) >= 0.0001f) return false;
        if (pPoint) *pPoint = pVertices[0];
        return true;
    }
    // The factors are ordered so that the normal points against the vertex winding: (0, 0), (1,
    // 0), (1, 1) gives negative z. That is why a positive product in the edge test below means
    // outside.
    const V normal = Cross(Sub(pVertices[2], pVertices[1]), Sub(pVertices[1], pVertices[0]));
    const float s0 = Dot(normal, Sub(*pStart, pVertices[0]));
    const float s1 = Dot(normal, Sub(*pEnd, pVertices[0]));
    if ((s0 > 0.0f && s1 > 0.0f) || (s0 < 0.0f && s1 < 0.0f)) return false;

    // A point of the plane is inside unless it lies strictly outside an edge.
    const auto inside = [&](const V& x) {
        for (u16 k = 0; k < n; ++k) {
            const V& a = pVertices[k == 0 ? n - 1 : k - 1];
            const V& b = pVertices[k];
            if (Dot(Cross(Sub(b, a), Sub(x, a)), normal) > 0.0f) return false;
        }
        return true;
    };
    if (s0 != s1) {
        // s0 and s1 are proportional to the ends' signed distances from the plane. With s0 = 3 and
        // s1 = -1 the crossing is at 3 / 4 of the segment. As they differ and are not both on one
        // side, the divisor is not 0 and the fraction stays within 0 to 1.
        const V x = Add(*pStart, Mul(Sub(*pEnd, *pStart), s0 / (s0 - s1)));
        if (!inside(x)) return false;
        if (pPoint) *pPoint = x;
        return true;
    }
    // The segment lies in the polygon's plane (both sides 0): there is no
    // single crossing point, so it hits when an end lies inside or it
    // crosses an edge.
    for (const V* e : {pStart, pEnd}) {
        if (inside(*e)) {
            if (pPoint) *pPoint = *e;
            return true;
        }
    }
    for (u16 k = 0; k < n; ++k) {
        const V& a = pVertices[k == 0 ? n - 1 : k - 1];
        float s, t;
        // The limit is on the squared distance, so edges within about 0.0001 units count as
        // crossed.
        if (GEO_Detail::SegmentClosest(pStart, pEnd, &a, &pVertices[k], 1e-6f, &s, &t) < 1e-8f) {
            if (pPoint) *pPoint = Add(*pStart, Mul(Sub(*pEnd, *pStart), s));
            return true;
        }
    }
    return false;
}

// Treats one sphere as standing still and the other as moving with the velocity difference, and
// finds when the centres are the sum of the radii apart. Times may be negative or above 1, so
// callers must choose the range they want. pTimes needs room for two.
s32 GEO_fn_lSweptSpheresHit(const GEO_st_Sphere* a, const V* va, const GEO_st_Sphere* b, const V* vb, float* pTimes)
{
    const V dc = Sub(a->m_stCenter, b->m_stCenter), dv = Sub(*va, *vb);
    const float r = a->m_fRadius + b->m_fRadius;
    const float k = Dot(dc, dc) - r * r;
    // Spheres that already touch or overlap report only time 0, and the second slot is left
    // unwritten.
    if (k <= 0.0f) {
        pTimes[0] = 0.0f;
        return 1;
    }
    const float vv = Dot(dv, dv);
    // Equal velocities: apart spheres that do not move relative to each other
    // never touch (the quadratic would divide 0 by 0).
    if (vv == 0.0f) return 0;
    float t1, t2;
    // With radii of 1, centres 10 apart and a closing speed of 4, the equation is 16t² - 80t + 96
    // = 0: contact begins at 2 and ends at 3.
    const s32 n = MTH_fn_lSolveQuadratic(&t1, &t2, vv, 2.0f * Dot(dv, dc), k);
    if (n == 0) return 0;
    pTimes[0] = std::fmin(t1, t2);
    pTimes[1] = std::fmax(t1, t2);
    return n;
}

// ---------------------------------------------------------------------------
// 2-D helpers.

GEO_st_Edge2D* GEO_fn_pEdgeLine2D(const float* pStart, const float* pEnd, GEO_st_Edge2D* pResult)
{
    // The direction keeps its full length, so start + direction·t with t from 0 to 1 spans the
    // edge; only the normal is scaled to length 1.
    GEO_st_Edge2D& r = *pResult;
    r.m_fStartX = pStart[0];
    r.m_fStartY = pStart[1];
    r.m_fStartZ = pStart[2];
    r.m_fEndX = pEnd[0];
    r.m_fEndY = pEnd[1];
    r.m_fDirX = pEnd[0] - pStart[0];
    r.m_fDirY = pEnd[1] - pStart[1];
    const float len = std::sqrt(r.m_fDirX * r.m_fDirX + r.m_fDirY * r.m_fDirY);
    // A zero-length edge has no line; its normal is left zero rather than
    // not-a-number, so every point lies "on" it.
    const float k = len > 0.0f ? 1.0f / len : 0.0f;
    r.m_fNormalX = -r.m_fDirY * k;
    r.m_fNormalY = r.m_fDirX * k;
    // With this offset, normal·p + offset is the signed distance of p from the line, positive on
    // the left of start to end. For an edge from (0, 2) to (4, 2) the normal is (0, 1) and the
    // offset -2, so the point (1, 5) gives 3.
    r.m_fOffset = -(r.m_fNormalX * r.m_fStartX + r.m_fNormalY * r.m_fStartY);
    return pResult;
}

// Covering the circles at both ends covers the whole sweep, since anything between them lies
// within the same box. The bounds only grow, so they must hold valid values beforehand.
void GEO_fn_vBounds2DAddSweptCircle(GEO_st_Bounds2D* pBounds, const GEO_st_CircleSegment2D* pCircles)
{
    const float r = pCircles->m_fRadius;
    const float xs[2] = {pCircles->m_fX0, pCircles->m_fX1}, ys[2] = {pCircles->m_fY0, pCircles->m_fY1};
    for (int i = 0; i < 2; ++i) {
        pBounds->m_fMinX = std::fmin(pBounds->m_fMinX, xs[i] - r);
        pBounds->m_fMaxX = std::fmax(pBounds->m_fMaxX, xs[i] + r);
        pBounds->m_fMinY = std::fmin(pBounds->m_fMinY, ys[i] - r);
        pBounds->m_fMaxY = std::fmax(pBounds->m_fMaxY, ys[i] + r);
    }
}

void GEO_fn_vCircleEdgeQuad2D(const GEO_st_Edge2D* pEdge, const float* pCircle, ENG_st_Array* pPoints, float t)
{
    const float len = std::sqrt(pEdge->m_fDirX * pEdge->m_fDirX + pEdge->m_fDirY * pEdge->m_fDirY);
    const float k = len > 0.0f ? 1.0f / len : 0.0f;
    const float ux = pEdge->m_fDirX * k, uy = pEdge->m_fDirY * k;
    const float cx = pCircle[0], cy = pCircle[1];
    // q runs from the circle's centre to the edge point at fraction t. Its length m serves below
    // as the distance to the line, which holds when t is the foot of the perpendicular from the
    // centre.
    const float qx = pEdge->m_fStartX + pEdge->m_fDirX * t - cx, qy = pEdge->m_fStartY + pEdge->m_fDirY * t - cy;
    const float m = std::sqrt(qx * qx + qy * qy);
    const float o = pEdge->m_fStartZ + pCircle[2];
    float c = m / o;
    // acos is defined only from -1 to 1. When the edge is further away than o, c becomes 1 and h
    // 0, so the quad shrinks to no width.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    // Equals the root of o² - m², half the chord the line cuts from a circle of radius o: with m =
    // 3 and o = 5, h is 4.
    const float h = o * std::sin(std::acos(c));
    // Chooses the sign that makes (px, py) point from the centre towards the line, whichever side
    // the centre is on.
    const float side = pEdge->m_fNormalX * cx + pEdge->m_fNormalY * cy + pEdge->m_fOffset >= 0.0f ? -1.0f : 1.0f;
    const float px = -uy * side, py = ux * side;
    // The chord is cut off at the edge's ends, which lie len·t behind the foot and (1 - t)·len
    // ahead of it.
    const float back = std::fmin(h, len * t), fwd = std::fmin(h, (1.0f - t) * len);
    const float pts[4][2] = {
        {cx + px * m - ux * back, cy + py * m - uy * back},
        {cx + px * o - ux * back, cy + py * o - uy * back},
        {cx + px * o + ux * fwd, cy + py * o + uy * fwd},
        {cx + px * m + ux * fwd, cy + py * m + uy * fwd},
    };
    for (const auto& p : pts) {
        auto* pNew = static_cast<GEO_st_Point2D*>(ENG_fn_pArrayPush8(pPoints));
        if (!pNew) return;  // out of memory: the list stays as far as it got
        *pNew = GEO_st_Point2D{p[0], p[1]};
    }
}

MTH_st_Vector3* GEO_fn_pRescaleFrame(const V* v, const V* q, V* pResult, float e, MTH_st_Matrix* pFrame)
{
    // The rows are copied before pFrame is handed to the call below, so r is computed from the
    // frame as it came in. Each component of row 3 is a divisor and must not be 0.
    const V row0 = MTH_fn_stGetRow(pFrame, 0), row1 = MTH_fn_stGetRow(pFrame, 1), t = MTH_fn_stGetRow(pFrame, 3);
    // Raising each component to at least e makes s - e never negative, and a positive e keeps the
    // final divisions away from 0. Where v is at or below e the first term of r vanishes, and the
    // result on that axis is the mean of q and row 1.
    const V s{std::fmax(v->x, e), std::fmax(v->y, e), std::fmax(v->z, e)};
    const V qq = *q;
    V r{row0.x * (s.x - e) / t.x + 0.5f * e * (qq.x + row1.x), row0.y * (s.y - e) / t.y + 0.5f * e * (qq.y + row1.y),
        row0.z * (s.z - e) / t.z + 0.5f * e * (qq.z + row1.z)};
    MTH_fn_pstMatrixFromAxes(&s, &row1, pFrame, &r, &qq);
    *pResult = V{r.x / s.x, r.y / s.y, r.z / s.z};
    return pResult;
}
