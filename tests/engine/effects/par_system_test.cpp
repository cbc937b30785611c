// Particle systems: emission by burst and rate, pools, shapes, tree state,
// level of detail, the view test and drawing from the snapshot.
#include "engine/effects/env_connect.h"
#include "engine/effects/env_environment.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_particles.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/eng_task.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "tests/engine/effects/par_particle_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace kova_test {
namespace {

// Exercises particle systems through one instance that plays the base fixture's generator. A test
// fills in the generator, calls Attach to give it to the system, then either runs Start and Step
// with the shared emitter matrix or calls one engine function directly, and reads the outcome from
// the system's live count, particle records and tree state. The generator, the random seed, the
// clock, the task manager and the option globals are shared state, so tests restore what they
// change. The later tests play the generator through references instead, and follow its holder
// count to see who took it and who gave it back.
class PAR_Systems : public PAR_ParticleTest {
protected:
    void SetUp() override
    {
        PAR_ParticleTest::SetUp();
        PAR_st_Generator& g = Gen();
        g.m_uwRefCount = 1000;  // held by the test, never freed by a release
        g.m_ucDrawState = 1;
        // The default pool of 16 fits in the first word of the live bits. Tests that count more or
        // overflow a pool set their own size, before Attach or before the step that has to notice
        // the change.
        g.m_lMaxParticles = 16;
        // This limit is a squared distance, so 1e12 means a million units and keeps the distance
        // cutoff out of the way until a test lowers it.
        g.m_fMaxDistanceSq = 1e12f;
        m_fSavedFactor = PAR_g_fParticleCountFactor;
        m_lSavedImportance = ENV_g_lImportanceLevel;
        // The A and B curves are equal, so a particle has size 1 x 1 wherever it falls between the
        // two.
        SetConstant(PAR_e_ViewSizeA, {1.0f, 1.0f});
        SetConstant(PAR_e_ViewSizeB, {1.0f, 1.0f});
        m_pSys = std::make_unique<PAR_cl_ParticleSystemInstance>();
    }
    void TearDown() override
    {
        // The particles go while the system still has its generator. The pointer is then cleared
        // directly, which lowers no holder count; the generator belongs to the base fixture, whose
        // TearDown runs last.
        PAR_fn_vFreeParticles(m_pSys.get());
        m_pSys->m_pst_Generator = nullptr;
        // Both options are globals that outlive the test, so a value left behind would change
        // emission in whatever runs next.
        PAR_g_fParticleCountFactor = m_fSavedFactor;
        ENV_g_lImportanceLevel = m_lSavedImportance;
        PAR_ParticleTest::TearDown();
    }
    PAR_cl_ParticleSystemInstance& S() { return *m_pSys; }
    // Gives the generator to the system and marks the system visible. Visibility matters because,
    // by the generator's flags, a hidden system can skip its update, lose its particles or not be
    // drawn.
    void Attach()
    {
        PAR_fn_lSetSystemGenerator(&Gen(), &S());
        S().m_bVisible = 1;
    }
    void Start(f32 fTime = 1.0f) { PAR_fn_vStartSystem(&S(), &m_stEmitter, fTime, nullptr); }
    // Advances the whole tree by one frame. fTime is the absolute time at the end of the frame and
    // fDt its length; neither is derived from the other, so a caller stepping repeatedly has to
    // move fTime on itself, as in Step(1.1f) after a Start at 1.0.
    void Step(f32 fTime, f32 fDt = 0.1f)
    {
        PAR_fn_vUpdateSystemTree(&S(), 0, &m_stEmitter, fTime, fDt, 0, nullptr, nullptr, nullptr);
    }
    std::unique_ptr<PAR_cl_ParticleSystemInstance> m_pSys;
    f32 m_fSavedFactor = 1.0f;
    s32 m_lSavedImportance = 3;
};

// Each case starts a fresh burst under forty seeds. Every count has to lie within low and high,
// and where those differ both ends have to turn up. In the second case 20 to 40 scaled by 0.1 is 2
// to 4, which the floor raises to 5 for every seed.
TEST_F(PAR_Systems, BurstCounts)
{
    struct Case {
        u32 min, max;
        f32 factor;
        u32 low, high;
        const char* what;
    };
    const Case cases[] = {
        {3, 8, 1.0f, 3, 8, "between the bounds"},
        {20, 40, 0.1f, 5, 5, "scaled by the option, never below 5"},
        {8, 3, 1.0f, 8, 8, "a minimum above the maximum emits the minimum"},
        {0, 0, 1.0f, 0, 0, "no burst"},
    };
    Gen().m_ulFlags = PAR_C_ulEmitBurst;
    // 64 is above every bound in the table, so the pool never cuts a burst short and the live
    // count is the burst count.
    Gen().m_lMaxParticles = 64;
    for (const Case& c : cases) {
        PAR_g_fParticleCountFactor = c.factor;
        std::vector<u32> seen;
        for (u32 ulSeed = 1; ulSeed <= 40; ++ulSeed) {
            // The same forty seeds are used on every run, so whether both ends of the range are
            // reached does not vary from run to run.
            MTH_fn_vSeedRandom(ulSeed * 7919u);
            // Dropping the particles and the generator before Attach makes each start a first one,
            // so the live count belongs to this seed alone.
            PAR_fn_vFreeParticles(&S());
            S().m_pst_Generator = nullptr;
            Attach();
            // The burst bounds are the system's own fields. They are written after Attach, so that
            // they stand in place of what the generator gave, and before Start, which draws the
            // count from them.
            S().m_ulBurstMin = c.min;
            S().m_ulBurstMax = c.max;
            Start();
            seen.push_back(u32(S().m_lLiveCount));
            EXPECT_GE(u32(S().m_lLiveCount), c.low) << c.what;
            EXPECT_LE(u32(S().m_lLiveCount), c.high) << c.what;
        }
        // Where low equals high the loop above has already fixed the count, so there is no range
        // to cover.
        if (c.low != c.high) {  // the whole range is reached
            EXPECT_NE(std::find(seen.begin(), seen.end(), c.low), seen.end()) << c.what;
            EXPECT_NE(std::find(seen.begin(), seen.end(), c.high), seen.end()) << c.what;
        }
    }
}

// A level of detail's emission factor or the count option out of reason: the
// count is bounded before it becomes an integer (NaN emits nothing, a huge
// count the most a count holds), and a burst of the most a count holds stays
// that rather than passing the type's end.
TEST_F(PAR_Systems, BurstCountsOfFactorsPastReasonAreBounded)
{
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    constexpr u32 kMost = std::numeric_limits<u32>::max();
    struct Case {
        u32 burst;
        f32 lodFactor;  // 0: no level of detail
        f32 option;
        u32 count;
    };
    // The count is burst x level factor x option. 100 x 0.5 x 1 gives 50, 100 x 1e38 passes the
    // float range and becomes infinite, and 0 x infinity is NaN and so gives 0. kMost - 1 answers
    // kMost because floats just below 2^32 are 256 apart, so it too rounds to 2^32.
    const Case cases[] = {
        {100, fNaN, 1.0f, 0},
        {100, fInf, 1.0f, kMost},
        {100, -fInf, 1.0f, 0},
        {100, 1.0e38f, 1.0f, kMost},
        {100, -1.0e38f, 1.0f, 0},
        {100, 0.0f, fNaN, 0},
        {100, 0.0f, fInf, kMost},
        {100, 0.0f, 1.0e38f, kMost},
        {100, 0.5f, 1.0f, 50},
        {kMost, 0.0f, 1.0f, kMost},      // 2^32 as a float: one past the type
        {kMost - 1, 0.0f, 1.0f, kMost},
        {0, 0.0f, fInf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.burst << " x " << c.lodFactor << " x " << c.option);
        PAR_g_fParticleCountFactor = c.option;
        // Equal bounds leave nothing to the random draw, so the result depends on the two factors
        // alone.
        S().m_ulBurstMin = S().m_ulBurstMax = c.burst;
        // Bit 0 says a level of detail is in use. NaN compares unequal to 0, so the NaN row counts
        // as having a level and its factor reaches the product.
        S().m_st_Lod.m_ulFlags = c.lodFactor != 0.0f ? 1u : 0u;
        S().m_st_Lod.m_af_Factor[0] = c.lodFactor;
        // The count is asked for without Attach or Start: it comes from the system's own fields
        // and the option, and nothing is emitted.
        EXPECT_EQ(PAR_fn_ulBurstCount(&S()), c.count);
    }
}

// Counts from data past reason (a burst bound or a rate of the most a u32
// holds, a frame that crosses two billion rate boundaries) make at most a
// pool of particles in one step, whatever the pool does when full: the step
// answers how many it asked the pool for.
TEST_F(PAR_Systems, OneStepAsksAPoolForNoMoreParticlesThanItHolds)
{
    constexpr u32 kMost = std::numeric_limits<u32>::max();
    struct Case {
        u32 mode, rate;
        f32 time, dt;  // a time of 0 leaves every boundary owing its 0.03 s
        u32 flags, flags2;
        u32 asked;
        const char* what;
    };
    // With boundaries 0.03 s apart, 6e7 s crosses 6e7 / 0.03 = 2e9 of them. At 100 a second each
    // owes 3, so at time 0 the total would be 6e9, more than a u32 holds, and the pool size of 8
    // is the answer. At time 5 only the first boundary owes its 3, which is under the pool size
    // and stands.
    const Case cases[] = {
        {PAR_C_ulEmitBurst, kMost, 1.0f, 0.1f, 0, 0, 8, "a burst of the most a count holds"},
        {PAR_C_ulEmitBurst, kMost, 1.0f, 0.1f, PAR_C_ulRecycle, PAR_C_ulOrderedPool, 8, "the same, recycled in order"},
        {PAR_C_ulEmitRate, kMost, 5.0f, 0.031f, PAR_C_ulRecycle, PAR_C_ulOrderedPool, 8, "a rate of the most"},
        {PAR_C_ulEmitRate, 100, 0.0f, 6.0e7f, PAR_C_ulRecycle, 0, 8, "two billion boundaries, each owing 3"},
        {PAR_C_ulEmitRate, 100, 5.0f, 6.0e7f, 0, 0, 3, "two billion boundaries, the first owing 3"},
        {PAR_C_ulEmitRate, 0, 5.0f, 6.0e7f, 0, 0, 0, "two billion boundaries owing nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PAR_fn_vFreeParticles(&S());
        S().m_pst_Generator = nullptr;
        // The record of earlier emission is wiped as well as the pool, because the amount owed at
        // a boundary depends on the last emission time and on the time gathered so far.
        S().m_bHasEmitted = 0;
        S().m_fLastEmitTime = S().m_fRateTime = 0.0f;
        Gen().m_lMaxParticles = 8;
        Gen().m_ulFlags = c.mode | c.flags;
        Gen().m_ulFlags2 = c.flags2;
        Gen().m_ulRate = Gen().m_ulBurstMax = c.rate;
        Attach();
        // The burst cases read the system's bounds and the rate cases the generator's rate, so
        // both are set and the mode flag picks one.
        S().m_ulBurstMin = S().m_ulBurstMax = c.rate;
        // PAR_fn_ulEmitStep is called directly, with no Start before it, so the system has to be
        // marked as emitting by hand.
        S().m_bEmitting = 1;
        // The answer is the number of particles requested, which can differ from the number alive;
        // the live count is checked separately against the pool size.
        EXPECT_EQ(PAR_fn_ulEmitStep(&S(), &m_stEmitter, c.time, c.dt, nullptr), c.asked);
        EXPECT_LE(S().m_lLiveCount, 8);
        EXPECT_EQ(S().m_bHasEmitted, c.asked ? 1 : 0);
    }
    Gen().m_ulFlags2 = 0;
}

// Rate emission happens at boundaries 0.03 s apart rather than on every frame. The first frame of
// 0.031 s crosses one boundary and owes 100 x 0.03 = 3 particles. The next 0.01 s brings the total
// to 0.041 s, short of the second boundary at 0.06, so nothing is added.
TEST_F(PAR_Systems, RateEmission)
{
    Gen().m_ulFlags = PAR_C_ulEmitRate;
    Gen().m_ulRate = 100;
    Gen().m_lMaxParticles = 64;
    Attach();
    // The first boundary with no earlier emission: 0.03 s worth.
    Step(5.0f, 0.031f);
    EXPECT_EQ(S().m_lLiveCount, 3);
    EXPECT_EQ(S().m_fLastEmitTime, 5.0f);
    // No boundary crossed: nothing.
    Step(5.01f, 0.01f);
    EXPECT_EQ(S().m_lLiveCount, 3);
    // Mode 6: capacity over the mean lifetime (64 / 2 s = 32 a second).
    PAR_fn_vResetSystem(&S());
    Gen().m_ulFlags = PAR_C_ulEmitFromCapacity;
    Gen().m_fLifeMin = 1.0f;
    Gen().m_fLifeMax = 3.0f;
    // With the last emission put at 9, the boundary crossed at 10 owes a full second instead of
    // the 0.03 s of a first emission: 32 a second x 1 s = 32 particles.
    S().m_fLastEmitTime = 9.0f;
    Step(10.0f, 0.031f);
    EXPECT_EQ(S().m_lLiveCount, 32);
    // Above ImportanceLevel nothing is emitted.
    PAR_fn_vResetSystem(&S());
    // Importance 4 against a level of 3 shuts emission off. The 0.5 s step crosses many boundaries
    // and would emit otherwise.
    Gen().m_ulImportance = 4;
    ENV_g_lImportanceLevel = 3;
    Step(20.0f, 0.5f);
    Start(21.0f);
    EXPECT_EQ(S().m_lLiveCount, 0);
}

TEST_F(PAR_Systems, AFullUnorderedPoolRecyclesItsOldestOnlyWithFlag20)
{
    Gen().m_lMaxParticles = 4;
    Attach();
    // Slots 0 to 3 get spawn times 10, 9, 8 and 7, so the oldest particle sits in the last slot.
    // That separates recycling by age from recycling by slot order.
    for (u32 i = 0; i < 4; ++i)
        PAR_fn_vEmitParticle(&S(), nullptr, &m_stEmitter, f32(10 - i), nullptr, 1.0f, 1.0f, 1.0f);
    ASSERT_EQ(S().m_lLiveCount, 4);
    // The pool is full and the recycle flag is not set, so this request is dropped and slot 3
    // keeps its time of 7.
    PAR_fn_vEmitParticle(&S(), nullptr, &m_stEmitter, 50.0f, nullptr, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(S().m_pst_Particles[3].m_fSpawnTime, 7.0f);  // nothing emitted
    Gen().m_ulFlags |= PAR_C_ulRecycle;
    PAR_fn_vEmitParticle(&S(), nullptr, &m_stEmitter, 50.0f, nullptr, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(S().m_lLiveCount, 4);
    EXPECT_EQ(S().m_pst_Particles[3].m_fSpawnTime, 50.0f);  // the smallest spawn time went
    // Slot 0 is untouched: the new particle takes over the oldest one's slot and the others do not
    // move.
    EXPECT_EQ(S().m_pst_Particles[0].m_fSpawnTime, 10.0f);
}

TEST_F(PAR_Systems, AnOrderedPoolStaysPackedAndDropsItsFirstWhenFull)
{
    Gen().m_lMaxParticles = 4;
    Gen().m_ulFlags2 |= PAR_C_ulOrderedPool;
    Gen().m_ulFlags |= PAR_C_ulRecycle;
    Attach();
    for (u32 i = 0; i < 3; ++i)
        PAR_fn_vEmitParticle(&S(), nullptr, &m_stEmitter, f32(i + 1), nullptr, 1.0f, 1.0f, 1.0f);
    // Slot 1 dies: the next emission packs the records first.
    S().m_pst_Particles[1].m_ucFlags = 0;
    // A particle's life is recorded in its own flag, in the live bits and in the live count. All
    // three have to change together when one is killed by hand; the mask ~0x2 clears slot 1.
    S().m_pul_LiveBits[0] &= ~0x2u;
    --S().m_lLiveCount;
    PAR_fn_vEmitParticle(&S(), nullptr, &m_stEmitter, 4.0f, nullptr, 1.0f, 1.0f, 1.0f);
    // 0x7 is slots 0, 1 and 2. The particles spawned at 1 and 3 closed up over the dead slot
    // before the new one, spawned at 4, went in behind them.
    EXPECT_EQ(S().m_pul_LiveBits[0], 0x7u);
    EXPECT_EQ(S().m_pst_Particles[1].m_fSpawnTime, 3.0f);
    EXPECT_EQ(S().m_pst_Particles[2].m_fSpawnTime, 4.0f);
    // The emission at 5 fills the fourth slot. The one at 6 finds the pool full, so the first
    // particle, spawned at 1, goes and the rest move down, giving 3, 4, 5, 6 in slot order.
    PAR_fn_vEmitParticle(&S(), nullptr, &m_stEmitter, 5.0f, nullptr, 1.0f, 1.0f, 1.0f);
    PAR_fn_vEmitParticle(&S(), nullptr, &m_stEmitter, 6.0f, nullptr, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(S().m_lLiveCount, 4);
    const f32 afExpected[4] = {3.0f, 4.0f, 5.0f, 6.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(S().m_pst_Particles[i].m_fSpawnTime, afExpected[i]) << i;
}

TEST_F(PAR_Systems, PoolsComeWithEmissionAndGoWithTheLastParticleOrACapacityChange)
{
    Gen().m_ulFlags = PAR_C_ulEmitBurst;
    Gen().m_ulRate = Gen().m_ulBurstMax = 2;
    Attach();
    // Giving a system its generator allocates no particles; the pool appears at the first
    // emission.
    EXPECT_EQ(S().m_pst_Particles, nullptr);
    Start();
    ASSERT_NE(S().m_pst_Particles, nullptr);
    EXPECT_EQ(S().m_lCapacity, 16);
    // A changed capacity is picked up by the next update, which frees the old pool together with
    // its live particles and records the new size. The new pool waits for the next emission.
    Gen().m_lMaxParticles = 8;
    Step(1.1f);
    EXPECT_EQ(S().m_pst_Particles, nullptr);
    EXPECT_EQ(S().m_lCapacity, 8);
    // The reset comes before the second start so that the new burst owes nothing to the first one.
    PAR_fn_vResetSystem(&S());
    Start(2.0f);
    EXPECT_NE(S().m_pst_Particles, nullptr);
    EXPECT_EQ(S().m_lLiveCount, 2);
    // The particles live 1 s: after they die the pool goes.
    for (u32 i = 0; i < 12; ++i)
        Step(2.1f + 0.1f * f32(i));
    // Twelve steps of 0.1 s make 1.2 s, past the life of 1 s, so the last particle has died and
    // the update has released the pool with it.
    EXPECT_EQ(S().m_lLiveCount, 0);
    EXPECT_EQ(S().m_pst_Particles, nullptr);
}

// Draws 1000 points from each of the four shapes and checks them against the bounds. Shapes 0 and
// 1 use the extents, shapes 2 and 3 the radii. The three axes have different extents, so a mix-up
// between axes would put points out of range.
TEST_F(PAR_Systems, EmissionPointsLieWithinTheirShapes)
{
    Attach();
    S().m_st_ExtentMin[0] = 1.0f;
    S().m_st_ExtentMin[1] = 2.0f;
    S().m_st_ExtentMin[2] = 0.5f;
    S().m_st_ExtentMax[0] = 3.0f;
    S().m_st_ExtentMax[1] = 4.0f;
    S().m_st_ExtentMax[2] = 1.5f;
    S().m_fRadiusMin = 2.0f;
    S().m_fRadiusMax = 5.0f;
    for (u32 ulShape = 0; ulShape < 4; ++ulShape) {
        S().m_ulShape = ulShape;
        for (u32 i = 0; i < 1000; ++i) {
            MTH_st_Vector3 p;
            PAR_fn_vRandomEmitPosition(&S(), &p);
            // The absolute values fold every sign onto one side, so a single comparison covers
            // both halves of each axis.
            const f32 ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
            const f32 r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            switch (ulShape) {
            case 0:  // the frame between the inner and outer rectangles, in the plane
                ASSERT_LE(ax, 3.0f + 1e-5f);
                ASSERT_LE(ay, 4.0f + 1e-5f);
                // One axis past the inner rectangle is enough: (0, 3) lies on the frame, while
                // (0.5, 1) is in the hole.
                ASSERT_TRUE(ax >= 1.0f - 1e-5f || ay >= 2.0f - 1e-5f) << p.x << " " << p.y;
                ASSERT_EQ(p.z, 0.0f);
                break;
            case 1:
                // Here each axis on its own has to lie between its inner and outer extent. The
                // points therefore fill eight corner boxes rather than a hollow box: (2, 3, 1) is
                // allowed, (0, 3, 1) is not.
                ASSERT_TRUE(ax >= 1.0f && ax <= 3.0f && ay >= 2.0f && ay <= 4.0f && az >= 0.5f && az <= 1.5f);
                break;
            case 2:
                ASSERT_GE(r, 2.0f - 1e-4f);
                ASSERT_LE(r, 5.0f + 1e-4f);
                // Shape 2 is a flat ring: the same radii as the last shape, but with z held at 0.
                ASSERT_NEAR(p.z, 0.0f, 1e-5f);
                break;
            default:
                ASSERT_GE(r, 2.0f - 1e-4f);
                ASSERT_LE(r, 5.0f + 1e-4f);
                break;
            }
        }
    }
}

TEST_F(PAR_Systems, FinishedPausedAndReset)
{
    Gen().m_ulFlags = PAR_C_ulEmitBurst | PAR_C_ulNoSelfEmit;
    Gen().m_ulRate = Gen().m_ulBurstMax = 3;
    Attach();
    // A system that has not started does not count as finished, although its tree state already
    // carries the finished bit. The function and the bit agree only once the particles have lived
    // and died, further down.
    EXPECT_FALSE(PAR_fn_bIsSystemFinished(&S()));
    EXPECT_EQ(S().m_ulTreeState, PAR_C_ulTreeIdle | PAR_C_ulTreeFinished);
    Start();
    EXPECT_EQ(S().m_lLiveCount, 3);
    EXPECT_FALSE(PAR_fn_bIsSystemFinished(&S()));
    EXPECT_TRUE(S().m_ulTreeState & PAR_C_ulTreeAllocatedIdle);
    for (u32 i = 0; i < 12; ++i)
        Step(1.1f + 0.1f * f32(i));
    EXPECT_TRUE(PAR_fn_bIsSystemFinished(&S()));
    EXPECT_TRUE(S().m_ulTreeState & PAR_C_ulTreeFinished);

    // A 5 s pause: the next emission is due 0.1 s after the resume.
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    // The clock is shared by the process and a pause is measured on it, so its time is saved here
    // and put back after the pause checks.
    const f64 dSaved = pClock->m_dTotalGameTime;
    pClock->m_dTotalGameTime = 20.0;
    // Half a second had passed since the last emission when the pause began. Resuming at 25 does
    // not shift 19.5 by the 5 s pause, which would give 24.5, but places the last emission 0.1 s
    // before the resume: 25 - 0.1 = 24.9.
    S().m_fLastEmitTime = 19.5f;
    PAR_fn_vPauseSystem(&S(), 1, 1);
    EXPECT_EQ(S().m_bPaused, 1);
    pClock->m_dTotalGameTime = 25.0;
    PAR_fn_vPauseSystem(&S(), 0, 1);
    EXPECT_FLOAT_EQ(S().m_fLastEmitTime, 24.9f);
    pClock->m_dTotalGameTime = dSaved;

    Start(30.0f);
    ASSERT_EQ(S().m_lLiveCount, 3);
    // The rate time is made non-zero so that the reset has something to clear.
    S().m_fRateTime = 2.0f;
    PAR_fn_vResetSystem(&S());
    EXPECT_EQ(S().m_lLiveCount, 0);
    EXPECT_EQ(S().m_fRateTime, 0.0f);
    EXPECT_EQ(S().m_fLastEmitTime, 0.0f);
    EXPECT_EQ(S().m_bHasEmitted, 0);
    EXPECT_EQ(S().m_bEmitting, 0);
}

// Level factors are blended linearly by distance. At 30, halfway between the levels at 10 and 50,
// (30 - 10) / (50 - 10) = 0.5, so factor 0 goes from 1 towards 0 and gives 0.5, factor 1 from 1
// towards 2 gives 1.5, and factor 2 from 1 towards 3 gives 2.
TEST_F(PAR_Systems, LevelsOfDetailBlendByDistance)
{
    PAR_st_Generator& g = Gen();
    g.m_ast_Lod[0] = PAR_st_LodLevel{1, 10.0f, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}};
    g.m_ast_Lod[1] = PAR_st_LodLevel{1, 50.0f, {0.0f, 2.0f, 3.0f, 0.5f, 1.0f, 0.0f}};
    Attach();
    S().m_fViewDistanceSq = 30.0f * 30.0f;
    PAR_fn_vSelectLod(&S());
    EXPECT_EQ(S().m_st_Lod.m_ulFlags, 1u);
    EXPECT_FLOAT_EQ(S().m_st_Lod.m_af_Factor[0], 0.5f);
    EXPECT_FLOAT_EQ(S().m_st_Lod.m_af_Factor[1], 1.5f);
    EXPECT_FLOAT_EQ(S().m_st_Lod.m_af_Factor[2], 2.0f);
    // Only the farther level: factors move from 1 by d / its distance.
    S().m_fViewDistanceSq = 5.0f * 5.0f;
    // With the nearer level off, the blend runs from 1 at distance 0 to the level at 50. At 5 that
    // is a tenth of the way: 1 + 0.1 x (2 - 1) = 1.1 and 1 + 0.1 x (0 - 1) = 0.9.
    g.m_ast_Lod[0].m_ulFlags = 0;
    // A generator that collides adds the second bit to the selected level's flags, which turns 1
    // into 3.
    g.m_ulFlags |= PAR_C_ulCollide;
    PAR_fn_vSelectLod(&S());
    EXPECT_EQ(S().m_st_Lod.m_ulFlags, 3u);
    EXPECT_FLOAT_EQ(S().m_st_Lod.m_af_Factor[1], 1.1f);
    EXPECT_FLOAT_EQ(S().m_st_Lod.m_af_Factor[0], 0.9f);
    // Beyond every level: that level as it is.
    S().m_fViewDistanceSq = 80.0f * 80.0f;
    PAR_fn_vSelectLod(&S());
    EXPECT_EQ(S().m_st_Lod.m_fDistance, 50.0f);
    // Once neither level is in use the selection is cleared, so factors from the previous choice
    // no longer apply.
    g.m_ast_Lod[1].m_ulFlags = 0;
    PAR_fn_vSelectLod(&S());
    EXPECT_EQ(S().m_st_Lod.m_ulFlags, 0u);
}

TEST_F(PAR_Systems, TheViewTestAndWhatHiddenSystemsDo)
{
    Attach();
    const f32 afBox[6] = {0.0f, 0.0f, 0.0f, 20.0f, 4.0f, 4.0f};
    std::memcpy(S().m_st_Bounds, afBox, sizeof afBox);
    // The reach is half the largest extent, 20 / 2 = 10, plus 15, all times 1.2, which makes 30.
    // The function compares squared distances: 900 is still in view and 909 is not.
    const f32 r = (10.0f + 15.0f) * 1.2f;
    PAR_fn_vUpdateInView(&S(), r * r);
    EXPECT_EQ(S().m_bInView, 1);
    PAR_fn_vUpdateInView(&S(), r * r * 1.01f);
    EXPECT_EQ(S().m_bInView, 0);
    EXPECT_FALSE(PAR_fn_bAnyInView(&S()));

    Gen().m_ulFlags = PAR_C_ulEmitBurst;
    S().m_ulBurstMin = S().m_ulBurstMax = 2;
    Start();
    ASSERT_EQ(S().m_lLiveCount, 2);
    // Hidden on its own changes nothing here; the generator's flags decide. With the skip flag the
    // particles freeze at their age, and with the kill flag added the next update removes them.
    S().m_bVisible = 0;
    Gen().m_ulFlags |= PAR_C_ulSkipWhenHidden;
    const f32 fAge = S().m_pst_Particles[0].m_fAge;
    Step(1.1f);
    EXPECT_EQ(S().m_pst_Particles[0].m_fAge, fAge);
    Gen().m_ulFlags |= PAR_C_ulKillWhenHidden;
    Step(1.2f);
    EXPECT_EQ(S().m_lLiveCount, 0);
    // Beyond the generator's distance nothing is updated.
    PAR_fn_vResetSystem(&S());
    Gen().m_ulFlags = PAR_C_ulEmitBurst;
    S().m_bVisible = 1;
    Start(2.0f);
    ASSERT_EQ(S().m_lLiveCount, 2);
    // Both values are squared distances, so 101 is just past the limit of 100. The update is
    // skipped whole, leaving the ages as they were and the updated mark at 0, even though the
    // system is visible.
    Gen().m_fMaxDistanceSq = 100.0f;
    S().m_fViewDistanceSq = 101.0f;
    const f32 fBefore = S().m_pst_Particles[0].m_fAge;
    Step(2.1f);
    EXPECT_EQ(S().m_pst_Particles[0].m_fAge, fBefore);
    EXPECT_EQ(S().m_bUpdated, 0);
}

TEST_F(PAR_Systems, Drawing)
{
    MAT_st_Material stMaterial{};
    Gen().m_pst_Material = &stMaterial;
    Gen().m_ulFlags = PAR_C_ulEmitBurst;
    Gen().m_ulRate = Gen().m_ulBurstMax = 3;
    // A steady velocity along y makes the live particles move at each step, which the snapshot
    // comparison at the end relies on.
    SetConstant(PAR_e_ViewVelocityA, {0.0f, 1.0f, 0.0f});
    SetConstant(PAR_e_ViewVelocityB, {0.0f, 1.0f, 0.0f});
    Attach();
    // A particle is drawn as a quad of four vertices, so twelve hold the three particles and
    // av[0], av[4] and av[8] are the first corners of successive quads.
    PAR_st_ParticleVertex av[12];
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 0);  // no live particle
    Start();
    // Different depths: the particles spawn 1 apart in y.
    for (s32 i = 0; i < 3; ++i)
        S().m_pst_Particles[i].m_stState.m_vLocalPos.y = f32(i);
    Step(1.1f);
    ASSERT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 12);
    EXPECT_LT(av[0].m_afPosition[1], av[4].m_afPosition[1]);
    // Room for 7 vertices takes one whole quad of 4; a quad that does not fit entirely is left
    // out.
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 7), 4);
    // Farthest (largest view y) first.
    Gen().m_ulRenderFlags |= PAR_C_ulRenderSorted;
    ASSERT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 12);
    EXPECT_GT(av[0].m_afPosition[1], av[4].m_afPosition[1]);
    EXPECT_GT(av[4].m_afPosition[1], av[8].m_afPosition[1]);
    Gen().m_ulRenderFlags = 0;
    // Cases that draw nothing.
    int iView = 0;
    // The draw only needs to see that an object view is set, so the address of a local int serves.
    // The flag on the generator and the flag on the material each keep the system out of that
    // view, and neither has an effect once the pointer is null again.
    m_pState->m_pstObjectView = &iView;
    Gen().m_ulFlags2 |= PAR_C_ulNotInObjectView;
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 0);
    Gen().m_ulFlags2 &= ~PAR_C_ulNotInObjectView;
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 12);
    stMaterial.m_ulFlags = MAT_C_ulNotInObjectView;  // its own material stays out of object views
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 0);
    m_pState->m_pstObjectView = nullptr;
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 12);
    S().m_bVisible = 0;
    Gen().m_ulFlags |= PAR_C_ulDrawOnlyVisible;
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 0);
    S().m_bVisible = 1;
    Gen().m_pst_Material = nullptr;
    EXPECT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 0);
    Gen().m_pst_Material = &stMaterial;
    // On several threads the draw reads the snapshot only.
    PAR_fn_vSnapshotForDraw(&S());
    // The snapshot was taken before this point, so the step at 1.2 moves the live state and leaves
    // the copy where it was. The draw then has to match the copy, and the check that the two
    // positions differ shows that this step really moved the particle.
    ENG_cl_TaskManager oManager(2, nullptr);
    ENG_cl_TaskManager* pSaved = ENG_g_pTaskManager;
    ENG_g_pTaskManager = &oManager;
    Step(1.2f);
    ASSERT_EQ(PAR_fn_lDrawSystem(&S(), av, 12), 12);
    EXPECT_FLOAT_EQ(av[0].m_afPosition[1], S().m_pst_Particles[0].m_stDrawState.m_vWorldPos.y);
    EXPECT_NE(S().m_pst_Particles[0].m_stDrawState.m_vWorldPos.y, S().m_pst_Particles[0].m_stState.m_vWorldPos.y);
    // oManager is a local, so the global has to stop pointing at it before the scope ends.
    ENG_g_pTaskManager = pSaved;
}

