// Ragdolls on a skinned object: binding to the object's own bone shapes, the
// actors and joints that take it over, the states as the Dynamics tasks run
// them, and the poses written back into the skeleton's palette.
//
// The fixture object sits on a skeleton of three bones stacked along z
// (root at 0, forearm at 1, hand at 2, rest palette the identity) and a
// zone list of a sphere (id 3, on its own bone byte 0), a capsule (id 7,
// on bone 1 through its link) and a sphere (id 5, bone 2); its component's
// one configuration has one body per zone, each with that zone's shape.
#include "phy_component_fixture.h"

#include "engine/animation/ani_actor.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_controllers.h"
#include "engine/physics/phy_convert.h"
#include "engine/physics/phy_ragdoll.h"
#include "engine/physics/phy_sync.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"

#include <cmath>
#include <memory>

namespace {

// Half-precision bits, as the zones store their masses: exponent field 16 means 2 to the power 1,
// and the fraction 0x200 / 0x400 adds 0.5, so 1.5 * 2 = 3.
constexpr u16 kHalf3 = 0x4200;  // 3.0
// The same exponent with a fraction of zero: 1.0 * 2 = 2.
constexpr u16 kHalf2 = 0x4000;  // 2.0

// The palette keeps its matrices transposed, with the translation in column 3, while the other
// matrices here have it in row 3. This converts in either direction.
MTH_st_Matrix Transposed(const MTH_st_Matrix& s)
{
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(&s, &t);
    return t;
}

// Reads the translation from row 3, so a palette matrix has to go through Transposed first.
MTH_st_Vector3 T(const MTH_st_Matrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
MTH_st_Vector3 RowOf(const MTH_st_Matrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
MTH_st_Vector3 Minus(const MTH_st_Vector3& a, const MTH_st_Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

::testing::AssertionResult Near(const MTH_st_Vector3& v, f32 x, f32 y, f32 z)
{
    // Each axis must be within 1e-4. A NaN component makes its comparison false and so counts as a
    // failure, which matters to the tests that put NaN into the palette.
    if (std::fabs(v.x - x) < 1e-4f && std::fabs(v.y - y) < 1e-4f && std::fabs(v.z - z) < 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not (" << x << ", " << y
                                         << ", " << z << ")";
}

}  // namespace

// The skeleton, palette, visual, zones and zone list are members of the fixture and are shared by
// the objects Skinned makes. A test that changes a palette matrix therefore moves that bone for
// its other skinned objects too.
class RagdollBuild : public PhysicsComponentTest {
protected:
    static constexpr u32 kBones = 3;

    void SetUp() override
    {
        PhysicsComponentTest::SetUp();
        // Starts with no joint group selected, so a test cannot define joints in a group left over
        // from elsewhere.
        PHY_fn_vPhysGroupSelect(PHY_C_ucNoGroup);
        ENG_fn_pdGetClock()->m_fGameFrameTime = 1.0f / 30.0f;
        for (u32 k = 0; k < kBones; ++k) {
            GDRV_st_Bone& b = m_astBones[k];
            b = {};
            b.m_ucParent = k == 0 ? GDRV_C_ucNoBone : u8(k - 1);
            // Offsets are relative to the parent: 0 for the root and 1 for the others, which adds
            // up to the model heights 0, 1 and 2 set on the next line.
            b.m_stTranslation = {0.0f, 0.0f, k == 0 ? 0.0f : 1.0f};
            b.m_stModel = At(0, 0, f32(k));
            // The inverse of the model matrix: At(0, 0, k) times At(0, 0, -k) is the identity.
            // Change the one and the other has to follow.
            b.m_stSecond = At(0, 0, -f32(k));
            MTH_fn_vSetIdentity(&m_astPalette[k]);
        }
        m_stSkeleton.m_ucBoneCount = kBones;
        m_stSkeleton.m_astBones = m_astBones;
        m_stGeometry.m_pstSkeleton = &m_stSkeleton;
        m_stPalette.m_ucBoneCount = kBones;
        m_stPalette.m_pstBoneMatrices = m_astPalette;
        // The bones are reached from the visual through its geometry and skeleton, and their
        // current pose through its palette. Both have to be linked, with equal bone counts.
        m_stVisual.m_pGeometry = &m_stGeometry;
        m_stVisual.m_pstPalette = &m_stPalette;

        for (COL_st_Zone& z : m_astZones)
            COL_fn_vResetZone(&z);
        Sphere(&m_astZones[0], 3, 0.2f, kHalf3);
        m_astZones[0].m_ucBone = 0;
        COL_st_Zone& c = m_astZones[1];
        c.m_ucShapeType = COL_C_ucZoneCapsule;
        c.m_ucHeaderByte = 7;
        c.m_ucBone = 2;  // the link names the bone
        // Byte 3 of the link holds the bone, and it wins over the zone's own bone byte of 2. Were
        // the byte used instead, the capsule would sit at height 2 and not at 1.
        m_aucLink[3] = 1;
        c.m_pucLink = m_aucLink;
        // Two end points and a radius: from z = 0.1 to z = 0.9 with radius 0.1. The centre is at
        // 0.5 and the length is 0.8, the numbers that the body frames and the capsule in Skinned
        // depend on.
        const f32 afCapsule[7] = {0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.9f, 0.1f};
        std::copy(afCapsule, afCapsule + 7, c.m_stShape.m_af);
        c.m_auwHalves[0] = kHalf2;
        Sphere(&m_astZones[2], 5, 0.1f, kHalf2);
        m_astZones[2].m_ucBone = 2;
        // The box has id 9 and becomes part of an object just when Skinned is asked for four
        // zones. It serves the case of a bone that is neither sphere nor capsule.
        m_astZones[3].m_ucShapeType = COL_C_ucZoneBoxMinMax;
        m_astZones[3].m_ucHeaderByte = 9;
        for (u32 i = 0; i < 4; ++i)
            m_apZones[i] = &m_astZones[i];
    }

    void TearDown() override
    {
        // Objects that got a component still point at members of this fixture, or at an animation
        // actor that was local to the test body. The pointers are cleared without being followed,
        // before the base class tears the objects down.
        for (GAO_st_GameObject* o : m_apAttached) {
            if (o->m_pstExtended)
                o->m_pstExtended->m_pstZoneList = nullptr;
            o->m_pstVisual = nullptr;
            o->m_pstActor = nullptr;
            o->m_ulIdentityFlags &= ~GAO_C_ulActor;
        }
        PhysicsComponentTest::TearDown();
    }

    static void Sphere(COL_st_Zone* z, u8 ucId, f32 fRadius, u16 uwMass)
    {
        z->m_ucShapeType = COL_C_ucZoneSphere;
        z->m_ucHeaderByte = ucId;
        // Elements 0 to 2 are the centre and element 3 is the radius. The centre lies 0.1 above
        // the bone, so a body's origin and its bone's origin can be told apart in the tests.
        z->m_stShape.m_af[2] = 0.1f;
        z->m_stShape.m_af[3] = fRadius;
        z->m_auwHalves[0] = uwMass;
    }

    // The fixture object at a position, with one body per zone of its list
    // (the first ulZones zones).
    GAO_st_GameObject* Skinned(f32 x = 0, f32 y = 0, f32 z = 0, u32 ulZones = 3)
    {
        GAO_st_GameObject* o = Object(x, y, z);
        // The one list member is overwritten by each call, so when a test makes two skinned
        // objects, the zone count of the last call holds for both.
        m_stList = COL_st_ZoneList{1, u16(ulZones), nullptr, m_apZones};
        PHY_st_Component* p = Attach(o, Description({{u8(ulZones), u8(ulZones), 0}}));
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneList);
        o->m_pstExtended->m_pstZoneList = &m_stList;
        o->m_pstVisual = &m_stVisual;
        PHY_st_Instances& s = p->m_stInstances;
        s.m_ucConfiguration = 0;
        // The arrays come from the engine's allocator and are not fixture members, because
        // building the ragdoll's actors takes the object's own instances away, these arrays
        // included.
        s.m_ppBodies = static_cast<PHY_st_BodyRecord**>(ENG_fn_pAlignedAlloc16(sizeof(void*) * ulZones));
        s.m_ppShapes = static_cast<PHY_st_ShapeRecord**>(ENG_fn_pAlignedAlloc16(sizeof(void*) * ulZones));
        for (u32 i = 0; i < ulZones; ++i) {
            // Body i stands at the rest height of bone i, at z + i. The shapes below get no local
            // pose and are centred on it, so before the actors are built a bound sphere lacks the
            // zone's 0.1 offset.
            const MTH_st_Matrix stPose = At(x, y, z + f32(i));
            PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(&stPose);
            b->m_pstOwner = o;
            b->m_ucFlags = 0;
            const COL_st_Zone& zn = m_astZones[i];
            PHY_st_ShapeRecord* r = nullptr;
            switch (zn.m_ucShapeType) {
            case COL_C_ucZoneSphere: r = PHY_fn_pCreateSphereShape(o, zn.m_stShape.m_af[3], b, nullptr); break;
            case COL_C_ucZoneCapsule: r = PHY_fn_pCreateCapsuleShape(o, 0.1f, 0.8f, b, nullptr); break;
            default: {
                const MTH_st_Vector3 h{0.1f, 0.1f, 0.1f};
                r = PHY_fn_pCreateBoxShape(o, &h, b, nullptr);
            }
            }
            // Zone, body and shape share the number i. Binding finds the shape for a bone through
            // this zone index, and the tests use it to say which body belongs to which id.
            r->m_ucZoneListIndex = u8(i);
            r->m_ucShapeIndex = u8(i);
            s.m_ppBodies[i] = b;
            s.m_ppShapes[i] = r;
        }
        return o;
    }

    static PHY_st_Component* Component(GAO_st_GameObject* o) { return o->m_pstDynamics; }

    // A group of one joint record between bones A and B.
    static u8 Group(u8 ucType, u8 ucA, u8 ucB)
    {
        // Defining a joint works on the selected group, so the new group is selected for the call
        // and deselected after it. A test that wants to change the joint's values has to select
        // the group again.
        const u8 g = PHY_fn_ucPhysGroupCreate(1);
        PHY_fn_vPhysGroupSelect(g);
        const MTH_st_Vector3 axis{0.0f, 0.0f, 1.0f};
        PHY_fn_vPhysGroupDefineJoint(0, ucType, ucA, ucB, &axis);
        PHY_fn_vPhysGroupSelect(PHY_C_ucNoGroup);
        return g;
    }

    // A ragdoll on the object for the group, bound (with an anchor request).
    PHY_st_Ragdoll* Bound(GAO_st_GameObject* o, u8 ucGroup, u8 ucAnchor = PHY_C_ucNoBone)
    {
        auto* r = PHY_fn_pNewRagdoll(ucGroup);
        // The component holds the ragdoll from here on, so tests that use Bound do not free it.
        // Those that never attach theirs call PHY_fn_vFreeRagdoll themselves.
        Component(o)->m_stInstances.m_pRagdoll = r;
        // The request names a bone by its id, and binding turns it into an index. It has to be set
        // before the bind call, which also resets it.
        r->m_ucAnchorRequest = ucAnchor;
        EXPECT_TRUE(PHY_fn_bBindRagdoll(r, o));
        return r;
    }

    // The model matrix of skeleton bone k as the palette now has it.
    MTH_st_Matrix Model(u32 k)
    {
        // The palette holds the change from the bind pose, so the current matrix is the bind
        // matrix times the palette's. With 0.5 in m[0][3] of bone 1, its bind position (0, 0, 1)
        // becomes (0.5, 0, 1).
        const MTH_st_Matrix p = Transposed(m_astPalette[k]);
        MTH_st_Matrix m;
        MTH_fn_vMul4x4(&m_astBones[k].m_stModel, &p, &m);
        return m;
    }

    GDRV_st_Bone m_astBones[kBones];
    MTH_st_Matrix m_astPalette[kBones];
    GDRV_st_Skeleton m_stSkeleton{};
    GDRV_st_Geometry m_stGeometry{};
    GAO_st_MatrixPalette m_stPalette{};
    GAO_st_Visual m_stVisual{};
    // The list points at these through m_apZones. A ragdoll keeps pointers to them as well, which
    // stay set after its bound bodies and shapes are gone.
    COL_st_Zone m_astZones[4];
    void* m_apZones[4];
    u8 m_aucLink[4] = {};
    COL_st_ZoneList m_stList{};
};

TEST_F(RagdollBuild, BindingFindsEachBoneShapeInBoneOrder)
{
    GAO_st_GameObject* o = Skinned();
    const MTH_st_Vector3 feet{0, 0, 0}, dims{1, 1, 2};
    PHY_st_Controller* pController = PHY_fn_pCreateController(&feet, &dims, o, 0.3f, 0.7f);
    ASSERT_NE(pController, nullptr);
    // The controller must be in the component before binding, since binding is what switches off
    // the pairs between the controller's actor and the bound bodies.
    Component(o)->m_stInstances.m_pstController = pController;
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointRevolute, 7, 3), 7);
    // The object has three zones, but the joint names just the ids 7 and 3. The hand's zone, id 5,
    // does not become a bone of the ragdoll.
    ASSERT_EQ(r->m_ucBoneCount, 2);
    NxController* pRuntime = PHY_fn_pGetNxController(pController->m_ulControllerIndex);
    ASSERT_NE(pRuntime, nullptr);
    EXPECT_EQ(Scene()->getActorPairFlags(*pRuntime->getActor(), *r->m_apstBodies[1]->m_pActor), NxU32(NX_IGNORE_PAIR))
        << "the controller no longer pushes the bound bodies";
    EXPECT_EQ(r->m_aucBoneIds[0], 3) << "bone B first";
    EXPECT_EQ(r->m_aucBoneIds[1], 7);
    const PHY_st_Instances& s = Component(o)->m_stInstances;
    EXPECT_EQ(r->m_apstBodies[0], s.m_ppBodies[0]);
    EXPECT_EQ(r->m_apstShapes[1], s.m_ppShapes[1]);
    EXPECT_EQ(r->m_apstZones[1], &m_astZones[1]);
    // The anchor was asked for as id 7, which is the second bone bound and so index 1. The request
    // then goes back to 255, meaning none.
    EXPECT_EQ(r->m_ucAnchorBone, 1);
    EXPECT_EQ(r->m_ucAnchorRequest, 255);
}

TEST_F(RagdollBuild, BindingFailsWithoutEveryBoneAsASphereOrCapsule)
{
    struct Case {
        const char* szWhy;
        u8 ucA, ucB;
        u32 ulZones;
    };
    // Both cases ask for id 9. With three zones nothing carries it; with four it belongs to the
    // box, so the id is found and its shape type is what fails.
    const Case cases[] = {
        {"a bone id no zone has", 9, 3, 3},
        {"a box bone: its actor would copy no shape", 9, 3, 4},
    };
    for (const Case& c : cases) {
        GAO_st_GameObject* o = Skinned(0, 0, 0, c.ulZones);
        auto* r = PHY_fn_pNewRagdoll(Group(PHY_C_ucJointSpherical, c.ucA, c.ucB));
        Component(o)->m_stInstances.m_pRagdoll = r;
        EXPECT_FALSE(PHY_fn_bBindRagdoll(r, o)) << c.szWhy;
        // A failed bind leaves no half-filled ragdoll: id 3 is there as a valid sphere in both
        // cases, yet the bone count ends at 0.
        EXPECT_EQ(r->m_ucBoneCount, 0) << c.szWhy;
        PHY_fn_vFreeWorldPhysics(nullptr, false);  // frees the groups
    }

    // Sixteen joints of a chain name seventeen bones.
    GAO_st_GameObject* o = Skinned();
    const u8 g = PHY_fn_ucPhysGroupCreate(16);
    PHY_fn_vPhysGroupSelect(g);
    // Joint j ties id j + 1 to id j, so the joints 0 to 15 name the ids 0 to 16.
    for (u8 j = 0; j < 16; ++j)
        PHY_fn_vPhysGroupDefineJoint(j, PHY_C_ucJointSpherical, u8(j + 1), j, nullptr);
    PHY_st_Ragdoll* r = PHY_fn_pNewRagdoll(g);
    EXPECT_FALSE(PHY_fn_bBindRagdoll(r, o));
    // This ragdoll was never stored in a component, so the test frees it itself.
    PHY_fn_vFreeRagdoll(r);

    // An object without a physics component.
    r = PHY_fn_pNewRagdoll(Group(PHY_C_ucJointRevolute, 7, 3));
    EXPECT_FALSE(PHY_fn_bBindRagdoll(r, Object()));
    PHY_fn_vFreeRagdoll(r);
}

TEST_F(RagdollBuild, BoneFramesComeFromTheSkeletonPaletteAndObject)
{
    GAO_st_GameObject* o = Skinned(10, 0, 0);
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointRevolute, 7, 3));
    // Column 3 of a palette matrix is its translation. Bone 1 thus moves by 0.5 along x on top of
    // the object's 10, which makes 10.5 at height 1.
    m_astPalette[1].m[0][3] = 0.5f;  // the forearm moved along x
    MTH_st_Matrix m[2];
    // Writes one world matrix per bound bone in binding order: m[0] is the sphere with id 3 and
    // m[1] the capsule with id 7.
    PHY_fn_vGetRagdollBoneMatrices(m, o, r, 16);
    EXPECT_TRUE(Near(T(m[0]), 10, 0, 0)) << "the sphere without link sits on its own bone byte";
    EXPECT_TRUE(Near(T(m[1]), 10.5f, 0, 1)) << "the capsule on the bone its link names";

