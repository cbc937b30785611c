// The viewport functions through the typed call on a current world: the
// table's limits and index reuse, the stored rectangle, order and switches,
// indices that name no viewport, projection on the camera plane, and the
// hand-built display list as the Draw task applies it.
#include "engine/ai/functions/ai_viewport_functions.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <bit>
#include <memory>
#include <vector>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;
constexpr u8 FL = AI_C_ucKindFloat;
using E = EngineCall;

class ViewportFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        m_pWorld = std::make_unique<WOR_st_World>();
        WOR_g_CurrentWorld = m_pWorld.get();
        REN_fn_vApplyQueuedDisplayEdits(nullptr);  // nothing left from before
    }
    void TearDown() override
    {
        REN_fn_vApplyQueuedDisplayEdits(nullptr);
        for (u32 i = 0; i < m_pWorld->m_stViewports.m_ulCount; ++i)
            WOR_fn_bDeleteViewport(static_cast<u8>(i), m_pWorld.get());
        WOR_g_CurrentWorld = nullptr;
        ENG_fn_vArrayFree(&m_pWorld->m_stViewports);
        ENG_fn_vArrayFree(&m_pWorld->m_stFreeViewports);
        ENG_fn_vArrayFree(&m_pWorld->m_stDisplayList);
        EngineCallTest::TearDown();
    }
    u32 Create(s32 lPriority = 0, s32 lInterval = 1)
    {
        return Call()(1350, W, {E::Float(0.0f), E::Float(0.0f), E::Float(1.0f), E::Float(1.0f), u32(lPriority), u32(lInterval)}).Word() & 0xFF;
    }
    REN_st_Viewport* Viewport(u32 i) { return WOR_fn_pstGetViewport(m_pWorld.get(), static_cast<u8>(i)); }
    std::unique_ptr<WOR_st_World> m_pWorld;
};

TEST_F(ViewportFunctions, FifteenViewportsAndTheFreedIndexIsReused)
{
    for (u32 i = 0; i < 15; ++i)
        ASSERT_EQ(Create(), i);
    EXPECT_TRUE(Call()(1351, AI_C_ucKindBool, {2}).Bool());
    EXPECT_FALSE(Call()(1351, AI_C_ucKindBool, {2}).Bool());
    EXPECT_EQ(Create(), 2u);
    EXPECT_EQ(Create(), 255u);
    EXPECT_EQ(m_pWorld->m_stViewports.m_ulCount, 15u);
}

TEST_F(ViewportFunctions, TheRectangleIsStoredWithSizesThatPassTheEdgeAsOne)
{
    const u32 v = Create();
    Call()(1353, W, {v, E::Float(0.5f), E::Float(0.25f), E::Float(0.75f), E::Float(0.5f)});
    MTH_st_Vector3* pPosition = Call().Vector(-1, -1, 7);
    MTH_st_Vector3* pSize = Call().Vector(-1, -1, 7);
    Call()(1354, W, {v, E::Cell(pPosition), E::Cell(pSize)});
    EXPECT_EQ(pPosition->x, 0.5f);
    EXPECT_EQ(pPosition->y, 0.25f);
    EXPECT_EQ(pSize->x, 1.0f);
    EXPECT_EQ(pSize->y, 0.5f);
    EXPECT_EQ(pSize->z, 7.0f);  // z is not written
}

TEST_F(ViewportFunctions, OrderKeepsTheIndexNibbleAndAnIntervalOfZeroCountsAsOne)
{
    Create();
    const u32 v = Create(0x13, 0);
    EXPECT_EQ(Viewport(v)->m_ucFrameInterval, 1);
    EXPECT_EQ(Viewport(v)->m_ucDrawPriority, 0x13);  // index 1 in the high nibble
    EXPECT_EQ(Call()(1356, W, {v}).Word(), 0x103u);
    m_pWorld->m_ucViewportsChanged = 0;
    Call()(1355, W, {v, 7, 0x200});
    EXPECT_EQ(Viewport(v)->m_ucDrawPriority, 0x17);
    EXPECT_EQ(Viewport(v)->m_ucFrameInterval, 1);
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 1);
    Call()(1355, W, {v, 2, 3});
    EXPECT_EQ(Call()(1356, W, {v}).Word(), 0x302u);
}

TEST_F(ViewportFunctions, TheActiveViewportIsTheFirstInUse)
{
    Create();
    Create();
    EXPECT_EQ(Call()(1352, W, {}).Word() & 0xFF, 255u);
    REN_fn_vSetViewportFlags(Viewport(1), REN_fn_ulGetViewportFlags(Viewport(1)) | REN_C_ulViewportInUse);
    EXPECT_EQ(Call()(1352, W, {}).Word() & 0xFF, 1u);
}

TEST_F(ViewportFunctions, FlagWordsAndSwitches)
{
    const u32 v = Create();
    REN_st_Viewport* p = Viewport(v);
    p->m_uwLayerMask = 0;
    Call()(1357, W, {v, 0x10, 0x10});
    EXPECT_EQ(p->m_uwLayerMask, 0x10);

    p->m_ulViewFlags = 0;
    Call()(1995, W, {v, 1});
    EXPECT_EQ(p->m_ulViewFlags, 0x5u);
    p->m_ulViewFlags &= ~0x4u;
    Call()(1995, W, {v, 1});  // already on: nothing
    EXPECT_EQ(p->m_ulViewFlags, 0x1u);
    p->m_ulViewFlags |= 0x4u;
    Call()(1995, W, {v, 0});
    EXPECT_EQ(p->m_ulViewFlags, 0x4u);

    Call()(2058, W, {v, 1});
    Call()(2063, W, {v, 1});
    Call()(2058, W, {v, 0});
    EXPECT_EQ(p->m_uwFlags & 0x180, 0x100);
}

