// The joint-controller functions as AI code calls them: the current
// object's controller set made, filled and configured by id.
#include "engine/ai/functions/ai_joint_controller_functions.h"
#include "engine/ai/ai_script_data.h"
#include "engine/animation/skl_attachment.h"
#include "engine/animation/skl_legs.h"
#include "engine/animation/skl_limb.h"
#include "engine/animation/skl_limb_pair.h"
#include "engine/animation/skl_pointing.h"
#include "engine/animation/skl_spine.h"
#include "engine/animation/skl_upper_body.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/gao_store.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"
#include "tests/engine/ai/functions/ai_function_call.h"

namespace {

using kova_test::AnimatedObjectTest;
using kova_test::Body;

// Engine functions are called by number through Call, and the tests then look straight into the
// controller set, bone indices, flag bytes and reference counts to see what the call did.
// JointFunctions works on a rig of 50 bones: 2470 makes the set, a creator puts a controller into
// a slot, and setters change the one found there, so the order is set, creator, setter.
// JointLimitAngles covers 2464 apart, because that call writes into a skeleton's tables rather
// than into a controller. Making a new set destroys the controllers of the old one, so pointers
// taken from At or As end there.
constexpr u32 kBones = 50;
constexpr u32 kKey = 0x100;  // bone i has key 0x100 + i

class JointFunctions : public AnimatedObjectTest {
protected:
    void SetUp() override
    {
        AnimatedObjectTest::SetUp();
        m_pRig = New(kBones);
        // Keys run from 0x100 to 0x131, so a key and the index it resolves to differ, and a lookup
        // by the wrong one shows in the stored bone number.
        for (u32 i = 0; i < kBones; ++i)
            m_pRig->s->m_astBones[i].m_ulKey = kKey + i;
        // Starting at 1 makes a wrongly counted owner visible in both directions: an extra hold
        // would read 2, an extra release 0.
        m_pRig->o.m_uwRefCount = 1;
        Target(&m_pRig->o);
    }
    SKL_st_ControllerSet* Set() { return SKL_fn_pstGetControllerSet(&m_pRig->o); }
    SKL_cl_JointController* At(u32 slot) { return SKL_fn_pGetController(Set(), slot); }
    // Gives null both for an empty slot and for a controller of another class, so one check covers
    // presence and type.
    template <class T>
    T* As(u32 slot)
    {
        return dynamic_cast<T*>(At(slot));
    }
    // Another object a controller may hold.
    Body* Other()
    {
        Body* b = New(2);
        // A hold taken by a controller reads 6 and its release 5 again, which keeps the count well
        // away from zero.
        b->o.m_uwRefCount = 5;
        return b;
    }

    Body* m_pRig = nullptr;
};

TEST_F(JointFunctions, CreatorsFillTheSlotsOfTheSetAndReplaceWhatASlotHeld)
{
    EXPECT_NE(Call(2470, {0x103}), 0u) << "three slots (low 8 bits)";
    ASSERT_NE(Set(), nullptr);
    EXPECT_EQ(Set()->m_ucSlotCount, 3);
    Call(2465, {0});
    Call(3177, {1});
    // The closing 1 has the three cells before it taken as bone indices; with 0 they would be
    // looked up as keys.
    Call(2471, {2, 1, 2, 3, 1});
    EXPECT_NE(As<SKL_cl_CentreOfMassController>(0), nullptr);
    EXPECT_NE(As<SKL_cl_PoseSwapController>(1), nullptr);
    EXPECT_NE(As<SKL_cl_LimbController>(2), nullptr);

    // Here the closing 0 asks for keys, so kKey + 4 and kKey + 5 must arrive as bones 4 and 5.
    Call(2497, {1, kKey + 4, kKey + 5, 0xF, 0});  // replaces the pose swap
    auto* aim = As<SKL_cl_AimController>(1);
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->m_ucBone, 4);
    EXPECT_EQ(aim->m_ucTargetBone, 5);

    Call(2465, {3});  // past the count: nothing made, nothing written
    EXPECT_EQ(Set()->m_ucSlotCount, 3);
    Call(2475, {3, F(1.0f), F(0.0f)});  // a setter on slot 3: nothing
    // The same cells on an occupied slot do take effect, which shows that the slot number alone
    // stopped the call before.
    Call(2475, {0, F(1.0f), F(0.0f)});
    EXPECT_EQ(At(0)->m_fWeight, 1.0f);

