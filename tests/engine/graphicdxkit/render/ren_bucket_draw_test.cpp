// Bucket entries drawn through the real material code, read back from the
// headless device's draw log: forced blending, material pairs, shadow-light
// set-ups, shells, the depth pre-pass of buckets 7 and 8, the outline mask
// and the device state each path leaves.
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"

#include "engine/graphicdxkit/render/ren_draw_lights.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"

using namespace ren_object_test;

namespace {

// The recorders in SetUp are lambdas without captures, as plain function pointers require, so what
// they count has to live outside the fixture. SetUp resets both.
u32 g_ulSunSetUps = 0;
std::vector<const MTH_st_Matrix*> g_apLightSetUps;

// Queues bucket entries the way the renderer does and draws them with the real material code. The
// shadow set-ups alone are replaced by recorders, so tests can count them without rendering a
// shadow map.
class REN_BucketDraw : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        REN_ObjectDrawTest::SetUp();
        g_ulSunSetUps = 0;
        g_apLightSetUps.clear();
        // Static, so that the address handed to the renderer stays valid after SetUp returns.
        static constexpr REN_st_ShadowSetUps kRecorders = {
            [](REN_st_RendererState*) { ++g_ulSunSetUps; },
            [](REN_st_RendererState*, TEX_st_Texture*, const MTH_st_Matrix* pstRows) {
                // Keeps the pointer and not the matrix, because its place in the renderer's array
                // tells which map slot was used.
                g_apLightSetUps.push_back(pstRows);
            },
        };
        REN_fn_vSetShadowSetUps(&kRecorders);
        m_p->m_fObjectAlpha = 1.0f;
    }
    void TearDown() override
    {
        REN_fn_vSetShadowSetUps(nullptr);
        REN_fn_vSetObjectDrawSeam(nullptr);
        // One test turns bit 0x8 on and leaves it on, so the shadow pass bits are cleared here
        // before the base fixture finishes.
        m_p->m_ulFlags &= ~0x28u;
        REN_ObjectDrawTest::TearDown();
    }
    // A visual of one element whose mesh has ulSubMeshes sub-meshes of the material.
    GAO_st_Visual* Object(MAT_st_Material* pstMaterial, u32 ulSubMeshes = 1)
    {
        return Visual(Geometry(1, 1, ulSubMeshes, pstMaterial));
    }
    // Appends sub-mesh s of the visual's element 0 to a bucket.
    void Entry(u32 ulBucket, GAO_st_Visual* v, f32 fAlpha, LGT_st_Light* pLight = nullptr, u32 s = 0)
    {
        // The append takes element, record, sub-mesh, morph set and time from the renderer's draw
        // cursor, so these must be set before the call. A sub-mesh is two triangles, so sub-mesh 1
        // starts at index 6.
        m_p->m_ucElement = 0;
        m_p->m_ucElementLod = 0;
        m_p->m_ucSubMesh = static_cast<u8>(s);
        m_p->m_ucMorphSet = 255;
        m_p->m_fDrawTime = 0.0f;
        REN_fn_vAppendBucketEntry(ulBucket, m_p, v, fAlpha, 6 * s, 2, pLight);
    }
    // A local shadow light in map slot 0 that the visual lists.
    LGT_st_Light* ShadowLight(GAO_st_Visual* v, u8 ucSlot = 0)
    {
        LGT_st_Light* pLight = Light();
        pLight->m_ucShadowSlot = ucSlot;
        // The setter takes the whole flag word, so the old flags are passed along with the new
        // one. A second light on the same visual finds the flag already set.
        if (!(v->m_ulFlags & GAO_C_ulVisualLitByDynamicLights))
            GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualLitByDynamicLights);
        GAO_fn_vAddLightToVisual(v, pLight, nullptr);
        return pLight;
    }
    static f32 DrawAlpha(const D3D9_st_LoggedCall& c)
    {
        // The second float of the object constant is the alpha the draw was given.
        return VS(c, static_cast<u32>(REN_fn_lVertexRegister(REN_eVertexRegister_ObjectConstant)))[1];
    }
    bool StacksEmpty() const
    {
        // True when each state pushed on the driver's stacks has been popped again.
        for (const GDRV_st_StateStack& st : GDRV_g_poDriver->m_astStateStacks)
            if (st.m_ulCount)
                return false;
        return true;
    }
};

