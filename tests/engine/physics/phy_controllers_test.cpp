// Character controllers: creation, group words, the table's limit, commands
// without a controller, moving by motion mode, jumps, falls, pushes, teleports,
// resizes and the write-back to the owner.
#include "phy_fixture.h"

#include "engine/foundation/eng_clock.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_description.h"

namespace {

// Each test gets a started world with a static ground whose top face is at z 0, so feet at z 0
// stand on it. Make places a controller by its feet, Feet reads them back through the controller's
// index, and SetMode writes the mode and motion that the next PHY_fn_vMoveControllers call takes.
class ControllerTest : public PhysicsObjectsTest {
protected:
    void SetUp() override
    {
        PhysicsObjectsTest::SetUp();
        Start();
        // The ground, in collision group 1 as the controllers' field asks.
        NxBoxShapeDesc s;
        // NxBoxShapeDesc takes half extents, so this is a slab of 100 by 100 by 1; centred at z
        // -0.5 it reaches from -1 up to 0.
        s.dimensions = NxVec3(50, 50, 0.5f);
        NxActorDesc a;
        a.pushShape(&s);
        a.globalPose.t = NxVec3(0, 0, -0.5f);
        NxActor* g = Scene()->createActor(a);
        g->getShapes()[0]->setGroup(1);
    }
    GAO_st_GameObject* Owner()
    {
        GAO_st_GameObject* o = Object();
        o->m_ucActivityFlags |= GAO_C_ucActive;
        return o;
    }
    PHY_st_Controller* Make(GAO_st_GameObject* o, f32 x = 0, f32 y = 0, f32 z = 0, f32 fHeight = 2)
    {
        // A width of 1 gives radius 0.5, and the default height of 2 leaves (2 - 2 * 0.5) / 2 =
        // 0.5 as the half height of the cylinder part.
        const MTH_st_Vector3 feet{x, y, z}, dims{1, 1, fHeight};
        return PHY_fn_pCreateController(&feet, &dims, o, 0.3f, 0.7f);
    }
    static MTH_st_Vector3 Feet(const PHY_st_Controller* c)
    {
        MTH_st_Vector3 p;
        PHY_fn_lGetControllerFootPosition(c->m_ulControllerIndex, PHY_fn_pstGetWorld(), &p);
        return p;
    }
    static void SetMode(PHY_st_Controller* c, u32 ulMode, MTH_st_Vector3 v)
    {
        // The mode sits in bits 4 to 6, so ulMode must stay within 0 to 7 or it spills into bit 7.
        // The other flags are kept: 0x8E with mode 2 becomes 0xAE.
        c->m_ulFlags = (c->m_ulFlags & ~0x70u) | (ulMode << 4);
        c->m_stMotion = v;
    }
};

}  // namespace

TEST_F(ControllerTest, CreationFillsTheRecordAndQueuesTheCapsule)
{
    PHY_st_Controller* c = Make(Owner(), 1, 2, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_fRadius, 0.5f);
    EXPECT_EQ(c->m_fHalfHeight, 0.5f);
    // Bits 1, 2, 3 and 7 are set, and the mode field in bits 4 to 6 starts at 0.
    EXPECT_EQ(c->m_ulFlags, 0x8Eu);
    EXPECT_EQ(c->m_ucKind, 2);
    EXPECT_EQ(c->m_fPushStrength, 10.0f);
    EXPECT_EQ(c->m_stGravity.z, -9.81f);
    NxController* pc = PHY_fn_pGetNxController(c->m_ulControllerIndex);
    ASSERT_NE(pc, nullptr);
    // Half height 0.5 plus radius 0.5 puts the centre at 3 + 1 = 4.
    EXPECT_NEAR(pc->getPosition().z, 4.0, 1e-6) << "the centre 1.0 above the feet";
    EXPECT_NEAR(Feet(c).z, 3.0f, 1e-6f);
    // Start bit 2, width 1.
    EXPECT_EQ(c->m_aulGroupWords[0], 0u);
    // One bit starting at bit 2 is 1 << 2 = 4.
    EXPECT_EQ(c->m_aulGroupWords[1], 4u);
    EXPECT_EQ(c->m_aulGroupWords[2], 0u);
    EXPECT_EQ(c->m_aulGroupWords[3], 4u);
    EXPECT_EQ(c->m_ulActiveGroups, 0x2u);
    EXPECT_EQ(pc->getActor()->getShapes()[0]->getGroup(), 1);
}

