// The ragdoll templates that AI code defines, the ragdoll record as it is
// made, the velocity clamp; and what the AI conditions read of physics
// components and navigation graphs.
#include "phy_fixture.h"

#include "engine/foundation/eng_array.h"
#include "engine/physics/nav_records.h"
#include "engine/physics/phy_ai_conditions.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_ragdoll.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <cstring>
#include <vector>

// Exercises joint groups, ragdoll records and the two readers that AI conditions use. A group is
// created, then selected, then given joints, because the joint calls take only a record index and
// act on the group selected last. The fixture starts a physics world and clears that selection, so
// group tests begin alike. Records hold a group number and slots for actors, which several tests
// fill by hand instead of binding a skeleton.
class RagdollGroups : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        Start();
        // NothingIsWrittenOutsideTheTable relies on this: its first joint calls must find no group
        // selected.
        PHY_fn_vPhysGroupSelect(PHY_C_ucNoGroup);
    }
};

TEST_F(RagdollGroups, FourGroupsAreTakenLowestFirstThenNone)
{
    // The argument is the joint count and the result is the group's index. The fifth request finds
    // all four taken and returns 255, and the used mask then has bits 0 to 3 set, 0xF.
    EXPECT_EQ(PHY_fn_ucPhysGroupCreate(3), 0);
    EXPECT_EQ(PHY_fn_ucPhysGroupCreate(5), 1);
    EXPECT_EQ(PHY_fn_ucPhysGroupCreate(1), 2);
    EXPECT_EQ(PHY_fn_ucPhysGroupCreate(1), 3);
    EXPECT_EQ(PHY_fn_ucPhysGroupCreate(1), 255);
    EXPECT_EQ(PHY_fn_pstGetPhysGroupTable()->m_uwUsedMask, 0xF);
    EXPECT_EQ(PHY_fn_pstPhysGroup(1)->m_ucJointCount, 5);

    // A world change frees every group.
    PHY_fn_vPhysGroupSelect(1);
    // Gives group 1 a nonzero joint mask, so the loop below can show that the mask is cleared
    // along with the counts.
    PHY_fn_vPhysGroupDefineJoint(0, PHY_C_ucJointRevolute, 7, 3, nullptr);
    PHY_fn_vFreeWorldPhysics(nullptr, false);
    for (u32 g = 0; g < PHY_C_ulPhysGroups; ++g) {
        EXPECT_EQ(PHY_fn_pstPhysGroup(g)->m_ucJointCount, 0) << g;
        EXPECT_EQ(PHY_fn_pstPhysGroup(g)->m_uwJointMask, 0) << g;
    }
    EXPECT_EQ(PHY_fn_pstGetPhysGroupTable()->m_uwUsedMask, 0);
    EXPECT_EQ(PHY_fn_ucPhysGroupCreate(2), 0);
}

TEST_F(RagdollGroups, JointRecordsTakeTheirValuesInTheirArgumentOrder)
{
    const u8 g = PHY_fn_ucPhysGroupCreate(2);
    PHY_fn_vPhysGroupSelect(g);
    const MTH_st_Vector3 axis{0.0f, 0.0f, 1.0f};
    const MTH_st_Vector3 swing{1.0f, 0.0f, 0.0f};
    PHY_fn_vPhysGroupDefineJoint(1, PHY_C_ucJointSpherical, 4, 9, &axis);
    PHY_fn_vPhysGroupSetValues(1, 0.1f, 0.2f, 0.3f);
    // The first two numbers land swapped: 2.0 goes to m_fB and 1.0 to m_fA, while 3.0 and 4.0 go
    // to m_fC and m_fD. Four different values make any change in that order visible.
    PHY_fn_vPhysGroupSetSwing(1, &swing, 2.0f, 1.0f, 3.0f, 4.0f);
    const PHY_st_PhysGroupJoint& j = PHY_fn_pstPhysGroup(g)->m_astJoints[1];
    // One bit per defined record: record 1 gives 1 << 1, which is 0x2.
    EXPECT_EQ(PHY_fn_pstPhysGroup(g)->m_uwJointMask, 0x2);
    EXPECT_EQ(j.m_ucType, PHY_C_ucJointSpherical);
    EXPECT_EQ(j.m_ucBoneA, 4);
    EXPECT_EQ(j.m_ucBoneB, 9);
    EXPECT_EQ(j.m_stAxis.z, 1.0f);
    EXPECT_EQ(j.m_stSwingAxis.x, 1.0f);
    EXPECT_EQ((std::vector<f32>{j.m_fA, j.m_fB, j.m_fC, j.m_fD}), (std::vector<f32>{1.0f, 2.0f, 3.0f, 4.0f}));
}

