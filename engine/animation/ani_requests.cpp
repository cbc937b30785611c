/*
 * Carries out requests to play, queue, seek and weight animation items on the graph of one
 * selected actor. The request context holds that actor, its binding and a fixed set of layers with
 * their slots, so ANI_fn_vSelectActor has to run first; without a binding the requests do nothing.
 * A blended play shifts the layers one down, fills layer 0 and lets the root crossfade to it,
 * while an unblended play empties all layers first. The node operations underneath turn a node or
 * link index into a position in the binding's state and weight arrays, and change nothing when the
 * graph lacks it.
 */
#include "engine/animation/ani_requests.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_graph_eval.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_tasks.h"

#include <algorithm>
#include <cstring>

namespace {

// Stands for no item, no following item and no node. Results that carry it are u32, so there too
// the test is against 0xFFFF and not against a value with all 32 bits set.
constexpr u16 kNone = 0xFFFF;
// The kinds of target a graph parameter can drive; ANI_fn_vSetGraphParam skips a target of another
// kind.
constexpr u8 kTargetLinkWeight = 1;
constexpr u8 kTargetTimeScale = 2;

// The array holds an untyped pointer, so the caller must name the element type it was filled with
// and keep to its count; neither is checked here.
template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

f32 Clamp01(f32 t)
{
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Looks the template up from the handle on each call. A null binding gives a null template, which
// the helpers below treat like a node that does not exist.
const ANI_st_GraphTemplate* TemplateOf(const ANI_st_GraphBinding* b)
{
    return b ? ANI_fn_pGetTemplate(b->m_hGraph) : nullptr;
}

// The binding's entry for a node or link of its template, null when the
// template does not hold it.
template <class T>
T* At(const ANI_st_GraphBinding* b, const ENG_st_Array& a, u16 uwIndex,
      u8 (*pfnFind)(const ANI_st_GraphTemplate*, u16))
{
    // Callers name nodes and links by graph index, while the binding's arrays run by template
    // position; pfnFind turns one into the other. The test against the count covers a binding that
    // holds fewer entries than the template has positions.
    const ANI_st_GraphTemplate* t = TemplateOf(b);
    const u8 p = t ? pfnFind(t, uwIndex) : ANI_C_ucNoPosition;
    return p == ANI_C_ucNoPosition || p >= a.m_ulCount ? nullptr : Data<T>(a) + p;
}

ANI_st_ChannelState* State(const ANI_st_GraphBinding* b, u16 uwNode)
{
    return b ? At<ANI_st_ChannelState>(b, b->m_stStates, uwNode, &ANI_fn_ucFindNodePosition) : nullptr;
}

f32* Weight(const ANI_st_GraphBinding* b, u16 uwLink)
{
    return b ? At<f32>(b, b->m_stWeights, uwLink, &ANI_fn_ucFindLinkPosition) : nullptr;
}

// Fails on a null state, so callers can hand over the result of State without a test of their own.
// The 0xFF defaults fill the alternatives a caller leaves out.
bool IsKind(const ANI_st_ChannelState* s, u8 a, u8 b = 0xFF, u8 c = 0xFF)
{
    return s && (s->m_ulKind == a || s->m_ulKind == b || s->m_ulKind == c);
}

// Time is a fraction of the item's length, 0 at the first frame and 1 at the last. A node at
// exactly 1 has run out and no longer counts, even while its active flag is still set.
bool Playing(const ANI_st_ChannelState& s)
{
    return s.m_ulKind == ANI_C_ucNodeAnimation && s.m_pstAnimation && (s.m_ucStateFlags & ANI_C_ucChannelActive) &&
           s.m_fTime >= 0.0f && s.m_fTime < 1.0f;
}

// The node's item reference moves to the new item (deferred while the
// animation step runs).
void MoveItem(ANI_st_ChannelState* s, ANI_st_AnimSet* pstItem)
{
    ANI_fn_vSetSlotAnimList(&s->m_pstAnimation, pstItem);
}

// Takes a valid item: reference, ids; false (and nothing changed) when the
// id names no valid item of the actor.
bool TakeItem(ANI_st_ChannelState* s, ANI_st_Actor* pstActor, u16 uwItem)
{
    // Starts at -1 so that an item for which the lookup writes no first index ends up without a
    // follower.
    s32 lFirst = -1;
    ANI_st_AnimSet* pstItem = ANI_fn_pLookUpActorItem(pstActor, uwItem, &lFirst);
    if (!pstItem)
        return false;
    MoveItem(s, pstItem);
    s->m_ulAnimationId = uwItem;
    // The item's own follower is stored relative to lFirst: a set byte of 3 with a first index of
    // 40 gives actor item 43.
    s->m_ulNextAnimationId = pstItem->m_ucSetByte == ANI_C_ucNoEntry || lFirst < 0
                                 ? kNone
                                 : u32(u16(pstItem->m_ucSetByte + lFirst));
    return true;
}

// Empties the node when TakeItem has failed, so a request for an invalid item does not leave the
// previous one playing. The event flag reports the jump of the time to 0.
void DropItem(ANI_st_ChannelState* s)
{
    MoveItem(s, nullptr);
    s->m_ucEventFlags |= ANI_C_ucEventTimeSet;
    s->m_ucStateFlags &= u8(~(ANI_C_ucChannelActive | ANI_C_ucChannelChained));
    s->m_ulAnimationId = kNone;
    s->m_ulNextAnimationId = kNone;
    s->m_fTime = 0.0f;
}

// Every node of the subtree at a position, each once.
template <class F>
void WalkFrom(const ANI_st_GraphBinding* b, u8 ucPosition, F f)
{
    const ANI_st_GraphTemplate* t = TemplateOf(b);
    if (!t)
        return;
    // The template and the binding may differ in size; only positions that both of them have are
    // walked.
    const u32 n = std::min(t->m_stNodes.m_ulCount, b->m_stStates.m_ulCount);
    if (ucPosition >= n)
        return;
    const u16* first = Data<u16>(t->m_stFirstChild);
    const u16* count = Data<u16>(t->m_stChildCount);
    const u16* child = Data<u16>(t->m_stChildNode);
    const u32 ulEntries = t->m_stChildNode.m_ulCount;
    // A node is marked when it is pushed, not when it is popped. A child shared by two parents
    // therefore enters the stack once, a cycle comes to an end, and the stack needs no more places
    // than there are nodes. Both arrays are sized by ANI_C_ulWalkNodes, which has to cover the
    // positions of the graph.
    bool visited[ANI_C_ulWalkNodes + 1] = {};
    u8 stack[ANI_C_ulWalkNodes + 1];
    u32 top = 0;
    stack[top++] = ucPosition;
    visited[ucPosition] = true;
    while (top) {
        const u8 p = stack[--top];
        f(p, Data<ANI_st_ChannelState>(b->m_stStates)[p]);
        for (u32 k = 0; k < count[p]; ++k) {
            const u32 e = u32(first[p]) + k;
            // The children of p are a run in one list shared by all nodes: first 4 and count 2
            // mean entries 4 and 5. Entries beyond the list or naming a position outside the walk
            // are skipped.
            if (e >= ulEntries || child[e] >= n || visited[child[e]])
                continue;
            visited[child[e]] = true;
            stack[top++] = u8(child[e]);
        }
    }
}

// Whether an animation node of the binding plays an item. Layer and blend
// nodes count as playing from the moment a graph is bound (active at time
// 0), so a queue on a freshly bound actor would wait behind nothing.
bool AnyItemPlaying(const ANI_st_GraphBinding* b)
{
    return ANI_fn_lSumActiveNodes(b) > 0;
}

// Asks ANI_fn_bNodePlaying and not Playing, so the answer need not agree with
// ANI_fn_lSumActiveNodes, which counts animation nodes with an item only.
bool AnyPlayingFrom(const ANI_st_GraphBinding* b, u8 ucPosition)
{
    bool bAny = false;
    WalkFrom(b, ucPosition, [&](u8, const ANI_st_ChannelState& s) { bAny |= ANI_fn_bNodePlaying(&s); });
    return bAny;
}

ANI_st_RequestContext* Context()
{
    return ANI_fn_pstGetRequestContext();
}

// The slots of all layers lie in one flat array, layer after layer, with as many slots to a layer
// as there are layers. With 5 of them, slot 3 of layer 2 is entry 2 x 5 + 3 = 13.
u16 Slot(const ANI_st_RequestContext* c, u32 l, u32 s)
{
    return c->m_auwSlots[l * ANI_C_ulRequestLayers + s];
}
u16 SlotLink(const ANI_st_RequestContext* c, u32 l, u32 s)
{
    return c->m_auwSlotLinks[l * ANI_C_ulRequestLayers + s];
}

void SetWeight(ANI_st_GraphBinding* b, u16 uwLink, f32 w)
{
    ANI_fn_lSetLinkWeight(uwLink, b, w);
}

// Layers 0 to 3 move one down (layer 4 is overwritten), then layer 0 is
// emptied for the new request.
void PushLayers(ANI_st_RequestContext* c)
{
    ANI_st_GraphBinding* b = c->m_pstBinding;
    // Runs from the last pair to the first, 3 to 4, then 2 to 3, down to 0 to 1, so that each
    // layer is copied on before it is overwritten. In the other order layer 0 would end up in
    // every layer.
    for (s32 l = s32(ANI_C_ulRequestLayers) - 2; l >= 0; --l) {
        ANI_fn_vCopyNodeState(c->m_auwLayers[l], b, c->m_auwLayers[l + 1]);
        ANI_fn_vCopyLinkWeight(c->m_auwLayerLinks[l], b, c->m_auwLayerLinks[l + 1]);
        for (u32 s = 0; s < ANI_C_ulRequestLayers; ++s) {
            ANI_fn_vCopyNodeState(Slot(c, u32(l), s), b, Slot(c, u32(l) + 1, s));
            ANI_fn_vCopyLinkWeight(SlotLink(c, u32(l), s), b, SlotLink(c, u32(l) + 1, s));
        }
    }
    // The weights must go to 0 as well: ShowLayer0 later marks the whole layer active again, and a
    // slot the new request does not fill would otherwise still count with its old item.
    for (u32 s = 0; s < ANI_C_ulRequestLayers; ++s) {
        ANI_fn_vStopNode(Slot(c, 0, s), b);
        SetWeight(b, SlotLink(c, 0, s), 0.0f);
    }
}

// Layer 0 fades in over the blend time (at once without one).
void ShowLayer0(ANI_st_RequestContext* c, f32 fBlendTime)
{
    ANI_st_GraphBinding* b = c->m_pstBinding;
    // Marks the layer and the nodes below it active but keeps their times, which the caller has
    // already set on the slots.
    ANI_fn_vSetBlendVariable(c->m_auwLayers[0], ANI_C_fKeepTime, b);
    // With a fade the link starts at 0 and the root gets the blend time below. Without one it has
    // its full weight at once, since the crossfade time is then 0.
    SetWeight(b, c->m_auwLayerLinks[0], fBlendTime > 0.0f ? 0.0f : 1.0f);
    ANI_fn_lSelectRootChild(c->m_uwRoot, b, c->m_auwLayerLinks[0], fBlendTime > 0.0f ? fBlendTime : 0.0f);
}

// The request context when an actor is selected for a request.
ANI_st_RequestContext* Selected()
{
    // Both pointers are set and cleared together by the select and clear functions, so requests
    // need only this one test.
    ANI_st_RequestContext* c = Context();
    return c && c->m_pstActor && c->m_pstBinding ? c : nullptr;
}

// The n-th playing animation node's state, null when none.
ANI_st_ChannelState* NthPlaying(const ANI_st_GraphBinding* b, s32 lN)
{
    const u32 ulNode = ANI_fn_lFindActiveAnimNode(b, lN);
    return ulNode == kNone ? nullptr : State(b, u16(ulNode));
}

}  // namespace

// ---------------------------------------------------------------- request context

void ANI_fn_vSelectActor(ANI_st_Actor* pstActor)
{
    ANI_st_RequestContext* c = Context();
    if (!c)
        return;
    c->m_pstActor = pstActor;
    c->m_pstBinding = pstActor ? &pstActor->m_stGraphBinding : nullptr;
    // An actor already on the request graph keeps its node states, so selecting it again does not
    // disturb what it plays. On another graph it is bound to the request graph, entered at the
    // template's first node.
    if (!c->m_pstBinding || c->m_pstBinding->m_hGraph == c->m_hGraph)
        return;
    if (const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(c->m_hGraph))
        ANI_fn_lBindGraph(c->m_pstBinding, Data<u16>(t->m_stNodes)[0], t->m_uwGraphId);
}

void ANI_fn_vClearRequestActor()
{
    if (ANI_st_RequestContext* c = Context()) {
        c->m_pstActor = nullptr;
        c->m_pstBinding = nullptr;
    }
}

// Stops every layer and slot and zeroes their links. The nodes keep their item and time; only the
// active flag goes, so items are released when a later request replaces them.
void ANI_fn_vResetRequestLayers(ANI_st_RequestContext* c)
{
    if (!c || !c->m_pstBinding)
        return;
    ANI_st_GraphBinding* b = c->m_pstBinding;
    for (u32 l = 0; l < ANI_C_ulRequestLayers; ++l) {
        ANI_fn_vStopNode(c->m_auwLayers[l], b);
        SetWeight(b, c->m_auwLayerLinks[l], 0.0f);
        for (u32 s = 0; s < ANI_C_ulRequestLayers; ++s) {
            ANI_fn_vStopNode(Slot(c, l, s), b);
            SetWeight(b, SlotLink(c, l, s), 0.0f);
        }
    }
}

void ANI_fn_vRequestPlay(ANI_st_RequestContext* c, u16 uwItem, f32 fStartTime)
{
    if (!c || !c->m_pstBinding)
        return;
    // Emptying all layers first leaves the new item as the only one with a weight, 1 on its slot
    // and 1 on its layer.
    ANI_fn_vResetRequestLayers(c);
    ANI_fn_lPlayNodeItem(Slot(c, 0, 0), uwItem, fStartTime, c->m_pstActor, c->m_pstBinding);
    SetWeight(c->m_pstBinding, SlotLink(c, 0, 0), 1.0f);
    ShowLayer0(c, 0.0f);
}

void ANI_fn_vRequestPlayBlended(u16 uwItem, f32 fStartTime, f32 fBlendTime)
{
    ANI_st_RequestContext* c = Selected();
    if (!c)
        return;
    // Written as a negation, the test also sends a NaN blend time down the unblended path.
    if (!(fBlendTime > 0.0f))
        return ANI_fn_vRequestPlay(c, uwItem, fStartTime);
    // Has to come before the new item is placed: it moves the running item from layer 0 to layer
    // 1, where it keeps its time and goes on playing during the fade.
    PushLayers(c);
    ANI_fn_lPlayNodeItem(Slot(c, 0, 0), uwItem, fStartTime, c->m_pstActor, c->m_pstBinding);
    SetWeight(c->m_pstBinding, SlotLink(c, 0, 0), 1.0f);
    ShowLayer0(c, fBlendTime);
}

void ANI_fn_vRequestPlayBlend2(ANI_st_RequestContext* c, u16 uwItemA, u16 uwItemB, f32 fWeightB, f32 fStartTime)
{
    if (!c || !c->m_pstBinding)
        return;
    ANI_st_GraphBinding* b = c->m_pstBinding;
    ANI_fn_vResetRequestLayers(c);
    // Both items are loaded paused. ANI_fn_vSetBlendVariable below then starts the layer and its
    // slots at the same clamped time, so A and B begin in step.
    ANI_fn_vSetNodeItemPaused(Slot(c, 0, 0), uwItemA, ANI_C_fKeepTime, b, c->m_pstActor);
    ANI_fn_vSetNodeItemPaused(Slot(c, 0, 1), uwItemB, ANI_C_fKeepTime, b, c->m_pstActor);
    ANI_fn_vSetNodeTime(Slot(c, 0, 0), b, fStartTime);
    ANI_fn_vSetNodeTime(Slot(c, 0, 1), b, fStartTime);
    SetWeight(b, SlotLink(c, 0, 0), 1.0f);
    // Item A keeps weight 1 and only B's varies. The two are not normalised here: a weight of 0.5
    // for B is stored as 1 and 0.5.
    SetWeight(b, SlotLink(c, 0, 1), fWeightB);
    ANI_fn_vSetBlendVariable(c->m_auwLayers[0], fStartTime, b);
    SetWeight(b, c->m_auwLayerLinks[0], 1.0f);
    ANI_fn_lSelectRootChild(c->m_uwRoot, b, c->m_auwLayerLinks[0], 0.0f);
}

void ANI_fn_vRequestPlayBlend2Blended(u16 uwItemA, u16 uwItemB, f32 fWeightB, f32 fStartTime, f32 fBlendTime)
{
    ANI_st_RequestContext* c = Selected();
    if (!c)
        return;
    if (!(fBlendTime > 0.0f))
        return ANI_fn_vRequestPlayBlend2(c, uwItemA, uwItemB, fWeightB, fStartTime);
    ANI_st_GraphBinding* b = c->m_pstBinding;
    PushLayers(c);
    ANI_fn_lPlayNodeItem(Slot(c, 0, 0), uwItemA, fStartTime, c->m_pstActor, b);
    ANI_fn_lPlayNodeItem(Slot(c, 0, 1), uwItemB, fStartTime, c->m_pstActor, b);
    SetWeight(b, SlotLink(c, 0, 0), 1.0f);
    SetWeight(b, SlotLink(c, 0, 1), fWeightB);
    ShowLayer0(c, fBlendTime);
}

void ANI_fn_vRequestQueue(u16 uwItem, f32 fStartTime)
{
    ANI_st_RequestContext* c = Selected();
    if (!c)
        return;
    // With nothing playing there is no end to wait for, so the request starts at once. The start
    // time is used only in that case.
    if (AnyItemPlaying(c->m_pstBinding))
        ANI_fn_vQueueNodeItem(Slot(c, 0, 0), c->m_pstBinding, c->m_pstActor, uwItem);
    else
        ANI_fn_vRequestPlay(c, uwItem, fStartTime);
}

void ANI_fn_vRequestQueue2(u16 uwItemA, u16 uwItemB, f32 fWeightB, f32 fStartTime)
{
    ANI_st_RequestContext* c = Selected();
    if (!c)
        return;
    // Queued items wait on their own slots, and the link weights stay as the running request set
    // them; the B weight is used only when the pair starts at once.
    if (AnyItemPlaying(c->m_pstBinding)) {
        ANI_fn_vQueueNodeItem(Slot(c, 0, 0), c->m_pstBinding, c->m_pstActor, uwItemA);
        ANI_fn_vQueueNodeItem(Slot(c, 0, 1), c->m_pstBinding, c->m_pstActor, uwItemB);
    } else {
        ANI_fn_vRequestPlayBlend2(c, uwItemA, uwItemB, fWeightB, fStartTime);
    }
}

void ANI_fn_vSetPlayingSlotWeight(s32 lN, f32 fWeight)
{
    ANI_st_RequestContext* c = Selected();
    if (!c)
        return;
    const u32 ulNode = ANI_fn_lFindActiveAnimNode(c->m_pstBinding, lN);
    for (u32 l = 0; l < ANI_C_ulRequestLayers && ulNode != kNone; ++l)
        for (u32 s = 0; s < ANI_C_ulRequestLayers; ++s) {
            if (Slot(c, l, s) != ulNode)
                continue;
            // In layer 0, and for the further slots of any layer, the weight goes to the slot's
            // own link. The first slot of an older layer stands for that whole layer, so there the
            // layer's link is set: slot 0 of layer 2 changes layer link 2, slot 1 of layer 2 its
            // own link.
            if (s > 0 || l == 0)
                SetWeight(c->m_pstBinding, SlotLink(c, l, s), fWeight);
            else
                SetWeight(c->m_pstBinding, c->m_auwLayerLinks[l], fWeight);
            return;
        }
}

void ANI_fn_vRequestSeek(f32 fFrame)
{
    ANI_st_RequestContext* c = Selected();
    if (!c)
        return;
    const ANI_st_ChannelState* s = State(c->m_pstBinding, Slot(c, 0, 0));
    if (!s || !s->m_pstAnimation)
        return;
    const f32 F = f32(s->m_pstAnimation->m_uwTotalFrames);
    // Turns a frame into a fraction of the length: frame 15 of an item with 31 frames is 15 / 30 =
    // 0.5. Items of one frame or none are left alone, as the division would be by zero or less.
    // The fraction is clamped by the call and reaches all nodes of layer 0.
    if (F > 1.0f)
        ANI_fn_vSetBlendVariable(c->m_auwLayers[0], fFrame / (F - 1.0f), c->m_pstBinding);
}

u8 ANI_fn_ucSegmentAt(ANI_st_AnimSet* pstItem, f32 fTime)
{
    if (!pstItem || pstItem->m_ucEntryCount == 0)
        return ANI_C_ucNoEntry;
    // The time as frames from the start of the chain, from which the walk takes off one segment's
    // length after another. Take 31 frames in all, entry 0 with 11 frames played twice (20) and
    // entry 1 with 11 played once (10). At 0.5, f is 15 and entry 0 brings it to -5, so the answer
    // is 0; at 0.9, f is 27, then 7, then -3, and the answer is 1.
    f32 f = f32(pstItem->m_uwTotalFrames - 1) * Clamp01(fTime);
    const ANI_st_AnimSetEntry* e = ANI_fn_pstSetEntries(pstItem);
    u8 k = 0;
    // A chain can loop back on itself: it has at most one step per entry.
    for (u32 ulGuard = 0; ulGuard <= pstItem->m_ucEntryCount; ++ulGuard) {
        // A repeat count of 0 gives no length to subtract, so such a segment takes all the time
        // that is left.
        if (e[k].m_ucRepeat == 0)
            return k;
        if (e[k].m_pstAnimation)
            f -= f32(e[k].m_ucRepeat) * f32(e[k].m_pstAnimation->m_uwFrameCount - 1);
        // The small tolerance absorbs rounding, so a time right on a joint belongs to the segment
        // that ends there and not to the next.
        if (f <= 0.0001f)
            return k;
        k = e[k].m_ucNext;
        if (k == ANI_C_ucNoEntry || k >= pstItem->m_ucEntryCount)
            return ANI_C_ucNoEntry;
    }
    return ANI_C_ucNoEntry;
}

u8 ANI_fn_ucGetSlotAnimInfo(s32 lN)
{
    ANI_st_RequestContext* c = Selected();
    const ANI_st_ChannelState* s = c ? NthPlaying(c->m_pstBinding, lN) : nullptr;
    return s ? ANI_fn_ucSegmentAt(s->m_pstAnimation, s->m_fTime) : ANI_C_ucNoEntry;
}

// The result points into the item's own entry array, so it is no longer to be used once the item
// is gone.
ANI_st_AnimSetEntry* ANI_fn_pGetPlayingAnimation()
{
    ANI_st_RequestContext* c = Selected();
    const ANI_st_ChannelState* s = c ? NthPlaying(c->m_pstBinding, 0) : nullptr;
    if (!s)
        return nullptr;
    const u8 k = ANI_fn_ucSegmentAt(s->m_pstAnimation, s->m_fTime);
    return k == ANI_C_ucNoEntry ? nullptr : ANI_fn_pstSetEntries(s->m_pstAnimation) + k;
}

ANI_st_AnimSet* ANI_fn_pGetPlayingItem()
{
    ANI_st_RequestContext* c = Selected();
    const ANI_st_ChannelState* s = c ? NthPlaying(c->m_pstBinding, 0) : nullptr;
    return s ? s->m_pstAnimation : nullptr;
}

// ---------------------------------------------------------------- node operations

s32 ANI_fn_lPlayNodeItem(u16 uwNode, u16 uwItem, f32 fTime, ANI_st_Actor* pstActor, ANI_st_GraphBinding* b)
{
    // The result is the node's state flags after the start, or -1 when the node is no animation
    // node or the item is invalid.
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!IsKind(s, ANI_C_ucNodeAnimation))
        return -1;
    if (!TakeItem(s, pstActor, uwItem)) {
        DropItem(s);
        return -1;
    }
    // ANI_C_fKeepTime lets the new item take over at the fraction the node had already reached,
    // and raises no time event.
    if (fTime != ANI_C_fKeepTime) {
        s->m_fTime = Clamp01(fTime);
        s->m_ucEventFlags |= ANI_C_ucEventTimeSet;
    }
    s->m_ucStateFlags |= ANI_C_ucChannelActive;
    // An item that names itself as its follower is marked chained; the flag is cleared otherwise,
    // so none is left over from the item before.
    if (s->m_ulNextAnimationId == s->m_ulAnimationId)
        s->m_ucStateFlags |= ANI_C_ucChannelChained;
    else
        s->m_ucStateFlags &= u8(~ANI_C_ucChannelChained);
    return s->m_ucStateFlags;
}

