// The views' cameras as the world and the timeline drive them: the transform
// a camera follows and lets go of, the placement at load, the release of a
// view's history with its settings, and the timeline's camera blend in and
// out over time.
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_view_settings.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "trov/core/trov_memory.h"

namespace kova_test {
namespace {

// Bits of three settings groups: zoom blur is group 7, bloom group 9 and screen blur group 3.
constexpr u32 kZoom = 1u << 7;
constexpr u32 kBloom = 1u << 9;
constexpr u32 kScreenBlur = 1u << 3;

MTH_st_Matrix Placed(f32 x, f32 y, f32 z)
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    // The translation is in the fourth row, so the tests read a camera's position from m[3][0] to
    // m[3][2].
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

bool SameSettings(const REN_st_ViewSettings& a, const REN_st_ViewSettings& b)
{
    // This compares raw bytes, padding included, so both records need a defined value in each
    // byte. Records built for it should come from Defaults().
    return std::memcmp(&a, &b, sizeof a) == 0;
}

REN_st_ViewSettings Defaults()
{
    REN_st_ViewSettings st;
    // Clearing first gives a known value to padding and to anything the init does not write.
    // Without it SameSettings could fail on bytes that carry no setting.
    std::memset(&st, 0, sizeof st);
    REN_fn_vInitViewSettings(&st);
    return st;
}

// Each test has one world with one 640 by 360 viewport, marked in use and added first, so it has
// index 0. The world's render calls, the current world and the camera blend outlive a test, so
// SetUp puts them in a known state and TearDown puts them back.
class REN_ViewCameras : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The world reaches the renderer's view functions as the engine
        // connects them.
        m_stSavedCalls = WOR_g_stRenderCalls;
        // Starting from the saved table keeps the entries that are not replaced here.
        WOR_st_RenderCalls stCalls = m_stSavedCalls;
        stCalls.m_pfnGetViewportFlags = &REN_fn_ulGetViewportFlags;
        stCalls.m_pfnSetViewCamera = &REN_fn_vSetViewCamera;
        stCalls.m_pfnGetViewCamera = &REN_fn_pstGetViewCamera;
        stCalls.m_pfnMoveViewTransform = &REN_fn_vMoveViewTransform;
        stCalls.m_pfnUpdateView = &REN_fn_vUpdateView;
        WOR_fn_vSetRenderCalls(&stCalls);
        m_pWorld = WOR_fn_pstCreateWorld(0);
        ASSERT_NE(m_pWorld, nullptr);
        m_pViewport = REN_fn_pstCreateSizedViewport(640, 360, 0, 0);
        ASSERT_NE(m_pViewport, nullptr);
        m_pViewport->m_uwFlags |= REN_C_ulViewportInUse;
        // 255 is the answer for a viewport that could not be added, not an index.
        ASSERT_NE(WOR_fn_ucAddViewport(m_pWorld, m_pViewport), 255);
        WOR_g_CurrentWorld = m_pWorld;
        // There is one camera blend, read without naming a world or viewport, so a blend left by
        // an earlier test must be ended first.
        REN_fn_vResetCameraBlend(m_pWorld);
    }
    void TearDown() override
    {
        // The blend is reset while its world still exists, and the current-world pointer is
        // cleared before the world is destroyed so that it does not dangle. The viewport is freed
        // after the world that refers to it, and the saved calls return last, when no world needs
        // the connected ones.
        REN_fn_vResetCameraBlend(m_pWorld);
        WOR_g_CurrentWorld = nullptr;
        WOR_fn_vDestroyWorld(m_pWorld);
        REN_fn_vFreeViewport(m_pViewport);
        WOR_fn_vSetRenderCalls(&m_stSavedCalls);
    }
    REN_st_Camera& Camera() { return *m_pViewport->m_pstCamera; }
    REN_st_ViewSettings& Current() { return m_pViewport->m_pstBlender->m_stCurrent; }

    WOR_st_World* m_pWorld = nullptr;
    REN_st_Viewport* m_pViewport = nullptr;
    WOR_st_RenderCalls m_stSavedCalls;
};

TEST_F(REN_ViewCameras, SetFindAndGetWorkOnTheCamerasTransform)
{
    MTH_st_Matrix stFollowed = Placed(1.0f, 2.0f, 3.0f);
    // A new camera follows the matrix stored inside itself.
    EXPECT_EQ(REN_fn_pstGetViewCamera(m_pViewport), &Camera().m_stOwnTransform);
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(&stFollowed), -1);
    WOR_fn_vSetViewportCamera(0, &stFollowed);
    EXPECT_EQ(Camera().m_pstTransform, &stFollowed);
    EXPECT_EQ(REN_fn_pstGetViewCamera(m_pViewport), &stFollowed);
    // The search compares addresses, not contents, and answers with the viewport's index, or -1
    // when no camera follows that matrix.
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(&stFollowed), 0);
    // Null puts the camera back on its own transform.
    WOR_fn_vSetViewportCamera(0, nullptr);
    // The camera keeps a pointer to the matrix it follows. It must let go before stFollowed, a
    // local, goes out of scope.
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    EXPECT_EQ(WOR_fn_lFindViewportOfCamera(&stFollowed), -1);
}