TEST_F(ControllerTest, TheTableHoldsTwoHundredAndFiftySixAndRefusesMore)
{
    GAO_st_GameObject* o = Owner();
    // While deferred, creation takes a record from the table at once but leaves its command in the
    // queue, which lets the count below show whether the refused call queued anything.
    Queue()->m_ucDeferred = 1;
    for (u32 i = 0; i < 256; ++i)
        ASSERT_NE(Make(o, static_cast<f32>(i)), nullptr) << i;
    const u32 ulWords = Queue()->m_ulCount;
    EXPECT_EQ(Make(o), nullptr);
    EXPECT_EQ(Queue()->m_ulCount, ulWords) << "nothing queued for a refused controller";
    EXPECT_EQ(World()->m_ulControllerCount, 256u);
    // The release queues behind the 256 creations, so the replay makes controller 17 before it
    // releases it. That leaves 17 as the one free record for the next Make.
    Add(1, {17});  // a released record is taken again
    PHY_fn_vReplayCommands();
    Queue()->m_ucDeferred = 0;
    PHY_st_Controller* c = Make(o);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_ulControllerIndex, 17u);
}

TEST_F(ControllerTest, CommandsForAnIndexWithoutControllerDoNothing)
{
    PHY_st_Controller* c = Make(Owner(), 1, 1, 1);
    for (u32 ulId : {2u, 3u, 4u}) {
        // The zeros matter: command 2 carries a position, so if it reached the existing controller
        // its feet would leave x 1. The word count covers the index and payload but not the
        // command id.
        std::vector<u32> w(PHY_fn_ulCommandWords(ulId), 0);
        w[0] = 200;
        // A command without a target must still report its full length.
        EXPECT_EQ(Add(ulId, w), static_cast<s32>(w.size())) << ulId;
    }
    EXPECT_NEAR(Feet(c).x, 1.0f, 1e-6f);
}

TEST_F(ControllerTest, MotionModesJumpsAndFalls)
{
    GAO_st_GameObject* o = Owner();
    PHY_st_Controller* c = Make(o);
    // One step on the ground first, because the jump further down needs a controller that is not
    // in the air.
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_FALSE(c->m_ulFlags & PHY_C_ulCtrlInAir) << "standing on the ground";

    // Mode 4 aimed at the feet: no displacement.
    SetMode(c, 4, Feet(c));
    const MTH_st_Vector3 before = Feet(c);
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_EQ(Feet(c).x, before.x);
    EXPECT_EQ(Feet(c).y, before.y);

    // Mode 2 with an upward part jumps from the ground only.
    SetMode(c, 2, {0, 0, 5});
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_TRUE(c->m_ulFlags & PHY_C_ulCtrlInAir);
    EXPECT_FLOAT_EQ(c->m_fVerticalSpeed, 5.0f);
    PHY_fn_vMoveControllers(1.0f / 60);
    // The motion still asks for 5 upwards, so a second jump would read 5 again. Instead gravity
    // takes one step off: 5 - 9.81 / 60 = 4.8365.
    EXPECT_NEAR(c->m_fVerticalSpeed, 5.0f - 9.81f / 60, 1e-5f) << "no second jump in the air";

    // Mode 0 scales by the frame time.
    SetMode(c, 0, {6, 0, 0});
    const f32 x0 = Feet(c).x;
    PHY_fn_vMoveControllers(0.5f);
    // 6 units a second over half a second is 3.
    EXPECT_NEAR(Feet(c).x - x0, 3.0f, 0.05f);

    // Below z -1000 the controller stops for good.
    const MTH_st_Vector3 deep{0, 0, -1200};
    PHY_fn_lSetControllerPosition(&deep, c->m_ulControllerIndex);
    // The sideways motion stays set through the second teleport, so a controller that was still
    // enabled would leave x 0 in the last move.
    SetMode(c, 2, {1, 0, 0});
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_FALSE(c->m_ulFlags & PHY_C_ulCtrlEnabled);
    const MTH_st_Vector3 up{0, 0, 5};
    PHY_fn_lSetControllerPosition(&up, c->m_ulControllerIndex);
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_EQ(Feet(c).x, 0.0f) << "never moved again";
}

TEST_F(ControllerTest, ABodyMetOverTwoSubstepsIsPushedOnce)
{
    // A dynamic box of mass 1 in front of the controller, whose object has
    // a component that lets controllers push it.
    GAO_st_GameObject* box = Object();
    GAO_fn_vSetDynamics(PHY_fn_pNewComponent(nullptr), box);
    // Bit 0 of the instance flags is the permission to be pushed.
    box->m_pstDynamics->m_stInstances.m_ucInstanceFlags |= 1;
    NxActor* a = Dynamic(NxVec3(1.6f, 0, 0.5f));
    a->getShapes()[0]->setGroup(1);
    PHY_st_BodyRecord* b = PHY_fn_pTakeBodyRecord(a);
    b->m_fPushLimit = 3.0f;
    auto* r = static_cast<PHY_st_ShapeRecord*>(PHY_fn_pTakeRecord(World()->m_pstShapePool));
    std::memset(r, 0, sizeof *r);
    r->m_pShape = a->getShapes()[0];
    r->m_pstOwner = box;
    // The shape's userData leads from the touched NxShape to its record, and from there to the
    // owner and its component.
    a->getShapes()[0]->userData = r;

    PHY_st_Controller* c = Make(Owner());
    PHY_fn_vMoveControllers(1.0f / 60);
    SetMode(c, 2, {0.5f, 0, 0});
    // The frame counter stands still over the next two moves, which makes them substeps of one
    // frame. The push strength of 10 is cut to the body's limit of 3, and on mass 1 that is a
    // speed of 3; a push in both substeps would give 6.
    ENG_fn_pdGetClock()->m_ullFrameCounter = 40;
    PHY_fn_vMoveControllers(1.0f / 60);
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_NEAR(a->getLinearVelocity().magnitude(), 3.0f, 1e-3f) << "min(10, 3) once";
    ENG_fn_pdGetClock()->m_ullFrameCounter = 41;
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_NEAR(a->getLinearVelocity().magnitude(), 6.0f, 1e-2f) << "again the next frame";
    GAO_fn_vSetDynamics(nullptr, box);
}

