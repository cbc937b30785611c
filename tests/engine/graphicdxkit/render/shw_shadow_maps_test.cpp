// Shadow maps of a render context: which lights get local maps, the sun's
// cascades and their refreshes, the receivers' constants and what the
// passes leave behind, read from the draw log.
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_depth_passes.h"
#include "engine/graphicdxkit/render/shw_shadow_maps.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "depth_fixture.h"

#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using namespace ren_scene_test;

// Runs SHW_fn_vRenderShadows over hand-made lights and checks the slots, flags, camera matrices
// and render states it leaves, along with the logged clears and draws. The fixture installs fixed
// callbacks for the light camera and the sun's cascades, so the expected results don't depend on
// real camera fitting. A test makes the targets, sets the shader level, adds a visible visual and
// its lights, then renders; where the log matters, Begin() goes before the pass and Clears() after
// it. The last test skips rendering and checks the shader constants that SHW_fn_vSetShadowMode
// uploads.
constexpr f32 kPi = 3.14159265f;

// The light camera of the tests: at the light, looking along y, a wide
// perspective (a parallel box for directional lights).
s32 TestLightCamera(const LGT_st_Light* pLight, MTH_st_Matrix* pPlacement, MTH_st_Matrix* pProjection, const GEO_st_Box*)
{
    MTH_fn_vSetIdentity(pPlacement);
    const MTH_st_Vector3 p = LGT_fn_stLightPosition(pLight);
    pPlacement->m[3][0] = p.x;
    pPlacement->m[3][1] = p.y;
    pPlacement->m[3][2] = p.z;
    // The return value tells the two projections apart: 1 goes with the parallel box, 0 with the
    // perspective.
    if (pLight->m_ucKind == LGT_C_ucKindDirectional) {
        MTH_fn_vOrthoProjection(pProjection, 100.0f, 0.0f, 50.0f, 50.0f);
        return 1;
    }
    MTH_fn_vPerspectiveProjection(pProjection, kPi, 1.0f, 0.05f, 100.0f);
    return 0;
}

// Ignores the light and the camera, so each frame gets the same cascades. They step back along y
// and widen with the index: cascade 0 sits at y = -10 with extents of 20, cascade 3 at y = -40
// with extents of 80.
void TestCascades(const LGT_st_Light*, REN_st_Cascade* pstCascades, u32 ulCount, const REN_st_Camera*, f32, f32,
                  const GEO_st_Box*, LGT_st_CascadeRange* pRange)
{
    for (u32 c = 0; c < ulCount; ++c) {
        MTH_fn_vSetIdentity(&pstCascades[c].m_mPlacement);
        pstCascades[c].m_mPlacement.m[3][1] = -10.0f * (c + 1);
        MTH_fn_vOrthoProjection(&pstCascades[c].m_mProjection, 100.0f, 0.0f, 20.0f * (c + 1), 20.0f * (c + 1));
    }
    *pRange = {1.0e6f, 50.0f, 100.0f};
}

