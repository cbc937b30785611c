// The layer set-up of a graph draw: which graph material a layer draws with,
// the pass words the renderer's passes and the shadow range change, the
// shadow mode, the graph light arrays and the per-draw constants.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "trov/core/trov_rand.h"
#include "shd_draw_fixture.h"
#include "tests/common/full_count_cases.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A light record together with the matrix it points at, so a test can build one on the stack. The
// record keeps a pointer to the m_stPlacement beside it: a copied Light would still point into the
// one it was copied from, so the tests keep each Light as a named local and pass on the address of
// m_stLight.
struct Light {
    MTH_st_Matrix m_stPlacement;
    LGT_st_Light m_stLight{};
    Light(u8 ucKind, MTH_st_Vector3 p, u16 uwFlags = 0)
    {
        MTH_fn_vSetIdentity(&m_stPlacement);
        // Row 3 of the matrix is the translation. The axes stay those of the identity, which is
        // why the sun test can expect the direction (0, 1, 0).
        m_stPlacement.m[3][0] = p.x;
        m_stPlacement.m[3][1] = p.y;
        m_stPlacement.m[3][2] = p.z;
        m_stLight.m_ucKind = ucKind;
        // Group 1 maps to channel bit 0x1, as the channel test at the end spells out. The shadow
        // light test relies on this when it masks the light out with 0x0002.
        m_stLight.m_ucGroup = 1;
        m_stLight.m_uwFlags = uwFlags;
        m_stLight.m_pPlacement = &m_stPlacement;
        // The fourth element is the intensity, so by default the colour is white at strength 1,
        // and a colour the set-up scales shows up as the scale itself.
        for (f32& f : m_stLight.m_afShaderColour)
            f = 1.0f;
    }
};

// Reads the bit pattern of a float through memcpy, which is defined behaviour where a pointer cast
// would break the aliasing rules. It is for constants that have to match to the last bit, where a
// comparison with tolerance would hide a change in rounding.
u32 BitsOf(f32 f)
{
    u32 ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

// What the shadow mode callback saw. They are globals because the renderer's hook is a plain
// function pointer with no room for a fixture pointer; SetUp resets them for each test. 99 is none
// of the modes 0 to 3, so it reads as "not called".
u32 g_ulShadowModeCalls = 0;
u32 g_ulLastShadowMode = 99;
void RecordShadowMode(u32 ulMode)
{
    ++g_ulShadowModeCalls;
    g_ulLastShadowMode = ulMode;
}

// Gives each test a device, the built-in graphs in the renderer's table, a one-layer material and
// a visual at the origin seen by a camera at the origin. The tests change these freely. Whatever
// lives in process-wide variables, such as the pixel shader level, has to be saved here and put
// back in TearDown.
class MAT_GraphSetup : public SHD_DrawTest {
protected:
    void SetUp() override
    {
        SHD_DrawTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so without this
        // check the lines below would go on to use a renderer state that was not set up.
        if (HasFatalFailure())
            return;
        for (u32 i : {0u, MAT_C_ulGraphDefault, MAT_C_ulGraphDepth, MAT_C_ulGraphAlternativeDepth}) {
            SHD_st_GraphMaterial* p = SHD_fn_pstInitGraphMaterial();
            // The table entry is the one holder of the graph. TearDown releases it through the
            // same table, so a graph that a test adds to the table is released there as well.
            p->m_uwRefCount = 1;
            ASSERT_GT(SHD_fn_lBuildBuiltinGraph(p, i), 0);
            m_pstState->m_apstGraphMaterial[i] = p;
        }
        // The state from which most tests start: the default graph stands in for a material
        // without one. The tests that need it otherwise switch it off themselves.
        m_pstState->m_stGraph.m_bDefaultGraph = 1;
        m_pstState->m_stGraph.m_bEffects = 1;
        m_pstState->m_stGraph.m_fFogScale = 1.0f;
        // Replaces the renderer's hook so that a change of shadow mode can be counted and read
        // without looking into the device.
        m_pstState->m_stGraph.m_pfnSetShadowMode = RecordShadowMode;
        g_ulShadowModeCalls = 0;
        g_ulLastShadowMode = 99;
        // Taken before a test can change the level. Tests set it to 12 or 13 to choose between the
        // register layouts, and TearDown writes this value back.
        m_lPixelLevel = GDRV_g_lPixelShaderLevel;
        m_pstMaterial = MAT_fn_pstCreateMaterial(1);
        GAO_fn_vInitVisual(&m_stVisual);
        m_stVisual.m_pPlacement = &m_stPlacement;
        MTH_fn_vSetIdentity(&m_stPlacement);
        MTH_fn_vSetIdentity(&m_pstState->m_mCameraWorld);
        // The light arrays are a global that outlives a test. Cleared here, the counts and entries
        // a test reads come from its own set-up.
        std::memset(&MAT_g_stGraphLights, 0, sizeof MAT_g_stGraphLights);
    }
    void TearDown() override
    {
        GAO_fn_vFreeVisual(&m_stVisual);
        MAT_fn_lReleaseMaterial(m_pstMaterial);
        GDRV_g_lPixelShaderLevel = m_lPixelLevel;
        // The base SetUp can fail before there is a state, and TearDown still runs then. The
        // entries are tested one by one because the table has places that SetUp does not fill.
        if (m_pstState)
            for (SHD_st_GraphMaterial* p : m_pstState->m_apstGraphMaterial)
                if (p)
                    SHD_fn_vReleaseGraphMaterial(p);
        SHD_DrawTest::TearDown();
    }

    // Whether the bound pixel shader is the cached one of a sub-graph for
    // the pass words and pass flags.
    bool BoundIs(SHD_st_GraphMaterial* pst, const REN_st_DrawContext& stPass, u32 ulPassFlags)
    {
        // Looks the shader up in the cache under the same key a draw would use, the context's
        // words plus the pass flags, and compares its pointer with the one bound on the device. A
        // missing entry or one without a shader gives false, so a draw that bound nothing it could
        // cache does not pass by accident.
        const u32 aulFlags[2] = {ulPassFlags, 0};
        const SHC_st_ShaderEntry* pst2 = Find(pst, stPass, aulFlags, SHC_C_ucCategoryGraph, SHC_C_ucKindPixel);
        return pst2 && pst2->m_pstShader && pst2->m_pstShader->m_pShader == BoundPixel();
    }
    bool Draw(const REN_st_DrawContext& stContext, const MAT_st_LightSet* pstLights = nullptr, f32 fTime = 0.0f)
    {
        // Draws layer 0 of the fixture's material. Tests that need another layer or a null
        // material call the function directly.
        return MAT_fn_bSetupLayerForDraw(0, m_pstMaterial, &m_stVisual, &stContext, pstLights, fTime, nullptr);
    }
    SHD_st_GraphMaterial* Graph(u32 ulEntry) { return m_pstState->m_apstGraphMaterial[ulEntry]; }

    s32 m_lPixelLevel = 0;
    MAT_st_Material* m_pstMaterial = nullptr;
    GAO_st_Visual m_stVisual{};
    MTH_st_Matrix m_stPlacement{};
    REN_st_AmbientRecord m_stAmbient{};
};

}  // namespace

