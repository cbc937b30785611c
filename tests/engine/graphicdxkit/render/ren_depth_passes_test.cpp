// Depth, occlusion and caster draws of visuals, read from the draw log.
#include "depth_fixture.h"
#include "engine/graphicdxkit/render/ren_depth_passes.h"

namespace {

using namespace ren_scene_test;

class REN_DepthPasses : public DepthPassTest {};


TEST_F(REN_DepthPasses, FadeDecidesTheOcclusionPrePassButNotTheDepthPass)
{
    // Measured against 65025 as full, a fade of 63504 is about 0.98. That small loss is already
    // enough to keep the visual out of the pre-pass.
    GAO_st_Visual* v = MakeVisual({{0, D3DCULL_CCW}}, 63504);
    Begin();
    REN_fn_vDrawVisualDepth(m_p, v, REN_C_ulDepthPrepass);
    EXPECT_TRUE(Draws().empty());
    Begin();
    REN_fn_vDrawVisualDepth(m_p, v, REN_C_ulDepthBeforeBlend);
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(REN_DepthPasses, FaintElementsAreLeftOutOfThePrePassAndTheQueryOnly)
{
    GAO_st_Visual* v = MakeVisual({{0, D3DCULL_CCW}});
    // The flag and the element matrices come first, because the element colours changed below live
    // in the palette that the two assertions check for.
    GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualPalette);
    GAO_fn_vInitElementMatrices(v);
    ASSERT_NE(v->m_pstPalette, nullptr);
    ASSERT_NE(v->m_pstPalette->m_pstElementColours, nullptr);
    v->m_pstPalette->m_pstElementColours[0].m_uwProduct = 700;
    // The same faint element goes through three kinds of draw. The pre-pass and the query leave it
    // out, while the depth pass before blending still draws it.
    for (const auto& [ulKind, ulDraws] : {std::pair{REN_C_ulDepthPrepass, 0u}, std::pair{REN_C_ulDepthOcclusion, 0u},
                                          std::pair{REN_C_ulDepthBeforeBlend, 1u}}) {
        Begin();
        REN_fn_vDrawVisualDepth(m_p, v, ulKind);
        EXPECT_EQ(Draws().size(), ulDraws) << "kind " << ulKind;
    }
    GAO_fn_vSetVisualFlags(v, v->m_ulFlags & ~GAO_C_ulVisualPalette);
}

TEST_F(REN_DepthPasses, PlainSubMeshesMergeUntilTheCullModeChanges)
{
    // Each sub-mesh has 9 vertices, 9 indices and 3 triangles, so the three merged make one draw
    // of 27 vertices and 9 primitives.
    GAO_st_Visual* pSame = MakeVisual({{0, D3DCULL_CCW}, {0, D3DCULL_CCW}, {0, D3DCULL_CCW}});
    Begin();
    REN_fn_vDrawVisualDepth(m_p, pSame, REN_C_ulDepthBeforeBlend);
    auto a = Draws();
    ASSERT_EQ(a.size(), 1u);
    // (type, base vertex, minimum index, vertices, start index, primitives)
    EXPECT_EQ(std::vector<DWORD>(a[0].m_aulArguments, a[0].m_aulArguments + 6),
              (std::vector<DWORD>{D3DPT_TRIANGLELIST, 0, 0, 27, 0, 9}));
    EXPECT_EQ(a[0].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));

    // The middle one differs in cull mode, so it ends the first run and starts its own. The outer
    // two agree with each other but are not joined across it.
    GAO_st_Visual* pMixed = MakeVisual({{0, D3DCULL_CCW}, {0, D3DCULL_CW}, {0, D3DCULL_CCW}});
    Begin();
    REN_fn_vDrawVisualDepth(m_p, pMixed, REN_C_ulDepthBeforeBlend);
    a = Draws();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_CW));
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
}

