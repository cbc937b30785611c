// The physics module's start, the world's settings, materials and reports.
#include "phy_fixture.h"

#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_world.h"
#include "engine/world/gao_object.h"

// These tests start the physics world and check what the start leaves in the runtime's scene, in
// the record pools and in the lists that the reports fill. Game materials have to be in the
// material list before Start, which turns them into runtime materials and fills the map the
// contact report uses. The contact tests then link runtime actors and shapes to game records
// through userData, step the scene and read the records gathered for each object. The pool and
// group-field tests call their functions directly, with no Start of their own.
TEST_F(PhysicsWorldTest, SetUpGivesTheRuntimeTheEngineSettings)
{
    Start();
    std::vector<std::pair<NxU32, NxReal>> params;
    for (const NxCallRecord& r : Calls("setParameter"))
        params.emplace_back(r.id, r.value);
    // Comparing whole vectors fixes the order and number of the calls as well as their values, so
    // one extra setParameter fails the test.
    EXPECT_EQ(params, (std::vector<std::pair<NxU32, NxReal>>{
                          {4, -1.0f}, {1, 0.01f}, {2, 0.1f}, {3, 0.1f}, {5, 1.0f}, {6, 1.0f}, {8, 1.0f}, {68, 0.0f}}));
    PHY_st_World* w = World();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_pstBodyPool->m_uwFreeCount, 4096);
    EXPECT_EQ(w->m_pstShapePool->m_uwFreeCount, 5096);
    EXPECT_EQ(w->m_pstJointPool->m_uwFreeCount, 4096);
    // The steps are compared as bit patterns, so a neighbouring float fails: the first is 1/60
    // rounded to a float, the second 0.035.
    EXPECT_EQ(Bits(w->m_fNominalStep), 0x3C888889u);
    EXPECT_EQ(Bits(w->m_fStepThreshold), 0x3D0F5C29u);
    EXPECT_EQ(w->m_ucControllerFlag, 1);
    EXPECT_EQ(w->m_ucActorsChanged, 1);
    EXPECT_NE(PHY_fn_pstGetPhysGroupTable(), nullptr);

    // The catch plane: z = -1000, actor group 1, every mask word set.
    NxScene* s = Scene();
    ASSERT_EQ(s->getNbActors(), 1u);
    NxActor* plane = s->getActors()[0];
    EXPECT_EQ(plane->getGroup(), 1);
    EXPECT_FALSE(plane->isDynamic());
    ASSERT_EQ(plane->getNbShapes(), 1u);
    ASSERT_NE(plane->getShapes()[0]->isPlane(), nullptr);
    const NxGroupsMask m = plane->getShapes()[0]->getGroupsMask();
    // The AND of the four words is all ones only if each word is all ones, so one check covers
    // them all.
    EXPECT_EQ(m.bits0 & m.bits1 & m.bits2 & m.bits3, 0xFFFFFFFFu);
    NxRaycastHit hit;
    ASSERT_NE(s->raycastClosestShape(NxRay(NxVec3(5, 5, 0), NxVec3(0, 0, -1)), NX_ALL_SHAPES, hit), nullptr);
    EXPECT_NEAR(hit.worldImpact.z, -1000.0f, 1e-2f);

    // Gravity set again by command 52 after the scene was made.
    auto gravity = Calls("setGravity");
    ASSERT_EQ(gravity.size(), 2u);
    EXPECT_FLOAT_EQ(gravity[1].value, -9.81f);
    NxVec3 g;
    s->getGravity(g);
    EXPECT_FLOAT_EQ(g.z, -9.81f);
    // Groups 1 and 2 report against group 2, but group 1 does not report against itself.
    // ContactReportTest puts both its actors in group 2 for this reason.
    EXPECT_EQ(s->getActorGroupPairFlags(1, 2), 14u);
    EXPECT_EQ(s->getActorGroupPairFlags(2, 2), 14u);
    EXPECT_EQ(s->getActorGroupPairFlags(1, 1), 0u);
    NxFilterOp op[3];
    s->getFilterOps(op[0], op[1], op[2]);
    EXPECT_EQ(op[2], NX_FILTEROP_SWAP_AND);
    EXPECT_TRUE(s->getFilterBool());
    NxMaterial* def = s->getMaterialFromIndex(0);
    EXPECT_FLOAT_EQ(def->getStaticFriction(), 0.5f);
    EXPECT_EQ(def->getFrictionCombineMode(), NX_CM_MULTIPLY);
    EXPECT_EQ(PHY_fn_pstGetCommandQueue()->m_ucInstDeferred, 1);
}

