// Bone dynamics: a small chain whose root is driven and whose other bones
// hang from it as particles, stepped directly as the pose finalisation does.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_bone_dynamics.h"
#include "engine/animation/ani_finalise.h"
#include "engine/animation/ani_pose.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_object.h"
#include "tests/engine/animation/pose_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kG = 9.81f;

MTH_st_Matrix Identity()
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    return m;
}

MTH_st_Vector3 ToWorld(const MTH_st_Matrix& m, const MTH_st_Vector3& p)
{
    MTH_st_Vector3 r;
    MTH_fn_vTransformPoint(&m, &p, &r);
    return r;
}

void ExpectNear(const MTH_st_Vector3& v, f32 x, f32 y, f32 z, f32 tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// A chain of bones along +x, one unit apart: bone 0 is the driven root
// (entry 0, pinned), the others simulated entries hanging from it.
class BoneDynamics : public ::testing::Test {
protected:
    void SetUp() override { Build(3); }
    void TearDown() override { ANI_fn_vFreeBoneDynamics(m_pState); }

    void Build(u32 n)
    {
        m_Bones.assign(n, GDRV_st_Bone{});
        m_Records.assign(n, GDRV_st_ConstraintRecord{});
        for (u32 i = 0; i < n; ++i) {
            GDRV_st_Bone& b = m_Bones[i];
            b.m_ucParent = i ? u8(i - 1) : GDRV_C_ucNoBone;
            b.m_ucFlags = GDRV_C_ucBoneConstrained | (i + 1 == n ? GDRV_C_ucBoneLeaf : 0);
            b.m_stTranslation = i ? MTH_st_Vector3{1, 0, 0} : MTH_st_Vector3{0, 0, 0};
            b.m_fScale = 1.0f;
            b.m_stRotation = {0, 0, 0, 1};
            b.m_stModel = Identity();
            b.m_stModel.m[3][0] = f32(i);
            GDRV_st_ConstraintRecord& r = m_Records[i];
            r.m_ucBone = u8(i);
            r.m_ucRelated = i ? u8(i - 1) : GDRV_C_ucNoBone;
            r.m_fValue = 1.0f;  // follow the object
            r.m_fAngle = kPi;
            r.m_fLength = i ? 1.0f : 0.0f;
            r.m_stRotation = {0, 0, 0, 1};
            r.m_fCosine = -1.0f;
            SetMass(i, 1.0f);
            r.m_aulWords[0] = 0xFFFFFFFF;  // collides with every volume
        }
        m_Desc = {};
        m_Desc.m_ucCount = u8(n);
        m_Desc.m_ucPrimary = 1;
        m_Desc.m_ulWordUnion = 0xFFFFFFFF;
        m_Desc.m_astRecords = m_Records.data();
        m_Skeleton = {};
        m_Skeleton.m_ucBoneCount = u8(n);
        m_Skeleton.m_astBones = m_Bones.data();
        m_Skeleton.m_pstConstraints = &m_Desc;
        for (u32 i = 0; i < ANI_C_ulPoseBones; ++i)
            m_Slots[i].m_stModel = Identity();
        m_Placement = {};
        m_Placement.m_stMatrix = Identity();
        m_Object = {};
        m_Object.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix;
        m_Object.m_pPlacement = &m_Placement;
        ANI_fn_vFreeBoneDynamics(m_pState);
        m_pState = ANI_fn_pstNewBoneDynamics(&m_Object);
        ASSERT_NE(m_pState, nullptr);
    }

    void SetMass(u32 k, f32 w)
    {
        m_Records[k].m_aulWords[1] = std::bit_cast<u32>(w);
        m_Records[k].m_fInverse = 1.0f / w;
    }
    void SetWord(u32 k, u32 i, f32 v) { m_Records[k].m_aulWords[i] = std::bit_cast<u32>(v); }

    void Place(const MTH_st_Matrix& m)
    {
        m_Placement.m_stMatrix = m;
        m_pState->m_stPrevPlacement = m;
    }

    // One step as finalisation hands it over.
    f32 Step(f32 dt, std::initializer_list<f32> params = {}, u8 mode = 0)
    {
        ANI_st_DynamicsFrame f = {};
        u32 i = 0;
        for (f32 v : params)
            f.m_afParams[i++] = v;
        f.m_ucCollisionMode = mode;
        f.m_pstPoseSlots = m_Slots;
        f.m_fDt = dt;
        f.m_pstObject = &m_Object;
        f.m_pstSkeleton = &m_Skeleton;
        f.m_pstBones = m_Bones.data();
        f.m_pstDesc = ANI_fn_pstGetDynamicsDesc(&m_Skeleton);
        ANI_fn_vRunBoneDynamics(&f, m_pState);
        return f.m_fDt;
    }

    // Builds the particles and puts particle k (and its previous position)
    // at a chosen place.
    void Put(u32 k, MTH_st_Vector3 p, MTH_st_Vector3 prev)
    {
        if (!m_pState->m_pstPositions)
            Step(0.0f);
        m_pState->m_pstPositions[k] = p;
        m_pState->m_pstPrevious[k] = prev;
    }
    void Put(u32 k, MTH_st_Vector3 p) { Put(k, p, p); }
    MTH_st_Vector3 Pos(u32 k) const { return m_pState->m_pstPositions[k]; }

    std::vector<GDRV_st_Bone> m_Bones;
    std::vector<GDRV_st_ConstraintRecord> m_Records;
    GDRV_st_SkeletonConstraints m_Desc = {};
    GDRV_st_Skeleton m_Skeleton = {};
    ANI_st_BoneSlot m_Slots[ANI_C_ulPoseBones] = {};
    GAO_st_MatrixPlacement m_Placement = {};
    GAO_st_GameObject m_Object = {};
    ANI_st_BoneDynamics* m_pState = nullptr;
};

TEST_F(BoneDynamics, StepIsTheFrameTimeSizeCappedAtAThirtieth)
{
    // The cap applies to the size: -0.5 s steps 1/30 s, not 0.5 s.
    struct Row {
        f32 fFrame, fStep;
    } rows[] = {{0.5f, 1.0f / 30}, {-0.5f, 1.0f / 30}, {0.02f, 0.02f}, {-0.02f, 0.02f}, {0.0f, 0.0f}, {1e-7f, 1e-7f}};
    for (const Row& r : rows) {
        Build(2);
        const f32 dt = Step(r.fFrame, {1.0f});
        EXPECT_FLOAT_EQ(dt, r.fStep) << r.fFrame;
        // The free particle fell by g h² from rest, or not at all for a step
        // of 1e-6 s or less.
        const f32 drop = r.fStep > 1e-6f ? kG * r.fStep * r.fStep : 0.0f;
        ExpectNear(Pos(1), 1, 0, -drop);
    }
}

TEST_F(BoneDynamics, GravityActsDownwardsInTheWorldWhateverTheObjectsRotation)
{
    MTH_st_Matrix turned = Identity();
    MTH_fn_vPostRotateX(&turned, kPi / 2);
    MTH_st_Matrix tilted = Identity();
    MTH_fn_vPostRotateY(&tilted, 0.7f);
    MTH_fn_vPostRotateZ(&tilted, 1.1f);
    tilted.m[3][0] = 5;
    tilted.m[3][2] = -3;
    for (const MTH_st_Matrix& m : {Identity(), turned, tilted}) {
        Build(2);
        SetMass(1, 2.0f);
        m_Records[1].m_fInverse = 0.25f;
        Place(m);
        Step(0.0f);
        const MTH_st_Vector3 before = ToWorld(m, Pos(1));
        const f32 h = 1.0f / 30;
        Step(h, {1.0f});
        const MTH_st_Vector3 after = ToWorld(m, Pos(1));
        ExpectNear({after.x - before.x, after.y - before.y, after.z - before.z}, 0, 0, -kG * 2.0f * 0.25f * h * h);
    }
}

TEST_F(BoneDynamics, EachForceOnAParticleTwoUnitsFromItsPinnedParent)
{
    // Parameters P0..P8, the entry's weights, and the force expected on the
    // particle at (2, 0, 0); the displacement after one step from rest is
    // force x inverse mass x h².
    struct Row {
        const char* name;
        std::initializer_list<f32> params;
        f32 mass, stiffness, damping, wind, pose, buoyancy;
        MTH_st_Vector3 force;
    };
    const Row rows[] = {
        {"gravity x mass weight", {1}, 2, 0, 0, 0, 0, 0, {0, 0, -2 * kG}},
        {"wind x wind weight", {0, 0, 0, 1, 0, 0}, 1, 0, 0, 2, 0, 0, {2, 0, 0}},
        {"buoyancy below the water", {0, 0, 0, 0, 0, 0, 0, 1, 10}, 1, 0, 0, 0, 0, 0.5f, {0, 0, 0.5f * kG}},
        {"no buoyancy above the water", {0, 0, 0, 0, 0, 0, 0, 1, -10}, 1, 0, 0, 0, 0, 0.5f, {0, 0, 0}},
        // h = 3 (1 - 1/2) = 1.5 towards the pinned parent: -1.5 d.
        {"parent spring", {0, 1}, 1, 3, 0, 0, 0, 0, {-3, 0, 0}},
        // target (1, 0, 0) - d (2, 0, 0).
        {"pose attraction", {0, 0, 0, 0, 0, 0, 1}, 1, 0, 0, 0, 1, 0, {-1, 0, 0}},
        // At rest the damping only scales the force: (1 - 0.5) g.
        {"damping", {1, 0, 0.5f}, 1, 0, 1, 0, 0, 0, {0, 0, -0.5f * kG}},
    };
    const f32 h = 1.0f / 30;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Build(2);
        SetMass(1, r.mass);
        m_Records[1].m_fInverse = 1.0f;
        SetWord(1, 2, r.stiffness);
        SetWord(1, 3, r.damping);
        m_Records[1].m_stVector = {r.wind, r.pose, r.buoyancy};
        Put(1, {2, 0, 0});
        Step(h, r.params);
        ExpectNear(Pos(1), 2 + r.force.x * h * h, r.force.y * h * h, r.force.z * h * h, 1e-5f);
    }
}

