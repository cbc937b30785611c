// The viewport functions through the typed call on a current world: the
// table's limits and index reuse, the stored rectangle, order and switches,
// indices that name no viewport, projection on the camera plane, and the
// hand-built display list as the Draw task applies it.
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/functions/ai_material_functions.h"
#include "engine/ai/functions/ai_viewport_functions.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "platform/d3d9/d3d9_machine.h"
#include "trov/core/trov_cell.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/wor_view_target.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <bit>
#include <cstdint>
#include <cstring>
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
        REN_fn_vConnect();  // the world makes, reads and frees its viewports through the renderer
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
    // A material with the test's own reference.
    static MAT_st_Material* OwnMaterial()
    {
        MAT_st_Material* p = MAT_fn_pstCreateMaterial(0);
        if (p)
            p->m_uwRefCount = 1;
        return p;
    }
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
    TEX_st_Texture* pstTexture = TEX_fn_pstCreateEmptyTexture();
    ASSERT_TRUE(TEX_fn_bHoldTexture(pstTexture));  // a made texture has no holder until its maker counts itself
    Call()(2052, W, {v, E::Cell(pstTexture), 9, E::Float(0.5f)});
    EXPECT_EQ(p->m_astOverlayImages[8].m_fAlpha, 0.5f);
    for (u32 ulPair : {0u, 10u}) {
        Call()(2052, W, {v, E::Cell(pstTexture), ulPair, E::Float(0.75f)});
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
    TEX_fn_vReleaseTexture(pstTexture);  // the maker lets go; the viewport's reference frees it as the viewport goes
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

TEST_F(ViewportFunctions, ApplySceneMarkQuadAndImageCommandsJoinTheHandBuiltList)
{
    const u32 v = Create();
    MAT_st_Material* pMaterial = OwnMaterial();
    const u16 uwCount = pMaterial->m_uwRefCount;
    Call()(1984, W, {});
    Call()(1989, W, {v});
    Call()(1990, W, {v, 0x4, 7});
    Call()(1993, W, {});
    Call()(1994, W, {E::Float(0.25f), E::Float(0.5f), E::Float(1.0f), E::Float(2.0f), E::Cell(pMaterial), 1});
    Call()(2053, W, {v, E::Cell(pMaterial), 0, 0, 0, 1});
    Call()(2053, W, {v, 0, 0, 0, 0, 0});  // no material: nothing
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
    ASSERT_EQ(m_pWorld->m_stDisplayList.m_ulCount, 5u);
    const auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(&m_pWorld->m_stDisplayList);
    EXPECT_EQ(pst[0].m_pfnCommand, &REN_fn_bCmdBeginPostViewport);
    EXPECT_EQ(pst[0].m_pArgument, Viewport(v));
    EXPECT_EQ(pst[1].m_pfnCommand, &REN_fn_bCmdDrawAfterPost);
    EXPECT_EQ(pst[1].m_ulFlags, 0x104u);
    EXPECT_EQ(pst[1].m_ulValue, 7u);
    EXPECT_EQ(pst[2].m_pfnCommand, &REN_fn_bCmdMarkFrame);
    EXPECT_EQ(pst[3].m_pfnCommand, &REN_fn_bCmdQueueScreenSprite);
    EXPECT_EQ(pst[3].m_pArgument, pMaterial);
    EXPECT_EQ(pst[4].m_pfnCommand, &REN_fn_bCmdDrawMaterialQuad);
    EXPECT_EQ(pst[4].m_pArgument, Viewport(v));
    EXPECT_EQ(pMaterial->m_uwRefCount, uwCount + 2) << "the sprite and the image each hold it";

    // Null records: the whole image, corners (0,0) (1,0) (1,1) (0,1) in
    // turn round the quad, over -0.5..0.5.
    const auto* pQuad = static_cast<const REN_st_MaterialQuad*>(pst[4].m_pData);
    EXPECT_EQ(pQuad->m_bAspect, 1);
    f32 afVertices[4 * 14];
    REN_fn_vBuildMaterialQuad(pQuad, 1.0f, afVertices);
    struct Corner {
        f32 x, y, u, v;
    };
    const Corner expected[4] = {{-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        const f32* p = &afVertices[i * 14];
        EXPECT_EQ(p[3], expected[i].x) << i;
        EXPECT_EQ(p[4], expected[i].y) << i;
        EXPECT_EQ(p[6], expected[i].u) << i;
        EXPECT_EQ(p[7], expected[i].v) << i;
    }

    // A new hand-built list gives the sprite's and the image's references back.
    Call()(1984, W, {});
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
    EXPECT_EQ(m_pWorld->m_stDisplayList.m_ulCount, 0u);
    EXPECT_EQ(pMaterial->m_uwRefCount, uwCount);
    MAT_fn_lReleaseMaterial(pMaterial);
}

// Each record is read whole: one that names a block of a single float is
// refused at the call, and the image is not queued.
TEST_F(ViewportFunctions, AnImageRecordShorterThanItsLengthIsRefused)
{
    const u32 v = Create();
    MAT_st_Material* pMaterial = OwnMaterial();
    const u32 one = E::Cell(Call().Block<f32>({1}));
    const u32 rect = E::Cell(Call().Block<f32>({1, 2, 3, 0.5f}));
    const u32 uv = E::Cell(Call().Block<f32>({0, 0, 1, 0, 1, 1, 0, 1}));
    const u32 area = E::Cell(Call().Block<f32>({-1, -2, 3, 4}));
    struct Row {
        const char* m_szName;
        u32 m_aulRecords[3];
        u32 m_ulQueued;
    };
    const Row rows[] = {
        {"whole records", {rect, uv, area}, 1},
        {"short rect", {one, uv, area}, 0},
        {"short uv", {rect, one, area}, 0},
        {"short area", {rect, uv, one}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.m_szName);
        Call()(2053, W, {v, E::Cell(pMaterial), r.m_aulRecords[0], r.m_aulRecords[1], r.m_aulRecords[2], 0});
        REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
        EXPECT_EQ(m_pWorld->m_stDisplayList.m_ulCount, r.m_ulQueued);
        REN_fn_vClearDisplayCommands(m_pWorld.get());
    }
    MAT_fn_lReleaseMaterial(pMaterial);
}

TEST_F(ViewportFunctions, GivenRecordsPlaceTheImageAndTheCommandRunsAfterSuccessOnly)
{
    const u32 v = Create();
    MAT_st_Material* pMaterial = OwnMaterial();
    const f32* rect = Call().Block<f32>({1, 2, 3, 0.5f});
    const f32* uv = Call().Block<f32>({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    const f32* area = Call().Block<f32>({-1, -2, 3, 4});
    Call()(2053, W, {v, E::Cell(pMaterial), E::Cell(rect), E::Cell(uv), E::Cell(area), 0});
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
    ASSERT_EQ(m_pWorld->m_stDisplayList.m_ulCount, 1u);
    auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(&m_pWorld->m_stDisplayList);
    const auto* pQuad = static_cast<const REN_st_MaterialQuad*>(pst[0].m_pData);
    EXPECT_EQ(pQuad->m_afCentre[2], 3.0f);
    EXPECT_EQ(pQuad->m_fValue, 0.5f);
    EXPECT_EQ(pQuad->m_afSize[3], 4.0f);
    EXPECT_EQ(pQuad->m_afTexCoords[2][0], 0.7f);  // bottom left: the fourth corner given
    EXPECT_EQ(pQuad->m_afTexCoords[3][1], 0.6f);  // bottom right: the third
    // After a failed command nothing is drawn and the failure passes on.
    EXPECT_EQ(REN_fn_bCmdDrawMaterialQuad(m_pWorld.get(), &pst[0], 0), 0);
    // The world's end gives the reference back with the list.
    REN_fn_vClearDisplayCommands(m_pWorld.get());
    EXPECT_EQ(pMaterial->m_uwRefCount, 1);
    MAT_fn_lReleaseMaterial(pMaterial);
}

TEST_F(ViewportFunctions, TheMarkerQuadSceneVectorAndSceneColourReachTheRendererState)
{
    auto pState = std::make_unique<REN_st_RendererState>();
    REN_st_RendererState* pSaved = REN_g_pstRendererState;
    REN_g_pstRendererState = pState.get();
    Call()(2062, W, {E::Cell(Call().Vector(1, 2, 3))});
    EXPECT_EQ(pState->m_stSceneVector.z, 3.0f);
    Call()(2055, W, {0x101, 0x0080FF40});  // low byte 1
    EXPECT_EQ(pState->m_afSceneColour[0], 0.5f);
    EXPECT_EQ(pState->m_afSceneColour[1], 255.0f / 256.0f);
    EXPECT_EQ(pState->m_afSceneColour[2], 0.25f);
    Call()(2055, W, {2, 0});
    EXPECT_EQ(pState->m_afSceneColour[0], 0.5f);

    REN_st_DisplayCommand stMark{&REN_fn_bCmdMarkFrame, nullptr, nullptr, 0, 0};
    EXPECT_EQ(REN_fn_bCmdMarkFrame(m_pWorld.get(), &stMark, 0), 0);
    EXPECT_EQ(pState->m_ucFrameMarker, 0);
    EXPECT_EQ(REN_fn_bCmdMarkFrame(m_pWorld.get(), &stMark, 1), 1);
    EXPECT_EQ(pState->m_ucFrameMarker, 1);

    MAT_st_Material* pMaterial = OwnMaterial();
    Call()(1994, W, {E::Float(0.25f), E::Float(0.5f), E::Float(1.0f), E::Float(2.0f), E::Cell(pMaterial), 0x101});
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
    ASSERT_EQ(m_pWorld->m_stDisplayList.m_ulCount, 1u);
    REN_fn_bCmdQueueScreenSprite(m_pWorld.get(), ENG_fn_pArrayData<REN_st_DisplayCommand>(&m_pWorld->m_stDisplayList), 1);
    ASSERT_EQ(pState->m_ScreenSprites.m_ulCount, 1u);
    const auto* pSprite = ENG_fn_pArrayData<REN_st_ScreenSpriteEntry>(&pState->m_ScreenSprites);
    EXPECT_EQ(pSprite->m_afRect[1], 0.5f);
    EXPECT_EQ(pSprite->m_afRect[3], 2.0f);
    EXPECT_EQ(pSprite->m_ulFlag, 1u);
    ENG_fn_vArrayFree(&pState->m_ScreenSprites);
    REN_fn_vClearDisplayCommands(m_pWorld.get());
    MAT_fn_lReleaseMaterial(pMaterial);
    REN_g_pstRendererState = pSaved;
}

// ---------------------------------------------------------------- the device

// The headless device with a renderer state and the render-target pool.
class DeviceViewportFunctions : public ViewportFunctions {
protected:
    void SetUp() override
    {
        ViewportFunctions::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)), 640, 480, true));
        ASSERT_NE(REN_fn_pstCreateRendererState(), nullptr);
        m_pstPool = GDRV_fn_pstCreateRenderTargetPool();
        ASSERT_NE(m_pstPool, nullptr);
    }
    void TearDown() override
    {
        // Viewports hold device objects: they go before the device.
        for (u32 i = 0; i < m_pWorld->m_stViewports.m_ulCount; ++i)
            WOR_fn_bDeleteViewport(static_cast<u8>(i), m_pWorld.get());
        GDRV_fn_vReleaseRenderTargetPool(m_pstPool);
        REN_fn_vCloseRendererState();
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
        ViewportFunctions::TearDown();
    }
    GDRV_st_RenderTargetPool* m_pstPool = nullptr;
};