TEST_F(REN_DepthPasses, BlendedSubMeshesCountWithoutDepthInTheQueryAndSplitThePrePass)
{
    GAO_st_Visual* v = MakeVisual({{MAT_C_ucBlended, D3DCULL_CCW}, {MAT_C_ucBlended, D3DCULL_CCW}, {0, D3DCULL_CCW}});
    Begin();
    REN_fn_vDrawVisualDepth(m_p, v, REN_C_ulDepthOcclusion);
    auto a = Draws();
    ASSERT_EQ(a.size(), 2u);
    // The two blended sub-meshes merge into one draw of 2 * 3 = 6 triangles. They are drawn with
    // depth writes off, and the opaque one after them turns the writes on again.
    EXPECT_EQ(a[0].m_aulArguments[5], 6u);
    EXPECT_EQ(a[0].m_aulRenderStates[D3DRS_ZWRITEENABLE], DWORD(FALSE));
    EXPECT_EQ(a[1].m_aulRenderStates[D3DRS_ZWRITEENABLE], DWORD(TRUE));

    // The skipped sub-mesh owns indices 9 to 17. A single draw from 0 to 26 would include it, so
    // the opaque ones on either side need a draw each.
    GAO_st_Visual* w = MakeVisual({{0, D3DCULL_CCW}, {MAT_C_ucBlended, D3DCULL_CCW}, {0, D3DCULL_CCW}});
    Begin();
    REN_fn_vDrawVisualDepth(m_p, w, REN_C_ulDepthPrepass);
    a = Draws();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].m_aulArguments[4], 0u);   // the first opaque one
    EXPECT_EQ(a[1].m_aulArguments[4], 18u);  // the last; the blended one is not drawn
    EXPECT_EQ(a[1].m_aulArguments[5], 3u);
}

TEST_F(REN_DepthPasses, ANonResidentMeshDropsTheQueryOfTheCurrentSlotOnly)
{
    GAO_st_Visual* v = MakeVisual({{0, D3DCULL_CCW}});
    v->m_pGeometry->m_astElements[0].m_pstMesh->m_ulFlags |= GDRV_C_ulMeshSurface;
    m_p->m_ucViewSlot = 2;
    // Slot 2 has bit 0x4 and slot 3 has bit 0x8. Dropping the query clears the due flag and the
    // current slot's bit, leaves 0x8 standing and sets the result to -1.
    v->m_ulViewMask = GAO_C_ulViewMaskQueryDue | 0x4 | 0x8;
    v->m_lQueryResult = 7;
    Begin();
    REN_fn_vDrawVisualDepth(m_p, v, REN_C_ulDepthOcclusion);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(v->m_ulViewMask, 0x8u);
    EXPECT_EQ(v->m_lQueryResult, -1);
}

TEST_F(REN_DepthPasses, SkinnedAlphaTestedReferenceScalesWithTheVisualsFade)
{
    // The reference is divided by the fade's share, 32512 / 65025 or about one half. 100 becomes
    // 200, and 200 would become 400 and is held at 255, the largest reference.
    for (const auto& [ulRef, ulExpected] : {std::pair{100u, 200u}, std::pair{200u, 255u}}) {
        GAO_st_Visual* v = MakeVisual({{MAT_C_ucAlternativeDepth, D3DCULL_CCW, ulRef}}, 32512);
        MakeSkinned(v);
        Begin();
        REN_fn_vDrawVisualDepth(m_p, v, REN_C_ulDepthBeforeBlend);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << ulRef;
        EXPECT_EQ(a[0].m_aulRenderStates[D3DRS_ALPHATESTENABLE], DWORD(TRUE));
        EXPECT_EQ(a[0].m_aulRenderStates[D3DRS_ALPHAFUNC], DWORD(D3DCMP_GREATEREQUAL));
        EXPECT_EQ(a[0].m_aulRenderStates[D3DRS_ALPHAREF], ulExpected);
        EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    }
}

TEST_F(REN_DepthPasses, CastersLeaveOutNoShadowMaterialsAndBlendedOnesOnFloatMaps)
{
    // The fourth value governs the caster draw. With 4 the sub-mesh is left out, and with
    // D3DCULL_CW it replaces the material's own counter-clockwise mode.
    GAO_st_Visual* v =
        MakeVisual({{0, D3DCULL_CCW, 0, 4}, {0, D3DCULL_CCW, 0, D3DCULL_CW}, {MAT_C_ucBlended, D3DCULL_CCW}});
    // Zero selects float maps, on which a blended sub-mesh casts nothing; on depth maps it would
    // be drawn.
    m_p->m_bShadowDepthTexture = 0;
    Begin();
    REN_fn_vDrawCaster(m_p, v, REN_C_ulCasterPerspective);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].m_aulArguments[4], 9u);  // only the middle sub-mesh
    EXPECT_EQ(a[0].m_aulRenderStates[D3DRS_CULLMODE], DWORD(D3DCULL_CW));
}

}  // namespace
