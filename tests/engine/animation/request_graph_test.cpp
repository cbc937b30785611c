// The request graph and the node operations: requests as the AI functions
// make them (select the actor, one request, clear the selection), the graph
// evaluated by the actor update between them, and the reference counts of
// the items the nodes hold.
#include "engine/animation/ani_requests.h"

#include "engine/ai/ai_system_conditions.h"
#include "engine/animation/ani_connect.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_pose.h"
#include "engine/world/wor_module_calls.h"
#include "tests/engine/animation/tasks_fixture.h"

#include <memory>

using kova_test::AnimationStepTest;
using kova_test::MemAnimation;
using kova_test::MemSet;

namespace {

// Puts an actor with a small hand-built animation list under test and reads back what requests and
// timed updates leave in its graph. The fixture's Request selects the actor, runs the call and
// clears the selection; Step evaluates the graph and then applies the reference changes that the
// update put off. Tests reach nodes through the handles in the shared request context, and times,
// flags and weights through the actor's graph binding. TearDown detaches the actor before it
// compares reference counts, so a test built on the fixture also checks that references taken were
// given back.
constexpr u16 kFirst = 100;
constexpr u32 kItems = 8;

class RequestGraph : public AnimationStepTest {
protected:
    void SetUp() override
    {
        AnimationStepTest::SetUp();
        Start(1);
        ANI_fn_vSetActorUpdate(nullptr);
        m_Object = Actor();
        World();
        PlaceCamera(0, -5, 0);
        // Items 100 to 106 play one second each; 107 is one frame long.
        for (u32 i = 0; i < kItems; ++i) {
            const bool oneFrame = i == kItems - 1;
            m_Items.push_back(std::make_unique<MemSet>(
                std::vector<MemSet::Entry>{{oneFrame ? m_Still.get() : m_Animation.get(), 1, 255}},
                u16(oneFrame ? 1 : 31)));
            ANI_st_AnimSet* item = m_Items.back()->get();
            // The value is the frame rate. 31 frames span 30 intervals, so at 30 frames a second a
            // normalised time of 1 is also one second, and the tests can read times as seconds.
            ANI_fn_pstSetEntries(item)[0].m_ucValue = 30;
            // Items do not chain by default. Otherwise the byte is an index into the list, as in
            // the later test that gives item 102 the value 2.
            item->m_ucSetByte = ANI_C_ucNoEntry;
        }
        // The list is a header followed directly by its item pointers, so one byte buffer holds
        // both. It must not be resized once the actor points into it.
        m_List.resize(sizeof(ANI_st_AnimList) + kItems * sizeof(ANI_st_AnimSet*));
        auto* list = reinterpret_cast<ANI_st_AnimList*>(m_List.data());
        *list = {};
        list->m_uwRefCount = 1000;  // the test's: never released to nothing
        // Ids count from this value: id 104 is entry 104 - 100 = 4, the same arithmetic that Item
        // uses.
        list->m_uwValue = kFirst;
        list->m_ucItemCount = u8(kItems);
        for (u32 i = 0; i < kItems; ++i)
            ANI_fn_ppstListItems(list)[i] = m_Items[i]->get();
        A()->m_pAnimList = list;
        A()->m_bDelayDt = 0;
    }
    void TearDown() override
    {
        ANI_fn_vDetachActor(A());
        // Every state and cursor let its item go: the counts are the list's.
        for (auto& item : m_Items)
            EXPECT_EQ(item->get()->m_uwRefCount, 1);
        // The list's memory belongs to m_List, so the actor must not still point at it when the
        // base fixture tears down.
        A()->m_pAnimList = nullptr;
        AnimationStepTest::TearDown();
    }
    ANI_st_Actor* A() { return m_Object->m_pstActor; }
    ANI_st_GraphBinding* B() { return &A()->m_stGraphBinding; }
    const ANI_st_RequestContext* C() { return ANI_fn_pstGetRequestContext(); }
    // The id must lie in 100 to 107, because it becomes an index without a check.
    ANI_st_AnimSet* Item(u16 id) { return m_Items[id - kFirst]->get(); }
    // Slots are stored layer after layer, five to a layer, so Slot(1, 0) is index 5. The slot
    // links used further down are indexed alike: 1 is layer 0, slot 1.
    u16 Slot(u32 l, u32 s) { return C()->m_auwSlots[l * 5 + s]; }
    u32 SlotItem(u32 l, u32 s) { return ANI_fn_ulGetNodeAnimation(Slot(l, s), B()); }
    f32 RootLink(u32 l) { return ANI_fn_fGetGraphVariable(B(), C()->m_auwLayerLinks[l]); }
    // States are stored by a node's position in the graph's template, so the node id is looked up
    // first. Pass only nodes of this template. The reference points into the array and lasts while
    // the array stays where it is.
    const ANI_st_ChannelState& State(u16 node)
    {
        const u8 p = ANI_fn_ucFindNodePosition(ANI_fn_pGetTemplate(B()->m_hGraph), node);
        return ENG_fn_pArrayData<ANI_st_ChannelState>(&B()->m_stStates)[p];
    }
    // One request as an AI function makes it.
    template <class F>
    void Request(F f)
    {
        // Calls without an actor argument, such as ANI_fn_pGetPlayingItem, work on this selection,
        // so their answers have to be checked inside f.
        ANI_fn_vSelectActor(A());
        f();
        ANI_fn_vClearRequestActor();
    }
    void Play(u16 id, f32 t = 0.0f)
    {
        Request([&] { ANI_fn_vRequestPlay(ANI_fn_pstGetRequestContext(), id, t); });
    }
    void PlayBlended(u16 id, f32 blend)
    {
        Request([&] { ANI_fn_vRequestPlayBlended(id, 0.0f, blend); });
    }
    // One update of the actor over dt, and the reference changes it deferred.
    void Step(f32 dt)
    {
        A()->m_fPendingDt = dt;
        ANI_fn_vUpdateActor(A(), dt, ANI_fn_pstGetWorkerTable()->m_apstWorkers[0]->m_pstGraphEval, m_Object);
        // Counts are settled only after this call; before it, an item that the update replaced can
        // still carry the node's reference.
        ANI_fn_vTaskEnd();
    }

