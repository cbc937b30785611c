// The animation step: collecting the actors, splitting them between the
// workers, and the deferred reference changes.
#include "tests/engine/animation/tasks_fixture.h"

using kova_test::AnimationStepTest;

namespace {

class AnimationStep : public AnimationStepTest {};

TEST_F(AnimationStep, OneOrTwoProcessorsUpdateEverythingOnTheFirstWorker)
{
    for (u32 processors : {1u, 2u}) {
        SCOPED_TRACE(processors);
        Start(processors);
        if (m_Objects.empty())
            Actors(3);
        World();
        EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_lWorkerCount, 1);
        EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_apstWorkers[1], nullptr);
        Frame();
        EXPECT_EQ(Indexes(0), (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(Updated()[1].empty());
        ANI_fn_vSetActorUpdate(nullptr);
        ANI_fn_vCloseModule();
    }
}

TEST_F(AnimationStep, FourProcessorsSplitTheListInTwoHalves)
{
    Start(4);
    Actors(3);
    World();
    EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_lWorkerCount, 2);
    Frame();
    EXPECT_EQ(Indexes(0), (std::vector<int>{0}));
    EXPECT_EQ(Indexes(1), (std::vector<int>{1, 2}));
    const ANI_st_WorkerRecord* w = ANI_fn_pstGetWorkerTable()->m_apstWorkers[1];
    EXPECT_EQ(w->m_lSliceCount, 0);
    EXPECT_FLOAT_EQ(w->m_fDt, 0.02f);
    EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_lCollected, 0);
    EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_ucFrameCounter, 1);
}

TEST_F(AnimationStep, NothingCollectedLeavesBothMainsIdle)
{
    Start(8);
    World();
    ANI_fn_vTaskBegin(m_World.get(), 0.02f);
    EXPECT_TRUE(ANI_fn_bIsStepRunning());
    ANI_fn_vTaskMain(0, 0.02f);
    ANI_fn_vTaskMain(1, 0.02f);
    EXPECT_TRUE(Updated()[0].empty() && Updated()[1].empty());
    ANI_fn_vTaskEnd();
    EXPECT_FALSE(ANI_fn_bIsStepRunning());
    // A frame without a world collects nothing either.
    ANI_fn_vTaskBegin(nullptr, 0.02f);
    ANI_fn_vTaskEnd();
    EXPECT_EQ(ANI_fn_pstGetWorkerTable()->m_ucFrameCounter, 2);
}

TEST_F(AnimationStep, TheListHoldsAtMost336Actors)
{
    Start(4);
    Actors(337);
    World();
    ANI_fn_vTaskBegin(m_World.get(), 0.02f);
    const ANI_st_WorkerTable* t = ANI_fn_pstGetWorkerTable();
    EXPECT_EQ(t->m_lCollected, 336);
    EXPECT_EQ(t->m_apstCollected[335], m_Objects[335]);
    ANI_fn_vTaskMain(0, 0.02f);
    ANI_fn_vTaskMain(1, 0.02f);
    ANI_fn_vTaskEnd();
    EXPECT_EQ(Updated()[0].size(), 168u);
    EXPECT_EQ(Updated()[1].size(), 168u);
    EXPECT_EQ(Updated()[1].back(), m_Objects[335]);
}

TEST_F(AnimationStep, AGroupIsCollectedWholeOrNotAtAll)
{
    // k singles, then a leader with five members: the group needs k + 6 < 336.
    for (u32 k : {329u, 330u}) {
        SCOPED_TRACE(k);
        Start(4);
        m_Objects.clear();
        Actors(k);
        GAO_st_GameObject* leader = Actor();
        const std::vector<GAO_st_GameObject*> members = Actors(5);
        Group(leader, members);
        World();
        ANI_fn_vTaskBegin(m_World.get(), 0.02f);
        const ANI_st_WorkerTable* t = ANI_fn_pstGetWorkerTable();
        if (k == 329) {
            ASSERT_EQ(t->m_lCollected, 335);
            EXPECT_EQ(t->m_apstCollected[329], leader);
            EXPECT_EQ(t->m_apstCollected[334], members[4]);
        } else {
            EXPECT_EQ(t->m_lCollected, 330);
        }
        ANI_fn_vTaskEnd();
        TearDown();
        SetUp();
    }
}