TEST_F(ControllerTest, TeleportResizeAndWriteBack)
{
    GAO_st_GameObject* o = Owner();
    PHY_st_Controller* c = Make(o, 0, 0, 0);
    Queue()->m_ucDeferred = 1;
    const MTH_st_Vector3 to{4, 5, 6};
    // Set by hand so that the check below proves the teleport clears it, at once and without
    // waiting for the replay.
    c->m_ulFlags |= PHY_C_ulCtrlInAir;
    PHY_fn_lSetControllerPosition(&to, c->m_ulControllerIndex);
    EXPECT_FALSE(c->m_ulFlags & PHY_C_ulCtrlInAir);
    // The words are the command id, the controller index and the centre's x, y and z, so word 4 is
    // 6 + 0.5 + 0.5 = 7.
    ASSERT_EQ(Queue()->m_ulCount, 5u);
    EXPECT_EQ(Queue()->m_pulWords[0], 2u);
    EXPECT_EQ(Queue()->m_pulWords[4], Bits(7.0f)) << "feet + half height + radius";
    PHY_fn_vReplayCommands();
    Queue()->m_ucDeferred = 0;

    // Taller: the feet stay.
    const MTH_st_Vector3 taller{1, 1, 3};
    PHY_fn_lResizeController(&taller, c->m_ulControllerIndex);
    // (3 - 2 * 0.5) / 2 = 1. Keeping the feet at 6 means the centre has to rise from 7 to 7.5.
    EXPECT_EQ(c->m_fHalfHeight, 1.0f);
    EXPECT_NEAR(Feet(c).z, 6.0f, 1e-5f);
    auto* cap = static_cast<NxCapsuleController*>(PHY_fn_pGetNxController(c->m_ulControllerIndex));
    // The NxCapsuleController height leaves out the two caps, so it is twice the half height.
    EXPECT_FLOAT_EQ(cap->getHeight(), 2.0f);

    // The first write-back uses the stored position (set at creation).
    PHY_fn_vUpdateControllers(1.0f / 60);
    EXPECT_FALSE(c->m_ulFlags & PHY_C_ulCtrlPositionSet);
    MTH_st_Vector3* p = &static_cast<GAO_st_PositionPlacement*>(o->m_pPlacement)->m_stPosition;
    // The capsule is already at x 4, but this pass writes the creation position and clears the
    // flag; the next pass reads the capsule.
    EXPECT_EQ(p->x, 0.0f);
    // Then the controller's feet, with the placement offset.
    c->m_stOffset = {0, 0, 0.25f};
    PHY_fn_vUpdateControllers(1.0f / 60);
    EXPECT_NEAR(p->x, 4.0f, 1e-5f);
    EXPECT_NEAR(p->z, 6.25f, 1e-5f);
}

TEST_F(ControllerTest, OverlapsAndSweeps)
{
    GAO_st_GameObject* o = Owner();
    PHY_st_Controller* c = Make(o, 0, 0, 0);
    PHY_fn_vMoveControllers(1.0f / 60);
    EXPECT_FALSE(PHY_fn_bControllerOverlapTest(c->m_ulControllerIndex)) << "the ground is below the step offset";
    // The box sits at the middle of the capsule, which spans z 0 to 2.
    NxActor* a = Dynamic(NxVec3(0, 0, 1));
    a->getShapes()[0]->setGroup(1);
    EXPECT_TRUE(PHY_fn_bControllerOverlapTest(c->m_ulControllerIndex));

    const MTH_st_Vector3 s{-5, 0, 1}, e{5, 0, 1};
    MTH_st_Vector3 out;
    EXPECT_TRUE(PHY_fn_bSweepControllers(&s, &e, &out, nullptr, 0));
    EXPECT_NEAR(out.x, -1.0f, 1e-4f) << "a sphere of radius 1 centred 1 above the feet";
    GAO_st_GameObject* ignore[1] = {o};
    // With the owner ignored nothing is hit and the end point comes back. The box is still at the
    // origin, so this also shows that the sweep tests controllers and not other actors.
    EXPECT_FALSE(PHY_fn_bSweepControllers(&s, &e, &out, ignore, 1));
    EXPECT_EQ(out.x, 5.0f);
}
