// The runtime object, scene settings, stepping, filtering and the reports.
#include "physx_fixture.h"
#include "tests/common/allocation_hook.h"

#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

TEST(PhysxSdk, CreationChecksVersionAndCanBeMadeToFail)
{
    CountingAllocator alloc;
    NxSDKCreateError err = NXCE_NO_ERROR;
    EXPECT_EQ(NxCreatePhysicsSDK(0x02050300, &alloc, nullptr, NxPhysicsSDKDesc(), &err), nullptr);
    EXPECT_EQ(err, NXCE_WRONG_VERSION);
    NxForceCreateFailure(true);
    EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &alloc, nullptr, NxPhysicsSDKDesc(), &err), nullptr);
    EXPECT_EQ(err, NXCE_PHYSX_NOT_FOUND);
    NxForceCreateFailure(false);
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &alloc, nullptr, NxPhysicsSDKDesc(), &err);
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(err, NXCE_NO_ERROR);
    EXPECT_GT(alloc.live, 0);
    sdk->release();
    EXPECT_EQ(alloc.live, 0);
}

TEST_F(PhysxTest, ParametersAreKeptAndRecordedInOrder)
{
    NxSetCallRecording(true);
    NxClearCallRecords();
    sdk->setParameter(NX_BOUNCE_THRESHOLD, -1.0f);
    sdk->setParameter(NX_SKIN_WIDTH, 0.01f);
    sdk->setParameter(NX_ADAPTIVE_FORCE, 0.0f);
    NxSetCallRecording(false);
    ASSERT_EQ(NxGetCallRecordCount(), 3u);
    const NxCallRecord* r = NxGetCallRecords();
    EXPECT_STREQ(r[0].name, "setParameter");
    EXPECT_EQ(r[0].id, 4u);
    EXPECT_FLOAT_EQ(r[0].value, -1.0f);
    EXPECT_EQ(r[2].id, 68u);
    EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.01f);
    NxClearCallRecords();
}

TEST_F(PhysxTest, MaterialsTakeIndexesInCreationOrder)
{
    EXPECT_EQ(scene->getNbMaterials(), 1u);
    ASSERT_NE(scene->getMaterialFromIndex(0), nullptr);
    NxMaterialDesc d;
    d.dynamicFriction = 0.3f;
    NxMaterial* a = scene->createMaterial(d);
    NxMaterial* b = scene->createMaterial(d);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getMaterialIndex(), 1);
    EXPECT_EQ(b->getMaterialIndex(), 2);
    EXPECT_EQ(scene->getNbMaterials(), 3u);
    EXPECT_EQ(scene->getMaterialFromIndex(2), b);
    d.restitution = 2.0f;  // not a valid restitution
    EXPECT_EQ(scene->createMaterial(d), nullptr);
}

TEST_F(PhysxTest, VariableStepAdvancesByExactlyTheFrameTime)
{
    NxActor* s = Sphere(NxVec3(0, 0, 10), 0.5f, true);
    ASSERT_NE(s, nullptr);
    scene->setTiming(0.02f, 3, NX_TIMESTEP_VARIABLE);
    Step(0.02f);
    EXPECT_EQ(scene->getLastStepCount(), 1u);
    EXPECT_NEAR(s->getLinearVelocity().z, -0.1962f, 1e-4f);
}

// A variable step's longest piece that is NaN, infinite or so small that the
// count of pieces passes what an integer holds: the frame takes its most
// pieces (or one), never a count with no defined answer.
TEST_F(PhysxTest, VariableStepPiecesOfAnyLongestPieceStayWithinTheMost)
{
    const NxReal fNaN = std::numeric_limits<NxReal>::quiet_NaN(), fInf = std::numeric_limits<NxReal>::infinity();
    struct Case {
        NxReal longest, frame;
        NxU32 steps;
    } cases[] = {
        {fNaN, 0.1f, 3},
        {fInf, 0.1f, 1},
        {1.0e-38f, 0.1f, 3},
        {std::numeric_limits<NxReal>::denorm_min(), 1.0e38f, 3},
        {1.0e38f, 0.1f, 1},
        {0.02f, 0.05f, 3},
        {0.05f, 0.1f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.longest << " over " << c.frame);
        scene->setTiming(c.longest, 3, NX_TIMESTEP_VARIABLE);
        Step(c.frame);
        EXPECT_EQ(scene->getLastStepCount(), c.steps);
    }
}

TEST_F(PhysxTest, FixedStepsAreCappedPerFrame)
{
    scene->setTiming(0.035f, 3, NX_TIMESTEP_FIXED);
    Step(0.1f);
    EXPECT_EQ(scene->getLastStepCount(), 2u);
    EXPECT_FLOAT_EQ(scene->getLastStepSize(), 0.035f);
    Step(0.5f);
    EXPECT_EQ(scene->getLastStepCount(), 3u);
}

