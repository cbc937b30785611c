// Particle systems and pooled effects through the renderer's buffer pass on
// the headless device: the real holders, draw descriptions, quads and pool
// batches, read back from the device's draw log with a recording layer
// set-up.
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/render/ren_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/graphicdxkit/render/particle_pass_fixture.h"

#include <cstring>
#include <vector>

namespace {

// Drives one particle system and three pooled effect records through REN_fn_vDrawParticleSystems
// and checks the indexed draws left in the headless device's log. SetUp gives the renderer three
// call tables, so the real PAR functions describe and draw the systems while RecordSetUp takes the
// place of the layer set-up. RecordSetUp appends the material of each call to g_vSetUps, the list
// the test reads afterwards and SetUp clears. The test starts, updates, snapshots, pushes and
// sorts its system, in that order, before the pass runs.
std::vector<MAT_st_Material*> g_vSetUps;

// The parameter list has to match m_pfnSetupLayer although only the material is used. Returning
// true reports the layer as set up, so the pass can go on to its draw.
bool RecordSetUp(u32, MAT_st_Material* pstMaterial, const GAO_st_Visual*, const REN_st_DrawContext*,
                 const MAT_st_LightSet*, f32, SHD_st_GraphMaterial*)
{
    g_vSetUps.push_back(pstMaterial);
    return true;
}

class PAR_BufferPass : public kova_test::ParticlePassTest {
protected:
    void SetUp() override
    {
        ParticlePassTest::SetUp();
        // A failed ASSERT in the base SetUp ends only that function, so the failure is asked for
        // here before m_pstState is used.
        if (HasFatalFailure())
            return;
        MTH_fn_vSetIdentity(&m_pstState->m_mCameraWorld);
        g_vSetUps.clear();
        // The three call tables are static, so the pointers given to the renderer stay valid after
        // SetUp returns.
        static constexpr REN_st_EffectDrawCalls kOrder{.m_pfnDescribeHolder = &PAR_fn_vDescribeHolder};
        REN_fn_vSetEffectDrawCalls(&kOrder);
        static constexpr REN_st_EffectPassCalls kCalls{
            .m_pfnDescribeDrawSystem = &PAR_fn_vDescribeDrawSystem,
            .m_pfnDrawSystem = &PAR_fn_ulDrawSystemInto,
            .m_pfnGetParticleTransform = &PAR_fn_bGetParticleTransform,
            .m_pfnSetupLayer = &RecordSetUp,
        };
        REN_fn_vSetEffectPassCalls(&kCalls);
        static constexpr REN_st_EffectPoolCalls kPool{
            .m_pfnAdvanceAllSystems = &PAR_fn_vAdvanceAllSystems,
            .m_pfnDrawAllSystems = &PAR_fn_ulDrawAllSystems,
        };
        REN_fn_vSetEffectPoolCalls(&kPool);
        m_pstPool = REN_fn_pstGetEffectPool();
        ASSERT_NE(m_pstPool, nullptr);
        REN_fn_vResetEffectPool();
        // A generator of its own material, 3 particles per burst.
        std::memset(&m_stGenerator, 0, sizeof m_stGenerator);
        // The generator is a member of the fixture, not a heap object. A count this high keeps the
        // few references taken and given back in a test from bringing it to zero.
        m_stGenerator.m_uwRefCount = 1000;
        m_stGenerator.m_ucDrawState = 1;
        m_stGenerator.m_lMaxParticles = 8;
        m_stGenerator.m_ulFlags = PAR_C_ulEmitBurst;
        m_stGenerator.m_ulRate = m_stGenerator.m_ulBurstMax = 3;
        m_stGenerator.m_fLifeMin = m_stGenerator.m_fLifeMax = 1.0f;
        m_stGenerator.m_ulViewMask = 0x1;
        // The limit is a squared distance: 1e12 stands for 1,000,000 units, so distance does not
        // hide the system.
        m_stGenerator.m_fMaxDistanceSq = 1e12f;
        m_stGenerator.m_fPivotX = m_stGenerator.m_fPivotY = 0.5f;
        m_stGenerator.m_ulFlags2 = PAR_C_ulNoFrameCycle;
        // Two packed keys of three floats, two values and then the time: (1, 1) at time 0 and (1,
        // 1) at time 1, a constant size. The array is static because the views keep a bare pointer
        // to it.
        static const f32 kSize[6] = {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        m_stGenerator.m_ast_Views[PAR_e_ViewSizeA] = {2, const_cast<f32*>(kSize)};
        m_stGenerator.m_ast_Views[PAR_e_ViewSizeB] = {2, const_cast<f32*>(kSize)};
    }
    void TearDown() override
    {
        // The pool is emptied while the base fixture is still up, the reverse of the order in
        // SetUp.
        REN_fn_vResetEffectPool();
        ParticlePassTest::TearDown();
    }
    std::vector<D3D9_st_LoggedCall> Draws() { return ParticlePassTest::Draws(true); }
    REN_st_EffectPool* m_pstPool = nullptr;
    PAR_st_Generator m_stGenerator;
};

TEST_F(PAR_BufferPass, ASystemAndThePoolsBatchesDrawOneIndexedCallEach)
{
    MAT_st_Material* pstSystem = Material(0x1 | 0x10);
    MAT_st_Material* pstA = Material(0x1);
    MAT_st_Material* pstB = Material(0x1 | 0x20);
    m_stGenerator.m_pst_Material = pstSystem;
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    PAR_fn_vSetRefGenerator(pRef, &m_stGenerator);
    PAR_cl_ParticleSystemInstance* s = pRef->m_po_System;
    s->m_bVisible = 1;
    MTH_st_Matrix stPlacement;
    MTH_fn_vSetIdentity(&stPlacement);
    PAR_fn_vStartSystem(s, &stPlacement, 1.0f, nullptr);
    PAR_fn_vUpdateSystemTree(s, 0, &stPlacement, 1.1f, 0.1f, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(s->m_lLiveCount, 3);
    PAR_fn_vSnapshotForDraw(s);
    // The pool: materials in slot order A, B, A.
    for (MAT_st_Material* p : {pstA, pstB, pstA}) {
        const s32 l = REN_fn_lAllocEffectRecord(m_pstPool);
        ASSERT_GE(l, 0);
        REN_fn_vInitEffectRecord(m_pstPool, &m_pstPool->m_astParticles[l]);
        REN_fn_vSetEffectRecordMaterial(m_pstPool, u32(l), p);
    }
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&m_pstState->m_ParticleObjects, pRef));
    REN_fn_vSortEffectHolders(m_pstState);
    // The counters run on from earlier draws, so the test compares differences and takes the first
    // reading just before the pass.
    const REN_st_EffectVertexCounts stBefore = REN_fn_stGetEffectVertexCounts();

