// Instances of a component's configuration: what each body entry queues,
// masses, shapes and joint axes taken from the entries, the settings that
// wait for the next replay, switches that carry velocities, and release.
#include "tests/engine/physics/phy_component_fixture.h"

#include "engine/physics/phy_actors.h"

#include <cmath>

namespace {

// Builds configurations with Description, puts them through instantiation, switching and release,
// and reads the outcome from the stored commands, the actors, the entries and the free counts of
// the world's pools. Defer(true) keeps commands in the queue for a test to inspect, while
// Defer(false) lets them run. Tests that need live actors instantiate first, call Settle, set
// masses or velocities on the actors, and defer again before the switch, so that the queue then
// shows what the switch asked for.
class InstanceTest : public PhysicsComponentTest {
protected:
    // The actors of the instances made now take real settings: every stored
    // command runs.
    void Settle()
    {
        // Turning deferral off is not enough by itself: the last settings of an instantiation stay
        // stored even with the queue running, so the replay has to follow.
        Defer(false);
        PHY_fn_vReplayCommands();
    }
};

TEST_F(InstanceTest, ADefaultBodyEntryQueuesItsSettingsInOrder)
{
    // Each triple gives the body, shape and joint counts of one configuration; here one body and
    // nothing else.
    PHY_st_Description* d = Description({{1, 0, 0}});
    // The flags, ids and values expected below belong to an entry with 0x81, so a changed default
    // has to stop the test here.
    ASSERT_EQ(d->m_pstConfigurations[0].m_pstBodies[0].m_ucFlags, 0x81);
    GAO_st_GameObject* o = Object(1, 2, 3);
    PHY_st_Component* p = Loose(d);
    // Deferral starts before the instantiation, so the whole sequence stays readable in the queue.
    Defer(true);
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, o);
    PHY_st_BodyRecord* b = p->m_stInstances.m_ppBodies[0];
    ASSERT_TRUE(b && b->m_pActor);
    EXPECT_EQ(b->m_ucBodyIndex, 0);
    EXPECT_EQ(b->m_pstOwner, o);
    // Entry bit 7: the body never drives the object.
    EXPECT_EQ(b->m_ucFlags, 0x02);
    // Commands carry an actor as a 32-bit cell, so the expected argument is the cell and not the
    // pointer.
    const u32 a = Cell(b->m_pActor);
    std::vector<QueuedCommand> c = Stored();
    std::vector<u32> ids;
    for (const QueuedCommand& x : c)
        ids.push_back(x.ulId);
    // Positions in this list are the indices into c used below. Ids 26 and 41 come twice: the
    // first 26 (c[3]) sets four values of 100 and the second (c[9]) replaces them with 10, while
    // 41 names the gravity flag first and the kinematic flag later.
    EXPECT_EQ(ids, (std::vector<u32>{41, 37, 38, 26, 23, 48, 49, 44, 22, 26, 41, 45}));
    EXPECT_EQ(c[0].aulArgs, (std::vector<u32>{a, NX_BF_DISABLE_GRAVITY}));
    EXPECT_EQ(c[1].F(1), 0.0f);
    EXPECT_EQ(c[2].F(1), 0.0f);
    for (u32 i = 1; i <= 4; ++i)
        EXPECT_EQ(c[3].F(i), 100.0f);
    EXPECT_NEAR(c[4].F(1), 8.59e9f, 0.01e9f);
    EXPECT_NEAR(c[5].F(1), 0.1499f, 1e-4f);
    EXPECT_NEAR(c[6].F(1), 0.1499f, 1e-4f);
    EXPECT_EQ(c[7].aulArgs[1], NX_AF_DISABLE_RESPONSE);
    // The pose is the object's placement.
    EXPECT_EQ(c[8].F(10), 1.0f);
    EXPECT_EQ(c[8].F(11), 2.0f);
    EXPECT_EQ(c[8].F(12), 3.0f);
    // No shape: the body weighs 10.
    for (u32 i = 1; i <= 4; ++i)
        EXPECT_EQ(c[9].F(i), 10.0f);
    EXPECT_EQ(c[10].aulArgs, (std::vector<u32>{a, NX_BF_KINEMATIC}));
    // The last command names the body record, where the commands checked above for their first
    // word name the actor.
    EXPECT_EQ(c[11].aulArgs, (std::vector<u32>{Cell(b), 1}));
}