TEST_F(AnimationStep, AnActorMetAfterItsGroupWasCollectedIsNotAddedAgain)
{
    Start(4);
    GAO_st_GameObject* member = Actor();
    GAO_st_GameObject* leader = Actor();
    GAO_st_GameObject* single = Actor();
    Group(leader, {member});
    leader->m_pstActor->m_uwFlags |= ANI_C_uwActorFullEvaluation;
    World();
    ANI_fn_vTaskBegin(m_World.get(), 0.02f);
    const ANI_st_WorkerTable* t = ANI_fn_pstGetWorkerTable();
    ASSERT_EQ(t->m_lCollected, 3);
    EXPECT_EQ(t->m_apstCollected[0], leader);
    EXPECT_EQ(t->m_apstCollected[1], member);
    EXPECT_EQ(t->m_apstCollected[2], single);
    EXPECT_TRUE(leader->m_pstActor->m_uwFlags & ANI_C_uwActorCollected);
    EXPECT_FALSE(leader->m_pstActor->m_uwFlags & ANI_C_uwActorFullEvaluation);
    EXPECT_FALSE(leader->m_pstActor->m_ucStateBits & ANI_C_ucActorPoseFinalised);
    ANI_fn_vTaskMain(0, 0.02f);
    ANI_fn_vTaskMain(1, 0.02f);
    ANI_fn_vTaskEnd();
    // The update clears the collected flag for the next frame.
    EXPECT_FALSE(leader->m_pstActor->m_uwFlags & ANI_C_uwActorCollected);
}

TEST_F(AnimationStep, EmptyGroupsArePurgedAtTheFrameStart)
{
    Start(2);
    GAO_st_GameObject* leader = Actor();
    Group(leader, {});
    World();
    ASSERT_EQ(ANI_fn_pstGetActorGroups()->m_ulCount, 1u);
    Frame();
    EXPECT_EQ(ANI_fn_pstGetActorGroups()->m_ulCount, 0u);
    EXPECT_EQ(leader->m_pstActor->m_pGroup, nullptr);
    EXPECT_FALSE(leader->m_pstActor->m_uwFlags & ANI_C_uwActorGroupLeader);
}

TEST_F(AnimationStep, EligibilityOfAnActor)
{
    Start(2);
    struct Case {
        const char* name;
        u8 activity, mode, filter, stateBits;
        u16 stateFlags, actorFlags;
        bool eligible, slotsCleared;
    } cases[] = {
        {"placed and active", GAO_C_ucActive, 0, 0, 0, GAO_C_uwState0001, 0, true, false},
        {"not placed", 0, 0, 0, 0, GAO_C_uwState0001, 0, false, false},
        {"held by a ragdoll", GAO_C_ucActive, 0, 0, ANI_C_ucActorHeld, GAO_C_uwState0001, 0, false, false},
        {"filtered out", GAO_C_ucActive, 0, 1, 0, GAO_C_uwState0001, 0, false, true},
        {"animated under the filter", GAO_C_ucActive, 0x01, 1, 0, GAO_C_uwState0001, 0, true, false},
        {"inactive and not visible", GAO_C_ucActive, 0x40, 0, 0, 0, 0, false, true},
        {"inactive but visible", GAO_C_ucActive | GAO_C_ucVisible, 0x40, 0, 0, 0, 0, true, false},
        {"inactive with 0x2000", GAO_C_ucActive, 0, 0, 0, GAO_C_uwState2000, 0, false, true},
        {"active with 0x2000", GAO_C_ucActive, 0, 0, 0, GAO_C_uwState0001 | GAO_C_uwState2000, 0, true, false},
        {"excluded", GAO_C_ucActive, 0, 0, 0, GAO_C_uwState0001, ANI_C_uwActorExcluded, false, true},
    };
    GAO_st_GameObject* o = Actor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        o->m_ucActivityFlags = c.activity;
        o->m_ucModeFlags = c.mode;
        o->m_uwStateFlags = c.stateFlags;
        ANI_st_Actor* a = o->m_pstActor;
        a->m_ucStateBits = u8(c.stateBits | ANI_C_ucActorPoseFinalised);
        a->m_uwFlags = u16(c.actorFlags | ANI_C_uwActorFullEvaluation);
        a->m_uwRequestHead = a->m_uwRequestTail = 7;
        EXPECT_EQ(ANI_fn_bIsActorEligible(o, c.filter), c.eligible);
        EXPECT_EQ(a->m_uwRequestHead, c.slotsCleared ? 0xFFFF : 7);
        EXPECT_EQ(a->m_uwRequestTail, c.slotsCleared ? 0xFFFF : 7);
        // Step 1 changes nothing; afterwards bit 2 mirrors flag 0x40 when eligible.
        const bool untouched = !(c.activity & GAO_C_ucActive) || (c.stateBits & ANI_C_ucActorHeld);
        EXPECT_EQ((a->m_ucStateBits & ANI_C_ucActorPoseFinalised) != 0, untouched || c.eligible);
    }
}

