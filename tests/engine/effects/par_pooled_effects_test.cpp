// The renderer's pooled effects after their creation: the advance of the
// pool clock, the fixed 0.03 s steps and their laws, and the drawing into
// quads batched by material.
#include "engine/effects/par_particle.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/env_connect.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kova_test {
namespace {

class PAR_PooledEffects : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pstPool = REN_fn_pstGetEffectPool();
        ASSERT_NE(m_pstPool, nullptr);
        REN_fn_vResetEffectPool();
        m_pstPool->m_fCurrentTime = 10.0f;
        m_pState = std::make_unique<REN_st_RendererState>();
        MTH_fn_vSetIdentity(&m_pState->m_mCameraWorld);
        m_pSaved = REN_g_pstRendererState;
        REN_g_pstRendererState = m_pState.get();
    }
    void TearDown() override
    {
        REN_fn_vResetEffectPool();
        REN_g_pstRendererState = m_pSaved;
        for (MAT_st_Material* p : m_apstMade)
            MAT_fn_lReleaseMaterial(p);
    }
    // A material of the test's own (one reference), which the records hold too.
    MAT_st_Material& Made()
    {
        MAT_st_Material* p = MAT_fn_pstCreateMaterial(0);
        p->m_uwRefCount = 1;
        m_apstMade.push_back(p);
        return *p;
    }
    // A live record born now, with a material.
    REN_st_EffectParticle* Add(MAT_st_Material* pstMaterial = nullptr, u32* pulSlot = nullptr)
    {
        const s32 l = REN_fn_lAllocEffectRecord(m_pstPool);
        EXPECT_GE(l, 0);
        REN_st_EffectParticle* r = &m_pstPool->m_astParticles[l];
        REN_fn_vInitEffectRecord(m_pstPool, r);
        r->m_fLife = 100.0f;
        REN_fn_vSetEffectRecordMaterial(m_pstPool, u32(l), pstMaterial);
        if (pulSlot)
            *pulSlot = u32(l);
        return r;
    }
    bool Live(u32 ulSlot) const { return (m_pstPool->m_aulLive[ulSlot / 32] >> (ulSlot % 32)) & 1u; }
    void Advance(f32 t, u8 bPaused = 0) { PAR_fn_vAdvanceAllSystems(m_pstPool, t, bPaused); }

    REN_st_EffectPool* m_pstPool = nullptr;
    std::unique_ptr<REN_st_RendererState> m_pState;
    REN_st_RendererState* m_pSaved = nullptr;
    std::vector<MAT_st_Material*> m_apstMade;
};

TEST_F(PAR_PooledEffects, TheClockMovesOnlyForwardAndNotWhilePaused)
{
    REN_st_EffectParticle* r = Add();
    r->m_ulFlags = 1;
    r->m_afVelocity[0] = 1.0f;
    Advance(10.05f);
    EXPECT_EQ(m_pstPool->m_ulFrameCounter, 1u);
    const f32 fX = r->m_afPosition[0];
    Advance(11.0f, 1);
    EXPECT_EQ(m_pstPool->m_fStepTime, 0.0f);
    EXPECT_EQ(m_pstPool->m_fCurrentTime, 10.05f);
    EXPECT_EQ(r->m_afPosition[0], fX);
    EXPECT_EQ(m_pstPool->m_ulFrameCounter, 1u);
    Advance(10.05f);
    Advance(9.0f);
    EXPECT_EQ(m_pstPool->m_ulFrameCounter, 1u);
    Advance(11.0f);  // measured from the last advance before the pause
    EXPECT_FLOAT_EQ(m_pstPool->m_fStepTime, 0.95f);
    EXPECT_EQ(m_pstPool->m_ulFrameCounter, 2u);
}

TEST_F(PAR_PooledEffects, FixedStepsOfThreeHundredthsWithTheRemainderWaiting)
{
    REN_st_EffectParticle* r = Add();
    r->m_ulFlags = 1;
    r->m_afVelocity[0] = 1.0f;
    Advance(10.05f);
    EXPECT_FLOAT_EQ(r->m_fSimulatedTime, 0.03f);
    EXPECT_FLOAT_EQ(r->m_afPosition[0], 0.03f);
    Advance(10.1f);
    EXPECT_FLOAT_EQ(r->m_fSimulatedTime, 0.09f);
    EXPECT_FLOAT_EQ(r->m_afPosition[0], 0.09f);
    // Damping applies per step.
    r->m_fDamping = 0.5f;
    Advance(10.13f);
    EXPECT_FLOAT_EQ(r->m_afVelocity[0], 0.5f);
}

