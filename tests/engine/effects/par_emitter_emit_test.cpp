// Emission of emitter instances: the budget of a limited emitter, the
// accumulated emission time, burst windows, the points and directions of
// the shapes, and the start values packed into the records.
#include "tests/engine/effects/par_emitter_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kova_test {
namespace {

TEST_F(EmitterTest, LimitedEmitterMakesOneFewerThanItsBudget)
{
    m_pstDesc->m_bContinuous = 0;
    m_pstDesc->m_uwMaxParticles = 10;
    Steady(1000.0f);
    PAR_st_EmitterInstance* e = Start();
    PAR_fn_lUpdateEmitterInstance(e, 0.05f, 0);
    EXPECT_EQ(e->m_uwLiveCount, 9);
    EXPECT_TRUE(e->m_uwFlags & PAR_C_uwEmitting);
    PAR_fn_lUpdateEmitterInstance(e, 0.05f, 0);
    EXPECT_EQ(e->m_uwLiveCount, 9);  // none more
    for (u32 i = 0; i < 9; ++i)
        Record(i).m_fAge = 100.0f;
    PAR_fn_lUpdateEmitterInstance(e, 0.05f, 0);
    EXPECT_EQ(e->m_uwLiveCount, 0);
    EXPECT_TRUE(e->m_uwFlags & PAR_C_uwEmitting);  // cleared by the next emission
    PAR_fn_lUpdateEmitterInstance(e, 0.05f, 0);
    EXPECT_FALSE(e->m_uwFlags & PAR_C_uwEmitting);
    EXPECT_EQ(e->m_uwLiveCount, 0);
}

TEST_F(EmitterTest, EmissionTimeAccumulatesUntilAParticleResults)
{
    Steady(30.0f);
    PAR_st_EmitterInstance* e = Start();
    PAR_fn_lUpdateEmitterInstance(e, 0.02f, 0);
    EXPECT_EQ(e->m_uwLiveCount, 0);
    PAR_fn_lUpdateEmitterInstance(e, 0.02f, 0);
    EXPECT_EQ(e->m_uwLiveCount, 1);
    EXPECT_FLOAT_EQ(e->m_fEmitTime, 0.0f);
}

// A rate or size no emitter can take: a NaN rate emits nothing, a huge one
// fills the room there is and no more, and NaN or huge sizes pack within
// their range (each turned into an integer only once bounded).
TEST_F(EmitterTest, NonFiniteRatesAndSizesStayWithinTheBuffer)
{
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    struct Case {
        const char* what;
        f32 rate, size;
        u16 live;
    };
    const Case cases[] = {
        {"a NaN rate", fNaN, 1.0f, 0},
        {"an infinite rate", fInf, 1.0f, 20},
        {"a huge rate and size", 1.0e30f, 1.0e30f, 20},
        {"a NaN size", 100.0f, fNaN, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!m_pstDesc)
            SetUp();
        m_pstDesc->m_uwMaxParticles = 20;
        Steady(c.rate);
        for (u32 k = 0; k < 4; ++k)
            m_pstDesc->m_af_SizeX[k] = m_pstDesc->m_af_SizeY[k] = c.size;
        PAR_st_EmitterInstance* e = Start();
        PAR_fn_lUpdateEmitterInstance(e, 0.05f, 0);
        EXPECT_EQ(e->m_uwLiveCount, c.live);
        TearDown();
        m_pstInstance = nullptr;
        m_pstDesc = nullptr;
    }
}

// Colour keys and key times that are NaN pack as 0, not as whatever a
// conversion with no defined answer gives.
TEST_F(EmitterTest, NonFiniteColourKeysPackAsZero)
{
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN();
    Steady(100.0f);
    m_pstDesc->m_af_ColorKeyTimes[1] = m_pstDesc->m_af_ColorKeyTimes[2] = fNaN;
    for (u32 c = 0; c < 4; ++c)
        for (u32 k = 0; k < 4; ++k)
            m_pstDesc->m_af_ColorKeys[c][k] = fNaN;
    PAR_st_EmitterInstance* e = Start();
    PAR_fn_lUpdateEmitterInstance(e, 0.05f, 0);
    ASSERT_GT(e->m_uwLiveCount, 0);
    const auto* r = reinterpret_cast<const PAR_st_EmitterParticle*>(e->m_pParticles);
    EXPECT_EQ(r->m_ucColorStart, 0);
    EXPECT_EQ(r->m_ucColorRange, 0);
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(r->m_aulColorKeys[k], 0u) << k;
}

// Key times and sizes from a damaged description: each is bounded before it
// becomes an integer. A key time keeps the low byte of its truncation, as
// records always did, so the int's ends show as 0xFF and 0x00 (and the
// largest float an int holds, 2147483520, as 0x80); a size saturates at the
// packed range's ends.
TEST_F(EmitterTest, KeyTimesAndSizesPastTheirRangePackBounded)
{
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    struct Case {
        f32 value;
        u8 colourStart;
        u16 size;
    };
    const Case cases[] = {
        {fNaN, 0x00, 0},
        {fInf, 0xFF, 65535},
        {-fInf, 0x00, 0},
        {1.0e38f, 0xFF, 65535},
        {-1.0e38f, 0x00, 0},
        {8421504.0f, 0x80, 65535},   // x 255 = 2147483520, the largest int a float holds
        {8421505.0f, 0xFF, 65535},   // x 255 rounds to 2^31: one past the int
        {-8421504.0f, 0x80, 0},      // -2147483520
        {-8421505.0f, 0x00, 0},      // -2^31, the int's least
        {200.0f, 56, 65534},         // 51000 keeps its low byte; the size's last step
        {1.0f, 0xFF, 327},
        {0.5f, 127, 163},
        {0.0f, 0x00, 0},
    };
    PAR_st_EmitterInstance* e = Start();
    const MTH_st_Vector3 zero{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        m_pstDesc->m_af_ColorKeyTimes[1] = m_pstDesc->m_af_ColorKeyTimes[2] = c.value;
        for (u32 k = 0; k < 4; ++k) {
            m_pstDesc->m_af_SizeX[k] = c.value;
            m_pstDesc->m_af_SizeXVar[k] = 0.0f;
        }
        PAR_st_EmitterParticle r{};
        PAR_fn_vInitSpriteRecord(&zero, &zero, e, &r);
        EXPECT_EQ(r.m_ucColorStart, c.colourStart);
        EXPECT_EQ(r.m_ucColorRange, c.colourStart);
        EXPECT_EQ(r.m_auwSizeXKeys[0], c.size);
    }
}

TEST_F(EmitterTest, BurstWindows)
{
    m_pstDesc->m_fEmissionRate = 100.0f;
    m_pstDesc->m_uwMaxParticles = 1000;
    m_pstDesc->m_fLifetime = 100.0f;
    m_pstDesc->m_fBurstPeriod = 2.0f;
    m_pstDesc->m_fBurstDuration = 0.5f;
    PAR_st_EmitterInstance* e = Start();
    // Times and whether the update ending there emits.
    const std::pair<f32, bool> steps[] = {{0.25f, false}, {1.0f, false}, {1.9f, false}, {2.1f, true},
                                          {2.4f, true},   {2.7f, false}, {3.9f, false}, {4.2f, true},
                                          {4.45f, true},  {4.8f, false}, {6.1f, true}};
    for (const auto& [time, emits] : steps) {
        SCOPED_TRACE(time);
        const u16 uwBefore = e->m_uwLiveCount;
        PAR_fn_lUpdateEmitterInstance(e, time - e->m_fTime, 0);
        EXPECT_EQ(e->m_uwLiveCount > uwBefore, emits);
    }
}

TEST_F(EmitterTest, NoBurstWindowEmitsContinuously)
{
    Steady(100.0f);
    m_pstDesc->m_uwMaxParticles = 1000;
    m_pstDesc->m_fLifetime = 100.0f;
    PAR_st_EmitterInstance* e = Start();
    for (u32 i = 0; i < 20; ++i) {
        const u16 uwBefore = e->m_uwLiveCount;
        PAR_fn_lUpdateEmitterInstance(e, 0.1f, 0);
        EXPECT_GT(e->m_uwLiveCount, uwBefore) << i;
    }
}

TEST_F(EmitterTest, ShapePointsLieWithinTheirExtents)
{
    struct Case {
        u8 shape;
        f32 inner;
    };
    const Case cases[] = {{0, 0.0f}, {0, 0.5f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}};
    m_pstDesc->m_fExtentZ = 1.0f;  // radius minimum
    m_pstDesc->m_fExtentX = 3.0f;  // radius maximum
    m_pstDesc->m_fExtentY = 2.0f;  // height
    PAR_st_EmitterInstance* e = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        m_pstDesc->m_ucShape = c.shape;
        m_pstDesc->m_fInnerFraction = c.inner;
        for (u32 i = 0; i < 300; ++i) {
            MTH_st_Vector3 p;
            PAR_fn_vRandomShapePoint(e, &p);
            const f32 r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            const f32 rDisc = std::sqrt(p.x * p.x + p.z * p.z);
            switch (c.shape) {
            case 0:
                EXPECT_LE(std::fabs(p.x), 3.0f);
                EXPECT_LE(std::fabs(p.y), 2.0f);
                EXPECT_LE(std::fabs(p.z), 1.0f);
                if (c.inner > 0.0f) {  // on the shell of one axis
                    EXPECT_TRUE(std::fabs(p.x) >= 1.5f - 1e-4f || std::fabs(p.y) >= 1.0f - 1e-4f ||
                                std::fabs(p.z) >= 0.5f - 1e-4f);
                }
                break;
            case 1:
            case 2:
                EXPECT_GE(r, 1.0f - 1e-4f);
                EXPECT_LE(r, 3.0f + 1e-4f);
                if (c.shape == 2) {
                    EXPECT_GE(p.y, 0.0f);
                }
                break;
            default:
                EXPECT_GE(rDisc, 1.0f - 1e-4f);
                EXPECT_LE(rDisc, 3.0f + 1e-4f);
                EXPECT_GE(p.y, 0.0f);
                EXPECT_LE(p.y, 2.0f);
                break;
            }
        }
    }
}