TEST_F(REN_ViewCameras, ATransformGoingAwayLeavesTheCameraOnItsOwnWhereItWas)
{
    // The followed matrix lives on the heap as an object's placement does, so
    // that a read after its release is a fault.
    auto* pFollowed = static_cast<MTH_st_Matrix*>(ENG_fn_pAlignedAlloc16(sizeof(MTH_st_Matrix)));
    ASSERT_NE(pFollowed, nullptr);
    *pFollowed = Placed(4.0f, 5.0f, 6.0f);
    // It has a different position, so a camera wrongly moved to it would show.
    MTH_st_Matrix stOther = Placed(7.0f, 0.0f, 0.0f);
    WOR_fn_vSetViewportCamera(0, pFollowed);
    // Another transform going away changes nothing.
    WOR_fn_vMoveViewsOfPlacement(m_pWorld, nullptr, &stOther, nullptr);
    EXPECT_EQ(Camera().m_pstTransform, pFollowed);

    // This call must come before the free, because the camera takes over the placement by reading
    // the matrix that is going away.
    WOR_fn_vMoveViewsOfPlacement(m_pWorld, nullptr, pFollowed, nullptr);
    ENG_fn_vAlignedFree16(pFollowed);
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    // Several frames are run because a kept pointer would only be read by the later updates. The
    // position must stay at 4 and 6, the values copied from the freed matrix.
    for (u32 ulFrame = 0; ulFrame < 3; ++ulFrame) {
        REN_fn_vUpdateViewProjection(m_pViewport);
        WOR_fn_vUpdateViewports(m_pWorld, 0.016f);
        EXPECT_EQ(Camera().m_pstTransform->m[3][0], 4.0f);
        EXPECT_EQ(Camera().m_pstTransform->m[3][2], 6.0f);
    }
}

TEST_F(REN_ViewCameras, TheSwitchResetsTheStackToAnIdentityBase)
{
    MTH_st_Matrix stFollowed = Placed(4.0f, 5.0f, 6.0f);
    // The own transform holds something other than identity and other than the followed placement,
    // so neither can be mistaken for the result of the reset.
    Camera().m_stOwnTransform = Placed(9.0f, 9.0f, 9.0f);
    WOR_fn_vSetViewportCamera(0, &stFollowed);
    REN_fn_vResetViewTransformStack(m_pViewport);
    MTH_st_Matrix stIdentity;
    MTH_fn_vSetIdentity(&stIdentity);
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    // Here the camera does not stay where it was. The followed placement is dropped and the own
    // transform becomes identity, unlike in REN_fn_vResetViews below.
    EXPECT_EQ(std::memcmp(&Camera().m_stOwnTransform, &stIdentity, sizeof stIdentity), 0);
}

TEST_F(REN_ViewCameras, TheReinitialisationPutsTheCameraOnItsOwnTransformWhereItStands)
{
    MTH_st_Matrix stFollowed = Placed(4.0f, 5.0f, 6.0f);
    WOR_fn_vSetViewportCamera(0, &stFollowed);
    REN_fn_vResetViews(m_pWorld);
    EXPECT_EQ(Camera().m_pstTransform, &Camera().m_stOwnTransform);
    // 5 is the y of the followed matrix. It was copied into the own transform before the camera
    // switched over, so the view does not jump.
    EXPECT_EQ(Camera().m_stOwnTransform.m[3][1], 5.0f);
    REN_fn_vResetViews(nullptr);  // no world: nothing
}

TEST_F(REN_ViewCameras, ThePlacementAtLoadMovesTheOwnTransformOnly)
{
    // A mark in the orientation part, away from its initial value, shows whether placing the
    // camera rewrites more than the translation row.
    Camera().m_stOwnTransform.m[1][1] = 0.5f;
    const MTH_st_Vector3 stAt{10.0f, -20.0f, 3.5f};
    REN_fn_vSetViewportCameraPosition(m_pViewport, &stAt);
    const MTH_st_Matrix& m = Camera().m_stOwnTransform;
    EXPECT_EQ(m.m[3][0], 10.0f);
    EXPECT_EQ(m.m[3][1], -20.0f);
    EXPECT_EQ(m.m[3][2], 3.5f);
    EXPECT_EQ(m.m[1][1], 0.5f);  // the orientation stays
    EXPECT_EQ(Camera().m_pstTransform, &m);
    // With no position or no viewport the call does nothing, so x is still 10 afterwards.
    REN_fn_vSetViewportCameraPosition(m_pViewport, nullptr);
    REN_fn_vSetViewportCameraPosition(nullptr, &stAt);
    EXPECT_EQ(m.m[3][0], 10.0f);
}