TEST_F(AnimationStep, TheWorldFilterKeepsOnlyMarkedObjects)
{
    Start(2);
    Actors(2);
    m_Objects[1]->m_ucModeFlags |= 0x01;
    World()->m_ucAnimationFilter = 1;
    Frame();
    EXPECT_EQ(Indexes(0), (std::vector<int>{1}));
}

TEST_F(AnimationStep, ActorsWithNothingToPlayAreNotDue)
{
    Start(2);
    GAO_st_GameObject* idle = Actor();
    idle->m_pstActor->m_pBank = nullptr;
    idle->m_pstActor->m_uwFlags = ANI_C_uwActorFullEvaluation;
    Actor();
    World();
    Frame(0.5f);
    EXPECT_EQ(Indexes(0), (std::vector<int>{1}));
    EXPECT_FALSE(idle->m_pstActor->m_uwFlags & ANI_C_uwActorFullEvaluation);
    // The due test still counts the time it did not consume.
    EXPECT_FLOAT_EQ(idle->m_pstActor->m_fPendingDt, 0.5f);
}

// ---- deferred reference changes

// Per object, the set its actor takes during the step.
std::vector<std::pair<GAO_st_GameObject*, ANI_st_AnimSet*>> g_Plan;
ANI_st_AnimSet** SlotOf(GAO_st_GameObject* o)
{
    return reinterpret_cast<ANI_st_AnimSet**>(&o->m_pstActor->m_pAnimList);
}
void SwapSets(ANI_st_Actor*, f32, ANI_st_GraphEval*, GAO_st_GameObject* o)
{
    for (auto& [object, set] : g_Plan)
        if (object == o)
            ANI_fn_vSetSlotAnimList(SlotOf(o), set);
}

TEST_F(AnimationStep, EveryAddReferenceIsAppliedBeforeAnyRelease)
{
    Start(4);
    GAO_st_GameObject* a = Actor();
    GAO_st_GameObject* b = Actor();
    World();
    ANI_st_AnimSet* shared = ANI_fn_pCreateAnimSet(0);
    ANI_st_AnimSet* other = ANI_fn_pCreateAnimSet(0);
    // a holds the shared set and lets it go on worker 0; b takes it on worker 1.
    ANI_fn_vSetSlotAnimList(SlotOf(a), shared);
    ANI_fn_vSetSlotAnimList(SlotOf(b), other);
    EXPECT_EQ(shared->m_uwRefCount, 1);
    g_Plan = {{a, nullptr}, {b, shared}};
    ANI_fn_vSetActorUpdate(&SwapSets);

    ANI_fn_vTaskBegin(m_World.get(), 0.02f);
    ANI_fn_vTaskMain(0, 0.02f);
    ANI_fn_vTaskMain(1, 0.02f);
    // During the step no count changes.
    EXPECT_EQ(shared->m_uwRefCount, 1);
    EXPECT_EQ(other->m_uwRefCount, 1);
    const ANI_st_WorkerTable* t = ANI_fn_pstGetWorkerTable();
    EXPECT_EQ(t->m_apstWorkers[0]->m_pstContext->m_stReleases.m_ulCount, 1u);
    EXPECT_EQ(t->m_apstWorkers[1]->m_pstContext->m_stAddRefs.m_ulCount, 1u);
    ANI_fn_vTaskEnd();
    // The worker-0 release came after worker 1's add: the set lives on in b.
    EXPECT_EQ(*SlotOf(a), nullptr);
    EXPECT_EQ(*SlotOf(b), shared);
    EXPECT_EQ(shared->m_uwRefCount, 1);
    EXPECT_EQ(t->m_apstWorkers[0]->m_pstContext->m_stReleases.m_ulCount, 0u);
    EXPECT_EQ(t->m_apstWorkers[1]->m_pstContext->m_stAddRefs.m_ulCount, 0u);

    // Outside the step the swap counts at once.
    ANI_fn_vSetSlotAnimList(SlotOf(b), nullptr);
    g_Plan.clear();
}