    REN_fn_vDrawParticleSystems(m_pstState);

    const auto d = Draws();
    ASSERT_EQ(d.size(), 3u);
    // The system's 12 vertices, then the pool's A (8) and B (4) after them.
    const u32 aulStart[3] = {0, 18, 30}, aulPrimitives[3] = {6, 4, 2};
    // Each quad has 4 vertices, 6 indices and 2 triangles. The system's 3 quads fill indices 0 to
    // 17, A's 2 quads 18 to 29, and B's single quad starts at 30.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(d[i].m_aulArguments[3], 24u) << i;  // every written vertex
        EXPECT_EQ(d[i].m_aulArguments[4], aulStart[i]) << i;
        EXPECT_EQ(d[i].m_aulArguments[5], aulPrimitives[i]) << i;
        EXPECT_EQ(d[i].m_astStreams[0].m_ulStride, 56u) << i;
    }
    // A sits in slots 0 and 2 with B between them, yet it is set up once: the pool gathers its
    // records by material before drawing.
    EXPECT_EQ(g_vSetUps, (std::vector<MAT_st_Material*>{pstSystem, pstA, pstB}));
    // The run's report counts what the pass drew: 12 + 8 + 4 vertices.
    const REN_st_EffectVertexCounts stAfter = REN_fn_stGetEffectVertexCounts();
    EXPECT_EQ(stAfter.m_ulBufferPass - stBefore.m_ulBufferPass, 24u);
    EXPECT_EQ(stAfter.m_ulEffectListPass, stBefore.m_ulEffectListPass);
    PAR_fn_vDestroyGeneratorRef(pRef);
}

}  // namespace