// Fixture that owns the lights and their placements while the render context holds bare pointers
// to them. It also saves the process-wide options and the clock's frame counter that the tests
// change, and puts them back afterwards.
class SHW_ShadowMaps : public DepthPassTest {
protected:
    void SetUp() override
    {
        DepthPassTest::SetUp();
        m_lBlur = ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality];
        m_lResolution = ENG_al_OptionValues[ENG_eOption_ShadowBufferResolution];
        ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 1;
        ENG_al_OptionValues[ENG_eOption_ShadowBufferResolution] = 8;
        REN_st_HigherCalls st{};
        st.m_pfnComputeLightCamera = &TestLightCamera;
        st.m_pfnSetupSunCascades = &TestCascades;
        REN_fn_vSetHigherCalls(&st);
        m_p->m_pstCamera->m_fFieldOfView = kPi / 2;
        m_ullFrame = ENG_fn_pdGetClock()->m_ullFrameCounter;
    }
    void TearDown() override
    {
        ENG_fn_pdGetClock()->m_ullFrameCounter = m_ullFrame;
        for (LGT_st_Light& l : m_aoLights)
            ENG_fn_vArrayFree(&l.m_stVisuals);
        // The context's lists point at lights and casters of this test, so they are emptied before
        // the base fixture takes the context down.
        m_p->m_FlaggedLights.m_ulCount = 0;
        m_p->m_ShadowCasters.m_ulCount = 0;
        m_p->m_SunCasters.m_ulCount = 0;
        ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = m_lBlur;
        ENG_al_OptionValues[ENG_eOption_ShadowBufferResolution] = m_lResolution;
        DepthPassTest::TearDown();
    }
    void MakeTargets(u32 ulSplits, bool bDepthTexture)
    {
        // The split count and the depth-texture choice are set first, because the targets are
        // created from the context that carries them.
        m_p->m_ulShadowSplitCount = ulSplits;
        m_p->m_bShadowDepthTexture = bDepthTexture ? 1 : 0;
        REN_fn_vCreateShadowTargets(m_p);
        ASSERT_NE(m_p->m_apstLocalShadowMap[0], nullptr);
        ASSERT_NE(m_p->m_pstShadowDepth, nullptr);
    }
    // Adds a light at x = fDistance and lists it in the context. The order of calls is the order
    // in the list until the pass sorts it.
    LGT_st_Light* AddLight(u8 ucKind, u16 uwFlags, f32 fDistance)
    {
        m_amPlacements.emplace_back();
        MTH_st_Matrix& m = m_amPlacements.back();
        MTH_fn_vSetIdentity(&m);
        m.m[3][0] = fDistance;
        m_aoLights.emplace_back();
        LGT_st_Light* l = &m_aoLights.back();
        l->m_ucKind = ucKind;
        l->m_uwFlags = uwFlags;
        l->m_uwFrameRow = LGT_C_uwNoFrameRow;
        l->m_pPlacement = &m;
        l->m_fRangeEnd = 50.0f;
        ENG_fn_bArrayPushPointer(&m_p->m_FlaggedLights, l);
        return l;
    }
    // A caster of one plain sub-mesh in the light's list.
    GAO_st_Visual* AddCaster(LGT_st_Light* pLight)
    {
        // The visual goes into the light's own list, not the view's. A test that expects shadows
        // therefore still calls AddVisual to give the view something visible.
        GAO_st_Visual* v = MakeVisual({{0, D3DCULL_CCW}});
        v->m_uwViewportMask = 1;
        v->m_ucSizeByte = 255;
        ENG_fn_bArrayPushPointer(&pLight->m_stVisuals, v);
        return v;
    }
    std::vector<D3D9_st_LoggedCall> Clears()
    {
        // Logging stops here, so device calls made by later checks don't enter the log. Logged()
        // can still be asked for draws afterwards.
        D3D9_fn_vLogDraws(Device(), false);
        return Logged(D3D9_eLoggedCall::Clear);
    }
    void SetLevel(s32 lLevel) { GDRV_g_lPixelShaderLevel = lLevel; }

    // Deques, because emplace_back leaves the addresses of existing elements valid: each light
    // points to its matrix and the context points to each light. A vector would move them as it
    // grows.
    std::deque<LGT_st_Light> m_aoLights;
    std::deque<MTH_st_Matrix> m_amPlacements;
    s32 m_lBlur = 0;
    s32 m_lResolution = 0;
    u64 m_ullFrame = 0;
};

// A spot light needs both flags for a local map; one with LGT_C_uwBackLists alone gets none.
constexpr u16 kSpotMap = LGT_C_uwPerPixel | LGT_C_uwBackLists;

TEST_F(SHW_ShadowMaps, TheFourNearestQualifyingLightsGetTheSlotsInDistanceOrder)
{
    MakeTargets(4, false);
    SetLevel(13);
    AddVisual(0);
    LGT_st_Light* pNoMap = AddLight(LGT_C_ucKindSpot, LGT_C_uwBackLists, 1.0f);  // no 0x20: never a map, sorts last
    // Sorted, the distances are 10, 20, 30, 40 and 50, which are lights 1, 3, 4, 2 and 0. The
    // first four take slots 0 to 3 and light 0, at 50, is left with 15.
    const f32 afDistances[5] = {50, 10, 40, 20, 30};
    LGT_st_Light* apLights[5];
    for (u32 i = 0; i < 5; ++i)
        apLights[i] = AddLight(LGT_C_ucKindSpot, kSpotMap, afDistances[i]);
    SHW_fn_vRenderShadows(m_p);
    EXPECT_EQ(m_p->m_ucLocalShadowCount, 4u);
    const u8 aucSlots[5] = {15, 0, 3, 1, 2};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(apLights[i]->m_ucShadowSlot, aucSlots[i]) << i;
        // The draw mark must agree with the slot: set on the four lights that got a map and clear
        // on the fifth.
        EXPECT_EQ((apLights[i]->m_uwFlags & LGT_C_uwDrawMarked) != 0, aucSlots[i] != 15) << i;
    }
    EXPECT_EQ(pNoMap->m_ucShadowSlot, LGT_C_ucNoShadowSlot);
    // The pass sorts the context's own array. pNoMap was added first and is the nearest at 1, yet
    // it ends at index 5, the last of six.
    EXPECT_EQ(ENG_fn_pArrayData<LGT_st_Light*>(&m_p->m_FlaggedLights)[5], pNoMap);
}

