/*
 * Exercises the 2D collision code from the bottom up: pure shape tests and sweeps first, then the
 * handle pools, then sets of outlines, and last the contact records. The pools are global state,
 * so the pool and set tests run on a fixture that empties them before the test and frees them
 * after it, which is why exact handle numbers can be expected. A volume or set is made as a
 * handle, turned into a record pointer, and then joined to others through that pointer. Positions
 * inside a set are relative to its origin, which moves as outlines are added, so many expected
 * values are a world position minus that origin.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/world/col_volume.h"
#include "trov/core/trov_error.h"

namespace {

using V = MTH_st_Vector3;

// Shares the global pools and one hit array between the tests on volumes and sets. A test that
// queries twice sets the hit count back to 0 itself, because queries append.
class ColVolume : public ::testing::Test {
protected:
    void SetUp() override { COL_fn_vResetPools(); }
    void TearDown() override
    {
        COL_fn_vFreePools();
        ENG_fn_vArrayFree(&hits_);
    }
    static std::vector<u32> LiveVolumes()
    {
        std::vector<u32> out;
        // The walk takes a plain callback and a context pointer. The lambda therefore captures
        // nothing and gets the output vector through the pointer, which is cast back to the type
        // passed in.
        COL_fn_vForEachVolume([](u32 h, COL_st_Volume*, void* p) { static_cast<std::vector<u32>*>(p)->push_back(h); }, &out);
        return out;
    }
    const COL_st_OutlineHit* Hits() const { return ENG_fn_pArrayData<COL_st_OutlineHit>(&hits_); }

    ENG_st_Array hits_;
};

// ---------------------------------------------------------------------------
// Shape tests.

TEST(ColShapes, CircleCircle)
{
    // The two centres differ only in z, which the test ignores: in the plane they coincide. The
    // difference then has no direction, so the normal falls back to +x and the squared distance is
    // 0.
    const V p{1, 1, 0}, same{1, 1, 5};
    V n, c;
    float d2 = 9;
    ASSERT_TRUE(COL_fn_bCircleCircle(&p, &same, 1, 1, &n, &c, &d2));
    EXPECT_EQ(n.x, 1.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
    EXPECT_EQ(d2, 0.0f);
    EXPECT_EQ(c.z, 5.0f);  // the contact point is Q

    // Exactly ra + rb - 0.0001 apart: no contact; a little closer: contact.
    const float ra = 1.0f, rb = 0.5f;
    const V o{0, 0, 0}, atLimit{ra + rb - 0.0001f, 0, 0}, inside{1.4f, 0, 0};
    EXPECT_FALSE(COL_fn_bCircleCircle(&o, &atLimit, ra, rb, &n, &c, &d2));
    ASSERT_TRUE(COL_fn_bCircleCircle(&o, &inside, ra, rb, &n, &c, &d2));
    EXPECT_NEAR(n.x, 1.4f, 1e-6f);  // Q - P, not normalised
    // The contact point divides the line between the centres by the radii: ra / (ra + rb) = 1 /
    // 1.5 of the way from P, here x = 0.933.
    EXPECT_NEAR(c.x, 1.4f * (1.0f / 1.5f), 1e-6f);  // between the centres
    EXPECT_NEAR(d2, 1.96f, 1e-5f);
}

TEST(ColShapes, PointSegmentSides)
{
    // The segment runs along +x and its front is the left side, +y. The front flag is written even
    // when the one-sided test rejects the point, so a caller can read it after a false result.
    const V a{0, 0, 0}, b{4, 0, 0};
    const V front{2, 0.5f, 0}, behind{2, -0.5f, 0}, beyond{5, 0.5f, 0};
    float d2;
    V closest;
    bool isFront;
    EXPECT_TRUE(COL_fn_bPointSegment(&a, &b, &front, 1, true, &d2, &closest, &isFront));
    EXPECT_TRUE(isFront);
    EXPECT_NEAR(d2, 0.25f, 1e-6f);
    EXPECT_FALSE(COL_fn_bPointSegment(&a, &b, &behind, 1, true, &d2, &closest, &isFront));  // one-sided
    EXPECT_FALSE(isFront);
    EXPECT_TRUE(COL_fn_bPointSegment(&a, &b, &behind, 1, false, &d2, &closest, &isFront));  // two-sided
    // The point lies 1 past the end and 0.5 above it, so the distance is taken to the end (4, 0):
    // 1 + 0.25 = 1.25. The radius 1.2 reaches it because 1.44 is greater than 1.25.
    EXPECT_TRUE(COL_fn_bPointSegment(&a, &b, &beyond, 1.2f, true, &d2, &closest, nullptr));
    EXPECT_EQ(closest.x, 4.0f);  // clamped to the end
    EXPECT_NEAR(d2, 1.25f, 1e-6f);
    EXPECT_FALSE(COL_fn_bPointSegment(&a, &b, &beyond, std::sqrt(1.25f), true, nullptr, nullptr, nullptr));  // r² > d² strictly
    const V pointSeg{1, 1, 0}, q{1, 1.5f, 0};
    // Both ends are the same point, so the segment has no length to project onto. It must act as a
    // single point: 0.5 away gives 0.25, with no division by zero.
    EXPECT_TRUE(COL_fn_bPointSegment(&pointSeg, &pointSeg, &q, 1, false, &d2, nullptr, nullptr));
    EXPECT_NEAR(d2, 0.25f, 1e-6f);
}

TEST(ColShapes, SolveLinearOrQuadratic)
{
    struct Case { float a, b, c; s32 n; float r0; };
    // In order: x² - 4 has two roots and gives 2 first; a leading factor of 1e-7 counts as zero,
    // leaving 2x - 4 = 0; a constant alone has no root; (x + 1)² has a double root, which is
    // counted once.
    const Case cases[] = {{1, 0, -4, 2, 2}, {1e-7f, 2, -4, 1, 2}, {0, 0, 1, 0, 0}, {1, 2, 1, 1, -1}};
    for (const Case& c : cases) {
        float roots[2] = {0, 0};
        EXPECT_EQ(COL_fn_lSolveLinearOrQuadratic(c.a, c.b, c.c, roots), c.n);
        // With no root the array holds nothing to compare, so only the count is checked for that
        // case.
        if (c.n) {
            EXPECT_NEAR(roots[0], c.r0, 1e-5f);
        }
    }
}

TEST(ColShapes, SweepCircleCircle)
{
    // The sweep returns the part of the step that can be travelled before contact: 0 is blocked at
    // once, 1 is a free step. Two circles of radius 1 touch when their centres are 2 apart, as a
    // and b are.
    const V a{0, 0, 0}, b{2, 0, 0}, toward{1, 0, 0}, away{-1, 0, 0}, still{0, 0, 0}, far{10, 0, 0};
    EXPECT_EQ(COL_fn_fSweepCircleCircle(&a, &toward, &b, &still, 1, 1), 0.0f);  // touching already
    EXPECT_EQ(COL_fn_fSweepCircleCircle(&a, &away, &b, &still, 1, 1), 1.0f);    // moving away, even touching
    const V big{10, 0, 0};
    // The centres start 10 apart and touch at 2, so 8 of the 10 units are free: 0.8.
    EXPECT_NEAR(COL_fn_fSweepCircleCircle(&a, &big, &far, &still, 1, 1), 0.8f, 1e-5f);
    const V sideways{0, 10, 0};
    EXPECT_EQ(COL_fn_fSweepCircleCircle(&a, &sideways, &far, &still, 1, 1), 1.0f);  // passes by
    const V slow{1, 0, 0};
    // A step of 1 covers only a part of the 8 units to contact. A meeting time beyond the step
    // must come back as 1, not as a number above it.
    EXPECT_EQ(COL_fn_fSweepCircleCircle(&a, &slow, &far, &still, 1, 1), 1.0f);  // would meet only after the step
}

TEST(ColShapes, SweepCircleSegment)
{
    const V a{0, 0, 0}, b{10, 0, 0};
    struct Case { V p0, p1; bool oneSided; float t; };
    // The edge runs along +x, so its front is +y. From y = 5 to y = -3 the step is 8 long and the
    // circle of radius 1 touches after 4, at 0.5. In the last case the centre passes 0.5 beside
    // the end point and touches it at a height of sqrt(1 - 0.25) = 0.866, so t = (5 - 0.866) / 10
    // = 0.413.
    const Case cases[] = {
        {{5, 5, 0}, {5, 1, 0}, false, 1.0f},     // stops short of reach
        {{5, 5, 0}, {5, -3, 0}, false, 0.5f},    // crosses: stopped where it comes within 1
        {{5, 5, 0}, {5, -3, 0}, true, 0.5f},     // from the front of a one-sided edge
        {{5, -5, 0}, {5, 3, 0}, true, 1.0f},     // from behind a one-sided edge: passes
        {{5, -5, 0}, {5, 3, 0}, false, 0.5f},    // ... but not a two-sided one
        {{5, 3, 0}, {5, 9, 0}, false, 1.0f},     // moving away
        {{5, 0.5f, 0}, {5, 0, 0}, false, 0.0f},  // within reach already
        {{-3, 5, 0}, {-3, -5, 0}, false, 1.0f},  // beside the end
        {{-0.5f, 5, 0}, {-0.5f, -5, 0}, false, (5.0f - std::sqrt(0.75f)) / 10.0f},  // meets the end point
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(COL_fn_fSweepCircleSegment(&c.p0, &c.p1, 1.0f, &a, &b, c.oneSided, nullptr), c.t, 1e-5f)
            << c.p0.x << "," << c.p0.y << " -> " << c.p1.y;
    }
}

// ---------------------------------------------------------------------------
// Pools.

TEST_F(ColVolume, HandlesAreReusedLowestFirst)
{
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(COL_fn_hNewVolume(), i);
    COL_fn_vDeleteVolume(2);
    EXPECT_EQ(LiveVolumes(), (std::vector<u32>{0, 1, 3, 4}));  // the walk skips 2 while it is free
    COL_fn_vDeleteVolume(0);
    EXPECT_EQ(COL_fn_hNewVolume(), 0u);
    EXPECT_EQ(COL_fn_hNewVolume(), 2u);
    EXPECT_EQ(COL_fn_hNewVolume(), 5u);
    EXPECT_EQ(COL_fn_ulVolumesInUse(), 6u);

    // Slot 2 has been used, freed and handed out again, so these checks also show that a reused
    // record gets its defaults back. The limit starts at the largest float, and -1 and 0xFFFF
    // stand where no index has been given.
    const COL_st_Volume* v = COL_fn_pstGetVolume(2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_ulHandle, 2u);
    EXPECT_EQ(v->m_stScale.y, 1.0f);
    EXPECT_EQ(v->m_fLimit, 3.4028235e38f);
    EXPECT_EQ(v->m_uwIndex, 0xFFFF);
    EXPECT_EQ(v->m_lDenseIndex, -1);
    EXPECT_EQ(v->m_pstParent, nullptr);
    // The records must stay on 16-byte boundaries, whatever their slot in the pool. Slot 2 is
    // checked, not the first one, so the record size counts as well as the start of the pool.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v) % 16, 0u);
}

TEST_F(ColVolume, StaleAndMadeUpHandlesDoNothing)
{
    for (int i = 0; i < 4; ++i) COL_fn_hNewVolume();
    COL_fn_vDeleteVolume(1);
    COL_fn_vDeleteVolume(3);
    // Clears the last error, so that the BadParameter read below can only come from the second
    // delete of handle 1.
    Trov::ReportError(Trov::Ok);
    // Handle 1 is free: its slot holds the next free index, not a record.
    COL_fn_vDeleteVolume(1);
    EXPECT_EQ(Trov::GetLastError(), Trov::BadParameter);
    EXPECT_EQ(COL_fn_pstGetVolume(1), nullptr);
    EXPECT_EQ(COL_fn_pstGetVolume(1000), nullptr);
    COL_fn_vDeleteVolume(0xFFFFFFFF);
    // No set has been made, so handle 7 is past the end of the set pool. Neither this nor the
    // volume handle 0xFFFFFFFF may change a count or the free list.
    COL_fn_vDeleteVolumeSet(7, true);
    EXPECT_EQ(COL_fn_pstGetVolumeSet(0), nullptr);
    EXPECT_EQ(COL_fn_ulVolumesInUse(), 2u);
    EXPECT_EQ(LiveVolumes(), (std::vector<u32>{0, 2}));
    // The free list is intact: the lowest free handle comes back first.
    EXPECT_EQ(COL_fn_hNewVolume(), 1u);
    // Handle 3 was freed after 1 but comes back after it: reuse goes by the lowest handle and not
    // by the latest delete.
    EXPECT_EQ(COL_fn_hNewVolume(), 3u);
}

// Dense indices number the live volumes without gaps, in handle order: with 1 deleted, handles 0,
// 2 and 3 get 0, 1 and 2. The work is done only while the pool is marked as changed, so a dense
// index read after a change is stale until the numbering has run again.
TEST_F(ColVolume, DenseNumbering)
{
    for (int i = 0; i < 4; ++i) COL_fn_hNewVolume();
    COL_fn_vDeleteVolume(1);
    COL_fn_vNumberVolumes();
    EXPECT_EQ(COL_fn_pstGetVolume(0)->m_lDenseIndex, 0);
    EXPECT_EQ(COL_fn_pstGetVolume(2)->m_lDenseIndex, 1);
    EXPECT_EQ(COL_fn_pstGetVolume(3)->m_lDenseIndex, 2);
    // Not marked: numbering again changes nothing.
    COL_fn_pstGetVolume(3)->m_lDenseIndex = 77;
    COL_fn_vNumberVolumes();
    EXPECT_EQ(COL_fn_pstGetVolume(3)->m_lDenseIndex, 77);
    EXPECT_EQ(COL_fn_hNewVolume(), 1u);  // marks the pool
    COL_fn_vNumberVolumes();
    EXPECT_EQ(COL_fn_pstGetVolume(3)->m_lDenseIndex, 3);
    EXPECT_EQ(COL_fn_pstGetVolume(1)->m_lDenseIndex, 1);
}

TEST_F(ColVolume, ResetEmptiesThePools)
{
    const u32 hs = COL_fn_hNewVolumeSet();
    const u32 hv = COL_fn_hNewVolume();
    // The parent and the link leave records that refer to each other, so the reset has to empty
    // pools whose contents are still connected. Handles start again from 0 afterwards.
    COL_fn_vSetVolumeParent(COL_fn_pstGetVolume(hv), COL_fn_pstGetVolumeSet(hs));
    const u32 other = COL_fn_hNewVolumeSet();
    COL_fn_bLinkVolumeSets(COL_fn_pstGetVolumeSet(hs), COL_fn_pstGetVolumeSet(other));
    COL_fn_vResetPools();
    EXPECT_EQ(COL_fn_ulVolumesInUse(), 0u);
    EXPECT_EQ(COL_fn_ulVolumeSetsInUse(), 0u);
    EXPECT_EQ(COL_fn_hNewVolume(), 0u);
    EXPECT_EQ(COL_fn_hNewVolumeSet(), 0u);
}

// ---------------------------------------------------------------------------
// Sets and outlines.

TEST_F(ColVolume, RefreshKeepsAbsolutePositions)
{
    COL_st_VolumeSet* s = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->m_astOutlines[0].m_ulCapacity, 10u);
    EXPECT_GE(s->m_stMembers.m_ulCapacity, 50u);
    EXPECT_EQ(s->m_ulWord1, 1u);

    COL_st_Volume* v = COL_fn_pstGetVolume(COL_fn_hNewVolume());
    // Set while the volume has no parent, so this is a world position. Joining a set turns it into
    // one relative to the set's origin.
    v->m_stPosition = V{3, 3, 0};
    COL_fn_vSetVolumeParent(v, s);

    const V square[4] = {{0, 0, 0}, {10, 0, 0}, {10, 6, 0}, {0, 6, 0}};
    // The box of the square runs from (0, 0) to (10, 6), so the origin moves to its centre (5, 3).
    // The first vertex is then stored as (-5, -3), and the member at (3, 3) becomes (-2, 0), which
    // is still (3, 3) once the origin is added.
    const COL_st_Outline* o = COL_fn_pstAddOutlinePoints(s, 0, square, nullptr, 4, nullptr, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_FLOAT_EQ(s->m_stOrigin.x, 5.0f);
    EXPECT_FLOAT_EQ(s->m_stOrigin.y, 3.0f);
    EXPECT_FLOAT_EQ(s->m_stBox.m_stMax.x, 10.0f);  // the set's boxes are absolute
    const auto* vert = ENG_fn_pArrayData<COL_st_OutlineVertex>(&o->m_stVertices);
    EXPECT_FLOAT_EQ(vert[0].x, -5.0f);  // vertices relative to the origin
    EXPECT_FLOAT_EQ(o->m_stBox.m_stMax.y, 3.0f);
    // The member kept its absolute place.
    EXPECT_FLOAT_EQ(v->m_stPosition.x + s->m_stOrigin.x, 3.0f);
    EXPECT_FLOAT_EQ(v->m_stPosition.y + s->m_stOrigin.y, 3.0f);

    // An outline of the second pair grows only the full box.
    const V far[2] = {{20, 0, 0}, {20, 20, 0}};
    COL_fn_pstAddOutlinePoints(s, 3, far, nullptr, 2, nullptr, 0);
    EXPECT_FLOAT_EQ(s->m_stOrigin.x, 5.0f);
    EXPECT_FLOAT_EQ(s->m_stFullBox.m_stMax.x, 20.0f);
    EXPECT_FLOAT_EQ(s->m_stBox.m_stMax.x, 10.0f);

    const V by{1, 1, 0};
    // Translating needs a writable outline, while adding returns a const one, so it is fetched
    // from the set's array. The outline's box has to move with its vertices: its lowest y goes
    // from -3 to -2.
    COL_st_Outline* mo = &ENG_fn_pArrayData<COL_st_Outline>(&s->m_astOutlines[0])[0];
    COL_fn_vTranslateOutline(&by, mo);
    EXPECT_FLOAT_EQ(ENG_fn_pArrayData<COL_st_OutlineVertex>(&mo->m_stVertices)[0].x, -4.0f);
    EXPECT_FLOAT_EQ(mo->m_stBox.m_stMin.y, -2.0f);
}

TEST_F(ColVolume, DeletingASet)
{
    const u32 hs = COL_fn_hNewVolumeSet();
    COL_st_VolumeSet* s = COL_fn_pstGetVolumeSet(hs);
    const V seg[2] = {{4, 4, 0}, {6, 4, 0}};
    COL_fn_pstAddOutlinePoints(s, 0, seg, nullptr, 2, nullptr, 0);  // origin (5, 4)
    const u32 hv = COL_fn_hNewVolume();
    COL_st_Volume* v = COL_fn_pstGetVolume(hv);
    v->m_stPosition = V{1, 1, 0};
    COL_fn_vSetVolumeParent(v, s);
    // Joining subtracts the origin: 1 - 5 = -4. Leaving the set below adds it back, which gives 1
    // again.
    EXPECT_FLOAT_EQ(v->m_stPosition.x, -4.0f);
    // Without members: detached, absolute again.
    COL_fn_vDeleteVolumeSet(hs, false);
    EXPECT_EQ(v->m_pstParent, nullptr);
    EXPECT_FLOAT_EQ(v->m_stPosition.x, 1.0f);
    EXPECT_EQ(COL_fn_ulVolumeSetsInUse(), 0u);

    // With members: the volumes go too.
    const u32 hs2 = COL_fn_hNewVolumeSet();
    // The volume outlived its first set and can join another. Once that set is deleted with its
    // members, v points to a freed record and must not be read, so the checks go through the
    // handle.
    COL_fn_vSetVolumeParent(v, COL_fn_pstGetVolumeSet(hs2));
    COL_fn_vDeleteVolumeSet(hs2, true);
    EXPECT_EQ(COL_fn_ulVolumesInUse(), 0u);
    EXPECT_EQ(COL_fn_pstGetVolume(hv), nullptr);

    // Deleting a volume takes it out of its set.
    COL_st_VolumeSet* s3 = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    const u32 h3 = COL_fn_hNewVolume();
    COL_fn_vSetVolumeParent(COL_fn_pstGetVolume(h3), s3);
    EXPECT_EQ(s3->m_stMembers.m_ulCount, 1u);
    // The set keeps a list of its members, so deleting a volume must also remove its entry there,
    // or the set would keep a pointer to a freed record.
    COL_fn_vDeleteVolume(h3);
    EXPECT_EQ(s3->m_stMembers.m_ulCount, 0u);
}

TEST_F(ColVolume, ClosedOutlineTestsThreeEdgesOpenTwo)
{
    COL_st_VolumeSet* s = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    const V tri[3] = {{0, 0, 0}, {2, 0, 0}, {1, 2, 0}};
    const u16 flags[3] = {1, 1, 1};  // every edge two-sided for mask 1
    const COL_st_Outline* closed = COL_fn_pstAddOutlinePoints(s, 0, tri, flags, 3, nullptr, 0);
    ASSERT_NE(closed, nullptr);
    const COL_st_Outline* open = COL_fn_pstAddOutlinePoints(s, 1, tri, flags, 3, nullptr, 0);
    ASSERT_NE(open, nullptr);
    closed = &ENG_fn_pArrayData<COL_st_Outline>(&s->m_astOutlines[0])[0];
    const V centre{0, 0, 0};  // the set's origin is the triangle's box centre
    // The huge start distance means that no contact has been found yet. A query replaces it only
    // with a nearer one-sided contact, so it must be set before the first query.
    COL_st_NearestContact nearest{3.4e38f, {}, {}};
    // The circle is centred on the triangle's box and its radius 5 reaches each side, so the hit
    // count is the number of edges tested. The closed outline adds the edge from the last vertex
    // back to the first.
    COL_fn_lCircleHitsOutline(closed, true, &centre, 5.0f, 1, &hits_, &nearest);
    EXPECT_EQ(hits_.m_ulCount, 3u);
    hits_.m_ulCount = 0;
    COL_fn_lCircleHitsOutline(open, false, &centre, 5.0f, 1, &hits_, &nearest);
    EXPECT_EQ(hits_.m_ulCount, 2u);
    // Two-sided contacts never become the nearest one-sided contact.
    EXPECT_EQ(nearest.m_fDistanceSq, 3.4e38f);
}

TEST_F(ColVolume, OneSidedEdgeIgnoresAPointBehindIt)
{
    COL_st_VolumeSet* s = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    const V wall[2] = {{-5, 0, 0}, {5, 0, 0}};  // origin (0, 0): the frame is the world
    // The flags of a vertex belong to the edge that starts there. An open outline of two points
    // has one edge, so only the 0x2 counts.
    const u16 flags[2] = {0x2, 0};
    const COL_st_Outline* o = COL_fn_pstAddOutlinePoints(s, 1, wall, flags, 2, nullptr, 0);
    const V behind{0, -0.5f, 0}, front{0, 0.5f, 0};
    COL_st_NearestContact nearest{3.4e38f, {}, {}};
    // Mask 1 shares no bit with the edge's 0x2: one-sided.
    EXPECT_EQ(COL_fn_lCircleHitsOutline(o, false, &behind, 1.0f, 0x1, &hits_, &nearest), 0);
    EXPECT_EQ(hits_.m_ulCount, 0u);
    EXPECT_EQ(COL_fn_lCircleHitsOutline(o, false, &front, 1.0f, 0x1, &hits_, &nearest), 1);
    ASSERT_EQ(hits_.m_ulCount, 1u);
    EXPECT_FLOAT_EQ(nearest.m_fDistanceSq, 0.25f);
    EXPECT_FLOAT_EQ(nearest.m_stNormal.y, 1.0f);
    EXPECT_EQ(Hits()[0].m_uwEdgeFlags, 0x2);
    EXPECT_EQ(Hits()[0].m_lEdge, 0);
    EXPECT_EQ(Hits()[0].m_pstOutline, o);
    // Mask 2 makes it two-sided: the point behind touches, normal reversed.
    hits_.m_ulCount = 0;
    // The result is 0 although a hit is stored: a two-sided contact goes into the hit array but is
    // not reported by the return value.
    EXPECT_EQ(COL_fn_lCircleHitsOutline(o, false, &behind, 1.0f, 0x2, &hits_, &nearest), 0);
    ASSERT_EQ(hits_.m_ulCount, 1u);
    EXPECT_FLOAT_EQ(Hits()[0].m_stNormal.y, -1.0f);
    EXPECT_EQ(Hits()[0].m_ucSide, 0);
}

TEST_F(ColVolume, SetQueriesFollowLinksOneLevel)
{
    // The sets are linked in a chain, a to b to c. The circle is at world (5, 0) with radius 1.5,
    // which reaches all three walls, so the links alone decide which of them are found.
    COL_st_VolumeSet* a = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    COL_st_VolumeSet* b = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    COL_st_VolumeSet* c = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    const V wallA[2] = {{-10, -1, 0}, {10, -1, 0}};  // set a's origin (0, -1)
    const V wallB[2] = {{20, 1, 0}, {0, 1, 0}};      // set b's origin (10, 1); faces -y
    const V wallC[2] = {{10, 0.5f, 0}, {0, 0.5f, 0}};  // faces -y
    COL_fn_pstAddOutlinePoints(a, 1, wallA, nullptr, 2, nullptr, 0);
    COL_fn_pstAddOutlinePoints(b, 1, wallB, nullptr, 2, nullptr, 0);
    COL_fn_pstAddOutlinePoints(c, 1, wallC, nullptr, 2, nullptr, 0);
    ASSERT_TRUE(COL_fn_bLinkVolumeSets(a, b));
    ASSERT_TRUE(COL_fn_bLinkVolumeSets(b, c));

    // A circle at world (5, 0): 1 above a's wall (reach 1.5), 1 below b's.
    const V p{5, 1, 0};  // in a's frame
    const GEO_st_Box box{{3.5f, -0.5f, -1}, {6.5f, 2.5f, 1}};
    COL_st_NearestContact nearest{3.4e38f, {}, {}};
    EXPECT_EQ(COL_fn_lCircleHitsSet(a, &p, 1.5f, &box, 0, &hits_, &nearest, false), 1);
    EXPECT_EQ(hits_.m_ulCount, 1u);
    hits_.m_ulCount = 0;
    // Must be put back as well as the hit count: otherwise the contact of the first query would
    // remain the nearest, and the check below would pass without a new one.
    nearest.m_fDistanceSq = 3.4e38f;
    // Returns 1 with two hits stored, so the result is not a count of hits. The nearest squared
    // distance stays 1, while c's wall at 0.5 would have given 0.25.
    EXPECT_EQ(COL_fn_lCircleHitsSet(a, &p, 1.5f, &box, 0, &hits_, &nearest, true), 1);
    EXPECT_EQ(hits_.m_ulCount, 2u);  // a's wall and b's; not c's (two links away)
    EXPECT_FLOAT_EQ(nearest.m_fDistanceSq, 1.0f);

    // From b the link is seen from its second set.
    const V pb{-5, -1, 0};  // world (5, 0) in b's frame
    const GEO_st_Box boxB{{-6.5f, -2.5f, -1}, {-3.5f, 0.5f, 1}};
    hits_.m_ulCount = 0;
    nearest.m_fDistanceSq = 3.4e38f;
    COL_fn_lCircleHitsSet(b, &pb, 1.5f, &boxB, 0, &hits_, &nearest, true);
    EXPECT_EQ(hits_.m_ulCount, 3u);  // b's wall, a's and c's
    // The nearest point comes back in b's frame: c's wall at world y 0.5.
    EXPECT_FLOAT_EQ(nearest.m_fDistanceSq, 0.25f);
    EXPECT_FLOAT_EQ(nearest.m_stPoint.y + b->m_stOrigin.y, 0.5f);
}

TEST_F(ColVolume, SweepThroughSet)
{
    COL_st_VolumeSet* s = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    const V room[4] = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}};  // counter-clockwise: inside is the front
    COL_fn_pstAddOutlinePoints(s, 0, room, nullptr, 4, nullptr, 0);
    const V start{0, 0, 0}, end{10, 0, 0};
    const GEO_st_Box swept{{-1, -1, -1}, {11, 1, 1}};
    V n;
    // The right wall is at x = 5 and the radius is 1, so the centre stops at x = 4, which is 0.4
    // of the step of 10. The normal points back into the room.
    EXPECT_NEAR(COL_fn_fSweepCircleThroughSet(s, &start, &end, 1.0f, &swept, 0, &n), 0.4f, 1e-5f);
    EXPECT_NEAR(n.x, -1.0f, 1e-6f);
    const V shortEnd{3, 0, 0};
    EXPECT_EQ(COL_fn_fSweepCircleThroughSet(s, &start, &shortEnd, 1.0f, &swept, 0, nullptr), 1.0f);
    // The box decides which edges are tested at all: the sweep that hit the wall above now passes.
    // A caller has to give a box that covers the whole path and the radius, as (-1, -1) to (11, 1)
    // does for this step.
    const GEO_st_Box elsewhere{{20, 20, -1}, {30, 30, 1}};
    EXPECT_EQ(COL_fn_fSweepCircleThroughSet(s, &start, &end, 1.0f, &elsewhere, 0, nullptr), 1.0f);
}

TEST_F(ColVolume, OutlinesByTheirSourceList)
{
    COL_st_VolumeSet* s = COL_fn_pstGetVolumeSet(COL_fn_hNewVolumeSet());
    // An outline remembers the list it was made from, and that list is the key for finding and
    // removing it. Removal works on one of the set's arrays at a time, while the key search looks
    // through them all.
    COL_st_ObjectList listA{1, nullptr, 0}, listB{0, nullptr, 0};
    const V pts[2] = {{0, 0, 0}, {1, 0, 0}};
    COL_fn_pstAddOutlinePoints(s, 0, pts, nullptr, 2, &listA, 0);
    COL_fn_pstAddOutlinePoints(s, 2, pts, nullptr, 2, &listA, 0);
    EXPECT_TRUE(COL_fn_bHasVolumeKey(s, &listA));
    EXPECT_FALSE(COL_fn_bHasVolumeKey(s, &listB));
    EXPECT_FALSE(COL_fn_bRemoveOutlinesOf(s, &listB, 0));
    EXPECT_TRUE(COL_fn_bRemoveOutlinesOf(s, &listA, 0));
    EXPECT_TRUE(COL_fn_bHasVolumeKey(s, &listA));  // still in array 2
    EXPECT_TRUE(COL_fn_bRemoveOutlinesOf(s, &listA, 2));
    EXPECT_FALSE(COL_fn_bHasVolumeKey(s, &listA));
}

TEST(ColContacts, Fill)
{
    COL_st_Contact c;
    const V pos{1, 2, 3};
    const float normal[2] = {0, 1};
    struct Case { bool first, second; u8 flags; };
    // Bit 0x1 is set in each case, the second argument adds 0x2 and the first adds 0x4, so both
    // together give 0x7. There is no other volume here, which the handle -1 tells.
    for (const Case k : {Case{false, false, 0x1}, Case{false, true, 0x3}, Case{true, false, 0x5}, Case{true, true, 0x7}}) {
        COL_fn_vFillContact(&c, &pos, normal, 9, 77, k.first, k.second);
        EXPECT_EQ(c.m_ucFlags, k.flags);
        EXPECT_EQ(c.m_lOtherHandle, -1);
        EXPECT_EQ(c.m_uwValue, 77);
        EXPECT_EQ(c.m_afOther[1], 1.0f);
        EXPECT_EQ(c.m_fZero, 0.0f);
    }
    COL_st_Volume a{}, b{};
    a.m_ulHandle = 3;
    b.m_ulHandle = 4;
    b.m_stPosition = V{7, 8, 9};
    // For a contact between two volumes, m_afOther holds the position of the second one instead of
    // a normal, and the flags are 0.
    COL_fn_vFillVolumeContact(&c, &a, &b);
    EXPECT_EQ(c.m_lHandle, 3);
    EXPECT_EQ(c.m_lOtherHandle, 4);
    EXPECT_EQ(c.m_afOther[0], 7.0f);
    EXPECT_EQ(c.m_ucFlags, 0);
}

}  // namespace