    // With the broken value, bone 1 goes back to its bind position (0, 0, 1) under the object at x
    // = 10. The 0.5 from before is gone, because the NaN replaced it.
    m_astPalette[1].m[0][3] = std::nanf("");
    PHY_fn_vGetRagdollBoneMatrices(m, o, r, 16);
    EXPECT_TRUE(Near(T(m[1]), 10, 0, 1)) << "a broken palette translation falls back to the bind frame";

    // Body frames: origin on the zone's centre; a capsule's rows turned.
    MTH_st_Matrix f;
    // The capsule's centre is 0.5 along its bone, so 1 + 0.5 = 1.5. Rows 0 and 1 are turned a
    // quarter about z, and row 2 stays on the capsule's axis.
    PHY_fn_vBoneToBodyFrame(&m[1], &f, &m_astZones[1]);
    EXPECT_TRUE(Near(T(f), 10, 0, 1.5f));
    EXPECT_TRUE(Near(RowOf(f, 0), 0, 1, 0));
    EXPECT_TRUE(Near(RowOf(f, 1), -1, 0, 0));
    EXPECT_TRUE(Near(RowOf(f, 2), 0, 0, 1));
    // The sphere's frame moves up by its centre offset of 0.1 and is not turned.
    PHY_fn_vBoneToBodyFrame(&m[0], &f, &m_astZones[0]);
    EXPECT_TRUE(Near(T(f), 10, 0, 0.1f));
    EXPECT_TRUE(Near(RowOf(f, 0), 1, 0, 0));
}

