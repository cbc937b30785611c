// The mask and zone functions as AI code calls them: the working set of the
// animation module edited by id, loaded from and stored into the block of
// mask sets; the current object's zone list read and searched.
#include "engine/ai/functions/ai_mask_functions.h"
#include "engine/animation/ani_module.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"

namespace {

using kova_test::AnimatedObjectTest;
using kova_test::Body;

// Calls by number change mask weights or query collision zones, and the tests compare the result
// with the module's own data. For masks, 512 loads a set of the block into the working set, other
// ids edit it there, and 513 stores it back; 514 returns the working weights to 1.0, which the
// table tests use between cases. For zones, ZoneFunctions builds a list in its own members and
// hooks it to the current object by pointer and flags, so the list has to be unhooked before the
// fixture goes. Answers that are bytes are masked to 8 bits, and 255 means none.
class MaskFunctions : public AnimatedObjectTest {
protected:
    static ANI_st_MaskSet& Working() { return *ANI_fn_pstGetWorkingMaskSet(); }
    static ANI_st_MaskSet& Set(u32 i) { return ANI_fn_pstGetMaskSetBlock()->m_astSets[i]; }
    static f32* Group(ANI_st_MaskSet& s, u32 g) { return s.m_apfGroups[g]; }
    static std::vector<f32> Bones(u32 n)
    {
        return std::vector<f32>(Group(Working(), ANI_C_ulMaskD), Group(Working(), ANI_C_ulMaskD) + n);
    }
};

TEST_F(MaskFunctions, ASetPastTheHighestIndexIsTheHighestOne)
{
    ANI_fn_pstGetMaskSetBlock()->m_ucHighestIndex = 10;
    Group(Set(10), ANI_C_ulMaskP0)[0] = 0.5f;
    // Set 44 gets a different weight, so a load that did not clamp would read 0.25 instead of the
    // 0.5 of set 10.
    Group(Set(44), ANI_C_ulMaskP0)[0] = 0.25f;
    Call(512, {300});  // 44 in its low 8 bits
    EXPECT_EQ(ANI_fn_pstGetMaskEditing()->m_ucEditing, 1);
    EXPECT_FLOAT_EQ(CallF(466), 0.5f);
    Call(464, {F(0.75f)});
    Call(475, {F(0.125f)});
    // The store takes no index: it goes back to the set chosen by the load, already clamped to 10,
    // and set 44 keeps its 0.25.
    Call(513);
    EXPECT_FLOAT_EQ(Group(Set(10), ANI_C_ulMaskP0)[0], 0.75f);
    EXPECT_FLOAT_EQ(Group(Set(10), ANI_C_ulMaskP9)[0], 0.125f);
    EXPECT_FLOAT_EQ(Group(Set(44), ANI_C_ulMaskP0)[0], 0.25f);
    EXPECT_EQ(ANI_fn_pstGetMaskEditing()->m_ucEditing, 0);
    // The store leaves the working set at 1.0 everywhere.
    for (s32 i = 0; i < ANI_C_lMaskStandardTotal; ++i)
        ASSERT_EQ(Working().m_afData[i], 1.0f) << i;
}

TEST_F(MaskFunctions, GroupWritesReachTheirWeights)
{
    struct Case {
        u16 id;
        std::vector<u32> cells;
        u32 group, first, count;  // what the write reached
    };
    // A write with an index must reach one weight and a write without one the whole group. Index
    // 0x103 counts by its low 8 bits and lands on weight 3.
    const std::vector<Case> cases = {
        {3100, {F(0.5f)}, ANI_C_ulMaskP2, 0, 12},  // all twelve, the last two included
        {3101, {11, F(0.5f)}, ANI_C_ulMaskP2, 11, 1},
        {1335, {F(0.5f)}, ANI_C_ulMaskP1, 0, 8},
        {1336, {0x103, F(0.5f)}, ANI_C_ulMaskP1, 3, 1},
        {516, {F(0.5f)}, ANI_C_ulMaskD, 0, 128},
        {517, {127, F(0.5f)}, ANI_C_ulMaskD, 127, 1},
        {464, {F(0.5f)}, ANI_C_ulMaskP0, 0, 1},
        {475, {F(0.5f)}, ANI_C_ulMaskP9, 0, 1},
    };
    for (const Case& c : cases) {
        Call(514);
        Call(c.id, c.cells);
        // The count runs over the whole working set, so a write that spilled into another group
        // would raise it above the expected number.
        u32 changed = 0;
        for (s32 i = 0; i < ANI_C_lMaskStandardTotal; ++i)
            changed += Working().m_afData[i] == 0.5f;
        EXPECT_EQ(changed, c.count) << c.id;
        for (u32 k = 0; k < c.count; ++k)
            EXPECT_EQ(Group(Working(), c.group)[c.first + k], 0.5f) << c.id << " " << k;
    }
    Call(515, {F(0.25f)});
    EXPECT_FLOAT_EQ(CallF(1337, {7}), 0.25f);
    EXPECT_FLOAT_EQ(CallF(518, {3}), 0.25f);
    EXPECT_FLOAT_EQ(CallF(476), 0.25f);
}

TEST_F(MaskFunctions, ChainsGoUpToTheRootAndTreesDownToEveryDescendant)
{
    //   0 - 1 - 2 - 3
    //        \- 4
    //   5 - 6 (a second root)
    Body* b = New(7);
    // A parent of 255 marks a root. Bones 2 and 4 share parent 1, which lets the cases tell a
    // chain from a tree.
    const u8 parents[] = {255, 0, 1, 2, 1, 255, 5};
    for (u32 i = 0; i < 7; ++i)
        b->s->m_astBones[i].m_ucParent = parents[i];
    Target(&b->o);
    struct Case {
        u16 id;
        u32 bone;
        std::vector<f32> bones;
    };
    // The weight written is 0, so zeros mark the bones reached. From bone 3 the chain 519 takes 3,
    // 2, 1 and 0 but not 4; from bone 2 the tree 520 takes 2 and 3 and leaves the sibling 4 alone.
    const std::vector<Case> cases = {
        {519, 0, {0, 1, 1, 1, 1, 1, 1}},  // a root: itself only
        {519, 3, {0, 0, 0, 0, 1, 1, 1}},
        {519, 6, {1, 1, 1, 1, 1, 0, 0}},
        {520, 1, {1, 0, 0, 0, 0, 1, 1}},
        {520, 2, {1, 1, 0, 0, 1, 1, 1}},
        {520, 5, {1, 1, 1, 1, 1, 0, 0}},
        {520, 7, {1, 1, 1, 1, 1, 1, 1}},  // past the skeleton
    };
    for (const Case& c : cases) {
        Call(514);
        Call(c.id, {c.bone, F(0.0f)});
        EXPECT_EQ(Bones(7), c.bones) << c.id << " " << c.bone;
    }
    // Without a skeleton nothing changes.
    Call(514);
    Target(&m_pBody->o);
    Call(519, {0, F(0.0f)});
    Call(520, {0, F(0.0f)});
    EXPECT_EQ(Bones(1), std::vector<f32>{1.0f});
}

class ZoneFunctions : public AnimatedObjectTest {
protected:
    void TearDown() override
    {
        // The extended block and the list are members of this fixture, so the object must stop
        // pointing at them before the base class tears down.
        m_pBody->o.m_ulIdentityFlags &= ~(GAO_C_ulExtended | GAO_C_ulZoneList);
        m_pBody->o.m_pstExtended = nullptr;
        AnimatedObjectTest::TearDown();
    }
    // The current object's zone list: n empty zones (no shape), id 7.
    std::vector<COL_st_Zone>& Zones(u32 n)
    {
        // The vector gets its final size before addresses are taken from it. Calling Zones again
        // may move the zones, so references from an earlier call must not be kept.
        m_Zones.assign(n, COL_st_Zone{});
        m_Pointers.clear();
        for (COL_st_Zone& z : m_Zones) {
            COL_fn_vResetZone(&z);
            z.m_ucHeaderByte = 7;
            m_Pointers.push_back(&z);
        }
        m_List = {};
        m_List.m_uwZoneCount = u16(n);
        m_List.m_ppZones = m_Pointers.data();
        m_Extended = {};
        m_Extended.m_pstZoneList = &m_List;
        m_pBody->o.m_pstExtended = &m_Extended;
        m_pBody->o.m_ulIdentityFlags |= GAO_C_ulExtended | GAO_C_ulZoneList;
        return m_Zones;
    }
    static void Shape(COL_st_Zone& z, u8 kind, std::vector<f32> floats)
    {
        z.m_ucShapeType = kind;
        for (size_t i = 0; i < floats.size(); ++i)
            z.m_stShape.m_af[i] = floats[i];
    }
    std::vector<COL_st_Zone> m_Zones;
    // The list reaches its zones through these pointers, so a test can empty a slot by nulling one
    // without changing the count.
    std::vector<void*> m_Pointers;
    COL_st_ZoneList m_List{};
    GAO_st_ExtendedBlock m_Extended{};
};

TEST_F(ZoneFunctions, APointIsInsideASphereOnItsSurfaceButNotInABoxOnItsFace)
{
    auto& z = Zones(5);
    Shape(z[0], COL_C_ucZoneBoxMinMax, {0, 0, 0, 1, 1, 1});
    Shape(z[1], COL_C_ucZoneSphere, {5, 0, 0, 1});
    Shape(z[2], COL_C_ucZoneCapsule, {0, 0, 10, 0, 0, 12, 0.5f});
    // Half extents 1, 2, 3 under a frame at (20, 0, 0).
    Shape(z[3], COL_C_ucZoneOrientedBox, {1, 2, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1});
    m_Pointers[4] = nullptr;  // an empty slot
    struct Case {
        MTH_st_Vector3 point;
        u32 first;
        u8 zone;
    };
    // The box test is strict: x = 1 on its face is outside. Round shapes include their surface, as
    // 6 - 5 equals the radius 1. For the oriented box, 20.9 is 0.9 from the centre, inside the
    // half extent 1, and 21.1 is 1.1 and outside. The misses from index 0 also walk over the empty
    // slot.
    const std::vector<Case> cases = {
        {{1, 0.5f, 0.5f}, 0, 255},  // on the box's face
        {{0.5f, 0.5f, 0.5f}, 0, 0},
        {{0.5f, 0.5f, 0.5f}, 1, 255},  // the search starts past the box
        {{6, 0, 0}, 0, 1},              // on the sphere's surface
        {{0.5f, 0, 11}, 0, 2},          // on the capsule's surface
        {{20.9f, 1.9f, -2.9f}, 0, 3},
        {{21.1f, 0, 0}, 0, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(660, {V(c.point.x, c.point.y, c.point.z), c.first}) & 0xFFu, c.zone)
            << c.point.x << " " << c.point.y << " " << c.point.z << " from " << c.first;

    // The empty slot still counts: the list reports 5, and index 4 is accepted as a zone below.
    EXPECT_EQ(Call(663) & 0xFFu, 5u);
    EXPECT_TRUE(Call(650, {4}));
    EXPECT_FALSE(Call(650, {5}));
    EXPECT_EQ(Call(651, {3}) & 0xFFu, COL_C_ucZoneOrientedBox);
    EXPECT_FLOAT_EQ(CallF(653, {1}), 1.0f);
    EXPECT_FLOAT_EQ(CallF(653, {2}), 0.5f);
    EXPECT_FLOAT_EQ(CallF(653, {0}), 0.0f);
    // The capsule's length is the distance between its end points, 12 - 10 = 2, without the
    // radius. A shape lacking the measure asked for answers 0.
    EXPECT_FLOAT_EQ(CallF(654, {2}), 2.0f);
    EXPECT_FLOAT_EQ(CallF(654, {1}), 0.0f);
}

TEST_F(ZoneFunctions, SizesAreWrittenForBoxesOnly)
{
    auto& z = Zones(3);
    Shape(z[0], COL_C_ucZoneBoxMinMax, {0, 1, 2, 1, 3, 5});
    Shape(z[1], COL_C_ucZoneOrientedBox, {1, 2, 3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    Shape(z[2], COL_C_ucZoneSphere, {0, 0, 0, 1});
    static MTH_st_Vector3 out;
    // The first box gives maximum minus minimum, (1, 2, 3), and the oriented one twice its half
    // extents, (2, 4, 6). The sphere leaves the 9s placed in the output before the call.
    const std::vector<std::pair<u32, MTH_st_Vector3>> cases = {{0, {1, 2, 3}}, {1, {2, 4, 6}}, {2, {9, 9, 9}}};
    for (const auto& [zone, want] : cases) {
        out = {9, 9, 9};
        Call(667, {zone, Cell(&out)});
        EXPECT_EQ(out.x, want.x) << zone;
        EXPECT_EQ(out.z, want.z) << zone;
    }
}

TEST_F(ZoneFunctions, AZoneFrameIsTheShapesOnTheObjectOrInTheWorld)
{
    auto& z = Zones(2);
    Shape(z[0], COL_C_ucZoneSphere, {1, 2, 3, 1});
    Shape(z[1], COL_C_ucZoneCapsule, {0, 0, 0, 0, 4, 0, 0.5f});
    static GAO_st_MatrixPlacement placement;
    MTH_fn_vSetIdentity(&placement.m_stMatrix);
    placement.m_stMatrix.m[3][0] = 10.0f;
    m_pBody->o.m_pPlacement = &placement;
    m_pBody->o.m_ulIdentityFlags |= GAO_C_ulPlacement | GAO_C_ulMatrix;
    struct Case {
        u32 zone, space;
        MTH_st_Vector3 at;
    };
    // Space 0 adds the object's move of 10 along x, so the sphere's centre goes from 1 to 11,
    // while spaces 1 and 2 stay on the object. The capsule's frame sits at its first end point,
    // not at its middle. An unknown space or a zone past the list leaves the matrix at 7.
    for (const Case& c : std::vector<Case>{{0, 2, {1, 2, 3}}, {0, 1, {1, 2, 3}}, {0, 0, {11, 2, 3}}, {1, 2, {0, 0, 0}},
                                          {1, 0, {10, 0, 0}}, {0, 3, {7, 7, 7}}, {2, 0, {7, 7, 7}}}) {
        MTH_st_Matrix m{};
        m.m[3][0] = m.m[3][1] = m.m[3][2] = 7.0f;
        Call(668, {c.zone, c.space}, &m);
        EXPECT_NEAR(m.m[3][0], c.at.x, 1e-5f) << c.zone << " " << c.space;
        EXPECT_NEAR(m.m[3][1], c.at.y, 1e-5f) << c.zone << " " << c.space;
        EXPECT_NEAR(m.m[3][2], c.at.z, 1e-5f) << c.zone << " " << c.space;
    }
    // The fixture's TearDown clears only the zone flags, so the placement is taken off here.
    m_pBody->o.m_ulIdentityFlags &= ~(GAO_C_ulPlacement | GAO_C_ulMatrix);
    m_pBody->o.m_pPlacement = nullptr;
}

TEST_F(ZoneFunctions, SearchesStartAfterTheGivenIndex)
{
    // With 255 zones the last index is 254, which leaves 255 free to mean not found.
    auto& z = Zones(255);
    z[9].m_ucBone = 4;
    z[12].m_ucSecondBone = 4;
    EXPECT_EQ(Call(656, {7, 254}) & 0xFFu, 255u);
    EXPECT_EQ(Call(656, {7, 0xFFFF}) & 0xFFu, 0u) << "-1 starts at zone 0";
    // The id is matched by its low byte, 7, which is shared by the whole list, so the answer is
    // simply the index after 3.
    EXPECT_EQ(Call(656, {0x107, 3}) & 0xFFu, 4u);
    EXPECT_EQ(Call(656, {8, 0xFFFF}) & 0xFFu, 255u);
    // A zone matches by either of its bones: zone 9 through the first, then zone 12 through the
    // second.
    EXPECT_EQ(Call(664, {4, 0xFFFF}) & 0xFFu, 9u);
    EXPECT_EQ(Call(664, {4, 9}) & 0xFFu, 12u);
}

TEST_F(ZoneFunctions, BonesAndGroupsNeedTheirFlagsAndAZoneList)
{
    EXPECT_EQ(Call(665, {0}) & 0xFFu, 255u) << "no zone list";
    EXPECT_EQ(Call(666, {0}) & 0xFFu, 255u);
    EXPECT_EQ(Call(663) & 0xFFu, 0u);
    auto& z = Zones(3);
    // Zone 2 gets the same bones as the others but no flag, so its answers of 255 show that the
    // flags decide and not the bone bytes.
    for (COL_st_Zone& e : z)
        e.m_ucBone = 2, e.m_ucSecondBone = 6;
    z[0].m_uwFlags = COL_C_uwZoneOnBone;
    z[1].m_uwFlags = COL_C_uwZoneTwoBones;
    // With two bones the answer for the bone is the link's fourth byte, 11, not m_ucBone, and the
    // group is the second bone, 6.
    static u8 link[4] = {0, 0, 0, 11};
    z[1].m_pucLink = link;
    struct Case {
        u32 zone;
        u8 bone, group;
    };
    for (const Case& c : std::vector<Case>{{0, 2, 255}, {1, 11, 6}, {2, 255, 255}, {3, 255, 255}}) {
        EXPECT_EQ(Call(665, {c.zone}) & 0xFFu, c.bone) << c.zone;
        EXPECT_EQ(Call(666, {c.zone}) & 0xFFu, c.group) << c.zone;
    }
    z[1].m_stTail.m_auwCodes[7] = 0x1234;
    EXPECT_EQ(Call(652, {1, 99}) & 0xFFFFu, 0x1234u) << "n clamped to 7";
}

}  // namespace
