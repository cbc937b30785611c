// Distance and cone tests of objects against the cameras of the world's
// viewports.
#include "engine/world/gao_object.h"
#include "engine/world/gao_identity.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/objects_fixture.h"

#include <gtest/gtest.h>

namespace kova_test {
namespace {

// Checks which camera counts, and by what measure, when an object is tested for distance or view
// cone. SetUp puts one object at the origin with a distance factor close to 1, so the expected
// numbers can be worked out by hand. Camera() claims a viewport slot in the base fixture's world
// and fills the camera record of the same index, which the tested functions then read. The order
// of the Camera() calls matters where the first usable camera decides.
class CameraTest : public WorldObjectsTest {
protected:
    void SetUp() override
    {
        WorldObjectsTest::SetUp();
        m_pObject = Held(GAO_C_ulPlacement);
        ASSERT_NE(m_pObject, nullptr);
        m_pObject->m_ucActivityFlags |= GAO_C_ucActive;
        m_pObject->m_ucDistanceFactor = 99;  // factor 1.0 (to rounding): distances as they are
        Place(0.0f, 0.0f, 0.0f);
    }
    void Place(f32 x, f32 y, f32 z) { *GAO_fn_pstGetPosition(m_pObject) = {x, y, z}; }
    // A camera in a new viewport slot.
    WOR_st_CameraRecord& Camera(MTH_st_Vector3 stPosition, MTH_st_Vector3 stAxis = {1.0f, 0.0f, 0.0f},
                                f32 fRange = 10.0f)
    {
        // The address of an unused token stands for the viewport, so each camera gets a distinct
        // one. Four tokens allow at most four cameras in a test.
        const u8 ucIndex = WOR_fn_ucAddViewport(m_pWorld, reinterpret_cast<REN_st_Viewport*>(&m_aTokens[m_ulNext++]));
        EXPECT_NE(ucIndex, 255);
        WOR_st_CameraRecord& c = m_pWorld->m_astCameras[ucIndex];
        c = {};
        c.m_stPosition = stPosition;
        c.m_stAxis = stAxis;
        c.m_fRange = fRange;
        c.m_fWeight = 1.0f;
        return c;
    }

