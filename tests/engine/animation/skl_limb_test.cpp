// The two-bone limb run through controller sets and the Joint control pass:
// reach, bend plane and poles, axis modes, the end bone's rows, targets given
// by objects, the weight, and the shared solve steps the limb pairs use.
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_limb.h"
#include "tests/engine/animation/joint_control_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kova_test {
namespace {

// Upper (0) - middle (1) - end (2) along x, segments 2 and 1, and a finger
// (3) below the end.
std::vector<u8> LimbParents() { return {255, 0, 1, 2}; }
std::vector<MTH_st_Vector3> LimbRest() { return {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3.5f, 0, 0}}; }
constexpr f32 kUpper = 2.0f, kLower = 1.0f;

// The limb bent up in x-z: the middle 60 degrees up, the end level beyond it.
void BendUp(Rig& rig)
{
    const f32 h = kUpper * std::sin(kJointPi / 3);
    rig.SetModel(1, Translation(1, 0, h));
    rig.SetModel(2, Translation(2, 0, h));
    rig.SetModel(3, Translation(2.5f, 0, h));
}

class LimbController : public JointControl {
protected:
    SKL_cl_LimbController* Make(Rig& rig, const MTH_st_Matrix& target, u32 ulAxisMode = 2, bool bInPose = false,
                                u32 ulEndBits = 0xF)
    {
        auto* l = Equip(rig, static_cast<SKL_cl_LimbController*>(SKL_fn_pCreateLimbController()));
        l->vSetBones(0, 1, 2);
        l->vSetSolveMode(bInPose, ulAxisMode, ulEndBits);
        l->vSetTargetMatrix(&target);
        Weight(rig, 1);
        return l;
    }
    static MTH_st_Vector3 At(const Rig& rig, int bone) { return RowOf(rig.Model(bone), 3); }
    // Segment lengths kept and the end on the target.
    static void ExpectReached(const Rig& rig, const MTH_st_Vector3& target)
    {
        EXPECT_NEAR(Distance(At(rig, 0), At(rig, 1)), kUpper, 1e-4f);
        EXPECT_NEAR(Distance(At(rig, 1), At(rig, 2)), kLower, 1e-4f);
        ExpectVecNear(At(rig, 2), target);
    }
};

