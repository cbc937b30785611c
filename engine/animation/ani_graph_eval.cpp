/*
 * Evaluates an actor's bound animation graph for one step and blends what its animation nodes play
 * into the context's result pose. ANI_fn_vEvaluateGraph first steps the overlay and the actor's
 * phase, then runs passes whose order matters: link weights, node weights with their masks,
 * durations from the leaves up, and times from the root down. The last pass also advances the play
 * cursors and applies their tracks. Scratch results live in the evaluation record and last for one
 * evaluation, while states, link weights and cursors live in the binding and carry over to the
 * next. Animation sets change hands through the context's deferred lists, so no reference count is
 * touched here.
 */
#include "engine/animation/ani_graph_eval.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_overlay.h"
#include "engine/animation/ani_play_state.h"
#include "engine/animation/ani_pose.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_tasks.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"

#include <cmath>
#include <cstring>

namespace {

// Stands for "no clock": a child whose parent holds this time steps on its own duration. It is
// tested by exact comparison, so it must be assigned as it is and not computed.
constexpr f32 kNoTime = -1.0f;
constexpr u16 kNoId = 0xFFFF;
// Event bits gather in a channel state while times are stepped, and the end of the evaluation
// clears them. They tell the animation step how a time got to its value, which the time alone
// cannot: 0.1 may be plain progress or a wrap.
constexpr u8 kEventWrapped = 2;
constexpr u8 kEventStill = 4;
constexpr u8 kEventEnd = 8;
constexpr u8 kEventStart = 16;
constexpr u32 kStepFlags = 45;          // root, vectors, body and every track
constexpr u32 kStepFlagsTimeline = 61;  // and the timeline

template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

// One evaluation's view of the template's flat arrays and the binding's state, with the limits
// that the passes index by. It holds raw pointers, so neither the template nor the binding's
// arrays may be reallocated while it is in use.
struct Walk {
    ANI_st_GraphEval* r;
    const u16* first;
    const u16* count;
    const u16* childLink;
    const u16* childNode;
    ANI_st_ChannelState* S;
    f32* W;       // the binding's link weights
    u32 ulNodes;
    u32 ulLinks;
    u32 ulEntries;