TEST_F(SHW_ShadowMaps, BelowLevel11TheSunKeepsSlotZeroToItself)
{
    MakeTargets(4, false);
    SetLevel(10);
    AddVisual(0);
    LGT_st_Light* pSun = AddLight(LGT_C_ucKindDirectional, LGT_C_uwShadowSun, 0.0f);
    std::vector<LGT_st_Light*> apLights;
    for (u32 i = 0; i < 4; ++i)
        apLights.push_back(AddLight(LGT_C_ucKindSpot, kSpotMap, 10.0f + i));
    SHW_fn_vRenderShadows(m_p);
    // The count covers local maps alone. The sun holds slot 0, so the lights at 10, 11 and 12 take
    // slots 1 to 3 and the one at 13 goes without.
    EXPECT_EQ(m_p->m_ucLocalShadowCount, 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(apLights[i]->m_ucShadowSlot, i + 1) << i;
    EXPECT_EQ(apLights[3]->m_ucShadowSlot, LGT_C_ucNoShadowSlot);
    EXPECT_EQ(pSun->m_ucShadowSlot, 0u);
    EXPECT_EQ(m_p->m_pstShadowLight, pSun);

    // Without a sun map the four slots are the local lights'.
    pSun->m_uwFlags = LGT_C_uwSun;
    // Slots are worked out afresh on each pass: the nearest light moves from slot 1 to slot 0
    // without any reset in between.
    SHW_fn_vRenderShadows(m_p);
    EXPECT_EQ(m_p->m_ucLocalShadowCount, 4u);
    EXPECT_EQ(apLights[0]->m_ucShadowSlot, 0u);
}

TEST_F(SHW_ShadowMaps, WithoutBorderAddressingALocalMapKeepsItsOuterRing)
{
    MakeTargets(4, false);
    SetLevel(13);
    AddVisual(0);
    AddCaster(AddLight(LGT_C_ucKindSpot, kSpotMap, 5.0f));
    const LONG L = m_p->m_apstLocalShadowMap[0]->m_uwWidth;
    for (const bool bBorder : {false, true}) {
        if (bBorder)
            Driver()->m_ulCapsFlags |= GDRV_C_ulCapsBorderAddressing;
        else
            Driver()->m_ulCapsFlags &= ~GDRV_C_ulCapsBorderAddressing;
        // An empty rectangle beforehand shows that the one found at the draw was set during the
        // pass and is not left from the round before.
        const RECT stNone = {0, 0, 0, 0};
        Device()->SetScissorRect(&stNone);
        Begin();
        SHW_fn_vRenderShadows(m_p);
        const auto a = Clears();
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].m_aulArguments[1], DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
        EXPECT_EQ(a[0].m_aulArguments[2], 0xFFFFFFFFu);
        const auto d = Logged(D3D9_eLoggedCall::DrawIndexedPrimitive);
        ASSERT_EQ(d.size(), 1u) << bBorder;
        // Without border addressing, a lookup outside the map is clamped to its edge texels.
        // Scissoring the draw to 1..L-1 keeps that ring at the clear value 0xFFFFFFFF, so such a
        // lookup meets no caster.
        EXPECT_EQ(d[0].m_aulRenderStates[D3DRS_SCISSORTESTENABLE], bBorder ? DWORD(FALSE) : DWORD(TRUE));
        const RECT& r = d[0].m_stScissorRect;
        // With border addressing the pass leaves the rectangle alone: the
        // device set it to the whole map when the map became the target.
        if (!bBorder)
            EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}), std::vector<LONG>({1, 1, L - 1, L - 1}));
        else
            EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}), std::vector<LONG>({0, 0, L, L}));
        EXPECT_EQ(RenderState(D3DRS_SCISSORTESTENABLE), DWORD(FALSE));
    }
}

