// Leg placement run through controller sets and the Joint control pass on a
// body with two legs, with the gait, phase, angle-limit, turn-ramp and quad
// steps it is built from.
#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_legs.h"
#include "engine/foundation/mth_quaternion.h"
#include "tests/engine/animation/joint_control_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kova_test {
namespace {

constexpr u16 kTracks = ANI_C_uwActorVectorTrack0 | ANI_C_uwActorVectorTrack3 | ANI_C_uwActorVectorTrack4;

f32 AngleOf(const MTH_st_Quaternion& q)
{
    MTH_st_Vector3 axis;
    f32 a;
    MTH_fn_vQuatToAxisAngle(&q, &axis, &a);
    return a > kJointPi ? 2 * kJointPi - a : a;
}

TEST(LegSteps, SupportFollowsTheGaitPhases)
{
    // Per phase 0-7: does the first leg, does the second support?
    const bool first[8] = {true, false, true, true, false, false, false, true};
    const bool second[8] = {true, true, true, false, false, true, false, false};
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(SKL_fn_bLegSupports(n + 0.5f, 0), first[n]);
        EXPECT_EQ(SKL_fn_bLegSupports(n + 0.5f, 1), second[n]);
    }
    // Before any phase is set, neither.
    EXPECT_FALSE(SKL_fn_bLegSupports(-1, 0));
    EXPECT_FALSE(SKL_fn_bLegSupports(-1, 1));
}

// A phase a script or a damaged track makes no gait phase of: no support and
// no crossing, and a huge whole phase counts as the multiple of four it is.
TEST(LegSteps, PhasesPastAnIntsRangeSupportAndCrossNothing)
{
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    for (f32 f : {fNaN, fInf, -fInf, 1.0e38f, -1.0e38f, 2147483648.0f, 2147483520.0f, -2147483648.0f}) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(SKL_fn_bLegSupports(f, 0));
        EXPECT_FALSE(SKL_fn_bLegSupports(f, 1));
    }
    struct Case {
        f32 t, b, c;
        bool crossed;
    } cases[] = {
        {fNaN, 1.5f, 2.5f, false},
        {fInf, 1.5f, 2.5f, false},
        {-fInf, 1.5f, 2.5f, false},
        {1.0e38f, 1.5f, 2.5f, false},  // phase 0 of the cycle: not between
        {2.0f, 1.5f, 1.0e38f, true},   // up to phase 0 passes phase 2
        {2.0f, 1.5f, 2147483648.0f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SKL_fn_bPhaseCrossed(c.t, c.b, c.c), c.crossed) << c.t << " from " << c.b << " to " << c.c;
}

