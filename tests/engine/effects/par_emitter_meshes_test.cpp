// Mesh drawing of emitter instances on the headless device, and what the
// effect-list pass reads of an instance.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_graph_setup.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/effects/par_emitter_fixture.h"

#include <cstdint>

namespace kova_test {
namespace {

class EmitterMeshTest : public EmitterTest {
protected:
    void SetUp() override
    {
        EmitterTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 64, 64, true));
    }
    void TearDown() override
    {
        if (m_pstDesc)
            m_pstDesc->m_pst_Resource = nullptr;  // the geometry is the test's
        EmitterTest::TearDown();
        GDRV_fn_vDestroyDriver();
        D3D9_fn_vResetMachine();
    }
    static u32 AlphaTest()
    {
        DWORD ul = 0;
        GDRV_g_poDriver->m_pDevice->GetRenderState(D3DRS_ALPHATESTENABLE, &ul);
        return ul;
    }

    GDRV_st_Geometry m_stGeometry{};
};

TEST_F(EmitterMeshTest, DrawingSwitchesAlphaTestingOff)
{
    struct Case {
        f32 fraction;
        bool drawn;
    };
    const Case cases[] = {{1.0f, true}, {1.5f, true}, {0.3f, true}, {0.0f, false}};
    m_pstDesc->m_ucParticleKind = PAR_e_KindMeshes;
    m_stGeometry.m_uwRefCount = 1;
    m_pstDesc->m_pst_Resource = &m_stGeometry;
    PAR_st_EmitterInstance* e = Start();
    e->m_uwLiveCount = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        GDRV_g_poDriver->m_pDevice->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        e->m_fDrawFraction = c.fraction;
        PAR_fn_vDrawEffectMeshes(e);
        EXPECT_EQ(AlphaTest(), c.drawn ? 0u : 1u);
    }
}

TEST_F(EmitterMeshTest, PassReadsTheInstance)
{
    m_pstDesc->m_ulFlagsB = PAR_C_ulEmitterPointSprites;
    m_pstDesc->m_af_ParamsG[0] = 4.0f;
    m_pstDesc->m_af_ParamsG[1] = 2.0f;
    m_pstDesc->m_af_ParamsG[2] = 12.0f;
    m_pstDesc->m_fParamE = 0.5f;
    PAR_st_EmitterInstance* e = Start();
    REN_st_EffectSystemInfo st;
    PAR_fn_vDescribeEmitterSystem(e, &st);
    EXPECT_EQ(st.m_uwRingEntry, 0xFFFF);  // not queued this frame
    e->m_lDrawSlot = 3;
    PAR_fn_vDescribeEmitterSystem(e, &st);
    EXPECT_EQ(st.m_uwRingEntry, 3);
    EXPECT_EQ(st.m_ucDrawingKind, 1);
    EXPECT_EQ(st.m_ucColumns, 4);
    EXPECT_EQ(st.m_ucRows, 2);
    EXPECT_EQ(st.m_fFrameRate, 12.0f);
    EXPECT_EQ(st.m_fIntensity, 0.5f);
    // The shaders' lifetime, and the constant acceleration: the wind, or
    // only gravity when the wind is integrated on the processor.
    EXPECT_EQ(st.m_fDrawFactor, m_pstDesc->m_fLifetime);
    m_pstDesc->m_st_Wind[0] = 1.0f;
    m_pstDesc->m_st_Wind[1] = 2.0f;
    m_pstDesc->m_st_Wind[2] = 3.0f;
    PAR_fn_vDescribeEmitterSystem(e, &st);
    EXPECT_EQ(st.m_afSize[0], 1.0f);
    EXPECT_EQ(st.m_afSize[1], 2.0f);
    EXPECT_EQ(st.m_afSize[2], 3.0f);
    e->m_uwFlags |= PAR_C_uwWindOnProcessor;
    PAR_fn_vDescribeEmitterSystem(e, &st);
    EXPECT_EQ(st.m_afSize[0], 0.0f);
    EXPECT_EQ(st.m_afSize[1], 0.0f);
    EXPECT_EQ(st.m_afSize[2], m_pstDesc->m_fGravity);
    e->m_uwFlags &= u16(~PAR_C_uwWindOnProcessor);
    EXPECT_NE(st.m_ulKeyFlags & 0x1000000u, 0u);  // point sprites
    EXPECT_NE(st.m_ulKeyFlags & 0x40u, 0u);       // frames of the atlas

    m_pstDesc->m_ucParticleKind = PAR_e_KindMeshes;
    e->m_ucKind = PAR_e_KindMeshes;
    PAR_fn_vDescribeEmitterSystem(e, &st);
    EXPECT_EQ(st.m_ucDrawingKind, 2);
    EXPECT_EQ(st.m_bMeshFlag, 0);  // no mesh, nothing live
}