TEST_F(REN_BucketDraw, AnEmptyBucketDrawsNothingAndChangesNoState)
{
    const std::vector<DWORD> aBefore = RenderStates();
    for (u32 b = 0; b < REN_C_ulBuckets; ++b)
        REN_fn_vDrawSortedBuckets(m_p, b);
    REN_fn_vDrawOutlineMask(m_p);
    // Checks the whole log and not just the draws, so any other logged call on an empty bucket
    // would fail the test too.
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(RenderStates(), aBefore);
}

TEST_F(REN_BucketDraw, BucketsThreeAndFourAreCollectedButNeverDrawn)
{
    GAO_st_Visual* v = Object(Material(MAT_C_ucBlended, 0, 1, SHC_C_ulW0IntelFloor));
    GAO_st_Visual* w = Object(Material(MAT_C_ucBlended, 0, 1, SHC_C_ulW0IntelWall));
    Entry(REN_C_ulBucketLayer1000, v, 1.0f);
    Entry(REN_C_ulBucketLayer800, w, 1.0f);
    // Both places that draw buckets are run. The entries are still queued afterwards, which shows
    // that neither of them took the two layer buckets up.
    REN_fn_vDrawMainBuckets(m_p);
    REN_fn_vDrawRenderContext(m_p);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(Bucket(REN_C_ulBucketLayer1000).size(), 1u);
    EXPECT_EQ(Bucket(REN_C_ulBucketLayer800).size(), 1u);
}

TEST_F(REN_BucketDraw, TheSceneVectorReachesTheShadersOfEveryEntry)
{
    m_p->m_stSceneVector = {1.5f, -2.0f, 8.0f};
    GAO_st_Visual* v = Object(Material(MAT_C_ucBlended));
    Entry(REN_C_ulBucketMain, v, 0.5f);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketMain);
    const auto astDraws = Draws();
    ASSERT_EQ(astDraws.size(), 1u);
    // The vector has three components; the fourth float of the register must arrive as 0.
    EXPECT_EQ(VS(astDraws[0], REN_C_ulVertexRegisterSceneVector, 1), (std::vector<f32>{1.5f, -2.0f, 8.0f, 0.0f}));
}

TEST_F(REN_BucketDraw, BucketZeroKeepsItsEntriesAndTheOthersEmpty)
{
    GAO_st_Visual* v = Object(Material(MAT_C_ucBlended));
    for (u32 b : {REN_C_ulBucketMain, REN_C_ulBucketOverlay, REN_C_ulBucketLate})
        Entry(b, v, 0.5f);
    for (u32 b : {REN_C_ulBucketMain, REN_C_ulBucketOverlay, REN_C_ulBucketLate})
        REN_fn_vDrawSortedBuckets(m_p, b);
    EXPECT_EQ(Draws().size(), 3u);
    // Drawing the main bucket leaves its entries in place, while the overlay and late buckets are
    // emptied by their own draw. Other tests here rely on the late bucket being empty before they
    // refill it.
    EXPECT_EQ(Bucket(REN_C_ulBucketMain).size(), 1u);
    EXPECT_TRUE(Bucket(REN_C_ulBucketOverlay).empty());
    EXPECT_TRUE(Bucket(REN_C_ulBucketLate).empty());
}

