// The per-frame update of an actor: the due test and the time it hands on,
// full and reduced evaluation, group followers and the bone LOD; and the
// view queries of the world it asks.
#include "engine/animation/ani_actor_update.h"
#include "engine/animation/ani_bone_dynamics.h"
#include "engine/animation/ani_graph_eval.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/wor_view_queries.h"
#include "tests/engine/animation/tasks_fixture.h"

#include <bit>
#include <cmath>

using kova_test::AnimationStepTest;

namespace {

// Drives an actor's per-frame update by hand and checks what it leaves in the actor, the graph's
// node time and the bone LOD words. Most cases start one worker and place a camera, set the
// actor's pending time and flags directly, then run the update with worker 0's evaluator; since
// that path skips the due test, the due rules have cases of their own. The worker has to be
// started before the evaluator is asked for. Moving the camera from y = -5 to y = 5 puts the
// object behind it, which is how full evaluation is switched off. A derived fixture adds a
// four-bone skeleton.
class ActorUpdate : public AnimationStepTest {
protected:
    // One worker; the camera 5 m behind the origin, looking at it.
    void Begin()
    {
        Start(1);
        ANI_fn_vSetActorUpdate(nullptr);
        World();
        PlaceCamera(0, -5, 0);
    }
    // Reads worker 0's slot directly, so Start must have run before this is called.
    ANI_st_GraphEval* Eval() { return ANI_fn_pstGetWorkerTable()->m_apstWorkers[0]->m_pstGraphEval; }

    // One update as a worker runs it, then the reference changes it deferred.
    void Update(GAO_st_GameObject* o, f32 dt)
    {
        // No due test runs here, so nothing adds dt to the actor's pending time; a test that cares
        // about the time sets m_fPendingDt first.
        ANI_fn_vUpdateActor(o->m_pstActor, dt, Eval(), o);
        ANI_fn_vTaskEnd();
    }
    GAO_st_GameObject* WithVisual(GAO_st_GameObject* o)
    {
        // The flags already set are kept by the OR. The object then has a visual but no geometry,
        // which tests that need one fill in themselves.
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulVisual);
        return o;
    }
};

// With the counter above the stamp the result is the plain difference, 5 - 3 = 2. Otherwise it is
// counter + 255 - stamp: 4 and 250 give 9, equal values give 255, and the step from 255 to 0
// counts as 0 frames.
TEST(ActorDue, ElapsedFramesAreCountedInABytePastTheStamp)
{
    struct Case {
        u8 counter, stamp, elapsed;
    };
    for (const Case c : {Case{7, 7, 255}, Case{4, 250, 9}, Case{5, 3, 2}, Case{0, 255, 0}})
        EXPECT_EQ(ANI_fn_ucElapsedFrames(c.counter, c.stamp), c.elapsed) << int(c.counter) << " " << int(c.stamp);
}

TEST_F(ActorUpdate, AnActorNotDueForSomeFramesTakesTheirSumTimesItsRateInOneUpdate)
{
    Start(1);
    GAO_st_GameObject* o = Actor();
    World();
    // 35 m away: due once 10 m per elapsed frame reach it, on the fourth frame.
    PlaceCamera(0, -35, 0);
    ANI_st_Actor* a = o->m_pstActor;
    // A rate other than 1 shows that the rate is applied to the summed time: 0.02 s becomes 0.04 s
    // for each frame.
    a->m_fRate = 2.0f;
    for (int frame = 1; frame <= 4; ++frame) {
        Frame(0.02f);
        // After three frames the reach is 30 m, short of 35; the fourth makes it 40. There is one
        // worker, so its list is the one at index 0.
        EXPECT_EQ(Updated()[0].size(), frame == 4 ? 1u : 0u) << frame;
    }
    EXPECT_EQ(a->m_fPendingDt, 0.0f);
    // The delayed time keeps what this update computed: 4 x 0.02 x 2.
    EXPECT_NEAR(a->m_fDelayedDt, 0.16f, 1e-6f);
    // The stamp takes the number of the frame in which the actor was due, so the next distance is
    // counted from there.
    EXPECT_EQ(a->m_ucFrameStamp, 4);
}

