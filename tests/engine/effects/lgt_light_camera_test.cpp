// The single-map shadow set-up of each light kind.
#include "engine/effects/lgt_light.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kova_test {
namespace {

// Compares entry by entry with an absolute tolerance of 1e-5. The checks are EXPECTs, so one run
// reports each differing entry with its row and column.
void ExpectMatrix(const MTH_st_Matrix& a, const MTH_st_Matrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
}

// Point and searched lights expect a fixed field of view of a quarter turn, while a spot expects
// twice its outer angle, 2 x 0.8 = 1.6. All three share the near plane 0.05 and take m_fRangeEnd
// as the far plane.
TEST(LightShadowProjection, PerspectiveOfPointsAndSpots)
{
    MTH_st_Matrix stPlace;
    MTH_fn_vSetIdentity(&stPlace);
    // The turn makes the frame check meaningful: without it, a frame that keeps the light's
    // rotation and one that drops it would look the same.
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
            // A spot's frame is its whole placement; the other two kinds keep only the position
            // and stay aligned with the world's axes.
            stExpectedFrame = stPlace;
        } else {
            MTH_fn_vSetIdentity(&stExpectedFrame);
            stExpectedFrame.m[3][0] = 3.0f;
            stExpectedFrame.m[3][2] = -2.0f;
        }
        ExpectMatrix(stFrame, stExpectedFrame);
    }
}

// The box is turned into the light's frame, where light x = world y and light y = -world x, and
// the depth runs along the light's y. This kind returns 1 where the others here return 0.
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
    // The frame's origin sits one unit before the box's nearest depth: -10 - 1 = -11 along the
    // light's y. Through row 1, (-1, 0, 0), that becomes world x = 11, and light x = 4 becomes
    // world y = 4.
    EXPECT_EQ(LGT_fn_lComputeLightCamera(&stLight, &stFrame, &stProjection, &stCasters), 1);
    // Centre (4, -10 - 1, 1) in the light's frame, back in the world.
    EXPECT_NEAR(stFrame.m[3][0], 11.0f, 1e-5f);
    EXPECT_NEAR(stFrame.m[3][1], 4.0f, 1e-5f);
    EXPECT_NEAR(stFrame.m[3][2], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(stFrame.m[1][0], -1.0f);
    EXPECT_FLOAT_EQ(stFrame.m[0][3], 0.0f);
    EXPECT_FLOAT_EQ(stFrame.m[3][3], 1.0f);
    MTH_st_Matrix stExpected;
    // The depth is 10 for the box plus the 1 of set-back, the width 6 - 2 = 4 and the height 2.
    MTH_fn_vOrthoProjection(&stExpected, 11.0f, 0.0f, 4.0f, 2.0f);
    for (int r = 0; r < 4; ++r)
        stExpected.m[r][2] /= 11.0f;
    ExpectMatrix(stProjection, stExpected);
}