TEST_F(BoneDynamics, SpringListPullsBothEndsOrOnlyTheSimulatedOne)
{
    // Springs (0, 2) from the pinned root and (1, 2) between two particles,
    // rest 1, stretched to 2 and 1: s = (1 - rest/L) k P1.
    Build(3);
    for (u32 k = 0; k < 3; ++k)
        m_Records[k].m_fInverse = 1.0f;
    GDRV_st_SkeletonPair pairs[2] = {};
    pairs[0].m_ucFirst = 0;
    pairs[0].m_ucSecond = 2;
    pairs[0].m_aulWords[0] = std::bit_cast<u32>(1.0f);
    pairs[0].m_aulWords[1] = std::bit_cast<u32>(4.0f);  // stretched
    pairs[0].m_aulWords[3] = std::bit_cast<u32>(9.0f);  // squeezed
    pairs[1] = pairs[0];
    pairs[1].m_ucFirst = 1;
    pairs[1].m_aulWords[0] = std::bit_cast<u32>(2.0f);  // length 1 < rest 2: squeezed
    GDRV_st_SkeletonPairs list{2, pairs};
    m_Desc.m_pstPairs = &list;
    Put(1, {1, 0, 0});
    Put(2, {2, 0, 0});
    const f32 h = 0.02f;
    Step(h, {0, 1});
    // Spring 0 (pinned i): F2 -= 2 x (2, 0, 0). Spring 1: s = (1 - 2) x 9 = -9
    // with d = (1, 0, 0): F1 += -4.5 d, F2 -= -4.5 d.
    ExpectNear(Pos(1), 1 - 4.5f * h * h, 0, 0);
    ExpectNear(Pos(2), 2 + (-4 + 4.5f) * h * h, 0, 0);
}