    GAO_st_GameObject* m_Object = nullptr;
    // Declared ahead of m_Items so that it is destroyed after the set that points at it.
    MemAnimation m_Still{1, {}};
    std::vector<std::unique_ptr<MemSet>> m_Items;
    std::vector<u8> m_List;
};

TEST_F(RequestGraph, ABlendedPlayPushesThePlayingLayerDownAndCrossfadesTheRoot)
{
    Play(100);
    EXPECT_EQ(B()->m_hGraph, C()->m_hGraph);
    EXPECT_EQ(SlotItem(0, 0), 100u);
    EXPECT_EQ(RootLink(0), 1.0f);
    // Item 100 stands at 0.1 s after this step. The five steps of the crossfade add 0.5 s, which
    // gives the 0.6 checked at the end.
    Step(0.1f);
    PlayBlended(101, 0.5f);
    EXPECT_EQ(SlotItem(1, 0), 100u);
    EXPECT_EQ(SlotItem(0, 0), 101u);
    // The request itself shifts no weight: the new layer starts at 0 and the pushed one keeps 1
    // until the graph is stepped.
    EXPECT_EQ(RootLink(0), 0.0f);
    EXPECT_EQ(RootLink(1), 1.0f);
    // A step of 0.1 s in a blend of 0.5 s moves the weights by a fifth, so after the third step
    // they are 0.6 and 0.4.
    for (int k = 1; k <= 5; ++k) {
        Step(0.1f);
        EXPECT_NEAR(RootLink(0), 0.2f * k, 1e-5f) << k;
        EXPECT_NEAR(RootLink(1), 1.0f - 0.2f * k, 1e-5f) << k;
    }
    // Compared exactly, unlike the steps before: the end of the fade has to land on 1 and 0 with
    // no rounding residue.
    EXPECT_EQ(RootLink(0), 1.0f);
    EXPECT_EQ(RootLink(1), 0.0f);
    // The pushed item kept playing from where it was.
    EXPECT_NEAR(ANI_fn_fGetNodeTime(Slot(1, 0), B()), 0.6f, 1e-5f);
}

TEST_F(RequestGraph, FiveBlendedPlaysFillTheLayersAndASixthDropsTheOldestsReference)
{
    // Each play pushes the earlier ones one layer down, so the newest, 104, ends in layer 0 and
    // 100 in layer 4.
    for (u16 id = 100; id < 105; ++id)
        PlayBlended(id, 0.3f);
    for (u32 l = 0; l < 5; ++l) {
        EXPECT_EQ(SlotItem(l, 0), 104u - l) << l;
        // One reference is the list's and one the slot's.
        EXPECT_EQ(Item(u16(104 - l))->m_uwRefCount, 2) << l;
    }
    // The five layers are full, so this push drops item 100 off the last one. Its count is back to
    // 1 without a Step, so the request gives the reference back at once.
    PlayBlended(105, 0.3f);
    EXPECT_EQ(SlotItem(4, 0), 101u);
    EXPECT_EQ(Item(100)->m_uwRefCount, 1);
    EXPECT_EQ(Item(105)->m_uwRefCount, 2);
    // Evaluated, re-played at once, pushed and blended again: the counts
    // balance when the actor lets go (the fixture's end checks them).
    Step(0.2f);
    Play(106);
    Step(0.2f);
    Request([&] { ANI_fn_vRequestPlayBlend2Blended(100, 101, 0.5f, 0.0f, 0.2f); });
    Step(0.2f);
    Request([&] { ANI_fn_vRequestPlayBlend2(ANI_fn_pstGetRequestContext(), 102, 103, 0.5f, 0.25f); });
    Step(0.2f);
}

TEST_F(RequestGraph, AQueuedItemFollowsWhenThePlayingOnePassesItsEnd)
{
    Play(100);
    // The queued item takes the second place in the slot that is already playing; no layer is
    // pushed.
    Request([&] { ANI_fn_vRequestQueue(101, 0.0f); });
    EXPECT_EQ(SlotItem(0, 0), 100u);
    EXPECT_EQ(ANI_fn_ulGetNodeSecondAnimation(Slot(0, 0), B()), 101u);
    Step(0.5f);
    EXPECT_EQ(SlotItem(0, 0), 100u);
    // 0.5 + 0.6 = 1.1 s passes the end of the one-second item by 0.1 s, and that remainder becomes
    // the start time of item 101.
    Step(0.6f);
    EXPECT_EQ(SlotItem(0, 0), 101u);
    EXPECT_NEAR(ANI_fn_fGetNodeTime(Slot(0, 0), B()), 0.1f, 1e-4f);
    EXPECT_EQ(Item(100)->m_uwRefCount, 1);
}

TEST_F(RequestGraph, WithNothingPlayingAQueuedItemPlaysAtOnce)
{
    Request([&] { ANI_fn_vRequestQueue(102, 0.25f); });
    EXPECT_EQ(SlotItem(0, 0), 102u);
    EXPECT_EQ(ANI_fn_fGetNodeTime(Slot(0, 0), B()), 0.25f);
    EXPECT_EQ(RootLink(0), 1.0f);
}

TEST_F(RequestGraph, SeekingMovesLayerZeroToTheFrameExceptOnAnItemOfOneFrame)
{
    // With one frame, dividing by frames - 1 would give 0 / 0. The checks want time 0 on the layer
    // node and on the slot, and a NaN would fail both.
    Play(107, 0.0f);
    Request([&] { ANI_fn_vRequestSeek(0.0f); });
    EXPECT_EQ(State(C()->m_auwLayers[0]).m_fTime, 0.0f);
    EXPECT_EQ(State(Slot(0, 0)).m_fTime, 0.0f);
    Play(100, 0.0f);
    // Frame 15 of 30 intervals is time 15 / 30 = 0.5, and reading the frame back gives 0.5 * 30 =
    // 15.
    Request([&] { ANI_fn_vRequestSeek(15.0f); });
    EXPECT_EQ(State(C()->m_auwLayers[0]).m_fTime, 0.5f);
    EXPECT_EQ(State(Slot(0, 0)).m_fTime, 0.5f);
    EXPECT_EQ(ANI_fn_fGetNodeFrame(Slot(0, 0), B()), 15.0f);
}

TEST_F(RequestGraph, ARequestOnAnInvalidItemClearsTheSlotAndStillCrossfades)
{
    Play(100, 0.5f);
    // No item has id 999. The push still happens, so item 100 moves to layer 1 and fades out
    // against an empty layer 0.
    PlayBlended(999, 0.5f);
    EXPECT_EQ(SlotItem(0, 0), 0xFFFFu);
    EXPECT_EQ(ANI_fn_ulGetNodeSecondAnimation(Slot(0, 0), B()), 0xFFFFu);
    EXPECT_EQ(State(Slot(0, 0)).m_pstAnimation, nullptr);
    EXPECT_EQ(State(Slot(0, 0)).m_fTime, 0.0f);
    EXPECT_EQ(SlotItem(1, 0), 100u);
    const ANI_st_ChannelState& root = State(C()->m_uwRoot);
    EXPECT_EQ(root.m_ucSelectedSlot, 0);
    EXPECT_EQ(root.m_fCrossfadeLeft, 0.5f);
    // Half of the 0.5 s fade has run, so the pushed layer is down to half its weight.
    Step(0.25f);
    EXPECT_NEAR(RootLink(1), 0.5f, 1e-5f);
}

TEST_F(RequestGraph, PlayingSlotsAreCountedFoundAndWeighed)
{
    // The third argument is the weight of the second item: slot link 1 reads 0.25 below.
    Request([&] { ANI_fn_vRequestPlayBlend2(ANI_fn_pstGetRequestContext(), 100, 101, 0.25f, 0.5f); });
    EXPECT_EQ(ANI_fn_lSumActiveNodes(B()), 2);
    EXPECT_EQ(ANI_fn_lFindActiveAnimNode(B(), 0), Slot(0, 0));
    EXPECT_EQ(ANI_fn_lFindActiveAnimNode(B(), 1), Slot(0, 1));
    // Indexes count active slots from 0. With two of them, index 2 finds nothing and answers
    // 0xFFFF.
    EXPECT_EQ(ANI_fn_lFindActiveAnimNode(B(), 2), 0xFFFFu);
    EXPECT_EQ(ANI_fn_bItemPlaying(B(), Item(101)), 1);
    EXPECT_EQ(ANI_fn_bItemPlaying(B(), Item(102)), 0);
    // The answer is 1 for the layer just started and 0 for layer 3, which no request has filled.
    EXPECT_EQ(ANI_fn_bNodeFinished(B(), C()->m_auwLayers[0]), 1);
    EXPECT_EQ(ANI_fn_bNodeFinished(B(), C()->m_auwLayers[3]), 0);
    EXPECT_EQ(ANI_fn_bQueryGraph(B(), 0), 1);
    EXPECT_EQ(ANI_fn_fGetGraphVariable(B(), C()->m_auwSlotLinks[1]), 0.25f);
    Request([&] {
        ANI_fn_vSetPlayingSlotWeight(1, 0.75f);
        EXPECT_EQ(ANI_fn_pGetPlayingItem(), Item(100));
        EXPECT_EQ(ANI_fn_pGetPlayingAnimation(), ANI_fn_pstSetEntries(Item(100)));
        // Slot 1 is in entry 0 of its set. There is no third active slot, so index 2 gives 255.
        EXPECT_EQ(ANI_fn_ucGetSlotAnimInfo(1), 0);
        EXPECT_EQ(ANI_fn_ucGetSlotAnimInfo(2), 255);
    });
    EXPECT_EQ(ANI_fn_fGetGraphVariable(B(), C()->m_auwSlotLinks[1]), 0.75f);
    // The first slot of a pushed layer is weighed through the root's link.
    // A push stops layer 0's slots without emptying them, and the new
    // request wakes them: slot [0][1] still plays 101, at weight 0, and
    // comes second.
    PlayBlended(102, 0.5f);
    EXPECT_EQ(ANI_fn_lFindActiveAnimNode(B(), 1), Slot(0, 1));
    EXPECT_EQ(ANI_fn_fGetGraphVariable(B(), C()->m_auwSlotLinks[1]), 0.0f);
    // The active slots are now [0][0], [0][1] and [1][0], so index 2 is item 100 in the pushed
    // layer. Its weight therefore lands on root link 1 and not on a slot link.
    Request([&] { ANI_fn_vSetPlayingSlotWeight(2, 0.4f); });
    EXPECT_EQ(RootLink(1), 0.4f);
}

// Condition waits reach the graph query and the actor's time through the
// calls the module connects; the query leaves the request context as a
// request does.
TEST_F(RequestGraph, TheConnectedConditionCallsAskTheActorsGraph)
{
    // The module's connection is global: what it replaces comes back.
    struct Restore {
        // Both copies are taken before ANI_fn_vConnect replaces the calls. Keeping them in a local
        // object means they are put back even when one of the ASSERT lines leaves the test early.
        WOR_st_AnimationCalls m_stWorld = WOR_g_stAnimationCalls;
        GAO_st_LoadCalls m_stLoad = GAO_fn_stLoadCalls();
        ~Restore()
        {
            AI_fn_vSetConditionCalls(nullptr);
            WOR_fn_vSetAnimationCalls(&m_stWorld);
            GAO_fn_vSetLoadCalls(&m_stLoad);
            GAO_fn_vSetBoneRequestQueue(nullptr);
        }
    } stRestore;
    ANI_fn_vConnect();
    const AI_st_ConditionCalls& c = AI_fn_stConditionCalls();
    ASSERT_NE(c.m_pfnAnimationQuery, nullptr);
    ASSERT_NE(c.m_pfnAnimationTime, nullptr);
    Play(100);
    EXPECT_TRUE(c.m_pfnAnimationQuery(m_Object));
    EXPECT_EQ(C()->m_pstActor, nullptr);
    EXPECT_EQ(C()->m_pstBinding, nullptr);
    Request([&] { ANI_fn_vResetRequestLayers(ANI_fn_pstGetRequestContext()); });
    EXPECT_FALSE(c.m_pfnAnimationQuery(m_Object));
    // The time call answers this field of the actor, whatever the graph holds; the layers have
    // just been reset.
    A()->m_fReserved = 0.25f;
    EXPECT_EQ(c.m_pfnAnimationTime(m_Object), 0.25f);
}

// ---------------------------------------------------------------- node operations

TEST_F(RequestGraph, PlayingANodeWithTimeMinusOneKeepsItsTimeAndRaisesNoEvent)
{
    Play(100, 0.3f);
    ANI_st_ChannelState& s = const_cast<ANI_st_ChannelState&>(State(Slot(0, 0)));
    // Play raised its own events, so they are cleared to let the later check see only what the
    // next call raises.
    s.m_ucEventFlags = 0;
    const s32 flags = ANI_fn_lPlayNodeItem(Slot(0, 0), 101, -1.0f, A(), B());
    EXPECT_EQ(flags, s.m_ucStateFlags);
    EXPECT_TRUE(flags & ANI_C_ucChannelActive);
    EXPECT_EQ(s.m_fTime, 0.3f);
    EXPECT_EQ(s.m_ucEventFlags & ANI_C_ucEventTimeSet, 0);
    // A start time past the end is clamped: 1.5 becomes 1.0.
    EXPECT_EQ(ANI_fn_lPlayNodeItem(Slot(0, 0), 101, 1.5f, A(), B()), s.m_ucStateFlags);
    EXPECT_EQ(s.m_fTime, 1.0f);
    EXPECT_TRUE(s.m_ucEventFlags & ANI_C_ucEventTimeSet);
    // An item that chains to itself plays chained.
    Item(102)->m_ucSetByte = 2;
    // Item 102 is entry 2 of the list, so the set byte 2 names the item itself.
    EXPECT_TRUE(ANI_fn_lPlayNodeItem(Slot(0, 0), 102, 0.0f, A(), B()) & ANI_C_ucChannelChained);
    Item(102)->m_ucSetByte = ANI_C_ucNoEntry;
    // An id outside the list answers -1 and also empties the node.
    EXPECT_EQ(ANI_fn_lPlayNodeItem(Slot(0, 0), 998, 0.0f, A(), B()), -1);
    EXPECT_EQ(s.m_pstAnimation, nullptr);
}

TEST_F(RequestGraph, OrientationsTimeScalesAndPausedItems)
{
    Play(100);
    const u16 slot = Slot(0, 0);
    // 0.6 squared plus 0.8 squared is 1, so this is a unit quaternion, a turn about z. Setting the
    // identity lowers the offset flag again.
    const MTH_st_Quaternion turn{0, 0, 0.6f, 0.8f}, identity{0, 0, 0, 1};
    ANI_fn_vSetNodeOrientation(&turn, B(), slot);
    EXPECT_EQ(State(slot).m_ucOffsetFlag, 1);
    EXPECT_EQ(State(slot).m_afOrientationOffset[2], 0.6f);
    ANI_fn_vSetNodeOrientation(&identity, B(), slot);
    EXPECT_EQ(State(slot).m_ucOffsetFlag, 0);
    ANI_fn_vSetNodeTimeScale(slot, B(), 2.0f);
    EXPECT_EQ(ANI_fn_fGetNodeTimeScale(slot, B()), 2.0f);
    for (u16 node : {C()->m_auwLayers[0], C()->m_uwRoot})
        EXPECT_EQ(ANI_fn_fGetNodeTimeScale(node, B()), 1.0f);
    ANI_fn_vSetNodeItemPaused(slot, 101, 0.4f, B(), A());
    EXPECT_EQ(SlotItem(0, 0), 101u);
    EXPECT_EQ(State(slot).m_fTime, 0.4f);
    // Both times are equal, so the jump to 0.4 does not look like time that was played through.
    EXPECT_EQ(State(slot).m_fPreviousTime, 0.4f);
    EXPECT_FALSE(State(slot).m_ucStateFlags & ANI_C_ucChannelActive);
    ANI_fn_vStartNodeAt(slot, B(), 0.7f);
    EXPECT_TRUE(State(slot).m_ucStateFlags & ANI_C_ucChannelActive);
    EXPECT_EQ(State(slot).m_fTime, 0.7f);
    ANI_fn_vPauseNodeAt(C()->m_auwLayers[0], B(), 2.0f);
    EXPECT_EQ(State(C()->m_auwLayers[0]).m_fTime, 1.0f);
    EXPECT_FALSE(State(C()->m_auwLayers[0]).m_ucStateFlags & ANI_C_ucChannelActive);
}

TEST_F(RequestGraph, OperationsOnANodeOutsideTheTemplateDoNothingAndAnswerNone)
{
    Play(100, 0.5f);
    // These nodes exist but are not part of the template that the actor's graph uses, so they have
    // no state of their own.
    const u16 stranger = u16(ANI_fn_lCreateNode(ANI_C_ucNodeAnimation, 0));
    const u16 strangerLink = u16(ANI_fn_lCreateLink(stranger, u16(ANI_fn_lCreateNode(ANI_C_ucNodeLayer, 0)), 255, 0xFFFF));
    // The raw bytes of all the states are compared, so a write into some other node's state would
    // show as well.
    const std::vector<u8> before(static_cast<u8*>(B()->m_stStates.m_pData),
                                 static_cast<u8*>(B()->m_stStates.m_pData) +
                                     B()->m_stStates.m_ulCount * sizeof(ANI_st_ChannelState));
    EXPECT_EQ(ANI_fn_lPlayNodeItem(stranger, 101, 0.0f, A(), B()), -1);
    ANI_fn_vQueueNodeItem(stranger, B(), A(), 101);
    ANI_fn_vSetNodeTimeEvent(B(), stranger, 0.5f, 1);
    ANI_fn_vStartNodeAt(stranger, B(), 0.5f);
    ANI_fn_vCopyNodeState(stranger, B(), Slot(0, 0));
    EXPECT_EQ(ANI_fn_ulGetNodeAnimation(stranger, B()), 0xFFFFu);
    EXPECT_EQ(ANI_fn_fGetNodeTime(stranger, B()), 0.0f);
    EXPECT_EQ(ANI_fn_fGetNodeFrame(stranger, B()), 0.0f);
    EXPECT_EQ(ANI_fn_lSelectRootChild(stranger, B(), strangerLink, 0.1f), 255);
    EXPECT_EQ(ANI_fn_lSetLinkWeight(strangerLink, B(), 0.5f), 0);
    EXPECT_EQ(ANI_fn_fGetGraphVariable(B(), strangerLink), 0.0f);
    const std::vector<u8> after(static_cast<u8*>(B()->m_stStates.m_pData),
                                static_cast<u8*>(B()->m_stStates.m_pData) +
                                    B()->m_stStates.m_ulCount * sizeof(ANI_st_ChannelState));
    EXPECT_EQ(before, after);
    EXPECT_EQ(Item(101)->m_uwRefCount, 1);
}

TEST_F(RequestGraph, AGraphParameterMapsItsValueOntoEachTarget)
{
    Play(100);
    ENG_st_Array& params = B()->m_stParams;
    ASSERT_TRUE(ENG_fn_bArrayResize(&params, sizeof(ANI_st_GraphParam), 1));
    params.m_ulCount = 1;
    ANI_st_GraphParam& p = ENG_fn_pArrayData<ANI_st_GraphParam>(&params)[0];
    // Cleared before its target array is resized, so the resize starts from an empty array.
    p = {};
    ASSERT_TRUE(ENG_fn_bArrayResize(&p.m_stTargets, sizeof(ANI_st_ParamTarget), 3));
    p.m_stTargets.m_ulCount = 3;
    p.m_ucTargetCount = 3;
    ANI_st_ParamTarget* t = ENG_fn_pArrayData<ANI_st_ParamTarget>(&p.m_stTargets);
    // A target names a link or node, what to set on it (1 a link weight, 2 a time scale) and a
    // mapping. At 0.25, mapping 8 gives 1 - 0.25 = 0.75, 16 gives -0.25 and 3 gives 0.
    t[0] = {C()->m_auwSlotLinks[1], 1, 8};
    t[1] = {Slot(0, 0), 2, 16};
    t[2] = {C()->m_auwSlotLinks[2], 1, 3};
    // Starts at 0.9 so that the 0 expected afterwards proves the target was written.
    ANI_fn_lSetLinkWeight(C()->m_auwSlotLinks[2], B(), 0.9f);
    ANI_fn_vSetGraphParam(0, 0.25f, B());
    EXPECT_EQ(ANI_fn_fGetGraphVariable(B(), C()->m_auwSlotLinks[1]), 0.75f);
    EXPECT_EQ(ANI_fn_fGetNodeTimeScale(Slot(0, 0), B()), -0.25f);
    EXPECT_EQ(ANI_fn_fGetGraphVariable(B(), C()->m_auwSlotLinks[2]), 0.0f);
    EXPECT_EQ(p.m_fLastValue, 0.25f);
    ANI_fn_vSetGraphParam(1, 0.5f, B());  // no such parameter
    EXPECT_EQ(p.m_fLastValue, 0.25f);
}

TEST(RequestSegments, TheSegmentPlayingAtATime)
{
    MemAnimation eleven(11, {}), six(6, {});
    // 2 x 10 frames, then 5, then an entry that lasts: 30 frames in all.
    MemSet item({{eleven.get(), 2, 1}, {six.get(), 1, 2}, {six.get(), 0, 255}}, 31);
    struct Case {
        f32 time;
        u8 segment;
    };
    // Time is scaled by 30 frames: 0.5 is frame 15, inside the first 20; 0.8 is frame 24, between
    // 20 and 25; 1.0 is past 25, in the lasting entry. A negative time counts as the start.
    for (const Case c : {Case{0.0f, 0}, Case{0.5f, 0}, Case{0.8f, 1}, Case{1.0f, 2}, Case{-3.0f, 0}})
        EXPECT_EQ(ANI_fn_ucSegmentAt(item.get(), c.time), c.segment) << c.time;
    // The single entry ends at frame 10 and nothing follows it, so at frame 30 no segment is
    // playing and the answer is 255.
    MemSet ends({{eleven.get(), 1, 255}}, 31);
    EXPECT_EQ(ANI_fn_ucSegmentAt(ends.get(), 1.0f), 255);
    EXPECT_EQ(ANI_fn_ucSegmentAt(nullptr, 0.5f), 255);
}

}  // namespace