void ANI_fn_vQueueNodeItem(u16 uwNode, ANI_st_GraphBinding* b, ANI_st_Actor* pstActor, u16 uwItem)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!IsKind(s, ANI_C_ucNodeAnimation))
        return;
    // Only whether the item exists matters here; the first index is not used.
    s32 lFirst;
    if (!ANI_fn_pLookUpActorItem(pstActor, uwItem, &lFirst)) {
        s->m_ucStateFlags &= u8(~ANI_C_ucChannelChained);
        s->m_ulNextAnimationId = kNone;
        return;
    }
    // While an item runs, only the follower's id is noted. No reference to the new item is taken
    // at this point, and the running one keeps its time.
    if (s->m_pstAnimation && (s->m_ucStateFlags & ANI_C_ucChannelActive) && s->m_fTime >= 0.0f && s->m_fTime < 1.0f) {
        s->m_ulNextAnimationId = uwItem;
        return;
    }
    // Nothing is running, so the node is made active at time 0 with the item noted as its
    // follower. Its current item reference stays as it is.
    s->m_ucStateFlags |= ANI_C_ucChannelActive;
    s->m_ulNextAnimationId = uwItem;
    s->m_fTime = 0.0f;
}

void ANI_fn_vSetNodeItemPaused(u16 uwNode, u16 uwItem, f32 fTime, ANI_st_GraphBinding* b, ANI_st_Actor* pstActor)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!IsKind(s, ANI_C_ucNodeAnimation))
        return;
    if (!TakeItem(s, pstActor, uwItem)) {
        DropItem(s);
        return;
    }
    // Both times are set alike, so no distance lies between the previous and the current one and
    // the placement does not look like elapsed time.
    if (fTime != ANI_C_fKeepTime)
        s->m_fTime = s->m_fPreviousTime = Clamp01(fTime);
    s->m_ucStateFlags &= u8(~ANI_C_ucChannelActive);
}

