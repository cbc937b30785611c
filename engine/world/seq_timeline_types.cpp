/*
 * Implements the plain and value containers, the event key and the nested timeline key, and
 * registers them along with the other timeline types. An event key turns its container's value
 * into a bit of the owner's sequence module, which is made on demand. A nested key starts a child
 * sequence, keeps its handle in the key's state, steers the child by the parent's position and
 * removes it on leaving. Starting a child is guarded against timelines that nest themselves and
 * against too much nested work in one step.
 */
#include "engine/world/seq_timeline_types.h"

#include "engine/foundation/loa_loader.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_key_types.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_registry.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_sound_key.h"
#include "engine/world/seq_timeline.h"
#include "trov/core/trov_log.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

// The registries are given the addresses of these objects, so they are static. The second argument
// of the last one sets the size of that key's state: one s32, which plHandle reads.
SEQ_tl_Descriptor<SEQ_st_PlainContainer> g_oPlainContainerType;
SEQ_tl_Descriptor<SEQ_st_ValueContainer> g_oValueContainerType;
SEQ_tl_Descriptor<SEQ_st_EventKey> g_oEventKeyType;
SEQ_tl_Descriptor<SEQ_st_NestedTimelineKey, s32> g_oNestedTimelineKeyType;

void vSendContainerValue(SEQ_st_Evaluator* pEvaluator)
{
    const SEQ_st_Container* pContainer = pEvaluator->m_pstContainer;
    // The type byte is tested before the cast, so an event key in another kind of container does
    // nothing.
    if (!pContainer || pContainer->m_ucType != SEQ_C_ucValueContainerType)
        return;
    const u8 ucValue = static_cast<const SEQ_st_ValueContainer*>(pContainer)->m_ucValue;
    if (SEQ_st_Module* pModule = SEQ_fn_pstEnsureObjectModule(pEvaluator->m_pstOwner))
        SEQ_fn_vSetModuleBit(ucValue, pModule);
}

s32* plHandle(void* pState)
{
    return static_cast<s32*>(pState);
}

bool bBackwards(const SEQ_st_Evaluator* pEvaluator)
{
    return pEvaluator->m_fFrom > pEvaluator->m_fTo;
}

// Where the parent's position lies in the key's range, as a position of the
// nested sequence.
f32 fMapped(const SEQ_st_Key* pKey, const SEQ_st_Evaluator* pEvaluator)
{
    // Callers make sure that the key is not zero-length, or this would divide by 0. For a key from
    // 0.2 to 0.6, a parent at 0.4 gives 0.5. The result is not clamped: a parent at 0.8 gives 1.5.
    return (pEvaluator->m_fTo - pKey->m_fStart) / (pKey->m_fEnd - pKey->m_fStart);
}

// The nested sequence keeps pace with its parent: its whole course lasts
// what the parent's lasts.
void vTakeParentPace(SEQ_st_Sequence* pChild, const SEQ_st_Evaluator* pEvaluator)
{
    if (pEvaluator->m_pstSequence)
        pChild->m_fDuration = pEvaluator->m_pstSequence->m_fDuration;
}

void vFollowParent(SEQ_st_Sequence* pChild, const SEQ_st_Key* pKey, const SEQ_st_Evaluator* pEvaluator)
{
    // A jump of the parent is passed on as a jump and a move as a move, so the child treats the
    // step as its parent does.
    const f32 fTo = fMapped(pKey, pEvaluator);
    if (pEvaluator->m_bJump)
        SEQ_fn_vJumpTimelineTo(fTo, pChild);
    else
        SEQ_fn_vMoveTimelineTo(fTo, pChild);
}

