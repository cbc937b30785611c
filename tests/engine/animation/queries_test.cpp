// The animation queries of AI code: root offsets, turns and transforms of an
// item between two times, read from its root track; and the static AI
// weight set.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_play_state.h"
#include "engine/animation/ani_queries.h"
#include "engine/animation/ani_sets.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "tests/engine/animation/mem_animation.h"
#include "tests/engine/animation/pose_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kova_test {
namespace {

constexpr f32 kQuarter = std::numbers::pi_v<f32> / 2;

KovaTools::Quat AboutZ(f32 a)
{
    return {0, 0, std::sin(a / 2), std::cos(a / 2)};
}

// An 11-frame item whose root moves one unit along x per frame while it
// turns a quarter about z, and an actor whose own list holds it at index 0.
class Queries : public ::testing::Test {
protected:
    Queries()
    {
        std::vector<KovaTools::Vec3> path;
        std::vector<KovaTools::Quat> turns;
        for (int f = 0; f < 11; ++f) {
            path.push_back({f32(f), 0, 0});
            turns.push_back(AboutZ(kQuarter * f32(f) / 10));
        }
        m_Animation = std::make_unique<MemAnimation>(
            11, std::vector<MemTrack>{{0, 1, {VecFrames(kCodeVector, path), {kCodeRotation, 3, KovaTools::RotationFrames(turns)}}}});
        m_Item = std::make_unique<MemSet>(std::vector<MemSet::Entry>{{m_Animation->get(), 1, 255}}, 11);
        m_List.resize(sizeof(ANI_st_AnimList) + sizeof(ANI_st_AnimSet*));
        auto* list = reinterpret_cast<ANI_st_AnimList*>(m_List.data());
        *list = {};
        list->m_ucItemCount = 1;
        ANI_fn_ppstListItems(list)[0] = m_Item->get();
        m_Actor.m_pAnimList = list;
    }
    std::unique_ptr<MemAnimation> m_Animation;
    std::unique_ptr<MemSet> m_Item;
    std::vector<u8> m_List;
    ANI_st_Actor m_Actor = {};
};

TEST_F(Queries, TheRootOffsetBetweenATimeAndItselfIsZeroAndOtherwiseSeenFromTheRootAtTheFirst)
{
    MTH_st_Vector3 d;
    ANI_fn_vGetRootOffset(0, &m_Actor, nullptr, &d, 4.0f, 4.0f, true);
    ExpectVec3(d, 0, 0, 0);
    // From frame 0 (no turn yet) to 10: ten units along x.
    ANI_fn_vGetRootOffset(0, &m_Actor, nullptr, &d, 0.0f, 10.0f, true);
    ExpectVec3(d, 10, 0, 0, 1e-3f);
    // Seen from the root at frame 10, turned a quarter: the move back to 0 is
    // along its own y.
    ANI_fn_vGetRootOffset(0, &m_Actor, nullptr, &d, 10.0f, 0.0f, true);
    ExpectVec3(d, 0, 10, 0, 1e-3f);
    // Not local: carried through the object's placement, turned a quarter.
    GAO_st_GameObject object = {};
    GAO_st_MatrixPlacement placement = {};
    placement.m_stMatrix = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    object.m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulMatrix;
    object.m_pPlacement = &placement;
    ANI_fn_vGetRootOffset(0, &m_Actor, &object, &d, 0.0f, 10.0f, false);
    ExpectVec3(d, 0, 10, 0, 1e-3f);
}

TEST_F(Queries, TheTurnBetweenTwoTimesAndAnIndexPastTheListGiveZero)
{
    MTH_st_Vector3 angles;
    ANI_fn_vGetRootTurn(0, &m_Actor, &angles, 0.0f, 10.0f);
    EXPECT_NEAR(std::fabs(angles.z), kQuarter, 1e-3f);
    EXPECT_NEAR(angles.x, 0.0f, 1e-4f);
    EXPECT_NEAR(angles.y, 0.0f, 1e-4f);
    for (u16 index : {u16(1), u16(255), u16(0xFFFF)}) {
        MTH_st_Vector3 d{9, 9, 9}, a{9, 9, 9};
        ANI_fn_vGetRootOffset(index, &m_Actor, nullptr, &d, 0.0f, 10.0f, true);
        ANI_fn_vGetRootTurn(index, &m_Actor, &a, 0.0f, 10.0f);
        ExpectVec3(d, 0, 0, 0);
        ExpectVec3(a, 0, 0, 0);
    }
}

TEST_F(Queries, TheTransformBetweenUAndUIsTheIdentity)
{
    MTH_st_Matrix m;
    for (f32 u : {0.0f, 0.35f, 1.0f}) {
        ASSERT_TRUE(ANI_fn_bGetRootTransformBetween(&m, m_Item->get(), u, u));
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, 1e-4f) << u << " " << r << c;
    }
    // From the start to the end: T(1) after undoing T(0), which is the identity.
    ASSERT_TRUE(ANI_fn_bGetRootTransformBetween(&m, m_Item->get(), 1.0f, 0.0f));
    EXPECT_NEAR(m.m[3][0], 10.0f, 1e-3f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-3f);  // x turned onto y
    EXPECT_FALSE(ANI_fn_bGetRootTransformBetween(&m, nullptr, 0.0f, 0.0f));
}

