// Joint records: the runtime type of each engine joint type, limits,
// breaking limits and springs as the runtime is given them, and released
// records.
#include "tests/engine/physics/phy_component_fixture.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_frame_work.h"
#include "engine/physics/phy_game_material.h"
#include "engine/physics/phy_sync.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_pose.h"
#include "tests/engine/world/col_zone_maker.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/physics_writer.h"

#include <cfloat>

namespace {

u16 Half(f32 f)
{
    u16 uw = 0;
    // The description writer's half floats; 0, 3 and the like are exact.
    const u32 b = std::bit_cast<u32>(f);
    const u32 s = (b >> 16) & 0x8000;
    const s32 e = static_cast<s32>((b >> 23) & 0xFF) - 127 + 15;
    if ((b & 0x7FFFFFFF) == 0)
        return static_cast<u16>(s);
    uw = static_cast<u16>(s | (static_cast<u32>(e) << 10) | ((b >> 13) & 0x3FF));
    return uw;
}

class JointTest : public PhysicsComponentTest {
protected:
    // Two moving bodies one unit apart on x.
    void SetUp() override
    {
        PhysicsComponentTest::SetUp();
        const MTH_st_Matrix a = At(0, 0, 5), b = At(1, 0, 5);
        m_pA = PHY_fn_pCreateEmptyBody(&a);
        m_pB = PHY_fn_pCreateEmptyBody(&b);
        ASSERT_TRUE(m_pA && m_pB);
    }
    PHY_st_JointRecord* Make(u8 ucType)
    {
        PHY_st_JointRecord* r = PHY_fn_pTakeJointRecord(World()->m_pstJointPool);
        PHY_fn_vFillJointDesc(r, ucType, World(), m_pA, m_pB);
        return r;
    }
    PHY_st_BodyRecord* m_pA = nullptr;
    PHY_st_BodyRecord* m_pB = nullptr;
};

TEST_F(JointTest, EachEngineTypeMapsToItsRuntimeTypeAndTypeSevenMakesNone)
{
    const u8 aucExpected[8] = {3, 1, 2, 0, 4, 6, 8, PHY_C_ucNoJointType};
    for (u8 t = 0; t < 8; ++t)
        EXPECT_EQ(PHY_fn_ucJointTypeOfEntry(t), aucExpected[t]) << "engine type " << int(t);
}

TEST_F(JointTest, TheFixedTypeIsAPrismaticJointInMatrixModeWithoutEffector)
{
    PHY_st_Description* d = Description({{2, 0, 1}});
    PHY_st_JointEntry& e = d->m_pstConfigurations[0].m_pstJoints[0];
    e.m_ucType = 6;
    e.m_ucBodyA = 0;
    e.m_ucBodyB = 1;
    GAO_st_GameObject* o = Object(0, 0, 5);
    PHY_st_Component* p = Loose(d);
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, o);
    PHY_st_JointRecord* r = p->m_stInstances.m_ppJoints[0];
    ASSERT_TRUE(PHY_fn_bJointIsLive(r));
    EXPECT_EQ(r->m_pJoint->getType(), NX_JOINT_PRISMATIC);
    EXPECT_EQ(r->m_ucMatrixMode, 1);
    EXPECT_EQ(r->m_pEffector, nullptr);
    EXPECT_EQ(r->m_ucIndex, 0);
    // Its entry limits are ignored: the planes sit just either side of the
    // anchor along the axis.
    MTH_st_Vector3 l, u;
    PHY_fn_vGetJointLimits(r, &l, &u);
    EXPECT_NEAR(l.z, -1e-4f, 1e-6f);
    EXPECT_NEAR(u.z, 1e-4f, 1e-6f);
}

