// Physics descriptions (16659), link records (16581), cooked meshes (3181),
// descriptions built from zones, and the dynamics blocks of game objects:
// read from archives that the writers of tools/lib make.
#include "engine/foundation/eng_processor.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_connect.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/world/wor_module_calls.h"
#include "engine/physics/phy_world.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "platform/d3dx9/d3dx9.h"
#include "tests/common/error_log.h"
#include "tests/common/full_count_cases.h"
#include "tests/engine/foundation/restypes_fixture.h"
#include "tools/lib/physics_writer.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

using namespace KovaTools;

namespace kova_test {
namespace {

// The keys need only differ from each other; kMesh + 1 is used as well, for a second collision
// mesh.
constexpr BIG_Key kDescription = 0x500, kLink = 0x600, kCooked = 0x700, kMesh = 0x800, kEmpty = 0x900;

// Loads go through the archive that each test writes, with the physics module, collision records
// and object store running on a zeroed engine state owned by the fixture. Tests that build their
// archive in a loop must recreate the file system and register the physics types again themselves.
class DescriptionTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        PHY_fn_vConnect();  // the world asks physics for an object's zone dynamics through it
        std::memset(&m_stState, 0, sizeof m_stState);
        m_pPrevious = ENG_fn_pstGetEngineState();
        // The fixture's state replaces the current one before the modules start, and TearDown puts
        // the old pointer back, since m_stState dies with the fixture.
        ENG_fn_vSetEngineState(&m_stState);
        ASSERT_TRUE(ENG_fn_vInitPhysicsModule());
        ENG_fn_vInitCollisionRecords();
        GAO_fn_vInitStore();
    }
    void TearDown() override
    {
        // Objects go before the physics module, because they may still hold components that lead
        // to physics records. The engine state is restored after the modules have closed.
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
        ENG_fn_vCloseCollisionRecords();
        PHY_fn_vCloseModule();
        // One test has already called this by the time it gets here, so a second call must find
        // nothing left to release.
        PHY_fn_vReleaseModuleRecords();
        ENG_fn_vSetEngineState(m_pPrevious);
        ResTypesTest::TearDown();
    }
    // Returns the description without a counted reference for the caller: its count is 0 until a
    // component takes it. A refused entry gives null. EXPECT is used because a gtest ASSERT cannot
    // return from a function with a result.
    PHY_st_Description* LoadDescription(const Bytes& entry)
    {
        BigFileWriter w;
        w.Add(kDescription, kTypePhysicsDescription, entry);
        EXPECT_TRUE(OpenMain(w));
        return static_cast<PHY_st_Description*>(Load(kDescription));
    }
    ENG_st_EngineState m_stState;
    ENG_st_EngineState* m_pPrevious = nullptr;
};

TEST(UFloat16, CodesDecodeAsTheBodyEntriesUseThem)
{
    struct Case {
        u16 code;
        f32 value;
        f32 tolerance;
    };
    // The nonzero rows fit six exponent bits with a bias of 31 above ten mantissa bits. 0x9640 has
    // exponent 37 and mantissa 576, so it is 2^6 * (1 + 576 / 1024) = 100 exactly. 0xFFFF is an
    // ordinary large number close to 2^33, not infinity, and code 0 must give exactly 0.
    for (const Case& c : {Case{0, 0.0f, 0}, Case{0x9640, 100.0f, 0}, Case{0x70CC, 0.1499f, 1e-4f},
                          Case{0xFFFF, 8.59e9f, 1e7f}})
        EXPECT_NEAR(PHY_fn_fUFloat16ToFloat(c.code), c.value, c.tolerance) << std::hex << c.code;
}

