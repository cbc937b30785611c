// The upper-body controller on the 28-bone character: selection, the quiet
// pass, the bend spread, the side choice, the look, blink and eyelid
// stages, and the operations they share.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/foundation/mth_vector.h"
#include "tests/engine/animation/joint_control_fixture.h"
#include "tests/engine/animation/upper_body_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kova_test {
namespace {

using namespace upper_body;
// Default step of one Pass, a thirtieth of a second. The pass counts below are times in this unit:
// 20 passes are two thirds of a second, 300 are ten seconds.
constexpr f32 kDt = 1.0f / 30.0f;
constexpr MTH_st_Quaternion kI = {0, 0, 0, 1};

MTH_st_Quaternion AxisAngle(MTH_st_Vector3 axis, f32 a)
{
    MTH_st_Quaternion q;
    MTH_fn_vQuatFromAxisAngle(&q, &axis, a);
    return q;
}

MTH_st_Vector3 Unit(MTH_st_Vector3 v) { return *MTH_fn_vNormalize(&v); }

// Fixture of the tests below. They change weights, targets or parameters, run Pass, and read the
// outcome from the controller's fields and the rig's pose.
class UpperBody : public JointControl {
protected:
    void SetUp() override
    {
        JointControl::SetUp();
        // A fixed seed makes the random draws the same in each run, so a failure can be repeated.
        SKL_fn_vSeedRandom(12345);
    }
    // One frame: the animation's pose, then the Joint control pass.
    static void Pass(UpperBodyRig& rig, f32 dt = kDt)
    {
        rig.Animate();
        SKL_fn_vTaskJointControl(dt);
    }
    // Tells whether the last Pass selected the controller, as the flag is read after the pass and
    // not computed here.
    static bool Enabled(const SKL_cl_JointController* c) { return c->m_ucFlags & SKL_cl_JointController::C_ucEnabled; }
    // The world point at a bone's position.
    static MTH_st_Vector3 World(const UpperBodyRig& rig, u32 bone)
    {
        // Position gives model space, while look targets are given in world space, so the rig's
        // placement has to be applied.
        const MTH_st_Vector3 m = rig.Position(bone);
        MTH_st_Vector3 w;
        MTH_fn_vTransformPoint(&rig.placement.m_stMatrix, &m, &w);
        return w;
    }
};

// ---------------------------------------------------------------- shared operations

TEST_F(UpperBody, RandomFollowsItsGeneratorFromTheSeed)
{
    // Repeats the generator beside the tested one. From seed 1 the first state is 3877 + 29573 =
    // 33450, whose low 17 bits are the same number, giving about 0.2552; the second draw is about
    // 0.6486. The comparison is exact, so the scale factor and the f32 arithmetic must match to
    // the last bit.
    SKL_fn_vSeedRandom(1);
    u32 s = 1;
    for (int i = 0; i < 3; ++i) {
        s = s * 3877u + 29573u;
        EXPECT_EQ(SKL_fn_fRandom(), f32(s & 0x1FFFF) * 7.629453e-6f) << i;
    }
}

// The bounds in the table are 0.6 and 1.4 times the mean, then held between 0.1 and 5. A mean of
// 1.5 gives 0.9 to 2.1; a mean of 40 would give 24 to 56, so each draw is 5.
TEST_F(UpperBody, IntervalsStayWithinTheirBoundsOverManyDraws)
{
    struct Case {
        f32 mean, lo, hi;
    } cases[] = {{0.01f, 0.1f, 0.1f}, {1.5f, 0.9f, 2.1f}, {3.0f, 1.8f, 4.2f}, {40.0f, 5.0f, 5.0f}};
    for (const Case& c : cases) {
        // Starts outside any possible draw, so the first one replaces both extremes.
        f32 lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < 10000; ++i) {
            const f32 t = SKL_fn_fBodyInterval(c.mean);
            lo = std::fmin(lo, t), hi = std::fmax(hi, t);
        }
        EXPECT_GE(lo, c.lo - 1e-5f) << c.mean;
        EXPECT_LE(hi, c.hi + 1e-5f) << c.mean;
        // The outer limits are checked without the tolerance used above: rounding may not carry an
        // interval past them.
        EXPECT_GE(lo, 0.1f);
        EXPECT_LE(hi, 5.0f);
    }
}

