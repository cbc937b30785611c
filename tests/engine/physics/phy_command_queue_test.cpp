// The command queue: at once or stored, the replay, growth, the executor's
// guards and the commands that name objects gone before the replay.
#include "phy_fixture.h"

#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_world.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_world.h"

// Feeds the physics command queue raw words and checks what reaches the runtime's actors, shapes
// and controllers. A command is an id followed by its argument words, with objects passed as
// 32-bit addresses and floats as their bits. With the deferred flag clear, a command runs inside
// the call that adds it; with the flag set, its words wait until PHY_fn_vReplayCommands walks them
// front to back. The walk finds the next command by word count alone, so several tests end with a
// plain damping command, 37, to show that it is still in step.
class QueueTest : public PhysicsWorldTest {
protected:
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        Start();
        m_pActor = Dynamic(NxVec3(0, 0, 10));
        ASSERT_NE(m_pActor, nullptr);
    }
    // A shape record for a shape, from the world's pool.
    PHY_st_ShapeRecord* Record(NxShape* s)
    {
        auto* r = static_cast<PHY_st_ShapeRecord*>(PHY_fn_pTakeRecord(World()->m_pstShapePool));
        // A record can come back from the pool after an earlier use, as a later test relies on, so
        // it is cleared before its one field is set.
        std::memset(r, 0, sizeof *r);
        r->m_pShape = s;
        return r;
    }
    // Wraps an actor in a body record, for the commands that name bodies by record and not by
    // actor.
    PHY_st_BodyRecord* Body(NxActor* a)
    {
        auto* r = static_cast<PHY_st_BodyRecord*>(PHY_fn_pTakeRecord(World()->m_pstBodyPool));
        std::memset(r, 0, sizeof *r);
        r->m_pActor = a;
        return r;
    }
    NxActor* m_pActor = nullptr;
};

TEST_F(QueueTest, NotDeferredRunsInsideTheCall)
{
    // The result is the number of argument words without the id: one actor address and three
    // floats make 4.
    EXPECT_EQ(Add(50, {Cell(m_pActor), Bits(1), Bits(2), Bits(3)}), 4);
    EXPECT_FLOAT_EQ(m_pActor->getLinearVelocity().y, 2.0f);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
}

TEST_F(QueueTest, DeferredCommandsReplayInOrder)
{
    Queue()->m_ucDeferred = 1;
    EXPECT_EQ(Add(37, {Cell(m_pActor), Bits(0.25f)}), 2);
    EXPECT_EQ(Add(37, {Cell(m_pActor), Bits(0.75f)}), 2);
    EXPECT_FLOAT_EQ(m_pActor->getLinearDamping(), 0.0f) << "nothing before the replay";
    // Each command takes its id plus two arguments, so two of them fill 3 + 3 = 6 words.
    EXPECT_EQ(Queue()->m_ulCount, 6u);
    EXPECT_EQ(PHY_fn_vReplayCommands(), 1);
    EXPECT_FLOAT_EQ(m_pActor->getLinearDamping(), 0.75f) << "the later one wins";
    EXPECT_EQ(Queue()->m_ulReplayed, 2u);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    // An empty queue still replays with result 1, and the replay counter starts again from zero
    // instead of keeping the last total of 2.
    EXPECT_EQ(PHY_fn_vReplayCommands(), 1) << "an empty replay";
    EXPECT_EQ(Queue()->m_ulReplayed, 0u);
}

TEST_F(QueueTest, UnknownIdsConsumeOneWord)
{
    Queue()->m_ucDeferred = 1;
    // 62 takes the next word as its argument; 37 then runs as usual.
    Add(62, {37});
    // The stored words are 62, 37, 37, actor, damping. If 62 took no argument, the first 37 would
    // be read as a command and the second 37 as its actor.
    Add(37, {Cell(m_pActor), Bits(0.5f)});
    EXPECT_EQ(Queue()->m_ulCount, 5u);
    PHY_fn_vReplayCommands();
    EXPECT_EQ(Queue()->m_ulReplayed, 2u);
    EXPECT_FLOAT_EQ(m_pActor->getLinearDamping(), 0.5f);
    // The null argument pointer shows that an unknown id reports one word without reading it.
    EXPECT_EQ(PHY_fn_lExecuteCommand(200, nullptr), 1);
    EXPECT_EQ(PHY_fn_ulCommandWords(62), 1u);
}