TEST_F(RagdollBuild, ActorsTakeTheObjectOverWithTheBonesVelocities)
{
    GAO_st_GameObject* o = Skinned();
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointRevolute, 7, 3));
    // Must run before the object moves: it stores the centre of each body, and the velocity is
    // later taken from the distance to that point. For the capsule this is 1 + 0.5 = 1.5 in z.
    PHY_fn_vDriveBodiesFromBones(o, r);  // the previous positions
    EXPECT_TRUE(Near(r->m_astPrevious[1], 0, 0, 1.5f));
    const MTH_st_Vector3 p{0.1f, 0.0f, 0.0f};
    GAO_fn_vSetGlobalPosition(o, &p);
    // The actors' speed is the distance moved over the frame time, times the inheritance: 0.1 /
    // (1/30) * 1 = 3. Both values have to be set before the actors are created.
    r->m_fInheritance = 1.0f;
    r->m_fFrameTime = 1.0f / 30.0f;
    m_astPalette[1].m[0][3] = std::nanf("");  // the forearm builds on its bind frame
    // From here on commands are queued and not run, so the releases of the object's own bodies can
    // be counted below.
    Defer(true);
    PHY_fn_vCreateRagdollActors(r, o);

    for (u32 i = 0; i < 2; ++i) {
        NxActor* a = r->m_apActors[i];
        ASSERT_NE(a, nullptr) << i;
        EXPECT_TRUE(a->isDynamic());
        EXPECT_NEAR(a->getLinearVelocity().x, 3.0f, 1e-3f) << "0.1 in 1/30 s, fully inherited";
        EXPECT_TRUE(a->readBodyFlag(NX_BF_DISABLE_GRAVITY)) << "asked without gravity";
        ASSERT_EQ(a->getNbShapes(), 1u);
        const NxGroupsMask g = a->getShapes()[0]->getGroupsMask();
        EXPECT_EQ((std::vector<u32>{g.bits0, g.bits1, g.bits2, g.bits3}), (std::vector<u32>{0x21, 0, 0x22, 0}));
        // The new actors carry records in userData just as ordinary bodies do, so a query that
        // strikes a ragdoll's shape still finds the object and its zone.
        auto* b = static_cast<PHY_st_BodyRecord*>(a->userData);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->m_pstOwner, o);
        auto* s = static_cast<PHY_st_ShapeRecord*>(a->getShapes()[0]->userData);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_ucZoneListIndex, i) << "the shape keeps its zone";
    }
    EXPECT_NE(r->m_apActors[0]->getShapes()[0]->isSphere(), nullptr);
    EXPECT_NE(r->m_apActors[1]->getShapes()[0]->isCapsule(), nullptr);
    EXPECT_FLOAT_EQ(r->m_apActors[0]->getMass(), 3.0f) << "the zone's mass";
    // The object's 0.1 in x and the bind height 1 plus the capsule's 0.5. The NaN in the palette
    // has not reached the actor.
    EXPECT_TRUE(Near(PHY_fn_stToEngine(r->m_apActors[1]->getGlobalPosition()), 0.1f, 0, 1.5f));

    // The object's own instances went, and do not come back on their own.
    const PHY_st_Component* c = Component(o);
    EXPECT_EQ(c->m_stInstances.m_ppBodies, nullptr);
    EXPECT_EQ(c->m_ucFlags & PHY_C_ucInstantiate, 0);
    // All three bodies go, including the hand's, although the ragdoll has bones for two of them.
    EXPECT_EQ(StoredWithId(18).size(), 3u) << "one actor release per own body";
    for (u32 i = 0; i < 2; ++i) {
        // The bound pointers would name released records, so they are cleared. The zones belong to
        // the object's list and stay valid for the actors.
        EXPECT_EQ(r->m_apstBodies[i], nullptr);
        EXPECT_EQ(r->m_apstShapes[i], nullptr);
        EXPECT_NE(r->m_apstZones[i], nullptr);
    }
}