TEST_F(RagdollGroups, NothingIsWrittenOutsideTheTable)
{
    // More than 16 joints: the steps visit 16 records at most.
    EXPECT_EQ(PHY_fn_pstPhysGroup(PHY_fn_ucPhysGroupCreate(40))->m_ucJointCount, 16);

    // Without a selected group, or past the 16 records, the joint operations
    // do nothing.
    const PHY_st_PhysGroupTable before = *PHY_fn_pstGetPhysGroupTable();
    const MTH_st_Vector3 axis{1.0f, 2.0f, 3.0f};
    PHY_fn_vPhysGroupDefineJoint(0, 0, 1, 2, &axis);
    PHY_fn_vPhysGroupSetValues(0, 1.0f, 2.0f, 3.0f);
    PHY_fn_vPhysGroupSetSwing(0, &axis, 1.0f, 2.0f, 3.0f, 4.0f);
    // Only groups 0 to 3 exist, so selecting 7 leaves no group selected; it is not clamped to the
    // last one.
    PHY_fn_vPhysGroupSelect(7);
    EXPECT_EQ(PHY_fn_ucPhysGroupSelected(), PHY_C_ucNoGroup);
    PHY_fn_vPhysGroupDefineJoint(0, 0, 1, 2, &axis);
    PHY_fn_vPhysGroupSelect(0);
    // Group 0 is selected by now, so the index alone must stop these three calls: 16 is the first
    // past records 0 to 15.
    PHY_fn_vPhysGroupDefineJoint(16, 0, 1, 2, &axis);
    PHY_fn_vPhysGroupSetValues(16, 1.0f, 2.0f, 3.0f);
    PHY_fn_vPhysGroupSetSwing(16, &axis, 1.0f, 2.0f, 3.0f, 4.0f);
    // Compares the table as a whole, so a stray write to another group or to the used mask shows
    // too. The selection went from none to 0 since the copy, so it must live outside the table.
    EXPECT_EQ(std::memcmp(&before, PHY_fn_pstGetPhysGroupTable(), sizeof before), 0);
}

