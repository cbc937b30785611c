// Camera-facing placements before an identity camera (at the origin,
// looking along +y, up +z).
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/render/ren_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Builds camera-facing matrices for hand-placed objects and checks their rows against values
// worked out by hand. At makes a placement with uniform scale, REN_fn_vBuildFacingMatrix turns it
// in mode 1, 2 or 3, and ExpectRows or RowLength inspects the result. Matrices hold the object's
// axes in rows 0 to 2 and its position in row 3. The one identity matrix serves both as the camera
// and as the base of the placements, so the position is also the ray from the camera.
const MTH_st_Matrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

MTH_st_Matrix At(f32 x, f32 y, f32 z, f32 fScale = 1.0f)
{
    MTH_st_Matrix m = kIdentity;
    for (int i = 0; i < 3; ++i)
        m.m[i][i] = fScale;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Row 3's position is left to the caller; here only the axes and the fourth column (0, 0, 0, 1)
// are checked, the latter exactly.
void ExpectRows(const MTH_st_Matrix& m, const f32 (&afRows)[3][3])
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], afRows[r][c], 1e-6f) << "row " << r << " column " << c;
        EXPECT_EQ(m.m[r][3], 0.0f);
    }
    EXPECT_EQ(m.m[3][3], 1.0f);
}

f32 RowLength(const MTH_st_Matrix& m, int r)
{
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
}

TEST(REN_Facing, FreeFacingTurnsTheObjectsYAxisAlongTheViewRay)
{
    struct Case {
        MTH_st_Vector3 stPosition;
        f32 afRows[3][3];
    };
    // In the second case the ray is +x, so row 1 becomes (1, 0, 0); up stays (0, 0, 1) and row 0
    // must be (0, -1, 0) to keep the axes right-handed.
    for (const Case& c : {Case{{0, 10, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                          Case{{10, 0, 0}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}}) {
        MTH_st_Matrix stPlacement = At(c.stPosition.x, c.stPosition.y, c.stPosition.z);
        MTH_st_Matrix stOut;
        REN_fn_vBuildFacingMatrix(1, &stOut, &stPlacement, &kIdentity);
        ExpectRows(stOut, c.afRows);
        EXPECT_EQ(stOut.m[3][0], c.stPosition.x);
        EXPECT_EQ(stOut.m[3][1], c.stPosition.y);
        // The position-only form gives the same.
        MTH_st_Matrix stAt;
        REN_fn_vBuildFacingMatrixAt(&c.stPosition, 1, &stAt, &kIdentity);
        // A byte comparison is stricter than a float one: 0 and -0 would already differ.
        EXPECT_EQ(std::memcmp(&stAt, &stOut, sizeof stAt), 0);
    }
}

TEST(REN_Facing, AxisLockedFacingAlongItsOwnAxisHasNoXOrYRow)
{
    // The object's z axis points along the view ray.
    MTH_st_Matrix stPlacement = {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 10, 0, 1}}};
    MTH_st_Matrix stOut;
    REN_fn_vBuildFacingMatrix(2, &stOut, &stPlacement, &kIdentity);
    // With the locked axis parallel to the ray, the two span no plane to take a perpendicular
    // from; the rows come out as zero, not as NaN, which the comparison would reject.
    ExpectRows(stOut, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(stOut.m[3][1], 10.0f);
}

TEST(REN_Facing, AnObjectAtTheCameraKeepsItsShortRay)
{
    MTH_st_Matrix stPlacement = At(0, 0.00005f, 0);
    MTH_st_Matrix stOut;
    REN_fn_vBuildFacingMatrix(1, &stOut, &stPlacement, &kIdentity);
    // n = -D is not normalised: the rows are as short as D.
    EXPECT_NEAR(RowLength(stOut, 0), 0.00005f, 1e-9f);
    // The tolerance lies far below 0.00005, so a row of length 0 or 1 fails here.
    EXPECT_NEAR(RowLength(stOut, 1), 0.00005f, 1e-9f);
    EXPECT_NEAR(RowLength(stOut, 2), 1.0f, 1e-6f);
}

TEST(REN_Facing, ScaleIsKeptAndModeThreeIsFreeFacing)
{
    // The object's z axis is at right angles to the ray, so the axis-locked mode 2 has a defined
    // answer here too.
    MTH_st_Matrix stPlacement = At(0, 10, 0, 2.0f);
    for (u32 ulMode : {1u, 2u, 3u}) {
        SCOPED_TRACE(ulMode);
        MTH_st_Matrix stOut;
        REN_fn_vBuildFacingMatrix(ulMode, &stOut, &stPlacement, &kIdentity);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(RowLength(stOut, r), 2.0f, 1e-5f);
        EXPECT_EQ(stOut.m[3][1], 10.0f);
    }
    MTH_st_Matrix stFree, stThree;
    // A turned object off every axis, so that agreement does not come from zeros or from an
    // already facing start.
    const MTH_st_Matrix stTurned = {{{0.6f, 0.8f, 0, 0}, {-0.8f, 0.6f, 0, 0}, {0, 0, 1, 0}, {3, 4, 1, 1}}};
    REN_fn_vBuildFacingMatrix(1, &stFree, &stTurned, &kIdentity);
    REN_fn_vBuildFacingMatrix(3, &stThree, &stTurned, &kIdentity);
    EXPECT_EQ(std::memcmp(&stFree, &stThree, sizeof stFree), 0);
}

}  // namespace