TEST_F(RagdollBuild, ARevoluteJointsLimitsAreTakenAroundItsRestAngle)
{
    // The root turned by -0.2 about z against the hand: rest angle 0.2.
    GAO_st_GameObject* o = Skinned();
    MTH_st_Matrix turn;
    MTH_fn_vSetIdentity(&turn);
    // A rotation by -0.2 about z in row-vector form: cos and sin in row 0, -sin and cos in row 1.
    // It is then transposed, because the palette stores it that way.
    turn.m[0][0] = turn.m[1][1] = std::cos(-0.2f);
    turn.m[0][1] = std::sin(-0.2f);
    turn.m[1][0] = -std::sin(-0.2f);
    m_astPalette[0] = Transposed(turn);
    const u8 g = Group(PHY_C_ucJointRevolute, 5, 3);
    // Group leaves nothing selected, so the group has to be selected again before its limits can
    // be set.
    PHY_fn_vPhysGroupSelect(g);
    PHY_fn_vPhysGroupSetValues(0, -0.5f, 0.5f, 0.0f);
    PHY_st_Ragdoll* r = Bound(o, g);
    // The actors come first, as the joint is made between them.
    PHY_fn_vCreateRagdollActors(r, o);
    PHY_fn_vCreateRagdollJoints(o, r);
    EXPECT_NEAR(r->m_afRestAngles[0], 0.2f, 1e-4f);
    ASSERT_NE(r->m_apJoints[0], nullptr);
    NxRevoluteJoint* j = r->m_apJoints[0]->isRevoluteJoint();
    ASSERT_NE(j, nullptr);
    NxRevoluteJointDesc d;
    j->saveToDesc(d);
    // The rest angle is subtracted from both limits: -0.5 - 0.2 = -0.7 and 0.5 - 0.2 = 0.3. The
    // range keeps its width of 1.
    EXPECT_NEAR(d.limit.low.value, -0.7f, 1e-4f);
    EXPECT_NEAR(d.limit.high.value, 0.3f, 1e-4f);
    EXPECT_EQ(d.limit.low.hardness, 0.5f);
    EXPECT_EQ(d.flags, NxU32(NX_RJF_LIMIT_ENABLED));
    EXPECT_EQ(d.actor[0], r->m_apActors[1]) << "bone A (id 5) is bone 1";
    // The anchor is the origin of the root bone itself, not the centre of its sphere, which would
    // be at z = 0.1.
    EXPECT_TRUE(Near(PHY_fn_stToEngine(j->getGlobalAnchor()), 0, 0, 0)) << "at bone B's origin";
}

