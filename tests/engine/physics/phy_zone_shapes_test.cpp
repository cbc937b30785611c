// Physics shapes made from the zones of an object's zone list: the shape
// kind and sizes by zone shape, the object's scale, the pose on a body, the
// zone's settings and index (its groups mask and the collision group that
// follows from it, which a character controller stands on), and the zones
// that make nothing; the matrix a body follows by its attach mode and the
// pose it writes back to the object or a bone.
#include "tests/engine/physics/phy_fixture.h"
#include "tests/engine/physics/zone_mesh_fixture.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_frame_work.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_world.h"
#include "engine/physics/phy_zone_shapes.h"
#include "engine/world/col_body_poses.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_instance_update.h"
#include "engine/world/gao_pose.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_match_table.h"
#include "tests/engine/world/col_body_pose_fixture.h"
#include "tests/engine/world/col_zone_maker.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace {

// A zone that meets group 1 (a zone whose filter words are all 0 makes no shape).
COL_st_Zone Zone(u8 type, std::initializer_list<f32> shape, u16 flags = 0)
{
    COL_st_Zone z = kova_test::MakeZone(type, shape, flags);
    for (u32& w : z.m_aulFilterWords)
        w = 1;
    return z;
}

class ZoneShapeTest : public PhysicsObjectsTest {
protected:
    void SetUp() override
    {
        PhysicsObjectsTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        for (PHY_st_ShapeRecord* r : m_apShapes)
            PHY_fn_vReleaseShapeRecord(r);
        for (PHY_st_BodyRecord* b : m_apBodies)
            PHY_fn_vReleaseBody(b);
        if (m_pObject)
            m_pObject->m_pstExtended->m_pstZoneList = nullptr;
        PhysicsObjectsTest::TearDown();
    }
    // An object at (x, y, z) whose zone list holds the zones.
    GAO_st_GameObject* With(std::vector<COL_st_Zone*> zones, f32 x = 0, f32 y = 0, f32 z = 0)
    {
        m_Zones.assign(zones.begin(), zones.end());
        m_List = COL_st_ZoneList{1, static_cast<u16>(m_Zones.size()), nullptr, m_Zones.data()};
        m_pObject = Object();
        GAO_fn_lChangeIdentityFlags(m_pObject, m_pObject->m_ulIdentityFlags | GAO_C_ulZoneList | GAO_C_ulMatrix);
        const MTH_st_Vector3 p{x, y, z};
        GAO_fn_vSetGlobalPosition(m_pObject, &p);
        m_pObject->m_pstExtended->m_pstZoneList = &m_List;
        return m_pObject;
    }
    // A kinematic body posed at the matrix.
    PHY_st_BodyRecord* Body(const MTH_st_Matrix& m)
    {
        PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(&m);
        m_apBodies.push_back(b);
        return b;
    }
    PHY_st_ShapeRecord* Make(PHY_st_BodyRecord* b, u8 ucZone)
    {
        PHY_st_ShapeRecord* r = COL_fn_pCreateZoneShape(b, m_pObject, ucZone);
        if (r)
            m_apShapes.push_back(r);
        return r;
    }
    static MTH_st_Matrix At(f32 x, f32 y, f32 z)
    {
        MTH_st_Matrix m;
        MTH_fn_vSetIdentity(&m);
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        return m;
    }

    GAO_st_GameObject* m_pObject = nullptr;
    COL_st_ZoneList m_List{};
    std::vector<void*> m_Zones;
    std::vector<PHY_st_ShapeRecord*> m_apShapes;
    std::vector<PHY_st_BodyRecord*> m_apBodies;
};

