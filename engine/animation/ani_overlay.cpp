/*
 * Plays fading animations over an actor's pose and advances the actor's phase. Requests add
 * entries to a list that the graph binding owns and the first request makes. The overlay step
 * fades the list and its entries, shares the list's weight out from the newest entry to the
 * oldest, releases covered entries, then advances and applies the others through their play
 * states. When it answers true, the caller is to free the list. The phase step does not use that
 * list: it follows weighted graph links, merges the phase sources it meets into the actor's track
 * and moves the actor's stored segment and fraction.
 */
#include "engine/animation/ani_overlay.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/animation/ani_graph.h"
#include "engine/animation/ani_graph_eval.h"
#include "engine/animation/ani_masks.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_play_state.h"
#include "engine/animation/ani_sets.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_float_cast.h"

#include <cmath>
#include <vector>

namespace {

constexpr f32 kFramesPerSecond = 30.0f;
// In frames: a finished animation is held this far short of its last frame, so that reaching it
// does not count as passing the end.
constexpr f32 kJustBeforeEnd = 1e-6f;
constexpr f32 kEndedFadeLimit = 0.5f;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return static_cast<T*>(a.m_pData);
}

// The animation an item plays first; null for an item without one.
ANI_st_Animation* FirstAnimation(const ANI_st_AnimSet* pstItem)
{
    if (!pstItem || pstItem->m_ucEntryCount == 0)
        return nullptr;
    return ANI_fn_pstSetEntries(const_cast<ANI_st_AnimSet*>(pstItem))[0].m_pstAnimation;
}

// The frames an item spans: its first animation's last frame.
f32 Frames(const ANI_st_Animation* pstAnimation)
{
    // A count of 31 frames gives 30, the time of the last frame; a single frame, or no animation,
    // spans 0.
    return pstAnimation && pstAnimation->m_uwFrameCount > 1 ? f32(pstAnimation->m_uwFrameCount - 1) : 0.0f;
}

// Moves w towards its target over the time left T.
void Fade(f32* w, f32 target, f32* T, f32 dt)
{
    // The change is linear over the time left. From 0 towards 1 with 0.4 left, a dt of 0.1 gives
    // 0.25 with 0.3 left, and the next gives 0.5. With no time left the value lands on the target
    // at once, which also keeps the division away from zero.
    if (dt < *T) {
        *w += (target - *w) / *T * dt;
        *T -= dt;
    } else {
        *w = target;
        *T = 0.0f;
    }
}

// Gets the binding's list, making it on the first request. It is attached only once its entries
// have room, so a failed allocation leaves the binding without a list and the next request tries
// again.
ANI_st_OverlayList* ListOf(ANI_st_GraphBinding* b)
{
    if (b->m_pstOverlay)
        return b->m_pstOverlay;
    auto* o = static_cast<ANI_st_OverlayList*>(ANI_fn_pModuleAlloc(sizeof(ANI_st_OverlayList)));
    if (!o)
        return nullptr;
    *o = {};
    if (!ENG_fn_bArrayResize(&o->m_stEntries, sizeof(ANI_st_OverlayEntry), 2)) {
        ANI_fn_vModuleFree(o);
        return nullptr;
    }
    b->m_pstOverlay = o;
    return o;
}

ANI_st_OverlayEntry* Append(ANI_st_OverlayList* o, const ANI_st_OverlayEntry& e)
{
    ENG_st_Array& a = o->m_stEntries;
    // Doubling needs a capacity above zero, which ListOf provides by starting with two. Growing
    // may move the entries, so pointers taken before an append must not be used after it.
    if (a.m_ulCount == a.m_ulCapacity && !ENG_fn_bArrayResize(&a, sizeof(ANI_st_OverlayEntry), a.m_ulCapacity * 2))
        return nullptr;
    ANI_st_OverlayEntry* p = Data<ANI_st_OverlayEntry>(a) + a.m_ulCount++;
    *p = e;
    return p;
}