TEST_F(PhysicsWorldTest, GameMaterialsBecomeRuntimeMaterials)
{
    AddMaterial(10, 0.2f, 0.2f, 3);  // excluded: not a physics material
    ENG_st_GameMaterial* p = AddMaterial(11, 1.7f, 1.3f);
    // The restitution is a 16-bit half float: 0x3800 has exponent 14, less the bias of 15, and no
    // fraction, which gives 2 to the power -1.
    p->m_stSurface.m_uwRestitution = 0x3800;  // 0.5
    ENG_st_GameMaterial* q = AddMaterial(12, 0.4f, 0.6f);
    q->m_stSurface.m_fSpring = 5.0f;
    q->m_stSurface.m_afAnisoDirection[1] = 1.0f;
    m_apEntries.push_back(nullptr);  // a null record is skipped
    // push_back may move the vector's storage, so the list's pointer and count are taken after the
    // last entry is in and before Start reads them.
    m_stList.m_ppEntries = m_apEntries.data();
    m_stList.m_uwCount = static_cast<u16>(m_apEntries.size());
    Start();
    NxScene* s = Scene();
    // Four list entries give three runtime materials: the default one at index 0 and one each for
    // ids 11 and 12. The excluded and the null entry use up no runtime index.
    ASSERT_EQ(s->getNbMaterials(), 3u);
    NxMaterial* m1 = s->getMaterialFromIndex(1);
    EXPECT_FLOAT_EQ(m1->getDynamicFriction(), 1.0f) << "clamped";
    EXPECT_FLOAT_EQ(m1->getStaticFriction(), 1.3f) << "not clamped";
    EXPECT_FLOAT_EQ(m1->getRestitution(), 0.5f);
    EXPECT_EQ(m1->getFlags(), 0u);
    NxMaterial* m2 = s->getMaterialFromIndex(2);
    NxSpringDesc spring;
    EXPECT_TRUE(m2->getSpring(spring));
    EXPECT_FLOAT_EQ(spring.spring, 5.0f);
    EXPECT_EQ(m2->getFlags(), NxU32(NX_MF_ANISOTROPIC));
    // The map goes from runtime index to position in the game's list, and 0xFFFF stands for no
    // game material. The excluded entry still holds list position 0, so id 11 at position 1
    // happens to have the same number on both sides.
    const u16* map = World()->m_poContactReport->m_auwMaterialMap;
    EXPECT_EQ(map[0], 0xFFFF);
    EXPECT_EQ(map[1], 1) << "list position of the first physics material";
    EXPECT_EQ(map[2], 2);
    EXPECT_EQ(map[3], 0xFFFF);
    EXPECT_EQ(PHY_fn_pGetGameMaterial(12), q);
    EXPECT_EQ(PHY_fn_pGetGameMaterial(99), nullptr);
    u32 words[4] = {};
    // Only the entry made with 3 as its last argument yields filter words; a physics material
    // reports false.
    EXPECT_FALSE(PHY_fn_bGetMaterialFilterWords(q, words));
    EXPECT_TRUE(PHY_fn_bGetMaterialFilterWords(m_apEntries[0], words));
}

