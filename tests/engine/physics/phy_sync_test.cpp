// The frame's physics steps and the synchronisation of objects and bodies
// around them: timing, the command queue's window, the layers taken part,
// poses pushed and written back, and the order of the fetch.
#include "tests/engine/physics/phy_component_fixture.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_frame_work.h"
#include "engine/physics/phy_sync.h"
#include "engine/world/gao_object.h"

#include <string>

namespace {

// Runs the frame's physics steps on a live scene and checks what passes between objects and
// bodies. The update pushes object changes to the bodies, the simulate step starts holding
// commands back, the run starts the simulation, and the fetch ends it, replays the held commands
// and writes poses back to the objects. Tests either call Frame for all four in that order or stop
// between them to look at the queue. Falling supplies an active object with one body whose
// settings are already applied.
class SyncTest : public PhysicsComponentTest {
protected:
    void TearDown() override
    {
        // The substep count outlives a test, so it is put back to the 3 that the timing tests
        // expect.
        PHY_fn_vSetSubstepCount(3);
        PhysicsComponentTest::TearDown();
    }
    // A placed object with one moving free body at its position, its
    // settings applied.
    GAO_st_GameObject* Falling(f32 z, u8 ucFlags = 0x12)
    {
        GAO_st_GameObject* o = Object(0, 0, z);
        o->m_ucActivityFlags |= GAO_C_ucActive;
        PHY_st_Description* d = Description({{1, 0, 0}});
        // Set before the instances are made from the description. With the default 0x12 the body
        // moves its object; later tests pass 0x92 for a body that never does and 0x02 for one that
        // follows the object.
        d->m_pstConfigurations[0].m_pstBodies[0].m_ucFlags = ucFlags;
        PHY_st_Component* p = Attach(o, d);
        PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, o);
        // Making the instances leaves settings in the queue. Replaying them now keeps them out of
        // the command counts that tests take later.
        Defer(false);
        PHY_fn_vReplayCommands();
        return o;
    }
    // Valid only while instances exist: the body array is null after a release has been replayed.
    static PHY_st_BodyRecord* BodyOf(GAO_st_GameObject* o) { return o->m_pstDynamics->m_stInstances.m_ppBodies[0]; }
    // One frame of the four steps.
    void Frame(WOR_st_World* w, f32 dt)
    {
        PHY_fn_vUpdateObjects(w);
        PHY_fn_vStepSimulate(dt);
        PHY_fn_vRunOneFrame(dt);
        PHY_fn_vFetchAfterAI(w, dt);
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (NxU32 i = 0; i < NxGetCallRecordCount(); ++i)
            out.push_back(NxGetCallRecords()[i].name);
        return out;
    }
};

TEST_F(SyncTest, TheTimingFollowsTheFrameTimeAgainstTheThreshold)
{
    struct Case {
        f32 fDt;
        f32 fStep;
        NxTimeStepMethod eMethod;
        NxU32 ulSteps;
    };
    // Fixed steps of the threshold, as many as fit and at most the substep
    // setting.
    const Case aCases[] = {{0.02f, 0.02f, NX_TIMESTEP_VARIABLE, 1},
                           {0.1f, 0.035f, NX_TIMESTEP_FIXED, 2},
                           {0.2f, 0.035f, NX_TIMESTEP_FIXED, 3}};
    for (const Case& c : aCases) {
        PHY_fn_vRunOneFrame(c.fDt);
        NxReal fStep = 0;
        NxU32 ulIter = 0;
        NxTimeStepMethod eMethod{};
        Scene()->getTiming(fStep, ulIter, eMethod);
        EXPECT_FLOAT_EQ(fStep, c.fStep);
        EXPECT_EQ(ulIter, 3u);
        EXPECT_EQ(eMethod, c.eMethod);
        EXPECT_EQ(World()->m_ucSimulating, 1);
        // A null world is accepted here: the step still ends and the simulating flag is cleared.
        PHY_fn_vFetchAfterAI(nullptr, c.fDt);
        EXPECT_EQ(World()->m_ucSimulating, 0);
        EXPECT_EQ(Scene()->getLastStepCount(), c.ulSteps) << c.fDt;
        EXPECT_FLOAT_EQ(Scene()->getLastStepSize(), c.fStep);
        EXPECT_EQ(World()->m_fFrameTime, c.fDt);
    }
}

