// The shader constants the depth, caster and scene-depth draws of a visual
// hand over, read from the draw log: the tile register of tiled visuals, the
// per-object parameter blocks of display-entry materials, the alpha scale of
// alpha-tested scene-depth sub-meshes and the morph targets of skinned
// visuals.
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"

#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/render/ren_depth_passes.h"
#include "engine/graphicdxkit/render/ren_draw_setup.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/world/gao_display_table.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"

#include <bit>
#include <cstdlib>
#include <memory>

using namespace ren_object_test;

namespace {

class REN_DepthConstants : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        REN_ObjectDrawTest::SetUp();
        m_p->m_apstDefaultMaterial[0] = Material(0);
        m_pSavedWorld = WOR_g_CurrentWorld;
        WOR_g_CurrentWorld = m_pWorld.get();
    }
    void TearDown() override
    {
        GAO_fn_vFreeDisplayTable(&m_pWorld->m_stObjectDisplay);
        WOR_g_CurrentWorld = m_pSavedWorld;
        m_p->m_apstDefaultMaterial[0] = nullptr;
        REN_ObjectDrawTest::TearDown();
    }
    // A one-element visual whose single sub-mesh has the material.
    GAO_st_Visual* Object(MAT_st_Material* pstMaterial, u32 ulVisualFlags = 0)
    {
        return Visual(Geometry(1, 1, 1, pstMaterial), ulVisualFlags);
    }
    GAO_st_DisplayEntry* Entry(GAO_st_Visual* v)
    {
        m_pWorld->m_stObjectDisplay.m_bActive = 1;
        GAO_st_DisplayEntry* pst = GAO_fn_pstAddDisplayEntry(&m_pWorld->m_stObjectDisplay, v);
        EXPECT_NE(pst, nullptr);
        return pst;
    }

    std::unique_ptr<WOR_st_World> m_pWorld = std::make_unique<WOR_st_World>();
    WOR_st_World* m_pSavedWorld = nullptr;
};

TEST_F(REN_DepthConstants, ATiledVisualsDepthCarriesItsTileSetsRowCount)
{
    ASSERT_GE(GDRV_g_lVertexShaderLevel, 3);
    const u32 ulTile = static_cast<u32>(GDRV_g_alVertexConstantMap[13]);
    TileSet(5);  // 16 tiles in rows of 4, factor 2
    GAO_st_Visual* v = Object(Material(0), GAO_C_ulVisualFlag80);
    struct Case {
        u8 ucSet;
        std::vector<f32> afTile;
    };
    const Case kCases[] = {{7, {-9, -9, -9, -9}}, {5, {8, 0, 0, 0}}};
    for (const Case& c : kCases) {
        m_pWorld->m_ucTileSet = c.ucSet;
        const f32 afMarker[4] = {-9, -9, -9, -9};
        Device()->SetVertexShaderConstantF(ulTile, afMarker, 1);
        ClearLog();
        REN_fn_vDrawVisualDepth(m_p, v, REN_C_ulDepthBeforeBlend);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << int(c.ucSet);
        EXPECT_EQ(a[0].m_aulArguments[0], DWORD(D3DPT_TRIANGLESTRIP));
        EXPECT_EQ(VS(a[0], ulTile), c.afTile) << int(c.ucSet);
    }
}

