/*
 * Checks the distance, closest-point and intersection routines in two ways. Table tests compare
 * them with results worked out by hand, with rows for the regions and degenerate shapes where a
 * routine changes its path. Property tests then draw random shapes from a fixed seed, check that
 * the reported closest points lie at the reported distance, and sample both shapes to see that no
 * pair is closer. Most distances are squared. The routines don't share one parameter order, so the
 * place of the start, end, point and output has to be checked call by call.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_linebox.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"

namespace {

using V = MTH_st_Vector3;

// Gives a at t = 0 and b at t = 1. t isn't clamped, so LineBox can use it for points anywhere
// along an infinite line.
V Lerp(const V& a, const V& b, float t) { return V{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }
float Sq(const V& a, const V& b) { return MTH_fn_fSqrDistance(&a, &b); }

// Compares each component by itself. A tolerance of 0 asks for the exact value, used where a
// routine should hand back an input point unchanged.
void ExpectVecNear(const V& a, const V& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// ---------------------------------------------------------------------------
// Tables.

TEST(GeoDistance, PointSegment)
{
    struct Case { V a, b, p; float expected; };
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 0}, {-1e-7f, 1, 0}, 1.0f},  // projection just past b: distance to b
        {{1, 0, 0}, {0, 0, 0}, {0.5f, 2, 0}, 4.0f},
        {{1, 0, 0}, {0, 0, 0}, {3, 0, 0}, 4.0f},
        {{2, 2, 2}, {2, 2, 2}, {2, 2, 5}, 9.0f},       // zero length
    };
    for (const Case& c : cases) EXPECT_NEAR(GEO_fn_fPointSegmentDistanceSq(&c.a, &c.b, &c.p), c.expected, 1e-6f);

    // Only x and y count here: the point (1, 3, 9) is 3 away from the segment, giving 9, and its z
    // of 9 adds nothing.
    struct Case2D { V a, b, p; float expected; };
    const Case2D cases2D[] = {
        {{0, 0, 0}, {2, 0, 0}, {1, 3, 9}, 9.0f},
        {{0, 0, 0}, {2, 0, 0}, {-1, 1, 0}, 2.0f},
        {{0, 0, 0}, {2, 0, 0}, {4, 0, -5}, 4.0f},
        {{1, 1, 0}, {1, 1, 7}, {1, 2, 0}, 1.0f},  // vertical: a point in x, y
    };
    for (const Case2D& c : cases2D) EXPECT_NEAR(GEO_fn_fPointSegmentDistanceSq2D(&c.a, &c.b, &c.p), c.expected, 1e-6f);
}

TEST(GeoDistance, ClosestPointsOnSegmentAndLine)
{
    const V a{-1, 0, 0}, b{1, 0, 0}, p{0, 2, 0};
    V q;
    // This routine returns the distance itself, 2, and not its square. It takes the output first,
    // whereas GEO_fn_vClosestPointOnSegment takes it third.
    EXPECT_FLOAT_EQ(GEO_fn_fClosestPointOnSegmentDist(&q, &a, &b, &p), 2.0f);
    ExpectVecNear(q, {0, 0, 0}, 1e-7f);
    const V beyond{5, 1, 0};
    GEO_fn_fClosestPointOnSegmentDist(&q, &a, &b, &beyond);
    // Past an end the projection is clamped, and the result must be that end point exactly, hence
    // the tolerance of 0.
    ExpectVecNear(q, b, 0.0f);
    GEO_fn_vClosestPointOnSegment(&a, &b, &q, &beyond);
    ExpectVecNear(q, b, 0.0f);
    const V before{-5, 1, 0};
    GEO_fn_vClosestPointOnSegment(&a, &b, &q, &before);
    ExpectVecNear(q, a, 0.0f);
    GEO_fn_vClosestPointOnSegment(&a, &b, &q, &p);
    ExpectVecNear(q, {0, 0, 0}, 1e-7f);

    // The line has no ends, so the same point that clamped to b = (1, 0, 0) above now projects to
    // (5, 0, 0).
    GEO_fn_vProjectPointOnLine(&a, &b, &beyond, &q);
    ExpectVecNear(q, {5, 0, 0}, 1e-6f);
    // The point goes between the two line points in this call, but after them in the 2D one below.
    EXPECT_NEAR(GEO_fn_fPointLineDistanceSq(&a, &beyond, &b), 1.0f, 1e-6f);
    const V p3{7, 3, 100};
    // The z of 100 is ignored, leaving 3 * 3 = 9.
    EXPECT_NEAR(GEO_fn_fPointLineDistanceSq2D(&a, &b, &p3), 9.0f, 1e-5f);
}

TEST(GeoDistance, PointBox)
{
    const GEO_st_Box box{{0, 0, 0}, {2, 4, 6}};
    struct Case { V p; float expected; };
    // Each axis adds the square of how far the point lies outside the box: (-1, 5, 8) is out by 1,
    // 1 and 2, giving 6. Inside or on the surface the result is 0.
    const Case cases[] = {{{1, 1, 1}, 0}, {{3, 1, 1}, 1}, {{-1, 5, 8}, 1 + 1 + 4}, {{2, 4, 6}, 0}};
    for (const Case& c : cases) {
        // Three routines compute the same distance and have to agree on each row.
        EXPECT_FLOAT_EQ(GEO_fn_fPointBoxDistanceSq(&box, &c.p), c.expected);
        EXPECT_FLOAT_EQ(GEO_fn_fPointBoxDistanceSqClamped(&box, &c.p), c.expected);
        EXPECT_FLOAT_EQ(GEO_fn_fPointBoxDistanceSqBasis(&box, &c.p), c.expected);
    }
}

TEST(GeoDistance, SegmentSegment)
{
    struct Case { V p0, p1, q0, q1; float expected; };
    const Case cases[] = {
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, 0.0f},      // crossing
        {{0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {3, 1, 0}, 1.0f},        // parallel, overlapping in projection
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 2}, {5, 0, 2}, 8.0f},        // parallel, apart: end points
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {0, 2, 1}, 2.0f},        // skew, corner to corner
        {{0, 0, 0}, {2, 0, 0}, {1, -1, 3}, {1, 1, 3}, 9.0f},       // skew over each other's middles
        {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {2, 0, 0}, 2.0f},        // a point against a segment
    };
    for (const Case& c : cases) {
        // The first segment is passed end first, the second start first. Swapping the ends of a
        // segment leaves the distance as it is.
        EXPECT_NEAR(GEO_fn_fSegmentSegmentDistanceSq(&c.p1, &c.p0, &c.q0, &c.q1), c.expected, 1e-5f);
        const GEO_st_Segment a{c.p0, c.p1}, b{c.q0, c.q1};
        EXPECT_NEAR(GEO_fn_fSegmentsDistanceSq(&a, &b), c.expected, 1e-5f);
    }
}

TEST(GeoDistance, PointTriangleRegions)
{
    // A right triangle in the plane z = 0. The rows visit the inside, the three corners and the
    // three edges, seven regions in all. For the slanted edge, (2, 2, 0) is sqrt(2) away from the
    // line x + y = 2, which gives 2.
    const V t0{0, 0, 0}, t1{2, 0, 0}, t2{0, 2, 0};
    struct Case { V p; float expected; };
    const Case cases[] = {
        {{0.5f, 0.5f, 3}, 9},    // over the inside
        {{-1, -1, 0}, 2},        // beyond t0
        {{3, -1, 0}, 2},         // beyond t1
        {{-1, 3, 0}, 2},         // beyond t2
        {{1, -2, 0}, 4},         // beside edge t0-t1
        {{-2, 1, 0}, 4},         // beside edge t0-t2
        {{2, 2, 0}, 2},          // beside edge t1-t2
    };
    // The corner t0 is passed last, after the point.
    for (const Case& c : cases) EXPECT_NEAR(GEO_fn_fPointTriangleDistanceSq(&t1, &t2, &c.p, &t0), c.expected, 1e-5f);
    // A zero-area triangle whose closest point would be interior.
    const V z{0, 0, 0};
    // With no area there is no interior point to compute, and the largest float comes back. A
    // caller that keeps the smallest of several distances thereby drops such a triangle.
    EXPECT_EQ(GEO_fn_fPointTriangleDistanceSq(&z, &z, &z, &z), 3.4028235e38f);
}

TEST(GeoDistance, SegmentTriangle)
{
    const V t0{0, 0, 0}, t1{2, 0, 0}, t2{0, 2, 0};
    struct Case { GEO_st_Segment s; float expected; };
    // The segment is nearest with an inner point, an end point or its whole length, depending on
    // the row. (3, 3) lies 2 * sqrt(2) from the edge t1-t2, giving 8.
    const Case cases[] = {
        {{{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}}, 0},   // pierces
        {{{0.5f, 0.5f, 2}, {0.5f, 0.5f, 1}}, 1},    // above, end point nearest
        {{{-1, 0.5f, 1}, {3, 0.5f, 1}}, 1},         // parallel to the plane, above
        {{{3, 3, -1}, {3, 3, 1}}, 8},               // beside edge t1-t2
        {{{-1, -1, 5}, {-1, -1, -5}}, 2},           // beside the corner t0
    };
    for (const Case& c : cases) EXPECT_NEAR(GEO_fn_fSegmentTriangleDistanceSq(&c.s, &t0, &t1, &t2), c.expected, 1e-5f);
}

TEST(GeoDistance, LineBox)
{
    const GEO_st_Box box{{-1, -1, -1}, {1, 1, 1}};
    struct Case { V o, d; float expected; };
    // o is a point on the line and d its direction, which needn't have unit length. In the last
    // row the line x + y = 8 passes the box edge at (1, 1) at a distance of 6 / sqrt(2), giving
    // 18.
    const Case cases[] = {
        {{-5, 0.2f, 0.3f}, {1, 0, 0}, 0},             // through the box
        {{-5, -4, -2}, {1, 1, 0.5f}, 0},               // through, oblique
        {{0, 3, 4}, {1, 0, 0}, 4 + 9},                 // parallel to x, outside: the rectangle seen along x
        {{0, 3, 0}, {0, 0, 1}, 4},                     // parallel to z
        {{3, 0, 3}, {0, 0, 0}, 8},                     // zero direction: the point distance
        {{3, 0, 0}, {0, 1, 1}, 4},                     // one zero component
        {{4, 4, 0}, {1, -1, 0}, 18},                   // diagonal past an edge
    };
    for (const Case& c : cases) {
        // Starts at a value that no row expects, so a parameter the routine fails to write shows
        // up in the check of the point below.
        float t = 99;
        V closest;
        const float d = GEO_fn_fLineBoxDistanceSq(&box, &c.o, &c.d, &t, &closest);
        EXPECT_NEAR(d, c.expected, 1e-5f) << c.o.x << "," << c.o.y << "," << c.o.z;
        // The second point is o + d, so interpolating by t yields o + d * t, the routine's own
        // point on the line.
        const V onLine = Lerp(c.o, V{c.o.x + c.d.x, c.o.y + c.d.y, c.o.z + c.d.z}, t);
        EXPECT_NEAR(Sq(onLine, closest), d, 1e-4f);
    }
    // With a zero direction any t gives the same point, so the loop above can't tell which one was
    // written. This asks for 0 itself, and also passes null for the closest point, which is
    // optional.
    float t = 1;
    const V o{3, 0, 3}, zero{0, 0, 0};
    GEO_fn_fLineBoxDistanceSq(&box, &o, &zero, &t, nullptr);
    EXPECT_EQ(t, 0.0f);
}

TEST(GeoDistance, RayHits)
{
    const GEO_st_Sphere sphere{{0, 0, 0}, 2};
    V hit;
    const V inside{0, 0, 0}, up{0, 0, 1}, far{0, 0, -10}, away{0, 0, -1}, side{5, 0, -10};
    // From inside the sphere the hit is where the ray leaves it; from outside, below, it is where
    // the ray enters. The start point is the last argument.
    ASSERT_TRUE(GEO_fn_bRaySphereHit(&up, &sphere, &hit, &inside));
    ExpectVecNear(hit, {0, 0, 2}, 1e-6f);  // the exit point
    ASSERT_TRUE(GEO_fn_bRaySphereHit(&up, &sphere, &hit, &far));
    ExpectVecNear(hit, {0, 0, -2}, 1e-6f);  // the entry point
    EXPECT_FALSE(GEO_fn_bRaySphereHit(&away, &sphere, &hit, &far));  // pointing away
    EXPECT_FALSE(GEO_fn_bRaySphereHit(&up, &sphere, &hit, &side));   // passing beside

    const V n{0, 0, 1}, planePoint{0, 0, 0}, above{1, 2, 3}, down{0, 0, -1}, along{1, 0, 0};
    float t = 5;
    // The ray starts at z = 3 and moves by 1 per unit of t, so it meets the plane at t = 3 in (1,
    // 2, 0).
    ASSERT_TRUE(GEO_fn_bRayPlaneHit(&n, &down, &above, &planePoint, &hit, &t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    ExpectVecNear(hit, {1, 2, 0}, 0.0f);
    EXPECT_FALSE(GEO_fn_bRayPlaneHit(&n, &up, &above, &planePoint, &hit, nullptr));  // plane behind
    EXPECT_FALSE(GEO_fn_bRayPlaneHit(&n, &along, &above, &planePoint, &hit, nullptr));  // parallel
    const V onPlane{4, 4, 0};
    // A start on the plane counts as a hit at t = 0, even though the ray then leads away from it.
    ASSERT_TRUE(GEO_fn_bRayPlaneHit(&n, &up, &onPlane, &planePoint, &hit, &t));
    EXPECT_EQ(t, 0.0f);
}

TEST(GeoDistance, SegmentSphereAndBox)
{
    const GEO_st_Sphere sphere{{0, 0, 0}, 1};
    // d is the whole way from start to end, not a unit direction: -2 with 1.5 ends at -0.5, inside
    // the sphere. A hit means meeting the surface, so a segment wholly inside gives false.
    struct Case { V s, d; bool hit; };
    const Case cases[] = {
        {{-2, 0, 0}, {4, 0, 0}, true},        // through
        {{-2, 0, 0}, {1.5f, 0, 0}, true},     // ends inside: crosses the surface once
        {{-0.5f, 0, 0}, {1, 0, 0}, false},    // wholly inside
        {{-2, 2, 0}, {4, 0, 0}, false},       // passes beside
        {{5, 0, 0}, {0, 0, 0}, false},        // no length, far away
        {{1, 0, 0}, {0, 0, 0}, true},         // no length, on the surface
    };
    for (const Case& c : cases) EXPECT_EQ(GEO_fn_bSegmentSphereHit(&c.d, &sphere, &c.s), c.hit) << c.s.x << " " << c.d.x;

    const GEO_st_Box box{{0, 0, 0}, {1, 1, 1}};
    // Unlike the sphere above, the box counts as solid: a start inside it is a hit.
    struct BoxCase { V start, end; bool hit; };
    const BoxCase boxCases[] = {
        {{0.5f, 0.5f, 0.5f}, {9, 9, 9}, true},     // start inside
        {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true},  // through x faces
        {{-1, -1, 0.5f}, {2, 2, 0.5f}, true},       // through an edge region diagonally
        {{-1, 2, 0.5f}, {2, 2, 0.5f}, false},       // above in y
        {{-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, false},  // stops short
        {{-3, 0.5f, 0.5f}, {0, 3, 0.5f}, false},    // passes the corner outside
        {{2, 2, 2}, {3, 3, 3}, false},              // both beyond on every axis
    };
    // The end point is passed before the start.
    for (const BoxCase& c : boxCases) EXPECT_EQ(GEO_fn_bSegmentBoxHit(&box, &c.end, &c.start), c.hit) << c.start.x << "," << c.start.y;

    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    MTH_fn_vPostRotateZ(&m, 1.5707964f);
    // The translation is written after the rotation, so the frame sits at x = 10 unturned. The
    // quarter turn maps the local box's square from -1 to 1 onto itself, and the box covers x from
    // 9 to 11 in the world. The segment at x = 10.5 crosses it and the one at x = 20 misses.
    m.m[3][0] = 10;
    const V s{10.5f, -5, 0.5f}, e{10.5f, 5, 0.5f}, miss{20, -5, 0.5f}, miss2{20, 5, 0.5f};
    const GEO_st_Box local{{-1, -1, 0}, {1, 1, 1}};
    EXPECT_TRUE(GEO_fn_bSegmentBoxFrameHit(&m, &e, &s, &local));
    EXPECT_FALSE(GEO_fn_bSegmentBoxFrameHit(&m, &miss2, &miss, &local));
}

TEST(GeoDistance, SegmentCylinderHits)
{
    // Axis from z = 0 to z = 4 with radius 1, so the whole shape reaches from z = -1 to z = 5.
    const GEO_st_Capsule cap{{{0, 0, 0}, {0, 0, 4}}, 1};
    float d[2];
    // Along the axis: the two caps, at -1 and 5 from the start at z = 0.
    const GEO_st_Segment along{{0, 0, 0}, {0, 0, 1}};
    // The segment only gives a start and a direction; crossings behind the start or past the end
    // are reported too, as signed distances. This segment is 1 long, yet both ends of the capsule
    // are found.
    ASSERT_EQ(GEO_fn_lSegmentCylinderHits(&along, d, &cap), 2);
    EXPECT_NEAR(d[0], -1.0f, 1e-6f);
    EXPECT_NEAR(d[1], 5.0f, 1e-6f);
    const GEO_st_Segment against{{0, 0, 2}, {0, 0, 1}};
    // Running the other way flips the signs but not the order: d[0] is still the cap at z = -1,
    // now 3 ahead, and d[1] the one at z = 5, 3 behind.
    ASSERT_EQ(GEO_fn_lSegmentCylinderHits(&against, d, &cap), 2);
    EXPECT_NEAR(d[0], 3.0f, 1e-6f);
    EXPECT_NEAR(d[1], -3.0f, 1e-6f);
    // Across the body, distances along the unit direction.
    const GEO_st_Segment across{{-5, 0, 2}, {-3, 0, 2}};
    // The segment is 2 long and stops before the body at x = -1. The results 4 and 6 are lengths
    // from the start; as fractions of the segment they would be 2 and 3.
    ASSERT_EQ(GEO_fn_lSegmentCylinderHits(&across, d, &cap), 2);
    // Sorted here, so the test doesn't depend on the order of the two crossings.
    EXPECT_NEAR(std::fmin(d[0], d[1]), 4.0f, 1e-5f);
    EXPECT_NEAR(std::fmax(d[0], d[1]), 6.0f, 1e-5f);
    // Across a cap sphere, beyond the axis end.
    const GEO_st_Segment overCap{{-5, 0, 4.5f}, {5, 0, 4.5f}};
    ASSERT_EQ(GEO_fn_lSegmentCylinderHits(&overCap, d, &cap), 2);
    // At 0.5 above the axis end the sphere's half chord is sqrt(1 - 0.25), so the crossings lie at
    // 5 minus and plus 0.866. The absolute value accepts either of them in d[0].
    EXPECT_NEAR(std::fabs(d[0] - 5.0f), std::sqrt(0.75f), 1e-5f);
    // Beside it.
    const GEO_st_Segment beside{{-5, 3, 2}, {5, 3, 2}};
    EXPECT_EQ(GEO_fn_lSegmentCylinderHits(&beside, d, &cap), 0);
    const GEO_st_Segment besideAlong{{3, 0, 0}, {3, 0, 1}};
    EXPECT_EQ(GEO_fn_lSegmentCylinderHits(&besideAlong, d, &cap), 0);
}

TEST(GeoDistance, SegmentCapsuleHitsKeepTheSegmentsOwnCrossings)
{
    const GEO_st_Capsule cap{{{0, 0, 0}, {0, 0, 4}}, 1};
    struct Case {
        const char* name;
        GEO_st_Segment segment;
        s32 count;
        float first, second;
    };
    // Here results are fractions of the segment, in rising order, and crossings outside 0 to 1 are
    // dropped. Across the body, x = -1 is 4 of 10 units along, giving 0.4, and the backwards
    // segment gives the same pair. Leaving from the inside crosses once, at 1 / 5 = 0.2.
    const Case cases[] = {
        {"across the body", {{-5, 0, 2}, {5, 0, 2}}, 2, 0.4f, 0.6f},
        {"backwards across the body", {{5, 0, 2}, {-5, 0, 2}}, 2, 0.4f, 0.6f},
        {"from inside out", {{0, 0, 2}, {5, 0, 2}}, 1, 0.2f, 0},
        {"wholly inside", {{0, 0, 1}, {0, 0, 3}}, 0, 0, 0},
        {"stops short", {{-5, 0, 2}, {-3, 0, 2}}, 0, 0, 0},
        {"along the axis through both caps", {{0, 0, -3}, {0, 0, 7}}, 2, 0.2f, 0.8f},
        {"beside it", {{-5, 3, 2}, {5, 3, 2}}, 0, 0, 0},
        {"no length", {{1, 0, 2}, {1, 0, 2}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        float t[2] = {9, 9};
        // An assertion, because the count tells how many entries of t are filled and may be read.
        ASSERT_EQ(GEO_fn_lSegmentCapsuleHits(&c.segment, t, &cap), c.count) << c.name;
        if (c.count > 0) {
            EXPECT_NEAR(t[0], c.first, 1e-5f) << c.name;
        }
        if (c.count > 1) {
            EXPECT_NEAR(t[1], c.second, 1e-5f) << c.name;
        }
    }
}

TEST(GeoDistance, SegmentPolygon)
{
    const V one{1, 1, 1};
    // With a single vertex the segment has to pass very close to it: an offset of 0.00005 hits,
    // while 0.001 misses. The reported hit is the vertex itself.
    const V s{0, 1, 1}, e{2, 1, 1}, near{0, 1.00005f, 1}, nearEnd{2, 1.00005f, 1}, off{0, 1.001f, 1}, offEnd{2, 1.001f, 1};
    V hit;
    // No vertices means no hit, whatever the pointer holds.
    EXPECT_FALSE(GEO_fn_bSegmentPolygonHit(0, &s, &e, &one, &hit));
    EXPECT_TRUE(GEO_fn_bSegmentPolygonHit(1, &near, &nearEnd, &one, &hit));
    ExpectVecNear(hit, one, 0.0f);
    EXPECT_FALSE(GEO_fn_bSegmentPolygonHit(1, &off, &offEnd, &one, nullptr));

    const V edge[2] = {{1, 0, 0}, {1, 2, 0}};
    const V a{0, 1, 0.005f}, b{2, 1, 0.005f}, c{0, 1, 0.5f}, d{2, 1, 0.5f};
    EXPECT_TRUE(GEO_fn_bSegmentPolygonHit(2, &a, &b, edge, &hit));
    // For two vertices the first one is reported, not the crossing: the segment passes the edge
    // near (1, 1, 0), but the hit is (1, 0, 0). A caller can't take it for the place of contact.
    ExpectVecNear(hit, edge[0], 0.0f);
    EXPECT_FALSE(GEO_fn_bSegmentPolygonHit(2, &c, &d, edge, nullptr));

    const V square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    struct Case { V start, end; bool hit; V point; };
    const Case cases[] = {
        {{1, 1, 1}, {1, 1, -1}, true, {1, 1, 0}},
        {{0.5f, 1.5f, -2}, {0.5f, 1.5f, 2}, true, {0.5f, 1.5f, 0}},
        {{3, 1, 1}, {3, 1, -1}, false, {}},         // outside an edge
        {{1, 1, 1}, {1, 1, 0.5f}, false, {}},       // both ends above
        {{-1, 1, 0}, {3, 1, 0}, true, {}},          // lying in the plane, across the polygon
        {{-1, 5, 0}, {3, 5, 0}, false, {}},         // in the plane, beside it
    };
    for (const Case& cs : cases) {
        V p{9, 9, 9};
        EXPECT_EQ(GEO_fn_bSegmentPolygonHit(4, &cs.start, &cs.end, square, &p), cs.hit) << cs.start.x << "," << cs.start.y;
        // The exact point is compared for segments that start off the plane. One lying in the
        // plane has no single crossing, so the check below only asks for finite numbers.
        if (cs.hit && cs.start.z != 0.0f) ExpectVecNear(p, cs.point, 1e-6f);
        if (cs.hit) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        }
    }
}

TEST(GeoDistance, SweptSpheres)
{
    const GEO_st_Sphere a{{0, 0, 0}, 1}, b{{2, 0, 0}, 1}, c{{10, 0, 0}, 1};
    const V still{0, 0, 0}, right{1, 0, 0}, left{-1, 0, 0};
    float t[2] = {9, 9};
    // Spheres that touch at the start give one time, 0, even though b is moving away here.
    ASSERT_EQ(GEO_fn_lSweptSpheresHit(&a, &still, &b, &right, t), 1);  // touching already
    EXPECT_EQ(t[0], 0.0f);
    // The centres are 10 apart and close in by 2 per unit of time. They touch when 2 apart, at (10
    // - 2) / 2 = 4, and part again at (10 + 2) / 2 = 6.
    ASSERT_EQ(GEO_fn_lSweptSpheresHit(&a, &right, &c, &left, t), 2);   // approaching
    EXPECT_NEAR(t[0], 4.0f, 1e-5f);
    EXPECT_NEAR(t[1], 6.0f, 1e-5f);
    const s32 n = GEO_fn_lSweptSpheresHit(&a, &left, &c, &right, t);   // moving apart
    // Either answer is accepted for spheres moving apart: no times, or two that both lie in the
    // past. A caller that wants a future contact still has to look at the sign.
    if (n == 2) {
        EXPECT_LT(t[0], 0.0f);
        EXPECT_LT(t[1], 0.0f);
    } else {
        EXPECT_EQ(n, 0);
    }
    const V up{0, 0, 1};
    EXPECT_EQ(GEO_fn_lSweptSpheresHit(&a, &up, &c, &right, t), 0);  // passing each other at a distance
    // Without relative motion the gap never changes, so there is no time to solve for.
    EXPECT_EQ(GEO_fn_lSweptSpheresHit(&a, &right, &c, &right, t), 0);  // equal velocities never meet
}

TEST(GeoDistance, TwoDimensionalHelpers)
{
    // The start carries a third number, which lands in m_fStartZ and plays no part in the line.
    const float start[3] = {1, 1, 0.5f}, end[2] = {4, 5};
    GEO_st_Edge2D edge;
    EXPECT_EQ(GEO_fn_pEdgeLine2D(start, end, &edge), &edge);
    EXPECT_FLOAT_EQ(edge.m_fDirX, 3);
    EXPECT_FLOAT_EQ(edge.m_fDirY, 4);
    // The direction (3, 4) keeps its length of 5, but the normal is of unit length: the direction
    // turned left, (-4, 3) / 5.
    EXPECT_FLOAT_EQ(edge.m_fNormalX, -0.8f);
    EXPECT_FLOAT_EQ(edge.m_fNormalY, 0.6f);
    EXPECT_FLOAT_EQ(edge.m_fStartZ, 0.5f);
    // Left of the direction is positive.
    EXPECT_GT(edge.m_fNormalX * 0 + edge.m_fNormalY * 5 + edge.m_fOffset, 0.0f);
    EXPECT_NEAR(edge.m_fNormalX * 1 + edge.m_fNormalY * 1 + edge.m_fOffset, 0.0f, 1e-6f);

    // Inverted limits, so the first shape added sets all four sides.
    GEO_st_Bounds2D bounds{3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    const GEO_st_CircleSegment2D cs{0, 0, 1, 5, -2};
    // The box covers the circle at both ends of its way, (0, 0) and (5, -2), each widened by the
    // radius of 1: x from -1 to 6 and y from -3 to 1.
    GEO_fn_vBounds2DAddSweptCircle(&bounds, &cs);
    EXPECT_EQ(bounds.m_fMinX, -1);
    EXPECT_EQ(bounds.m_fMinY, -3);
    EXPECT_EQ(bounds.m_fMaxX, 6);
    EXPECT_EQ(bounds.m_fMaxY, 1);

    // Edge along +x from (0, 0) to (10, 0) with radius 1; a circle of radius 1
    // at (5, 1) (on the left): the quad lies on the right of the circle's
    // centre, through the edge point at t = 0.5.
    const float s2[3] = {0, 0, 1}, e2[2] = {10, 0};
    GEO_fn_pEdgeLine2D(s2, e2, &edge);
    const float circle[3] = {5, 1, 1};
    ENG_st_Array points;
    GEO_fn_vCircleEdgeQuad2D(&edge, circle, &points, 0.5f);
    ASSERT_EQ(points.m_ulCount, 4u);
    const GEO_st_Point2D* p = ENG_fn_pArrayData<GEO_st_Point2D>(&points);
    // Half the width of the quad. The two radii add up to 2 and the circle's centre is 1 from the
    // edge, so the half chord is sqrt(4 - 1), about 1.732, written here as 2 * sin(acos(1 / 2)).
    const float h = 2.0f * std::sin(std::acos(0.5f));
    const float expected[4][2] = {{5 - h, 0}, {5 - h, -1}, {5 + h, -1}, {5 + h, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(p[i].x, expected[i][0], 1e-5f) << i;
        EXPECT_NEAR(p[i].y, expected[i][1], 1e-5f) << i;
    }
    // The points were put in an array that belongs to the caller, which has to free it.
    ENG_fn_vArrayFree(&points);
}

TEST(GeoDistance, RescaleFrame)
{
    MTH_st_Matrix f{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {2, 4, 8, 1}}};
    // The y of 0.05 is below the limit of 0.1 passed in the call, so 0.1 is used in its place.
    // That keeps the division by this component further down from blowing up the result.
    const V v{3, 0.05f, 5}, q{1, 1, 1};
    V r;
    EXPECT_EQ(GEO_fn_pRescaleFrame(&v, &q, &r, 0.1f, &f), &r);
    // s = (3, 0.1, 5); before the division the result is
    // row0·(s - e)/t + 0.05·(q + row1).
    const V before{1 * 2.9f / 2 + 0.05f * 5, 2 * 0.0f / 4 + 0.05f * 6, 3 * 4.9f / 8 + 0.05f * 7};
    ExpectVecNear(r, {before.x / 3, before.y / 0.1f, before.z / 5}, 1e-5f);
    // The frame is rewritten as well: row 0 gets the result before the division, row 1 gets q, row
    // 2 gets the former row 1, and row 3 the limited scale. The expected values must therefore
    // come from the original numbers, not be read from f after the call.
    ExpectVecNear(MTH_fn_stGetRow(&f, 0), before, 1e-5f);
    ExpectVecNear(MTH_fn_stGetRow(&f, 1), q, 0.0f);
    ExpectVecNear(MTH_fn_stGetRow(&f, 2), {4, 5, 6}, 0.0f);
    ExpectVecNear(MTH_fn_stGetRow(&f, 3), {3, 0.1f, 5}, 0.0f);
    EXPECT_EQ(f.m[3][3], 1.0f);
}

// ---------------------------------------------------------------------------
// Randomized properties: the reported closest points are at the reported
// distance, and no sampled pair of points is closer.

class GeoDistanceProperty : public ::testing::Test {
protected:
    // The fixed seed repeats the same shapes on each run with a given standard library, so a
    // failing n can be looked into again.
    std::mt19937 rng{20240601};
    std::uniform_real_distribution<float> coord{-5.0f, 5.0f};
    // Braces evaluate their elements from left to right, so x, y and z are drawn in a fixed order;
    // function arguments would not promise that.
    V RandomPoint() { return V{coord(rng), coord(rng), coord(rng)}; }
    // Squared-distance slack for float rounding at this scale.
    static constexpr float kEps = 2e-4f;
};

TEST_F(GeoDistanceProperty, PointSegment)
{
    for (int n = 0; n < 300; ++n) {
        const V a = RandomPoint(), b = RandomPoint(), p = RandomPoint();
        const float d = GEO_fn_fPointSegmentDistanceSq(&a, &b, &p);
        V q;
        const float dist = GEO_fn_fClosestPointOnSegmentDist(&q, &a, &b, &p);
        // The second routine returns a plain distance and is squared for the comparison.
        ASSERT_NEAR(dist * dist, d, kEps);
        ASSERT_NEAR(GEO_fn_fPointSegmentDistanceSq(&a, &b, &q), 0.0f, kEps);  // q is on the segment
        V q2;
        GEO_fn_vClosestPointOnSegment(&a, &b, &q2, &p);
        ASSERT_NEAR(Sq(q2, p), d, kEps);
        // 65 points along the segment, both ends included. None may be nearer to p than the
        // reported distance, apart from rounding.
        for (int i = 0; i <= 64; ++i) ASSERT_GE(Sq(Lerp(a, b, i / 64.0f), p), d - kEps);
    }
}

TEST_F(GeoDistanceProperty, SegmentSegment)
{
    for (int n = 0; n < 300; ++n) {
        const V p0 = RandomPoint(), p1 = RandomPoint(), q0 = RandomPoint();
        // Every fourth pair is parallel, to exercise the edge path.
        const V q1 = (n % 4 == 0) ? V{q0.x + (p1.x - p0.x) * 0.7f, q0.y + (p1.y - p0.y) * 0.7f, q0.z + (p1.z - p0.z) * 0.7f}
                                  : RandomPoint();
        float s, t;
        const float d = GEO_Detail::SegmentClosest(&p0, &p1, &q0, &q1, 0.00001f, &s, &t);
        // Both parameters must stay within their segments; the distance to the infinite lines
        // could be smaller and would be wrong here.
        ASSERT_GE(s, 0.0f);
        ASSERT_LE(s, 1.0f);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        ASSERT_NEAR(Sq(Lerp(p0, p1, s), Lerp(q0, q1, t)), d, kEps);
        // Compared exactly, so the public routine has to give the very result of the detail
        // routine, with its ends swapped in the call.
        ASSERT_EQ(GEO_fn_fSegmentSegmentDistanceSq(&p1, &p0, &q0, &q1), d);
        // Adds the number of the pair to failures in the sampling loops, whose own values don't
        // tell which pair it was.
        SCOPED_TRACE(n);
        for (int i = 0; i <= 32; ++i)
            for (int j = 0; j <= 32; ++j) ASSERT_GE(Sq(Lerp(p0, p1, i / 32.0f), Lerp(q0, q1, j / 32.0f)), d - kEps);
    }
}

TEST_F(GeoDistanceProperty, PointTriangle)
{
    for (int n = 0; n < 300; ++n) {
        const V t0 = RandomPoint(), t1 = RandomPoint(), t2 = RandomPoint(), p = RandomPoint();
        float s, t;
        const float d = GEO_Detail::PointTriangleClosest(&p, &t0, &t1, &t2, &s, &t);
        ASSERT_EQ(GEO_fn_fPointTriangleDistanceSq(&t1, &t2, &p, &t0), d);
        // s runs along t0-t1 and t along t0-t2. Both at least 0 with a sum of at most 1 places the
        // point in the triangle; the small margins allow for rounding.
        ASSERT_GE(s, -1e-6f);
        ASSERT_GE(t, -1e-6f);
        ASSERT_LE(s + t, 1.0f + 1e-5f);
        const V q{t0.x + (t1.x - t0.x) * s + (t2.x - t0.x) * t, t0.y + (t1.y - t0.y) * s + (t2.y - t0.y) * t,
                  t0.z + (t1.z - t0.z) * s + (t2.z - t0.z) * t};
        ASSERT_NEAR(Sq(q, p), d, kEps);
        // Keeping i + j within 24 limits the grid to the triangle, 325 points with corners and
        // edges included.
        for (int i = 0; i <= 24; ++i)
            for (int j = 0; i + j <= 24; ++j) {
                const float u = i / 24.0f, v = j / 24.0f;
                const V x{t0.x + (t1.x - t0.x) * u + (t2.x - t0.x) * v, t0.y + (t1.y - t0.y) * u + (t2.y - t0.y) * v,
                          t0.z + (t1.z - t0.z) * u + (t2.z - t0.z) * v};
                ASSERT_GE(Sq(x, p), d - kEps);
            }
    }
}

TEST_F(GeoDistanceProperty, SegmentTriangle)
{
    for (int n = 0; n < 150; ++n) {
        const V t0 = RandomPoint(), t1 = RandomPoint(), t2 = RandomPoint();
        const GEO_st_Segment seg{RandomPoint(), RandomPoint()};
        const float d = GEO_fn_fSegmentTriangleDistanceSq(&seg, &t0, &t1, &t2);
        float sampled = 3.4e38f;
        for (int k = 0; k <= 24; ++k) {
            const V a = Lerp(seg.m_stP0, seg.m_stP1, k / 24.0f);
            for (int i = 0; i <= 24; ++i)
                for (int j = 0; i + j <= 24; ++j) {
                    const float u = i / 24.0f, v = j / 24.0f;
                    const V x{t0.x + (t1.x - t0.x) * u + (t2.x - t0.x) * v, t0.y + (t1.y - t0.y) * u + (t2.y - t0.y) * v,
                              t0.z + (t1.z - t0.z) * u + (t2.z - t0.z) * v};
                    sampled = std::fmin(sampled, Sq(a, x));
                }
        }
        // Each sampled pair lies on both shapes, so the smallest sample can't be below the true
        // distance by more than rounding.
        ASSERT_GE(sampled, d - kEps);
        // The grid spacing bounds how far the sampled minimum can lie above
        // the true one.
        ASSERT_LE(std::sqrt(d), std::sqrt(sampled) + 0.6f);
    }
}

TEST_F(GeoDistanceProperty, LineBox)
{
    for (int n = 0; n < 300; ++n) {
        const V c = RandomPoint();
        // Half sizes from 0.1 to about 2.1, so no box is flat.
        const V h{std::fabs(coord(rng)) * 0.4f + 0.1f, std::fabs(coord(rng)) * 0.4f + 0.1f, std::fabs(coord(rng)) * 0.4f + 0.1f};
        const GEO_st_Box box{{c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z}};
        const V o = RandomPoint();
        V d = RandomPoint();
        // Some directions with zero components, for the one- and two-zero cases.
        if (n % 5 == 1) d.z = 0;
        // Leaves a line along z. Together with the line above, two of every five lines have a zero
        // component.
        if (n % 5 == 2) d.x = d.y = 0;
        float t;
        V closest;
        const float sq = GEO_fn_fLineBoxDistanceSq(&box, &o, &d, &t, &closest);
        ASSERT_GE(GEO_fn_fPointBoxDistanceSq(&box, &closest), 0.0f);
        // The reported point has to lie in the box or on it, where the point distance is 0.
        ASSERT_NEAR(GEO_fn_fPointBoxDistanceSq(&box, &closest), 0.0f, 1e-5f);  // on the box
        const V onLine{o.x + d.x * t, o.y + d.y * t, o.z + d.z * t};
        ASSERT_NEAR(Sq(onLine, closest), sq, kEps);
        for (int i = -200; i <= 200; ++i) {
            // u runs from -10 to 10 in steps of 0.05, since the line goes on to both sides of o.
            const float u = i / 20.0f;
            const V p{o.x + d.x * u, o.y + d.y * u, o.z + d.z * u};
            ASSERT_GE(GEO_fn_fPointBoxDistanceSq(&box, &p), sq - kEps);
        }
    }
}

}  // namespace
