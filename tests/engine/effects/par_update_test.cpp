// The particle update: life and its end, drag, the step cap, collisions with
// bounce, stop and stick, the force sources, the carried light, child
// accumulators, settling and the owner's bounds.
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/world/gao_object.h"
#include "tests/engine/effects/par_particle_fixture.h"

#include <cmath>
#include <utility>

namespace kova_test {
namespace {

// A ray cast that always hits, with the normal the test sets.
MTH_st_Vector3 g_stHitNormal{0.0f, 0.0f, 1.0f};
// Counts the calls to AlwaysHit alone. SetUp clears it, so a test can tell how many casts were
// made since it installed that function.
u32 g_ulCasts = 0;
// Ignores the start point and reports the hit at the very end of the cast, so each cast made while
// it is installed is a hit, whatever the distance.
bool AlwaysHit(const MTH_st_Vector3*, const MTH_st_Vector3* pEnd, MTH_st_Vector3* pPoint, MTH_st_Vector3* pNormal)
{
    ++g_ulCasts;
    *pPoint = *pEnd;
    *pNormal = g_stHitNormal;
    return true;
}

// Each test sets generator flags and curves first, spawns a particle, then steps it with Update
// and compares its state with numbers worked out by hand. Unless a test sets its own step, one
// update is 0.1 s, and a life here lasts 1 s.
class PAR_Update : public PAR_ParticleTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first, because the curves and globals set below build
        // on it. The A and B curves of a pair get the same value, so the expected numbers do not
        // depend on how the two are combined.
        PAR_ParticleTest::SetUp();
        SetConstant(PAR_e_ViewSizeA, {1.0f, 1.0f});
        SetConstant(PAR_e_ViewSizeB, {1.0f, 1.0f});
        SetConstant(PAR_e_ViewAlphaA, {1.0f});
        SetConstant(PAR_e_ViewAlphaB, {1.0f});
        g_ulCasts = 0;
        g_stHitNormal = MTH_st_Vector3{0.0f, 0.0f, 1.0f};
    }
    // A physics particle with the start velocity v.
    void PhysicsParticle(PAR_st_Particle* p, MTH_st_Vector3 v)
    {
        // The flag is added with |=, so a test that assigns m_ulFlags as a whole must do so before
        // this call, or it would wipe out the physics flag again.
        Gen().m_ulFlags |= PAR_C_ulPhysics;
        const f32 af[3] = {v.x, v.y, v.z};
        // Equal minimum and maximum leave no range to pick from, so the start velocity is exactly
        // v on each axis.
        for (u32 k = 0; k < 3; ++k)
            Sys().m_st_VelocityMin[k] = Sys().m_st_VelocityMax[k] = af[k];
        Spawn(p);
    }
};

// The size curve runs from 1 to 11 over one life. Twelve steps of 0.0625 give age 0.75, so the
// size is 1 + 10 * 0.75 = 8.5. Four more reach age 1.0, where the age restarts at 0.00001 instead
// of ending the particle, and the size falls back to about 1.
TEST_F(PAR_Update, AnEndlessParticleRestartsItsAgeAndItsCurves)
{
    Gen().m_ulFlags2 |= PAR_C_ulEndlessLife;
    SetView(PAR_e_ViewSizeA, {{0.0f, {1.0f, 1.0f}}, {1.0f, {11.0f, 11.0f}}});
    SetView(PAR_e_ViewSizeB, {{0.0f, {1.0f, 1.0f}}, {1.0f, {11.0f, 11.0f}}});
    // A power of two adds up without rounding, so sixteen steps land on exactly 1.0 and the
    // restart falls in a known update.
    Sys().m_fDeltaTime = 0.0625f;
    PAR_st_Particle p{};
    Spawn(&p);
    Update(&p, 12);
    EXPECT_FLOAT_EQ(p.m_stState.m_fSizeX, 8.5f);
    Update(&p, 4);
    EXPECT_TRUE(p.m_ucFlags & PAR_C_ucParticleAlive);
    EXPECT_EQ(p.m_fAge, 0.00001f);
    EXPECT_NEAR(p.m_stState.m_fSizeX, 1.0f, 1e-3f);
    // Another 2.5 s, more than two further lives, show that the restart is repeated.
    Update(&p, 40);
    EXPECT_TRUE(p.m_ucFlags & PAR_C_ucParticleAlive);
}