TEST_F(EmitterTest, ConeSpread)
{
    m_pstDesc->m_ucShape = PAR_e_ShapeBoxShell;
    PAR_st_EmitterInstance* e = Start();
    const MTH_st_Vector3 axis = {0.0f, 1.0f, 0.0f};
    MTH_st_Vector3 d = axis;
    PAR_fn_vSpreadInCone(e, &d);
    EXPECT_FLOAT_EQ(d.x, 0.0f);
    EXPECT_FLOAT_EQ(d.y, 1.0f);
    EXPECT_FLOAT_EQ(d.z, 0.0f);
    // A cone of 0.3 rad keeps within 0.3 rad of the axis, still a unit vector;
    // so does an axis along z, which takes the other helper axis.
    m_pstDesc->m_fRadialSpeed = 0.3f;
    for (const MTH_st_Vector3& a : {axis, MTH_st_Vector3{0.0f, 0.0f, 1.0f}}) {
        bool bMoved = false;
        for (u32 i = 0; i < 100; ++i) {
            d = a;
            PAR_fn_vSpreadInCone(e, &d);
            const f32 fDot = d.x * a.x + d.y * a.y + d.z * a.z;
            EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-4f);
            EXPECT_GE(fDot, std::cos(0.3f) - 1e-4f);
            bMoved |= fDot < 0.9999f;
        }
        EXPECT_TRUE(bMoved);
    }
}