// Stores the time as given, without a clamp or an event. A value outside 0 to 1 keeps the node
// from counting as playing.
void ANI_fn_vSetNodeTime(u16 uwNode, ANI_st_GraphBinding* b, f32 fTime)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (IsKind(s, ANI_C_ucNodeAnimation) && s->m_pstAnimation)
        s->m_fTime = fTime;
}

u32 ANI_fn_ulGetNodeAnimation(u16 uwNode, const ANI_st_GraphBinding* b)
{
    const ANI_st_ChannelState* s = State(b, uwNode);
    return IsKind(s, ANI_C_ucNodeAnimation) ? s->m_ulAnimationId : kNone;
}

u32 ANI_fn_ulGetNodeSecondAnimation(u16 uwNode, const ANI_st_GraphBinding* b)
{
    const ANI_st_ChannelState* s = State(b, uwNode);
    return IsKind(s, ANI_C_ucNodeAnimation) ? s->m_ulNextAnimationId : kNone;
}

f32 ANI_fn_fGetNodeTime(u16 uwNode, const ANI_st_GraphBinding* b)
{
    const ANI_st_ChannelState* s = State(b, uwNode);
    return s ? s->m_fTime : 0.0f;
}

// The reverse of the division in ANI_fn_vRequestSeek: 31 frames at time 0.5 give frame 15. The
// result keeps its fraction.
f32 ANI_fn_fGetNodeFrame(u16 uwNode, const ANI_st_GraphBinding* b)
{
    const ANI_st_ChannelState* s = State(b, uwNode);
    if (!IsKind(s, ANI_C_ucNodeAnimation) || !s->m_pstAnimation)
        return 0.0f;
    return f32(s->m_pstAnimation->m_uwTotalFrames - 1) * s->m_fTime;
}