// Eleven steps of 0.1 s pass the 1 s life by a whole step, so rounding in the summed age cannot
// decide the result.
TEST_F(PAR_Update, WithoutAnOwnerAParticleDiesAtTheEndOfItsLife)
{
    Sys().m_po_Owner = nullptr;
    PAR_st_Particle p{};
    Spawn(&p);
    Update(&p, 11);
    EXPECT_FALSE(p.m_ucFlags & PAR_C_ucParticleAlive);
}

// Drag is a factor per update and is not scaled by the step: the velocity goes 8, 4, 2, 1 although
// the steps differ. The position then moves by the velocity after drag, which gives 4 * 0.01 =
// 0.04, then 2 * 0.05 = 0.1 and 1 * 0.1 = 0.1.
TEST_F(PAR_Update, DragHalvesTheStartVelocityEveryUpdateWhateverTheStep)
{
    Gen().m_fDrag = 0.5f;
    PAR_st_Particle p{};
    PhysicsParticle(&p, {8.0f, 0.0f, 0.0f});
    // No step exceeds 0.1, the cap on a step, so each is used in full.
    const f32 afSteps[3] = {0.01f, 0.05f, 0.1f};
    f32 fExpected = 8.0f;
    for (f32 dt : afSteps) {
        Sys().m_fDeltaTime = dt;
        const f32 fBefore = p.m_stState.m_vLocalPos.x;
        Update(&p);
        fExpected *= 0.5f;
        EXPECT_EQ(p.m_stState.m_vBaseVelocity.x, fExpected);
        EXPECT_FLOAT_EQ(p.m_stState.m_vLocalPos.x - fBefore, fExpected * dt);
    }
}

// A step of 0.5 s counts as 0.1 s for the age, the stored step and the motion alike, so a speed of
// 1 moves the particle 0.1 and not 0.5.
TEST_F(PAR_Update, TheStepIsCappedAtATenthOfASecond)
{
    PAR_st_Particle p{};
    PhysicsParticle(&p, {1.0f, 0.0f, 0.0f});
    Sys().m_fDeltaTime = 0.5f;
    Update(&p);
    EXPECT_FLOAT_EQ(p.m_fAge, 0.1f);
    EXPECT_FLOAT_EQ(p.m_stState.m_fDt, 0.1f);
    EXPECT_FLOAT_EQ(p.m_stState.m_vWorldPos.x, 0.1f);
}

TEST_F(PAR_Update, AHitAtTheLastBounceStopsAndSticks)
{
    PAR_st_Generator& g = Gen();
    g.m_ulFlags = PAR_C_ulCollide | PAR_C_ulStopAtLastBounce;
    g.m_ulFlags2 = PAR_C_ulNoFrameCycle | PAR_C_ulStick;
    // A chance above 1 is meant to make the particle collide for certain; the ASSERT below
    // confirms the flag after the spawn.
    g.m_fCollideChance = 2.0f;
    g.m_ulMaxBounces = 1;
    g.m_fSettleAccel = 400.0f;
    SetConstant(PAR_e_ViewSpinA, {1.0f});
    SetConstant(PAR_e_ViewSpinB, {1.0f});
    PAR_st_Particle p{};
    PhysicsParticle(&p, {0.0f, 0.0f, -2.0f});
    ASSERT_TRUE(p.m_ucFlags & PAR_C_ucParticleCollides);
    // The first update runs before AlwaysHit is installed, so the particle falls and spins freely.
    // This gives a nonzero angle, which must then stay frozen after the hit.
    Update(&p);
    const f32 fSpin = p.m_stState.m_fSpinAngle;
    EXPECT_GT(fSpin, 0.0f);
    const PAR_st_Vector4 stBefore = p.m_stState.m_vWorldPos;
    PAR_g_pfnRayCast = &AlwaysHit;
    // A tilted unit normal (0.36 + 0.64 = 1) has a y part that the straight fall along z could not
    // produce by itself.
    g_stHitNormal = MTH_st_Vector3{0.0f, 0.6f, 0.8f};
    Update(&p);
    // A reference, not a copy, so the checks after the later updates read the current state.
    const PAR_st_ParticleState& S = p.m_stState;
    EXPECT_TRUE(p.m_ucFlags & PAR_C_ucParticleStopped);
    EXPECT_EQ(p.m_bStuck, 1);
    EXPECT_EQ(p.m_uwBounceCount, 1);
    EXPECT_EQ(S.m_vWorldPos.z, stBefore.z);  // its previous position
    EXPECT_EQ(p.m_vStickNormal.y, 0.6f);
    EXPECT_EQ(S.m_vWorldPos.y - S.m_vPrevWorldPos.y, 0.6f);  // the motion left along the normal
    EXPECT_EQ(S.m_fSpinSpeed, 0.0f);
    EXPECT_EQ(S.m_fSpinAngle, fSpin);
    // Stopped: nothing moves or collides any more; it settles up to 10 radians.
    for (u32 i = 0; i < 5; ++i)
        Update(&p);
    // The one cast is the hit itself; the five updates after it made none.
    EXPECT_EQ(g_ulCasts, 1u);
    EXPECT_EQ(S.m_vWorldPos.z, stBefore.z);
    EXPECT_EQ(S.m_fSpinAngle, fSpin);
    EXPECT_EQ(p.m_fSettleAngle, 10.0f);
    EXPECT_TRUE(p.m_ucFlags & PAR_C_ucParticleAlive);
}