TEST_F(REN_ViewCameras, ReleasingTheHistoryPutsEveryGroupAndValueBackToTheDefaults)
{
    // Zoom blur and bloom switched on and blended part of the way, a screen
    // blur still running.
    REN_st_ViewSettings st = Defaults();
    st.m_ulGroupMask = st.m_ulEnabledGroups = kZoom | kBloom;
    st.m_fZoomStrength = 0.8f;
    st.m_fBloomIntensity2 = 9.0f;
    // Time 0 and one update bring both groups to their full values and end their blends.
    REN_fn_vApplyViewSettingsMasked(m_pViewport->m_pstBlender, &st, 0.0f);
    REN_fn_vUpdateViewBlender(m_pViewport->m_pstBlender, 0.016f);
    // The same record is used again with only group 3 in its masks, so its zoom and bloom values
    // are not applied a second time. After 0.5 of 2 seconds this blend is still running when the
    // history is released.
    st.m_ulGroupMask = st.m_ulEnabledGroups = kScreenBlur;
    REN_fn_vApplyViewSettingsMasked(m_pViewport->m_pstBlender, &st, 2.0f);
    REN_fn_vUpdateViewBlender(m_pViewport->m_pstBlender, 0.5f);
    // If zoom had not been switched on, the comparison with the defaults would prove nothing, so
    // the test stops here in that case.
    ASSERT_TRUE(Current().m_ulEnabledGroups & kZoom);
    ASSERT_EQ(Current().m_fZoomStrength, 0.8f);

    REN_fn_vReleaseViewHistory(m_pViewport);
    const REN_st_ViewSettings stDefaults = Defaults();
    EXPECT_TRUE(SameSettings(Current(), stDefaults));
    // Start and target must be reset along with the current settings. A group bit left in them
    // would let the next update carry on the old blend and switch the effect on again.
    EXPECT_TRUE(SameSettings(m_pViewport->m_pstBlender->m_stStart, stDefaults));
    EXPECT_TRUE(SameSettings(m_pViewport->m_pstBlender->m_stTarget, stDefaults));
    // Nothing comes back with the next frames.
    REN_fn_vUpdateViewBlender(m_pViewport->m_pstBlender, 0.5f);
    EXPECT_EQ(Current().m_ulEnabledGroups & (kZoom | kBloom | kScreenBlur), 0u);
    REN_fn_vReleaseViewHistory(nullptr);
}