// The three spreads differ in which joints may take a share. Forward uses the two neighbours of
// the position, turn passes over joint 4, and side drops whatever would fall on joint 6 without
// giving it to another joint.
TEST_F(UpperBody, SpreadBendPutsTheRotationAtItsPositionOnTheChain)
{
    struct Case {
        const char* name;
        SKL_te_BendSpread spread;
        f32 position;
        f32 share[SKL_C_ulBendJoints];  // of the rotation, per joint
    } cases[] = {
        {"whole position", SKL_C_ucSpreadForward, 3.0f, {0, 0, 0, 1, 0, 0, 0}},
        {"half way between 3 and 4", SKL_C_ucSpreadForward, 3.5f, {0, 0, 0, 0.5f, 0.5f, 0, 0}},
        {"clamped below", SKL_C_ucSpreadForward, -2.0f, {1, 0, 0, 0, 0, 0, 0}},
        {"clamped above", SKL_C_ucSpreadForward, 9.0f, {0, 0, 0, 0, 0, 0, 1}},
        {"turn at 4 splits 3 and 5", SKL_C_ucSpreadTurn, 4.0f, {0, 0, 0, 0.5f, 0, 0.5f, 0}},
        {"turn at 3 is joint 3", SKL_C_ucSpreadTurn, 3.0f, {0, 0, 0, 1, 0, 0, 0}},
        {"turn at 5.5 splits 5 and 6", SKL_C_ucSpreadTurn, 5.5f, {0, 0, 0, 0, 0, 0.5f, 0.5f}},
        {"side bend never on joint 6", SKL_C_ucSpreadSide, 6.0f, {0, 0, 0, 0, 0, 0, 0}},
        {"side bend at 5.5 keeps joint 5's half", SKL_C_ucSpreadSide, 5.5f, {0, 0, 0, 0, 0, 0.5f, 0}},
    };
    // One rotation serves all cases. A share of 0.5 of its 0.8 radians is a turn of 0.4 about the
    // same axis.
    const MTH_st_Quaternion q = AxisAngle({1, 0, 0}, 0.8f);
    for (const Case& c : cases) {
        MTH_st_Quaternion chain[SKL_C_ulBendJoints];
        // The chain starts at the identity, which is also what a share of 0 expects, so a joint
        // that gets a rotation it should not have shows up.
        for (auto& j : chain)
            j = kI;
        SKL_fn_vSpreadBend(chain, c.spread, &q, c.position);
        for (u32 j = 0; j < SKL_C_ulBendJoints; ++j) {
            MTH_st_Quaternion expected;
            SKL_fn_vQuatBlend(&kI, &q, c.share[j], &expected);
            EXPECT_TRUE(SKL_fn_bQuatNear(&chain[j], &expected)) << c.name << ", joint " << j;
        }
    }
}