TEST_F(RagdollBuild, ASphericalJointHasItsTwistSwingAndProjection)
{
    GAO_st_GameObject* o = Skinned();
    const u8 g = Group(PHY_C_ucJointSpherical, 7, 3);
    PHY_fn_vPhysGroupSelect(g);
    const MTH_st_Vector3 swing{1.0f, 0.0f, 0.0f};
    // In order: a swing limit of 0.4 with spring 0, then a twist limit of 0.3 with spring 2. The
    // twist limit becomes the range from -0.3 to 0.3, and the zero spring leaves the swing
    // spring's flag out.
    PHY_fn_vPhysGroupSetSwing(0, &swing, 0.4f, 0.0f, 0.3f, 2.0f);
    PHY_st_Ragdoll* r = Bound(o, g);
    PHY_fn_vCreateRagdollActors(r, o);
    PHY_fn_vCreateRagdollJoints(o, r);
    ASSERT_NE(r->m_apJoints[0], nullptr);
    NxSphericalJoint* j = r->m_apJoints[0]->isSphericalJoint();
    ASSERT_NE(j, nullptr);
    NxSphericalJointDesc d;
    j->saveToDesc(d);
    EXPECT_FLOAT_EQ(d.twistLimit.low.value, -0.3f);
    EXPECT_EQ(d.twistLimit.low.hardness, 0.0f);
    EXPECT_FLOAT_EQ(d.twistLimit.high.value, 0.3f);
    EXPECT_EQ(d.twistLimit.high.hardness, 0.5f);
    EXPECT_FLOAT_EQ(d.swingLimit.value, 0.4f);
    EXPECT_FLOAT_EQ(d.projectionDistance, 0.15f);
    EXPECT_EQ(d.projectionMode, NX_JPM_POINT_MINDIST);
    EXPECT_EQ(d.flags, NxU32(NX_SJF_TWIST_LIMIT_ENABLED | NX_SJF_SWING_LIMIT_ENABLED | NX_SJF_TWIST_SPRING_ENABLED))
        << "no swing spring for a = 0";
    EXPECT_FLOAT_EQ(d.twistSpring.spring, 2.0f);
    // The rest angle belongs to revolute joints; a spherical one leaves it at 0.
    EXPECT_EQ(r->m_afRestAngles[0], 0.0f);

    // A record of another type makes no joint.
    PHY_fn_vPhysGroupSelect(g);
    PHY_fn_vPhysGroupDefineJoint(0, 4, 7, 3, nullptr);
    // Just the joints are released. The actors stay and serve the second build, so the missing
    // joint can be laid to the record's type.
    PHY_fn_vReleaseRagdollJoints(r);
    PHY_fn_vCreateRagdollJoints(o, r);
    EXPECT_EQ(r->m_apJoints[0], nullptr);
}