// Slot weights of an overlay entry: every weight of the block is the
// entry's, over the evaluation's block counts.
void EntryWeights(const ANI_st_EvalContext* c, f32 w, ANI_st_MaskSet* pstOut)
{
    s32 n[5];
    ANI_fn_vGetBlockCounts(c, n);
    // The block counts are passed in reverse, because the layout takes them from A to E while the
    // array holds them from E to A. The layout comes first, since this set is fresh from the stack
    // and has no counts or pointers until then.
    ANI_fn_vLayoutMaskSet(pstOut, n[4], n[3], n[2], n[1], n[0]);
    ANI_fn_vSetMaskWeights(pstOut, w);
}

}  // namespace

// ---------------------------------------------------------------- requests

s32 ANI_fn_lQueueTimedRequest(ANI_st_GraphBinding* pstBinding, ANI_st_AnimSet* pstItem, f32 fFadeTime)
{
    ANI_st_OverlayList* o = pstBinding ? ListOf(pstBinding) : nullptr;
    if (!o || !pstItem)
        return 0;
    // Only a list that is hidden or fading out starts a new fade. One already heading for 1 keeps
    // its own fade, and just the new entry fades in.
    if (o->m_fTargetWeight < 1.0f) {
        o->m_fTargetWeight = 1.0f;
        o->m_fFadeLeft = fFadeTime;
    }
    return Append(o, {0.0f, 0.0f, fFadeTime, pstItem, nullptr, nullptr}) ? 1 : 0;
}

s32 ANI_fn_lQueueRequest(ANI_st_GraphBinding* pstBinding, ANI_st_AnimSet* pstItem)
{
    ANI_st_OverlayList* o = pstBinding ? ListOf(pstBinding) : nullptr;
    if (!o || !pstItem)
        return 0;
    // The fade time left stays as it is: a new list has none and reaches full weight on its next
    // step, while a list that was fading out climbs back in the time it had left.
    if (o->m_fTargetWeight < 1.0f)
        o->m_fTargetWeight = 1.0f;
    if (o->m_stEntries.m_ulCount) {
        // A later request replaces an item that is still waiting here. Chaining the item that the
        // entry already plays makes it loop.
        Data<ANI_st_OverlayEntry>(o->m_stEntries)[o->m_stEntries.m_ulCount - 1].m_pstNextItem = pstItem;
        return 1;
    }
    return Append(o, {1.0f, 1.0f, 0.0f, pstItem, nullptr, nullptr}) ? 1 : 0;
}

void ANI_fn_vFreeOverlay(ANI_st_GraphBinding* pstBinding)
{
    ANI_st_OverlayList* o = pstBinding->m_pstOverlay;
    if (!o)
        return;
    ANI_st_OverlayEntry* e = Data<ANI_st_OverlayEntry>(o->m_stEntries);
    // Each entry owns its play state, so the states are released before the array that holds their
    // pointers.
    for (u32 i = 0; i < o->m_stEntries.m_ulCount; ++i)
        ANI_fn_vReleasePlayState(e[i].m_pstPlayState);
    ENG_fn_vArrayFree(&o->m_stEntries);
    ANI_fn_vModuleFree(o);
    pstBinding->m_pstOverlay = nullptr;
}

// ---------------------------------------------------------------- overlay step