TEST_F(DescriptionTest, RecordsAreReadFieldByFieldWithTheirShortAndLongShapes)
{
    PhysicsConfiguration a;
    a.flags = 0xFF;  // only bit 0 is kept
    BodyRecord body;
    body.flags = 0x8D;
    body.attachIndex = 4;
    body.previous = 0x83;
    // A marker in a byte the reader passes over. If the reader lost its place, the values after
    // it, such as the damping bytes 51 and 102, would come out wrong.
    body.skipped = 0xEE;
    body.linearDamping = 51;
    body.angularDamping = 102;
    body.codes = {1, 2, 3, 4, 5};
    a.bodies = {body};
    ShapeRecord shortShape;
    shortShape.flags = 0x03;  // no bit 7: 12 bytes, defaults kept
    shortShape.zone = 6;
    shortShape.skipped = 0xEE;
    shortShape.bone = 0x1234AB;
    shortShape.skippedWord = 0xDDDDDDDD;
    ShapeRecord longShape;
    // Bit 7 selects the long form, whose density and group bytes are read from the entry. The
    // short form above has neither and keeps density 1 and group 3.
    longShape.flags = 0x81;
    longShape.body = 2;
    longShape.density = 2.5f;
    longShape.groupBytes = {9, 8, 7, 6};
    a.shapes = {shortShape, longShape};
    JointRecord joint;
    joint.type = 3;
    joint.lower = {-1, -2, -3};
    joint.springA = 0.5f;
    a.joints = {joint};
    PhysicsConfiguration b;  // a second configuration proves the lengths
    // Records have no fixed length, so a wrong size anywhere in the first configuration would
    // shift this one and the zone 77 would not be found.
    b.shapes = {ShapeRecord{}};
    b.shapes[0].zone = 77;

    PHY_st_Description* d = LoadDescription(PhysicsDescriptionEntry({a, b}));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->m_ucConfigurationCount, 2);
    const PHY_st_Configuration& c = d->m_pstConfigurations[0];
    EXPECT_EQ(c.m_ucFlags, 1);
    ASSERT_EQ(c.m_ucBodyCount, 1);
    const PHY_st_BodyEntry& e = c.m_pstBodies[0];
    EXPECT_EQ(e.m_ucFlags, 0x8D);
    EXPECT_EQ(e.m_ucPrevious, 0x83);
    EXPECT_EQ(e.m_ucLinearDamping, 51);
    EXPECT_EQ(e.m_ucAngularDamping, 102);
    EXPECT_EQ(e.m_auwCodes[4], 5);
    ASSERT_EQ(c.m_ucShapeCount, 2);
    EXPECT_EQ(c.m_pstShapes[0].m_ucZone, 6);
    EXPECT_EQ(c.m_pstShapes[0].m_ucBone, 0xAB) << "only the low byte";
    EXPECT_EQ(c.m_pstShapes[0].m_fDensity, 1.0f);
    EXPECT_EQ(c.m_pstShapes[0].m_ucGroup, 3);
    EXPECT_EQ(c.m_pstShapes[1].m_fDensity, 2.5f);
    EXPECT_EQ(c.m_pstShapes[1].m_ucGroup, 9);
    // The first of the four group bytes, 9, is the group itself; the other three, 8, 7 and 6, are
    // carried along in order.
    EXPECT_EQ(c.m_pstShapes[1].m_aucCarried[2], 6);
    ASSERT_EQ(c.m_ucJointCount, 1);
    const PHY_st_JointEntry& j = c.m_pstJoints[0];
    EXPECT_EQ(j.m_ucType, 3);
    float f[3];
    // Joint limits stay packed as 16-bit floats in the entry and are unpacked here just for the
    // comparison.
    D3DXFloat16To32Array(f, reinterpret_cast<const D3DXFLOAT16*>(j.m_auwLower), 3);
    EXPECT_EQ(f[2], -3.0f);
    // 0x7C00 is positive infinity as a 16-bit float.
    EXPECT_EQ(j.m_uwBreakForce, 0x7C00) << "no breaking limit";
    EXPECT_EQ(d->m_pstConfigurations[1].m_pstShapes[0].m_ucZone, 77);
    EXPECT_EQ(d->m_uwRefCount, 0) << "the loader counts its own reference";
}

