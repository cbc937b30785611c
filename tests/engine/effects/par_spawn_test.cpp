// The spawn of a particle: every start value against a recomputation from
// the same seed in the same order of draws, and the spawn's special cases.
#include "engine/graphicdxkit/lgt_light_record.h"
#include "tests/engine/effects/par_particle_fixture.h"

namespace kova_test {
namespace {

// Turns directions and displacements. It is also used with matrices whose row 3 holds a
// translation, which must not enter the result; positions go through MTH_fn_vTransformPoint
// instead.
MTH_st_Vector3 Rotate(const MTH_st_Matrix& m, MTH_st_Vector3 v)
{
    MTH_st_Vector3 r;
    MTH_fn_vTransformVector(&m, &v, &r);
    return r;
}

// Gives a at w = 0 and b at w = 1, without clamping w. The recomputations below use it to blend
// the A and B curves of a view.
f32 Lerp(f32 a, f32 b, f32 w)
{
    return a + (b - a) * w;
}

TEST_F(PAR_ParticleTest, EveryStartValueFollowsTheDrawOrderFromTheSeed)
{
    PAR_st_Generator& g = Gen();
    g.m_ulFlags = PAR_C_ulPerAxisRandom | PAR_C_ulPhysics | PAR_C_ulCollide | PAR_C_ulRandomStartFrame;
    g.m_ulFlags2 = PAR_C_ulCarryLight;
    g.m_fFramePeriodMin = 0.5f;
    g.m_fFramePeriodMax = 1.5f;
    PAR_st_AngleSet stSetA{0.0f, 90.0f, -10.0f, 10.0f, 5.0f, 45.0f}, stSetB{30.0f, 60.0f, 0.0f, 0.0f, -90.0f, 0.0f};
    // The sets have different ranges, so taking the wrong one, or drawing its angles in another
    // order, shows in the local matrix.
    PAR_st_AngleSet* apstSets[2] = {&stSetA, &stSetB};
    g.m_pst_AngleSets = apstSets;
    g.m_ulAngleSetCount = 2;
    g.m_ucFrameCount = 8;
    g.m_fStartAngleMin = 10.0f;
    g.m_fStartAngleMax = 50.0f;
    g.m_fSpinCentreMinX = 0.0f;
    g.m_fSpinCentreMaxX = 0.5f;
    g.m_fSpinCentreMinY = 0.2f;
    g.m_fSpinCentreMaxY = 0.8f;
    g.m_fCollideChance = 0.5f;
    g.m_fLifeMin = 1.0f;
    g.m_fLifeMax = 3.0f;
    g.m_fDelayMin = 0.1f;
    g.m_fDelayMax = 0.3f;
    g.m_ulChildSlots = 2;
    g.m_ulModeWord = 0x50000;
    SetConstant(PAR_e_ViewSizeA, {1.0f, 2.0f});
    SetConstant(PAR_e_ViewSizeB, {3.0f, 4.0f});
    SetConstant(PAR_e_ViewIntensityA, {1.0f});
    SetConstant(PAR_e_ViewIntensityB, {2.0f});
    SetConstant(PAR_e_ViewColorA, {1.0f, 0.0f, 0.5f, 1.0f});
    SetConstant(PAR_e_ViewColorB, {0.0f, 1.0f, 0.5f, 1.0f});
    SetConstant(PAR_e_ViewDirection, {0.0f, 1.0f, 0.0f});
    SetConstant(PAR_e_ViewAccelA, {0.0f, 0.0f, -1.0f});
    SetConstant(PAR_e_ViewAccelB, {1.0f, 0.0f, -3.0f});
    SetConstant(PAR_e_ViewSpinA, {1.0f});
    SetConstant(PAR_e_ViewSpinB, {2.0f});
    PAR_cl_ParticleSystemInstance& s = Sys();
    const f32 afMin[3] = {-1.0f, 0.0f, 2.0f}, afMax[3] = {1.0f, 4.0f, 6.0f};
    for (u32 k = 0; k < 3; ++k) {
        s.m_st_VelocityMin[k] = afMin[k];
        s.m_st_VelocityMax[k] = afMax[k];
    }
    s.m_fLifeScale = 1.5f;
    s.m_st_Lod.m_ulFlags = 1;
    const f32 afFactor[6] = {1.0f, 2.0f, 0.5f, 1.0f, 3.0f, 4.0f};
    for (u32 k = 0; k < 6; ++k)
        s.m_st_Lod.m_af_Factor[k] = afFactor[k];
    LGT_st_Light stLight{};
    MTH_st_Matrix stLightPlacement;
    // The light is not an argument of the spawn. It is handed over here beforehand, and the
    // particle is expected to hold these same two pointers.
    PAR_fn_vSetParticleLight(&stLight, &stLightPlacement);
    MTH_st_Matrix E;
    // A quarter turn and a shift of 10 along x make local and world values differ, so that a
    // mix-up of the two spaces is noticed.
    MTH_fn_vMatrixFromEuler(&E, 0.0f, 0.0f, 1.5707964f);
    E.m[3][0] = 10.0f;
    const PAR_st_Vector4 stOrigin{0.0f, 1.0f, 0.0f, 0.0f};
    const MTH_st_Vector3 stPoint{0.5f, -0.5f, 2.0f};
    PAR_st_Particle parent{};
    PAR_st_Particle p{};
    for (u32 ulSeed : {1u, 77u, 12345u, 0xDEADBEEFu}) {
        MTH_fn_vSeedRandom(ulSeed);
        // p is not cleared between seeds, so the spawn has to overwrite whatever the previous
        // round left, such as a collision bit that this seed does not set.
        PAR_fn_vSpawnParticle(&p, &E, &stOrigin, &stPoint, 3.5f, &g, &s, &parent, 0.75f, 0.5f, 2.0f);
        // Repeats the generator's sequence from the same seed. Many expectations below draw from r
        // in their own arguments, so moving or removing one shifts the values of those that
        // follow.
        Lcg r{ulSeed};
        const PAR_st_ParticleState& S = p.m_stState;
        SCOPED_TRACE(ulSeed);
        EXPECT_FLOAT_EQ(p.m_fCyclePeriod, r.Range(0.5f, 1.5f));
        // The draw is cut down to an index: 1.3 picks set 1. The bound just under 2 and the
        // fallback to set 0 keep the index inside the two sets.
        u32 ulSet = u32(r.Range(0.0f, 2.0f - 0.0000001f));
        ulSet = ulSet >= 2 ? 0 : ulSet;
        const PAR_st_AngleSet& a = *apstSets[ulSet];
        // Separate declarators are evaluated from left to right, which fixes the draws as x, y, z.
        // As arguments of one call their order would be unspecified.
        const f32 x = r.Range(a.m_fXMin, a.m_fXMax), y = r.Range(a.m_fYMin, a.m_fYMax), z = r.Range(a.m_fZMin, a.m_fZMax);
        MTH_st_Matrix L;
        MTH_fn_vMatrixFromEuler(&L, x * 0.0174532924f, y * 0.0174532924f, z * 0.0174532924f);
        const MTH_st_Vector3 stTurned = Rotate(L, MTH_st_Vector3{0.0f, 1.0f, 0.0f});
        // The origin is turned by the particle's own rotation before it becomes the translation
        // row, so it swings around the emitter's zero point.
        MTH_fn_vSetRow(&L, 3, &stTurned);
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 3; ++j)
                EXPECT_FLOAT_EQ(S.m_stLocal.m[i][j], L.m[i][j]) << i << "," << j;
        MTH_st_Matrix W;
        // With the translation in row 3, the left factor applies first: the particle's local
        // placement, then the emitter's.
        MTH_fn_vMulMatrix4x4(&L, &E, &W);
        MTH_st_Vector3 stWorld;
        MTH_fn_vTransformPoint(&W, &stPoint, &stWorld);
        EXPECT_FLOAT_EQ(S.m_vWorldPos.x, stWorld.x);
        EXPECT_FLOAT_EQ(S.m_vWorldPos.y, stWorld.y);
        EXPECT_FLOAT_EQ(S.m_vWorldPos.z, stWorld.z);
        EXPECT_EQ(S.m_vLocalPos.z, 2.0f);
        EXPECT_EQ(S.m_vLocalPos.w, 1.0f);
        EXPECT_EQ(S.m_vSpawnPos.x, 0.5f);
        EXPECT_EQ(S.m_pstLight, &stLight);
        EXPECT_EQ(S.m_pstLightPlacement, &stLightPlacement);
        f32 afAxis[3], afV[3];
        // All three axis values are drawn before any is used. They are kept because the
        // acceleration further down reuses them without drawing again.
        for (f32& f : afAxis)
            f = r.Uniform();
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(S.m_afAxisRandom[k], afAxis[k]);
            // For z, a draw of 0.25 gives 2 + 4 * 0.25 = 3, and the factor 2 * 0.5 leaves it at 3.
            afV[k] = (afMin[k] + (afMax[k] - afMin[k]) * afAxis[k]) * (2.0f * 0.5f);
        }
        EXPECT_FLOAT_EQ(S.m_vVelocity.x, afV[0]);
        EXPECT_FLOAT_EQ(S.m_vBaseVelocity.y, afV[1]);
        EXPECT_FLOAT_EQ(S.m_vVelocity.z, afV[2]);
        // One draw serves both sides, so width and height move along their curves together: at 0.5
        // they are 2 * 1.5 = 3 and 3 * 1.5 = 4.5.
        const f32 fSize = r.Uniform();
        EXPECT_FLOAT_EQ(S.m_fSizeRandom, fSize);
        EXPECT_FLOAT_EQ(S.m_fSizeX, Lerp(1.0f, 3.0f, fSize) * 0.75f * 2.0f);
        EXPECT_FLOAT_EQ(S.m_fSizeY, Lerp(2.0f, 4.0f, fSize) * 0.75f * 2.0f);
        // Colour and intensity share one draw as well. At 0.5 the intensity is 1.5 * 3 = 4.5 and
        // the red part 0.5 * 4.5 = 2.25.
        const f32 fColour = r.Uniform();
        EXPECT_FLOAT_EQ(S.m_fColorRandom, fColour);
        const f32 fIntensity = Lerp(1.0f, 2.0f, fColour) * 3.0f;
        EXPECT_FLOAT_EQ(S.m_vColor.x, Lerp(1.0f, 0.0f, fColour) * fIntensity);
        EXPECT_FLOAT_EQ(S.m_vColor.y, Lerp(0.0f, 1.0f, fColour) * fIntensity);
        EXPECT_FLOAT_EQ(S.m_vColor.z, 0.5f * fIntensity);
        // The fourth component starts at 0 although both colour curves hold 1 there.
        EXPECT_EQ(S.m_vColor.w, 0.0f);
        EXPECT_EQ(p.m_ulModeWord, 0x50000u);
        const MTH_st_Vector3 stDirection = Rotate(W, MTH_st_Vector3{0.0f, 1.0f, 0.0f});
        EXPECT_FLOAT_EQ(S.m_vDirection.x, stDirection.x);
        EXPECT_FLOAT_EQ(S.m_vDirection.z, stDirection.z);
        // Blended with the first axis value from above and compared without any rotation, unlike
        // the direction.
        EXPECT_FLOAT_EQ(S.m_vAcceleration.x, Lerp(0.0f, 1.0f, afAxis[0]));
        EXPECT_FLOAT_EQ(S.m_vAcceleration.z, Lerp(-1.0f, -3.0f, afAxis[2]));
        const f32 fSpin = r.Uniform();
        EXPECT_FLOAT_EQ(S.m_fSpinRandom, fSpin);
        EXPECT_FLOAT_EQ(S.m_fSpinSpeed, Lerp(1.0f, 2.0f, fSpin));
        EXPECT_EQ(S.m_fSpinAngle, 0.0f);
        // This angle takes the low 17 bits of a raw step instead of a Range call. The bits run
        // from 0 to 131071, and 131071 * 1.3315514e-7 is about 0.01745, one degree in radians, so
        // the result lies between 10 and 50 degrees, about 0.1745 to 0.8726.
        const f32 fStart = 10.0f * 0.0174527783f + 40.0f * f32(r.Step() & 0x1FFFFu) * 1.3315514e-7f;
        EXPECT_FLOAT_EQ(S.m_fStartAngle, fStart);
        EXPECT_FLOAT_EQ(S.m_fSpinCentreX, r.Range(0.0f, 0.5f));
        EXPECT_FLOAT_EQ(S.m_fSpinCentreY, r.Range(0.2f, 0.8f));
        const bool bCollides = r.Uniform() < 0.5f;
        EXPECT_EQ((p.m_ucFlags & PAR_C_ucParticleCollides) != 0, bCollides);
        // The cast cuts off the fraction, so a draw of 7.9 gives frame 7, the last of the eight.
        EXPECT_EQ(p.m_ucFrameByte, u8(r.Range(0.0f, 8.0f)));
        // A draw of 2 becomes 2 * 1.5 * 4 = 12: the life scale of the system and the last detail
        // factor both stretch it.
        EXPECT_FLOAT_EQ(S.m_fLifeTime, r.Range(1.0f, 3.0f) * 1.5f * 4.0f);
        // The delay is stored as a negative age, so the particle has to age through it before it
        // reaches 0.
        EXPECT_FLOAT_EQ(p.m_fAge, -r.Range(0.1f, 0.3f));
        EXPECT_EQ(S.m_fDt, 0.016f);
        EXPECT_EQ(p.m_fSpawnTime, 3.5f);
        EXPECT_FLOAT_EQ(S.m_fEmitRandom, r.Uniform());
        EXPECT_EQ(p.m_pstParent, &parent);
        EXPECT_EQ(S.m_fSizeScale, 0.75f);
        EXPECT_EQ(S.m_fAlphaScale, 0.5f);
        EXPECT_EQ(p.m_stModulation.m_af_Factor[5], 4.0f);
        // One 0.016 s step back along the start velocity.
        EXPECT_FLOAT_EQ(S.m_vPrevLocalPos.z, 2.0f - 0.016f * afV[2]);
        // The step back is a displacement, so it is only turned by W. With a z velocity of 3 the
        // local position goes from 2 to 2 - 0.048 = 1.952.
        const MTH_st_Vector3 stBack = Rotate(W, MTH_st_Vector3{afV[0] * 0.016f, afV[1] * 0.016f, afV[2] * 0.016f});
        EXPECT_FLOAT_EQ(S.m_vPrevWorldPos.x, stWorld.x - stBack.x);
        EXPECT_FLOAT_EQ(S.m_vPrevWorldPos.y, stWorld.y - stBack.y);
        // The collision bit depends on the draw checked above, so it is masked out before the
        // remaining bits are compared exactly.
        EXPECT_EQ(p.m_ucFlags & ~PAR_C_ucParticleCollides,
                  PAR_C_ucParticleAlive | PAR_C_ucParticleSpawned | PAR_C_ucParticleNew);
        // Nothing else was drawn: the next step of both sequences agrees.
        EXPECT_EQ(MTH_fn_ulRandomStep(), r.Step());
    }
}