TEST_F(SyncTest, TheSubstepSettingTakesOneToTenOnly)
{
    EXPECT_EQ(PHY_fn_ulGetSubstepCount(), 3u);
    // Values out of range are ignored, not clamped: 11 leaves the count at 3 and does not turn
    // into 10.
    for (u32 ul : {0u, 11u, 1000u})
        PHY_fn_vSetSubstepCount(ul);
    EXPECT_EQ(PHY_fn_ulGetSubstepCount(), 3u);
    PHY_fn_vSetSubstepCount(10);
    EXPECT_EQ(PHY_fn_ulGetSubstepCount(), 10u);
    PHY_fn_vSetSubstepCount(1);
    // The scene's timing is read only after a frame has been run, since running it is what passes
    // the setting on.
    PHY_fn_vRunOneFrame(0.1f);
    NxReal fStep = 0;
    NxU32 ulIter = 0;
    NxTimeStepMethod eMethod{};
    Scene()->getTiming(fStep, ulIter, eMethod);
    EXPECT_EQ(ulIter, 1u);
    // Ends the step started above, so teardown does not meet a simulation still running.
    PHY_fn_vFetchAfterAI(nullptr, 0.1f);
}

TEST_F(SyncTest, CommandsAreDeferredFromSimulateUntilTheFetch)
{
    GAO_st_GameObject* o = Falling(5);
    WOR_st_World* w = WorldWith({o});
    NxActor* a = BodyOf(o)->m_pActor;
    PHY_fn_vStepSimulate(0.02f);
    EXPECT_EQ(Queue()->m_ucDeferred, 1);
    EXPECT_EQ(Queue()->m_ucSaved, 0);
    PHY_fn_vRunOneFrame(0.02f);
    // Called between run and fetch, so the new mass waits in the queue and the actor keeps its old
    // one until the fetch replays it.
    PHY_fn_vSetBodyMass(o->m_pstDynamics, 42.0f, 0);
    EXPECT_NE(a->getMass(), 42.0f);
    PHY_fn_vFetchAfterAI(w, 0.02f);
    EXPECT_EQ(Queue()->m_ucDeferred, 0);
    EXPECT_EQ(a->getMass(), 42.0f);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
}

TEST_F(SyncTest, AFreeBodyFallsAndWritesItsPoseBack)
{
    GAO_st_GameObject* o = Falling(5);
    WOR_st_World* w = WorldWith({o});
    // Ten frames make 0.2 s. The limit of 4.99 asks only for a drop of more than 0.01, so the test
    // does not depend on the exact fall.
    for (int i = 0; i < 10; ++i)
        Frame(w, 0.02f);
    const MTH_st_Vector3* p = GAO_fn_pstGetPosition(o);
    EXPECT_LT(p->z, 4.99f);
    EXPECT_NEAR(p->z, BodyOf(o)->m_pActor->getGlobalPosition().z, 1e-5f);
}

TEST_F(SyncTest, AnObjectOutsideTheActiveLayersIsLeftAlone)
{
    GAO_st_GameObject* o = Falling(5);
    WOR_st_World* w = WorldWith({o});
    // 0x2 and 0x1 share no bit, so the object is outside the world's active layers.
    o->m_ulMask = 0x2;
    w->m_ulLayerMask = 0x1;
    // Gives the update a pose to push, and deferring makes such a push show up as a queued
    // command.
    o->m_pstDynamics->m_stInstances.m_ucPoseDirty = 1;
    Defer(true);
    PHY_fn_vUpdateObjects(w);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    Defer(false);
    for (int i = 0; i < 5; ++i)
        Frame(w, 0.02f);
    EXPECT_EQ(GAO_fn_pstGetPosition(o)->z, 5.0f);
    // The flag stays raised, so the pending pose is not lost while the layer is inactive.
    EXPECT_EQ(o->m_pstDynamics->m_stInstances.m_ucPoseDirty, 1);
}