TEST_F(ViewportFunctions, EffectValuesPairsAndCurves)
{
    const u32 v = Create();
    REN_st_Viewport* p = Viewport(v);
    Call()(2064, W, {v, 0x1FF, E::Float(1), E::Float(2), E::Float(3)});
    EXPECT_EQ(p->m_ucSwitchB, 0xFF);
    EXPECT_EQ(p->m_afValuesB[2], 3.0f);
    Call()(2052, W, {v, 5, 9, E::Float(0.5f)});
    EXPECT_EQ(p->m_astOverlayImages[8].m_fAlpha, 0.5f);
    for (u32 ulPair : {0u, 10u}) {
        Call()(2052, W, {v, 5, ulPair, E::Float(0.75f)});
        for (const REN_st_OverlayImage& st : p->m_astOverlayImages)
            EXPECT_NE(st.m_fAlpha, 0.75f) << ulPair;
    }
    MTH_st_Matrix m{};
    f32* pf = reinterpret_cast<f32*>(&m);
    pf[0] = 0.5f;
    for (u32 i = 1; i < 16; ++i)
        pf[i] = 4.0f;
    p->m_ucCurvesChanged = 0;
    Call()(1998, W, {v, E::Cell(Call().Matrix(m))});
    EXPECT_EQ(p->m_fCurveKey, 0.5f);
    EXPECT_EQ(p->m_aafCurves[2][4], 255.0f);
    EXPECT_EQ(p->m_ucCurvesChanged, 1);
    EXPECT_TRUE(p->m_ulViewFlags & 0x2u);
}

TEST_F(ViewportFunctions, IndicesThatNameNoViewportAnswerNothing)
{
    Create();
    Create();
    ASSERT_TRUE(Call()(1351, AI_C_ucKindBool, {1}).Bool());
    for (u32 v : {1u, 2u, 0x101u + 1}) {
        const std::vector<CallCase> aCases = {
            {34, W, {v}, 0},   {1356, W, {v}, 0},   {1364, W, {v}, 255}, {1367, W, {v}, 255},
            {1358, FL, {v}, 0}, {1360, W, {v}, 0},  {1365, W, {v, 255}, 0}, {1366, W, {v, 3}, 0},
        };
        Call().ExpectAnswers(aCases);
        Call()(1353, W, {v, E::Float(0.5f), E::Float(0.5f), E::Float(0.5f), E::Float(0.5f)});
        Call()(2051, W, {v, E::Float(1.0f)});
    }
    EXPECT_EQ(Viewport(0)->m_fOverlayIntensity, 0.0f);
    EXPECT_EQ(Viewport(0)->m_fRelativeWidth, 1.0f);
}

TEST_F(ViewportFunctions, APointOnTheCameraPlaneProjectsFarAway)
{
    const u32 v = Create();
    REN_st_Viewport* p = Viewport(v);
    p->m_uwBaseWidth = 1280;
    p->m_uwBaseHeight = 720;
    MTH_fn_vSetIdentity(&p->m_pstCamera->m_stOwnTransform);
    p->m_pstCamera->m_pstTransform = &p->m_pstCamera->m_stOwnTransform;
    MTH_st_Vector3* pOut = Call().Vector(0, 0, 0);
    EXPECT_TRUE(Call()(2060, AI_C_ucKindBool, {E::Cell(pOut), v, E::Cell(Call().Vector(0, 0, 0)), 0, 0, 4}).Bool());
    EXPECT_EQ(pOut->x, 3.4028235e38f);
    EXPECT_EQ(pOut->y, 3.4028235e38f);
    EXPECT_EQ(pOut->z, 3.4028235e38f);
}

TEST_F(ViewportFunctions, AHandBuiltListReplacesTheRenderersUntilItEnds)
{
    const u32 v = Create();
    m_pWorld->m_ucViewportsChanged = 0;
    Call()(1984, W, {});
    Call()(1987, W, {v});
    Call()(1988, W, {v, 0x4, 0x00FF00FF});
    Call()(1991, W, {v, 0x20});
    Call()(1992, W, {v});
    Call()(1985, W, {});
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
    EXPECT_EQ(m_pWorld->m_ucManualList, 1);
    ASSERT_EQ(m_pWorld->m_stDisplayList.m_ulCount, 5u);
    const auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(&m_pWorld->m_stDisplayList);
    EXPECT_EQ(pst[0].m_pfnCommand, &REN_fn_bCmdBeginViewport);
    EXPECT_EQ(pst[0].m_pArgument, Viewport(v));
    EXPECT_EQ(pst[1].m_pfnCommand, &REN_fn_bCmdDrawViewport);
    EXPECT_EQ(pst[1].m_ulFlags, 0x104u);
    EXPECT_EQ(pst[1].m_ulValue, 0x00FF00FFu);
    EXPECT_EQ(pst[2].m_pfnCommand, &REN_fn_bCmdCollectObjects);
    EXPECT_EQ(pst[2].m_ulFlags, 1u);
    EXPECT_EQ(pst[2].m_ulValue, 0x80000000u);
    EXPECT_EQ(pst[3].m_pData, Viewport(v));
    EXPECT_EQ(pst[4].m_pfnCommand, &REN_fn_bCmdEndFrame);
    Call()(1986, W, {});
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
    EXPECT_EQ(m_pWorld->m_ucManualList, 0);
    EXPECT_EQ(m_pWorld->m_ucViewportsChanged, 1);
}

}  // namespace
}  // namespace kova_test
