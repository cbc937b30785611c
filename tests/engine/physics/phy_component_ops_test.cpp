// Operations on a component's instances: the guard, the mass-weighted walk,
// the commands the setters queue and the readers of shapes.
#include "tests/engine/physics/phy_component_fixture.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"

namespace {

// Builds physics components in memory and checks the operations that act on their bodies, shapes,
// joints and linked controller. Bodies makes a component from a one-configuration description,
// instantiates it and replays the queue, so that a test starts with live actors and nothing
// pending. A test then turns deferral on to read the commands a setter would send, or leaves it
// off to see their effect on the actors at once. Actors are reached through the component's
// instances, while settings such as the bone flag are read from its description.
class OpsTest : public PhysicsComponentTest {
protected:
    // A component with n moving bodies, its settings applied.
    PHY_st_Component* Bodies(u8 n, u8 ucFlags = 0x12)
    {
        // The counts are bodies, shapes and joints. The single joint names body 1 as its second
        // body, so n has to be at least 2.
        PHY_st_Description* d = Description({{n, 0, 1}});
        for (u32 i = 0; i < n; ++i)
            d->m_pstConfigurations[0].m_pstBodies[i].m_ucFlags = ucFlags;
        d->m_pstConfigurations[0].m_pstJoints[0].m_ucType = 1;
        d->m_pstConfigurations[0].m_pstJoints[0].m_ucBodyB = 1;
        PHY_st_Component* p = Loose(d);
        PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, Object(0, 0, 10));
        // Deferral goes off before the replay, so the stored commands run now and later ones run
        // inside their own calls.
        Defer(false);
        PHY_fn_vReplayCommands();
        return p;
    }
    // Looks the actor up at each call, so a test that swaps a body record gets the actor of the
    // new one.
    NxActor* ActorOf(PHY_st_Component* p, u32 i) { return p->m_stInstances.m_ppBodies[i]->m_pActor; }
};