TEST(RagdollRecord, ANewRecordWaitsToBindAndHasItsDefaults)
{
    PHY_st_Ragdoll* r = PHY_fn_pNewRagdoll(2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PHY_fn_ucRagdollCurrent(r), PHY_C_ucRagdollNew);
    // Current and requested state differ from the start, and that difference is what marks the
    // record as waiting to bind.
    EXPECT_EQ(PHY_fn_ucRagdollRequested(r), PHY_C_ucRagdollBound);
    EXPECT_EQ(r->m_ucGroup, 2);
    EXPECT_EQ(r->m_ucBoneCount, 0);
    // Unset bone fields hold 255, not 0, so zeroing the memory is not enough to make a valid new
    // record.
    EXPECT_EQ(r->m_ucAnchorBone, 255);
    EXPECT_EQ(r->m_ucAnchorRequest, 255);
    EXPECT_EQ(r->m_ucImpulseBone, 255);
    EXPECT_EQ(r->m_ucFlags, 0);
    EXPECT_FLOAT_EQ(r->m_fFrameTime, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(r->m_fRestThreshold, 0.02f);
    EXPECT_EQ(r->m_fInheritance, 0.0f);
    for (u32 k = 0; k < PHY_C_ulRagdollBones; ++k) {
        EXPECT_EQ(r->m_apActors[k], nullptr);
        EXPECT_EQ(r->m_apJoints[k], nullptr);
        EXPECT_EQ(r->m_afRestAngles[k], 0.0f);
    }
    PHY_fn_vFreeRagdoll(r);
}

TEST(RagdollClamp, VelocitiesAreClampedAndSetBackOnlyWhenChanged)
{
    struct Case {
        MTH_st_Vector3 in, out;
        bool changed;
    };
    // The limits are -5 to 5 for x and y, but -50 to 7 for z, so a fall may be much faster than a
    // rise. The last row sits exactly on limits and must count as unchanged.
    const Case cases[] = {
        {{6.0f, -7.0f, 9.0f}, {5.0f, -5.0f, 7.0f}, true},
        {{1.0f, 2.0f, -60.0f}, {1.0f, 2.0f, -50.0f}, true},
        {{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, false},
        {{-5.0f, 5.0f, -50.0f}, {-5.0f, 5.0f, -50.0f}, false},
    };
    for (const Case& k : cases) {
        MTH_st_Vector3 v = k.in;
        EXPECT_EQ(PHY_fn_bClampRagdollVelocity(&v), k.changed) << k.in.x << " " << k.in.y << " " << k.in.z;
        // Exact comparison works because a component is either left untouched or replaced by the
        // limit itself.
        EXPECT_EQ(v.x, k.out.x);
        EXPECT_EQ(v.y, k.out.y);
        EXPECT_EQ(v.z, k.out.z);
    }
}

TEST_F(RagdollGroups, TheClampReachesTheActors)
{
    PHY_st_Ragdoll* r = PHY_fn_pNewRagdoll(0);
    NxActor* a = Dynamic(NxVec3(0.0f, 0.0f, 10.0f));
    ASSERT_NE(a, nullptr);
    a->setLinearVelocity(NxVec3(6.0f, -7.0f, 9.0f));
    // Only slot 3 is filled and the bone count is still 0, so the clamp has to pass over empty
    // slots and may not stop at the bone count.
    r->m_apActors[3] = a;
    PHY_fn_vClampRagdollVelocities(r);
    const NxVec3 v = a->getLinearVelocity();
    EXPECT_NEAR(v.x, 5.0f, 1e-5f);
    EXPECT_NEAR(v.y, -5.0f, 1e-5f);
    EXPECT_NEAR(v.z, 7.0f, 1e-5f);
    PHY_fn_vFreeRagdoll(r);
}

TEST_F(RagdollGroups, TheBoneListTakesBoneBThenBoneAOfEachDefinedRecord)
{
    const u8 g = PHY_fn_ucPhysGroupCreate(3);
    PHY_fn_vPhysGroupSelect(g);
    // Bone A is 7 and bone B is 3, so the list starts 3, 7.
    PHY_fn_vPhysGroupDefineJoint(1, PHY_C_ucJointRevolute, 7, 3, nullptr);  // record 0 stays undefined
    u8 ids[16] = {};
    ASSERT_EQ(PHY_fn_ulRagdollBoneList(g, ids), 2u);
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 7);
    // Bone B, 7, is already listed, so only 9 is added and the count goes from 2 to 3.
    PHY_fn_vPhysGroupDefineJoint(2, PHY_C_ucJointSpherical, 9, 7, nullptr);
    ASSERT_EQ(PHY_fn_ulRagdollBoneList(g, ids), 3u);
    EXPECT_EQ(ids[2], 9);

    // Sixteen joints of a chain name seventeen bones: too many for the arrays.
    const u8 h = PHY_fn_ucPhysGroupCreate(16);
    PHY_fn_vPhysGroupSelect(h);
    // Joint j links bone j + 1 to bone j, so the joints together name bones 0 to 16.
    for (u8 j = 0; j < 16; ++j)
        PHY_fn_vPhysGroupDefineJoint(j, PHY_C_ucJointSpherical, u8(j + 1), j, nullptr);
    u8 many[17] = {};
    // A guard byte behind the sixteen entries the function may fill. On overflow it returns 0
    // instead of a shortened list.
    many[16] = 0xEE;
    EXPECT_EQ(PHY_fn_ulRagdollBoneList(h, many), 0u);
    EXPECT_EQ(many[16], 0xEE) << "nothing written past the sixteen";
    // Defining record 15 again replaces bones 16 and 15 with 0 and 15, so bone 16 is no longer
    // named and the list fits exactly.
    PHY_fn_vPhysGroupDefineJoint(15, PHY_C_ucJointSpherical, 0, 15, nullptr);  // closes the ring: 16 bones
    EXPECT_EQ(PHY_fn_ulRagdollBoneList(h, many), 16u);
}

TEST_F(RagdollGroups, RestThresholdFollowsTheFrameTime)
{
    PHY_st_Ragdoll* r = PHY_fn_pNewRagdoll(PHY_fn_ucPhysGroupCreate(0));
    NxActor* still = Dynamic(NxVec3(0.0f, 0.0f, 10.0f));
    NxActor* slow = Dynamic(NxVec3(5.0f, 0.0f, 10.0f));
    r->m_apActors[0] = still;
    r->m_apActors[4] = slow;
    // Half the squared speed: 0.015, between the thresholds at 1/60 s (0.01)
    // and at 1/30 s (0.02).
    slow->setLinearVelocity(NxVec3(std::sqrt(0.03f), 0.0f, 0.0f));
    // The threshold scales with the frame time kept in the record: 0.02 at 1/30 s becomes 0.01 at
    // 1/60 s.
    r->m_fFrameTime = 1.0f / 60.0f;
    // One actor above the threshold makes the whole ragdoll count as moving, yet damping is
    // decided per actor, so the still one is damped already.
    EXPECT_FALSE(PHY_fn_bRagdollAtRest(r));
    EXPECT_EQ(still->getLinearDamping(), 1.0f) << "a resting actor is damped at once";
    EXPECT_NE(slow->getLinearDamping(), 1.0f);
    r->m_fFrameTime = 1.0f / 30.0f;
    EXPECT_TRUE(PHY_fn_bRagdollAtRest(r));
    EXPECT_EQ(slow->getAngularDamping(), 1.0f);
    PHY_fn_vFreeRagdoll(r);
}

TEST_F(RagdollGroups, AnImpulseGoesToTheNearestActorWithinReachOrIsDropped)
{
    PHY_st_Ragdoll* r = PHY_fn_pNewRagdoll(0);
    NxActor* near = Dynamic(NxVec3(1.0f, 0.0f, 10.0f));
    NxActor* far = Dynamic(NxVec3(3.0f, 0.0f, 10.0f));
    // The farther actor takes the lower slot, so choosing the first filled slot instead of the
    // nearest actor would fail.
    r->m_apActors[1] = far;
    r->m_apActors[2] = near;
    r->m_stImpulse = {0.0f, 0.0f, 5.0f};

    r->m_stImpulsePoint = {20000.0f, 0.0f, 10.0f};  // beyond a squared distance of 1e8
    r->m_ucFlags = PHY_C_ucRagdollImpulsePending;
    PHY_fn_vApplyRagdollImpulse(r);
    // The flag is cleared even though the impulse was dropped, so a later call does not try it
    // again.
    EXPECT_EQ(r->m_ucFlags, 0);
    EXPECT_EQ(near->getLinearVelocity().z, 0.0f);
    EXPECT_EQ(far->getLinearVelocity().z, 0.0f);

    // The squared distances are now 1 to the near actor and 9 to the far one, both well within
    // reach.
    r->m_stImpulsePoint = {0.0f, 0.0f, 10.0f};
    r->m_ucFlags = PHY_C_ucRagdollImpulsePending;
    PHY_fn_vApplyRagdollImpulse(r);
    EXPECT_EQ(r->m_ucFlags, 0);
    EXPECT_GT(near->getLinearVelocity().z, 0.0f);
    EXPECT_EQ(far->getLinearVelocity().z, 0.0f);

    // Nothing happens without the pending flag.
    PHY_fn_vApplyRagdollImpulse(r);
    EXPECT_EQ(far->getLinearVelocity().z, 0.0f);
    PHY_fn_vFreeRagdoll(r);
}

TEST(RagdollFollow, TheTurnIsSkippedForARowWithoutHorizontalPart)
{
    struct Case {
        const char* name;
        MTH_st_Vector3 object, bone;
        bool turns;
        f32 rate;
    };
    // Only x and y count. In the first row both horizontal parts point along y, so the rate is 0
    // despite the bone's z of 0.5. A purely vertical row has no horizontal direction to compare,
    // so the function returns false.
    const Case cases[] = {
        {"aligned", {0.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.5f}, true, 0.0f},
        {"bone a quarter turn right", {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true, 1.0f},
        {"vertical bone row", {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, false, 0.0f},
        {"vertical object row", {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, false, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        f32 rate = 0.0f;
        EXPECT_EQ(PHY_fn_bFollowTurnRate(&k.object, &k.bone, &rate), k.turns);
        EXPECT_FALSE(std::isnan(rate));
        EXPECT_NEAR(rate, k.rate, 1e-6f);
    }
}

// ---- what the AI conditions read

TEST(PhysicsConditionAnswers, TriggersSleepAndContactsOfTheComponent)
{
    PHY_st_Component c{};
    c.m_ucKind = PHY_C_ucFullComponent;
    GAO_st_GameObject o{};
    o.m_pstDynamics = &c;
    // The dynamics pointer is already set here; the reader also needs the identity flag before it
    // uses it.
    EXPECT_FALSE(PHY_fn_bContactReported(&o)) << "without the dynamics flag";
    o.m_ulIdentityFlags = GAO_C_ulDynamics;

    // Cells name objects on the engine's allocator.
    auto* other = static_cast<GAO_st_GameObject*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_GameObject)));
    PHY_st_TriggerEntry e{};
    e.m_ulObject = Trov::PointerToCell(other);
    e.m_ucStatus = 4;
    e.m_ucOtherZone = 6;
    PHY_st_GrowList triggers{&e, 1, 1};
    // The list only borrows the entry on the stack.
    c.m_stInstances.m_pstTriggers = &triggers;
    std::vector<AI_st_TriggerView> seen;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the vector
    // reaches it through the void pointer.
    EXPECT_TRUE(PHY_fn_bVisitTriggers(
        &o, [](void* d, const AI_st_TriggerView* v) { static_cast<std::vector<AI_st_TriggerView>*>(d)->push_back(*v); },
        &seen));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].m_pstOther, other);
    // Freed only after the pointer was compared. The checks below read values copied into the
    // view.
    ENG_fn_vAlignedFree16(other);
    EXPECT_EQ(seen[0].m_ucStatus, 4);
    EXPECT_EQ(seen[0].m_ucOtherZone, 6);

    PHY_st_GrowList contacts{nullptr, 0, 0};
    c.m_stInstances.m_stContacts.m_pstListA = &contacts;
    EXPECT_FALSE(PHY_fn_bContactReported(&o));
    // The list still has no data behind it, so the answer must come from the count alone.
    contacts.m_ulCount = 1;
    EXPECT_TRUE(PHY_fn_bContactReported(&o));

    c.m_ucKind = PHY_C_ucLightBlock;
    // The trigger entry is still attached, so only the component's kind can make this false.
    EXPECT_FALSE(PHY_fn_bVisitTriggers(&o, [](void*, const AI_st_TriggerView*) {}, nullptr)) << "a light block";
}

