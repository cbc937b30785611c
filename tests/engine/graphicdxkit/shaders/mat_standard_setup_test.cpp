// The standard layer set-up: the ambient cube, the light uploads, the
// layer's render states, and the draw's keys with the split of its lights
// between the pixel shader, the vertex shader and the ambient cube.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/mat_standard_setup.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shc_standard.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "shd_draw_fixture.h"

#include <cmath>
#include <vector>

namespace {

// A light with its own placement. The light points at the placement inside the same object, so a
// copied Light would still refer to the original's matrix; use it where it was built.
struct Light {
    MTH_st_Matrix m_stPlacement;
    LGT_st_Light m_stLight{};
    Light(u8 ucKind, MTH_st_Vector3 p)
    {
        MTH_fn_vSetIdentity(&m_stPlacement);
        m_stPlacement.m[3][0] = p.x;
        m_stPlacement.m[3][1] = p.y;
        m_stPlacement.m[3][2] = p.z;
        m_stLight.m_ucKind = ucKind;
        m_stLight.m_pPlacement = &m_stPlacement;
        // With a fold colour of 1 the cube shows the bare fade factors.
        for (f32& f : m_stLight.m_afFoldColour)
            f = 1.0f;
    }
};

// A cube with all six faces at 0, for an object at the given position.
REN_st_AmbientRecord Cube(MTH_st_Vector3 stObject)
{
    REN_st_AmbientRecord st{};
    st.m_stObject = stObject;
    return st;
}

TEST(MAT_AmbientCube, ADirectionalLightAlongMinusZAddsOnlyToTheMinusZFace)
{
    REN_st_AmbientRecord st = Cube({0, 0, 0});
    const f32 afColour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const MTH_st_Vector3 stDown{0, 0, -1};
    MAT_fn_vAddDirToAmbientCube(afColour, &stDown, &st);
    // Face 5 is the -Z face, the side the direction points to. The other five must stay exactly 0,
    // with no small remainder from the light.
    for (u32 f = 0; f < 6; ++f)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(st.m_aafCube[f][c], f == 5 ? afColour[c] : 0.0f) << f << " " << c;
    // A slanted direction shares its colour out by its components.
    const MTH_st_Vector3 stSlant{0.6f, -0.8f, 0.0f};
    // This adds to the same cube, which is harmless because the first light only touched face 5.
    // The red of 0.5 is split by the components: 0.6 x 0.5 = 0.3 on face 0 (+X) and 0.8 x 0.5 =
    // 0.4 on face 3 (-Y). The opposite faces get nothing.
    MAT_fn_vAddDirToAmbientCube(afColour, &stSlant, &st);
    EXPECT_FLOAT_EQ(st.m_aafCube[0][0], 0.3f);
    EXPECT_FLOAT_EQ(st.m_aafCube[3][0], 0.4f);
    EXPECT_EQ(st.m_aafCube[1][0], 0.0f);
    EXPECT_EQ(st.m_aafCube[2][0], 0.0f);
}

TEST(MAT_AmbientCube, PointAndSpotLightsFadeWithDistanceAndCone)
{
    Light stPoint(LGT_C_ucKindPoint, {0, 0, 4});
    // The distance factor is d times the first value plus the second. At distance 4 this is 4 x
    // -0.125 + 1 = 0.5.
    stPoint.m_stLight.m_afAttenuation[0] = -0.125f;  // 1 - d / 8
    stPoint.m_stLight.m_afAttenuation[1] = 1.0f;
    REN_st_AmbientRecord st = Cube({0, 0, 0});
    MAT_fn_vAddPointToAmbientCube(&stPoint.m_stLight, &st);
    EXPECT_FLOAT_EQ(st.m_aafCube[5][0], 0.5f);  // the object lies below the light
    EXPECT_EQ(st.m_aafCube[4][0], 0.0f);

    // A spot whose forward axis points down at the object: the cone factor
    // is clamp(1 x 2 - 1.5) = 0.5; turned away, it is 0.
    Light stSpot(LGT_C_ucKindSpot, {0, 0, 4});
    stSpot.m_stLight.m_afAttenuation[0] = -0.125f;
    stSpot.m_stLight.m_afAttenuation[1] = 1.0f;
    stSpot.m_stLight.m_afAttenuation[2] = 2.0f;
    stSpot.m_stLight.m_afAttenuation[3] = -1.5f;
    // Row 1 of the placement is the forward axis. The identity has it along +Y, so that component
    // is cleared before the axis is pointed down.
    stSpot.m_stPlacement.m[1][1] = 0.0f;
    stSpot.m_stPlacement.m[1][2] = -1.0f;
    st = Cube({0, 0, 0});
    MAT_fn_vAddSpotToAmbientCube(&stSpot.m_stLight, &st);
    // Distance factor 0.5 times cone factor 0.5 gives 0.25.
    EXPECT_FLOAT_EQ(st.m_aafCube[5][0], 0.25f);
    // Facing away, the cosine is -1 and the cone term -1 x 2 - 1.5 = -3.5, which is clamped to 0.
    // Without the clamp the light would take colour out of the cube.
    stSpot.m_stPlacement.m[1][2] = 1.0f;
    // The cube adds up whatever is put into it, so it is cleared before the second measurement.
    st = Cube({0, 0, 0});
    MAT_fn_vAddSpotToAmbientCube(&stSpot.m_stLight, &st);
    EXPECT_EQ(st.m_aafCube[5][0], 0.0f);
}

// Fixture for tests that need a device and a material with one empty layer. The material is
// released before the base class takes the device down.
class MAT_StandardSetup : public GDRV_Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pMaterial = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(m_pMaterial, nullptr);
    }
    void TearDown() override
    {
        MAT_fn_lReleaseMaterial(m_pMaterial);
        GDRV_Test::TearDown();
    }
    MAT_st_Material* m_pMaterial = nullptr;
};