TEST_F(DescriptionTest, ShortOrEmptyEntriesGiveNothing)
{
    PhysicsConfiguration a;
    a.bodies = {BodyRecord{}};
    ShapeRecord s;
    // The long shape form, together with a body and a joint, lets the cuts below fall inside
    // different kinds of record.
    s.flags = 0x80;
    a.shapes = {s};
    a.joints = {JointRecord{}};
    const Bytes whole = PhysicsDescriptionPayload({a});
    // Every cut of the payload is refused (a read past the entry would fault).
    for (size_t n : {size_t(0), size_t(1), size_t(4), size_t(20), size_t(40), whole.size() - 1}) {
        // The same key is loaded again with other bytes, so the file system is rebuilt for each
        // length. The new one needs the physics types registered before the load, or their loader
        // would not run.
        BIG_fn_vDestroy();
        BIG_fn_vCreate();
        PHY_fn_vRegisterDescriptionTypes();
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        EXPECT_EQ(LoadDescription(MakeEntry(cut)), nullptr) << n << " bytes";
    }
}

TEST_F(DescriptionTest, LinkRecordsByKind)
{
    struct Case {
        u8 kind;
        u32 floats;
        bool made;
    };
    // Kinds 0 to 3 carry twice their number in floats: 0, 2, 4 and 6. Kind 4 is refused even
    // without floats, and kind 2 with three floats is one short of its four.
    for (const Case& c : {Case{0, 0, true}, Case{1, 2, true}, Case{2, 4, true}, Case{3, 6, true}, Case{4, 0, false},
                          Case{2, 3, false}}) {
        BIG_fn_vDestroy();
        BIG_fn_vCreate();
        PHY_fn_vRegisterDescriptionTypes();
        LinkRecord r;
        r.kind = c.kind;
        r.wordA = 0x11;
        r.valueB = 0x3C00;
        for (u32 i = 0; i < c.floats; ++i)
            r.values.push_back(1.5f + static_cast<f32>(i));
        // The record names a description in the same archive, so loading the link also requests
        // that description.
        r.reference = kDescription;
        BigFileWriter w;
        w.Add(kLink, kTypeLinkRecord, LinkRecordEntry(r));
        w.Add(kDescription, kTypePhysicsDescription, PhysicsDescriptionEntry({PhysicsConfiguration{}}));
        ASSERT_TRUE(OpenMain(w));
        // The 1 takes a reference for the test itself. It is the one left when both light blocks
        // are gone, and it is released at the end of the pass.
        auto* p = static_cast<PHY_st_LinkRecord*>(Load(kLink, 1));
        if (!c.made) {
            EXPECT_EQ(p, nullptr) << int(c.kind) << " with " << c.floats << " floats";
            continue;
        }
        ASSERT_NE(p, nullptr) << int(c.kind);
        EXPECT_EQ(p->m_ucKind, c.kind);
        EXPECT_EQ(p->m_ulWordA, 0x11u);
        EXPECT_EQ(p->m_ulWordB, 0xFFFFFFFFu);
        EXPECT_EQ(p->m_uwValueB, 0x3C00);
        // Values the kind doesn't carry must read as 0, so kind 1 gives 1.5, 2.5 and four zeros.
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(p->m_afValues[i], i < c.floats ? 1.5f + static_cast<f32>(i) : 0.0f);
        EXPECT_NE(p->m_pReference, nullptr) << "the referenced description is requested";
        PHY_st_LightBlock* l = PHY_fn_pNewLightBlock(kLink, nullptr);
        // The block was made from a key, and its link pointer is checked only after the pending
        // loads have finished.
        LOA_fn_vWaitForAllLoads();
        ASSERT_EQ(l->m_pstLink, p);
        // One reference for the test and one for the block; the clone below shares the record
        // instead of copying it and makes it three.
        EXPECT_EQ(p->m_uwRefCount, 2);
        auto* clone = reinterpret_cast<PHY_st_LightBlock*>(PHY_fn_pCloneDynamics(reinterpret_cast<PHY_st_Component*>(l)));
        EXPECT_EQ(clone->m_pstLink, p);
        EXPECT_EQ(clone->m_fValue, 0.0f);
        EXPECT_EQ(p->m_uwRefCount, 3);
        PHY_fn_vFreeDynamics(nullptr, reinterpret_cast<PHY_st_Component*>(clone));
        PHY_fn_vFreeDynamics(nullptr, reinterpret_cast<PHY_st_Component*>(l));
        EXPECT_EQ(p->m_uwRefCount, 1);
        // The description is released first because its pointer is read from the link record,
        // which the next line may free.
        PHY_fn_vReleaseDescription(static_cast<PHY_st_Description*>(p->m_pReference));
        PHY_fn_vReleaseLinkRecord(p);
        EXPECT_EQ(ObjectOf(kLink), nullptr) << "the last release forgets it";
    }
}