TEST_F(MAT_GraphSetup, TheGraphMaterialOfAMaterial)
{
    SHD_st_GraphMaterial* pDefault = Graph(MAT_C_ulGraphDefault);
    SHD_st_GraphMaterial* pOwn = Graph(MAT_C_ulGraphDepth);
    struct Case {
        SHD_st_GraphMaterial* m_pOwn;
        u8 m_bSwitch;
        u32 m_ulLayerFlags;
        SHD_st_GraphMaterial* m_pExpected;
    };
    // A graph of the material's own wins over both the switch and the layer flags, as the last row
    // shows. Without one, the default graph is given only while the switch is on and the layer is
    // not an intel-map layer; either intel flag alone is enough to refuse it.
    const Case kCases[] = {
        {nullptr, 1, 0, pDefault},
        {nullptr, 0, 0, nullptr},
        {nullptr, 1, SHC_C_ulW0IntelWall, nullptr},
        {nullptr, 1, SHC_C_ulW0IntelFloor, nullptr},
        {pOwn, 0, SHC_C_ulW0IntelWall, pOwn},
    };
    for (const Case& c : kCases) {
        m_pstMaterial->m_pstGraph = c.m_pOwn;
        m_pstState->m_stGraph.m_bDefaultGraph = c.m_bSwitch;
        m_pstMaterial->m_pstLayers[0].m_ulFlags = c.m_ulLayerFlags;
        // The message is the index of the row, taken from the distance between the loop reference
        // and the start of the table.
        EXPECT_EQ(MAT_fn_pstGetGraphMaterial(m_pstMaterial), c.m_pExpected) << &c - kCases;
    }
    // The last row put a graph into the material by hand, without raising its count. Releasing the
    // material gives back the graph it holds, so the pointer has to go before TearDown or the
    // table's single reference would be used up.
    m_pstMaterial->m_pstGraph = nullptr;
    EXPECT_EQ(MAT_fn_pstGetGraphMaterial(nullptr), nullptr);
}

TEST_F(MAT_GraphSetup, AMaterialWithoutGraphDrawsWithTheDefaultGraph)
{
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    ASSERT_TRUE(Draw(stContext));
    EXPECT_TRUE(BoundIs(Graph(MAT_C_ulGraphDefault), stContext, 0));

    // No graph to draw with, and a layer the material does not have.
    m_pstState->m_stGraph.m_bDefaultGraph = 0;
    EXPECT_FALSE(Draw(stContext));
    m_pstState->m_stGraph.m_bDefaultGraph = 1;
    // The material was created with one layer, so index 1 is the first that is out of range.
    EXPECT_FALSE(MAT_fn_bSetupLayerForDraw(1, m_pstMaterial, &m_stVisual, &stContext, nullptr, 0.0f, nullptr));
    EXPECT_FALSE(MAT_fn_bSetupLayerForDraw(0, nullptr, &m_stVisual, &stContext, nullptr, 0.0f, nullptr));
}

TEST_F(MAT_GraphSetup, TheAlternativePassDrawsWithADepthMaterialWithoutBlending)
{
    m_pstState->m_ucAlternativePass = 1;
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    struct Case {
        u8 m_ucMaterialFlags;
        u32 m_ulEntry;
        u32 m_ulW2;
        u32 m_ulW3;
    };
    // Material flag 0x04 picks the alternative depth graph and also sets bit 28 of pass word 2;
    // without it the plain depth graph is used and word 2 stays 0. Word 3 carries the matching
    // pass type in both cases.
    for (const Case& c : {Case{0x04, MAT_C_ulGraphAlternativeDepth, 1u << 28, MAT_C_ulPassTypeAlternativeDepth},
                          Case{0x00, MAT_C_ulGraphDepth, 0, MAT_C_ulPassTypeDepth}}) {
        m_pstMaterial->m_ucFlags = c.m_ucMaterialFlags;
        // Turned on before each draw, so that finding it off afterwards proves the draw changed it
        // and it was not simply off from the start.
        Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        ASSERT_TRUE(Draw(stContext));
        // The draw works on its own copy of the pass words and the context is const, so the
        // expected key is built from the context with the two changed words written over it.
        REN_st_DrawContext stExpected = stContext;
        stExpected.m_aulSeed[2] = c.m_ulW2;
        stExpected.m_aulSeed[3] = c.m_ulW3;
        EXPECT_TRUE(BoundIs(Graph(c.m_ulEntry), stExpected, 0)) << c.m_ulEntry;
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    }
}

TEST_F(MAT_GraphSetup, BeyondShadowRangeShadowsGoAndTheModeStays)
{
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    stContext.m_aulSeed[2] = SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2SunShadow;
    // A squared distance of 20000 lies past the point where the sun pair has faded out completely
    // (see the fade test below). The apply bit is then dropped from word 2, the sun shadow bit
    // stays, and bit 9 of word 3 is set.
    m_stVisual.m_fSizeDistanceSq = 20000.0f;
    // Within range this setting would choose mode 3, as the table of the next test shows. The mode
    // staying at 2 with no callback therefore shows that the choice was skipped, not that it
    // happened to give the same answer.
    m_stVisual.m_uwDrawFlags = 0x4000;
    m_pstState->m_ucShadowMode = 2;
    ASSERT_TRUE(Draw(stContext));
    REN_st_DrawContext stExpected = stContext;
    stExpected.m_aulSeed[2] = SHC_C_ulW2SunShadow;
    stExpected.m_aulSeed[3] = 1u << 9;
    EXPECT_TRUE(BoundIs(Graph(MAT_C_ulGraphDefault), stExpected, 0));
    EXPECT_EQ(m_pstState->m_ucShadowMode, 2);
    EXPECT_EQ(g_ulShadowModeCalls, 0u);
}

