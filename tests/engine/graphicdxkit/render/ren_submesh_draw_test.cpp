// The immediate draw of one sub-mesh read back from the headless device's
// draw log: deferral of blended sub-meshes, material pairs, shells, the
// per-object parameter blocks, tile constants and the second pass with its
// overrides, through the real material code and shaders.
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"

#include "engine/graphicdxkit/render/ren_text_mesh.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"

#include <functional>
#include <memory>

using namespace ren_object_test;

namespace {

// Draws one sub-mesh at a time. A test makes a material, wraps it with Object, calls Draw and then
// reads the logged calls, the buckets or the device state. The log and the buckets keep what
// earlier draws left in them, so a test that loops over cases empties them itself between rows.
class REN_SubMeshDraw : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines after it write through m_p.
        REN_ObjectDrawTest::SetUp();
        m_p->m_ucElement = 0;
        m_p->m_ucElementLod = 0;
        m_p->m_ucSubMesh = 0;
        m_p->m_ucMorphSet = 255;
        m_p->m_fObjectAlpha = 1.0f;
        // A draw alpha of 1 leaves a material's weight unscaled. The pair test sets 0.8 instead
        // and finds its weight multiplied by it.
        REN_fn_vSetDrawAlpha(m_p, 1.0f);
    }
    void TearDown() override
    {
        // The seam and the two override pointers are global and outlive the test. Left set, a
        // fixed pass count or an override material would change the draws of the next test, so
        // they are cleared here, which also covers a body that an assertion ended early.
        REN_fn_vSetObjectDrawSeam(nullptr);
        REN_g_pstParticleOverrideMaterial = nullptr;
        REN_g_pstParticleOverrideGraph = nullptr;
        REN_ObjectDrawTest::TearDown();
    }
    // One element, one sub-mesh of the material, drawn as the element path
    // draws it: streams bound, then the sub-mesh.
    GAO_st_Visual* Object(MAT_st_Material* pstMaterial, u32 ulVisualFlags = 0)
    {
        // Each call replaces m_pGeometry, while a visual made earlier keeps its own pointer. Draw
        // therefore goes through v->m_pGeometry and not through the member.
        m_pGeometry = Geometry(1, 1, 1, pstMaterial);
        return Visual(m_pGeometry, ulVisualFlags);
    }
    void Draw(GAO_st_Visual* v, u8 bReplay = 0, u8 bSecond = 0, const REN_st_DrawContext* pstRequest = nullptr,
              u32 ulSubMesh = 0, REN_st_LayerReuse* pstReuse = nullptr)
    {
        // Element 0 is the one drawn. ulSubMesh indexes its sub-mesh array directly, so it must
        // stay below the number of sub-meshes the geometry was built with.
        const GDRV_st_GeometryElement* pstRecord = Record(v->m_pGeometry, 0);
        const GDRV_st_Mesh* pstMesh = pstRecord->m_pstMesh;
        Driver()->vSetStreamSource(0, pstMesh->m_pstVertexBuffer, 0, pstMesh->m_ucStride);
        Driver()->vSetIndices(pstMesh->m_pstIndexBuffer);
        REN_st_DrawContext st{};
        // Without a request the context is all zero: no pass flags and no seed words, so a blended
        // sub-mesh is deferred. A given request is copied, and the draw works on the copy.
        if (pstRequest)
            st = *pstRequest;
        REN_fn_vDrawSubMesh(&st, m_p, &pstMesh->m_astSubMeshes[ulSubMesh], pstMesh, pstRecord, v, bReplay, bSecond,
                            pstReuse);
    }
    GDRV_st_Geometry* m_pGeometry = nullptr;
};