TEST_F(JointTest, LimitsAreOrderedAndReadBackPerType)
{
    struct Case {
        u8 ucType;
        MTH_st_Vector3 l, u, readL, readU;
    };
    const Case aCases[] = {
        // Revolute: the high value is at least the low one.
        {NX_JOINT_REVOLUTE, {30, 0, 0}, {10, 0, 0}, {30, 0, 0}, {30, 0, 0}},
        // Spherical: twist low and high, swing the larger y (not negative).
        {NX_JOINT_SPHERICAL, {-45, 10, 0}, {45, 20, 0}, {-45, 0, 0}, {45, 20, 0}},
        // Distance: a maximum below the minimum takes the minimum.
        {NX_JOINT_DISTANCE, {0, 0, 3}, {0, 0, 2}, {0, 0, 3}, {0, 0, 3}},
        // Sliding: planes at the given distances along the axis.
        {NX_JOINT_PRISMATIC, {0, 0, -0.5f}, {0, 0, 2}, {0, 0, -0.5f}, {0, 0, 2}},
    };
    for (const Case& c : aCases) {
        PHY_st_JointRecord* r = Make(c.ucType);
        ASSERT_TRUE(PHY_fn_bJointIsLive(r)) << int(c.ucType);
        PHY_fn_vSetJointLimits(r, &c.l, &c.u);
        MTH_st_Vector3 l, u;
        PHY_fn_vGetJointLimits(r, &l, &u);
        EXPECT_NEAR(l.x, c.readL.x, 1e-3f) << int(c.ucType);
        EXPECT_NEAR(l.y, c.readL.y, 1e-3f) << int(c.ucType);
        EXPECT_NEAR(l.z, c.readL.z, 1e-3f) << int(c.ucType);
        EXPECT_NEAR(u.x, c.readU.x, 1e-3f) << int(c.ucType);
        EXPECT_NEAR(u.y, c.readU.y, 1e-3f) << int(c.ucType);
        EXPECT_NEAR(u.z, c.readU.z, 1e-3f) << int(c.ucType);
    }
}

TEST_F(JointTest, NewSlidingLimitsReplaceTheOldPlanes)
{
    PHY_st_JointRecord* r = Make(NX_JOINT_PRISMATIC);
    const MTH_st_Vector3 l1{0, 0, -3}, u1{0, 0, 3}, l2{0, 0, -1}, u2{0, 0, 1};
    PHY_fn_vSetJointLimits(r, &l1, &u1);
    PHY_fn_vSetJointLimits(r, &l2, &u2);
    MTH_st_Vector3 l, u;
    PHY_fn_vGetJointLimits(r, &l, &u);
    EXPECT_NEAR(l.z, -1, 1e-4f);
    EXPECT_NEAR(u.z, 1, 1e-4f);
}

TEST_F(JointTest, ABreakingValueOfZeroOrLessMakesTheJointUnbreakable)
{
    PHY_st_JointRecord* r = Make(NX_JOINT_REVOLUTE);
    PHY_fn_vSetJointBreakForce(r, 0.0f);
    PHY_fn_vSetJointBreakTorque(r, 50.0f);
    EXPECT_EQ(PHY_fn_fJointBreakForce(r), FLT_MAX);
    EXPECT_EQ(PHY_fn_fJointBreakTorque(r), 50.0f);
    PHY_fn_vSetJointBreakTorque(r, -1.0f);
    EXPECT_EQ(PHY_fn_fJointBreakTorque(r), FLT_MAX);
    EXPECT_EQ(PHY_fn_fJointBreakForce(r), FLT_MAX);
}

TEST_F(JointTest, AnEntryWithoutSpringsOrDampersSwitchesTheSpringOffAndSetsNoTarget)
{
    PHY_st_Description* d = Description({{2, 0, 2}});
    PHY_st_Configuration& c = d->m_pstConfigurations[0];
    for (u32 i = 0; i < 2; ++i) {
        PHY_st_JointEntry& e = c.m_pstJoints[i];
        e.m_ucType = 1;  // revolute
        e.m_ucBodyA = 0;
        e.m_ucBodyB = 1;
        e.m_afSpringTarget[1] = 45.0f;
    }
    // The second joint has a spring.
    c.m_pstJoints[1].m_uwSpringB = Half(2.0f);
    GAO_st_GameObject* o = Object(0, 0, 5);
    PHY_st_Component* p = Loose(d);
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, o);
    NxRevoluteJoint* off = p->m_stInstances.m_ppJoints[0]->m_pJoint->isRevoluteJoint();
    NxRevoluteJoint* on = p->m_stInstances.m_ppJoints[1]->m_pJoint->isRevoluteJoint();
    NxSpringDesc s;
    EXPECT_FALSE(off->getSpring(s));
    EXPECT_EQ(s.targetValue, 0.0f);
    EXPECT_EQ(s.spring, 0.0f);
    EXPECT_TRUE(on->getSpring(s));
    EXPECT_EQ(s.spring, 2.0f);
    EXPECT_NEAR(s.targetValue, 45.0f * 0.017453292f, 1e-5f);
}