TEST_F(MAT_GraphSetup, TheShadowModeFromTheVisualsSettings)
{
    // The camera looks along +y from the origin; the distances of the modes.
    SHD_g_bCompileShadersIfMissing = 0;
    // The limits of modes 0, 3 and 2, in that order, for a visual that allows all three.
    m_pstState->m_stGraph.m_afShadowDistances[0] = 10.0f;
    m_pstState->m_stGraph.m_afShadowDistances[1] = 20.0f;
    m_pstState->m_stGraph.m_afShadowDistances[2] = 40.0f;
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    stContext.m_aulSeed[2] = SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2SunShadow;
    struct Case {
        u16 m_uwSettings;
        f32 m_fAhead;
        u32 m_ulMode;  // 99: unchanged
    };
    // A single setting bit fixes the mode whatever the distance: 0x8000 gives 0, 0x4000 gives 3,
    // 0x2000 gives 2 and 0x1000 gives 1. 0xE000 has the first three together, so the distance
    // ahead decides: 5 is below 10 and gives 0, 15 is below 20 and gives 3, 30 is below 40 and
    // gives 2, and 50 is past them all and leaves the mode alone. No bits at all leave it alone
    // too.
    const Case kCases[] = {
        {0x4000, 1000.0f, 3}, {0x1000, 1000.0f, 1}, {0x2000, 0.0f, 2},  {0x8000, 1000.0f, 0},
        {0xE000, 5.0f, 0},    {0xE000, 15.0f, 3},   {0xE000, 30.0f, 2}, {0xE000, 50.0f, 99},
        {0x0000, 5.0f, 99},
    };
    for (const Case& c : kCases) {
        // Both the state and the recorded argument start at 99 for each row, so a row that expects
        // no change cannot inherit the mode of the row before it.
        m_pstState->m_ucShadowMode = 99;
        g_ulLastShadowMode = 99;
        m_stVisual.m_uwDrawFlags = c.m_uwSettings;
        // The camera sits at the origin and looks along +y, so the y of the visual's translation
        // is its distance ahead.
        m_stPlacement.m[3][1] = c.m_fAhead;
        ASSERT_TRUE(Draw(stContext));
        EXPECT_EQ(m_pstState->m_ucShadowMode, c.m_ulMode) << std::hex << c.m_uwSettings << " " << c.m_fAhead;
        EXPECT_EQ(g_ulLastShadowMode, c.m_ulMode);
    }
}

// The draw's light selection wrote the mode in force then (the previous
// object's) into the key; the pass takes the mode of this object's own
// cascades, which the generator reads as its shadow filter.
TEST_F(MAT_GraphSetup, ThePassKeyCarriesTheObjectsOwnShadowMode)
{
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    stContext.m_aulSeed[2] = SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2SunShadow;
    stContext.m_aulSeed[3] = 1u << 20;
    m_pstState->m_ucShadowMode = 1;
    // Covered by the second cascade alone: mode 2.
    m_stVisual.m_uwDrawFlags = 0x2000;
    ASSERT_TRUE(Draw(stContext));
    EXPECT_EQ(m_pstState->m_ucShadowMode, 2);
    REN_st_DrawContext stExpected = stContext;
    stExpected.m_aulSeed[2] |= 1u << 18;
    // The mode in bits 20 and up is replaced, not merged: the key came in with 1 there, and or-ing
    // in 2 would leave 3 and select another shader. Bit 18 of word 2 is set along with it.
    stExpected.m_aulSeed[3] = 2u << 20;
    EXPECT_TRUE(BoundIs(Graph(MAT_C_ulGraphDefault), stExpected, 0));
}

TEST_F(MAT_GraphSetup, PointAndDirectionalLightsInTheVertexArrays)
{
    Light stPoint(LGT_C_ucKindPoint, {1, 2, 3});
    stPoint.m_stLight.m_fRangeStart = 2.0f;
    stPoint.m_stLight.m_fRangeEnd = 10.0f;
    stPoint.m_stLight.m_afAttenuation[0] = 0.25f;
    stPoint.m_stLight.m_afAttenuation[1] = 0.5f;
    stPoint.m_stLight.m_afShaderColour[0] = 0.5f;
    stPoint.m_stLight.m_afShaderColour[3] = 2.0f;  // intensity
    Light stDirectional(LGT_C_ucKindDirectional, {0, 0, 0});
    stDirectional.m_stLight.m_uwFlags = LGT_C_uwNoSpecular;
    // The centre of this box is (11, 21, 31), the point from which the directional light is moved
    // back along its axis.
    GEO_st_Box stBox{{10, 20, 30}, {12, 22, 32}};
    m_stVisual.m_pstBox = &stBox;
    LGT_st_Light* apLights[] = {&stPoint.m_stLight, &stDirectional.m_stLight};
    const MAT_st_LightSet stSet{apLights, 2, nullptr};
    REN_st_DrawContext stContext{};
    MAT_st_GraphPass stPass{&stContext, 0};
    u32 ulFlags = 0;
    // The set-up fills MAT_g_stGraphLights and the pass flags; the upload then copies the arrays
    // to the device registers. The registers read below are therefore stale until both calls have
    // run, in this order.
    MAT_fn_vSetupDrawLights(&m_stVisual, &stPass, &stSet, &ulFlags);
    MAT_fn_vUploadGraphLights();

    EXPECT_EQ(MAT_g_stGraphLights.m_ulVSPoints, 2u);
    // The vertex arrays start at c10 for positions, c25 for attenuation and c40 for colours, one
    // register per light. The point light is entry 0 and the directional one entry 1, which is why
    // its values are read from c11, c26 and c41.
    EXPECT_EQ(VS(10), (std::vector<f32>{1, 2, 3, 1}));
    const std::vector<f32> afPoint = VS(25);
    // The fall-off is linear in the squared distance: 100/96 - d*d/96, where 96 is 10*10 - 2*2. At
    // the range start, 2, that gives (100 - 4)/96 = 1, and at the range end, 10, it gives 0. The
    // other two components are the light's attenuation values unchanged.
    EXPECT_FLOAT_EQ(afPoint[0], -1.0f / 96.0f);
    EXPECT_FLOAT_EQ(afPoint[1], 100.0f / 96.0f);
    EXPECT_EQ(afPoint[2], 0.25f);
    EXPECT_EQ(afPoint[3], 0.5f);
    // Each colour channel is multiplied by the intensity: 0.5 * 2 = 1 for red and 1 * 2 = 2 for
    // the others. The fourth component is the specular switch, 1 here and 0 for the light marked
    // LGT_C_uwNoSpecular.
    EXPECT_EQ(VS(40), (std::vector<f32>{1.0f, 2.0f, 2.0f, 1.0f}));
    // The directional light sits far behind the object's centre, along its
    // axis (+y), at full strength and without specular.
    EXPECT_EQ(VS(11), (std::vector<f32>{11.0f, 21.0f - 50000.0f, 31.0f, 1.0f}));
    const std::vector<f32> afDir = VS(26);
    // The two slopes are compared bit by bit and the two offsets as multiples of them, the same
    // relation as for the point light, whose offset is its slope times -100.
    EXPECT_EQ(BitsOf(afDir[0]), 0xACEA4070u);
    EXPECT_EQ(BitsOf(afDir[2]), 0xB1ACA979u);
    EXPECT_FLOAT_EQ(afDir[1], afDir[0] * -1.6e11f);
    EXPECT_FLOAT_EQ(afDir[3], afDir[2] * -1e10f);
    EXPECT_EQ(VS(41)[3], 0.0f);
    // An integer constant register holds four values, so reading one register needs room for four
    // ints.
    std::vector<int> aiCount(4);
    Device()->GetVertexShaderConstantI(MAT_C_ulGraphVSPointCount, aiCount.data(), 1);
    EXPECT_EQ(aiCount, (std::vector<int>{2, 1, 0, 0}));
    EXPECT_EQ(ulFlags & MAT_C_ulPassPointMask, 0u);
}