// Materials whose flag word names a per-object parameter kind hand their
// block (or the draw time) over in the depth pass, with the small depth bias
// of such draws; the caster draws them without that bias. The visual runs on
// real time, so the draw time differs from the shader time the blocks carry.
TEST_F(REN_DepthConstants, DisplayEntryMaterialsHandTheirParametersToTheReducedDraws)
{
    ASSERT_GE(GDRV_g_lVertexShaderLevel, 3);
    const u32 ulBlock = static_cast<u32>(GDRV_g_alVertexConstantMap[10]);
    m_p->m_fShaderTime = 4.0f;
    m_p->m_fRealTime = 7.0f;
    struct Case {
        const char* szWhat;
        u32 ulFlagWord;
        bool bCaster;
        std::vector<f32> afFirst;  // the block's first register, empty: no block
        DWORD ulBias;
    };
    const DWORD ulEntryBias = std::bit_cast<DWORD>(0.00001f);
    const Case kCases[] = {
        {"depth, block A", MAT_C_ulParamBlockA, false, {4, -100, 3, 1}, ulEntryBias},
        {"depth, block B", MAT_C_ulParamBlockB, false, {4, 100, 5, 1}, ulEntryBias},
        {"depth, draw time", MAT_C_ulParamDrawTime, false, {}, ulEntryBias},
        {"caster, block B", MAT_C_ulParamBlockB, true, {4, 100, 5, 1}, 0},
        {"caster, draw time", MAT_C_ulParamDrawTime, true, {}, 0},
    };
    for (const Case& c : kCases) {
        MAT_st_Material* m = Material(MAT_C_ucAlternativeDepth, c.ulFlagWord);
        GAO_st_Visual* v = Object(m);
        v->m_uwDrawFlags |= GAO_C_uwDrawRealTime;
        GAO_st_DisplayEntry* e = Entry(v);
        ASSERT_NE(e, nullptr);
        e->m_bMirrored = 1;
        e->m_afValues[7] = 3.0f;
        e->m_afValues[4] = 5.0f;
        m_p->m_bShadowDepthTexture = c.bCaster ? 1 : 0;
        const f32 afMarker[4] = {-9, -9, -9, -9};
        Device()->SetVertexShaderConstantF(ulBlock, afMarker, 1);
        Device()->SetRenderState(D3DRS_DEPTHBIAS, 0);
        ClearLog();
        if (c.bCaster)
            REN_fn_vDrawCaster(m_p, v, REN_C_ulCasterPerspective);
        else
            REN_fn_vDrawVisualDepth(m_p, v, REN_C_ulDepthBeforeBlend);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << c.szWhat;
        EXPECT_EQ(VS(a[0], ulBlock), c.afFirst.empty() ? std::vector<f32>(afMarker, afMarker + 4) : c.afFirst)
            << c.szWhat;
        EXPECT_EQ(State(a[0], D3DRS_DEPTHBIAS), c.ulBias) << c.szWhat;
        EXPECT_EQ(RenderState(D3DRS_DEPTHBIAS), 0u) << c.szWhat;
        if (c.ulFlagWord == MAT_C_ulParamDrawTime) {
            EXPECT_EQ(m->m_afParams[10], 7.0f) << c.szWhat;
        }
    }
    m_p->m_bShadowDepthTexture = 0;
}

// Alpha-tested caster sub-meshes whose graph material needs the full
// material draw with the caster's alpha-tested shader: consecutive ones
// share one preparation. A sub-mesh drawn with another shader in between
// makes the next one prepare it again; one passed over (blended, on float
// maps) binds nothing and leaves the run whole.
TEST_F(REN_DepthConstants, ARunOfAlphaTestedCasterSubMeshesSetsItsShaderOnce)
{
    // Not the default graph, which the other materials draw through.
    SHD_st_GraphMaterial* pstGraph = m_p->m_apstGraphMaterial[MAT_C_ulGraphSecondDefault];
    ASSERT_NE(pstGraph, nullptr);
    pstGraph->m_ulVersion |= SHD_C_ulVersionSinusUV;
    MAT_st_Material* pAlpha = Material(MAT_C_ucAlternativeDepth);
    Graph(pAlpha, MAT_C_ulGraphSecondDefault);
    MAT_st_Material* pBlended = Material(MAT_C_ucBlended);
    MAT_st_Material* pPlain = Material(0);
    struct Case {
        const char* szWhat;
        MAT_st_Material* pstMiddle;
        bool bDepthTexture;
        u32 ulDraws;
        bool bOneRun;
    };
    const Case kCases[] = {
        {"depth maps, three alpha-tested", pAlpha, true, 3, true},
        {"depth maps, a blended one between", pBlended, true, 3, false},
        {"depth maps, a plain one between", pPlain, true, 3, false},
        {"float maps, three alpha-tested", pAlpha, false, 3, true},
        {"float maps, a blended one between", pBlended, false, 2, true},
        {"float maps, a plain one between", pPlain, false, 3, false},
    };
    for (const Case& c : kCases) {
        m_p->m_bShadowDepthTexture = c.bDepthTexture ? 1 : 0;
        GDRV_st_Geometry* g = Geometry(1, 1, 3, pAlpha);
        SetMaterial(Record(g, 0), 1, c.pstMiddle);
        GAO_st_Visual* v = Visual(g);
        ClearLog();
        REN_fn_vDrawCaster(m_p, v, REN_C_ulCasterParallel);
        const auto a = Draws();
        ASSERT_EQ(a.size(), c.ulDraws) << c.szWhat;
        const D3D9_st_LoggedCall& stFirst = a.front();
        const D3D9_st_LoggedCall& stLast = a.back();
        if (c.bOneRun) {
            for (const D3D9_st_LoggedCall& st : a)
                EXPECT_EQ(st.m_ulShaderBinds, stFirst.m_ulShaderBinds) << c.szWhat;
        } else {
            EXPECT_GT(a[1].m_ulShaderBinds, stFirst.m_ulShaderBinds) << c.szWhat;
            EXPECT_GT(stLast.m_ulShaderBinds, a[1].m_ulShaderBinds) << c.szWhat;
        }
        // Either way both alpha-tested ends draw with the same shaders.
        EXPECT_EQ(stLast.m_pVertexShader, stFirst.m_pVertexShader) << c.szWhat;
        EXPECT_EQ(stLast.m_pPixelShader, stFirst.m_pPixelShader) << c.szWhat;
    }
    m_p->m_bShadowDepthTexture = 0;
}