TEST_F(InstanceTest, TheLastStepWaitsForTheNextReplayEvenWithTheQueueRunning)
{
    PHY_st_Description* d = Description({{1, 0, 0}});
    PHY_st_BodyEntry& e = d->m_pstConfigurations[0].m_pstBodies[0];
    e.m_ucFlags = 0x12;  // moving, gravity on, free
    PHY_st_Component* p = Loose(d);
    Defer(false);
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, Object());
    // Deferral is off after the call, so the commands found next were stored in spite of a running
    // queue.
    EXPECT_EQ(Queue()->m_ucDeferred, 0);
    std::vector<u32> ids;
    for (const QueuedCommand& x : Stored())
        ids.push_back(x.ulId);
    // Only the closing steps are held back. Until the replay runs them the actor is kinematic, and
    // after it the actor moves and collides.
    EXPECT_EQ(ids, (std::vector<u32>{42, 45, 24}));
    NxActor* a = p->m_stInstances.m_ppBodies[0]->m_pActor;
    // The first settings ran at once; the actor is still kinematic.
    EXPECT_EQ(a->getMass(), 10.0f);
    EXPECT_TRUE(a->readBodyFlag(NX_BF_KINEMATIC));
    PHY_fn_vReplayCommands();
    EXPECT_FALSE(a->readBodyFlag(NX_BF_KINEMATIC));
    EXPECT_FALSE(a->readActorFlag(NX_AF_DISABLE_COLLISION));
}

TEST_F(InstanceTest, AShapeOnABodyPastTheCountGoesOnBodyZero)
{
    PHY_st_Description* d = Description({{2, 1, 0}});
    PHY_st_ShapeEntry& s = d->m_pstConfigurations[0].m_pstShapes[0];
    // With two bodies the valid indices are 0 and 1, so 200 is out of range.
    s.m_ucBody = 200;
    PHY_st_Component* p = Loose(d);
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, Object());
    // The corrected index is written back into the description's own entry, so a later use of this
    // entry reads 0.
    EXPECT_EQ(s.m_ucBody, 0);
}

TEST_F(InstanceTest, AShortJointAxisResetsAllThreeInTheJointAndTheEntry)
{
    PHY_st_Description* d = Description({{2, 0, 1}});
    PHY_st_JointEntry& e = d->m_pstConfigurations[0].m_pstJoints[0];
    e.m_ucType = 1;
    e.m_ucBodyA = 0;
    e.m_ucBodyB = 1;
    // Only axis 1 is short, with a length of 0.3. The other two have unit length, yet they are
    // replaced too, which keeps the three perpendicular.
    const f32 a1[3] = {0, 0, 0.3f}, a2[3] = {1, 0, 0}, a3[3] = {0, 1, 0};
    std::memcpy(e.m_afAxis1, a1, 12);
    std::memcpy(e.m_afAxis2, a2, 12);
    std::memcpy(e.m_afAxis3, a3, 12);
    e.m_afAnchor[0] = 2.0f;  // along axis 1
    PHY_st_Component* p = Loose(d);
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, Object(0, 0, 1));
    EXPECT_EQ((std::vector<f32>{e.m_afAxis1, e.m_afAxis1 + 3}), (std::vector<f32>{0, 0, 1}));
    EXPECT_EQ((std::vector<f32>{e.m_afAxis2, e.m_afAxis2 + 3}), (std::vector<f32>{0, 1, 0}));
    // The third axis is the cross product of the first two: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
    EXPECT_EQ((std::vector<f32>{e.m_afAxis3, e.m_afAxis3 + 3}), (std::vector<f32>{-1, 0, 0}));
    NxJoint* j = p->m_stInstances.m_ppJoints[0]->m_pJoint;
    const NxVec3 axis = j->getGlobalAxis(), anchor = j->getGlobalAnchor();
    EXPECT_NEAR(axis.z, 1.0f, 1e-5f);
    // The anchor offset is measured along the reset axis: 1 from the object plus 2 * 1 gives 3.
    // The short axis would have given 1 + 2 * 0.3 = 1.6.
    EXPECT_NEAR(anchor.z, 3.0f, 1e-4f);
}