TEST_F(MAT_GraphSetup, PerPixelLightsFillThePixelArraysAndCountInThePassFlags)
{
    // At this level the pixel shader has light arrays of its own, so lights marked per pixel can
    // move there. The second half of the test repeats the set-up at 12, where they cannot.
    GDRV_g_lPixelShaderLevel = 13;
    Light stPoint(LGT_C_ucKindPoint, {1, 2, 3}, LGT_C_uwPerPixel);
    Light stSplit(LGT_C_ucKindPoint, {4, 5, 6}, LGT_C_uwPerPixel | 0x2);
    // With flag 0x2 the light is split by its weight: 0.25 of its colour goes to the pixel arrays
    // and the remaining 0.75 to the vertex arrays. It therefore counts once in each.
    stSplit.m_stLight.m_fPerPixelWeight = 0.25f;
    Light stSpot(LGT_C_ucKindSpot, {7, 8, 9}, LGT_C_uwPerPixel);
    LGT_st_Light* apLights[] = {&stPoint.m_stLight, &stSplit.m_stLight, &stSpot.m_stLight};
    const MAT_st_LightSet stSet{apLights, 3, nullptr};
    REN_st_DrawContext stContext{};
    MAT_st_GraphPass stPass{&stContext, 0};
    u32 ulFlags = 0;
    MAT_fn_vSetupDrawLights(nullptr, &stPass, &stSet, &ulFlags);
    MAT_fn_vUploadGraphLights();
    // A reference, not a copy, so that the checks after the second set-up read the new counts.
    const MAT_st_GraphLights& L = MAT_g_stGraphLights;
    EXPECT_EQ(L.m_ulPSPoints, 2u);
    EXPECT_EQ(L.m_ulVSPoints, 1u);  // the split light's vertex share
    EXPECT_EQ(L.m_ulPSSpots, 1u);
    EXPECT_EQ(L.m_ulVSSpots, 0u);   // fully per pixel
    EXPECT_EQ(ulFlags & MAT_C_ulPassPointMask, 2u << MAT_C_ulPassPointShift);
    EXPECT_EQ(ulFlags & MAT_C_ulPassSpotMask, 1u << MAT_C_ulPassSpotShift);
    const s32 lPositions = MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_PointPositions);
    const s32 lColours = MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_PointColours);
    ASSERT_GE(lPositions, 0);
    // The split light was the second point light, so it has index 1 in the pixel arrays. In the
    // vertex arrays it is the only point light and takes index 0, hence c40 below.
    EXPECT_EQ(PS(lPositions + 1), (std::vector<f32>{4, 5, 6, 1}));
    EXPECT_EQ(PS(lColours + 1)[0], 0.25f);
    EXPECT_EQ(VS(40)[0], 0.75f);
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_SpotPositions)),
              (std::vector<f32>{7, 8, 9, 0}));

    // Below the 3.0 layout the same lights all go to the vertex arrays.
    GDRV_g_lPixelShaderLevel = 12;
    ulFlags = 0;
    MAT_fn_vSetupDrawLights(nullptr, &stPass, &stSet, &ulFlags);
    EXPECT_EQ(L.m_ulPSPoints + L.m_ulPSSpots, 0u);
    // Both point lights are here whole now: without a pixel share, the split one is no longer
    // divided.
    EXPECT_EQ(L.m_ulVSPoints, 2u);
    EXPECT_EQ(L.m_ulVSSpots, 1u);
    EXPECT_EQ(ulFlags, 0u);
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_PointPositions), -1);
}

TEST_F(MAT_GraphSetup, TheSunPairFadesTowardsTheEndOfTheShadowRange)
{
    Light stSun(LGT_C_ucKindDirectional, {0, 0, 0}, LGT_C_uwShadowSun);
    LGT_st_Light* apLights[] = {&stSun.m_stLight};
    const MAT_st_LightSet stSet{apLights, 1, nullptr};
    REN_st_DrawContext stContext{};
    stContext.m_aulSeed[2] = SHC_C_ulW2SunShadow;
    MAT_st_GraphPass stPass{&stContext, 0};
    struct Case {
        f32 m_fDistanceSq;
        f32 m_fW;
    };
    // The fourth component grows linearly in the squared distance from 0 at 10000 to 1 at 15625,
    // that is from a distance of 100 to 125, and is held between 0 and 1. For 12000 it is 2000 /
    // 5625 = 0.3556; 5000 is held at 0 and 20000 at 1.
    for (const Case& c : {Case{5000.0f, 0.0f}, Case{10000.0f, 0.0f}, Case{12000.0f, 0.35555556f},
                          Case{20000.0f, 1.0f}}) {
        m_stVisual.m_fSizeDistanceSq = c.m_fDistanceSq;
        u32 ulFlags = 0;
        MAT_fn_vSetupDrawLights(&m_stVisual, &stPass, &stSet, &ulFlags);
        MAT_fn_vUploadGraphLights();
        // The shadow sun has constants of its own. Were it also counted among the vertex or pixel
        // lights, it would light the object twice.
        EXPECT_EQ(MAT_g_stGraphLights.m_ulVSPoints + MAT_g_stGraphLights.m_ulPSPoints, 0u);
        EXPECT_NEAR(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_SunColour))[3], c.m_fW, 1e-6f)
            << c.m_fDistanceSq;
        EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_SunDirection)),
                  (std::vector<f32>{0, 1, 0, 0}));
    }
}