TEST_F(REN_SubMeshDraw, AnOpaqueSubMeshDrawsOnceThroughGraphOrStandardShaders)
{
    // Both values of the default graph flag must give the same single draw; a new visual is made
    // for each.
    for (u8 bDefaultGraph : {1, 0}) {
        m_p->m_stGraph.m_bDefaultGraph = bDefaultGraph;
        GAO_st_Visual* v = Object(Material(0));
        // The log accumulates, so without this the second round would count two draws.
        ClearLog();
        Draw(v);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << int(bDefaultGraph);
        EXPECT_NE(a[0].m_pVertexShader, nullptr);
        EXPECT_NE(a[0].m_pPixelShader, nullptr);
        // The logged arguments follow DrawIndexedPrimitive: 0 is the primitive type, 3 the vertex
        // count, 4 the start index and 5 the primitive count.
        EXPECT_EQ(a[0].m_aulArguments[4], 0u);  // start index
        EXPECT_EQ(a[0].m_aulArguments[5], 2u);  // primitives
    }
    // The standard path took its shaders from the standard tables.
    EXPECT_GT(SHC_fn_pstGetVSTable()->m_uwCount, 0u);
    // An opaque sub-mesh is drawn at once, so neither round may have left an entry in a bucket.
    for (u32 b = 0; b < REN_C_ulBuckets; ++b)
        EXPECT_TRUE(Bucket(b).empty()) << b;
}

TEST_F(REN_SubMeshDraw, ABlendedSubMeshIsDeferredUnlessItMustDrawNow)
{
    // One way of calling for a blended sub-mesh and what must come of it. A row expects one draw,
    // one deferral or neither, but not both: a sub-mesh drawn and also deferred would be blended
    // twice.
    struct Case {
        u8 bReplay;
        u8 bSecond;
        u8 ucFlags;  // request flag byte
        u32 ulWord2;
        size_t nDraws;
        size_t nDeferred;
    };
    const Case kCases[] = {
        {0, 0, 0, 0, 0, 1},                             // deferred
        {1, 0, 0, 0, 0, 0},                             // foreground replay: nothing
        {0, 1, 0, 0, 0, 0},                             // second pass: nothing
        {0, 0, REN_C_ucRequestDrawNow, 0, 1, 0},        // request bit 0: drawn now
        {0, 0, 0, REN_C_ulKey2DrawNow, 1, 0},           // key word 2 bit 11: drawn now
    };
    for (const Case& c : kCases) {
        GAO_st_Visual* v = Object(Material(MAT_C_ucBlended));
        // Row 0 leaves an entry in the main bucket. Unless the count is reset, row 1, which
        // expects none, would still find it.
        m_p->m_aBuckets[REN_C_ulBucketMain].m_ulCount = 0;
        ClearLog();
        REN_st_DrawContext st{};
        st.m_ucPassFlags = c.ucFlags;
        // Word 2 of the seed carries the draw-now bit of the sort key, a second way to ask for
        // what the flag byte asks for.
        st.m_aulSeed[2] = c.ulWord2;
        Draw(v, c.bReplay, c.bSecond, &st);
        // The row number is printed by pointer difference, which works only because the loop takes
        // c by reference into kCases.
        EXPECT_EQ(Draws().size(), c.nDraws) << &c - kCases;
        EXPECT_EQ(Bucket(REN_C_ulBucketMain).size(), c.nDeferred) << &c - kCases;
    }
}

TEST_F(REN_SubMeshDraw, ADeferredSubMeshGoesToTheBucketOfItsKind)
{
    // Each of the first five rows sets a single property: a layer flag, a record flag or a visual
    // flag. The last sets none and lands in the main bucket.
    struct Case {
        u32 ulLayerFlags;
        u8 ucRecordFlags;
        u32 ulVisualFlags;
        u32 ulBucket;
        bool bLight;
    };
    const Case kCases[] = {
        {SHC_C_ulW0IntelFloor, 0, 0, REN_C_ulBucketLayer1000, false},
        {SHC_C_ulW0IntelWall, 0, 0, REN_C_ulBucketLayer800, false},
        {0, 0x10, 0, REN_C_ulBucketPrepassBlended, true},
        {0, 0, 0x4, REN_C_ulBucketSky, false},
        {0, 0, 0x8000000, REN_C_ulBucketLate, true},
        {0, 0, 0, REN_C_ulBucketMain, true},
    };
    LGT_st_Light* pLight = Light();
    // The light is set for all rows, so a null light in an entry comes from the kind of bucket and
    // not from a missing light. The two layer buckets and the sky bucket take none.
    m_p->m_pstShadowLight = pLight;
    // The entry must carry this alpha with it, since the object's value may have changed by the
    // time the bucket is drawn.
    m_p->m_fObjectAlpha = 0.5f;
    for (const Case& c : kCases) {
        GAO_st_Visual* v = Object(Material(MAT_C_ucBlended, 0, 1, c.ulLayerFlags), c.ulVisualFlags);
        Record(v->m_pGeometry, 0)->m_ucFlags = c.ucRecordFlags;
        v->m_ucStencil = 0x2;  // marks switched on, then off again
        Draw(v);
        const auto a = Bucket(c.ulBucket);
        ASSERT_EQ(a.size(), 1u) << &c - kCases;
        EXPECT_EQ(a[0].m_pstVisual, v);
        EXPECT_EQ(a[0].m_pstLight, c.bLight ? pLight : nullptr) << &c - kCases;
        EXPECT_FLOAT_EQ(a[0].m_fAlpha, 0.5f);
        EXPECT_EQ(a[0].m_uwPrimitiveCount, 2u);
        // The stencil byte is not zero, yet the sub-mesh is only stored. The marks must be off
        // again on this path too, or the next object drawn would write them.
        EXPECT_EQ(RenderState(D3DRS_STENCILENABLE), 0u);
        EXPECT_EQ(RenderState(D3DRS_STENCILWRITEMASK), 0u);
        // The bucket just filled is emptied, so that each row finds exactly its own entry.
        m_p->m_aBuckets[c.ulBucket].m_ulCount = 0;
    }
    // The log is not cleared between rows, so this one check covers all six deferrals.
    EXPECT_TRUE(Draws().empty());
}

