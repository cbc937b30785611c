// The scene pass of a viewport on the headless device: pass flags and
// clears, the render lists and the element lists, the depth pre-pass with
// its occlusion queries, the god-ray sky quad and mask, the object
// transform, and what the pass leaves of the device states.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "scene_fixture.h"

#include <bit>
#include <cmath>

using namespace ren_scene_test;

namespace {

// Runs the renderer's scene pass on a headless device and judges it by three records: the calls
// the device logs while D3D9_fn_vLogDraws is on, the stage and visual calls collected in
// g_astRecorded, and the render states left behind. A test typically adds visuals, sets hooks or
// layers, calls REN_fn_vDrawScene with pass flags and compares the records. Tests that draw
// several times clear g_astRecorded in between, since it accumulates. The depth pre-pass tests
// also follow occlusion queries from the pass into the view slot and on to the collection of their
// results. Some tests call a single step of the pass directly.
class REN_ScenePass : public SceneTest {
protected:
    DWORD State(D3DRENDERSTATETYPE e) { return RenderState(e); }
};

TEST_F(REN_ScenePass, PassFlagsDecideTheClearAndTheDepthStates)
{
    struct Case {
        u32 ulFlags;
        bool bClear;
        DWORD ulZ;  // ZENABLE and ZWRITEENABLE after the pass
    };
    // Without flags nothing is cleared and depth ends up off; with 0x17F the pass clears once,
    // leaves depth test and write on, and runs the shadow and light stages once each.
    for (const Case& c : {Case{0, false, 0}, Case{0x17F, true, 1}}) {
        SCOPED_TRACE(c.ulFlags);
        g_astRecorded.clear();
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vDrawScene(c.ulFlags, 0x00336699);
        D3D9_fn_vLogDraws(Device(), false);
        const auto astClears = Logged(D3D9_eLoggedCall::Clear);
        ASSERT_EQ(astClears.size(), c.bClear ? 1u : 0u);
        if (c.bClear) {
            EXPECT_EQ(astClears[0].m_aulArguments[0], 0u);  // no rectangles
            // D3DCLEAR_TARGET, D3DCLEAR_ZBUFFER and D3DCLEAR_STENCIL together: 1 + 2 + 4.
            EXPECT_EQ(astClears[0].m_aulArguments[1], 7u);
            EXPECT_EQ(astClears[0].m_aulArguments[2], 0x00336699u);
            EXPECT_EQ(astClears[0].m_fDepth, 1.0f);
            EXPECT_EQ(astClears[0].m_aulArguments[3], 0u);
        }
        EXPECT_EQ(State(D3DRS_ZENABLE), c.ulZ);
        EXPECT_EQ(State(D3DRS_ZWRITEENABLE), c.ulZ);
        EXPECT_EQ(Calls("shadows").size(), c.bClear ? 1u : 0u);
        EXPECT_EQ(Calls("light passes").size(), c.bClear ? 1u : 0u);
        // Bit 0x1 marks a pass in progress. It has to be off again at the end, or the next call
        // would be taken for a nested one and draw nothing.
        EXPECT_EQ(m_p->m_ulFlags & 0x1, 0u);
    }
}

TEST_F(REN_ScenePass, TheSceneColourReachesThePixelShaderConstants)
{
    // As id 2055 sets it from 0x80FF40.
    m_p->m_afSceneColour[0] = 0.5f;
    // Each colour byte is divided by 256, not 255: 0x80 gives 0.5, 0xFF gives 255 / 256 and 0x40
    // gives 0.25. All three are exact in a float, so the checks below can compare for equality.
    m_p->m_afSceneColour[1] = 255.0f / 256.0f;
    m_p->m_afSceneColour[2] = 0.25f;
    REN_fn_vDrawScene(0x17F, 0);
    // Filled with a value the pass does not write, so the 0 expected in the fourth component must
    // come from the device.
    f32 af[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    ASSERT_EQ(Device()->GetPixelShaderConstantF(REN_C_ulPixelRegisterSceneColour, af, 1), D3D_OK);
    EXPECT_EQ(af[0], 0.5f);
    EXPECT_EQ(af[1], 255.0f / 256.0f);
    EXPECT_EQ(af[2], 0.25f);
    EXPECT_EQ(af[3], 0.0f);
}

TEST_F(REN_ScenePass, ANestedPassMakesNoDeviceCall)
{
    // Puts the renderer in the state it has in the middle of a pass, so the call below counts as
    // nested.
    m_p->m_ulFlags |= 0x1;
    // 5 is none of Direct3D's depth modes, so a write to this state by the pass would show.
    Device()->SetRenderState(D3DRS_ZENABLE, 5);
    const D3D9_st_DeviceCounters stBefore = D3D9_fn_stGetCounters(Device());
    D3D9_fn_vLogDraws(Device(), true);
    REN_fn_vDrawScene(0x17F, 0);
    D3D9_fn_vLogDraws(Device(), false);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulClears, stBefore.m_ulClears);
    EXPECT_EQ(State(D3DRS_ZENABLE), 5u);
    EXPECT_TRUE(g_astRecorded.empty());
    // The test set the bit by hand, so it takes it off again before the fixture is torn down.
    m_p->m_ulFlags &= ~0x1u;
}

TEST_F(REN_ScenePass, VisualsGoToTheirRenderLists)
{
    // 63504 is the highest weight that still counts as translucent here; the next visual, at
    // 63505, is already opaque.
    GAO_st_Visual* pTranslucent = AddVisual(0, 63504);
    GAO_st_Visual* pOpaque = AddVisual(0, 63505);
    GAO_st_Visual* pScreen = AddVisual(0x400);
    GAO_st_Visual* pSky = AddVisual(0x4);
    GAO_st_Visual* pFlagged = AddVisual(0x400);
    // This visual has the same 0x400 as the screen visual, but the scene byte decides first: it
    // goes to the flagged list and not to list 5.
    pFlagged->m_ucSceneByte = GAO_C_ucSceneFlagged;
    GAO_st_Visual* pCulled = AddVisual(0);
    // Larger than the visible box's 0.5, so the box checks at the end would notice if the culled
    // visual were counted.
    GEO_st_Box stBox = {{-1, -1, -1}, {1, 1, 1}};
    pCulled->m_pstBox = &stBox;
    pCulled->m_uwDisplayFlags = GAO_C_uwDisplayCulled;  // rejected by the frustum test already
    REN_fn_vSortVisibleVisuals(m_p);
    EXPECT_EQ(List(1), std::vector<GAO_st_Visual*>{pOpaque});
    EXPECT_EQ(List(3), std::vector<GAO_st_Visual*>{pTranslucent});
    EXPECT_EQ(List(5), std::vector<GAO_st_Visual*>{pScreen});
    EXPECT_EQ(List(7), std::vector<GAO_st_Visual*>{pSky});
    ASSERT_EQ(m_p->m_FlaggedVisuals.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<GAO_st_Visual*>(&m_p->m_FlaggedVisuals)[0], pFlagged);
    // Nothing in view grew the visible box.
    EXPECT_EQ(m_p->m_stVisibleBox.m_stMin.x, -0.5f);
    EXPECT_EQ(m_p->m_stVisibleBox.m_stMax.z, 0.5f);
}

TEST_F(REN_ScenePass, TranslucentElementsAreDrawnFarthestFirst)
{
    m_p->m_pstCamera->m_stOwnTransform.m[3][0] = 0.0f;  // the camera at the origin
    // The camera's matrix was changed directly; the distances follow it only once the view
    // transforms are computed again.
    REN_fn_vSetViewTransforms(nullptr, m_p);
    // Systems 0 and 1 at 10 and 20 units, blended; a mesh system of the
    // velocity list in a record with bit 3.
    REN_st_EffectElement astNear[2] = {{REN_C_ulEffectKindSystem, 0, nullptr}, {REN_C_ulEffectKindSystem, 0, nullptr}};
    REN_st_EffectElement astMoved[1] = {{REN_C_ulEffectKindSystem, 0, nullptr}};
    // The tag is both an element's identity and its distance along y; 99 picks out the mesh
    // system, which gets no position.
    int aiTag[3] = {10, 20, 99};
    astNear[0].m_pObject = &aiTag[0];
    astNear[1].m_pObject = &aiTag[1];
    astMoved[0].m_pObject = &aiTag[2];
    REN_st_DisplaySubRecord stPlain = {0, 2, astNear, 1};
    REN_st_DisplaySubRecord stShifted = {0x8, 1, astMoved, 1};
    // Describes each element from its tag, so the sort gets its kind, blend mode and position
    // without a real particle system.
    g_fnDescribe = [](const REN_st_EffectElement* e, REN_st_ElementInfo* i) {
        const int iTag = *static_cast<const int*>(e->m_pObject);
        i->m_bPresent = 1;
        if (iTag == 99) {
            i->m_ucDrawingKind = 2;
            i->m_bMeshRecord = 1;
            i->m_ulTemplateFlags = 0x2000000;
            return;
        }
        i->m_ucBlendMode = 1;
        i->m_stPosition = {0.0f, static_cast<f32>(iTag), 0.0f};
    };
    ENG_fn_bArrayPushPointer(&m_p->m_DeferredSubRecords, &stPlain);
    ENG_fn_bArrayPushPointer(&m_p->m_DeferredSubRecords, &stShifted);
    const u32 ulParticleObjects = m_p->m_ParticleObjects.m_ulCount;
    REN_fn_vSortDeferredElements(m_p);
    const ENG_st_Array& a = m_p->m_aElementLists[2];
    ASSERT_EQ(a.m_ulCount, 2u);
    const auto* pst = ENG_fn_pArrayData<REN_st_EffectListEntry>(&a);
    // Blended elements have to be drawn back to front, so the one at 20 units comes before the one
    // at 10, although it was added second.
    EXPECT_EQ(pst[0].m_pstElement, &astNear[1]);  // 20 units
    EXPECT_EQ(pst[1].m_pstElement, &astNear[0]);
    // The moved mesh system has no list of its own: dropped, and the holder
    // list behind the element lists is untouched.
    for (u32 l = 0; l < 5; ++l)
        for (u32 i = 0; i < m_p->m_aElementLists[l].m_ulCount; ++i)
            EXPECT_NE(ENG_fn_pArrayData<REN_st_EffectListEntry>(&m_p->m_aElementLists[l])[i].m_pstElement, &astMoved[0]);
    EXPECT_EQ(m_p->m_ParticleObjects.m_ulCount, ulParticleObjects);
    // The list holds pointers to sub-records on this function's stack, so it is emptied before
    // they go out of scope.
    m_p->m_DeferredSubRecords.m_ulCount = 0;
}

// The depth pre-pass runs with pass flag 0x20 when the blur quality lets it.
class REN_DepthPrepass : public REN_ScenePass {
protected:
    void SetUp() override
    {
        REN_ScenePass::SetUp();
        // The pre-pass runs from blur quality 2 upwards; below that, pass flag 0x20 alone does not
        // start it.
        ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 2;
        // With no latency a query's result is ready as soon as it ends, so a test can collect it
        // straight after the pass.
        D3D9_fn_vSetQueryLatency(Device(), 0);
    }
    REN_st_ViewSlot& Slot() { return m_p->m_astViewSlot[m_p->m_ucViewSlot]; }
};

TEST_F(REN_DepthPrepass, EachDueVisualIsDrawnInsideItsQueryAndRecordedInTheSlot)
{
    // The slot number also picks the visual's occluded bit, here 1 << 3, and the entry of the miss
    // counters.
    m_p->m_ucViewSlot = 3;
    GAO_st_Visual* pSeen = AddVisual(0);
    GAO_st_Visual* pHidden = AddVisual(0);
    for (GAO_st_Visual* v : {pSeen, pHidden})
        v->m_ulViewMask = GAO_C_ulViewMaskQueryDue;
    // The queries answer in the order they ended: 7 pixels, then 2.
    D3D9_fn_vScriptOcclusion(Device(), {{7, 0}, {2, 0}});
    REN_fn_vDrawScene(0x2F, 0);
    const auto astDepth = Calls("visual depth");
    ASSERT_EQ(astDepth.size(), 2u);
    EXPECT_EQ(astDepth[0].ulValue, 6u);
    ASSERT_EQ(Slot().m_Visuals.m_ulCount, 2u);
    ASSERT_EQ(Slot().m_Handles.m_ulCount, 2u);
    const s32* plHandles = ENG_fn_pArrayData<s32>(&Slot().m_Handles);
    // The slot's two arrays run in parallel: entry i of the visuals belongs to handle i, which is
    // how a result finds its visual again.
    EXPECT_EQ(ENG_fn_pArrayData<void*>(&Slot().m_Visuals)[0], pSeen->m_pOcclusionObject);
    EXPECT_EQ(plHandles[0], pSeen->m_lQueryResult);
    EXPECT_NE(plHandles[0], plHandles[1]);
    EXPECT_EQ(pSeen->m_ucQuerySlot, 3);
    // 7 pixels is seen, 2 is occluded.
    pHidden->m_ulViewMask |= 1u << 3;
    // Both visuals start out marked as occluded, so the collection has to clear the bit for the
    // one seen and leave it for the other.
    pSeen->m_ulViewMask |= 1u << 3;
    const s32 lMisses = REN_g_alViewSlotMisses[3];
    EXPECT_EQ(REN_fn_ulCollectOcclusionResults(0), 2u);
    EXPECT_EQ(pSeen->m_ulViewMask & (1u << 3), 0u);
    EXPECT_NE(pHidden->m_ulViewMask & (1u << 3), 0u);
    // The counter goes up by two although one of the two visuals was seen, so it does not count
    // occluded visuals alone.
    EXPECT_EQ(REN_g_alViewSlotMisses[3], lMisses + 2);
}

TEST_F(REN_DepthPrepass, LayersDecideTheDepthDrawsAndCanCancelTheQuery)
{
    m_p->m_ucViewSlot = 2;
    // The limit lies between the first two weights: 760 / 65025 is about 0.01169 and 761 / 65025
    // about 0.01170. The first layer is skipped and the other two are drawn.
    g_astLayers = {{0, 760}, {0, 761}, {0, 65025}};
    GAO_st_Visual* pOpaque = AddVisual(0);
    REN_fn_vDrawScene(0x2F, 0);
    const auto astLayers = Calls("layer depth");
    ASSERT_EQ(astLayers.size(), 2u);  // 760 / 65025 is below 0.0117
    // The recorded value is the layer's index, so 1 and 2 show that layer 0 was the one left out.
    EXPECT_EQ(astLayers[0].ulValue, 1u);
    EXPECT_EQ(astLayers[1].ulValue, 2u);

    // A layer with 0x200000 cancels a due query: no query draw, the slot
    // records the object with handle -1.
    g_astRecorded.clear();
    g_astLayers = {{0x200000, 65025}};
    // Due for a query and still marked as occluded in slot 2. Cancelling must clear both bits,
    // since no result will arrive to clear the second.
    pOpaque->m_ulViewMask = GAO_C_ulViewMaskQueryDue | (1u << 2);
    REN_fn_vDrawScene(0x2F, 0);
    EXPECT_TRUE(Calls("visual depth").empty());
    EXPECT_EQ(pOpaque->m_ulViewMask, 0u);
    EXPECT_EQ(pOpaque->m_lQueryResult, -1);
    ASSERT_EQ(Slot().m_Handles.m_ulCount, 1u);
    // An entry is written even without a query, so that the visuals and handles of the slot stay
    // the same length.
    EXPECT_EQ(ENG_fn_pArrayData<s32>(&Slot().m_Handles)[0], -1);
    EXPECT_EQ(ENG_fn_pArrayData<void*>(&Slot().m_Visuals)[0], pOpaque->m_pOcclusionObject);
}

TEST_F(REN_DepthPrepass, AnEmptyPoolGrowsByFifty)
{
    REN_st_OcclusionPool* pstPool = m_p->m_pstOcclusionPool;
    ASSERT_NE(pstPool, nullptr);
    // Only the free list is emptied; the handles already made stay in the pool, so its growth can
    // be measured.
    pstPool->m_stFree.m_ulCount = 0;
    const u32 ulHandles = pstPool->m_stHandles.m_ulCount;
    AddVisual(0)->m_ulViewMask = GAO_C_ulViewMaskQueryDue;
    REN_fn_vDrawScene(0x2F, 0);
    EXPECT_EQ(pstPool->m_stHandles.m_ulCount, ulHandles + 50);
    // Of the 50 new handles one went to the visual's query at once, which leaves 49 free.
    EXPECT_EQ(pstPool->m_stFree.m_ulCount, 49u);
}

TEST_F(REN_DepthPrepass, TheSceneDepthNeedsLevelTenAndTheDepthFlag)
{
    AddVisual(0);
    g_astLayers = {{0, 65025}};
    REN_g_bUseAltTarget = 1;
    m_pViewport->m_pstBlender->m_stCurrent.m_ulFlags |= 0x40;  // the view asks for the scene depth
    struct Case {
        s32 lLevel;
        u32 ulFlags;
        bool bDrawn;
    };
    // The first case meets both conditions. The second falls short of level ten, and the third
    // leaves out pass flag 0x20.
    for (const Case& c : {Case{13, 0x2F, true}, Case{9, 0x2F, false}, Case{13, 0x0F, false}}) {
        // Joins level and flags into one readable number: 13 and 0x2F give 13047, 9 and 0x2F give
        // 9047.
        SCOPED_TRACE(c.lLevel * 1000 + c.ulFlags);
        g_astRecorded.clear();
        GDRV_g_lPixelShaderLevel = c.lLevel;
        m_p->m_bViewCollected = 1;
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vDrawScene(c.ulFlags, 0);
        D3D9_fn_vLogDraws(Device(), false);
        EXPECT_EQ(Calls("scene depth").size(), c.bDrawn ? 1u : 0u);
        // The target is cleared to white with depth 1.0 and stencil 0.
        u32 ulWhite = 0;
        // The scene itself is cleared with colour 0 here, so a white clear can only be that of the
        // scene depth target.
        for (const auto& st : Logged(D3D9_eLoggedCall::Clear))
            ulWhite += st.m_aulArguments[1] == 7 && st.m_aulArguments[2] == 0xFFFFFFFF && st.m_fDepth == 1.0f;
        EXPECT_EQ(ulWhite, c.bDrawn ? 1u : 0u);
    }
}

TEST_F(REN_ScenePass, TheSkyQuadIsOneStripBeyondTheScreen)
{
    // 3 differs from the values the quad is drawn with, so the final loop can tell a restored
    // state from one that was left changed.
    for (u32 s : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE})
        Device()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), 3);
    D3D9_fn_vLogDraws(Device(), true);
    REN_fn_vDrawStatePass(m_p);
    D3D9_fn_vLogDraws(Device(), false);
    const auto ast = Logged(D3D9_eLoggedCall::DrawPrimitiveUP);
    ASSERT_EQ(ast.size(), 1u);
    EXPECT_EQ(ast[0].m_aulArguments[0], static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
    // Two triangles of a strip share an edge, so the quad takes four vertices, each 40 bytes long.
    EXPECT_EQ(ast[0].m_aulArguments[1], 2u);
    EXPECT_EQ(ast[0].m_aulArguments[2], 40u);
    EXPECT_EQ(ast[0].m_pDeclaration, Driver()->m_ppDeclarations[65]);
    // The log keeps the states as they were at the draw, which the device no longer shows once the
    // pass has put them back.
    EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    for (u32 s : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE})
        EXPECT_EQ(State(static_cast<D3DRENDERSTATETYPE>(s)), 3u) << s;
}