TEST_F(REN_ViewCameras, TheCameraKeyBlendsTheFirstActiveViewportInAndBackOverTime)
{
    REN_st_ViewSettings stSetting = Defaults();
    stSetting.m_ulGroupMask = stSetting.m_ulEnabledGroups = kZoom;
    stSetting.m_fZoomStrength = 0.8f;
    // A viewport not in use ahead of it in the table is not the one blended.
    REN_st_Viewport* pIdle = REN_fn_pstCreateSizedViewport(64, 64, 0, 0);
    ASSERT_NE(pIdle, nullptr);
    // Without the in-use flag this viewport must be passed over when the key looks for one to
    // blend.
    pIdle->m_uwFlags &= static_cast<u16>(~REN_C_ulViewportInUse);

    REN_fn_vBlendCameraToSetting(&stSetting, 1.0f, 255);
    EXPECT_FALSE(REN_fn_pstGetCameraBlend()->m_bAtRest);
    struct Row {
        f32 fTime;        // seconds since the key was entered or left
        f32 fOwnWeight;   // the view's own settings
        f32 fZoom;        // the zoom blur the view draws with
        bool bZoomOn;
    };
    // Blend in over 1 s, then back over 0.5 s.
    const Row aIn[] = {{0.25f, 0.75f, 0.2f, true}, {0.5f, 0.5f, 0.4f, true}, {0.75f, 0.25f, 0.6f, true},
                       {1.0f, 0.0f, 0.8f, true}, {1.25f, 0.0f, 0.8f, true}};
    // Over 1 second the own weight falls as 1 - t and zoom is 0.8 * (1 - weight), so 0.25 seconds
    // give 0.75 and 0.2. The row at 1.25 seconds shows that the blend holds at its end and does
    // not run past it.
    for (const Row& r : aIn) {
        // If this update counted too, the clock would run twice as fast and the first row would
        // already read a weight of 0.5.
        REN_fn_vUpdateView(pIdle, 0.25f);  // another viewport's update moves nothing
        REN_fn_vUpdateView(m_pViewport, 0.25f);
        EXPECT_NEAR(REN_fn_fCameraBlendOwnWeight(), r.fOwnWeight, 1e-6f) << r.fTime;
        EXPECT_NEAR(Current().m_fZoomStrength, r.fZoom, 1e-6f) << r.fTime;
        EXPECT_EQ((Current().m_ulEnabledGroups & kZoom) != 0, r.bZoomOn) << r.fTime;
    }
    REN_fn_vBlendCameraBack(0.5f);
    // The weight climbs from 0 back to 1 over 0.5 seconds: 0.125 / 0.5 = 0.25, which leaves zoom
    // at 0.8 * 0.75 = 0.6. The zoom bit stays on until the last row, where the weight reaches 1
    // and zoom 0.
    const Row aOut[] = {{0.125f, 0.25f, 0.6f, true}, {0.25f, 0.5f, 0.4f, true}, {0.375f, 0.75f, 0.2f, true},
                        {0.5f, 1.0f, 0.0f, false}};
    for (const Row& r : aOut) {
        REN_fn_vUpdateView(m_pViewport, 0.125f);
        EXPECT_NEAR(REN_fn_fCameraBlendOwnWeight(), r.fOwnWeight, 1e-6f) << r.fTime;
        EXPECT_NEAR(Current().m_fZoomStrength, r.fZoom, 1e-6f) << r.fTime;
        EXPECT_EQ((Current().m_ulEnabledGroups & kZoom) != 0, r.bZoomOn) << r.fTime;
    }
    // Rest is reached only after blending back. Holding the setting at weight 0 does not count as
    // rest, or the call to blend back would have been ignored.
    EXPECT_TRUE(REN_fn_pstGetCameraBlend()->m_bAtRest);
    // At rest a further leave changes nothing.
    REN_fn_vBlendCameraBack(0.5f);
    REN_fn_vUpdateView(m_pViewport, 0.25f);
    // A new blend back from rest would start at the setting's side and pull the weight away from
    // 1.
    EXPECT_EQ(REN_fn_fCameraBlendOwnWeight(), 1.0f);
    REN_fn_vFreeViewport(pIdle);
}

TEST_F(REN_ViewCameras, TheReinitialisationPutsTheCameraBlendAtRest)
{
    REN_st_ViewSettings stSetting = Defaults();
    stSetting.m_ulGroupMask = stSetting.m_ulEnabledGroups = kZoom;
    REN_fn_vBlendCameraToSetting(&stSetting, 2.0f, 0);
    // The blend is stopped a quarter of the way in, so time, duration and weights have left their
    // rest values before the reset.
    REN_fn_vUpdateView(m_pViewport, 0.5f);
    REN_fn_vResetCameraBlend(m_pWorld);
    const REN_st_CameraBlend* p = REN_fn_pstGetCameraBlend();
    EXPECT_EQ(p->m_fElapsed, 0.0f);
    EXPECT_EQ(p->m_fDuration, 0.0f);
    // At rest both weights are 1, so the view is drawn with its own settings alone whatever the
    // elapsed time.
    EXPECT_EQ(p->m_fFromWeight, 1.0f);
    EXPECT_EQ(p->m_fToWeight, 1.0f);
    EXPECT_EQ(p->m_bAtRest, 1);
}

TEST_F(REN_ViewCameras, ACameraKeyWithoutASettingOrAViewportDoesNothing)
{
    REN_fn_vBlendCameraToSetting(nullptr, 1.0f, 0);
    EXPECT_TRUE(REN_fn_pstGetCameraBlend()->m_bAtRest);
    // The world's only viewport is taken out of use, so the key has a valid setting but nothing to
    // blend. The cast brings the inverted mask back to the width of the flags.
    m_pViewport->m_uwFlags &= static_cast<u16>(~REN_C_ulViewportInUse);
    REN_st_ViewSettings stSetting = Defaults();
    stSetting.m_ulGroupMask = stSetting.m_ulEnabledGroups = kZoom;
    REN_fn_vBlendCameraToSetting(&stSetting, 1.0f, 0);
    EXPECT_TRUE(REN_fn_pstGetCameraBlend()->m_bAtRest);
    // The start record has no group bit, so the setting was not applied to the unused viewport
    // either.
    EXPECT_EQ(m_pViewport->m_pstBlender->m_stStart.m_ulGroupMask, 0u);
    // In use again: the world's free leaves it to the fixture.
    m_pViewport->m_uwFlags |= REN_C_ulViewportInUse;
}

}  // namespace
}  // namespace kova_test