TEST_F(SyncTest, ABodyThatNeverDrivesLeavesItsObjectWhereItIs)
{
    GAO_st_GameObject* o = Falling(5, 0x92);
    WOR_st_World* w = WorldWith({o});
    for (int i = 0; i < 10; ++i)
        Frame(w, 0.02f);
    // Body and object now disagree on purpose: the body fell while the object kept its place.
    EXPECT_LT(BodyOf(o)->m_pActor->getGlobalPosition().z, 4.99f);
    EXPECT_EQ(GAO_fn_pstGetPosition(o)->z, 5.0f);
}

TEST_F(SyncTest, ASleepingBodyWritesNothingBack)
{
    GAO_st_GameObject* o = Falling(5);
    WOR_st_World* w = WorldWith({o});
    Frame(w, 0.02f);
    BodyOf(o)->m_pActor->putToSleep();
    // The body is put at 1 and the object at 3, so a write-back would be visible as a change of
    // the object's height.
    BodyOf(o)->m_pActor->setGlobalPosition(NxVec3(0, 0, 1));
    GAO_fn_pstGetPosition(o)->z = 3.0f;
    Frame(w, 0.02f);
    EXPECT_EQ(BodyOf(o)->m_ucFlags & PHY_C_ucBodySleeping, PHY_C_ucBodySleeping);
    EXPECT_EQ(GAO_fn_pstGetPosition(o)->z, 3.0f);
}

TEST_F(SyncTest, AnObjectNotPlacedSendsItsFollowingBodiesToSleep)
{
    GAO_st_GameObject* o = Falling(5, 0x02);  // follows the object
    WOR_st_World* w = WorldWith({o});
    PHY_st_BodyRecord* b = BodyOf(o);
    o->m_pstDynamics->m_stInstances.m_ucPoseDirty = 1;
    Defer(true);
    PHY_fn_vUpdateObjects(w);
    // While the object is active, a changed pose gives one command 22 and no command 40.
    ASSERT_EQ(StoredWithId(22).size(), 1u);
    EXPECT_TRUE(StoredWithId(40).empty());
    EXPECT_EQ(o->m_pstDynamics->m_stInstances.m_ucPoseDirty, 0);
    Defer(false);
    // Empties the queue, so the second half counts only its own commands.
    PHY_fn_vReplayCommands();
    o->m_ucActivityFlags &= static_cast<u8>(~GAO_C_ucActive);
    // The first update cleared the flag, so it has to be raised again; with the object inactive
    // the same change now gives command 40, aimed at the body's actor.
    o->m_pstDynamics->m_stInstances.m_ucPoseDirty = 1;
    Defer(true);
    PHY_fn_vUpdateObjects(w);
    std::vector<QueuedCommand> c = StoredWithId(40);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].aulArgs[0], Cell(b->m_pActor));
    EXPECT_TRUE(StoredWithId(22).empty());
}

TEST_F(SyncTest, ChangedActorsAreSettledByOneRayAndTheFlagCleared)
{
    GAO_st_GameObject* o = Falling(5);
    WOR_st_World* w = WorldWith({o});
    World()->m_ucActorsChanged = 1;
    NxClearCallRecords();
    PHY_fn_vUpdateObjects(w);
    EXPECT_EQ(Calls("raycastAnyShape").size(), 1u);
    EXPECT_EQ(World()->m_ucActorsChanged, 0);
    PHY_fn_vUpdateObjects(w);
    // The records were not cleared in between, so a count still at 1 means the second update cast
    // no ray.
    EXPECT_EQ(Calls("raycastAnyShape").size(), 1u);
}