TEST_F(EmitterTest, VelocityOfSphereIsRadialPlusAxis)
{
    m_pstDesc->m_fSpeed = 2.0f;
    m_pstDesc->m_fRadialSpeed = 3.0f;
    PAR_st_EmitterInstance* e = Start();
    e->m_stMatrix.m[3][0] = 10.0f;  // centre
    const MTH_st_Vector3 p = {10.0f, 0.0f, 5.0f};
    MTH_st_Vector3 v;
    PAR_fn_vEmitVelocity(&p, e, &v);
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v.y, 2.0f, 1e-5f);
    EXPECT_NEAR(v.z, 3.0f, 1e-5f);
    // At the centre the direction is the axis.
    const MTH_st_Vector3 c = {10.0f, 0.0f, 0.0f};
    PAR_fn_vEmitVelocity(&c, e, &v);
    EXPECT_NEAR(v.y, 5.0f, 1e-5f);
}

TEST_F(EmitterTest, KeySlotsFillFromTheUsedKeys)
{
    struct Case {
        u8 count;
        u32 expect[4];  // index of the stored key each slot holds
    };
    const Case cases[] = {{1, {0, 0, 0, 0}}, {2, {0, 0, 0, 3}}, {3, {0, 1, 1, 3}}, {4, {0, 1, 2, 3}}};
    for (u32 k = 0; k < 4; ++k) {
        m_pstDesc->m_af_ColorKeys[0][k] = f32(k + 1) / 8.0f;  // red marks the key
        m_pstDesc->m_af_SizeX[k] = f32(k + 1);
    }
    PAR_st_EmitterInstance* e = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.count));
        m_pstDesc->m_ucColorKeyCount = m_pstDesc->m_ucSizeKeyCount = c.count;
        PAR_st_EmitterParticle r{};
        const MTH_st_Vector3 zero{};
        PAR_fn_vInitSpriteRecord(&zero, &zero, e, &r);
        for (u32 s = 0; s < 4; ++s) {
            EXPECT_EQ((r.m_aulColorKeys[s] >> 16) & 0xFF, u32((c.expect[s] + 1) * 255 / 8)) << s;
            EXPECT_EQ(r.m_auwSizeXKeys[s], u16(s32(f32(c.expect[s] + 1) * 327.67f))) << s;
        }
    }
}