TEST_F(OpsTest, EveryOperationLeavesTheSceneAloneWithoutDescriptionOrPastTheCount)
{
    PHY_st_Component* pBare = Loose(nullptr);
    PHY_st_Component* pThree = Bodies(3);
    struct Target {
        PHY_st_Component* p;
        u8 n;
    };
    // Covers both ways an index can fail: a component with no description, where even 0 is out of
    // range, and one with three bodies, where 3 is the first index past the end.
    const Target aTargets[] = {{pBare, 0}, {pThree, 3}};
    for (const Target& t : aTargets) {
        // With deferral on, a command that slipped past the guard would stay in the queue and show
        // up in its count.
        Defer(true);
        const u32 ulRecords = NxGetCallRecordCount();
        const MTH_st_Vector3 v{1, 2, 3};
        // The nines make it visible that a failing getter writes zeros instead of leaving the
        // output as it was.
        MTH_st_Vector3 out{9, 9, 9};
        MTH_st_Matrix m{};
        PHY_fn_vSetBodyPosition(t.p, &v, t.n);
        PHY_fn_vSetBodyVelocity(t.p, &v, t.n);
        PHY_fn_vSetBodyAngularVelocity(t.p, &v, t.n);
        PHY_fn_vAddBodyForce(t.p, &v, t.n);
        PHY_fn_vAddBodyTorque(t.p, &v, t.n);
        PHY_fn_vSetBodyMass(t.p, 5, t.n);
        PHY_fn_vSetBodyLinearDamping(t.p, 5, t.n);
        PHY_fn_vSetBodyAngularDamping(t.p, 5, t.n);
        PHY_fn_vSetBodyAwake(t.p, true, t.n);
        PHY_fn_vSetBodyMassOffset(t.p, &v, t.n);
        PHY_fn_vSetShapeMaterial(t.p, t.n, 1);
        PHY_fn_lSetJointGlobalAxis(t.p, &v, t.n);
        PHY_fn_lSetJointGlobalAnchor(t.p, &v, t.n);
        PHY_fn_lDetachBody(t.p, nullptr, t.n, false);
        EXPECT_EQ(Queue()->m_ulCount, 0u);
        EXPECT_EQ(PHY_fn_lGetBody(t.p, t.n), nullptr);
        EXPECT_FALSE(PHY_fn_bGetBodyPosition(t.p, &out, t.n));
        EXPECT_EQ(out.x + out.y + out.z, 0.0f);
        out = {9, 9, 9};
        EXPECT_EQ(PHY_fn_lGetBodyVelocity(t.p, &out, t.n), 0);
        EXPECT_EQ(out.x + out.y + out.z, 0.0f);
        PHY_fn_vGetBodyOrientation(t.p, &m, t.n);
        // The matrix starts as all zeros, so a diagonal sum of 4 means that the failing call wrote
        // ones there, as in an identity matrix.
        EXPECT_EQ(m.m[0][0] + m.m[1][1] + m.m[2][2] + m.m[3][3], 4.0f);
        EXPECT_EQ(PHY_fn_fGetBodyMass(t.p, t.n), 0.0f);
        EXPECT_EQ(PHY_fn_lIsBodyAwake(t.p, t.n), 0);
        EXPECT_EQ(PHY_fn_lGetShape(t.p, t.n), nullptr);
        // A missing shape gives 255 as its type and, below, 0xFFFF as its material code, because 0
        // could be a real value.
        EXPECT_EQ(PHY_fn_lGetShapeType(t.p, t.n), 255);
        EXPECT_FALSE(PHY_fn_bGetShapeMatrix(t.p, &m, t.n));
        EXPECT_FALSE(PHY_fn_bGetBoxSize(t.p, &out, t.n));
        EXPECT_EQ(PHY_fn_lGetShapeMaterialCode(t.p, 0, t.n, 0), 0xFFFF);
        // Both targets use index 1 here, as the larger component has one joint and index 1 is
        // already past it.
        EXPECT_EQ(PHY_fn_fGetJointBreakForce(t.p, 1), 0.0f);
        EXPECT_FALSE(PHY_fn_bGetJointInfo(t.p, t.n, &out));
        // The count of runtime calls is unchanged, so neither the setters nor the getters touched
        // the scene.
        EXPECT_EQ(NxGetCallRecordCount(), ulRecords);
    }
    // Whole-component operations on the bare component queue nothing.
    const MTH_st_Vector3 v{1, 2, 3};
    PHY_fn_vSetBodiesVelocity(pBare, &v);
    PHY_fn_vSetTotalMass(30, pBare);
    PHY_fn_vSetBodiesKinematic(pBare);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    // A component without a description counts as fixed, and its mean mass is 0 although there are
    // no bodies to average.
    EXPECT_TRUE(PHY_fn_bHasFixedBody(pBare));
    EXPECT_EQ(PHY_fn_ucGetBodyCount(pBare), 0);
    EXPECT_EQ(PHY_fn_fMeanMass(pBare, nullptr), 0.0f);
}

TEST_F(OpsTest, ABodyOnThePlacementGivesItsOwnVelocityNotAMean)
{
    PHY_st_Component* p = Bodies(2);
    // Body 0 follows a bone, body 1 the placement: body 1 ends the walk.
    p->m_pstDescription->m_pstConfigurations[0].m_pstBodies[0].m_ucFlags |= 1 << 2;
    // A mean over both bodies would have some x from body 0. The expected result is exactly body
    // 1's velocity, so what was gathered before it is dropped.
    ActorOf(p, 0)->setLinearVelocity(NxVec3(10, 0, 0));
    ActorOf(p, 1)->setLinearVelocity(NxVec3(0, 3, 0));
    MTH_st_Vector3 v;
    PHY_fn_pstGetVelocity(p, &v, nullptr);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 3.0f);
    // Both on bones: the mass-weighted mean.
    p->m_pstDescription->m_pstConfigurations[0].m_pstBodies[1].m_ucFlags |= 1 << 2;
    // With masses 1 and 4 the mean is x = 10 x 1 / 5 = 2 and y = 3 x 4 / 5 = 2.4. The mean mass is
    // a plain average, (1 + 4) / 2 = 2.5.
    ActorOf(p, 0)->setMass(1);
    ActorOf(p, 1)->setMass(4);
    PHY_fn_pstGetVelocity(p, &v, nullptr);
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    EXPECT_NEAR(v.y, 2.4f, 1e-5f);
    EXPECT_NEAR(PHY_fn_fMeanMass(p, nullptr), 2.5f, 1e-5f);
}

