/*
 * Checks bounds, containment and overlap queries on boxes, spheres, capsules and triangles, mostly
 * against values small enough to work out by hand. Many cases come in pairs just short of and just
 * past contact, so they also fix whether a query counts touching as a hit. Two tests use random
 * shapes instead and compare the answer with sampled points or with a separate clipping routine.
 * Poses come from one helper that gives a matrix with the local axes in rows 0 to 2 and the
 * position in row 3, and most expected values are read off those rows.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/geo_distance.h"
#include "engine/foundation/geo_overlap.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_vector.h"

namespace {

using V = MTH_st_Vector3;
constexpr float kPi = 3.14159265f;

// Builds a pose from three angles in radians and a position. Row 3 is written after the turns, so
// the position ends up exactly as passed, whatever the angles are.
MTH_st_Matrix Rotation(float ax, float ay, float az, const V& t = {0, 0, 0})
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    MTH_fn_vPostRotateX(&m, ax);
    MTH_fn_vPostRotateY(&m, ay);
    MTH_fn_vPostRotateZ(&m, az);
    MTH_fn_vSetRow(&m, 3, &t);
    return m;
}

// The meaning of the sizes depends on the function that receives the frame: some read half sizes,
// others full edge lengths. The comments at the calls say which, and mixing them up makes the box
// twice or half as large.
GEO_st_BoxFrame Frame(const V& extents, const MTH_st_Matrix& m) { return GEO_st_BoxFrame{extents, m}; }

// ---------------------------------------------------------------------------
// Bounds.

TEST(GeoOverlap, BoxValidityAndOrdering)
{
    const GEO_st_Box empty = GEO_fn_stEmptyBox();
    EXPECT_FALSE(GEO_fn_bIsBoxValid(&empty));
    // A box of zero size is valid, so equal corners must be accepted; the empty box, an infinite
    // corner and a not-a-number corner must be refused.
    const GEO_st_Box point{{1, 1, 1}, {1, 1, 1}};
    EXPECT_TRUE(GEO_fn_bIsBoxValid(&point));
    const GEO_st_Box inf{{0, 0, 0}, {std::numeric_limits<float>::infinity(), 1, 1}};
    EXPECT_FALSE(GEO_fn_bIsBoxValid(&inf));
    const GEO_st_Box nan{{std::numeric_limits<float>::quiet_NaN(), 0, 0}, {1, 1, 1}};
    EXPECT_FALSE(GEO_fn_bIsBoxValid(&nan));

    // The corners are sorted per axis, not swapped as a whole: x and z are reversed here but y is
    // already in order, so the result is (1, -1, -5) to (3, 2, 5).
    const GEO_st_Box swapped{{3, -1, 5}, {1, 2, -5}};
    GEO_st_Box ordered;
    GEO_fn_vOrderBoxCorners(&ordered, &swapped);
    EXPECT_EQ(ordered.m_stMin.x, 1);
    EXPECT_EQ(ordered.m_stMax.x, 3);
    EXPECT_EQ(ordered.m_stMin.z, -5);
    EXPECT_TRUE(GEO_fn_bIsBoxValid(&ordered));

    // The bounds are the smaller and larger end coordinate on each axis, widened by the radius.
    // For y the ends are 4 and -1, giving -1 - 0.5 = -1.5 and 4 + 0.5 = 4.5.
    const GEO_st_Capsule cap{{{0, 4, 1}, {2, -1, 1}}, 0.5f};
    GEO_st_Box cb;
    GEO_fn_vCapsuleBounds(&cb, &cap);
    EXPECT_EQ(cb.m_stMin.x, -0.5f);
    EXPECT_EQ(cb.m_stMin.y, -1.5f);
    EXPECT_EQ(cb.m_stMax.y, 4.5f);
    EXPECT_EQ(cb.m_stMax.z, 1.5f);
}

TEST(GeoOverlap, TransformedBounds)
{
    const GEO_st_Box box{{-1, -2, -3}, {1, 2, 3}};
    const MTH_st_Matrix quarter = Rotation(0, 0, kPi / 2, {10, 0, 0});  // x -> y
    GEO_st_Box r;
    // After the quarter turn local y runs along world -x, so the y range -2..2 becomes 10 - 2 = 8
    // to 10 + 2 = 12 in x, while local x becomes the range -1..1 in y.
    MTH_fn_vTransformAABox(&quarter, &box, &r);
    EXPECT_NEAR(r.m_stMin.x, 8, 1e-5f);
    EXPECT_NEAR(r.m_stMax.x, 12, 1e-5f);
    EXPECT_NEAR(r.m_stMin.y, -1, 1e-5f);
    EXPECT_NEAR(r.m_stMax.z, 3, 1e-5f);
    GEO_st_Box scaled;
    // The factor enlarges the box but not its position: x starts at 10 - 2 * 2 = 6, not at twice
    // 8.
    GEO_fn_vTransformBox(&quarter, &box, &scaled, 2.0f);
    EXPECT_NEAR(scaled.m_stMin.x, 6, 1e-5f);
    EXPECT_NEAR(scaled.m_stMax.y, 2, 1e-5f);
    EXPECT_NEAR(scaled.m_stMax.z, 6, 1e-5f);

    GEO_st_OrientedBox ob;
    // An oriented box stores full edge lengths, so the y range -2..2 gives a size of 4. The source
    // box is centred on the origin, hence the zero in row 3.
    GEO_fn_vBoxToOrientedBox(&box, &ob);
    EXPECT_EQ(ob.m_stSize.y, 4);
    EXPECT_EQ(ob.m_stMatrix.m[3][0], 0);
    // A square of edge 2 turned by 45 degrees reaches cos 45 + sin 45 = sqrt 2 from its centre
    // along x and y; z is not affected by the turn and stays at 1.
    ob.m_stMatrix = Rotation(0, 0, kPi / 4, {0, 0, 0});
    ob.m_stSize = {2, 2, 2};
    GEO_st_Box ob2;
    GEO_fn_vOrientedBoxBounds(&ob2, &ob);
    EXPECT_NEAR(ob2.m_stMax.x, std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(ob2.m_stMin.y, -std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(ob2.m_stMax.z, 1, 1e-6f);

    const GEO_st_BoxFrame f = Frame({1, 2, 3}, quarter);  // half sizes
    GEO_st_Box fb;
    GEO_fn_vTransformedBoxBounds(&f, &fb);
    EXPECT_NEAR(fb.m_stMin.x, 8, 1e-5f);
    EXPECT_NEAR(fb.m_stMax.y, 1, 1e-5f);

    GEO_st_BoxFrame moved;
    const MTH_st_Matrix shift = Rotation(0, 0, 0, {0, 0, 5});
    // The scale 0.5 acts on the extents, 3 * 0.5 = 1.5, and leaves the position alone: x stays at
    // 10 and the shift adds 5 in z.
    GEO_fn_vTransformOrientedBox(&moved, &f, 0.5f, &shift);
    EXPECT_EQ(moved.m_stExtents.z, 1.5f);
    EXPECT_EQ(moved.m_stMatrix.m[3][2], 5);
    EXPECT_EQ(moved.m_stMatrix.m[3][0], 10);

    // The largest plane value is found at the corner that follows the signs of the normal, here x
    // = 1 and y = -2: 1 * 1 + (-1) * (-2) + 2 = 5.
    const float plane[4] = {1, -1, 0, 2};
    EXPECT_EQ(GEO_fn_fBoxPlaneMax(&box, plane), 1 + 2 + 2);
}

// ---------------------------------------------------------------------------
// Containment.

TEST(GeoOverlap, PointOnFaceOfOrientedBox)
{
    GEO_st_OrientedBox ob{Rotation(0, 0, kPi / 2, {1, 1, 1}), {2, 4, 6}};
    // Row 0 points along +y: the face at +1 along it is y = 2.
    const V onFace{1, 2, 1}, inside{1, 1.5f, 1}, outside{1, 2.01f, 1};
    EXPECT_TRUE(GEO_fn_bPointInOrientedBox(&onFace, &ob));
    EXPECT_TRUE(GEO_fn_bPointInOrientedBox(&inside, &ob));
    EXPECT_FALSE(GEO_fn_bPointInOrientedBox(&outside, &ob));
    // The same box gives a different answer on its boundary: this function is strict and refuses
    // the point on the face, while the one above accepts it.
    const GEO_st_BoxFrame frame{ob.m_stSize, ob.m_stMatrix};  // edge lengths
    EXPECT_FALSE(MTH_fn_bPointInOrientedBox(&frame, &onFace));
    EXPECT_TRUE(MTH_fn_bPointInOrientedBox(&frame, &inside));
}

TEST(GeoOverlap, PointInBoxFaceNamesTheNearestFace)
{
    const GEO_st_Box box{{-1, -1, -1}, {1, 1, 1}};
    // The expected face is the one with the smallest distance from the point, and 0 means the
    // point is outside. For (0.5, 0.8, 0.8) the margins are 0.5, 0.2 and 0.2, so y and z tie and
    // the earlier axis wins.
    struct Case { V p; s32 face; };
    const Case cases[] = {
        {{0, 0, 0}, GEO_C_lFacePosX},          // all margins equal: x, positive side
        {{0.9f, 0.1f, 0.1f}, GEO_C_lFacePosX}, // nearest the +x face (not the axis nearest the centre)
        {{-0.9f, 0.1f, 0.1f}, GEO_C_lFaceNegX},
        {{0.1f, 0.95f, 0.2f}, GEO_C_lFacePosY},
        {{0.1f, -0.95f, 0.2f}, GEO_C_lFaceNegY},
        {{0.1f, 0.2f, -0.99f}, GEO_C_lFaceNegZ},
        {{0.5f, 0.8f, 0.8f}, GEO_C_lFacePosY}, // y and z tie: y
        {{0.8f, 0.8f, 0}, GEO_C_lFacePosX},    // x and y tie: x
        {{1, 0, 0}, GEO_C_lFacePosX},          // on the face
        {{1.01f, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GEO_fn_lPointInBoxFace(&box, &c.p), c.face) << c.p.x << "," << c.p.y << "," << c.p.z;

    V n;
    // The face codes run from 5 to 10, and each must give a unit normal along an axis. Code 11
    // lies just past the range and must give the zero vector.
    for (s32 code = 5; code <= 10; ++code) {
        GEO_fn_vBoxFaceNormal(&n, code);
        EXPECT_EQ(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f);
    }
    GEO_fn_vBoxFaceNormal(&n, 8);
    EXPECT_EQ(n.y, -1.0f);
    GEO_fn_vBoxFaceNormal(&n, 11);
    EXPECT_EQ(n.x + n.y + n.z, 0.0f);
}

TEST(GeoOverlap, PointInBoxFrameFace)
{
    const MTH_st_Matrix m = Rotation(0, 0, kPi / 2, {5, 0, 0});  // row 0 = +y
    const GEO_st_BoxFrame f = Frame({1, 1, 1}, m);                // half sizes
    // The points are in world space and are measured along the rows of the frame. For (4.2, 0,
    // 0.1) the offset from the centre is (-0.8, 0, 0.1), which is 0.8 along row 1, so the positive
    // y face is nearest.
    struct Case { V p; s32 face; };
    const Case cases[] = {
        {{5, 0.9f, 0}, GEO_C_lFacePosX},   // 0.9 along row 0
        {{5, -0.9f, 0}, GEO_C_lFaceNegX},
        {{4.2f, 0, 0.1f}, GEO_C_lFacePosY}, // row 1 = -x
        {{5, 0, -0.95f}, GEO_C_lFaceNegZ},
        {{5, 0, 1.5f}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GEO_fn_lPointInBoxFrameFace(&c.p, &f), c.face) << c.p.x << "," << c.p.y;
    V n;
    // The normal comes back in world space: the negative x face points against row 0, which is
    // world -y. Code 0, the answer for a point outside, gives a zero normal.
    GEO_fn_vBoxFrameFaceNormal(&n, &f, GEO_C_lFaceNegX);
    EXPECT_NEAR(n.y, -1.0f, 1e-6f);
    GEO_fn_vBoxFrameFaceNormal(&n, &f, 0);
    EXPECT_EQ(n.x + n.y + n.z, 0.0f);
}

TEST(GeoOverlap, PointInCapsule)
{
    const GEO_st_Capsule cap{{{0, 0, 0}, {0, 0, 4}}, 1};
    // A point whose projection falls between the ends, ends included, belongs to the body and its
    // normal leads away from the axis. Beyond an end the normal leads away from that end point:
    // (0, 0.6, -0.6) is about 0.85 from the start and yields (0, 0.707, -0.707).
    struct Case { V p; s32 part; V normal; };
    const Case cases[] = {
        {{0.5f, 0, 2}, GEO_C_lCapsuleBody, {1, 0, 0}},
        {{0, 1, 4}, GEO_C_lCapsuleBody, {0, 1, 0}},   // at the end of the body
        {{0, 0.6f, -0.6f}, GEO_C_lCapsuleStartCap, {0, 0.70710677f, -0.70710677f}},
        {{0, 0, 4.9f}, GEO_C_lCapsuleEndCap, {0, 0, 1}},
        {{1.1f, 0, 2}, 0, {0, 0, 0}},
        {{0, 0, -1.1f}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const s32 part = GEO_fn_lPointInCapsule(&cap, &c.p);
        EXPECT_EQ(part, c.part) << c.p.x << "," << c.p.y << "," << c.p.z;
        V n;
        // The part found above is passed on, so the two calls must use the same capsule and point.
        // Part 0 must give a zero normal.
        GEO_fn_vCapsuleNormal(&cap, &c.p, part, &n);
        EXPECT_NEAR(n.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(n.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(n.z, c.normal.z, 1e-6f);
    }
    // A point on the axis has no normal: zero, not not-a-number.
    const V axis{0, 0, 2};
    V n;
    GEO_fn_vCapsuleNormal(&cap, &axis, GEO_C_lCapsuleBody, &n);
    EXPECT_EQ(n.x + n.y + n.z, 0.0f);
}

// ---------------------------------------------------------------------------
// Pairwise overlap.

TEST(GeoOverlap, BoxesAndSpheres)
{
    // Boxes that share a face count as overlapping. The XY variant ignores z, so a box 4 units
    // above still overlaps, while a gap in x separates in both variants.
    const GEO_st_Box a{{0, 0, 0}, {1, 1, 1}}, sharesFace{{1, 0, 0}, {2, 1, 1}}, apart{{1.01f, 0, 0}, {2, 1, 1}},
                     above{{0, 0, 5}, {1, 1, 6}};
    EXPECT_TRUE(GEO_fn_bBoxesOverlap(&a, &sharesFace));
    EXPECT_FALSE(GEO_fn_bBoxesOverlap(&a, &apart));
    EXPECT_FALSE(GEO_fn_bBoxesOverlap(&a, &above));
    EXPECT_TRUE(GEO_fn_bBoxesOverlapXY(&a, &above));
    EXPECT_FALSE(GEO_fn_bBoxesOverlapXY(&a, &apart));

    // Touching spheres overlap: the centres are 2 apart, which equals 1 + 1.
    const GEO_st_Sphere s1{{0, 0, 0}, 1}, touching{{0, 2, 0}, 1}, away{{0, 2.001f, 0}, 1};
    EXPECT_TRUE(GEO_fn_bSpheresOverlap(&s1, &touching));
    EXPECT_FALSE(GEO_fn_bSpheresOverlap(&s1, &away));

    // The radius is compared with the distance to the nearest point of the box. From (2, 2, 0.5)
    // that point is (1, 1, 0.5) at sqrt 2 = 1.4142, which lies between the two radii tried.
    struct Case { GEO_st_Sphere s; bool hit; };
    const Case cases[] = {
        {{{0.5f, 0.5f, 0.5f}, 0}, true},      // centre inside, radius 0
        {{{2, 0.5f, 0.5f}, 1}, true},         // touching a face
        {{{2, 2, 0.5f}, 1.414f}, false},      // short of the edge
        {{{2, 2, 0.5f}, 1.415f}, true},
        {{{2, 2, 2}, 1.7f}, false},           // short of the corner (sqrt 3)
    };
    for (const Case& c : cases) EXPECT_EQ(GEO_fn_bSphereBoxOverlap(&a, &c.s), c.hit) << c.s.m_fRadius;

    // The box in a rotated and moved frame.
    const MTH_st_Matrix m = Rotation(0, 0, kPi / 2, {10, 0, 0});
    const GEO_st_Box local{{0, 0, 0}, {4, 1, 1}};  // along local x = world +y
    // In world space the box covers x from 9 to 10 and y from 0 to 4. The first centre lies on its
    // surface; the second is 3 away in x, far more than the radius of 0.1.
    const GEO_st_Sphere near{{10, 3, 0.5f}, 0.1f}, far{{13, 0, 0.5f}, 0.1f};
    EXPECT_TRUE(GEO_fn_bSphereOrientedBoxOverlap(&m, &local, &near));
    EXPECT_FALSE(GEO_fn_bSphereOrientedBoxOverlap(&m, &local, &far));
}

TEST(GeoOverlap, Capsules)
{
    const GEO_st_Capsule c{{{0, 0, 0}, {4, 0, 0}}, 1};
    // The last sphere lies past the end of the axis, so its distance is taken from the end point:
    // 5.5 - 4 = 1.5, equal to 1 + 0.5, and contact counts.
    const GEO_st_Sphere touching{{2, 2, 0}, 1}, apart{{2, 2.1f, 0}, 1}, beyondEnd{{5.5f, 0, 0}, 0.5f};
    EXPECT_TRUE(GEO_fn_bCapsuleSphereOverlap(&c, &touching));
    EXPECT_FALSE(GEO_fn_bCapsuleSphereOverlap(&c, &apart));
    EXPECT_TRUE(GEO_fn_bCapsuleSphereOverlap(&c, &beyondEnd));

    // The crossing axes pass 1.5 apart in z at x = 2, which equals the sum of the radii. The
    // parallel ones are 3 apart with radii that sum to only 2.
    const GEO_st_Capsule crossing{{{2, -5, 1.5f}, {2, 5, 1.5f}}, 0.5f}, parallel{{{0, 3, 0}, {4, 3, 0}}, 1};
    EXPECT_TRUE(GEO_fn_bCapsulesOverlap(&c, &crossing));
    EXPECT_FALSE(GEO_fn_bCapsulesOverlap(&c, &parallel));

    const GEO_st_Box box{{-1, 2, -1}, {1, 4, 1}};
    struct Case { GEO_st_Capsule cap; bool hit; };
    const Case cases[] = {
        {{{{-5, 1, 0}, {5, 1, 0}}, 1}, true},       // beside the face, touching
        {{{{-5, 0.9f, 0}, {5, 0.9f, 0}}, 1}, false},
        {{{{0, -5, 0}, {0, -1, 0}}, 2.5f}, false},  // the line meets the box but the segment ends short
        {{{{0, -5, 0}, {0, -1, 0}}, 3.0f}, true},   // ... within the radius of its end
        {{{{0, 3, 0}, {0, 3, 0}}, 0.1f}, true},     // a point inside
        {{{{-3, -3, 0}, {3, 9, 0}}, 0.1f}, true},   // crossing obliquely
    };
    for (const Case& cs : cases) EXPECT_EQ(GEO_fn_bCapsuleBoxOverlap(&cs.cap, &box), cs.hit) << cs.cap.m_fRadius;

    const GEO_st_BoxFrame f = Frame({2, 2, 2}, Rotation(0, 0, kPi / 4, {0, 3, 0}));  // edge lengths
    // The corner is at y = 3 - 1.4142 = 1.5858. This capsule reaches 1.5 + 0.1 = 1.6 and hits, the
    // next one only 1.4 + 0.1 = 1.5 and misses.
    const GEO_st_Capsule toCorner{{{0, 0, 0}, {0, 1.5f, 0}}, 0.1f};  // the corner reaches y = 3 - sqrt 2
    EXPECT_TRUE(GEO_fn_bCapsuleBoxFrameOverlap(&f, &toCorner));
    const GEO_st_Capsule shortOfCorner{{{0, 0, 0}, {0, 1.4f, 0}}, 0.1f};
    EXPECT_FALSE(GEO_fn_bCapsuleBoxFrameOverlap(&f, &shortOfCorner));
}

TEST(GeoOverlap, SeparatingAxes)
{
    const GEO_st_Box a{{-1, -1, -1}, {1, 1, 1}};
    // A unit cube turned 45 degrees about z reaches sqrt 2 along x.
    struct Case { float x; bool hit; };
    // The reaches along x add up to 1 + 1.4142 = 2.4142, so a centre distance of 2.4 overlaps and
    // 2.42 does not. The same pair is given to three functions in their own forms, and they must
    // all agree.
    for (const Case& c : {Case{2.4f, true}, Case{2.42f, false}}) {
        const GEO_st_OrientedBox ob{Rotation(0, 0, kPi / 4, {c.x, 0, 0}), {2, 2, 2}};
        EXPECT_EQ(GEO_fn_bBoxOverlapsOrientedBox(&a, &ob), c.hit) << c.x;
        const GEO_st_OrientedBox oa{Rotation(0, 0, 0, {0, 0, 0}), {2, 2, 2}};
        EXPECT_EQ(GEO_fn_bOrientedBoxesOverlap(&oa, &ob), c.hit) << c.x;
        const GEO_st_Box local{{-1, -1, -1}, {1, 1, 1}};
        const MTH_st_Matrix ma = Rotation(0, 0, 0), mb = Rotation(0, 0, kPi / 4, {c.x, 0, 0});
        // The arguments are not in matching pairs: first the matrix and box of one shape, then the
        // box and matrix of the other.
        EXPECT_EQ(GEO_fn_bTransformedBoxesOverlap(&ma, &a, &local, &mb), c.hit) << c.x;
    }
    // Separated only by an edge-edge axis: two long thin boxes crossing at a
    // distance in z, turned so that no face axis separates them.
    const GEO_st_OrientedBox thinA{Rotation(0, 0, kPi / 4), {10, 0.2f, 0.2f}};
    // Each thin box reaches 0.1 from its centre in z, and the two cross over the origin in x and
    // y. Centres 0.5 apart in z therefore leave a gap, while 0.15 for the next box is less than
    // 0.1 + 0.1 and overlaps.
    const GEO_st_OrientedBox thinB{Rotation(0, 0, -kPi / 4, {0, 0, 0.5f}), {10, 0.2f, 0.2f}};
    EXPECT_FALSE(GEO_fn_bOrientedBoxesOverlap(&thinA, &thinB));
    const GEO_st_OrientedBox thinC{Rotation(0, 0, -kPi / 4, {0, 0, 0.15f}), {10, 0.2f, 0.2f}};
    EXPECT_TRUE(GEO_fn_bOrientedBoxesOverlap(&thinA, &thinC));
}

TEST(GeoOverlap, SeparatingAxesAgreeWithSampling)
{
    // Random pairs: a point found inside both boxes proves the overlap, so the
    // test must never call such a pair separated; the three entry points must
    // agree with each other.
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), ang(-kPi, kPi), size(0.2f, 2.0f);
    for (int n = 0; n < 300; ++n) {
        const GEO_st_OrientedBox a{Rotation(ang(rng), ang(rng), ang(rng), {u(rng), u(rng), u(rng)}), {size(rng), size(rng), size(rng)}};
        const GEO_st_OrientedBox b{Rotation(ang(rng), ang(rng), ang(rng), {u(rng) * 2, u(rng) * 2, u(rng) * 2}),
                                   {size(rng), size(rng), size(rng)}};
        const bool overlap = GEO_fn_bOrientedBoxesOverlap(&a, &b);
        // Rewrites the edge lengths as a box around the origin, so that the box and its matrix
        // together describe the same solid as the oriented box.
        const GEO_st_Box ha{{-a.m_stSize.x / 2, -a.m_stSize.y / 2, -a.m_stSize.z / 2}, {a.m_stSize.x / 2, a.m_stSize.y / 2, a.m_stSize.z / 2}};
        const GEO_st_Box hb{{-b.m_stSize.x / 2, -b.m_stSize.y / 2, -b.m_stSize.z / 2}, {b.m_stSize.x / 2, b.m_stSize.y / 2, b.m_stSize.z / 2}};
        EXPECT_EQ(GEO_fn_bTransformedBoxesOverlap(&a.m_stMatrix, &ha, &hb, &b.m_stMatrix), overlap);
        // Only a negative answer can be refuted by sampling: finding no common point would not
        // prove that an overlap is false.
        if (overlap) continue;
        for (int i = 0; i < 200; ++i) {
            // A factor between -1 and 1 times half the edge length gives a point within the first
            // box, which its matrix then takes to world space for the test against the second.
            const V local{u(rng) * a.m_stSize.x / 2, u(rng) * a.m_stSize.y / 2, u(rng) * a.m_stSize.z / 2};
            V p;
            MTH_fn_vTransformPoint(&a.m_stMatrix, &local, &p);
            ASSERT_FALSE(GEO_fn_bPointInOrientedBox(&p, &b)) << n;
        }
    }
}

TEST(GeoOverlap, PlaneAndTriangleAgainstBox)
{
    const GEO_st_Box box{{-1, -1, -1}, {1, 1, 1}};  // only its sizes matter
    // The normal is not of unit length, and the answer must not depend on that. The box reaches 1
    // + 1 + 1 = 3 along it; the plane through the first point is at 2.7 and the one through the
    // second at 3.03.
    const V n{1, 1, 1};
    const V cutsCorner{0.9f, 0.9f, 0.9f}, pastCorner{1.01f, 1.01f, 1.01f};
    EXPECT_TRUE(GEO_fn_bPlaneBoxOverlap(&cutsCorner, &n, &box));
    EXPECT_FALSE(GEO_fn_bPlaneBoxOverlap(&pastCorner, &n, &box));
    // This box has the same sizes but lies elsewhere. The result is still a hit because the box is
    // treated as centred on the origin.
    const GEO_st_Box moved{{9, 9, 9}, {11, 11, 11}};
    EXPECT_TRUE(GEO_fn_bPlaneBoxOverlap(&cutsCorner, &n, &moved));

    const GEO_st_BoxFrame f = Frame({2, 2, 2}, Rotation(0, 0, kPi / 4, {5, 0, 0}));  // edge lengths
    // The turned box ends at x = 5 + 1.4142 = 6.4142, between the edges at 6.4 and 6.45. The last
    // triangle lies in the plane x + y = 8, which is 3 / sqrt 2 = 2.12 from the centre along a
    // face normal, beyond the half size of 1.
    struct Case { V t0, t1, t2; bool hit; };
    const Case cases[] = {
        {{4, -3, 0}, {6, -3, 0}, {5, 3, 0}, true},          // cuts through the middle
        {{5, 0, 0.5f}, {5.1f, 0, 0.5f}, {5, 0.1f, 0.5f}, true}, // small, inside
        {{4, -3, 1.1f}, {6, -3, 1.1f}, {5, 3, 1.1f}, false},    // above
        {{6.45f, 0, -1}, {6.45f, 0, 1}, {7, 0, 0}, false},      // beyond the corner at x = 5 + sqrt 2
        {{6.4f, 0, -1}, {6.4f, 0, 1}, {4, 0, 0}, true},         // reaching in past the corner
        {{7, -1, -3}, {3, 3.1f, -3}, {5, 1, 3}, true},          // slanted through
        {{7, 1, -3}, {7, 1, 3}, {4, 4, 0}, false},              // beyond a face of the turned box
    };
    for (const Case& c : cases) EXPECT_EQ(GEO_fn_bTriangleBoxFrameOverlap(&c.t0, &c.t1, &c.t2, &f), c.hit) << c.t0.x << "," << c.t0.y;
}

// Independent answer: clip the triangle by the six faces of the box [-h, h];
// anything left means they overlap.
bool ClippedTriangleRemains(const V tri[3], const V& h)
{
    std::vector<V> poly(tri, tri + 3);
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f}) {
            const float limit = axis == 0 ? h.x : (axis == 1 ? h.y : h.z);
            const auto inside = [&](const V& p) { return sign * (axis == 0 ? p.x : (axis == 1 ? p.y : p.z)) <= limit; };
            std::vector<V> out;
            for (size_t i = 0; i < poly.size(); ++i) {
                const V& a = poly[i];
                const V& b = poly[(i + 1) % poly.size()];
                // Signed distances to the face, negative inside. When exactly one end is inside,
                // the edge is cut at da / (da - db): with da = -1 and db = 3 that is 0.25 of the
                // way from a to b.
                const float da = sign * (axis == 0 ? a.x : (axis == 1 ? a.y : a.z)) - limit;
                const float db = sign * (axis == 0 ? b.x : (axis == 1 ? b.y : b.z)) - limit;
                if (inside(a)) out.push_back(a);
                // A corner exactly on the face may be added twice, once as a corner and once as a
                // crossing. That does no harm, since only whether the polygon is empty matters.
                if ((da < 0) != (db < 0) && da != db) {
                    const float t = da / (da - db);
                    out.push_back(V{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t});
                }
            }
            poly.swap(out);
            if (poly.empty()) return false;
        }
    return true;
}

TEST(GeoOverlap, TriangleBoxAgreesWithClipping)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2.5f, 2.5f), ang(-kPi, kPi);
    const V h{1.0f, 0.5f, 0.75f};
    int overlaps = 0;
    for (int n = 0; n < 2000; ++n) {
        const MTH_st_Matrix m = Rotation(ang(rng), ang(rng), ang(rng), {u(rng), u(rng), u(rng)});
        // The frame takes edge lengths here while the clipping routine takes half sizes, hence the
        // doubling. Both must describe the same box or the comparison means nothing.
        const GEO_st_BoxFrame f = Frame({h.x * 2, h.y * 2, h.z * 2}, m);
        const V tri[3] = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
        MTH_st_Matrix inv;
        // The inverse pose brings the triangle into the space of the box, where the box is simply
        // -h to h on each axis.
        MTH_fn_pInvertOrthoMatrix(&m, &inv);
        V local[3];
        for (int i = 0; i < 3; ++i) MTH_fn_vTransformPoint(&inv, &tri[i], &local[i]);
        const bool expected = ClippedTriangleRemains(local, h);
        overlaps += expected;
        EXPECT_EQ(GEO_fn_bTriangleBoxFrameOverlap(&tri[0], &tri[1], &tri[2], &f), expected) << n;
    }
    // Without these limits the random triangles could nearly all miss or nearly all hit, and the
    // agreement would then say little about the other answer.
    EXPECT_GT(overlaps, 200);  // both answers well represented
    EXPECT_LT(overlaps, 1800);
}

TEST(GeoOverlap, TriangleSphere)
{
    const V t0{0, 0, 0}, t1{4, 0, 0}, t2{0, 4, 0}, up{0, 0, 1}, down{0, 0, -1};
    // The radius is compared with the distance to the nearest point of the triangle, which may be
    // inside, on an edge or at a vertex. From (-0.5, -0.5, 0) the nearest is the vertex at sqrt
    // 0.5 = 0.7071, between the radii 0.7 and 0.71.
    struct Case { V c; float r; bool hit; };
    const Case cases[] = {
        {{1, 1, 0.5f}, 0.6f, true},   // through the interior
        {{1, 1, 0.5f}, 0.4f, false},  // above the interior
        {{-0.5f, 2, 0}, 0.6f, true},  // beside an edge
        {{-0.5f, -0.5f, 0}, 0.7f, false},
        {{-0.5f, -0.5f, 0}, 0.71f, true},  // at a vertex
        {{3, 3, 0}, 1.414f, false},   // short of the hypotenuse (distance sqrt 2)
        {{3, 3, 0}, 1.415f, true},
    };
    for (const Case& c : cases) {
        // Both windings about the normal find the same answer.
        EXPECT_EQ(GEO_fn_bTriangleSphereOverlap(&c.c, &t0, &t1, c.r, &t2, &up), c.hit) << c.c.x << "," << c.c.y << " r " << c.r;
        EXPECT_EQ(GEO_fn_bTriangleSphereOverlap(&c.c, &t0, &t1, c.r, &t2, &down), c.hit) << c.c.x << "," << c.c.y << " r " << c.r;
        // Exchanging the second and third corners reverses the winding relative to the normal.
        // Note that the radius stands between those two corners in the argument list.
        EXPECT_EQ(GEO_fn_bTriangleSphereOverlap(&c.c, &t0, &t2, c.r, &t1, &up), c.hit) << c.c.x << "," << c.c.y << " r " << c.r;
    }
}

TEST(GeoOverlap, TriangleCapsuleIsStrict)
{
    const V t0{0, 0, 0}, t1{4, 0, 0}, t2{0, 4, 0};
    // The lower end of the first capsule is exactly one radius above the triangle and must not
    // count, unlike in the sphere and capsule tests above. The last capsule has both ends a full
    // unit away, yet its axis passes through the triangle, so the distance is 0.
    const GEO_st_Capsule touching{{{1, 1, 1}, {1, 1, 5}}, 1}, inside{{{1, 1, 0.9f}, {1, 1, 5}}, 1},
                         piercing{{{1, 1, -1}, {1, 1, 1}}, 0.01f};
    EXPECT_FALSE(GEO_fn_bTriangleCapsuleOverlap(&touching, &t0, &t1, &t2));
    EXPECT_TRUE(GEO_fn_bTriangleCapsuleOverlap(&inside, &t0, &t1, &t2));
    EXPECT_TRUE(GEO_fn_bTriangleCapsuleOverlap(&piercing, &t0, &t1, &t2));
}

// ---------------------------------------------------------------------------
// Degenerate triangles.

TEST(GeoOverlap, ClassifyTriangle)
{
    // The result says what is left of the triangle: 1 for a point, 2 for a segment and 3 for a
    // real triangle. The starting value 9 appears in no input, so a later 1 shows that the output
    // was written.
    V first{9, 9, 9}, second{9, 9, 9};
    const V p{1, 2, 3};
    EXPECT_EQ(GEO_fn_lClassifyTriangle(&p, &p, &p, &first, &second), 1);
    EXPECT_EQ(second.x, 1.0f);

    // Collinear with c in the middle: the outer points a and b.
    const V a{0, 0, 0}, b{4, 0, 0}, mid{1, 0, 0};
    EXPECT_EQ(GEO_fn_lClassifyTriangle(&a, &b, &mid, &first, &second), 2);
    EXPECT_EQ(first.x, 0.0f);
    EXPECT_EQ(second.x, 4.0f);
    // Collinear with a in the middle: c and the farther point b.
    EXPECT_EQ(GEO_fn_lClassifyTriangle(&mid, &b, &a, &first, &second), 2);
    EXPECT_EQ(first.x, 4.0f);
    EXPECT_EQ(second.x, 0.0f);

    const V c{0, 1, 0};
    EXPECT_EQ(GEO_fn_lClassifyTriangle(&a, &b, &c, &first, &second), 3);
}

TEST(GeoOverlap, DegenerateTriangleOverlaps)
{
    const V n{0, 0, 1};
    // A segment lying wholly inside the sphere overlaps it.
    const GEO_st_Sphere big{{0, 0, 0}, 5};
    // Passing the middle point first makes the function find the two outer points itself. Both
    // ends lie within radius 5 and the segment never meets the surface, so a test for crossing the
    // surface alone would miss it.
    const V a{-1, 0, 0}, b{1, 0, 0}, mid{0, 0, 0};
    EXPECT_TRUE(GEO_fn_bSphereTriangleOverlapEx(&big, &mid, &b, &a, &n));
    const GEO_st_Sphere off{{0, 3, 0}, 1};
    EXPECT_FALSE(GEO_fn_bSphereTriangleOverlapEx(&off, &mid, &b, &a, &n));
    // The point is exactly one radius from the centre and counts as a hit, whereas the box test
    // below refuses a point on its face.
    const GEO_st_Sphere atPoint{{0, 0, 0.5f}, 0.5f};
    EXPECT_TRUE(GEO_fn_bSphereTriangleOverlapEx(&atPoint, &mid, &mid, &mid, &n));

    const GEO_st_BoxFrame f = Frame({2, 2, 2}, Rotation(0, 0, 0));  // edge lengths
    // Both ends are 4 units outside the box, so the hit can only come from the part of the segment
    // between them.
    const V farA{-5, 0, 0}, farB{5, 0, 0}, farMid{0, 0, 0}, faceP{1, 0, 0};
    EXPECT_TRUE(GEO_fn_bBoxFrameTriangleOverlap(&f, &farMid, &farB, &farA));   // a segment through the box
    EXPECT_FALSE(GEO_fn_bBoxFrameTriangleOverlap(&f, &faceP, &faceP, &faceP)); // a point on a face: strict
    EXPECT_TRUE(GEO_fn_bBoxFrameTriangleOverlap(&f, &farMid, &farMid, &farMid));

    const GEO_st_Capsule cap{{{0, 0, -10}, {0, 0, 10}}, 2};
    EXPECT_TRUE(GEO_fn_bCapsuleTriangleOverlap(&cap, &mid, &b, &a));  // a short segment inside the capsule
    // This segment runs parallel to y at x = 3, so it stays at least 3 from the axis, more than
    // the radius of 2. The single point below is 1.5 away and is inside.
    const V fa{3, -1, 0}, fb{3, 1, 0}, fm{3, 0, 0};
    EXPECT_FALSE(GEO_fn_bCapsuleTriangleOverlap(&cap, &fm, &fb, &fa));
    const V pt{1.5f, 0, 3};
    EXPECT_TRUE(GEO_fn_bCapsuleTriangleOverlap(&cap, &pt, &pt, &pt));
}

// State shared with the callback through its untyped context pointer. The default stopAt of -1
// never matches an index, so the walk runs to the end.
struct WalkLog {
    std::vector<V> normals;
    int stopAt = -1;
};

bool RecordTriangle(void* ctx, const V*, const V*, const V*, const V* n)
{
    auto* log = static_cast<WalkLog*>(ctx);
    log->normals.push_back(*n);
    // Returning true ends the walk. The size minus one is the index of the triangle just recorded,
    // so with stopAt = 0 the very first one stops it.
    return static_cast<int>(log->normals.size()) - 1 == log->stopAt;
}

TEST(GeoOverlap, ForEachTriangle)
{
    const V verts[] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 1, 1}};
    // Three triangles: one facing +z, one that repeats a single vertex, and the first again with
    // reversed winding. The one without area is still visited, with a zero normal, so a callback
    // must cope with that.
    const u32 indices[] = {0, 1, 2, 0, 0, 0, 0, 2, 1};
    const GEO_st_TriangleMesh indexed{3, verts, indices};
    WalkLog log;
    EXPECT_FALSE(GEO_fn_bForEachTriangle(&log, &indexed, &RecordTriangle));
    ASSERT_EQ(log.normals.size(), 3u);
    EXPECT_EQ(log.normals[0].z, 1.0f);
    EXPECT_EQ(log.normals[1].x + log.normals[1].y + log.normals[1].z, 0.0f);  // zero area
    EXPECT_EQ(log.normals[2].z, -1.0f);

    WalkLog stop;
    stop.stopAt = 0;
    // Without an index list the vertices are taken in order, three per triangle. The walk returns
    // true because the callback asked it to stop.
    const GEO_st_TriangleMesh plain{1, verts, nullptr};
    EXPECT_TRUE(GEO_fn_bForEachTriangle(&stop, &plain, &RecordTriangle));
    EXPECT_EQ(stop.normals.size(), 1u);
    // A negative count is accepted and gives false, the same answer as a walk that no callback
    // stopped.
    const GEO_st_TriangleMesh none{-1, verts, nullptr};
    EXPECT_FALSE(GEO_fn_bForEachTriangle(&stop, &none, &RecordTriangle));
}

}  // namespace