TEST_F(PhysxTest, TheStepRunsInsideTheFetch)
{
    NxActor* s = Sphere(NxVec3(0, 0, 10), 0.5f, true);
    scene->setTiming(0.1f, 1, NX_TIMESTEP_VARIABLE);
    scene->simulate(0.1f);
    scene->flushStream();
    // Between simulate and fetch the scene is the last fetched one.
    EXPECT_FLOAT_EQ(s->getGlobalPosition().z, 10.0f);
    NxRaycastHit hit;
    NxShape* found = scene->raycastClosestShape(NxRay(NxVec3(0, 0, 0), NxVec3(0, 0, 1)), NX_ALL_SHAPES, hit);
    ASSERT_NE(found, nullptr);
    EXPECT_NEAR(hit.distance, 9.5f, 1e-3f);
    EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_LT(s->getGlobalPosition().z, 10.0f);
    EXPECT_FALSE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true)) << "nothing to fetch twice";
}

TEST_F(PhysxTest, GroupsMasksDecideWhoCollides)
{
    EngineFilter();
    // A is {w0 = 1}; B hits w0 bit 1, C hits bit 2 only.
    NxActor* a = Sphere(NxVec3(0, 0, 1), 0.5f, true, Mask(1, 0, 0, 0));
    NxActor* b = Box(NxVec3(0, 0, 0), NxVec3(2, 2, 0.25f), false, Mask(0, 0, 1, 0));
    NxActor* a2 = Sphere(NxVec3(10, 0, 1), 0.5f, true, Mask(1, 0, 0, 0));
    NxActor* c = Box(NxVec3(10, 0, 0), NxVec3(2, 2, 0.25f), false, Mask(0, 0, 2, 0));
    ASSERT_TRUE(a && b && a2 && c);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60, 90);
    EXPECT_NEAR(a->getGlobalPosition().z, 0.75f, 0.06f) << "A rests on B";
    EXPECT_LT(a2->getGlobalPosition().z, -1.0f) << "A falls through C";
}

TEST_F(PhysxTest, IgnoredShapePairsPassThrough)
{
    NxActor* a = Sphere(NxVec3(0, 0, 1), 0.5f, true);
    NxActor* b = Box(NxVec3(0, 0, 0), NxVec3(2, 2, 0.25f), false);
    scene->setShapePairFlags(*a->getShapes()[0], *b->getShapes()[0], NX_IGNORE_PAIR);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60, 60);
    EXPECT_LT(a->getGlobalPosition().z, -1.0f);
}

namespace {
// A ball of radius 0.5 dropped on a floor whose top is at 0.25: resting on
// it, or fallen through it.
void ExpectRestsOrFellThrough(NxActor* ball, bool fellThrough, const char* what)
{
    if (fellThrough)
        EXPECT_LT(ball->getGlobalPosition().z, -1.0f) << what;
    else
        EXPECT_NEAR(ball->getGlobalPosition().z, 0.75f, 0.06f) << what;
}
}  // namespace

// A body of two shapes collides where either would; once it stands for one
// shape, the other released or made a trigger, that shape alone decides.
TEST_F(PhysxTest, ABodyCollidesThroughTheShapesItStandsForNow)
{
    EngineFilter();
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    enum Change { kRelease, kMakeTrigger };
    struct Case {
        const char* what;
        bool hitsFirst;  // the shape that hits the floor comes first
        Change change;   // made to the second shape
        bool fallsThrough;
    } const cases[] = {
        {"the hitting shape released", false, kRelease, true},
        {"the hitting shape made a trigger", false, kMakeTrigger, true},
        {"the missing shape released", true, kRelease, false},
    };
    std::vector<NxActor*> balls;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const NxReal x = 10.0f * static_cast<NxReal>(i);
        Box(NxVec3(x, 0, 0), NxVec3(2, 2, 0.25f), false, Mask(0, 0, 1, 0));
        NxSphereShapeDesc misses, hits;
        misses.radius = hits.radius = 0.5f;
        misses.groupsMask = Mask(2, 0, 0, 0);
        hits.groupsMask = Mask(1, 0, 0, 0);
        NxActorDesc a;
        a.pushShape(cases[i].hitsFirst ? &hits : &misses);
        a.pushShape(cases[i].hitsFirst ? &misses : &hits);
        NxBodyDesc b;
        a.body = &b;
        a.density = 1.0f;
        a.globalPose.t = NxVec3(x, 0, 1);
        balls.push_back(scene->createActor(a));
        ASSERT_NE(balls.back(), nullptr);
    }
    Step(1.0f / 60, 60);
    for (NxActor* ball : balls)
        ExpectRestsOrFellThrough(ball, false, "two shapes rest where one would");
    for (size_t i = 0; i < std::size(cases); ++i) {
        NxShape* shape = balls[i]->getShapes()[1];
        if (cases[i].change == kRelease)
            balls[i]->releaseShape(*shape);
        else
            shape->setFlag(NX_TRIGGER_ENABLE, true);
        balls[i]->wakeUp();  // it has come to rest by now
    }
    Step(1.0f / 60, 60);
    for (size_t i = 0; i < std::size(cases); ++i)
        ExpectRestsOrFellThrough(balls[i], cases[i].fallsThrough, cases[i].what);
}

