// Zone bounds, centres and local matrices by shape, the matrix of an
// object's zone, bone matrices and a zone's body offset.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/col_body_poses.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/col_zone_shapes.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "tests/engine/world/col_body_pose_fixture.h"
#include "tests/engine/world/col_zone_maker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

using kova_test::BodyPoses;
using kova_test::ZoneMatrix;

// Floats that are not given keep the values the reset left in the zone. The list must not be
// longer than the shape's float array, as the maker copies without a bound.
COL_st_Zone Zone(u8 type, std::initializer_list<f32> shape, u16 flags = 0)
{
    return kova_test::MakeZone(type, shape, flags);
}

// An oriented box of half extents (1, 2, 3) turned a quarter about Z and
// centred on (10, 0, 0).
COL_st_Zone TurnedBox()
{
    // Three half extents, then a 4x4 matrix by rows with the translation last. Local x points
    // along +y and local y along -x, so the box reaches 2 in x, 1 in y and 3 in z from its centre.
    return Zone(COL_C_ucZoneOrientedBox, {1, 2, 3, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1});
}

void ExpectBox(const GEO_st_Box& b, MTH_st_Vector3 lo, MTH_st_Vector3 hi)
{
    EXPECT_NEAR(b.m_stMin.x, lo.x, 1e-5f);
    EXPECT_NEAR(b.m_stMin.y, lo.y, 1e-5f);
    EXPECT_NEAR(b.m_stMin.z, lo.z, 1e-5f);
    EXPECT_NEAR(b.m_stMax.x, hi.x, 1e-5f);
    EXPECT_NEAR(b.m_stMax.y, hi.y, 1e-5f);
    EXPECT_NEAR(b.m_stMax.z, hi.z, 1e-5f);
}

TEST(ZoneShapes, BoundsAtAPositionByShape)
{
    struct Case {
        COL_st_Zone zone;
        MTH_st_Vector3 lo, hi;
    };
    // The position is added to the shape's own place. The turned box centred on (10, 0, 0) moves
    // to (11, 1, 1), which with the reaches 2, 1 and 3 gives (9, 0, -2) to (13, 2, 4). The corner
    // box lists its corners unsorted, so the bounds must sort each axis.
    const MTH_st_Vector3 at{1, 1, 1};
    const std::vector<Case> cases = {
        {Zone(COL_C_ucZonePoint, {1, 2, 3}), {2, 3, 4}, {2, 3, 4}},
        {Zone(COL_C_ucZoneBoxCorners, {2, 0, 5, 0, 3, 1}), {1, 1, 2}, {3, 4, 6}},
        {Zone(COL_C_ucZoneSphere, {0, 0, 0, 2}), {-1, -1, -1}, {3, 3, 3}},
        {Zone(COL_C_ucZoneBoxMinMax, {-1, -2, -3, 1, 2, 3}), {0, -1, -2}, {2, 3, 4}},
        {TurnedBox(), {9, 0, -2}, {13, 2, 4}},
        {Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 0, 4, 0.5f}), {0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 5.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.zone.m_ucShapeType));
        GEO_st_Box b = GEO_fn_stEmptyBox();
        COL_fn_vZoneBoundsAt(&c.zone, &at, &b);
        ExpectBox(b, c.lo, c.hi);
    }
    // Types without bounds leave the output box as the caller had it, in all three functions. A
    // caller that may meet such a type must fill the box first; 7 and 8 make a write visible.
    for (u8 type : {u8(6), u8(7), u8(255)}) {
        const COL_st_Zone z = Zone(type, {1, 2, 3, 4, 5, 6, 7});
        GEO_st_Box b{{7, 7, 7}, {8, 8, 8}};
        COL_fn_vZoneBoundsAt(&z, &at, &b);
        ExpectBox(b, {7, 7, 7}, {8, 8, 8});
        MTH_st_Matrix m;
        MTH_fn_vSetIdentity(&m);
        COL_fn_vZoneBoundsTransformed(&m, &z, &b);
        COL_fn_vZoneBoundsScaled(&m, &z, 2, &b);
        ExpectBox(b, {7, 7, 7}, {8, 8, 8});
    }
}