// Twist is the turn about the given axis, here x, and swing is the rest. The cases are pure ones:
// a turn about z is all swing, a turn about x all twist. Limits apply to the size of the angle and
// keep its sign, so a twist of -1.0 under a limit of 0.4 becomes -0.4.
TEST_F(UpperBody, SwingTwistLimitKeepsRotationsWithinTheirAngles)
{
    const MTH_st_Vector3 x{1, 0, 0};
    struct Case {
        const char* name;
        MTH_st_Quaternion q;
        f32 swing, twist;
        MTH_st_Quaternion out;
    } cases[] = {
        {"within both", AxisAngle({0, 0, 1}, 0.3f), 0.5f, 0.5f, AxisAngle({0, 0, 1}, 0.3f)},
        {"swing brought to its limit", AxisAngle({0, 0, 1}, 1.2f), 0.5f, 0.5f, AxisAngle({0, 0, 1}, 0.5f)},
        {"twist brought to its limit", AxisAngle({1, 0, 0}, -1.0f), 0.5f, 0.4f, AxisAngle({1, 0, 0}, -0.4f)},
        {"no twist allowed", AxisAngle({1, 0, 0}, 0.3f), 0.5f, 0.0f, kI},
    };
    for (const Case& c : cases) {
        MTH_st_Quaternion out;
        SKL_fn_vSwingTwistLimit(&x, &c.q, c.swing, c.twist, &out);
        EXPECT_TRUE(SKL_fn_bQuatNear(&out, &c.out)) << c.name << ": " << out.x << " " << out.y << " " << out.z << " "
                                                   << out.w;
    }
}

TEST_F(UpperBody, HalfwayQuatTurnsOneDirectionOntoTheOther)
{
    // The lengths differ on purpose. Only the directions count, and a rotation keeps the length,
    // so u of length 2 must land on z at 2 and not at 0.5.
    const MTH_st_Vector3 u{0, 2, 0}, v{0, 0, 0.5f};
    MTH_st_Quaternion q;
    SKL_fn_vHalfwayQuat(&u, &v, &q);
    // The rotation works in place, so it gets a copy and u stays as it was for the second call.
    MTH_st_Vector3 t = u;
    MTH_fn_vQuatRotateVector(&t, &q);
    ExpectVecNear(t, {0, 0, 2});
    // Nothing to turn toward: the identity, never a division by zero.
    const MTH_st_Vector3 zero{0, 0, 0};
    SKL_fn_vHalfwayQuat(&u, &zero, &q);
    EXPECT_TRUE(SKL_fn_bQuatNear(&q, &kI));
}

TEST_F(UpperBody, QuatSpringsSettleOnTheirTargetsTheShortWay)
{
    SKL_st_QuatSpring q;
    SKL_fn_vSetCriticalSpring(&q.m_fStiffness, &q.m_fDamping, 25.0f);
    // Given with the opposite sign: the spring still takes the short way.
    const MTH_st_Quaternion t = AxisAngle({0, 0, 1}, 0.6f), negated{-t.x, -t.y, -t.z, -t.w};
    for (int i = 0; i < 300; ++i)
        SKL_fn_vQuatSpring(&q, &negated, kDt);
    EXPECT_TRUE(SKL_fn_bQuatNear(&q.m_stValue, &t));
}

// ---------------------------------------------------------------- the controller

TEST_F(UpperBody, WithoutWeightTargetOrHoldItIsNotSelected)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    ASSERT_TRUE(c->m_ucValid);
    // Pass writes the animation's pose again before the controllers run, so an equal palette
    // afterwards means that nothing was added on top of it.
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass(rig);
    EXPECT_FALSE(Enabled(c));
    EXPECT_TRUE(rig.PaletteIs(before));
    // A set target does nothing without weight; a hold selects it.
    const MTH_st_Vector3 p{1, 5, 2};
    c->vSetLookTarget(1, &p);
    Pass(rig);
    EXPECT_FALSE(Enabled(c));
    // The second argument asks for a hold: the released target keeps the controller selected until
    // its joints are back at rest.
    c->vReleaseLookTarget(1, 1);
    Pass(rig);
    EXPECT_TRUE(Enabled(c));
}