TEST_F(PAR_Systems, ReferencesRunAheadAfterAGeneratorChangeAndCopiesKeepTheirSystem)
{
    Gen().m_ulFlags = PAR_C_ulEmitRate;
    Gen().m_ulRate = 10;
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    const f64 dSaved = pClock->m_dTotalGameTime;
    pClock->m_dTotalGameTime = 100.0;
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    ASSERT_NE(pRef->m_po_System, nullptr);
    PAR_fn_vSetRefGenerator(pRef, &Gen());
    // Setting the generator raises the pending mark, and the first update then uses this length.
    // At 10 particles a second, 0.5 s owes about five, so some are alive although the clock never
    // moved from 100.
    pRef->m_fRunAhead = 0.5f;
    pRef->m_po_System->m_bVisible = 1;
    EXPECT_EQ(pRef->m_bRunAheadPending, 1);
    PAR_fn_vUpdateGeneratorRef(&m_stEmitter, pRef);
    EXPECT_EQ(pRef->m_bRunAheadPending, 0);
    // 0.5 s run ahead in 0.033 s steps emits on the way.
    EXPECT_GT(pRef->m_po_System->m_lLiveCount, 0);
    const s32 lLive = pRef->m_po_System->m_lLiveCount;

    PAR_st_GeneratorRef* pOther = PAR_fn_pstCreateGeneratorRef(nullptr);
    PAR_fn_vSetRefGenerator(pOther, &Gen());
    pOther->m_fRunAhead = 2.0f;
    pOther->m_ulTreeValue = 7;
    PAR_cl_ParticleSystemInstance* poKept = pRef->m_po_System;
    // Both references play the same generator, so the copy has no reason to rebuild the system.
    // The run-ahead length and the tree value come over, while the system, its live particles and
    // the cleared pending mark stay.
    PAR_fn_vCopyGeneratorRef(pRef, pOther);
    EXPECT_EQ(pRef->m_po_System, poKept);
    EXPECT_EQ(poKept->m_lLiveCount, lLive);
    EXPECT_EQ(pRef->m_bRunAheadPending, 0);
    EXPECT_EQ(pRef->m_fRunAhead, 2.0f);
    EXPECT_EQ(pRef->m_ulTreeValue, 7u);
    PAR_fn_vDestroyGeneratorRef(pOther);
    PAR_fn_vDestroyGeneratorRef(pRef);
    // Each reference had added two holders, its own and its system's. Destroying both returns all
    // four.
    EXPECT_EQ(Gen().m_uwRefCount, 1000);
    pClock->m_dTotalGameTime = dSaved;
}

