// Graph evaluation: link weights by the parent's kind, weights and masks
// propagated from the root, the node-time step, the overlay list and the
// phase step.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_graph_eval.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_overlay.h"
#include "engine/animation/ani_play_state.h"
#include "engine/animation/ani_pose.h"
#include "engine/animation/ani_sequence_requests.h"
#include "engine/animation/ani_tasks.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_key_types.h"
#include "engine/world/seq_types.h"
#include "engine/world/wor_module_calls.h"
#include "tests/engine/animation/mem_animation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>

namespace kova_test {
namespace {

// The tests build a small graph from nodes and links, bind it, set the stored weights and states
// by hand, then evaluate a step and compare the results. The binding keeps what lasts from frame
// to frame, such as link weights, node times and the overlay list, while the record holds what one
// evaluation worked out. Nodes and links are made first and then bound, because the lookup helpers
// find their positions through the bound graph's template. The timeline tests further down reach
// the same evaluation through a sequence key and the actor's own binding.
class GraphEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        ANI_fn_vInitModule();
        m_Context = std::make_unique<ANI_st_EvalContext>();
        m_Record = std::make_unique<ANI_st_GraphEval>();
        ANI_fn_pInitGraphEval(m_Record.get());
        m_Record->m_pstContext = m_Context.get();
        m_Actor.m_ucLodBoneCount = ANI_C_ucLodAllBones;
        // 255 leaves the actor without a phase source, so a step keeps the track a test has set
        // up.
        m_Actor.m_ulPhaseSource = 255;
        m_Object.m_ulIdentityFlags = GAO_C_ulActor;
        m_Object.m_pstActor = &m_Actor;
        m_Context->m_apPointers[ANI_C_ulContextObject] = &m_Object;
        m_Context->m_apPointers[ANI_C_ulContextActor] = &m_Actor;
        // Both bindings start zeroed, so the handle is set to the no-graph value explicitly; Bind
        // tells success from failure by that same value.
        m_Binding.m_hGraph = ANI_C_hNoGraph;
        m_Actor.m_stGraphBinding.m_hGraph = ANI_C_hNoGraph;
    }
    void TearDown() override
    {
        // The binding, the phase track and the deferred moves are released while the module is
        // still open, and the module is closed last.
        ANI_fn_vFreeBinding(&m_Binding);
        ANI_fn_vFreePhase(&m_Actor.m_stPhaseTrack);
        ANI_fn_vFreeDeferredMoves(m_Context.get());
        ANI_fn_vCloseModule();
    }
    static u16 Node(u8 kind) { return u16(ANI_fn_lCreateNode(kind, 0)); }
    static u16 Link(u16 child, u16 parent, u8 mask = ANI_C_ucNoMask)
    {
        return u16(ANI_fn_lCreateLink(child, parent, mask, 0xFFFF));
    }
    const ANI_st_GraphTemplate* Bind(u16 root)
    {
        EXPECT_NE(ANI_fn_lBindGraph(&m_Binding, root, 0xFFFF), ANI_C_hNoGraph);
        return ANI_fn_pGetTemplate(m_Binding.m_hGraph);
    }
    // States are stored by the node's position in the template, not by its id, so the id has to be
    // looked up first. The reference points into the binding's array and is good only while that
    // array stays in place.
    ANI_st_ChannelState& State(u16 node)
    {
        const u8 p = ANI_fn_ucFindNodePosition(ANI_fn_pGetTemplate(m_Binding.m_hGraph), node);
        return ENG_fn_pArrayData<ANI_st_ChannelState>(&m_Binding.m_stStates)[p];
    }
    // The stored weight of a link, which a test sets and a crossfade moves on. Evaluated gives the
    // weight the last evaluation made from it, and the two can differ, as they do under a layer.
    f32& BindingWeight(u16 link)
    {
        const u8 p = ANI_fn_ucFindLinkPosition(ANI_fn_pGetTemplate(m_Binding.m_hGraph), link);
        return ENG_fn_pArrayData<f32>(&m_Binding.m_stWeights)[p];
    }
    f32 Evaluated(u16 link)
    {
        return m_Record->m_afLinkWeights[ANI_fn_ucFindLinkPosition(ANI_fn_pGetTemplate(m_Binding.m_hGraph), link)];
    }
    const ANI_st_NodeSlot& Slot(u16 node)
    {
        return m_Record->m_astSlots[ANI_fn_ucFindNodePosition(ANI_fn_pGetTemplate(m_Binding.m_hGraph), node)];
    }
    void Evaluate(f32 dt) { ANI_fn_vEvaluateGraph(m_Record.get(), &m_Binding, dt); }