// Only the active flag is cleared, so item and time stay and ANI_fn_vStartNodeAt with
// ANI_C_fKeepTime resumes from there. A root node is not touched.
void ANI_fn_vStopNode(u16 uwNode, ANI_st_GraphBinding* b)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (IsKind(s, ANI_C_ucNodeAnimation, ANI_C_ucNodeBlend, ANI_C_ucNodeLayer))
        s->m_ucStateFlags &= u8(~ANI_C_ucChannelActive);
}

void ANI_fn_vSetBlendVariable(u16 uwNode, f32 fTime, ANI_st_GraphBinding* b)
{
    const ANI_st_GraphTemplate* t = TemplateOf(b);
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!IsKind(s, ANI_C_ucNodeBlend, ANI_C_ucNodeLayer))
        return;
    const bool bKeep = fTime == ANI_C_fKeepTime;
    const f32 t01 = Clamp01(fTime);
    // Covers the node itself and everything below it, whatever its kind, so one call on a layer
    // starts all its slots at a common time. WalkFrom hands out const states; they belong to the
    // non-const binding b, so the cast may write them.
    WalkFrom(b, ANI_fn_ucFindNodePosition(t, uwNode), [&](u8, const ANI_st_ChannelState& c) {
        auto& m = const_cast<ANI_st_ChannelState&>(c);
        m.m_ucStateFlags |= ANI_C_ucChannelActive;
        if (!bKeep)
            m.m_fTime = t01;
    });
}