TEST_F(MAT_GraphSetup, TheShadowLightAndTheSunShadowSetTheShadowSource)
{
    Light stCaster(LGT_C_ucKindSpot, {0, 5, 0});
    stCaster.m_stLight.m_fRangeEnd = 4.0f;
    m_pstState->m_stGraph.m_apstShadowLights[0] = &stCaster.m_stLight;
    m_pstState->m_stGraph.m_ucShadowLightCount = 1;
    m_pstState->m_stGraph.m_ucSunShadowCount = 1;
    REN_st_DrawContext stContext{};
    MAT_st_GraphPass stPass{&stContext, 0};
    struct Case {
        f32 m_fY;        // the object's position; its size is 1
        u16 m_uwMask;
        u32 m_ulSource;
    };
    // In reach (4 + 1 covers 5): 1 + the sun shadow; out of reach or another
    // channel: the sun shadow alone.
    for (const Case& c : {Case{0.0f, 0xFFFF, 2}, Case{-1.0f, 0xFFFF, 1}, Case{0.0f, 0x0002, 1}}) {
        m_stPlacement.m[3][1] = c.m_fY;
        m_stVisual.m_uwLightMask = c.m_uwMask;
        u32 ulFlags = 0;
        MAT_fn_vSetupDrawLights(&m_stVisual, &stPass, nullptr, &ulFlags);
        EXPECT_EQ(ulFlags & MAT_C_ulPassShadowSourceMask, c.m_ulSource) << c.m_fY << " " << c.m_uwMask;
    }
    // The view's no-light switch clears every light bit.
    m_pstState->m_stGraph.m_bNoLight = 1;
    // Starts with all bits set, so the check shows that the switch removes light bits already
    // there and does not merely refrain from adding new ones.
    u32 ulFlags = 0xFFFFFFFF;
    MAT_fn_vSetupDrawLights(&m_stVisual, &stPass, nullptr, &ulFlags);
    EXPECT_EQ(ulFlags & (MAT_C_ulPassShadowSourceMask | MAT_C_ulPassPointMask | MAT_C_ulPassSpotMask), 0u);
}

TEST_F(MAT_GraphSetup, FlickerPeriodAndNewTargets)
{
    const f32 afParam[3] = {0.0f, 2.0f, 1.0f};  // period 1, strength 2, linear
    MTH_fn_vSeedRand(7);
    // Draws the first two numbers of the sequence and seeds again, so that the flicker code gets
    // the same two and its targets can be foretold. Any other use of the generator between here
    // and the calls would shift the sequence.
    const f32 fFirst = static_cast<f32>(MTH_fn_lRand()) / 32767.0f;
    const f32 fSecond = static_cast<f32>(MTH_fn_lRand()) / 32767.0f;
    MTH_fn_vSeedRand(7);
    // As the checks below show, the four values are the last result, the target, the previous
    // target and the time at which the target was drawn.
    f32* af = m_pstMaterial->m_afFlicker;
    // Within the period nothing new is drawn; the value moves towards the target.
    af[1] = 0.5f;
    // Half the period has gone by, so the value is half way from the previous target 0 to the
    // target 0.5, times the strength: 0.25 * 2 = 0.5.
    EXPECT_FLOAT_EQ(MAT_fn_fStepFlicker(m_pstMaterial, afParam, 0.5f), (0.5f * 0.0f + 0.5f * 0.5f) * 2.0f);
    EXPECT_EQ(af[3], 0.0f);
    // Exactly one period after the start the target is reached, 0.5 * 2 = 1, but no new one is
    // drawn yet; that takes more than a period.
    EXPECT_FLOAT_EQ(MAT_fn_fStepFlicker(m_pstMaterial, afParam, 1.0f), 1.0f);
    EXPECT_EQ(af[3], 0.0f);
    // More than a period: the target becomes the previous one and a new one is drawn.
    MAT_fn_fStepFlicker(m_pstMaterial, afParam, 1.25f);
    EXPECT_EQ(af[3], 1.25f);
    EXPECT_EQ(af[2], 0.5f);
    EXPECT_FLOAT_EQ(af[1], fFirst);
    // No time has passed since the new target was drawn, so the result is still the old target
    // times the strength: 0.5 * 2 = 1. The value does not jump when the target changes.
    EXPECT_FLOAT_EQ(af[0], 1.0f);
    MAT_fn_fStepFlicker(m_pstMaterial, afParam, 2.5f);
    EXPECT_FLOAT_EQ(af[1], fSecond);
    // A faster flicker: x = 1 gives a period of 1/100.
    const f32 afFast[3] = {1.0f, 1.0f, 1.0f};
    MAT_fn_fStepFlicker(m_pstMaterial, afFast, 2.505f);
    // Only 0.005 has passed since 2.5, less than the period of 0.01, so the start time stays. At
    // 2.52 the gap is 0.02 and a new target is drawn.
    EXPECT_EQ(af[3], 2.5f);
    MAT_fn_fStepFlicker(m_pstMaterial, afFast, 2.52f);
    EXPECT_EQ(af[3], 2.52f);
    // Without a parameter the value is 0.
    EXPECT_EQ(MAT_fn_fStepFlicker(m_pstMaterial, nullptr, 3.0f), 0.0f);
}