TEST_F(PhysicsWorldTest, MaterialsPastTheMapAreNotMade)
{
    for (u16 k = 0; k < 300; ++k)
        AddMaterial(k, 0.5f, 0.5f);
    Start();
    EXPECT_EQ(Scene()->getNbMaterials(), 256u) << "the default and 255 mapped ones";
    const u16* map = World()->m_poContactReport->m_auwMaterialMap;
    // List position k becomes runtime index k + 1, because the default material holds index 0. The
    // last mapped index, 255, therefore belongs to position 254.
    EXPECT_EQ(map[255], 254);
    // A shape naming material 256 through command 6 gets material 0.
    NxActor* a = Dynamic(NxVec3(0, 0, 0));
    auto* pRec = static_cast<PHY_st_ShapeRecord*>(PHY_fn_pTakeRecord(World()->m_pstShapePool));
    // The record is cleared by hand, so the fields not set below are zero whatever the slot held
    // before.
    std::memset(pRec, 0, sizeof *pRec);
    pRec->m_pShape = a->getShapes()[0];
    // Index 256 is one past the last material and falls back to the default; 255, tried next, is
    // the highest index accepted.
    Add(6, {Cell(pRec), 256});
    EXPECT_EQ(a->getShapes()[0]->getMaterial(), 0);
    Add(6, {Cell(pRec), 255});
    EXPECT_EQ(a->getShapes()[0]->getMaterial(), 255);
}

TEST_F(PhysicsWorldTest, PoolsHandOutAndTakeBackRecords)
{
    PHY_st_RecordPool* p = PHY_fn_pstNewRecordPool(3, sizeof(PHY_st_BodyRecord));
    ASSERT_NE(p, nullptr);
    void* a = PHY_fn_pTakeRecord(p);
    void* b = PHY_fn_pTakeRecord(p);
    void* c = PHY_fn_pTakeRecord(p);
    EXPECT_TRUE(a && b && c);
    EXPECT_EQ(PHY_fn_pTakeRecord(p), nullptr) << "empty pool";
    // The failed take above must leave the count at 0 and not wrap it below zero.
    EXPECT_EQ(p->m_uwFreeCount, 0);
    PHY_fn_vReturnRecord(p, b);
    EXPECT_EQ(p->m_uwFreeCount, 1);
    EXPECT_EQ(PHY_fn_pTakeRecord(p), b) << "the returned slot heads the free list";
    PHY_fn_vReturnRecord(p, reinterpret_cast<u8*>(a) + 1);  // not a record: ignored
    // Slot b was taken again just above, so the count is 0 before the bad return and has to stay
    // there.
    EXPECT_EQ(p->m_uwFreeCount, 0);
    PHY_fn_vFreeRecordPool(p);
}

TEST_F(PhysicsWorldTest, GroupFieldComesFromTheMaskWords)
{
    // The arguments are the high word, then the low word. With the field at bit 2 and one bit
    // wide, 4 shifted right by 2 gives 1, while 3 gives 0.
    EXPECT_EQ(PHY_fn_ucGroupFromMask(0, 4), 1);
    EXPECT_EQ(PHY_fn_ucGroupFromMask(0, 3), 0);
    // A field three bits wide from bit 31 crosses the two words: bit 31 of the low word gives 1,
    // and bits 0 and 1 of the high word give 2 and 4, together 7.
    PHY_fn_vSetGroupField(31, 3);
    EXPECT_EQ(PHY_fn_ucGroupFromMask(3, 0x80000000u), 7);
    // The field's place outlives the call, so it is put back to bit 2, one bit wide, for whatever
    // reads it next.
    PHY_fn_vSetGroupField(2, 1);
}

