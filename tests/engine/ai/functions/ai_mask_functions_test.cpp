// The mask functions as AI code calls them: the working set of the
// animation module edited by id, loaded from and stored into the block of
// mask sets.
#include "engine/ai/functions/ai_mask_functions.h"
#include "engine/animation/ani_module.h"
#include "tests/engine/ai/functions/ai_animation_fixture.h"

namespace {

using kova_test::AnimatedObjectTest;
using kova_test::Body;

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
    Group(Set(44), ANI_C_ulMaskP0)[0] = 0.25f;
    Call(512, {300});  // 44 in its low 8 bits
    EXPECT_EQ(ANI_fn_pstGetMaskEditing()->m_ucEditing, 1);
    EXPECT_FLOAT_EQ(CallF(466), 0.5f);
    Call(464, {F(0.75f)});
    Call(475, {F(0.125f)});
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
    const u8 parents[] = {255, 0, 1, 2, 1, 255, 5};
    for (u32 i = 0; i < 7; ++i)
        b->s->m_astBones[i].m_ucParent = parents[i];
    Target(&b->o);
    struct Case {
        u16 id;
        u32 bone;
        std::vector<f32> bones;
    };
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

}  // namespace