TEST_F(InstanceTest, AnEntryTypeAboveSixMakesNoJoint)
{
    PHY_st_Description* d = Description({{2, 0, 1}});
    d->m_pstConfigurations[0].m_pstJoints[0].m_ucType = 7;
    PHY_st_Component* p = Loose(d);
    // Taken before the instantiation, so a joint record taken and not given back would show in the
    // last check.
    const u16 uwFree = World()->m_pstJointPool->m_uwFreeCount;
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, Object());
    // The table exists because the configuration has a joint entry; only its slot is null, so code
    // that walks the joints must expect null slots.
    ASSERT_NE(p->m_stInstances.m_ppJoints, nullptr);
    EXPECT_EQ(p->m_stInstances.m_ppJoints[0], nullptr);
    EXPECT_EQ(World()->m_pstJointPool->m_uwFreeCount, uwFree);
}

// Configurations whose bodies descend from those of the one before.
class SwitchTest : public InstanceTest {
protected:
    // Levels of 1, 2 and 4 bodies (and a level 0 of one body): body i of a
    // level descends from body i / 2 of the level before.
    PHY_st_Description* Tree()
    {
        PHY_st_Description* d = Description({{1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}});
        for (u32 c = 0; c < 4; ++c)
            for (u32 i = 0; i < d->m_pstConfigurations[c].m_ucBodyCount; ++i) {
                PHY_st_BodyEntry& e = d->m_pstConfigurations[c].m_pstBodies[i];
                e.m_ucFlags = 0x12;
                e.m_ucPrevious = static_cast<u8>(i / 2);
            }
        return d;
    }
    // Word 0 of a velocity command is the actor's cell, so the vector starts at word 1.
    static NxVec3 Vector(const QueuedCommand& c) { return {c.F(1), c.F(2), c.F(3)}; }
};

TEST_F(SwitchTest, AFinerConfigurationTakesItsAncestorsVelocities)
{
    PHY_st_Description* d = Tree();
    PHY_st_Component* p = Loose(d);
    GAO_st_GameObject* o = Object();
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 1, o);
    // The actor is kinematic until the replay, so the velocities are given to it only afterwards.
    Settle();
    NxActor* a = p->m_stInstances.m_ppBodies[0]->m_pActor;
    a->setLinearVelocity(NxVec3(1, 2, 3));
    a->setAngularVelocity(NxVec3(0, 0, 4));
    Defer(true);
    // The switch skips level 2, so ancestry is followed through two levels: body 3 descends from
    // body 1 of level 2, and that from body 0 of level 1. All four bodies therefore inherit from
    // the same actor.
    PHY_fn_vSwitchConfiguration(&p->m_stInstances, d, 3, o);
    EXPECT_EQ(p->m_stInstances.m_ucConfiguration, 3);
    std::vector<QueuedCommand> lin = StoredWithId(50), ang = StoredWithId(51);
    ASSERT_EQ(lin.size(), 4u);
    ASSERT_EQ(ang.size(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(lin[i].aulArgs[0], Cell(p->m_stInstances.m_ppBodies[i]->m_pActor));
        EXPECT_EQ(Vector(lin[i]).y, 2.0f);
        EXPECT_EQ(Vector(ang[i]).z, 4.0f);
    }
}

TEST_F(SwitchTest, ACoarserConfigurationTakesTheMassWeightedMean)
{
    PHY_st_Description* d = Tree();
    PHY_st_Component* p = Loose(d);
    GAO_st_GameObject* o = Object();
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 2, o);
    Settle();
    NxActor* a = p->m_stInstances.m_ppBodies[0]->m_pActor;
    NxActor* b = p->m_stInstances.m_ppBodies[1]->m_pActor;
    // Unequal masses tell the weighted mean from the plain one: (1 * 2 + 3 * 6) / (1 + 3) = 5,
    // where the plain mean would be 4.
    a->setMass(1);
    b->setMass(3);
    a->setLinearVelocity(NxVec3(2, 0, 0));
    b->setLinearVelocity(NxVec3(6, 0, 0));
    Defer(true);
    PHY_fn_vSwitchConfiguration(&p->m_stInstances, d, 1, o);
    std::vector<QueuedCommand> lin = StoredWithId(50);
    ASSERT_EQ(lin.size(), 1u);
    EXPECT_NEAR(Vector(lin[0]).x, 5.0f, 1e-5f);
    // The old bodies' actors go with the old instances.
    EXPECT_EQ(StoredWithId(18).size(), 2u);
}

