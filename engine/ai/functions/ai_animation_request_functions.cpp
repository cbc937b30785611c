/*
 * Wraps each AI request or query in a local Selection that puts the current actor into the shared
 * request context and takes it out again as the function returns. Requests test Context() and
 * graph queries test Binding(); the two are null together, so one test covers both. Several engine
 * calls take no context argument and work on whatever is selected, so they must run while the
 * Selection is alive.
 */
#include "engine/ai/functions/ai_animation_request_functions.h"

#include "engine/ai/functions/ai_animation_functions.h"
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_requests.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/ani_module.h"

namespace {

constexpr u32 kNone = 0xFFFF;

// The current actor selected for the length of one call; the context is
// released when the selection goes out of scope.
class Selection {
public:
    Selection() : m_pActor(AI_fn_pstAnimCurrentActor())
    {
        // Selecting comes before the fetch below, because the binding tested there is the one the
        // selection sets up.
        if (m_pActor)
            ANI_fn_vSelectActor(m_pActor);
        ANI_st_RequestContext* c = ANI_fn_pstGetRequestContext();
        // A context without a binding counts as none, so code that has tested Context() may use
        // Binding() unchecked.
        m_pContext = m_pActor && c && c->m_pstBinding ? c : nullptr;
    }
    ~Selection()
    {
        // Tests the actor, not the context, so a selection that found no binding is still
        // released.
        if (m_pActor)
            ANI_fn_vClearRequestActor();
    }
    // A copy would release the context a second time, possibly while the other is still in use.
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // Null when there is no actor or no request context.
    ANI_st_RequestContext* Context() const { return m_pContext; }
    ANI_st_GraphBinding* Binding() const { return m_pContext ? m_pContext->m_pstBinding : nullptr; }

private:
    ANI_st_Actor* m_pActor;
    ANI_st_RequestContext* m_pContext = nullptr;
};

// Only the low 8 bits of the index count: 256 asks for node 0. Answers kNone without a binding.
u32 ActiveNode(const Selection& s, u32 ulN)
{
    return s.Binding() ? ANI_fn_lFindActiveAnimNode(s.Binding(), s32(ulN & 0xFFu)) : kNone;
}

}  // namespace

bool AI_fn_bAnimIsItemPlaying(u32 ulItem)
{
    // Looked up before selecting, so an unknown item leaves the request context untouched.
    const ANI_st_AnimSet* pItem = AI_fn_pstAnimCurrentItem(ulItem);
    if (!pItem)
        return false;
    Selection s;
    return s.Binding() && ANI_fn_bItemPlaying(s.Binding(), pItem);
}

bool AI_fn_bAnimIsIdle()
{
    Selection s;
    // Not the plain opposite of AI_fn_bAnimIsPlaying: without a binding both answer false.
    return s.Binding() && !ANI_fn_bQueryGraph(s.Binding(), 0);
}

bool AI_fn_bAnimIsPlaying()
{
    Selection s;
    return s.Binding() && ANI_fn_bQueryGraph(s.Binding(), 0);
}

void AI_fn_vAnimPlay(u32 ulItem, f32 fPhase)
{
    Selection s;
    if (s.Context())
        ANI_fn_vRequestPlay(s.Context(), u16(ulItem), fPhase);
}

void AI_fn_vAnimCrossFade(u32 ulItem, f32 fPhase, f32 fTime)
{
    Selection s;
    if (s.Context())
        ANI_fn_vRequestPlayBlended(u16(ulItem), fPhase, fTime);
}

void AI_fn_vAnimPlayTwo(u32 ulItemA, u32 ulItemB, f32 fWeight, f32 fPhase)
{
    Selection s;
    if (s.Context())
        ANI_fn_vRequestPlayBlend2(s.Context(), u16(ulItemA), u16(ulItemB), fWeight, fPhase);
}

void AI_fn_vAnimCrossFadeTwo(u32 ulItemA, u32 ulItemB, f32 fWeight, f32 fPhase, f32 fTime)
{
    Selection s;
    if (s.Context())
        ANI_fn_vRequestPlayBlend2Blended(u16(ulItemA), u16(ulItemB), fWeight, fPhase, fTime);
}

