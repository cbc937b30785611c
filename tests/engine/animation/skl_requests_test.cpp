// Bone requests and the joint operations they run: axis words, spaces,
// request modes, descendants that follow, the pool's limits and the speed
// limits of the operations.
#include "engine/animation/ani_module.h"
#include "engine/animation/skl_requests.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/world/gao_store.h"
#include "tests/engine/animation/skeleton_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace kova_test {
namespace {

// Checks bone requests by their effect: a test poses a small Rig, queues a request on its object,
// runs the object's chain and compares the model matrices with worked results. The BoneRequests
// fixture sets up the animation module, then the skeleton module, and keeps the module pointer
// whose counts and frame time the tests read or set. Its Apply queues and runs in one go; tests of
// order and capacity call the queue function themselves. JointOperations uses the same setup but
// bypasses the chain and calls the operation functions on a joint frame, which they change in
// place.
constexpr f32 kQuarter = std::numbers::pi_v<f32> / 2;
// Joint X, Y and Z are the model's rows 0, 1 and 2.
constexpr u16 kSameAxes = 0x0123;

MTH_st_Matrix Rows(const MTH_st_Vector3& x, const MTH_st_Vector3& y, const MTH_st_Vector3& z, const MTH_st_Vector3& t = {0, 0, 0})
{
    MTH_st_Matrix m;
    // The call takes the translation and z ahead of the output and x and y after it, so the
    // arguments do not follow the order of Rows.
    MTH_fn_pstMatrixFromAxes(&t, &z, &m, &x, &y);
    return m;
}

// Rows 0 to 2 hold the axes and row 3 the translation, so r = 3 checks a position.
void ExpectRow(const MTH_st_Matrix& m, int r, f32 x, f32 y, f32 z, f32 tol = 1e-5f)
{
    ExpectVec3(MTH_fn_stGetRow(&m, r), x, y, z, tol);
}

// Fields not set here stay zero, m_fSpeed among them. The tests expect speed 0 to mean no limit,
// so a move of three units arrives in one call.
SKL_st_BoneRequest Request(u8 op, u8 bone, MTH_st_Vector3 v, u8 space = 1, u8 flags = 0)
{
    SKL_st_BoneRequest r = {};
    r.m_ucOperation = op;
    r.m_ucBone = bone;
    r.m_ucSpace = space;
    r.m_ucFlags = flags;
    r.m_pfnOperation = SKL_fn_pfnJointOperation(op);
    r.m_stFirst = v;
    r.m_uwAxes = kSameAxes;
    return r;
}

class BoneRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ANI_fn_vInitModule();
        SKL_fn_vInitSkeletonModule();
        m_Module = SKL_fn_pstGetSkeletonModule();
    }
    void TearDown() override
    {
        SKL_fn_vFreeSkeletonModule();
        ANI_fn_vCloseModule();
        ANI_fn_vSetModuleStorage(nullptr);
    }
    void Apply(Rig& rig, const SKL_st_BoneRequest& r, u8 mode = 0)
    {
        ASSERT_TRUE(SKL_fn_bQueueBoneRequest(&rig.o, &r));
        SKL_fn_vApplyBoneRequests(m_Module, &rig.o, mode);
    }
    SKL_st_Module* m_Module = nullptr;
};

TEST(AxisWords, MapModelRowsToJointAxesAndBack)
{
    const MTH_st_Matrix model = Rows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12});
    // In these cases the last three hex digits stand for joint X, Y and Z. The low two bits of a
    // digit are the model row plus one, and adding 4 flips the sign: 0x0617 gives minus row 1,
    // plus row 0 and minus row 2.
    struct Case {
        u16 axes;
        int rows[3];
        f32 signs[3];
    } cases[] = {
        {0x0213, {1, 0, 2}, {1, 1, 1}},
        {0x0617, {1, 0, 2}, {-1, 1, -1}},
        {kSameAxes, {0, 1, 2}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axes);
        MTH_st_Matrix joint = model;
        SKL_fn_vToJointFrame(&joint, &model, c.axes);
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(joint.m[k][i], c.signs[k] * model.m[c.rows[k]][i]) << "joint axis " << k;
        // The axes start at zero, so a row the call failed to write would show up.
        MTH_st_Matrix back = Rows({0, 0, 0}, {0, 0, 0}, {0, 0, 0});
        SKL_fn_vFromJointFrame(&joint, &back, c.axes);
        for (int r = 0; r < 3; ++r)
            ExpectRow(back, r, model.m[r][0], model.m[r][1], model.m[r][2]);
    }
}