    // A second set replaces the first, whose controllers go with it.
    Call(2470, {2});
    EXPECT_EQ(Set()->m_ucSlotCount, 2);
    // The new set starts with empty slots, and aim, taken from the old set, must not be used from
    // here on.
    EXPECT_EQ(At(0), nullptr);
}

// The creators that read a run of keys (the paired limb's nine, the body
// solver's 27): a block holding fewer is refused and the slot keeps what it
// held.
TEST_F(JointFunctions, CreatorsOfAKeyRunTakeOnlyABlockOfAllTheirKeys)
{
    Call(2470, {1});
    struct Row {
        const char* m_szName;
        u16 m_uwId;
        u32 m_ulKeys;
        bool m_bMade;
    };
    // Both creators are tried with one key, with one key too few and with the exact number, so the
    // limit is pinned from below.
    const Row rows[] = {{"paired limb, one key", 2466, 1, false}, {"paired limb, eight keys", 2466, 8, false},
                        {"paired limb, nine keys", 2466, 9, true},  {"body solver, one key", 3180, 1, false},
                        {"body solver, 26 keys", 3180, 26, false},  {"body solver, 27 keys", 3180, 27, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.m_szName);
        // Puts a controller of a third class into the slot before each row. A refused row then
        // leaves both casts null, and a solver or pair found afterwards cannot be left over from
        // an earlier row.
        Call(2465, {0});
        // The size of the block in bytes is what decides: 8 keys make 32 bytes and are refused, 9
        // make 36 and are taken.
        auto* pulKeys = static_cast<u32*>(AI_fn_pvNewScriptData(r.m_ulKeys * 4));
        for (u32 i = 0; i < r.m_ulKeys; ++i)
            pulKeys[i] = kKey + i;
        // Called as a script's call node does: only when it takes the cells.
        const bool bRefused = kova_test::CallNodeRefuses(r.m_uwId, {0, Cell(pulKeys)});
        EXPECT_EQ(bRefused, !r.m_bMade);
        if (!bRefused)
            Call(r.m_uwId, {0, Cell(pulKeys)});
        if (r.m_uwId == 2466) {
            auto* pair = As<SKL_cl_PelvisLimbPairController>(0);
            EXPECT_EQ(pair != nullptr, r.m_bMade);
            if (pair) {
                // Only the first key of the run, kKey + 0, resolves to index 0, so the body bone
                // comes from the head of the block.
                EXPECT_EQ(pair->m_ucBodyBone, 0);
            }
        } else {
            auto* solver = As<SKL_cl_BodySolverController>(0);
            EXPECT_EQ(solver != nullptr, r.m_bMade);
            if (solver) {
                EXPECT_EQ(solver->m_ucValid, 1) << "every key names a bone";
            }
        }
        AI_fn_vFreeScriptData(pulKeys);
    }
}

TEST_F(JointFunctions, BonesAreKeysUnlessIndicesAreAsked)
{
    Call(2470, {4});
    // No bone has key 0x999, so the middle bone becomes 255, the mark for no bone, while the
    // creator still makes the controller.
    Call(2471, {0, kKey + 1, 0x999, kKey + 3, 0});
    const auto* limb = As<SKL_cl_LimbController>(0);
    ASSERT_NE(limb, nullptr);
    EXPECT_EQ((std::vector<u8>{limb->m_ucUpperBone, limb->m_ucMiddleBone, limb->m_ucEndBone}),
              (std::vector<u8>{1, 255, 3}));
    // The masked index 44 lies below the rig's 50 bones, so the set accepts it. The source bone
    // comes before the driven one in the cells.
    Call(2496, {1, 300, 7, 1});  // 300 is 44 in its low 8 bits
    const auto* copy = As<SKL_cl_OrientationCopyController>(1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_ucSourceBone, 44);
    EXPECT_EQ(copy->m_ucBone, 7);
    Call(2483, {2, kKey + 9, 1, 2, 0});
    const auto* look = As<SKL_cl_LookAtController>(2);
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->m_ucBone, 9);
    // The nibble 0x09 is 1 in its low two bits and 2 in the next two, the two cells passed ahead
    // of the key flag. The mask leaves the upper bits out of the check.
    EXPECT_EQ(look->m_ucLookBits & 0x0F, 0x09);
    // Limb pairs: the two limbs' bones through 2478 and 2479.
    Call(2472, {3, kKey + 10, 0});
    // The first limb is given by index and the second by key: the flag belongs to the single call,
    // not to the controller.
    Call(2478, {3, 11, 12, 13, 1});
    Call(2479, {3, kKey + 14, kKey + 15, 0x999, 0});
    auto* pair = As<SKL_cl_LimbPairController>(3);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_ucBodyBone, 10);
    EXPECT_EQ(pair->pLimb(0)->m_ucMiddleBone, 12);
    EXPECT_EQ(pair->pLimb(1)->m_ucUpperBone, 14);
    EXPECT_EQ(pair->pLimb(1)->m_ucEndBone, 255);
    // A bone past the skeleton is refused by the set: the slot keeps its
    // controller.
    Call(2504, {0, 1, 2, 200});
    EXPECT_NE(As<SKL_cl_LimbController>(0), nullptr);
}