TEST_F(BoneDynamics, AParticleAtItsParentIsLeftAlone)
{
    for (u8 flags : {u8(0), ANI_C_ucKeepLength}) {
        Build(2);
        m_Records[1].m_ucFlags = flags;
        m_Desc.m_ucFlagUnion = flags;
        SetWord(1, 2, 5.0f);
        Put(1, {0, 0, 0});
        Step(1.0f / 30, {0, 1, 0, 0, 0, 0, 0});
        ExpectNear(Pos(1), 0, 0, 0);
    }
}

TEST_F(BoneDynamics, KeepLengthPutsTheParticleBackAtItsRestLength)
{
    Build(2);
    m_Records[1].m_ucFlags = ANI_C_ucKeepLength;
    m_Desc.m_ucFlagUnion = ANI_C_ucKeepLength;
    Step(0.0f);
    Step(1.0f / 30, {1});
    const MTH_st_Vector3 p = Pos(1);
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-5f);
    EXPECT_LT(p.z, 0.0f);
}

TEST_F(BoneDynamics, ConeKeepsTheParticleWithinItsAngleOfTheRestDirection)
{
    // The particle sits at 90 degrees from the rest direction (1, 0, 0).
    struct Row {
        f32 angle;
        bool moved;
    } rows[] = {{kPi / 2, false}, {kPi / 3, true}, {kPi / 6, true}};
    for (const Row& r : rows) {
        Build(2);
        m_Records[1].m_ucFlags = ANI_C_ucKeepInCone;
        m_Desc.m_ucFlagUnion = ANI_C_ucKeepInCone;
        m_Records[1].m_fAngle = r.angle;
        // At exactly the cone's cosine nothing is corrected.
        m_Records[1].m_fCosine = r.moved ? std::cos(r.angle) : 0.0f;
        Put(1, {0, 2, 0});
        Step(1.0f / 30);
        const MTH_st_Vector3 p = Pos(1);
        if (!r.moved) {
            ExpectNear(p, 0, 2, 0);
            continue;
        }
        // On the cone's edge at the same distance, turned towards the particle.
        ExpectNear(p, 2 * std::cos(r.angle), 2 * std::sin(r.angle), 0, 1e-4f);
    }
}