// A reference or a system with no generator, set to one whose count has no
// room for its holders (a reference takes two, its own and its system's),
// goes on playing nothing: the count stays where it was (never 0, which the next release
// would free under every other holder) and the other holders keep it.
TEST_F(PAR_Systems, AGeneratorWhoseCountIsFullIsNotTakenByAFurtherHolder)
{
    struct Case {
        const char* what;
        u16 m_uwHolders;
        std::function<PAR_st_Generator*(PAR_st_Generator*)> take;  // what the holder plays
        std::function<void()> letGo;
    };
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    const Case cases[] = {
        {"a reference", 2,
         [&](PAR_st_Generator* g) {
             PAR_fn_vSetRefGenerator(pRef, g);
             return pRef->m_pst_Generator;
         },
         [&] { PAR_fn_vSetRefGenerator(pRef, nullptr); }},
        {"a system", 1,
         [&](PAR_st_Generator* g) {
             PAR_fn_lSetSystemGenerator(g, &S());
             return S().m_pst_Generator;
         },
         [&] { PAR_fn_lSetSystemGenerator(nullptr, &S()); }},
    };
    for (const Case& c : cases) {
        // The last count with room is 0xFFFF less the holders needed: 0xFFFD for a reference,
        // which takes two, and 0xFFFE for a system, which takes one. From there the count ends
        // exactly at 0xFFFF; one higher and the holder is refused.
        const u16 uwLastRoom = u16(0xFFFF - c.m_uwHolders);
        for (const u16 uwStart : {uwLastRoom, u16(uwLastRoom + 1)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", count " << uwStart);
            const bool bTaken = uwStart == uwLastRoom;
            Gen().m_uwRefCount = uwStart;
            EXPECT_EQ(c.take(&Gen()), bTaken ? &Gen() : nullptr);
            EXPECT_EQ(Gen().m_uwRefCount, bTaken ? 0xFFFF : uwStart);
            // Letting go is tried after a refusal too. A holder that took nothing must give
            // nothing back, so the count returns to its start in both cases.
            c.letGo();
            EXPECT_EQ(Gen().m_uwRefCount, uwStart) << "the other holders keep it";
        }
    }
    PAR_fn_vDestroyGeneratorRef(pRef);
    Gen().m_uwRefCount = 1000;
}