// Whether the timeline, or one its nested keys reach at any depth, is the
// one given: a key of that timeline playing it would nest without end (each
// level starting the next, several times where several keys do). Each
// timeline is looked at once: the walk costs the keys that can be reached,
// counted into *pulKeys.
bool bReaches(const SEQ_st_Timeline* pFrom, const SEQ_st_Timeline* pTimeline, u32* pulKeys)
{
    std::unordered_set<const SEQ_st_Timeline*> oSeen;
    std::vector<const SEQ_st_Timeline*> apPending = {pFrom};
    while (!apPending.empty()) {
        const SEQ_st_Timeline* p = apPending.back();
        apPending.pop_back();
        // Null stands for a nested key without a timeline. The set also ends the walk when
        // timelines nest each other in a loop that does not contain the one sought.
        if (!p || !oSeen.insert(p).second)
            continue;
        if (p == pTimeline)
            return true;
        // The count is added in 64 bits and capped at 0xFFFFFFFF, so a huge total cannot wrap
        // round to a small charge.
        const SEQ_st_KeyEntry* pKeys = SEQ_fn_pstKeyEntries(p);
        *pulKeys = u32(std::min<u64>(u64(*pulKeys) + SEQ_fn_ulKeyCount(p), 0xFFFFFFFFu));
        for (u32 k = 0; k < SEQ_fn_ulKeyCount(p); ++k)
            if (const auto* pNested = dynamic_cast<const SEQ_st_NestedTimelineKey*>(pKeys[k].m_pstKey))
                apPending.push_back(pNested->m_pstTimeline);
    }
    return false;
}

// A sequence of the key's timeline, unless that timeline comes back to the
// one the key is in, or the step's nested starts have done their work: -1
// then, with a line.
s32 hStartChild(const SEQ_st_NestedTimelineKey* pKey, const SEQ_st_Evaluator* pEvaluator)
{
    u32 ulKeys = 0;
    // One unit is charged before the walk, so a refused charge saves the walk too; the keys
    // counted are charged after it. A timeline of 10 keys, one of them nesting a timeline of 5,
    // costs 1 and then 15.
    if (!SEQ_fn_bChargeNestedStart(1))
        return -1;
    if (bReaches(pKey->m_pstTimeline, pEvaluator->m_pstTimeline, &ulKeys)) {
        Trov::Log(Trov::LogWarning, "Timeline: a nested key plays a timeline that nests the key's own; not started\n");
        return -1;
    }
    if (!SEQ_fn_bChargeNestedStart(ulKeys))
        return -1;
    return SEQ_fn_lAddSequence(pKey->m_pstTimeline, pEvaluator->m_pstOwner);
}

}  // namespace

SEQ_st_Module* SEQ_fn_pstEnsureObjectModule(GAO_st_GameObject* pObject)
{
    if (!pObject)
        return nullptr;
    auto pModuleOf = [pObject]() -> SEQ_st_Module* {
        if (!(pObject->m_ulIdentityFlags & GAO_C_ulSequence) || !pObject->m_pstExtended)
            return nullptr;
        return pObject->m_pstExtended->m_pstSequence;
    };
    if (SEQ_st_Module* pModule = pModuleOf())
        return pModule;
    SEQ_st_Module* pModule = SEQ_fn_pstNewSequenceModule();
    if (!pModule)
        return nullptr;
    GAO_fn_lSetSequenceModule(pObject, pModule);
    // Reading the module back, rather than the result of the attach call, shows whether the object
    // took it. If it did not, the new module is still this function's to release.
    if (pModuleOf() != pModule) {
        SEQ_fn_vReleaseSequenceModule(pModule);
        return nullptr;
    }
    return pModule;
}

bool SEQ_fn_bQueueKeyEvent(GAO_st_GameObject* pObject, SEQ_st_Key* pKey, const SEQ_st_Evaluator* pEvaluator,
                           u32 ulCode)
{
    SEQ_st_Module* pModule = SEQ_fn_pstEnsureObjectModule(pObject);
    if (!pModule)
        return false;
    // Without a sequence the event still goes out, with the evaluator's owner, handle -1 and state
    // word 0. The owner recorded may differ from pObject, whose module receives the event.
    const SEQ_st_Sequence* pSequence = pEvaluator->m_pstSequence;
    const SEQ_st_ModuleEvent stEvent = {ulCode,
                                        pKey,
                                        pSequence ? pSequence->m_pstOwner : pEvaluator->m_pstOwner,
                                        pSequence ? SEQ_fn_hGetSequenceHandle(pSequence) : -1,
                                        pEvaluator->m_fTo,
                                        pSequence ? SEQ_fn_ulSequenceStateWord(pSequence, 0) : 0};
    SEQ_fn_vQueueModuleEvent(pModule, &stEvent);
    pObject->m_ucActivityFlags |= GAO_C_ucSequenceAttached;
    return true;
}