bool ANI_fn_bStepOverlay(ANI_st_EvalContext* pstContext, ANI_st_GraphBinding* pstBinding, f32 dt, f32* pfWeight)
{
    ANI_st_OverlayList* o = pstBinding->m_pstOverlay;
    *pfWeight = 0.0f;
    if (!o)
        return false;
    Fade(&o->m_fWeight, o->m_fTargetWeight, &o->m_fFadeLeft, dt);
    const f32 w = o->m_fWeight;
    *pfWeight = w;
    // A weight of 0 with a higher target belongs to a list that has yet to fade in, and it is
    // kept.
    if (!(w > 0.0f))
        return o->m_fWeight == 0.0f && o->m_fTargetWeight == 0.0f;

    ANI_fn_vStartResultPose(&pstContext->m_stResult);
    ENG_st_Array& a = o->m_stEntries;
    ANI_st_OverlayEntry* e = Data<ANI_st_OverlayEntry>(a);
    // The oldest entry is left out, as it takes whatever weight the newer ones leave and needs no
    // fade of its own.
    for (u32 i = 1; i < a.m_ulCount; ++i)
        Fade(&e[i].m_fFadeInWeight, 1.0f, &e[i].m_fFadeInLeft, dt);
    // The newest entry takes its fade-in share of what is left, down to the
    // oldest, which takes the rest.
    f32 r = w;
    // With a list weight of 1 and fade-in weights of 0.5 and 0.25 for entries 1 and 2, entry 2
    // gets 0.25, entry 1 gets 0.375 and entry 0 the last 0.375. The sum stays the list's weight.
    for (u32 i = a.m_ulCount; i-- > 1;) {
        e[i].m_fWeight = e[i].m_fFadeInWeight * r;
        r = r - e[i].m_fWeight > 0.0f ? r - e[i].m_fWeight : 0.0f;
    }
    if (a.m_ulCount)
        e[0].m_fWeight = r;
    u32 ulCovered = 0;
    // An entry that has faded in to 1 leaves nothing for those below it. They are released from
    // the oldest up, stopping at the first entry that still has weight.
    while (ulCovered < a.m_ulCount && !(e[ulCovered].m_fWeight > 0.0f))
        ANI_fn_vReleasePlayState(e[ulCovered++].m_pstPlayState);
    if (ulCovered) {
        // Moving the rest down keeps their order, and ownership of each play state goes with its
        // entry. Slots past the new count hold stale copies that must not be released.
        for (u32 i = ulCovered; i < a.m_ulCount; ++i)
            e[i - ulCovered] = e[i];
        a.m_ulCount -= ulCovered;
    }

    auto* pstObject = static_cast<GAO_st_GameObject*>(pstContext->m_apPointers[ANI_C_ulContextObject]);
    // The step in animation frames: a dt of 0.05 is 1.5 frames.
    const f32 x = dt * kFramesPerSecond;
    for (u32 i = 0; i < a.m_ulCount; ++i) {
        ANI_st_OverlayEntry& n = e[i];
        if (n.m_fWeight < 1e-6f)
            continue;
        ANI_st_Animation* pstAnimation = FirstAnimation(n.m_pstItem);
        if (!pstAnimation)
            continue;
        // The play state is made when the entry first has weight to show. If that fails, the entry
        // is passed over and tried again on the next step.
        if (!n.m_pstPlayState && !ANI_fn_lStartAnimation(&n.m_pstPlayState, pstAnimation, pstObject, false, false))
            continue;
        const f32 F = Frames(pstAnimation), g = n.m_pstPlayState->m_fTime;
        bool bEnded = false;
        f32 fStep;
        ANI_st_RootMotion stMotion;
        ANI_fn_vClearRootMotion(&stMotion);
        if (g + x <= F) {
            fStep = x;
        } else if (n.m_pstNextItem == n.m_pstItem) {
            // A loop: on from the start by what passed the end.
            ANI_fn_lResetPlayState(pstAnimation, n.m_pstPlayState, pstObject, false, false);
            // With 30 frames, time 29.5 and a step of 1, the overshoot is 0.5, so the loop goes on
            // at frame 0.5. The fraction also removes whole cycles when a step is longer than the
            // animation.
            f32 q = F > 0.0f ? ANI_fn_fFraction((g + x - F) / F) : 0.0f;
            if (q < 0.0f)
                q += 1.0f;
            fStep = q * F;
        } else if (ANI_st_Animation* pstNext = FirstAnimation(n.m_pstNextItem)) {
            n.m_pstItem = n.m_pstNextItem;
            // The chained item is used up here, so the entry holds at the new item's end unless
            // another request chains one.
            n.m_pstNextItem = nullptr;
            pstAnimation = pstNext;
            fStep = g + x - F;
            const f32 fLimit = Frames(pstNext) - kJustBeforeEnd;
            if (fStep > fLimit) {
                fStep = fLimit;
                bEnded = true;
            }
            // A next animation with a single frame has a limit just below 0, so its step is
            // negative and it starts at its end. No failure is possible here, as the slot already
            // holds a play state.
            ANI_fn_lStartAnimation(&n.m_pstPlayState, pstNext, pstObject, fStep < 0.0f, false);
        } else {
            // Nothing follows, so the entry steps to just before its end and stays there on later
            // steps.
            fStep = F - g - kJustBeforeEnd;
            bEnded = true;
        }
        ANI_fn_bAdvancePlayState(pstAnimation, n.m_pstPlayState, pstObject, &fStep, w, &stMotion, ANI_C_ulStepAll);
        ANI_st_MaskSet stWeights;
        EntryWeights(pstContext, n.m_fWeight, &stWeights);
        // Taken after the advance, because the time has moved and a change of item may have
        // replaced the binding memory.
        const ANI_st_TrackBinding stPlay = ANI_fn_stTrackBinding(n.m_pstPlayState);
        ANI_fn_vApplyAnimation(pstContext, &stPlay, pstAnimation, &stWeights, &stMotion.m_stRotation.x);
        // An entry that ends while still fading in completes its fade within half a second: 2.0
        // left becomes 0.5.
        if (bEnded && n.m_fFadeInLeft > kEndedFadeLimit)
            n.m_fFadeInLeft = kEndedFadeLimit;
    }
    return false;
}