TEST_F(JointTest, EffectorSpringsAndDampersKeepTheValuesNotSet)
{
    PHY_st_JointRecord* r = Make(NX_JOINT_CYLINDRICAL);
    ASSERT_NE(r->m_pEffector, nullptr);
    PHY_fn_vSetJointSpringA(r, 4);
    PHY_fn_vSetJointSpringB(r, 5);
    const MTH_st_Vector3 t{1, 2, 3};
    PHY_fn_vSetJointSpringTarget(r, &t);
    PHY_fn_vSetJointDamperA(r, 6);
    PHY_fn_vSetJointDamperB(r, 7);
    const MTH_st_Vector3 sat{8, 0, 9};
    PHY_fn_vSetJointDamperSaturation(r, &sat);
    NxReal a[5], b[4];
    r->m_pEffector->getLinearSpring(a[0], a[1], a[2], a[3], a[4]);
    r->m_pEffector->getLinearDamper(b[0], b[1], b[2], b[3]);
    EXPECT_EQ((std::vector<NxReal>{a, a + 5}), (std::vector<NxReal>{1, 2, 3, 4, 5}));
    EXPECT_EQ((std::vector<NxReal>{b, b + 4}), (std::vector<NxReal>{8, 9, 6, 7}));
    PHY_fn_vEnableJointSpring(r, false);
    r->m_pEffector->getLinearSpring(a[0], a[1], a[2], a[3], a[4]);
    EXPECT_EQ((std::vector<NxReal>{a, a + 5}), (std::vector<NxReal>{0, 0, FLT_MAX, 0, 0}));
}

TEST_F(JointTest, SettersOnAReleasedRecordLeaveTheReadersZero)
{
    PHY_st_JointRecord* r = Make(NX_JOINT_REVOLUTE);
    const MTH_st_Vector3 l{10, 0, 0}, u{20, 0, 0};
    PHY_fn_vSetJointLimits(r, &l, &u);
    PHY_fn_vReleaseJointObjects(r);
    EXPECT_EQ(r->m_ucReleased, 1);
    EXPECT_EQ(r->m_pJoint, nullptr);
    PHY_fn_vSetJointLimits(r, &l, &u);
    PHY_fn_vSetJointBreakForce(r, 3);
    PHY_fn_vSetJointSpringB(r, 3);
    MTH_st_Vector3 ol{1, 1, 1}, ou{1, 1, 1};
    PHY_fn_vGetJointLimits(r, &ol, &ou);
    EXPECT_EQ(ol.x + ol.y + ol.z + ou.x + ou.y + ou.z, 0.0f);
    EXPECT_EQ(PHY_fn_fJointBreakForce(r), 0.0f);
    EXPECT_EQ(PHY_fn_pGetJointActor0(r), nullptr);
    // The slot stays taken until the record is released whole.
    const u16 uwFree = World()->m_pstJointPool->m_uwFreeCount;
    PHY_fn_vReleaseJoint(r);
    EXPECT_EQ(World()->m_pstJointPool->m_uwFreeCount, uwFree + 1);
}

TEST_F(JointTest, TheJointActorsNameTheirBodyRecords)
{
    PHY_st_JointRecord* r = Make(NX_JOINT_REVOLUTE);
    EXPECT_EQ(PHY_fn_pGetJointActor0(r), m_pA);
    EXPECT_EQ(PHY_fn_pGetJointActor1(r), m_pB);
    // Point on line and distance joints take the bodies the other way round.
    PHY_st_JointRecord* q = Make(NX_JOINT_DISTANCE);
    EXPECT_EQ(PHY_fn_pGetJointActor0(q), m_pB);
    EXPECT_EQ(PHY_fn_pGetJointActor1(q), m_pA);
}

}  // namespace