// Filtering reads each body's settings on every step: one changed between
// two steps holds from the next.
TEST_F(PhysxTest, FilterSettingsChangedBetweenStepsHoldFromTheNext)
{
    EngineFilter();
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    scene->setGroupCollisionFlag(0, 5, false);
    struct Case {
        const char* what;
        std::function<void(NxActor*)> change;
        bool fallsThrough;
    } const cases[] = {
        {"nothing", [](NxActor*) {}, false},
        {"a mask that misses", [](NxActor* a) { a->getShapes()[0]->setGroupsMask(Mask(2, 0, 0, 0)); }, true},
        {"the shape's collision off", [](NxActor* a) { a->getShapes()[0]->setFlag(NX_SF_DISABLE_COLLISION, true); },
         true},
        {"the actor's collision off", [](NxActor* a) { a->raiseActorFlag(NX_AF_DISABLE_COLLISION); }, true},
        {"a group that ignores the floor's", [](NxActor* a) { a->getShapes()[0]->setGroup(5); }, true},
        {"its shape swapped for one that misses",
         [](NxActor* a) {
             NxSphereShapeDesc misses;
             misses.radius = 0.5f;
             misses.groupsMask = Mask(2, 0, 0, 0);
             a->createShape(misses);
             a->releaseShape(*a->getShapes()[0]);
         },
         true},
    };
    std::vector<NxActor*> balls;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const NxReal x = 10.0f * static_cast<NxReal>(i);
        Box(NxVec3(x, 0, 0), NxVec3(2, 2, 0.25f), false, Mask(0, 0, 1, 0));
        balls.push_back(Sphere(NxVec3(x, 0, 0.8f), 0.5f, true, Mask(1, 0, 0, 0)));
    }
    Step(1.0f / 60, 10);
    for (size_t i = 0; i < std::size(cases); ++i) {
        ExpectRestsOrFellThrough(balls[i], false, cases[i].what);
        cases[i].change(balls[i]);
    }
    Step(1.0f / 60, 60);
    for (size_t i = 0; i < std::size(cases); ++i)
        ExpectRestsOrFellThrough(balls[i], cases[i].fallsThrough, cases[i].what);
}

// Each filter operation combines a shape's mask with the constant word by
// word. With the query's side kept as it is (OR with zero) and ANDed with a
// query mask of bit 0, a ray hits exactly when bit 0 of the first operation's
// result is set (the filter bool true), or clear (false).
TEST_F(PhysxTest, EachFilterOperationCombinesTheMaskWithTheConstant)
{
    NxActor* box = Box(NxVec3(0, 0, 2), NxVec3(0.5f, 0.5f, 0.5f), false);
    NxShape* shape = box->getShapes()[0];
    const NxRay ray(NxVec3(0, 0, 0), NxVec3(0, 0, 1));
    const NxGroupsMask query = Mask(1, 0, 0, 0);
    struct Case {
        NxFilterOp op;
        NxU32 mask0, constant0, constant2;
        bool filterBool, hits;
    } const cases[] = {
        {NX_FILTEROP_AND, 1, 1, 0, true, true},       {NX_FILTEROP_AND, 1, 0, 0, true, false},
        {NX_FILTEROP_AND, 1, 0, 0, false, true},      {NX_FILTEROP_OR, 0, 1, 0, true, true},
        {NX_FILTEROP_OR, 0, 0, 0, true, false},       {NX_FILTEROP_XOR, 1, 1, 0, true, false},
        {NX_FILTEROP_XOR, 1, 0, 0, true, true},       {NX_FILTEROP_NAND, 1, 1, 0, true, false},
        {NX_FILTEROP_NAND, 0, 1, 0, true, true},      {NX_FILTEROP_NOR, 0, 0, 0, true, true},
        {NX_FILTEROP_NOR, 1, 0, 0, true, false},      {NX_FILTEROP_NXOR, 1, 1, 0, true, true},
        {NX_FILTEROP_NXOR, 1, 0, 0, true, false},     {NX_FILTEROP_SWAP_AND, 1, 0, 1, true, true},
        {NX_FILTEROP_SWAP_AND, 1, 1, 0, true, false},
    };
    for (const Case& c : cases) {
        scene->setFilterOps(c.op, NX_FILTEROP_OR, NX_FILTEROP_AND);
        scene->setFilterBool(c.filterBool);
        scene->setFilterConstant0(Mask(c.constant0, 0, c.constant2, 0));
        scene->setFilterConstant1(NxGroupsMask());
        shape->setGroupsMask(Mask(c.mask0, 0, 0, 0));
        EXPECT_EQ(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, 10, &query), c.hits)
            << "operation " << c.op << ", mask " << c.mask0 << ", constant " << c.constant0 << "/" << c.constant2
            << ", bool " << c.filterBool;
    }
}