    std::unique_ptr<ANI_st_EvalContext> m_Context;
    std::unique_ptr<ANI_st_GraphEval> m_Record;
    ANI_st_Actor m_Actor = {};
    GAO_st_GameObject m_Object = {};
    ANI_st_GraphBinding m_Binding = {};
};

TEST_F(GraphEval, ARootCrossfadeWithoutBlendTimeSwitchesAtOnce)
{
    const u16 root = Node(ANI_C_ucNodeRoot);
    u16 links[3];
    for (u16& l : links)
        l = Link(Node(ANI_C_ucNodeAnimation), root);
    Bind(root);
    BindingWeight(links[0]) = 1.0f;
    // Slots follow the order in which the links were made, so slot 1 is links[1].
    State(root).m_ucSelectedSlot = 1;
    // With no time left there is nothing to divide the step by, so the selected link takes the
    // full weight in this evaluation and the others drop to 0.
    State(root).m_fCrossfadeLeft = 0.0f;
    Evaluate(0.1f);
    EXPECT_EQ(BindingWeight(links[0]), 0.0f);
    EXPECT_EQ(BindingWeight(links[1]), 1.0f);
    EXPECT_EQ(Evaluated(links[1]), 1.0f);
    EXPECT_EQ(BindingWeight(links[2]), 0.0f);
}

TEST_F(GraphEval, ACrossfadeOfThreeTenthsOverFramesOfOneTenthArrivesOnTheThirdFrame)
{
    const u16 root = Node(ANI_C_ucNodeRoot);
    const u16 a = Link(Node(ANI_C_ucNodeAnimation), root), b = Link(Node(ANI_C_ucNodeAnimation), root);
    Bind(root);
    BindingWeight(a) = 1.0f;
    State(root).m_ucSelectedSlot = 1;
    State(root).m_fCrossfadeLeft = 0.3f;
    // Each frame covers 0.1 of the 0.3 seconds, so the weight moves by a third and the two links
    // keep adding up to 1.
    const f32 expected[] = {1.0f / 3, 2.0f / 3, 1.0f};
    for (const f32 e : expected) {
        Evaluate(0.1f);
        EXPECT_NEAR(BindingWeight(b), e, 1e-5f);
        EXPECT_NEAR(BindingWeight(a), 1.0f - e, 1e-5f);
    }
    // Compared exactly on purpose: taking 0.1f off 0.3f three times need not leave exactly zero,
    // so the last step has to land on 1 and not merely near it.
    EXPECT_EQ(BindingWeight(b), 1.0f);
}

TEST_F(GraphEval, ALayerGivesItsLastChildPriorityAndItsFirstTheRest)
{
    const u16 layer = Node(ANI_C_ucNodeLayer);
    u16 links[3];
    for (u16& l : links)
        l = Link(Node(ANI_C_ucNodeAnimation), layer);
    Bind(layer);
    BindingWeight(links[0]) = 0.7f;  // any: the layer makes it 1
    BindingWeight(links[1]) = 0.5f;
    BindingWeight(links[2]) = 0.5f;
    // The weight is handed out from the last child back. The last takes 0.5 of the whole, the
    // middle one 0.5 of the remaining 0.5, which is 0.25, and the first takes the 0.25 left over,
    // so the three add up to 1.
    Evaluate(0.1f);
    EXPECT_FLOAT_EQ(Evaluated(links[0]), 0.25f);
    EXPECT_FLOAT_EQ(Evaluated(links[1]), 0.25f);
    EXPECT_FLOAT_EQ(Evaluated(links[2]), 0.5f);
}