TEST_F(MAT_GraphSetup, PerDrawConstants)
{
    // With compiling off, the test is about the constants a draw writes and does not look at the
    // bound shader.
    SHD_g_bCompileShadersIfMissing = 0;
    REN_st_GraphDrawState& G = m_pstState->m_stGraph;
    G.m_fFogValue = -3.0f;
    G.m_fFogScale = 0.5f;
    G.m_ulClockFrames = 48;
    G.m_fClockSeconds = 7.0f;
    G.m_fAmbientLevel = 0.2f;
    G.m_fAmbientFactor = 2.0f;
    G.m_afAmbientScale[0] = 2.0f;
    G.m_afAmbientScale[1] = 3.0f;
    m_stAmbient.m_fFogValue = 0.75f;
    m_stAmbient.m_fTermA = 0.25f;
    m_stAmbient.m_fTermB = 0.5f;
    const f32 afColour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::memcpy(m_stAmbient.m_afColour, afColour, sizeof afColour);
    m_pstMaterial->m_ulFlags = MAT_C_ulSecondSetting;  // the fog constant
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    ASSERT_TRUE(Draw(stContext, nullptr, 5.0f));

    EXPECT_EQ(VS(MAT_C_ulGraphVSTime), (std::vector<f32>{5.0f, -3.0f, 2.0f, 0.75f}));
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Time)), (std::vector<f32>{5.0f, 7.0f, 2.0f, 1.0f}));
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Fog)), (std::vector<f32>{0, 0, 1.5f, 0}));
    // The ambient level, term A, 1 - term A = 0.75, and term B times the ambient factor, 0.5 * 2 =
    // 1.
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Ambient)),
              (std::vector<f32>{0.2f, 0.25f, 0.75f, 1.0f}));
    const std::vector<f32> afCube2 = PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_CubeColour2));
    // The blue of the ambient colour times the second ambient scale, 0.3 * 3 = 0.9.
    EXPECT_FLOAT_EQ(afCube2[2], 0.9f);
    EXPECT_EQ(afCube2[3], 1.0f);
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Colour)),
              std::vector<f32>(afColour, afColour + 4));

    // A context without the fog constant, and one that asks for full colour.
    stContext.m_ucPassFlags = 0x20;
    stContext.m_aulSeed[3] = 1u << 13;
    // A changed fog value shows whether the constant is written again. The 1.5 of the first draw
    // must still be there after the second one.
    G.m_fFogValue = 9.0f;
    ASSERT_TRUE(Draw(stContext, nullptr, 5.0f));
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Fog))[2], 1.5f);
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Colour)), (std::vector<f32>{1, 1, 1, 1}));
}

TEST_F(MAT_GraphSetup, AContextWithoutAnAmbientRecordDrawsWithAnEmptyOne)
{
    SHD_g_bCompileShadersIfMissing = 0;
    REN_st_GraphDrawState& G = m_pstState->m_stGraph;
    G.m_fAmbientLevel = 0.2f;
    G.m_fAmbientFactor = 2.0f;
    // The environment's fog is handed a record too.
    static bool s_bGotRecord = false;
    // The hook is a plain function pointer, so the lambda may capture nothing and hands its
    // finding out through a static variable. It checks the pointer first, because a null record is
    // just what the test is meant to catch.
    G.m_pfnApplyFog = [](const REN_st_AmbientRecord* pstAmbient, u8) {
        s_bGotRecord = pstAmbient && pstAmbient->m_ulFogType == 0;
        return true;
    };
    REN_st_DrawContext stContext{};
    // The pixel fog bit in word 0 asks for fog, which is what brings the draw to the hook.
    stContext.m_aulSeed[0] = SHC_C_ulW0PixelFog;
    ASSERT_TRUE(Draw(stContext));
    // Taken out before the checks, so that the state does not keep a pointer to this test's
    // function.
    G.m_pfnApplyFog = nullptr;
    EXPECT_TRUE(s_bGotRecord);
    // With all terms zero the ambient constant is the level, 0, 1 - 0 = 1, and 0 * 2 = 0, the same
    // formula as with a real record.
    EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Ambient)), (std::vector<f32>{0.2f, 0.0f, 1.0f, 0.0f}));
}

TEST_F(MAT_GraphSetup, OcclusionWithoutTextureSwitchesTheVertexOcclusionBelowThe30Layout)
{
    SHD_g_bCompileShadersIfMissing = 0;
    GDRV_g_lPixelShaderLevel = 12;
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    struct Case {
        u32 m_ulSecondFlags;
        f32 m_fSwitch;
    };
    // The visual has no occlusion texture, so bit 22 is enough to turn the switch on, as 0x2000
    // is. The switch is the second component of the constant.
    for (const Case& c : {Case{0x2000, 1.0f}, Case{1u << 22, 1.0f}, Case{0, 0.0f}}) {
        m_stVisual.m_ulSecondFlags = c.m_ulSecondFlags;
        ASSERT_TRUE(Draw(stContext));
        EXPECT_EQ(PS(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Switches)),
                  (std::vector<f32>{0.0f, c.m_fSwitch, 0.0f, 0.0f}))
            << std::hex << c.m_ulSecondFlags;
    }
}

TEST_F(MAT_GraphSetup, The30LayoutTakesItsSwitchesAsBooleansWhenTheDeviceHasStaticFlowControl)
{
    SHD_g_bCompileShadersIfMissing = 0;
    GDRV_g_lPixelShaderLevel = 13;
    // A compressed normal map (texture flag 0x10) on stage 2, and a visual
    // whose ambient occlusion comes from its vertices.
    TEX_st_Texture stCompressed{};
    stCompressed.m_ucCreationFlags = 0x10;
    MAT_st_Layer& stLayer = m_pstMaterial->m_pstLayers[0];
    MAT_fn_vSetTextureSlotCount(&stLayer, 1);
    ASSERT_EQ(stLayer.m_ucSlotCount, 1);
    stLayer.m_pstSlots[0].m_ucStage = 2;
    stLayer.m_pstSlots[0].m_stHolder.m_pstOverride = &stCompressed;
    m_stVisual.m_ulSecondFlags = GAO_C_ulSecondForceOcclusion;
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    // Reads all 16 boolean registers, so a switch written to the wrong place fails the comparison
    // just as a missing one does.
    auto Booleans = [&] {
        BOOL ab[16] = {};
        Device()->GetPixelShaderConstantB(0, ab, 16);
        return std::vector<BOOL>(ab, ab + 16);
    };
    const BOOL abCleared[16] = {};
    // A reference into the driver's own capability record: the draw sees the changed depth at
    // once, and the saved value has to be written back at the end.
    D3DCAPS9& stCaps = *GDRV_g_poDriver->m_pstCaps;
    const INT lSavedDepth = stCaps.PS20Caps.StaticFlowControlDepth;
    // First with static flow control, taking 24 where the device reports none, then without it. In
    // the second pass no boolean may be set.
    for (const INT lDepth : {lSavedDepth > 0 ? lSavedDepth : 24, 0}) {
        stCaps.PS20Caps.StaticFlowControlDepth = lDepth;
        // The registers keep their values from one draw to the next. Without the clearing, the
        // second pass would read the booleans of the first.
        Device()->SetPixelShaderConstantB(0, abCleared, 16);
        ASSERT_TRUE(Draw(stContext));
        std::vector<BOOL> abExpected(16, FALSE);
        if (lDepth > 0) {
            abExpected[13] = TRUE;     // the vertex ambient occlusion (bit 31)
            abExpected[5 + 2] = TRUE;  // compressed normal map on stage 2 (bit 26)
        }
        EXPECT_EQ(Booleans(), abExpected) << "static flow control depth " << lDepth;
    }
    stCaps.PS20Caps.StaticFlowControlDepth = lSavedDepth;
    // The texture is a local of this test, while the material lives until TearDown. The slot must
    // let go of it before the texture goes out of scope.
    stLayer.m_pstSlots[0].m_stHolder.m_pstOverride = nullptr;
}