TEST_F(REN_BucketDraw, ANegativeAlphaForcesStandardBlendingAndIsKeptPositive)
{
    // An additive material: SRCALPHA / ONE unless blending is forced.
    MAT_st_Material* pstMaterial = Material(MAT_C_ucBlended | MAT_C_ucBlendAdd);
    Graph(pstMaterial);
    GAO_st_Visual* v = Object(pstMaterial);
    Entry(REN_C_ulBucketMain, v, 0.75f);
    // The sign is a request and the magnitude is the alpha: -0.5 means alpha 0.5 with standard
    // blending, whatever the material says.
    Entry(REN_C_ulBucketMain, v, -0.5f);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketMain);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(State(a[0], D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_FLOAT_EQ(DrawAlpha(a[0]), 0.75f);
    EXPECT_EQ(State(a[1], D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(State(a[1], D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(State(a[1], D3DRS_ALPHABLENDENABLE), TRUE);
    EXPECT_FLOAT_EQ(DrawAlpha(a[1]), 0.5f);
    // The sign is removed in the stored entry as well. The main bucket keeps its entries, so the
    // change can still be seen after the draw.
    EXPECT_FLOAT_EQ(Bucket(REN_C_ulBucketMain)[1].m_fAlpha, 0.5f);
}

TEST_F(REN_BucketDraw, APairDrawsBothMaterialsAddedAtTheirShares)
{
    MAT_st_Material* pFirst = Material(MAT_C_ucBlended);
    MAT_st_Material* pSecond = Material(MAT_C_ucBlended);
    GAO_st_Visual* v = Object(pFirst);
    // The weight 64 out of 255 is the second material's share, about 0.251.
    Partner(Record(v->m_pGeometry, 0), 0, pSecond, 64);
    Entry(REN_C_ulBucketLate, v, 0.8f);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 2u);
    const f32 fWeight = 64 / 255.0f;
    // The first draw gets 0.749 * 0.8 = 0.599 and the second 0.251 * 0.8 = 0.201. Both are added
    // to the target, so together they make up the entry's 0.8.
    EXPECT_NEAR(DrawAlpha(a[0]), (1 - fWeight) * 0.8f, 1e-5f);
    EXPECT_NEAR(DrawAlpha(a[1]), fWeight * 0.8f, 1e-5f);
    for (const auto& c : a) {
        EXPECT_EQ(State(c, D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(State(c, D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    }
}

TEST_F(REN_BucketDraw, AShadowLightPassBlendsAddedAndSetsEachLightUpOnce)
{
    GAO_st_Visual* v = Object(Material(MAT_C_ucBlended), 2);
    LGT_st_Light* pLight = ShadowLight(v, 2);
    // Slot 15 stands for a light that was given no shadow map.
    LGT_st_Light* pNoMap = ShadowLight(v, 15);
    Entry(REN_C_ulBucketLate, v, 1.0f, pLight, 0);
    Entry(REN_C_ulBucketLate, v, 1.0f, pLight, 1);
    Entry(REN_C_ulBucketLate, v, 1.0f, pNoMap, 0);  // no map: not drawn
    // Marks the renderer as being inside a shadow-light pass; the check on 0x28 below expects this
    // bit back and 0x20 off.
    m_p->m_ulFlags |= 0x8;
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 2u);
    for (const auto& c : a) {
        EXPECT_EQ(State(c, D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(State(c, D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    }
    // Two entries in a row share the light, so its map is bound once, and the light without a map
    // causes no set-up at all.
    ASSERT_EQ(g_apLightSetUps.size(), 1u);
    // The rows are picked by the light's slot, here 2.
    EXPECT_EQ(g_apLightSetUps[0], &m_p->m_amLocalShadowTexT[2]);
    EXPECT_EQ(g_ulSunSetUps, 0u);
    // The pass's own light and flags come back.
    EXPECT_EQ(m_p->m_ulFlags & 0x28, 0x8u);
    EXPECT_EQ(m_p->m_pstShadowLight, nullptr);

    // Only the entry without a map: nothing drawn, the pass's pair stays.
    ClearLog();
    // The first draw emptied the late bucket, so this entry is alone in it.
    Entry(REN_C_ulBucketLate, v, 1.0f, pNoMap, 0);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
}

TEST_F(REN_BucketDraw, TheSunIsSetUpOnceForARunOfItsEntries)
{
    GAO_st_Visual* v = Object(Material(MAT_C_ucBlended), 2);
    LGT_st_Light* pSun = Light(LGT_C_ucKindDirectional, LGT_C_uwEnabled | LGT_C_uwSun);
    // The sun is not added to the visual's light list, and both entries are drawn all the same.
    Entry(REN_C_ulBucketLate, v, 1.0f, pSun, 0);
    Entry(REN_C_ulBucketLate, v, 1.0f, pSun, 1);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
    EXPECT_EQ(Draws().size(), 2u);
    // The sun goes through its own recorder, which receives no texture and no matrix, and the
    // second entry reuses the first one's set-up.
    EXPECT_EQ(g_ulSunSetUps, 1u);
    EXPECT_TRUE(g_apLightSetUps.empty());
}

TEST_F(REN_BucketDraw, AShellMaterialDrawsItsShellPasses)
{
    struct Case {
        f32 fFade;
        size_t nPasses;
    };
    // Near and a positive fade distance: two passes; no fade: every shell.
    for (const Case c : {Case{10.0f, 2}, Case{0.0f, 8}}) {
        MAT_st_Material* pstMaterial = Material(0, MAT_C_ulSecondSetting);
        Graph(pstMaterial);
        Shells(pstMaterial, 8, 0.05f, c.fFade);
        GAO_st_Visual* v = Object(pstMaterial);
        ClearLog();
        Entry(REN_C_ulBucketLate, v, 1.0f);
        REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
        const auto a = Draws();
        ASSERT_EQ(a.size(), c.nPasses) << c.fFade;
        // The outermost shell first, with its halved reference in the alpha scale.
        const f32 fOuter = static_cast<f32>((static_cast<u32>(c.nPasses - 1) * 255 / 9) >> 1) / 255.0f;
        EXPECT_NEAR(PS(a[0], static_cast<u32>(GDRV_g_alPixelConstantMapB[38]))[0], fOuter, 1e-6f);
        // The innermost shell comes last and has a reference of 0.
        EXPECT_EQ(PS(a.back(), static_cast<u32>(GDRV_g_alPixelConstantMapB[38]))[0], 0.0f);
        EXPECT_TRUE(v->m_ulFlags & GAO_C_ulVisual200);
    }
}

TEST_F(REN_BucketDraw, ThePrepassBucketsFillDepthOncePerObject)
{
    for (u32 ulBucket : {REN_C_ulBucketPrepassOpaque, REN_C_ulBucketPrepassBlended}) {
        GAO_st_Visual* v = Object(Material(0), 2);
        GAO_st_Visual* w = Object(Material(0));
        Entry(ulBucket, v, 0.5f, nullptr, 0);
        Entry(ulBucket, v, 0.5f, nullptr, 1);
        Entry(ulBucket, w, 0.5f);
        ClearLog();
        REN_fn_vDrawSortedBuckets(m_p, ulBucket);
        // Writes each draw as a letter, D for depth alone (no colour writes) and C for colour. The
        // two sub-meshes of v are both filled before either is coloured, giving DDCC, and w
        // follows with its own DC. Filling one sub-mesh at a time would give DCDCDC.
        std::string s;
        for (const auto& c : Draws())
            s += State(c, D3DRS_COLORWRITEENABLE) == 0 ? 'D' : 'C';
        EXPECT_EQ(s, "DDCCDC") << ulBucket;
    }
}

TEST_F(REN_BucketDraw, TheOutlineMaskDrawsTwoStencilPassesAndKeepsItsEntries)
{
    GAO_st_Visual* v = Object(Material(0));
    v->m_ucStencil = GAO_C_ucStencilOutlined;
    // The outline append reads the same cursor as the other buckets, but takes its material as an
    // argument.
    m_p->m_ucElement = m_p->m_ucElementLod = m_p->m_ucSubMesh = 0;
    m_p->m_ucMorphSet = 255;
    REN_fn_vAppendOutlineEntry(m_p, v, Record(v->m_pGeometry, 0)->m_ppstMaterials[0], 0, 2);
    const std::vector<DWORD> aBefore = RenderStates();
    REN_fn_vDrawOutlineMask(m_p);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 2u);
    for (u32 p = 0; p < 2; ++p) {
        EXPECT_EQ(State(a[p], D3DRS_COLORWRITEENABLE), 0u);
        EXPECT_EQ(State(a[p], D3DRS_STENCILENABLE), TRUE);
        EXPECT_EQ(State(a[p], D3DRS_STENCILFUNC), DWORD(D3DCMP_ALWAYS));
        EXPECT_EQ(State(a[p], D3DRS_STENCILPASS), DWORD(REN_C_ulStencilOpReplace));
        // The test passes everywhere and replaces, so the second pass writes 0 over whatever it
        // covers. The value 1 is left just where the first pass, with 0.003 in the constant,
        // reaches beyond it.
        EXPECT_EQ(State(a[p], D3DRS_STENCILREF), p == 0 ? 1u : 0u);
        EXPECT_EQ(VS(a[p], 117), (std::vector<f32>{0.0f, p == 0 ? 0.003f : 0.0f, 0.0f, 1.0f}));
    }
    EXPECT_EQ(Bucket(REN_C_ulBucketOutline).size(), 1u);
    EXPECT_TRUE(StacksEmpty());
    const std::vector<DWORD> aAfter = RenderStates();
    for (D3DRENDERSTATETYPE e : {D3DRS_STENCILENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ZWRITEENABLE})
        EXPECT_EQ(aAfter[e], aBefore[e]) << e;
    // Compared with all four channels and not with the earlier state: the mask is put to 15 at the
    // end.
    EXPECT_EQ(aAfter[D3DRS_COLORWRITEENABLE], 15u);
}

TEST_F(REN_BucketDraw, EveryPathGivesBackWhatItPushedEvenWhenALayerFails)
{
    // Drawn through the standard shaders, which are taken away: no layer
    // can be set up.
    m_p->m_stGraph.m_bDefaultGraph = 0;
    SHC_fn_vReleaseStandardShaders();
    MAT_st_Material* pstMaterial = Material(MAT_C_ucBlended | MAT_C_ucAlternativeDepth, 0, 2);
    GAO_st_Visual* v = Object(pstMaterial);
    // Neither value is what a draw path would leave by chance: alpha testing on, and a colour mask
    // of 7 without alpha. Finding both again afterwards shows they were restored.
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    Entry(REN_C_ulBucketLate, v, 1.0f);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
    // The pre-pass bucket takes a different path with pushes of its own, so it has to fail cleanly
    // as well.
    Entry(REN_C_ulBucketPrepassOpaque, v, 1.0f);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketPrepassOpaque);
    EXPECT_TRUE(Draws().empty());
    EXPECT_TRUE(StacksEmpty());
    // What the bucket pushed comes back; the blending it set for the
    // bucket stays (the pushes of each layer restored it).
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 7u);
    EXPECT_EQ(RenderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(RenderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(RenderState(D3DRS_BLENDOP), DWORD(D3DBLENDOP_ADD));
    // Created again so that later draws find the standard shaders. The checks above are all
    // EXPECTs, so this line is reached even when one fails.
    SHC_fn_vCreateStandardShaders();
}

TEST_F(REN_BucketDraw, AFadedVisualFillsItsDepthOnceAFrame)
{
    // Static because the replacement call is a lambda without captures; cleared by hand since it
    // outlives the test body.
    static std::vector<std::pair<GAO_st_Visual*, u32>> s_aCalls;
    s_aCalls.clear();
    // Starts from the calls in use and replaces one of them, so the others keep working.
    REN_st_ScenePassCalls stCalls = REN_g_stScenePassCalls;
    stCalls.m_pfnDrawVisualDepth = [](REN_st_RendererState*, GAO_st_Visual* v, u32 m) { s_aCalls.push_back({v, m}); };
    REN_fn_vSetScenePassCalls(&stCalls);
    GAO_st_Visual* v = Object(Material(MAT_C_ucBlended), 2);
    v->m_ucBaseAlpha = 128;
    Entry(REN_C_ulBucketLate, v, 0.5f, nullptr, 0);
    Entry(REN_C_ulBucketLate, v, 0.5f, nullptr, 1);
    REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
    // Comes before the ASSERT, which could leave the function while the renderer still had the
    // recorder installed.
    REN_fn_vSetScenePassCalls(nullptr);
    ASSERT_EQ(s_aCalls.size(), 1u);
    EXPECT_EQ(s_aCalls[0], std::make_pair(v, 4u));
    // The flag set on the visual records that its depth is filled, and two entries of the same
    // visual led to a single call.
    EXPECT_TRUE(v->m_uwDrawFlags & GAO_C_uwDrawDepthFilled);
    EXPECT_EQ(Draws().size(), 2u);
}

// The keys an entry's element brings (bone palette or element matrix, the
// colour stream, fog, the alpha scale) compile for both kinds of material.
TEST_F(REN_BucketDraw, EntriesWithPalettesStreamsAndFogDrawThroughBothKindsOfShader)
{
    alignas(GDRV_st_BonePalette) static u8 s_aucBones[4] = {1, 2, 0, 1};
    ENV_st_Environment* pstEnvironment = m_p->m_pstEnvironment;
    ASSERT_NE(pstEnvironment, nullptr);
    // The environment is changed in place, so its flags are kept here and written back after the
    // loop.
    const u32 ulEnvironmentFlags = pstEnvironment->m_ulFlags;
    pstEnvironment->m_ulFlags |= 0x8;
    // The first turn draws through the default shader graph, the second through the standard
    // shaders.
    for (u8 bGraph : {1, 0}) {
        m_p->m_stGraph.m_bDefaultGraph = bGraph;
        MAT_st_Material* pstTested = Material(MAT_C_ucBlended | MAT_C_ucAlternativeDepth);
        AlphaRef(pstTested, 64);
        GAO_st_Visual* v = Object(pstTested, 2);
        GAO_fn_vSetVisualFlags(v, v->m_ulFlags | GAO_C_ulVisualFog | GAO_C_ulVisualElementStreams |
                                      GAO_C_ulVisualPalette | GAO_C_ulVisualLitByDynamicLights);
        // The two sub-meshes need different matrices: the first has no bone list and uses the
        // element matrix, the second reads the two bones.
        GAO_fn_vInitElementMatrices(v);
        GAO_fn_vSetBoneMatrixCount(v, 2);
        GDRV_st_Buffer* pstStream = nullptr;
        GDRV_fn_vCreateVertexBuffer(4 * 4, &pstStream);
        ASSERT_NE(pstStream, nullptr);
        GAO_fn_vSetElementStream(0, v, pstStream);
        GDRV_st_Mesh* pstMesh = Record(v->m_pGeometry, 0)->m_pstMesh;
        pstMesh->m_astSubMeshes[1].m_pstPalette = reinterpret_cast<GDRV_st_BonePalette*>(s_aucBones);
        Entry(REN_C_ulBucketLate, v, 0.5f, nullptr, 0);
        Entry(REN_C_ulBucketLate, v, 0.5f, nullptr, 1);
        ClearLog();
        REN_fn_vDrawSortedBuckets(m_p, REN_C_ulBucketLate);
        pstMesh->m_astSubMeshes[1].m_pstPalette = nullptr;
        const auto a = Draws();
        ASSERT_EQ(a.size(), 2u) << int(bGraph);
        EXPECT_EQ(State(a[0], D3DRS_FOGENABLE), DWORD(TRUE));
        EXPECT_NE(a[0].m_astStreams[1].m_pBuffer, nullptr);  // the element's colours
        EXPECT_NE(a[1].m_pVertexShader, a[0].m_pVertexShader) << int(bGraph);  // palette, not element matrix
    }
    pstEnvironment->m_ulFlags = ulEnvironmentFlags;
}

}  // namespace