TEST_F(REN_ScenePass, TheGodRayMaskWritesAlphaOnlyAroundTheSkyVisuals)
{
    // A sun whose god-ray point lies straight ahead of the camera.
    LGT_st_Light stSun = {};
    stSun.m_uwFlags = LGT_C_uwShadowSun;
    MTH_st_Matrix stPlacement = {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    stSun.m_pPlacement = &stPlacement;
    REN_st_ViewSettings& stSettings = m_pViewport->m_pstBlender->m_stCurrent;
    stSettings.m_fSunDistance = 1000.0f;
    stSettings.m_fGodRayStrength = 0.5f;
    // Runs at the shadow stage and gives the renderer its shadow light, which the god-ray step
    // later in the same pass reads.
    g_fnOnShadows = [&](REN_st_RendererState* p) {
        p->m_pstShadowLight = &stSun;
        p->m_ulFlags |= 0x20;
    };
    std::vector<DWORD> aulColourWrites;
    // The mask has to be read at the moment of the draw; after the pass only the restored value is
    // left.
    g_fnOnVisualDraw = [&](const char* sz, GAO_st_Visual*) {
        if (std::string(sz) == "rigid visual")
            aulColourWrites.push_back(State(D3DRS_COLORWRITEENABLE));
    };
    AddVisual(0x4);
    REN_g_bUseAltTarget = 1;
    m_p->m_bViewCollected = 1;
    D3D9_fn_vLogDraws(Device(), true);
    REN_fn_vDrawScene(0x17F, 0);
    D3D9_fn_vLogDraws(Device(), false);
    EXPECT_FLOAT_EQ(REN_g_fGodRayIntensity, 0.5f);
    // Once in the opaque stage with colour, once into the alpha mask.
    EXPECT_EQ(aulColourWrites, (std::vector<DWORD>{0xF, 0x8}));
    // Had the mask stayed at alpha only, later draws would write no colour.
    EXPECT_EQ(State(D3DRS_COLORWRITEENABLE), 0xFu);
    // The sky quad was drawn into the mask.
    const auto ast = Logged(D3D9_eLoggedCall::DrawPrimitiveUP);
    ASSERT_FALSE(ast.empty());
    // 0x8 is D3DCOLORWRITEENABLE_ALPHA: the mask goes into the target's alpha and leaves the
    // colours already drawn alone.
    EXPECT_EQ(ast[0].m_aulRenderStates[D3DRS_COLORWRITEENABLE], 0x8u);

    // Below the horizon the sun gives no god rays, and no mask is drawn.
    stPlacement.m[1][1] = 1.0f;
    // The light holds the placement by pointer, so the flipped sign already applies to the next
    // pass. The list is emptied so that it shows that pass alone.
    aulColourWrites.clear();
    REN_fn_vDrawScene(0x17F, 0);
    EXPECT_EQ(REN_g_fGodRayIntensity, 0.0f);
    EXPECT_EQ(aulColourWrites, (std::vector<DWORD>{0xF}));
}

TEST_F(REN_ScenePass, ObjectTransformsOfScreenAndSkyVisuals)
{
    m_p->m_pstCamera->m_stOwnTransform.m[3][0] = 7.0f;
    m_p->m_pstCamera->m_stOwnTransform.m[3][1] = 8.0f;
    m_p->m_pstCamera->m_stOwnTransform.m[3][2] = 9.0f;
    REN_fn_vSetViewTransforms(nullptr, m_p);
    // The 0.5 off the diagonal makes the matrix unsymmetric, so rows and columns mixed up in the
    // shader constants would show.
    MTH_st_Matrix stPlacement = {{{1, 0, 0, 0}, {0, 1, 0.5f, 0}, {0, 0, 1, 0}, {2, 3, 4, 1}}};
    struct Case {
        u32 ulFlags;
        f32 afTranslation[3];
    };
    const f32 fAspect = 640.0f / 480.0f;
    // For a screen visual x becomes 2 * 4/3 * 0.5 = 1.333 and z becomes 4 * 0.5 = 2, while y stays
    // 3. A sky visual takes the camera's position and ignores its own; an ordinary one keeps its
    // placement.
    for (const Case& c : {Case{0x400, {2 * fAspect * 0.5f, 3, 2}}, Case{0x4, {7, 8, 9}}, Case{0, {2, 3, 4}}}) {
        SCOPED_TRACE(c.ulFlags);
        GAO_st_Visual* v = AddVisual(c.ulFlags);
        v->m_pPlacement = &stPlacement;
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vSetObjectTransform(v, 255, m_p);
        // One triangle of three 12-byte positions. It is drawn only because the log captures the
        // vertex constants at a draw.
        const f32 af[9] = {};
        GDRV_fn_vSetVertexDeclaration(REN_C_ulPositionDeclaration);
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, af, 12);
        D3D9_fn_vLogDraws(Device(), false);
        // The world-view is the object's matrix then the view.
        MTH_st_Matrix stBack;
        // Multiplying by the camera's world matrix cancels the view, which leaves the object's own
        // matrix to compare.
        MTH_fn_vMul4x4(&m_p->m_mWorldView, &m_p->m_mCameraWorld, &stBack);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(stBack.m[3][i], c.afTranslation[i], 1e-4f) << i;
        const auto ast = Logged(D3D9_eLoggedCall::DrawPrimitiveUP);
        ASSERT_EQ(ast.size(), 1u);
        // Four floats per register, so this is register 100. It holds the third column of the
        // object's matrix: 0, 0.5, 1 and the z of the translation.
        const f32* pfColumn = &ast[0].m_afVertexConstants[100 * 4];
        EXPECT_FLOAT_EQ(pfColumn[1], 0.5f);  // the z axis's y
        EXPECT_FLOAT_EQ(pfColumn[2], 1.0f);
        EXPECT_NEAR(pfColumn[3], c.afTranslation[2], 1e-4f);
    }
}

