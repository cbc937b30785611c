// The single-map shadow set-up of each light kind.
#include "engine/effects/lgt_light.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

void ExpectMatrix(const MTH_st_Matrix& a, const MTH_st_Matrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
}

TEST(LightShadowProjection, PerspectiveOfPointsAndSpots)
{
    MTH_st_Matrix stPlace;
    MTH_fn_vSetIdentity(&stPlace);
    MTH_fn_vPostRotateZ(&stPlace, 0.5f);
    stPlace.m[3][0] = 3.0f;
    stPlace.m[3][2] = -2.0f;
    LGT_st_Light stLight{};
    stLight.m_pPlacement = &stPlace;
    stLight.m_fRangeEnd = 25.0f;
    stLight.m_fOuterAngle = 0.8f;
    for (u8 ucKind : {LGT_C_ucKindPoint, LGT_C_ucKindSearched, LGT_C_ucKindSpot}) {
        SCOPED_TRACE(int(ucKind));
        stLight.m_ucKind = ucKind;
        MTH_st_Matrix stFrame, stProjection, stExpected, stExpectedFrame;
        EXPECT_EQ(LGT_fn_lComputeLightCamera(&stLight, &stFrame, &stProjection, nullptr), 0);
        const bool bSpot = ucKind == LGT_C_ucKindSpot;
        MTH_fn_vPerspectiveProjection(&stExpected, bSpot ? 1.6f : 1.5707964f, 1.0f, 0.05f, 25.0f);
        ExpectMatrix(stProjection, stExpected);
        if (bSpot) {
            stExpectedFrame = stPlace;
        } else {
            MTH_fn_vSetIdentity(&stExpectedFrame);
            stExpectedFrame.m[3][0] = 3.0f;
            stExpectedFrame.m[3][2] = -2.0f;
        }
        ExpectMatrix(stFrame, stExpectedFrame);
    }
}

TEST(LightShadowProjection, DirectionalFitsTheCastersInItsFrame)
{
    // The light's x is the world's y and its y the world's -x.
    MTH_st_Matrix stPlace;
    MTH_fn_vSetIdentity(&stPlace);
    stPlace.m[0][0] = 0.0f;
    stPlace.m[0][1] = 1.0f;
    stPlace.m[1][0] = -1.0f;
    stPlace.m[1][1] = 0.0f;
    LGT_st_Light stLight{};
    stLight.m_ucKind = LGT_C_ucKindDirectional;
    stLight.m_pPlacement = &stPlace;
    // In the light's frame: x 2 to 6, y -10 to 0, z 0 to 2.
    const GEO_st_Box stCasters{{0.0f, 2.0f, 0.0f}, {10.0f, 6.0f, 2.0f}};
    MTH_st_Matrix stFrame, stProjection;
    EXPECT_EQ(LGT_fn_lComputeLightCamera(&stLight, &stFrame, &stProjection, &stCasters), 1);
    // Centre (4, -10 - 1, 1) in the light's frame, back in the world.
    EXPECT_NEAR(stFrame.m[3][0], 11.0f, 1e-5f);
    EXPECT_NEAR(stFrame.m[3][1], 4.0f, 1e-5f);
    EXPECT_NEAR(stFrame.m[3][2], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(stFrame.m[1][0], -1.0f);
    EXPECT_FLOAT_EQ(stFrame.m[0][3], 0.0f);
    EXPECT_FLOAT_EQ(stFrame.m[3][3], 1.0f);
    MTH_st_Matrix stExpected;
    MTH_fn_vOrthoProjection(&stExpected, 11.0f, 0.0f, 4.0f, 2.0f);
    for (int r = 0; r < 4; ++r)
        stExpected.m[r][2] /= 11.0f;
    ExpectMatrix(stProjection, stExpected);
}

TEST(LightShadowProjection, OtherKindsWriteNothing)
{
    LGT_st_Light stLight{};
    stLight.m_ucKind = 9;
    MTH_st_Matrix stFrame{}, stProjection{};
    stFrame.m[0][0] = 7.0f;
    EXPECT_EQ(LGT_fn_lComputeLightCamera(&stLight, &stFrame, &stProjection, nullptr), 0);
    EXPECT_FLOAT_EQ(stFrame.m[0][0], 7.0f);
}

}  // namespace
}  // namespace kova_test