TEST_F(DescriptionTest, DescriptionsFromZones)
{
    COL_st_Zone z[4];
    for (COL_st_Zone& zone : z)
        COL_fn_vResetZone(&zone);
    // A zone set of three meshes, the middle one null, and no zone list:
    // each shape names its mesh's place.
    COL_st_CollisionMesh meshes[2]{};
    // The null in the middle shows that shapes are numbered by place in the set and not by a
    // running count: the two meshes are 0 and 2.
    COL_st_CollisionMesh* apSet[3] = {&meshes[0], nullptr, &meshes[1]};
    COL_st_CollisionMeshList set{1, 3, apSet};
    GAO_st_ZoneSetBlock block{0, nullptr, &set};
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    GAO_fn_lChangeIdentityFlags(o, GAO_C_ulZoneSet | GAO_C_ulBounds);
    o->m_pstZoneSet = &block;
    PHY_st_Description* d = PHY_fn_pBuildDescriptionFromZones(o);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->m_ucConfigurationCount, 1);
    const PHY_st_Configuration& c = d->m_pstConfigurations[0];
    EXPECT_EQ(c.m_ucBodyCount, 0);
    ASSERT_EQ(c.m_ucShapeCount, 2);
    for (u8 k = 0; k < 2; ++k) {
        // There is no body entry for a shape to name, so 255 stands in the body index.
        EXPECT_EQ(c.m_pstShapes[k].m_ucBody, 255) << "static";
        EXPECT_EQ(c.m_pstShapes[k].m_ucFlags, 0x83);
        EXPECT_EQ(c.m_pstShapes[k].m_ucZone, 2 * k);
    }
    PHY_fn_vReleaseDescription(d);

    // A zone list with a solid zone bound to a bone (named by its link).
    z[2].m_uwFlags = 0x10 | COL_C_uwZoneOnBone;
    // The bone number is taken from the last byte of the link, giving 42.
    u8 link[4] = {0, 0, 0, 42};
    z[2].m_pucLink = link;
    z[3].m_uwFlags = 0x20;
    // The trigger zone is at place 0, the solid one at place 1, and the null entry must be passed
    // over.
    void* apList[3] = {&z[3], &z[2], nullptr};
    COL_st_ZoneList list{1, 3, nullptr, apList};
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneList);
    o->m_pstExtended->m_pstZoneList = &list;
    d = PHY_fn_pBuildDescriptionFromZones(o);
    ASSERT_NE(d, nullptr);
    const PHY_st_Configuration& e = d->m_pstConfigurations[0];
    // The solid zone brings a body entry, and the set's meshes now belong to body 0 where they
    // were static before.
    ASSERT_EQ(e.m_ucBodyCount, 1);
    EXPECT_EQ(e.m_pstBodies[0].m_ucFlags, 0x81);
    // Two meshes from the set come first, then the solid zone. The trigger zone adds no shape for
    // an ordinary object.
    ASSERT_EQ(e.m_ucShapeCount, 3);
    EXPECT_EQ(e.m_pstShapes[0].m_ucBody, 0);
    EXPECT_EQ(e.m_pstShapes[2].m_ucFlags, 0x80);
    EXPECT_EQ(e.m_pstShapes[2].m_ucZone, 1);
    EXPECT_EQ(e.m_pstShapes[2].m_ucBone, 42);
    PHY_fn_vReleaseDescription(d);

    // The special kinds take the trigger zones of the list alone.
    o->m_ucKind = 228;
    d = PHY_fn_pBuildDescriptionFromZones(o);
    ASSERT_NE(d, nullptr);
    // The two set meshes and the solid zone drop out, which leaves the trigger at place 0 of the
    // list, without a body.
    ASSERT_EQ(d->m_pstConfigurations[0].m_ucShapeCount, 1);
    EXPECT_EQ(d->m_pstConfigurations[0].m_ucBodyCount, 0);
    EXPECT_EQ(d->m_pstConfigurations[0].m_pstShapes[0].m_ucFlags, 0x82);
    EXPECT_EQ(d->m_pstConfigurations[0].m_pstShapes[0].m_ucZone, 0);
    PHY_fn_vReleaseDescription(d);
    // The zone set still has its meshes here, so the null result shows that these kinds don't fall
    // back on it.
    z[3].m_uwFlags = 0;
    EXPECT_EQ(PHY_fn_pBuildDescriptionFromZones(o), nullptr) << "a special kind without triggers";

    // Nothing at all gives nothing; activation then makes no component.
    o->m_ucKind = 0;
    o->m_pstExtended->m_pstZoneList = nullptr;
    o->m_pstZoneSet = nullptr;
    EXPECT_EQ(PHY_fn_pBuildDescriptionFromZones(o), nullptr);
    o->m_pstZoneSet = &block;
    // Called through the world's table, which PHY_fn_vConnect filled in SetUp, as the world itself
    // does.
    PHY_st_Component* p = WOR_g_stPhysicsCalls.m_pfnNewZoneDynamics(o);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ucKind, PHY_C_ucFullComponent);
    EXPECT_EQ(p->m_ucFlags, PHY_C_ucInstantiate);
    // The new component is the one holder of the description built for it, so freeing the
    // component also frees the description.
    EXPECT_EQ(p->m_pstDescription->m_uwRefCount, 1);
    PHY_fn_vFreeDynamics(nullptr, p);
    // The block, set and meshes are locals of this test, so the object lets go of them before
    // TearDown frees the store.
    o->m_pstZoneSet = nullptr;
}

