// The camera and environment-colour functions through the typed call: clip
// ranges, the scaled view distance, cameras that follow the current object,
// the own camera's fallback, and colours packed into the world's current
// environment record.
#include "engine/ai/functions/ai_camera_functions.h"

#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_module_records.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <bit>
#include <memory>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;
constexpr u8 FL = AI_C_ucKindFloat;
using E = EngineCall;

class CameraFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        GAO_fn_vInitStore();
        m_pWorld = std::make_unique<WOR_st_World>();
        for (REN_st_Viewport*& p : m_apViewports) {
            p = REN_fn_pstCreateSizedViewport(1280, 720, 0, 0);
            ASSERT_NE(p, nullptr);
            ASSERT_NE(WOR_fn_ucAddViewport(m_pWorld.get(), p), 255);
        }
        WOR_g_CurrentWorld = m_pWorld.get();
        m_fSavedScale = REN_g_fCameraViewDistanceScale;
    }
    void TearDown() override
    {
        REN_g_fCameraViewDistanceScale = m_fSavedScale;
        m_pWorld->m_stSettings.m_pstCurrentEnvironment = nullptr;
        WOR_g_CurrentWorld = nullptr;
        for (REN_st_Viewport* p : m_apViewports) {
            p->m_pstCamera->m_pstTransform = nullptr;
            REN_fn_vFreeViewport(p);
        }
        ENG_fn_vArrayFree(&m_pWorld->m_stViewports);
        ENG_fn_vArrayFree(&m_pWorld->m_stFreeViewports);
        GAO_fn_vFreeStore();
        EngineCallTest::TearDown();
    }
    REN_st_Camera& Camera(u32 i) { return *m_apViewports[i]->m_pstCamera; }
    std::unique_ptr<WOR_st_World> m_pWorld;
    REN_st_Viewport* m_apViewports[2] = {};
    f32 m_fSavedScale = 1.0f;
};

TEST_F(CameraFunctions, ClipRangeKeepsTheFarPlaneBeyondTheNear)
{
    struct Case {
        f32 fNear, fFar, fStoredFar;
    };
    for (const Case& c : {Case{5.0f, 3.0f, 2100.0f}, Case{5.0f, 5.0f, 2100.0f}, Case{0.5f, 300.0f, 300.0f}}) {
        Call()(118, W, {1, E::Float(c.fNear), E::Float(c.fFar)});
        EXPECT_EQ(Camera(1).m_fNear, c.fNear) << c.fFar;
        EXPECT_EQ(Camera(1).m_fFar, c.fStoredFar) << c.fFar;
    }
    EXPECT_EQ(Camera(0).m_fFar, 2100.0f);  // its own camera only
}

TEST_F(CameraFunctions, ViewDistanceIsStoredUnscaledAndReadBackWithinTheFarPlane)
{
    REN_g_fCameraViewDistanceScale = 2.0f;
    Call()(111, W, {0, E::Float(300.0f)});
    EXPECT_EQ(Camera(0).m_fViewDistance, 150.0f);
    EXPECT_EQ(Call()(112, FL, {0}).Float(), 300.0f);
    Camera(0).m_fFar = 100.0f;
    EXPECT_EQ(Call()(112, FL, {0}).Float(), 200.0f);
}

TEST_F(CameraFunctions, FieldOfViewUpdatesTheProjectionScale)
{
    const f32 fScale = m_apViewports[1]->m_fProjectionScale;
    Call()(115, W, {1, E::Float(1.0f)});
    EXPECT_EQ(Call()(116, FL, {1}).Float(), 1.0f);
    EXPECT_NE(m_apViewports[1]->m_fProjectionScale, fScale);
}

TEST_F(CameraFunctions, ObjectCamerasFollowTheCurrentObjectsPlacement)
{
    GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
    ASSERT_NE(pObject, nullptr);
    // Without a matrix placement the object's cameras change nothing.
    Call()(113, W, {E::Float(0.5f)}, pObject);
    EXPECT_NE(Camera(1).m_fFieldOfView, 0.5f);
    Call()(110, W, {1}, pObject);
    ASSERT_TRUE(GAO_fn_bHasMatrix(pObject));
    EXPECT_EQ(Camera(1).m_pstTransform, GAO_fn_pstGetMatrix(pObject));
    EXPECT_EQ(Call()(1360 /* the viewport's object */, W, {1}).Word(), E::Object(pObject));
    Call()(113, W, {E::Float(0.5f)}, pObject);
    Call()(114, W, {E::Float(5.0f), E::Float(3.0f)}, pObject);
    EXPECT_EQ(Camera(1).m_fFieldOfView, 0.5f);
    EXPECT_EQ(Camera(1).m_fFar, 2100.0f);
    EXPECT_EQ(Camera(1).m_fNear, 5.0f);
    EXPECT_NE(Camera(0).m_fFieldOfView, 0.5f);
    // An index past the table still gives the object its placement.
    Call()(110, W, {9}, pObject);
    EXPECT_EQ(Call()(119, FL, {}, pObject).Float(), 90.0f);  // no camera of its own
    EXPECT_EQ(Call()(119, FL, {}).Float(), 90.0f);
    GAO_fn_lChangeIdentityFlags(pObject, 0);
}

TEST_F(CameraFunctions, EnvironmentColoursArePackedToBytes)
{
    ENV_st_Environment stEnvironment{};
    GAO_st_EnvironmentHolder stHolder{};
    stHolder.m_pstEnvironment = &stEnvironment;
    m_pWorld->m_stSettings.m_pstCurrentEnvironment = &stHolder;
    Call()(1273, W, {E::Float(1.0f), E::Float(0.5f), E::Float(0.0f), 9});
    for (const auto& afColour : stEnvironment.m_aafColours) {
        EXPECT_EQ(afColour[0], 1.0f);
        EXPECT_EQ(afColour[1], 128.0f / 255.0f);
        EXPECT_EQ(afColour[3], 1.0f);
    }
    Call()(1273, W, {E::Float(0.0f), E::Float(0.0f), E::Float(1.0f), 2});
    EXPECT_EQ(Call()(1278, W, {2}).Word(), 0xFF0000FFu);
    EXPECT_EQ(Call()(1278, W, {7}).Word(), 0xFFFF8000u);  // entry 0
    m_pWorld->m_stSettings.m_pstCurrentEnvironment = nullptr;
    EXPECT_EQ(Call()(1278, W, {2}).Word(), 0u);
}

}  // namespace
}  // namespace kova_test