TEST(ZoneShapes, BoundsUnderAMatrixTurnTheWholeShapeAndScaleOnlyWhenAsked)
{
    // A quarter turn about Z, scale 2, moved to (0, 0, 10).
    MTH_st_Matrix m{};
    // Vectors are rows here: row 0 sends x to +2y and row 1 sends y to -2x. The box from (0, 0, 0)
    // to (1, 2, 1) then covers x from -4 to 0, y from 0 to 2, and z from 10 to 12.
    m.m[0][1] = 2;
    m.m[1][0] = -2;
    m.m[2][2] = 2;
    m.m[3][2] = 10;
    m.m[3][3] = 1;
    GEO_st_Box b;
    const COL_st_Zone box = Zone(COL_C_ucZoneBoxMinMax, {0, 0, 0, 1, 2, 1});
    COL_fn_vZoneBoundsTransformed(&m, &box, &b);
    ExpectBox(b, {-4, 0, 10}, {0, 2, 12});
    const COL_st_Zone sphere = Zone(COL_C_ucZoneSphere, {1, 0, 0, 1});
    // The centre (1, 0, 0) goes to (0, 2, 10), but the radius stays 1 in spite of the matrix's
    // scale of 2. Only the scale passed to the next call changes the radius, to 3, and the centre
    // stays where it was.
    COL_fn_vZoneBoundsTransformed(&m, &sphere, &b);
    ExpectBox(b, {-1, 1, 9}, {1, 3, 11});
    COL_fn_vZoneBoundsScaled(&m, &sphere, 3, &b);
    ExpectBox(b, {-3, -1, 7}, {3, 5, 13});

    MTH_st_Matrix one, two;
    MTH_fn_vSetIdentity(&one);
    MTH_fn_vSetIdentity(&two);
    two.m[3][0] = 5;
    const COL_st_Zone capsule = Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 0, 1, 1}, COL_C_uwZoneTwoBones);
    // The first matrix places the first end at (5, 0, 0), the second leaves the other end at (0,
    // 0, 1). The radius is 1 * 0.5, so x runs from -0.5 to 5.5 and z from -0.5 to 1.5.
    COL_fn_vZoneBoundsTwoMatrices(&two, &one, &capsule, 0.5f, &b);
    ExpectBox(b, {-0.5f, -0.5f, -0.5f}, {5.5f, 0.5f, 1.5f});
}

TEST(ZoneShapes, CentresByShape)
{
    struct Case {
        COL_st_Zone zone;
        MTH_st_Vector3 centre;
    };
    const std::vector<Case> cases = {
        {Zone(COL_C_ucZonePoint, {1, 2, 3}), {1, 2, 3}},
        {Zone(COL_C_ucZoneBoxCorners, {0, 0, 0, 2, 4, 6}), {1, 2, 3}},
        {Zone(COL_C_ucZoneSphere, {4, 5, 6, 9}), {4, 5, 6}},
        {Zone(COL_C_ucZoneBoxMinMax, {-2, 0, 0, 0, 2, 2}), {-1, 1, 1}},
        {TurnedBox(), {10, 0, 0}},
        {Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 0, 4, 1}), {0, 0, 2}},
        {Zone(COL_C_ucZoneNoShape, {1, 1, 1}), {-7, -7, -7}},  // untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.zone.m_ucShapeType));
        // The start value shows whether the function wrote anything: a zone without a shape must
        // leave the caller's point alone.
        MTH_st_Vector3 p{-7, -7, -7};
        COL_fn_vGetZoneCentre(&c.zone, &p);
        EXPECT_FLOAT_EQ(p.x, c.centre.x);
        EXPECT_FLOAT_EQ(p.y, c.centre.y);
        EXPECT_FLOAT_EQ(p.z, c.centre.z);
    }
}