TEST_F(SHW_ShadowMaps, ACasterOutsideTheLightsFrustumIsNeverDrawn)
{
    MakeTargets(4, false);
    SetLevel(13);
    AddVisual(0);
    LGT_st_Light* l = AddLight(LGT_C_ucKindSpot, kSpotMap, 0.0f);
    GAO_st_Visual* pInside = AddCaster(l);
    GAO_st_Visual* pBehind = AddCaster(l);
    // The light is at the origin looking along +y with a depth range of 0.05 to 100. A box at y 5
    // to 6 is in front of it, one at y -6 to -5 behind.
    GEO_st_Box stInside = {{-1, 5, -1}, {1, 6, 1}}, stBehind = {{-1, -6, -1}, {1, -5, 1}};
    pInside->m_pstBox = &stInside;
    pBehind->m_pstBox = &stBehind;  // in the view's list, but behind the light
    Begin();
    SHW_fn_vRenderShadows(m_p);
    // Called to stop the log; the clears themselves don't matter here.
    Clears();
    EXPECT_EQ(Logged(D3D9_eLoggedCall::DrawIndexedPrimitive).size(), 1u);
}

TEST_F(SHW_ShadowMaps, NoLightOrNoVisibleVisualTouchesNoState)
{
    MakeTargets(4, false);
    SetLevel(13);
    // Both values differ from what a shadow pass needs, so a pass that set its states and left
    // them would show.
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    for (const bool bLight : {true, false}) {
        // Both lists are emptied each round. Otherwise the light of the first round would meet the
        // visual of the second and a map would be drawn.
        m_p->m_FlaggedLights.m_ulCount = 0;
        m_p->m_VisibleVisuals.m_ulCount = 0;
        if (bLight)
            AddLight(LGT_C_ucKindSpot, kSpotMap, 5.0f);  // and no visible visual
        else
            AddVisual(0);  // and no shadow light
        Begin();
        SHW_fn_vRenderShadows(m_p);
        EXPECT_TRUE(Clears().empty()) << bLight;
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE)) << bLight;
        EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE)) << bLight;
        EXPECT_EQ(m_p->m_ucLocalShadowCount, 0u) << bLight;
    }
}

TEST_F(SHW_ShadowMaps, CameraAndStatesComeBackAndUnreadStatesStayAsSet)
{
    MakeTargets(4, false);
    SetLevel(13);
    AddVisual(0);
    AddCaster(AddLight(LGT_C_ucKindSpot, kSpotMap, 5.0f));
    AddCaster(AddLight(LGT_C_ucKindDirectional, LGT_C_uwShadowSun, 0.0f));
    // Copies taken before the pass and compared byte by byte, so the matrices must come back
    // exactly, not merely recomputed to nearly the same values.
    const MTH_st_Matrix mView = m_p->m_mView, mCamera = m_p->m_mCameraWorld, mProjection = m_p->m_mProjection;
    const MTH_st_Matrix mViewProjection = m_p->m_mViewProjection;
    const MTH_st_Matrix mViewProjectionT = m_p->m_mViewProjectionT, mProjectionT = m_p->m_mProjectionT;
    const u32 ulCameraKind = m_p->m_ulCameraKind;
    Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    SHW_fn_vRenderShadows(m_p);
    EXPECT_EQ(std::memcmp(&mView, &m_p->m_mView, sizeof mView), 0);
    EXPECT_EQ(std::memcmp(&mCamera, &m_p->m_mCameraWorld, sizeof mCamera), 0);
    EXPECT_EQ(std::memcmp(&mProjection, &m_p->m_mProjection, sizeof mProjection), 0);
    EXPECT_EQ(std::memcmp(&mViewProjection, &m_p->m_mViewProjection, sizeof mViewProjection), 0);
    EXPECT_EQ(std::memcmp(&mViewProjectionT, &m_p->m_mViewProjectionT, sizeof mViewProjectionT), 0);
    EXPECT_EQ(std::memcmp(&mProjectionT, &m_p->m_mProjectionT, sizeof mProjectionT), 0);
    EXPECT_EQ(m_p->m_ulCameraKind, ulCameraKind);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_NE(m_p->m_ulFlags & 0x20, 0u);

    // The first saved state (ZWRITEENABLE) cannot be read: it is not
    // written back as 0xFFFFFFFF but stays as the pass left it.
    D3D9_fn_rstGetMachine().m_ulFailRenderStateReads = 1;
    // Just one read fails, and the first saved state uses it up. The cull mode is read after it
    // and is still restored.
    SHW_fn_vRenderShadows(m_p);
    // TRUE is the pass's own setting; the value before the call was FALSE.
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
}