TEST_F(Queries, AChainThatEndsBeforeTheTimeAnswersFalse)
{
    // The item claims 40 frames; its one segment plays 10 and ends.
    MemSet shortChain({{m_Animation->get(), 1, 255}}, 40);
    MTH_st_Vector3 t;
    MTH_st_Quaternion r;
    EXPECT_TRUE(ANI_fn_bSampleSetRoot(shortChain.get(), 5.0f, &t, &r));
    EXPECT_NEAR(t.x, 5.0f, 1e-3f);
    EXPECT_FALSE(ANI_fn_bSampleSetRoot(shortChain.get(), 20.0f, &t, &r));
    // Linked to itself with two repeats: frame 15 is frame 5 of the second.
    MemSet twice({{m_Animation->get(), 2, 0}}, 21);
    EXPECT_TRUE(ANI_fn_bSampleSetRoot(twice.get(), 15.0f, &t, &r));
    EXPECT_NEAR(t.x, 5.0f, 1e-3f);
}

TEST_F(Queries, TheRootCursorFollowsTheChainIntoItsNextSegment)
{
    // A 5-frame segment whose root stands at z = 7, then the 11-frame one.
    MemAnimation lead(5, {{0, 1, {VecConst(kCodeVector, 0, 0, 7)}}});
    MemSet chain({{lead.get(), 1, 1}, {m_Animation->get(), 1, 255}}, 15);
    MTH_st_Vector3 t;
    MTH_st_Quaternion r;
    ASSERT_TRUE(ANI_fn_bSampleSetRoot(chain.get(), 2.0f, &t, &r));
    ExpectVec3(t, 0, 0, 7);
    // Frame 7 of the chain is frame 3 of the second segment.
    ASSERT_TRUE(ANI_fn_bSampleSetRoot(chain.get(), 7.0f, &t, &r));
    ExpectVec3(t, 3, 0, 0, 1e-3f);
    // A segment that does not lead with its root track gives the identity.
    MemAnimation vectorFirst(5, {{3, 10, {VecConst(kCodeVector, 1, 1, 1)}}, {0, 1, {VecConst(kCodeVector, 0, 0, 7)}}});
    MemSet other({{vectorFirst.get(), 1, 255}}, 5);
    ASSERT_TRUE(ANI_fn_bSampleSetRoot(other.get(), 2.0f, &t, &r));
    ExpectVec3(t, 0, 0, 0);
}

TEST_F(Queries, ATrackCursorStepsToItsEndsAndHandsBackTheRest)
{
    ANI_st_Animation* a = m_Animation->get();
    ANI_st_PlayState* state = nullptr;
    ANI_fn_vStartTrackCursor(a, &state, 1, 0, false);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->m_pucBindingEnd - state->m_pucBinding, 2 + 2 * 2) << "one entry, for the root's two channels";
    EXPECT_EQ(state->m_pucBinding[0], 2);
    f32 step = 4.0f;
    EXPECT_TRUE(ANI_fn_bAdvanceTrackCursor(state, a, &step, 1, 0));
    EXPECT_EQ(state->m_fTime, 4.0f);
    EXPECT_EQ(step, 0.0f);
    step = 9.0f;
    EXPECT_FALSE(ANI_fn_bAdvanceTrackCursor(state, a, &step, 1, 0));
    EXPECT_EQ(state->m_fTime, 10.0f);
    EXPECT_EQ(step, 3.0f);
    // Reset at the end: cursors at the last frame, so a sample there reads
    // the last key without searching.
    ANI_fn_vResetTrackCursor(a, state, 1, 0, true);
    EXPECT_EQ(state->m_fTime, 10.0f);
    ANI_st_RootTransform out;
    ANI_fn_vSampleRootTransform(state->m_pucBinding, 6, ANI_fn_ppstAnimationTracks(a)[0], 10.0f, &out);
    EXPECT_NEAR(out.m_stTranslation.x, 10.0f, 1e-4f);
    ANI_fn_vResetTrackCursor(a, state, 1, 0, false);
    EXPECT_EQ(state->m_fTime, 0.0f);
    EXPECT_EQ(state->m_pucBinding[2] | state->m_pucBinding[3], 0);
    // A kind the animation lacks binds an empty entry; the time still steps.
    ANI_fn_vStartTrackCursor(a, &state, 10, 3, false);
    EXPECT_EQ(state->m_pucBinding[0], 0);
    step = 2.0f;
    EXPECT_TRUE(ANI_fn_bAdvanceTrackCursor(state, a, &step, 10, 3));
    EXPECT_EQ(state->m_fTime, 2.0f);
    ANI_fn_vReleasePlayState(state);
}