TEST_F(GraphEval, ANodeReachedByTwoPathsSumsThemAndMaskTwoFiftyFiveRestrictsNothing)
{
    const u16 blend = Node(ANI_C_ucNodeBlend);
    const u16 a = Node(ANI_C_ucNodeSync), b = Node(ANI_C_ucNodeSync), n = Node(ANI_C_ucNodeAnimation);
    const u16 la = Link(a, blend), lb = Link(b, blend);
    const u16 lan = Link(n, a), lbn = Link(n, b);
    Bind(blend);
    // The two paths give 0.5 * 1 + 0.25 * 1 = 0.75 at the shared node. That sum is right only if
    // both parents are finished before the node is used. The blend's weights are not scaled up to
    // 1, or the sum would be 1.
    BindingWeight(la) = 0.5f;
    BindingWeight(lb) = 0.25f;
    BindingWeight(lan) = 1.0f;
    BindingWeight(lbn) = 1.0f;
    Evaluate(0.1f);
    EXPECT_FLOAT_EQ(Slot(n).m_fWeight, 0.75f);
    // The links carry no mask, so the per-group weight equals the node's full weight.
    EXPECT_FLOAT_EQ(Slot(n).m_stWeights.m_apfGroups[ANI_C_ulMaskP0][0], 0.75f);
    EXPECT_FLOAT_EQ(Slot(a).m_fWeight, 0.5f);
}

TEST_F(GraphEval, ABlendNodeWhoseChildrenWeighNothingKeepsItsTime)
{
    const u16 blend = Node(ANI_C_ucNodeBlend);
    const u16 l = Link(Node(ANI_C_ucNodeAnimation), blend);
    Bind(blend);
    // A blend takes its duration from its weighted children, so with no weight the duration is 0.
    // Dividing the step by that would spoil the time, which therefore stays at 0.4.
    BindingWeight(l) = 0.0f;
    State(blend).m_fTime = 0.4f;
    Evaluate(0.1f);
    EXPECT_EQ(Slot(blend).m_fDuration, 0.0f);
    EXPECT_FLOAT_EQ(State(blend).m_fTime, 0.4f);
}

TEST(NodeTime, NodesStopAtTheirEndsOrWrapWhenChained)
{
    struct Case {
        bool chained;
        f32 time, dt;
        f32 expected;
        u8 events;
        bool active;
    };
    // An unchained node is held at the end it runs past and goes inactive: 0.9 + 0.2 stops at 1,
    // and 0.1 - 0.2 stops at 0, each with its own event. A chained one keeps the overshoot, 0.9 +
    // 0.25 = 1.15 becoming 0.15, and stays active. A step that reaches no end raises no event.
    const Case cases[] = {
        {false, 0.9f, 0.2f, 1.0f, 8, false},
        {false, 0.1f, -0.2f, 0.0f, 16, false},
        {true, 0.9f, 0.25f, 0.15f, 2, true},
        {true, 0.5f, 0.25f, 0.75f, 0, true},
    };
    for (const Case& c : cases) {
        ANI_st_ChannelState s = {};
        s.m_ulKind = ANI_C_ucNodeBlend;
        s.m_ucStateFlags = ANI_C_ucChannelActive | (c.chained ? ANI_C_ucChannelChained : 0);
        s.m_fTime = c.time;
        ANI_fn_vStepNodeTime(&s, 1.0f, nullptr, c.dt);
        EXPECT_NEAR(s.m_fTime, c.expected, 1e-5f) << c.time << " " << c.dt;
        EXPECT_EQ(s.m_ucEventFlags, c.events) << c.time << " " << c.dt;
        EXPECT_EQ((s.m_ucStateFlags & ANI_C_ucChannelActive) != 0, c.active) << c.time << " " << c.dt;
    }
}

// ---------------------------------------------------------------- overlay