// A reference that plays a generator and is set or copied to one whose count
// has no room for it and its system keeps what it played, and so does its
// system: the refusal takes no holder from anyone.
TEST_F(PAR_Systems, AReferenceRefusedAnotherGeneratorKeepsItsOwn)
{
    auto pOwn = std::make_unique<PAR_st_Generator>();
    std::memset(pOwn.get(), 0, sizeof(PAR_st_Generator));
    pOwn->m_uwRefCount = 1000;
    pOwn->m_lMaxParticles = 4;
    const struct {
        const char* what;
        bool bCopy;
    } cases[] = {{"set", false}, {"copy", true}};
    for (const auto& c : cases) {
        // 0xFFFE has room for one holder and 0xFFFF for none. A reference with its system needs
        // two, so both starts have to be refused whole, including the one where half would fit.
        for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", count " << uwStart);
            PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
            PAR_st_GeneratorRef* pSource = PAR_fn_pstCreateGeneratorRef(nullptr);
            ASSERT_NE(pRef, nullptr);
            ASSERT_NE(pSource, nullptr);
            PAR_fn_vSetRefGenerator(pRef, pOwn.get());
            PAR_fn_vSetRefGenerator(pSource, &Gen());
            ASSERT_EQ(pRef->m_po_System->m_pst_Generator, pOwn.get());
            ASSERT_EQ(pOwn->m_uwRefCount, 1002);
            // Setting the first generator raised this mark. It is cleared so that a refused change
            // that raised it again would show.
            pRef->m_bRunAheadPending = 0;
            // The count is overwritten only after the source has taken its two holders; with a
            // full count from the start the source itself would have been refused.
            Gen().m_uwRefCount = uwStart;
            if (c.bCopy)
                PAR_fn_vCopyGeneratorRef(pRef, pSource);
            else
                PAR_fn_vSetRefGenerator(pRef, &Gen());
            EXPECT_EQ(pRef->m_pst_Generator, pOwn.get());
            EXPECT_EQ(pRef->m_po_System->m_pst_Generator, pOwn.get());
            EXPECT_EQ(pOwn->m_uwRefCount, 1002) << "the reference and its system keep their holders";
            EXPECT_EQ(Gen().m_uwRefCount, uwStart);
            EXPECT_EQ(pRef->m_bRunAheadPending, 0) << "nothing changed, so nothing is run ahead";
            // The count goes back to 1000 plus the source's two before anything is destroyed, so
            // the releases bring it to exactly 1000.
            Gen().m_uwRefCount = 1002;  // the source's two
            PAR_fn_vDestroyGeneratorRef(pSource);
            PAR_fn_vDestroyGeneratorRef(pRef);
            EXPECT_EQ(pOwn->m_uwRefCount, 1000);
            EXPECT_EQ(Gen().m_uwRefCount, 1000);
        }
    }
}