// Acts on the one node only; unlike in ANI_fn_vSetBlendVariable, the nodes below keep their time
// and flags.
void ANI_fn_vPauseNodeAt(u16 uwNode, ANI_st_GraphBinding* b, f32 fTime)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!IsKind(s, ANI_C_ucNodeBlend, ANI_C_ucNodeLayer))
        return;
    if (fTime != ANI_C_fKeepTime)
        s->m_fTime = Clamp01(fTime);
    s->m_ucStateFlags &= u8(~ANI_C_ucChannelActive);
}

void ANI_fn_vSetNodeOrientation(const MTH_st_Quaternion* q, ANI_st_GraphBinding* b, u16 uwNode)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!s || !q)
        return;
    // An exact identity switches the offset off. The stored values then stay behind and mean
    // nothing until the flag is set again.
    if (q->x == 0.0f && q->y == 0.0f && q->z == 0.0f && q->w == 1.0f) {
        s->m_ucOffsetFlag = 0;
        return;
    }
    s->m_afOrientationOffset[0] = q->x;
    s->m_afOrientationOffset[1] = q->y;
    s->m_afOrientationOffset[2] = q->z;
    s->m_afOrientationOffset[3] = q->w;
    s->m_ucOffsetFlag = 1;
}

// Works on a node of any kind and leaves its active flag alone; the caller decides whether the
// jump is reported as an event.
void ANI_fn_vSetNodeTimeEvent(ANI_st_GraphBinding* b, u16 uwNode, f32 fTime, u8 ucFlag)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!s)
        return;
    s->m_fTime = Clamp01(fTime);
    if (ucFlag)
        s->m_ucEventFlags |= ANI_C_ucEventTimeSet;
}