TEST_F(DescriptionTest, ClonesShareTheDescriptionAndMakeNoInstances)
{
    PHY_st_Description* d = LoadDescription(PhysicsDescriptionEntry({PhysicsConfiguration{}}));
    ASSERT_NE(d, nullptr);
    PHY_st_Component* a = PHY_fn_pNewComponent(d);
    // These three fields get values a new copy must not have, so the checks below can tell a reset
    // from a plain copy.
    a->m_stInstances.m_ucConfiguration = 0;
    a->m_stInstances.m_ucPoseDirty = 0;
    a->m_ucFlags = PHY_C_ucRebuildJoints;
    PHY_st_Component* b = PHY_fn_pCloneDynamics(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_pstDescription, d);
    EXPECT_EQ(d->m_uwRefCount, 2);
    // The copy asks for its own instances and drops the source's request to rebuild joints.
    EXPECT_EQ(b->m_ucFlags, PHY_C_ucInstantiate);
    EXPECT_EQ(b->m_stInstances.m_ppBodies, nullptr);
    EXPECT_EQ(b->m_stInstances.m_ucPoseDirty, 1);
    EXPECT_EQ(b->m_stInstances.m_stContacts.m_wLastMaterialKey, -1);
    // The first byte is 7 and the rest is zero; a block that is neither a component nor a light
    // block gives null, not a raw copy.
    u8 other[64] = {7};
    EXPECT_EQ(PHY_fn_pCloneDynamics(reinterpret_cast<PHY_st_Component*>(other)), nullptr);
    PHY_fn_vFreeDynamics(nullptr, b);
    PHY_fn_vFreeDynamics(nullptr, a);
    // The load left the count at 0, so the component and its clone were the two holders.
    EXPECT_EQ(ObjectOf(kDescription), nullptr) << "the last reference forgets the description";
}