// The first of two bounces leaves the life alone. The second moves the age up to the life time,
// but the particle only dies in the update after that, so the hit update still ends with it alive
// in age terms and not stopped.
TEST_F(PAR_Update, TheLastBounceEndsTheLifeWithFlag8)
{
    Gen().m_ulFlags = PAR_C_ulCollide | PAR_C_ulLifeEndsAtLastBounce;
    Gen().m_fCollideChance = 2.0f;
    Gen().m_ulMaxBounces = 2;
    PAR_st_Particle p{};
    PhysicsParticle(&p, {0.0f, 0.0f, -2.0f});
    PAR_g_pfnRayCast = &AlwaysHit;
    Update(&p);
    EXPECT_LT(p.m_fAge, p.m_stState.m_fLifeTime);
    Update(&p);
    EXPECT_EQ(p.m_fAge, p.m_stState.m_fLifeTime);
    EXPECT_FALSE(p.m_ucFlags & PAR_C_ucParticleStopped);
    Update(&p);
    EXPECT_FALSE(p.m_ucFlags & PAR_C_ucParticleAlive);
}

// With the normal along +z, the tangent part 3 is kept at factor 1.0, and the normal part -4 turns
// round and is halved to 2. The position goes back to where it was before the step, so the new
// velocity only shows as motion from the next update on.
TEST_F(PAR_Update, ABounceReflectsTheNormalPartAtTheNormalFactor)
{
    Gen().m_ulFlags = PAR_C_ulCollide;
    Gen().m_fCollideChance = 2.0f;
    // Well above one, so this hit is not treated as the last bounce.
    Gen().m_ulMaxBounces = 5;
    Gen().m_fBounceTangent = 1.0f;
    Gen().m_fBounceNormal = 0.5f;
    PAR_st_Particle p{};
    PhysicsParticle(&p, {3.0f, 0.0f, -4.0f});
    PAR_g_pfnRayCast = &AlwaysHit;
    const PAR_st_Vector4 stBefore = p.m_stState.m_vWorldPos;
    Update(&p);
    const PAR_st_ParticleState& S = p.m_stState;
    EXPECT_EQ(S.m_vWorldPos.x, stBefore.x);
    EXPECT_EQ(S.m_vWorldPos.z, stBefore.z);
    EXPECT_FLOAT_EQ(S.m_vVelocity.x, 3.0f);
    EXPECT_FLOAT_EQ(S.m_vVelocity.z, 2.0f);
    EXPECT_EQ(S.m_vBaseVelocity.z, S.m_vVelocity.z);
    EXPECT_EQ(S.m_vAccelVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(S.m_vLocalPos.z, 0.0f);
}

// Full strength gives 2.0 * weight 0.5 = 1 unit of acceleration, or 0.1 of velocity after 0.1 s.
// Between the distances it falls off linearly: at distance 2 with limits 1 and 3 the factor is (3
// - 2) / (3 - 1) = 0.5, hence 0.05.
TEST_F(PAR_Update, ForceSources)
{
    // Entries at the origin with distances 1 to 3, axis +x, group 2; the
    // particle sits at (2, 0, 0) unless said.
    struct Case {
        u8 kind;
        // The cone limit is a cosine: at 0.5 a particle on the +x axis (cosine 1) is inside, and
        // one on the opposite side (cosine -1) is outside.
        f32 min, max, coneCos;
        u32 group;
        MTH_st_Vector3 at;
        f32 expectedX;  // force velocity x after one 0.1 s update
        const char* what;
    };
    const Case cases[] = {
        {0, 1.0f, 3.0f, 0.0f, 2, {2.0f, 0.0f, 0.0f}, 0.05f, "radial, halfway"},
        {0, 1.0f, 2.0f, 0.0f, 2, {2.0f, 0.0f, 0.0f}, 0.0f, "radial, exactly at its maximum distance"},
        {0, 0.0f, 1.0f, 0.0f, 2, {0.0f, 0.0f, 0.0f}, 0.0f, "a particle exactly at the entry is skipped"},
        {1, 1.0f, 3.0f, 0.5f, 2, {2.0f, 0.0f, 0.0f}, 0.05f, "cone, inside"},
        {1, 1.0f, 3.0f, 0.5f, 2, {-2.0f, 0.0f, 0.0f}, 0.0f, "cone, outside"},
        {2, 1.0f, 3.0f, 0.0f, 2, {5.0f, 0.0f, 0.0f}, 0.1f, "directional, at any distance"},
        {0, 1.0f, 3.0f, 0.0f, 7, {2.0f, 0.0f, 0.0f}, 0.0f, "a group outside the mask"},
        {9, 1.0f, 3.0f, 0.0f, 2, {2.0f, 0.0f, 0.0f}, 0.0f, "an unknown kind"},
        {0, 2.0f, 2.0f, 0.0f, 2, {1.0f, 0.0f, 0.0f}, 0.1f, "no span between the distances: full strength inside"},
        {0, 2.0f, 2.0f, 0.0f, 2, {3.0f, 0.0f, 0.0f}, 0.0f, "no span between the distances: nothing beyond"},
    };
    Gen().m_ulFlags2 |= PAR_C_ulForces;
    Gen().m_fForceWeight = 0.5f;
    // Bit n of the mask admits group n, so group 2 passes and group 7 does not.
    Gen().m_ulForceMask = 1u << 2;
    MTH_st_Matrix stPlacement;
    MTH_fn_vSetIdentity(&stPlacement);
    std::swap(stPlacement.m[0], stPlacement.m[1]);  // row 1, the axis, is +x
    GAO_st_Deflector stDeflector{};
    PAR_g_apstDeflectors[0] = &stDeflector;
    PAR_g_ulDeflectorCount = 1;
    for (const Case& c : cases) {
        GAO_st_DeflectorFields& f = stDeflector.m_stFields;
        f.m_ucKind = c.kind;
        f.m_fMinDistance = c.min;
        f.m_fMaxDistance = c.max;
        f.m_fConeCos = c.coneCos;
        f.m_ulGroup = c.group;
        f.m_fStrength = 2.0f;
        f.m_pstPlacement = &stPlacement;
        // A new particle for each case keeps the force velocity of one case out of the next.
        PAR_st_Particle p{};
        PhysicsParticle(&p, {0.0f, 0.0f, 0.0f});
        // Placed after the spawn and with no start velocity, so the force is measured at exactly
        // this point.
        p.m_stState.m_vWorldPos = PAR_st_Vector4{c.at.x, c.at.y, c.at.z, 1.0f};
        Update(&p);
        EXPECT_NEAR(p.m_stState.m_vForceVelocity.x, c.expectedX, 1e-6f) << c.what;
        EXPECT_NEAR(p.m_stState.m_vVelocity.x, c.expectedX, 1e-6f) << c.what;
    }
}

// The width of the particle sets the start of the light's range and the height its end. The
// position goes to row 3 of the placement, here the velocity times 0.1 s.
TEST_F(PAR_Update, TheCarriedLightTakesThePositionColourAndRanges)
{
    Gen().m_ulFlags2 |= PAR_C_ulCarryLight;
    SetConstant(PAR_e_ViewSizeA, {2.0f, 5.0f});
    SetConstant(PAR_e_ViewSizeB, {2.0f, 5.0f});
    SetConstant(PAR_e_ViewColorA, {0.5f, 0.25f, 1.0f, 1.0f});
    SetConstant(PAR_e_ViewColorB, {0.5f, 0.25f, 1.0f, 1.0f});
    SetConstant(PAR_e_ViewIntensityA, {1.0f});
    SetConstant(PAR_e_ViewIntensityB, {1.0f});
    LGT_st_Light stLight{};
    stLight.m_fRangeStart = 0.0f;
    stLight.m_fRangeEnd = 10.0f;
    MTH_st_Matrix stPlacement;
    MTH_fn_vSetIdentity(&stPlacement);
    PAR_fn_vSetParticleLight(&stLight, &stPlacement);
    PAR_st_Particle p{};
    PhysicsParticle(&p, {1.0f, 2.0f, 3.0f});
    Update(&p);
    EXPECT_FLOAT_EQ(stPlacement.m[3][0], 0.1f);
    EXPECT_FLOAT_EQ(stPlacement.m[3][2], 0.3f);
    EXPECT_EQ(stLight.m_afColor[0], 0.5f);
    EXPECT_EQ(stLight.m_afColor[1], 0.25f);
    EXPECT_EQ(stLight.m_fRangeStart, 2.0f);
    EXPECT_EQ(stLight.m_fRangeEnd, 5.0f);
    // A start beyond the end keeps them apart by 0.005.
    SetConstant(PAR_e_ViewSizeA, {12.0f, 3.0f});
    // The start is set first, against the old end 5, and so stops at 5 - 0.005 = 4.995. The new
    // end 3 is then raised to stay 0.005 above that start, which gives 5 again.
    SetConstant(PAR_e_ViewSizeB, {12.0f, 3.0f});
    Update(&p);
    EXPECT_FLOAT_EQ(stLight.m_fRangeStart, 4.995f);
    EXPECT_FLOAT_EQ(stLight.m_fRangeEnd, 5.0f);
}

// Sixteen steps of 0.0625 reach the 1 s life exactly. The particle then starts over at its old
// position with the system's current time as its spawn time, and particles that named it as parent
// lose that link.
TEST_F(PAR_Update, ARespawnRestartsInPlaceAndTellsTheOwnerReference)
{
    Gen().m_ulFlags = PAR_C_ulRespawn;
    PAR_st_Particle aPool[2] = {};
    PAR_st_GeneratorRef stRef{};
    stRef.m_po_System = &Sys();
    Sys().m_pst_OwnerRef = &stRef;
    // The pool and its capacity let the update find the other particles whose parent is the one
    // that ends.
    Sys().m_pst_Particles = aPool;
    Sys().m_lCapacity = 2;
    Spawn(&aPool[0], {4.0f, 5.0f, 6.0f});
    aPool[1].m_pstParent = &aPool[0];
    Sys().m_fTime = 9.0f;
    Sys().m_fDeltaTime = 0.0625f;
    Update(&aPool[0], 16);
    EXPECT_TRUE(aPool[0].m_ucFlags & PAR_C_ucParticleAlive);
    EXPECT_EQ(aPool[0].m_fAge, 0.00001f);
    EXPECT_EQ(aPool[0].m_fSpawnTime, 9.0f);
    EXPECT_EQ(aPool[0].m_stState.m_vWorldPos.y, 5.0f);
    EXPECT_EQ(aPool[1].m_pstParent, nullptr);
    // Paused, the system lets it die instead.
    Sys().m_bPaused = 1;
    // The restart cleared the link, so it is set again to show that a death clears it too.
    aPool[1].m_pstParent = &aPool[0];
    Update(&aPool[0], 16);
    EXPECT_FALSE(aPool[0].m_ucFlags & PAR_C_ucParticleAlive);
    EXPECT_EQ(aPool[1].m_pstParent, nullptr);
}

// Each update adds rate * step to what a slot owes, and whole particles are taken off: 2.5 * 0.1 =
// 0.25, so three updates owe 0.75 and the fourth reaches 1 and drops to 0.
TEST_F(PAR_Update, ChildAccumulators)
{
    PAR_st_Generator child{};
    PAR_st_Generator& g = Gen();
    g.m_ulChildSlots = 2;
    const f32 afRate[4] = {2.5f, 2.5f, 2.5f, 2.5f}, afOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[0].m_st_RateA, afRate, 0, 0));
    ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[0].m_st_RateB, afRate, 0, 0));
    g.m_ast_Children[0].m_pst_Child = &child;
    ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[1].m_st_RateA, afOne, 0, 0));
    ASSERT_TRUE(PAR_fn_bSetDefaultCurve(&g.m_ast_Children[1].m_st_RateB, afOne, 0, 0));
    g.m_ast_Children[1].m_pst_Child = &child;
    g.m_ast_Children[1].m_ulFlags = PAR_C_ulChildOnce;
    g.m_ast_Children[1].m_fTime = 1.0f;
    PAR_st_Particle p{};
    Spawn(&p);
    // Points into p itself, so it stays valid across the second spawn.
    const f32* pfOwed = p.m_stState.m_afEmitAccumulator;
    Update(&p, 3);
    EXPECT_FLOAT_EQ(pfOwed[0], 0.75f);
    Update(&p);
    EXPECT_FLOAT_EQ(pfOwed[0], 0.0f);  // one particle owed and taken in the fourth update
    // The one-shot slot fires in the update whose next step would end the life.
    Sys().m_fDeltaTime = 0.0625f;
    Spawn(&p);
    // Fourteen steps give age 0.875, and one more step would still be within the life. The
    // fifteenth gives 0.9375, from where the next step reaches 1.0, so the one-shot slot fires
    // there.
    Update(&p, 14);
    EXPECT_FALSE(p.m_ucFlags & PAR_C_ucParticleOneShotDone);
    EXPECT_EQ(pfOwed[1], 0.0f);
    Update(&p);
    EXPECT_EQ(p.m_fAge, 0.9375f);
    EXPECT_TRUE(p.m_ucFlags & PAR_C_ucParticleOneShotDone);
    EXPECT_EQ(pfOwed[1], 0.0f);  // one owed, one taken
    for (PAR_st_ChildSlot& s : g.m_ast_Children) {
        PAR_fn_vFreeCurve(&s.m_st_RateA);
        PAR_fn_vFreeCurve(&s.m_st_RateB);
    }
}

