// Joints, limit planes, breaking and effectors.
#include "physx_fixture.h"

#include <cmath>

namespace {
// Collects the joints reported as broken, in the order of the reports.
struct BreakLog : NxUserNotify {
    std::vector<NxJoint*> broken;
    bool inFetch = false;
    bool onJointBreak(NxReal, NxJoint& j) override
    {
        broken.push_back(&j);
        return true;
    }
    void onWake(NxActor**, NxU32) override {}
    void onSleep(NxActor**, NxU32) override {}
};
}  // namespace

TEST_F(PhysxTest, JointsOfEveryTypeAreMade)
{
    for (NxJointType t : {NX_JOINT_PRISMATIC, NX_JOINT_REVOLUTE, NX_JOINT_CYLINDRICAL, NX_JOINT_SPHERICAL,
                          NX_JOINT_POINT_ON_LINE, NX_JOINT_POINT_IN_PLANE, NX_JOINT_DISTANCE, NX_JOINT_FIXED,
                          NX_JOINT_D6}) {
        // The boxes reach 0.2 to each side and stand 1 apart, so they do not touch, and the anchor
        // at x = 0.5 lies midway.
        NxActor* a = Box(NxVec3(0, 0, 5), NxVec3(0.2f, 0.2f, 0.2f), true);
        NxActor* b = Box(NxVec3(1, 0, 5), NxVec3(0.2f, 0.2f, 0.2f), true);
        NxPlainJointDesc d(t);
        d.actor[0] = a;
        d.actor[1] = b;
        NxUtilLib* u = NxGetUtilLib();
        // The actors are set first because a global anchor is stored relative to each of them.
        u->NxJointDesc_SetGlobalAnchor(d, NxVec3(0.5f, 0, 5));
        u->NxJointDesc_SetGlobalAxis(d, NxVec3(1, 0, 0));
        NxJoint* j = scene->createJoint(d);
        ASSERT_NE(j, nullptr) << t;
        EXPECT_EQ(j->getType(), t);
        EXPECT_NEAR(j->getGlobalAnchor().x, 0.5f, 1e-5f);
        EXPECT_NEAR(j->getGlobalAxis().x, 1.0f, 1e-5f);
        Step(1.0f / 60, 2);
        // The joint goes before the actors it refers to.
        scene->releaseJoint(*j);
        scene->releaseActor(*a);
        scene->releaseActor(*b);
    }
    NxPlainJointDesc bad(NX_JOINT_PULLEY);
    EXPECT_EQ(scene->createJoint(bad), nullptr) << "no actor";
}

TEST_F(PhysxTest, RevoluteJointHoldsABodyToTheWorld)
{
    NxActor* b = Box(NxVec3(1, 0, 5), NxVec3(0.2f, 0.2f, 0.2f), true);
    NxRevoluteJointDesc d;
    d.actor[0] = b;
    // Only one actor is given, so the other end of the joint is the world.
    d.setGlobalAnchor(NxVec3(0, 0, 5));
    d.setGlobalAxis(NxVec3(0, 1, 0));
    NxJoint* j = scene->createJoint(d);
    ASSERT_NE(j, nullptr);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60, 60);
    NxVec3 p = b->getGlobalPosition();
    // The box starts 1 away from the anchor, and the joint must keep that distance while gravity
    // swings it down in the x-z plane.
    EXPECT_NEAR((p - NxVec3(0, 0, 5)).magnitude(), 1.0f, 0.05f) << "swings about the anchor";
    EXPECT_LT(p.z, 5.0f);
    NxRevoluteJoint* r = j->isRevoluteJoint();
    ASSERT_NE(r, nullptr);
    NxJointLimitPairDesc lim;
    lim.low.value = -0.5f;
    lim.high.value = 0.5f;
    r->setLimits(lim);
    NxJointLimitPairDesc back;
    r->getLimits(back);
    EXPECT_FLOAT_EQ(back.high.value, 0.5f);
}

