// Pose blending: each applied animation's scratch pose added into the result
// pose by the slot weights, on the four-wide and on the scalar path.
#include "tests/engine/animation/pose_fixture.h"

namespace kova_test {
namespace {

using PoseBlend = PoseTest;

TEST_P(PoseBlend, OneAnimationOfWeightOneGivesABoneExactlyItsRotation)
{
    // Gives the bone a rest rotation different from the animated one, so any share of it left in
    // the result would show.
    m_Bones[1].m_stRotation = AxisAngle(0, 0, 1, 0.7f);
    const MTH_st_Quaternion q = AxisAngle(0.6f, 0.8f, 0, 1.9f);
    Scratch().m_astBones[1].m_stRotation = q;
    // In bone slots bit 1 marks a driven translation, bit 2 a rotation and bit 4 a scale.
    Scratch().m_astBones[1].m_ulFlags = 2;
    Blend(1.0f);
    EXPECT_EQ(Result().m_astBones[1].m_ulFlags, 2u);
    ExpectQuat(Result().m_astBones[1].m_stRotation, q);
}

TEST_P(PoseBlend, TwoHalfWeightsAverageTranslationsAboutTheRest)
{
    m_Bones[2].m_stTranslation = {1, 1, 1};
    Scratch().m_astBones[2].m_stTranslation = {3, 1, 1};
    Scratch().m_astBones[2].m_ulFlags = 1;
    Blend(0.5f);
    Scratch().m_astBones[2].m_stTranslation = {1, 5, 1};
    Scratch().m_astBones[2].m_ulFlags = 1;
    Blend(0.5f);
    // The offsets from the rest place (1, 1, 1) are (2, 0, 0) and (0, 4, 0). Half of each adds (1,
    // 2, 0), giving (2, 3, 1).
    ExpectVec3(Result().m_astBones[2].m_stTranslation, 2, 3, 1);
    EXPECT_EQ(Result().m_astBones[2].m_fOne, 1.0f);  // the row's fourth float is kept
}

TEST_P(PoseBlend, AHalfWeightedScaleMovesHalfWayFromOneAndKeepsTheSlotFlags)
{
    Scratch().m_astBones[0].m_stScale = {3, 1, 0};
    Scratch().m_astBones[0].m_ulFlags = 4;
    Blend(0.5f);
    // Each axis is 1 + 0.5 x (scale - 1), so 3 gives 2, 1 stays 1 and 0 gives 0.5.
    ExpectVec3(Result().m_astBones[0].m_stScale, 2, 1, 0.5f);
    EXPECT_EQ(Result().m_astBones[0].m_ulFlags, 4u);
}

TEST_P(PoseBlend, ABoneThatNoAnimationDrivesKeepsAnEmptySlot)
{
    Scratch().m_astBones[0].m_ulFlags = 3;
    Blend(1.0f);
    EXPECT_EQ(Result().m_astBones[1].m_ulFlags, 0u);
    EXPECT_EQ(Result().m_astBones[3].m_ulFlags, 0u);
}

TEST_P(PoseBlend, BonesBeyondTheLodCountAreNotBlended)
{
    // With a count of 2 only bones 0 and 1 are blended, so bone 2 is the first one left out.
    m_Actor.m_ucLodBoneCount = 2;
    Scratch().m_astBones[2].m_ulFlags = 2;
    Scratch().m_astBones[2].m_stRotation = AxisAngle(1, 0, 0, 1);
    Blend(1.0f);
    EXPECT_EQ(Result().m_astBones[2].m_ulFlags, 0u);
}

TEST_P(PoseBlend, AMarkerDrivenAtThreeTenthsEndsTurnedTowardsTheIdentity)
{
    // Each marker has one validity bit, here the bit of marker 5.
    m_Actor.m_ucMarkerValid = 1u << 5;
    const MTH_st_Quaternion q = AxisAngle(0, 0, 1, 1.2f);
    Scratch().m_astMarkers[5].m_stRotation = q;
    Scratch().m_astMarkers[5].m_ulFlags = 2;
    Blend(0.3f);
    // Must follow the blending: it makes up for a total weight below one by turning the marker
    // towards the identity. A turn of 1.2 at weight 0.3 ends at 0.36.
    ANI_fn_vWeightMarkers(m_Context.get());
    ExpectQuat(Result().m_astMarkers[5].m_stRotation, AxisAngle(0, 0, 1, 1.2f * 0.3f), 1e-4f);
}

TEST_P(PoseBlend, ElementWeightsSummingToZeroLeaveTheElementAsItWas)
{
    ANI_st_ElementSlot& r = Result().m_astElements[1];
    r.m_stPosition = {4, 5, 6};
    r.m_ulFlags = 2;
    ANI_st_ElementSlot& s = Scratch().m_astElements[1];
    // The weights sum to 0, so there is nothing to divide a weighted average by, and the old
    // position has to stay.
    s.m_fWeight = 0.0f;
    s.m_stPosition = {9, 9, 9};
    s.m_ulFlags = 3;
    Blend(0.5f);
    EXPECT_EQ(r.m_fWeight, 0.0f);
    ExpectVec3(r.m_stPosition, 4, 5, 6);
}

TEST_P(PoseBlend, AnElementOfOneAnimationKeepsItsWeightAndScale)
{
    ANI_st_ElementSlot& s = Scratch().m_astElements[0];
    s.m_fWeight = 0.5f;
    s.m_stScale = {2, 2, 2};
    s.m_ulFlags = 9;
    Blend(1.0f);
    // The element's own weight is multiplied by the animation's, 0.5 x 1, while the scale is not
    // reduced by it.
    EXPECT_FLOAT_EQ(Result().m_astElements[0].m_fWeight, 0.5f);
    ExpectVec3(Result().m_astElements[0].m_stScale, 2, 2, 2);
}

TEST_P(PoseBlend, MorphListsMergeInDescendingOrderAndKeepTwelveEntries)
{
    ANI_st_MorphList& r = Result().m_astMorphs[0];
    ANI_fn_vInsertMorphEntry(&r, 9, 1, 1.0f);
    ANI_fn_vInsertMorphEntry(&r, 3, 1, 1.0f);
    ANI_st_MorphList& s = Scratch().m_astMorphs[0];
    ANI_fn_vInsertMorphEntry(&s, 9, 1, 0.5f);
    ANI_fn_vInsertMorphEntry(&s, 5, 2, 0.5f);
    // Target 9 is in both lists, so its values add up: 1 + 0.5 x 0.5 = 1.25. Target 5 is new,
    // comes in at 0.5 x 0.5 = 0.25 and lands between 9 and 3.
    Blend(0.5f);
    ASSERT_EQ(r.m_ucCount, 3);
    EXPECT_EQ(r.m_aucTargets[0], 9);
    EXPECT_FLOAT_EQ(r.m_afValues[0], 1.25f);
    EXPECT_EQ(r.m_aucTargets[1], 5);
    EXPECT_EQ(r.m_aucRuns[1], 2);
    EXPECT_FLOAT_EQ(r.m_afValues[1], 0.25f);
    EXPECT_EQ(r.m_aucTargets[2], 3);

    // Offers twenty more targets, more than a list can hold, to check that a full list stays
    // within its limit and in strictly descending order, without duplicates.
    for (u8 t = 20; t < 40; ++t)
        ANI_fn_vInsertMorphEntry(&Scratch().m_astMorphs[0], t, 1, 1.0f);
    Blend(1.0f);
    EXPECT_EQ(r.m_ucCount, ANI_C_ulMorphEntries);
    for (u32 i = 1; i < r.m_ucCount; ++i)
        EXPECT_GT(r.m_aucTargets[i - 1], r.m_aucTargets[i]);
}

TEST_P(PoseBlend, RootTranslationsAndTheirMotionAddByWeight)
{
    Scratch().m_stRoot.m_ulFlags = 1;
    Scratch().m_stRoot.m_stTranslation = {2, 0, 0};
    Scratch().m_stRoot.m_stMotionTranslation = {0, 4, 0};
    // A quarter of each vector is added: 2 becomes 0.5 and the motion's 4 becomes 1.
    Blend(0.25f);
    ExpectVec3(Result().m_stRoot.m_stTranslation, 0.5f, 0, 0);
    ExpectVec3(Result().m_stRoot.m_stMotionTranslation, 0, 1, 0);
}

TEST_P(PoseBlend, AnAttachmentTurnsFromTheIdentityByItsWeight)
{
    ANI_st_AttachmentSlot& s = Scratch().m_astAttachments[2];
    s.m_ulFlags = 7;
    s.m_stPosition = {2, 4, 6};
    s.m_stRotation = AxisAngle(1, 0, 0, 1.0f);
    // The position is scaled from zero and the angle from no turn, so weight 0.5 halves both. The
    // flags are carried over whole.
    Blend(0.5f);
    const ANI_st_AttachmentSlot& r = Result().m_astAttachments[2];
    EXPECT_EQ(r.m_ulFlags, 7u);
    ExpectVec3(r.m_stPosition, 1, 2, 3);
    ExpectQuat(r.m_stRotation, AxisAngle(1, 0, 0, 0.5f), 1e-4f);
}

// Runs each test once per path, so both must meet the same expected values.
INSTANTIATE_TEST_SUITE_P(Paths, PoseBlend, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FourWide" : "Scalar"; });

}  // namespace
}  // namespace kova_test