TEST_F(OpsTest, ATotalMassIsSharedEquallyWithThatInertia)
{
    PHY_st_Component* p = Bodies(3);
    Defer(true);
    PHY_fn_vSetTotalMass(30, p);
    std::vector<QueuedCommand> c = StoredWithId(26);
    ASSERT_EQ(c.size(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(c[i].aulArgs[0], Cell(ActorOf(p, i)));
        // Each body gets 30 / 3 = 10 as its mass, and the same 10 in the three inertia values that
        // follow it.
        EXPECT_EQ((std::vector<f32>{c[i].F(1), c[i].F(2), c[i].F(3), c[i].F(4)}), (std::vector<f32>{10, 10, 10, 10}));
    }
}

TEST_F(OpsTest, SettingTheBodiesVelocitySkipsFixedBodiesButMovesALinkedController)
{
    PHY_st_Component* p = Bodies(3);
    // Body 1 kinematic, body 2 replaced by a static actor.
    ActorOf(p, 1)->raiseBodyFlag(NX_BF_KINEMATIC);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1, 1, 1);
    const MTH_st_Matrix m = At(0, 0, 0);
    // An actor made from a shape alone has no dynamic body, which is what makes it static.
    PHY_st_BodyRecord* pStatic = PHY_fn_pCreateBodyFromShape(World(), &box, &m);
    PHY_st_BodyRecord* pSaved = p->m_stInstances.m_ppBodies[2];
    p->m_stInstances.m_ppBodies[2] = pStatic;
    auto pController = MakeLow<PHY_st_Controller>();
    // The velocity call must clear the 0x70 bits and keep the rest: 0x72 becomes 0x02.
    pController->m_ulFlags = 0x2 | 0x70;
    p->m_stInstances.m_pstController = pController.get();
    Defer(true);
    const MTH_st_Vector3 v{0, 0, 7};
    PHY_fn_vSetBodiesVelocity(p, &v);
    std::vector<QueuedCommand> c = StoredWithId(50);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].aulArgs[0], Cell(ActorOf(p, 0)));
    // The controller is written directly, so it already has its velocity while the body's command
    // still waits in the queue.
    EXPECT_EQ(pController->m_stVelocity.z, 7.0f);
    EXPECT_EQ(pController->m_ulFlags, 0x2u);
    // The controller belongs to this test and the static body is released here, so both must leave
    // the component before the fixture frees it. The saved record goes back in their place.
    p->m_stInstances.m_pstController = nullptr;
    p->m_stInstances.m_ppBodies[2] = pSaved;
    PHY_fn_vReleaseBody(pStatic);
}