TEST_F(PAR_PooledEffects, LawsAndDeaths)
{
    u32 ulIn, ulOut, ulRange, ulFrames, ulLife, ulWidth;
    REN_st_EffectParticle* pIn = Add(nullptr, &ulIn);
    pIn->m_ulFlags = REN_C_ulEffectAlphaGrows;
    pIn->m_fAlpha = 0.9f;
    pIn->m_fAlphaRate = 2.0f;
    REN_st_EffectParticle* pOut = Add(nullptr, &ulOut);
    pOut->m_ulFlags = REN_C_ulEffectAlphaFades;
    pOut->m_fAlpha = 0.1f;
    pOut->m_fAlphaRate = -2.0f;
    REN_st_EffectParticle* pRange = Add(nullptr, &ulRange);
    pRange->m_ulFlags = REN_C_ulEffectRangeLimit | 1;
    pRange->m_afVelocity[0] = 10.0f;
    pRange->m_fSizeX = 1.0f;
    pRange->m_fRange = 1.5f;
    REN_st_EffectParticle* pFrames = Add(nullptr, &ulFrames);
    pFrames->m_ulFlags = REN_C_ulEffectFrameLife;
    pFrames->m_ulLifeFrames = 2;
    REN_st_EffectParticle* pLife = Add(nullptr, &ulLife);
    pLife->m_fLife = 0.04f;
    REN_st_EffectParticle* pWidth = Add(nullptr, &ulWidth);
    pWidth->m_ulFlags = 0x20;  // size law 2
    pWidth->m_fSizeY = 0.05f;
    pWidth->m_fSizeRateY = -1.0f;

    Advance(10.031f);  // one step each
    EXPECT_FLOAT_EQ(pIn->m_fAlpha, 0.96f);
    EXPECT_TRUE(Live(ulOut));
    EXPECT_FLOAT_EQ(pRange->m_fSizeX, 1.0f);  // 0.3 travelled, within 1.5
    EXPECT_TRUE(Live(ulFrames));
    EXPECT_TRUE(Live(ulLife));
    EXPECT_TRUE(Live(ulWidth));
    Advance(10.062f);
    EXPECT_EQ(pIn->m_fAlpha, 1.0f);  // held at exactly 1
    EXPECT_FALSE(Live(ulOut));       // 0.1 - 0.06 - 0.06 < 0
    EXPECT_FLOAT_EQ(pRange->m_fSizeX, 0.9f);  // 0.6 travelled: the length shrinks
    EXPECT_TRUE(Live(ulFrames));              // stepped by its two advances
    EXPECT_FALSE(Live(ulLife));               // past its life before any step
    EXPECT_FALSE(Live(ulWidth));              // the width reached 0
    Advance(10.093f);
    EXPECT_FALSE(Live(ulFrames));
    EXPECT_TRUE(Live(ulRange));
    for (f32 t = 10.124f; t < 10.3f; t += 0.031f)
        Advance(t);
    EXPECT_FALSE(Live(ulRange));  // its length shrank to 0
    EXPECT_TRUE(Live(ulIn));
}

TEST_F(PAR_PooledEffects, BatchesByMaterialInOrderOfFirstAppearance)
{
    MAT_st_Material &stA = Made(), &stB = Made();
    Add(&stA);
    Add(&stB);
    Add(&stA);
    Add(nullptr);  // never drawn
    PAR_st_ParticleVertex av[16];
    ASSERT_EQ(PAR_fn_ulDrawAllSystems(16, av), 2u);
    const REN_st_EffectBatch* b = m_pstPool->m_astBatches;
    EXPECT_EQ(b[0].m_ulStart, 0u);
    EXPECT_EQ(b[0].m_ulEnd, 8u);
    EXPECT_EQ(b[0].m_pstMaterial, &stA);
    EXPECT_EQ(b[1].m_ulStart, 8u);
    EXPECT_EQ(b[1].m_ulEnd, 12u);
    EXPECT_EQ(b[1].m_pstMaterial, &stB);
    // A camera-facing 0.5 x 0.5 quad at the origin, white, whole texture.
    EXPECT_FLOAT_EQ(av[0].m_afPosition[0], -0.25f);
    EXPECT_FLOAT_EQ(av[3].m_afPosition[2], 0.25f);
    EXPECT_EQ(av[3].m_afUV[0], 1.0f);
    EXPECT_EQ(av[1].m_afColor[3], 1.0f);
    EXPECT_EQ(av[2].m_fRadius, 0.5f);
    // Room for exactly four vertices: one quad and no further pass.
    ASSERT_EQ(PAR_fn_ulDrawAllSystems(4, av), 1u);
    EXPECT_EQ(b[0].m_ulEnd, 4u);
    // Nothing live: no batch.
    REN_fn_vResetEffectPool();
    EXPECT_EQ(PAR_fn_ulDrawAllSystems(16, av), 0u);
}