TEST(MAT_GraphSmallOperations, ChannelsReachAndOcclusion)
{
    LGT_st_Light st{};
    struct Channel {
        u8 m_ucGroup;
        u32 m_ulBit;
    };
    // Group n maps to bit n - 1: 1 gives 0x1, 8 gives 0x80 and 16 gives 0x8000. Group 0 belongs to
    // no channel, and 0x81 gives the top bit instead of shifting out of the word.
    for (const Channel& c : {Channel{1, 0x1}, Channel{8, 0x80}, Channel{16, 0x8000}, Channel{0x81, 0x8000},
                             Channel{0, 0}}) {
        st.m_ucGroup = c.m_ucGroup;
        EXPECT_EQ(MAT_fn_ulLightChannelBit(&st), c.m_ulBit) << int(c.m_ucGroup);
    }
    st.m_fRangeEnd = 12.0f;
    st.m_ucKind = LGT_C_ucKindPoint;
    EXPECT_EQ(MAT_fn_fLightReach(&st), 12.0f);
    st.m_ucKind = LGT_C_ucKindDirectional;
    // The range end is still 12 here, so the 0 comes from the kind: a directional light has no
    // reach to test against.
    EXPECT_EQ(MAT_fn_fLightReach(&st), 0.0f);

    GAO_st_Visual stVisual{};
    TEX_st_Texture* pOwn = reinterpret_cast<TEX_st_Texture*>(&stVisual);  // only its presence is read
    struct Occlusion {
        u32 m_ulSecondFlags;
        TEX_st_Texture* m_pTexture;
        bool m_bForced;
    };
    // 0x2000 forces occlusion even when the visual has an occlusion texture; bit 22 does so only
    // when there is none.
    for (const Occlusion& c : {Occlusion{0x2000, pOwn, true}, Occlusion{1u << 22, pOwn, false},
                               Occlusion{1u << 22, nullptr, true}, Occlusion{0, nullptr, false}}) {
        stVisual.m_ulSecondFlags = c.m_ulSecondFlags;
        stVisual.m_pstOcclusionTexture = c.m_pTexture;
        EXPECT_EQ(MAT_fn_bVisualForcesOcclusion(&stVisual), c.m_bForced) << std::hex << c.m_ulSecondFlags;
    }
    EXPECT_FALSE(MAT_fn_bVisualForcesOcclusion(nullptr));
}

TEST(MAT_GraphRegisters, TheSetUpWritesWhereTheGeneratorDeclares)
{
    const s32 lSaved = GDRV_g_lPixelShaderLevel;
    GDRV_g_lPixelShaderLevel = 13;
    // The registers are written out as numbers on purpose: the generated shader text declares the
    // same ones, so a change to the layout has to be made on both sides and here.
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Time), 10);
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_PointPositions), 36);
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_SpotCones), 80);
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Flicker), 108);
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Switches), -1);  // booleans at 3.0
    GDRV_g_lPixelShaderLevel = 12;
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Switches), 24);
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Flicker), -1);
    // The end marker of the enumeration is not a constant and must give -1 like one the layout
    // lacks.
    EXPECT_EQ(MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_Count), -1);
    GDRV_g_lPixelShaderLevel = lSaved;
}

TEST_F(MAT_GraphSetup, ADrawAfterALevelSwitchWritesWhereTheNewLevelDeclares)
{
    SHD_g_bCompileShadersIfMissing = 0;
    REN_st_DrawContext stContext{};
    stContext.m_pstAmbient = &m_stAmbient;
    m_pstState->m_stGraph.m_fAmbientLevel = 0.5f;
    m_stAmbient.m_fTermA = 0.25f;
    // The ambient terms sit in c35 in the 3.0 layout and in c26 in the 2.0x
    // one; each draw must write its level's register and leave the other.
    const std::vector<f32> afMark{-7.0f, -7.0f, -7.0f, -7.0f};
    struct Case {
        s32 m_lLevel;
        u32 m_ulWritten;
        u32 m_ulUntouched;
    };
    // Level 13 comes twice so that the switch is tested in both directions. A register number
    // remembered from the previous draw would fail in the second or the third row.
    for (const Case& c : {Case{13, 35, 26}, Case{12, 26, 35}, Case{13, 35, 26}}) {
        GDRV_g_lPixelShaderLevel = c.m_lLevel;
        // Both registers are marked before each draw with a value that the ambient terms cannot
        // give, so a stray write to the other level's register is noticed.
        Device()->SetPixelShaderConstantF(26, afMark.data(), 1);
        Device()->SetPixelShaderConstantF(35, afMark.data(), 1);
        ASSERT_TRUE(Draw(stContext));
        EXPECT_EQ(PS(c.m_ulWritten), (std::vector<f32>{0.5f, 0.25f, 0.75f, 0.0f})) << "level " << c.m_lLevel;
        EXPECT_EQ(PS(c.m_ulUntouched), afMark) << "level " << c.m_lLevel;
    }
}