TEST_F(REN_ScenePass, TheStatesThePassSavesAreBackAfterAFullPass)
{
    // Everything runs: shadows, depth passes, effects with decals, the mask.
    ENG_al_OptionValues[ENG_eOption_ShadowBlurQuality] = 2;
    PAR_st_DecalBatch astBatches[2] = {{nullptr, nullptr, {3, 3}, 0, 0x2}, {nullptr, nullptr, {6, 6}, 1, 0}};
    // Static because the hook below is a lambda without captures and could not return the address
    // of a local.
    static PAR_st_ImpactManager s_stManager;
    s_stManager = {astBatches, 2, 0, {nullptr, nullptr}, {}, {}};
    void* pData = nullptr;
    s_stManager.m_apstVertexBuffers[0] = REN_fn_pstLockDynamicBuffer(m_p, &pData);
    ASSERT_NE(s_stManager.m_apstVertexBuffers[0], nullptr);
    // The lock was needed only to obtain a buffer; it is ended here because the pass is to draw
    // from that buffer.
    static_cast<IDirect3DVertexBuffer9*>(s_stManager.m_apstVertexBuffers[0]->m_pBuffer)->Unlock();
    REN_st_HigherCalls stCalls;
    stCalls.m_pfnGetImpactManager = [] { return &s_stManager; };
    REN_fn_vSetHigherCalls(&stCalls);
    AddVisual(0)->m_ulViewMask = GAO_C_ulViewMaskQueryDue;
    AddVisual(0x4);
    g_astLayers = {{0, 65025}};
    // The two biases are floats handed over as their bit patterns, since SetRenderState takes
    // every value as a DWORD.
    const std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> astSaved = {
        {D3DRS_STENCILENABLE, 1}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_FOGENABLE, 1},
        {D3DRS_DEPTHBIAS, std::bit_cast<DWORD>(0.25f)}, {D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<DWORD>(0.5f)},
        {D3DRS_ALPHATESTENABLE, 1}};
    for (const auto& [e, ul] : astSaved)
        Device()->SetRenderState(e, ul);
    m_p->m_bViewCollected = 1;
    REN_g_bUseAltTarget = 1;
    // The device's counters keep running, while the renderer's cover the last pass, so the
    // difference is what has to match.
    const D3D9_st_DeviceCounters stBefore = D3D9_fn_stGetCounters(Device());
    REN_fn_vDrawScene(0x17F, 0);
    // What the renderer counted is what reached the device.
    const D3D9_st_DeviceCounters stAfter = D3D9_fn_stGetCounters(Device());
    EXPECT_EQ(REN_g_stLastPassCounters.m_ulDraws, stAfter.m_ulDraws - stBefore.m_ulDraws);
    EXPECT_EQ(REN_g_stLastPassCounters.m_ullPrimitives, stAfter.m_ullPrimitives - stBefore.m_ullPrimitives);
    // Without this check a pass that drew nothing would satisfy the two comparisons above with
    // zeros.
    EXPECT_GT(REN_g_stLastPassCounters.m_ulDraws, 0u);
    for (const auto& [e, ul] : astSaved)
        EXPECT_EQ(State(e), ul) << e;
    EXPECT_EQ(State(D3DRS_BLENDOP), static_cast<DWORD>(D3DBLENDOP_ADD));
    // Whatever the pass pushes on a state stack it has to pop; an entry left behind would restore
    // an outdated value later.
    for (u32 s = 0; s < GDRV_C_ulStateStackCount; ++s)
        EXPECT_EQ(Driver()->m_astStateStacks[s].m_ulCount, 0u) << s;
}

}  // namespace