TEST_F(BoneDynamics, PoseIsWrittenBackIntoTheBoneSlots)
{
    Build(3);
    Put(1, {1, 0, 0});
    Put(2, {1, 0, -1});  // hangs straight down from bone 1
    Step(0.0f);
    // Bone 1's slot turns its child's offset (1, 0, 0) onto (0, 0, -1) and
    // sits at bone 1; the leaf bone 2 gets the same rotation at its particle.
    for (u32 b : {1u, 2u}) {
        const MTH_st_Matrix& m = m_Slots[b].m_stModel;
        MTH_st_Vector3 x;
        const MTH_st_Vector3 ax{1, 0, 0};
        MTH_fn_vTransformVector(&m, &ax, &x);
        ExpectNear(x, 0, 0, -1);
        EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    }
    ExpectNear(MTH_fn_stGetRow(&m_Slots[1].m_stModel, 3), 1, 0, 0);
    ExpectNear(MTH_fn_stGetRow(&m_Slots[2].m_stModel, 3), 1, 0, -1);
    // Bone 0 (pinned root, no parent) keeps its rest place; its slot turns
    // towards bone 1, which is along its rest direction.
    ExpectNear(MTH_fn_stGetRow(&m_Slots[0].m_stModel, 3), 0, 0, 0);
}

TEST_F(BoneDynamics, PinnedEntryFollowsItsParentBonesPose)
{
    // Entries 0 and 1 pinned; bone 1 is placed by bone 0's pose.
    Build(3);
    m_Desc.m_ucPrimary = 2;
    m_Records[1].m_ucRelated = 0;
    MTH_fn_vSetIdentity(&m_Slots[0].m_stModel);
    MTH_fn_vPostRotateZ(&m_Slots[0].m_stModel, kPi / 2);
    m_Slots[0].m_stModel.m[3][2] = 3;
    const MTH_st_Vector3 want = ToWorld(m_Slots[0].m_stModel, {1, 0, 0});
    EXPECT_NEAR(want.z, 3.0f, 1e-6f);
    Step(1.0f / 30);
    ExpectNear(Pos(1), want.x, want.y, want.z);
    ExpectNear(MTH_fn_stGetRow(&m_Slots[1].m_stModel, 3), want.x, want.y, want.z);
}

TEST_F(BoneDynamics, AChangedEntryCountRebuildsFromTheRestPose)
{
    Build(3);
    Step(1.0f / 30, {1});
    Step(1.0f / 30, {1});
    EXPECT_LT(Pos(2).z, 0.0f);
    m_Desc.m_ucCount = 2;
    Step(0.0f, {1});
    EXPECT_EQ(m_pState->m_ulCount, 2u);
    ExpectNear(Pos(1), 1, 0, 0);
    ExpectNear(m_pState->m_pstPrevious[1], 1, 0, 0);
}

TEST_F(BoneDynamics, FollowBlendsBetweenTheModelAndTheWorldPlace)
{
    // The object moves by (1, 0, 0) between two steps; follow 1 keeps the
    // model place, follow 0 the world place.
    for (f32 follow : {1.0f, 0.0f, 0.5f}) {
        Build(2);
        m_Records[1].m_fValue = follow;
        Step(0.0f);
        MTH_st_Matrix moved = Identity();
        moved.m[3][0] = 1;
        m_Placement.m_stMatrix = moved;
        Step(1.0f / 30);
        EXPECT_NEAR(Pos(1).x, follow, 1e-5f) << follow;
    }
}