TEST_F(QueueTest, WordCountsOfTheTable)
{
    // Counts leave out the id. A wrong entry would shift the start of every command stored after
    // it, so the table matters even for commands that do nothing.
    const std::pair<u32, u32> counts[] = {{0, 10}, {1, 1}, {3, 8}, {12, 5}, {15, 17}, {17, 17}, {18, 1},
                                          {20, 10}, {22, 13}, {26, 5}, {31, 8}, {45, 2}, {53, 4}, {58, 5},
                                          {59, 1}, {60, 17}, {61, 1}};
    for (auto [id, words] : counts)
        EXPECT_EQ(PHY_fn_ulCommandWords(id), words) << id;
}

TEST_F(QueueTest, BoxCommandDoublesAndSkipsOtherShapes)
{
    PHY_st_ShapeRecord* box = Record(m_pActor->getShapes()[0]);
    // The three sizes are doubled on the way to the shape: 0.5, 1 and 2 become 1, 2 and 4.
    Add(8, {Cell(box), Bits(0.5f), Bits(1), Bits(2)});
    const NxVec3 d = m_pActor->getShapes()[0]->isBox()->getDimensions();
    EXPECT_FLOAT_EQ(d.x, 1.0f);
    EXPECT_FLOAT_EQ(d.y, 2.0f);
    EXPECT_FLOAT_EQ(d.z, 4.0f);
    NxSphereShapeDesc sd;
    sd.radius = 0.3f;
    PHY_st_ShapeRecord* sphere = Record(m_pActor->createShape(sd));
    Queue()->m_ucDeferred = 1;
    // The box command finds a sphere here and must leave it alone, yet still step over its four
    // words so that the damping command behind it is reached.
    Add(8, {Cell(sphere), Bits(5), Bits(5), Bits(5)});
    Add(37, {Cell(m_pActor), Bits(0.5f)});
    PHY_fn_vReplayCommands();
    EXPECT_FLOAT_EQ(sphere->m_pShape->isSphere()->getRadius(), 0.3f);
    EXPECT_FLOAT_EQ(m_pActor->getLinearDamping(), 0.5f) << "the next command still found";
}

TEST_F(QueueTest, MaterialPastTheCountIsTheDefault)
{
    PHY_st_ShapeRecord* r = Record(m_pActor->getShapes()[0]);
    // Index 1 lies past the materials that exist, so the shape falls back to material 0.
    Add(6, {Cell(r), 1});
    EXPECT_EQ(r->m_pShape->getMaterial(), 0) << "no material 1 made";
    auto none = MakeLow<PHY_st_ShapeRecord>();
    // A record whose shape is null is skipped, but the call still returns its two words, which a
    // replay needs to move on.
    EXPECT_EQ(PHY_fn_lExecuteCommand(6, std::vector<u32>{Cell(none.get()), 0}.data()), 2) << "no shape: nothing";
}

TEST_F(QueueTest, PairCommandsIgnoreOnlyWithEnableZero)
{
    NxActor* b = Dynamic(NxVec3(3, 0, 10));
    PHY_st_BodyRecord* ra = Body(m_pActor);
    PHY_st_BodyRecord* rb = Body(b);
    NxShape* sa = m_pActor->getShapes()[0];
    NxShape* sb = b->getShapes()[0];
    // The last word is an enable value: 0 makes the pair ignored, and any other value, such as the
    // 7 below, clears the flag again. Command 53 names body records, while 54 names shape records
    // directly.
    Add(53, {Cell(World()), Cell(ra), Cell(rb), 0});
    EXPECT_EQ(Scene()->getShapePairFlags(*sa, *sb), NxU32(NX_IGNORE_PAIR));
    Add(53, {Cell(World()), Cell(ra), Cell(rb), 7});
    EXPECT_EQ(Scene()->getShapePairFlags(*sa, *sb), 0u);
    PHY_st_ShapeRecord* rsa = Record(sa);
    PHY_st_ShapeRecord* rsb = Record(sb);
    // 0x100 is nonzero as a word, but its low byte is 0, so the pair is ignored.
    Add(54, {Cell(World()), Cell(rsa), Cell(rsb), 0x100});  // only the low byte counts
    EXPECT_EQ(Scene()->getShapePairFlags(*sa, *sb), NxU32(NX_IGNORE_PAIR));
}