TEST_F(MAT_StandardSetup, UnderAClipPlaneTheCullingWindingsSwap)
{
    MAT_st_Layer* pLayer = &m_pMaterial->m_pstLayers[0];
    MAT_fn_vSetStatePairCount(pLayer, 1);
    pLayer->m_pstPairs[0] = MAT_st_StatePair{MAT_C_ulCullState, 0};
    REN_st_DrawContext stContext{};
    // Direct3D numbers the cull modes 1 for none, 2 for clockwise and 3 for counter-clockwise. An
    // active clip plane exchanges 2 and 3, while 1 has no winding to swap.
    struct Case {
        u32 ulLayer;
        bool bClip;
        u32 ulDevice;
    } const cases[] = {{2, false, 2}, {3, false, 3}, {1, false, 1}, {2, true, 3}, {3, true, 2}, {1, true, 1}};
    for (const Case& c : cases) {
        pLayer->m_pstPairs[0].m_ulValue = c.ulLayer;
        // The flag is switched directly in the driver's caps, which is what the layer set-up looks
        // at; no real clip plane is needed.
        Driver()->m_ulCapsFlags = c.bClip ? (Driver()->m_ulCapsFlags | GDRV_C_ulCapsClipPlaneActive)
                                          : (Driver()->m_ulCapsFlags & ~GDRV_C_ulCapsClipPlaneActive);
        u32 ulBits = 0;
        EXPECT_EQ(MAT_fn_lApplyLayerRenderStates(pLayer, &ulBits, &stContext), 1);
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), c.ulDevice) << c.ulLayer << " " << c.bClip;
    }
    // The last cases leave the flag set, so it is cleared before the fixture shuts down.
    Driver()->m_ulCapsFlags &= ~GDRV_C_ulCapsClipPlaneActive;
}