// ----------------------------------------------------------- volumes

TEST(BoneDynamicsShapes, EntryFractionIsTheLastOutsideSixteenth)
{
    const f32 sphere[19] = {0, 0, 0, 1};
    const f32 box[19] = {-1, -1, -1, 1, 1, 1};
    f32 obox[19] = {1, 1, 1};  // half sizes, then the identity
    obox[3] = obox[8] = obox[13] = obox[18] = 1;
    const f32 capsule[19] = {0, 0, -1, 0, 0, 1, 1};
    struct Row {
        u8 type;
        const f32* shape;
        MTH_st_Vector3 a, b;
        s32 hit;
        f32 fraction;
    } rows[] = {
        // Sphere of radius 1: from x = -3 to 3 enters at x = -1, i.e. 1/3.
        {2, sphere, {-3, 0, 0}, {3, 0, 0}, 1, 5.0f / 16},
        {3, box, {-3, 0, 0}, {3, 0, 0}, 1, 5.0f / 16},
        {4, obox, {-3, 0, 0}, {3, 0, 0}, 1, 5.0f / 16},
        {5, capsule, {0, -3, 0}, {0, 3, 0}, 1, 5.0f / 16},
        // Only the end inside: the last sixteenth before it.
        {2, sphere, {-2.9f, 0, 0}, {-0.95f, 0, 0}, 1, 15.0f / 16},
        // Starting inside: searched from the end, counted back from the start.
        {2, sphere, {0, 0, 0}, {3, 0, 0}, 1, 6.0f / 16},
        // Both ends inside, or missing entirely: no hit.
        {2, sphere, {-0.5f, 0, 0}, {0.5f, 0, 0}, 0, 1.0f},
        {2, sphere, {-3, 2, 0}, {3, 2, 0}, 0, 1.0f},
        // Not a volume type.
        {6, sphere, {-3, 0, 0}, {3, 0, 0}, 0, 1.0f},
    };
    for (const Row& r : rows) {
        f32 f = -1;
        EXPECT_EQ(ANI_fn_lFindShapeEntry(r.type, r.shape, &r.a, &r.b, &f, false), r.hit) << int(r.type);
        EXPECT_FLOAT_EQ(f, r.fraction) << int(r.type) << " " << r.a.x;
        EXPECT_FLOAT_EQ(f * 16, std::round(f * 16));
    }
    // Entering at once: 0, or a sixteenth when asked for a non-zero fraction.
    const MTH_st_Vector3 a{-1.01f, 0, 0}, b{1.5f, 0, 0};
    f32 f;
    ASSERT_EQ(ANI_fn_lFindShapeEntry(2, sphere, &a, &b, &f, false), 1);
    EXPECT_EQ(f, 0.0f);
    ASSERT_EQ(ANI_fn_lFindShapeEntry(2, sphere, &a, &b, &f, true), 1);
    EXPECT_EQ(f, 1.0f / 16);
}

TEST(BoneDynamicsShapes, NormalsPointOutOfEachVolume)
{
    const f32 sphere[19] = {1, 0, 0, 2};
    const f32 box[19] = {-1, -1, -1, 1, 1, 1};
    const f32 capsule[19] = {0, 0, -1, 0, 0, 1, 1};
    struct Row {
        u8 type;
        const f32* shape;
        MTH_st_Vector3 p, n;
    } rows[] = {
        {2, sphere, {1, 0, 1}, {0, 0, 1}},  {2, sphere, {1, 0, 0}, {0, 0, 0}},
        {3, box, {0.2f, 0.9f, 0}, {0, 1, 0}}, {3, box, {0, 0, 2}, {0, 0, 0}},
        {5, capsule, {0.5f, 0, 0}, {1, 0, 0}}, {5, capsule, {0, 0, 1.5f}, {0, 0, 1}},
    };
    for (const Row& r : rows) {
        MTH_st_Vector3 n;
        ANI_fn_vShapeNormal(r.type, r.shape, &r.p, &n);
        ExpectNear(n, r.n.x, r.n.y, r.n.z);
    }
}

