// The processor step of emitter records (removal of the dead in place, drag
// with its cap and easing, wind on the processor, the particle force), the
// spin of records that carry an orientation, and the particle basis.
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "tests/engine/effects/par_emitter_fixture.h"

#include <cmath>

namespace kova_test {
namespace {

// Lifetime byte 127 unpacks to a delta of 0.
constexpr u8 kNoDelta = 127;

class EmitterUpdateTest : public EmitterTest {
protected:
    // An instance that emits nothing, with n sprite records at the origin.
    PAR_st_EmitterInstance* WithRecords(u32 n)
    {
        m_pstDesc->m_ucShape = PAR_e_ShapeBoxShell;  // no radial acceleration
        PAR_st_EmitterInstance* e = Start();
        e->m_uwFlags &= u16(~PAR_C_uwEmitting);
        for (u32 i = 0; i < n; ++i) {
            PAR_st_EmitterParticle& r = Record(i);
            r = {};
            r.m_aucNoise[0] = r.m_aucNoise[1] = r.m_aucNoise[2] = r.m_aucNoise[3] = kNoDelta;
            r.m_vPos[0] = f32(i);
        }
        e->m_uwLiveCount = u16(n);
        return e;
    }
};

TEST_F(EmitterUpdateTest, DeadRecordsGoInPlace)
{
    PAR_st_EmitterInstance* e = WithRecords(4);
    Record(1).m_fAge = 4.95f;  // passes its 5 s in this step
    Record(2).m_fAge = 4.99f;  // so does the record that moves down into its place
    Record(3).m_fAge = 1.0f;
    PAR_fn_lUpdateEmitterInstance(e, 0.1f, 0);
    ASSERT_EQ(e->m_uwLiveCount, 2);
    EXPECT_EQ(Record(0).m_vPos[0], 0.0f);
    EXPECT_EQ(Record(1).m_vPos[0], 3.0f);
    EXPECT_NEAR(Record(1).m_fAge, 1.1f, 1e-6f);
}

TEST_F(EmitterUpdateTest, DragCapsTheSpeedAndEases)
{
    struct Case {
        const char* name;
        f32 velocity;
        u8 easing;
        f32 expectSpeed;
    };
    // Drag 1, dt 0.1, age 0.4 to 0.5 of 5 s: x = 0.1, eased 0.19.
    const Case cases[] = {
        {"linear", 1.0f, 0, 1.0f},
        {"eased", 1.0f, 1, 1.0f},
        {"fast", 150.0f, 0, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_pstInstance = nullptr;
        SetUp();
        m_pstDesc->m_fDrag = 1.0f;
        m_pstDesc->m_ucEasing = c.easing;
        PAR_st_EmitterInstance* e = WithRecords(1);
        ASSERT_TRUE(e->m_uwFlags & PAR_C_uwDrag);
        Record(0).m_vPos[0] = 0.0f;
        Record(0).m_vVel[0] = c.velocity;
        Record(0).m_fAge = 0.4f;
        PAR_fn_lUpdateEmitterInstance(e, 0.1f, 0);
        // The position moves back by the drag, then on by the capped velocity.
        const f32 fBack = c.velocity * (c.easing ? 0.019f : 0.01f);
        EXPECT_NEAR(Record(0).m_vPos[0], -fBack + c.expectSpeed * 0.1f, 1e-4f);
        EXPECT_NEAR(Record(0).m_vVel[0], c.expectSpeed, 1e-4f);
    }
}

TEST_F(EmitterUpdateTest, WindOnTheProcessorAddsTheNoisePerAxis)
{
    m_pstDesc->m_ulFlagsA |= PAR_C_ulEmitterWindOnProcessor;
    m_pstDesc->m_st_Wind[0] = 1.0f;
    m_pstDesc->m_st_Wind[1] = 2.0f;
    m_pstDesc->m_st_Wind[2] = 3.0f;
    PAR_st_EmitterInstance* e = WithRecords(1);
    PAR_st_EmitterParticle& r = Record(0);
    r.m_aucNoise[2] = 255;  // red: x
    r.m_aucNoise[1] = 0;    // green: y
    r.m_aucNoise[0] = 200;  // blue: z
    PAR_fn_lUpdateEmitterInstance(e, 0.5f, 0);
    EXPECT_TRUE(e->m_uwFlags & PAR_C_uwWindOnProcessor);
    auto unpack = [](u8 n) { return 30.0f * (f32(n) * 2.0f / 255.0f - 1.0f + 1.0f / 255.0f); };
    EXPECT_NEAR(r.m_vVel[0], 0.5f * (1.0f + unpack(255)), 1e-4f);
    EXPECT_NEAR(r.m_vVel[1], 0.5f * (2.0f + unpack(0)), 1e-4f);
    EXPECT_NEAR(r.m_vVel[2], 0.5f * (3.0f + unpack(200)), 1e-4f);
}

TEST_F(EmitterUpdateTest, ParticleForceAndRadialAcceleration)
{
    const MTH_st_Vector3 stForce = {0.0f, 0.0f, -2.0f};
    PAR_fn_vSetParticleForce(&stForce);
    PAR_st_EmitterInstance* e = WithRecords(1);
    e->m_uwFlags |= PAR_C_uwTakeForce;
    PAR_fn_lUpdateEmitterInstance(e, 0.5f, 0);
    EXPECT_NEAR(Record(0).m_vVel[2], -1.0f, 1e-6f);
    EXPECT_EQ(e->m_vGlobalForce[2], -2.0f);
    const MTH_st_Vector3 stDefault = {0.557f, 0.557f, 0.557f};
    PAR_fn_vSetParticleForce(&stDefault);

    // A sphere pushes away from the centre: the record at x = 0 takes the axis.
    m_pstDesc->m_ucShape = PAR_e_ShapeSphere;
    m_pstDesc->m_fRadialAccel = 4.0f;
    e->m_uwFlags &= u16(~PAR_C_uwTakeForce);
    Record(0) = {};
    Record(0).m_aucNoise[3] = kNoDelta;
    Record(0).m_vPos[0] = 2.0f;
    PAR_fn_lUpdateEmitterInstance(e, 0.5f, 0);
    EXPECT_NEAR(Record(0).m_vVel[0], 2.0f, 1e-5f);
}

class EmitterSpinTest : public EmitterTest {
protected:
    PAR_st_EmitterSpinParticle& SpinOne(u8 axis, f32 speed, f32 damping, f32 age)
    {
        m_pstDesc->m_ucParticleKind = PAR_e_KindSpinSprites;
        m_pstDesc->m_ulFlagsB = PAR_C_ulEmitterSpin;
        m_pstDesc->m_ucRotationAxis = axis;
        for (f32& f : m_pstDesc->m_af_SpinKeys)
            f = speed;
        m_pstDesc->m_fSpinDamping = damping;
        m_pstDesc->m_af_SpinRate[0] = 1.0f;
        m_pstDesc->m_af_SpinRate[1] = 2.0f;
        m_pstDesc->m_af_SpinRate[2] = 3.0f;
        PAR_st_EmitterInstance* e = Start();
        e->m_uwFlags &= u16(~PAR_C_uwEmitting);
        auto& r = Record<PAR_st_EmitterSpinParticle>(0);
        r = {};
        r.m_aucNoise[3] = 127;
        r.m_fAge = age;
        r.m_stOrientation = {0, 0, 0, 1};
        e->m_uwLiveCount = 1;
        e->m_fDt = 0.5f;
        PAR_fn_vSpinEffectParticles(e, e->m_pParticles, sizeof(PAR_st_EmitterSpinParticle));
        return r;
    }
};

TEST_F(EmitterSpinTest, RotationKinds)
{
    struct Case {
        u8 axis;
        MTH_st_Quaternion expect;
    };
    // Speed 2, dt 0.5: a step of 1 rad.
    const f32 s = std::sin(-0.5f), c = std::cos(-0.5f);
    MTH_st_Quaternion euler;
    MTH_fn_vQuaternionFromEuler(&euler, 1.0f, 2.0f, 3.0f);
    const Case cases[] = {
        {0, {0, s, 0, c}},
        {1, {0, s, 0, c}},
        {2, {0, 0, s, c}},
        {3, {0, 0, 0, 1}},  // never spins
        {5, euler},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.axis));
        TearDown();
        m_pstInstance = nullptr;
        SetUp();
        const MTH_st_Quaternion& q = SpinOne(k.axis, 2.0f, 0.0f, 1.0f).m_stOrientation;
        EXPECT_NEAR(q.x, k.expect.x, 1e-5f);
        EXPECT_NEAR(q.y, k.expect.y, 1e-5f);
        EXPECT_NEAR(q.z, k.expect.z, 1e-5f);
        EXPECT_NEAR(q.w, k.expect.w, 1e-5f);
    }
}

TEST_F(EmitterSpinTest, FullDampingStopsTheSpin)
{
    // Age 2.5 of 5: x = 0.5; damping 2 makes x times damping reach 1.
    const MTH_st_Quaternion& q = SpinOne(0, 2.0f, 2.0f, 2.5f).m_stOrientation;
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
}

TEST_F(EmitterUpdateTest, BasisFollowsTheCameraAndTheElement)
{
    PAR_g_stMainCamera = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    PAR_st_EmitterInstance* e = WithRecords(0);
    PAR_fn_lUpdateEmitterInstance(e, 0.1f, 0);
    EXPECT_EQ(PAR_g_stParticleBasis.m_astAxes[0].y, 1.0f);
    EXPECT_EQ(PAR_g_stParticleBasis.m_stPosition.x, 5.0f);
    EXPECT_EQ(PAR_g_stParticleBasis.m_stUp.z, 1.0f);

    // Attached with the element's matrix: a quarter turn about x.
    m_pstDesc->m_ulFlagsA |= PAR_C_ulEmitterOwnSpace;
    e->m_uwFlags |= PAR_C_uwFullMatrix;
    e->m_stElementMatrix = {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {1, 1, 1, 1}}};
    PAR_fn_lUpdateEmitterInstance(e, 0.1f, 0);
    EXPECT_TRUE(e->m_uwFlags & PAR_C_uwAttached);
    EXPECT_EQ(PAR_g_stParticleBasis.m_stPosition.z, 8.0f);
    EXPECT_EQ(PAR_g_stParticleBasis.m_stUp.y, 1.0f);  // Z . E1
    EXPECT_EQ(PAR_g_stParticleBasis.m_stUp.z, 0.0f);
    EXPECT_EQ(PAR_g_stParticleBasis.m_astAxes[2].y, 1.0f);
    MTH_fn_vSetIdentity(&PAR_g_stMainCamera);
}

// Survivors close up in their order however many die in one step.
TEST_F(EmitterTest, SurvivorsKeepTheirOrderWhenManyDieInOneStep)
{
    m_pstDesc->m_uwMaxParticles = 6;
    Steady(0.0f);
    PAR_st_EmitterInstance* e = Start();
    e->m_uwLiveCount = 6;
    for (u32 i = 0; i < 6; ++i) {
        Record(i) = PAR_st_EmitterParticle{};
        Record(i).m_vPos[0] = f32(i);
        Record(i).m_aucNoise[PAR_C_ulNoiseLife] = 127;  // no change of life
        Record(i).m_fAge = (i == 1 || i == 2 || i == 4) ? 100.0f : 0.0f;
    }
    PAR_fn_lUpdateEmitterInstance(e, 0.01f, 0);
    ASSERT_EQ(e->m_uwLiveCount, 3);
    const f32 afKept[3] = {0.0f, 3.0f, 5.0f};
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NEAR(Record(i).m_vPos[0], afKept[i], 0.01f) << i;
}

}  // namespace
}  // namespace kova_test