namespace {

// A game object with a physics component whose contact mode is 3.
struct Collector {
    GAO_st_GameObject object{};
    PHY_st_Component component{};
    PHY_st_GrowList list{};
    PHY_st_GrowList triggers{};
    // The constructor stores pointers to the collector's own members, so a copied or moved
    // collector would still point into the old one. The tests hold it by pointer and take
    // references.
    explicit Collector(u8 ucMode)
    {
        object.m_ulIdentityFlags = GAO_C_ulDynamics;
        object.m_pstDynamics = &component;
        component.m_ucKind = PHY_C_ucFullComponent;
        // The mode is the test's choice: 3 gathers contact records, while 0, 1 and 2 leave the
        // list empty.
        component.m_stInstances.m_stContacts.m_ucMode = ucMode;
        component.m_stInstances.m_stContacts.m_pstListA = &list;
        component.m_stInstances.m_pstTriggers = &triggers;
    }
    ~Collector()
    {
        Trov::Free(list.m_pData);
        Trov::Free(triggers.m_pData);
    }
};

// Reading byte by byte, lowest first, works at any alignment. The top byte is widened to u32
// before the shift so that it cannot run into the sign bit of an int.
u32 U32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
f32 F32(const u8* p) { return std::bit_cast<f32>(U32(p)); }

}  // namespace

