// Bone attachment, centre of mass, secondary motion and pose swap, run
// through controller sets and the Joint control pass.
#include "engine/animation/ani_finalise.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/skl_attachment.h"
#include "engine/animation/skl_controller_classes.h"
#include "engine/animation/skl_legs.h"
#include "engine/animation/skl_limb.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_spine.h"
#include "engine/foundation/eng_array.h"
#include "engine/world/wor_module_records.h"
#include "tests/engine/animation/joint_control_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace kova_test {
namespace {

// Tests that need one attachment on a rig go through Make: it installs the controller in the rig's
// set and hands back a borrowed pointer. The set owns the controller, so the pointer is good until
// the set is destroyed.
class Attachment : public JointControl {
protected:
    SKL_cl_BoneAttachController* Make(Rig& rig)
    {
        return Equip(rig, static_cast<SKL_cl_BoneAttachController*>(SKL_fn_pCreateBoneAttachController()));
    }
};

// Follows the object's count as well as the suspended flag: the attached rig starts at 1, rises to
// 2 while the controller holds it, and is back at 1 after a null object or after the set is
// destroyed.
TEST_F(Attachment, WithoutAnObjectItSuspendsItselfAndAnObjectResumesIt)
{
    Rig rig(ArmParents(), ArmRest());
    Rig other(ArmParents(), ArmRest());
    auto* at = Make(rig);
    EXPECT_TRUE(at->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    // Bone 2 is the hand, at rest at (2, 0, 0). The owner's placement is the identity, so that is
    // also the world position expected once an object is attached.
    at->vSetOwnerBone(2);
    // Resumed by hand while it has no object: the pass suspends it again.
    SKL_fn_vSuspendController(SKL_fn_pstGetControllerSet(&rig.o), 0, false);
    Pass();
    EXPECT_TRUE(at->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    ExpectMatrixNear(other.placement.m_stMatrix, Translation(0, 0, 0));

    // Setting an object clears the suspended flag at once, without waiting for a pass, and setting
    // null raises it again just as directly.
    at->vSetAttached(&other.o);
    EXPECT_FALSE(at->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    EXPECT_EQ(other.o.m_uwRefCount, 2);
    Pass();
    ExpectMatrixNear(other.placement.m_stMatrix, Translation(2, 0, 0));
    at->vSetAttached(nullptr);
    EXPECT_TRUE(at->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    EXPECT_EQ(other.o.m_uwRefCount, 1);
    at->vSetAttached(&other.o);
    // The object is attached again just before this, so its count is 2 here; destroying the set
    // has to give that holder back, or the count would stay at 2.
    SKL_fn_vDestroyControllerSet(SKL_fn_pstGetControllerSet(&rig.o), nullptr);
    EXPECT_EQ(other.o.m_uwRefCount, 1);
}

TEST_F(Attachment, PlacesTheObjectAtTheBoneOrPlacementThroughTheOffsetAndAttachedBone)
{
    // A quarter turn about z makes the owner's X row (0, 1, 0). The hand at model (2, 0, 0)
    // therefore lands at (10, -3 + 2, 1) = (10, -1, 1), and an error in the order of the matrix
    // product shows up as a wrong position.
    const MTH_st_Matrix owner = TurnZ(kJointPi / 2, 10, -3, 1);
    const MTH_st_Matrix offset = Translation(0, 0, 1);
    struct Case {
        const char* name;
        u8 bone;
        bool useOffset, positionOnly;
        u32 attachedBone;  // a key of the other's bones (100 + index); 255: none
        MTH_st_Matrix placed;
    } cases[] = {
        // The hand (2, 0, 0) of the owner lies at (10, -1, 1) in the world.
        {"placement, no offset: the owner's placement", 255, false, false, 255, owner},
        {"placement and offset", 255, true, false, 255, TurnZ(kJointPi / 2, 10, -3, 2)},
        {"the hand", 2, false, false, 255, TurnZ(kJointPi / 2, 10, -1, 1)},
        {"the hand, position only", 2, false, true, 255, Translation(10, -1, 1)},
        // The other's bone 1 at (1, 0, 0) lands on the hand: the object one
        // unit behind it along the hand's X row (world -y).
        {"the hand, by the other's bone 1", 2, false, false, 101, TurnZ(kJointPi / 2, 10, -2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(ArmParents(), ArmRest());
        rig.placement.m_stMatrix = owner;
        Rig other(ArmParents(), ArmRest());
        // The keys differ from the bone indices, so a controller that took the key for an index
        // would fail. They are set before vSetAttachedBone, which looks the key up when it is
        // called.
        for (u32 i = 0; i < 3; ++i)
            other.s->m_astBones[i].m_ulKey = 100 + i;
        auto* at = Make(rig);
        // The object is attached before its bone is chosen, because the key given to
        // vSetAttachedBone belongs to a bone of the attached object's skeleton.
        at->vSetAttached(&other.o);
        at->vSetOwnerBone(c.bone);
        // The optional setters are called just in the cases that need them, so the other cases
        // also test the controller's defaults: no offset, the full matrix and no attached bone.
        if (c.useOffset)
            at->vSetOffset(&offset);
        if (c.positionOnly)
            at->vSetPositionOnly();
        if (c.attachedBone != 255)
            at->vSetAttachedBone(c.attachedBone);
        Pass();
        ExpectMatrixNear(other.placement.m_stMatrix, c.placed);
    }
}

// The attached bone has no effect on an object that has just a position. Bone 1 resolves to index
// 1, yet the object lands on the hand itself at (10, -1, 1), not one unit behind it at (10, -2, 1)
// as an object with a matrix does.
TEST_F(Attachment, AnObjectWithoutAPlacementMatrixTakesThePosition)
{
    Rig rig(ArmParents(), ArmRest());
    rig.placement.m_stMatrix = TurnZ(kJointPi / 2, 10, -3, 1);
    Rig other(ArmParents(), ArmRest());
    GAO_st_PositionPlacement position{};
    // The flag and the pointer change together: with the matrix flag still set, the smaller
    // position placement would be read and written as a matrix placement.
    other.o.m_ulIdentityFlags &= ~GAO_C_ulMatrix;
    other.o.m_pPlacement = &position;
    auto* at = Make(rig);
    at->vSetAttached(&other.o);
    at->vSetOwnerBone(2);
    other.s->m_astBones[1].m_ulKey = 101;
    at->vSetAttachedBone(101);
    EXPECT_EQ(at->m_ucAttachedBone, 1);
    Pass();
    ExpectVecNear(position.m_stPosition, {10, -1, 1});
}

// The effect module's placements the controller asked for: the element, the
// matrix given (or the position alone).
struct Placed {
    u32 ulElement;
    // For a call that gives a position alone this is a pure translation to that point, so both
    // kinds of call can be checked with the same matrix comparison.
    MTH_st_Matrix stMatrix;
    bool bPositionOnly;
};
// The callbacks capture nothing, so they record into this one static list. It outlives the test,
// which is why the test clears it before use.
std::vector<Placed>& PlacedElements()
{
    static std::vector<Placed> s;
    return s;
}

TEST_F(Attachment, AnEffectObjectsEntryTakesTheMatrixOrThePosition)
{
    PlacedElements().clear();
    // The members are filled by position, so the order of the lambdas matters: the third records a
    // position and the fourth a matrix. The rest do nothing, and a call to one of them leaves no
    // record.
    const ANI_st_EffectCalls calls = {
        [](u8, PAR_st_AttachedEffect*) { return false; },
        [](PAR_st_AttachedEffect*) {},
        [](PAR_st_EffectList*, u32 i, const MTH_st_Vector3* p) {
            MTH_st_Matrix m = Translation(p->x, p->y, p->z);
            PlacedElements().push_back({i, m, true});
        },
        [](PAR_st_EffectList*, u32 i, const MTH_st_Matrix* m) { PlacedElements().push_back({i, *m, false}); },
        [](PAR_st_EffectList*, u32, const MTH_st_Quaternion*) {},
        [](PAR_st_EffectList*, u32, const MTH_st_Vector3*) {},
        [](PAR_st_EffectList*, u32) {},
    };
    ANI_fn_vSetEffectCalls(&calls);
    Rig rig(ArmParents(), ArmRest());
    rig.placement.m_stMatrix = TurnZ(kJointPi / 2, 10, -3, 1);
    GAO_st_GameObject fx{};
    GAO_st_MatrixPlacement fxPlacement{};
    GAO_st_ExtendedBlock extended{};
    PAR_st_EffectList list{};
    PAR_st_AttachedEffect entries[2]{};
    list.m_ucCount = 2;
    list.m_pstEntries = entries;
    extended.m_pstEffectList = &list;
    // The object has an effect list but no visual or actor, so it has no skeleton whose bones a
    // key could name.
    fx.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulExtended | GAO_C_ulEffectList;
    fx.m_pPlacement = &fxPlacement;
    fx.m_pstExtended = &extended;
    fx.m_uwRefCount = 1;
    auto* at = Make(rig);
    at->vSetAttached(&fx);
    at->vSetOwnerBone(2);
    at->vSetAttachedBone(1);  // an entry index, not a bone key
    ASSERT_EQ(at->m_ucAttachedBone, 1);
    Pass();
    // The element takes the bone's world matrix and no longer follows the object.
    ASSERT_EQ(PlacedElements().size(), 1u);
    EXPECT_EQ(PlacedElements()[0].ulElement, 1u);
    EXPECT_FALSE(PlacedElements()[0].bPositionOnly);
    ExpectMatrixNear(PlacedElements()[0].stMatrix, TurnZ(kJointPi / 2, 10, -1, 1));
    EXPECT_EQ(entries[1].m_ulFlags, PAR_C_ulElementLocal);
    // The object's own matrix is still as it was initialised: with an entry chosen, the controller
    // places the element and leaves the object alone.
    ExpectMatrixNear(fxPlacement.m_stMatrix, MTH_st_Matrix{});

    // Without an entry, the object itself; position only keeps its matrix's
    // turn.
    at->vClearAttachedBone();
    Pass();
    ExpectMatrixNear(fxPlacement.m_stMatrix, TurnZ(kJointPi / 2, 10, -1, 1));
    // The last pass left a quarter turn here. Resetting it to no turn makes the next check tell
    // the two modes apart: a pass that still wrote the whole matrix would bring the turn back.
    fxPlacement.m_stMatrix = Translation(0, 0, 0);
    at->vSetPositionOnly();
    Pass();
    ExpectMatrixNear(fxPlacement.m_stMatrix, Translation(10, -1, 1));
    // An entry placed by position alone.
    at->vSetAttachedBone(1);
    Pass();
    // Four passes have run but just two records exist. The two passes without an entry wrote the
    // object's placement directly and made no element call.
    ASSERT_EQ(PlacedElements().size(), 2u);
    EXPECT_TRUE(PlacedElements()[1].bPositionOnly);
    ExpectMatrixNear(PlacedElements()[1].stMatrix, Translation(10, -1, 1));
    // The table and the effect object are locals of this test, so the module lets go of the table,
    // and the controller of its holder, before they go out of scope.
    ANI_fn_vSetEffectCalls(nullptr);
    at->vSetAttached(nullptr);
}

// The pose and the attachment are checked apart: the unchanged palette shows that the aim in slot
// 0 did not run, and the moved object shows that the attachment in slot 1 did, though both are in
// one set on the same follower.
TEST_F(Attachment, RunsOnAFollowerActorAndTellsTheAttachedPhysicsItMoved)
{
    Rig rig(ArmParents(), ArmRest());
    Rig leader(ArmParents(), ArmRest());
    Rig other(ArmParents(), ArmRest());
    other.WithPhysics();
    ANI_st_ActorGroup group{};
    group.m_pstLeader = &leader.o;
    rig.a()->m_pGroup = &group;
    // An aim in the same set does not run on the follower.
    SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(&rig.o, 2);
    auto* aim = static_cast<SKL_cl_AimController*>(SKL_fn_pCreateAimController());
    aim->vSet(0, 2, 1);
    ASSERT_TRUE(SKL_fn_bInstallController(set, 0, aim));
    auto* at = static_cast<SKL_cl_BoneAttachController*>(SKL_fn_pCreateBoneAttachController());
    at->vSetAttached(&other.o);
    at->vSetOwnerBone(2);
    ASSERT_TRUE(SKL_fn_bInstallController(set, 1, at));
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(rig.PaletteIs(before));
    ExpectMatrixNear(other.placement.m_stMatrix, Translation(2, 0, 0));
    EXPECT_EQ(other.physics.m_stInstances.m_ucPoseDirty, 1);
    // The group is declared after the rig and so is destroyed first. Clearing the pointer keeps
    // the rig's destructor from releasing an actor that still points at it.
    rig.a()->m_pGroup = nullptr;
}

// ---------------------------------------------------------------- centre of mass

class CentreOfMass : public JointControl {
protected:
    // Appends one entry to the actor's channel values. The array is grown by one first and the
    // data pointer read afterwards, since growing can move the data; the count is then raised by
    // hand. A failed ASSERT_TRUE leaves this helper but not the test that called it.
    static void Channel(Rig& rig, u32 bone, f32 weight)
    {
        const GDRV_st_BoneWeight e{bone, 1.0f, weight};
        ENG_st_Array& a = rig.a()->m_stChannelValues;
        ASSERT_TRUE(ENG_fn_bArrayResize(&a, sizeof e, a.m_ulCount + 1));
        static_cast<GDRV_st_BoneWeight*>(a.m_pData)[a.m_ulCount++] = e;
    }
};

// The result is a plain weighted sum, not divided by the total weight: 0.5 * (1, 0, 0) + 2 * (2,
// 4, 0) = (4.5, 8, 0). Dividing by 2.5 would give (1.8, 3.2, 0). It is stored twice, in channel
// vector 9 and as the position of body target 0.
TEST_F(CentreOfMass, SumsTheWeightedBonesTheChannelValuesNameIntoTheActor)
{
    Rig rig(ArmParents(), ArmRest());
    rig.SetModel(2, Translation(2, 4, 0));
    rig.a()->m_uwFlags &= u16(~ANI_C_uwActorChannelsUntaken);
    Channel(rig, 1, 0.5f);
    Channel(rig, 2, 2.0f);
    Channel(rig, 0, 0.0f);   // no weight: left out
    Channel(rig, 9, 1.0f);   // no such bone
    Equip(rig, SKL_fn_pCreateCentreOfMassController());
    // Nothing is marked, so the bones come from the palette, not from
    // unfilled cache entries.
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_TRUE(rig.PaletteIs(before));
    ExpectVecNear(rig.a()->m_astChannelVector[9], {4.5f, 8, 0});
    ExpectVecNear(rig.a()->m_astBodyTargets[0].m_stPosition, {4.5f, 8, 0});

    // A vector track gives the centre target instead.
    rig.a()->m_uwFlags |= ANI_C_uwActorVectorTrack0;
    rig.a()->m_astChannelVector[0] = {1, 2, 3};
    Pass();
    ExpectVecNear(rig.a()->m_astChannelVector[9], {4.5f, 8, 0});
    ExpectVecNear(rig.a()->m_astBodyTargets[0].m_stPosition, {1, 2, 3});
}

// ---------------------------------------------------------------- secondary motion

class SecondaryMotion : public JointControl {
protected:
    // The controller works on the hand, bone 2, and gets full weight here so that a test sees the
    // whole effect of the lags. The lag is blended from rest to moving by the object's speed
    // relative to full.
    SKL_cl_SecondaryMotionController* Make(Rig& rig, f32 rest, f32 moving, f32 full)
    {
        auto* s = Equip(rig, static_cast<SKL_cl_SecondaryMotionController*>(SKL_fn_pCreateSecondaryMotionController()));
        s->vSet(2, rest, moving, full);
        Weight(rig, 1);
        return s;
    }
    // The animation moves the hand to (2, y, 0) and the object to (x, 0, 0).
    static void Animate(Rig& rig, f32 y, f32 x = 0)
    {
        // Writing the hand again before a pass replaces what the pass before wrote into the
        // palette, as a new animation frame would. The position the lag starts from must therefore
        // be kept by the controller.
        rig.SetModel(2, Translation(2, y, 0));
        rig.placement.m_stMatrix = Translation(x, 0, 0);
    }
    static MTH_st_Vector3 Hand(const Rig& rig) { return RowOf(rig.Model(2), 3); }
};

// The hand ends at last + (1 - lag) * (animated - last), with last y 0 and animated y 1. In the
// fourth case the object moves 1 of a full speed of 2, so the lag is half way from 0 to 1 and y is
// 0.5. The hand's x stays 2 while the object moves, so the lag is held in model space.
TEST_F(SecondaryMotion, TheLagsChooseBetweenTheAnimatedAndTheLastPosition)
{
    struct Case {
        const char* name;
        f32 rest, moving, full;
        f32 objectStep;  // the object's move per pass
        f32 y;           // the hand's y after the second pass
    } cases[] = {
        {"both lags 0: animated", 0, 0, 1, 0, 1},
        {"lag 1 at rest: where it was", 1, 0, 1, 0, 0},
        {"moving at full speed takes the moving lag", 0, 0.5f, 1, 1, 0.5f},
        {"half the full speed: half way between the lags", 0, 1, 2, 1, 0.5f},
        {"a full speed of 0: any move is full speed", 0, 0.5f, 0, 1, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(ArmParents(), ArmRest());
        Make(rig, c.rest, c.moving, c.full);
        Pass();  // the first pass starts where the animation is: no jump
        ExpectVecNear(Hand(rig), {2, 0, 0});
        Animate(rig, 1, c.objectStep);
        Pass();
        ExpectVecNear(Hand(rig), {2, c.y, 0});
    }
}

// A lag of 1 alone would keep the hand at y 0, which is 1 below the animated y of 1. The box is
// measured from the animated position and allows 0.25 below it, so the hand is pulled up to 0.75.
TEST_F(SecondaryMotion, TheBoxKeepsTheLagNearTheAnimatedPosition)
{
    Rig rig(ArmParents(), ArmRest());
    auto* s = Make(rig, 1, 1, 1);
    const MTH_st_Vector3 lo{-1, -0.25f, -1}, hi{1, 0.25f, 1};
    s->vSetBox(&lo, &hi);
    Pass();
    Animate(rig, 1);
    Pass();
    ExpectVecNear(Hand(rig), {2, 0.75f, 0});
}

TEST_F(SecondaryMotion, WeightZeroLeavesTheBoneAndItIsEnabledWhileActive)
{
    Rig rig(ArmParents(), ArmRest());
    auto* s = Make(rig, 1, 1, 1);
    Pass();
    Animate(rig, 1);
    Weight(rig, 0);
    // Setting the weight does not touch the enabled flag; the next pass clears it. The palette is
    // copied after Animate, so the comparison proves that the animated pose is left as it is, with
    // no lag applied.
    EXPECT_TRUE(s->m_ucFlags & SKL_cl_JointController::C_ucEnabled);
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Pass();
    EXPECT_FALSE(s->m_ucFlags & SKL_cl_JointController::C_ucEnabled);
    EXPECT_TRUE(rig.PaletteIs(before));
}

// ---------------------------------------------------------------- pose swap

TEST_F(JointControl, PoseSwapChangesNothingFirstAndThenHandsBackThePreviousPose)
{
    Rig rig(ArmParents(), ArmRest());
    SKL_cl_PoseSwapController* swap = static_cast<SKL_cl_PoseSwapController*>(SKL_fn_pCreatePoseSwapController());
    // The controller is not installed in a set, so the test owns it and has to free it.
    std::unique_ptr<SKL_cl_JointController> owned(swap);
    // Takes one controller through a pass by hand and reads the result from the cache, not the
    // palette. The order is fixed: begin ties the cache to the object, marking names the bones,
    // sampling fills the marked ones, and apply works on what was sampled.
    auto Run = [&](const MTH_st_Matrix& hand) {
        rig.SetModel(2, hand);
        // Each run gets a new cache, so a pose that comes back in a later run can only have been
        // kept by the controller.
        auto c = std::make_unique<SKL_st_PoseCache>();
        SKL_fn_pstBeginPoseCache(&rig.o, c.get());
        swap->vMarkBones(c.get());
        SKL_fn_vSamplePoseCache(c.get());
        swap->vApply(c.get());
        return RowOf(c->m_astModel[2], 3);
    };
    // The first run has no earlier pose and returns its own. The third returns y 2, the pose
    // sampled in the second run, not the y 1 that the second run handed out: the controller stores
    // its input, not its output.
    ExpectVecNear(Run(Translation(2, 1, 0)), {2, 1, 0});
    ExpectVecNear(Run(Translation(2, 2, 0)), {2, 1, 0});
    ExpectVecNear(Run(Translation(2, 3, 0)), {2, 2, 0});
}

// ---------------------------------------------------------------- marking

TEST_F(JointControl, AttachmentSecondaryMotionCentreOfMassAndPoseSwapMarkTheirBones)
{
    Rig rig(ArmParents(), ArmRest());
    SKL_cl_BoneAttachController at;
    at.vSetOwnerBone(1);
    SKL_cl_SecondaryMotionController motion;
    motion.vSet(2, 0, 0, 1);
    SKL_cl_CentreOfMassController centre;
    std::unique_ptr<SKL_cl_PoseSwapController> swap(new SKL_cl_PoseSwapController);
    EXPECT_EQ(Marked(rig, &at), (std::vector<u8>{1}));
    EXPECT_EQ(Marked(rig, &motion), (std::vector<u8>{2}));
    EXPECT_EQ(Marked(rig, &centre), (std::vector<u8>{}));
    EXPECT_EQ(Marked(rig, swap.get()), (std::vector<u8>{0, 1, 2}));
}

// Each refused controller names bone 3 once, in a different argument from class to class, with its
// other bones in range, so the refusal can come from that one bone alone.
TEST_F(JointControl, InstallRefusesABoneTheOwnersSkeletonLacks)
{
    // Bone 3 is one past the arm's three bones.
    auto* limb = new SKL_cl_LimbController;
    limb->vSetBones(0, 1, 3);
    auto* spine = new SKL_cl_SpineTurnController;
    spine->vSetBones(3, 1, 2);
    auto* twist = new SKL_cl_TwistShareController;
    twist->vSetBones(0, 3, 2);
    auto* at = new SKL_cl_BoneAttachController;
    at->vSetOwnerBone(3);
    auto* motion = new SKL_cl_SecondaryMotionController;
    motion->vSet(3, 0, 0, 1);
    auto* legs = new SKL_cl_LegPlacementController;
    legs->vSetBones(0, 1, 2, 3, 1);
    Rig rig(ArmParents(), ArmRest());
    SKL_st_ControllerSet* set = SKL_fn_pstCreateControllerSet(&rig.o, 1);
    for (SKL_cl_JointController* c : std::vector<SKL_cl_JointController*>{limb, spine, twist, at, motion, legs})
        EXPECT_FALSE(SKL_fn_bInstallController(set, 0, c));
    // Bone 255 (none) is allowed where a class takes it.
    auto* placed = new SKL_cl_BoneAttachController;
    // No owner bone is set on this one, so it follows the owner's placement. It goes into the same
    // slot 0, which shows that the six refusals left the slot usable.
    EXPECT_TRUE(SKL_fn_bInstallController(set, 0, placed));
}


// A controller takes a holder on the object it follows: one whose count is
// full is not taken, the controller keeps what it followed, and neither
// count moves (never to 0, which the next release would free under every
// other holder). With room the object is taken and the old one given back.
TEST_F(Attachment, AnObjectWhoseCountIsFullIsNotFollowed)
{
    struct Case {
        const char* what;
        // Makes the holder on the rig; the setter and what it now follows.
        std::function<void(Rig&, std::function<void(GAO_st_GameObject*)>&, std::function<GAO_st_GameObject*()>&)> make;
    };
    // Each make function installs its controller and fills in a setter and a getter over it, so
    // one loop body can test all four kinds of holder. Both keep a raw pointer to the controller
    // or set, and must not be called once the set is destroyed.
    const Case cases[] = {
        {"bone attachment",
         [this](Rig& r, auto& set, auto& held) {
             auto* c = Make(r);
             set = [c](GAO_st_GameObject* o) { c->vSetAttached(o); };
             held = [c] { return c->m_pAttached; };
         }},
        {"limb target",
         [](Rig& r, auto& set, auto& held) {
             auto* c = Equip(r, static_cast<SKL_cl_LimbController*>(SKL_fn_pCreateLimbController()));
             set = [c](GAO_st_GameObject* o) { c->vSetTargetObject(o, 0, false); };
             held = [c] { return c->m_pTargetObject; };
         }},
        {"look-at target",
         [](Rig& r, auto& set, auto& held) {
             auto* c = Equip(r, static_cast<SKL_cl_LookAtController*>(SKL_fn_pCreateLookAtController()));
             set = [c](GAO_st_GameObject* o) { c->vSetTargetObject(0, o, 0, false); };
             held = [c] { return c->m_apTargetObject[0]; };
         }},
        {"parent of the set",
         [this](Rig& r, auto& set, auto& held) {
             // The attachment is installed just so that the rig has a controller set; the holder
             // under test belongs to the set itself.
             Make(r);
             SKL_st_ControllerSet* s = SKL_fn_pstGetControllerSet(&r.o);
             set = [s](GAO_st_GameObject* o) { SKL_fn_vSetParentObject(s, o); };
             held = [s] { return s->m_pParentObject; };
         }},
    };
    for (const Case& c : cases) {
        // New rigs for each run make each count start at 1, so a holder left over from one case
        // cannot hide in the next.
        for (const bool bFull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (bFull ? ", full" : ", with room"));
            Rig rig(ArmParents(), ArmRest());
            Rig first(ArmParents(), ArmRest());
            Rig next(ArmParents(), ArmRest());
            std::function<void(GAO_st_GameObject*)> set;
            std::function<GAO_st_GameObject*()> held;
            c.make(rig, set, held);
            set(&first.o);
            ASSERT_EQ(held(), &first.o);
            ASSERT_EQ(first.o.m_uwRefCount, 2);
            // With room, 0xFFFE goes up by one to the highest u16 value; when full, 0xFFFF must
            // stay, since one more would wrap to 0. The count reads 0xFFFF after the setter in
            // both runs, so the object followed and the first object's count tell them apart.
            const u16 uwStart = bFull ? u16(0xFFFF) : u16(0xFFFE);
            next.o.m_uwRefCount = uwStart;
            set(&next.o);
            EXPECT_EQ(held(), bFull ? &first.o : &next.o);
            EXPECT_EQ(next.o.m_uwRefCount, 0xFFFF);
            EXPECT_EQ(first.o.m_uwRefCount, bFull ? 2 : 1);
            // The set goes with its holders.
            SKL_fn_vDestroyControllerSet(SKL_fn_pstGetControllerSet(&rig.o), nullptr);
            // Destroying the set gives back just what was taken: the next object returns to 0xFFFE
            // if it was followed and stays at 0xFFFF if it was refused, while the first is back at
            // 1 either way.
            EXPECT_EQ(next.o.m_uwRefCount, uwStart);
            EXPECT_EQ(first.o.m_uwRefCount, 1);
        }
    }
}

}  // namespace
}  // namespace kova_test