TEST_F(ActorUpdate, WhatMakesAnActorNotDue)
{
    Begin();
    GAO_st_GameObject* o = Actor();
    ANI_st_Actor* a = o->m_pstActor;
    PlayOneSecond(o);
    // The skip flag alone does not hold back an actor bound to a graph; it does so only when there
    // is no graph.
    struct Case {
        const char* name;
        bool bound, skip, bank, geometryless;
        bool due;
    } cases[] = {
        {"bound, with a bank", true, false, true, false, true},
        {"bound, skip flag", true, true, true, false, true},
        {"no graph, skip flag", false, true, true, false, false},
        {"no graph, no skip flag", false, false, true, false, true},
        {"no list and no bank", true, false, false, false, false},
        {"visual without geometry", true, false, true, true, false},
    };
    // The rows overwrite the graph handle and the bank, so the real ones are kept here to be put
    // back by later rows and after the loop.
    const u16 hGraph = a->m_stGraphBinding.m_hGraph;
    auto* bank = a->m_pBank;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->m_stGraphBinding.m_hGraph = c.bound ? hGraph : ANI_C_hNoGraph;
        a->m_uwFlags = c.skip ? ANI_C_uwActorSkip : 0;
        a->m_pBank = c.bank ? bank : nullptr;
        // The visual flag is set and not taken off again, so this row has to stay the last in the
        // table.
        if (c.geometryless)
            WithVisual(o);
        // The counter is passed as one past the current stamp, so a row that moves the stamp does
        // not change the frame distance the next row sees.
        EXPECT_EQ(ANI_fn_bIsActorDue(a, o, 0.01f, u8(a->m_ucFrameStamp + 1)), c.due);
    }
    a->m_stGraphBinding.m_hGraph = hGraph;
    a->m_pBank = bank;
    // Out of range it is not due, and its stamp stays.
    PlaceCamera(0, -500, 0);
    a->m_ucFrameStamp = 9;
    EXPECT_FALSE(ANI_fn_bIsActorDue(a, o, 0.01f, 10));
    EXPECT_EQ(a->m_ucFrameStamp, 9);
}

TEST_F(ActorUpdate, WithDelayedTimeTheFirstUpdateHandsOnSixteenMillisecondsAndLaterOnesThePreviousTime)
{
    Begin();
    GAO_st_GameObject* o = Actor();
    PlayOneSecond(o);
    ANI_st_Actor* a = o->m_pstActor;
    // The expected times below hold only with the delay on, which is how the fixture's actor
    // starts.
    ASSERT_TRUE(a->m_bDelayDt);
    const f32 dts[] = {0.1f, 0.05f, 0.2f};
    // Shifted by one against dts: an update hands on what the one before it stored, and the first
    // has only the fixed 0.016. The node time runs 0.016, 0.116, 0.166.
    const f32 handedOn[] = {0.016f, 0.1f, 0.05f};
    f32 expected = 0.0f;
    for (int i = 0; i < 3; ++i) {
        a->m_fPendingDt = dts[i];
        Update(o, 0.5f);  // the frame time counts only for a group leader
        expected += handedOn[i];
        EXPECT_NEAR(NodeTime(o), expected, 1e-5f) << i;
    }
    // Without the delay, the pending time at once; backwards, negated.
    a->m_bDelayDt = 0;
    // The 0.2 s still stored from the third update is not used any more. The node goes back by the
    // new 0.1, from 0.166 to 0.066.
    a->m_fPendingDt = 0.1f;
    a->m_uwFlags |= ANI_C_uwActorBackwards;
    Update(o, 0.5f);
    EXPECT_NEAR(NodeTime(o), expected - 0.1f, 1e-5f);
}