// A reference set to a generator one holder short of a full count: what
// the reference holds is what its system plays, both or neither.
TEST_F(PAR_Systems, AReferenceAndItsSystemPlayTheSameGeneratorNearAFullCount)
{
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    ASSERT_NE(pRef->m_po_System, nullptr);
    // One place is free where two are needed. The check compares the two pointers instead of
    // naming a result, so holding it in both places or in neither would pass, but a reference
    // holding it alone would not.
    Gen().m_uwRefCount = 0xFFFE;
    PAR_fn_vSetRefGenerator(pRef, &Gen());
    EXPECT_EQ(pRef->m_po_System->m_pst_Generator, pRef->m_pst_Generator)
        << "the reference holds " << pRef->m_pst_Generator << ", its system plays "
        << pRef->m_po_System->m_pst_Generator;
    PAR_fn_vSetRefGenerator(pRef, nullptr);
    // Whatever was taken has been returned, so the count is back at its start whichever way the
    // set went.
    EXPECT_EQ(Gen().m_uwRefCount, 0xFFFE);
    PAR_fn_vDestroyGeneratorRef(pRef);
    Gen().m_uwRefCount = 1000;
}

// A reference whose own system is given its generator again when the count
// has no room left for the system: the reference gives its holder back too,
// so it never claims what its system does not play.
TEST_F(PAR_Systems, AReferenceWhoseSystemIsRefusedItsGeneratorGivesItsOwnBack)
{
    const struct {
        const char* what;
        void (*play)(PAR_st_GeneratorRef*);
    } cases[] = {
        {"activation", &PAR_fn_vActivateGeneratorRef},
        {"the generator's load completing", &PAR_fn_vOnGeneratorLoaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
        ASSERT_NE(pRef, nullptr);
        PAR_fn_vSetRefGenerator(pRef, &Gen());
        ASSERT_EQ(pRef->m_po_System->m_pst_Generator, &Gen());
        // Only the system's holder is dropped. The reference still names the generator, which is
        // the state both calls in the table start from when they hand it to the system again.
        PAR_fn_lSetSystemGenerator(nullptr, pRef->m_po_System);  // the reference alone holds it
        // The full count includes the reference's own holder. The system finds no room, the
        // reference lets go as well, and 0xFFFF - 1 = 0xFFFE remains.
        Gen().m_uwRefCount = 0xFFFF;
        c.play(pRef);
        EXPECT_EQ(pRef->m_pst_Generator, nullptr);
        EXPECT_EQ(pRef->m_po_System->m_pst_Generator, nullptr);
        EXPECT_EQ(Gen().m_uwRefCount, 0xFFFE) << "the reference's holder was given back";
        PAR_fn_vDestroyGeneratorRef(pRef);
        Gen().m_uwRefCount = 1000;
    }
}

// An object's reset restarts its tree from nothing, and the object's next
// placement runs the tree ahead before its update; an object whose reference
// has no generator yet is left as it is.
TEST_F(PAR_Systems, AnObjectsResetRestartsItsSystemsAndItsNextPlacementRunsAhead)
{
    Gen().m_ulFlags = PAR_C_ulEmitRate;
    Gen().m_ulRate = 10;
    // A life of 10 s outlasts the half second of run-ahead, so what was emitted on the way is
    // still alive when it is counted.
    Gen().m_fLifeMin = Gen().m_fLifeMax = 10.0f;
    ENG_st_Clock* pClock = ENG_fn_pdGetClock();
    const f64 dSaved = pClock->m_dTotalGameTime;
    pClock->m_dTotalGameTime = 100.0;
    // The world's object code reaches particle systems through the calls connected here, so this
    // comes before the object gets its particle identity, which creates its reference and system.
    ENV_fn_vConnect();
    GAO_fn_vInitStore();
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    ASSERT_NE(o, nullptr);
    GAO_fn_lChangeIdentityFlags(o, GAO_C_ulParticles | GAO_C_ulPlacement | GAO_C_ulMatrix);
    ASSERT_NE(o->m_pstExtended, nullptr);
    PAR_st_GeneratorRef* pRef = o->m_pstExtended->m_pstGenerator;
    ASSERT_NE(pRef, nullptr);
    ASSERT_NE(pRef->m_po_System, nullptr);

    // Without a generator neither the reset nor the placement touches it.
    GAO_fn_vResetGameObject(o, 0);
    GAO_fn_vPlaceGenerator(o);
    EXPECT_EQ(pRef->m_po_System->m_lLiveCount, 0);

    PAR_fn_vSetRefGenerator(pRef, &Gen());
    pRef->m_fRunAhead = 0.5f;
    pRef->m_po_System->m_bVisible = 1;
    GAO_fn_vPlaceGenerator(o);
    EXPECT_EQ(pRef->m_bRunAheadPending, 0);
    EXPECT_GT(pRef->m_po_System->m_lLiveCount, 0);

    // The reset empties the system and marks the reference for an update instead of running it
    // ahead at once. The next placement does the run-ahead and clears the mark.
    GAO_fn_vResetGameObject(o, 0);
    PAR_cl_ParticleSystemInstance* s = pRef->m_po_System;
    EXPECT_EQ(s->m_lLiveCount, 0);
    EXPECT_EQ(s->m_fLastEmitTime, 0.0f);
    EXPECT_EQ(s->m_bHasEmitted, 0);
    EXPECT_NE(pRef->m_ulFlags & PAR_C_ulGeneratorUpdate, 0u);
    // The same instant: only the run-ahead can emit.
    GAO_fn_vPlaceGenerator(o);
    EXPECT_EQ(pRef->m_ulFlags & PAR_C_ulGeneratorUpdate, 0u);
    EXPECT_GT(s->m_lLiveCount, 0);

    // Dropping the identity flags releases the object's reference and, with it, its two holders on
    // the generator. This is done while the store and the extended pool still exist.
    GAO_fn_lChangeIdentityFlags(o, 0);
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
    EXPECT_EQ(Gen().m_uwRefCount, 1000);
    pClock->m_dTotalGameTime = dSaved;
}

TEST_F(PAR_Systems, WhatTheRendererReadsOfAHolderAndItsSystem)
{
    MAT_st_Material stMaterial{};
    PAR_st_Generator& g = Gen();
    g.m_pst_Material = &stMaterial;
    g.m_ulFlags = PAR_C_ulEmitBurst;
    g.m_ulRate = g.m_ulBurstMax = 2;
    // The view mask is wider than the renderer's 16-bit layer mask, so 0x12345 arrives as 0x2345.
    g.m_ulViewMask = 0x12345;
    // The range is given backwards on purpose of the case below: the smaller value, 3.5, becomes
    // the start, and the difference of 0.5 is raised to 1, so the end is 4.5.
    g.m_fLightRangeStart = 4.0f;
    g.m_fLightRangeEnd = 3.5f;
    // Intensity multiplies the colour before the renderer sees it: 0.5 x 2 = 1 for red. The offset
    // of 1 along z is added to the emitter's position to place the light at (7, 0, 1).
    g.m_fLightIntensity = 2.0f;
    g.m_st_LightColor[0] = 0.5f;
    g.m_st_LightOffset[2] = 1.0f;
    SetConstant(PAR_e_ViewColorA, {0.25f, 0.5f, 0.75f, 1.0f});
    SetConstant(PAR_e_ViewColorB, {0.25f, 0.5f, 0.75f, 1.0f});
    SetConstant(PAR_e_ViewIntensityA, {1.0f});
    SetConstant(PAR_e_ViewIntensityB, {1.0f});
    // Both references are plain locals filled in by hand, so they take no holder on the generator.
    // The child is there for its address, which the description has to pass on from the same slot.
    PAR_st_GeneratorRef stRef{};
    stRef.m_po_System = &S();
    PAR_st_GeneratorRef stChild{};
    S().m_apst_Children[3] = &stChild;
    Attach();
    REN_st_ParticleHolderView stView;
    PAR_fn_vDescribeParticleHolder(&stRef, &stView);
    EXPECT_EQ(stView.m_pInstance, &S());
    EXPECT_EQ(stView.m_pSystem, &g);
    EXPECT_EQ(stView.m_bActive, 0);  // no live particle yet
    EXPECT_EQ(stView.m_apChildren[3], &stChild);
    Start();
    m_stEmitter.m[3][0] = 7.0f;
    Step(1.1f);
    PAR_fn_vDescribeParticleHolder(&stRef, &stView);
    EXPECT_EQ(stView.m_bActive, 1);
    EXPECT_EQ(stView.m_pstMaterial, g.m_pst_Material);
    REN_st_EffectHolderInfo stHolder;
    PAR_fn_vDescribeHolder(&stRef, &stHolder);
    EXPECT_EQ(stHolder.m_poSystem, &S());
    EXPECT_EQ(stHolder.m_stPosition.x, 7.0f);
    // stChild ends with this test body while the system lives until TearDown, so the slot is
    // emptied.
    S().m_apst_Children[3] = nullptr;

    REN_st_EffectDrawInfo stInfo;
    PAR_fn_vDescribeDrawSystem(&S(), &stInfo);
    EXPECT_EQ(stInfo.m_uwLayerMask, 0x2345);
    EXPECT_EQ(stInfo.m_bMeshSystem, 0);
    EXPECT_EQ(stInfo.m_pGenerator, &g);
    EXPECT_EQ(stInfo.m_pstMaterial, g.m_pst_Material);
    EXPECT_EQ(stInfo.m_stLightPosition.x, 7.0f);
    EXPECT_EQ(stInfo.m_stLightPosition.z, 1.0f);
    // From the smaller range value over their difference, at least 1.
    EXPECT_EQ(stInfo.m_afLightRange[0], 3.5f);
    EXPECT_EQ(stInfo.m_afLightRange[1], 4.5f);
    EXPECT_EQ(stInfo.m_afLightColour[0], 1.0f);
    EXPECT_EQ(stInfo.m_pulLiveMask, S().m_pul_LiveBits);
    // This is the size of the pool, 16, and not the 2 particles alive. A reader has to go through
    // the live mask to find which records are in use.
    EXPECT_EQ(stInfo.m_ulParticleCount, 16u);

    PAR_st_ParticleVertex av[8];
    EXPECT_EQ(PAR_fn_ulDrawSystemInto(&S(), av, 8), 8u);
    MTH_st_Matrix m;
    f32 afColour[4] = {};
    // Index 16 is one past the end of the pool and is answered with false; index 0 is alive and
    // gives a matrix and a colour.
    EXPECT_FALSE(PAR_fn_bGetParticleTransform(&S(), 16, &m, afColour));
    ASSERT_TRUE(PAR_fn_bGetParticleTransform(&S(), 0, &m, afColour));
    EXPECT_EQ(afColour[2], 0.75f);
    EXPECT_EQ(m.m[3][0], 7.0f);
}

TEST_F(PAR_Systems, AParticlesChildSlotEmitsIntoTheChildSystemOfItsTree)
{
    auto pChild = std::make_unique<PAR_st_Generator>();
    std::memset(pChild.get(), 0, sizeof(PAR_st_Generator));
    PAR_st_Generator& c = *pChild;
    c.m_uwRefCount = 1000;
    c.m_ucDrawState = 1;
    c.m_lMaxParticles = 8;
    // The child emits nothing on its own account, so a particle found in it can only have come
    // through the parent's child slot.
    c.m_ulFlags = PAR_C_ulNoSelfEmit;
    c.m_fLifeMin = c.m_fLifeMax = 1.0f;
    c.m_fMaxDistanceSq = 1e12f;
    PAR_st_Generator& g = Gen();
    g.m_ulFlags = PAR_C_ulEmitBurst;
    g.m_ulRate = g.m_ulBurstMax = 1;
    const f32 afRate[4] = {10.0f, 10.0f, 10.0f, 10.0f};
    ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[0].m_st_RateA, afRate, 0, 0));
    ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[0].m_st_RateB, afRate, 0, 0));
    g.m_ast_Children[0].m_pst_Child = &c;
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    PAR_fn_vSetRefGenerator(pRef, &g);
    // Builds the references for the generator's child slots. The child gets a system of its own,
    // whose root is the parent's system, and both have to be marked visible before they are run.
    PAR_fn_vSyncChildRefs(pRef->m_po_System);
    PAR_cl_ParticleSystemInstance* s = pRef->m_po_System;
    ASSERT_NE(s->m_apst_Children[0], nullptr);
    PAR_cl_ParticleSystemInstance* t = s->m_apst_Children[0]->m_po_System;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_pst_Generator, &c);
    EXPECT_EQ(t->m_po_Root, s);
    s->m_bVisible = t->m_bVisible = 1;
    PAR_fn_vStartSystem(s, &m_stEmitter, 1.0f, nullptr);
    ASSERT_EQ(s->m_lLiveCount, 1);
    PAR_fn_vUpdateSystemTree(s, 0, &m_stEmitter, 1.1f, 0.1f, 0, nullptr, nullptr, nullptr);
    // 10 a second for 0.1 s: one particle owed, emitted with its parent.
    ASSERT_EQ(t->m_lLiveCount, 1);
    EXPECT_EQ(t->m_pst_Particles[0].m_pstParent, &s->m_pst_Particles[0]);
    EXPECT_EQ(PAR_fn_lCountTreeParticles(s), 2);
    // Destroying the root reference also destroys the child reference and returns the child's
    // holders, which is why the child's count ends at 1000. The curves are freed after that, when
    // no system can read them any more.
    PAR_fn_vDestroyGeneratorRef(pRef);
    EXPECT_EQ(c.m_uwRefCount, 1000);
    PAR_fn_vFreeCurve(&g.m_ast_Children[0].m_st_RateA);
    PAR_fn_vFreeCurve(&g.m_ast_Children[0].m_st_RateB);
    // The child generator goes away with this scope, while the parent generator belongs to the
    // fixture and is still used in TearDown.
    g.m_ast_Children[0].m_pst_Child = nullptr;
}