// Per object, the sets its actor moves to in turn during the step.
std::vector<std::pair<GAO_st_GameObject*, std::vector<ANI_st_AnimSet*>>> g_Moves;
void MoveSets(ANI_st_Actor*, f32, ANI_st_GraphEval*, GAO_st_GameObject* o)
{
    for (auto& [object, sets] : g_Moves)
        if (object == o)
            for (ANI_st_AnimSet* set : sets)
                ANI_fn_vSetSlotAnimList(SlotOf(o), set);
}

// A set whose count is full refuses the holder a slot took during the step:
// a slot left on it goes without a set, one that moved on from it gives back
// no holder for it, and every other count is where its holders put it.
TEST_F(AnimationStep, ASlotNeverPointsAtASetWhoseCountRefusedIt)
{
    Start(4);
    GAO_st_GameObject* a = Actor();  // ends on the full set
    GAO_st_GameObject* b = Actor();  // moves on from it to another
    World();
    ANI_st_AnimSet* ownA = ANI_fn_pCreateAnimSet(0);
    ANI_st_AnimSet* ownB = ANI_fn_pCreateAnimSet(0);
    ANI_st_AnimSet* full = ANI_fn_pCreateAnimSet(0);
    ANI_st_AnimSet* other = ANI_fn_pCreateAnimSet(0);
    ANI_fn_vSetSlotAnimList(SlotOf(a), ownA);
    ANI_fn_vSetSlotAnimList(SlotOf(b), ownB);
    ++ownA->m_uwRefCount;  // the test's own holders
    ++ownB->m_uwRefCount;
    other->m_uwRefCount = 1;
    full->m_uwRefCount = 0xFFFF;
    g_Moves = {{a, {full}}, {b, {full, other}}};
    ANI_fn_vSetActorUpdate(&MoveSets);

    ANI_fn_vTaskBegin(m_World.get(), 0.02f);
    ANI_fn_vTaskMain(0, 0.02f);
    ANI_fn_vTaskMain(1, 0.02f);
    ANI_fn_vTaskEnd();
    EXPECT_EQ(*SlotOf(a), nullptr);
    EXPECT_EQ(*SlotOf(b), other);
    EXPECT_EQ(full->m_uwRefCount, 0xFFFF);
    EXPECT_EQ(other->m_uwRefCount, 2);
    EXPECT_EQ(ownA->m_uwRefCount, 1);
    EXPECT_EQ(ownB->m_uwRefCount, 1);

    ANI_fn_vSetActorUpdate(nullptr);
    g_Moves.clear();
    ANI_fn_vSetSlotAnimList(SlotOf(b), nullptr);
    full->m_uwRefCount = 1;
    for (ANI_st_AnimSet* set : {ownA, ownB, full, other})
        ANI_fn_vReleaseAnimSet(set);  // the last holder frees it
}

}  // namespace

namespace {

TEST_F(AnimationStep, TheSlicesEndAtGroupBoundariesSoAGroupStaysWithOneWorker)
{
    // Three singles, a leader with three followers, two singles: the
    // halfway point (4 of 9) falls inside the group.
    Start(4);
    Actors(3);
    GAO_st_GameObject* leader = Actor();
    const std::vector<GAO_st_GameObject*> followers = Actors(3);
    Group(leader, followers);
    Actors(2);
    World();
    Frame();
    EXPECT_EQ(Indexes(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Indexes(1), (std::vector<int>{7, 8}));
    // A group that begins exactly at the halfway point goes to the second.
    TearDown();
    SetUp();
    m_Objects.clear();
    Start(4);
    Actors(4);
    leader = Actor();
    Group(leader, Actors(3));
    World();
    Frame();
    EXPECT_EQ(Indexes(0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Indexes(1), (std::vector<int>{4, 5, 6, 7}));
}

}  // namespace