TEST_F(UpperBody, AQuietPassLeavesThePoseAndBodyTargetsUntouched)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    // The idle look turns the eyes even when no target is set, which would change the pose.
    c->m_aucSwitch[SKL_cl_BodySolverController::C_ucIdleLook] = 0;
    Weight(rig, 1.0f);
    // Each target gets its own index as x, so an overwritten or exchanged entry is noticed.
    for (u32 i = 0; i < ANI_C_ulBodyTargets; ++i)
        rig.a()->m_astBodyTargets[i] = SKL_st_BodyTarget{{f32(i), 2, 3}, {0, 0, 0, 1}, 0.5f, 0.25f};
    rig.a()->m_astChannelVector[0] = MTH_st_Vector3{0.1f, 0.2f, 0.9f};
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    // Several passes, so that a small change that builds up from pass to pass would show as well.
    for (int i = 0; i < 3; ++i)
        Pass(rig);
    EXPECT_TRUE(Enabled(c));
    EXPECT_TRUE(rig.PaletteIs(before));
    for (u32 i = 0; i < ANI_C_ulBodyTargets; ++i) {
        const SKL_st_BodyTarget& t = rig.a()->m_astBodyTargets[i];
        EXPECT_EQ(t.m_stPosition.x, f32(i));
        EXPECT_EQ(t.m_fPositionWeight, 0.5f);
        EXPECT_EQ(t.m_fOrientationWeight, 0.25f);
    }
    ExpectVecNear(rig.a()->m_astChannelVector[0], {0.1f, 0.2f, 0.9f}, 0.0f);
}

TEST_F(UpperBody, ABendMovesTheSpineAndPublishesTheLegsAsBodyTargets)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    c->m_aucSwitch[SKL_cl_BodySolverController::C_ucIdleLook] = 0;
    c->m_stParams.m_af[0] = 1.0f;    // bend amount
    c->m_stParams.m_af[56] = 0.4f;   // forward bend
    c->m_stParams.m_af[57] = 2.0f;   // on joint 2 (the first spine bone above the base)
    Weight(rig, 1.0f);
    const MTH_st_Vector3 chest = rig.Position(kChest);
    // Ten passes are a third of a second, enough for a visible lean. The checks below ask for a
    // minimum movement, not for the final angle.
    for (int i = 0; i < 10; ++i)
        Pass(rig);
    EXPECT_TRUE(c->m_ucBendActive);
    // The chest leans in the forward plane (model Y-Z), not sideways.
    const MTH_st_Vector3 bent = rig.Position(kChest);
    EXPECT_GT(std::fabs(bent.y - chest.y), 0.02f);
    EXPECT_NEAR(bent.x, chest.x, 1e-4f);
    // Targets 2 to 5 must carry the positions of the four bones from kFootA on, in model space,
    // with full weights.
    for (u32 i = 0; i < 4; ++i) {
        const SKL_st_BodyTarget& t = rig.a()->m_astBodyTargets[2 + i];
        ExpectVecNear(t.m_stPosition, rig.Position(kFootA + i));
        EXPECT_EQ(t.m_fPositionWeight, 1.0f);
        EXPECT_EQ(t.m_fOrientationWeight, 1.0f);
    }
    EXPECT_EQ(rig.a()->m_astBodyTargets[0].m_fPositionWeight, 1.0f);
    // The amount back at 0: the springs carry the spine back and the bend
    // stage ends once they have settled.
    c->m_stParams.m_af[0] = 0.0f;
    // The count only bounds the wait to about 13 seconds; a stage that never ended would fail the
    // check after the loop instead of hanging the test.
    for (int i = 0; i < 400 && c->m_ucBendActive; ++i)
        Pass(rig);
    EXPECT_FALSE(c->m_ucBendActive);
    // One more pass with the stage ended shows the plain animation pose.
    Pass(rig);
    ExpectVecNear(rig.Position(kChest), chest, 1e-3f);
}