TEST_F(PAR_ParticleTest, WithoutAngleSetsTheOrientationIsIdentityAndTheOriginUnrotated)
{
    PAR_st_Particle p{};
    const PAR_st_Vector4 stOrigin{1.0f, 2.0f, 3.0f, 0.0f};
    const MTH_st_Vector3 stPoint{0.0f, 0.0f, 0.0f};
    PAR_fn_vSpawnParticle(&p, &m_stEmitter, &stOrigin, &stPoint, 0.0f, &Gen(), &Sys(), nullptr, 1.0f, 1.0f, 1.0f);
    MTH_st_Matrix I;
    MTH_fn_vSetIdentity(&I);
    // Covers the three rotation rows with all four columns. Row 3 is checked separately below,
    // because it holds the origin exactly as passed in.
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 4; ++j)
            EXPECT_EQ(p.m_stState.m_stLocal.m[i][j], I.m[i][j]);
    EXPECT_EQ(p.m_stState.m_stLocal.m[3][0], 1.0f);
    EXPECT_EQ(p.m_stState.m_stLocal.m[3][1], 2.0f);
    EXPECT_EQ(p.m_stState.m_stLocal.m[3][2], 3.0f);
    EXPECT_EQ(p.m_stState.m_vWorldPos.z, 3.0f);
}

