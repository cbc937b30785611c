// Aim, look-at and orientation copy, run through controller sets and the
// Joint control pass on small posed skeletons, and the align, cone-clamp and
// blend operations they share.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/foundation/mth_vector.h"
#include "tests/engine/animation/joint_control_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kova_test {
namespace {

// Exercises the pointing code at two levels: the vector and matrix operations are called directly,
// while controllers are equipped on a rig, configured, usually weighted and then run by Pass,
// after which model matrices or the palette are read back. Matrices are row based: rows 0 to 2 are
// a bone's X, Y and Z axes and row 3 is its position, so expected values follow by hand from
// simple turns. The controller tables that run Pass build a new rig per case, so no pose carries
// over. The last test runs no pass and reads the bones marked in a pose cache instead.
constexpr f32 kPi = kJointPi;

class Pointing : public JointControl {};

// ---------------------------------------------------------------- shared operations

TEST_F(Pointing, AlignAxisTurnsTheFrameOrRefusesAShortRow)
{
    // X onto Y: a quarter turn about z carries Y to -X and keeps Z.
    MTH_st_Matrix m = Translation(4, 5, 6);
    // The row to turn comes first, and the two rows passed after the direction are turned along
    // with it. Row 3 is not passed, so the position (4, 5, 6) must come through unchanged.
    const MTH_st_Vector3 y{0, 1, 0};
    ASSERT_TRUE(SKL_fn_bAlignAxis(m.m[0], &y, m.m[1], m.m[2]));
    ExpectVecNear(RowOf(m, 0), {0, 1, 0});
    ExpectVecNear(RowOf(m, 1), {-1, 0, 0});
    ExpectVecNear(RowOf(m, 2), {0, 0, 1});
    ExpectVecNear(RowOf(m, 3), {4, 5, 6});

    // Each axis row takes a turn at being short, the aligned one and the two carried along,
    // because any of them must be enough for a refusal.
    for (int shortRow = 0; shortRow < 3; ++shortRow) {
        MTH_st_Matrix s = TurnZ(0.3f, 1, 2, 3);
        // The rows start at length 1, so the factor leaves a length of 0.00005.
        for (int k = 0; k < 3; ++k)
            s.m[shortRow][k] *= 0.00005f;
        const MTH_st_Matrix before = s;
        EXPECT_FALSE(SKL_fn_bAlignAxis(s.m[0], &y, s.m[1], s.m[2])) << "row " << shortRow;
        // Bytes are compared because a refusal may not write anything, and a tolerance could hide
        // a change to a row that is itself only 0.00005 long.
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << "row " << shortRow;
    }
}

TEST_F(Pointing, ClampConeKeepsDirectionsWithinTheLimitsAndPullsOthersBackOnTheirSide)
{
    // lo and hi are cosines of the angle from the plane's first axis, so 0.5 to 1 admits up to 60
    // degrees and -1 to 1 admits everything. Only the part of v inside the plane is turned, at its
    // own length: {0, 2, 7} has length 2 in plane 0, so it becomes 2 * 0.5 = 1 and 2 * 0.866 =
    // 1.732, and the 7 stays. In "above the maximum" v lies on the axis itself, cosine 1, and a
    // maximum of 0 pushes it out to 90 degrees.
    struct Case {
        const char* name;
        u32 plane;
        MTH_st_Vector3 v;
        f32 lo, hi;
        bool acts;
        MTH_st_Vector3 out;
    } cases[] = {
        {"open limits, across", 0, {0, 1, 0}, -1, 1, false, {0, 1, 0}},
        {"open limits, backwards", 1, {0, -1, 0.2f}, -1, 1, false, {0, -1, 0.2f}},
        {"90 degrees pulled to 60", 0, {0, 1, 0}, 0.5f, 1, true, {0.5f, 0.8660254f, 0}},
        {"the other side stays on its side", 0, {0, -1, 0}, 0.5f, 1, true, {0.5f, -0.8660254f, 0}},
        {"length kept, out of plane kept", 0, {0, 2, 7}, 0.5f, 1, true, {1, 1.7320508f, 7}},
        {"within the limits", 0, {1, 0.5f, 0}, 0.5f, 1, false, {1, 0.5f, 0}},
        {"plane 2 measures from z", 2, {1, 0, 0}, 0.5f, 1, true, {0.8660254f, 0, 0.5f}},
        {"above the maximum", 1, {0, 1, 0}, -1, 0, true, {0, 0, 1}},
        {"no plane", 3, {0, 1, 0}, 0.5f, 1, false, {0, 1, 0}},
    };
    MTH_st_Matrix frame;
    MTH_fn_vSetIdentity(&frame);
    for (const Case& c : cases) {
        MTH_st_Vector3 v = c.v;
        // v is edited in place and the result says whether it was, so a false has to come with an
        // unchanged v.
        EXPECT_EQ(SKL_fn_bClampCone(c.plane, &frame, &v, c.lo, c.hi), c.acts) << c.name;
        ExpectVecNear(v, c.out);
    }
    // Measured in a turned frame, rebuilt in model space: the frame's X is
    // model Y, so model -X lies 90 degrees off it.
    const MTH_st_Matrix turned = TurnZ(kPi / 2);
    MTH_st_Vector3 v{-1, 0, 0};
    // v starts on the frame's Y. At 60 degrees it is 0.5 of the frame's X, model (0, 1, 0), plus
    // 0.866 of its Y, model (-1, 0, 0).
    EXPECT_TRUE(SKL_fn_bClampCone(0, &turned, &v, 0.5f, 1));
    ExpectVecNear(v, {-0.8660254f, 0.5f, 0});
}

TEST_F(Pointing, BlendMatricesGoesFromAToBAlongTheShortArc)
{
    // The two differ in turning axis, angle and position, so swapped ends or a part left unblended
    // would show.
    const MTH_st_Matrix a = TurnZ(0.4f, 1, 2, 3), b = TurnAboutX(1.1f, 5, 2, -1);
    MTH_st_Matrix out;
    SKL_fn_vBlendMatrices(&a, &b, 0.0f, &out);
    ExpectMatrixNear(out, a);
    SKL_fn_vBlendMatrices(&a, &b, 1.0f, &out);
    ExpectMatrixNear(out, b);
    const MTH_st_Matrix id = Translation(0, 0, 0), quarter = TurnZ(kPi / 2, 2, 0, 0);
    // Half of 90 degrees is 45, and the position is half way from x = 0 to x = 2.
    SKL_fn_vBlendMatrices(&id, &quarter, 0.5f, &out);
    ExpectMatrixNear(out, TurnZ(kPi / 4, 1, 0, 0));
    // Row scales blend too, and scale the whole row.
    MTH_st_Matrix big = quarter;
    for (int k = 0; k < 3; ++k)
        big.m[0][k] *= 3.0f;
    // Length and direction blend separately: the scale goes from 1 to 3, so it is 2 here, along an
    // axis turned by 45 degrees, about (1.414, 1.414, 0). Averaging the elements would give (0.5,
    // 1.5, 0) instead.
    SKL_fn_vBlendMatrices(&id, &big, 0.5f, &out);
    ExpectVecNear(RowOf(out, 0), {2 * std::cos(kPi / 4), 2 * std::sin(kPi / 4), 0});
}

// ---------------------------------------------------------------- aim

TEST_F(Pointing, AimTurnsTheAxisToOrAwayFromTheTargetBoneAndChildrenFollow)
{
    // Code 1 aims Y, 2 aims Z, and adding 4 points the axis away from the target. In the first
    // case Y goes from +y to +x, a quarter turn that takes X to -y, so the arm, one unit along the
    // shoulder's X, lands at (0, -1, 0).
    struct Case {
        const char* name;
        u32 code;
        int row;              // the aimed row of the shoulder
        MTH_st_Vector3 axis;  // where it points after the pass
        MTH_st_Vector3 arm;   // the arm bone's position after the pass
    } cases[] = {
        // The hand lies along +x from the shoulder.
        {"Y at the hand", 1, 1, {1, 0, 0}, {0, -1, 0}},
        {"Y away from the hand", 1 | 4, 1, {-1, 0, 0}, {0, 1, 0}},
        {"Z away from the hand", 2 | 4, 2, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Rig rig(ArmParents(), ArmRest());
        auto* aim = Equip(rig, static_cast<SKL_cl_AimController*>(SKL_fn_pCreateAimController()));
        // Bone 0 aims at bone 2, which hangs below it and so swings along with the turn. The
        // expected axis therefore refers to where the hand was before the pass.
        aim->vSet(0, 2, c.code);
        Pass();  // no weight: an aim acts while selected
        const MTH_st_Matrix shoulder = rig.Model(0);
        ExpectVecNear(RowOf(shoulder, c.row), c.axis);
        // The shoulder turns about its own origin: its position stays while the arm moves.
        ExpectVecNear(RowOf(shoulder, 3), {0, 0, 0});
        ExpectVecNear(RowOf(rig.Model(1), 3), c.arm);
    }
    // Axis code 3 aims nothing.
    Rig rig(ArmParents(), ArmRest());
    Equip(rig, static_cast<SKL_cl_AimController*>(SKL_fn_pCreateAimController()))->vSet(0, 2, 3);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(rig.PaletteIs(before));
}

// ---------------------------------------------------------------- look-at

class LookAt : public Pointing {
protected:
    // The hand (bone 2) looks with X, second axis Y, at (2, 5, 0) as target
    // 0 and (2, -5, 0) as target 1, in the owner's model space.
    SKL_cl_LookAtController* Make(Rig& rig)
    {
        // Equipping alone does not make the controller act; each test still has to give it a
        // weight.
        auto* l = Equip(rig, static_cast<SKL_cl_LookAtController*>(SKL_fn_pCreateLookAtController()));
        l->vSetBoneAndAxes(2, 0, 1);
        // The controller takes its points in world space, converted here with the placement as it
        // stands now. A test that moves the rig has to do so before calling Make.
        const MTH_st_Vector3 up = World(rig, {2, 5, 0}), down = World(rig, {2, -5, 0});
        l->vSetTargetPoint(0, &up, false);
        l->vSetTargetPoint(1, &down, false);
        return l;
    }
    static MTH_st_Vector3 World(const Rig& rig, MTH_st_Vector3 model)
    {
        MTH_st_Vector3 w;
        MTH_fn_vTransformPoint(&rig.placement.m_stMatrix, &model, &w);
        return w;
    }
};

TEST_F(LookAt, MixChoosesTheTargetAndWeightZeroIsNotSelected)
{
    // From the hand at (2, 0, 0) the targets lie straight along +y and -y. Half weight stops
    // midway between the resting X (1, 0, 0) and (0, 1, 0), at 45 degrees, hence 0.707 twice.
    struct Case {
        const char* name;
        f32 mix, weight;
        MTH_st_Vector3 x;  // the hand's X row after the pass
    } cases[] = {
        {"mix 1: target 0", 1, 1, {0, 1, 0}},
        {"mix 0: target 1", 0, 1, {0, -1, 0}},
        {"half weight: half way", 1, 0.5f, {0.7071068f, 0.7071068f, 0}},
    };
    for (const Case& c : cases) {
        Rig rig(ArmParents(), ArmRest());
        // Placed and turned away from the origin: targets are world points.
        rig.placement.m_stMatrix = TurnZ(kPi / 2, 10, -3, 1);
        auto* l = Make(rig);
        l->vSetMix(c.mix, 0);
        Weight(rig, c.weight);
        Pass();
        // The row is read in model space, so the placement has to cancel out; world points
        // mistaken for model points would miss these directions.
        ExpectVecNear(RowOf(rig.Model(2), 0), c.x);
        ExpectVecNear(RowOf(rig.Model(2), 3), {2, 0, 0});
    }
    // No weight is set on this rig. The pass must leave the controller without its enabled flag
    // and the palette as it was.
    Rig rig(ArmParents(), ArmRest());
    auto* l = Make(rig);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_FALSE(l->m_ucFlags & SKL_cl_JointController::C_ucEnabled);
    EXPECT_TRUE(rig.PaletteIs(before));
}

TEST_F(LookAt, ClampsActOnlyOutsideTheirLimitsAndSayWhenTheyDid)
{
    struct Case {
        const char* name;
        f32 lo, hi;
        bool acted;
        MTH_st_Vector3 x;
    } cases[] = {
        {"open limits never act", -1, 1, false, {0, 1, 0}},
        {"90 degrees pulled to 60", 0.5f, 1, true, {0.5f, 0.8660254f, 0}},
    };
    for (const Case& c : cases) {
        Rig rig(ArmParents(), ArmRest());
        // No mix is set either, and the controller then looks at target 0, along +y.
        auto* l = Make(rig);
        // The direction to the target is 90 degrees off the resting X, cosine 0, so a minimum of
        // 0.5 pulls it back to 60 degrees.
        l->vSetClamp(0, 0, c.lo, c.hi);
        Weight(rig, 1);
        Pass();
        EXPECT_EQ(l->bClampActed(0), c.acted) << c.name;
        // Clamp 1 is never configured and must stay silent even when clamp 0 acts.
        EXPECT_FALSE(l->bClampActed(1)) << c.name;
        ExpectVecNear(RowOf(rig.Model(2), 0), c.x);
    }
}

TEST_F(LookAt, AClearedTargetObjectSuspendsUntilAnObjectIsSet)
{
    Rig rig(ArmParents(), ArmRest());
    Rig target(ArmParents(), ArmRest());
    target.placement.m_stMatrix = Translation(0, 2, 0);
    auto* l = Make(rig);
    Weight(rig, 1);
    // The null object replaces the point Make gave to target 0. The controller must stop
    // altogether, falling back neither to that point nor to target 1.
    l->vSetTargetObject(0, nullptr, SKL_C_ucNoBone, false);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(l->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    EXPECT_TRUE(rig.PaletteIs(before));

    // The object's placement, then a bone of it: (0, 2, 0), then (2, 2, 0),
    // seen from the hand at (2, 0, 0).
    l->vSetTargetObject(0, &target.o, SKL_C_ucNoBone, false);
    // Setting an object lifts the suspension at once, before another pass runs.
    EXPECT_FALSE(l->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    // One reference is the object's own and the second is held through the controller.
    EXPECT_EQ(target.o.m_uwRefCount, 2);
    Pass();
    const f32 s = 1.0f / std::sqrt(2.0f);
    ExpectVecNear(RowOf(rig.Model(2), 0), {-s, s, 0});
    l->vSetTargetObject(0, &target.o, 2, false);
    // Choosing another bone of the same object must not add a reference, or one would be left over
    // when the set is destroyed.
    EXPECT_EQ(target.o.m_uwRefCount, 2);
    Pass();
    // The hand still carries the turn of the pass before, yet X ends exactly on the new direction,
    // so earlier looks do not add up.
    ExpectVecNear(RowOf(rig.Model(2), 0), {0, 1, 0});
    // Destroying the set lets go of the target.
    SKL_fn_vDestroyControllerSet(SKL_fn_pstGetControllerSet(&rig.o), nullptr);
    EXPECT_EQ(target.o.m_uwRefCount, 1);
}

// ---------------------------------------------------------------- orientation copy

TEST_F(Pointing, OrientationCopyTakesTheSourceTurnByWeightAndKeepsTheBonesScale)
{
    struct Case {
        const char* name;
        f32 weight;
        f32 handScale;  // of the hand's X row
        f32 angle;      // the hand's turn about z after the pass
    } cases[] = {
        {"weight 1 copies", 1, 1, kPi / 2},
        {"weight above 1 copies", 1.5f, 1, kPi / 2},
        {"weight 0.5 goes half way", 0.5f, 1, kPi / 4},
        {"a scaled bone keeps its scale", 1, 2, kPi / 2},
    };
    for (const Case& c : cases) {
        Rig rig(ArmParents(), ArmRest());
        // Both bones are set in model space, the arm turned and the hand not, so a turn found on
        // the hand afterwards comes from the controller.
        rig.SetModel(1, TurnZ(kPi / 2, 1, 0, 0));
        MTH_st_Matrix hand = Translation(2, 0, 0);
        // The X row is still (1, 0, 0) here, so its first element alone sets its length.
        hand.m[0][0] = c.handScale;
        rig.SetModel(2, hand);
        Equip(rig, static_cast<SKL_cl_OrientationCopyController*>(SKL_fn_pCreateOrientationCopyController()))->vSet(2, 1);
        Weight(rig, c.weight);
        Pass();
        // The position expected is the hand's own (2, 0, 0), not the source's (1, 0, 0): only the
        // orientation is copied.
        MTH_st_Matrix expected = TurnZ(c.angle, 2, 0, 0);
        // The scale belongs to the whole turned row: with scale 2 and a quarter turn, row 0 is (0,
        // 2, 0).
        for (int k = 0; k < 3; ++k)
            expected.m[0][k] *= c.handScale;
        ExpectMatrixNear(rig.Model(2), expected);
    }
}

// ---------------------------------------------------------------- marking

TEST_F(Pointing, EachClassMarksOnlyTheBonesItReadsOrWrites)
{
    // Shoulder 0, arm 1, hand 2, finger 3.
    Rig rig({255, 0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    // These controllers are never equipped, so no set destroys them and the loop below deletes
    // each one after its case.
    auto* aim = static_cast<SKL_cl_AimController*>(SKL_fn_pCreateAimController());
    aim->vSet(3, 1, 0);
    auto* look = static_cast<SKL_cl_LookAtController*>(SKL_fn_pCreateLookAtController());
    look->vSetBoneAndAxes(2, 0, 1);
    auto* copy = static_cast<SKL_cl_OrientationCopyController*>(SKL_fn_pCreateOrientationCopyController());
    copy->vSet(0, 3);
    struct Case {
        const char* name;
        SKL_cl_JointController* c;
        std::vector<u8> marked;
    } cases[] = {
        {"aim: bone and target", aim, {1, 3}},
        {"look-at: bone and parent", look, {1, 2}},
        {"orientation copy: both bones", copy, {0, 3}},
    };
    for (const Case& c : cases) {
        // Each class gets a new cache, otherwise the marks of the one before would be counted too.
        SKL_st_PoseCache* cache = new SKL_st_PoseCache;
        SKL_fn_pstBeginPoseCache(&rig.o, cache);
        c.c->vMarkBones(cache);
        std::vector<u8> marked;
        // Going up by index yields the marks in ascending order, which is how the expected lists
        // are written.
        for (u8 i = 0; i < 4; ++i)
            if (cache->m_aucBoneFlags[i] & SKL_C_ucBoneNeeded)
                marked.push_back(i);
        EXPECT_EQ(marked, c.marked) << c.name;
        delete cache;
        delete c.c;
    }
}

}  // namespace
}  // namespace kova_test