// Side 0 is the left and 1 the right. The side changes only for a point clearly off the forward
// direction: 35 degrees is enough and 20 is not, so a target moving near the middle does not make
// the side flip back and forth.
TEST_F(UpperBody, ThreeTargetsAtOnePointChooseTheSideByTheirAngle)
{
    struct Case {
        const char* name;
        u32 start;
        // Negative angles lie to the right. At -40 degrees the point is (3 - 3.83, 4 + 3.21, 1),
        // or about (-0.83, 7.21, 1).
        f32 angle;  // of the point from the object's forward, toward its left
        // Above 0 it replaces the angle and puts the point straight over the object, where there
        // is no left or right to choose from.
        f32 height;
        // Not a plain count: 3 sets all targets through index 3, while the 1 in the last case
        // takes the other branch, which sets targets 0 and 1.
        u32 targets;
        u32 side;
    } cases[] = {
        {"40 degrees right", 0, -40 * kDeg, 0, 3, 1},
        {"35 degrees left", 1, 35 * kDeg, 0, 3, 0},
        {"20 degrees left keeps the side", 1, 20 * kDeg, 0, 3, 1},
        {"20 degrees right keeps the side", 0, -20 * kDeg, 0, 3, 0},
        {"straight above keeps the side", 1, 0, 5, 3, 1},
        {"two targets only", 0, -60 * kDeg, 0, 1, 0},
    };
    for (const Case& k : cases) {
        UpperBodyRig rig;
        // The object stands at (3, 4, 0) facing model -X (a quarter turn).
        rig.placement.m_stMatrix = TurnZ(1.5707964f, 3, 4, 0);
        SKL_cl_BodySolverController* c = rig.EquipBody();
        // The starting side is written directly, so "keeps the side" is tried from both sides and
        // a change cannot be mistaken for the default.
        c->m_ulSide = k.start;
        Weight(rig, 1.0f);
        // The object's forward is world -X; its left is world -Y.
        const MTH_st_Vector3 p = k.height > 0 ? MTH_st_Vector3{3, 4, k.height}
                                              : MTH_st_Vector3{3 - 5 * std::cos(k.angle), 4 - 5 * std::sin(k.angle), 1};
        if (k.targets == 3) {
            c->vSetLookTarget(3, &p);
        } else {
            c->vSetLookTarget(0, &p);
            c->vSetLookTarget(1, &p);
        }
        Pass(rig);
        EXPECT_EQ(c->m_ulSide, k.side) << k.name;
        // Frees the module and starts it again while the rig still exists, so the next case begins
        // without this one's controller.
        SKL_fn_vFreeJointControl();
        SKL_fn_pInitJointControl();
    }
}

TEST_F(UpperBody, AnInvalidControllerIgnoresLookTargetsAndUnsetReleasesDoNothing)
{
    UpperBodyRig rig;
    auto* c = static_cast<SKL_cl_BodySolverController*>(SKL_fn_pCreateBodySolverController());
    std::vector<u32> keys = Keys();
    // One unknown bone is enough to make bSetBones fail. The controller can still be installed,
    // which the rest of the test relies on.
    keys[7] = 4242;  // the skeleton has no such bone
    EXPECT_FALSE(c->bSetBones(&rig.o, keys.data(), false));
    ASSERT_TRUE(SKL_fn_bInstallController(SKL_fn_pstCreateControllerSet(&rig.o, 1), 0, c));
    const MTH_st_Vector3 p{1, 5, 2};
    c->vSetLookTarget(3, &p);
    // The states are unsigned, so a sum of 0 means that no target was taken.
    EXPECT_EQ(c->m_aulLookState[0] + c->m_aulLookState[1] + c->m_aulLookState[2], 0u);
    // It takes part in the weight step only.
    Weight(rig, 1.0f);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass(rig);
    EXPECT_TRUE(Enabled(c));
    EXPECT_TRUE(rig.PaletteIs(before));

    UpperBodyRig valid;
    SKL_cl_BodySolverController* v = valid.EquipBody();
    // Index 3 addresses all three targets, but a hold is given only to those that are set. Here
    // none is; after target 2 is set below, the same call holds that one alone.
    v->vReleaseLookTarget(3, 1);
    EXPECT_EQ(v->m_aucLookHold[0] + v->m_aucLookHold[1] + v->m_aucLookHold[2], 0);
    v->vSetLookTarget(2, &p);
    v->vReleaseLookTarget(3, 1);
    EXPECT_EQ(v->m_aucLookHold[2], 1);
    EXPECT_EQ(v->m_aucLookHold[0] + v->m_aucLookHold[1], 0);
}