TEST_F(JointFunctions, AnAttachmentHoldsItsTargetButNeverItsOwner)
{
    Body* other = Other();
    Call(2470, {2});
    // The target cell is 0, so the attachment is made suspended and stays so until 2498 gives it
    // an object.
    Call(2482, {0, kKey + 2, 0, 0});
    auto* attach = As<SKL_cl_BoneAttachController>(0);
    ASSERT_NE(attach, nullptr);
    EXPECT_EQ(attach->m_ucBone, 2);
    EXPECT_TRUE(attach->m_ucFlags & SKL_cl_JointController::C_ucSuspended);

    Call(2498, {0, Cell(&other->o)});
    EXPECT_FALSE(attach->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    EXPECT_EQ(other->o.m_uwRefCount, 6);

    // The swap has two halves: the old target drops from 6 to 5, and the owner stays at 1. A
    // counted hold on its own owner would keep that object's count above zero for as long as the
    // attachment lived.
    Call(2498, {0, Cell(&m_pRig->o)});
    EXPECT_EQ(other->o.m_uwRefCount, 5) << "the old target released";
    EXPECT_EQ(m_pRig->o.m_uwRefCount, 1) << "the owner is not counted";
    // Clearing must mirror the rule for setting. Releasing an owner that was not counted would
    // take it from 1 to 0.
    Call(2498, {0, 0});
    EXPECT_EQ(m_pRig->o.m_uwRefCount, 1) << "nor released";
    EXPECT_TRUE(attach->m_ucFlags & SKL_cl_JointController::C_ucSuspended);

    // The creator takes a target directly and has to follow the same owner rule as 2498.
    Call(2482, {1, kKey, Cell(&m_pRig->o), 0});
    EXPECT_EQ(m_pRig->o.m_uwRefCount, 1);
    Call(2482, {1, kKey, Cell(&other->o), 0});  // the owner's attachment destroyed
    EXPECT_EQ(m_pRig->o.m_uwRefCount, 1);
    EXPECT_EQ(other->o.m_uwRefCount, 6);

    static MTH_st_Matrix offset;  // cells name static storage, below 4 GB
    MTH_fn_vSetIdentity(&offset);
    // Row 3 of the matrix is the translation, so this is an offset of 2 along y.
    offset.m[3][1] = 2.0f;
    Call(2494, {1, Cell(&offset)});
    EXPECT_EQ(As<SKL_cl_BoneAttachController>(1)->m_stOffset.m[3][1], 2.0f);
    EXPECT_TRUE(As<SKL_cl_BoneAttachController>(1)->m_ucAttachBits & SKL_cl_BoneAttachController::C_ucUseOffset);
    Call(2495, {1});
    EXPECT_FALSE(As<SKL_cl_BoneAttachController>(1)->m_ucAttachBits & SKL_cl_BoneAttachController::C_ucUseOffset);
    Call(2494, {1, Cell(&offset)});
    // The option is added beside the offset flag set just before, and the equality check shows
    // that neither bit disturbs the other.
    Call(2468, {1, 1});
    EXPECT_EQ(As<SKL_cl_BoneAttachController>(1)->m_ucAttachBits,
              SKL_cl_BoneAttachController::C_ucUseOffset | SKL_cl_BoneAttachController::C_ucPositionOnly);
    Call(2468, {1, 0x100});  // only the low byte of a bool counts
    Call(2495, {1});
    EXPECT_EQ(As<SKL_cl_BoneAttachController>(1)->m_ucAttachBits, 0) << "option bit 2 alone was touched";
    Call(2460, {1, 1, 1});
    EXPECT_EQ(As<SKL_cl_BoneAttachController>(1)->m_ucAttachedBone, 1);
    // Detaching puts the attached bone back to 255, the same mark an unknown key gives.
    Call(2461, {1});
    EXPECT_EQ(As<SKL_cl_BoneAttachController>(1)->m_ucAttachedBone, 255);
    // Only slot 1 holds a counted target at this point, so destroying the old set takes the count
    // from 6 to 5.
    Call(2470, {1});  // the set goes: its attachment lets the target go
    EXPECT_EQ(other->o.m_uwRefCount, 5);
}

TEST_F(JointFunctions, SettersActOnlyOnAControllerOfTheirClass)
{
    Body* other = Other();
    Call(2470, {2});
    Call(2465, {0});
    Call(2484, {0, 0, Cell(&other->o)});  // a centroid has no look target
    Call(2468, {0, 1});  // nor an attachment option
    // A setter that took its hold before checking the class would leave 6 here.
    EXPECT_EQ(other->o.m_uwRefCount, 5);
    Call(2483, {1, 3, 0, 1, 1});
    // The second cell picks which entry of m_apTargetObject is written, here entry 1.
    Call(2484, {1, 1, Cell(&other->o)});
    auto* look = As<SKL_cl_LookAtController>(1);
    EXPECT_EQ(look->m_apTargetObject[1], &other->o);
    EXPECT_EQ(other->o.m_uwRefCount, 6);
    Call(2488, {1, F(0.25f), F(0.0f)});
    EXPECT_EQ(look->m_fMix, 0.25f);
    Call(2493, {1, 1});
    EXPECT_TRUE(look->m_ucFlags & SKL_cl_JointController::C_ucSuspended);
    // 2489 answers false for the suspended controller in slot 1 and, on the next line, for slot 5
    // of a set of two.
    EXPECT_FALSE(Call(2489, {1}));
    EXPECT_FALSE(Call(2489, {5}));
    Call(2484, {1, 1, 0});
    EXPECT_EQ(other->o.m_uwRefCount, 5);
}

TEST_F(JointFunctions, ClassSettersReachTheirParameters)
{
    // Eight slots give the eight classes configured below one slot apiece, so they exist side by
    // side to the end.
    Call(2470, {8});
    Call(2471, {0, 1, 2, 3, 1});
    Call(2476, {0, 0, 0x5, 0x2});
    auto* limb = As<SKL_cl_LimbController>(0);
    EXPECT_EQ(limb->m_ucEndBits & 0x0F, 0x5);
    EXPECT_EQ(limb->ulAxisMode(), 2u);
    EXPECT_FALSE(limb->m_ucLimbBits & SKL_cl_LimbController::C_ucBendInPose);

    Call(2472, {1, 4, 1});
    Call(2477, {1, 1, 0, F(0.5f), F(0.25f)});
    auto* pair = As<SKL_cl_LimbPairController>(1);
    // Masking with both flags and comparing with one proves that follow A is set and follow B is
    // clear, whatever the other pair bits hold.
    EXPECT_EQ(pair->m_ucPairBits & (SKL_cl_LimbPairController::C_ucFollowA | SKL_cl_LimbPairController::C_ucFollowB),
              SKL_cl_LimbPairController::C_ucFollowA);
    EXPECT_EQ(pair->m_fHeightA, 0.5f);
    EXPECT_EQ(pair->m_fHeightB, 0.25f);

    Call(2463, {2, 5, V(0, 1, 0), F(0.3f), 1, 1});
    // The limb's bones arrive end first: 7, 8, 9 are end, middle and upper, the reverse of the
    // order used by 2471.
    Call(2501, {2, 6, 7, 8, 9, 1});
    auto* balance = As<SKL_cl_BalanceLimbPairController>(2);
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(balance->m_ucBodyBone, 5);
    EXPECT_EQ(balance->m_fRestDistance, 0.3f);
    EXPECT_EQ(balance->m_aucExtraBone[1], 6);
    EXPECT_EQ((std::vector<u8>{balance->pLimb(1)->m_ucUpperBone, balance->pLimb(1)->m_ucMiddleBone,
                               balance->pLimb(1)->m_ucEndBone}),
              (std::vector<u8>{9, 8, 7}));

    Call(2504, {3, 1, 2, 3});
    Call(2507, {3, F(4.0f), F(9.0f), F(0.0f), F(1.0f)});
    Call(2505, {3, V(1, 0, 0)});
    auto* spine = As<SKL_cl_SpineTurnController>(3);
    ASSERT_NE(spine, nullptr);
    EXPECT_FLOAT_EQ(spine->m_astSpring[1].m_fDamping, 4.8f);
    EXPECT_EQ(spine->m_ulHeadingInModel, 1u);

    Call(2462, {4, 2, F(0.1f), F(0.2f), F(3.0f), 1});
    // The two corners differ from zero in z alone, so the z range of -1 to 2 tells minimum from
    // maximum.
    Call(2502, {4, V(0, 0, -1), V(0, 0, 2)});
    auto* spring = As<SKL_cl_SecondaryMotionController>(4);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->m_fFullSpeed, 3.0f);
    EXPECT_EQ(spring->m_stBoxMin.z, -1.0f);
    EXPECT_EQ(spring->m_stBoxMax.z, 2.0f);

    // The cells are bone, target, reference, so 1, 3, 2 is stored as bone 1, reference 2 and
    // target 3.
    Call(2491, {5, 1, 3, 2, 1});
    Call(2492, {5, 1, F(0.5f)});
    auto* twist = As<SKL_cl_TwistShareController>(5);
    ASSERT_NE(twist, nullptr);
    EXPECT_EQ((std::vector<u8>{twist->m_ucBone, twist->m_ucReferenceBone, twist->m_ucTargetBone}),
              (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(twist->m_fKeep, 0.5f);

    Call(2483, {6, 3, 0, 1, 1});
    // The second cell chooses the clamp pair, and 2 selects m_fClamp2Min and m_fClamp2Max.
    Call(2487, {6, 2, F(-0.5f), F(0.5f)});
    auto* look = As<SKL_cl_LookAtController>(6);
    EXPECT_EQ(look->m_fClamp2Min, -0.5f);
    EXPECT_EQ(look->m_fClamp2Max, 0.5f);

    // Five keys without a flag cell: the first is the pelvis, and the last, which matches no bone,
    // leaves the second leg's foot at 255.
    Call(3172, {7, kKey + 1, kKey + 2, kKey + 3, kKey + 4, 0x999});
    Call(3173, {7, V(1, 0, 0), V(2, 0, 0), V(0, 0, 1), V(0, 0, 1)});
    Call(3174, {7, F(1.5f)});
    static MTH_st_Vector3 groundA, groundB;
    // Writes the two ground points through the given addresses. The x values 1 and 2 come from the
    // first two vectors of 3173, so a swap of the legs would show.
    Call(3176, {7, Cell(&groundA), Cell(&groundB)});
    auto* legs = As<SKL_cl_LegPlacementController>(7);
    ASSERT_NE(legs, nullptr);
    EXPECT_EQ(legs->m_ucPelvisBone, 1);
    EXPECT_EQ(legs->m_astLeg[1].m_ucFootBone, 255);
    EXPECT_EQ(legs->m_fPhase, 1.5f);
    EXPECT_EQ(groundA.x, 1.0f);
    EXPECT_EQ(groundB.x, 2.0f);

    // A setter of another class leaves the controller as it was.
    Call(2507, {0, F(4.0f), F(9.0f), F(0.0f), F(1.0f)});
    Call(2476, {3, 0, 0x5, 0x2});
    // The top bone is still the 1 given to 2504, so the limb's setter wrote nothing into the spine
    // controller.
    EXPECT_EQ(spine->m_ucTopBone, 1);
}

TEST_F(JointFunctions, WithoutASetOrAnActorNothingHappens)
{
    Call(2465, {0});
    Call(2475, {0, F(1.0f), F(0.0f)});
    // A creator does not make a set on demand; only 2470 does.
    EXPECT_EQ(Set(), nullptr);
    Body* plain = NewWithoutActor();
    Target(&plain->o);
    EXPECT_EQ(Call(2470, {3}), 0u);
    Call(2471, {0, 1, 2, 3, 1});
    EXPECT_FALSE(Call(2490, {0}));
}

}  // namespace

namespace {

// Limit angles need a live game object of the store whose skeleton keeps
// the two seven-word tables.
class JointLimitAngles : public AnimatedObjectTest {
protected:
    void SetUp() override
    {
        AnimatedObjectTest::SetUp();
        GAO_fn_vInitStore();
        m_pSkeleton = GDRV_fn_pstAllocSkeleton(2, 0, 2);
        m_pGeometry = GDRV_fn_pstAllocGeometry(1, 1);
        ASSERT_NE(m_pSkeleton, nullptr);
        ASSERT_NE(m_pGeometry, nullptr);
        // The limit tables are reached from the object through its visual, the geometry and then
        // the skeleton, so this link and the visual flag below are both needed.
        m_pGeometry->m_pstSkeleton = m_pSkeleton;
        m_Visual.m_pGeometry = m_pGeometry;
        m_pObject = GAO_fn_pstNewGameObject();
        ASSERT_NE(m_pObject, nullptr);
        m_pObject->m_ulIdentityFlags = GAO_C_ulVisual;
        m_pObject->m_pstVisual = &m_Visual;
        Target(m_pObject);
    }
    void TearDown() override
    {
        // m_Visual belongs to the fixture and the geometry is freed below, so the object lets go
        // of them before the store is torn down.
        m_pObject->m_ulIdentityFlags = 0;
        m_pObject->m_pstVisual = nullptr;
        GAO_fn_vFreeStore();
        // The weights array hangs off the geometry and has to be freed while the geometry still
        // exists.
        ENG_fn_vArrayFree(&m_pGeometry->m_stWeights);
        ENG_fn_vAlignedFree16(m_pGeometry);
        GDRV_fn_vFreeSkeleton(m_pSkeleton);
        AnimatedObjectTest::TearDown();
    }
    // The table keeps plain words, so the angle is read back from its bit pattern.
    f32 Angle(u32 table, u32 index) const { return std::bit_cast<f32>(m_pSkeleton->m_paulRecords7[table][index]); }

    GDRV_st_Skeleton* m_pSkeleton = nullptr;
    GDRV_st_Geometry* m_pGeometry = nullptr;
    GAO_st_Visual m_Visual{};
    GAO_st_GameObject* m_pObject = nullptr;
};

TEST_F(JointLimitAngles, AnAngleOutsideZeroToPiOrAnIndexOrTableOutOfRangeIsRefused)
{
    struct Case {
        u32 index, table;
        f32 angle;
        bool stored;
    };
    // Indices run from 0 to 6 and tables from 0 to 1. Both ends of the angle range, 0 and pi, are
    // accepted, while 3.2 and -0.1 fall just outside.
    const std::vector<Case> cases = {
        {0, 0, 3.2f, false}, {7, 0, 1.0f, false}, {0, 2, 1.0f, false}, {0, 7, 1.0f, false},
        {0, 0, -0.1f, false}, {3, 1, 0.0f, true}, {6, 0, 3.1415927f, true},
    };
    for (const Case& c : cases) {
        // The marker proves that an accepted angle was really written: a stored 0.0 could
        // otherwise pass on a word that was zero already. Out-of-range numbers fall back to 0 so
        // that the marker itself stays inside the table.
        m_pSkeleton->m_paulRecords7[c.table < 2 ? c.table : 0][c.index < 7 ? c.index : 0] = 0xDEAD;
        EXPECT_EQ(bool(Call(2464, {c.index, c.table, F(c.angle)})), c.stored) << c.index << " " << c.table << " " << c.angle;
        if (c.stored) {
            EXPECT_EQ(Angle(c.table, c.index), c.angle);
        }
    }
    Body* outside = New(2);  // not an object of the store
    Target(&outside->o);
    // Index, table and angle are all in range here, and the same cells would be accepted for the
    // store's object.
    EXPECT_FALSE(Call(2464, {0, 0, F(1.0f)}));
}

}  // namespace