// Balls of ten materials land on one floor in the same steps: each contact
// takes its own pair of materials, so the bounces rise with the restitution.
TEST_F(PhysxTest, ContactsOfManyMaterialPairsInOneStepTakeTheirOwn)
{
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Box(NxVec3(0, 0, 0), NxVec3(40, 2, 0.25f), false);
    constexpr int kBalls = 10;
    std::vector<NxActor*> balls;
    for (int i = 0; i < kBalls; ++i) {
        NxMaterialDesc d;
        d.restitution = 0.1f * static_cast<NxReal>(i);
        d.restitutionCombineMode = NX_CM_MAX;
        NxMaterial* m = scene->createMaterial(d);
        ASSERT_NE(m, nullptr);
        balls.push_back(Sphere(NxVec3(4.0f * static_cast<NxReal>(i) - 18.0f, 0, 2), 0.5f, true));
        balls.back()->getShapes()[0]->setMaterial(m->getMaterialIndex());
    }
    std::vector<NxReal> highest(kBalls, 0);
    std::vector<bool> landed(kBalls, false);
    for (int step = 0; step < 90; ++step) {
        Step(1.0f / 60);
        for (int i = 0; i < kBalls; ++i) {
            landed[i] = landed[i] || balls[i]->getGlobalPosition().z < 0.8f;
            if (landed[i])
                highest[i] = std::max(highest[i], balls[i]->getGlobalPosition().z);
        }
    }
    for (int i = 1; i < kBalls; ++i)
        EXPECT_GT(highest[i], highest[i - 1] + 0.01f) << "restitution " << 0.1f * static_cast<NxReal>(i);
}

// New contacts take the materials their shapes have when they are made.
TEST_F(PhysxTest, AMaterialGivenBetweenStepsMakesTheNextContactsBounce)
{
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    NxMaterialDesc d;
    d.restitution = 1.0f;
    d.restitutionCombineMode = NX_CM_MAX;
    NxMaterial* bouncy = scene->createMaterial(d);
    ASSERT_NE(bouncy, nullptr);
    Box(NxVec3(0, 0, 0), NxVec3(2, 2, 0.25f), false);
    NxActor* ball = Sphere(NxVec3(0, 0, 2), 0.5f, true);
    Step(1.0f / 60);
    ball->getShapes()[0]->setMaterial(bouncy->getMaterialIndex());
    bool fell = false;
    NxReal highestAfter = 0;
    for (int i = 0; i < 90; ++i) {
        Step(1.0f / 60);
        const NxReal v = ball->getLinearVelocity().z;
        fell |= ball->getGlobalPosition().z < 0.9f;
        if (fell && v > 0)
            highestAfter = std::max(highestAfter, ball->getGlobalPosition().z);
    }
    EXPECT_GT(highestAfter, 1.5f) << "the ball bounced back up";
}