// Meshes drawn through the renderer: the drawn share of the live records,
// each with its own packed colour scaled by the description's intensity, and
// nothing when the instance's box lies outside the view.
TEST_F(EmitterMeshTest, MeshesDrawTheirShareWithTheirOwnColours)
{
    REN_st_RendererState* pstState = REN_fn_pstCreateRendererState();
    ASSERT_NE(pstState, nullptr);
    REN_fn_vCreateDefaultMaterials();
    GDRV_st_Mesh* pstMesh = GDRV_fn_pstAllocMesh(1);
    GDRV_fn_vInitMesh(pstMesh, 1);
    pstMesh->m_uwRefCount = 1;
    pstMesh->m_astSubMeshes[0].m_uwVertexCount = 3;
    pstMesh->m_astSubMeshes[0].m_uwPrimitiveCount = 1;
    pstMesh->m_ucStride = 32;
    GDRV_fn_vCreateVertexBuffer(3 * 32, &pstMesh->m_pstVertexBuffer);
    GDRV_fn_vCreateIndexBuffer16(&pstMesh->m_pstIndexBuffer, 3);
    GDRV_st_GeometryElement stRecord{};
    stRecord.m_pstMesh = pstMesh;
    m_stGeometry.m_uwRefCount = 1;
    m_stGeometry.m_ucRecordCount = 1;
    m_stGeometry.m_astElements = &stRecord;
    m_pstDesc->m_ucParticleKind = PAR_e_KindMeshes;
    m_pstDesc->m_pst_Resource = &m_stGeometry;
    m_pstDesc->m_fParamE = 0.5f;
    PAR_st_EmitterInstance* e = Start();
    auto* pRecords = static_cast<PAR_st_EmitterMeshParticle*>(e->m_pParticles);
    for (u32 i = 0; i < 10; ++i) {
        pRecords[i] = {};
        pRecords[i].m_stOrientation = {0, 0, 0, 1};
        pRecords[i].m_ulColor = 0x80FF4000u;  // alpha 128, red 255, green 64, blue 0
    }
    e->m_uwLiveCount = 10;
    auto Draws = [&](f32 fFraction) {
        e->m_fDrawFraction = fFraction;
        D3D9_fn_vLogDraws(GDRV_g_poDriver->m_pDevice, true);
        GDRV_g_poDriver->vBeginScene();
        PAR_fn_vDrawEffectMeshes(e);
        GDRV_g_poDriver->vEndScene();
        u32 n = 0;
        for (const D3D9_st_LoggedCall& c : D3D9_fn_astGetDrawLog(GDRV_g_poDriver->m_pDevice))
            n += c.m_eCall == D3D9_eLoggedCall::DrawIndexedPrimitive;
        D3D9_fn_vLogDraws(GDRV_g_poDriver->m_pDevice, false);
        return n;
    };
    EXPECT_EQ(Draws(0.3f), 3u);
    EXPECT_EQ(Draws(1.5f), 10u);  // a fraction above 1 draws every live record
    const s32 lRegister = MAT_fn_lGraphPixelRegister(MAT_eGraphConstant_ParticleColour);
    ASSERT_GE(lRegister, 0);
    f32 af[4] = {};
    GDRV_g_poDriver->m_pDevice->GetPixelShaderConstantF(u32(lRegister), af, 1);
    EXPECT_FLOAT_EQ(af[0], 0.5f);
    EXPECT_FLOAT_EQ(af[1], 0.5f * 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(af[2], 0.0f);
    EXPECT_FLOAT_EQ(af[3], 128.0f / 255.0f);
    // A view whose one plane keeps only x above 100: the box around the
    // origin is outside.
    REN_st_Frustum stFrustum{};
    for (REN_st_Plane& st : stFrustum.m_astPlane)
        st = {{0.0f, 0.0f, 0.0f, 1.0f}};
    stFrustum.m_astPlane[0] = {{1.0f, 0.0f, 0.0f, -100.0f}};
    REN_st_Frustum* pstSaved = pstState->m_pstFrustum;
    pstState->m_pstFrustum = &stFrustum;
    EXPECT_EQ(Draws(1.0f), 0u);
    stFrustum.m_astPlane[0] = {{1.0f, 0.0f, 0.0f, 100.0f}};
    EXPECT_EQ(Draws(1.0f), 10u);
    pstState->m_pstFrustum = pstSaved;

    GDRV_fn_vReleaseMesh(pstMesh);
    REN_fn_vReleaseDefaultMaterials();
    REN_fn_vCloseRendererState();
}

// Every instance of a frame gets its own entry in the rings' queue, beyond
// the room the rings start with; freeing an instance takes its entry out.
TEST_F(EmitterMeshTest, EachSubmittedInstanceIsQueued)
{
    REN_fn_vCreateDynamicRings(20480);
    REN_st_DynamicRings& stRings = REN_g_stDynamicRings;
    PAR_st_EmitterInstance* e = Start();
    for (u32 i = 0; i < 40; ++i) {
        PAR_fn_vSubmitEmitter(e, &stRings);
        EXPECT_EQ(e->m_lDrawSlot, s32(i));
    }
    const auto* pst = static_cast<const REN_st_RingDrawEntry*>(stRings.m_DrawEntries.m_pData);
    EXPECT_EQ(pst[39].m_pOwner, e);
    PAR_fn_vFreeEmitterInstance(e);
    m_pstInstance = nullptr;
    m_pstDesc = nullptr;
    EXPECT_EQ(stRings.m_DrawEntries.m_ulCount, 0u);
    REN_fn_vReleaseDynamicRings();
}

}  // namespace
}  // namespace kova_test