TEST_F(LimbController, TheEndReachesATargetWithinReachAndTheLimbIsClampedOutsideIt)
{
    struct Case {
        const char* name;
        MTH_st_Vector3 target;
        MTH_st_Vector3 middle, end;
    } cases[] = {
        // The pole (the target's X row, +x) bends the middle joint to +x.
        {"within reach", {2, 1, 0}, {2, 0, 0}, {2, 1, 0}},
        {"beyond reach: straight toward it", {0, 10, 0}, {0, 2, 0}, {0, 3, 0}},
        {"closer than |a - b|: folded", {0, 0.5f, 0}, {0, 2, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(LimbParents(), LimbRest());
        Make(rig, Translation(c.target.x, c.target.y, c.target.z));
        Pass();
        ExpectVecNear(At(rig, 0), {0, 0, 0});
        ExpectVecNear(At(rig, 1), c.middle);
        ExpectVecNear(At(rig, 2), c.end);
        EXPECT_NEAR(Distance(At(rig, 1), At(rig, 2)), kLower, 1e-4f);
        // The finger follows the end bone.
        EXPECT_NEAR(Distance(At(rig, 2), At(rig, 3)), 0.5f, 1e-4f);
    }
}

TEST_F(LimbController, AxisModesChooseThePoleAndTheRowsAimedAlongTheSegments)
{
    // The target at (0, 2.5, 0) with X row +x and Y row +z: the pole of mode
    // 0 is +z, of mode 1 -x, of mode 2 +x.
    const MTH_st_Matrix target = TurnAboutX(kJointPi / 2, 0, 2.5f, 0);
    struct Case {
        u32 mode;
        MTH_st_Vector3 bendSide;
        int upperRow, middleRow;
        f32 middleSign;  // +1: the middle row points to the end, -1 away
    } cases[] = {
        {0, {0, 0, 1}, 0, 0, 1},
        {1, {-1, 0, 0}, 2, 2, -1},
        {2, {1, 0, 0}, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Rig rig(LimbParents(), LimbRest());
        Make(rig, target, c.mode);
        Pass();
        ExpectReached(rig, {0, 2.5f, 0});
        const MTH_st_Vector3 u = At(rig, 0), m = At(rig, 1), e = At(rig, 2);
        const MTH_st_Vector3 um = {m.x - u.x, m.y - u.y, m.z - u.z}, me = {e.x - m.x, e.y - m.y, e.z - m.z};
        EXPECT_GT(MTH_fn_fDotProduct(&um, &c.bendSide), 0.5f);
        ExpectVecNear(RowOf(rig.Model(0), c.upperRow), {um.x / kUpper, um.y / kUpper, um.z / kUpper});
        const f32 k = c.middleSign;
        ExpectVecNear(RowOf(rig.Model(1), c.middleRow), {k * me.x, k * me.y, k * me.z});
    }

    // Mode 3 names no pole: a fresh limb has no bend direction and stays as
    // it is; after a solve it bends where it bent before. Its middle row 0
    // points back at the upper bone, the end's row 0 back at the middle, and
    // the upper bone is not turned.
    Rig rig(LimbParents(), LimbRest());
    auto* l = Make(rig, target, 3, false, 0);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(rig.PaletteIs(before));
    l->vSetSolveMode(false, 2, 0);
    Pass();
    for (int b = 0; b < 4; ++b)
        rig.SetModel(b, rig.s->m_astBones[b].m_stModel);
    l->vSetSolveMode(false, 3, 0);
    Pass();
    ExpectReached(rig, {0, 2.5f, 0});
    const MTH_st_Vector3 u = At(rig, 0), m = At(rig, 1), e = At(rig, 2);
    EXPECT_GT(m.x, 0.5f);
    ExpectVecNear(RowOf(rig.Model(1), 0), {(u.x - m.x) / kUpper, (u.y - m.y) / kUpper, (u.z - m.z) / kUpper});
    ExpectVecNear(RowOf(rig.Model(2), 0), {m.x - e.x, m.y - e.y, m.z - e.z});
    ExpectMatrixNear(rig.Model(0), Translation(0, 0, 0));
}

TEST_F(LimbController, BendingInThePosesPlaneKeepsTheLastDirectionWhenTheLimbIsStraight)
{
    Rig rig(LimbParents(), LimbRest());
    // Straight, with no direction stored yet: nothing to bend by.
    auto* l = Make(rig, Translation(2.5f, 0, 0), 2, true);
    std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(rig.PaletteIs(before));

    // Bent up: the solve bends up and remembers it.
    BendUp(rig);
    Pass();
    ExpectReached(rig, {2.5f, 0, 0});
    EXPECT_GT(At(rig, 1).z, 0.5f);
    EXPECT_GT(l->m_stBendDirection.z, 0.5f);

    // Straight again: bent up as before, not refused.
    for (int b = 0; b < 4; ++b)
        rig.SetModel(b, rig.s->m_astBones[b].m_stModel);
    Pass();
    ExpectReached(rig, {2.5f, 0, 0});
    EXPECT_GT(At(rig, 1).z, 0.5f);
}

TEST_F(LimbController, ATargetOnTheUpperBoneOrAShortSegmentChangesNothing)
{
    struct Case {
        const char* name;
        std::vector<MTH_st_Vector3> rest;
        MTH_st_Vector3 target;
    } cases[] = {
        {"target on the upper bone", LimbRest(), {0, 0, 0}},
        {"upper segment of 0.001", {{0, 0, 0}, {0.001f, 0, 0}, {1, 0, 0}, {1.5f, 0, 0}}, {0.5f, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(LimbParents(), c.rest);
        auto* l = Make(rig, Translation(c.target.x, c.target.y, c.target.z));
        const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
        Pass();
        EXPECT_TRUE(rig.PaletteIs(before));
        ExpectMatrixNear(l->m_stEndWorld, Translation(0, 0, 0));
    }
}

TEST_F(LimbController, EndBitsChooseTheEndBonesRowsAndTheirLengths)
{
    // The end posed turned 0.3 about z; the target turned 90 degrees about x
    // and scaled 2 on every row.
    MTH_st_Matrix target = TurnAboutX(kJointPi / 2, 2, 1, 0);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            target.m[r][k] *= 2.0f;
    const MTH_st_Matrix own = TurnZ(0.3f, 3, 0, 0);
    struct Case {
        const char* name;
        u32 bits;
        MTH_st_Matrix rows;  // expected rows 0-2
    } cases[] = {
        {"0: kept, only moved", 0x0, TurnZ(0.3f)},
        {"15: the target's rows and lengths", 0xF, target},
        {"1: own rows, the target's lengths", 0x1, TurnZ(0.3f)},
        {"14: the target's rows, own lengths", 0xE, TurnAboutX(kJointPi / 2)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bits == 0x1)
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    c.rows.m[r][k] *= 2.0f;
        Rig rig(LimbParents(), LimbRest());
        rig.SetModel(2, own);
        rig.SetModel(3, TurnZ(0.3f, 3 + 0.5f * std::cos(0.3f), 0.5f * std::sin(0.3f), 0));
        Make(rig, target, 2, false, c.bits);
        Pass();
        ExpectReached(rig, {2, 1, 0});
        MTH_st_Matrix expected = c.rows;
        expected.m[3][0] = 2, expected.m[3][1] = 1, expected.m[3][2] = 0;
        ExpectMatrixNear(rig.Model(2), expected);
    }

    // 2: row 0 from the target, the others rebuilt square to it.
    Rig rig(LimbParents(), LimbRest());
    rig.SetModel(2, own);
    Make(rig, TurnZ(kJointPi / 2, 2, 1, 0), 2, false, 0x2);
    Pass();
    const MTH_st_Matrix e = rig.Model(2);
    ExpectVecNear(RowOf(e, 0), {0, 1, 0});
    const MTH_st_Vector3 r0 = RowOf(e, 0), r1 = RowOf(e, 1), r2 = RowOf(e, 2);
    EXPECT_NEAR(MTH_fn_fDotProduct(&r0, &r1), 0, 1e-4f);
    EXPECT_NEAR(MTH_fn_fDotProduct(&r0, &r2), 0, 1e-4f);
    EXPECT_NEAR(MTH_fn_fDotProduct(&r1, &r2), 0, 1e-4f);
    ExpectVecNear(r2, {0, 0, 1});
}

TEST_F(LimbController, OrthogonalizeAroundKeepsOneRowAndRefusesADegenerateOne)
{
    // Row 1 kept; row 2 is the better partner (row 0 lies along row 1).
    MTH_st_Vector3 rows[3] = {{0, 2, 0}, {0, 3, 0}, {0, 0, 2}};
    ASSERT_TRUE(SKL_fn_bOrthogonalizeAround(rows, 1));
    ExpectVecNear(rows[1], {0, 1, 0});
    ExpectVecNear(rows[0], {1, 0, 0});
    ExpectVecNear(rows[2], {0, 0, 1});

    MTH_st_Vector3 flat[3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    MTH_st_Vector3 copy[3] = {flat[0], flat[1], flat[2]};
    EXPECT_FALSE(SKL_fn_bOrthogonalizeAround(flat, 0));
    MTH_st_Vector3 none[3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_FALSE(SKL_fn_bOrthogonalizeAround(none, 0));
    EXPECT_EQ(std::memcmp(flat, copy, sizeof flat), 0);
}

TEST_F(LimbController, ATargetObjectsBoneOrPlacementIsFollowedAndHeldUntilTheLimbGoes)
{
    Rig rig(LimbParents(), LimbRest());
    // The owner placed and turned away from the origin: targets and the end
    // bone's world matrix are world matrices.
    rig.placement.m_stMatrix = TurnZ(kJointPi / 2, 10, -3, 1);
    Rig other(LimbParents(), LimbRest());
    other.placement.m_stMatrix = Translation(10, -1, 1);  // (2, 0, 0) in the owner's model space
    auto* l = Make(rig, Translation(0, 0, 0));

    l->vSetTargetObject(&other.o, SKL_C_ucNoBone, false);
    EXPECT_EQ(other.o.m_uwRefCount, 2);
    Pass();
    ExpectReached(rig, {2, 0, 0});
    ExpectVecNear(RowOf(l->m_stEndWorld, 3), {10, -1, 1});

    // Its bone 1 lies at (12, -1, 1) in the world: (2, -2, 0) in the model.
    l->vSetTargetObject(&other.o, 1, false);
    EXPECT_EQ(other.o.m_uwRefCount, 2);
    Pass();
    ExpectReached(rig, {2, -2, 0});
    ExpectVecNear(RowOf(l->m_stEndWorld, 3), {12, -1, 1});

    // A target matrix lets go of the object; the owner as target is not held.
    l->vSetTargetMatrix(&other.placement.m_stMatrix);
    EXPECT_EQ(other.o.m_uwRefCount, 1);
    l->vSetTargetObject(&rig.o, SKL_C_ucNoBone, true);
    EXPECT_EQ(rig.o.m_uwRefCount, 1);
    l->vSetTargetObject(&other.o, 1, false);
    EXPECT_EQ(rig.o.m_uwRefCount, 1);
    SKL_fn_vDestroyControllerSet(SKL_fn_pstGetControllerSet(&rig.o), nullptr);
    EXPECT_EQ(other.o.m_uwRefCount, 1);
}

TEST_F(LimbController, TheWeightBlendsTheTargetFromTheEndAndKeepsTheLimbEnabledWhileActive)
{
    // Half weight: half way from the end (3, 0, 0) to the target (1, 2, 0).
    Rig rig(LimbParents(), LimbRest());
    auto* l = Make(rig, Translation(1, 2, 0));
    Weight(rig, 0.5f);
    Pass();
    ExpectReached(rig, {2, 1, 0});

    // Without the blend bit the weight does not reach the target.
    l->m_ucLimbBits &= u8(~SKL_cl_LimbController::C_ucBlendTarget);
    Pass();
    ExpectReached(rig, {1, 2, 0});

    struct Case {
        const char* name;
        f32 start, target, time;
        bool enabled;  // after a step of a quarter second
    } cases[] = {
        {"weight and target 0", 0, 0, 0, false},
        {"rising from 0", 0, 1, 1, true},
        {"falling to 0", 1, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SKL_cl_LimbController limb;
        limb.m_fWeight = c.start;
        limb.m_ucFlags = 0;
        limb.vSetTargetWeight(c.target, c.time);
        EXPECT_TRUE(limb.m_ucFlags & SKL_cl_JointController::C_ucEnabled);
        limb.vUpdateWeight(0.25f);
        EXPECT_EQ(bool(limb.m_ucFlags & SKL_cl_JointController::C_ucEnabled), c.enabled);
    }
}

TEST_F(LimbController, ReachClampReportsThePullOnlyBeyondReach)
{
    Rig rig(LimbParents(), LimbRest());
    auto cache = std::make_unique<SKL_st_PoseCache>();
    SKL_fn_pstBeginPoseCache(&rig.o, cache.get());
    SKL_cl_LimbController limb;
    limb.vSetBones(0, 1, 2);
    limb.vMarkBones(cache.get());
    SKL_fn_vSamplePoseCache(cache.get());
    struct Case {
        MTH_st_Vector3 target;
        bool beyond;
        MTH_st_Vector3 clamped, pull;
    } cases[] = {
        {{0, 5, 0}, true, {0, 3, 0}, {0, -2, 0}},
        {{0, 2, 0}, false, {0, 2, 0}, {0, 0, 0}},
        {{0, 0, 0.5f}, false, {0, 0, 1}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        MTH_st_Matrix T = Translation(c.target.x, c.target.y, c.target.z);
        MTH_st_Vector3 pull;
        EXPECT_EQ(SKL_fn_bClampLimbReach(cache.get(), &limb, &T, &pull), c.beyond);
        ExpectVecNear(RowOf(T, 3), c.clamped);
        ExpectVecNear(pull, c.pull);
    }
}

TEST_F(LimbController, MarksItsThreeBones)
{
    Rig rig(LimbParents(), LimbRest());
    SKL_cl_LimbController limb;
    limb.vSetBones(3, 1, 0);
    EXPECT_EQ(Marked(rig, &limb), (std::vector<u8>{0, 1, 3}));
}

}  // namespace
}  // namespace kova_test