// A one-shape body collides through its shape while the shape sits at the
// body's origin, and through a compound otherwise; moving the shape, or
// asking for swept motion, switches between the two while the pair is still
// in the broad phase, just above the box.
TEST_F(PhysxTest, AShapeMovedOnItsBodyCollidesFromWhereItIsNow)
{
    NxActor* ball = Sphere(NxVec3(0, 0, 1), 0.5f, true);
    Box(NxVec3(0, 0, 0), NxVec3(2, 2, 0.25f), false);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    NxShape* shape = ball->getShapes()[0];
    const struct {
        const char* name;
        NxVec3 local;
        NxReal ccd;
    } steps[] = {
        {"at the origin", NxVec3(0, 0, 0), 0},
        {"raised by 1", NxVec3(0, 0, 1), 0},
        {"back at the origin", NxVec3(0, 0, 0), 0},
        {"at the origin, swept", NxVec3(0, 0, 0), 0.1f},
        {"raised by 0.5, swept", NxVec3(0, 0, 0.5f), 0.1f},
        {"at the origin again", NxVec3(0, 0, 0), 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        shape->setLocalPosition(step.local);
        ball->setCCDMotionThreshold(step.ccd);
        ball->setGlobalPosition(NxVec3(0, 0, 0.8f - step.local.z));
        ball->wakeUp();
        Step(1.0f / 60, 90);
        EXPECT_NEAR(shape->getGlobalPosition().z, 0.75f, 0.06f) << "the ball rests on the box";
        EXPECT_NEAR(ball->getGlobalPosition().z, 0.75f - step.local.z, 0.06f);
    }
}

namespace {
struct ContactLog : NxUserContactReport {
    struct Event {
        NxU32 events;
        int pairs, patches, points;
        NxReal minSep;
        NxShape* shape0;
    };
    std::vector<Event> log;
    void onContactNotify(NxContactPair& pair, NxU32 events) override
    {
        Event e{events, 0, 0, 0, 1e9f, nullptr};
        NxContactStreamIterator it(pair.stream);
        while (it.goNextPair()) {
            ++e.pairs;
            e.shape0 = it.getShape(0);
            while (it.goNextPatch()) {
                ++e.patches;
                EXPECT_NEAR(it.getPatchNormal().magnitude(), 1.0f, 1e-3f);
                while (it.goNextPoint()) {
                    ++e.points;
                    e.minSep = std::min(e.minSep, it.getSeparation());
                }
            }
        }
        log.push_back(e);
    }
};

struct TriggerLog : NxUserTriggerReport {
    std::vector<NxU32> status;
    void onTrigger(NxShape&, NxShape&, NxTriggerFlag s) override { status.push_back(s); }
};
}  // namespace

TEST_F(PhysxTest, ContactReportsFollowGroupPairFlags)
{
    ContactLog log;
    scene->setUserContactReport(&log);
    NxActor* ball = Sphere(NxVec3(0, 0, 0.8f), 0.5f, true);
    NxActor* floor = Box(NxVec3(0, 0, 0), NxVec3(2, 2, 0.25f), false);
    // A second ball in a group pair without flags reports nothing.
    Sphere(NxVec3(1.2f, 0, 0.8f), 0.3f, true)->setGroup(3);
    ball->setGroup(2);
    floor->setGroup(1);
    scene->setActorGroupPairFlags(1, 2, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    for (int i = 0; i < 30 && log.log.empty(); ++i)
        Step(1.0f / 60);
    ASSERT_EQ(log.log.size(), 1u);
    EXPECT_EQ(log.log[0].events, NxU32(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH));
    EXPECT_EQ(log.log[0].pairs, 1);
    EXPECT_GE(log.log[0].patches, 1);
    EXPECT_GE(log.log[0].points, 1);
    EXPECT_LE(log.log[0].minSep, 0.01f);
    Step(1.0f / 60);
    ASSERT_EQ(log.log.size(), 2u);
    EXPECT_EQ(log.log[1].events, NxU32(NX_NOTIFY_ON_TOUCH));
    ball->setGlobalPosition(NxVec3(0, 0, 5));
    Step(1.0f / 60);
    ASSERT_EQ(log.log.size(), 3u);
    EXPECT_EQ(log.log[2].events, NxU32(NX_NOTIFY_ON_END_TOUCH));
    EXPECT_EQ(log.log[2].pairs, 0);
}

// Pairs that touched while nobody listened are still touching when a
// report is set: they go on touching, then end, and never start; a pair
// whose actor went in between says nothing. The balls land in the order
// opposite to the one they were made in.
TEST_F(PhysxTest, PairsTouchingBeforeAReportIsSetNeverStart)
{
    NxActor* floor = Box(NxVec3(0, 0, 0), NxVec3(20, 2, 0.25f), false);
    floor->setGroup(1);
    std::vector<NxActor*> balls;
    for (int i = 0; i < 6; ++i) {
        balls.push_back(Sphere(NxVec3(3.0f * static_cast<NxReal>(i), 0, 0.8f + 0.4f * static_cast<NxReal>(6 - i)),
                               0.5f, true));
        balls.back()->setGroup(2);
    }
    scene->setActorGroupPairFlags(1, 2, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60, 60);
    scene->releaseActor(*balls.back());
    balls.pop_back();
    ContactLog log;
    scene->setUserContactReport(&log);
    Step(1.0f / 60);
    ASSERT_EQ(log.log.size(), balls.size());
    for (const auto& e : log.log)
        EXPECT_EQ(e.events, NxU32(NX_NOTIFY_ON_TOUCH));
    log.log.clear();
    for (NxActor* ball : balls) {
        ball->setGlobalPosition(ball->getGlobalPosition() + NxVec3(0, 0, 5));
        ball->wakeUp();  // asleep, it would keep its old contacts
    }
    Step(1.0f / 60);
    ASSERT_EQ(log.log.size(), balls.size());
    for (const auto& e : log.log)
        EXPECT_EQ(e.events, NxU32(NX_NOTIFY_ON_END_TOUCH));
    scene->setUserContactReport(nullptr);
}

TEST_F(PhysxTest, TriggersReportEnterStayLeave)
{
    TriggerLog log;
    scene->setUserTriggerReport(&log);
    NxBoxShapeDesc zone;
    zone.dimensions = NxVec3(1, 1, 1);
    zone.shapeFlags |= NX_TRIGGER_ENABLE;
    NxActorDesc ad;
    ad.pushShape(&zone);
    ASSERT_NE(scene->createActor(ad), nullptr);
    NxActor* ball = Sphere(NxVec3(0, 0, 5), 0.25f, true);
    ball->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60);
    EXPECT_TRUE(log.status.empty());
    ball->setGlobalPosition(NxVec3(0, 0, 0));
    Step(1.0f / 60);
    Step(1.0f / 60);
    ball->setGlobalPosition(NxVec3(0, 0, 5));
    Step(1.0f / 60);
    EXPECT_EQ(log.status, (std::vector<NxU32>{NX_TRIGGER_ON_ENTER, NX_TRIGGER_ON_STAY, NX_TRIGGER_ON_LEAVE}));
}

TEST_F(PhysxTest, KinematicActorsReachTheirTargetAndStaticsStay)
{
    NxActor* k = Box(NxVec3(0, 0, 1), NxVec3(0.5f, 0.5f, 0.5f), true);
    k->raiseBodyFlag(NX_BF_KINEMATIC);
    EXPECT_TRUE(k->readBodyFlag(NX_BF_KINEMATIC));
    k->moveGlobalPosition(NxVec3(1, 0, 1));
    EXPECT_FLOAT_EQ(k->getGlobalPosition().x, 0.0f) << "a move takes effect with the step";
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60);
    EXPECT_NEAR(k->getGlobalPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(k->getGlobalPosition().z, 1.0f, 1e-5f) << "no gravity on a kinematic actor";
    k->clearBodyFlag(NX_BF_KINEMATIC);
    Step(1.0f / 60, 10);
    EXPECT_LT(k->getGlobalPosition().z, 1.0f);
}

TEST_F(PhysxTest, CentreOfMassShiftKeepsThePose)
{
    NxActor* a = Box(NxVec3(1, 2, 3), NxVec3(0.5f, 0.5f, 0.5f), true);
    a->setCMassOffsetLocalPosition(NxVec3(0.25f, 0, 0));
    EXPECT_NEAR(a->getGlobalPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(a->getCMassGlobalPosition().x, 1.25f, 1e-5f);
    EXPECT_NEAR(a->getCMassLocalPosition().x, 0.25f, 1e-6f);
    a->setCMassOffsetGlobalPosition(NxVec3(1, 2, 3.5f));
    EXPECT_NEAR(a->getCMassLocalPosition().z, 0.5f, 1e-5f);
    EXPECT_NEAR(a->getGlobalPosition().z, 3.0f, 1e-5f);
}

TEST_F(PhysxTest, MassFromShapesScalesToTheGivenTotal)
{
    NxActor* a = Box(NxVec3(0, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), true);
    EXPECT_NEAR(a->getMass(), 1.0f, 1e-5f) << "unit box at density 1";
    EXPECT_TRUE(a->updateMassFromShapes(0, 7.0f));
    EXPECT_NEAR(a->getMass(), 7.0f, 1e-5f);
    EXPECT_GT(a->getMassSpaceInertiaTensor().x, 0.0f);
}

TEST_F(PhysxTest, ImpulsesChangeVelocityAtOnceAndOnlyOnMovingBodies)
{
    NxActor* a = Sphere(NxVec3(0, 0, 0), 0.5f, true);
    a->setMass(2.0f);
    a->addForce(NxVec3(4, 0, 0), NX_IMPULSE);
    EXPECT_NEAR(a->getLinearVelocity().x, 2.0f, 1e-5f);
    a->raiseBodyFlag(NX_BF_KINEMATIC);
    a->addForce(NxVec3(4, 0, 0), NX_IMPULSE);
    EXPECT_FLOAT_EQ(a->getLinearVelocity().x, 0.0f);
}

// Forces and torques given between fetches push on every step of the next
// fetch and are gone after it; an actor released with a force pending takes
// it along.
TEST_F(PhysxTest, ContinuousForcesLastForTheStepsOfOneFetch)
{
    scene->setTiming(0.01f, 4, NX_TIMESTEP_VARIABLE);
    auto floating = [&](NxReal x) {
        NxActor* a = Box(NxVec3(x, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), true);  // 1 kg, inertia 1/6
        a->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        a->setAngularDamping(0);
        return a;
    };
    NxActor* pushed = floating(0);
    NxActor* turned = floating(3);
    NxActor* released = floating(6);
    NxActor* accelerated = floating(9);
    pushed->addForce(NxVec3(2, 0, 0));
    turned->addTorque(NxVec3(0, 0, 0.5f));
    released->addForce(NxVec3(2, 0, 0));
    accelerated->addForce(NxVec3(0, 3, 0), NX_ACCELERATION);
    scene->releaseActor(*released);
    Step(0.04f);
    ASSERT_EQ(scene->getLastStepCount(), 4u);
    EXPECT_NEAR(pushed->getLinearVelocity().x, 0.08f, 1e-4f) << "2 N for four steps of 10 ms";
    EXPECT_NEAR(turned->getAngularVelocity().z, 0.12f, 1e-3f) << "0.5 N m on 1/6 kg m2 for 40 ms";
    EXPECT_NEAR(accelerated->getLinearVelocity().y, 0.12f, 1e-4f);
    Step(0.04f);
    EXPECT_NEAR(pushed->getLinearVelocity().x, 0.08f, 1e-4f) << "the force went with its fetch";
    EXPECT_NEAR(turned->getAngularVelocity().z, 0.12f, 1e-3f);
    EXPECT_NEAR(accelerated->getLinearVelocity().y, 0.12f, 1e-4f);
}

// Every step holds each moving body's spin to its own limit, or to the
// runtime's without one, whatever changed since the step before; an
// actor's trigger shapes follow it, also one added between steps.
TEST_F(PhysxTest, EachStepLimitsSpinsAndCarriesTriggersOfEveryActor)
{
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    sdk->setParameter(NX_MAX_ANGULAR_VELOCITY, 7.0f);
    auto spinning = [&](NxReal x) {
        NxActor* a = Sphere(NxVec3(x, 0, 0), 0.5f, true);
        a->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        a->setAngularDamping(0);
        return a;
    };
    NxActor* byDefault = spinning(0);
    NxActor* ownLimit = spinning(2);
    ownLimit->setMaxAngularVelocity(3);
    NxActor* limitedLater = spinning(4);
    NxActor* wasKinematic = spinning(6);
    wasKinematic->raiseBodyFlag(NX_BF_KINEMATIC);
    NxActor* gone = spinning(8);
    Step(1.0f / 60);
    // Each change is the only one between two steps.
    struct Case {
        const char* what;
        std::function<NxActor*()> change;  // answers the actor to spin
        NxReal limit;
    } const cases[] = {
        {"the runtime's limit", [&] { return byDefault; }, 7},
        {"its own limit", [&] { return ownLimit; }, 3},
        {"a limit set between steps", [&] { return limitedLater->setMaxAngularVelocity(2), limitedLater; }, 2},
        {"kinematic no more", [&] { return wasKinematic->clearBodyFlag(NX_BF_KINEMATIC), wasKinematic; }, 7},
        {"created between steps", [&] { return Sphere(NxVec3(10, 0, 0), 0.5f, true); }, 7},
        {"after another's release", [&] { return scene->releaseActor(*gone), ownLimit; }, 3},
    };
    for (const Case& c : cases) {
        NxActor* a = c.change();
        a->setAngularVelocity(NxVec3(0, 0, 20));
        Step(1.0f / 60);
        EXPECT_NEAR(a->getAngularVelocity().magnitude(), c.limit, 1e-3f) << c.what;
    }

    // A falling box gets a trigger between steps; a floating ball below it
    // sees the trigger come.
    TriggerLog log;
    scene->setUserTriggerReport(&log);
    NxActor* carrier = Box(NxVec3(20, 0, 3), NxVec3(0.25f, 0.25f, 0.25f), true);
    NxActor* ball = Sphere(NxVec3(20, 0, 0), 0.25f, true);
    ball->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    Step(1.0f / 60);
    NxBoxShapeDesc zone;
    zone.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    zone.shapeFlags |= NX_TRIGGER_ENABLE;
    ASSERT_NE(carrier->createShape(zone), nullptr);
    for (int i = 0; i < 60 && log.status.empty(); ++i)
        Step(1.0f / 60);
    ASSERT_FALSE(log.status.empty()) << "the trigger stayed where it was added";
    EXPECT_EQ(log.status[0], NxU32(NX_TRIGGER_ON_ENTER));
}

TEST_F(PhysxTest, ReleasingEverythingReturnsAllMemory)
{
    NxActor* a = Sphere(NxVec3(0, 0, 0), 0.5f, true);
    NxActor* b = Box(NxVec3(2, 0, 0), NxVec3(0.5f, 0.5f, 0.5f), true);
    NxSphereShapeDesc extra;
    extra.radius = 0.1f;
    extra.shapeFlags |= NX_TRIGGER_ENABLE;
    ASSERT_NE(b->createShape(extra), nullptr);
    NxRevoluteJointDesc j;
    j.actor[0] = a;
    j.actor[1] = b;
    ASSERT_NE(scene->createJoint(j), nullptr);
    scene->releaseActor(*a);  // the joint stays until released, attached to nothing
    b->releaseShape(*b->getShapes()[1]);
    EXPECT_EQ(b->getNbShapes(), 1u);
    Step(1.0f / 60);
    // The fixture's tear-down checks that the allocator got everything back.
}

TEST_F(PhysxTest, SkeletonsKeepFastBodiesFromTunnelling)
{
    // A small ball at 300 m/s against a thin wall: without continuous
    // collision it passes in one step.
    for (bool ccd : {false, true}) {
        sdk->setParameter(NX_CONTINUOUS_CD, ccd ? 1.0f : 0.0f);
        Box(NxVec3(0, 0, 10), NxVec3(0.05f, 5, 5), false);
        NxActor* ball = Sphere(NxVec3(-3, 0, 10), 0.1f, true);
        ball->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        NxSimpleTriangleMesh point;
        NxVec3 v;
        point.numVertices = 1;
        point.pointStrideBytes = 12;
        point.points = &v;
        ball->getShapes()[0]->setCCDSkeleton(sdk->createCCDSkeleton(point));
        ball->setLinearVelocity(NxVec3(300, 0, 0));
        scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
        Step(1.0f / 60);
        if (ccd)
            EXPECT_LT(ball->getGlobalPosition().x, 0.0f);
        else
            EXPECT_GT(ball->getGlobalPosition().x, 0.0f);
        for (NxU32 n = scene->getNbActors(); n > 0; --n)
            scene->releaseActor(*scene->getActors()[n - 1]);
    }
}

// Memory that runs out while an actor is made, at any of its allocations,
// makes no actor (the runtime's answer when it cannot make one); the scene
// keeps what it had and makes the next actor as before.
TEST_F(PhysxTest, AnActorWhoseMemoryRunsOutIsNotMade)
{
    for (long n : {0L, 1L, 2L, 4L, 8L, 16L, 32L}) {
        SCOPED_TRACE(n);
        const NxU32 ulBefore = scene->getNbActors();
        kova_test::FailingAllocation oFail(n);
        NxActor* a = Box(NxVec3(0, 0, 5), NxVec3(1, 1, 1), true);
        if (oFail.bDisarm()) {
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(scene->getNbActors(), ulBefore);
        } else {
            EXPECT_NE(a, nullptr);
        }
        EXPECT_NE(Box(NxVec3(3, 0, 5), NxVec3(1, 1, 1), true), nullptr);
        Step(1.0f / 60);
    }
}

// The solver's own memory (a triangle mesh's bounding tree, the body pool,
// the world's arrays) running out throws like the stand-in's containers
// instead of handing back a block it then writes through: a mesh actor made
// while it runs out, at any of its allocations, is not made, and the scene
// goes on.
TEST_F(PhysxTest, AMeshActorWhoseSolverMemoryRunsOutIsNotMade)
{
    {
        kova_test::FailingAllocation oFail(0);
        EXPECT_THROW(btAlignedFree(btAlignedAlloc(64, 16)), std::bad_alloc);
    }
    float v[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    NxU32 t[] = {0, 1, 2, 0, 2, 3};
    NxTriangleMeshDesc md;
    md.numVertices = 4;
    md.numTriangles = 2;
    md.pointStrideBytes = 12;
    md.triangleStrideBytes = 12;
    md.points = v;
    md.triangles = t;
    MemoryStream cooked;
    ASSERT_TRUE(NxCookTriangleMesh(md, cooked));
    NxTriangleMesh* mesh = sdk->createTriangleMesh(cooked);
    ASSERT_NE(mesh, nullptr);
    NxTriangleMeshShapeDesc sd;
    sd.meshData = mesh;
    NxActorDesc ad;
    ad.pushShape(&sd);
    bool bMadeWhole = false;
    for (long n = 0; n < 200 && !bMadeWhole; n += 1 + n / 4) {
        SCOPED_TRACE(n);
        const NxU32 ulBefore = scene->getNbActors();
        kova_test::FailingAllocation oFail(n);
        NxActor* a = scene->createActor(ad);
        if (oFail.bDisarm()) {
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(scene->getNbActors(), ulBefore);
            EXPECT_EQ(mesh->getReferenceCount(), 0u);
        } else {
            ASSERT_NE(a, nullptr);
            scene->releaseActor(*a);
            // Every allocation of the make was reached and passed.
            bMadeWhole = true;
        }
        EXPECT_NE(Box(NxVec3(3, 0, 5), NxVec3(1, 1, 1), true), nullptr);
        Step(1.0f / 60);
    }
    EXPECT_TRUE(bMadeWhole);
    NxActor* a = scene->createActor(ad);
    ASSERT_NE(a, nullptr);
    scene->releaseActor(*a);
    sdk->releaseTriangleMesh(*mesh);
}

// An entry with no null answer ends through the out-of-memory path (a throw
// the process turns into its clean stop), never through a null object.
TEST_F(PhysxTest, AnEntryWithNoNullAnswerThrowsWhenMemoryIsUsedUp)
{
    NxMaterialDesc d;
    allocator.exhausted = true;
    EXPECT_THROW(scene->createMaterial(d), std::bad_alloc);
    allocator.exhausted = false;
    EXPECT_EQ(scene->getNbMaterials(), 1u);
    EXPECT_NE(scene->createMaterial(d), nullptr);
}

// What the cooker writes the SDK makes a mesh of, and what it cannot make
// the cooker refuses: a cooked entry that no load can use would leave a
// data set written without a word and a level without its collision.
TEST_F(PhysxTest, WhatTheCookerWritesTheSdkMakesAMeshOf)
{
    const float fNan = std::numeric_limits<float>::quiet_NaN();
    const float fInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float corner;  // the last corner's x
        NxU32 index;   // the last triangle's last index
        bool cooks;
        bool collapsed = false;  // a quad of no area
    } const cases[] = {
        {"a quad", 1.0f, 3, true},
        {"a corner not a number", fNan, 3, false},
        {"a corner at infinity", fInf, 3, false},
        {"an index past the corners", 1.0f, 4, false},
        {"every corner in one place", 1.0f, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float v[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, c.corner, 1, 0};
        if (c.collapsed)
            std::fill(std::begin(v), std::end(v), 2.0f);
        NxU32 t[] = {0, 1, 2, 0, 2, c.index};
        NxTriangleMeshDesc md;
        md.numVertices = 4;
        md.numTriangles = 2;
        md.pointStrideBytes = 12;
        md.triangleStrideBytes = 12;
        md.points = v;
        md.triangles = t;
        MemoryStream cooked;
        const bool bCooked = NxCookTriangleMesh(md, cooked);
        NxTriangleMesh* mesh = bCooked ? sdk->createTriangleMesh(cooked) : nullptr;
        EXPECT_EQ(bCooked, c.cooks);
        EXPECT_EQ(mesh != nullptr, bCooked) << "cooked " << bCooked;
        if (mesh)
            sdk->releaseTriangleMesh(*mesh);
    }
}