TEST_F(PAR_PooledEffects, AMaterialKeptOutOfObjectViewsBuildsNothingThere)
{
    MAT_st_Material &stA = Made(), &stB = Made();
    stA.m_ulFlags = MAT_C_ulNotInObjectView;
    Add(&stA);
    Add(&stB);
    PAR_st_ParticleVertex av[12];
    int iView = 0;
    m_pState->m_pstObjectView = &iView;
    ASSERT_EQ(PAR_fn_ulDrawAllSystems(12, av), 1u);
    EXPECT_EQ(m_pstPool->m_astBatches[0].m_pstMaterial, &stB);
    EXPECT_EQ(m_pstPool->m_astBatches[0].m_ulEnd, 4u);
    m_pState->m_pstObjectView = nullptr;
    EXPECT_EQ(PAR_fn_ulDrawAllSystems(12, av), 2u);
}

TEST_F(PAR_PooledEffects, AlongTheMotionTheQuadTurnsToTheCamera)
{
    MAT_st_Material& stA = Made();
    REN_st_EffectParticle* r = Add(&stA);
    r->m_ulFlags = 1u << REN_C_ulEffectOrientationShift;
    r->m_afLastDisplacement[0] = 2.0f;  // moving along +x
    r->m_afPosition[1] = 5.0f;          // seen from the origin along +y
    r->m_fCosAngle = 1.0f;
    r->m_fSizeX = 2.0f;
    PAR_st_ParticleVertex av[4];
    ASSERT_EQ(PAR_fn_ulDrawAllSystems(4, av), 1u);
    EXPECT_NEAR(av[1].m_afPosition[0] - av[0].m_afPosition[0], 2.0f, 1e-4f);
    EXPECT_NEAR(av[2].m_afPosition[1] - av[0].m_afPosition[1], 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(av[2].m_afPosition[2] - av[0].m_afPosition[2]), 0.5f, 1e-4f);
}

// A long stall catches up at most three seconds of steps; the rest of the
// time is skipped, so a record of endless life after a clock jump runs a
// bounded number of steps and is level with its age again.
TEST_F(PAR_PooledEffects, CatchingUpRunsBoundedStepsAndSkipsTheRest)
{
    for (const f32 fJump : {100.0f, 1.0e8f}) {
        SCOPED_TRACE(fJump);
        REN_st_EffectParticle* r = Add();
        r->m_ulFlags = 1;
        r->m_afVelocity[0] = 1.0f;
        r->m_fLife = INFINITY;
        Advance(m_pstPool->m_fCurrentTime + fJump);
        ASSERT_LE(r->m_afPosition[0], 100 * 0.03f + 1e-3f) << "steps run beyond the frame's share";
        EXPECT_GT(r->m_afPosition[0], 0.0f);
        // Level with the age to the float's own step at that size.
        EXPECT_NEAR(r->m_fSimulatedTime, r->m_fAge, 0.03f + r->m_fAge * 2e-7f);
    }
}

// Draw copies the pool's batches under the pool's lock and draws them after
// it opens; meanwhile the AI task may take the particle's record for a new
// spawn (the pool full, the earliest born goes). The copy's material must
// stay whole until the pass has drawn it, though the script let its own
// reference go when it spawned the particle.
TEST_F(PAR_PooledEffects, ABatchCopiedForDrawHoldsItsMaterialWhileAnotherTaskTakesTheRecord)
{
    ENV_fn_vConnect();
    MAT_st_Material* pstGone = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pstGone, nullptr);
    pstGone->m_uwRefCount = 1;  // the script's
    u32 ulSlot = 0;
    Add(pstGone, &ulSlot);
    MAT_fn_lReleaseMaterial(pstGone);  // the script lets its own go at once
    PAR_st_ParticleVertex av[16];
    REN_st_EffectBatch astBatches[REN_C_ulEffectBatches];
    ASSERT_EQ(REN_fn_ulWriteEffectPoolBatches(16, av, astBatches), 1u);
    ASSERT_EQ(astBatches[0].m_pstMaterial, pstGone);
    // The AI task's spawn takes the record for another material (as a spawn
    // into a full pool does with the earliest born).
    REN_fn_vSetEffectRecordMaterial(m_pstPool, ulSlot, &Made());
    // Draw now sets the batch's material up, as the pass does.
    EXPECT_TRUE(MAT_fn_bIsLiveMaterial(astBatches[0].m_pstMaterial)) << "freed under Draw's copy";
    volatile u32 ulFlags = astBatches[0].m_pstMaterial->m_ulFlags;
    (void)ulFlags;
    // The pass over, Draw's reference was the last.
    REN_fn_vReleaseEffectBatches(astBatches, 1);
    EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pstGone));
}

}  // namespace
}  // namespace kova_test