TEST_F(MAT_StandardSetup, LightUploadsFillTheirArraysAtTheSlot)
{
    LGT_st_LightFrameData stRow{};
    stRow.m_stDirection = {0, 0, -1};
    stRow.m_stPosition = {1, 2, 3};
    const f32 afColour[4] = {0.5f, 0.5f, 0.25f, 1.0f};
    const f32 afAttenuation[4] = {-0.1f, 1.0f, 2.0f, -1.0f};
    // Slot 2 means the third register of each of the four arrays. Directions are padded with 0 and
    // positions with 1 as their fourth component.
    MAT_fn_vUploadVSSpotLight(&stRow, 2, afColour, afAttenuation);
    EXPECT_EQ(VS(MAT_C_ulVSLightDirections + 2), (std::vector<f32>{0, 0, -1, 0}));
    EXPECT_EQ(VS(MAT_C_ulVSLightPositions + 2), (std::vector<f32>{1, 2, 3, 1}));
    EXPECT_EQ(VS(MAT_C_ulVSLightColors + 2), (std::vector<f32>{0.5f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(VS(MAT_C_ulVSLightAttenuations + 2), (std::vector<f32>{-0.1f, 1.0f, 2.0f, -1.0f}));
    MAT_fn_vUploadPSDirLight(&stRow, 1, afColour, afAttenuation);
    EXPECT_EQ(PS(MAT_C_ulPSLightDirections + 1), (std::vector<f32>{0, 0, -1, 0}));
    EXPECT_EQ(PS(MAT_C_ulPSLightColors + 1), (std::vector<f32>{0.5f, 0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(PS(MAT_C_ulPSLightPositions + 1), (std::vector<f32>{0, 0, 0, 0}));  // a directional light has none
}

}  // namespace

// ---- the draw: keys, shaders and the light split

namespace {

using Vec4 = std::vector<f32>;

// A light of the draw with its placement and its row in the light table.
struct DrawLight {
    // The frame row picks the entry of the light table that supplies position and direction, while
    // the placement supplies the forward axis used when the light is folded into the cube. As the
    // light points at its own placement, tests pass it by address and do not copy it.
    MTH_st_Matrix m_stPlacement;
    LGT_st_Light m_stLight{};
    DrawLight(u8 ucKind, u16 uwRow, f32 fColour, u16 uwFlags = LGT_C_uwEnabled)
    {
        MTH_fn_vSetIdentity(&m_stPlacement);
        m_stLight.m_ucKind = ucKind;
        m_stLight.m_uwFlags = uwFlags;
        m_stLight.m_uwFrameRow = uwRow;
        m_stLight.m_pPlacement = &m_stPlacement;
        // The shader colour goes to the light registers and the fold colour to the ambient cube.
        // Both get the same grey, and tests give each light its own, so a register's value names
        // the light that filled it.
        for (u32 c = 0; c < 4; ++c)
            m_stLight.m_afShaderColour[c] = m_stLight.m_afFoldColour[c] = fColour;
    }
};

// Fixture for whole draws: small light budgets, the standard shader tables, a renderer state with
// a light table of its own, and registers filled with -1. A test sets the seed, calls Draw() with
// its lights and then Prepare(), and reads back registers, keys and bound shaders.
class MAT_StandardDraw : public GDRV_Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        GDRV_Test::SetUp();
        // A vs_1_1 / ps_3_0 adapter: vertex shaders take 5 lights, pixel shaders 2.
        D3D9_fn_rstGetMachine().m_stCaps.VertexShaderVersion = D3DVS_VERSION(1, 1);
        ASSERT_TRUE(Create());
        SHC_fn_vCreateStandardShaders();
        SHC_fn_vCompileSimpleShaders();
        // The record of which light sits in which slot outlives a single test. Left over from an
        // earlier one, it could suppress an upload that this test expects.
        MAT_fn_vForgetUploadedLights();
        m_pMaterial = MAT_fn_pstCreateMaterial(1);
        ASSERT_NE(m_pMaterial, nullptr);
        m_pLayer = &m_pMaterial->m_pstLayers[0];
        // The renderer state is a global; TearDown() puts the old pointer back before m_stState
        // goes away.
        m_pPrevious = REN_g_pstRendererState;
        m_stState.m_pstLightRows = m_astRows;
        m_stState.m_uwLightRowCount = 16;
        REN_g_pstRendererState = &m_stState;
        for (u32 i = 0; i < 16; ++i) {
            // Row i lies at x = i, so an uploaded position shows which row it was taken from.
            m_astRows[i].m_stPosition = {f32(i), 0, 0};
            m_astRows[i].m_stDirection = {0, 0, -1};
        }
        m_stContext.m_pstAmbient = &m_stAmbient;
        ClearRegisters();
    }
    void TearDown() override
    {
        REN_g_pstRendererState = m_pPrevious;
        MAT_fn_lReleaseMaterial(m_pMaterial);
        // The shaders are unbound before their tables are released, so the device does not keep
        // hold of one.
        Device()->SetVertexShader(nullptr);
        Device()->SetPixelShader(nullptr);
        SHC_fn_vReleaseSimpleShaders();
        SHC_fn_vReleaseStandardShaders();
        MAT_fn_vForgetUploadedLights();
        GDRV_Test::TearDown();
    }
    // The draw's lights, their counts in the seed as the renderer gives them.
    void Draw(std::vector<DrawLight*> apLights)
    {
        // The context keeps a pointer into this vector, so it is a member that outlives the call.
        // The pointer holds until the next Draw() refills the vector.
        m_apLights.clear();
        u32 aulCounts[4] = {};
        for (DrawLight* p : apLights) {
            m_apLights.push_back(&p->m_stLight);
            ++aulCounts[p->m_stLight.m_ucKind];
        }
        // Starts from the seed's present first word, so a flag set before Draw(), such as
        // SHC_C_ulW0ScreenSpace, is kept while the light counts are written.
        SHC_st_StandardKey st{{m_stContext.m_aulSeed[0], 0, 0, 0}};
        SHC_fn_vSetLightCounts(&st, aulCounts[LGT_C_ucKindSpot], aulCounts[LGT_C_ucKindPoint],
                               aulCounts[LGT_C_ucKindDirectional]);
        m_stContext.m_aulSeed[0] = st.m_aulWords[0];
        m_stContext.m_ppstLights = m_apLights.data();
        m_stContext.m_ucLightCount = static_cast<u8>(m_apLights.size());
    }
    // Without a visual the draw has no camera distance; only the shadow sun test passes one.
    s32 Prepare(const GAO_st_Visual* pVisual = nullptr)
    {
        return MAT_fn_lPrepareLayerShaders(m_pLayer, pVisual, &m_stContext, 0.0f);
    }
    // Every light and ambient register of both shaders reads -1.
    void ClearRegisters()
    {
        const f32 af[4] = {-1, -1, -1, -1};
        // The -1 marks a register as untouched. No light colour or cube value in these tests is
        // negative, so a -1 found later means that nothing was uploaded there.
        for (u32 r = MAT_C_ulVSAmbientCube; r < MAT_C_ulVSLightAttenuations + 6; ++r)
            Device()->SetVertexShaderConstantF(r, af, 1);
        for (u32 r = MAT_C_ulPSLightColors; r < MAT_C_ulPSLightAttenuations + 2; ++r)
            Device()->SetPixelShaderConstantF(r, af, 1);
    }
    static Vec4 Grey(f32 f) { return {f, f, f, f}; }
    // The last key each table was asked for.
    static SHC_st_StandardKey LastKey(SHC_st_ShaderTable* pst) { return pst->m_pstKeys[pst->m_uwLastHit]; }
    GDRV_st_Shader* LastShader(SHC_st_ShaderTable* pst) { return pst->m_ppstShaders[pst->m_uwLastHit]; }
    u32 InvalidCalls() { return D3D9_fn_stGetCounters(Device()).m_ulInvalidCalls; }

    MAT_st_Material* m_pMaterial = nullptr;
    MAT_st_Layer* m_pLayer = nullptr;
    REN_st_RendererState m_stState{};
    REN_st_RendererState* m_pPrevious = nullptr;
    LGT_st_LightFrameData m_astRows[16]{};
    REN_st_AmbientRecord m_stAmbient{};
    REN_st_DrawContext m_stContext{};
    std::vector<LGT_st_Light*> m_apLights;
};

// Four point lights against two pixel slots: the first two go to the pixel shader, and the other
// two start again at slot 0 of the vertex shader. Each key counts only the lights of its own
// shader, so both say 2.
TEST_F(MAT_StandardDraw, PointLightsFillThePixelSlotsThenTheVertexSlots)
{
    DrawLight a(LGT_C_ucKindPoint, 1, 0.1f), b(LGT_C_ucKindPoint, 2, 0.2f), c(LGT_C_ucKindPoint, 3, 0.3f),
        d(LGT_C_ucKindPoint, 4, 0.4f);
    Draw({&a, &b, &c, &d});
    ASSERT_EQ(Prepare(), 1);
    EXPECT_EQ(PS(MAT_C_ulPSLightColors + 0), Grey(0.1f));
    EXPECT_EQ(PS(MAT_C_ulPSLightColors + 1), Grey(0.2f));
    EXPECT_EQ(PS(MAT_C_ulPSLightPositions + 1), (Vec4{2, 0, 0, 1}));
    EXPECT_EQ(VS(MAT_C_ulVSLightColors + 0), Grey(0.3f));
    EXPECT_EQ(VS(MAT_C_ulVSLightColors + 1), Grey(0.4f));
    EXPECT_EQ(VS(MAT_C_ulVSLightPositions + 1), (Vec4{4, 0, 0, 1}));
    // Vertex slot 2 still holds the marker, so no upload ran past the lights in use.
    EXPECT_EQ(VS(MAT_C_ulVSLightColors + 2), Grey(-1));
    // Nothing is left for the ambient cube: the context's colours go as they are.
    for (u32 f = 0; f < 6; ++f)
        EXPECT_EQ(VS(MAT_C_ulVSAmbientCube + f), Grey(0)) << f;

    const SHC_st_StandardKey stPixel = LastKey(SHC_fn_pstGetPSTable());
    EXPECT_EQ(SHC_fn_ulPointCount(stPixel), 2u);
    EXPECT_TRUE(stPixel.m_aulWords[0] & SHC_C_ulW0Lit);
    EXPECT_TRUE(stPixel.m_aulWords[0] & SHC_C_ulW0PixelPointOrSpot);
    EXPECT_EQ(SHC_fn_ulPointCount(LastKey(SHC_fn_pstGetVSTable())), 2u);
    EXPECT_EQ(BoundPixel(), LastShader(SHC_fn_pstGetPSTable())->m_pShader);
    EXPECT_EQ(BoundVertex(), LastShader(SHC_fn_pstGetVSTable())->m_pShader);
    EXPECT_EQ(InvalidCalls(), 0u);
}

TEST_F(MAT_StandardDraw, LightsBeyondBothBudgetsFoldIntoTheAmbientCube)
{
    // Eight lights for seven slots. The pixel slots go to the first two point lights, although the
    // directional lights come earlier in the list. The five vertex slots take d1 and p3 to p6,
    // with the directional light first, and d2 is left for the cube.
    DrawLight d1(LGT_C_ucKindDirectional, 1, 0.5f), d2(LGT_C_ucKindDirectional, 2, 0.25f);
    // The second directional light points down -z (its forward axis).
    d2.m_stPlacement.m[1][1] = 0.0f;
    d2.m_stPlacement.m[1][2] = -1.0f;
    DrawLight p1(LGT_C_ucKindPoint, 3, 0.01f), p2(LGT_C_ucKindPoint, 4, 0.02f), p3(LGT_C_ucKindPoint, 5, 0.03f),
        p4(LGT_C_ucKindPoint, 6, 0.04f), p5(LGT_C_ucKindPoint, 7, 0.05f), p6(LGT_C_ucKindPoint, 8, 0.06f);
    Draw({&d1, &d2, &p1, &p2, &p3, &p4, &p5, &p6});
    ASSERT_EQ(Prepare(), 1);
    EXPECT_EQ(PS(MAT_C_ulPSLightColors + 0), Grey(0.01f));
    EXPECT_EQ(PS(MAT_C_ulPSLightColors + 1), Grey(0.02f));
    const Vec4 aExpected[] = {Grey(0.5f), Grey(0.03f), Grey(0.04f), Grey(0.05f), Grey(0.06f)};
    for (u32 s = 0; s < 5; ++s)
        EXPECT_EQ(VS(MAT_C_ulVSLightColors + s), aExpected[s]) << s;
    EXPECT_EQ(VS(MAT_C_ulVSLightDirections + 0), (Vec4{0, 0, -1, 0}));
    const SHC_st_StandardKey stVertex = LastKey(SHC_fn_pstGetVSTable());
    EXPECT_EQ(SHC_fn_ulPointCount(stVertex), 4u);
    EXPECT_EQ(SHC_fn_ulDirCount(stVertex), 1u);
    // The last directional light, along -z, lights only the -Z face.
    for (u32 f = 0; f < 6; ++f)
        EXPECT_EQ(VS(MAT_C_ulVSAmbientCube + f), Grey(f == 5 ? 0.25f : 0.0f)) << f;
    EXPECT_EQ(InvalidCalls(), 0u);
}

TEST_F(MAT_StandardDraw, TheShadowSunFadesFromThePixelToTheVertexShader)
{
    m_stContext.m_aulSeed[2] = SHC_C_ulW2ApplyShadowMap | SHC_C_ulW2SunShadow;
    DrawLight sun(LGT_C_ucKindDirectional, 1, 1.0f, LGT_C_uwEnabled | LGT_C_uwShadowSun);
    GAO_st_Visual stVisual;
    GAO_fn_vInitVisual(&stVisual);
    // The sun's share falls in a straight line over the squared distance, from 10000 (100 squared)
    // to 15625 (125 squared). At 12000 the pixel shader keeps (15625 - 12000) / 5625 and the
    // vertex shader takes the remaining 2000 / 5625. At 9000 the pixel shader has all of it; at
    // 16000 neither has any.
    struct Case {
        f32 fDistanceSq;
        f32 fPixel;   // share of the sun's colour in pixel slot 0 (-1: untouched)
        f32 fVertex;  // in vertex slot 0
        bool bShadowed;
    } const cases[] = {
        {12000.0f, 3625.0f / 5625.0f, 2000.0f / 5625.0f, true},
        {9000.0f, 1.0f, -1.0f, true},
        {16000.0f, -1.0f, -1.0f, false},
    };
    for (const Case& c : cases) {
        // Clearing the registers and forgetting the slots belong together. If only the registers
        // were cleared, the same sun would count as already uploaded and the -1 would remain.
        ClearRegisters();
        MAT_fn_vForgetUploadedLights();
        GAO_fn_vSetVisualCameraDistance(&stVisual, c.fDistanceSq);
        Draw({&sun});
        ASSERT_EQ(Prepare(&stVisual), 1) << c.fDistanceSq;
        const Vec4 p = PS(MAT_C_ulPSLightColors), v = VS(MAT_C_ulVSLightColors);
        EXPECT_NEAR(p[0], c.fPixel, 1e-5f) << c.fDistanceSq;
        EXPECT_NEAR(v[0], c.fVertex, 1e-5f) << c.fDistanceSq;
        const SHC_st_StandardKey stPixel = LastKey(SHC_fn_pstGetPSTable());
        // Beyond the fade the shadow bit the seed asked for is taken out of the pixel key, so a
        // shader without shadows is chosen.
        EXPECT_EQ((stPixel.m_aulWords[2] & SHC_C_ulW2ApplyShadowMap) != 0, c.bShadowed) << c.fDistanceSq;
        EXPECT_EQ(SHC_fn_ulDirCount(stPixel), c.bShadowed ? 1u : 0u) << c.fDistanceSq;
        EXPECT_EQ(SHC_fn_ulDirCount(LastKey(SHC_fn_pstGetVSTable())), c.fVertex > 0 ? 1u : 0u) << c.fDistanceSq;
    }
    // Out of the shadow range the sun is left to the ambient cube.
    EXPECT_EQ(VS(MAT_C_ulVSAmbientCube + 2), Grey(1.0f));  // its forward axis is +Y
    EXPECT_EQ(InvalidCalls(), 0u);
    GAO_fn_vFreeVisual(&stVisual);
}

TEST_F(MAT_StandardDraw, ADepthOnlyPassWithoutAlphaTestDrawsAConstantColour)
{
    const f32 afValue[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Gives the layer a pixel parameter at register 20. Whether it gets uploaded shows whether the
    // layer's own pixel parameters were used or the constant shader took their place.
    ASSERT_EQ(MAT_fn_lSetLayerParam(m_pLayer, MAT_C_ulPixelList, MAT_st_ParamHeader{0, 20, 0, 1}, afValue), 1);
    m_stContext.m_ucPassFlags = REN_C_ucPassDepthOnly;
    DrawLight a(LGT_C_ucKindPoint, 1, 0.1f);
    Draw({&a});
    struct Case {
        bool bAlphaTest;
        bool bConstant;
    } const cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        const f32 afSentinel[4] = {-1, -1, -1, -1};
        Device()->SetPixelShaderConstantF(20, afSentinel, 1);
        // The choice depends on the alpha test state set on the device. With the test on, the
        // pixel's alpha still decides which pixels write depth, so the full pixel shader has to
        // run.
        Device()->SetRenderState(D3DRS_ALPHATESTENABLE, c.bAlphaTest);
        ASSERT_EQ(Prepare(), 1);
        GDRV_st_Shader* pConstant = SHC_fn_pstGetSimplePixelShader(4);
        ASSERT_NE(pConstant, nullptr);
        EXPECT_EQ(BoundPixel() == pConstant->m_pShader, c.bConstant) << c.bAlphaTest;
        EXPECT_EQ(PS(20), c.bConstant ? Grey(-1) : Grey(0.5f)) << c.bAlphaTest;
        // Without pixel lights the vertex shader takes the point light.
        EXPECT_EQ(VS(MAT_C_ulVSLightColors), c.bConstant ? Grey(0.1f) : Grey(-1)) << c.bAlphaTest;
        ClearRegisters();
        MAT_fn_vForgetUploadedLights();
    }
    EXPECT_EQ(InvalidCalls(), 0u);
}

TEST_F(MAT_StandardDraw, AScreenSpaceDrawSetsNoVertexShaderAndNoVertexLight)
{
    m_stContext.m_aulSeed[0] = SHC_C_ulW0ScreenSpace;
    DrawLight a(LGT_C_ucKindPoint, 1, 0.1f), b(LGT_C_ucKindPoint, 2, 0.2f), c(LGT_C_ucKindPoint, 3, 0.3f);
    Draw({&a, &b, &c});
    // Unbound first, so that a vertex shader found afterwards could only have been set by
    // Prepare().
    Device()->SetVertexShader(nullptr);
    ASSERT_EQ(Prepare(), 1);
    EXPECT_EQ(BoundVertex(), nullptr);
    // The vertex table was not even asked, as a lookup would have added an entry.
    EXPECT_EQ(SHC_fn_pstGetVSTable()->m_uwCount, 0);
    EXPECT_EQ(PS(MAT_C_ulPSLightColors + 1), Grey(0.2f));
    // The third light finds both pixel slots taken, yet it is not moved to a vertex slot, because
    // no vertex shader will run to read it.
    EXPECT_EQ(VS(MAT_C_ulVSLightColors), Grey(-1));
    EXPECT_EQ(InvalidCalls(), 0u);
}

TEST_F(MAT_StandardDraw, ALightAlreadyInItsSlotIsNotUploadedAgain)
{
    DrawLight a(LGT_C_ucKindPoint, 1, 0.1f);
    Draw({&a});
    ASSERT_EQ(Prepare(), 1);
    EXPECT_EQ(PS(MAT_C_ulPSLightPositions), (Vec4{1, 0, 0, 1}));
    // The row changes but the light does not. The slot is judged by the light it holds and not by
    // its data, so the old position stays; whoever changes the rows must have the slots forgotten.
    m_astRows[1].m_stPosition = {7, 7, 7};
    ASSERT_EQ(Prepare(), 1);
    EXPECT_EQ(PS(MAT_C_ulPSLightPositions), (Vec4{1, 0, 0, 1}));
    // Another light in the slot, or slots forgotten, upload again.
    MAT_fn_vForgetUploadedLights();
    ASSERT_EQ(Prepare(), 1);
    EXPECT_EQ(PS(MAT_C_ulPSLightPositions), (Vec4{7, 7, 7, 1}));
}

// Under a clip plane the swap applies on both paths: 2 reaches the device as 3 with a graph, and 3
// as 2 without one. Only the path without a graph binds a vertex shader.
TEST_F(MAT_StandardDraw, AGraphMaterialOnlyGetsTheLayerStatesCullingSwappedUnderAClipPlane)
{
    MAT_fn_vSetStatePairCount(m_pLayer, 1);
    m_pLayer->m_pstPairs[0] = MAT_st_StatePair{MAT_C_ulCullState, 2};
    Driver()->m_ulCapsFlags |= GDRV_C_ulCapsClipPlaneActive;
    alignas(16) SHD_st_GraphMaterial stGraph{};  // only its presence is read
    m_pMaterial->m_pstGraph = &stGraph;
    Device()->SetVertexShader(nullptr);
    EXPECT_EQ(MAT_fn_lApplyLayerStandard(0, nullptr, m_pMaterial, &m_stContext, 0.0f), 1);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), 3u);
    EXPECT_EQ(BoundVertex(), nullptr);
    // The graph lives on the stack and holds no counted reference, so the pointer must be cleared
    // before TearDown() releases the material, which would otherwise give the graph back.
    m_pMaterial->m_pstGraph = nullptr;
    m_pLayer->m_pstPairs[0].m_ulValue = 3;
    EXPECT_EQ(MAT_fn_lApplyLayerStandard(0, nullptr, m_pMaterial, &m_stContext, 0.0f), 1);
    EXPECT_EQ(RenderState(D3DRS_CULLMODE), 2u);
    EXPECT_NE(BoundVertex(), nullptr);
    // The material has one layer, so index 1 is past the end and the call returns 0.
    EXPECT_EQ(MAT_fn_lApplyLayerStandard(1, nullptr, m_pMaterial, &m_stContext, 0.0f), 0);
    Driver()->m_ulCapsFlags &= ~GDRV_C_ulCapsClipPlaneActive;
}

TEST_F(MAT_StandardDraw, WithoutTheStandardTablesTheSetUpFails)
{
    SHC_fn_vReleaseStandardShaders();
    EXPECT_EQ(Prepare(), 0);
    // A depth-only pass can do with the constant pixel shader, which is not in the standard
    // tables, but it still needs a vertex shader from them. The set-up therefore fails here as
    // well.
    m_stContext.m_ucPassFlags = REN_C_ucPassDepthOnly;
    EXPECT_EQ(Prepare(), 0);  // no vertex table
}

}  // namespace