// ---------------------------------------------------------------- phase step

f32 ANI_fn_fStepPhase(ANI_st_Actor* pstActor, ANI_st_GraphBinding* pstBinding, f32 dt)
{
    ANI_st_PhaseTrack& T = pstActor->m_stPhaseTrack;
    const ANI_st_GraphTemplate* t = ANI_fn_pGetTemplate(pstBinding->m_hGraph);
    const u32 ulSource = pstActor->m_ulPhaseSource;
    // Without a template or a valid source node the merge is skipped, and the track left by the
    // last merge still advances below.
    if (t && ulSource < t->m_stNodes.m_ulCount && ulSource < pstBinding->m_stStates.m_ulCount) {
        struct Found {
            f32 w, factor;
            const ANI_st_PhaseSource* src;
        };
        Found found[ANI_C_ulPhaseSources];
        u32 ulFound = 0;
        const u16* first = Data<u16>(t->m_stFirstChild);
        const u16* count = Data<u16>(t->m_stChildCount);
        const u16* childLink = Data<u16>(t->m_stChildLink);
        const u16* childNode = Data<u16>(t->m_stChildNode);
        const ANI_st_ChannelState* S = Data<ANI_st_ChannelState>(pstBinding->m_stStates);
        const f32* W = Data<f32>(pstBinding->m_stWeights);
        const u32 ulNodes = pstBinding->m_stStates.m_ulCount, ulLinks = pstBinding->m_stWeights.m_ulCount;
        // Depth-first with an explicit stack: (node, weight, next child).
        struct Frame {
            u32 node;
            f32 w;
            u32 next;
        };
        // The walk goes down every path, and a child shared by several
        // parents is reached once per path: a lattice of shared children
        // has paths exponential in its depth. A tree takes one step per link
        // (at most ANI_C_ulEvalLinks); past kMaxPhaseSteps the walk takes
        // only the paths it has gone down.
        constexpr u32 kMaxPhaseSteps = 4096;
        u32 ulSteps = 0;
        Frame stack[ANI_C_ulEvalNodes];
        u32 depth = 0;
        // The source starts with weight 1 and each link multiplies it, so links of 0.5 and 0.4
        // give their node 0.2. A node reached by two paths is recorded once for each, with that
        // path's weight.
        stack[depth++] = {ulSource, 1.0f, 0};
        while (depth) {
            Frame& f = stack[depth - 1];
            // When a limit stops the descent, the node is finished as if it had no more children,
            // so the stack still empties.
            if (f.next < count[f.node] && depth < ANI_C_ulEvalNodes && ulSteps < kMaxPhaseSteps) {
                ++ulSteps;
                const u32 entry = first[f.node] + f.next++;
                const u32 link = childLink[entry], child = childNode[entry];
                const f32 b = link < ulLinks ? W[link] : 0.0f;
                if (std::fabs(b) >= 1e-6f && child < ulNodes)
                    stack[depth++] = {child, f.w * b, 0};
                continue;
            }
            // After the children: an animation node whose item carries a cyclic phase.
            const ANI_st_ChannelState& s = S[f.node];
            const ANI_st_Animation* pstAnimation = s.m_ulKind == ANI_C_ucNodeAnimation ? FirstAnimation(s.m_pstAnimation) : nullptr;
            const ANI_st_PhaseSource* src = pstAnimation ? pstAnimation->m_pstPhase : nullptr;
            // The frame rate is a divisor below, so a rate of 0 rules the source out. Sources
            // found after the table is full are not mixed in.
            if (src && (src->m_ucKind & 1) && src->m_ulCount == ANI_C_ulCyclicSegments && ulFound < ANI_C_ulPhaseSources &&
                pstAnimation->m_fFrameRate != 0.0f)
                found[ulFound++] = {f.w, std::fabs(s.m_fTimeScale) / pstAnimation->m_fFrameRate, src};
            --depth;
        }
        f32 fSum = 0.0f;
        for (u32 i = 0; i < ulFound; ++i)
            fSum += found[i].w;
        // Kind 0 marks an empty track, which makes the first accumulated source shape it. With no
        // source, or a weight sum of 0, the track stays empty and the result is -1.
        T.m_ucKind = 0;
        T.m_fLength = 0.0f;
        T.m_stSegments.m_ulCount = 0;
        // Dividing by the sum makes the shares add up to 1: weights 0.2 and 0.6 become 0.25 and
        // 0.75.
        for (u32 i = 0; i < ulFound && fSum != 0.0f; ++i)
            ANI_fn_vAccumulatePhase(found[i].src, &T, found[i].w / fSum, found[i].factor);
        auto* seg = Data<ANI_st_PhaseSegment>(T.m_stSegments);
        // Accumulating leaves the starts unset, so they are rebuilt as running sums: lengths 0.2,
        // 0.3 and 0.2 start at 0, 0.2 and 0.5.
        for (u32 i = 0; i < T.m_stSegments.m_ulCount; ++i)
            seg[i].m_fStart = i ? seg[i - 1].m_fStart + seg[i - 1].m_fLength : 0.0f;
    }
    f32 fResult = -1.0f;
    const u32 n = T.m_stSegments.m_ulCount;
    if (T.m_ucKind == ANI_C_ucPhaseCyclic && n) {
        const f32 L = T.m_fLength;
        // Going back is done by going forward to the same place in the cycle: with a length of
        // 1.0, a dt of -0.3 or -1.3 becomes 0.7.
        const f32 t = dt >= 0.0f ? dt : (L != 0.0f ? L - std::fmod(std::fabs(dt), L) : 0.0f);
        fResult = ANI_fn_fAdvancePhase(T.m_ucKind, f32(pstActor->m_uwPhaseSegment) + pstActor->m_fPhaseFraction, t, L,
                                       Data<ANI_st_PhaseSegment>(T.m_stSegments), n);
        // The position is stored in two parts: 2.25 becomes segment 2 and fraction 0.25.
        const f32 fWhole = std::trunc(fResult);
        pstActor->m_uwPhaseSegment = Trov::FloatToInt<u16>(fWhole, 0);
        pstActor->m_fPhaseFraction = fResult - fWhole;
    }
    pstBinding->m_ucPhaseDone = 1;
    return fResult;
}