// Two shapeless bodies under the fixed joint fall as one, at gravity's rate,
// whatever the frame times the step divides (both the variable step below
// the step threshold and the fixed one above it, up to its substeps).
TEST_F(JointTest, ShapelessBodiesUnderAFixedJointFallWithGravity)
{
    PHY_st_Description* d = Description({{2, 0, 1}});
    for (u32 i = 0; i < 2; ++i)
        d->m_pstConfigurations[0].m_pstBodies[i].m_ucFlags = 0x02;  // with gravity, not kinematic
    PHY_st_JointEntry& e = d->m_pstConfigurations[0].m_pstJoints[0];
    e.m_ucType = 6;
    e.m_ucBodyA = 0;
    e.m_ucBodyB = 1;
    GAO_st_GameObject* o = Object(0, 0, 50);
    PHY_st_Component* p = Loose(d);
    PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, o);
    PHY_fn_vReplayCommands();
    PHY_st_JointRecord* r = p->m_stInstances.m_ppJoints[0];
    ASSERT_TRUE(PHY_fn_bJointIsLive(r));
    NxActor* a = p->m_stInstances.m_ppBodies[0]->m_pActor;
    NxActor* b = p->m_stInstances.m_ppBodies[1]->m_pActor;
    ASSERT_TRUE(a && b);
    ASSERT_FALSE(a->readBodyFlag(NX_BF_KINEMATIC) || a->readBodyFlag(NX_BF_DISABLE_GRAVITY));
    const f32 afFrames[] = {1.0f / 60, 1.0f / 25, 1.0f / 90, 0.05f, 0.1f, 1.0f / 60, 0.034f, 0.036f};
    f32 fTime = 0.0f;
    for (u32 n = 0; n < 4; ++n)
        for (f32 dt : afFrames) {
            PHY_fn_vRunOneFrame(dt);
            World()->m_pScene->fetchResults(NX_RIGID_BODY_FINISHED, true);
            fTime += dt;
        }
    // The fixed step holds back less than one step of what it was given.
    const f32 fSimulated = fTime - World()->m_fStepThreshold;
    EXPECT_LE(a->getLinearVelocity().z, -9.81f * fSimulated * 0.99f);
    EXPECT_GE(a->getLinearVelocity().z, -9.81f * fTime * 1.01f);
    EXPECT_NEAR(b->getLinearVelocity().z, a->getLinearVelocity().z, 1e-3f);
}