TEST_F(RagdollBuild, TheDynamicsTasksRunTheStates)
{
    GAO_st_GameObject* o = Skinned();
    WOR_st_World* w = WorldWith({o});
    auto pActor = std::make_unique<ANI_st_Actor>();
    o->m_ulIdentityFlags |= GAO_C_ulActor;
    o->m_pstActor = pActor.get();
    // The ragdoll is stored unbound, without the Bound helper, because binding is the first step
    // the tasks have to take by themselves.
    auto* r = PHY_fn_pNewRagdoll(Group(PHY_C_ucJointSpherical, 7, 3));
    PHY_st_Instances& s = Component(o)->m_stInstances;
    s.m_pRagdoll = r;
    // One frame: the update acts on the requested state, and the fetch after it reads the
    // simulation's result. The dirty mark is set again for every frame.
    auto Frame = [&] {
        s.m_ucPoseDirty = 1;  // as the animation requests task does
        PHY_fn_vUpdateObjects(w);
        PHY_fn_vFetchAfterAI(w, 1.0f / 30.0f);
    };

    // A new ragdoll binds at its first step, then follows the bones.
    EXPECT_EQ(r->m_ucState, 0x04);
    Frame();
    EXPECT_EQ(r->m_ucState, 0x00);
    EXPECT_EQ(r->m_ucBoneCount, 2);

    // Ending while bound is refused: the request turns to 4.
    PHY_fn_vRequestRagdollState(r, PHY_C_ucRagdollEnding, false, false, false);
    Frame();
    EXPECT_EQ(r->m_ucState, 0x40);

    // Simulated: actors and joint built, the animation kept off.
    PHY_fn_vRequestRagdollState(r, PHY_C_ucRagdollSimulated, false, false, false);
    Frame();
    EXPECT_EQ(r->m_ucState, 0x11);
    EXPECT_NE(r->m_apActors[0], nullptr);
    EXPECT_NE(r->m_apJoints[0], nullptr);
    // The held bit is looked for after one more simulated frame, not straight after the frame that
    // built the actors.
    Frame();
    EXPECT_NE(pActor->m_ucStateBits & ANI_C_ucActorHeld, 0);

    // Ending: everything rests (no gravity), so the release is asked and
    // served at the next step.
    PHY_fn_vRequestRagdollState(r, PHY_C_ucRagdollEnding, false, false, false);
    // The frame is split in two here, so the state can be read between the update, which starts
    // the ending, and the fetch, which asks for the release.
    s.m_ucPoseDirty = 1;
    PHY_fn_vUpdateObjects(w);
    EXPECT_EQ(r->m_ucState, 0x22);
    // The velocities are zeroed so that the fetch finds the ragdoll at rest. The array has more
    // places than there are bones, hence the null check.
    for (NxActor* a : r->m_apActors)
        if (a)
            a->setLinearVelocity(NxVec3(0, 0, 0)), a->setAngularVelocity(NxVec3(0, 0, 0));
    PHY_fn_vFetchAfterAI(w, 1.0f / 30.0f);
    EXPECT_EQ(r->m_ucState, 0x32);
    // Cleared so that the single releaseJoint counted below is known to come from this frame.
    NxClearCallRecords();
    Frame();
    EXPECT_EQ(r->m_ucState, 0x33);
    EXPECT_EQ(Calls("releaseJoint").size(), 1u);
    EXPECT_EQ(r->m_apActors[0], nullptr);
    EXPECT_EQ(r->m_apJoints[0], nullptr);
    EXPECT_NE(pActor->m_ucStateBits & ANI_C_ucActorHeld, 0) << "only a reset of the actor gives it back";
}

TEST_F(RagdollBuild, UnnamedBonesFollowTheirParentsAndTheAnchorCarriesTheObject)
{
    GAO_st_GameObject* o = Skinned();
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointSpherical, 7, 3), 3);
    PHY_fn_vCreateRagdollActors(r, o);

    // The forearm's actor turned a quarter about x around its joint.
    MTH_st_Matrix forearm = At(0, 0, 1);
    // A quarter turn about x in row-vector form: row 1 becomes (0, 0, 1) and row 2 becomes (0, -1,
    // 0), with the origin staying at (0, 0, 1).
    forearm.m[1][1] = forearm.m[2][2] = 0.0f;
    forearm.m[1][2] = 1.0f;
    forearm.m[2][1] = -1.0f;
    MTH_st_Matrix frame = forearm;
    // An actor sits on the centre of its zone, not on the bone, so the bone matrix has to be
    // converted before it can be used as the actor's pose.
    PHY_fn_vBoneToBodyFrame(&forearm, &frame, &m_astZones[1]);
    r->m_apActors[1]->setGlobalPose(PHY_fn_stToRuntime(frame));
    r->m_apActors[0]->setGlobalPosition(NxVec3(4, 5, 6.1f));
    // The bones are written first and the object is moved after that, in the same order as the
    // group test further down.
    PHY_fn_vRagdollToBones(r, o);
    PHY_fn_vFollowRagdoll(r, o);

    EXPECT_TRUE(Near(*GAO_fn_pstGetPosition(o), 4, 5, 6.1f)) << "on the anchor actor";
    // The object now stands where the anchor's actor is (the sphere's centre
    // 0.1 above its bone): the bones are placed against that.
    EXPECT_TRUE(Near(T(Model(0)), 0, 0, -0.1f));
    // The forearm stays at (0, 0, 1) in the world while the object stands at (4, 5, 6.1), so in
    // the object's space it is at (-4, -5, -5.1).
    EXPECT_TRUE(Near(T(Model(1)), -4, -5, -5.1f));
    const MTH_st_Matrix hand = Model(2);
    // No actor drives the hand. Its rest offset (0, 0, 1) goes through the forearm's row 2, which
    // is (0, -1, 0), and so points down y.
    EXPECT_TRUE(Near(Minus(T(hand), T(Model(1))), 0, -1, 0)) << "the hand's rest offset turned with the forearm";
    EXPECT_TRUE(Near(RowOf(hand, 1), 0, 0, 1));
}