TEST_F(ZoneShapeTest, EachSolidZoneMakesItsShapeWithItsSizes)
{
    COL_st_Zone sphere = Zone(COL_C_ucZoneSphere, {0, 1, 0, 0.5f});
    COL_st_Zone box = Zone(COL_C_ucZoneBoxMinMax, {-1, -2, -3, 1, 2, 3});
    COL_st_Zone oriented = Zone(COL_C_ucZoneOrientedBox, {1, 2, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    COL_st_Zone capsule = Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 3, 4, 0.25f});
    With({&sphere, &box, &oriented, &capsule});
    PHY_st_BodyRecord* b = Body(At(0, 0, 0));

    PHY_st_ShapeRecord* r = Make(b, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->m_pShape->isSphere(), nullptr);
    EXPECT_FLOAT_EQ(r->m_pShape->isSphere()->getRadius(), 0.5f);
    EXPECT_FLOAT_EQ(r->m_pShape->getLocalPose().t.y, 1.0f);  // at the zone's centre
    EXPECT_EQ(r->m_ucZoneListIndex, 0);
    EXPECT_EQ(r->m_aulMask[0], 1u);  // the zone's filter words

    r = Make(b, 1);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->m_pShape->isBox(), nullptr);
    EXPECT_FLOAT_EQ(r->m_pShape->isBox()->getDimensions().z, 3.0f);
    EXPECT_EQ(r->m_ucZoneListIndex, 1);

    r = Make(b, 2);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->m_pShape->isBox(), nullptr);
    EXPECT_FLOAT_EQ(r->m_pShape->isBox()->getDimensions().y, 2.0f);

    r = Make(b, 3);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->m_pShape->isCapsule(), nullptr);
    EXPECT_FLOAT_EQ(r->m_pShape->isCapsule()->getRadius(), 0.25f);
    EXPECT_FLOAT_EQ(r->m_pShape->isCapsule()->getHeight(), 5.0f);
}

TEST_F(ZoneShapeTest, SizesFollowTheObjectsScale)
{
    COL_st_Zone sphere = Zone(COL_C_ucZoneSphere, {0, 0, 0, 0.5f});
    COL_st_Zone capsule = Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 2, 0, 0.25f}, COL_C_uwZoneLyingCapsule);
    GAO_st_GameObject* o = With({&sphere, &capsule});
    GAO_fn_lSetUniformScale(o, 2.0f);
    PHY_st_BodyRecord* b = Body(At(0, 0, 0));
    PHY_st_ShapeRecord* r = Make(b, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->m_pShape->isSphere()->getRadius(), 1.0f);
    r = Make(b, 1);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->m_pShape->isCapsule(), nullptr);
    EXPECT_FLOAT_EQ(r->m_pShape->isCapsule()->getRadius(), 0.5f);
    EXPECT_FLOAT_EQ(r->m_pShape->isCapsule()->getHeight(), 4.0f);
}