TEST_F(SHW_ShadowMaps, SunCascadesRefreshAtTheirRatesAndClearTheirOwnViewports)
{
    MakeTargets(4, false);
    SetLevel(13);
    AddVisual(0);
    LGT_st_Light* pSun = AddLight(LGT_C_ucKindDirectional, LGT_C_uwShadowSun, 0.0f);
    const u16 W = m_p->m_pstShadowDepth->m_uwWidth, H = m_p->m_pstShadowDepth->m_uwHeight;

    // Every byte 1: one clear of the whole target.
    Begin();
    SHW_fn_vRenderShadows(m_p);
    auto a = Clears();
    ASSERT_EQ(a.size(), 1u);
    // Argument 0 is the rectangle count of the clear; 0 means the whole target.
    EXPECT_EQ(a[0].m_aulArguments[0], 0u);

    // Each byte is a cascade's refresh period in frames, and 0 leaves the cascade out. Cascade c
    // is due when (frame + c) is a multiple of its period, which staggers the work.
    std::memcpy(pSun->m_aucCascadeRefresh, "\x01\x02\x03\x00", 4);
    for (u64 ullFrame = 0; ullFrame < 6; ++ullFrame) {
        ENG_fn_pdGetClock()->m_ullFrameCounter = ullFrame;
        Begin();
        SHW_fn_vRenderShadows(m_p);
        a = Clears();
        std::vector<std::pair<DWORD, DWORD>> aCorners;
        for (const auto& st : a) {
            EXPECT_EQ(st.m_aulArguments[0], 1u);  // its own rectangle
            EXPECT_EQ(st.m_stViewport.Width, W / 2u);
            EXPECT_EQ(st.m_stViewport.Height, H / 2u);
            aCorners.push_back({st.m_stViewport.X, st.m_stViewport.Y});
        }
        std::vector<std::pair<DWORD, DWORD>> aExpected = {{0, 0}};
        // Over frames 0 to 5, cascade 1 is due at 1, 3 and 5 and cascade 2 at 1 and 4, so frame 1
        // clears three viewports. Cascade 0 is due each frame, and the clears come in cascade
        // order.
        if ((ullFrame + 1) % 2 == 0)
            aExpected.push_back({W / 2u, 0});
        if ((ullFrame + 2) % 3 == 0)
            aExpected.push_back({0, H / 2u});
        EXPECT_EQ(aCorners, aExpected) << "frame " << ullFrame;
    }
}

TEST_F(SHW_ShadowMaps, TwoCascadesSitSideBySideInATargetTwiceAsWideAsHigh)
{
    MakeTargets(2, false);
    SetLevel(13);
    AddVisual(0);
    LGT_st_Light* pSun = AddLight(LGT_C_ucKindDirectional, LGT_C_uwShadowSun, 0.0f);
    const u16 W = m_p->m_pstShadowDepth->m_uwWidth, H = m_p->m_pstShadowDepth->m_uwHeight;
    // Half the width equals the height, so each of the two cascades gets a square.
    EXPECT_EQ(W, 2 * H);
    // Not every byte 1: each cascade clears its own viewport.
    std::memcpy(pSun->m_aucCascadeRefresh, "\x01\x01\x00\x00", 4);
    Begin();
    SHW_fn_vRenderShadows(m_p);
    const auto a = Clears();
    ASSERT_EQ(a.size(), 2u);
    for (u32 c = 0; c < 2; ++c) {
        const D3DVIEWPORT9& v = a[c].m_stViewport;
        // The product comes before the division: cascade 0 starts at x = 0 and cascade 1 at W / 2,
        // both over the full height.
        EXPECT_EQ(std::vector<DWORD>({v.X, v.Y, v.Width, v.Height}), std::vector<DWORD>({c * W / 2u, 0, W / 2u, H}))
            << c;
    }
}