class BoneDynamicsVolumes : public BoneDynamics {
protected:
    void AddVolume(u8 type, std::initializer_list<f32> shape)
    {
        COL_fn_vResetZone(&m_Zone);
        m_Zone.m_ucShapeType = type;
        u32 i = 0;
        for (f32 v : shape)
            m_Zone.m_stShape.m_af[i++] = v;
        m_pZones[0] = &m_Zone;
        m_List = {};
        m_List.m_uwZoneCount = 1;
        m_List.m_ppZones = m_pZones;
        m_Extended = {};
        m_Extended.m_pstZoneList = &m_List;
        m_Object.m_ulIdentityFlags |= GAO_C_ulZoneList | GAO_C_ulExtended;
        m_Object.m_pstExtended = &m_Extended;
    }
    COL_st_Zone m_Zone = {};
    void* m_pZones[1] = {};
    COL_st_ZoneList m_List = {};
    GAO_st_ExtendedBlock m_Extended = {};
};

TEST_F(BoneDynamicsVolumes, AVolumeActsFromTheSecondStepThatHasIt)
{
    // A box below the particle; it falls fast into it.
    Build(2);
    AddVolume(3, {0.5f, -1, -3, 1.5f, 1, -0.5f});
    Put(1, {1, 0, 0}, {1, 0, 0.6f});
    Step(1.0f / 30);  // gathered for the first time: ignored
    EXPECT_LT(Pos(1).z, -0.5f);

    Build(2);
    AddVolume(3, {0.5f, -1, -3, 1.5f, 1, -0.5f});
    Step(1.0f / 30);  // at rest: only gathers the volume
    Put(1, {1, 0, 0}, {1, 0, 0.6f});
    Step(1.0f / 30);
    // Moving from z 0 to -0.6: the box starts at -0.5, inside from 14/16 on.
    EXPECT_NEAR(Pos(1).z, -0.6f * 13 / 16, 1e-4f);
}

TEST_F(BoneDynamicsVolumes, BothEndsInsideGiveNoResponse)
{
    Build(2);
    AddVolume(2, {1, 0, 0, 1});
    Step(1.0f / 30);
    Put(1, {1, 0, 0}, {1, 0, 0.2f});
    Step(1.0f / 30);
    ExpectNear(Pos(1), 1, 0, -0.2f);
}

TEST_F(BoneDynamicsVolumes, SegmentModeCatchesTheBoneWhereThePointMisses)
{
    // The box lies under the middle of the bone, away from the particle's path.
    for (u8 mode : {u8(0), u8(1)}) {
        Build(2);
        AddVolume(3, {0.3f, -1, -1, 0.6f, 1, -0.01f});
        Step(1.0f / 30);
        Put(1, {1, 0, 0}, {1, 0, 0.5f});
        Step(1.0f / 30, {}, mode);
        if (mode)
            ExpectNear(Pos(1), 1, 0, 0);  // put back before the bone touched it
        else
            ExpectNear(Pos(1), 1, 0, -0.5f);
    }
}

TEST_F(BoneDynamicsVolumes, KeepLengthSlidesAlongTheSurface)
{
    // The particle at rest length 1 from the root hits a box top at z = -0.5
    // and slides along the top back to length 1.
    Build(2);
    m_Records[1].m_ucFlags = ANI_C_ucKeepLength;
    AddVolume(3, {-2, -1, -3, 2, 1, -0.5f});
    Step(1.0f / 30);
    Put(1, {0.6f, 0, -0.3f}, {0.6f, 0, 0.2f});
    Step(1.0f / 30);
    const MTH_st_Vector3 p = Pos(1);
    EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-4f);
    EXPECT_GT(p.z, -0.5f);
}

TEST(BoneDynamicsLife, ActorReleaseFreesTheStateWithItsParticles)
{
    // The particle arrays are a second block: releasing the actor frees both
    // (the leak checker would report the arrays otherwise).
    GDRV_st_Bone bones[2] = {};
    bones[0].m_ucParent = GDRV_C_ucNoBone;
    bones[1].m_ucParent = 0;
    bones[0].m_stModel = bones[1].m_stModel = Identity();
    GDRV_st_ConstraintRecord recs[2] = {};
    recs[1].m_ucBone = 1;
    GDRV_st_SkeletonConstraints desc = {};
    desc.m_ucCount = 2;
    desc.m_ucPrimary = 1;
    desc.m_astRecords = recs;
    GDRV_st_Skeleton sk = {};
    sk.m_ucBoneCount = 2;
    sk.m_astBones = bones;
    sk.m_pstConstraints = &desc;
    ANI_st_Actor* a = ANI_fn_pCreateActor();
    ASSERT_NE(a, nullptr);
    auto* st = ANI_fn_pstNewBoneDynamics(nullptr);
    ASSERT_NE(st, nullptr);
    ANI_fn_vResetBoneDynamics(st, &sk);
    EXPECT_EQ(st->m_ulCount, 2u);
    a->m_pSecondaryMotion = st;
    ANI_fn_vReleaseActor(a);
    ANI_fn_vFreeBoneDynamics(nullptr);
    EXPECT_EQ(ANI_fn_pstGetDynamicsDesc(nullptr), nullptr);
}

}  // namespace