TEST(PhysicsConditionAnswers, NavigationEventsAreTakenFromTheSharedGraphAndTheLogEmptied)
{
    NAV_st_NavGraph g{};
    NAV_st_NavShape own{};
    own.m_uwFlags = NAV_C_uwShapeOwnGraph;
    own.m_pGraph = &g;
    NAV_st_NavShape sub{};
    sub.m_uwFlags = NAV_C_uwShapeSubShape;
    // A sub-shape's graph field points to another shape, not to a graph. The reader must go from
    // the object to sub, then to own, and only then reach g.
    sub.m_pGraph = &own;
    GAO_st_ExtendedBlock x{};
    x.m_pstOwnNavShape = &sub;
    GAO_st_GameObject o{};
    o.m_ulIdentityFlags = GAO_C_ulExtended;
    o.m_pstExtended = &x;

    NAV_st_GraphEvent events[2] = {{NAV_C_ulEventEntered, &o, 0}, {NAV_C_ulEventLeft, &o, 0x800}};
    g.m_stEvents.m_pData = events;
    g.m_stEvents.m_ulCapacity = g.m_stEvents.m_ulCount = 2;
    std::vector<u32> seen;
    EXPECT_TRUE(NAV_fn_bTakeGraphEvents(
        &o, [](void* d, const AI_st_NavEventView* v) { static_cast<std::vector<u32>*>(d)->push_back(v->m_ulEvent); },
        &seen));
    EXPECT_EQ(seen, (std::vector<u32>{NAV_C_ulEventEntered, NAV_C_ulEventLeft}));
    // The graph started zeroed, so the call itself turned the log switch on.
    EXPECT_EQ(g.m_ucLogSwitch, 1);
    EXPECT_EQ(g.m_stEvents.m_ulCount, 0u);
    // Drops the pointer to the local events array before that array goes out of scope.
    g.m_stEvents = ENG_st_Array{};

    x.m_pstOwnNavShape = nullptr;
    EXPECT_FALSE(NAV_fn_bTakeGraphEvents(&o, [](void*, const AI_st_NavEventView*) {}, nullptr));
}