// The jointed pair a model switches to while its one body falls: a body that
// drives its object (0x12) and one that never does (0x92), a shape entry of
// each size (12 bytes, and 20 with its density), one fixed joint, read from
// what the description writer makes. The switch comes in the models' window
// of the frame, as a script makes it; the pair then falls freely at
// gravity's rate, with no drag, at every speed up to 100 m/s and whatever
// step method the frame time picks.
TEST_F(JointTest, APairMadeByAConfigurationSwitchFallsFreelyAtEverySpeed)
{
    using namespace KovaTools;
    PhysicsConfiguration one, two;
    BodyRecord driver, follower;
    driver.flags = 0x12;
    follower.flags = 0x92;
    ShapeRecord plain, dense;
    plain.flags = 0x02;  // 12 bytes
    dense.flags = 0x82;  // 20 bytes
    dense.body = 1;
    dense.zone = 1;
    JointRecord fixed;
    fixed.type = 6;
    fixed.bodyA = 0;
    fixed.bodyB = 1;
    one.bodies = {driver};
    one.shapes = {plain};
    two.bodies = {driver, follower};
    two.shapes = {plain, dense};
    two.joints = {fixed};
    Bytes entry = MakeEntry(PhysicsDescriptionPayload({one, two}));
    LOA_st_EntryHeader header;
    ASSERT_TRUE(LOA_fn_bParseEntryHeader(entry.data(), 0, u32(entry.size()), &header));
    LOA_st_LoadBuffer buffer;
    buffer.vAttach(&header);

    struct Case {
        f32 fDt;
        const char* pszStep;
    };
    for (const Case& c : {Case{1.0f / 60, "fixed"}, Case{1.0f / 200, "variable"}, Case{0.05f, "fixed, substeps"}}) {
        SCOPED_TRACE(c.pszStep);
        buffer.vAttach(&header);
        PHY_st_Description* d = PHY_fn_pReadDescription(&buffer);
        ASSERT_NE(d, nullptr);
        COL_st_Zone stBall = kova_test::MakeZone(COL_C_ucZoneSphere, {0, 0, 0, 0.5f}, 0);
        COL_st_Zone stTop = kova_test::MakeZone(COL_C_ucZoneSphere, {0, 0, 1, 0.5f}, 0);
        for (COL_st_Zone* z : {&stBall, &stTop})
            for (u32& w : z->m_aulFilterWords)
                w = 1;
        void* apZones[2] = {&stBall, &stTop};
        COL_st_ZoneList stList{1, 2, nullptr, apZones};
        GAO_st_GameObject* o = Object(0, 0, 5000);
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneList | GAO_C_ulMatrix);
        const MTH_st_Vector3 stHigh{0, 0, 5000};
        GAO_fn_vSetGlobalPosition(o, &stHigh);
        o->m_pstExtended->m_pstZoneList = &stList;
        o->m_ucActivityFlags |= GAO_C_ucActive;
        PHY_st_Component* p = Attach(o, d);
        WOR_st_World* w = WorldWith({o});
        PHY_fn_vInstantiateConfiguration(d, &p->m_stInstances, 0, o);
        Defer(false);
        PHY_fn_vReplayCommands();
        bool bSwitch = false;
        auto Frame = [&] {
            PHY_fn_vUpdateObjects(w);
            PHY_fn_vStepSimulate(c.fDt);
            PHY_fn_vRunOneFrame(c.fDt);
            if (bSwitch)
                PHY_fn_vSwitchConfiguration(&p->m_stInstances, d, 1, o);
            bSwitch = false;
            PHY_fn_vFetchAfterAI(w, c.fDt);
        };
        const u32 ulSecond = static_cast<u32>(std::lround(1.0f / c.fDt));
        for (u32 i = 0; i < ulSecond; ++i)
            Frame();
        const f32 fBefore = p->m_stInstances.m_ppBodies[0]->m_pActor->getLinearVelocity().z;
        bSwitch = true;
        Frame();
        ASSERT_EQ(p->m_stInstances.m_ucConfiguration, 1);
        ASSERT_TRUE(PHY_fn_bJointIsLive(p->m_stInstances.m_ppJoints[0]));
        NxActor* a = p->m_stInstances.m_ppBodies[0]->m_pActor;
        NxActor* b = p->m_stInstances.m_ppBodies[1]->m_pActor;
        ASSERT_TRUE(a && b && a->getNbShapes() == 1 && b->getNbShapes() == 1);
        // The velocities were carried across the switch.
        EXPECT_LT(fBefore, -9.0f);
        EXPECT_NEAR(a->getLinearVelocity().z, fBefore, 1e-3f);
        EXPECT_NEAR(b->getLinearVelocity().z, fBefore, 1e-3f);
        // Two seconds at a time up to past 100 m/s: each window adds 9.81 m/s
        // a second within 1 %, however fast the pair already falls (the fixed
        // step holds back less than one step of a window).
        for (u32 s = 0; s < 6; ++s) {
            const f32 v0 = a->getLinearVelocity().z;
            for (u32 i = 0; i < 2 * ulSecond; ++i)
                Frame();
            const f32 fGained = (v0 - a->getLinearVelocity().z) / (2 * ulSecond * c.fDt);
            EXPECT_NEAR(fGained, 9.81f, 0.0981f) << "from " << -v0 << " m/s";
            EXPECT_NEAR(b->getLinearVelocity().z, a->getLinearVelocity().z, 1e-2f);
        }
        EXPECT_LT(a->getLinearVelocity().z, -100.0f);
        GAO_fn_vSetDynamics(nullptr, o);
        m_apAttached.clear();
        o->m_pstExtended->m_pstZoneList = nullptr;
    }
}
