// What the build hands the renderer: the decal pass draws each group once,
// from the buffer the last build wrote, with the group's textures and the
// decal shaders the manager compiled (every variant).
#include "engine/effects/env_decal_manager.h"

#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "tests/engine/graphicdxkit/render/scene_fixture.h"
#include "tests/common/full_count_cases.h"

namespace {

using ren_scene_test::SceneTest;

// Type and Decal fill the manager, the test builds the geometry, and Draw runs the pass and
// returns the draw calls the device logged.
class ENV_DecalPass : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        for (TEX_st_Texture*& t : m_apTextures) {
            t = TEX_fn_pstCreateFilledTexture(4, 4, 4, 0);
            ASSERT_NE(t, nullptr);
            // This count is the test's own hold, given back by the release in TearDown.
            t->m_uwRefCount = 1;
        }
        m = ENV_fn_pstCreateDecalManager();
        ASSERT_NE(m, nullptr);
        REN_st_HigherCalls stCalls;
        // The renderer reaches the decal manager through this call; it is set before any pass is
        // drawn.
        stCalls.m_pfnGetImpactManager = &PAR_fn_pstGetImpactManager;
        REN_fn_vSetHigherCalls(&stCalls);
        GAO_fn_vInitVisual(&m_stVisual);
        m_stVisual.m_ucVisibilityCountdown = 255;
        m_stVisual.m_uwFadedAlpha = 65025;
    }
    // Users go before what they use: the decal manager, then the materials, their textures, and
    // last the texture manager and id table.
    void TearDown() override
    {
        ENV_fn_vFreeDecalManager(m);
        for (MAT_st_Material* p : m_apMaterials)
            MAT_fn_lReleaseMaterial(p);
        for (TEX_st_Texture* t : m_apTextures)
            TEX_fn_vReleaseTexture(t);
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        SceneTest::TearDown();
    }
    // Each texture becomes one layer, in the order given, and the returned number is what Decal
    // takes. The material is remembered so that TearDown can release it.
    s32 Type(std::vector<TEX_st_Texture*> layers, u8 bAdditive)
    {
        MAT_st_Material* p = MAT_fn_pstCreateMaterial(u32(layers.size()));
        for (u32 i = 0; i < layers.size(); ++i)
            MAT_fn_cSetLayerTexture(layers[i], &p->m_pstLayers[i], 0, 0, 0, 0, 1);
        m_apMaterials.push_back(p);
        return ENV_fn_lRegisterDecalType(m, p, 1.0f, 0.0f, 10.0f, 1.0f, bAdditive);
    }
    // All the vertices sit at the origin. The tests look at counts, buffers and state in the
    // logged calls, so the shape on screen doesn't matter.
    void Decal(s32 lType, s32 lShape)
    {
        const s32 r = ENV_fn_lAllocDecalRow(m, &m_stVisual, lType, 1, 0);
        ENV_st_DecalQuad* q = ENV_fn_pstAllocDecalQuad(m, r, lShape);
        for (ENV_st_DecalVertex& v : q->m_astVertices)
            v = ENV_st_DecalVertex{{0, 0, 0}, 0x00FF0000u, 0, 0, {0, 0, 1}, {1, 0, 0}};
    }
    std::vector<D3D9_st_LoggedCall> Draw(u8 bAdditiveOnly)
    {
        // Logging covers the decal pass alone, so calls made by the build or the setup don't
        // appear in the result.
        D3D9_fn_vLogDraws(Device(), true);
        REN_fn_vDrawDecals(m_p, bAdditiveOnly);
        D3D9_fn_vLogDraws(Device(), false);
        return Logged(D3D9_eLoggedCall::DrawPrimitive);
    }

    static const IDirect3DVertexShader9* VertexShader(const GDRV_st_Shader* p)
    {
        // A missing shader gives null, so a comparison fails instead of crashing.
        return p ? static_cast<const IDirect3DVertexShader9*>(p->m_pShader) : nullptr;
    }
    static const IDirect3DPixelShader9* PixelShader(const GDRV_st_Shader* p)
    {
        return p ? static_cast<const IDirect3DPixelShader9*>(p->m_pShader) : nullptr;
    }

    ENV_st_DecalManager* m = nullptr;
    TEX_st_Texture* m_apTextures[3] = {};
    std::vector<MAT_st_Material*> m_apMaterials;
    GAO_st_Visual m_stVisual;
};