// ---------------------------------------------------------------- look, blink, lids

TEST_F(UpperBody, BlinksCloseAndOpenInTheirTimesAtRandomIntervals)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    Weight(rig, 1.0f);
    // A finer step than kDt: the lids close in 0.05 seconds, which is only one and a half steps of
    // a thirtieth. The 4000 passes cover 20 seconds.
    const f32 dt = 0.005f;
    u32 state = c->m_ulBlinkState;
    f32 since = 0, t = 0;
    int blinks = 0;
    for (int i = 0; i < 4000; ++i) {
        Pass(rig, dt);
        t += dt;
        // Only a change of state is of interest. Until the end of the loop body, state still names
        // the phase that has just ended, and length is how long it lasted.
        if (c->m_ulBlinkState == state)
            continue;
        const f32 length = t - since;
        if (state == SKL_cl_BodySolverController::C_ulBlinkClosing) {
            EXPECT_NEAR(length, 0.05f, dt + 1e-4f);
        }
        if (state == SKL_cl_BodySolverController::C_ulBlinkOpening) {
            EXPECT_NEAR(length, 0.1f, dt + 1e-4f);
            ++blinks;
        }
        // The first wait is left out, as since is still 0 and the phase was not seen to begin. The
        // bounds are those of an interval with mean 1.5, widened by one step.
        if (state == SKL_cl_BodySolverController::C_ulBlinkWaiting && since > 0) {
            EXPECT_GE(length, 0.9f - dt);
            EXPECT_LE(length, 2.1f + dt);
        }
        // Closed, the lids show their closed angles (no gaze to follow).
        if (state == SKL_cl_BodySolverController::C_ulBlinkClosing) {
            EXPECT_NEAR(c->m_afFaceValue[0], FaceData()[0], 1e-4f);
        }
        state = c->m_ulBlinkState;
        since = t;
    }
    // An average cycle is 1.5 + 0.05 + 0.1 = 1.65 seconds, about twelve blinks in 20 seconds. Nine
    // leaves room for a run of long waits.
    EXPECT_GE(blinks, 9);
}

TEST_F(UpperBody, AHeldHeadTargetKeepsTheControllerUntilTheTurnHasSettled)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    c->m_aucSwitch[SKL_cl_BodySolverController::C_ucIdleLook] = 0;
    Weight(rig, 1.0f);
    const MTH_st_Vector3 p{-3, 3, 3};
    c->vSetLookTarget(1, &p);
    for (int i = 0; i < 20; ++i)
        Pass(rig);
    // Springs 2 and 3 belong to the head. The turn must be well under way before the release, or
    // there would be nothing for the hold to wait for.
    EXPECT_GT(std::fabs(c->m_astLookSpring[2].m_fValue), 0.1f);
    // With the weight at 0 and the target released, the hold is the only thing left that can
    // select the controller.
    Weight(rig, 0.0f);
    c->vReleaseLookTarget(1, 1);
    int passes = 0;
    while (c->m_aucLookHold[1] && passes < 500) {
        EXPECT_TRUE(Enabled(c));
        Pass(rig);
        ++passes;
    }
    // The hold has to last through the return of the springs, not fall away in the first passes.
    EXPECT_GT(passes, 3);
    EXPECT_FALSE(c->m_aucLookHold[1]);
    EXPECT_LT(std::fabs(c->m_astLookSpring[2].m_fValue), 0.0011f);
    EXPECT_LT(std::fabs(c->m_astLookSpring[3].m_fValue), 0.0011f);
    // The pass that dropped the hold was itself selected by it. Only the next one finds neither
    // weight nor hold.
    Pass(rig);
    EXPECT_FALSE(Enabled(c));
}