TEST_F(PAR_ParticleTest, SizeFromSpeedTakesCurveAAtTheTopOfTheRangeAndBAtTheBottom)
{
    struct Case {
        f32 a, b, v;  // velocity keys 0 of views 8 and 9, start velocity on every axis
        f32 expected;
    };
    const Case cases[] = {
        {1.0f, 3.0f, 3.0f, 0.0f},    // the top
        {1.0f, 3.0f, 1.0f, 1.0f},    // the bottom
        {3.0f, 1.0f, 3.0f, 0.0f},    // keys in either order
        {-3.0f, -1.0f, -3.0f, 0.0f}, // a range below 0 measures speeds 1 to 3
        {-2.0f, 4.0f, 4.0f, 0.0f},   // a range across 0 measures speeds 0 to 4
        {-2.0f, 4.0f, 0.0f, 1.0f},
        {2.0f, 2.0f, 2.0f, 1.0f},    // an empty range counts 0 on every axis
    };
    // The speed is measured against the range between the two velocity keys. The size value is 0
    // at the fast end, which selects curve A, and 1 at the slow end, which selects curve B.
    Gen().m_ulFlags = PAR_C_ulSizeFromSpeed | PAR_C_ulPerAxisRandom;
    for (const Case& c : cases) {
        SetConstant(PAR_e_ViewVelocityA, {c.a, c.a, c.a});
        SetConstant(PAR_e_ViewVelocityB, {c.b, c.b, c.b});
        // Equal limits make the start velocity c.v on each axis, whatever the axis randoms are.
        for (u32 k = 0; k < 3; ++k)
            Sys().m_st_VelocityMin[k] = Sys().m_st_VelocityMax[k] = c.v;
        PAR_st_Particle p{};
        Spawn(&p);
        EXPECT_NEAR(p.m_stState.m_fSizeRandom, c.expected, 1e-6f) << c.a << " " << c.b << " " << c.v;
    }
    // Without 0x200 it follows the first axis random: (1 - r) squared.
    Gen().m_ulFlags = PAR_C_ulSizeFromSpeed;
    PAR_st_Particle p{};
    Spawn(&p);
    // A first axis random of 0.25 gives 0.75 * 0.75 = 0.5625.
    const f32 f = 1.0f - p.m_stState.m_afAxisRandom[0];
    EXPECT_FLOAT_EQ(p.m_stState.m_fSizeRandom, f * f);
}