void AI_fn_vAnimQueue(u32 ulItem, f32 fPhase)
{
    Selection s;
    if (s.Context())
        ANI_fn_vRequestQueue(u16(ulItem), fPhase);
}

void AI_fn_vAnimUseRequestGraph()
{
    // Constructing and releasing the selection is the whole effect.
    Selection s;
}

void AI_fn_vAnimQueueTwo(u32 ulItemA, u32 ulItemB, f32 fPhase, f32 fWeight)
{
    Selection s;
    // The two floats change places here: the request takes weight before phase.
    if (s.Context())
        ANI_fn_vRequestQueue2(u16(ulItemA), u16(ulItemB), fWeight, fPhase);
}

void AI_fn_vAnimSetActiveWeight(f32 fWeight, u32 ulN)
{
    Selection s;
    // With two active nodes, indices 0 and 1 pass and 2 is ignored.
    if (s.Binding() && s32(ulN & 0xFFu) < ANI_fn_lSumActiveNodes(s.Binding()))
        ANI_fn_vSetPlayingSlotWeight(s32(ulN & 0xFFu), fWeight);
}

void AI_fn_vAnimSetFrame(f32 fFrame)
{
    Selection s;
    if (s.Context())
        ANI_fn_vRequestSeek(fFrame);
}

void AI_fn_vAnimSetLayerValue(f32 fValue)
{
    Selection s;
    if (s.Context())
        ANI_fn_vSetBlendVariable(s.Context()->m_auwLayers[0], fValue, s.Binding());
}

s32 AI_fn_lAnimGetPlayingNextItem()
{
    Selection s;
    const u32 ulNode = ActiveNode(s, 0);
    const u32 ulNext = ulNode == kNone ? kNone : ANI_fn_ulGetNodeSecondAnimation(u16(ulNode), s.Binding());
    // The 16-bit none value becomes -1 here, while AI_fn_lAnimGetPlayingItem returns 0xFFFF
    // itself.
    return ulNext == kNone ? -1 : s32(ulNext);
}

f32 AI_fn_fAnimGetSecondWeight()
{
    Selection s;
    return s.Context() ? ANI_fn_fGetGraphVariable(s.Binding(), s.Context()->m_auwSlotLinks[1]) : 0.0f;
}

f32 AI_fn_fAnimGetPlayingPhase()
{
    Selection s;
    const u32 ulNode = ActiveNode(s, 0);
    return ulNode == kNone ? 0.0f : ANI_fn_fGetNodeTime(u16(ulNode), s.Binding());
}

f32 AI_fn_fAnimGetPlayingFrame()
{
    Selection s;
    // Reads slot 0 directly, where the phase query above searches for the first active node.
    return s.Context() ? ANI_fn_fGetNodeFrame(s.Context()->m_auwSlots[0], s.Binding()) : 0.0f;
}

f32 AI_fn_fAnimGetFirstWeight()
{
    // The inner call does its own selecting. A second weight of 0.25 gives 0.75; without an actor
    // the result is 1.0.
    return 1.0f - AI_fn_fAnimGetSecondWeight();
}

u8 AI_fn_ucAnimGetPlayingPart(u32 ulN)
{
    Selection s;
    return s.Context() ? ANI_fn_ucGetSlotAnimInfo(s32(ulN & 0xFFu)) : ANI_C_ucNoEntry;
}

s32 AI_fn_lAnimCountPlaying()
{
    Selection s;
    return s.Binding() ? ANI_fn_lSumActiveNodes(s.Binding()) : 0;
}

u16 AI_fn_lAnimGetPlayingItem(u32 ulN)
{
    Selection s;
    const u32 ulNode = ActiveNode(s, ulN);
    return ulNode == kNone ? u16(kNone) : u16(ANI_fn_ulGetNodeAnimation(u16(ulNode), s.Binding()));
}