TEST_F(SyncTest, TheFetchRestoresThenFetchesThenUpdatesThenReplaysThenWritesBack)
{
    GAO_st_GameObject* o = Falling(5);
    GAO_st_GameObject* pGone = Falling(8);
    WOR_st_World* w = WorldWith({o, pGone});
    PHY_fn_vStepSimulate(0.02f);
    PHY_fn_vRunOneFrame(0.02f);
    // A release waits in the queue; the free body is moved by a command that
    // the write-back must see.
    PHY_fn_vReleaseActors(pGone->m_pstDynamics);
    const MTH_st_Vector3 to{0, 0, 20};
    PHY_fn_vSetBodyPosition(o->m_pstDynamics, &to, 0);
    // Drops the calls made during setup, so the order below comes from the fetch alone.
    NxClearCallRecords();
    PHY_fn_vFetchAfterAI(w, 0.02f);
    std::vector<std::string> n = Names();
    // Gives the position of the first match, or the list's size if the name is missing. The two
    // assertions rule out a missing name before positions are compared.
    const auto at = [&n](const char* s) { return std::find(n.begin(), n.end(), s) - n.begin(); };
    ASSERT_LT(at("fetchResults"), static_cast<long>(n.size()));
    ASSERT_LT(at("releaseActor"), static_cast<long>(n.size()));
    EXPECT_LT(at("fetchResults"), at("releaseActor"));
    // The object started at 5, so it can be at 20 only if the queued move was replayed before
    // poses were written back.
    EXPECT_NEAR(GAO_fn_pstGetPosition(o)->z, 20.0f, 1e-4f);
    EXPECT_EQ(Queue()->m_ucDeferred, 0);
}

TEST_F(SyncTest, AReleasedComponentThatWantsInstancesGetsThemAtTheFetch)
{
    GAO_st_GameObject* o = Falling(5);
    WOR_st_World* w = WorldWith({o});
    PHY_fn_vReleaseActors(o->m_pstDynamics);
    PHY_fn_vReplayCommands();
    EXPECT_EQ(o->m_pstDynamics->m_stInstances.m_ppBodies, nullptr);
    Frame(w, 0.02f);
    ASSERT_NE(o->m_pstDynamics->m_stInstances.m_ppBodies, nullptr);
    // Its last settings wait for the next replay.
    EXPECT_FALSE(StoredWithId(45).empty());
}

}  // namespace

namespace {

// The sample's scene with shapes given by hand: a ground box 12 x 12 with its
// top at z = 0 and a sphere of radius 0.5 dropped from (5, 5, 5). The sphere
// falls, its object follows, and it comes to rest on the ground.
TEST_F(SyncTest, ADroppedSphereComesToRestOnTheGround)
{
    GAO_st_GameObject* pGround = Object(0, 0, 0);
    const MTH_st_Vector3 half{6, 6, 0.5f};
    // The box is 0.5 high on each side of its centre, so a centre at -0.5 puts its top at 0.
    const MTH_st_Matrix below = At(0, 0, -0.5f);
    PHY_st_ShapeRecord* pBox = PHY_fn_pCreateBoxShape(pGround, &half, nullptr, &below);
    ASSERT_NE(pBox, nullptr);
    GAO_st_GameObject* o = Object(5, 5, 5);
    o->m_ucActivityFlags |= GAO_C_ucActive;
    PHY_st_Description* d = Description({{1, 0, 0}});
    d->m_pstConfigurations[0].m_pstBodies[0].m_ucFlags = 0x12;
    PHY_st_Component* p = Attach(o, d);
    WOR_st_World* w = WorldWith({o});
    Frame(w, 0.02f);  // the fetch makes the instances
    const MTH_st_Matrix centre = At(0, 0, 0);
    // The body array is filled only by the frame above, so the sphere cannot be made any earlier.
    PHY_st_ShapeRecord* pBall = PHY_fn_pCreateSphereShape(o, 0.5f, p->m_stInstances.m_ppBodies[0], &centre);
    ASSERT_NE(pBall, nullptr);
    for (PHY_st_ShapeRecord* r : {pBox, pBall})
        PHY_fn_lSetShapeGroups(r, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    // From t = 2.0 on it rests on the ground's top.
    for (u32 ulFrame = 1; ulFrame < 150; ++ulFrame) {
        Frame(w, 0.02f);
        if (ulFrame >= 100) {
            // At rest the centre lies one radius, 0.5, above the ground's top at 0.
            EXPECT_NEAR(GAO_fn_pstGetPosition(o)->z, 0.5f, 0.02f) << "frame " << ulFrame;
        }
    }
    PHY_fn_vReleaseShapeRecord(pBall);
    // The body is reached through the box's record, so it has to be released before that record
    // is.
    PHY_fn_vReleaseBody(pBox->m_pstBody);
    PHY_fn_vReleaseShapeRecord(pBox);
}

}  // namespace