// Starts only this node, not its children, and reports the jump unless the time is kept.
void ANI_fn_vStartNodeAt(u16 uwNode, ANI_st_GraphBinding* b, f32 fTime)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (!IsKind(s, ANI_C_ucNodeAnimation, ANI_C_ucNodeBlend, ANI_C_ucNodeLayer))
        return;
    if (fTime != ANI_C_fKeepTime) {
        s->m_ucEventFlags |= ANI_C_ucEventTimeSet;
        s->m_fTime = Clamp01(fTime);
    }
    s->m_ucStateFlags |= ANI_C_ucChannelActive;
}

s32 ANI_fn_lSelectRootChild(u16 uwRoot, ANI_st_GraphBinding* b, u16 uwLink, f32 fBlendTime)
{
    const ANI_st_GraphTemplate* t = TemplateOf(b);
    ANI_st_ChannelState* s = State(b, uwRoot);
    if (!IsKind(s, ANI_C_ucNodeRoot))
        return ANI_C_ucNoPosition;
    // The root stores its choice as a child slot, not as a link index, so the link is first turned
    // into a position and then looked up among the root's children.
    s->m_ucSelectedSlot =
        ANI_fn_ucFindChildSlot(ANI_fn_ucFindNodePosition(t, uwRoot), t, ANI_fn_ucFindLinkPosition(t, uwLink));
    s->m_fCrossfadeLeft = fBlendTime;
    return s->m_ucSelectedSlot;
}