TEST_F(BoneRequests, SpaceTwoTakesTheParentsFrameAndOnARootIsObjectSpace)
{
    // The shoulder is turned a quarter about z: one unit along its x is +y.
    Rig parentSpace(ArmParents(), ArmRest()), objectSpace(ArmParents(), ArmRest());
    for (Rig* rig : {&parentSpace, &objectSpace})
        rig->SetModel(0, TurnZ(kQuarter));
    Apply(parentSpace, Request(16, 1, {1, 0, 0}, SKL_C_ucSpaceParent));
    ExpectRow(parentSpace.Model(1), 3, 0, 1, 0);
    Apply(parentSpace, Request(16, 0, {0, 0, 3}, SKL_C_ucSpaceParent));
    Apply(objectSpace, Request(16, 0, {0, 0, 3}, 1));
    // Bone 0 alone is compared, because the first request moved bone 1 in parentSpace and nothing
    // moved it in objectSpace.
    ExpectMatrixNear(parentSpace.Model(0), objectSpace.Model(0));
    ExpectRow(parentSpace.Model(0), 3, 0, 0, 3);
}

TEST_F(BoneRequests, WorldSpaceVectorsAreTakenIntoTheObject)
{
    Rig rig(ArmParents(), ArmRest());
    rig.placement.m_stMatrix = TurnZ(kQuarter, 10, 0, 0);
    // World (10, 2, 0) is two units along the object's x.
    Apply(rig, Request(16, 0, {10, 2, 0}, SKL_C_ucSpaceWorld));
    // Taking off the placement's (10, 0, 0) leaves (0, 2, 0). The object's x axis is world (0, 1,
    // 0), so that is 2 along x and nothing along y.
    ExpectRow(rig.Model(0), 3, 2, 0, 0);
}

TEST_F(BoneRequests, ModeOneDropsTheChainOfAnObjectNotRunInExclusiveMode)
{
    Rig rig(ArmParents(), ArmRest());
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    Apply(rig, Request(16, 0, {0, 0, 3}), 1);
    EXPECT_TRUE(rig.PaletteIs(before));
    // Both requests in this test ask for the same position, so the final row could not tell a
    // leftover from the new one. The chain ends show that the first was really dropped.
    EXPECT_EQ(rig.a()->m_uwRequestHead, SKL_C_uwEndOfChain);
    EXPECT_EQ(rig.a()->m_uwRequestTail, SKL_C_uwEndOfChain);
    rig.o.m_ucModeFlags |= 0x01;
    Apply(rig, Request(16, 0, {0, 0, 3}), 1);
    ExpectRow(rig.Model(0), 3, 0, 0, 3);
}