TEST(LightShadowProjection, OtherKindsWriteNothing)
{
    // The placement stays null here, so an unknown kind has to be turned away before the placement
    // is read.
    LGT_st_Light stLight{};
    stLight.m_ucKind = 9;
    MTH_st_Matrix stFrame{}, stProjection{};
    // The return value is 0 for points and spots too, so this mark is what shows that the frame
    // was left alone.
    stFrame.m[0][0] = 7.0f;
    EXPECT_EQ(LGT_fn_lComputeLightCamera(&stLight, &stFrame, &stProjection, nullptr), 0);
    EXPECT_FLOAT_EQ(stFrame.m[0][0], 7.0f);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// Fits a directional light's cascades for a camera at the origin. The light and camera point at
// matrices held by the fixture, so a test moves the camera by editing m_stCameraMatrix and calling
// Fit again.
class SunCascades : public testing::Test {
protected:
    void SetUp() override
    {
        MTH_fn_vSetIdentity(&m_stCameraMatrix);
        MTH_fn_vSetIdentity(&m_stSunPlace);
        m_stCamera = {};
        m_stCamera.m_pstTransform = &m_stCameraMatrix;
        m_stCamera.m_fFieldOfView = 1.5707964f;  // periods stay as stored
        m_stCamera.m_fNear = 0.1f;
        m_stCamera.m_fFar = 1000.0f;
        m_stSun.m_ucKind = LGT_C_ucKindDirectional;
        m_stSun.m_pPlacement = &m_stSunPlace;
        m_pClock = ENG_fn_pdGetClock();
        // The clock is shared by the whole process, so its frame counter is kept here and put back
        // in TearDown; the clock may be null.
        m_ullFrame = m_pClock ? m_pClock->m_ullFrameCounter : 0;
    }
    void TearDown() override
    {
        if (m_pClock)
            m_pClock->m_ullFrameCounter = m_ullFrame;
    }
    // ulCount must not exceed the four entries of m_astCascades.
    void Fit(u32 ulCount, f32 fSplit)
    {
        LGT_fn_vSetupSunCascades(&m_stSun, m_astCascades, ulCount, &m_stCamera, 1.0f / 1024.0f, fSplit, nullptr,
                                 &m_stRange);
    }
    MTH_st_Matrix m_stCameraMatrix, m_stSunPlace;
    REN_st_Camera m_stCamera;
    LGT_st_Light m_stSun{};
    REN_st_Cascade m_astCascades[4]{};
    LGT_st_CascadeRange m_stRange{};
    ENG_st_Clock* m_pClock = nullptr;
    u64 m_ullFrame = 0;
};

TEST_F(SunCascades, ShadowDistanceAndSplits)
{
    // With no shadow distance set on the light, the camera's far plane of 1000 is cut to 200, and
    // 200 x 200 gives the 40000.
    Fit(4, 0.666f);
    EXPECT_FLOAT_EQ(LGT_afCascadeFar[3], 200.0f);
    EXPECT_FLOAT_EQ(m_stRange.m_fDrawDistanceSq, 40000.0f);
    EXPECT_FLOAT_EQ(m_stRange.m_fFadeEnd, 0.0f);
    m_stCamera.m_fFar = 150.0f;
    // A far plane nearer than 200 becomes the limit itself; the scaled value is 1.5 x 150 = 225.
    Fit(4, 0.666f);
    EXPECT_FLOAT_EQ(LGT_afCascadeFar[3], 150.0f);
    EXPECT_FLOAT_EQ(LGT_afCascadeFarScaled[3], 225.0f);
    EXPECT_FLOAT_EQ(LGT_fShadowHalfDistanceSq, 75.0f * 75.0f);

    // The field holds a packed 16-bit float, so the distance must go through the converter. The
    // light's own 10 then wins over the camera's 150, and the fade runs from 8 to 9.9, which is
    // 0.8 and 0.99 of it.
    MTH_fn_vFloatToUFloat16(&m_stSun.m_uwShadowDistance, 10.0f);
    Fit(2, 0.95f);
    EXPECT_NEAR(LGT_afCascadeFar[0], 4.0f, 1e-4f);
    EXPECT_FLOAT_EQ(LGT_afCascadeFar[1], 10.0f);
    EXPECT_FLOAT_EQ(m_stRange.m_fFadeStart, 8.0f);
    EXPECT_FLOAT_EQ(m_stRange.m_fFadeEnd, 9.9f);
}

TEST_F(SunCascades, UpdateBytesDecideWhichCascadesAreRefitted)
{
    if (!m_pClock)
        GTEST_SKIP() << "no frame clock";
    struct Case {
        const char* name;
        u8 aucBytes[4];
        u64 ullFrame;
        bool abRefit[4];
    };
    // The rows agree with one rule: cascade i is refitted when its byte is not 0 and (frame + i)
    // is a multiple of it. With period 3 at frame 4, only i = 2 gives 6; at frame 6, i = 0 and i =
    // 3 give 6 and 9. Equal periods thus spread the work over the frames.
    const Case cases[] = {
        {"all 1: every cascade every frame", {1, 1, 1, 1}, 7, {true, true, true, true}},
        {"0 never", {0, 1, 0, 2}, 0, {false, true, false, false}},
        {"a period of 3 at frame 4", {3, 3, 3, 3}, 4, {false, false, true, false}},
        {"a period of 3 at frame 6", {3, 3, 3, 3}, 6, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy_n(c.aucBytes, 4, m_stSun.m_aucCascadeRefresh);
        m_pClock->m_ullFrameCounter = c.ullFrame;
        // The cascades outlive each case, so the mark is set again before every fit.
        for (REN_st_Cascade& k : m_astCascades)
            k.m_mProjection.m[0][0] = -7.0f;  // a mark the fit overwrites
        Fit(4, 0.666f);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m_astCascades[i].m_mProjection.m[0][0] != -7.0f, c.abRefit[i]) << i;
    }
}

TEST_F(SunCascades, SmallCameraMovesDoNotMoveTheSnappedCentre)
{
    Fit(1, 0.95f);
    const f32 fBefore = m_astCascades[0].m_mPlacement.m[3][0];
    // W is the rounded 1.4 x max(2 S t, S - near) = 560; a step 560 x 4 / 1024.
    const f32 q = 560.0f * 4.0f / 1024.0f;
    EXPECT_NEAR(std::fmod(std::fabs(fBefore), q), 0.0f, 1e-3f);
    // About 0.66 units, less than half a step, so the snapped centre has to stay exactly where it
    // was.
    m_stCameraMatrix.m[3][0] = q * 0.3f;
    Fit(1, 0.95f);
    EXPECT_FLOAT_EQ(m_astCascades[0].m_mPlacement.m[3][0], fBefore);
    // Set from the origin, not added to the last move: the camera is now one whole step from its
    // start, and the centre follows by one step.
    m_stCameraMatrix.m[3][0] = q * 1.0f;
    Fit(1, 0.95f);
    EXPECT_NEAR(m_astCascades[0].m_mPlacement.m[3][0], fBefore + q, 1e-3f);
}

}  // namespace
}  // namespace kova_test