TEST_F(ENV_DecalPass, EachGroupDrawsOnceFromTheBufferJustWritten)
{
    // Every variant compiled: two vertex shaders, four pixel shaders (the
    // fog variants share them).
    for (GDRV_st_Shader* pst : m->m_stView.m_apstVertexShaders)
        EXPECT_NE(pst, nullptr);
    // The indices are normal map, fog and additive, in that order: the mapped additive type drawn
    // without fog uses [1][0][1] below.
    for (auto& aFog : m->m_stView.m_apstPixelShaders)
        for (auto& aAdd : aFog)
            for (GDRV_st_Shader* pst : aAdd)
                EXPECT_NE(pst, nullptr);

    const s32 lPlain = Type({m_apTextures[0]}, 0);
    const s32 lMapped = Type({m_apTextures[1], m_apTextures[2]}, 1);
    // The plain decals are placed on either side of the mapped one, so a single draw for both
    // shows that the build gathers decals by type.
    Decal(lPlain, ENV_C_lDecalQuad);
    Decal(lMapped, ENV_C_lDecalTriangle);
    Decal(lPlain, ENV_C_lDecalQuad);
    // Two frames, so that both buffers are written and drawn from once.
    for (u32 frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        ENV_fn_vBuildDecalGeometry(1.0f / 60);
        // Read after the build, which switches buffers: 0 in the first frame, 1 in the second.
        const u32 ulParity = m->m_stView.m_ucParity;
        EXPECT_EQ(ulParity, frame) << "the builds alternate between the buffers";
        const std::vector<D3D9_st_LoggedCall> ast = Draw(0);
        ASSERT_EQ(ast.size(), 2u);
        // For DrawPrimitive, argument 1 is the start vertex and argument 2 the triangle count. Two
        // quads make 4 triangles, or 12 vertices, so the mapped group starts at vertex 12 and
        // draws its 1 triangle.
        EXPECT_EQ(ast[0].m_aulArguments[2], 4u) << "two quads of the first group";
        EXPECT_EQ(ast[1].m_aulArguments[1], 12u);
        EXPECT_EQ(ast[1].m_aulArguments[2], 1u);
        EXPECT_EQ(ast[0].m_astStreams[0].m_pBuffer,
                  static_cast<const IDirect3DVertexBuffer9*>(m->m_apstBuffers[ulParity]->m_pBuffer));
        EXPECT_EQ(ast[0].m_apTextures[0], m_apTextures[0]->m_pTexture);
        EXPECT_EQ(ast[1].m_apTextures[1], m_apTextures[2]->m_pTexture) << "the normal map";
        EXPECT_EQ(ast[0].m_pVertexShader, VertexShader(m->m_stView.m_apstVertexShaders[0]));
        EXPECT_EQ(ast[1].m_pVertexShader, VertexShader(m->m_stView.m_apstVertexShaders[1]));
        EXPECT_EQ(ast[1].m_pPixelShader, PixelShader(m->m_stView.m_apstPixelShaders[1][0][1]));
    }
    // No build in between: the plain group is skipped, yet the additive one still starts at vertex
    // 12 of the same buffer.
    const std::vector<D3D9_st_LoggedCall> ast = Draw(1);
    ASSERT_EQ(ast.size(), 1u) << "additive groups only";
    EXPECT_EQ(ast[0].m_aulArguments[1], 12u);
}

// A fog variant shares its twin only while the twin's count has room: one
// past it the variant goes without the twin, and the twin's other holders
// (here the cache and those the test stands for) keep it.
TEST_F(ENV_DecalPass, AFogVariantDoesWithoutATwinWhoseCountIsFull)
{
    SHC_cl_ShaderCache* poCache = SHC_fn_pstCreateCache(nullptr);
    ASSERT_NE(poCache, nullptr);
    ENV_fn_vCompileDecalShaders(m);  // the variants come from the cache now
    PAR_st_ImpactManager& v = m->m_stView;
    GDRV_st_Shader* pstTwin = v.m_apstPixelShaders[0][0][0];
    ASSERT_NE(pstTwin, nullptr);
    // The cache still holds the twin after this, so the pointer stays valid and uwCached is the
    // count to return to after each case.
    ENV_fn_vReleaseDecalShaders(m);
    const u16 uwCached = pstTwin->m_uwRefCount;
    ASSERT_GT(uwCached, 0);
    kova_test::CheckFullCount("the fogless twin", [&](u16 uwStart) {
        // If uwStart is 65535, the twin's own request fills the u16 count and the fog slot must
        // stay without it; one lower, there is room for the fog variant to share.
        pstTwin->m_uwRefCount = u16(uwStart - 1);  // the twin's own request makes it uwStart
        ENV_fn_vCompileDecalShaders(m);
        EXPECT_EQ(v.m_apstPixelShaders[0][0][0], pstTwin);
        // A reference to the manager's slot, so clearing it below also keeps the later release
        // from giving the same hold back twice.
        GDRV_st_Shader*& pstFog = v.m_apstPixelShaders[0][1][0];
        kova_test::Seen st{pstTwin, pstFog == pstTwin ? pstTwin : nullptr, pstTwin->m_uwRefCount, 0};
        GDRV_fn_vReleaseShader(pstFog);
        pstFog = nullptr;
        st.m_uwAfter = pstTwin->m_uwRefCount;
        ENV_fn_vReleaseDecalShaders(m);
        // Undoes the forged count only after the manager's holds are gone; otherwise closing the
        // cache would work from a wrong count.
        pstTwin->m_uwRefCount = uwCached;
        return st;
    });
    SHC_fn_vCloseCache(poCache);
}

}  // namespace