// The physics weighs a shape by its volume: a zone whose volume, at the
// object's scale, no float holds makes no shape (an infinite volume weighs
// as no number, and the body's place follows); a large one that a float
// still holds makes its shape.
TEST_F(ZoneShapeTest, AZoneNoFloatCanWeighMakesNoShape)
{
    struct Case {
        const char* szWhat;
        COL_st_Zone stZone;
        f32 fScale;
        bool bShape;
    };
    const Case cases[] = {
        {"sphere of radius 1e13", Zone(COL_C_ucZoneSphere, {0, 0, 0, 1e13f}), 1.0f, false},
        {"sphere of radius 1e12 at scale 10", Zone(COL_C_ucZoneSphere, {0, 0, 0, 1e12f}), 10.0f, false},
        {"box 4e13 along every axis", Zone(COL_C_ucZoneBoxMinMax, {-2e13f, -2e13f, -2e13f, 2e13f, 2e13f, 2e13f}), 1.0f,
         false},
        {"oriented box of half sizes 1e13",
         Zone(COL_C_ucZoneOrientedBox, {1e13f, 1e13f, 1e13f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 1.0f,
         false},
        {"capsule of radius 1e20", Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 0, 1, 1e20f}), 1.0f, false},
        {"capsule of length 3e38", Zone(COL_C_ucZoneCapsule, {0, 0, -1.5e38f, 0, 0, 1.5e38f, 1}), 1.0f, false},
        {"sphere of radius 1e12", Zone(COL_C_ucZoneSphere, {0, 0, 0, 1e12f}), 1.0f, true},
        {"box 1e12 along every axis", Zone(COL_C_ucZoneBoxMinMax, {-5e11f, -5e11f, -5e11f, 5e11f, 5e11f, 5e11f}), 1.0f,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        COL_st_Zone stZone = c.stZone;
        GAO_st_GameObject* o = With({&stZone});
        GAO_fn_lSetUniformScale(o, c.fScale);
        PHY_st_BodyRecord* b = Body(At(0, 0, 0));
        EXPECT_EQ(Make(b, 0) != nullptr, c.bShape);
        o->m_pstExtended->m_pstZoneList = nullptr;
    }
}

// A zone's weight is that of its volume and density, and one whose sizes or
// density, each a float, give a weight past every float (or none at all)
// weighs as a body without a measurable shape does: never an infinite or
// undefined mass handed to the simulation, where it turns the body's place
// into numbers that are not numbers.
TEST_F(ZoneShapeTest, AZoneWithoutAMeasurableWeightGivesAFiniteMass)
{
    const f32 nan = std::nanf("");
    struct Case {
        const char* szWhat;
        COL_st_Zone stZone;
        f32 fDensity;
    };
    const Case cases[] = {
        {"sphere of radius 1e13", Zone(COL_C_ucZoneSphere, {0, 0, 0, 1e13f}), 1.0f},
        {"sphere whose radius is not a number", Zone(COL_C_ucZoneSphere, {0, 0, 0, nan}), 1.0f},
        {"box from -3e38 to 3e38", Zone(COL_C_ucZoneBoxMinMax, {-3e38f, -1, -1, 3e38f, 1, 1}), 1.0f},
        {"box 4e13 along every axis", Zone(COL_C_ucZoneBoxMinMax, {-2e13f, -2e13f, -2e13f, 2e13f, 2e13f, 2e13f}), 1.0f},
        {"capsule of radius 1e20", Zone(COL_C_ucZoneCapsule, {0, 0, 0, 0, 0, 1, 1e20f}), 1.0f},
        {"sphere of radius 0.5 with density 1e37", Zone(COL_C_ucZoneSphere, {0, 0, 0, 0.5f}), 1e37f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        COL_st_Zone stZone = c.stZone;
        GAO_st_GameObject* o = With({&stZone});
        PHY_st_ShapeEntry stEntry{};
        stEntry.m_ucBone = 255;
        stEntry.m_fDensity = c.fDensity;
        PHY_st_Configuration stConfiguration{};
        stConfiguration.m_ucBodyCount = 1;
        stConfiguration.m_ucShapeCount = 1;
        stConfiguration.m_pstShapes = &stEntry;
        const f32 fMass = PHY_fn_fBodyMass(&stConfiguration, o, 0);
        EXPECT_TRUE(std::isfinite(fMass) && fMass > 0.0f) << fMass;
        o->m_pstExtended->m_pstZoneList = nullptr;
    }
}

TEST_F(ZoneShapeTest, OnABodyTheShapeSitsWhereTheZoneIsInTheWorld)
{
    // The object at (10, 0, 0), its zone 1 above it, the body at (10, 5, 0):
    // relative to the body the zone is 4 below.
    COL_st_Zone sphere = Zone(COL_C_ucZoneSphere, {0, 1, 0, 0.5f});
    With({&sphere}, 10, 0, 0);
    PHY_st_ShapeRecord* r = Make(Body(At(10, 5, 0)), 0);
    ASSERT_NE(r, nullptr);
    const NxMat34 pose = r->m_pShape->getLocalPose();
    EXPECT_NEAR(pose.t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(pose.t.y, -4.0f, 1e-5f);
}

TEST_F(ZoneShapeTest, PointsCornerBoxesAndMissingZonesMakeNothing)
{
    COL_st_Zone point = Zone(COL_C_ucZonePoint, {1, 2, 3});
    COL_st_Zone corners = Zone(COL_C_ucZoneBoxCorners, {0, 0, 0, 1, 1, 1});
    COL_st_Zone none = Zone(COL_C_ucZoneNoShape, {});
    GAO_st_GameObject* o = With({&point, &corners, &none, nullptr});
    PHY_st_BodyRecord* b = Body(At(0, 0, 0));
    for (u8 index : {u8(0), u8(1), u8(2), u8(3), u8(4), u8(255)})
        EXPECT_EQ(Make(b, index), nullptr) << int(index);
    o->m_ulIdentityFlags &= ~GAO_C_ulZoneList;
    COL_st_Zone sphere = Zone(COL_C_ucZoneSphere, {0, 0, 0, 1});
    m_Zones[0] = &sphere;
    EXPECT_EQ(Make(b, 0), nullptr) << "no zone list without its identity flag";
}

// The collision group is the group field (bit 2, one bit wide) of the
// "what it is" pair, the second pair of the zone's filter words, read as
// high word (the fourth) and low word (the third).
TEST_F(ZoneShapeTest, TheShapeTakesTheCollisionGroupOfItsMask)
{
    struct Case {
        u32 words[4];
        u16 group;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, 0},
        {{5, 5, 5, 5}, 1},
        {{1, 0, 4, 0}, 1},
        {{5, 0, 1, 4}, 0},  // bit 2 of the high word is bit 34 of the pair
    };
    std::vector<COL_st_Zone> zones;
    for (const Case& c : cases) {
        zones.push_back(Zone(COL_C_ucZoneBoxMinMax, {-1, -1, -1, 1, 1, 1}));
        std::copy(std::begin(c.words), std::end(c.words), zones.back().m_aulFilterWords);
    }
    std::vector<COL_st_Zone*> list;
    for (COL_st_Zone& z : zones)
        list.push_back(&z);
    With(list);
    PHY_st_BodyRecord* b = Body(At(0, 0, 0));
    for (u8 i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PHY_st_ShapeRecord* r = Make(b, i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->m_pShape->getGroup(), c.group) << c.words[0] << " " << c.words[1] << " " << c.words[2] << " "
                                                    << c.words[3];
    }
}

// A floor slab as the sample world has it: a static box zone 12 x 12 and 1
// thick whose top is at z = 0, in the group controllers walk on. A character
// dropped above it lands on the top and rests there; one placed standing on
// it stays.
TEST_F(ZoneShapeTest, ACharacterControllerLandsOnAFloorSlabAndRestsThere)
{
    COL_st_Zone slab = Zone(COL_C_ucZoneBoxMinMax, {0, 0, -1, 12, 12, 0});
    for (u32& w : slab.m_aulFilterWords)
        w = 5;
    With({&slab}, -6, -6, 0);
    ASSERT_NE(Make(nullptr, 0), nullptr) << "a static shape";
    const MTH_st_Vector3 dims{0.6f, 0.6f, 1.8f};
    for (const f32 fStart : {2.0f, 0.0f}) {
        GAO_st_GameObject* o = Object(-4, 0, fStart);
        o->m_ucActivityFlags |= GAO_C_ucActive;
        const MTH_st_Vector3 feet{-4, 0, fStart};
        PHY_st_Controller* c = PHY_fn_pCreateController(&feet, &dims, o, 0.3f, 0.7f);
        ASSERT_NE(c, nullptr);
        MTH_st_Vector3 p{};
        for (int i = 0; i < 120; ++i)
            PHY_fn_vMoveControllers(1.0f / 60);
        PHY_fn_lGetControllerFootPosition(c->m_ulControllerIndex, World(), &p);
        EXPECT_NEAR(p.z, 0.0f, 0.02f) << "from " << fStart;
        EXPECT_FALSE(c->m_ulFlags & PHY_C_ulCtrlInAir) << "from " << fStart;
        EXPECT_TRUE(c->m_ulCollisionFlags & NXCC_COLLISION_DOWN) << "from " << fStart;
        const f32 fRest = p.z;
        for (int i = 0; i < 60; ++i)
            PHY_fn_vMoveControllers(1.0f / 60);
        PHY_fn_lGetControllerFootPosition(c->m_ulControllerIndex, World(), &p);
        EXPECT_NEAR(p.z, fRest, 1e-4f) << "resting, from " << fStart;
        EXPECT_FLOAT_EQ(p.x, -4.0f);
        const u32 ulRelease = c->m_ulControllerIndex;
        PHY_fn_lAddCommand(PHY_fn_pstGetCommandQueue(), 1, &ulRelease, 4);
    }
}

// ---------------------------------------------------------------- attach
// matrices and poses written back

using kova_test::BodyPoses;
using kova_test::ZoneMatrix;
using kova_test::OneQuadList;

TEST_F(ZoneMatrix, ADegenerateZoneRotationBecomesTheIdentityInZoneMode)
{
    // A box whose stored rotation is tiny on every row, placed at (1, 2, 3).
    COL_st_Zone tiny = kova_test::MakeZone(COL_C_ucZoneOrientedBox, {1, 1, 1, 0.1f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, -0.1f, 0, 1, 2, 3, 1});
    COL_st_Zone fine = kova_test::MakeZone(COL_C_ucZoneOrientedBox, {1, 1, 1, 0, 0.2f, 0, 0, -0.2f, 0, 0, 0, 0, 0, 0.2f, 0, 1, 2, 3, 1});
    Use({&tiny, &fine});
    PHY_st_BodyEntry entry{};
    entry.m_ucFlags = COL_C_ucAttachZone << 2;
    MTH_st_Matrix m;
    COL_fn_vGetZoneAttachMatrix(&m, &entry, &m_Object);
    MTH_st_Matrix rotation = m;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0;
    EXPECT_TRUE(Identity(rotation));
    EXPECT_FLOAT_EQ(m.m[3][0], 1);
    EXPECT_FLOAT_EQ(m.m[3][2], 3);
    entry.m_ucAttachIndex = 1;  // rows reach above 0.1: the rotation is kept, made orthonormal
    COL_fn_vGetZoneAttachMatrix(&m, &entry, &m_Object);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[1][0], -1.0f, 1e-5f);
    EXPECT_NEAR(m.m[2][2], 1.0f, 1e-5f);
}

// A pose written back by each attach mode is the matrix that mode then
// reads: the bone through the palette, the zone through its bone or the
// object.
TEST_F(BodyPoses, APoseWrittenBackIsThePoseReadAgain)
{
    struct Case {
        const char* what;
        u8 mode;
        u8 index;
    };
    const Case cases[] = {{"a bone", COL_C_ucAttachBone, 1},
                          {"a zone on a bone", COL_C_ucAttachZone, 0},
                          {"a zone on the object", COL_C_ucAttachZone, 1},
                          {"the object", COL_C_ucAttachPlacement, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const PHY_st_BodyEntry e = Entry(c.mode, c.index);
        const MTH_st_Matrix pose = Pose();
        ASSERT_EQ(COL_fn_lApplyBodyPose(&pose, &m_Object, &e), 1);
        MTH_st_Matrix read;
        COL_fn_vGetZoneAttachMatrix(&read, &e, &m_Object);
        ExpectNear(read, pose);
    }
}

TEST_F(BodyPoses, TheObjectKeepsItsScaleAndBit7LeavesItUntouched)
{
    for (int r = 0; r < 3; ++r)
        m_Placement.m_stMatrix.m[r][r] = 2.0f;
    const MTH_st_Matrix before = m_Placement.m_stMatrix;
    PHY_st_BodyEntry e = Entry(COL_C_ucAttachPlacement, 0);
    e.m_ucFlags |= 0x80;
    const MTH_st_Matrix pose = Pose();
    EXPECT_EQ(COL_fn_lApplyBodyPose(&pose, &m_Object, &e), 0);
    ExpectNear(m_Placement.m_stMatrix, before);
    e.m_ucFlags &= 0x7F;
    ASSERT_EQ(COL_fn_lApplyBodyPose(&pose, &m_Object, &e), 1);
    EXPECT_NEAR(m_Placement.m_stMatrix.m[0][1], 2.0f, 1e-5f);
    EXPECT_NEAR(m_Placement.m_stMatrix.m[1][0], -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m_Placement.m_stMatrix.m[3][1], 1.0f);
}

// An object with an actor moves its bone through two bone requests: its
// second and third rows, then its position.
struct QueuedRequest {
    u8 kind;
    u8 bone;
    MTH_st_Vector3 first;
};
std::vector<QueuedRequest> g_Requests;
bool RecordRequest(GAO_st_GameObject*, u8 kind, u8 bone, const MTH_st_Vector3* first, const MTH_st_Vector3*)
{
    g_Requests.push_back({kind, bone, *first});
    return true;
}

TEST_F(BodyPoses, AnActorsBoneIsMovedByTwoRequests)
{
    u32 actor[4] = {};
    m_Object.m_ulIdentityFlags |= GAO_C_ulActor;
    m_Object.m_pstActor = reinterpret_cast<ANI_st_Actor*>(actor);
    g_Requests.clear();
    GAO_fn_vSetBoneRequestQueue(&RecordRequest);
    const MTH_st_Matrix pose = Pose();
    const PHY_st_BodyEntry e = Entry(COL_C_ucAttachBone, 1);
    EXPECT_EQ(COL_fn_lApplyBodyPose(&pose, &m_Object, &e), 1);
    GAO_fn_vSetBoneRequestQueue(nullptr);
    ASSERT_EQ(g_Requests.size(), 2u);
    EXPECT_EQ(g_Requests[0].kind, 1);
    EXPECT_EQ(g_Requests[0].bone, 1);
    EXPECT_FLOAT_EQ(g_Requests[0].first.x, -1.0f) << "the second row";
    EXPECT_EQ(g_Requests[1].kind, 16);
    EXPECT_FLOAT_EQ(g_Requests[1].first.z, 2.0f) << "the position";
    EXPECT_TRUE(Identity(m_Palette[1])) << "the palette waits for the requests";
    EXPECT_EQ(COL_fn_lApplyBodyPose(&pose, &m_Object, &e), 0) << "no queue, nothing written";
}

}  // namespace

namespace {

}  // namespace

// A zone-set object's physics is made from its meshes; when the object's zone
// set goes or changes while the shapes stand, every way it can happen, the
// shapes go first and the next instantiation makes them from what the object
// holds then.
TEST_F(PhysicsObjectsTest, ZoneSetShapesGoBeforeTheMeshesTheyAreMadeFrom)
{
    Start();
    enum Path { kFlagCleared, kTemplateShared, kCopiedOver };
    for (Path path : {kFlagCleared, kTemplateShared, kCopiedOver}) {
        SCOPED_TRACE(path);
        GAO_st_GameObject* o = Object();
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneSet | GAO_C_ulBounds | GAO_C_ulDynamics);
        o->m_ucModeFlags |= GAO_C_ucModeZoneSet;
        if (!o->m_pstZoneSet)
            o->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
        ASSERT_NE(o->m_pstZoneSet, nullptr);
        o->m_pstZoneSet->m_pstMeshList = OneQuadList();
        PHY_st_Component* c = WOR_g_stPhysicsCalls.m_pfnNewZoneDynamics(o);
        ASSERT_NE(c, nullptr);
        GAO_fn_vSetDynamics(c, o);
        PHY_fn_vInstantiateConfiguration(c->m_pstDescription, &c->m_stInstances, 0, o);
        ASSERT_NE(c->m_stInstances.m_ppShapes, nullptr);
        ASSERT_NE(c->m_stInstances.m_ppShapes[0], nullptr);

        GAO_st_GameObject* other = Object();
        GAO_fn_lChangeIdentityFlags(other, other->m_ulIdentityFlags | GAO_C_ulZoneSet | GAO_C_ulBounds);
        if (!other->m_pstZoneSet)
            other->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
        other->m_pstZoneSet->m_pstMeshList = OneQuadList();
        GAO_fn_lChangeIdentityFlags(other, other->m_ulIdentityFlags | GAO_C_ulDynamics);
        GAO_fn_vSetDynamics(WOR_g_stPhysicsCalls.m_pfnNewZoneDynamics(other), other);
        switch (path) {
        case kFlagCleared:  // a script clears the flag
            GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags & ~GAO_C_ulZoneSet);
            break;
        case kTemplateShared: {  // the instance takes its template's set
            WOR_st_MatchInstance stRecord{};
            stRecord.m_pstModel = other;
            WOR_st_MatchShare stShare{};
            stShare.m_pstModel = other;
            GAO_fn_vUpdateInstanceFromTemplate(o, &stRecord, &stShare);
            break;
        }
        case kCopiedOver:
            GAO_fn_bCopyGameObject(o, other);
            break;
        }
        // The world steps and the object's physics goes afterwards; what
        // the object keeps is made again at the next fetch step.
        PHY_fn_vStepSimulate(1.0f / 60.0f);
        if (path != kFlagCleared) {
            ASSERT_TRUE(o->m_pstDynamics);
            EXPECT_TRUE(o->m_pstDynamics->m_ucFlags & PHY_C_ucInstantiate);
        }
        GAO_fn_lRelease(o, 0);
        GAO_fn_lRelease(other, 0);
    }
}