TEST_F(ActorUpdate, TheSkipFlagWithoutFullEvaluationConsumesTheTimeAndChangesNothingElse)
{
    Begin();
    PlaceCamera(0, 5, 0);  // the object is behind the camera: no full evaluation
    GAO_st_GameObject* o = WithVisual(Actor());
    PlayOneSecond(o);
    ANI_st_Actor* a = o->m_pstActor;
    // The full-evaluation flag is set beforehand as if left by an earlier frame, so that the
    // update can be seen to clear it.
    a->m_uwFlags = ANI_C_uwActorSkip | ANI_C_uwActorFullEvaluation;
    // Arbitrary nonzero values: an update that wrote the root motion or the bone LOD would
    // overwrite them.
    a->m_stRootTranslation = {1, 2, 3};
    a->m_aulBoneLod[0] = 0x5;
    a->m_fPendingDt = 0.3f;
    Update(o, 0.02f);
    EXPECT_EQ(a->m_fPendingDt, 0.0f);
    EXPECT_NEAR(a->m_fDelayedDt, 0.3f, 1e-6f);
    EXPECT_EQ(NodeTime(o), 0.0f);
    EXPECT_EQ(a->m_uwFlags, ANI_C_uwActorSkip);
    EXPECT_EQ(a->m_stRootTranslation.y, 2.0f);
    EXPECT_EQ(a->m_aulBoneLod[0], 0x5u);
    // In view the same actor is evaluated.
    PlaceCamera(0, -5, 0);
    a->m_fPendingDt = 0.3f;
    // The skipped update stored its 0.3 s, so with the delay on this one hands on 0.3 and not the
    // 16 ms of a first update.
    Update(o, 0.02f);
    EXPECT_TRUE(a->m_uwFlags & ANI_C_uwActorFullEvaluation);
    EXPECT_NEAR(NodeTime(o), 0.3f, 1e-5f);
}

TEST_F(ActorUpdate, AFollowerNeverEvaluatesAndTakesItsLeadersMotionInItsOwnOrientation)
{
    Begin();
    GAO_st_GameObject* leader = WithVisual(Actor());
    GAO_st_GameObject* follower = WithVisual(Actor());
    // Both objects need a matrix of their own, because the leader's velocity is turned through the
    // two orientations.
    GAO_fn_lChangeIdentityFlags(leader, leader->m_ulIdentityFlags | GAO_C_ulMatrix);
    GAO_fn_lChangeIdentityFlags(follower, follower->m_ulIdentityFlags | GAO_C_ulMatrix);
    Group(leader, {follower});
    PlayOneSecond(follower);
    // The leader turned a quarter about z: its x axis is the world's y.
    MTH_st_Matrix& lm = *GAO_fn_pstGetMatrix(leader);
    lm = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    ANI_st_Actor* l = leader->m_pstActor;
    l->m_stRootTranslation = {4, 5, 6};
    l->m_afRootRows[3] = 0.5f;
    l->m_stLinearVelocity = {0, 2, 0};   // forward along the leader's x
    l->m_stAngularVelocity = {0, 0, 3};
    ANI_st_Actor* f = follower->m_pstActor;
    // Time is pending and the delay is off, so an evaluated follower would show 0.1 in its node
    // time instead of 0.
    f->m_fPendingDt = 0.1f;
    f->m_bDelayDt = 0;
    // The follower is run out of view and in view, since being in view must not make it evaluate.
    // The second pass also shows that the leader's values are copied, not added up.
    for (bool inView : {false, true}) {
        SCOPED_TRACE(inView);
        PlaceCamera(0, inView ? -5.0f : 5.0f, 0);
        Update(follower, 0.02f);
        EXPECT_EQ(NodeTime(follower), 0.0f);
    }
    EXPECT_EQ(f->m_stRootTranslation.z, 6.0f);
    EXPECT_EQ(f->m_afRootRows[3], 0.5f);
    // The follower is not turned: the leader's forward becomes its x.
    EXPECT_NEAR(f->m_stLinearVelocity.x, 2.0f, 1e-6f);
    EXPECT_NEAR(f->m_stLinearVelocity.y, 0.0f, 1e-6f);
    // The two z axes coincide, so a turn about z passes through unchanged.
    EXPECT_NEAR(f->m_stAngularVelocity.z, 3.0f, 1e-6f);
}