// Every packed byte of a quad record, recomputed in the order of the draws.
TEST_F(EmitterTest, QuadRecordBytesFollowTheDraws)
{
    PAR_st_EmitterDesc& d = *m_pstDesc;
    d.m_ulFlagsA = PAR_C_ulEmitterRandomPhase;
    d.m_fLifetimeVar = 2.0f;
    d.m_af_WindNoise[0] = 3.0f;
    d.m_af_WindNoise[1] = 6.0f;
    d.m_af_WindNoise[2] = 9.0f;
    d.m_fRadialAccelVar = 5.0f;
    d.m_af_ColorKeyTimes[1] = 0.25f;
    d.m_af_ColorKeyTimes[2] = 0.5f;
    d.m_ucColorKeyCount = d.m_ucSizeKeyCount = 4;
    for (u32 k = 0; k < 4; ++k) {
        for (u32 c = 0; c < 4; ++c) {
            d.m_af_ColorKeys[c][k] = 0.2f * f32(c + 1);
            d.m_af_ColorKeys[4 + c][k] = 0.3f;
        }
        d.m_af_SizeX[k] = 2.0f;
        d.m_af_SizeXVar[k] = 0.0f;
        d.m_af_SizeY[k] = 4.0f + f32(k);
        d.m_af_SizeYVar[k] = 1.0f;
    }
    PAR_st_EmitterInstance* e = Start();
    e->m_fLifeVariance = 0.5f;
    ASSERT_EQ(PAR_fn_ulEmitterRecordSize(e), sizeof(PAR_st_EmitterQuadParticle));

    MTH_fn_vSeedRandom(777);
    PAR_st_EmitterQuadParticle r{};
    const MTH_st_Vector3 v = {1, 2, 3}, p = {4, 5, 6};
    PAR_fn_vInitQuadRecord(&v, &p, e, &r);

    MTH_fn_vSeedRandom(777);
    auto R = [](f32 a, f32 b) { return MTH_fn_fRandomRange(a, b); };
    auto signedByte = [](f32 f) { return u8(s32((f + 1.0f) * 0.5f * 255.0f)); };
    const u8 life = signedByte(R(-2.0f, 2.0f) * 0.5f / 60.0f);
    const u8 nx = signedByte(R(-3.0f, 3.0f) / 30.0f);
    const u8 ny = signedByte(R(-6.0f, 6.0f) / 30.0f);
    const u8 nz = signedByte(R(-9.0f, 9.0f) / 30.0f);
    const s8 radial = s8(s32(R(-5.0f, 5.0f) * 4.233333f));
    const u8 phase = u8(s32(f32(MTH_fn_ulRandomStep() & 0x1FFFF) * 255.0f * 0.00000762945f));
    u32 colours[4];
    u16 sizeX[4], sizeY[4];
    for (u32 k = 0; k < 4; ++k) {
        u32 ch[4];
        for (u32 c = 0; c < 4; ++c)
            ch[c] = u32(s32(std::clamp(0.2f * f32(c + 1) + R(-0.3f, 0.3f), 0.0f, 1.0f) * 255.0f));
        colours[k] = ch[3] << 24 | ch[0] << 16 | ch[1] << 8 | ch[2];
        sizeX[k] = u16(s32(std::max(0.0f, 2.0f + R(0.0f, 0.0f)) * 327.67f));
    }
    for (u32 k = 0; k < 4; ++k)
        sizeY[k] = u16(s32(std::max(0.0f, 4.0f + f32(k) + R(-1.0f, 1.0f)) * 327.67f));

    EXPECT_EQ(r.m_aucNoise[3], life);
    EXPECT_EQ(r.m_aucNoise[2], nx);
    EXPECT_EQ(r.m_aucNoise[1], ny);
    EXPECT_EQ(r.m_aucNoise[0], nz);
    EXPECT_EQ(r.m_cRadialDelta, radial);
    EXPECT_EQ(r.m_ucColorStart, 63);
    EXPECT_EQ(r.m_ucColorRange, 127);
    EXPECT_EQ(r.m_ucPhase, phase);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(r.m_aulColorKeys[k], colours[k]) << k;
        EXPECT_EQ(r.m_auwSizeXKeys[k], sizeX[k]) << k;
        EXPECT_EQ(r.m_auwSizeYKeys[k], sizeY[k]) << k;
    }
    EXPECT_EQ(r.m_vPos[2], 6.0f);
    EXPECT_EQ(r.m_vVel[0], 1.0f);
    EXPECT_EQ(r.m_fAge, 0.0f);

    // Unpacked as the shaders do: within the variances drawn from.
    const f32 fLife = PAR_fn_fEmitterParticleLife(&d, &r);
    EXPECT_GE(fLife, 5.0f - 1.0f - 0.5f);
    EXPECT_LE(fLife, 5.0f + 1.0f + 0.5f);
    EXPECT_LE(std::fabs(PAR_fn_fUnpackNoise(r.m_aucNoise[2])), 3.0f + 0.25f);
    EXPECT_LE(std::fabs(f32(r.m_cRadialDelta) * 30.0f / 127.0f), 5.0f);
    // The size-y keys follow their own variance; the size-x keys have none.
    bool bVaried = false;
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(r.m_auwSizeXKeys[k], u16(s32(2.0f * 327.67f)));
        bVaried |= r.m_auwSizeYKeys[k] != u16(s32((4.0f + f32(k)) * 327.67f));
    }
    EXPECT_TRUE(bVaried);
}