// A component or copy whose description or link has a full count goes
// without it: the count stays where it was (never 0, which the next release
// would free under every other holder) and the others keep it.
TEST_F(DescriptionTest, AFullCountRefusesTheFurtherHolderAndTheOthersKeepIt)
{
    using kova_test::Case;
    using kova_test::Seen;
    // Each case starts a shared record at the given count, adds one more holder, and reports the
    // record, the pointer the holder ended up with, the count after that, and the count once the
    // holder is freed. CheckFullCounts supplies the start values and judges the results.
    const Case cases[] = {
        {"a component's description",
         [](u16 uwStart) {
             PHY_st_Description* d = PHY_fn_pNewDescription(0);
             d->m_uwRefCount = uwStart;
             PHY_st_Component* c = PHY_fn_pNewComponent(d);
             Seen st{d, c->m_pstDescription, d->m_uwRefCount, 0};
             PHY_fn_vFreeDynamics(nullptr, c);
             // A holder that was refused has no pointer to release, so freeing it must leave the
             // count alone. Lowering it here would take away a reference that belongs to another
             // holder.
             st.m_uwAfter = d->m_uwRefCount;
             // The start count stood for holders that don't exist, so it is set to 1 to let the
             // next release free the record.
             d->m_uwRefCount = 1;
             PHY_fn_vReleaseDescription(d);  // the last holder frees it
             return st;
         }},
        {"a light block copy's link",
         [](u16 uwStart) {
             auto* r = ENG_fn_pNewZeroed16<PHY_st_LinkRecord>();
             r->m_uwRefCount = uwStart;
             auto* l = ENG_fn_pNewZeroed16<PHY_st_LightBlock>();
             l->m_ucKind = PHY_C_ucLightBlock;
             l->m_pstLink = r;
             auto* pSource = reinterpret_cast<PHY_st_Component*>(l);
             PHY_st_Component* c = PHY_fn_pCloneDynamics(pSource);
             // The copy itself may be null, so its link is read only when there is one.
             Seen st{r, c ? reinterpret_cast<PHY_st_LightBlock*>(c)->m_pstLink : nullptr, r->m_uwRefCount, 0};
             PHY_fn_vFreeDynamics(nullptr, c);
             st.m_uwAfter = r->m_uwRefCount;
             r->m_uwRefCount = 1;
             // The source block still points to the link, so with the count at 1 freeing the block
             // frees the link too.
             PHY_fn_vFreeDynamics(nullptr, pSource);  // the last holder frees it
             return st;
         }},
    };
    kova_test::CheckFullCounts(cases);
}

TEST_F(DescriptionTest, TheDefaultDescriptionTakesZoneZeroOfTheZoneSet)
{
    PHY_st_Description* d = PHY_fn_pstGetDefaultDescription();
    ASSERT_NE(d, nullptr);
    // The module holds this reference itself, until PHY_fn_vReleaseModuleRecords drops it at the
    // end of the test.
    EXPECT_EQ(d->m_uwRefCount, 1);
    ASSERT_EQ(d->m_ucConfigurationCount, 1);
    const PHY_st_Configuration& c = d->m_pstConfigurations[0];
    EXPECT_EQ(c.m_ucBodyCount, 0);
    EXPECT_EQ(c.m_ucJointCount, 0);
    ASSERT_EQ(c.m_ucShapeCount, 1);
    // The same flags as the shapes built from a zone set, here for the set's place 0.
    EXPECT_EQ(c.m_pstShapes[0].m_ucFlags, 0x83);
    EXPECT_EQ(c.m_pstShapes[0].m_ucZone, 0);
    EXPECT_EQ(c.m_pstShapes[0].m_ucBone, 255);
    EXPECT_EQ(c.m_pstShapes[0].m_fDensity, 1.0f);
    EXPECT_EQ(c.m_pstShapes[0].m_ucGroup, 3);
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(kTypePhysicsDescription));
    EXPECT_TRUE(LOA_fn_bHasLoadCallback(kTypeLinkRecord));
    PHY_fn_vReleaseModuleRecords();
    EXPECT_EQ(PHY_fn_pstGetDefaultDescription(), nullptr);
}