TEST_F(UpperBody, AHeldChestTargetWaitsForTheSpineBaseAndChest)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    c->m_aucSwitch[SKL_cl_BodySolverController::C_ucIdleLook] = 0;
    c->m_stParams.m_af[8] = 1.0f;
    Weight(rig, 1.0f);
    const MTH_st_Vector3 p{-4, 1, 1.5f};
    c->vSetLookTarget(2, &p);
    for (int i = 0; i < 30; ++i)
        Pass(rig);
    // Springs 0 and 1 are those of the spine base and chest. The hold must outlast both, so both
    // are checked after the loop.
    EXPECT_GT(std::fabs(c->m_astLookSpring[1].m_fValue), 0.1f);
    Weight(rig, 0.0f);
    c->vReleaseLookTarget(2, 1);
    int passes = 0;
    while (c->m_aucLookHold[2] && passes < 500) {
        EXPECT_TRUE(Enabled(c));
        Pass(rig);
        ++passes;
    }
    EXPECT_GT(passes, 3);
    EXPECT_LT(std::fabs(c->m_astLookSpring[0].m_fValue), 0.0011f);
    EXPECT_LT(std::fabs(c->m_astLookSpring[1].m_fValue), 0.0011f);
    Pass(rig);
    EXPECT_FALSE(Enabled(c));
}

TEST_F(UpperBody, AHeldEyeTargetWaitsForTheEyesAndThenStopsTheGlance)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    // The weight stays at 1 here, so the controller is selected throughout and the hold is tested
    // by itself.
    Weight(rig, 1.0f);
    const MTH_st_Vector3 p{2, 4, 3};
    c->vSetLookTarget(0, &p);
    Pass(rig);
    c->vReleaseLookTarget(0, 1);
    // The idle look with a glance offset still turns the eyes: held.
    c->m_stGlanceOffset = MTH_st_Vector3{0.3f, 0.1f, 0};
    // Far longer than the passes that follow, so no new glance replaces the offset set above.
    c->m_fGlanceCountdown = 100.0f;
    Pass(rig);
    EXPECT_EQ(c->m_aucLookHold[0], 1);
    // Without the idle look the eyes are at rest: the hold goes, and the
    // glance with it.
    c->m_aucSwitch[SKL_cl_BodySolverController::C_ucIdleLook] = 0;
    Pass(rig);
    EXPECT_EQ(c->m_aucLookHold[0], 0);
    ExpectVecNear(c->m_stGlanceOffset, {0, 0, 0}, 0.0f);
}

// The expected gaze point is built by hand in model space, and the forward axis of each eye must
// point at it.
TEST_F(UpperBody, TheIdleLookLooksAheadOfTheEyeMovedByTheGlance)
{
    UpperBodyRig rig;
    SKL_cl_BodySolverController* c = rig.EquipBody();
    for (u32 i : {21u, 23u, 25u})
        c->m_stParams.m_af[i] = 0.0f;  // head and chest hold still
    c->m_stGlanceOffset = MTH_st_Vector3{0.3f, 0.1f, 0};
    c->m_fGlanceCountdown = 100.0f;
    Weight(rig, 1.0f);
    const MTH_st_Vector3 eye = rig.Position(kEyeB);
    MTH_st_Vector3 g{eye.x, eye.y + 6, eye.z};
    // The glance offset is scaled by a third of the horizontal distance d from the model's origin,
    // sideways and up. For a point at (0, 6) d is 6, so an offset of (0.3, 0.1) moves it 0.6 along
    // x and 0.2 up.
    const f32 d = std::sqrt(g.x * g.x + g.y * g.y);
    const f32 gx = g.x / d, gy = g.y / d;
    g = MTH_st_Vector3{g.x + gy * 0.3f * d / 3, g.y - gx * 0.3f * d / 3, g.z + 0.1f * d / 3};
    Pass(rig);
    // Both eyes aim at the one point, although it was placed ahead of kEyeB, so their directions
    // differ slightly. Row 3 of the matrix is the position and row 1 the forward axis.
    for (u32 bone : {kEyeA, kEyeB}) {
        const MTH_st_Matrix m = rig.Model(bone);
        MTH_st_Vector3 to;
        const MTH_st_Vector3 from = MTH_fn_stGetRow(&m, 3);
        MTH_fn_vSubVector(&g, &from, &to);
        ExpectVecNear(MTH_fn_stGetRow(&m, 1), Unit(to), 1e-3f);
    }
}