TEST_F(OpsTest, AZoneListMaterialCodeColumnPastSevenReadsSeven)
{
    PHY_st_Component* p = Loose(Description({{0, 1, 0}}));
    GAO_st_GameObject* o = Object();
    COL_st_Zone z;
    COL_fn_vResetZone(&z);
    // Code i is 100 + i, so a result shows which column was read.
    for (u16 i = 0; i < 8; ++i)
        z.m_stTail.m_auwCodes[i] = static_cast<u16>(100 + i);
    void* apZones[1] = {&z};
    COL_st_ZoneList list{1, 1, nullptr, apZones};
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneList);
    o->m_pstExtended->m_pstZoneList = &list;
    PHY_fn_vInstantiateConfiguration(p->m_pstDescription, &p->m_stInstances, 0, o);
    const MTH_st_Matrix m = At(0, 0, 0);
    PHY_st_ShapeRecord* r = PHY_fn_pCreateSphereShape(o, 1.0f, nullptr, &m);
    // This index ties the shape to entry 0 of the zone list. The material lookup and the search by
    // zone both depend on it.
    r->m_ucZoneListIndex = 0;
    p->m_stInstances.m_ppShapes[0] = r;
    // The second argument is the column. Column 12 is held to 7, the last of the eight codes, and
    // reads 107; column 3 is in range and reads 103.
    EXPECT_EQ(PHY_fn_lGetShapeMaterialCode(p, 12, 0, 0), 107);
    EXPECT_EQ(PHY_fn_lGetShapeMaterialCode(p, 3, 0, 0), 103);
    EXPECT_EQ(PHY_fn_lGetShapeType(p, 0), NX_SHAPE_SPHERE);
    EXPECT_EQ(PHY_fn_fGetShapeRadius(p, 0), 1.0f);
    EXPECT_EQ(PHY_fn_pFindShapeByZone(p, 0), r);
    EXPECT_EQ(PHY_fn_pFindShapeByZone(p, 1), nullptr);
    // The list lives on this test's stack, so the object must let go of it before the test
    // returns.
    o->m_pstExtended->m_pstZoneList = nullptr;
}

TEST_F(OpsTest, ContactModeThreeQueuesGroupTwoForEveryBodyAndKeepsListA)
{
    PHY_st_Component* p = Bodies(2);
    PHY_st_Instances& s = p->m_stInstances;
    Defer(true);
    PHY_fn_vSetContactMode(&s.m_stContacts, 3, s.m_ppBodies, 2);
    std::vector<QueuedCommand> c = StoredWithId(47);
    // Nothing is replayed in this test, so stored commands add up: two now, still two after the
    // repeated mode, and more once the lists are cleared.
    ASSERT_EQ(c.size(), 2u);
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(c[i].aulArgs, (std::vector<u32>{Cell(ActorOf(p, i)), 2}));
    EXPECT_NE(s.m_stContacts.m_pstListA, nullptr);
    EXPECT_EQ(s.m_stContacts.m_pstListB, nullptr);
    // The same mode again changes nothing; clearing goes back to group 1.
    PHY_fn_vSetContactMode(&s.m_stContacts, 3, s.m_ppBodies, 2);
    EXPECT_EQ(StoredWithId(47).size(), 2u);
    PHY_fn_vClearContactLists(&s, p->m_pstDescription, &s.m_stContacts);
    EXPECT_EQ(s.m_stContacts.m_pstListA, nullptr);
    EXPECT_EQ(s.m_stContacts.m_ucMode, 0);
    EXPECT_EQ(StoredWithId(47).back().aulArgs[1], 1u);
}

TEST_F(OpsTest, DetachingABodyReleasesItsJointsAndFreezesIt)
{
    PHY_st_Component* p = Bodies(2);
    PHY_st_JointRecord* r = p->m_stInstances.m_ppJoints[0];
    // Detaching has to find a live joint, or the released flag checked below would prove nothing.
    ASSERT_TRUE(PHY_fn_bJointIsLive(r));
    MTH_st_Vector3 info;
    EXPECT_TRUE(PHY_fn_bGetJointInfo(p, 0, &info));
    // The values come from the joint that Bodies described: x is its type, 1, and z is its second
    // body, 1.
    EXPECT_EQ(info.x, 1.0f);
    EXPECT_EQ(info.z, 1.0f);
    // Body 1 is one end of joint 0, so detaching it also releases that joint. Deferral is off
    // after Bodies, so the kinematic flag can be read straight away.
    EXPECT_EQ(PHY_fn_lDetachBody(p, nullptr, 1, false), 1);
    EXPECT_EQ(r->m_ucReleased, 1);
    EXPECT_TRUE(ActorOf(p, 1)->readBodyFlag(NX_BF_KINEMATIC));
    EXPECT_EQ(p->m_stInstances.m_ppBodies[1]->m_ucFlags & PHY_C_ucBodyNeverDrives, PHY_C_ucBodyNeverDrives);
}

}  // namespace