// The ragdoll poses the object in its animation's stead: a limb let go of
// stays drawn as nothing in that pose, until it is kept again.
TEST_F(RagdollBuild, ALimbLetGoOfStaysShrunkInTheRagdollsPose)
{
    GAO_st_GameObject* o = Skinned();
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointSpherical, 7, 3), 3);
    PHY_fn_vCreateRagdollActors(r, o);
    // The length of the first row of the 3 x 3 part: 1 for a plain rotation, about 1e-4 for a
    // shrunk bone.
    auto Scale = [&](u32 k) {
        const MTH_st_Matrix& m = m_astPalette[k];
        return std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
    };
    ASSERT_TRUE(GAO_fn_bShrinkBonePose(&m_stVisual, 1));
    // Two frames, because each one writes the palette afresh. The shrink has to be put back every
    // time, and to 1e-4 again rather than on top of the last one.
    for (int frame = 0; frame < 2; ++frame) {
        PHY_fn_vRagdollToBones(r, o);
        EXPECT_NEAR(Scale(1), 1e-4f, 1e-6f) << "frame " << frame;
        EXPECT_NEAR(Scale(0), 1.0f, 1e-5f) << "frame " << frame;
        // The hand hangs from the shrunk forearm but keeps its full size, so the shrink must not
        // be handed down to child bones.
        EXPECT_NEAR(Scale(2), 1.0f, 1e-5f) << "frame " << frame;
    }
    // This clears the mark alone. The palette gets its full-size matrix back with the next pose
    // the ragdoll writes.
    GAO_fn_vMarkShrunkBone(&m_stVisual, 1, false);
    PHY_fn_vRagdollToBones(r, o);
    EXPECT_NEAR(Scale(1), 1.0f, 1e-5f) << "kept again";
}

// The ragdoll's pose is handed on to a group's followers as the animation's
// is: a follower of a leader with a let-go limb draws its own copy of each
// pose the ragdoll writes, frame after frame, with that limb whole.
TEST_F(RagdollBuild, FollowersOfALeaderWithALetGoLimbTakeEachRagdollPose)
{
    GAO_st_GameObject* o = Skinned();
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointSpherical, 7, 3), 3);
    PHY_fn_vCreateRagdollActors(r, o);
    // The object leads a group of one follower with its own palette part.
    ANI_st_ActorGroup stGroup{o, {}};
    auto pLeader = std::make_unique<ANI_st_Actor>();
    pLeader->m_pGroup = &stGroup;
    pLeader->m_uwFlags = ANI_C_uwActorGroupLeader;
    o->m_pstActor = pLeader.get();
    o->m_ulIdentityFlags |= GAO_C_ulActor | GAO_C_ulVisual;
    // The follower's visual is built by hand with the engine's allocator, and the test frees it at
    // the end; the object around it is a plain local.
    auto* pFollowerVisual = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
    GAO_fn_vInitVisual(pFollowerVisual);
    GAO_fn_vSetBoneMatrixCount(pFollowerVisual, kBones);
    auto pFollower = std::make_unique<GAO_st_GameObject>();
    pFollower->m_ulIdentityFlags = GAO_C_ulVisual;
    pFollower->m_pstVisual = pFollowerVisual;
    ASSERT_TRUE(ENG_fn_bArrayPushPointer(&stGroup.m_stMembers, pFollower.get()));
    // The follower starts out drawing straight from the leader's palette. The loop below expects
    // this pointer to be null, which means it draws from its own copy.
    pFollowerVisual->m_pstExternalPalette = &m_stPalette;

    // The leader lets its hand go (as a detached limb does).
    GAO_fn_vMarkShrunkBone(&m_stVisual, 2, true);
    // The order matters: the mark tells that the leader's hand is gone, the pose is handed on
    // while that hand is still whole, and then the leader's own matrix is shrunk.
    ANI_fn_vHandOnGroupPose(o);
    ASSERT_TRUE(GAO_fn_bShrinkBonePose(&m_stVisual, 2));

    auto Scale = [](const MTH_st_Matrix& m) {
        return std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
    };
    for (int frame = 0; frame < 2; ++frame) {
        // The anchor stands at x = 4 and then at x = 5, so the forearm in the object's space goes
        // from -4 to -5. A follower still holding the first frame's copy would fail in the second.
        r->m_apActors[0]->setGlobalPosition(NxVec3(f32(frame + 4), 5, 6.1f));
        PHY_fn_vRagdollToBones(r, o);
        PHY_fn_vFollowRagdoll(r, o);
        ASSERT_EQ(pFollowerVisual->m_pstExternalPalette, nullptr) << "frame " << frame;
        const MTH_st_Matrix* pDrawn = pFollowerVisual->m_pstPalette->m_pstBoneMatrices;
        // Bones 0 and 1 must match the leader's element by element. The hand is left out, as it is
        // whole in the one palette and shrunk in the other.
        for (u32 k : {0u, 1u})
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(pDrawn[k].m[i][j], m_astPalette[k].m[i][j], 1e-5f)
                        << "frame " << frame << " bone " << k << " [" << i << "][" << j << "]";
        EXPECT_NEAR(Scale(pDrawn[2]), 1.0f, 1e-5f) << "the follower's hand, frame " << frame;
        EXPECT_NEAR(Scale(m_astPalette[2]), 1e-4f, 1e-6f) << "the leader's hand, frame " << frame;
    }

    // The leader's visual is a member of the fixture, so the flag added above is taken off again
    // before the object is torn down.
    o->m_ulIdentityFlags &= ~u32(GAO_C_ulVisual);
    ENG_fn_vArrayFree(&stGroup.m_stMembers);
    // Frees what the visual owns first, then the block that holds the visual itself.
    GAO_fn_vFreeVisual(pFollowerVisual);
    ENG_fn_vAlignedFree16(pFollowerVisual);
}