TEST(LimbTargets, PositionsAndOffsetsAreSeenFromTheRootAtTheStart)
{
    // The root stands at (1, 0, 0) turned a quarter about z; limb 3's two
    // keys run (1, 2, 0) -> (1, 3, 0); there is no limb 4.
    const MTH_st_Quaternion quarter = {0, 0, std::sin(kQuarter / 2), std::cos(kQuarter / 2)};
    MemAnimation a(3, {{0, 1, {VecConst(kCodeVector, 1, 0, 0), RotConst(kCodeRotation, quarter)}},
                       {3, 10, {{0x11, 8, KovaTools::VectorKeys({{0, {1, 2, 0}}, {1, {1, 3, 0}}})}}}});
    MTH_st_Vector3 limb4{9, 9, 9}, limb3, offsets[4];
    ANI_fn_vGetLimbTargets(&limb4, &limb3, a.get(), offsets);
    // (0, 2, 0) from the root, turned back a quarter: along +x.
    ExpectVec3(limb3, 2, 0, 0, 1e-5f);
    ExpectVec3(offsets[0], 0, 0, 0, 1e-5f);  // key 0 is the position
    ExpectVec3(offsets[1], 1, 0, 0, 1e-5f);  // one unit on to key 1, turned back likewise
    ExpectVec3(limb4, 0, 0, 0);
    ExpectVec3(offsets[2], 0, 0, 0);
    ExpectVec3(offsets[3], 0, 0, 0);
}

TEST(AiWeights, TheSubtreeWeightOfABoneReachesItsDescendantsOnly)
{
    // 0 the root; 1 and 3 its children; 2 under 1; 4 a second root.
    const u8 parents[] = {255, 0, 1, 0, 255};
    std::vector<GDRV_st_Bone> bones(5);
    for (u32 i = 0; i < 5; ++i)
        bones[i].m_ucParent = parents[i];
    GDRV_st_Skeleton skeleton = {};
    skeleton.m_ucBoneCount = 5;
    skeleton.m_astBones = bones.data();
    GDRV_st_Geometry geometry = {};
    geometry.m_pstSkeleton = &skeleton;
    GAO_st_Visual visual = {};
    visual.m_pGeometry = &geometry;
    GAO_st_GameObject object = {};
    object.m_ulIdentityFlags = GAO_C_ulVisual;
    object.m_pstVisual = &visual;
    struct Case {
        u32 bone;
        std::vector<f32> weights;
    } cases[] = {
        {2, {1, 1, 0.5f, 1, 1}},  // a leaf: only itself
        {1, {1, 0.5f, 0.5f, 1, 1}},
        {0, {0.5f, 0.5f, 0.5f, 0.5f, 1}},
        {5, {1, 1, 1, 1, 1}},     // past the skeleton: nothing
    };
    for (const Case& c : cases) {
        ANI_fn_vResetAiWeights(1.0f);
        ANI_fn_vSetAiBoneSubtreeWeight(&object, c.bone, 0.5f);
        const f32* w = ANI_g_stAiSlotWeights.m_apfGroups[ANI_C_ulMaskD];
        for (u32 i = 0; i < 5; ++i)
            EXPECT_EQ(w[i], c.weights[i]) << c.bone << " " << i;
        EXPECT_EQ(w[5], 1.0f);
    }
    ANI_fn_vResetAiWeights(0.25f);
    EXPECT_EQ(ANI_g_stAiSlotWeights.m_lTotal, 323);
    for (s32 i = 0; i < 323; ++i)
        ASSERT_EQ(ANI_g_stAiSlotWeights.m_afData[i], 0.25f) << i;
}

}  // namespace
}  // namespace kova_test