// Answers 1 when the weight was stored and 0 when the binding has no such link. The weight is
// taken as given, without a clamp.
s32 ANI_fn_lSetLinkWeight(u16 uwLink, ANI_st_GraphBinding* b, f32 fWeight)
{
    f32* w = Weight(b, uwLink);
    if (!w)
        return 0;
    *w = fWeight;
    return 1;
}

f32 ANI_fn_fGetGraphVariable(const ANI_st_GraphBinding* b, u16 uwLink)
{
    const f32* w = Weight(b, uwLink);
    return w ? *w : 0.0f;
}

void ANI_fn_vCopyChannelState(ANI_st_ChannelState* d, const ANI_st_ChannelState* s)
{
    if (d == s)
        return;
    // Copied before MoveItem runs, so that letting go of the destination's item cannot affect the
    // values taken from the source.
    ANI_st_ChannelState stCopy = *s;
    if (s->m_ulKind == ANI_C_ucNodeAnimation) {
        // The destination lets its own item go and takes one reference to
        // the source's.
        MoveItem(d, s->m_pstAnimation);
        // The pointer is read back from the destination, so the assignment of the whole struct
        // leaves the reference exactly as MoveItem set it.
        stCopy.m_pstAnimation = d->m_pstAnimation;
    }
    *d = stCopy;
}