TEST_F(SHW_ShadowMaps, DepthTextureMapsWriteNoColourAndClearOnlyDepth)
{
    // An adapter that makes depth-stencil textures.
    D3D9_fn_rstGetMachine().m_astFormats.push_back(
        {D3DFMT_D24S8, D3D9_fn_ulTypeBit(D3DRTYPE_TEXTURE), D3DUSAGE_DEPTHSTENCIL});
    // The targets are made after the format is added, since creating a depth texture depends on
    // the adapter offering it.
    MakeTargets(4, true);
    SetLevel(13);
    AddVisual(0);
    AddCaster(AddLight(LGT_C_ucKindSpot, kSpotMap, 5.0f));
    AddCaster(AddLight(LGT_C_ucKindDirectional, LGT_C_uwShadowSun, 0.0f));
    Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    Begin();
    SHW_fn_vRenderShadows(m_p);
    const auto a = Clears();
    // One clear for the spot light's map and one for the sun's. With every refresh byte 1, the
    // sun's cascades share a single clear.
    ASSERT_EQ(a.size(), 2u);
    for (const auto& st : a) {
        EXPECT_EQ(st.m_aulArguments[1], DWORD(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
        EXPECT_EQ(st.m_aulRenderStates[D3DRS_COLORWRITEENABLE], 0u);
        // The log keeps four floats per register, so this is the x of vertex constant c103.
        EXPECT_EQ(st.m_afVertexConstants[103 * 4], 0.0f);
    }
    EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 0xFu);
}

TEST_F(SHW_ShadowMaps, OnlyTheFirstSunWithBothFlagsGetsAMap)
{
    MakeTargets(4, false);
    SetLevel(13);
    AddVisual(0);
    // This sun comes first in the list but lacks part of LGT_C_uwShadowSun, so it is passed over.
    // The third light qualifies too, but comes after pFirst.
    AddLight(LGT_C_ucKindDirectional, LGT_C_uwSun, 0.0f);
    LGT_st_Light* pFirst = AddLight(LGT_C_ucKindDirectional, LGT_C_uwShadowSun, 0.0f);
    AddLight(LGT_C_ucKindDirectional, LGT_C_uwShadowSun, 0.0f);
    SHW_fn_vRenderShadows(m_p);
    EXPECT_EQ(m_p->m_pstShadowLight, pFirst);
}

TEST_F(SHW_ShadowMaps, ShadowModesSelectTheCascadeOfTheOneCascadeSlot)
{
    // Each value names its place: row 7, component 2 holds 72. The twelve rows are three for each
    // of four cascades, so cascade c starts at row 3c with the value 30c.
    for (u32 c = 0; c < 12; ++c)
        for (u32 i = 0; i < 4; ++i)
            m_p->m_amShadowCascadeRows[c][i] = static_cast<f32>(c * 10 + i);
    auto pixelRow = [&](u32 r) {
        std::array<f32, 4> af{};
        Device()->GetPixelShaderConstantF(r, af.data(), 1);
        return af;
    };
    auto vertexRow = [&](u32 r) {
        std::array<f32, 4> af{};
        Device()->GetVertexShaderConstantF(r, af.data(), 1);
        return af;
    };
    // Four cascades at level 13: the slot is c24.
    m_p->m_ulShadowSplitCount = 4;
    SetLevel(13);
    // Indexed by mode: mode 0 selects cascade 3, and modes 1 to 3 select cascades 0 to 2.
    const u32 aulCascade[4] = {3, 0, 1, 2};
    for (u32 ulMode = 0; ulMode < 4; ++ulMode) {
        SHW_fn_vSetShadowMode(ulMode);
        const u32 c = aulCascade[ulMode];
        std::array<f32, 4> a0 = pixelRow(24), a1 = pixelRow(25);
        EXPECT_EQ(a0[0], f32(30 * c)) << ulMode;
        // The offset of half a map moves a cascade to its quarter of the target: mode 2 shifts
        // cascade 1 in x, giving 33.5, and mode 3 shifts cascade 2 in y, giving 73.5.
        EXPECT_EQ(a0[3], f32(30 * c + 3) + (ulMode == 2 ? 0.5f : 0.0f)) << ulMode;
        EXPECT_EQ(a1[3], f32(30 * c + 13) + (ulMode == 3 ? 0.5f : 0.0f)) << ulMode;
        EXPECT_EQ(m_p->m_ucShadowMode, ulMode);
    }
    // Two cascades: only the vertex rows at c91.
    m_p->m_ulShadowSplitCount = 2;
    // Holds what mode 3 uploaded above, to show that the two-cascade path leaves the pixel
    // constants alone.
    const std::array<f32, 4> aBefore = pixelRow(24);
    SHW_fn_vSetShadowMode(2);
    // Mode 2 is cascade 1 again, whose first row is row 3: 30 in x and 33 + 0.5 in w.
    EXPECT_EQ(vertexRow(91)[0], 30.0f);
    EXPECT_EQ(vertexRow(91)[3], 33.5f);
    EXPECT_EQ(pixelRow(24), aBefore);
    // Mode 1 returns to cascade 0, whose first value is 0, so the 30 must have been overwritten.
    SHW_fn_vSetShadowMode(1);
    EXPECT_EQ(vertexRow(91)[0], 0.0f);
}

}  // namespace
