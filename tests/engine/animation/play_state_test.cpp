// Play states: the time step with its clamping and overshoot, the timeline
// moved or jumped with the time, root motion, the binding of tracks, and the
// set player's chain of segments.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_play_state.h"
#include "engine/world/gao_object.h"
#include "tests/engine/animation/mem_animation.h"
#include "tests/engine/world/seqmgr_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kova_test {
namespace {

class PlayState : public SequenceManagerTest {
protected:
    void SetUp() override
    {
        SequenceManagerTest::SetUp();
        m_pObject = GAO_fn_pstNewGameObject();
        m_pObject->m_ulIdentityFlags |= GAO_C_ulActor;
        m_pObject->m_pstActor = &m_Actor;
    }
    void TearDown() override
    {
        ANI_fn_vReleasePlayState(m_pState);
        m_pState = nullptr;
        // The actor is the test's own, not the store's to free.
        m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulActor);
        m_pObject->m_pstActor = nullptr;
        SequenceManagerTest::TearDown();
    }
    ANI_st_PlayState* Start(ANI_st_Animation* a, bool bAtEnd = false, bool bTimeline = false)
    {
        EXPECT_EQ(ANI_fn_lStartAnimation(&m_pState, a, m_pObject, bAtEnd, bTimeline), 1);
        return m_pState;
    }
    ANI_st_Actor m_Actor = {};
    GAO_st_GameObject* m_pObject = nullptr;
    ANI_st_PlayState* m_pState = nullptr;
};

TEST_F(PlayState, AStepIsClampedToTheAnimationAndHandsBackWhatIsLeft)
{
    MemAnimation a(10, {});  // frames 0 to 9
    struct Case {
        f32 start, step;
        bool inside;
        f32 time, left;
        bool full;
    };
    const Case cases[] = {
        {8.0f, 3.0f, false, 9.0f, 2.0f, true},    // past the last frame
        {0.5f, -2.0f, false, 0.0f, -1.5f, true},  // before the first
        {4.0f, 2.5f, true, 6.5f, 0.0f, false},
    };
    for (const Case& c : cases) {
        Start(a.get())->m_fTime = c.start;
        m_Actor.m_uwFlags = 0;
        f32 step = c.step;
        EXPECT_EQ(ANI_fn_bAdvancePlayState(a.get(), m_pState, m_pObject, &step, 1.0f, nullptr, ANI_C_ulStepAll), c.inside)
            << c.start << " " << c.step;
        EXPECT_FLOAT_EQ(m_pState->m_fTime, c.time);
        EXPECT_FLOAT_EQ(step, c.left);
        EXPECT_EQ((m_Actor.m_uwFlags & ANI_C_uwActorFullEvaluation) != 0, c.full);
    }
}

TEST_F(PlayState, AOneFrameAnimationKeepsItsTime)
{
    MemAnimation a(1, {});
    Start(a.get());
    f32 step = 5.0f;
    EXPECT_TRUE(ANI_fn_bAdvancePlayState(a.get(), m_pState, m_pObject, &step, 1.0f, nullptr, ANI_C_ulStepAll));
    EXPECT_EQ(m_pState->m_fTime, 0.0f);
}

TEST_F(PlayState, ATimelineDrivenWithoutWeightIsJumpedSoItsKeysDoNotFire)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.5f, 0.5f, 7)});
    MemAnimation a(11, {}, t);
    for (const f32 weight : {1.0f, 0.0f}) {
        Start(a.get(), false, true);
        ASSERT_NE(SEQ_fn_pstGetSequence(m_pState->m_lSequence), nullptr);
        Calls().clear();
        f32 step = 8.0f;  // from 0 to 0.8 of the timeline, over the key at 0.5
        ANI_fn_bAdvancePlayState(a.get(), m_pState, m_pObject, &step, weight, nullptr, ANI_C_ulStepAll);
        // A key acts on what the timeline passes, not on what it jumps over.
        int fired = 0;
        for (const KeyCall& c : Calls())
            fired += c.m_ucCode != SEQ_C_ucJump;
        EXPECT_EQ(fired > 0, weight > 0.0f) << weight << " " << Ops();
    }
}

TEST_F(PlayState, ReleasingAPlayStateRemovesItsSequence)
{
    SEQ_st_Timeline* t = Held({Key(kStatelessKey, 0.5f, 0.5f, 7)});
    MemAnimation a(11, {}, t);
    const s32 h = Start(a.get(), false, true)->m_lSequence;
    ASSERT_NE(SEQ_fn_pstGetSequence(h), nullptr);
    ANI_fn_vReleasePlayState(m_pState);
    m_pState = nullptr;
    EXPECT_EQ(SEQ_fn_pstGetSequence(h), nullptr);
}

TEST_F(PlayState, RootMotionFromAnIdentityStartAddsOnlyTheTranslation)
{
    ANI_st_RootMotion m;
    ANI_fn_vClearRootMotion(&m);
    const f32 s = std::sqrt(0.5f);
    const ANI_st_RootTransform start = {{1, 2, 3}, {0, 0, 0, 1}};
    const ANI_st_RootTransform end = {{4, 6, 3}, {0, 0, s, s}};
    ANI_fn_vAccumulateRootMotion(&start, &m, &end);
    EXPECT_FLOAT_EQ(m.m_stTranslation.x, 3.0f);
    EXPECT_FLOAT_EQ(m.m_stTranslation.y, 4.0f);
    EXPECT_FLOAT_EQ(m.m_stTranslation.z, 0.0f);
    EXPECT_EQ(m.m_stRotation.w, 1.0f);
    EXPECT_EQ(m.m_stRotation.z, 0.0f);
}