TEST_F(PAR_ParticleTest, FollowingAParentWithoutOneBecomesTheDirectionModeWithANullDirection)
{
    Gen().m_ulModeWord = PAR_C_ulModeFollowParent;
    // A view direction other than zero is set, so the zero found below shows that this curve is
    // not read when the parent is missing.
    SetConstant(PAR_e_ViewDirection, {0.0f, 0.0f, 1.0f});
    PAR_st_Particle p{};
    Spawn(&p);
    EXPECT_EQ(p.m_ulModeWord, PAR_C_ulModeDirection);
    EXPECT_EQ(p.m_stState.m_vDirection.z, 0.0f);

    PAR_st_Particle parent{};
    // The parent's previous position is still zero, so its movement is (3, 4, 0) with length 5,
    // which normalizes to (0.6, 0.8, 0).
    parent.m_stState.m_vWorldPos = PAR_st_Vector4{3.0f, 4.0f, 0.0f, 1.0f};
    Spawn(&p, {0.0f, 0.0f, 0.0f}, &parent);
    // The first spawn changed the mode of its particle only. The generator still asks to follow a
    // parent, and with one present the mode stays.
    EXPECT_EQ(p.m_ulModeWord, PAR_C_ulModeFollowParent);
    EXPECT_FLOAT_EQ(p.m_stState.m_vDirection.x, 0.6f);
    EXPECT_FLOAT_EQ(p.m_stState.m_vDirection.y, 0.8f);
    // A parent that did not move gives no direction.
    parent.m_stState.m_vPrevWorldPos = parent.m_stState.m_vWorldPos;
    // The movement now has length 0, which cannot be normalized; the direction has to come out as
    // zero and not as a division by zero.
    Spawn(&p, {0.0f, 0.0f, 0.0f}, &parent);
    EXPECT_EQ(p.m_stState.m_vDirection.x, 0.0f);
}