TEST(LegSteps, PhaseCrossingIsCyclicOverFourPhases)
{
    struct Case {
        f32 t, b, c;
        bool crossed;
    } cases[] = {
        {2.0f, 1.5f, 2.2f, true},    // into the lift point's phase
        {2.0f, 1.2f, 1.6f, false},   // not yet
        {2.5f, 2.2f, 2.6f, true},    // within one phase
        {2.5f, 2.6f, 2.8f, false},   // already past
        {0.0f, 3.5f, 0.25f, true},   // round the cycle
        {1.0f, 3.5f, 0.25f, false},  // round the cycle, not that far
        {5.0f, 4.5f, 6.2f, true},    // phases 4-7 are the same quarters
        {2.0f, 0.5f, 3.5f, true},    // a phase passed whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(SKL_fn_bPhaseCrossed(c.t, c.b, c.c), c.crossed) << c.t << " from " << c.b << " to " << c.c;
}

TEST(LegSteps, AngleLimitAndTurnRamp)
{
    struct Case {
        f32 angle, limited;
    } cases[] = {{0.5f, 0.5f}, {1.2f, kJointPi / 4}, {-1.2f, kJointPi / 4}, {0.0f, 0.0f}};
    const MTH_st_Vector3 axis{0, 0.6f, 0.8f};
    for (const Case& c : cases) {
        MTH_st_Quaternion q, out;
        MTH_fn_vQuatFromAxisAngle(&q, &axis, c.angle);
        SKL_fn_vLimitQuaternionAngle(&q, &out);
        EXPECT_NEAR(AngleOf(out), c.limited, 1e-4f) << c.angle;
        // The same rotation written with w below 0 is limited the same way.
        const MTH_st_Quaternion negated{-q.x, -q.y, -q.z, -q.w};
        SKL_fn_vLimitQuaternionAngle(&negated, &out);
        EXPECT_NEAR(AngleOf(out), c.limited, 1e-4f) << c.angle;
    }
    struct Ramp {
        f32 a, t, u;
    } ramps[] = {{1, 0.5f, 0}, {1, 1, 0.5f}, {-1, -1.3f, 1}, {1, 2, 1}, {0, 0.3f, 1}, {0, 0, 1}};
    for (const Ramp& r : ramps)
        EXPECT_NEAR(SKL_fn_fLegTurnRamp(r.a, r.t), r.u, 1e-5f) << r.a << " " << r.t;
}

TEST(LegSteps, QuadWeightsReproduceThePointAndHandleCornersAndEdges)
{
    const MTH_st_Vector3 q[4] = {{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}};
    struct Case {
        MTH_st_Vector3 p;
        f32 w[4];
    } cases[] = {
        {{1, 0.5f, 0}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {{0, 0, 0}, {0, 1, 0, 0}},
        {{0.5f, 0, 0}, {0, 0.75f, 0.25f, 0}},
    };
    for (const Case& c : cases) {
        f32 w[4];
        SKL_fn_vQuadWeights(q, &c.p, w);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(w[k], c.w[k], 1e-5f) << k;
    }
    // Inside, the weights give the point back.
    const MTH_st_Vector3 p{0.3f, 0.8f, 0};
    f32 w[4];
    SKL_fn_vQuadWeights(q, &p, w);
    MTH_st_Vector3 s{0, 0, 0};
    for (int k = 0; k < 4; ++k)
        s = {s.x + q[k].x * w[k], s.y + q[k].y * w[k], 0};
    ExpectVecNear(s, p);
}

// A body with a pelvis (0) and two legs: hip, foot and toe each, the first
// leg at x = -0.2, the second at x = 0.2.
class LegPlacement : public JointControl {
protected:
    LegPlacement()
        : rig({255, 0, 1, 2, 0, 4, 5},
              {{0, 0, 1}, {-0.2f, 0, 0.9f}, {-0.2f, 0, 0.1f}, {-0.2f, 0.15f, 0}, {0.2f, 0, 0.9f}, {0.2f, 0, 0.1f},
               {0.2f, 0.15f, 0}})
    {
    }
    void SetUp() override
    {
        JointControl::SetUp();
        legs = Equip(rig, static_cast<SKL_cl_LegPlacementController*>(SKL_fn_pCreateLegPlacementController()));
        legs->vSetBones(0, 3, 2, 6, 5);
        Weight(rig, 1);
        // The feet where the animation puts them, the root over them.
        ANI_st_Actor* a = rig.a();
        a->m_uwFlags |= kTracks;
        a->m_astChannelVector[0] = {0, 0, 1};
        a->m_astChannelVector[3] = {-0.2f, 0, 0};
        a->m_astChannelVector[4] = {0.2f, 0, 0};
    }
    Rig rig;
    SKL_cl_LegPlacementController* legs = nullptr;
};

TEST_F(LegPlacement, WithoutAllThreeVectorTracksNothingIsWritten)
{
    for (u16 missing : {ANI_C_uwActorVectorTrack0, ANI_C_uwActorVectorTrack3, ANI_C_uwActorVectorTrack4}) {
        SCOPED_TRACE(missing);
        rig.a()->m_uwFlags = u16((rig.a()->m_uwFlags | kTracks) & ~missing);
        for (SKL_st_BodyTarget& e : rig.a()->m_astBodyTargets)
            e = SKL_st_BodyTarget{{7, 7, 7}, {0, 0, 0, 1}, 0.5f, 0.5f};
        const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
        legs->vSetPhase(0.5f);
        Pass();
        for (const SKL_st_BodyTarget& e : rig.a()->m_astBodyTargets) {
            ExpectVecNear(e.m_stPosition, {7, 7, 7});
            EXPECT_EQ(e.m_fPositionWeight, 0.5f);
        }
        EXPECT_TRUE(rig.PaletteIs(before));
        EXPECT_EQ(legs->m_fPreviousPhase, -1.0f);
    }
}

TEST_F(LegPlacement, PlantedFeetAndThePelvisGoToTheBodyTargets)
{
    const MTH_st_Vector3 ground[2] = {{0.1f, 0.3f, 0}, {0.1f, 0.3f, 0}};
    const MTH_st_Vector3 up{0, 0, 1};
    for (u32 i = 0; i < 2; ++i)
        legs->vSetGround(i, &up, &ground[i]);
    legs->vSetPhase(0.5f);  // both feet down
    Weight(rig, 0.5f);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(rig.PaletteIs(before));
    const SKL_st_BodyTarget* e = rig.a()->m_astBodyTargets;
    // Each foot planted at its ground point plus its animated point.
    ExpectVecNear(e[3].m_stPosition, {-0.1f, 0.3f, 0});
    ExpectVecNear(e[5].m_stPosition, {0.3f, 0.3f, 0});
    EXPECT_FLOAT_EQ(e[3].m_fPositionWeight, 0.5f);
    // The second foot landed last: the first one's plant weight gave way.
    EXPECT_FLOAT_EQ(e[5].m_fOrientationWeight, 0.5f);
    EXPECT_FLOAT_EQ(e[3].m_fOrientationWeight, 0.0f);
    EXPECT_FLOAT_EQ(e[2].m_fPositionWeight, 0.0f);
    // The pelvis moves with the feet.
    ExpectVecNear(e[0].m_stPosition, {0.1f, 0.3f, 1});
    EXPECT_FLOAT_EQ(e[0].m_fPositionWeight, 0.5f);
    EXPECT_FLOAT_EQ(e[1].m_fPositionWeight, 0.0f);
    EXPECT_FLOAT_EQ(e[1].m_fOrientationWeight, 0.5f);
    for (const SKL_st_BodyTarget& t : rig.a()->m_astBodyTargets) {
        EXPECT_TRUE(std::isfinite(t.m_stPosition.x) && std::isfinite(t.m_stOrientation.w));
    }
    EXPECT_EQ(legs->m_fPreviousPhase, 0.5f);
}

TEST_F(LegPlacement, AGroundTiltedMoreThan45DegreesIsLimitedTo45)
{
    struct Case {
        f32 tilt, expected;
    } cases[] = {{0.5f, 0.5f}, {1.2f, kJointPi / 4}};
    for (const Case& c : cases) {
        const MTH_st_Vector3 n{std::sin(c.tilt), 0, std::cos(c.tilt)}, p{0, 0, 0};
        legs->vSetGround(0, &n, &p);
        const MTH_st_Quaternion& q = legs->m_astLeg[0].m_stGroundTilt;
        EXPECT_NEAR(AngleOf(q), c.expected, 1e-4f) << c.tilt;
        // Tilted toward the normal: about +y.
        EXPECT_GT(q.y, 0.0f);
    }
}

TEST_F(LegPlacement, MovingTheObjectThroughThePlantMoveKeepsPlantedFeetInTheWorld)
{
    rig.placement.m_stMatrix = TurnZ(0.3f, 4, 5, 0);
    legs->vSetPhase(0.5f);
    Pass();
    auto World = [&](const MTH_st_Vector3& model) {
        MTH_st_Vector3 w;
        MTH_fn_vTransformPoint(&rig.placement.m_stMatrix, &model, &w);
        return w;
    };
    const MTH_st_Vector3 foot0 = World(rig.a()->m_astBodyTargets[3].m_stPosition);
    const MTH_st_Vector3 foot1 = World(rig.a()->m_astBodyTargets[5].m_stPosition);

    // The object steps forward along its own Y and turns 0.5 more.
    const MTH_st_Vector3 step{0, 0.4f, 0};
    MTH_st_Vector3 stepInWorld;
    MTH_fn_vTransformVector(&rig.placement.m_stMatrix, &step, &stepInWorld);
    rig.placement.m_stMatrix = TurnZ(0.8f, 4 + stepInWorld.x, 5 + stepInWorld.y, 0);
    legs->vMovePlants(&step, 0.5f);
    legs->vSetPhase(0.6f);
    Pass();
    ExpectVecNear(World(rig.a()->m_astBodyTargets[3].m_stPosition), foot0);
    ExpectVecNear(World(rig.a()->m_astBodyTargets[5].m_stPosition), foot1);
}

TEST_F(LegPlacement, ASwingingLegLeavesItsPlantAndTheWeightEnablesIt)
{
    legs->vSetPhase(0.5f);
    Pass();
    EXPECT_FLOAT_EQ(legs->m_astLeg[0].m_fPlanted, 1.0f);
    // Phase 1: the first leg swings, its plant weight gone.
    legs->vSetPhase(1.7f);
    Pass();
    EXPECT_FLOAT_EQ(legs->m_astLeg[0].m_fPlantWeight, 0.0f);
    EXPECT_LT(legs->m_astLeg[0].m_fPlanted, 1.0f);
    EXPECT_FLOAT_EQ(legs->m_astLeg[1].m_fPlanted, 1.0f);
    EXPECT_FLOAT_EQ(rig.a()->m_astBodyTargets[3].m_fOrientationWeight, 0.0f);

    Weight(rig, 0);
    Pass();
    EXPECT_FALSE(legs->m_ucFlags & SKL_cl_JointController::C_ucEnabled);
    EXPECT_EQ(Marked(rig, legs), (std::vector<u8>{}));
}

}  // namespace
}  // namespace kova_test