// A zone-set mesh's four group words say what it is and what it meets: a
// mesh in no group and meeting none makes no shape, like such a zone.
TEST_F(PhysicsObjectsTest, AZoneSetMeshInNoCollisionGroupMakesNoShape)
{
    Start();
    const struct {
        u32 words[4];  // the two words, then the two other words
        bool made;
    } cases[] = {{{0, 0, 0, 0}, false}, {{0, 0, 0, 1}, true}, {{1, 0, 0, 0}, true}, {{0, 0, ~0u, ~0u}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        GAO_st_GameObject* o = Object();
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneSet | GAO_C_ulBounds);
        if (!o->m_pstZoneSet)
            o->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
        ASSERT_NE(o->m_pstZoneSet, nullptr);
        o->m_pstZoneSet->m_pstMeshList = OneQuadList();
        COL_st_CollisionMesh* m = o->m_pstZoneSet->m_pstMeshList->m_ppItems[0];
        m->m_aulWords[0] = c.words[0];
        m->m_aulWords[1] = c.words[1];
        m->m_aulOtherWords[0] = c.words[2];
        m->m_aulOtherWords[1] = c.words[3];
        PHY_st_Description* d = PHY_fn_pBuildDescriptionFromZones(o);
        ASSERT_NE(d, nullptr);
        PHY_st_ShapeEntry* e = &d->m_pstConfigurations[0].m_pstShapes[0];
        EXPECT_EQ(PHY_fn_pFindShapeZone(o, e), m);
        PHY_st_Instances s{};
        PHY_st_ShapeRecord* r = PHY_fn_pCreateShape(0, &s, e, o);
        EXPECT_EQ(r != nullptr, c.made);
        if (r) {
            PHY_st_BodyRecord* b = r->m_pstBody;
            PHY_fn_vReleaseShapeRecord(r);
            PHY_fn_vReleaseBody(b);
        }
        PHY_fn_vReleaseDescription(d);
        GAO_fn_lRelease(o, 0);
    }
}

