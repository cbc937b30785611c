// Bone-weight mask block operations, run once on the four-wide vector path
// and once on the scalar path: both must give the same floats.
#include "engine/animation/ani_masks.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The parameter picks the path: true for vectors, false for scalar. The choice is module state
// that outlives a test, so TearDown puts the vector path back for whatever runs next.
class MaskOps : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ANI_fn_bUseMaskVectors(GetParam()); }
    void TearDown() override { ANI_fn_bUseMaskVectors(true); }
};

// A set in the full layout of 323 floats, each holding fValue.
ANI_st_MaskSet Standard(f32 fValue)
{
    ANI_st_MaskSet s = {};
    ANI_fn_vLayoutMaskSet(&s, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
    ANI_fn_vSetMaskWeights(&s, fValue);
    return s;
}

// A block of lTotal floats whose whole room holds a marker value.
ANI_st_MaskSet Marked(s32 lTotal, f32 fMarker)
{
    ANI_st_MaskSet s = {};
    for (f32& f : s.m_afData)
        f = fMarker;
    // The count is written directly, without a layout call, so a test can also give counts that no
    // layout would produce, such as -7 or 100000.
    s.m_lTotal = lTotal;
    return s;
}

TEST_P(MaskOps, SettingWritesTheFloatCountRoundedUpToFour)
{
    // Writing goes in steps of four: 5 becomes 8 and 323 becomes 324. A negative count writes
    // nothing, and a count that is too large stops at 324 rather than running past the data.
    struct Case {
        s32 total;
        u32 written;
    } cases[] = {{5, 8}, {4, 4}, {0, 0}, {323, 324}, {-7, 0}, {100000, 324}};
    for (const Case& c : cases) {
        ANI_st_MaskSet s = Marked(c.total, -1.0f);
        ANI_fn_vSetMaskWeights(&s, 2.0f);
        u32 written = 0;
        for (f32 f : s.m_afData)
            written += f == 2.0f;
        EXPECT_EQ(written, c.written) << "float count " << c.total;
        for (u32 i = 0; i < c.written; ++i)
            ASSERT_EQ(s.m_afData[i], 2.0f) << "float count " << c.total << " float " << i;
    }
}

TEST_P(MaskOps, MultiplyingTwoHalfMasksGivesAQuarter)
{
    // The output starts with a count of 7, which the multiply must replace with the sources' 323.
    // Where both inputs are 0.5 the product is 0.25; the neighbour has 0.5 * 1.0 = 0.5.
    ANI_st_MaskSet a = Standard(0.5f), b = Standard(1.0f), out = Marked(7, 9.0f);
    b.m_apfGroups[ANI_C_ulMaskD][3] = 0.5f;  // one bone
    ANI_fn_vMultiplyMaskWeights(&out, &a, &b);
    EXPECT_EQ(out.m_lTotal, 323);
    // Turns the group pointer into an index in the flat data, so the float after the edited bone
    // can be checked as well.
    const s32 bone = s32(b.m_apfGroups[ANI_C_ulMaskD] + 3 - b.m_afData);
    EXPECT_EQ(out.m_afData[bone], 0.25f);
    EXPECT_EQ(out.m_afData[bone + 1], 0.5f);
    EXPECT_EQ(out.m_afData[0], 0.5f);
    EXPECT_EQ(out.m_afData[322], 0.5f);
}

TEST_P(MaskOps, CopyTakesTheSourcesFloatCount)
{
    ANI_st_MaskSet src = Marked(6, 0.0f);
    // A count of 6 rounds up to 8, so floats 6 and 7 are filled too and must arrive in the copy.
    for (u32 i = 0; i < 8; ++i)
        src.m_afData[i] = f32(i + 1);
    ANI_st_MaskSet dst = Standard(1.0f);
    ANI_fn_vCopyMaskWeights(&dst, &src);
    EXPECT_EQ(dst.m_lTotal, 6);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(dst.m_afData[i], f32(i + 1));
    EXPECT_EQ(dst.m_afData[8], 1.0f) << "past the rounded-up count nothing is copied";
}

TEST_P(MaskOps, ScaledAddRunsOverTheDestinationsFloatCount)
{
    ANI_st_MaskSet src = Standard(0.5f);
    // The destination's 9 rounds up to 12, and the source's 323 plays no part. Each float becomes
    // 1 + 4 * 0.5 = 3, and float 12 keeps its 1.
    ANI_st_MaskSet dst = Marked(9, 1.0f);
    ANI_fn_vAddScaledMaskWeights(&dst, 4.0f, &src);
    EXPECT_EQ(dst.m_lTotal, 9);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(dst.m_afData[i], 3.0f) << i;
    EXPECT_EQ(dst.m_afData[12], 1.0f);
}

INSTANTIATE_TEST_SUITE_P(VectorAndScalar, MaskOps, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Vectors" : "Scalar"; });

TEST(MaskSet, AnIndexAtOrPastTheHighestSelectsTheLastMaskAllOnes)
{
    // Held on the heap because 255 sets of more than 320 floats each come to over 300 KB, a lot
    // for a stack.
    auto block = std::make_unique<ANI_st_MaskSetBlock>();
    block->m_ucHighestIndex = ANI_C_ucMaskHighestIndex;
    ANI_fn_vInitMasks(block.get());
    struct Case {
        u32 index;
        u32 selected;
    } cases[] = {{0, 0}, {17, 17}, {254, 254}, {255, 254}, {70000, 254}};
    // Indices below 254 select their own set; 254 and everything above it, even 70000, share the
    // last one.
    for (const Case& c : cases)
        EXPECT_EQ(ANI_fn_pstGetMask(block.get(), c.index), &block->m_astSets[c.selected]) << c.index;
    const ANI_st_MaskSet* last = ANI_fn_pstGetMask(block.get(), 255);
    EXPECT_EQ(last->m_lTotal, 323);
    for (s32 i = 0; i < last->m_lTotal; ++i)
        ASSERT_EQ(last->m_afData[i], 1.0f);

    block->m_astSets[254].m_afData[40] = 0.25f;  // an edit shows through the link
    EXPECT_EQ(ANI_fn_pstGetMask(block.get(), 255)->m_afData[40], 0.25f);
}

}  // namespace