TEST(ZoneShapes, ACapsuleAlongTheUpVectorTakesXAsUp)
{
    struct Case {
        MTH_st_Vector3 second;
        MTH_st_Vector3 up;  // row 2: the up vector the basis was built with
    };
    // The basis is normally built with y as up. A capsule along +y or -y is parallel to it and
    // their cross product would be zero, so x is taken instead; the other two cases keep y.
    for (Case c : {Case{{0, 4, 0}, {1, 0, 0}}, {{0, -4, 0}, {1, 0, 0}}, {{4, 0, 0}, {0, 1, 0}}, {{0, 0, 4}, {0, 1, 0}}}) {
        // Gives each case its own number in a failure message: 8, -8, 4 and 12.
        SCOPED_TRACE(c.second.x + 2 * c.second.y + 3 * c.second.z);
        const COL_st_Zone z = Zone(COL_C_ucZoneCapsule, {0, 0, 0, c.second.x, c.second.y, c.second.z, 1});
        MTH_st_Matrix m;
        COL_fn_vGetZoneLocalMatrix(&z, &m);
        // Row 1 is the capsule's axis at unit length, from the first end to the second. The ends
        // are 4 apart, hence the division by 4.
        EXPECT_NEAR(m.m[1][0], c.second.x / 4, 1e-6f);
        EXPECT_NEAR(m.m[1][1], c.second.y / 4, 1e-6f);
        EXPECT_NEAR(m.m[1][2], c.second.z / 4, 1e-6f);
        EXPECT_NEAR(m.m[2][0], c.up.x, 1e-6f);
        EXPECT_NEAR(m.m[2][1], c.up.y, 1e-6f);
        EXPECT_NEAR(m.m[2][2], c.up.z, 1e-6f);
        EXPECT_NEAR(m.m[3][0], c.second.x / 2, 1e-6f) << "placed at the midpoint";
        EXPECT_NEAR(m.m[3][1], c.second.y / 2, 1e-6f);
        EXPECT_NEAR(m.m[3][2], c.second.z / 2, 1e-6f);
    }
}

TEST_F(ZoneMatrix, AMissingZoneGivesTheIdentity)
{
    COL_st_Zone sphere = Zone(COL_C_ucZoneSphere, {1, 2, 3, 1});
    Use({&sphere, nullptr});
    MTH_st_Matrix m;
    ASSERT_EQ(COL_fn_lGetZoneMatrix(&m_Object, 0, &m, false), 1);
    EXPECT_EQ(m.m[3][1], 2.0f);
    // A null entry in the list, the index just past its end, and 255 all count as missing.
    for (u8 index : {u8(1), u8(2), u8(255)}) {
        // Spoils the matrix, so that the check for the identity fails if the function only returns
        // 0 without writing it.
        m.m[0][0] = 9;
        EXPECT_EQ(COL_fn_lGetZoneMatrix(&m_Object, index, &m, false), 0) << int(index);
        EXPECT_TRUE(Identity(m)) << int(index);
    }
    m_Object.m_ulIdentityFlags &= ~GAO_C_ulZoneList;
    EXPECT_EQ(COL_fn_lGetZoneMatrix(&m_Object, 0, &m, false), 0) << "no zone list without its identity flag";
    EXPECT_TRUE(Identity(m));
}

TEST_F(ZoneMatrix, ALyingCapsuleTurnsBySlightlyLessThanAHalfTurn)
{
    // Two zones that differ only in the lying flag, so the second matrix is the reference from
    // which the turn of the first is worked out.
    COL_st_Zone lying = Zone(COL_C_ucZoneCapsule, {0, 0, 0, 4, 0, 0, 1}, COL_C_uwZoneLyingCapsule);
    COL_st_Zone upright = lying;
    upright.m_uwFlags = 0;
    Use({&lying, &upright});
    MTH_st_Matrix a, b;
    ASSERT_EQ(COL_fn_lGetZoneMatrix(&m_Object, 0, &a, false), 1);
    ASSERT_EQ(COL_fn_lGetZoneMatrix(&m_Object, 1, &b, false), 1);
    // Turned about X by -3.141516: rows 1 and 2 nearly negated, with the
    // small remainder of the angle (7.65e-5) that a turn by -pi would not leave.
    const f32 s = std::sin(-3.141516f), c = std::cos(-3.141516f);
    // The turn is applied about the capsule's own x axis, so it mixes rows 1 and 2 and leaves row
    // 0 exactly as it was. The translation is not turned either: it stays at the midpoint, x = 2.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a.m[1][k], c * b.m[1][k] + s * b.m[2][k], 1e-6f);
        EXPECT_NEAR(a.m[2][k], -s * b.m[1][k] + c * b.m[2][k], 1e-6f);
        EXPECT_EQ(a.m[0][k], b.m[0][k]);
    }
    // The sine has to be well above the tolerance of 1e-6 used in the loop, or the loop could not
    // tell this angle from -pi.
    EXPECT_GT(std::fabs(s), 7e-5f);
    EXPECT_EQ(a.m[3][0], 2.0f);
}