TEST_F(REN_SubMeshDraw, PairResultTwoAddsBothMaterialsAndSwitchesBlendingBack)
{
    MAT_st_Material* pFirst = Material(MAT_C_ucBlended);
    MAT_st_Material* pSecond = Material(MAT_C_ucBlended);
    GAO_st_Visual* v = Object(pFirst);
    Partner(Record(v->m_pGeometry, 0), 0, pSecond, 64);  // weight 0.25
    REN_st_DrawContext st{};
    // Both materials are blended, and a blended sub-mesh without this flag goes to a bucket
    // instead of the log.
    st.m_ucPassFlags = REN_C_ucRequestDrawNow;
    // Blending starts off, so that finding it off after the draw shows it was switched back and
    // not merely left on.
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    REN_fn_vSetDrawAlpha(m_p, 0.8f);
    Draw(v, 0, 0, &st);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 2u);
    // Source alpha with a destination factor of one adds each material to what is there. The first
    // pass must use it as well as the partner's.
    for (const auto& c : a) {
        EXPECT_EQ(State(c, D3DRS_ALPHABLENDENABLE), TRUE);
        EXPECT_EQ(State(c, D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(State(c, D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
    }
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), 0u);
    // The weight byte 64 becomes 64 / 255 = 0.25098, and the draw alpha of 0.8 scales it to about
    // 0.2008. The constant still holds this value after the draw.
    EXPECT_NEAR(m_p->m_stObjectConstant[1], 0.25098f * 0.8f, 1e-5f);
}

TEST_F(REN_SubMeshDraw, WithoutADisplayEntryTheParameterBlocksCarryMinusOne)
{
    // The block starts at the register given by slot 10 of the map and is read here over two
    // registers: this one for x to w, the next for parameter 12.
    const s32 lRegister = GDRV_g_alVertexConstantMap[10];
    ASSERT_GE(GDRV_g_lVertexShaderLevel, 3);
    // The display table is looked up in the current world, so a temporary world takes its place.
    // The saved pointer has to be put back before pWorld goes out of scope.
    auto pWorld = std::make_unique<WOR_st_World>();
    WOR_st_World* pSaved = WOR_g_CurrentWorld;
    WOR_g_CurrentWorld = pWorld.get();
    struct Case {
        u32 ulFlagWord;
        bool bEntry;
        f32 fW;
        f32 fY;
    };
    // With an entry, w turns from -1 to 1 for both flag words. The mirrored flag turns y from 100
    // to -100 under 0x20000 only; under 0x80000 y stays 100.
    const Case kCases[] = {
        {0x20000, false, -1.0f, 100.0f},
        {0x20000, true, 1.0f, -100.0f},
        {0x80000, false, -1.0f, 100.0f},
        {0x80000, true, 1.0f, 100.0f},
    };
    for (const Case& c : kCases) {
        MAT_st_Material* pstMaterial = Material(0, c.ulFlagWord);
        pstMaterial->m_afParams[12] = 7.0f;
        Graph(pstMaterial);
        GAO_st_Visual* v = Object(pstMaterial);
        pWorld->m_stObjectDisplay.m_bActive = 1;
        // Row 2 expects no entry but follows a row that added one, so the table is emptied each
        // time.
        pWorld->m_stObjectDisplay.m_stEntries.m_ulCount = 0;
        if (c.bEntry) {
            GAO_st_DisplayEntry* pstEntry = GAO_fn_pstAddDisplayEntry(&pWorld->m_stObjectDisplay, v);
            ASSERT_NE(pstEntry, nullptr);
            pstEntry->m_bMirrored = 1;
            // Both values get 3.0, so the one check of af[2] below serves both flag words.
            pstEntry->m_afValues[7] = 3.0f;
            pstEntry->m_afValues[4] = 3.0f;
        }
        ClearLog();
        Draw(v);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << &c - kCases;
        const std::vector<f32> af = VS(a[0], static_cast<u32>(lRegister));
        EXPECT_EQ(af[3], c.fW) << &c - kCases;
        EXPECT_EQ(af[1], c.fY) << &c - kCases;
        if (c.bEntry) {
            EXPECT_EQ(af[2], 3.0f);
        }
        if (c.ulFlagWord == 0x20000) {
            EXPECT_EQ(VS(a[0], static_cast<u32>(lRegister) + 1)[0], 7.0f);  // p12
        }
    }
    // The table is freed while the world that holds it still exists.
    GAO_fn_vFreeDisplayTable(&pWorld->m_stObjectDisplay);
    WOR_g_CurrentWorld = pSaved;
}

// Takes the place of the pass count worked out from the visual. It also fills the shell globals
// that the passes read, here for the second of eight shells: 2 x 0.05 / 8 + 0.005 = 0.0175.
// Returning 3 gives two shells and the base.
s32 ThreeShellPasses(GAO_st_Visual*, MAT_st_Material*)
{
    MAT_g_stShell.m_fInverseCount = 1.0f / 8.0f;
    MAT_g_stShell.m_fOffset = 2 * 0.05f / 8.0f + 0.005f;
    return 3;
}

TEST_F(REN_SubMeshDraw, OrdinaryShellsDrawOutsideInThenTheBaseWithItsOwnAlphaTest)
{
    // Static storage keeps the seam valid for as long as it can be installed, which is up to
    // TearDown if an assertion ends the test early.
    static constexpr REN_st_ObjectDrawSeam kThree = {&ThreeShellPasses};
    REN_fn_vSetObjectDrawSeam(&kThree);
    MAT_st_Material* pstMaterial = Material(MAT_C_ucAlternativeDepth, MAT_C_ulSecondSetting);
    Graph(pstMaterial);
    Shells(pstMaterial, 8);
    AlphaRef(pstMaterial, 100);
    GAO_st_Visual* v = Object(pstMaterial);
    // Alpha testing starts off, so the passes have to switch it on themselves and the value they
    // give back can be told from their own.
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    Draw(v);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 3u);
    // The shell references fit (k x 255 / 9) >> 1 for eight shells: k = 2 gives 56 >> 1 = 28 and k
    // = 1 gives 28 >> 1 = 14. The base pass comes last and uses the material's own 100.
    const DWORD aulRefs[3] = {28, 14, 100};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(State(a[i], D3DRS_ALPHAREF), aulRefs[i]) << i;
        EXPECT_EQ(State(a[i], D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER)) << i;
        EXPECT_EQ(State(a[i], D3DRS_ALPHATESTENABLE), DWORD(TRUE)) << i;
        // Shells write depth like the base does, although they are drawn before it.
        EXPECT_EQ(State(a[i], D3DRS_ZWRITEENABLE), DWORD(TRUE)) << i;
    }
    EXPECT_EQ(VS(a[0], 110), (std::vector<f32>{0, 0, 0, 0}));
    // The alpha test the sub-mesh found is back; the base pass's offset stays.
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    EXPECT_FLOAT_EQ(MAT_g_stShell.m_fOffset, 0.0001f);

    // Without alpha testing the base pass draws without it.
    REN_fn_vSetObjectDrawSeam(nullptr);
    // With the seam removed the real pass count applies. These settings yield one shell and the
    // base, so the first reference is that of k = 1, which is 14.
    MAT_st_Material* pstPlain = Material(0, MAT_C_ulSecondSetting);
    Graph(pstPlain);
    Shells(pstPlain, 8, 0.05f, 10.0f);
    ClearLog();
    Draw(Object(pstPlain));
    const auto b = Draws();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(State(b[0], D3DRS_ALPHAREF), 14u);
    // This material asks for no alpha test, so the base must not inherit the one the shell before
    // it used.
    EXPECT_EQ(State(b[1], D3DRS_ALPHATESTENABLE), DWORD(FALSE));
}