TEST_F(REN_DepthConstants, AnAlphaTestedSceneDepthSubMeshScalesItsReferenceByTheVisualsAlpha)
{
    const s32 lRegister = GDRV_g_alPixelConstantMapB[38];
    ASSERT_GE(lRegister, 0);
    MAT_st_Material* m = Material(MAT_C_ucAlternativeDepth);
    Graph(m);
    AlphaRef(m, 102);
    GAO_st_Visual* v = Object(m);
    v->m_uwFadedAlpha = 32512;
    REN_fn_vDrawElementSceneDepth(m_p, v, 0);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(State(a[0], D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    EXPECT_EQ(State(a[0], D3DRS_ALPHAREF), 102u);
    const std::vector<f32> af = PS(a[0], static_cast<u32>(lRegister));
    EXPECT_FLOAT_EQ(af[0], 0.4f);
    EXPECT_FLOAT_EQ(af[1], 32512.0f / 65025.0f);
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
}

// A skinned visual's depth draws each element with its own morph set: the
// element that has one blends its targets, the other none.
TEST_F(REN_DepthConstants, SkinnedDepthBindsEachElementsMorphSet)
{
    GDRV_st_Geometry* g = Geometry(2, 1, 1, Material(0));
    GAO_st_Visual* v = Visual(g);
    MorphSet(v, 1, 2);
    GDRV_st_Mesh* pMorphed = Record(g, 1)->m_pstMesh;
    pMorphed->m_pstMorphs = GDRV_fn_pstCreateMorphStreams(3, 4);
    ASSERT_NE(pMorphed->m_pstMorphs, nullptr);
    for (u32 k = 0; k < 3; ++k)
        pMorphed->m_pstMorphs->m_astStreams[k] = {k, k * 4 * 12};
    GAO_fn_vSetBoneMatrixCount(v, 2);
    ASSERT_NE(v->m_pstPalette->m_pstBoneMatrices, nullptr);
    const s32 lFlags = REN_fn_lVertexRegister(REN_eVertexRegister_MorphFlags);
    ASSERT_GE(lFlags, 0);
    for (const u32 ulKind : {REN_C_ulDepthBeforeBlend, REN_C_ulDepthOcclusion}) {
        ClearLog();
        REN_fn_vDrawVisualDepthSkinned(v, m_p, ulKind);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 2u) << ulKind;
        EXPECT_EQ(VS(a[0], static_cast<u32>(lFlags)), (std::vector<f32>{0, 0, 0, 0})) << ulKind;
        EXPECT_EQ(VS(a[1], static_cast<u32>(lFlags)), (std::vector<f32>{1, 1, 0, 0})) << ulKind;
        // The second element's targets are on the streams after the mesh's.
        EXPECT_NE(a[1].m_astStreams[1].m_pBuffer, nullptr) << ulKind;
    }
}

}  // namespace