TEST_F(QueueTest, CapacityDoublesInBlocksOfFour)
{
    Queue()->m_ucDeferred = 1;
    EXPECT_EQ(Queue()->m_ulCapacity, 0u);
    std::vector<u32> caps;
    for (int i = 0; i < 5; ++i) {
        // Each command adds two words, so the count goes 2, 4, 6, 8, 10. Capacity is counted in
        // words and grows only when the next command does not fit: 4 holds two commands, 8 holds
        // four, and the fifth needs 16.
        Add(39, {Cell(m_pActor)});
        caps.push_back(Queue()->m_ulCapacity);
    }
    EXPECT_EQ(caps, (std::vector<u32>{4, 4, 8, 8, 16}));
    // The word buffer must keep its 16-byte alignment through each growth.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Queue()->m_pulWords) % 16, 0u);
    PHY_fn_vReplayCommands();
    EXPECT_EQ(Queue()->m_ulCapacity, 16u) << "never shrinks";
}

TEST_F(QueueTest, AWorldChangeDropsQueuedCommandsFirst)
{
    Queue()->m_ucDeferred = 1;
    // Had it survived, this would set the new world's gravity.
    Add(52, {Cell(World()), Bits(0), Bits(0), Bits(-1)});
    // The queued words name the old world, so they have to be gone before the new one is set up.
    // The deferred flag is a mode and not part of the contents, so it stays on. The fixture's
    // actor goes with the old world and must not be used below this call.
    ENG_fn_vResetAfterWorldChange(nullptr, 1);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    EXPECT_EQ(Queue()->m_ucDeferred, 1) << "restored";
    // Replaying now shows that nothing was left behind: gravity stays at -9.81 and does not become
    // -1.
    PHY_fn_vReplayCommands();
    NxVec3 g;
    Scene()->getGravity(g);
    EXPECT_FLOAT_EQ(g.z, -9.81f);
    EXPECT_EQ(Scene()->getNbActors(), 1u) << "a new world with its catch plane";
}

TEST_F(QueueTest, CommandsNamingReleasedRecordsAreSkipped)
{
    PHY_st_ShapeRecord* r = Record(m_pActor->getShapes()[0]);
    PHY_st_BodyRecord* body = Body(m_pActor);
    Queue()->m_ucDeferred = 1;
    // This command is stored while the record still stands for the first actor's box. Were it run
    // after the record changes hands, it would give the other actor's box a size of 2 x 3 = 6.
    Add(8, {Cell(r), Bits(3), Bits(3), Bits(3)});
    Add(45, {Cell(body), 0});
    // The record goes back to its pool and is taken again for another shape.
    PHY_fn_vReturnRecord(World()->m_pstShapePool, r);
    NxActor* other = Dynamic(NxVec3(5, 0, 10));
    PHY_st_ShapeRecord* again = Record(other->getShapes()[0]);
    // The test depends on the pool handing out the same address again, since only then can the old
    // command be mistaken for a valid one.
    ASSERT_EQ(again, r);
    // Releasing the actor makes the later commands naming it stale.
    Add(18, {Cell(m_pActor)});
    Add(37, {Cell(m_pActor), Bits(0.5f)});
    Add(37, {Cell(other), Bits(0.25f)});
    PHY_fn_vReplayCommands();
    EXPECT_FLOAT_EQ(other->getShapes()[0]->isBox()->getDimensions().x, 0.5f) << "not the stale command's box";
    EXPECT_FLOAT_EQ(other->getLinearDamping(), 0.25f);
    // All five commands count as replayed, including the skipped ones: 8, 45, 18 and both 37s.
    EXPECT_EQ(Queue()->m_ulReplayed, 5u) << "skipped commands still walked";
    // The catch plane and the second actor remain.
    EXPECT_EQ(Scene()->getNbActors(), 2u);
}