// Build has to run before Step: it starts the world, makes the two actors and hangs the game
// records on them.
class ContactReportTest : public PhysicsWorldTest {
protected:
    // A dynamic box of an object resting on a static box of another, both
    // in actor group 2; both are and hit mask bit 1.
    void Build(Collector& a, Collector& b)
    {
        // Added before Start so that runtime material 1 exists when the floor names it; its list
        // position is 0.
        AddMaterial(40, 0.5f, 0.5f);
        Start();
        NxScene* s = Scene();
        NxBoxShapeDesc floor;
        // These are half sizes, so the floor's top is at z = 0.25. Without a body description the
        // actor is static.
        floor.dimensions = NxVec3(2, 2, 0.25f);
        floor.materialIndex = 1;
        floor.groupsMask.bits0 = floor.groupsMask.bits2 = 1;
        NxActorDesc fd;
        fd.pushShape(&floor);
        m_pFloor = s->createActor(fd);
        m_pBox = Dynamic(NxVec3(0, 0, 0.74f));
        NxGroupsMask mask;
        mask.bits0 = mask.bits2 = 1;
        m_pBox->getShapes()[0]->setGroupsMask(mask);
        m_pFloor->setGroup(2);
        m_pBox->setGroup(2);
        auto* bodyA = static_cast<PHY_st_BodyRecord*>(PHY_fn_pTakeRecord(World()->m_pstBodyPool));
        auto* bodyB = static_cast<PHY_st_BodyRecord*>(PHY_fn_pTakeRecord(World()->m_pstBodyPool));
        *bodyA = {m_pBox, &a.object, 100.0f, 0, 3, 255};
        *bodyB = {m_pFloor, &b.object, 100.0f, 0, 7, 255};
        // userData leads the report from a runtime actor to its body record and so to the game
        // object. The 3 and 7 stored in the two records come back in bytes 66 and 67 of a contact
        // record.
        m_pBox->userData = bodyA;
        m_pFloor->userData = bodyB;
        // Only the box's shape gets a record. The floor's stays without one, so that a test can
        // see the 255 written in place of an index.
        auto* shapeA = static_cast<PHY_st_ShapeRecord*>(PHY_fn_pTakeRecord(World()->m_pstShapePool));
        std::memset(shapeA, 0, sizeof *shapeA);
        shapeA->m_pShape = m_pBox->getShapes()[0];
        shapeA->m_ucShapeIndex = 5;
        m_pBox->getShapes()[0]->userData = shapeA;
    }
    void Step()
    {
        // With one substep allowed and variable timing, each call advances the scene by a single
        // step of 1/60 second.
        Scene()->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
        Scene()->simulate(1.0f / 60);
        // The fetch blocks until the step is done, so the lists can be read as soon as Step
        // returns.
        Scene()->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    NxActor* m_pFloor = nullptr;
    NxActor* m_pBox = nullptr;
};

TEST_F(ContactReportTest, ModeThreeCollectsFixedRecords)
{
    auto pa = MakeLow<Collector>(3), pb = MakeLow<Collector>(0);
    Collector &a = *pa, &b = *pb;
    Build(a, b);
    Step();
    // An assertion that ends the test, since the bytes of the first record are read next.
    ASSERT_GT(a.list.m_ulCount, 0u);
    EXPECT_EQ(b.list.m_ulCount, 0u) << "mode 0 keeps nothing";
    const u8* r = static_cast<const u8*>(a.list.m_pData);
    // The runtime names the pair's actors in its own order: the box is side
    // 0 or side 1 of the record, the floor the other.
    const int box = U32(r + 76) == Trov::PointerToCell(&a.object) ? 0 : 1;
    const int floor = 1 - box;
    // Each side's object is a four-byte cell, at byte 76 for side 0 and at byte 80 for side 1.
    EXPECT_EQ(U32(r + 76 + 4 * floor), Trov::PointerToCell(&b.object));
    EXPECT_EQ(r[64 + box], 5) << "shape-entry index of the box's shape";
    EXPECT_EQ(r[64 + floor], 255) << "the floor's shape has no record";
    EXPECT_EQ(r[66 + box], 3);
    EXPECT_EQ(r[66 + floor], 7);
    EXPECT_LE(F32(r + 24), 0.0f) << "separation carries its sign bit";
    // The comparison above also accepts +0.0, so the sign bit is tested by itself; a separation of
    // zero has to be stored as -0.0.
    EXPECT_EQ(U32(r + 24) >> 31, 1u);
    // Material codes: the box uses material 0 (unmapped), the floor material
    // 1, which is list position 0; seven 0xFFFF follow each first code.
    auto code = [&](int side, int k) { return r[32 + 16 * side + 2 * k] | (r[33 + 16 * side + 2 * k] << 8); };
    // Each side has eight two-byte codes: side 0 fills bytes 32 to 47 and side 1 bytes 48 to 63,
    // right before the shape indices at 64.
    EXPECT_EQ(code(box, 0), 0xFFFF);
    EXPECT_EQ(code(floor, 0), 0);
    EXPECT_EQ(code(floor, 1), 0xFFFF);
    EXPECT_EQ(code(floor, 7), 0xFFFF);
    // Velocities take twelve bytes a side from byte 132, so z is at byte 140 or 152. The margin is
    // wide because a contact point's velocity need not equal the actor's own after the step.
    EXPECT_NEAR(F32(r + 132 + 12 * box + 8), m_pBox->getLinearVelocity().z, 0.5f);
    EXPECT_EQ(F32(r + 132 + 12 * floor + 8), 0.0f) << "a static actor has no point velocity";
}

TEST_F(ContactReportTest, AHundredAndTwentyNinthRecordIsDropped)
{
    auto pa = MakeLow<Collector>(3), pb = MakeLow<Collector>(3);
    Collector &a = *pa, &b = *pb;
    Build(a, b);
    // Nothing empties the lists between steps, so the resting contact keeps adding records until
    // the limit holds them.
    for (int i = 0; i < 200; ++i)
        Step();
    EXPECT_EQ(a.list.m_ulCount, PHY_C_ulMaxContactRecords);
    EXPECT_EQ(b.list.m_ulCount, PHY_C_ulMaxContactRecords);
}

TEST_F(ContactReportTest, NoModeThreeOnEitherSideWritesNothing)
{
    // Neither mode is 3, so a lasting contact between two reporting actors still leaves both lists
    // empty.
    auto pa = MakeLow<Collector>(2), pb = MakeLow<Collector>(1);
    Collector &a = *pa, &b = *pb;
    Build(a, b);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(a.list.m_ulCount, 0u);
    EXPECT_EQ(b.list.m_ulCount, 0u);
}

TEST_F(ContactReportTest, TriggersListEnterStayAndLeave)
{
    // Contact mode 0 on both sides shows that trigger entries do not depend on the contact mode.
    auto pa = MakeLow<Collector>(0), pb = MakeLow<Collector>(0);
    Collector &a = *pa, &b = *pb;
    Build(a, b);
    // A trigger shape of object b around the resting box.
    NxBoxShapeDesc zone;
    // Half sizes again: the zone spans z from 0 to 2 and x from -1 to 1, which holds the box's
    // centre at z = 0.74.
    zone.dimensions = NxVec3(1, 1, 1);
    zone.shapeFlags |= NX_TRIGGER_ENABLE;
    zone.localPose.t = NxVec3(0, 0, 1);
    zone.groupsMask.bits0 = zone.groupsMask.bits2 = 1;
    NxActorDesc ad;
    ad.pushShape(&zone);
    NxActor* t = Scene()->createActor(ad);
    auto* tr = static_cast<PHY_st_ShapeRecord*>(PHY_fn_pTakeRecord(World()->m_pstShapePool));
    std::memset(tr, 0, sizeof *tr);
    tr->m_pShape = t->getShapes()[0];
    // The entries go to the list of the trigger shape's owner, b, and name the owner of the shape
    // that entered, a.
    tr->m_pstOwner = &b.object;
    tr->m_ucZoneListIndex = 9;
    t->getShapes()[0]->userData = tr;
    auto* box = static_cast<PHY_st_ShapeRecord*>(m_pBox->getShapes()[0]->userData);
    box->m_pstOwner = &a.object;
    // 255 means no zone-list index, which makes the entry fall back to the zone-set index 4.
    box->m_ucZoneListIndex = 255;
    box->m_ucZoneSetIndex = 4;
    Step();
    Step();
    // Ten units along x is far outside the zone, so the next step reports the leaving.
    m_pBox->setGlobalPosition(NxVec3(10, 0, 0.74f));
    Step();
    // One entry for each step: 1 on entering, 4 while staying and 2 on leaving.
    ASSERT_EQ(b.triggers.m_ulCount, 3u);
    const auto* e = static_cast<const PHY_st_TriggerEntry*>(b.triggers.m_pData);
    EXPECT_EQ(e[0].m_ucStatus, 1);
    EXPECT_EQ(e[1].m_ucStatus, 4);
    EXPECT_EQ(e[2].m_ucStatus, 2);
    EXPECT_EQ(e[0].m_ulObject, Trov::PointerToCell(&a.object));
    EXPECT_EQ(e[0].m_ucTriggerZone, 9);
    EXPECT_EQ(e[0].m_ucOtherZone, 4) << "zone-set index when no zone-list index";
    EXPECT_EQ(e[0].m_ucFromZoneList, 0);
}

TEST_F(PhysicsWorldTest, BrokenJointMarksItsRecordInsideTheFetch)
{
    Start();
    NxActor* a = Dynamic(NxVec3(0, 0, 5));
    a->setMass(50.0f);
    NxSphericalJointDesc d;
    d.actor[0] = a;
    d.setGlobalAnchor(NxVec3(0, 0, 6));
    // The actor hangs from a world anchor and weighs about 50 x 9.81 = 490 against a limit of 1,
    // so the joint breaks in the first step.
    d.maxForce = 1.0f;
    NxJoint* j = Scene()->createJoint(d);
    ASSERT_NE(j, nullptr);
    auto* rec = static_cast<PHY_st_JointRecord*>(PHY_fn_pTakeRecord(World()->m_pstJointPool));
    std::memset(rec, 0, sizeof *rec);
    j->userData = rec;
    // Simulate and fetch are called apart here, not through a helper, so the record can be read
    // between them: the mark may appear only once the results are fetched.
    Scene()->simulate(1.0f / 60);
    EXPECT_EQ(rec->m_ucReleased, 0);
    Scene()->fetchResults(NX_RIGID_BODY_FINISHED, true);
    EXPECT_EQ(rec->m_ucReleased, 1);
}