TEST_F(UpperBody, WithoutAGazeBoundTheLidsShowOnlyTheBlink)
{
    struct Case {
        const char* name;
        // The second case is tiny but not 0: a bound this small must count as none.
        f32 bound;
        bool follows;
    } cases[] = {{"gaze bound", 27 * kDeg, true}, {"no gaze bound", 0.00005f, false}};
    for (const Case& k : cases) {
        UpperBodyRig rig;
        rig.g->m_afAngles[20] = k.bound;
        SKL_cl_BodySolverController* c = rig.EquipBody();
        // With blinking off, any face value left can only come from the lids following the gaze.
        c->m_aucSwitch[SKL_cl_BodySolverController::C_ucBlinking] = 0;
        Weight(rig, 1.0f);
        // Eyes up: the target well above the eyes.
        const MTH_st_Vector3 p{0, 3, 3.5f};
        c->vSetLookTarget(0, &p);
        for (int i = 0; i < 5; ++i)
            Pass(rig);
        f32 sum = 0;
        // Sums the magnitudes, so lids turned in opposite directions cannot cancel out to 0.
        for (f32 v : c->m_afFaceValue)
            sum += std::fabs(v);
        if (k.follows) {
            EXPECT_GT(sum, 0.01f) << k.name;
        } else {
            EXPECT_EQ(sum, 0.0f) << k.name;
            EXPECT_EQ(c->m_stLidSpring.m_fValue, 0.0f);
        }
    }
}

// Neither point gives a horizontal direction to turn to. The head must then keep the turn it has,
// neither going back to rest nor taking an undefined angle.
TEST_F(UpperBody, ALookPointOnTheHeadLeavesTheHeadAsItWas)
{
    struct Case {
        const char* name;
        f32 above;
    } cases[] = {{"at the head", 0}, {"straight above it", 2}};
    for (const Case& k : cases) {
        UpperBodyRig rig;
        SKL_cl_BodySolverController* c = rig.EquipBody();
        c->m_aucSwitch[SKL_cl_BodySolverController::C_ucIdleLook] = 0;
        c->m_aucSwitch[SKL_cl_BodySolverController::C_ucBlinking] = 0;
        Weight(rig, 1.0f);
        const MTH_st_Vector3 side{-2, 3, 2.5f};
        c->vSetLookTarget(1, &side);
        // Five seconds let the turn settle, so a difference after the next target comes from that
        // target and not from springs still moving.
        for (int i = 0; i < 150; ++i)
            Pass(rig);
        const MTH_st_Matrix head = rig.Model(kHead);
        MTH_st_Vector3 on = World(rig, kHead);
        on.z += k.above;
        c->vSetLookTarget(1, &on);
        Pass(rig);
        const MTH_st_Matrix after = rig.Model(kHead);
        // Compares the three axes only; row 3, the position, is not part of the check.
        for (int r = 0; r < 3; ++r)
            ExpectVecNear(MTH_fn_stGetRow(&after, r), MTH_fn_stGetRow(&head, r), 2e-4f);
        EXPECT_TRUE(std::isfinite(c->m_astLookSpring[2].m_fValue)) << k.name;
    }
}

}  // namespace
}  // namespace kova_test