    GAO_st_GameObject* m_pObject = nullptr;
    u32 m_aTokens[4] = {};
    u32 m_ulNext = 0;
};

TEST_F(CameraTest, ConeSeesNearObjectsAndThoseAheadOfTheAxis)
{
    Camera({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    struct Case {
        MTH_st_Vector3 stAt;
        // Scales the cone: at 1.0 an object at 0.5 of a right angle passes and one at 0.64 fails,
        // while 1.2 lets the second pass.
        f32 fCone;
        bool bSeen;
    };
    const Case aCases[] = {
        {{-9.9f, 0.0f, 0.0f}, 1.0f, true},    // behind, but within 10
        {{-10.1f, 0.0f, 0.0f}, 1.0f, false},  // behind and beyond 10
        {{50.0f, 0.0f, 0.0f}, 1.0f, true},    // on the axis
        {{50.0f, 50.0f, 0.0f}, 1.0f, true},   // 45 degrees: 0.5 of a right angle
        {{50.0f, 80.0f, 0.0f}, 1.0f, false},  // 58 degrees: 0.64
        {{50.0f, 80.0f, 0.0f}, 1.2f, true},   // a wider cone takes it
        {{0.0f, 50.0f, 0.0f}, 1.0f, false},   // square to the axis
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.stAt.x << "," << c.stAt.y << " cone " << c.fCone);
        Place(c.stAt.x, c.stAt.y, c.stAt.z);
        EXPECT_EQ(WOR_fn_bInCameraCone(m_pObject, c.fCone), c.bSeen);
    }
}

TEST_F(CameraTest, ConeAnyCameraSuffices)
{
    // At 50 units the object is beyond the default range of 10, so only its angle to a camera's
    // axis can make it seen.
    Place(0.0f, 50.0f, 0.0f);
    EXPECT_FALSE(WOR_fn_bInCameraCone(m_pObject, 1.0f));  // no camera at all
    Camera({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(WOR_fn_bInCameraCone(m_pObject, 1.0f));
    Camera({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(WOR_fn_bInCameraCone(m_pObject, 1.0f));
}

TEST_F(CameraTest, CameraDistanceIsNearestScaledSquare)
{
    // A squared distance cannot be negative, so a remaining -1 shows that the failed call left the
    // output alone.
    f32 fDistance = -1.0f;
    EXPECT_FALSE(WOR_fn_bCameraDistance(m_pObject, &fDistance));
    EXPECT_EQ(fDistance, -1.0f);
    // The squares are 36 and 9. The nearer camera is added second, so picking the first one would
    // fail the test.
    Camera({6.0f, 0.0f, 0.0f});
    Camera({0.0f, 3.0f, 0.0f});
    ASSERT_TRUE(WOR_fn_bCameraDistance(m_pObject, &fDistance));
    EXPECT_NEAR(fDistance, 9.0f, 1e-3f);
    // The default factor 1.1 lets the object pass from further away.
    m_pObject->m_ucDistanceFactor = GAO_C_ucDefaultDistanceFactor;
    ASSERT_TRUE(WOR_fn_bCameraDistance(m_pObject, &fDistance));
    EXPECT_NEAR(fDistance, 9.0f / (1.1f * 1.1f), 1e-4f);
}

TEST_F(CameraTest, FirstCameraDecidesRange)
{
    f32 fDistance = -1.0f;
    EXPECT_TRUE(WOR_fn_bFirstCameraDistance(0, m_pObject, m_pWorld, 1.0f, &fDistance));  // no camera
    EXPECT_EQ(fDistance, 0.0f);
    Camera({100.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.0f);  // not used
    Camera({8.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 6.0f);
    Camera({1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 50.0f);  // nearer, but not first
    // The skipped camera would give 10000 and the nearest one 1, so 64 shows that the second was
    // picked. Its distance of 8 is outside 6 * 1.0.
    EXPECT_FALSE(WOR_fn_bFirstCameraDistance(0, m_pObject, m_pWorld, 1.0f, &fDistance));
    EXPECT_NEAR(fDistance, 64.0f, 1e-3f);
    EXPECT_TRUE(WOR_fn_bFirstCameraDistance(0, m_pObject, m_pWorld, 2.0f, &fDistance));  // 8 < 12
    // The flag overrides the range: the same camera and scale failed above, yet this passes with
    // distance 0.
    EXPECT_TRUE(WOR_fn_bFirstCameraDistance(GAO_C_ulVisualNeverFades, m_pObject, m_pWorld, 1.0f, &fDistance));
    EXPECT_EQ(fDistance, 0.0f);
}

TEST_F(CameraTest, DistanceToBoxUsesTheBox)
{
    // m_pObject was made without bounds, so the box needs an object of its own.
    GAO_st_GameObject* p = Held(GAO_C_ulPlacement | GAO_C_ulBounds);
    ASSERT_TRUE(p && p->m_pstBounds);
    p->m_ucDistanceFactor = 99;
    p->m_pstBounds->m_stWorldBox = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    const MTH_st_Vector3 stPoint{4.0f, 0.0f, 0.0f};  // 3 from the box, 4 from its centre
    EXPECT_TRUE(WOR_fn_bDistanceToBox(p, &stPoint, 1, 3.5f));
    EXPECT_FALSE(WOR_fn_bDistanceToBox(p, &stPoint, 1, 2.5f));
    // With 0 as the third argument the object's position is measured: the origin is 4 away, beyond
    // 3.5.
    EXPECT_FALSE(WOR_fn_bDistanceToBox(m_pObject, &stPoint, 0, 3.5f));  // a plain position
    EXPECT_FALSE(WOR_fn_bDistanceToBox(nullptr, &stPoint, 0, 3.5f));
}

}  // namespace
}  // namespace kova_test