// A skeleton of four bones with chosen sizes in a geometry's size table.
class BoneLod : public ActorUpdate {
protected:
    // The skeleton and the geometry point into members of the fixture. m_Bones must not be resized
    // after this, or the skeleton's bone pointer dangles.
    void SetUp() override
    {
        ActorUpdate::SetUp();
        m_Bones.assign(4, GDRV_st_Bone{});
        m_Skeleton.m_ucBoneCount = 4;
        m_Skeleton.m_astBones = m_Bones.data();
        m_Geometry.m_pstSkeleton = &m_Skeleton;
        m_Geometry.m_pstBoneTable = &m_Table;
    }
    // The table holds raw 32-bit words, so a size is stored as the bit pattern of its float, not
    // converted to an integer.
    void Sizes(std::initializer_list<f32> sizes)
    {
        u32 i = 0;
        for (f32 s : sizes)
            m_Table.m_aulValues[i++] = std::bit_cast<u32>(s);
    }
    // Hands over the fixture's geometry directly, so the object itself needs no visual for a LOD
    // update.
    ANI_st_ActorAccess Access(GAO_st_GameObject* o)
    {
        return {o, o->m_pstActor, &m_Visual, &m_Geometry, &m_Skeleton, nullptr, m_Bones.data(), 0.0f};
    }
    GAO_st_Visual m_Visual = {};
    GDRV_st_Geometry m_Geometry = {};
    GDRV_st_Skeleton m_Skeleton = {};
    GDRV_st_SharedBoneTable m_Table = {};
    std::vector<GDRV_st_Bone> m_Bones;
};

TEST_F(BoneLod, AtApparentSizeZeroEveryBoneIsLeftOutAndTheCountIsTheBoneCount)
{
    Begin();
    GAO_st_GameObject* o = Actor();  // a point: it has no size
    Sizes({1, 2, 3, 4});
    const ANI_st_ActorAccess access = Access(o);
    ANI_fn_vUpdateBoneLod(&access, o->m_pstActor);
    // A set bit means the bone is left out, so four bones give 0xF. The count falls back to the
    // full 4 rather than 0, although no bone is kept.
    EXPECT_EQ(o->m_pstActor->m_aulBoneLod[0], 0xFu);
    EXPECT_EQ(o->m_pstActor->m_ucLodBoneCount, 4);
}

TEST_F(BoneLod, BonesSmallerThanTheThresholdAreLeftOutAndTheCountEndsAtTheLastKeptBone)
{
    Begin();
    GAO_st_GameObject* o = Actor();
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulBounds);
    o->m_pstBounds->m_stWorldBox = {{-1, -1, -1}, {1, 1, 1}};
    f32 a = 0.0f;
    ASSERT_TRUE(WOR_fn_bObjectApparentSize(o, &a));
    // A bone of size t has size times apparent size equal to 0.0004. The rows use 2t and t/2, well
    // clear of the limit on either side.
    const f32 t = 0.0004f / a;
    struct Case {
        f32 sizes[4];
        u32 set;
        u8 count;
    } cases[] = {
        {{2 * t, t / 2, 2 * t, t / 2}, 0xA, 3},
        {{t / 2, 2 * t, t / 2, t / 2}, 0xD, 2},
        {{2 * t, 2 * t, 2 * t, 2 * t}, 0x0, 4},
    };
    for (const Case& c : cases) {
        Sizes({c.sizes[0], c.sizes[1], c.sizes[2], c.sizes[3]});
        const ANI_st_ActorAccess access = Access(o);
        ANI_fn_vUpdateBoneLod(&access, o->m_pstActor);
        EXPECT_EQ(o->m_pstActor->m_aulBoneLod[0], c.set);
        EXPECT_EQ(o->m_pstActor->m_ucLodBoneCount, c.count);
    }
}

