// Character controllers: standing, stepping, sliding, hit reports.
#include "physx_fixture.h"

namespace {
// Records the shapes a controller reports touching, in order, so the last element is the latest
// hit. Both callbacks return NX_ACTION_NONE.
struct HitLog : NxUserControllerHitReport {
    std::vector<NxShape*> shapes;
    NxControllerAction onShapeHit(const NxControllerShapeHit& h) override
    {
        shapes.push_back(h.shape);
        return NX_ACTION_NONE;
    }
    NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }
};
}  // namespace

// Adds a controller manager and a static ground to the base fixture. The base part must be set up
// first, because the ground is created in its scene.
class ControllerTest : public PhysxTest {
protected:
    void SetUp() override
    {
        PhysxTest::SetUp();
        manager = std::make_unique<ControllerManager>(&allocator);
        // The sizes are half extents, so a centre at -0.5 puts the top of the ground at z = 0.
        ground = Box(NxVec3(0, 0, -0.5f), NxVec3(20, 20, 0.5f), false);
    }
    void TearDown() override
    {
        // The manager must go before the base fixture, which releases the SDK and then expects the
        // allocator's live count to be 0.
        manager.reset();
        PhysxTest::TearDown();
    }
    NxController* Capsule(const NxVec3& centre)
    {
        NxCapsuleControllerDesc d;
        // Height is that of the cylinder between the caps, so a standing capsule has its centre at
        // 0.5 + 0.5 = 1.0 above the floor.
        d.radius = 0.5f;
        d.height = 1.0f;
        d.upDirection = NX_Z;
        d.stepOffset = 0.4f;
        d.slopeLimit = 0.7f;
        d.skinWidth = 0.01f;
        // Each controller made here reports to the one log, so a test with two of them gets their
        // hits mixed.
        d.callback = &hits;
        d.position.set(centre.x, centre.y, centre.z);
        return manager->createController(scene, d);
    }
    static NxReal Z(NxController* c) { return static_cast<NxReal>(c->getPosition().z); }
    std::unique_ptr<ControllerManager> manager;
    NxActor* ground = nullptr;
    HitLog hits;
};

TEST_F(ControllerTest, FallsAndStandsOnTheGround)
{
    NxController* c = Capsule(NxVec3(0, 0, 3));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(manager->getNbControllers(), 1u);
    NxU32 flags = 0;
    // Unhindered, this move would end at z = -2; the ground cuts it short.
    c->move(NxVec3(0, 0, -5), 0xffffffff, 0.0001f, flags);
    EXPECT_EQ(flags & NXCC_COLLISION_DOWN, NxU32(NXCC_COLLISION_DOWN));
    EXPECT_NEAR(Z(c), 1.0f, 0.02f) << "centre one radius plus half the cylinder above the ground";
    ASSERT_FALSE(hits.shapes.empty());
    EXPECT_EQ(hits.shapes.back(), ground->getShapes()[0]);
    c->move(NxVec3(0, 0, 0.5f), 0xffffffff, 0.0001f, flags);
    // Zero here means that each move writes its flags afresh and does not add to those of the move
    // before.
    EXPECT_EQ(flags, 0u) << "in the air";
}

TEST_F(ControllerTest, StepsUpLowLedgesButNotWalls)
{
    // Its top is at 0.3, below the step offset of 0.4, and its near face at x = 1.5.
    Box(NxVec3(2, 0, 0.15f), NxVec3(0.5f, 2, 0.15f), false);  // a 0.3 step
    Box(NxVec3(0, 3, 1.5f), NxVec3(2, 0.5f, 1.5f), false);    // a wall
    NxController* c = Capsule(NxVec3(0, 0, 1.0f));
    NxU32 flags = 0;
    // Twenty moves of 0.1 lead to x = 2, the middle of the step. The small downward part keeps the
    // capsule pressed to the floor.
    for (int i = 0; i < 20; ++i)
        c->move(NxVec3(0.1f, 0, -0.05f), 0xffffffff, 0.0001f, flags);
    EXPECT_NEAR(c->getPosition().x, 2.0, 0.05);
    EXPECT_NEAR(Z(c), 1.3f, 0.03f) << "standing on the step";
    NxController* d = Capsule(NxVec3(0, 0, 1.0f));
    // Free movement would end at y = 3. The wall's face is at 2.5, which less the radius of 0.5
    // holds the centre below 2, while the x part goes on.
    for (int i = 0; i < 30; ++i)
        d->move(NxVec3(0.05f, 0.1f, -0.05f), 0xffffffff, 0.0001f, flags);
    EXPECT_LT(d->getPosition().y, 2.0) << "stopped by the wall";
    EXPECT_GT(d->getPosition().x, 0.5) << "slid along it";
}

TEST_F(ControllerTest, ActiveGroupsChooseWhatStopsIt)
{
    ground->getShapes()[0]->setGroup(5);
    NxController* c = Capsule(NxVec3(0, 0, 3));
    NxU32 flags = 0;
    // The mask has every bit set but bit 5, the ground's group, so the full move from 3 to -2 is
    // made.
    c->move(NxVec3(0, 0, -5), ~(1u << 5), 0.0001f, flags);
    EXPECT_EQ(flags, 0u);
    EXPECT_NEAR(Z(c), -2.0f, 1e-4f) << "passed through";
}