    explicit Walk(ANI_st_GraphEval* pr) : r(pr)
    {
        const ANI_st_GraphTemplate* t = r->m_pstTemplate;
        first = Data<u16>(t->m_stFirstChild);
        count = Data<u16>(t->m_stChildCount);
        childLink = Data<u16>(t->m_stChildLink);
        childNode = Data<u16>(t->m_stChildNode);
        S = Data<ANI_st_ChannelState>(r->m_pstBinding->m_stStates);
        W = Data<f32>(r->m_pstBinding->m_stWeights);
        // The node limit is the least of the template's nodes, the binding's states and the
        // record's fixed table, so one position can index all three.
        ulNodes = t->m_stNodes.m_ulCount;
        if (r->m_pstBinding->m_stStates.m_ulCount < ulNodes)
            ulNodes = r->m_pstBinding->m_stStates.m_ulCount;
        if (ulNodes > ANI_C_ulEvalNodes)
            ulNodes = ANI_C_ulEvalNodes;
        // This limit comes from the binding's weights and the fixed table, not from the template's
        // link list; code that reads that list must check its count as well.
        ulLinks = r->m_pstBinding->m_stWeights.m_ulCount < ANI_C_ulEvalLinks ? r->m_pstBinding->m_stWeights.m_ulCount
                                                                             : ANI_C_ulEvalLinks;
        ulEntries = t->m_stChildLink.m_ulCount;
    }
    // Child entries of a node that name a node and a link the evaluation holds.
    template <class F>
    void Children(u32 p, F&& f) const
    {
        // Entries out of range are skipped, but k still counts them. A root's selected slot is
        // compared with k, so it keeps naming the same child entry.
        for (u32 k = 0; k < count[p]; ++k) {
            const u32 e = first[p] + k;
            if (e < ulEntries && childLink[e] < ulLinks && childNode[e] < ulNodes)
                f(k, childLink[e], u32(childNode[e]));
        }
    }
    u32 Kind(u32 p) const { return S[p].m_ulKind; }
};

bool Active(const ANI_st_ChannelState& s)
{
    return s.m_ucStateFlags & ANI_C_ucChannelActive;
}
bool Chained(const ANI_st_ChannelState& s)
{
    return s.m_ucStateFlags & ANI_C_ucChannelChained;
}

GAO_st_GameObject* ObjectOf(const ANI_st_EvalContext* c)
{
    return static_cast<GAO_st_GameObject*>(c->m_apPointers[ANI_C_ulContextObject]);
}
ANI_st_Actor* ActorOf(const ANI_st_EvalContext* c)
{
    return static_cast<ANI_st_Actor*>(c->m_apPointers[ANI_C_ulContextActor]);
}

// Reference counts change only after the workers: the new item's holder
// and the old item's release are queued on the context. When they cannot
// be, the slot keeps its item.
void MoveItem(ANI_st_EvalContext* c, ANI_st_AnimSet** ppSlot, ANI_st_AnimSet* pstNew)
{
    // Queuing a move to the same set would add and release a reference for nothing.
    if (*ppSlot == pstNew)
        return;
    if (ANI_fn_bDeferSetMove(c, ppSlot, pstNew))
        *ppSlot = pstNew;
}

ANI_st_Animation* SegmentAnimation(ANI_st_AnimSet* pstItem, u8 ucEntry)
{
    // Covers an entry of 255 and an empty set: an index at or past the entry count has no
    // animation.
    if (!pstItem || ucEntry >= pstItem->m_ucEntryCount)
        return nullptr;
    return ANI_fn_pstSetEntries(pstItem)[ucEntry].m_pstAnimation;
}

// Puts the cursor's player on an entry: reset when it is the current one,
// else started; counters cleared.
void PlaceOnEntry(ANI_st_EvalContext* c, ANI_st_NodeCursor* pstCursor, u8 ucEntry, bool bAtEnd, bool bDrive)
{
    // The entry is recorded and the counters cleared even when the entry has no animation, so the
    // player does not go on counting for the old one.
    ANI_st_SetPlayer& p = pstCursor->m_stPlayer;
    ANI_st_Animation* pstAnimation = SegmentAnimation(pstCursor->m_pstItem, ucEntry);
    if (pstAnimation) {
        // Equal entry numbers in two different sets name different animations. Callers that have
        // just changed the item therefore set the entry to 255 first, which leads to a start
        // instead of a reset.
        if (p.m_ucEntry == ucEntry && p.m_pstPlayState)
            ANI_fn_lResetPlayState(pstAnimation, p.m_pstPlayState, ObjectOf(c), bAtEnd, bDrive);
        else
            ANI_fn_lStartAnimation(&p.m_pstPlayState, pstAnimation, ObjectOf(c), bAtEnd, bDrive);
    }
    p.m_ucEntry = ucEntry;
    p.m_ucRepeats = 0;
    p.m_ucReserved = 0;
}

// ---- passes

void LinkWeights(ANI_st_GraphEval* r, const Walk& w)
{
    // Crossfades run down by the size of the step, so playing backwards still completes them.
    const f32 adt = std::fabs(r->m_fDt);
    bool visited[ANI_C_ulEvalNodes] = {};
    u32 stack[ANI_C_ulEvalNodes];
    u32 depth = 0;
    stack[depth++] = 0;
    while (depth) {
        const u32 p = stack[--depth];
        if (visited[p])
            continue;
        // A node with several parents may be on the stack more than once. The mark makes sure its
        // crossfade is stepped once per evaluation, and it also ends cycles.
        visited[p] = true;
        ANI_st_ChannelState& s = w.S[p];
        switch (w.Kind(p)) {
        case ANI_C_ucNodeSync:
        case ANI_C_ucNodeBlend:
            w.Children(p, [&](u32, u32 L, u32) { r->m_afLinkWeights[L] = w.W[L]; });
            break;
        case ANI_C_ucNodeLayer: {
            bool bFirst = true;
            w.Children(p, [&](u32, u32 L, u32) {
                // The first child takes whatever the later ones leave, so its own weight must be 1
                // for the layer's shares to add up to 1.
                if (bFirst)
                    w.W[L] = 1.0f;
                bFirst = false;
            });
            // The last child has priority; the first fills what is left.
            f32 rest = 1.0f;
            for (u32 k = w.count[p]; k-- > 0;) {
                const u32 e = w.first[p] + k;
                if (e >= w.ulEntries || w.childLink[e] >= w.ulLinks)
                    continue;
                const u32 L = w.childLink[e];
                // With weights 1, 0.5 and 0.25 the last child gets 0.25 and leaves 0.75, the
                // middle gets 0.375 and leaves 0.375, and the first gets that 0.375.
                r->m_afLinkWeights[L] = w.W[L] * rest;
                rest -= r->m_afLinkWeights[L];
            }
            break;
        }
        case ANI_C_ucNodeRoot: {
            const u8 sel = s.m_ucSelectedSlot;
            const f32 T = s.m_fCrossfadeLeft;
            // While fading, T is greater than the step, so the share moved stays below 1 and
            // cannot overshoot. The final step goes straight to the target, which also keeps a T
            // of 0 out of the division.
            const bool bFading = T > adt + 0.0001f;
            w.Children(p, [&](u32 k, u32 L, u32) {
                // With no slot selected, each child heads for 0 and the root fades out.
                const f32 target = (sel != ANI_C_ucNoPosition && k == sel) ? 1.0f : 0.0f;
                // Dividing by the time still left makes the fade linear. From 0 to 1 with T = 0.4
                // and steps of 0.1, the first adds 1 / 0.4 x 0.1 = 0.25 and the second 0.75 / 0.3
                // x 0.1 = 0.25 again.
                const f32 v = bFading ? w.W[L] + (target - w.W[L]) / T * adt : target;
                w.W[L] = r->m_afLinkWeights[L] = v;
            });
            s.m_fCrossfadeLeft = bFading ? T - adt : 0.0f;
            break;
        }
        default: break;
        }
        // Children are pushed last to first so that the first is popped first; the depth test
        // keeps the pushes inside the stack.
        for (u32 k = w.count[p]; k-- > 0;) {
            const u32 e = w.first[p] + k;
            if (e < w.ulEntries && w.childNode[e] < w.ulNodes && depth < ANI_C_ulEvalNodes)
                stack[depth++] = w.childNode[e];
        }
    }
}

const ANI_st_MaskSet* CachedMask(ANI_st_GraphEval* r, u32 ulIndex)
{
    ANI_st_MaskSetBlock* pstBlock = ANI_fn_pstGetMaskSetBlock();
    if (!pstBlock)
        ulIndex = 255;  // without the module's masks every link is unmasked
    ANI_st_MaskSet& m = r->m_astCachedMasks[ulIndex & 255];
    // One bit per mask tells whether it was already laid out in this evaluation: index 70 is bit 6
    // of word 2. Links that share a mask then share one copy.
    if (r->m_aulCached[(ulIndex & 255) / 32] & (1u << (ulIndex % 32)))
        return &m;
    r->m_aulCached[(ulIndex & 255) / 32] |= 1u << (ulIndex % 32);
    const s32* c = r->m_alCounts;
    ANI_fn_vLayoutMaskSet(&m, c[4], c[3], c[2], c[1], c[0]);
    // The weights start at 1, so without a mask block the result leaves a product unchanged.
    ANI_fn_vSetMaskWeights(&m, 1.0f);
    if (pstBlock)
        ANI_fn_vCopyMaskValues(&m, ANI_fn_pstGetMask(pstBlock, ulIndex));
    return &m;
}

// Adds one path's share to a node and goes on to its children: x is the product of the link
// weights on the path, and the mask below ulDepth the product of its masks. There is no visited
// table on purpose, because a node reached by two paths must collect both shares. Links of 0.5 and
// then 0.4 add 0.2.
void VisitWeights(ANI_st_GraphEval* r, const Walk& w, u32 p, f32 x, u32 ulDepth)
{
    ANI_st_NodeSlot& slot = r->m_astSlots[p];
    const ANI_st_MaskSet& top = r->m_astMaskStack[ulDepth - 1];
    if (std::fabs(x) >= 0.0001f) {
        slot.m_fWeight += x;
        ANI_fn_vAddScaledMaskWeights(&slot.m_stWeights, x, &top);
    }
    const ANI_st_LinkPool* pstLinks = ANI_fn_pstGetGraphManager() ? ANI_fn_pstGetGraphManager()->m_pstLinks : nullptr;
    const u16* links = Data<u16>(r->m_pstTemplate->m_stLinks);
    w.Children(p, [&](u32, u32 L, u32 c) {
        const f32 b = r->m_afLinkWeights[L];
        // Dead links prune their whole branch. The depth limit keeps the mask stack in bounds and
        // is also what ends a cycle.
        if (std::fabs(b) < 1e-6f || ulDepth >= ANI_C_ulEvalMaskDepth)
            return;
        // A link position leads to a pool index, and that to the mask byte. If either is out of
        // range, the link counts as having no mask.
        const u32 ulMask = pstLinks && L < r->m_pstTemplate->m_stLinks.m_ulCount && links[L] < ANI_C_ulGraphPoolSize
                               ? pstLinks->m_astEntries[links[L]].m_ucMask
                               : ANI_C_ucNoMask;
        // Siblings reuse the same stack level. That works because a child's branch is finished
        // before the next sibling overwrites its mask.
        ANI_fn_vMultiplyMaskWeights(&r->m_astMaskStack[ulDepth], &top, CachedMask(r, ulMask));
        VisitWeights(r, w, c, x * b, ulDepth + 1);
    });
}

void WeightsAndMasks(ANI_st_GraphEval* r, const Walk& w)
{
    const s32* c = r->m_alCounts;
    for (u32 p = 0; p < w.ulNodes; ++p) {
        ANI_st_NodeSlot& s = r->m_astSlots[p];
        s.m_fWeight = 0.0f;
        // Each mask set of the evaluation is laid out with the same counts in the same order,
        // since they are multiplied and added group by group.
        ANI_fn_vLayoutMaskSet(&s.m_stWeights, c[4], c[3], c[2], c[1], c[0]);
        ANI_fn_vSetMaskWeights(&s.m_stWeights, 0.0f);
    }
    // Cached masks are laid out for one actor's counts, so they cannot be kept for the next
    // evaluation.
    std::memset(r->m_aulCached, 0, sizeof r->m_aulCached);
    ANI_fn_vLayoutMaskSet(&r->m_astMaskStack[0], c[4], c[3], c[2], c[1], c[0]);
    // The upper levels need only their layout; their values are written by a multiply before they
    // are read.
    for (u32 d = 1; d < ANI_C_ulEvalMaskDepth; ++d)
        ANI_fn_vLayoutMaskSet(&r->m_astMaskStack[d], c[4], c[3], c[2], c[1], c[0]);
    ANI_fn_vSetMaskWeights(&r->m_astMaskStack[0], 1.0f);
    if (w.ulNodes)
        VisitWeights(r, w, 0, 1.0f, 1);
}

void Durations(ANI_st_GraphEval* r, const Walk& w, u32 p, bool* visited)
{
    if (visited[p])
        return;
    // Marked before the children are visited, so a cycle comes back to a marked node and stops. A
    // shared child is worked out once.
    visited[p] = true;
    w.Children(p, [&](u32, u32, u32 c) { Durations(r, w, c, visited); });
    ANI_st_ChannelState& s = w.S[p];
    f32 D = 0.0f;
    bool bChained = false;
    switch (w.Kind(p)) {
    case ANI_C_ucNodeAnimation:
        if (s.m_pstAnimation) {
            // The time scale stretches the duration: a scale of 2 makes the node take twice as
            // long.
            D = ANI_fn_fSetDuration(s.m_pstAnimation) * s.m_fTimeScale;
            bChained = s.m_ulNextAnimationId != kNoId;
        } else {
            s.m_ucStateFlags &= u8(~ANI_C_ucChannelActive);
        }
        s.m_fDuration = D;
        break;
    case ANI_C_ucNodeSync:
    case ANI_C_ucNodeRoot:
        w.Children(p, [&](u32, u32, u32 c) {
            // Sync and root nodes last as long as their longest child, whatever its weight.
            D = r->m_astSlots[c].m_fDuration > D ? r->m_astSlots[c].m_fDuration : D;
            bChained |= Chained(w.S[c]);
        });
        break;
    case ANI_C_ucNodeBlend:
    case ANI_C_ucNodeLayer: {
        f32 fSum = 0.0f, fWeights = 0.0f;
        w.Children(p, [&](u32, u32 L, u32 c) {
            fSum += r->m_astSlots[c].m_fDuration * r->m_afLinkWeights[L];
            fWeights += r->m_afLinkWeights[L];
            bChained |= Chained(w.S[c]);
        });
        // The mean is weighted by link: durations 1 and 2 with weights 0.25 and 0.75 give 1.75.
        // Weights that sum to almost nothing give 0, which holds the node's time still.
        D = fWeights > 0.0001f ? fSum / fWeights : 0.0f;
        break;
    }
    default:
        s.m_ucStateFlags &= u8(~ANI_C_ucChannelActive);
        break;
    }
    // Chaining passes from any child to its parent. The time step relies on it: a chained node
    // wraps at its end, where an unchained one stops and goes inactive.
    if (bChained)
        s.m_ucStateFlags |= ANI_C_ucChannelChained;
    else
        s.m_ucStateFlags &= u8(~ANI_C_ucChannelChained);
    r->m_astSlots[p].m_fDuration = D;
}

// Cursors are stored in the order of the template's animation nodes, so the place in that list is
// the cursor's index. The value for "not found" fails the caller's range check.
u32 CursorIndex(const ANI_st_GraphTemplate* t, u32 p)
{
    const u16* a = Data<u16>(t->m_stAnimNodes);
    for (u32 k = 0; k < t->m_stAnimNodes.m_ulCount; ++k)
        if (a[k] == p)
            return k;
    return 0xFFFFFFFFu;
}

// Steps the node's time, turns it into a frame target for its cursor, blends the cursor's
// animation into the result pose, then moves to the chained set if the end was passed. The local t
// may lie outside 0..1 to say how far past the cycle to play, while the state's own time stays
// within it.
void StepAnimationNode(ANI_st_GraphEval* r, const Walk& w, u32 p, const ANI_st_ChannelState* parent)
{
    ANI_st_ChannelState& s = w.S[p];
    ANI_st_NodeSlot& slot = r->m_astSlots[p];
    ANI_st_EvalContext* c = r->m_pstContext;
    ANI_fn_vStepNodeTime(&s, slot.m_fDuration, parent, r->m_fDt);

    f32 t = s.m_fTime;
    ANI_st_Animation* pstFirst = SegmentAnimation(s.m_pstAnimation, 0);
    const ANI_st_PhaseSource* src = pstFirst ? pstFirst->m_pstPhase : nullptr;
    if (src && src->m_ucKind == ANI_C_ucPhaseCyclic && src->m_ulCount == ANI_C_ulCyclicSegments && r->m_ucPhaseEnabled &&
        src->m_fLength != 0.0f) {
        // The node keeps step with the actor's phase.
        const ANI_st_PhaseSegment& g = src->m_pstSegments[r->m_pstActor->m_uwPhaseSegment % ANI_C_ulCyclicSegments];
        // The phase may run over the end of the cycle: start 0.9, length 0.2 and fraction 0.75
        // give 1.05, which in a cycle of length 1 becomes 0.05.
        f32 v = g.m_fStart + r->m_pstActor->m_fPhaseFraction * g.m_fLength;
        if (v >= src->m_fLength)
            v -= src->m_fLength;
        s.m_fTime = v / src->m_fLength;
        // The phase sets the time directly, so a wrap shows only as a time lower than the last
        // one, such as 0.95 followed by 0.05.
        if (s.m_fPreviousTime > s.m_fTime)
            s.m_ucEventFlags |= kEventWrapped;
        else
            s.m_ucEventFlags &= u8(~kEventWrapped);
        t = s.m_fTime;
    } else {
        // A clamped time sits exactly on the boundary. Moving t just beyond it makes the cursor
        // play across the boundary, and at the end also lets the chain loop below run.
        if (s.m_ucEventFlags & kEventStart)
            t = -0.000001f;
        if (s.m_ucEventFlags & kEventEnd)
            t = 1.000001f;
    }
    // A wrapped time is counted on from the old cycle so that its last frames are played too. With
    // 31 frames, going from 0.95 to a wrapped 0.1 targets frame 30 x 1.1 = 33 from 28.5, so 4.5
    // frames are played.
    if (s.m_ucEventFlags & kEventWrapped)
        t += 1.0f;

    const u32 k = CursorIndex(r->m_pstTemplate, p);
    ANI_st_NodeCursor* pstCursor = k < r->m_pstBinding->m_stCursors.m_ulCount
                                       ? Data<ANI_st_NodeCursor>(r->m_pstBinding->m_stCursors) + k
                                       : nullptr;
    // A node without weight still keeps its time and its chain going, but its cursor is left
    // behind; the position check below catches it up when the weight returns.
    if (pstCursor && slot.m_fWeight >= 0.0001f && s.m_pstAnimation) {
        // The slot's weights as they are now: the advance below may not change them.
        ANI_st_MaskSet stWeights;
        ANI_fn_pCopyMaskSet(&stWeights, &slot.m_stWeights);
        ANI_fn_vCopyMaskWeights(&stWeights, &slot.m_stWeights);
        const f32 fSecond = stWeights.m_apfGroups[ANI_C_ulMaskP9][0];
        u32 ulFlags = fSecond > 0.0f ? kStepFlagsTimeline : kStepFlags;
        // Root motion is asked for only when the root's own weight counts, as it would otherwise
        // be worked out for nothing.
        if (std::fabs(stWeights.m_apfGroups[ANI_C_ulMaskP0][0]) >= 1e-6f)
            ulFlags |= ANI_C_ulStepRoot | ANI_C_ulStepMotion;
        pstCursor->m_ucFlags |= 2;
        if (pstCursor->m_pstItem != s.m_pstAnimation)
            ANI_fn_vBindCursor(c, pstCursor, s.m_pstAnimation, u16(s.m_ulNextAnimationId));
        const f32 F = f32(s.m_pstAnimation->m_uwTotalFrames);
        // Times 0..1 span frames 0..F - 1, so a previous time of 0.5 in 31 frames is frame 15.
        f32 fStart = s.m_fPreviousTime * (F - 1.0f);
        fStart = fStart < 0.0f ? 0.0f : fStart;
        // The cursor is not where the node's last time says, as after a jump or a spell without
        // weight. It restarts and plays up to that frame without collecting motion, so the
        // catch-up does not move the actor.
        if (std::fabs(pstCursor->m_fFramesDone - fStart) > 0.0001f) {
            ANI_fn_vStartSetPlayer(false, false, s.m_pstAnimation, ObjectOf(c), &pstCursor->m_stPlayer);
            pstCursor->m_fFramesDone = 0.0f;
            if (fStart != 0.0f) {
                f32 fFrames = fStart;
                ANI_fn_vAdvanceCursor(c, pstCursor, u16(s.m_ulNextAnimationId), &fFrames, fSecond, nullptr,
                                      kStepFlagsTimeline);
            }
            pstCursor->m_fFramesDone = fStart;
        }
        ANI_st_RootMotion stMotion;
        ANI_fn_vClearRootMotion(&stMotion);
        // The frames still to play from where the cursor stands; negative when time runs
        // backwards.
        f32 fFrames = (F - 1.0f) * t - pstCursor->m_fFramesDone;
        ANI_fn_vAdvanceCursor(c, pstCursor, u16(s.m_ulNextAnimationId), &fFrames, fSecond, &stMotion, ulFlags);
        if (s.m_ucOffsetFlag)
            std::memcpy(s.m_afOrientationOffset, &stMotion.m_stRotation, sizeof s.m_afOrientationOffset);
        // The advance may have carried the cursor into another entry or a chained set, so the
        // animation is read from the cursor and not from the node's state.
        ANI_st_Animation* pstAnimation = SegmentAnimation(pstCursor->m_pstItem, pstCursor->m_stPlayer.m_ucEntry);
        if (pstAnimation && pstCursor->m_stPlayer.m_pstPlayState) {
            const ANI_st_TrackBinding stPlay = ANI_fn_stTrackBinding(pstCursor->m_stPlayer.m_pstPlayState);
            ANI_fn_vApplyAnimation(c, &stPlay, pstAnimation, &stWeights, &stMotion.m_stRotation.x);
        }
    }

    // Past the end: the items chained after this one take over.
    for (u32 ulGuard = 0; t > 1.0f && ulGuard < 256; ++ulGuard) {
        s32 lFirst;
        ANI_st_AnimSet* pstNext = ANI_fn_pLookUpActorItem(r->m_pstActor, u16(s.m_ulNextAnimationId), &lFirst);
        // A set chained to itself simply loops: its time has already wrapped and there is nothing
        // to exchange.
        if (pstNext && pstNext == s.m_pstAnimation)
            break;
        // Nothing follows, so the node rests at its end and goes inactive.
        if (!pstNext) {
            s.m_ucStateFlags &= u8(~(ANI_C_ucChannelActive | ANI_C_ucChannelChained));
            s.m_fTime = 1.0f;
            break;
        }
        MoveItem(c, &s.m_pstAnimation, pstNext);
        s.m_ulAnimationId = s.m_ulNextAnimationId;
        // The follower is stored relative to its list: a set byte of 3 in a list whose first id is
        // 100 names id 103.
        s.m_ulNextAnimationId = pstNext->m_ucSetByte == ANI_C_ucNoEntry || lFirst < 0
                                    ? kNoId
                                    : u32(u16(pstNext->m_ucSetByte + lFirst));
        if (s.m_ulNextAnimationId != kNoId)
            s.m_ucStateFlags |= ANI_C_ucChannelChained;
        else
            s.m_ucStateFlags &= u8(~ANI_C_ucChannelChained);
        t -= 1.0f;
    }
}

// A parent is stepped before its children because they may copy its time and events. A child
// shared by several parents follows the one that reaches it first.
void Times(ANI_st_GraphEval* r, const Walk& w, u32 p, const ANI_st_ChannelState* parent, bool* visited)
{
    if (visited[p])
        return;
    visited[p] = true;
    ANI_st_ChannelState& s = w.S[p];
    switch (w.Kind(p)) {
    case ANI_C_ucNodeAnimation: StepAnimationNode(r, w, p, parent); break;
    case ANI_C_ucNodeSync:
    case ANI_C_ucNodeRoot:
        if (Active(s)) {
            if (parent)
                s.m_ucEventFlags |= parent->m_ucEventFlags;
            // These nodes keep no clock of their own: they hand their parent's time down, or none,
            // and then each child runs on its own duration.
            s.m_fTime = parent ? parent->m_fTime : kNoTime;
        }
        break;
    case ANI_C_ucNodeBlend:
    case ANI_C_ucNodeLayer: ANI_fn_vStepNodeTime(&s, r->m_astSlots[p].m_fDuration, parent, r->m_fDt); break;
    default: s.m_fTime = kNoTime; break;
    }
    w.Children(p, [&](u32, u32, u32 c) { Times(r, w, c, &s, visited); });
    // Updated only after the children are done, since they may read this node's previous time. The
    // clamp turns "no time" into 0.
    s.m_fPreviousTime = s.m_fTime > 0.0f ? s.m_fTime : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- record

void ANI_fn_vGetBlockCounts(const ANI_st_EvalContext* c, s32* plCounts)
{
    // Counts are cut to what a pose can hold, and a part the actor lacks counts 0. The caller's
    // array must have room for five values.
    const auto* a = static_cast<const ANI_st_ActorAccess*>(c->m_apPointers[ANI_C_ulContextAccess]);
    const ANI_st_Actor* pstActor = ActorOf(c);
    const GAO_st_GameObject* o = ObjectOf(c);
    s32 lElements = a && a->m_pstGeometry ? a->m_pstGeometry->m_ucElementCount : 0;
    lElements = lElements < s32(ANI_C_ulPoseElements) ? lElements : s32(ANI_C_ulPoseElements);
    s32 lBones = 0;
    if (a && a->m_pstSkeleton && pstActor) {
        // The detail level may use fewer bones than the skeleton has, so the smaller count wins.
        lBones = pstActor->m_ucLodBoneCount < a->m_pstSkeleton->m_ucBoneCount ? pstActor->m_ucLodBoneCount
                                                                             : a->m_pstSkeleton->m_ucBoneCount;
        lBones = lBones < s32(ANI_C_ulPoseBones) ? lBones : s32(ANI_C_ulPoseBones);
    }
    s32 lAttachments = 0;
    if (o && (o->m_ulIdentityFlags & GAO_C_ulEffectList) && o->m_pstExtended && o->m_pstExtended->m_pstEffectList)
        lAttachments = o->m_pstExtended->m_pstEffectList->m_ucCount;
    lAttachments = lAttachments < s32(ANI_C_ulPoseAttachments) ? lAttachments : s32(ANI_C_ulPoseAttachments);
    const s32 counts[5] = {lElements, lBones, lElements, lAttachments, lElements};
    std::memcpy(plCounts, counts, sizeof counts);
}

ANI_st_GraphEval* ANI_fn_pInitGraphEval(ANI_st_GraphEval* pstRecord)
{
    // Clears the links to an actor and sets the defaults, but leaves the large work tables as they
    // are. The caller still has to set the context; without it an evaluation returns at once.
    if (!pstRecord)
        return nullptr;
    pstRecord->m_pstObject = nullptr;
    pstRecord->m_pstActor = nullptr;
    pstRecord->m_pstBinding = nullptr;
    pstRecord->m_pstTemplate = nullptr;
    pstRecord->m_fDt = pstRecord->m_fOverlayWeight = 0.0f;
    pstRecord->m_pstContext = nullptr;
    std::memset(pstRecord->m_aulCached, 0, sizeof pstRecord->m_aulCached);
    std::memset(pstRecord->m_alCounts, 0, sizeof pstRecord->m_alCounts);
    pstRecord->m_ucPhaseEnabled = 1;
    return pstRecord;
}

bool ANI_fn_bNodePlaying(const ANI_st_ChannelState* s)
{
    // A time of exactly 1, where a finished node rests, no longer counts as playing.
    const bool bInCycle = Active(*s) && s->m_fTime >= 0.0f && s->m_fTime < 1.0f;
    switch (s->m_ulKind) {
    case ANI_C_ucNodeAnimation: return s->m_pstAnimation && bInCycle;
    case ANI_C_ucNodeBlend:
    case ANI_C_ucNodeLayer: return bInCycle;
    default: return false;
    }
}

void ANI_fn_vStepNodeTime(ANI_st_ChannelState* s, f32 D, const ANI_st_ChannelState* parent, f32 dt)
{
    // A still node has not moved, so its previous time is brought level and no frames are played
    // between the two.
    if (s->m_ucEventFlags & kEventStill)
        s->m_fPreviousTime = s->m_fTime;
    if (!Active(*s))
        return;
    // A parent with a clock overrides the node's own duration, which keeps its children in step
    // even when their lengths differ.
    if (parent && parent->m_fTime != kNoTime) {
        s->m_fTime = parent->m_fTime;
        s->m_ucEventFlags = parent->m_ucEventFlags;
        if (parent->m_ucEventFlags & kEventStill)
            s->m_fPreviousTime = parent->m_fPreviousTime;
        return;
    }
    // Without a duration there is no rate to step by; the time stays and the division is avoided.
    if (std::fabs(D) < 0.0001f)
        return;
    const f32 t = s->m_fTime + dt / D;
    u8 ucEvents = 0;
    // Stepping 0.95 by 0.1 over a duration of 1 gives 1.05: an unchained node stops at 1 with the
    // end event and goes inactive, while a chained one wraps.
    if (!Chained(*s) && (t >= 1.0f || t <= 0.0f)) {
        s->m_fTime = t >= 1.0f ? 1.0f : 0.0f;
        ucEvents = t >= 1.0f ? kEventEnd : kEventStart;
        s->m_ucStateFlags &= u8(~ANI_C_ucChannelActive);
    } else if (t > 1.0f) {
        s->m_fTime = ANI_fn_fFraction(t);
        ucEvents = kEventWrapped;
    } else if (t < 0.0f) {
        s->m_fTime = 1.0f - ANI_fn_fFraction(-t);
        ucEvents = 3;
    } else {
        s->m_fTime = t;
    }
    s->m_ucEventFlags |= ucEvents;
}

void ANI_fn_vBindCursor(ANI_st_EvalContext* c, ANI_st_NodeCursor* pstCursor, ANI_st_AnimSet* pstItem, u16 uwNextId)
{
    // Without a set the cursor keeps its old item and is only marked as ended (bit 1) and not in
    // use (bit 2).
    if (!pstItem) {
        pstCursor->m_ucFlags = u8((pstCursor->m_ucFlags | 1) & ~2);
        return;
    }
    MoveItem(c, &pstCursor->m_pstItem, pstItem);
    pstCursor->m_uwNextItemId = uwNextId;
    // A set with no entries or no frames is still bound, but there is nothing to start the player
    // on.
    if (pstItem->m_ucEntryCount && pstItem->m_uwTotalFrames) {
        pstCursor->m_stPlayer.m_ucEntry = 255;
        PlaceOnEntry(c, pstCursor, 0, false, false);
    }
    pstCursor->m_ucFlags = u8((pstCursor->m_ucFlags | 2) & ~1);
    pstCursor->m_fFramesDone = 0.0f;
}

// Plays the asked frames, going over into the following set as often as needed. When the player
// stops short, what is left in *pfFrames is carried into the next round; its sign gives the
// direction.
void ANI_fn_vAdvanceCursor(ANI_st_EvalContext* c, ANI_st_NodeCursor* pstCursor, u16 uwNextId, f32* pfFrames, f32 fWeight,
                           ANI_st_RootMotion* pstMotion, u32 ulFlags)
{
    const bool bDrive = ulFlags & ANI_C_ulStepTimeline;
    // The limit ends the loop for chained sets that use up no frames.
    for (u32 ulGuard = 0; ulGuard < 256; ++ulGuard) {
        const f32 fAsked = *pfFrames;
        if (ANI_fn_bAdvanceSetPlayer(pstCursor->m_pstItem, ObjectOf(c), &pstCursor->m_stPlayer, pfFrames, fWeight,
                                     pstMotion, ulFlags)) {
            pstCursor->m_fFramesDone += fAsked;
            return;
        }
        // Only the frames really played are counted: 10 asked with 4 left over adds 6.
        pstCursor->m_fFramesDone += fAsked - *pfFrames;
        if (pstCursor->m_uwNextItemId == kNoId) {
            pstCursor->m_ucFlags |= 1;
            return;
        }
        s32 lFirst;
        ANI_st_AnimSet* pstNext = ANI_fn_pLookUpActorItem(ActorOf(c), pstCursor->m_uwNextItemId, &lFirst);
        const bool bBack = *pfFrames < 0.0f;
        if (pstNext && pstNext == pstCursor->m_pstItem) {
            if (bBack) {
                // Going backwards enters the set at the end of its last entry, and the frame count
                // restarts from the total to match.
                PlaceOnEntry(c, pstCursor, u8(pstNext->m_ucEntryCount - 1), true, bDrive);
                pstCursor->m_fFramesDone = f32(pstNext->m_uwTotalFrames);
            } else {
                PlaceOnEntry(c, pstCursor, 0, false, bDrive);
                pstCursor->m_fFramesDone = 0.0f;
            }
        } else if (!pstNext) {
            pstCursor->m_ucFlags |= 1;
            return;
        } else {
            MoveItem(c, &pstCursor->m_pstItem, pstNext);
            pstCursor->m_uwNextItemId = uwNextId;
            // The new set's entry may have the same number as the old one, so the entry is made
            // invalid to have it started afresh.
            pstCursor->m_stPlayer.m_ucEntry = 255;
            PlaceOnEntry(c, pstCursor, bBack ? u8(pstNext->m_ucEntryCount - 1) : 0, bBack, bDrive);
        }
    }
}

// ---------------------------------------------------------------- evaluation

void ANI_fn_vEvaluateGraph(ANI_st_GraphEval* r, ANI_st_GraphBinding* b, f32 dt)
{
    // An overlay can play without a graph, so only a binding that has neither is left alone.
    if (b->m_hGraph == ANI_C_hNoGraph && !b->m_pstOverlay)
        return;
    ANI_st_EvalContext* c = r->m_pstContext;
    if (!c)
        return;
    r->m_pstObject = ObjectOf(c);
    r->m_pstActor = ActorOf(c);
    r->m_pstBinding = b;
    r->m_pstTemplate = ANI_fn_pGetTemplate(b->m_hGraph);
    r->m_fDt = dt;
    r->m_fOverlayWeight = 0.0f;
    ANI_fn_vGetBlockCounts(c, r->m_alCounts);

    // The overlay is stepped before the graph's handle is checked, and freed as soon as its step
    // reports true.
    if (b->m_pstOverlay && ANI_fn_bStepOverlay(c, b, dt, &r->m_fOverlayWeight))
        ANI_fn_vFreeOverlay(b);
    // A handle whose template is gone is dropped here, so later steps see the binding as unbound.
    if (b->m_hGraph == ANI_C_hNoGraph || !r->m_pstTemplate) {
        b->m_hGraph = ANI_C_hNoGraph;
        return;
    }
    if (!r->m_pstActor)
        return;
    // The phase may already have been stepped for this frame. The mark is used up here, so it
    // holds for one evaluation.
    if (!b->m_ucPhaseDone)
        ANI_fn_fStepPhase(r->m_pstActor, b, dt);
    b->m_ucPhaseDone = 0;

    const Walk w(r);
    if (!w.ulNodes)
        return;
    LinkWeights(r, w);
    WeightsAndMasks(r, w);
    bool visited[ANI_C_ulEvalNodes] = {};
    Durations(r, w, 0, visited);
    // The result pose has to be started before the times pass, which blends each animation into it
    // as it goes.
    ANI_fn_vStartResultPose(&c->m_stResult);
    bool timed[ANI_C_ulEvalNodes] = {};
    Times(r, w, 0, nullptr, timed);
    ANI_fn_vWeightMarkers(c);
    // Events hold for one evaluation; left in place, an old wrap would add a whole cycle to the
    // next step.
    for (u32 p = 0; p < w.ulNodes; ++p)
        w.S[p].m_ucEventFlags = 0;
}

ANI_st_AnimSet* ANI_fn_pLookUpActorItem(const ANI_st_Actor* a, u16 uwId, s32* plFirst)
{
    *plFirst = -1;
    if (!a || uwId == kNoId)
        return nullptr;
    // The actor's own list takes precedence over its bank. An invalid item in it gives null and
    // does not fall back to the bank.
    if (a->m_pAnimList) {
        ANI_st_AnimSet* p = ANI_fn_pListItemAt(a->m_pAnimList, uwId);
        *plFirst = a->m_pAnimList->m_uwValue;
        return ANI_fn_bIsValidItem(p) ? p : nullptr;
    }
    return ANI_fn_pFindBankListItem(a->m_pBank, uwId, plFirst);
}