TEST_F(BoneLod, TheFirstUpdateOfASkeletonWithSimulatedBonesMakesItsSecondaryMotionOnce)
{
    Begin();
    GAO_st_GameObject* plain = WithVisual(Actor());
    GAO_st_GameObject* o = WithVisual(Actor());
    World();
    PlaceCamera(0, -5, 0);
    // Copied before the constraints are attached to m_Skeleton below; a later copy would have
    // simulated bones as well and spoil the comparison.
    GDRV_st_Skeleton plainSkeleton = m_Skeleton;
    GDRV_st_Geometry plainGeometry = m_Geometry;
    plainGeometry.m_pstSkeleton = &plainSkeleton;
    plain->m_pstVisual->m_pGeometry = &plainGeometry;
    GDRV_st_ConstraintRecord records[1] = {};
    records[0].m_ucBone = 3;
    records[0].m_ucRelated = GDRV_C_ucNoBone;
    GDRV_st_SkeletonConstraints desc = {};
    desc.m_ucCount = 1;
    desc.m_astRecords = records;
    m_Skeleton.m_pstConstraints = &desc;
    o->m_pstVisual->m_pGeometry = &m_Geometry;
    for (GAO_st_GameObject* x : {plain, o}) {
        PlayOneSecond(x);
        Update(x, 0.1f);
    }
    ANI_st_Actor* a = o->m_pstActor;
    ASSERT_NE(a->m_pSecondaryMotion, nullptr);
    EXPECT_EQ(static_cast<ANI_st_BoneDynamics*>(a->m_pSecondaryMotion)->m_pstObject, o);
    EXPECT_EQ(plain->m_pstActor->m_pSecondaryMotion, nullptr);
    // The same pointer after a second update shows that the motion made by the first one is kept.
    void* first = a->m_pSecondaryMotion;
    Update(o, 0.1f);
    EXPECT_EQ(a->m_pSecondaryMotion, first);
    // The actors go before the visuals' geometry does.
    plain->m_pstVisual->m_pGeometry = nullptr;
    o->m_pstVisual->m_pGeometry = nullptr;
}

// The search runs downwards across 32-bit words. From 127, words 3 and 2 are full and word 1 has
// only bit 0 clear, which is position 32. From 31 the full word 0 leaves nothing, hence -1; a
// clear start bit is its own answer.
TEST(BoneLodBits, TheHighestClearBitAtOrBelowAPosition)
{
    const u32 bits[4] = {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(ANI_fn_lFindHighestClearBit(127, bits), 32);
    EXPECT_EQ(ANI_fn_lFindHighestClearBit(31, bits), -1);
    const u32 none[4] = {};
    EXPECT_EQ(ANI_fn_lFindHighestClearBit(5, none), 5);
}

TEST_F(ActorUpdate, TheWorldsViewQueriesMeasureAgainstTheCamerasInUse)
{
    Begin();
    GAO_st_GameObject* o = Actor();
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulBounds);
    o->m_pstBounds->m_stWorldBox = {{-1, -1, -1}, {1, 1, 1}};
    // Half the diagonal of the two-metre box, about 1.732. The range is measured to the near side
    // of that sphere, 5 - 1.732 = 3.268 m, so a limit of 3.168 m misses it.
    const f32 r = std::sqrt(3.0f);
    EXPECT_TRUE(WOR_fn_bObjectInViewRange(o, 0.1f, 5.0f - r));
    EXPECT_FALSE(WOR_fn_bObjectInViewRange(o, 0.1f, 4.9f - r));
    EXPECT_TRUE(WOR_fn_bObjectInAnyView(o));
    f32 a = 0.0f;
    EXPECT_TRUE(WOR_fn_bObjectApparentSize(o, &a));
    // About 1.732 / (5 x 0.546) = 0.634.
    EXPECT_NEAR(a, r / (5.0f * std::tan(0.5f)), 1e-5f);
    // Behind the camera: in range, out of view.
    PlaceCamera(0, 5, 0);
    EXPECT_TRUE(WOR_fn_bObjectInViewRange(o, 0.1f, 10.0f));
    EXPECT_FALSE(WOR_fn_bObjectInAnyView(o));
    // An inactive object is nowhere; without a viewport in use, nothing is.
    o->m_ucActivityFlags &= u8(~GAO_C_ucActive);
    EXPECT_FALSE(WOR_fn_bObjectInViewRange(o, 0.1f, 100.0f));
    // Made active again, so that the refusals below come from the viewport alone.
    o->m_ucActivityFlags |= GAO_C_ucActive;
    m_Viewport.m_uwFlags = 0;
    EXPECT_FALSE(WOR_fn_bObjectInViewRange(o, 0.1f, 100.0f));
    EXPECT_FALSE(WOR_fn_bObjectApparentSize(o, &a));
    // The variable still held 0.634 from the call above, so zero here means the failing query
    // writes its result too.
    EXPECT_EQ(a, 0.0f);
}

}  // namespace
