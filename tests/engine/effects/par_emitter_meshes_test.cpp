// Mesh drawing of emitter instances on the headless device, and what the
// effect-list pass reads of an instance.
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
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
    EXPECT_NE(st.m_ulKeyFlags & 0x1000000u, 0u);  // point sprites
    EXPECT_NE(st.m_ulKeyFlags & 0x40u, 0u);       // frames of the atlas

    m_pstDesc->m_ucParticleKind = PAR_e_KindMeshes;
    e->m_ucKind = PAR_e_KindMeshes;
    PAR_fn_vDescribeEmitterSystem(e, &st);
    EXPECT_EQ(st.m_ucDrawingKind, 2);
    EXPECT_EQ(st.m_bMeshFlag, 0);  // no mesh, nothing live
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