namespace {

// A visual that keeps per-element alpha weights its material layers by its
// elements' entries; without the flag every layer is at full weight.
TEST(REN_VisualLayers, ElementAlphaEntriesWeightTheLayersOfTheirElement)
{
    MAT_st_Layer astLayers[2] = {};
    astLayers[0].m_ulFlags = SHC_C_ulW0Tc1Animation;
    MAT_st_Material stMaterial{};
    stMaterial.m_pstLayers = astLayers;
    stMaterial.m_ucLayerCount = 2;
    // Both elements share this material, so two elements with two layers each give the four
    // entries expected below.
    MAT_st_Material* apMaterials[1] = {&stMaterial};
    GDRV_st_GeometryElement astElements[2] = {};
    for (GDRV_st_GeometryElement& st : astElements) {
        st.m_ucMaterialCount = 1;
        st.m_ppstMaterials = apMaterials;
    }
    GDRV_st_Geometry stGeometry{};
    stGeometry.m_ucElementCount = 2;
    stGeometry.m_ucRecordCount = 2;
    stGeometry.m_ucLodCount = 1;
    stGeometry.m_astElements = astElements;
    // The third values are the weights, chosen well below the full 255 * 255 = 65025 so that the
    // two sources cannot be confused.
    GAO_st_ElementColour astColours[2] = {{255, 255, 700}, {255, 255, 800}};
    GAO_st_MatrixPalette stPalette{};
    stPalette.m_ucElementCount = 2;
    stPalette.m_pstElementColours = astColours;
    GAO_st_Visual stVisual{};
    stVisual.m_pGeometry = &stGeometry;
    stVisual.m_pstPalette = &stPalette;

    struct Case {
        u32 ulFlags;
        u16 auwWeights[4];
    };
    // With flag 0x10 both layers of element 0 take 700 and both of element 1 take 800, so the
    // answer is ordered by element first and by layer second.
    for (const Case& c : {Case{0, {65025, 65025, 65025, 65025}}, Case{0x10, {700, 700, 800, 800}}}) {
        stVisual.m_ulFlags = c.ulFlags;
        REN_st_VisualLayer ast[8];
        ASSERT_EQ(REN_fn_ulGetVisualLayers(&stVisual, ast, 8), 4u);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(ast[i].m_uwWeight, c.auwWeights[i]) << c.ulFlags << " " << i;
            // Even entries are layer 0 of their element, whose animation flag is reported as
            // 0x200000; layer 1 has no flags.
            EXPECT_EQ(ast[i].m_ulFlags, i % 2 ? 0u : 0x200000u);
        }
    }
    // The caller's room bounds the answer.
    REN_st_VisualLayer ast[3];
    // Four layers exist but the array holds three, so the count returned is what was written and
    // not what would be needed.
    EXPECT_EQ(REN_fn_ulGetVisualLayers(&stVisual, ast, 3), 3u);
    EXPECT_EQ(REN_fn_ulGetVisualLayers(nullptr, ast, 3), 0u);
}

}  // namespace