TEST_F(QueueTest, ForceCommandsOnlyMoveMovingBodies)
{
    Add(29, {Cell(m_pActor), Bits(0), Bits(0), Bits(2), NX_IMPULSE});
    // An impulse changes velocity by impulse over mass, so 2 along z gives 2 / mass.
    EXPECT_NEAR(m_pActor->getLinearVelocity().z, 2.0f / m_pActor->getMass(), 1e-4f);
    Add(41, {Cell(m_pActor), NX_BF_KINEMATIC});
    // Once the body is kinematic the same impulse adds nothing, and the speed from the first one
    // is gone as well.
    Add(29, {Cell(m_pActor), Bits(0), Bits(0), Bits(2), NX_IMPULSE});
    EXPECT_FLOAT_EQ(m_pActor->getLinearVelocity().z, 0.0f);
    EXPECT_TRUE(m_pActor->readBodyFlag(NX_BF_KINEMATIC));
}

TEST_F(QueueTest, PoseCommandsConvertEngineMatrices)
{
    PHY_st_ShapeRecord* r = Record(m_pActor->getShapes()[0]);
    // Engine rows: x axis (0, 1, 0), y axis (-1, 0, 0), z axis, translation.
    const f32 m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    std::vector<u32> w = {Cell(r)};
    for (f32 f : m)
        w.push_back(Bits(f));
    // The command takes 17 words: the shape record, then the 16 matrix values row by row with the
    // translation in the last row.
    Add(17, w);
    const NxMat34 p = r->m_pShape->getGlobalPose();
    EXPECT_NEAR(p.t.x, 4.0f, 1e-5f);
    EXPECT_NEAR(p.t.z, 6.0f, 1e-5f);
    // Copying the rows without transposing them would put the y axis here and give -1.
    EXPECT_NEAR(p.M(1, 0), 1.0f, 1e-5f) << "the engine's x row is the runtime's first column";
}

TEST_F(QueueTest, ContinuousCollisionSwitchSetsTheParameterOnChange)
{
    // Clears the recorded runtime calls, so that the checks see just the ones made by this test.
    NxClearCallRecords();
    Add(59, {1});
    EXPECT_TRUE(Calls("setParameter").empty()) << "already on";
    Add(59, {0});
    ASSERT_EQ(Calls("setParameter").size(), 1u);
    EXPECT_EQ(Calls("setParameter")[0].id, 8u);
    EXPECT_FLOAT_EQ(Calls("setParameter")[0].value, 0.0f);
    // Leaves the switch on, as the test found it.
    Add(59, {1});
}

TEST_F(QueueTest, ObjectDeactivationQueuesOneCell)
{
    // The object's address has to fit in one 32-bit word, hence the low allocation.
    auto pObject = MakeLow<GAO_st_GameObject>();
    auto pComponent = MakeLow<PHY_st_Component>();
    GAO_st_GameObject& object = *pObject;
    pComponent->m_ucKind = PHY_C_ucFullComponent;
    object.m_ulIdentityFlags = GAO_C_ulDynamics;
    object.m_pstDynamics = pComponent.get();
    auto world = std::make_unique<WOR_st_World>();
    Queue()->m_ucDeferred = 1;
    GAO_fn_vDeactivateObject(&object, world.get());
    // Deactivation stores two words, the id 61 and the object's address, and the replay must step
    // over both to reach the damping command.
    ASSERT_EQ(Queue()->m_ulCount, 2u);
    EXPECT_EQ(Queue()->m_pulWords[0], 61u);
    EXPECT_EQ(Queue()->m_pulWords[1], Cell(&object));
    Add(37, {Cell(m_pActor), Bits(0.5f)});
    PHY_fn_vReplayCommands();
    EXPECT_EQ(Queue()->m_ulReplayed, 2u);
    EXPECT_FLOAT_EQ(m_pActor->getLinearDamping(), 0.5f);
}