TEST_F(GraphEval, AnOverlayFadedOutIsFreed)
{
    MemAnimation anim(41, {});
    MemSet item({{anim.get(), 1, 255}}, 40);
    ASSERT_EQ(ANI_fn_lQueueRequest(&m_Binding, item.get()), 1);
    ANI_st_OverlayList* o = m_Binding.m_pstOverlay;
    ASSERT_NE(o, nullptr);
    // Half a weight with 0.1 seconds of fade left is passed by the step of 0.2, so the fade ends
    // at the target. A finished fade to 0 frees the list and clears the binding's pointer, after
    // which o must not be read.
    o->m_fWeight = 0.5f;
    o->m_fTargetWeight = 0.0f;
    o->m_fFadeLeft = 0.1f;
    Evaluate(0.2f);
    EXPECT_EQ(m_Binding.m_pstOverlay, nullptr);
}

TEST_F(GraphEval, ASecondTimedRequestFadesInOnTopOfTheFirst)
{
    MemAnimation anim(41, {});
    MemSet first({{anim.get(), 1, 255}}, 40), second({{anim.get(), 1, 255}}, 40);
    ANI_fn_lQueueTimedRequest(&m_Binding, first.get(), 0.2f);
    // The step is as long as the fade, so the list reaches full weight before the second request
    // arrives. The second then fades among the entries and not through the list.
    Evaluate(0.2f);
    ANI_st_OverlayList* o = m_Binding.m_pstOverlay;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_fWeight, 1.0f);
    ANI_fn_lQueueTimedRequest(&m_Binding, second.get(), 0.4f);
    EXPECT_EQ(o->m_fFadeLeft, 0.0f);  // the list's own fade is done and stays so
    Evaluate(0.1f);
    ASSERT_EQ(o->m_stEntries.m_ulCount, 2u);
    const ANI_st_OverlayEntry* e = ENG_fn_pArrayData<ANI_st_OverlayEntry>(&o->m_stEntries);
    // 0.1 of the 0.4 seconds gives the new entry 0.25, and the older one keeps the remaining 0.75.
    EXPECT_NEAR(e[1].m_fWeight, 0.25f, 1e-5f);
    EXPECT_NEAR(e[0].m_fWeight, 0.75f, 1e-5f);
}

TEST_F(GraphEval, ALoopingOverlayOvershootingItsEndContinuesThatFarIn)
{
    MemAnimation anim(41, {});  // a 40-frame item
    MemSet item({{anim.get(), 1, 255}}, 40);
    ANI_fn_lQueueRequest(&m_Binding, item.get());
    ANI_st_OverlayEntry* e = ENG_fn_pArrayData<ANI_st_OverlayEntry>(&m_Binding.m_pstOverlay->m_stEntries);
    // Naming the item as its own successor is what makes the entry loop.
    e->m_pstNextItem = item.get();
    Evaluate(35.0f / 30);
    ASSERT_NE(e->m_pstPlayState, nullptr);
    EXPECT_NEAR(e->m_pstPlayState->m_fTime, 35.0f, 1e-3f);
    // Play time counts frames at thirty a second: 35 + 15 = 50 is 10 past the end at 40, and the
    // loop goes on from 10. Restarting at 0 would lose the overshoot and make the loop stutter.
    Evaluate(15.0f / 30);
    EXPECT_NEAR(e->m_pstPlayState->m_fTime, 10.0f, 1e-3f);
}