void SEQ_st_PlainContainer::vDestroy()
{
    // The keys go first, while the container still lists them. SEQ_fn_vDelete frees this very
    // object, so nothing may touch it afterwards.
    SEQ_fn_vFreeContainerKeys(this);
    SEQ_fn_vDelete(this);
}

void SEQ_st_PlainContainer::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadContainerBase(this, pBuffer);
    // The value is not used but has to be read, so that the next record starts at the right byte.
    LOA_fn_ulReadInt(pBuffer);
}

void SEQ_st_ValueContainer::vDestroy()
{
    SEQ_fn_vFreeContainerKeys(this);
    SEQ_fn_vDelete(this);
}

void SEQ_st_ValueContainer::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadContainerBase(this, pBuffer);
    LOA_fn_ulReadInt(pBuffer);
    m_ucValue = LOA_fn_ucReadByte(pBuffer);
}

void SEQ_st_EventKey::vDestroy()
{
    SEQ_fn_vDelete(this);
}

void SEQ_st_EventKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    LOA_fn_ulReadInt(pBuffer);
}

void SEQ_st_EventKey::vEntered(SEQ_st_Evaluator* pEvaluator)
{
    vSendContainerValue(pEvaluator);
}

void SEQ_st_EventKey::vInside(SEQ_st_Evaluator* pEvaluator)
{
    // Same as on entering, so the bit is set again at each call while the position stays in the
    // range.
    vSendContainerValue(pEvaluator);
}

void SEQ_st_NestedTimelineKey::vDestroy()
{
    // Gives back the key's one reference, which may free the nested timeline and, through its
    // keys, further ones. Null is accepted, for a key whose timeline was not filled in.
    SEQ_fn_vReleaseTimeline(m_pstTimeline);
    SEQ_fn_vDelete(this);
}

void SEQ_st_NestedTimelineKey::vRead(LOA_st_LoadBuffer* pBuffer)
{
    SEQ_fn_vReadKeyCommon(this, pBuffer);
    LOA_fn_ulReadInt(pBuffer);
    // The loader gets the address of the member and may fill it after this returns, so the key
    // must not be freed or moved while the request is open.
    SEQ_fn_bResolveReferenceOfType(LOA_fn_ulReadReference(pBuffer), SEQ_C_uwTimelineType,
                                   reinterpret_cast<void**>(&m_pstTimeline));
    m_ulFlags = LOA_fn_ulReadInt(pBuffer);
}

void SEQ_st_NestedTimelineKey::vInitState(void* pState)
{
    *plHandle(pState) = -1;
}

void SEQ_st_NestedTimelineKey::vReleaseState(void* pState)
{
    // The slot is cleared before the removal, so code run by the removal finds no handle in it.
    const s32 hSequence = *plHandle(pState);
    *plHandle(pState) = -1;
    SEQ_fn_vRemoveSequence(hSequence);
}

void SEQ_st_NestedTimelineKey::vEntered(SEQ_st_Evaluator* pEvaluator)
{
    const s32 hSequence = hStartChild(this, pEvaluator);
    // Stored even when it is -1, so a failed start leaves no old handle for vInside and vLeft to
    // follow.
    if (pEvaluator->m_pKeyState)
        *plHandle(pEvaluator->m_pKeyState) = hSequence;
    SEQ_st_Sequence* pChild = SEQ_fn_pstGetSequence(hSequence);
    if (!pChild)
        return;
    if (m_fEnd != m_fStart) {
        vTakeParentPace(pChild, pEvaluator);
        // A parent going backwards enters at the key's end, so the child is put past its own end
        // before it moves down. With a key from 0.2 to 0.6 and a parent going from 0.7 to 0.5, it
        // jumps to 1.000001 and moves to 0.75.
        if (bBackwards(pEvaluator))
            SEQ_fn_vJumpTimelineTo(SEQ_C_fAfterEnd, pChild);
        vFollowParent(pChild, this, pEvaluator);
        return;
    }
    // A zero-length key only starts the sequence, which removes itself once
    // it has played through.
    if (m_ulFlags & SEQ_C_ulNestedSamePace)
        vTakeParentPace(pChild, pEvaluator);
    // Needed because vInside and vLeft return at once for a zero-length key and will not remove
    // the sequence. The direction comes from the key's flag alone, whichever way the parent moves.
    SEQ_fn_bSetRemoveWhenFinished(hSequence, true);
    SEQ_fn_vPlayTimeline((m_ulFlags & SEQ_C_ulNestedBackwards) ? 1 : 0, pChild);
}