TEST_F(BodyPoses, BoneMatricesArePosedOrAtRest)
{
    m_Palette[1].m[3][0] = 3.0f;  // stored transposed: a move of 3 along x
    // The palette keeps its matrices transposed, so the translation belongs in the last column.
    // The function must turn it back: the result has the 3 in row 3.
    std::swap(m_Palette[1].m[3][0], m_Palette[1].m[0][3]);
    MTH_st_Matrix m;
    ASSERT_EQ(COL_fn_lGetBoneMatrix(&m_Object, &m, 1, true), 1);
    EXPECT_FLOAT_EQ(m.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 1.0f);
    ASSERT_EQ(COL_fn_lGetBoneMatrix(&m_Object, &m, 1, false), 1);
    EXPECT_FLOAT_EQ(m.m[3][0], 0.0f) << "the rest matrix";
    EXPECT_EQ(COL_fn_lGetBoneMatrix(&m_Object, &m, 2, true), 0) << "a bone the skeleton lacks";
    EXPECT_TRUE(Identity(m));
}

TEST_F(BodyPoses, ABoneOffsetOfAZoneOnABone)
{
    MTH_st_Matrix m;
    // Starts at 0 so that both the bone number 1 and the value 255 must have been written by the
    // call. 255 means no bone, for a zone on the object as well as for an index without a zone.
    u8 bone = 0;
    COL_fn_vGetZoneBodyOffset(&m, 0, &bone, &m_Object);
    EXPECT_EQ(bone, 1);
    EXPECT_FLOAT_EQ(m.m[3][2], -0.5f);
    COL_fn_vGetZoneBodyOffset(&m, 1, &bone, &m_Object);
    EXPECT_EQ(bone, 255) << "a zone on the object";
    COL_fn_vGetZoneBodyOffset(&m, 7, &bone, &m_Object);
    EXPECT_EQ(bone, 255);
    EXPECT_TRUE(Identity(m));
    // A capsule on a bone turns a quarter about Z, its translation with it:
    // (x, y, z) becomes (y, -x, z).
    COL_st_Zone plain = Zone(COL_C_ucZoneCapsule, {0, 0, 0, 2, 1, 0, 0.1f});
    // Only the flag differs between the two zones, so any difference between their offsets comes
    // from the quarter turn. A translation of (1, 0.5, 0) would become (0.5, -1, 0).
    COL_st_Zone onBone = plain;
    onBone.m_uwFlags = COL_C_uwZoneOnBone;
    Use({&plain, &onBone});
    MTH_st_Matrix a, b;
    COL_fn_vGetZoneBodyOffset(&a, 0, &bone, &m_Object);
    COL_fn_vGetZoneBodyOffset(&b, 1, &bone, &m_Object);
    EXPECT_NEAR(b.m[3][0], a.m[3][1], 1e-5f);
    EXPECT_NEAR(b.m[3][1], -a.m[3][0], 1e-5f);
    EXPECT_NEAR(b.m[3][2], a.m[3][2], 1e-5f);
    // The rows of the rotation change in the same way as the translation, which shows that the
    // turn is applied after the whole local matrix and not before it.
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(b.m[r][0], a.m[r][1], 1e-5f);
        EXPECT_NEAR(b.m[r][1], -a.m[r][0], 1e-5f);
    }
}

}  // namespace