// The kinds must match because the copy covers the whole state: a layer's state on an animation
// node would change its kind.
void ANI_fn_vCopyNodeState(u16 uwNodeA, ANI_st_GraphBinding* b, u16 uwNodeB)
{
    const ANI_st_ChannelState* a = State(b, uwNodeA);
    ANI_st_ChannelState* d = State(b, uwNodeB);
    if (a && d && a->m_ulKind == d->m_ulKind)
        ANI_fn_vCopyChannelState(d, a);
}

void ANI_fn_vCopyLinkWeight(u16 uwLinkA, ANI_st_GraphBinding* b, u16 uwLinkB)
{
    const f32* a = Weight(b, uwLinkA);
    f32* d = Weight(b, uwLinkB);
    if (a && d)
        *d = *a;
}

void ANI_fn_vSetNodeTimeScale(u16 uwNode, ANI_st_GraphBinding* b, f32 fScale)
{
    ANI_st_ChannelState* s = State(b, uwNode);
    if (IsKind(s, ANI_C_ucNodeAnimation))
        s->m_fTimeScale = fScale;
}

f32 ANI_fn_fGetNodeTimeScale(u16 uwNode, const ANI_st_GraphBinding* b)
{
    const ANI_st_ChannelState* s = State(b, uwNode);
    return IsKind(s, ANI_C_ucNodeAnimation) ? s->m_fTimeScale : 1.0f;
}

// Answers 1 while anything in the node's subtree plays and 0 when nothing does or there is no
// template.
u8 ANI_fn_bNodeFinished(const ANI_st_GraphBinding* b, u16 uwNode)
{
    const ANI_st_GraphTemplate* t = TemplateOf(b);
    return t && AnyPlayingFrom(b, ANI_fn_ucFindNodePosition(t, uwNode)) ? 1 : 0;
}

u8 ANI_fn_bQueryGraph(const ANI_st_GraphBinding* b, u8 ucPosition)
{
    return AnyPlayingFrom(b, ucPosition) ? 1 : 0;
}

// Compares item pointers, not ids, over the nodes reachable from position 0.
u8 ANI_fn_bItemPlaying(const ANI_st_GraphBinding* b, const ANI_st_AnimSet* pstItem)
{
    bool bFound = false;
    if (pstItem)
        WalkFrom(b, 0, [&](u8, const ANI_st_ChannelState& s) { bFound |= Playing(s) && s.m_pstAnimation == pstItem; });
    return bFound ? 1 : 0;
}

// Goes over the states in array order without the template, so it also counts nodes that no walk
// from the root would reach.
s32 ANI_fn_lSumActiveNodes(const ANI_st_GraphBinding* b)
{
    s32 n = 0;
    for (u32 p = 0; b && p < b->m_stStates.m_ulCount; ++p)
        n += Playing(Data<ANI_st_ChannelState>(b->m_stStates)[p]);
    return n;
}

u32 ANI_fn_lFindActiveAnimNode(const ANI_st_GraphBinding* b, s32 lN)
{
    const ANI_st_GraphTemplate* t = TemplateOf(b);
    if (!t || lN < 0)
        return kNone;
    const u32 n = std::min(t->m_stNodes.m_ulCount, b->m_stStates.m_ulCount);
    // Counts down only on nodes that play, in order of position. With positions 4 and 7 playing
    // and lN at 1, position 4 takes it to 0 and position 7 is the match. The answer is the node's
    // graph index, not its position.
    for (u32 p = 0; p < n; ++p)
        if (Playing(Data<ANI_st_ChannelState>(b->m_stStates)[p]) && lN-- == 0)
            return Data<u16>(t->m_stNodes)[p];
    return kNone;
}

// One parameter can drive several link weights and time scales at once; a number past the
// binding's parameters changes nothing.
void ANI_fn_vSetGraphParam(u32 ulNumber, f32 fValue, ANI_st_GraphBinding* b)
{
    if (!b || ulNumber >= b->m_stParams.m_ulCount)
        return;
    ANI_st_GraphParam& g = Data<ANI_st_GraphParam>(b->m_stParams)[ulNumber];
    const u32 ulTargets = std::min<u32>(g.m_ucTargetCount, g.m_stTargets.m_ulCount);
    for (u32 i = 0; i < ulTargets; ++i) {
        const ANI_st_ParamTarget& r = Data<ANI_st_ParamTarget>(g.m_stTargets)[i];
        // The mode shapes the value for each target: 0.25 becomes 0.25 in mode 4, 0.75 in mode 8
        // and -0.25 in mode 16. Another mode writes 0.
        const f32 v = r.m_ucMode == 4 ? fValue : r.m_ucMode == 8 ? 1.0f - fValue : r.m_ucMode == 16 ? -fValue : 0.0f;
        if (r.m_ucKind == kTargetLinkWeight)
            ANI_fn_lSetLinkWeight(r.m_uwKey, b, v);
        else if (r.m_ucKind == kTargetTimeScale)
            ANI_fn_vSetNodeTimeScale(r.m_uwKey, b, v);
    }
    // Keeps the value as the caller gave it, before any mode is applied, and does so even when the
    // parameter has no targets.
    g.m_fLastValue = fValue;
}