// An animation key of a timeline, entered by a forward move, reaching the
// overlay through the world's animation calls as the engine fills them.
class TimelineOverlay : public GraphEval {
protected:
    void SetUp() override
    {
        GraphEval::SetUp();
        // The call table is global to the process, so it is kept here and put back in TearDown for
        // the tests that follow.
        m_SavedCalls = WOR_g_stAnimationCalls;
        WOR_st_AnimationCalls calls = WOR_g_stAnimationCalls;
        // The name is overloaded for a binding and for an actor; the type of the table's field
        // picks the right one.
        calls.m_pfnQueueTimedRequest = &ANI_fn_lQueueTimedRequest;
        calls.m_pfnQueueRequest = &ANI_fn_lQueueRequest;
        WOR_fn_vSetAnimationCalls(&calls);
        // A 40-frame animation as the loader leaves it, with the key's reference.
        m_Animation = static_cast<ANI_st_Animation*>(ENG_fn_pAlignedAlloc16(sizeof(ANI_st_Animation)));
        ASSERT_NE(m_Animation, nullptr);
        std::memset(m_Animation, 0, sizeof(ANI_st_Animation));
        m_Animation->m_uwRefCount = 1;
        m_Animation->m_uwFrameCount = 41;
        m_Animation->m_fFrameRate = 30.0f;
    }
    void TearDown() override
    {
        // The overlay entries point at the item made for the animation, so the binding has to go
        // before the animation is released.
        ANI_fn_vFreeBinding(&m_Actor.m_stGraphBinding);
        ANI_fn_vReleaseAnimation(m_Animation);  // and the item made for it
        WOR_fn_vSetAnimationCalls(&m_SavedCalls);
        GraphEval::TearDown();
    }
    void Enter(f32 start, f32 end, f32 fade)
    {
        SEQ_st_AnimationKey key;
        key.m_fStart = start;
        key.m_fEnd = end;
        key.m_pAnimation = m_Animation;
        // The request value is a u32 that carries the bits of the float. An ordinary conversion
        // would turn a fade of 0.2 into 0.
        key.m_ulRequestValue = std::bit_cast<u32>(fade);
        SEQ_st_Evaluator ev = {};
        ev.m_pstOwner = &m_Object;
        key.vEntered(&ev);
    }
    // Fetches the array anew on each call, since a further request can grow and move it. The
    // overlay list has to exist.
    ANI_st_OverlayEntry* Entries()
    {
        return ENG_fn_pArrayData<ANI_st_OverlayEntry>(&m_Actor.m_stGraphBinding.m_pstOverlay->m_stEntries);
    }
    void EvaluateActor(f32 dt) { ANI_fn_vEvaluateGraph(m_Record.get(), &m_Actor.m_stGraphBinding, dt); }

    WOR_st_AnimationCalls m_SavedCalls;
    ANI_st_Animation* m_Animation = nullptr;
};

TEST_F(TimelineOverlay, AKeyStartsAnOverlayThatFadesInAtThirtyFramesASecondAndIsFreedOnceFadedOut)
{
    Enter(0.2f, 0.4f, 0.2f);
    ANI_st_OverlayList* o = m_Actor.m_stGraphBinding.m_pstOverlay;
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->m_stEntries.m_ulCount, 1u);
    const ANI_st_AnimSet* item = Entries()[0].m_pstItem;
    ASSERT_NE(item, nullptr);
    // The cast is needed because the accessor takes a non-const set; the test only reads through
    // it.
    EXPECT_EQ(ANI_fn_pstSetEntries(const_cast<ANI_st_AnimSet*>(item))[0].m_pstAnimation, m_Animation);
    EXPECT_EQ(Entries()[0].m_pstNextItem, nullptr);  // a key with length plays it once

    // The fade of 0.2 seconds is half done after 0.1 and complete after 0.2, while the play time
    // moves 0.1 * 30 = 3 frames with each step.
    const f32 weights[] = {0.5f, 1.0f};
    const f32 frames[] = {3.0f, 6.0f};
    for (int i = 0; i < 2; ++i) {
        EvaluateActor(0.1f);
        EXPECT_NEAR(m_Record->m_fOverlayWeight, weights[i], 1e-5f);
        ASSERT_NE(Entries()[0].m_pstPlayState, nullptr);
        EXPECT_NEAR(Entries()[0].m_pstPlayState->m_fTime, frames[i], 1e-3f);
    }
    // Nothing a key does lowers the target; once something does, the faded
    // list goes.
    o->m_fTargetWeight = 0.0f;
    o->m_fFadeLeft = 0.1f;
    EvaluateActor(0.1f);
    EXPECT_EQ(m_Actor.m_stGraphBinding.m_pstOverlay, nullptr);
}