// ----------------------------------------------------------- from finalisation

namespace kova_test {
namespace {

// Bones 0 to 3 one unit apart along y; bones 2 (pinned, on bone 1) and 3
// (simulated, hanging from 2) are the dynamics entries.
class SecondaryMotion : public PoseTest {
protected:
    void SetUp() override
    {
        PoseTest::SetUp();
        for (u32 i = 0; i < 4; ++i) {
            m_Bones[i].m_stTranslation = {0, i ? 1.0f : 0.0f, 0};
            m_Bones[i].m_stModel.m[3][1] = f32(i);
        }
        m_Bones[2].m_ucFlags = GDRV_C_ucBoneConstrained | GDRV_C_ucBonePrimary;
        m_Bones[3].m_ucFlags = GDRV_C_ucBoneConstrained | GDRV_C_ucBoneLeaf;
        for (u32 k = 0; k < 2; ++k) {
            GDRV_st_ConstraintRecord& r = m_Records[k];
            r.m_ucBone = u8(2 + k);
            r.m_ucRelated = k ? 0 : 1;
            r.m_aulWords[1] = std::bit_cast<u32>(1.0f);
            r.m_fInverse = 1.0f;
            r.m_fValue = 1.0f;
            r.m_fLength = 1.0f;
            r.m_stRotation = {0, 0, 0, 1};
            r.m_fAngle = kPi;
            r.m_fCosine = -1.0f;
        }
        m_Desc.m_ucCount = 2;
        m_Desc.m_ucPrimary = 1;
        m_Desc.m_astRecords = m_Records;
        m_Skeleton.m_pstConstraints = &m_Desc;
    }
    void TearDown() override
    {
        ANI_fn_vFreeBoneDynamics(static_cast<ANI_st_BoneDynamics*>(m_Actor.m_pSecondaryMotion));
        PoseTest::TearDown();
    }
    void Build()
    {
        MTH_st_Matrix I;
        MTH_fn_vSetIdentity(&I);
        ANI_fn_vBuildBoneMatrices(m_Context.get(), &I);
    }
    const MTH_st_Matrix& Slot(u32 b) { return Result().m_astBones[b].m_stModel; }

    GDRV_st_ConstraintRecord m_Records[2] = {};
    GDRV_st_SkeletonConstraints m_Desc = {};
};

TEST_P(SecondaryMotion, FinalisationStepsTheStateAndWritesTheDynamicsBones)
{
    m_Actor.m_pSecondaryMotion = ANI_fn_pstNewBoneDynamics(&m_Object);
    ASSERT_NE(m_Actor.m_pSecondaryMotion, nullptr);
    m_Actor.m_afMotionParams[0] = 1.0f;  // gravity
    Build();
    const auto* st = static_cast<const ANI_st_BoneDynamics*>(m_Actor.m_pSecondaryMotion);
    ASSERT_EQ(st->m_ulCount, 2u);
    const f32 h = 1.0f / 30;
    // Bone 2 sits on bone 1's pose; bone 3 fell from its rest place.
    ExpectVec3(MTH_fn_stGetRow(&Slot(2), 3), 0, 2, 0);
    ExpectVec3(MTH_fn_stGetRow(&Slot(3), 3), 0, 3, -kG * h * h);
    ExpectVec3(st->m_pstPositions[1], 0, 3, -kG * h * h);
}

TEST_P(SecondaryMotion, WithoutAStateTheDynamicsBonesAreLeftAtTheIdentity)
{
    Build();
    for (u32 b : {2u, 3u})
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j)
                EXPECT_NEAR(Slot(b).m[i][j], i == j ? 1.0f : 0.0f, 1e-6f) << b;
}

INSTANTIATE_TEST_SUITE_P(Paths, SecondaryMotion, ::testing::Bool());

}  // namespace
}  // namespace kova_test