TEST_F(REN_SubMeshDraw, ScreenShellsDrawEveryShellOrOneDepthPass)
{
    MAT_st_Material* pstMaterial = Material(0, MAT_C_ulSetting);
    Graph(pstMaterial);
    Shells(pstMaterial, 3);
    GAO_st_Visual* v = Object(pstMaterial);
    Draw(v);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 4u);  // count + 1
    // The outermost of three shells gets 3 x 255 / 4 = 191, halved to 95. The divisor is the shell
    // count plus one, as with the ordinary shells.
    EXPECT_EQ(State(a[0], D3DRS_ALPHAREF), DWORD((3 * 255 / 4) >> 1));
    EXPECT_EQ(State(a[0], D3DRS_ALPHATESTENABLE), DWORD(TRUE));
    // The last pass is the base. It runs without alpha testing because the material has none of
    // its own.
    EXPECT_EQ(State(a[3], D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    // The test passes no visual flags to Object, so it does not ask for this one itself.
    EXPECT_TRUE(v->m_ulFlags & GAO_C_ulVisualReflective);
    // The view is the viewport's again after each pass.
    EXPECT_EQ(a[3].m_stViewport.Width, 640u);
    EXPECT_EQ(a[3].m_aaulSamplerStates[0][D3DSAMP_MIPFILTER], DWORD(D3DTEXF_POINT));

    // In this mode the same three shells shrink to one pass without alpha testing, where the
    // colour passes took four.
    m_p->m_bDepthShellMode = 1;
    ClearLog();
    Draw(Object(pstMaterial));
    const auto b = Draws();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(State(b[0], D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    m_p->m_bDepthShellMode = 0;
}

TEST_F(REN_SubMeshDraw, ATiledVisualDrawsWithItsTileSetsConstants)
{
    auto pWorld = std::make_unique<WOR_st_World>();
    WOR_st_World* pSaved = WOR_g_CurrentWorld;
    WOR_g_CurrentWorld = pWorld.get();
    TileSet(5);
    MAT_st_Material* pstMaterial = Material(0);
    // The visual flag and the tile number go together with the world's tile set, and the constants
    // are written only when that set is found.
    GAO_st_Visual* v = Object(pstMaterial, GAO_C_ulVisualFlag80);
    v->m_ucTile = 1;
    // Register 22 holds the parameters, 19 and 20 the offsets, and 21 is read below by its number.
    const u32 ulParams = 22, ulOffsets = 19;
    struct Case {
        u8 ucSet;
        bool bConstants;
    };
    // Only set 5 was created. Set 7 names one that does not exist: the visual is still drawn, but
    // its constants are left alone.
    for (const Case c : {Case{7, false}, Case{5, true}}) {
        pWorld->m_ucTileSet = c.ucSet;
        // The marker shows whether the draw wrote the register. It is set again in each round, so
        // the order of the cases does not matter.
        const f32 afMarker[4] = {-9, -9, -9, -9};
        Device()->SetPixelShaderConstantF(ulParams, afMarker, 1);
        ClearLog();
        Draw(v);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << int(c.ucSet);
        if (!c.bConstants) {
            EXPECT_EQ(PS(a[0], ulParams), (std::vector<f32>{-9, -9, -9, -9}));
            continue;
        }
        // 16 tiles in rows of 4: c = 4, the run's tile scale 4.4.
        EXPECT_NEAR(PS(a[0], ulParams)[3], 1.0f / 4.4f, 1e-6f);
        EXPECT_EQ(PS(a[0], ulOffsets), (std::vector<f32>{0.25f, 0.75f, 1.0f, 1.0f}));
        EXPECT_EQ(PS(a[0], ulOffsets + 1), (std::vector<f32>{0.5f, 1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(PS(a[0], 21)[0], 3.0f);
        EXPECT_EQ(VS(a[0], static_cast<u32>(GDRV_g_alVertexConstantMap[13])), (std::vector<f32>{8.0f, 0, 0, 0}));
        EXPECT_EQ(VS(a[0], static_cast<u32>(GDRV_g_alVertexConstantMap[14]) + 1),
                  (std::vector<f32>{0, 0, 0.25f, 0}));  // 1 / ((8 - 0) x 0.5)
    }
    WOR_g_CurrentWorld = pSaved;
}

TEST_F(REN_SubMeshDraw, TheSecondPassShowsTheDrawnTextureThroughTheOverride)
{
    MAT_st_Material* pstDrawn = Material(MAT_C_ucBlendStandard);
    // The drawn texture uses address mode 3 and the override's own uses 1, so the sampler state in
    // the log tells whose setting was in force.
    TEX_st_Texture* pstTexture = Texture(pstDrawn, 0, 2, 3, 3);
    MAT_st_Material* pstOverride = Material(0);
    TEX_st_Texture* pstOwn = Texture(pstOverride, 0, 0, 1, 1);
    // The borrowed texture appears on the stage of the override's slot, so that slot gives the
    // stage to look at.
    MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(&pstOverride->m_pstLayers[0], 0);
    ASSERT_NE(pstSlot, nullptr);
    const u16 uwRefs = pstTexture->m_uwRefCount;
    GAO_st_Visual* v = Object(pstDrawn);
    // Mode 0 takes the override from the renderer state, mode 1 from the global. The other source
    // is null each time, so the result can only come from the one being tested.
    for (u32 ulMode : {0u, 1u}) {
        m_p->m_pstSecondPassMaterial = ulMode == 0 ? pstOverride : nullptr;
        REN_g_pstParticleOverrideMaterial = ulMode == 1 ? pstOverride : nullptr;
        ClearLog();
        Draw(v, 0, 1);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << ulMode;
        EXPECT_EQ(a[0].m_apTextures[pstSlot->m_ucStage], pstTexture->m_pTexture) << ulMode;
        EXPECT_EQ(a[0].m_aaulSamplerStates[pstSlot->m_ucStage][D3DSAMP_ADDRESSU], 3u) << ulMode;
        // The pass blends and leaves depth unwritten, although the override material itself asks
        // for neither.
        EXPECT_EQ(State(a[0], D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
        EXPECT_EQ(State(a[0], D3DRS_ZWRITEENABLE), DWORD(FALSE));
        EXPECT_EQ(State(a[0], D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));  // the drawn material's 0x10
        // Both materials have their own textures and settings back.
        EXPECT_EQ(pstSlot->m_stHolder.m_pstOverride, pstOwn);
        EXPECT_EQ(pstSlot->m_ucAddress & 7, 1u);
        EXPECT_EQ(pstTexture->m_uwRefCount, uwRefs);
    }
}

// A drawn texture whose count is full is not lent to the second pass: the
// override draws with its own, and the count never wraps to 0 (where the
// pass's release would free the texture under its holders).
TEST_F(REN_SubMeshDraw, TheSecondPassLendsNoTextureWhoseCountIsFull)
{
    MAT_st_Material* pstDrawn = Material(MAT_C_ucBlendStandard);
    TEX_st_Texture* pstTexture = Texture(pstDrawn, 0, 2, 3, 3);
    MAT_st_Material* pstOverride = Material(0);
    TEX_st_Texture* pstOwn = Texture(pstOverride, 0, 0, 1, 1);
    MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(&pstOverride->m_pstLayers[0], 0);
    ASSERT_NE(pstSlot, nullptr);
    const u16 uwRefs = pstTexture->m_uwRefCount;
    // At 0xFFFF one more reference would wrap the 16-bit count to 0. The value is forced after the
    // set-up, which needs the real count.
    pstTexture->m_uwRefCount = 0xFFFF;
    GAO_st_Visual* v = Object(pstDrawn);
    m_p->m_pstSecondPassMaterial = pstOverride;
    ClearLog();
    Draw(v, 0, 1);
    const auto a = Draws();
    ASSERT_EQ(a.size(), 1u);
    // Since nothing was lent, the override's own texture is what the draw shows.
    EXPECT_EQ(a[0].m_apTextures[pstSlot->m_ucStage], pstOwn->m_pTexture);
    EXPECT_EQ(pstTexture->m_uwRefCount, 0xFFFF);
    EXPECT_TRUE(TEX_fn_bIsLiveTexture(pstTexture)) << "freed under its holders";
    EXPECT_EQ(pstSlot->m_stHolder.m_pstOverride, pstOwn);
    // The real count comes back before TearDown, so that the releases there add up.
    pstTexture->m_uwRefCount = uwRefs;
}

TEST_F(REN_SubMeshDraw, TheSecondPassGraphOverridesAddAndGiveTheGraphBack)
{
    MAT_st_Material* pstDrawn = Material(0);
    Graph(pstDrawn);
    SHD_st_GraphMaterial* pstOwn = pstDrawn->m_pstGraph;
    // One of the renderer's own graphs serves as the override, so the count it had before is the
    // one to find again.
    SHD_st_GraphMaterial* pstOverride = m_p->m_apstGraphMaterial[10];
    ASSERT_NE(pstOverride, nullptr);
    const u16 uwRefs = pstOverride->m_uwRefCount;
    GAO_st_Visual* v = Object(pstDrawn);
    // Mode 2 uses the global override and mode 3 the one in the renderer state, with the other
    // null.
    for (u32 ulMode : {2u, 3u}) {
        REN_g_pstParticleOverrideGraph = ulMode == 2 ? pstOverride : nullptr;
        m_p->m_pstSecondPassGraph = ulMode == 3 ? pstOverride : nullptr;
        ClearLog();
        Draw(v, 0, 1);
        const auto a = Draws();
        ASSERT_EQ(a.size(), 1u) << ulMode;
        // The drawn material is opaque, so the additive blending belongs to the second pass.
        EXPECT_EQ(State(a[0], D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
        EXPECT_EQ(State(a[0], D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));
        // The pass puts the override in the material's graph pointer while it draws. Both the
        // pointer and the override's count must be as before, or the material would go on drawing
        // with the wrong graph.
        EXPECT_EQ(pstDrawn->m_pstGraph, pstOwn);
        EXPECT_EQ(pstOverride->m_uwRefCount, uwRefs);
    }
}

// An override graph whose count is full is not lent: the pass still draws,
// the drawn material has its own graph back, and the override's count never
// wraps to 0, where the pass's release would free it under its holders.
TEST_F(REN_SubMeshDraw, TheSecondPassLendsNoGraphWhoseCountIsFull)
{
    MAT_st_Material* pstDrawn = Material(0);
    Graph(pstDrawn);
    SHD_st_GraphMaterial* pstOwn = pstDrawn->m_pstGraph;
    SHD_st_GraphMaterial* pstOverride = m_p->m_apstGraphMaterial[10];
    ASSERT_NE(pstOverride, nullptr);
    const u16 uwRefs = pstOverride->m_uwRefCount;
    // The drawn material's own graph is counted too: swapping it out and back must neither lose
    // nor add a reference.
    const u16 uwOwnRefs = pstOwn->m_uwRefCount;
    GAO_st_Visual* v = Object(pstDrawn);
    for (u32 ulMode : {2u, 3u})
        for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
            SCOPED_TRACE(testing::Message() << "mode " << ulMode << ", count " << uwStart);
            REN_g_pstParticleOverrideGraph = ulMode == 2 ? pstOverride : nullptr;
            m_p->m_pstSecondPassGraph = ulMode == 3 ? pstOverride : nullptr;
            pstOverride->m_uwRefCount = uwStart;
            ClearLog();
            Draw(v, 0, 1);
            EXPECT_EQ(Draws().size(), 1u);
            EXPECT_EQ(pstOverride->m_uwRefCount, uwStart) << "the other holders keep it";
            EXPECT_EQ(pstDrawn->m_pstGraph, pstOwn);
            EXPECT_EQ(pstOwn->m_uwRefCount, uwOwnRefs);
            // Put back inside the loop, so that the next round and TearDown start from the true
            // count.
            pstOverride->m_uwRefCount = uwRefs;
        }
}

// Inside a list a sub-mesh of the same material keeps the layer set-up of
// the one before while the driver has sent nothing since. What a pass binds
// between them (the scene's end unbinding every stage, a render target's
// texture) goes through the driver, so the next sub-mesh binds its own
// texture again. A bind past the driver goes unseen: the last case shows the
// kept set-up at work, and why no pass binds that way.
TEST_F(REN_SubMeshDraw, ATextureBoundBetweenTwoSubMeshesOfOneSetUpIsBoundBackForTheSecond)
{
    MAT_st_Material* m = Material(0);
    Graph(m);
    TEX_st_Texture* pstTexture = Texture(m);
    ASSERT_NE(pstTexture, nullptr);
    const MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(&m->m_pstLayers[0], 0);
    ASSERT_NE(pstSlot, nullptr);
    const u32 ulStage = pstSlot->m_ucStage;
    // A second material supplies this texture only so that there is another valid one to bind.
    TEX_st_Texture* pstTarget = Texture(Material(0));
    ASSERT_NE(pstTarget, nullptr);
    IDirect3DBaseTexture9* pTarget = pstTarget->m_pTexture;
    struct Case {
        const char* szWhat;
        std::function<void()> fnBetween;
        const IDirect3DBaseTexture9* pSecond;  // on the layer's stage at the second draw
    };
    const Case kCases[] = {
        {"the scene's end", [&] { REN_fn_vEndSceneBindings(m_p); }, pstTexture->m_pTexture},
        {"a render target's texture", [&] { GDRV_fn_vBindTexture(ulStage, pTarget); }, pstTexture->m_pTexture},
        {"past the driver", [&] { Device()->SetTexture(ulStage, pTarget); }, pTarget},
    };
    // Two sub-meshes share one material, the condition under which the second can keep the set-up
    // of the first.
    m_pGeometry = Geometry(1, 1, 2, m);
    GAO_st_Visual* v = Visual(m_pGeometry);
    for (const Case& c : kCases) {
        ClearLog();
        // A fresh record for each case, so the first draw always sets up its layer and cannot keep
        // that of the case before.
        REN_st_LayerReuse stReuse{};
        // The shadow has to span both draws and the bind between them, because the driver notices
        // changes only in what passes through it.
        GDRV_fn_vBeginStateShadow();
        // Blending is off as the scene's end leaves it: only its textures change.
        GDRV_fn_vSetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        Draw(v, 0, 0, nullptr, 0, &stReuse);
        c.fnBetween();
        // The same record is passed again. This draw either keeps the set-up noted in it or
        // repeats it.
        Draw(v, 0, 0, nullptr, 1, &stReuse);
        GDRV_fn_vEndStateShadow();
        const auto a = Draws();
        ASSERT_EQ(a.size(), 2u) << c.szWhat;
        EXPECT_EQ(a[0].m_apTextures[ulStage], pstTexture->m_pTexture) << c.szWhat;
        EXPECT_EQ(a[1].m_apTextures[ulStage], c.pSecond) << c.szWhat;
    }
}

TEST_F(REN_SubMeshDraw, TheSubMeshDrawsGiveBackWhatTheyPushed)
{
    MAT_st_Material* pstTested = Material(MAT_C_ucAlternativeDepth);
    MAT_st_Material* pstPartner = Material(MAT_C_ucBlended);
    GAO_st_Visual* v = Object(pstTested);
    // The partner adds a second draw, so the blending and alpha test states are changed and
    // restored more than once.
    Partner(Record(v->m_pGeometry, 0), 0, pstPartner, 100);
    v->m_ucStencil = 0x4;
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    Draw(v);
    ASSERT_EQ(Draws().size(), 2u);
    EXPECT_EQ(State(Draws()[0], D3DRS_STENCILREF), 4u);
    // The log is not cleared, so this other way of drawing the sub-mesh brings the total from two
    // to three.
    REN_fn_vDrawSingleSubMesh(m_p, v, Record(v->m_pGeometry, 0)->m_pstMesh, pstTested,
                              &Record(v->m_pGeometry, 0)->m_pstMesh->m_astSubMeshes[0], nullptr);
    EXPECT_EQ(Draws().size(), 3u);
    // A push without its pop would leave an entry here, and the stack would grow with each object
    // drawn.
    for (const GDRV_st_StateStack& st : GDRV_g_poDriver->m_astStateStacks)
        EXPECT_EQ(st.m_ulCount, 0u);
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(RenderState(D3DRS_STENCILENABLE), DWORD(FALSE));
}

}  // namespace