TEST_F(QueueTest, ControllerCommandsDriveTheRuntimeController)
{
    // The controller table as the controller code makes it with its first
    // controller: 256 zeroed records.
    PHY_st_World* w = World();
    w->m_pstControllers = static_cast<PHY_st_Controller*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_Controller) * 256));
    std::memset(w->m_pstControllers, 0, sizeof(PHY_st_Controller) * 256);
    w->m_ulControllerCount = 1;
    PHY_st_Controller& c = w->m_pstControllers[0];
    // The default group field (start 2, width 1): the shape is group 1 and
    // collides with group 1.
    c.m_aulGroupWords[0] = 0;
    c.m_aulGroupWords[1] = 4;
    c.m_aulGroupWords[2] = 0;
    c.m_aulGroupWords[3] = 4;
    // Cleared first, so that the 1 read after creation can only have been set by the command.
    w->m_ucActorsChanged = 0;
    // Capsule: centre (0, 0, 1), radius 0.5, half height 0.5.
    Add(0, {0, Bits(0), Bits(0), Bits(1), Bits(0.5f), Bits(0.5f), Bits(0.5f), Bits(0.3f), Bits(0.7f), 2});
    NxController* pc = PHY_fn_pGetNxController(0);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(w->m_ucActorsChanged, 1);
    EXPECT_EQ(pc->getType(), NX_CONTROLLER_CAPSULE);
    // The command passes half the height, and the runtime takes the full one: 2 x 0.5 = 1.
    EXPECT_FLOAT_EQ(static_cast<NxCapsuleController*>(pc)->getHeight(), 1.0f);
    EXPECT_FLOAT_EQ(pc->getStepOffset(), 0.3f);
    // The group words hold 4, which is bit 2. Read from bit 2 with width 1 that gives 4 >> 2 = 1,
    // and group 1 sets the bit 1 << 1 = 2.
    EXPECT_EQ(c.m_ulActiveGroups, 2u) << "group value 1";
    NxShape* s = pc->getActor()->getShapes()[0];
    EXPECT_EQ(s->getGroup(), 1);
    EXPECT_EQ(s->getGroupsMask().bits0, 4u) << "the record's words reversed";
    EXPECT_EQ(s->userData, nullptr);
    Add(2, {0, Bits(3), Bits(4), Bits(5)});
    EXPECT_DOUBLE_EQ(pc->getPosition().y, 4.0);
    Add(4, {0, Bits(0.45f)});
    // The step offset has to change in both the runtime controller and the engine's record, or the
    // two would disagree.
    EXPECT_FLOAT_EQ(pc->getStepOffset(), 0.45f);
    EXPECT_FLOAT_EQ(c.m_fStepOffset, 0.45f);
    // Resize: radius 0.25, height 2 x 0.75, moved up by the height offset.
    Add(3, {0, 2, Bits(0.25f), Bits(0.25f), Bits(0.75f), 0, 0, Bits(0.5f)});
    EXPECT_FLOAT_EQ(static_cast<NxCapsuleController*>(pc)->getRadius(), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<NxCapsuleController*>(pc)->getHeight(), 1.5f);
    // The move above left the centre at z = 5, and the resize adds its last argument, 0.5.
    EXPECT_DOUBLE_EQ(pc->getPosition().z, 5.5);
    c.m_pstOwner = reinterpret_cast<GAO_st_GameObject*>(&c);  // any owner
    // Releasing must clear the record's owner as well as the runtime controller, so that the slot
    // no longer points at an object.
    Add(1, {0});
    EXPECT_EQ(PHY_fn_pGetNxController(0), nullptr);
    EXPECT_EQ(c.m_pstOwner, nullptr);
    EXPECT_EQ(PHY_fn_pGetControllerManager()->getNbControllers(), 0u);
}

// Commands carry objects as 32-bit words, so an address above that range would be cut short in the
// queue. These are the kinds of object the tests above pass that way.
TEST_F(QueueTest, RuntimeObjectsFitACell)
{
    EXPECT_TRUE(Trov::FitsCell(m_pActor));
    EXPECT_TRUE(Trov::FitsCell(m_pActor->getShapes()[0]));
    EXPECT_TRUE(Trov::FitsCell(Scene()));
    EXPECT_TRUE(Trov::FitsCell(World()));
}