void SEQ_st_NestedTimelineKey::vInside(SEQ_st_Evaluator* pEvaluator)
{
    if (m_fEnd == m_fStart || !pEvaluator->m_pKeyState)
        return;
    // A child that is gone is not started again here; that takes another entry into the range.
    if (SEQ_st_Sequence* pChild = SEQ_fn_pstGetSequence(*plHandle(pEvaluator->m_pKeyState)))
        vFollowParent(pChild, this, pEvaluator);
}

void SEQ_st_NestedTimelineKey::vLeft(SEQ_st_Evaluator* pEvaluator)
{
    if (m_fEnd == m_fStart || !pEvaluator->m_pKeyState)
        return;
    const s32 hSequence = *plHandle(pEvaluator->m_pKeyState);
    // One last step before the removal takes the child out of its course: with a key from 0.2 to
    // 0.6, a parent going from 0.5 to 0.7 sends it to 1.25, past its end.
    if (SEQ_st_Sequence* pChild = SEQ_fn_pstGetSequence(hSequence))
        vFollowParent(pChild, this, pEvaluator);
    SEQ_fn_vRemoveSequence(hSequence);
    *plHandle(pEvaluator->m_pKeyState) = -1;
}

void SEQ_st_NestedTimelineKey::vCrossed(SEQ_st_Evaluator* pEvaluator)
{
    // A parent that jumps over the key starts nothing, not even for a zero-length key.
    if (pEvaluator->m_bJump)
        return;
    if (m_fEnd == m_fStart) {
        vEntered(pEvaluator);
        return;
    }
    // Passed over in one step: the nested timeline runs its whole course in
    // the parent's direction, and goes.
    const s32 hSequence = hStartChild(this, pEvaluator);
    SEQ_st_Sequence* pChild = SEQ_fn_pstGetSequence(hSequence);
    if (!pChild)
        return;
    vTakeParentPace(pChild, pEvaluator);
    // Both ends lie just outside 0 to 1, so keys placed exactly at 0 or 1 are passed as well. The
    // handle is not put in the key's state, since the child is removed before this returns.
    if (bBackwards(pEvaluator)) {
        SEQ_fn_vJumpTimelineTo(SEQ_C_fAfterEnd, pChild);
        SEQ_fn_vMoveTimelineTo(SEQ_C_fBeforeStart, pChild);
    } else {
        SEQ_fn_vMoveTimelineTo(SEQ_C_fAfterEnd, pChild);
    }
    SEQ_fn_vRemoveSequence(hSequence);
}

void SEQ_fn_vRegisterContainerType0()
{
    SEQ_fn_bRegisterContainerType(SEQ_C_ucPlainContainerType, &g_oPlainContainerType);
}

void SEQ_fn_vRegisterContainerType1()
{
    SEQ_fn_bRegisterContainerType(SEQ_C_ucValueContainerType, &g_oValueContainerType);
}

void SEQ_fn_vRegisterEventKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucEventKeyType, &g_oEventKeyType);
}

void SEQ_fn_vRegisterNestedTimelineKey()
{
    SEQ_fn_bRegisterKeyType(SEQ_C_ucNestedTimelineKeyType, &g_oNestedTimelineKeyType);
}

void SEQ_fn_vRegisterTimelineTypes()
{
    // A new container or key type has to be added here to be known when timelines are read. The
    // sound key is registered apart from these, by SEQ_fn_vInitTimelineModule.
    SEQ_fn_vRegisterContainerType0();
    SEQ_fn_vRegisterContainerType1();
    SEQ_fn_vRegisterContainerType3();
    SEQ_fn_vRegisterObjectEventKey();
    SEQ_fn_vRegisterMixPresetKey();
    SEQ_fn_vRegisterAnimationKey();
    SEQ_fn_vRegisterSignalKey();
    SEQ_fn_vRegisterCameraKey();
    SEQ_fn_vRegisterEventKey();
    SEQ_fn_vRegisterNestedTimelineKey();
}