TEST_F(BoneRequests, DescendantsFollowTheBoneRigidlyOnlyWhenAsked)
{
    // A root with two children.
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        Rig rig({255, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        // The child gets a turn of its own, so the check also covers its orientation, which has to
        // survive the shift.
        rig.SetModel(2, TurnZ(0.4f, 0, 1, 0));
        Apply(rig, Request(16, 0, {0, 0, 2}, 1, follow ? SKL_C_ucFollowDescendants : 0));
        ExpectRow(rig.Model(0), 3, 0, 0, 2);
        ExpectMatrixNear(rig.Model(1), follow ? Translation(1, 0, 2) : Translation(1, 0, 0));
        ExpectMatrixNear(rig.Model(2), follow ? TurnZ(0.4f, 0, 1, 2) : TurnZ(0.4f, 0, 1, 0));
    }
}

TEST_F(BoneRequests, RequestsRunInQueueOrderAndTheChainEmpties)
{
    Rig rig(ArmParents(), ArmRest());
    SKL_st_BoneRequest first = Request(16, 0, {0, 0, 3}), second = Request(17, 0, {1, 0, 0});
    ASSERT_TRUE(SKL_fn_bQueueBoneRequest(&rig.o, &first));
    ASSERT_TRUE(SKL_fn_bQueueBoneRequest(&rig.o, &second));
    EXPECT_EQ(m_Module->m_uwObjectCount, 1);
    SKL_fn_vApplyBoneRequests(m_Module, &rig.o, 0);
    // Set to (0, 0, 3), then offset by (1, 0, 0), gives (1, 0, 3). In the reverse order the set
    // would wipe out the offset and leave (0, 0, 3).
    ExpectRow(rig.Model(0), 3, 1, 0, 3);
    EXPECT_EQ(rig.a()->m_uwRequestHead, SKL_C_uwEndOfChain);
}

TEST_F(BoneRequests, ThePoolAndTheObjectArrayRefuseWhatDoesNotFit)
{
    // The first object lives in the object store, as game objects do.
    const bool bMadeStore = !GAO_fn_bStoreExists();
    GAO_fn_vInitStore();
    GAO_st_GameObject* stored = GAO_fn_pstNewGameObject();
    ASSERT_NE(stored, nullptr);
    stored->m_ulIdentityFlags = GAO_C_ulActor;
    stored->m_pstActor = ANI_fn_pCreateActor();
    const SKL_st_BoneRequest r = Request(16, 0, {0, 0, 1});
    ASSERT_TRUE(SKL_fn_bQueueBoneRequest(stored, &r));
    std::vector<std::unique_ptr<GAO_st_GameObject>> objects;
    // The stored object is already the first entry, so i = 511 fills the 512th place and i = 512
    // is refused. That leaves 512 requests in the pool, and the 1536 queued further down bring it
    // to exactly 2048.
    for (int i = 1; i < 513; ++i) {
        auto o = std::make_unique<GAO_st_GameObject>();
        o->m_ulIdentityFlags = GAO_C_ulActor;
        o->m_pstActor = ANI_fn_pCreateActor();
        EXPECT_EQ(SKL_fn_bQueueBoneRequest(o.get(), &r), i < 512) << i;
        objects.push_back(std::move(o));
    }
    // Objects already listed may go on queuing until the pool is full.
    for (int i = 512; i < 2048; ++i)
        ASSERT_TRUE(SKL_fn_bQueueBoneRequest(stored, &r)) << i;
    EXPECT_FALSE(SKL_fn_bQueueBoneRequest(stored, &r));
    GAO_st_GameObject noActor = {};
    EXPECT_FALSE(SKL_fn_bQueueBoneRequest(&noActor, &r));
    // The task empties the pool and every chain it knows of, even for an
    // object it did not animate (here: no world at all).
    SKL_fn_vTaskAnimationRequests(0.016f);
    EXPECT_EQ(m_Module->m_uwRequestCount, 0);
    EXPECT_EQ(m_Module->m_uwObjectCount, 0);
    EXPECT_EQ(stored->m_pstActor->m_uwRequestHead, SKL_C_uwEndOfChain);
    EXPECT_EQ(stored->m_pstActor->m_uwRequestTail, SKL_C_uwEndOfChain);
    for (auto& o : objects)
        ANI_fn_vReleaseActor(o->m_pstActor);
    ANI_fn_vReleaseActor(stored->m_pstActor);
    // Cleared before the object is released, so it does not go back to the store pointing at a
    // released actor.
    stored->m_pstActor = nullptr;
    stored->m_ulIdentityFlags = 0;
    GAO_fn_lRelease(stored, 0);
    if (bMadeStore)
        GAO_fn_vFreeStore();
}

TEST_F(BoneRequests, ASubtreeLargerThanTheScratchIsDroppedWhole)
{
    // Bone 0 with 129 children: 130 bones to carry.
    std::vector<u8> parents(130, 0);
    parents[0] = 255;
    Rig rig(parents, std::vector<MTH_st_Vector3>(130, {0, 0, 0}));
    const std::vector<MTH_st_Matrix> before = rig.PaletteCopy();
    // Not one of the 130 bones may move, bone 0 included, yet the request still leaves the chain
    // and cannot run again on a later call.
    Apply(rig, Request(16, 0, {0, 0, 1}, 1, SKL_C_ucFollowDescendants));
    EXPECT_TRUE(rig.PaletteIs(before));
    EXPECT_EQ(rig.a()->m_uwRequestHead, SKL_C_uwEndOfChain);
    // Alone, the bone moves.
    Apply(rig, Request(16, 0, {0, 0, 1}));
    ExpectRow(rig.Model(0), 3, 0, 0, 1);
}

TEST_F(BoneRequests, AFullPhysicsComponentHearsThatThePoseMoved)
{
    Rig rig(ArmParents(), ArmRest());
    rig.WithPhysics();
    // No request is queued here: the call marks the pose dirty even when the chain is empty.
    SKL_fn_vApplyBoneRequests(m_Module, &rig.o, 0);
    EXPECT_EQ(rig.physics.m_stInstances.m_ucPoseDirty, 1);
    rig.physics.m_stInstances.m_ucPoseDirty = 0;
    rig.physics.m_ucKind = 1;  // a light block: no bodies to move
    SKL_fn_vApplyBoneRequests(m_Module, &rig.o, 0);
    EXPECT_EQ(rig.physics.m_stInstances.m_ucPoseDirty, 0);
}

// ---------------------------------------------------------------- joint operations

class JointOperations : public BoneRequests {};

TEST_F(JointOperations, TheAngularSpeedLimitCutsTheTurnAboutItsAxis)
{
    // The limit for one call is speed times frame time, here 2 * 0.1 = 0.2 radians. Asking for 0.5
    // gives 0.2, asking for 0.1 passes whole, and a negative turn is cut to the same size on its
    // own side.
    m_Module->m_fFrameTime = 0.1f;
    const MTH_st_Matrix captured = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    struct Case {
        f32 asked;
        f32 got;
    } cases[] = {{0.5f, 0.2f}, {0.1f, 0.1f}, {-0.5f, -0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        SKL_st_BoneRequest r = Request(1, 0, {-std::sin(c.asked), std::cos(c.asked), 0});
        r.m_stSecond = {0, 0, 1};
        r.m_fSpeed = 2.0f;
        MTH_st_Matrix F = captured;
        SKL_fn_vJointTwoAxes(&r, &F, &captured, nullptr);
        ExpectRow(F, 0, std::cos(c.got), std::sin(c.got), 0);
        ExpectRow(F, 1, -std::sin(c.got), std::cos(c.got), 0);
        ExpectRow(F, 2, 0, 0, 1);
    }
}

TEST_F(JointOperations, TheLinearSpeedLimitCutsTheMove)
{
    m_Module->m_fFrameTime = 0.5f;
    const MTH_st_Matrix captured = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
    SKL_st_BoneRequest r = Request(16, 0, {3, 4, 0});
    r.m_fSpeed = 1.0f;
    MTH_st_Matrix F = captured;
    SKL_fn_vJointSetPosition(&r, &F, &captured, nullptr);
    // The move is 5 long and the limit is 1 * 0.5 = 0.5, so a tenth of (3, 4, 0) is made.
    ExpectRow(F, 3, 0.3f, 0.4f, 0);
    r = Request(17, 0, {0.1f, 0, 0});
    r.m_fSpeed = 1.0f;
    const MTH_st_Matrix there = F;
    SKL_fn_vJointOffsetPosition(&r, &F, &there, nullptr);
    ExpectRow(F, 3, 0.4f, 0.4f, 0);  // within the limit: whole
}

TEST_F(JointOperations, OrientationOperationsInTheirEdgeCases)
{
    const MTH_st_Matrix identity = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7});
    // The hinge along its own axis changes nothing.
    SKL_st_BoneRequest r = Request(4, 0, {0, 0, 5});
    MTH_st_Matrix F = identity;
    SKL_fn_vJointHinge(&r, &F, nullptr, nullptr);
    ExpectMatrixNear(F, identity);
    // The hinge turns about z only.
    r = Request(4, 0, {1, 1, 3});
    SKL_fn_vJointHinge(&r, &F, nullptr, nullptr);
    ExpectRow(F, 1, std::sqrt(0.5f), std::sqrt(0.5f), 0);
    ExpectRow(F, 2, 0, 0, 1);
    // Aiming along the old z keeps the old x.
    F = identity;
    r = Request(2, 0, {0, 0, 2});
    // The target direction equals the old z, so z cannot help to fix the new frame. x stays (1, 0,
    // 0), y becomes (0, 0, 1), and z follows as x cross y = (0, -1, 0).
    SKL_fn_vJointAim(&r, &F, nullptr, nullptr);
    ExpectRow(F, 0, 1, 0, 0);
    ExpectRow(F, 1, 0, 0, 1);
    ExpectRow(F, 2, 0, -1, 0);
    ExpectRow(F, 3, 5, 6, 7);
    // The level aim keeps x off the up axis.
    F = Rows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    r = Request(3, 0, {1, 0, 1});
    SKL_fn_vJointAimLevel(&r, &F, nullptr, nullptr);
    EXPECT_NEAR(F.m[0][2], 0.0f, 1e-5f);
    ExpectRow(F, 1, std::sqrt(0.5f), 0, std::sqrt(0.5f));
    // The orthonormal pair corrects z to be square to y.
    F = identity;
    r = Request(5, 0, {0, 2, 0});
    // Taking the part along y out of (0, 1, 1) leaves (0, 0, 1) for z, and y cross z then gives x
    // = (1, 0, 0).
    r.m_stSecond = {0, 1, 1};
    SKL_fn_vJointTwoAxesOrtho(&r, &F, nullptr, nullptr);
    ExpectRow(F, 0, 1, 0, 0);
    ExpectRow(F, 2, 0, 0, 1);
    EXPECT_EQ(SKL_fn_pfnJointOperation(6), nullptr);
}

}  // namespace
}  // namespace kova_test
