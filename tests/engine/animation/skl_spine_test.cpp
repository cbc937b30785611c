// Spine turn and twist share run through controller sets and the Joint
// control pass, with the spring step and soft limit the spine turn is built
// from.
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_spine.h"
#include "tests/engine/animation/joint_control_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kova_test {
namespace {

constexpr f32 kDt = 1.0f / 30.0f;

// Pelvis (0) - chest (1) - head (2) upward, facing +y.
std::vector<u8> SpineParents() { return {255, 0, 1}; }
std::vector<MTH_st_Vector3> SpineRest() { return {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}; }

// The facing of a bone about the up axis: 0 along +y, positive toward -x.
f32 Facing(const MTH_st_Matrix& m) { return std::atan2(-m.m[1][0], m.m[1][1]); }

TEST(SpineSteps, TheSpringHoldsWithoutStiffnessAndReachesItsTargetWhenStiff)
{
    struct Case {
        const char* name;
        SKL_st_AngleSpring s;
        f32 target, h;
        f32 value, velocity;
    } cases[] = {
        {"stiffness 0 at rest holds", {0, 0.3f, 0.2f, 0}, 1, 0.1f, 0.2f, 0},
        {"stiffness 0 moving: the velocity decays by the damping", {0, 0.3f, 0.2f, 1}, 1, 0.1f, 0.297f, 0.97f},
        {"as stiff as the step allows: on the target", {900, 48, 0.2f, 0}, 1, 1.0f / 30, 1, 24},
        {"negative stiffness and damping count as 0", {-5, -1, 0.2f, 0}, 1, 0.1f, 0.2f, 0},
        {"no frame time: a step of 0.00001", {1, 0, 0, 1}, 1, 0, 0.00001f, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SKL_fn_vStepSpring(&c.s, c.target, c.h);
        EXPECT_NEAR(c.s.m_fValue, c.value, 1e-5f);
        EXPECT_NEAR(c.s.m_fVelocity, c.velocity, 1e-3f);
    }
}

TEST(SpineSteps, TheSoftLimitPassesBelowTheKneeAndNeverReachesTheCeiling)
{
    const f32 knee = 0.4f * kJointPi, ceiling = 0.5f * kJointPi;
    EXPECT_FLOAT_EQ(SKL_fn_fSoftLimit(1.0f, knee, ceiling), 1.0f);
    EXPECT_FLOAT_EQ(SKL_fn_fSoftLimit(-1.0f, knee, ceiling), -1.0f);
    // Past the knee, rising ever more slowly toward the ceiling, on its side.
    f32 previous = knee;
    for (f32 a : {1.3f, 2.0f, 4.0f, 50.0f}) {
        const f32 r = SKL_fn_fSoftLimit(a, knee, ceiling);
        EXPECT_GT(r, previous);
        EXPECT_LT(r, ceiling);
        EXPECT_FLOAT_EQ(SKL_fn_fSoftLimit(-a, knee, ceiling), -r);
        previous = r;
    }
    // A ceiling at the knee or below it leaves the knee.
    EXPECT_FLOAT_EQ(SKL_fn_fSoftLimit(2.0f, 1.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(SKL_fn_fSoftLimit(-2.0f, 1.0f, 0.5f), -1.0f);
}

class SpineTurn : public JointControl {
protected:
    SKL_cl_SpineTurnController* Make(Rig& rig, MTH_st_Vector3 heading)
    {
        auto* s = Equip(rig, static_cast<SKL_cl_SpineTurnController*>(SKL_fn_pCreateSpineTurnController()));
        s->vSetBones(0, 1, 2);
        s->vSetHeading(&heading);
        Weight(rig, 1);
        return s;
    }
    // Springs that reach their goals in one pass of kDt.
    static void Stiff(SKL_cl_SpineTurnController* s)
    {
        const f32 k[4] = {1 / (kDt * kDt), 1 / (kDt * kDt), 1 / (kDt * kDt), 1 / (kDt * kDt)};
        s->vSetStiffness(k);
    }
};

TEST_F(SpineTurn, StiffnessZeroHoldsEachAngleAndLetsTheVelocityDecay)
{
    Rig rig(SpineParents(), SpineRest());
    auto* s = Make(rig, {1, 0, 0});
    for (u32 i = 0; i < 3; ++i)
        s->m_astSpring[i] = SKL_st_AngleSpring{0, 0.3f, 0.2f, 0};
    s->m_astSpring[1].m_fVelocity = 1;
    Pass(kDt);
    EXPECT_FLOAT_EQ(s->m_astSpring[0].m_fValue, 0.2f);
    EXPECT_FLOAT_EQ(s->m_astSpring[2].m_fValue, 0.2f);
    EXPECT_NEAR(s->m_astSpring[1].m_fVelocity, 1 - 0.3f * kDt, 1e-4f);
    EXPECT_NEAR(s->m_astSpring[1].m_fValue, 0.2f + (1 - 0.3f * kDt) * kDt, 1e-5f);
    EXPECT_FLOAT_EQ(s->m_astSpring[3].m_fValue, 0.7853982f);
}

TEST_F(SpineTurn, AHeadingAlongTheFacingDrivesTheSpringsToZeroAndAVerticalOneDoesNothing)
{
    Rig rig(SpineParents(), SpineRest());
    auto* s = Make(rig, {0, 3, 0});
    const f32 k[4] = {50, 50, 50, 50};
    s->vSetStiffness(k);
    for (u32 i = 0; i < 3; ++i)
        s->m_astSpring[i].m_fValue = 0.3f;
    Pass(kDt);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_LT(s->m_astSpring[i].m_fValue, 0.3f) << i;
        EXPECT_GE(s->m_astSpring[i].m_fValue, 0.0f) << i;
        EXPECT_LT(s->m_astSpring[i].m_fVelocity, 0.0f) << i;
    }

    // Straight up: no horizontal part, so nothing runs, not even the springs.
    Rig still(SpineParents(), SpineRest());
    auto* v = Make(still, {0, 0, 2});
    Stiff(v);
    v->m_astSpring[0].m_fValue = 0.3f;
    const std::vector<MTH_st_Matrix> before = still.PaletteCopy();
    Pass(kDt);
    EXPECT_TRUE(still.PaletteIs(before));
    EXPECT_FLOAT_EQ(v->m_astSpring[0].m_fValue, 0.3f);
}

TEST_F(SpineTurn, ALargeTurnIsSpreadAndLimitedSoftly)
{
    struct Case {
        const char* name;
        f32 turn;  // of the heading from the facing
        bool worldHeading;
    } cases[] = {
        {"0.9 pi to the left, in the model", 0.9f * kJointPi, false},
        {"0.9 pi to the right, in the model", -0.9f * kJointPi, false},
        {"0.9 pi to the left, in the world of a turned owner", 0.9f * kJointPi, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(SpineParents(), SpineRest());
        MTH_st_Vector3 heading{-std::sin(c.turn), std::cos(c.turn), 0.4f};
        auto* s = Make(rig, heading);
        if (c.worldHeading) {
            rig.placement.m_stMatrix = TurnZ(kJointPi / 2, 5, 5, 0);
            MTH_fn_vTransformVector(&rig.placement.m_stMatrix, &heading, &s->m_stHeading);
            s->m_ulHeadingInModel = 0;
        }
        Stiff(s);
        Pass(kDt);
        const f32 sign = c.turn > 0 ? 1.0f : -1.0f;
        const f32 top = sign * Facing(rig.Model(0)), mid = sign * Facing(rig.Model(1));
        const f32 end = sign * Facing(rig.Model(2));
        // The top stays below its limit, the end within a quarter turn of
        // the middle, past the knee at 0.4 pi; every joint turns the same way.
        EXPECT_GT(top, 0.95f * kJointPi / 4);
        EXPECT_LT(top, kJointPi / 4);
        EXPECT_GT(mid, top);
        EXPECT_GT(end - mid, 0.4f * kJointPi);
        EXPECT_LT(end - mid, 0.5f * kJointPi);
        // Turned about the up axis only, in place.
        ExpectVecNear(RowOf(rig.Model(2), 2), {0, 0, 1});
        ExpectVecNear(RowOf(rig.Model(2), 3), {0, 0, 2});
    }
}

// ---------------------------------------------------------------- twist share

class TwistShare : public JointControl {};

TEST_F(TwistShare, KeepChoosesHowMuchOfTheTargetsTwistTheBoneTakes)
{
    // Shoulder (0, the reference, turned 0.3 about z) - twist bone (1) -
    // hand (2, the target, twisted 0.8 about the arm's X axis).
    const MTH_st_Matrix ref = TurnZ(0.3f);
    auto Posed = [&](f32 twist, f32 along) {
        MTH_st_Matrix m;
        const MTH_st_Matrix t = TurnAboutX(twist);
        MTH_fn_vMulAffine(&t, &ref, &m);
        m.m[3][0] = along * std::cos(0.3f), m.m[3][1] = along * std::sin(0.3f);
        return m;
    };
    struct Case {
        const char* name;
        u32 axis;
        f32 keep;
        f32 twist;  // of the twist bone after the pass
    } cases[] = {
        {"keep 1 copies the reference", 0, 1, 0},
        {"keep 0 takes the whole twist", 0, 0, 0.8f},
        {"keep 0.5 takes half", 0, 0.5f, 0.4f},
        {"axis 3 twists nothing", 3, 0, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(ArmParents(), ArmRest());
        rig.SetModel(0, ref);
        rig.SetModel(1, Posed(0.2f, 1));
        rig.SetModel(2, Posed(0.8f, 2));
        // The shoulder is rewritten by a copy of itself, so that what lies
        // below it is written back.
        SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(&rig.o, 2);
        auto* copy = static_cast<SKL_cl_OrientationCopyController*>(SKL_fn_pCreateOrientationCopyController());
        copy->vSet(0, 0);
        ASSERT_TRUE(SKL_fn_bInstallController(set, 0, copy));
        Weight(rig, 1, 0);
        auto* twist = static_cast<SKL_cl_TwistShareController*>(SKL_fn_pCreateTwistShareController());
        twist->vSetBones(1, 0, 2);
        twist->vSetTwist(c.axis, c.keep);
        ASSERT_TRUE(SKL_fn_bInstallController(set, 1, twist));
        Pass();
        ExpectMatrixNear(rig.Model(1), Posed(c.twist, 1));
    }

    // Alone, the twist changes a bone that is not written back.
    Rig rig(ArmParents(), ArmRest());
    rig.SetModel(2, Posed(0.8f, 2));
    auto* twist = Equip(rig, static_cast<SKL_cl_TwistShareController*>(SKL_fn_pCreateTwistShareController()));
    twist->vSetBones(1, 0, 2);
    twist->vSetTwist(0, 0);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(rig.PaletteIs(before));
}

TEST_F(SpineTurn, EachClassMarksOnlyTheBonesItReadsOrWrites)
{
    // Pelvis 0, spine 1, chest 2, neck 3, head 4, an arm 5 on the chest.
    Rig rig({255, 0, 1, 2, 3, 2}, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {1, 0, 2}});
    SKL_cl_SpineTurnController spine;
    spine.vSetBones(0, 2, 4);
    EXPECT_EQ(Marked(rig, &spine), (std::vector<u8>{0, 1, 2, 3, 4}));
    SKL_cl_TwistShareController twist;
    twist.vSetBones(5, 2, 4);
    EXPECT_EQ(Marked(rig, &twist), (std::vector<u8>{2, 4, 5}));
}

}  // namespace
}  // namespace kova_test