TEST_F(ControllerTest, ActorFollowsAndResizes)
{
    NxController* c = Capsule(NxVec3(0, 0, 3));
    NxActor* a = c->getActor();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->readBodyFlag(NX_BF_KINEMATIC));
    c->setPosition(NxExtendedVec3(1, 2, 3.5));
    // The actor is read without a simulation step in between, so setPosition itself has to move
    // it.
    EXPECT_NEAR(a->getGlobalPosition().y, 2.0f, 1e-5f);
    // The cast is valid because Capsule creates controllers from a capsule description only.
    auto* cap = static_cast<NxCapsuleController*>(c);
    EXPECT_TRUE(cap->setRadius(0.25f));
    EXPECT_FLOAT_EQ(a->getShapes()[0]->isCapsule()->getRadius(), 0.25f);
    manager->releaseController(*c);
    EXPECT_EQ(manager->getNbControllers(), 0u);
}

// The cases the collide-and-slide must get right.
TEST_F(ControllerTest, InACornerItStopsAndSlidesOutAlongTheFreeWall)
{
    Box(NxVec3(2.5f, 0, 1.5f), NxVec3(0.5f, 5, 1.5f), false);  // a wall facing -x at x = 2
    Box(NxVec3(0, 2.5f, 1.5f), NxVec3(5, 0.5f, 1.5f), false);  // a wall facing -y at y = 2
    NxController* c = Capsule(NxVec3(0, 0, 1.0f));
    NxU32 flags = 0;
    // Thirty moves of 0.2 would reach 6 on both axes; each wall holds the centre one radius short
    // of its face, 2 - 0.5 = 1.5.
    for (int i = 0; i < 30; ++i)
        c->move(NxVec3(0.2f, 0.2f, -0.05f), 0xffffffff, 0.0001f, flags);
    EXPECT_NEAR(c->getPosition().x, 1.5, 0.03) << "held by both walls";
    EXPECT_NEAR(c->getPosition().y, 1.5, 0.03);
    EXPECT_TRUE(flags & NXCC_COLLISION_SIDES);
    // Still pressing into the x wall, turned away from the other one.
    for (int i = 0; i < 20; ++i)
        c->move(NxVec3(0.2f, -0.1f, -0.05f), 0xffffffff, 0.0001f, flags);
    // Twenty moves of -0.1 from y = 1.5 lead to about -0.5, so a value below 0 shows the wall did
    // not hold it back.
    EXPECT_LT(c->getPosition().y, 0.0) << "slid out along the wall";
    EXPECT_LT(c->getPosition().x, 1.52);
}

TEST_F(ControllerTest, ALedgeHigherThanTheStepOffsetStopsIt)
{
    Box(NxVec3(2, 0, 0.3f), NxVec3(0.5f, 2, 0.3f), false);  // 0.6 high, its face at x = 1.5
    NxController* c = Capsule(NxVec3(0, 0, 1.0f));
    NxU32 flags = 0;
    for (int i = 0; i < 30; ++i)
        c->move(NxVec3(0.1f, 0, -0.05f), 0xffffffff, 0.0001f, flags);
    // The face at 1.5 less the radius of 0.5.
    EXPECT_NEAR(c->getPosition().x, 1.0, 0.03);
    EXPECT_NEAR(Z(c), 1.0f, 0.03f) << "still on the floor";
}

TEST_F(ControllerTest, AMoveLongerThanTheCapsuleNeverCrossesAThinWall)
{
    Box(NxVec3(3, 0, 1.5f), NxVec3(0.02f, 5, 1.5f), false);
    NxController* c = Capsule(NxVec3(0, 0, 1.0f));
    NxU32 flags = 0;
    // The wall is 0.04 thick and the move ten long, so testing the end position alone would miss
    // it. The near face at 2.98 stops the centre at about 2.48.
    c->move(NxVec3(10, 0, 0), 0xffffffff, 0.0001f, flags);
    EXPECT_LT(c->getPosition().x, 2.5);
    EXPECT_TRUE(flags & NXCC_COLLISION_SIDES);
    c->move(NxVec3(-10, 0, 0), 0xffffffff, 0.0001f, flags);
    // The second try comes from farther away and at a slant, and still meets the wall within its
    // width.
    c->move(NxVec3(20, 0.5f, 0), 0xffffffff, 0.0001f, flags);
    EXPECT_LT(c->getPosition().x, 2.5);
}

// The engine creates its first controller in the middle of the frame loop:
// with memory used up the creation is refused, the manager's list and the
// allocator's count are as before, and the next creation works again.
TEST_F(ControllerTest, CreationWithMemoryUsedUpIsRefusedAndLeavesNothing)
{
    // A first controller exists before the count is taken, so liveBefore includes what that
    // creation needed.
    ASSERT_NE(Capsule(NxVec3(0, 0, 3)), nullptr);
    const int liveBefore = allocator.live;
    for (NxControllerType type : {NX_CONTROLLER_CAPSULE, NX_CONTROLLER_BOX}) {
        SCOPED_TRACE(type);
        allocator.exhausted = true;
        NxController* refused = nullptr;
        if (type == NX_CONTROLLER_CAPSULE) {
            refused = Capsule(NxVec3(3, 0, 3));
        } else {
            NxBoxControllerDesc d;
            d.extents.set(0.5f, 0.5f, 1.0f);
            d.upDirection = NX_Z;
            d.position.set(3, 0, 3);
            refused = manager->createController(scene, d);
        }
        // Memory is given back before the checks, so the only thing tried without it is the
        // creation.
        allocator.exhausted = false;
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(manager->getNbControllers(), 1u);
        EXPECT_EQ(allocator.live, liveBefore);
    }
    EXPECT_NE(Capsule(NxVec3(3, 0, 3)), nullptr);
}
