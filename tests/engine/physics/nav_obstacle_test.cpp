// Obstacle footprints: the ring a box or an oriented box zone cuts into a
// navigation graph, its corner normals and height range, and the reach that
// decides which graphs an obstacle stands on.
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_obstacle.h"
#include "engine/world/col_zone_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

using V = MTH_st_Vector3;

// Copies the values in list order into the float view of the shape, after COL_fn_vInitVolume has
// set up the whole record, so a short list leaves the remaining floats as the initialiser left
// them. The list must not be longer than m_af.
COL_st_Zone Zone(u8 ucKind, std::initializer_list<f32> values)
{
    COL_st_Zone z;
    COL_fn_vInitVolume(&z);
    z.m_ucShapeType = ucKind;
    u32 i = 0;
    for (f32 f : values)
        z.m_stShape.m_af[i++] = f;
    return z;
}

// Ties the polygon's arrays to a scope: a failed ASSERT returns from the test early, and the
// destructor still frees them.
struct Polygon {
    NAV_st_NavPolygon p;
    Polygon() { NAV_fn_vInitPolygon(&p); }
    ~Polygon() { NAV_fn_vFreePolygonArrays(&p); }
    const V& Point(u32 i) const { return ENG_fn_pArrayData<V>(&p.m_stPoints)[i]; }
    const V& Normal(u32 i) const { return ENG_fn_pArrayData<V>(&p.m_stNormals)[i]; }
};

void ExpectNear(const V& a, const V& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Two outward edge normals at a right angle, such as (-1, 0) and (0, -1), add up and normalise to
// (-k, -k).
const f32 k = 1.0f / std::sqrt(2.0f);

// Rings run clockwise seen from +z, at the height of the box's underside. For the oriented box,
// local corner (-1, -2, -0.5) becomes -1*(0, 1, 0) - 2*(-1, 0, 0) + (5, 0, 1 - 0.5) = (7, -1,
// 0.5), and its normal turns the same way to (k, -k, 0).
TEST(NavObstacleFootprint, BoxZonesGiveOneRingWithOutwardCornerNormals)
{
    struct Case {
        const char* what;
        COL_st_Zone zone;
        V corners[4];
        V normals[4];
        f32 top;
    };
    // The oriented box turns x onto y and stands at (5, 0, 1).
    const Case cases[] = {
        {"box by minimum and maximum",
         Zone(COL_C_ucZoneBoxMinMax, {1, 2, 0.25f, 3, 5, 2}),
         {{1, 2, 0.25f}, {1, 5, 0.25f}, {3, 5, 0.25f}, {3, 2, 0.25f}},
         {{-k, -k, 0}, {-k, k, 0}, {k, k, 0}, {k, -k, 0}},
         2.0f},
        {"flat box keeps the least height",
         Zone(COL_C_ucZoneBoxMinMax, {0, 0, -1, 1, 1, 0.05f}),
         {{0, 0, -1}, {0, 1, -1}, {1, 1, -1}, {1, 0, -1}},
         {{-k, -k, 0}, {-k, k, 0}, {k, k, 0}, {k, -k, 0}},
         0.1f},
        {"oriented box",
         Zone(COL_C_ucZoneOrientedBox, {1, 2, 0.5f, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 1, 1}),
         {{7, -1, 0.5f}, {3, -1, 0.5f}, {3, 1, 0.5f}, {7, 1, 0.5f}},
         {{k, -k, 0}, {-k, -k, 0}, {-k, k, 0}, {k, k, 0}},
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Polygon f;
        // These checks have to stop the case on failure, because the loop below indexes the arrays
        // by the expected counts.
        ASSERT_TRUE(NAV_fn_bBuildShapePolygon(&f.p, &c.zone));
        ASSERT_EQ(f.p.m_stPoints.m_ulCount, 4u);
        ASSERT_EQ(f.p.m_stRingLengths.m_ulCount, 1u);
        EXPECT_EQ(ENG_fn_pArrayData<u16>(&f.p.m_stRingLengths)[0], 4);
        for (u32 i = 0; i < 4; ++i) {
            ExpectNear(f.Point(i), c.corners[i]);
            ExpectNear(f.Normal(i), c.normals[i]);
            EXPECT_EQ(ENG_fn_pArrayData<u16>(&f.p.m_stMarks)[i], 0);
        }
        EXPECT_EQ(f.p.m_fMinHeight, -0.5f);
        // The top is the maximum z for a min/max box, raised to 0.1 when lower (0.05 here), but
        // the half height 0.5 for the oriented box, whose world top is 1.5.
        EXPECT_NEAR(f.p.m_fMaxHeight, c.top, 1e-6f);
    }
}

TEST(NavObstacleFootprint, OtherZonesGiveAnEmptyFootprintAndABuiltOneIsReplaced)
{
    Polygon f;
    const COL_st_Zone box = Zone(COL_C_ucZoneBoxMinMax, {0, 0, 0, 1, 1, 1});
    ASSERT_TRUE(NAV_fn_bBuildShapePolygon(&f.p, &box));
    const COL_st_Zone sphere = Zone(COL_C_ucZoneSphere, {0, 0, 0, 2});
    // True does not mean that a footprint exists: the sphere succeeds with no points.
    EXPECT_TRUE(NAV_fn_bBuildShapePolygon(&f.p, &sphere));
    EXPECT_EQ(f.p.m_stPoints.m_ulCount, 0u);
    EXPECT_EQ(f.p.m_stRingLengths.m_ulCount, 0u);
    EXPECT_EQ(f.p.m_fMinHeight, -0.5f);
    // The first box had set the top to 1, so 0.1 shows that the height range is reset along with
    // the arrays.
    EXPECT_EQ(f.p.m_fMaxHeight, 0.1f);
}

TEST(NavObstacleFootprint, ReachOfAZone)
{
    const COL_st_Zone box = Zone(COL_C_ucZoneBoxMinMax, {0, 0, 0, 1, 4, 2});
    const COL_st_Zone oriented = Zone(COL_C_ucZoneOrientedBox, {1, 3, 0.5f});
    const COL_st_Zone capsule = Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 0, 9, 1});
    // The box gives its full longest side, while the oriented box gives its largest half extent,
    // 3, not doubled.
    EXPECT_EQ(NAV_fn_fGetZoneExtent(&box), 4.0f);
    EXPECT_EQ(NAV_fn_fGetZoneExtent(&oriented), 3.0f);
    EXPECT_EQ(NAV_fn_fGetZoneExtent(&capsule), 0.0f);
}

}  // namespace