// Readers of a zone's sizes and frame (sound areas, navigation obstacles)
// take a stored zone-set mesh as the box of its bounds: of its points, or of
// its cooked vertices once it keeps only those; no box from bounds that are
// not finite or from a mesh with neither.
TEST_F(PhysicsObjectsTest, AZoneSetMeshStandsAsTheBoxOfItsBounds)
{
    Start();
    GAO_st_GameObject* o = Object();
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneSet | GAO_C_ulBounds);
    ASSERT_TRUE(o->m_ulIdentityFlags & GAO_C_ulZoneSet);
    if (!o->m_pstZoneSet)
        o->m_pstZoneSet = GAO_fn_pstNewZoneSetBlock();
    ASSERT_NE(o->m_pstZoneSet, nullptr);
    o->m_pstZoneSet->m_pstMeshList = OneQuadList();
    COL_st_CollisionMesh* m = o->m_pstZoneSet->m_pstMeshList->m_ppItems[0];
    void* pCooked = m->m_pLinked;
    const f32 kNaN = std::nanf("");
    MTH_st_Vector3 points[3] = {{1, -2, 3}, {-1, 5, 0}, {0, 0, 0}};
    const struct {
        const char* what;
        MTH_st_Vector3 third;
        bool points, cooked, found;
        f32 box[6];
    } cases[] = {
        {"its points", {0, 0, -7}, true, true, true, {-1, -2, -7, 1, 5, 3}},
        {"its cooked vertices", {}, false, true, true, {0, 0, 0, 4, 4, 0}},
        {"a point not a number", {kNaN, 0, 0}, true, true, false, {}},
        {"an infinite point", {0, INFINITY, 0}, true, true, false, {}},
        {"neither", {}, false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        points[2] = c.third;
        m->m_pstPoints = c.points ? points : nullptr;
        m->m_uwPointCount = c.points ? 3 : 0;
        m->m_pLinked = c.cooked ? pCooked : nullptr;
        COL_st_Zone z;
        ASSERT_EQ(PHY_fn_bZoneSetMeshBox(o, 0, &z), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(z.m_ucShapeType, COL_C_ucZoneBoxMinMax);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(z.m_stShape.m_af[i], c.box[i]) << i;
    }
    m->m_pstPoints = nullptr;
    m->m_uwPointCount = 0;
    m->m_pLinked = pCooked;
    COL_st_Zone z;
    EXPECT_FALSE(PHY_fn_bZoneSetMeshBox(o, 1, &z)) << "past the list";
    EXPECT_FALSE(PHY_fn_bZoneSetMeshBox(nullptr, 0, &z));
    GAO_fn_lRelease(o, 0);
}