TEST_F(DescriptionTest, CookedMeshesTakeTheGeometryFromTheCollisionMesh)
{
    CollisionMesh mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.triangles.resize(2);
    mesh.triangles[0] = MeshTriangle{{0, 1, 2}, 5};
    mesh.triangles[1] = MeshTriangle{{1, 3, 2}, 6};
    mesh.links = {kCooked};
    // Same geometry, but linked to a cooked entry of size 0, so the two loads differ only in
    // whether the cooked data can be used.
    CollisionMesh empty = mesh;
    empty.links = {kEmpty};
    BigFileWriter w;
    w.Add(kCooked, kTypeCookedMesh, CookedMeshEntry(mesh, false));
    w.Add(kMesh, kTypeCollisionMesh, CollisionMeshEntry(mesh));
    w.Add(kEmpty, kTypeCookedMesh, MakeEntry(Bytes()));
    w.Add(kMesh + 1, kTypeCollisionMesh, CollisionMeshEntry(empty));
    ASSERT_TRUE(OpenMain(w));
    auto* m = static_cast<COL_st_CollisionMesh*>(Load(kMesh, 1));
    ASSERT_NE(m, nullptr);
    // Once the cooked mesh is linked, the points and triangles are dropped from the collision
    // mesh. The per-triangle codes stay, in the order 5, 6.
    EXPECT_EQ(m->m_pstPoints, nullptr);
    EXPECT_EQ(m->m_uwPointCount, 0);
    EXPECT_EQ(m->m_pstTriangles, nullptr);
    ASSERT_NE(m->m_puwTriangleCodes, nullptr);
    EXPECT_EQ(m->m_puwTriangleCodes[0], 5);
    EXPECT_EQ(m->m_puwTriangleCodes[1], 6);
    auto* h = static_cast<PHY_st_MeshHolder*>(m->m_pLinked);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->m_pstDesc, nullptr);
    EXPECT_EQ(h->m_pstDesc->getType(), NX_SHAPE_MESH);
    // Both triangles are now in the cooked NxTriangleMesh that the holder's shape description
    // points to.
    EXPECT_EQ(static_cast<NxTriangleMeshShapeDesc*>(h->m_pstDesc)->meshData->getCount(0, NX_ARRAY_TRIANGLES), 2u);

    // The log starts after the good load, so the count of one below belongs to the empty entry
    // alone.
    kova_test::ErrorLog log;
    auto* e = static_cast<COL_st_CollisionMesh*>(Load(kMesh + 1, 1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_pLinked, nullptr) << "an entry of size 0 is refused";
    EXPECT_EQ(log.Count("is not loaded: it is empty"), 1u);
    EXPECT_EQ(e->m_uwPointCount, 4) << "and the collision mesh keeps its geometry";
    // Without a linked holder there is no shape description to build from, so the result is null
    // even though the mesh kept its points.
    EXPECT_EQ(PHY_fn_pCreateMeshShape(nullptr, nullptr, e), nullptr);
    COL_fn_vFreeCollisionMesh(m);
    COL_fn_vFreeCollisionMesh(e);
}

TEST_F(DescriptionTest, ReleasingAnObjectDropsTheQueuedCommandsNamingIt)
{
    PHY_st_CommandQueue* q = PHY_fn_pstGetCommandQueue();
    GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
    GAO_fn_lChangeIdentityFlags(o, GAO_C_ulPlacement | GAO_C_ulMatrix);
    q->m_ucDeferred = 1;
    // Word 0 names the object by its 32-bit cell, not by a pointer. The 16 words after it are the
    // matrix, filled with a 9.0 that a new object's matrix would not hold.
    u32 aulWords[17] = {Trov::PointerToCell(o)};
    for (u32 i = 1; i < 17; ++i)
        aulWords[i] = std::bit_cast<u32>(9.0f);
    // Because the queue is deferred, the command still waits when its object is released. The size
    // is given in bytes, 17 * 4 = 68.
    PHY_fn_lAddCommand(q, 60, aulWords, sizeof aulWords);
    // With a count of 1 the release below is the last one, so it really frees the slot.
    o->m_uwRefCount = 1;
    GAO_fn_lRelease(o, 0);
    // The slot's next object must not get the stale matrix.
    GAO_st_GameObject* p = GAO_fn_pstNewGameObject();
    // The test depends on the slot being reused: only then does the queued cell name a live object
    // that a leftover command could change.
    ASSERT_EQ(p, o);
    GAO_fn_lChangeIdentityFlags(p, GAO_C_ulPlacement | GAO_C_ulMatrix);
    q->m_ucDeferred = 0;
    PHY_fn_vReplayCommands();
    EXPECT_NE(static_cast<GAO_st_MatrixPlacement*>(p->m_pPlacement)->m_stMatrix.m[0][0], 9.0f);
}

}  // namespace
}  // namespace kova_test