// A child slot's rate curve owing two billion particles or a huge number in
// one update fills the child's pool and no more; an infinite rate blends
// into NaN between its two curves and owes nothing.
TEST_F(PAR_Systems, AChildSlotOwingPastReasonFillsTheChildPoolOnce)
{
    struct Case {
        f32 rate;
        s32 live;
    };
    // Over 0.1 s a rate of 2e10 owes 2e9 particles and 1e38 owes 1e37, far past any integer count;
    // both stop at the child's pool of 8.
    for (const Case k : {Case{2.0e10f, 8}, Case{1.0e38f, 8}, Case{std::numeric_limits<f32>::infinity(), 0}}) {
        const f32 fRate = k.rate;
        SCOPED_TRACE(fRate);
        auto pChild = std::make_unique<PAR_st_Generator>();
        std::memset(pChild.get(), 0, sizeof(PAR_st_Generator));
        PAR_st_Generator& c = *pChild;
        c.m_uwRefCount = 1000;
        c.m_ucDrawState = 1;
        c.m_lMaxParticles = 8;
        // With recycling in an ordered pool, a full pool still accepts requests by dropping its
        // first particle. The pool alone would not end the loop, so the number of requests has to
        // be bounded.
        c.m_ulFlags = PAR_C_ulNoSelfEmit | PAR_C_ulRecycle;
        c.m_ulFlags2 = PAR_C_ulOrderedPool;
        c.m_fLifeMin = c.m_fLifeMax = 1.0f;
        c.m_fMaxDistanceSq = 1e12f;
        PAR_st_Generator& g = Gen();
        g.m_ulFlags = PAR_C_ulEmitBurst;
        g.m_ulRate = g.m_ulBurstMax = 1;
        const f32 afRate[4] = {fRate, fRate, fRate, fRate};
        ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[0].m_st_RateA, afRate, 0, 0));
        ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[0].m_st_RateB, afRate, 0, 0));
        g.m_ast_Children[0].m_pst_Child = &c;
        PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
        ASSERT_NE(pRef, nullptr);
        PAR_fn_vSetRefGenerator(pRef, &g);
        PAR_fn_vSyncChildRefs(pRef->m_po_System);
        PAR_cl_ParticleSystemInstance* s = pRef->m_po_System;
        PAR_cl_ParticleSystemInstance* t = s->m_apst_Children[0]->m_po_System;
        s->m_bVisible = t->m_bVisible = 1;
        PAR_fn_vStartSystem(s, &m_stEmitter, 1.0f, nullptr);
        ASSERT_EQ(s->m_lLiveCount, 1);
        PAR_fn_vUpdateSystemTree(s, 0, &m_stEmitter, 1.1f, 0.1f, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(t->m_lLiveCount, k.live);
        PAR_fn_vDestroyGeneratorRef(pRef);
        PAR_fn_vFreeCurve(&g.m_ast_Children[0].m_st_RateA);
        PAR_fn_vFreeCurve(&g.m_ast_Children[0].m_st_RateB);
        g.m_ast_Children[0].m_pst_Child = nullptr;
    }
}