TEST_F(EmitterTest, SquareParticlesCopyTheSizeXKeys)
{
    m_pstDesc->m_ulFlagsA = PAR_C_ulEmitterSquare;
    m_pstDesc->m_ucParticleKind = PAR_e_KindSpinSprites;
    m_pstDesc->m_ulFlagsB = PAR_C_ulEmitterSpin;
    m_pstDesc->m_af_SizeXVar[0] = 1.0f;
    PAR_st_EmitterInstance* e = Start();
    PAR_st_EmitterSpinParticle r{};
    const MTH_st_Vector3 zero{};
    PAR_fn_vInitSpinRecord(&zero, &zero, e, &r);
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(r.m_auwSizeYKeys[k], r.m_auwSizeXKeys[k]);
}

TEST_F(EmitterTest, SpinStart)
{
    struct Case {
        u8 axis;
        u32 flagsA;
        MTH_st_Vector3 about;  // zero: the identity
    };
    const Case cases[] = {
        {0, 0, {0, 0, 0}},
        {0, PAR_C_ulEmitterRandomRotation, {0, 1, 0}},
        {4, PAR_C_ulEmitterRandomRotation, {0, 1, 0}},
        {2, PAR_C_ulEmitterRandomRotation, {0, 0, 1}},
    };
    m_pstDesc->m_ucParticleKind = PAR_e_KindSpinSprites;
    m_pstDesc->m_fSpinDampingVar = 1.0f;
    m_pstDesc->m_af_SpinKeyVar[2] = 10.0f;
    PAR_st_EmitterInstance* e = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.axis));
        m_pstDesc->m_ucRotationAxis = c.axis;
        m_pstDesc->m_ulFlagsA = c.flagsA;
        PAR_st_EmitterSpinParticle r{};
        PAR_fn_vInitParticleSpin(e, &r);
        const MTH_st_Quaternion& q = r.m_stOrientation;
        if (c.about.x == 0 && c.about.y == 0 && c.about.z == 0) {
            EXPECT_EQ(q.w, 1.0f);
        } else {
            // The vector part lies along the axis.
            EXPECT_NEAR(q.x * (1 - c.about.x), 0.0f, 1e-6f);
            EXPECT_NEAR(q.y * (1 - c.about.y), 0.0f, 1e-6f);
            EXPECT_NEAR(q.z * (1 - c.about.z), 0.0f, 1e-6f);
        }
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        EXPECT_LE(std::abs(r.m_cSpinDampingDelta), 25);
        EXPECT_EQ(r.m_acSpinKeyDelta[0], 0);
    }
}

}  // namespace
}  // namespace kova_test