TEST_F(PlayState, RootMotionFromATurnedStartIsMeasuredInTheStartsFrame)
{
    ANI_st_RootMotion m;
    ANI_fn_vClearRootMotion(&m);
    const f32 s = std::sqrt(0.5f);
    // Turned a quarter about z; it moves one along world x and turns on to a half turn.
    const ANI_st_RootTransform start = {{0, 0, 0}, {0, 0, s, s}};
    const ANI_st_RootTransform end = {{1, 0, 0}, {0, 0, 1, 0}};
    ANI_fn_vAccumulateRootMotion(&start, &m, &end);
    EXPECT_NEAR(m.m_stTranslation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(m.m_stTranslation.y, -1.0f, 1e-5f);
    EXPECT_NEAR(m.m_stRotation.z, s, 1e-4f);  // the quarter turn of the step
    EXPECT_NEAR(m.m_stRotation.w, s, 1e-4f);
}

TEST_F(PlayState, AStepMeasuresTheRootTracksMotion)
{
    std::vector<KovaTools::Vec3> xs;
    for (int i = 0; i < 10; ++i)
        xs.push_back({f32(i), 0, 0});
    MemAnimation a(10, {{0, 1, {VecFrames(kCodeVector, xs)}}});
    Start(a.get())->m_fTime = 2.0f;
    ANI_st_RootMotion m;
    ANI_fn_vClearRootMotion(&m);
    f32 step = 3.0f;
    ANI_fn_bAdvancePlayState(a.get(), m_pState, m_pObject, &step, 1.0f, &m, ANI_C_ulStepAll);
    EXPECT_NEAR(m.m_stTranslation.x, 3.0f, 1e-5f);
}

TEST_F(PlayState, TracksAreBoundByKind)
{
    MemAnimation a(2, {{0x55, 1, {}}, {0x1234, 9, {}}, {0x77, 4, {ScalarConst(kCodeWeight, 1)}}, {0x88, 2, {}}});
    Start(a.get());
    const u8* b = m_pState->m_pucBinding;
    EXPECT_EQ(b[1], 0);                       // root
    EXPECT_EQ(b[3], 0x34);                    // marker: the id's low byte
    EXPECT_EQ(b[4], 1);                       // kind 4: one channel...
    EXPECT_EQ(b[5], ANI_C_ucNoBindingTarget); // ...and no target
    EXPECT_EQ(b[9], ANI_C_ucNoBindingTarget); // a bone without a skeleton
}

TEST_F(PlayState, ASegmentRepeatedThreeTimesEndsTheChainAfterItsThirdPlay)
{
    MemAnimation a(11, {});  // 10 frames long
    MemSet set({{a.get(), 3, 0}});
    ANI_st_SetPlayer player = {255, 0, 0, nullptr};
    ANI_fn_vStartSetPlayer(false, false, set.get(), m_pObject, &player);
    f32 step = 25.0f;
    EXPECT_TRUE(ANI_fn_bAdvanceSetPlayer(set.get(), m_pObject, &player, &step, 1.0f, nullptr, ANI_C_ulStepAll));
    EXPECT_FLOAT_EQ(player.m_pstPlayState->m_fTime, 5.0f);
    EXPECT_EQ(player.m_ucRepeats, 2);
    step = 10.0f;
    EXPECT_FALSE(ANI_fn_bAdvanceSetPlayer(set.get(), m_pObject, &player, &step, 1.0f, nullptr, ANI_C_ulStepAll));
    EXPECT_FLOAT_EQ(step, 5.0f);
    ANI_fn_vReleasePlayState(player.m_pstPlayState);
}

TEST_F(PlayState, TheSetPlayerFollowsNextLinksAndStepsBackThroughEntries)
{
    MemAnimation a(11, {}), b(5, {});
    MemSet set({{a.get(), 1, 1}, {b.get(), 1, 255}});
    ANI_st_SetPlayer player = {255, 0, 0, nullptr};
    ANI_fn_vStartSetPlayer(false, false, set.get(), m_pObject, &player);
    f32 step = 12.0f;  // 10 through the first, 2 into the second
    EXPECT_TRUE(ANI_fn_bAdvanceSetPlayer(set.get(), m_pObject, &player, &step, 1.0f, nullptr, ANI_C_ulStepAll));
    EXPECT_EQ(player.m_ucEntry, 1);
    EXPECT_FLOAT_EQ(player.m_pstPlayState->m_fTime, 2.0f);
    step = -5.0f;  // back over the start of the second into the end of the first
    EXPECT_TRUE(ANI_fn_bAdvanceSetPlayer(set.get(), m_pObject, &player, &step, 1.0f, nullptr, ANI_C_ulStepAll));
    EXPECT_EQ(player.m_ucEntry, 0);
    EXPECT_FLOAT_EQ(player.m_pstPlayState->m_fTime, 7.0f);
    ANI_fn_vReleasePlayState(player.m_pstPlayState);
}

}  // namespace
}  // namespace kova_test