TEST_F(SwitchTest, SwitchingToTheCurrentConfigurationDoesNothing)
{
    PHY_st_Description* d = Tree();
    PHY_st_Component* p = Loose(d);
    GAO_st_GameObject* o = Object();
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 2, o);
    Settle();
    PHY_st_BodyRecord** pp = p->m_stInstances.m_ppBodies;
    const u16 uwFree = World()->m_pstBodyPool->m_uwFreeCount;
    Defer(true);
    PHY_fn_vSwitchConfiguration(&p->m_stInstances, d, 2, o);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    // An unchanged table pointer is checked along with the free count, because releasing the
    // bodies and taking as many again would leave the count the same.
    EXPECT_EQ(p->m_stInstances.m_ppBodies, pp);
    EXPECT_EQ(World()->m_pstBodyPool->m_uwFreeCount, uwFree);
}

TEST_F(SwitchTest, ADownwardSwitchOfTwoHundredBodiesStaysInItsTables)
{
    PHY_st_Description* d = Description({{200, 0, 0}, {200, 0, 0}});
    for (u32 c = 0; c < 2; ++c)
        for (u32 i = 0; i < 200; ++i) {
            d->m_pstConfigurations[c].m_pstBodies[i].m_ucFlags = 0x12;
            // The mask sends bodies 128 to 199 to ancestors 0 to 71, which thus have two
            // descendants each, while 72 to 127 have one. No entry names ancestors 128 to 199, and
            // the test still expects velocity commands for all 200.
            d->m_pstConfigurations[c].m_pstBodies[i].m_ucPrevious = static_cast<u8>(i & 0x7F);
        }
    PHY_st_Component* p = Loose(d);
    GAO_st_GameObject* o = Object();
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 1, o);
    Settle();
    Defer(true);
    PHY_fn_vSwitchConfiguration(&p->m_stInstances, d, 0, o);
    EXPECT_EQ(p->m_stInstances.m_ucConfiguration, 0);
    // Every body of the coarser level receives mass and gets its velocities.
    EXPECT_EQ(StoredWithId(50).size(), 200u);
    EXPECT_EQ(StoredWithId(51).size(), 200u);
}

TEST_F(InstanceTest, ReleaseReturnsEveryRecordAndResetsTheInstances)
{
    PHY_st_Description* d = Description({{2, 0, 1}});
    d->m_pstConfigurations[0].m_pstJoints[0].m_ucType = 1;
    d->m_pstConfigurations[0].m_pstJoints[0].m_ucBodyB = 1;
    PHY_st_Component* p = Loose(d);
    PHY_st_World* w = World();
    const u16 uwBodies = w->m_pstBodyPool->m_uwFreeCount, uwJoints = w->m_pstJointPool->m_uwFreeCount;
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, Object());
    // Shows that the records really came from these pools; without it, equal counts after the
    // release would prove nothing.
    EXPECT_EQ(w->m_pstBodyPool->m_uwFreeCount, uwBodies - 2);
    EXPECT_EQ(w->m_pstJointPool->m_uwFreeCount, uwJoints - 1);
    // This and the rebuild flag are set to the opposite of what the release must leave, so the
    // checks below cannot pass on values that were already there.
    p->m_stInstances.m_ucPoseDirty = 0;
    p->m_ucFlags |= PHY_C_ucRebuildJoints;
    PHY_fn_vReleaseActors(p);
    EXPECT_EQ(w->m_pstBodyPool->m_uwFreeCount, uwBodies);
    EXPECT_EQ(w->m_pstJointPool->m_uwFreeCount, uwJoints);
    EXPECT_EQ(p->m_stInstances.m_ppBodies, nullptr);
    EXPECT_EQ(p->m_stInstances.m_ppJoints, nullptr);
    EXPECT_EQ(p->m_stInstances.m_ucPoseDirty, 1);
    EXPECT_EQ(p->m_ucFlags & PHY_C_ucRebuildJoints, 0);
    // The component is made again at the next need.
    EXPECT_EQ(p->m_ucFlags & PHY_C_ucInstantiate, PHY_C_ucInstantiate);
}

}  // namespace