TEST_F(MAT_GraphSetup, EffectElementsTakeTheInstanceDeclarationsAndAGraphMaterial)
{
    SHD_st_GraphMaterial* pSecond = SHD_fn_pstInitGraphMaterial();
    pSecond->m_uwRefCount = 1;
    SHD_fn_lBuildBuiltinGraph(pSecond, MAT_C_ulGraphSecondDefault);
    // Once in the table, the graph is released by TearDown with the others.
    m_pstState->m_apstGraphMaterial[MAT_C_ulGraphSecondDefault] = pSecond;
    struct Case {
        u32 m_ulMode;
        u32 m_ulPrevious;
        u32 m_ulFlag;
        u32 m_ulFormat;
    };
    // The format is the base of 10 passed in below plus an offset that depends on the mode and the
    // previous format; mode 1 takes the 36 declaration and modes 0, 2 and 3 the 32 one. Mode 4
    // adds no instance flag and keeps the previous format, 7.
    const Case kCases[] = {
        {1, 0, GDRV_C_ulElementInstances36, 10 + 3},  {1, 21, GDRV_C_ulElementInstances36, 10 + 5},
        {0, 5, GDRV_C_ulElementInstances32, 10 + 2},  {2, 15, GDRV_C_ulElementInstances32, 10 + 4},
        {3, 27, GDRV_C_ulElementInstances32, 10 + 4}, {4, 7, 0, 7},
    };
    for (const Case& c : kCases) {
        GDRV_st_RenderElement st{};
        // The fields start with leftovers, so the checks show that the call clears them. Of the
        // flags set to 0xFF only the kept one may remain.
        st.m_ulFirst = 9;
        st.m_aucState[24] = 1;
        st.m_ucFlags = 0xFF;
        st.m_ulFormat = c.m_ulPrevious;
        const u16 uwCount = m_pstMaterial->m_uwRefCount;
        GDRV_fn_vInitEffectElement(m_pstMaterial, &st, 10, c.m_ulMode);
        EXPECT_EQ(st.m_ulFirst, 0u);
        EXPECT_EQ(st.m_aucState[24], 0);
        EXPECT_EQ(st.m_ucFlags, GDRV_C_ucElementKeptFlag);
        EXPECT_EQ(st.m_pstMaterial, m_pstMaterial);
        // The element is one holder more.
        EXPECT_EQ(m_pstMaterial->m_uwRefCount, uwCount + 1);
        EXPECT_EQ(st.m_ulFlags, GDRV_C_ulElementBaseCode | c.m_ulFlag) << c.m_ulMode << " " << c.m_ulPrevious;
        EXPECT_EQ(st.m_ulFormat, c.m_ulFormat) << c.m_ulMode << " " << c.m_ulPrevious;
        // Undoes the reference the element took. The elements here are locals that are never
        // released, so the count would otherwise grow with each row.
        m_pstMaterial->m_uwRefCount = uwCount;
    }
    // The default graph applies to the material: it keeps none of its own.
    EXPECT_EQ(m_pstMaterial->m_pstGraph, nullptr);
    GDRV_st_RenderElement st{};
    st.m_ulFlags = GDRV_C_ulElementBaseCode;
    GDRV_fn_vInitEffectElement(m_pstMaterial, &st, 0, 0);
    EXPECT_EQ(st.m_ulFlags & GDRV_C_ulElementBaseCode, 0u);
    m_pstMaterial->m_uwRefCount = 1;  // the test's own

    // An intel-map layer would draw with no graph: it takes the second
    // default, which its release gives back.
    m_pstMaterial->m_pstLayers[0].m_ulFlags = SHC_C_ulW0IntelWall;
    GDRV_fn_vInitEffectElement(m_pstMaterial, &st, 0, 0);
    EXPECT_EQ(m_pstMaterial->m_pstGraph, pSecond);
    // One reference is the table's and one the material's. The clone below takes a third, so each
    // material can give back its own without touching the other's.
    EXPECT_EQ(pSecond->m_uwRefCount, 2);
    ASSERT_EQ(m_pstMaterial->m_uwRefCount, 2);  // its one holder's and the element's
    MAT_st_Material* pCopy = MAT_fn_pstCloneMaterial(m_pstMaterial);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->m_pstGraph, pSecond);
    EXPECT_EQ(pSecond->m_uwRefCount, 3);
    MAT_fn_lReleaseMaterial(pCopy);
    EXPECT_EQ(pSecond->m_uwRefCount, 2);
    MAT_fn_lReleaseMaterial(m_pstMaterial);  // the element's
    MAT_fn_lReleaseMaterial(m_pstMaterial);
    // Both references are gone and the material with them. TearDown would otherwise release it
    // once more.
    m_pstMaterial = nullptr;
    EXPECT_EQ(pSecond->m_uwRefCount, 1);
}

namespace {

// An effect copy takes the second default graph only while its count has
// room; one past it the copy goes without, and the other holders keep it.
TEST_F(MAT_GraphSetup, AnEffectElementGoesWithoutASecondDefaultWhoseCountIsFull)
{
    SHD_st_GraphMaterial* pSecond = SHD_fn_pstInitGraphMaterial();
    pSecond->m_uwRefCount = 1;
    SHD_fn_lBuildBuiltinGraph(pSecond, MAT_C_ulGraphSecondDefault);
    m_pstState->m_apstGraphMaterial[MAT_C_ulGraphSecondDefault] = pSecond;
    // The helper calls this with different starting counts for the graph. Each call builds and
    // releases a material of its own, so no reference is carried over to the next.
    kova_test::CheckFullCount("the second default graph", [&](u16 uwStart) {
        MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(1);
        pstMaterial->m_uwRefCount = 1;  // the test's own
        pstMaterial->m_pstLayers[0].m_ulFlags = SHC_C_ulW0IntelWall;  // a layer that needs a graph
        pSecond->m_uwRefCount = uwStart;
        GDRV_st_RenderElement st{};
        GDRV_fn_vInitEffectElement(pstMaterial, &st, 0, 0);
        EXPECT_EQ(st.m_pstMaterial, pstMaterial);
        // The graph on offer, the one the material ended up with, and the count while it holds it.
        // The last field is filled in after the releases, to show that the count goes back just
        // when a reference was taken.
        kova_test::Seen stSeen{pSecond, pstMaterial->m_pstGraph, pSecond->m_uwRefCount, 0};
        MAT_fn_lReleaseMaterial(pstMaterial);  // the element's
        MAT_fn_lReleaseMaterial(pstMaterial);  // the test's: the material goes, and its graph with it
        stSeen.m_uwAfter = pSecond->m_uwRefCount;
        // The count was set by hand for the trial. TearDown releases the table's one reference, so
        // it has to be 1 again or the graph would not be freed.
        pSecond->m_uwRefCount = 1;  // the renderer's own
        return stSeen;
    });
}

}  // namespace