TEST_F(DeviceViewportFunctions, TargetsAreAcquiredCheckedGivenBackAndShareDepth)
{
    const u8 a = Call()(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word() & 0xFF;
    ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
    const TEX_st_RenderTarget* pa = GDRV_fn_pstGetPoolTarget(a);
    EXPECT_EQ(pa->m_stTexture.m_uwWidth, 640);
    EXPECT_EQ(pa->m_ucColourFormat, 5);  // A8R8G8B8
    EXPECT_EQ(pa->m_ucDepthFormat, 0);
    const u8 b = Call()(1983, W, {64, 32, 1}).Word() & 0xFF;
    ASSERT_LT(b, GDRV_C_ulMaxPoolTargets);
    EXPECT_EQ(GDRV_fn_pstGetPoolTarget(b)->m_ucColourFormat, 32);  // A16B16G16R16
    EXPECT_NE(GDRV_fn_pstGetPoolTarget(b)->m_ucDepthFormat, 0);
    // A colour type past the table names format 47, which the device makes
    // no texture of: no target, rather than one with no picture.
    EXPECT_EQ(Call()(1369, W, {8, 8, 9, 0}).Word(), GDRV_C_ucTargetFailed);

    Call().ExpectAnswers({{1981, W, {a}, a}, {1981, W, {255}, 255}, {1981, W, {200}, 254},
                          {1982, W, {255, a}, 1}, {1982, W, {a, a}, 1}, {1982, W, {a, 254}, 0},
                          {1980, W, {200}, 0}});
    // Given back, the same request has it again.
    EXPECT_EQ(Call()(1980, W, {a}).Word(), 1u);
    EXPECT_EQ(Call()(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word(), a);
}

// A script gives back only a target it acquired and still holds: one another
// holder took from the pool (as a view or the renderer does), one it gave
// back already, or one its own index names again after a purge handed the
// slot to another holder is refused with a line and stays with its holder,
// so the next acquire does not hand it out a second time.
TEST_F(DeviceViewportFunctions, OnlyATargetAScriptAcquiredAndStillHoldsIsGivenBack)
{
    struct Case {
        const char* name;
        u8 (*target)(EngineCall&, GDRV_st_RenderTargetPool*);
        u32 answer;
    };
    // What another holder of the pool takes, in the size a script asks for.
    static constexpr auto kOther = [] { return GDRV_fn_ucCreateTargetByType(1, ~0u, ~0u, 6, 1); };
    static constexpr Case kCases[] = {
        {"the script's own", [](EngineCall& c, GDRV_st_RenderTargetPool*) {
             return u8(c(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word());
         }, 1},
        {"another holder's", [](EngineCall&, GDRV_st_RenderTargetPool*) { return kOther(); }, 0},
        {"given back already", [](EngineCall& c, GDRV_st_RenderTargetPool*) {
             const u8 t = u8(c(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word());
             EXPECT_EQ(c(1980, W, {t}).Word(), 1u);
             // Another holder takes it from the pool again.
             EXPECT_EQ(kOther(), t);
             return t;
         }, 0},
        {"handed to another holder after a purge", [](EngineCall& c, GDRV_st_RenderTargetPool* pool) {
             const u8 t = u8(c(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word());
             GDRV_fn_vPurgeWorldTargets(pool);
             EXPECT_EQ(kOther(), t);
             return t;
         }, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ErrorLog log(Trov::LogWarning | Trov::LogError);
        const u8 t = c.target(Call(), m_pstPool);
        ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
        EXPECT_EQ(Call()(1980, W, {t}).Word(), c.answer);
        if (c.answer) {
            EXPECT_EQ(kOther(), t) << "given back, the pool hands it out again";
        } else {
            EXPECT_EQ(log.Count("render target " + std::to_string(t) + " is not one a script acquired"), 1u);
            EXPECT_NE(kOther(), t) << "still held, the pool does not hand it out again";
        }
        GDRV_fn_vPurgeWorldTargets(m_pstPool);
    }
}

// A target a script acquired and then set on a view is held by the view:
// a give-back of it leaves the view drawing into an index the pool hands to
// the next acquire (two users of one target).
TEST_F(DeviceViewportFunctions, ATargetAScriptSetOnAViewIsNotGivenBackUnderTheView)
{
    const u32 v = Create();
    ASSERT_NE(Viewport(v), nullptr);
    const u8 t = u8(Call()(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word());
    ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
    ASSERT_EQ(Call()(1365, W, {v, t}).Word(), 1u);
    ASSERT_EQ(Viewport(v)->m_ucRenderTarget, t);
    const u32 ulAnswer = Call()(1980, W, {t}).Word();
    const u8 ucNext = u8(Call()(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word());
    EXPECT_FALSE(ulAnswer == 1u && ucNext == t && Viewport(v)->m_ucRenderTarget == t)
        << "the view still renders into target " << u32(t) << " which the next acquire was handed";
}

// A script's give-back of its own target is taken, whether or not a view
// still shows it: the answer says so, and the target goes back to the pool at
// once or, under a view, once the view lets go, without being asked again.
// Only a refusal answers 0, and a refusal changes nothing.
TEST_F(DeviceViewportFunctions, AGiveBackUnderAViewIsTakenAndHappensOnceTheViewLetsGo)
{
    struct Case {
        const char* name;
        bool bShown;  // set on a view when given back
    };
    for (const Case& c : {Case{"shown by no view", false}, Case{"shown by a view", true}}) {
        SCOPED_TRACE(c.name);
        const u32 v = Create();
        ASSERT_NE(Viewport(v), nullptr);
        const u8 t = u8(Call()(1369, W, {16, 16, 1, 0}).Word());
        ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
        if (c.bShown) {
            ASSERT_EQ(Call()(1365, W, {v, t}).Word(), 1u);
        }
        ErrorLog log(Trov::LogWarning | Trov::LogError);
        EXPECT_EQ(Call()(1980, W, {t}).Word(), 1u) << "a give-back that happens answered as refused";
        EXPECT_EQ(log.Count("render target " + std::to_string(t) + " is still shown by a view"), c.bShown ? 1u : 0u);
        if (c.bShown) {
            EXPECT_EQ(Call()(1980, W, {t}).Word(), 1u) << "asked again while the view shows it";
            const u8 ucOther = u8(Call()(1369, W, {16, 16, 1, 0}).Word());
            ASSERT_LT(ucOther, GDRV_C_ulMaxPoolTargets);
            EXPECT_NE(ucOther, t) << "handed out under the view";
            // The view lets go of it for another target.
            ASSERT_EQ(Call()(1365, W, {v, ucOther}).Word(), 1u);
        }
        EXPECT_EQ(u8(Call()(1369, W, {16, 16, 1, 0}).Word()), t) << "not back in the pool";
        GDRV_fn_vPurgeWorldTargets(m_pstPool);
    }
}

// An index a script gave back names a target nobody draws into for the
// view, and the next acquire of its size would hand it on: the view is not
// set on it and keeps the target it had.
TEST_F(DeviceViewportFunctions, AViewIsNotSetOnATargetTheScriptGaveBack)
{
    const u32 v = Create();
    ASSERT_NE(Viewport(v), nullptr);
    const u8 t = u8(Call()(1369, W, {E::Int(-1), E::Int(-1), 1, 0}).Word());
    ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
    ASSERT_EQ(Call()(1980, W, {t}).Word(), 1u);
    const u8 ucHad = Viewport(v)->m_ucRenderTarget;
    ErrorLog log(Trov::LogWarning);
    EXPECT_EQ(Call()(1365, W, {v, t}).Word(), 0u);
    EXPECT_EQ(Viewport(v)->m_ucRenderTarget, ucHad);
    EXPECT_EQ(TEX_fn_uwTextureHolders(&GDRV_fn_pstGetPoolTarget(t)->m_stTexture), 1u)
        << "the view holds a target given back";
    EXPECT_EQ(log.Count("render target " + std::to_string(t) + " was given back"), 1u);
}

// A view that lets go of a script's target (set to another, or to none)
// holds it no more: a script that switches its view between targets it
// acquires, giving back the one the view left, must not run the pool dry.
TEST_F(DeviceViewportFunctions, ATargetAViewLetGoOfIsTheScriptsToGiveBackAgain)
{
    const u32 v = Create();
    ASSERT_NE(Viewport(v), nullptr);
    u8 ucShown = GDRV_C_ucNoTarget;
    u32 ulRefused = 0;
    for (u32 i = 0; i < GDRV_C_ulMaxPoolTargets + 8; ++i) {
        const u8 t = u8(Call()(1369, W, {16, 16, 1, 0}).Word());
        ASSERT_LT(t, GDRV_C_ulMaxPoolTargets) << "round " << i << ": the pool ran dry";
        ASSERT_EQ(Call()(1365, W, {v, t}).Word(), 1u);
        if (ucShown != GDRV_C_ucNoTarget && ucShown != t && Call()(1980, W, {ucShown}).Word() != 1u)
            ++ulRefused;
        ucShown = t;
    }
    EXPECT_EQ(ulRefused, 0u) << "targets the view no longer shows were refused";
}

// A target whose depth another target shares is held by that other one as
// surely as a view holds its target: given back and handed to the next
// acquire, two users draw into one depth surface.
TEST_F(DeviceViewportFunctions, ATargetWhoseDepthIsSharedIsNotGivenBackUnderTheSharer)
{
    const u8 s = u8(Call()(1983, W, {64, 32, 1}).Word());
    ASSERT_LT(s, GDRV_C_ulMaxPoolTargets);
    const u8 t = u8(Call()(1983, W, {32, 16, 0}).Word());
    ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
    ASSERT_EQ(Call()(1982, W, {s, t}).Word(), 1u);
    const GDRV_st_Surface* pstShared = GDRV_fn_pstGetPoolTarget(t)->m_pstEntry->m_pstDepth;
    ASSERT_NE(pstShared, nullptr);
    ASSERT_EQ(pstShared, GDRV_fn_pstGetPoolTarget(s)->m_pstEntry->m_pstDepth);
    const u32 ulAnswer = Call()(1980, W, {s}).Word();
    const u8 ucNext = u8(Call()(1983, W, {64, 32, 1}).Word());
    EXPECT_FALSE(ulAnswer == 1u && ucNext == s &&
                 GDRV_fn_pstGetPoolTarget(t)->m_pstEntry->m_pstDepth ==
                     GDRV_fn_pstGetPoolTarget(s)->m_pstEntry->m_pstDepth)
        << "target " << u32(t) << " draws into the depth of target " << u32(s) << " which the next acquire was handed";
}

// A script's colour-only target that shared a depth and was given back is
// handed to the script's next request of its kind with no depth, as asked:
// not with the device's depth or another target's.
TEST_F(DeviceViewportFunctions, AGivenBackColourOnlyTargetComesBackWithoutTheDepthItShared)
{
    struct Case {
        const char* name;
        bool bDevice;  // the depth shared is the device's, else a target's
        s32 size;      // one per row
    };
    for (const Case& c : {Case{"the device's depth", true, 64}, Case{"a target's depth", false, 48}}) {
        SCOPED_TRACE(c.name);
        const u8 a = Call()(1369, W, {E::Int(c.size), E::Int(c.size), 1, 0}).Word() & 0xFF;
        ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
        ASSERT_FALSE(GDRV_fn_bTargetHasDepth(a));
        const u32 source = c.bDevice ? 255u : (Call()(1369, W, {128, 128, 1, 1}).Word() & 0xFF);
        ASSERT_EQ(Call()(1982, W, {source, a}).Word(), 1u);
        ASSERT_EQ(Call()(1980, W, {a}).Word(), 1u);
        ASSERT_EQ(Call()(1369, W, {E::Int(c.size), E::Int(c.size), 1, 0}).Word(), a);
        EXPECT_FALSE(GDRV_fn_bTargetHasDepth(a)) << "handed back with the depth it shared";
    }
}

// An object's view draws into a slot of the pool that a script's view may be
// set on too (a mirror shown on the screen). When the object goes, or the
// device takes its view's target, the script's view keeps its picture: the
// slot goes to no new user until the script lets go of it.
TEST_F(DeviceViewportFunctions, AnObjectsTargetAScriptsViewShowsWaitsForItWhenTheObjectGoes)
{
    struct Case {
        const char* name;
        bool bRemoved;  // else the device takes the view's target, and gives it a new one
    };
    for (const Case& c : {Case{"the object removed", true}, Case{"the device released", false}}) {
        SCOPED_TRACE(c.name);
        int aiOwners[3] = {};
        const auto Owner = [&](int i) { return reinterpret_cast<GAO_st_Visual*>(&aiOwners[i]); };
        const auto TargetOf = [&](int i) {
            for (u32 j = 0; j < m_pWorld->m_stObjectViews.m_ulCount; ++j)
                if (const REN_st_ObjectView& st = ENG_fn_pArrayData<REN_st_ObjectView>(&m_pWorld->m_stObjectViews)[j];
                    st.m_pOwner == Owner(i))
                    return st.m_pstTarget ? st.m_pstTarget->m_ucTarget : GDRV_C_ucNoTarget;
            return GDRV_C_ucNoTarget;
        };
        REN_fn_vAddObjectView(m_pWorld.get(), Owner(0));
        const u8 t = TargetOf(0);
        ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
        const u32 v = Create();
        ASSERT_EQ(Call()(1365, W, {v, t}).Word(), 1u);
        const TEX_st_RenderTarget* pstShown = GDRV_fn_pstGetPoolTarget(t);
        const void* pPicture = pstShown->m_stTexture.m_pTexture;

        if (c.bRemoved) {
            REN_fn_vRemoveObjectView(Owner(0), m_pWorld.get());
        } else {
            REN_st_ObjectView* pstView = ENG_fn_pArrayData<REN_st_ObjectView>(&m_pWorld->m_stObjectViews);
            REN_fn_vReleaseObjectView(pstView);
            REN_fn_vRestoreObjectView(pstView);
            EXPECT_NE(TargetOf(0), t) << "the view's new target is the one the script still shows";
        }
        REN_fn_vAddObjectView(m_pWorld.get(), Owner(1));
        EXPECT_NE(TargetOf(1), t) << "the next object is handed the slot the script still shows";
        EXPECT_EQ(Viewport(v)->m_ucRenderTarget, t);
        EXPECT_EQ(GDRV_fn_pstGetPoolTarget(t), pstShown);
        EXPECT_EQ(pstShown->m_stTexture.m_pTexture, pPicture) << "the script's view lost its picture";

        ASSERT_TRUE(Call()(1351, AI_C_ucKindBool, {v}).Bool());  // the script lets go
        REN_fn_vAddObjectView(m_pWorld.get(), Owner(2));
        EXPECT_EQ(TargetOf(2), t) << "let go of, the slot is the pool's to hand out again";
        REN_fn_vRemoveAllObjectViews(m_pWorld.get());
        // Each row starts from an empty pool.
        GDRV_fn_vReleaseRenderTargetPool(m_pstPool);
        m_pstPool = GDRV_fn_pstCreateRenderTargetPool();
        ASSERT_NE(m_pstPool, nullptr);
    }
    ENG_fn_vArrayFree(&m_pWorld->m_stObjectViews);
}

// A depth share names its two targets by whole numbers: a number past the
// pool whose low byte names a target shares nothing.
TEST_F(DeviceViewportFunctions, ADepthShareRefusesNumbersPastThePool)
{
    const u8 s = u8(Call()(1983, W, {64, 32, 1}).Word());
    const u8 t = u8(Call()(1983, W, {32, 16, 0}).Word());
    ASSERT_LT(s, GDRV_C_ulMaxPoolTargets);
    ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
    struct Case {
        u32 source, target;
    };
    for (const Case& c : {Case{s, t + 0x100u}, Case{s + 0x100u, t}, Case{0x1FFu, t}, Case{s, t + 0x10000u}}) {
        SCOPED_TRACE(testing::Message() << c.source << " into " << c.target);
        EXPECT_EQ(Call()(1982, W, {c.source, c.target}).Word(), 0u);
        EXPECT_EQ(GDRV_fn_pstGetPoolTarget(t)->m_pstEntry->m_pstDepth, nullptr);
    }
    // The same targets by their own numbers share.
    EXPECT_EQ(Call()(1982, W, {s, t}).Word(), 1u);
    EXPECT_EQ(GDRV_fn_pstGetPoolTarget(t)->m_pstEntry->m_pstDepth, GDRV_fn_pstGetPoolTarget(s)->m_pstEntry->m_pstDepth);
}

// A world change takes the world's targets: a share one of them was part of
// goes with it, and the script of the next world that is handed the slot
// again may give it back. Kept, the record of the old share still holds it
// and every give-back of it is refused for good.
TEST_F(DeviceViewportFunctions, AShareAWorldChangeTookTheSourceOfHoldsNothingInTheNextWorld)
{
    // A target outside the world, as the screen's HDR target is.
    const u8 h = GDRV_fn_ucCreateTargetByType(4, 64, 32, 0, 0);
    ASSERT_LT(h, GDRV_C_ulMaxPoolTargets);
    const u8 s = u8(Call()(1983, W, {64, 32, 1}).Word());
    ASSERT_LT(s, GDRV_C_ulMaxPoolTargets);
    ASSERT_EQ(Call()(1982, W, {s, h}).Word(), 1u);
    GDRV_fn_vPurgeWorldTargets(m_pstPool);
    // The next world's script is handed the slot again, in another size.
    const u8 t = u8(Call()(1983, W, {32, 16, 1}).Word());
    ASSERT_EQ(t, s) << "the freed slot is handed out again";
    EXPECT_EQ(Call()(1980, W, {t}).Word(), 1u)
        << "target " << u32(t) << " is held by a share from the world before";
}

// Either side may be the one that goes: the target that stays draws with
// the depth it had before again, and no share of the world before holds it.
TEST_F(DeviceViewportFunctions, AWorldChangeEndsTheSharesOfTheTargetsItTook)
{
    const u8 h = GDRV_fn_ucCreateTargetByType(4, 64, 32, 0, 0);
    ASSERT_LT(h, GDRV_C_ulMaxPoolTargets);
    TEX_st_RenderTarget* pstStays = GDRV_fn_pstGetPoolTarget(h);
    const GDRV_st_Surface* pstOwn = pstStays->m_pstEntry->m_pstDepth;
    ASSERT_NE(pstOwn, nullptr);
    const u8 s = u8(Call()(1983, W, {64, 32, 1}).Word());
    const u8 w = u8(Call()(1983, W, {64, 32, 1}).Word());
    ASSERT_LT(s, GDRV_C_ulMaxPoolTargets);
    ASSERT_LT(w, GDRV_C_ulMaxPoolTargets);
    ASSERT_EQ(Call()(1982, W, {s, h}).Word(), 1u);  // the staying one draws with a world target's depth
    ASSERT_EQ(Call()(1982, W, {h, w}).Word(), 1u);  // a world target draws with the staying one's
    ASSERT_NE(pstStays->m_pstEntry->m_pstDepth, pstOwn);
    GDRV_fn_vPurgeWorldTargets(m_pstPool);
    EXPECT_EQ(pstStays->m_pstEntry->m_pstDepth, pstOwn) << "it draws with its own depth again";
    EXPECT_EQ(TEX_fn_uwTextureHolders(&pstStays->m_stTexture), 1u) << "a share of the world before still holds it";
}

// Two targets sharing both ways: the world target draws with the staying
// one's depth, and the staying one is then pointed at the world target,
// which offers its own surface back. The world change must leave the
// staying one the depth it has always drawn with.
TEST_F(DeviceViewportFunctions, AShareBackToItsOwnDepthKeepsThatDepthOverAWorldChange)
{
    const u8 h = GDRV_fn_ucCreateTargetByType(4, 64, 32, 0, 0);
    ASSERT_LT(h, GDRV_C_ulMaxPoolTargets);
    TEX_st_RenderTarget* pstStays = GDRV_fn_pstGetPoolTarget(h);
    const GDRV_st_Surface* pstOwn = pstStays->m_pstEntry->m_pstDepth;
    ASSERT_NE(pstOwn, nullptr);
    const u8 w = u8(Call()(1983, W, {64, 32, 1}).Word());
    ASSERT_LT(w, GDRV_C_ulMaxPoolTargets);
    ASSERT_EQ(Call()(1982, W, {h, w}).Word(), 1u);  // the world target draws with the staying one's depth
    ASSERT_EQ(Call()(1982, W, {w, h}).Word(), 1u);  // offered back: the same surface
    ASSERT_EQ(pstStays->m_pstEntry->m_pstDepth, pstOwn);
    GDRV_fn_vPurgeWorldTargets(m_pstPool);
    EXPECT_EQ(pstStays->m_pstEntry->m_pstDepth, pstOwn) << "the staying target lost the depth it drew with";
    EXPECT_TRUE(GDRV_fn_bTargetHasDepth(h));
}

TEST_F(DeviceViewportFunctions, TheOverrideMaterialHoldsOneReferenceAndTheSwitchesAreInverted)
{
    REN_st_RendererState* p = REN_fn_pstGetRendererState();
    ASSERT_NE(p, nullptr);
    MAT_st_Material* a = OwnMaterial();
    MAT_st_Material* b = OwnMaterial();
    Call()(2121, W, {E::Cell(a)});
    EXPECT_EQ(p->m_pstSecondPassMaterial, a);
    EXPECT_EQ(a->m_uwRefCount, 2);
    Call()(2121, W, {E::Cell(b)});
    EXPECT_EQ(a->m_uwRefCount, 1);
    EXPECT_EQ(b->m_uwRefCount, 2);
    Call()(2121, W, {0});
    EXPECT_EQ(p->m_pstSecondPassMaterial, nullptr);
    EXPECT_EQ(b->m_uwRefCount, 1);
    MAT_fn_lReleaseMaterial(a);
    MAT_fn_lReleaseMaterial(b);

    EXPECT_EQ(p->m_bLightSwitchA, 1);
    EXPECT_EQ(p->m_bLightSwitchB, 1);
    Call()(3089, W, {1, 0});
    EXPECT_EQ(p->m_bLightSwitchA, 0);
    EXPECT_EQ(p->m_bLightSwitchB, 1);
    Call()(3089, W, {0, 1});
    EXPECT_EQ(p->m_bLightSwitchA, 1);
    EXPECT_EQ(p->m_bLightSwitchB, 0);
}

// A sprite's material is a handle the list draws frames after the call: only
// a live material is queued, and the command keeps it alive past its owner's
// release until the list lets it go.
TEST_F(DeviceViewportFunctions, AQueuedSpriteIsALiveMaterialTheListHoldsUntilItsDraw)
{
    struct Case {
        const char* szWhat;
        bool bFreed;
        u32 ulForged;
        bool bQueued;
    };
    for (const Case& c : {Case{"a forged number", false, 0x12340, false},
                          Case{"a material freed before the call", true, 0, false},
                          Case{"a live material its owner lets go after the call", false, 0, true}}) {
        REN_st_RendererState* pState = REN_fn_pstGetRendererState();
        MAT_st_Material* pMaterial = OwnMaterial();
        const u32 ulCell = c.ulForged ? c.ulForged : E::Cell(pMaterial);
        if (c.bFreed)
            MAT_fn_lReleaseMaterial(pMaterial);
        Call()(1994, W, {E::Float(-0.25f), E::Float(-0.25f), E::Float(0.5f), E::Float(0.5f), ulCell, 0});
        REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
        EXPECT_EQ(m_pWorld->m_stDisplayList.m_ulCount, c.bQueued ? 1u : 0u) << c.szWhat;
        if (!c.bFreed)
            MAT_fn_lReleaseMaterial(pMaterial);  // the script's owner goes; the list's reference stays
        auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(&m_pWorld->m_stDisplayList);
        for (u32 i = 0; i < m_pWorld->m_stDisplayList.m_ulCount; ++i)
            EXPECT_EQ(pst[i].m_pfnCommand(m_pWorld.get(), &pst[i], 1), 1);
        EXPECT_EQ(pState->m_ScreenSprites.m_ulCount, c.bQueued ? 1u : 0u) << c.szWhat;
        GDRV_g_poDriver->vBeginScene();
        REN_fn_vDrawScreenSprites(pState);
        GDRV_g_poDriver->vEndScene();
        pState->m_ScreenSprites.m_ulCount = 0;
        REN_fn_vClearDisplayCommands(m_pWorld.get());
    }
    ENG_fn_vArrayFree(&REN_fn_pstGetRendererState()->m_ScreenSprites);
}

// An overlay image is a handle the viewport draws frames after the call:
// only a live texture is kept, and the viewport's reference keeps it past its
// owner's release until the viewport goes.
TEST_F(DeviceViewportFunctions, AnOverlayImageIsALiveTextureTheViewportHoldsUntilItGoes)
{
    struct Case {
        const char* szWhat;
        bool bFreed;
        u32 ulForged;
        bool bKept;
    };
    for (const Case& c : {Case{"a forged number", false, 0x12340, false},
                          Case{"a texture freed before the call", true, 0, false},
                          Case{"a live texture its owner lets go after the call", false, 0, true}}) {
        const u32 v = Create();
        REN_st_Viewport* p = Viewport(v);
        TEX_st_Texture* pstTexture = TEX_fn_pstCreateFilledTexture(4, 4, TEX_C_ucFormatA8R8G8B8, 0);
        ASSERT_TRUE(TEX_fn_bHoldTexture(pstTexture));  // the script's owner counts itself
        const u32 ulCell = c.ulForged ? c.ulForged : E::Cell(pstTexture);
        if (c.bFreed)
            TEX_fn_vReleaseTexture(pstTexture);
        Call()(2052, W, {v, ulCell, 5, E::Float(0.5f)});
        EXPECT_EQ(p->m_astOverlayImages[4].m_pImage, c.bKept ? pstTexture : nullptr) << c.szWhat;
        if (!c.bFreed)
            TEX_fn_vReleaseTexture(pstTexture);  // the script's owner goes; the viewport's reference stays
        const u32 ulDraws = REN_g_stPassCounters.m_ulDraws;
        GDRV_g_poDriver->vBeginScene();
        REN_fn_vDrawViewportOverlays(p);
        GDRV_g_poDriver->vEndScene();
        EXPECT_EQ(REN_g_stPassCounters.m_ulDraws, ulDraws + (c.bKept ? 1u : 0u)) << c.szWhat;
        WOR_fn_bDeleteViewport(static_cast<u8>(v), m_pWorld.get());
    }
}

// A texture a script named and kept the number of is freed, and the next
// texture made lands at its address: the kept number names the freed one,
// so the overlay takes nothing, whichever texture lives there now.
TEST_F(DeviceViewportFunctions, AKeptTextureNumberNamesNoLaterTextureAtItsAddress)
{
    const u32 ulFirst = Create();
    TEX_st_Texture* pstNamed = TEX_fn_pstCreateFilledTexture(4, 4, TEX_C_ucFormatA8R8G8B8, 0);
    ASSERT_TRUE(TEX_fn_bHoldTexture(pstNamed));
    const u32 ulKept = E::Cell(pstNamed);
    Call()(2052, W, {ulFirst, ulKept, 5, E::Float(0.5f)});
    ASSERT_EQ(Viewport(ulFirst)->m_astOverlayImages[4].m_pImage, pstNamed);
    WOR_fn_bDeleteViewport(static_cast<u8>(ulFirst), m_pWorld.get());  // the viewport lets go of it
    TEX_fn_vReleaseTexture(pstNamed);
    ASSERT_FALSE(TEX_fn_bIsLiveTexture(pstNamed));
    const u32 v = Create();
    REN_st_Viewport* p = Viewport(v);
    // The allocator hands a freed block to the next of its size; a few tries
    // find it whatever else took one meanwhile.
    std::vector<TEX_st_Texture*> others;
    TEX_st_Texture* pstLater = nullptr;
    for (u32 i = 0; i < 64 && !pstLater; ++i) {
        TEX_st_Texture* t = TEX_fn_pstCreateFilledTexture(4, 4, TEX_C_ucFormatA8R8G8B8, 0);
        ASSERT_TRUE(TEX_fn_bHoldTexture(t));
        if (Trov::PointerToCell(t) == ulKept)
            pstLater = t;
        else
            others.push_back(t);
    }
    EXPECT_NE(pstLater, nullptr) << "no later texture was made at the freed one's address";
    Call()(2052, W, {v, ulKept, 5, E::Float(0.5f)});
    EXPECT_EQ(p->m_astOverlayImages[4].m_pImage, nullptr) << "the kept number named the later texture";
    if (pstLater) {
        EXPECT_EQ(TEX_fn_uwTextureHolders(pstLater), 1) << "the later texture got a holder";
        TEX_fn_vReleaseTexture(pstLater);
    }
    for (TEX_st_Texture* t : others)
        TEX_fn_vReleaseTexture(t);
    WOR_fn_bDeleteViewport(static_cast<u8>(v), m_pWorld.get());
}

// Functions that keep a material past the call (the override, the image
// command) or let one go (the menu's release) take only a live material: a
// material freed before the call, or engine bytes of a material's size that
// are none, change nothing.
TEST_F(DeviceViewportFunctions, MaterialsKeptOrLetGoMustBeLiveMaterials)
{
    REN_st_RendererState* pState = REN_fn_pstGetRendererState();
    const u32 v = Create();
    auto* pNone = static_cast<MAT_st_Material*>(ENG_fn_pAlignedAlloc16(sizeof(MAT_st_Material)));
    std::memset(static_cast<void*>(pNone), 0, sizeof *pNone);
    pNone->m_uwRefCount = 3;
    MAT_st_Material* pFreed = OwnMaterial();
    const u32 ulFreed = E::Cell(pFreed);
    MAT_fn_lReleaseMaterial(pFreed);
    for (u32 ulCell : {E::Cell(pNone), ulFreed}) {
        Call()(2121, W, {ulCell});
        EXPECT_EQ(pState->m_pstSecondPassMaterial, nullptr);
        Call()(2053, W, {v, ulCell, 0, 0, 0, 0});
        REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
        EXPECT_EQ(m_pWorld->m_stDisplayList.m_ulCount, 0u);
        Call()(3299, W, {ulCell});
    }
    EXPECT_EQ(pNone->m_uwRefCount, 3) << "bytes that are no material lose no reference";
    ENG_fn_vAlignedFree16(pNone);

    // A clone's one reference is the script's.
    MAT_st_Material* pBase = OwnMaterial();
    MAT_st_Material* pLive = AI_fn_pMatCloneMaterial(pBase);
    ASSERT_NE(pLive, nullptr);
    Call()(2121, W, {E::Cell(pLive)});
    EXPECT_EQ(pState->m_pstSecondPassMaterial, pLive);
    Call()(3299, W, {E::Cell(pLive)});  // the script's own reference goes; the override's stays
    EXPECT_EQ(pLive->m_uwRefCount, 1);
    Call()(2121, W, {0});
    EXPECT_EQ(pState->m_pstSecondPassMaterial, nullptr);
    EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pLive));
    MAT_fn_lReleaseMaterial(pBase);
}

// The same for a material: the override a script sets from a kept number
// takes nothing once the material it named is freed, though a later
// material lives at its address.
TEST_F(DeviceViewportFunctions, AKeptMaterialNumberNamesNoLaterMaterialAtItsAddress)
{
    REN_st_RendererState* pState = REN_fn_pstGetRendererState();
    MAT_st_Material* pNamed = OwnMaterial();
    const u32 ulKept = E::Cell(pNamed);
    Call()(2121, W, {ulKept});
    ASSERT_EQ(pState->m_pstSecondPassMaterial, pNamed);
    Call()(2121, W, {0});
    MAT_fn_lReleaseMaterial(pNamed);
    ASSERT_FALSE(MAT_fn_bIsLiveMaterial(pNamed));
    std::vector<MAT_st_Material*> made;
    MAT_st_Material* pLater = nullptr;
    for (u32 i = 0; i < 64 && !pLater; ++i) {
        made.push_back(OwnMaterial());
        if (Trov::PointerToCell(made.back()) == ulKept)
            pLater = made.back();
    }
    EXPECT_NE(pLater, nullptr) << "no later material was made at the freed one's address";
    Call()(2121, W, {ulKept});
    EXPECT_EQ(pState->m_pstSecondPassMaterial, nullptr) << "the kept number named the later material";
    if (pLater) {
        EXPECT_EQ(pLater->m_uwRefCount, 1) << "the later material got a holder";
    }
    Call()(2121, W, {0});
    for (MAT_st_Material* m : made)
        MAT_fn_lReleaseMaterial(m);
}

// The engine gives a script the later material at a freed one's address
// (a function's answer) and that one goes too, never named by a check: the
// number kept from the first still names nothing when a third material is
// made there.
TEST_F(DeviceViewportFunctions, AKeptMaterialNumberNamesNoMaterialAfterAGivenOneAtItsAddressGoes)
{
    REN_st_RendererState* pState = REN_fn_pstGetRendererState();
    MAT_st_Material* pNamed = OwnMaterial();
    const u32 ulKept = E::Cell(pNamed);
    Call()(2121, W, {ulKept});
    ASSERT_EQ(pState->m_pstSecondPassMaterial, pNamed);
    Call()(2121, W, {0});
    MAT_fn_lReleaseMaterial(pNamed);
    std::vector<MAT_st_Material*> made;
    // The next material made at the kept address, or null.
    const auto Later = [&]() -> MAT_st_Material* {
        for (u32 i = 0; i < 64; ++i) {
            made.push_back(OwnMaterial());
            if (Trov::PointerToCell(made.back()) == ulKept) {
                MAT_st_Material* p = made.back();
                made.pop_back();
                return p;
            }
        }
        return nullptr;
    };
    MAT_st_Material* pGiven = Later();
    ASSERT_NE(pGiven, nullptr) << "no later material was made at the freed one's address";
    (void)E::Cell(pGiven);  // a function answers it to some script, which never passes it back
    MAT_fn_lReleaseMaterial(pGiven);
    MAT_st_Material* pThird = Later();
    ASSERT_NE(pThird, nullptr) << "no third material was made at the address";
    Call()(2121, W, {ulKept});
    EXPECT_EQ(pState->m_pstSecondPassMaterial, nullptr) << "the number kept from the first named the third material";
    EXPECT_EQ(pThird->m_uwRefCount, 1) << "the third material got a holder";
    Call()(2121, W, {0});
    MAT_fn_lReleaseMaterial(pThird);
    for (MAT_st_Material* m : made)
        MAT_fn_lReleaseMaterial(m);
}

TEST_F(DeviceViewportFunctions, AnImageWithoutRecordsIsDrawnWholeOverTheCentredArea)
{
    const u32 v = Create();
    MAT_st_Material* pMaterial = OwnMaterial();
    Call()(2053, W, {v, E::Cell(pMaterial), 0, 0, 0, 0});
    REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
    ASSERT_EQ(m_pWorld->m_stDisplayList.m_ulCount, 1u);
    auto* pst = ENG_fn_pArrayData<REN_st_DisplayCommand>(&m_pWorld->m_stDisplayList);
    // The material's set-up is the material library's: here it lets the quad draw.
    REN_st_ScenePassCalls stCalls = REN_g_stScenePassCalls;
    stCalls.m_pfnSetupLayerForDraw = [](u32, MAT_st_Material*, GAO_st_Visual*, const MTH_st_Matrix*, f32,
                                        SHD_st_GraphMaterial*) { return true; };
    REN_fn_vSetScenePassCalls(&stCalls);
    IDirect3DDevice9* pDevice = GDRV_g_poDriver->m_pDevice;
    GDRV_g_poDriver->vBeginScene();
    D3D9_fn_vLogDraws(pDevice, true);
    EXPECT_EQ(REN_fn_bCmdDrawMaterialQuad(m_pWorld.get(), &pst[0], 1), 1);
    D3D9_fn_vLogDraws(pDevice, false);
    GDRV_g_poDriver->vEndScene();
    REN_fn_vSetScenePassCalls(nullptr);
    const std::vector<D3D9_st_LoggedCall> log = D3D9_fn_astGetDrawLog(pDevice);
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].m_eCall, D3D9_eLoggedCall::DrawPrimitiveUP);
    ASSERT_EQ(log[0].m_UserVertices.size(), 4u * 56u);
    std::vector<f32> afVertices(4 * 14);
    std::memcpy(afVertices.data(), log[0].m_UserVertices.data(), log[0].m_UserVertices.size());
    // Strip order: top left, top right, bottom left, bottom right.
    const f32 expected[4][4] = {{-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        const f32* p = &afVertices[i * 14];
        EXPECT_EQ(p[3], expected[i][0]) << i;
        EXPECT_EQ(p[4], expected[i][1]) << i;
        EXPECT_EQ(p[6], expected[i][2]) << i;
        EXPECT_EQ(p[7], expected[i][3]) << i;
    }
    REN_fn_vClearDisplayCommands(m_pWorld.get());
    MAT_fn_lReleaseMaterial(pMaterial);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// Every holder of a material shares one 16-bit count: a holder that takes
// its reference without asking whether the count is full wraps it, and the
// next release frees a material tens of thousands of sprites still draw.
TEST_F(DeviceViewportFunctions, AFullReferenceCountRefusesEveryHolder)
{
    REN_st_RendererState* pState = REN_fn_pstGetRendererState();
    ASSERT_NE(pState, nullptr);
    const u32 v = Create();
    struct Case {
        const char* szHolder;
        u16 uwId;
    };
    for (const Case& c : {Case{"a material quad", 2053}, Case{"the override material", 2121}}) {
        MAT_st_Material* pMaterial = OwnMaterial();
        const u32 ulCell = E::Cell(pMaterial);
        for (u32 i = 0; i < 0xFFFF && pMaterial->m_uwRefCount < 0xFFFF; ++i)
            Call()(1994, W, {E::Float(0.0f), E::Float(0.0f), E::Float(1.0f), E::Float(1.0f), ulCell, 0});
        ASSERT_EQ(pMaterial->m_uwRefCount, 0xFFFF) << "the sprites fill the count";
        if (c.uwId == 2121)
            Call()(2121, W, {ulCell});
        else
            Call()(2053, W, {v, ulCell, 0, 0, 0, 1});
        EXPECT_NE(pMaterial->m_uwRefCount, 0) << c.szHolder << " wrapped the count";
        // The override lets go, or the owner of the quad's material: the
        // sprites' references remain.
        if (c.uwId == 2121)
            Call()(2121, W, {0});
        else
            MAT_fn_lReleaseMaterial(pMaterial);
        EXPECT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial)) << c.szHolder << ": the sprites still hold it";
        REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
        REN_fn_vClearDisplayCommands(m_pWorld.get());
        if (MAT_fn_bIsLiveMaterial(pMaterial))
            MAT_fn_lReleaseMaterial(pMaterial);
    }
}

// A script drops a material's reference with id 3299; the references the
// list took for its sprite are the list's, not the script's: however often a
// script drops its own, the material the list holds stays alive to its draw.
// Rows: a material no script took a reference of, and a clone (whose one
// reference is the script's).
TEST_F(DeviceViewportFunctions, AScriptDropsOnlyItsOwnReferencesNotTheLists)
{
    for (const bool bClone : {false, true}) {
        MAT_st_Material* pOwned = OwnMaterial();
        MAT_st_Material* pMaterial = bClone ? AI_fn_pMatCloneMaterial(pOwned) : pOwned;
        ASSERT_NE(pMaterial, nullptr);
        const u32 ulCell = E::Cell(pMaterial);
        Call()(1994, W, {E::Float(0.0f), E::Float(0.0f), E::Float(1.0f), E::Float(1.0f), ulCell, 0});
        REN_fn_vApplyQueuedDisplayEdits(m_pWorld.get());
        for (int i = 0; i < 3; ++i)
            Call()(3299, W, {ulCell});
        ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pMaterial)) << bClone << ": the list's sprite still draws it";
        EXPECT_EQ(AI_fn_ulScriptMaterialReferences(pMaterial), 0u) << bClone;
        // The clone's script reference went; the owner's stays the owner's.
        EXPECT_EQ(pMaterial->m_uwRefCount, bClone ? 1 : 2) << bClone;
        REN_fn_vClearDisplayCommands(m_pWorld.get());
        EXPECT_EQ(MAT_fn_bIsLiveMaterial(pMaterial), !bClone) << bClone << ": the list's release was the last";
        MAT_fn_lReleaseMaterial(pOwned);
    }
}

// A script's clone may go by another hand than the script's drop (its last
// reference let go elsewhere): the script's count goes with it, so a
// material made later at that address is not released for a reference no
// script took while its keeper still draws it.
TEST_F(DeviceViewportFunctions, AScriptsCloneFreedElsewhereLeavesNoCountBehind)
{
    MAT_st_Material* pOwned = OwnMaterial();
    MAT_st_Material* pClone = AI_fn_pMatCloneMaterial(pOwned);
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(AI_fn_ulScriptMaterialReferences(pClone), 1u);
    MAT_fn_lReleaseMaterial(pClone);
    EXPECT_EQ(AI_fn_ulScriptMaterialReferences(pClone), 0u) << "the freed clone's address still counts";
    // The next material, held by its keeper alone: a script's drop leaves it.
    MAT_st_Material* pNext = OwnMaterial();
    ASSERT_NE(pNext, nullptr);
    Call()(3299, W, {E::Cell(pNext)});
    ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pNext));
    EXPECT_EQ(pNext->m_uwRefCount, 1u);
    MAT_fn_lReleaseMaterial(pNext);
    MAT_fn_lReleaseMaterial(pOwned);
}

}  // namespace
}  // namespace kova_test