TEST_F(PAR_Systems, AGeneratorThatNamesItselfAsAChildGrowsABoundedTree)
{
    PAR_st_Generator& g = Gen();
    g.m_ast_Children[0].m_pst_Child = &g;
    // The statistics cover the whole process, so the test compares with the number of references
    // before it started. One child slot per level makes the increase equal to the depth of the
    // tree.
    const u32 ulReferences = PAR_g_stSystemStats.m_ulReferences;
    PAR_st_GeneratorRef* pRef = PAR_fn_pstCreateGeneratorRef(nullptr);
    ASSERT_NE(pRef, nullptr);
    PAR_fn_vSetRefGenerator(pRef, &g);
    PAR_fn_vActivateGeneratorRef(pRef);
    // The root and 31 levels of children: as deep as the tree walks go.
    EXPECT_EQ(PAR_g_stSystemStats.m_ulReferences - ulReferences, PAR_C_ulMaxTreeDepth);
    PAR_fn_vDestroyGeneratorRef(pRef);
    EXPECT_EQ(PAR_g_stSystemStats.m_ulReferences, ulReferences);
    g.m_ast_Children[0].m_pst_Child = nullptr;
}

TEST_F(PAR_Systems, TheTimeToFallToAHeightAndAParticleThatNeverComesDown)
{
    PAR_st_Generator& g = Gen();
    g.m_ulFlags = PAR_C_ulPhysics;
    Attach();
    // Equal bounds on each axis fix the start velocity at (0, 0, -10), straight down, with nothing
    // left to chance.
    for (u32 k = 0; k < 3; ++k)
        S().m_st_VelocityMin[k] = S().m_st_VelocityMax[k] = k == 2 ? -10.0f : 0.0f;
    const MTH_st_Vector3 stPoint{0.0f, 0.0f, 5.0f};
    // 5 units at 10 a second: 16 steps of 0.033 s.
    EXPECT_NEAR(PAR_fn_fTimeToReachHeight(&S(), &m_stEmitter, &g, &stPoint, 0.0f), 16 * 0.033f, 1e-3f);
    // A height of 6 is above the starting point at 5, so the particle is already below it and the
    // time is 0.
    EXPECT_EQ(PAR_fn_fTimeToReachHeight(&S(), &m_stEmitter, &g, &stPoint, 6.0f), 0.0f);
    // Rising for ever: the timing gives up instead of hanging.
    g.m_ulFlags2 |= PAR_C_ulEndlessLife;
    // The particle now climbs away from the height, and the endless life flag means its death
    // cannot end the search either. The returned time of more than 900 s shows that the search
    // stops at a limit of its own.
    S().m_st_VelocityMin[2] = S().m_st_VelocityMax[2] = 10.0f;
    EXPECT_GT(PAR_fn_fTimeToReachHeight(&S(), &m_stEmitter, &g, &stPoint, 0.0f), 900.0f);
}

