// The vegetation's instanced draw: on the headless device, what reaches it
// per visible built cell and layer (instance counts thinned by band, the
// two streams' frequencies, the seven layer registers from 119); the shadow
// cascades a cell's depth selects; and, drawn through OpenGL (the
// effects.on_gl run), the instances in pixels.
#include "engine/effects/env_environment.h"
#include "engine/effects/env_vegetation.h"
#include "engine/graphicdxkit/shaders/shd_grass_registers.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/effects/env_vegetation_fixture.h"
#include "tests/engine/graphicdxkit/render/render_object_fixtures.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace ren_object_test;
using kova_test::GrassByte;

namespace {

// A block of one 16-unit cell at (x, y) with maps of 2 x 2, its pattern of
// d x d points, every texel the byte given; the cell's stored index seeds
// its instances. No sector: the ground is at 0.
class ENV_VegetationDrawTest : public REN_ObjectDrawTest {
protected:
    void SetUp() override
    {
        REN_ObjectDrawTest::SetUp();
        m_afSaved[0] = ENV_g_fGrassDensityScale;
        m_afSaved[1] = ENV_g_fGrassFadeDistanceScale;
        ENV_fn_vInitVegetationLayers(nullptr, &m_stBlock);
    }
    void TearDown() override
    {
        for (ENV_st_VegetationLayer& l : m_stBlock.m_astLayers)
            l.m_pstModel = nullptr;
        ENV_fn_vFreeVegetation(&m_stBlock);
        ENV_fn_vReleaseVegetationDeclarations();
        ENV_g_fGrassDensityScale = m_afSaved[0];
        ENV_g_fGrassFadeDistanceScale = m_afSaved[1];
        REN_ObjectDrawTest::TearDown();
    }
    ENV_st_VegetationCell* Cell(f32 x, f32 y, u32 ulPoints, u32 ulIndex, std::vector<u8> aucMap)
    {
        ENV_st_Vegetation& b = m_stBlock;
        b.m_ulCellSize = 16;
        b.m_ulDensity = ulPoints;
        b.m_ulMapResolution = 2;
        b.m_fCellRadius = 16.0f * 0.70710677f;
        b.m_ulCellsPerSide = 1;
        b.m_ulCellSlots = 1;
        EXPECT_TRUE(ENV_fn_bBuildVegetationPattern(&b));
        b.m_ppstCells = ENG_fn_pNewZeroed16<ENV_st_VegetationCell*>(1);
        auto* c = ENG_fn_pNewZeroed16<ENV_st_VegetationCell>();
        if (!b.m_ppstCells || !c)
            return nullptr;
        b.m_ppstCells[0] = c;
        b.m_ulCellCount = 1;
        c->m_ulIndex = ulIndex;
        c->m_fOriginX = x;
        c->m_fOriginY = y;
        c->m_fScale = 1.0f;
        c->m_pstPattern = &b.m_stPattern;
        c->m_pucMap = ENG_fn_pNewZeroed16<u8>(4);
        if (c->m_pucMap)
            std::memcpy(c->m_pucMap, aucMap.data(), 4);
        ENV_fn_vCountCellInstances(&b, c);
        return c;
    }
    // A layer drawing the mesh with the material given.
    void Layer(u32 l, GDRV_st_Mesh* pstMesh, MAT_st_Material* pstMaterial)
    {
        ENV_st_VegetationLayer& L = m_stBlock.m_astLayers[l];
        L.m_ucLodCount = 1;
        L.m_astLods[0] = {pstMesh, pstMaterial, 4, 64, 0};
        L.m_fSizeJitter = 0.0f;
        L.m_fPositionJitter = 0.0f;
    }
    // Collected from the viewport's camera and built.
    void Update()
    {
        ENV_fn_vCollectVisibleCells(&m_stBlock, 16.0f, 16.0f, m_pViewport);
        ENV_fn_vUpdateVegetation(&m_stBlock, 0.0f);
    }

