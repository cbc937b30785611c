// The camera, light and environment-colour functions through the typed call:
// clip ranges, the scaled view distance, cameras that follow the current
// object, the own camera's fallback, the current object's light, and colours
// packed into the world's current environment record.
#include "engine/ai/functions/ai_camera_functions.h"

#include "engine/effects/env_environment.h"
#include "engine/effects/lgt_light.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/lgt_light_record.h"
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

// Script functions that control cameras, environment colours and the current object's light are
// called by id, and the engine records they change are then read directly. The camera fixture
// builds a world with two viewports and makes it the current one, which is how the functions find
// their camera or environment. The light fixture extends it with an object that carries a light
// and is passed as the current object. Several tests lend the engine pointers to their own local
// records, so these must be detached before the store and the viewports are freed.
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 FL = AI_C_ucKindFloat;
using E = EngineCall;

// Two viewports let a test change one camera and use the other to show that nothing else moved.
class CameraFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        // The object store must exist before a test creates game objects; TearDown frees it after
        // the cameras have let go of their transforms.
        GAO_fn_vInitStore();
        m_pWorld = std::make_unique<WOR_st_World>();
        for (REN_st_Viewport*& p : m_apViewports) {
            p = REN_fn_pstCreateSizedViewport(1280, 720, 0, 0);
            ASSERT_NE(p, nullptr);
            // 255 is the answer for a viewport that could not be added.
            ASSERT_NE(WOR_fn_ucAddViewport(m_pWorld.get(), p), 255);
        }
        WOR_g_CurrentWorld = m_pWorld.get();
        // The scale is a global that one test changes, so it is saved here and restored in
        // TearDown.
        m_fSavedScale = REN_g_fCameraViewDistanceScale;
    }
    void TearDown() override
    {
        REN_g_fCameraViewDistanceScale = m_fSavedScale;
        // The environment holders are locals of the tests and are gone by now, so the world must
        // not keep pointing at one.
        m_pWorld->m_stSettings.m_pstCurrentEnvironment = nullptr;
        WOR_g_CurrentWorld = nullptr;
        for (REN_st_Viewport* p : m_apViewports) {
            // Id 110 makes this pointer refer to a matrix that belongs to a game object. It is
            // cleared before the viewport is freed, while the object store still exists.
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
    // A far plane that is not strictly beyond the near one is replaced by 2100, and equality
    // counts as not beyond: 5 and 5 give 2100, while 0.5 and 300 are kept.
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
    // The stored value is the given one divided by the scale, 300 / 2 = 150, and reading
    // multiplies it back.
    EXPECT_EQ(Camera(0).m_fViewDistance, 150.0f);
    EXPECT_EQ(Call()(112, FL, {0}).Float(), 300.0f);
    // The far plane now limits the stored distance before scaling: the smaller of 150 and 100,
    // times 2, reads as 200.
    Camera(0).m_fFar = 100.0f;
    EXPECT_EQ(Call()(112, FL, {0}).Float(), 200.0f);
}

TEST_F(CameraFunctions, FieldOfViewUpdatesTheProjectionScale)
{
    // The scale is derived from the field of view, so it is remembered here to show that the
    // setter recomputes it and does not just store the angle.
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
    // This gives the object a matrix and makes it the transform of camera 1. From here on ids 113
    // and 114 reach camera 1 through the object, with no index passed.
    Call()(110, W, {1}, pObject);
    ASSERT_TRUE(GAO_fn_bHasMatrix(pObject));
    EXPECT_EQ(Camera(1).m_pstTransform, GAO_fn_pstGetMatrix(pObject));
    EXPECT_EQ(Call()(1360 /* the viewport's object */, W, {1}).Word(), E::Object(pObject));
    Call()(113, W, {E::Float(0.5f)}, pObject);
    // The far plane of 3 lies before the near plane of 5, so the 2100 rule of the indexed call
    // applies here as well.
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
    // Index 9 fills the whole colour table. Each channel goes through a byte, so 0.5 * 255 = 127.5
    // becomes 128 and reads back as 128 / 255, not exactly 0.5.
    Call()(1273, W, {E::Float(1.0f), E::Float(0.5f), E::Float(0.0f), 9});
    for (const auto& afColour : stEnvironment.m_aafColours) {
        EXPECT_EQ(afColour[0], 1.0f);
        EXPECT_EQ(afColour[1], 128.0f / 255.0f);
        EXPECT_EQ(afColour[3], 1.0f);
    }
    Call()(1273, W, {E::Float(0.0f), E::Float(0.0f), E::Float(1.0f), 2});
    // The packed word holds alpha, red, green and blue from the high byte down, so opaque blue is
    // 0xFF0000FF.
    EXPECT_EQ(Call()(1278, W, {2}).Word(), 0xFF0000FFu);
    // Reading with an index past the table falls back to entry 0, which still has the first fill:
    // red 0xFF, green 0x80, blue 0.
    EXPECT_EQ(Call()(1278, W, {7}).Word(), 0xFFFF8000u);  // entry 0
    m_pWorld->m_stSettings.m_pstCurrentEnvironment = nullptr;
    EXPECT_EQ(Call()(1278, W, {2}).Word(), 0u);
}

TEST_F(CameraFunctions, EnvironmentBlendOfTwoObjectsRecords)
{
    // Records 0 and 1 are the two sources; record 2 belongs to the world's current environment and
    // receives the blend.
    ENV_st_Environment astRecords[3];
    for (ENV_st_Environment& e : astRecords)
        ENV_fn_vInitEnvironment(&e);
    astRecords[0].m_fFogStart = 10.0f;
    astRecords[1].m_fFogStart = 30.0f;
    GAO_st_EnvironmentHolder astHolders[3] = {};
    GAO_st_ExtendedBlock astExtended[2] = {};
    GAO_st_GameObject* apObjects[2] = {};
    for (u32 i = 0; i < 3; ++i)
        astHolders[i].m_pstEnvironment = &astRecords[i];
    for (u32 i = 0; i < 2; ++i) {
        apObjects[i] = GAO_fn_pstNewGameObject();
        ASSERT_NE(apObjects[i], nullptr);
        astExtended[i].m_pstEnvironment = &astHolders[i];
        apObjects[i]->m_pstExtended = &astExtended[i];
        // The engine goes by these flags and not by the pointers alone: clearing the environment
        // flag further down stops the blend although the pointer is still set.
        apObjects[i]->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulEnvironment;
    }
    m_pWorld->m_stSettings.m_pstCurrentEnvironment = &astHolders[2];
    // Returning the target's fog start lets a call that does nothing show up as an unchanged
    // value.
    const auto Blend = [&](f32 t) {
        Call()(1274, W, {E::Object(apObjects[0]), E::Object(apObjects[1]), E::Float(t)});
        return astRecords[2].m_fFogStart;
    };
    // 10 + 0.25 * (30 - 10) = 15; the factors 0 and 1 give the two sources exactly.
    EXPECT_EQ(Blend(0.25f), 15.0f);
    EXPECT_EQ(Blend(0.0f), 10.0f);
    EXPECT_EQ(Blend(1.0f), 30.0f);
    // An object without an environment record, or none given: nothing.
    apObjects[1]->m_ulIdentityFlags &= ~GAO_C_ulEnvironment;
    // A blend at 0.5 would give 20, so the 30 left by the previous call shows that nothing was
    // written.
    EXPECT_EQ(Blend(0.5f), 30.0f);
    Call()(1274, W, {E::Object(apObjects[0]), 0, E::Float(0.5f)});
    EXPECT_EQ(astRecords[2].m_fFogStart, 30.0f);
    m_pWorld->m_stSettings.m_pstCurrentEnvironment = nullptr;
    Call()(1274, W, {E::Object(apObjects[0]), E::Object(apObjects[0]), E::Float(0.5f)});
    // The extended blocks are locals of this test, so the objects must drop them before TearDown
    // frees the store.
    for (GAO_st_GameObject* p : apObjects)
        p->m_pstExtended = nullptr;
}

// ---------------------------------------------------------------- the object's light

class LightFunctions : public CameraFunctions {
protected:
    // The light hangs on the object through the fixture's extended block and needs both identity
    // flags to be found. High dynamic range is switched off so that each test starts with the
    // intensity cap in force.
    void SetUp() override
    {
        CameraFunctions::SetUp();
        m_pLight = LGT_fn_pstCreateLight();
        ASSERT_NE(m_pLight, nullptr);
        m_pObject = GAO_fn_pstNewGameObject();
        m_pObject->m_pstExtended = &m_stExtended;
        m_pObject->m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulLight;
        m_stExtended.m_pstLight = m_pLight;
        m_bSavedHdr = GDRV_g_bHighDynamicRange;
        GDRV_g_bHighDynamicRange = 0;
    }
    void TearDown() override
    {
        GDRV_g_bHighDynamicRange = m_bSavedHdr;
        // The block is a member of the fixture, not of the store, so it is detached before the
        // base TearDown frees the objects.
        m_pObject->m_pstExtended = nullptr;
        LGT_fn_vFreeLight(m_pLight);
        CameraFunctions::TearDown();
    }
    CallResult Run(u16 uwId, u8 ucKind, const std::vector<u32>& cells) { return Call()(uwId, ucKind, cells, m_pObject); }

    LGT_st_Light* m_pLight = nullptr;
    GAO_st_GameObject* m_pObject = nullptr;
    GAO_st_ExtendedBlock m_stExtended{};
    u8 m_bSavedHdr = 0;
};

TEST_F(LightFunctions, IntensityIsFlooredCappedWithoutOverBrightAndScalesTheColour)
{
    LGT_st_Light& l = *m_pLight;
    l.m_afColor[0] = l.m_afColor[1] = l.m_afColor[2] = 0.5f;
    // The colour is scaled along with the intensity, 0.5 * 0.5 = 0.25, while id 1284 still answers
    // the unscaled 0.5.
    Run(1282, W, {E::Float(0.5f)});
    EXPECT_EQ(Run(1283, FL, {}).Float(), 0.5f);
    EXPECT_EQ(l.m_afColor[0], 0.25f);  // no curve: the colour carries the change
    EXPECT_EQ(Run(1284, AI_C_ucKindVector, {}).Vector().y, 0.5f);
    // Zero is raised to a tiny positive intensity, so the stored value does not reach 0.
    Run(1282, W, {E::Float(0.0f)});
    EXPECT_EQ(l.m_fIntensity, 0.000001f);
    Run(1282, W, {E::Float(3.0f)});
    EXPECT_EQ(l.m_fIntensity, 1.0f);
    GDRV_g_bHighDynamicRange = 1;
    Run(1282, W, {E::Float(3.0f)});
    EXPECT_EQ(l.m_fIntensity, 3.0f);

    // 1270: the colour as given, alpha 1, while no curve makes it carry the
    // intensity.
    Run(1270, W, {E::Float(0.2f), E::Float(0.4f), E::Float(0.6f)});
    EXPECT_EQ(l.m_afColor[1], 0.4f);
    EXPECT_EQ(l.m_afColor[3], 1.0f);
}

TEST_F(LightFunctions, RangesKeepTheirOrderAndTheBoundsFollowTheFarRange)
{
    LGT_st_Light& l = *m_pLight;
    l.m_fRangeStart = 2.0f;
    l.m_fRangeEnd = 10.0f;
    // A near range past the far one is pulled back to 0.005 before it: 10 - 0.005 = 9.995.
    Run(1271, W, {E::Float(12.0f)});
    EXPECT_FLOAT_EQ(l.m_fRangeStart, 9.995f);
    Run(1271, W, {E::Float(1.0f)});
    EXPECT_EQ(l.m_fRangeStart, 1.0f);
    struct Case {
        f32 fNear, fFar, fEnd, fBounds;
    };
    // The end is kept at least 0.005 beyond the start, and the bounds are the larger of that end
    // and twice the requested far range. For near 5 and far 3 the end is 5.005 and the bounds 2 *
    // 3 = 6; for far 2, twice is 4, so the bounds take 5.005.
    for (const Case& c : {Case{1.0f, 10.0f, 10.0f, 20.0f}, Case{5.0f, 3.0f, 5.005f, 6.0f},
                          Case{5.0f, 2.0f, 5.005f, 5.005f}, Case{1.0f, -1.0f, 1.005f, 1.005f}}) {
        l.m_fRangeStart = c.fNear;
        Run(1272, W, {E::Float(c.fFar)});
        EXPECT_FLOAT_EQ(l.m_fRangeEnd, c.fEnd) << c.fNear << " " << c.fFar;
        EXPECT_FLOAT_EQ(l.m_fBoundsRange, c.fBounds) << c.fNear << " " << c.fFar;
    }
}

TEST_F(LightFunctions, FractionPackedValueAndParameterBytes)
{
    struct Case {
        f32 fFraction;
        u16 uwStored;
    };
    // The fraction is clamped to 0 to 1 and scaled to 16 bits with the rest cut off: 0.5 * 65535 =
    // 32767.5 is stored as 32767.
    for (const Case& c : {Case{0.5f, 32767}, Case{-1.0f, 0}, Case{1.0f, 0xFFFF}, Case{2.0f, 0xFFFF}}) {
        Run(1280, W, {E::Float(c.fFraction), E::Float(200.0f)});
        EXPECT_EQ(m_pLight->m_uwInitMark, c.uwStored) << c.fFraction;
    }
    u16 uwPacked = 0;
    MTH_fn_vFloatToUFloat16(&uwPacked, 200.0f);
    EXPECT_EQ(m_pLight->m_uwBaseShadowDistance, uwPacked);
    // Each cell keeps its low byte, so 0x102 becomes 2 and 0xFF05 becomes 5.
    Run(1281, W, {0x102, 3, 4, 0xFF05});
    EXPECT_EQ((std::vector<u8>(m_pLight->m_aucCascadeRefresh, m_pLight->m_aucCascadeRefresh + 4)),
              (std::vector<u8>{2, 3, 4, 5}));

    // An object without a light changes nothing and answers 0.
    m_pObject->m_ulIdentityFlags &= ~GAO_C_ulLight;
    Run(1282, W, {E::Float(0.5f)});
    EXPECT_EQ(m_pLight->m_fIntensity, 1.0f);
    EXPECT_EQ(Run(1283, FL, {}).Float(), 0.0f);
}

}  // namespace
}  // namespace kova_test