// The radius is the larger of the two pivot-weighted sides: 0.75 * 2 = 1.5 in width against 0.5 *
// 2 = 1 in height. Around x = 10 this gives 8.5 to 11.5, and the same 1.5 applies along z.
TEST_F(PAR_Update, TheOwnersBoundsGrowByThePivotWeightedRadiusAlsoWhenPausedOrDelayed)
{
    Gen().m_fPivotX = 0.25f;  // 0.75 of the width on one side
    Gen().m_fPivotY = 0.5f;
    SetConstant(PAR_e_ViewSizeA, {2.0f, 2.0f});
    SetConstant(PAR_e_ViewSizeB, {2.0f, 2.0f});
    PAR_st_Particle p{};
    Spawn(&p, {10.0f, 0.0f, 0.0f});
    Update(&p);
    const f32* pf = Sys().m_st_Bounds;
    EXPECT_FLOAT_EQ(pf[0], 8.5f);
    EXPECT_FLOAT_EQ(pf[3], 11.5f);
    EXPECT_FLOAT_EQ(pf[2], -1.5f);
    // Bounds never shrink; a paused world and a delayed particle still grow them.
    REN_g_bWorldPaused = 1;
    p.m_stState.m_vWorldPos.x = 20.0f;
    Update(&p);
    EXPECT_FLOAT_EQ(pf[0], 8.5f);
    EXPECT_FLOAT_EQ(pf[3], 21.5f);
    // The pause must end here, so that the last case tests the delay alone. A negative age stands
    // for a particle whose start is still to come.
    REN_g_bWorldPaused = 0;
    p.m_fAge = -5.0f;
    p.m_stState.m_vWorldPos.x = -20.0f;
    Update(&p);
    EXPECT_FLOAT_EQ(pf[0], -21.5f);
}

}  // namespace
}  // namespace kova_test