TEST_F(TimelineOverlay, AZeroLengthKeyLoopsItsAnimationAndAKeyReusesTheItem)
{
    // Start and end are equal, so the key has no length and the item becomes its own next item.
    Enter(0.3f, 0.3f, 0.0f);
    ASSERT_NE(m_Actor.m_stGraphBinding.m_pstOverlay, nullptr);
    ASSERT_EQ(m_Actor.m_stGraphBinding.m_pstOverlay->m_stEntries.m_ulCount, 1u);
    const ANI_st_AnimSet* item = Entries()[0].m_pstItem;
    EXPECT_EQ(Entries()[0].m_pstNextItem, item);
    Enter(0.5f, 0.6f, 0.0f);
    ASSERT_EQ(m_Actor.m_stGraphBinding.m_pstOverlay->m_stEntries.m_ulCount, 2u);
    // Both keys name the same animation, so the second request adds an entry but finds the item
    // made by the first instead of making another.
    EXPECT_EQ(Entries()[1].m_pstItem, item);
}

TEST_F(TimelineOverlay, WithoutAnAnimationNothingIsQueued)
{
    // Both requests are refused with -1 before an overlay list is made, so the binding is left as
    // it was.
    EXPECT_EQ(ANI_fn_lQueueTimedRequest(&m_Actor, nullptr, 0, &m_Object), -1);
    EXPECT_EQ(ANI_fn_lQueueRequest(nullptr, m_Animation, 0, &m_Object), -1);
    EXPECT_EQ(m_Actor.m_stGraphBinding.m_pstOverlay, nullptr);
}

// ---------------------------------------------------------------- phase

TEST_F(GraphEval, WithoutAPhaseSourceTheTrackStaysAndThePhaseStillAdvances)
{
    ANI_st_PhaseTrack& t = m_Actor.m_stPhaseTrack;
    t.m_ucKind = ANI_C_ucPhaseCyclic;
    t.m_fLength = 4.0f;
    ASSERT_TRUE(ENG_fn_bArrayResize(&t.m_stSegments, sizeof(ANI_st_PhaseSegment), 4));
    // Resizing gives the array its room; the count of segments in use is set separately.
    t.m_stSegments.m_ulCount = 4;
    for (u32 i = 0; i < 4; ++i)
        ENG_fn_pArrayData<ANI_st_PhaseSegment>(&t.m_stSegments)[i] = {f32(i), 1.0f};
    struct Case {
        f32 dt, phase;
    };
    // The phase runs on from one case to the next: it starts at 0, reaches 0.25, and the step back
    // gives -0.25, which wraps by the length of 4 to 3.75.
    for (const Case c : {Case{0.25f, 0.25f}, Case{-0.5f, 3.75f}}) {
        EXPECT_NEAR(ANI_fn_fStepPhase(&m_Actor, &m_Binding, c.dt), c.phase, 1e-5f) << c.dt;
        EXPECT_EQ(m_Binding.m_ucPhaseDone, 1);
        EXPECT_EQ(t.m_stSegments.m_ulCount, 4u);
        EXPECT_EQ(t.m_fLength, 4.0f);
    }
    // Segments are one long and start at whole numbers, so 3.75 lies in segment 3, three quarters
    // of the way through.
    EXPECT_EQ(m_Actor.m_uwPhaseSegment, 3);
    EXPECT_NEAR(m_Actor.m_fPhaseFraction, 0.75f, 1e-5f);
}

TEST_F(GraphEval, AnEmptyPhaseTrackAnswersMinusOne)
{
    // The track is still zeroed, with no segments and no length to wrap by. The answer of -1
    // cannot be mistaken for a phase, since a cyclic phase is wrapped to 0 or more.
    EXPECT_EQ(ANI_fn_fStepPhase(&m_Actor, &m_Binding, 0.1f), -1.0f);
}

}  // namespace
}  // namespace kova_test