TEST_F(PAR_ParticleTest, ADelayedParticleNeitherMovesNorDrawsUntilItsAgePassesZero)
{
    Gen().m_fDelayMin = Gen().m_fDelayMax = 0.25f;
    SetConstant(PAR_e_ViewVelocityA, {1.0f, 0.0f, 0.0f});
    SetConstant(PAR_e_ViewVelocityB, {1.0f, 0.0f, 0.0f});
    // A visible size is set so that the missing quad below is due to the delay and not to an empty
    // particle.
    SetConstant(PAR_e_ViewSizeA, {1.0f, 1.0f});
    SetConstant(PAR_e_ViewSizeB, {1.0f, 1.0f});
    PAR_st_Particle p{};
    Spawn(&p);
    EXPECT_FLOAT_EQ(p.m_fAge, -0.25f);
    PAR_st_ParticleVertex av[4];
    // Two steps of 0.1 s bring the age from -0.25 to about -0.05, still before the start.
    Update(&p, 2);
    EXPECT_LT(p.m_fAge, 0.0f);
    EXPECT_EQ(p.m_stState.m_vWorldPos.x, 0.0f);
    // The result is the number of vertices written, so a waiting particle adds none to the buffer.
    EXPECT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 0);
    Update(&p);
    EXPECT_GT(p.m_fAge, 0.0f);
    // The third step takes the age to about 0.05, yet the particle moves by the whole step, 1 *
    // 0.1, and not just by the part after zero.
    EXPECT_FLOAT_EQ(p.m_stState.m_vWorldPos.x, 0.1f);
    EXPECT_EQ(PAR_fn_lBuildParticleQuad(&Sys(), &p, av, 4), 4);
}

}  // namespace
}  // namespace kova_test