// A NaN frame time is no time: rate emission goes on with the next frame.
TEST_F(PAR_Systems, ANaNFrameTimeDoesNotStopRateEmission)
{
    PAR_fn_vFreeParticles(&S());
    S().m_pst_Generator = nullptr;
    S().m_bHasEmitted = 0;
    S().m_fLastEmitTime = S().m_fRateTime = 0.0f;
    Gen().m_lMaxParticles = 64;
    Gen().m_ulFlags = PAR_C_ulEmitRate | PAR_C_ulRecycle;
    Gen().m_ulRate = 100;
    Attach();
    // The steps below go straight to the emission function, so the emitting mark that a start
    // would set is set here.
    S().m_bEmitting = 1;
    u32 before = 0, after = 0;
    f32 t = 1.0f;
    for (int i = 0; i < 5; ++i, t += 0.1f)
        before += PAR_fn_ulEmitStep(&S(), &m_stEmitter, t, 0.1f, nullptr);
    // t does not advance for this frame, so the second loop carries on from where the first one
    // stopped.
    PAR_fn_ulEmitStep(&S(), &m_stEmitter, t, std::numeric_limits<f32>::quiet_NaN(), nullptr);
    for (int i = 0; i < 5; ++i, t += 0.1f)
        after += PAR_fn_ulEmitStep(&S(), &m_stEmitter, t, 0.1f, nullptr);
    EXPECT_GT(before, 0u);
    EXPECT_GT(after, 0u) << "one NaN frame ends the emission for good";
    // NaN added to any number stays NaN and fails every comparison, so if it reached the gathered
    // rate time no later boundary would ever be crossed.
    EXPECT_FALSE(std::isnan(S().m_fRateTime));
}
}  // namespace
}  // namespace kova_test