    ENV_st_Vegetation m_stBlock;
    f32 m_afSaved[2] = {1.0f, 1.0f};
};

// ---- on the headless device

class ENV_VegetationDraw : public ENV_VegetationDrawTest {};

// A cell at band 1 (0.66 of each layer): layer 0 of 8 instances draws 5,
// layer 2 of 8 draws 5, layer 1 with none draws nothing. Each draw takes
// the mesh with the thinned count on stream 0 and the cell's buffer one
// instance at a time on stream 1, the layer's registers from 119 set;
// afterwards both frequencies are 1 again.
TEST_F(ENV_VegetationDraw, EachLayerOfABuiltCellIsOneInstancedDraw)
{
    const u8 b0 = GrassByte(0, 7), b2 = GrassByte(2, 3);
    ENV_st_VegetationCell* c = Cell(-8.0f, 20.0f, 4, 3, {b0, b2, b2, b0});
    ASSERT_NE(c, nullptr);
    GDRV_st_Mesh* m = Mesh(1);
    MAT_st_Material* pstMaterial = Material(0);
    for (u32 l = 0; l < 4; ++l)
        Layer(l, m, pstMaterial);
    m_stBlock.m_astLayers[2].m_bVariants = 1;
    m_stBlock.m_astLayers[2].m_fScale = 1.5f;
    Update();
    ASSERT_TRUE(c->m_bBuilt);
    ASSERT_EQ(c->m_auwCounts[0], 8u);
    ASSERT_EQ(c->m_auwCounts[2], 8u);
    c->m_ulLod = 1;

    D3D9_fn_vLogDraws(Device(), true);
    ENV_fn_vDrawVegetationBlock(&m_stBlock);
    Device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    const std::vector<D3D9_st_LoggedCall> a = D3D9_fn_astGetDrawLog(Device());
    ASSERT_EQ(a.size(), 3u);
    const u32 aulLayers[2] = {0, 2};
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const D3D9_st_LoggedCall& d = a[i];
        EXPECT_EQ(d.m_eCall, D3D9_eLoggedCall::DrawIndexedPrimitive);
        EXPECT_EQ(d.m_astStreams[0].m_ulFrequency, D3DSTREAMSOURCE_INDEXEDDATA | 5u);
        EXPECT_EQ(d.m_astStreams[0].m_pBuffer, m->m_pstVertexBuffer->m_pBuffer);
        EXPECT_EQ(d.m_astStreams[1].m_ulFrequency, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        EXPECT_EQ(d.m_astStreams[1].m_pBuffer, c->m_apstBuffers[aulLayers[i]]->m_pBuffer);
        EXPECT_EQ(d.m_astStreams[1].m_ulStride, 16u);
        EXPECT_NE(d.m_pDeclaration, nullptr);
        const f32* r = &d.m_afVertexConstants[4 * SHD_C_ulGrassFirstRegister];
        EXPECT_EQ(r[0], 0.0f);   // centre x
        EXPECT_EQ(r[1], 28.0f);  // centre y
        EXPECT_EQ(r[3], i ? 2.0f : 1.0f);
        EXPECT_EQ(r[4], i ? 1.5f : 1.0f);  // the layer's scale
        EXPECT_EQ(r[10], 30.0f);           // fade start and end
        EXPECT_EQ(r[11], 50.0f);
    }
    EXPECT_EQ(a[2].m_astStreams[0].m_ulFrequency, 1u);
    EXPECT_EQ(a[2].m_astStreams[1].m_ulFrequency, 1u);
}

// Nothing reaches the device for an unbuilt cell or with the density
// scale at 0.
TEST_F(ENV_VegetationDraw, NothingIsDrawnUnbuiltOrAtDensityScaleZero)
{
    ENV_st_VegetationCell* c = Cell(-8.0f, 20.0f, 4, 3, {GrassByte(0, 7), 0, 0, 0});
    ASSERT_NE(c, nullptr);
    Layer(0, Mesh(1), Material(0));
    ENV_fn_vCollectVisibleCells(&m_stBlock, 16.0f, 16.0f, m_pViewport);
    for (f32 fScale : {1.0f, 0.0f}) {
        SCOPED_TRACE(fScale);
        D3D9_fn_vLogDraws(Device(), true);
        ENV_fn_vDrawVegetationBlock(&m_stBlock);
        EXPECT_TRUE(D3D9_fn_astGetDrawLog(Device()).empty());
        ENV_fn_vUpdateVegetation(&m_stBlock, 0.0f);
        ASSERT_TRUE(c->m_bBuilt);
        ENV_g_fGrassDensityScale = 0.0f;
    }
}

// Shadow cascades by the cell's depth d against D0..D3 = 10, 40, 80, 160:
// bands of one cascade and blends of two; in shadow mode 2, with cell and
// layer radius 1 each, a level and a count.
TEST_F(ENV_VegetationDraw, TheCellsDepthSelectsItsShadowCascades)
{
    const f32 D[4] = {10.0f, 40.0f, 80.0f, 160.0f};
    struct Case {
        f32 m_fDepth;
        u8 m_ucCount;
        u8 m_aucCascades[2];
        f32 m_fStart;
        f32 m_fWidth;
    };
    // Edges: 0.5 D0, 1.5 D0, D0 + u, D1 + u, D1 + w, D2 + w, D3 with
    // u = (D1 - D0) / 2 and w = (D2 - D1) / 2.
    const Case kCases[] = {
        {4.0f, 1, {0, 0}, 0.0f, 0.0f},    {8.0f, 2, {0, 1}, 5.0f, 10.0f},   {20.0f, 1, {1, 0}, 0.0f, 0.0f},
        {40.0f, 2, {1, 2}, 25.0f, 30.0f}, {58.0f, 1, {2, 0}, 0.0f, 0.0f},   {70.0f, 2, {2, 3}, 60.0f, 40.0f},
        {120.0f, 1, {3, 0}, 0.0f, 0.0f},  {170.0f, 0, {0, 0}, 0.0f, 0.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.m_fDepth);
        ENV_st_VegetationShadow st;
        EXPECT_EQ(ENV_fn_ucSelectVegetationShadowLevel(&m_stBlock, c.m_fDepth, 0, D, &st), c.m_ucCount);
        EXPECT_EQ(st.m_aucCascades[0], c.m_aucCascades[0]);
        EXPECT_EQ(st.m_aucCascades[1], c.m_aucCascades[1]);
        EXPECT_EQ(st.m_bBlend, c.m_ucCount == 2);
        EXPECT_EQ(st.m_fBlendStart, c.m_fStart);
        EXPECT_EQ(st.m_fBlendWidth, c.m_fWidth);
    }
    m_stBlock.m_fCellRadius = 1.0f;
    m_stBlock.m_fLayerRadius = 1.0f;
    // 0.7 D0 beyond d + 2: level 1; d - 2 below D0 + 0.3 (D1 - D0): level 0
    // of two; below D1: level 2; beyond: none.
    const f32 kMode2[][3] = {{2.0f, 1, 1}, {9.0f, 0, 2}, {30.0f, 2, 1}, {50.0f, 0, 0}};
    for (const auto& c : kMode2) {
        SCOPED_TRACE(c[0]);
        ENV_st_VegetationShadow st;
        EXPECT_EQ(ENV_fn_ucSelectVegetationShadowLevel(&m_stBlock, c[0], 2, D, &st), u8(c[2]));
        EXPECT_EQ(st.m_ucLevel, u8(c[1]));
    }
}

// ---- in pixels

constexpr u32 kClear = 0x00102030;
constexpr f32 kBlack[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

class ENV_VegetationPixels : public ENV_VegetationDrawTest {
protected:
    void SetUp() override
    {
        if (!GDRV_fn_bTestDrawsPixels())
            GTEST_SKIP() << "pixels are drawn only through OpenGL";
        ENV_VegetationDrawTest::SetUp();
        D3D9_fn_vLogDraws(Device(), false);
    }
    void TearDown() override
    {
        if (GDRV_fn_bTestDrawsPixels())
            ENV_VegetationDrawTest::TearDown();
    }
    // A 2 x 2 quad standing in the x-z plane around the model's origin.
    GDRV_st_Mesh* StandingQuad()
    {
        GDRV_st_Mesh* m = Mesh(1);
        if (!m)
            return nullptr;
        auto* pBuffer = static_cast<IDirect3DVertexBuffer9*>(m->m_pstVertexBuffer->m_pBuffer);
        void* pv = nullptr;
        if (FAILED(pBuffer->Lock(0, 0, &pv, 0)))
            return nullptr;
        const f32 aafCorners[4][3] = {{-1, 0, -1}, {1, 0, -1}, {-1, 0, 1}, {1, 0, 1}};
        for (u32 v = 0; v < 4; ++v)
            std::memcpy(static_cast<u8*>(pv) + v * 64, aafCorners[v], 12);
        pBuffer->Unlock();
        return m;
    }
    std::vector<u32> Frame()
    {
        REN_fn_vApplyViewport(m_pViewport, m_pViewport->m_pstCamera);
        REN_fn_vSetViewTransforms(nullptr, m_p);
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kClear, 1.0f, 0);
        ENV_fn_vDrawVegetationBlock(&m_stBlock);
        return ReadPixels();
    }
};

// Two instances of a quad standing upright, drawn by one instanced call:
// at (-8, 18, 0) and (0, 10, 0), the camera at the origin looking along +y.
// Each covers its centre in the material's colour, the nearer one (its
// fade offset 25 of the distance 35 where fading ends at 50 after 30) three
// quarters of its height; nothing shows above or beside it. At band 1 (two
// thirds of two instances) only the first is drawn.
TEST_F(ENV_VegetationPixels, InstancesCoverTheirPlacesInTheirMaterialsColour)
{
    // 2 x 2 points 8 apart from (-8, 10): texels (1, 0) and (0, 1) grow.
    // The cell's index 14 turns both nearly face-on (byte 14).
    ENV_st_VegetationCell* c = Cell(-8.0f, 10.0f, 2, 14, {0, GrassByte(0, 7), GrassByte(0, 7), 0});
    ASSERT_NE(c, nullptr);
    const f32 afColour[5] = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    MAT_st_Material* pstMaterial = ConstantGraphMaterial(afColour, kBlack);
    ASSERT_NE(pstMaterial, nullptr);
    GDRV_st_Mesh* m = StandingQuad();
    ASSERT_NE(m, nullptr);
    Layer(0, m, pstMaterial);
    m_stBlock.m_fFadeSpread = 0.0f;
    Update();
    ASSERT_TRUE(c->m_bBuilt);
    ASSERT_EQ(c->m_auwCounts[0], 2u);

    auto covered = [this](const std::vector<u32>& aul, f32 x, f32 y, f32 z) {
        f32 afPoint[3] = {x, y, z}, afOut[4] = {};
        REN_fn_vProjectToViewport(m_pViewport, afOut, afPoint);
        return NearColour(At(aul, static_cast<s32>(afOut[0]), static_cast<s32>(afOut[1])), 0x00FF00u);
    };
    struct Case {
        u32 m_ulBand;
        bool m_bNear;
    };
    for (const Case& b : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(b.m_ulBand);
        c->m_ulLod = b.m_ulBand;
        const std::vector<u32> aul = Frame();
        EXPECT_FALSE(pstMaterial->m_pstGraph->m_astSubGraphs[0].m_bCompileFailed);
        EXPECT_TRUE(covered(aul, -8.0f, 18.0f, 0.0f));
        EXPECT_EQ(covered(aul, 0.0f, 10.0f, 0.0f), b.m_bNear);
        EXPECT_EQ(covered(aul, 0.0f, 10.0f, 0.6f), b.m_bNear);
        EXPECT_EQ(covered(aul, 0.0f, 10.0f, -0.6f), b.m_bNear);
        EXPECT_FALSE(covered(aul, 0.0f, 10.0f, 0.9f));
        EXPECT_FALSE(covered(aul, 1.5f, 10.0f, 0.0f));
        EXPECT_FALSE(covered(aul, -4.0f, 14.0f, 0.0f));
    }
}

}  // namespace