TEST_F(PhysxTest, LimitPlanesBoundTheSlide)
{
    NxActor* b = Box(NxVec3(0, 0, 5), NxVec3(0.2f, 0.2f, 0.2f), true);
    NxPrismaticJointDesc d;
    d.actor[0] = b;
    d.setGlobalAnchor(NxVec3(0, 0, 5));
    d.setGlobalAxis(NxVec3(0, 0, 1));
    NxJoint* j = scene->createJoint(d);
    ASSERT_NE(j, nullptr);
    NxVec3 p = j->getGlobalAnchor(), a = j->getGlobalAxis();
    j->setLimitPoint(p);
    // The normal points down from a plane 0.5 above the anchor, so the allowed side is below it;
    // the next plane mirrors this for the lower bound.
    EXPECT_TRUE(j->addLimitPlane(-a, p + a * 0.5f));
    EXPECT_TRUE(j->addLimitPlane(a, p + a * -0.5f));
    j->resetLimitPlaneIterator();
    NxVec3 n;
    NxReal dd;
    ASSERT_TRUE(j->hasMoreLimitPlanes());
    ASSERT_TRUE(j->getNextLimitPlane(n, dd));
    // The reading back of the engine: -(p.n + d)(a.n) gives the bound.
    EXPECT_NEAR(-(p.dot(n) + dd) * a.dot(n), 0.5f, 1e-4f);
    // Planes come back in the order they were added. For the first, p is at z = 5, n points down
    // and d is 5.5, so -(-5 + 5.5) * -1 = 0.5. For this one n points up and d is -4.5, so -(5 -
    // 4.5) * 1 = -0.5.
    ASSERT_TRUE(j->getNextLimitPlane(n, dd));
    EXPECT_NEAR(-(p.dot(n) + dd) * a.dot(n), -0.5f, 1e-4f);
    EXPECT_FALSE(j->hasMoreLimitPlanes());
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    // Two seconds are ample, as a free fall over 0.5 takes about a third of a second.
    Step(1.0f / 60, 120);
    EXPECT_NEAR(b->getGlobalPosition().z, 4.5f, 0.05f) << "slides down to the lower plane";
    EXPECT_NEAR(b->getGlobalPosition().x, 0.0f, 0.01f);
}

TEST_F(PhysxTest, BrokenJointIsReportedInsideTheFetch)
{
    BreakLog log;
    scene->setUserNotify(&log);
    NxActor* b = Box(NxVec3(0, 0, 5), NxVec3(0.2f, 0.2f, 0.2f), true);
    b->setMass(10.0f);
    NxSphericalJointDesc d;
    d.actor[0] = b;
    d.setGlobalAnchor(NxVec3(0, 0, 5.5f));
    // The weight is 10 * 9.81 = 98.1, so the joint gives way in the first step.
    d.maxForce = 1.0f;  // far less than its weight
    NxJoint* j = scene->createJoint(d);
    ASSERT_NE(j, nullptr);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    // The step is split here instead of using Step, to show that simulate alone reports nothing
    // and the report comes from fetchResults.
    scene->simulate(1.0f / 60);
    EXPECT_TRUE(log.broken.empty());
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    ASSERT_EQ(log.broken.size(), 1u);
    EXPECT_EQ(log.broken[0], j);
    EXPECT_EQ(j->getState(), NX_JS_BROKEN);
    // Half a second of free fall covers about 1.2, from 5 to roughly 3.8.
    Step(1.0f / 60, 30);
    EXPECT_LT(b->getGlobalPosition().z, 4.5f) << "falls once free";
    scene->releaseJoint(*j);
}

TEST_F(PhysxTest, DistanceJointKeepsItsRange)
{
    NxActor* b = Sphere(NxVec3(0, 0, 5), 0.1f, true);
    NxDistanceJointDesc d;
    d.actor[0] = b;
    // No second actor is set, so this anchor is in world coordinates.
    d.localAnchor[1] = NxVec3(0, 0, 7);  // world point
    d.maxDistance = 2.5f;
    d.flags = NX_DJF_MAX_DISTANCE_ENABLED;
    NxJoint* j = scene->createJoint(d);
    ASSERT_NE(j, nullptr);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60, 120);
    // The sphere starts 2 below the anchor and falls until the distance is 2.5, so it hangs at 7 -
    // 2.5 = 4.5.
    EXPECT_NEAR(b->getGlobalPosition().z, 4.5f, 0.05f);
    NxDistanceJointDesc back;
    j->isDistanceJoint()->saveToDesc(back);
    EXPECT_FLOAT_EQ(back.maxDistance, 2.5f);
}

TEST_F(PhysxTest, SpringEffectorPullsBodiesTogether)
{
    NxActor* a = Sphere(NxVec3(0, 0, 5), 0.1f, true);
    NxActor* b = Sphere(NxVec3(2, 0, 5), 0.1f, true);
    for (NxActor* x : {a, b}) {
        // Without gravity the spring is the only thing that moves the bodies.
        x->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
        x->setMass(1.0f);
    }
    NxSpringAndDamperEffectorDesc d;
    NxSpringAndDamperEffector* e = scene->createSpringAndDamperEffector(d);
    ASSERT_NE(e, nullptr);
    e->setBodies(a, a->getGlobalPosition(), b, b->getGlobalPosition());
    // The rest length is 1 and the bodies are 2 apart, so the spring is stretched and must pull.
    e->setLinearSpring(0, 1.0f, 2.0f, 10, 10);
    NxReal cs, r, ss, mc, ms;
    e->getLinearSpring(cs, r, ss, mc, ms);
    EXPECT_FLOAT_EQ(r, 1.0f);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60);
    // The pull has to act on both ends: a moves towards +x and b towards -x.
    EXPECT_GT(a->getLinearVelocity().x, 0.0f);
    EXPECT_LT(b->getLinearVelocity().x, 0.0f);
    scene->releaseEffector(*e);
}