TEST_F(RagdollBuild, WithoutAnchorTheFollowReachesOnlyTheObjectsOwnBodies)
{
    // After the build the object has no bodies left: it stays where it is.
    GAO_st_GameObject* o = Skinned(1, 2, 3);
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointSpherical, 7, 3));
    PHY_fn_vCreateRagdollActors(r, o);
    // The actor is moved far away, so an object that followed it without an anchor would visibly
    // leave (1, 2, 3).
    r->m_apActors[0]->setGlobalPosition(NxVec3(9, 9, 9));
    Defer(true);
    PHY_fn_vFollowRagdoll(r, o);
    EXPECT_TRUE(StoredWithId(50).empty());
    // Runs whatever was queued, so the position check also covers a move that would have come
    // late.
    PHY_fn_vReplayCommands();
    EXPECT_TRUE(Near(*GAO_fn_pstGetPosition(o), 1, 2, 3));

    // Bound, with moving bodies, an object lying on its side (row 1 straight
    // up): the pull is finite and there is no turn.
    GAO_st_GameObject* q = Skinned();
    // The bodies are made dynamic, since the pull works through velocities and needs bodies that
    // can move.
    for (u32 i = 0; i < 3; ++i)
        Component(q)->m_stInstances.m_ppBodies[i]->m_pActor->clearBodyFlag(NX_BF_KINEMATIC);
    PHY_st_Ragdoll* b = Bound(q, Group(PHY_C_ucJointSpherical, 7, 3));
    MTH_st_Matrix* m = GAO_fn_pstGetMatrix(q);
    // Row 1 becomes (0, 0, 1) and row 2 becomes (0, -1, 0). Row 1 then has no part left in the
    // ground plane, so no heading can be taken from it.
    m->m[1][0] = m->m[1][1] = 0.0f;
    m->m[1][2] = 1.0f;
    m->m[2][1] = -1.0f;
    m->m[2][2] = 0.0f;
    // Commands are still deferred from above; emptying the queue leaves just what the follow call
    // stores.
    Queue()->m_ulCount = 0;
    PHY_fn_vFollowRagdoll(b, q);
    const std::vector<QueuedCommand> linear = StoredWithId(50);
    // Without this check the loop below would pass on an empty list and show nothing about the
    // values.
    ASSERT_FALSE(linear.empty());
    for (const QueuedCommand& c : linear)
        for (u32 k = 1; k < 4; ++k)
            EXPECT_TRUE(std::isfinite(c.F(k)));
    EXPECT_TRUE(StoredWithId(51).empty());
}

TEST_F(RagdollBuild, MassGroupAndContactServices)
{
    GAO_st_GameObject* o = Skinned();
    PHY_st_Ragdoll* r = Bound(o, Group(PHY_C_ucJointSpherical, 7, 3));

    // Bound, the bones test their own bound shapes: a static box on the
    // sphere of bone 0 only.
    NxBoxShapeDesc box;
    // These are half sizes. At x = 0.35 the box spans 0.05 to 0.65 in x and -0.3 to 0.3 in z. It
    // overlaps the sphere of radius 0.2 at the origin and stays below the capsule, which starts at
    // z = 0.5 or higher.
    box.dimensions = NxVec3(0.3f, 0.3f, 0.3f);
    // With every bit set, the groups cannot keep the box out of the test.
    box.groupsMask.bits0 = box.groupsMask.bits1 = box.groupsMask.bits2 = box.groupsMask.bits3 = 0xFFFFFFFF;
    NxActorDesc stStatic;
    stStatic.pushShape(&box);
    stStatic.globalPose.t = NxVec3(0.35f, 0, 0.0f);
    ASSERT_NE(Scene()->createActor(stStatic), nullptr);
    // The state byte is written directly, to try the contact test in each state without running
    // the tasks. Bit k of the result stands for bone k, so 0x1 is the sphere alone.
    r->m_ucState = 0x00;
    EXPECT_EQ(PHY_fn_ulRagdollContactMask(r), 0x1u);
    r->m_ucState = 0x33;
    EXPECT_EQ(PHY_fn_ulRagdollContactMask(r), 0u) << "released: nothing to test";

    Defer(true);
    PHY_fn_vCreateRagdollActors(r, o);
    r->m_ucState = 0x11;
    EXPECT_EQ(PHY_fn_ulRagdollContactMask(r), 0x1u) << "simulated, the actors' shapes test (not each other)";
    Queue()->m_ulCount = 0;
    PHY_fn_vSetRagdollBoneMass(r, 7, 4.0f);
    // Id 9 is no bone of this ragdoll, so the call stores nothing. The one command counted below
    // is from id 7 and goes to the actor at index 1.
    PHY_fn_vSetRagdollBoneMass(r, 9, 4.0f);
    const std::vector<QueuedCommand> mass = StoredWithId(25);
    ASSERT_EQ(mass.size(), 1u);
    EXPECT_EQ(mass[0].aulArgs[0], Cell(r->m_apActors[1]));
    EXPECT_EQ(mass[0].F(1), 4.0f);

    PHY_fn_vSetRagdollActorGroup(o, r, true);
    const std::vector<QueuedCommand> on = StoredWithId(47);
    ASSERT_EQ(on.size(), 2u) << "the object has no bodies left, the ragdoll two actors";
    EXPECT_EQ(on[1].aulArgs[1], 2u);
    EXPECT_EQ(Component(o)->m_stInstances.m_stContacts.m_ucMode, 3);
    PHY_fn_vSetRagdollActorGroup(o, r, false);
    // The queue has not been emptied since the group was switched on, so the last command is the
    // one to look at: on sends group 2, off sends group 1.
    EXPECT_EQ(StoredWithId(47).back().aulArgs[1], 1u);
    EXPECT_EQ(Component(o)->m_stInstances.m_stContacts.m_ucMode, 0);
}
