/*
 * Turns sound events into running instances and keeps them going frame by frame. A request enters
 * through SND_fn_lPlayEventOnObject, which checks the event, has SND_fn_lPlayEventByType start it
 * and links the resulting instance into the global list. Switch, multi and stop-and-go events
 * start their children through that same dispatcher, so plays nest, while updates and destruction
 * walk down the same tree. Functions that may end an instance take the address of its pointer and
 * null it, so a local copy must not be used after they return false. The two public requests take
 * the sound lock; the helpers below them expect their caller to have done so.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_micro.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "snd_event_instances_internal.h"
#include "snd_spatial_memory.h"

#include <cstdio>
#include <cstring>

namespace {

SND_st_InstanceList g_lstInstances;
// Request ids run from 1 to 0xFFFFFFFE and then start again, so 0 and 0xFFFFFFFF are not handed
// out.
u32 g_ulNextRequestId = 1;
_SoundParam g_stScratch;
SND_st_GameParameters g_stGameParameters;
s32 g_lNextSynthGroup = 0;

bool EventLoaded(const SNDObjectHandle& hEvent)
{
    // A handle can have its object and still not be playable: the event's bound word must be
    // nonzero too.
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hEvent);
    return pEvent && SND_fn_ulEventWord(pEvent, SND_C_ulEventBoundOffset) != 0;
}

u32 EditorIdOf(const SNDObjectHandle& hEvent)
{
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hEvent);
    return pEvent ? SND_fn_ulEventWord(pEvent, SND_C_ulEventEditorIdOffset) : 0;
}

u32 AtomicIdOf(const SNDObjectHandle& hEvent)
{
    return hEvent.IsEmpty() ? 0 : SND_fn_ulGetEntryObjectId(hEvent.GetId());
}

void ReportNotLoaded(const SNDObjectHandle& hEvent, bool bEx)
{
    char acText[96];
    // The editor id is stored in the event itself, so when the object is absent the text falls
    // back on the id the handle carries.
    const u32 ulId = hEvent.GetObject() ? EditorIdOf(hEvent) : AtomicIdOf(hEvent);
    std::snprintf(acText, sizeof acText, "Sound3D cannot play event 0x%x; event is not loaded.", ulId);
    if (bEx)
        SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
    else
        SND_fn_vDisplayError(8, acText);
}

void ReportUnloadedChild(const char* szFormat, const SNDObjectHandle& hParent, u32 ulChildId)
{
    char acText[128];
    // The format must take exactly two unsigned numbers, first the parent's editor id and then the
    // child's id.
    std::snprintf(acText, sizeof acText, szFormat, EditorIdOf(hParent), ulChildId);
    SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
}

// The play index an event that shares its index gets on an object: the
// index of a voice of the same object and type whose event shares too and
// that is not fading out, else one more than the highest index in use.
s32 PlayIndexFor(u32 ulObject, SND_tdhObjectType hType, const _SND_tdstBlockEvent* pEvent)
{
    if (!SND_fn_ulEventWord(pEvent, SND_C_ulEventSharedIndexOffset))
        return -1;
    // Starting from 0 makes 1 the first shared index. With voices of other objects on 1 and 4 the
    // answer is 5, while a matching voice ends the search at once with its own index.
    s32 lHighest = 0;
    for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext) {
        if (p->m_ulKind != SND_C_ulInstanceVoice || p->m_lPlayIndex < 0)
            continue;
        const _SND_tdstBlockEvent* pOther = SND_fn_pstInstanceEvent(p->m_hEvent);
        if (p->IsPair(ulObject, hType) && pOther && SND_fn_ulEventWord(pOther, SND_C_ulEventSharedIndexOffset) &&
            p->m_hFadeOutTimer == SND_fn_hNoTimer())
            return p->m_lPlayIndex;
        // A matching voice that is fading out still gets here, so its index counts as taken and
        // the new voice receives another one.
        if (p->m_lPlayIndex > lHighest)
            lHighest = p->m_lPlayIndex;
    }
    return lHighest + 1;
}

void FillObjectParams(SND_st_Instance* pInstance, _SoundParam* pParams)
{
    // Cleared first so that whatever the object's calculation does not fill in reads as zero.
    std::memset(pParams, 0, sizeof *pParams);
    SND_fn_vComputeObjectParams(pParams, pInstance->m_ulObject, pInstance->m_hType, pInstance->m_pCache);
}

SND_st_InstanceParamInput InputOf(SND_st_Instance* pInstance)
{
    // The input points at the instance's own event handle, so it must not outlive the instance.
    // The game parameters read are a copy, which is why callers store them back after the
    // calculation.
    return {pInstance->m_ulObject, pInstance->m_hType, &pInstance->m_hEvent, pInstance->m_rStartPitch,
            pInstance->m_ulGameParamsRead};
}

bool PlayResourceEvent(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                       f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, u32 ulSynthOperation,
                       const _SoundParam* pParams, SND_st_Instance** ppOut)
{
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hEvent);
    // Checked before an instance is made, so an event without its resource costs neither memory
    // nor a request id.
    if (SND_fn_hGetEventResource(hEvent).IsEmpty()) {
        char acText[96];
        std::snprintf(acText, sizeof acText, "WARNING: Event 0x%x references an unloaded resource.",
                      EditorIdOf(hEvent));
        SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
        return false;
    }
    SND_st_Instance* pInstance = SND_fn_pNewInstance(lKey, ulObject, hType, hEvent);
    if (!pInstance)
        return false;
    // A fade time given with the request replaces the event's own fade-in, together with its
    // curve. Zero or less leaves the choice to the event.
    if (fFadeTime > 0.0f) {
        pInstance->m_rFadeInTime = SND_fn_rConvertFloatTimeToRealTime(fFadeTime);
        pInstance->m_ulFadeInCurve = ulCurve;
    } else {
        pInstance->m_rFadeInTime = SND_fn_rGetEventFadeInTime(hEvent);
        pInstance->m_ulFadeInCurve = static_cast<u32>(SND_fn_lGetEventFadeInCurve(hEvent));
    }
    _SoundParam& rParams = pInstance->m_stParams;
    // A given block comes from a play that is already running, as when a switch changes its case
    // during an update. A fresh request has none and takes the object's values.
    if (pParams)
        rParams = *pParams;
    else
        FillObjectParams(pInstance, &rParams);
    // Has to follow the copy above: a block handed down still carries the ids of the instance it
    // came from.
    SND_fn_vStampRequest(pInstance, &rParams);
    SND_st_InstanceParamInput stInput = InputOf(pInstance);
    // What the type's and the object's volumes add: every frame adds them
    // anew to the block of an instance that does not follow its object.
    _SoundParam stTypeAndObject = rParams;
    SND_fn_vComputeInstanceParams(&stInput, &stTypeAndObject, false);
    // The difference isolates the share of type and object. If the block starts at -3 dB and the
    // trial copy ends at -9 dB, the share is -6 dB; should the real calculation then give -11 dB,
    // the volume kept for later frames is -5 dB.
    const SndReal rTypeAndObject = stTypeAndObject.m_rVolume - rParams.m_rVolume;
    SND_fn_vComputeInstanceParams(&stInput, &rParams, true);
    pInstance->m_ulGameParamsRead = stInput.m_ulGameParamsRead;
    // The voice is handed the whole volume (or silence under a fade-in) and
    // adds the resource's offset to it. The block keeps the volume without
    // the type's and object's share and without the offset, which every
    // frame adds again: kept whole, they would count twice from the first
    // frame on, and a fade-in's -96 dB would stay for good.
    const SndReal rKeptVolume = SND_fn_rAddDbClamped(rParams.m_rVolume, -rTypeAndObject);
    // The special time of minus one counts as a fade-in as well. The voice is started silent here,
    // and the kept volume computed just before is not touched by that.
    if (pInstance->m_rFadeInTime > 0 || pInstance->m_rFadeInTime == SND_C_rTimeMinusOne) {
        pInstance->m_hFadeInTimer = SND_fn_hCreateTimer();
        rParams.m_rVolume = SND_C_rSilenceDb;
    }
    rParams.m_ulTrackMask = ulTrackMask;

    // Events with the synth word set are played by the synth functions and do not go through the
    // resource player.
    if (SND_fn_ulEventWord(pEvent, SND_C_ulEventSynthOffset)) {
        bool bInstance = true;
        if (!SND_fn_bPlaySynth(pInstance, ulSynthOperation, &bInstance)) {
            SND_fn_vDestroyInstance(&pInstance);
            return false;
        }
        // The synth carried out the operation without needing an instance. That is a success with
        // a null result, and the outermost play then answers with an id of its own.
        if (!bInstance) {
            SND_fn_vDestroyInstance(&pInstance);
            *ppOut = nullptr;
            return true;
        }
    } else {
        pInstance->m_lVoice = SND_fn_lPlayResource(
            pInstance->m_ulResource, pInstance->m_lPlayIndex, &rParams,
            SND_fn_ulEventWord(pEvent, SND_C_ulEventLoadFlagsOffset),
            static_cast<s32>(SND_fn_ulEventWord(pEvent, SND_C_ulEventPriorityOffset)), &g_stGameParameters,
            SND_fn_pstTypeEffects(hType));
        // The player has just been given the type's effect chain, so its change marks are spent
        // and must not be reported as new again.
        SND_fn_vClearTypeEffectChanges(hType);
    }
    // This covers both branches: a synth play that keeps its instance must also have stored
    // something other than -1 as its voice.
    if (pInstance->m_lVoice == -1) {
        SND_fn_vDestroyInstance(&pInstance);
        return false;
    }
    // Puts the kept volume back now that the voice has its starting value; the frames to come work
    // from this one.
    rParams.m_rVolume = rKeptVolume;
    // A voice still at time zero has not begun to sound. Its fade-in timer is held and the waiting
    // mark set, or the fade would run down before anything could be heard.
    if (pInstance->m_hFadeInTimer != SND_fn_hNoTimer() && SND_fn_fInstanceVoiceTime(pInstance) == 0.0f) {
        SND_fn_vPauseTimer(pInstance->m_hFadeInTimer);
        pInstance->m_ulFadeInWaiting = 1;
    }
    *ppOut = pInstance;
    return true;
}

// The case of the game value: its event handle (possibly not loaded, then
// reported), or the default event.
SNDObjectHandle SelectSwitchCase(const SNDObjectHandle& hSwitch, s32 lValue)
{
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hSwitch);
    u32 ulCount = 0;
    const SND_st_SwitchCase* pCases = SND_fn_pstGetSwitchCases(pEvent, &ulCount);
    // The first case with the value wins, so a later duplicate is not reached. A matching case
    // that is not loaded is returned as it is, and the default event serves only values without a
    // case.
    for (u32 i = 0; pCases && i < ulCount; ++i) {
        if (pCases[i].m_lValue != lValue)
            continue;
        SNDObjectHandle hCase = SND_fn_hGetAtomicEventHandle(pCases[i].m_ulEventEditorId);
        if (!hCase.GetObject())
            ReportUnloadedChild("SwitchEvent 0x%x trying to play an unloaded sound event 0x%x.", hSwitch,
                                pCases[i].m_ulEventEditorId);
        return hCase;
    }
    return SNDObjectHandle(SND_fn_ulEventWord(pEvent, SND_C_ulEventSwitchDefaultOffset));
}

// The object type's answer for the switch's game parameter.
s32 AskSwitchValue(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hSwitch)
{
    const _SND_tdstObjectTypeCallbacks* pCallbacks = SND_fn_pGetObjectTypeCallbacks(hType);
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hSwitch);
    // An object type without callbacks answers 0, which then selects the case for 0 or the default
    // event.
    return pCallbacks ? pCallbacks->m_pfnParameter(ulObject, SND_fn_ulEventWord(pEvent, SND_C_ulEventSwitchParamOffset))
                      : 0;
}

bool PlaySwitch(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent, u32 ulReserved,
                f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, const _SoundParam* pParams, SND_st_Instance** ppOut)
{
    // Value and case are settled before the instance is made, so a switch with no playable case
    // leaves nothing to undo.
    const s32 lValue = AskSwitchValue(ulObject, hType, hEvent);
    const SNDObjectHandle hCase = SelectSwitchCase(hEvent, lValue);
    if (!hCase.GetObject())
        return false;
    SND_st_Instance* pInstance = SND_fn_pNewInstance(lKey, ulObject, hType, hEvent);
    if (!pInstance)
        return false;
    // Remembered so that UpdateSwitch can tell when a dynamic switch has to change its child.
    pInstance->m_lCaseValue = lValue;
    if (!SND_fn_lPlayEventByType(lKey, ulObject, hType, hCase, ulReserved, fFadeTime, ulCurve, ulTrackMask, 0,
                                 pParams, &pInstance->m_pChild)) {
        SND_fn_vDestroyInstance(&pInstance);
        return false;
    }
    // The child can be null after a successful play, for example when the case is a stop event.
    // Otherwise the switch starts from a copy of the child's block.
    if (pInstance->m_pChild)
        pInstance->m_stParams = pInstance->m_pChild->m_stParams;
    *ppOut = pInstance;
    return true;
}

bool PlayMulti(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent, u32 ulReserved,
               f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, const _SoundParam* pParams, SND_st_Instance** ppOut)
{
    SND_st_Instance* pInstance = SND_fn_pNewInstance(lKey, ulObject, hType, hEvent);
    if (!pInstance)
        return false;
    u32 ulCount = 0;
    u32 ulRefused = 0;
    u32 ulUnloaded = 0;
    u32 ulFirstUnloaded = 0;
    u32 ulFirstRefused = 0;
    const u32* pulEntries = SND_fn_pulGetMultiEvents(SND_fn_pstInstanceEvent(hEvent), &ulCount);
    // A child that cannot play is left out; the others play. Those left out
    // are said in one line a play, however many children the event has.
    for (u32 i = 0; pulEntries && i < ulCount; ++i) {
        const SNDObjectHandle hEntry(pulEntries[i]);
        if (!hEntry.GetObject()) {
            // Unloaded children raise both counters, so ulRefused is the total left out and
            // ulRefused - ulUnloaded the number that were loaded but did not play.
            if (!ulUnloaded++)
                ulFirstUnloaded = AtomicIdOf(hEntry);
            ++ulRefused;
            continue;
        }
        SND_st_Instance* pChild = nullptr;
        if (!SND_fn_lPlayEventByType(lKey, ulObject, hType, hEntry, ulReserved, fFadeTime, ulCurve, ulTrackMask, 0,
                                     pParams, &pChild)) {
            // Equal counters mean that no loaded child has been refused yet. With one unloaded
            // child and then two refused ones, the test sees 1 and 1 and stores the id, then 2 and
            // 1 and keeps it.
            if (ulRefused++ == ulUnloaded)
                ulFirstRefused = EditorIdOf(hEntry);
            continue;
        }
        // Children such as stop or volume events do their work at once and leave no instance to
        // attach.
        if (!pChild)
            continue;
        // An instance has a single set of links, so it must leave its present list before it joins
        // the children.
        if (pChild->m_pOwner)
            pChild->m_pOwner->Remove(pChild);
        // The first child attached gives the multi instance its own block; later ones do not
        // change it.
        if (pInstance->m_lstChildren.GetCount() == 0)
            pInstance->m_stParams = pChild->m_stParams;
        pInstance->m_lstChildren.AddTail(pChild);
    }
    if (ulUnloaded == 1) {
        ReportUnloadedChild("MultiEvent 0x%x trying to play an unloaded sound event 0x%x.", hEvent, ulFirstUnloaded);
    } else if (ulUnloaded) {
        char acText[192];
        std::snprintf(acText, sizeof acText,
                      "MultiEvent 0x%x trying to play %u unloaded sound events of its %u (the first 0x%x).",
                      EditorIdOf(hEvent), ulUnloaded, ulCount, ulFirstUnloaded);
        SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
    }
    if (ulRefused > ulUnloaded) {
        char acText[192];
        std::snprintf(acText, sizeof acText,
                      "MultiEvent 0x%x: %u of its %u sound events were refused (the first 0x%x); the others play.",
                      EditorIdOf(hEvent), ulRefused - ulUnloaded, ulCount, ulFirstRefused);
        SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
    }
    // The play fails when no child at all was accepted. An event with an empty list has refused
    // nothing and succeeds with a childless instance, which UpdateMulti ends at its next update.
    if (ulRefused && ulRefused == ulCount) {
        SND_fn_vDestroyInstance(&pInstance);
        return false;
    }
    *ppOut = pInstance;
    return true;
}

bool PlayStopNGo(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent, u32 ulReserved,
                 f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, const _SoundParam* pParams, SND_st_Instance** ppOut)
{
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hEvent);
    const auto word = [pEvent](u32 ulOffset) { return SND_fn_ulEventWord(pEvent, ulOffset); };
    SND_st_Instance* pInstance = SND_fn_pNewInstance(lKey, ulObject, hType, hEvent);
    if (!pInstance)
        return false;
    // The event's words are, by offset: 8 the event to stop, 12 the event to play next, 16 and 20
    // the fade time and curve of the stop, 24 a mark to play next at once, and 28 a mark to stop
    // everything on the object.
    SndReal rTime = static_cast<SndReal>(word(16));
    u32 ulStopCurve = word(20);
    if (rTime == SND_C_rTimeMinusOne) {
        rTime = SND_fn_rGetDefaultFadeTime(SND_C_ulDefaultFadeOut);
        ulStopCurve = SND_fn_ulGetDefaultFadeCurve(SND_C_ulDefaultFadeOut);
    }
    const bool bStopAll = word(28) != 0;
    const SNDObjectHandle hFirst(word(8));
    // Decided from the event's own or the default time. A fade time given with the request is
    // applied further down and does not alter this choice.
    bool bAtOnce = word(24) != 0 || rTime == 0;
    if (!bAtOnce) {
        u32 ulCount = 0;
        for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext)
            if (p->IsPair(ulObject, hType) && (bStopAll || p->m_hEvent.GetId() == hFirst.GetId()))
                ++ulCount;
        if (ulCount) {
            // Request ids are kept, not pointers, because an awaited instance may be destroyed
            // before this one looks again; an id that is no longer found simply counts as
            // finished.
            pInstance->m_pulAwaited = static_cast<u32*>(SND_fn_pAlloc(ulCount * sizeof(u32)));
            if (!pInstance->m_pulAwaited) {
                SND_fn_vDisplayErrorEx(10, "Cannot launch StopNGo event correctly, out of memory.",
                                       SND_C_ulErrorLevelError);
            } else {
                // This pass must use the same condition as the counting pass above. Were it to
                // accept one instance more, it would write past the end of the array.
                for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext)
                    if (p->IsPair(ulObject, hType) && (bStopAll || p->m_hEvent.GetId() == hFirst.GetId()))
                        pInstance->m_pulAwaited[pInstance->m_ulAwaitedCount++] = p->m_ulRequestId;
            }
        }
        // Nothing to wait for means the second event can start now. A failed allocation leads here
        // too, since the count is then still 0.
        bAtOnce = pInstance->m_ulAwaitedCount == 0;
    }
    // The request's fade time goes to the stop; the second event is started without a fade.
    if (fFadeTime > 0.0f) {
        rTime = SND_fn_rConvertFloatTimeToRealTime(fFadeTime);
        ulStopCurve = ulCurve;
    }
    // The stop has to come after the ids are collected, as instances it ends are no longer in the
    // list. The new instance is not linked yet, so this stop cannot reach it.
    if (bStopAll)
        SND_fn_vStopInstancesWithFade(ulObject, hType, false, rTime, ulStopCurve, nullptr, 0);
    else
        SND_fn_vStopEventInstances(ulObject, hType, hFirst, rTime, ulStopCurve);
    if (bAtOnce) {
        if (!SND_fn_lPlayEventByType(lKey, ulObject, hType, SNDObjectHandle(word(12)), ulReserved, 0.0f, 0,
                                     ulTrackMask, 0, pParams, &pInstance->m_pChild)) {
            SND_fn_vDestroyInstance(&pInstance);
            return false;
        }
        if (pInstance->m_pChild)
            pInstance->m_stParams = pInstance->m_pChild->m_stParams;
    }
    *ppOut = pInstance;
    return true;
}

void PlayVolumeEvent(u32 ulObject, SND_tdhObjectType hType, const _SND_tdstBlockEvent* pEvent)
{
    const auto word = [pEvent](u32 ulOffset) { return SND_fn_ulEventWord(pEvent, ulOffset); };
    SndReal rTime = static_cast<SndReal>(word(16));
    u32 ulCurve = word(20);
    // Minus one in the event stands for the project's default, which replaces both time and curve.
    if (rTime == SND_C_rTimeMinusOne) {
        rTime = SND_fn_rGetDefaultFadeTime(SND_C_ulDefaultVolumeFade);
        ulCurve = SND_fn_ulGetDefaultFadeCurve(SND_C_ulDefaultVolumeFade);
    }
    const SndReal rVolume = static_cast<SndReal>(word(12));
    // A track number in word 24 directs the change at one track of the channel in word 28. With -1
    // there, word 8 decides between the whole object type and this single object.
    if (static_cast<s32>(word(24)) != -1) {
        SND_fn_vSetMTTChannelTrackVolume(rVolume, rTime, ulCurve, static_cast<s32>(word(28)), word(24),
                                         word(SND_C_ulEventEditorIdOffset));
        return;
    }
    // The track call takes engine reals, but the two calls below take floats, hence the
    // conversions.
    const f32 fVolume = SND_fn_fRealToFloat(&rVolume);
    const f32 fTime = SND_fn_fConvertRealTimeToFloatTime(rTime);
    if (word(8))
        SND_fn_vChangeVolumeObjectTypeWithFade(hType, fVolume, fTime, ulCurve);
    else
        SND_fn_vChangeVolumeObjectWithFade(ulObject, hType, fVolume, fTime, ulCurve);
}

void FreeAwaited(SND_st_Instance* pInstance)
{
    SND_fn_vFree(pInstance->m_pulAwaited);
    pInstance->m_pulAwaited = nullptr;
    pInstance->m_ulAwaitedCount = 0;
}

bool StillAwaiting(const SND_st_Instance* pInstance)
{
    // An awaited instance holds this one back until it has left the global list, so its whole
    // fade-out is waited for.
    for (u32 i = 0; i < pInstance->m_ulAwaitedCount; ++i)
        if (SND_st_Instance::FindByRequest(pInstance->m_pulAwaited[i]))
            return true;
    return false;
}

void ResumeVoicesUnder(SND_st_Instance* pInstance)
{
    SND_fn_vForEachVoiceUnder(pInstance, [](SND_st_Instance* pVoice) {
        // An instance without a voice has nothing to resume. The others are resumed by whichever
        // side, synth or resource player, plays them.
        if (pVoice->m_lVoice == -1)
            return;
        if (pVoice->m_ulSynthOperation != SND_C_ulSynthOpNone)
            SND_fn_vSynthResume(pVoice);
        else
            SND_fn_vResumeResourceVoice(pVoice->m_lVoice);
    });
}

// The child's own update with a copy of the block; false when it ended.
bool UpdateChild(SND_st_Instance* pInstance, const _SoundParam* pParams)
{
    // The pause fade alters the block, so it works on a copy and the caller's values stay as they
    // were.
    _SoundParam stCopy = *pParams;
    SND_fn_vPauseFadeSteps(pInstance, &stCopy);
    // The child's slot is passed on, so a child that ends leaves m_pChild null and the parent can
    // be destroyed without touching it again.
    if (!SND_fn_lUpdateInstanceByKind(&pInstance->m_pChild, &stCopy))
        return false;
    // Resuming waits until the child has been updated, so its voices already have current values
    // when they continue.
    if (pInstance->m_ulResumePending) {
        ResumeVoicesUnder(pInstance->m_pChild);
        pInstance->m_ulResumePending = 0;
    }
    return true;
}

bool UpdateVoice(SND_st_Instance** ppSlot, const _SoundParam* pParams)
{
    SND_st_Instance* pInstance = *ppSlot;
    _SoundParam stCopy = *pParams;
    SND_st_InstanceParamInput stInput = InputOf(pInstance);
    // An instance that follows its object gets the object's current values worked in; the others
    // keep those of their start.
    SND_fn_vComputeInstanceParams(&stInput, &stCopy, SND_fn_bInstanceFollowsObject(pInstance));
    pInstance->m_ulGameParamsRead = stInput.m_ulGameParamsRead;
    // The fade-out may finish here and destroy the instance. On false pInstance is dangling, so
    // nothing after this may run.
    if (!SND_fn_bFadeOutStep(ppSlot, &stCopy))
        return false;
    SND_fn_vFadeInStep(pInstance, &stCopy);
    SND_fn_vPauseFadeSteps(pInstance, &stCopy);
    // A paused voice is still updated while its pause fade is running. Once that is over, the
    // player is no longer called for it.
    if (pInstance->m_lPauseCount >= 1 && pInstance->m_ulPauseFadeState == SND_C_ulPauseFadeNone)
        return true;
    s32 lAlive;
    if (pInstance->m_ulSynthOperation != SND_C_ulSynthOpNone) {
        lAlive = SND_fn_bSynthUpdate(pInstance, &stCopy);
    } else {
        lAlive = SND_fn_lUpdateResourceVoice(pInstance->m_lVoice, &stCopy, &g_stGameParameters,
                                             SND_fn_pstTypeEffects(pInstance->m_hType));
        SND_fn_vClearTypeEffectChanges(pInstance->m_hType);
    }
    if (!lAlive) {
        // The voice has already ended by itself. Setting -1 first keeps SND_fn_vDestroyInstance
        // from stopping a number that may no longer belong to this instance.
        pInstance->m_lVoice = -1;
        SND_fn_vDestroyInstance(ppSlot);
        return false;
    }
    if (pInstance->m_ulResumePending) {
        ResumeVoicesUnder(pInstance);
        pInstance->m_ulResumePending = 0;
    }
    return true;
}

bool UpdateSwitch(SND_st_Instance** ppSlot, const _SoundParam* pParams)
{
    SND_st_Instance* pInstance = *ppSlot;
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(pInstance->m_hEvent);
    // A switch that is not dynamic keeps the case picked at its start and goes straight on to its
    // child.
    if (SND_fn_ulEventWord(pEvent, SND_C_ulEventSwitchDynamicOffset)) {
        const s32 lValue = AskSwitchValue(pInstance->m_ulObject, pInstance->m_hType, pInstance->m_hEvent);
        if (lValue != pInstance->m_lCaseValue) {
            // The old case is cut off without a fade before the new one starts, so the two do not
            // sound together.
            if (pInstance->m_pChild)
                SND_fn_vDestroyInstance(&pInstance->m_pChild);
            _SoundParam stCopy = *pParams;
            SND_fn_vPauseFadeSteps(pInstance, &stCopy);
            // While paused no new case is started. m_lCaseValue keeps its old value, so the next
            // update with a differing answer comes back here and tries again.
            if (pInstance->m_lPauseCount >= 1 && pInstance->m_ulPauseFadeState == SND_C_ulPauseFadeNone)
                return true;
            const SNDObjectHandle hCase = SelectSwitchCase(pInstance->m_hEvent, lValue);
            if (!hCase.GetObject() ||
                !SND_fn_lPlayEventByType(pInstance->m_lKey, pInstance->m_ulObject, pInstance->m_hType, hCase, 0, 0.0f,
                                         0, 0, 0, &stCopy, &pInstance->m_pChild)) {
                // A case that is missing, not loaded or refused ends the whole switch; there is no
                // return to the case before it.
                SND_fn_vDestroyInstance(ppSlot);
                return false;
            }
            pInstance->m_lCaseValue = lValue;
            return true;
        }
    }
    if (!pInstance->m_pChild)
        return true;
    if (!UpdateChild(pInstance, pParams)) {
        SND_fn_vDestroyInstance(ppSlot);
        return false;
    }
    return true;
}

bool UpdateStopNGo(SND_st_Instance** ppSlot, const _SoundParam* pParams)
{
    SND_st_Instance* pInstance = *ppSlot;
    // With a child the second event is already playing, and this instance lives exactly as long as
    // that child. Without one it is still in its waiting phase.
    if (pInstance->m_pChild) {
        if (!UpdateChild(pInstance, pParams)) {
            SND_fn_vDestroyInstance(ppSlot);
            return false;
        }
        return true;
    }
    // A pause also holds back the second event, even after the last awaited instance has gone.
    if (StillAwaiting(pInstance) || pInstance->m_lPauseCount >= 1)
        return true;
    // The ids have done their work. Dropping them now also means that destroying this instance
    // later does not look any of them up.
    FreeAwaited(pInstance);
    _SoundParam stCopy = *pParams;
    SND_fn_vPauseFadeSteps(pInstance, &stCopy);
    const SNDObjectHandle hSecond(SND_fn_ulEventWord(SND_fn_pstInstanceEvent(pInstance->m_hEvent), 12));
    if (!SND_fn_lPlayEventByType(pInstance->m_lKey, pInstance->m_ulObject, pInstance->m_hType, hSecond, 0, 0.0f, 0,
                                 0, 0, &stCopy, &pInstance->m_pChild)) {
        SND_fn_vDestroyInstance(ppSlot);
        return false;
    }
    return true;
}

bool UpdateMulti(SND_st_Instance** ppSlot, const _SoundParam* pParams)
{
    SND_st_Instance* pInstance = *ppSlot;
    _SoundParam stBlock = *pParams;
    // The pause fade is stepped once for the whole event, and the children then receive equal
    // copies. Stepping it inside the loop would advance it once for each child.
    SND_fn_vPauseFadeSteps(pInstance, &stBlock);
    for (SND_st_Instance* pChild = pInstance->m_lstChildren.GetFirst(); pChild;) {
        // Read before the update, since a child that ends there is freed together with its links.
        SND_st_Instance* pNext = pChild->m_pNext;
        _SoundParam stCopy = stBlock;
        // The answer is not needed: a child that ends takes itself out of the list through its
        // owner, and the count below notices.
        SND_fn_lUpdateInstanceByKind(&pChild, &stCopy);
        pChild = pNext;
    }
    if (pInstance->m_ulResumePending) {
        for (SND_st_Instance* pChild = pInstance->m_lstChildren.GetFirst(); pChild; pChild = pChild->m_pNext)
            ResumeVoicesUnder(pChild);
        pInstance->m_ulResumePending = 0;
    }
    if (pInstance->m_lstChildren.GetCount() == 0) {
        SND_fn_vDestroyInstance(ppSlot);
        return false;
    }
    return true;
}

}  // namespace

// ---- shared with the stops and the synth plays ----

const SND_st_EffectChainDescription* SND_fn_pstTypeEffects(SND_tdhObjectType hType)
{
    // The pointer leads into the object type itself, so players see the live chain and its change
    // marks. An unknown type gives null.
    return SND_fn_bObjectTypeExists(hType) ? &SND_fn_pGetObjectType(hType)->m_stEffects : nullptr;
}

void SND_fn_vClearTypeEffectChanges(SND_tdhObjectType hType)
{
    if (!SND_fn_bObjectTypeExists(hType))
        return;
    SND_st_EffectChainDescription& rEffects = SND_fn_pGetObjectType(hType)->m_stEffects;
    rEffects.m_ulChainChanged = rEffects.m_ulParamsChanged = rEffects.m_ulActiveChanged = 0;
}

const _SND_tdstBlockEvent* SND_fn_pstInstanceEvent(const SNDObjectHandle& hEvent)
{
    return hEvent.IsEmpty() ? nullptr : static_cast<const _SND_tdstBlockEvent*>(hEvent.GetObject());
}

f32 SND_fn_fInstanceVoiceTime(const SND_st_Instance* pInstance)
{
    if (pInstance->m_ulSynthOperation != SND_C_ulSynthOpNone)
        return SND_fn_fSynthTime(pInstance);
    return SND_fn_fGetResourceVoiceTime(pInstance->m_lVoice);
}

void SND_fn_vStampRequest(const SND_st_Instance* pInstance, _SoundParam* pParams)
{
    pParams->m_ulObject = pInstance->m_ulObject;
    pParams->m_ulObjectType = static_cast<u32>(pInstance->m_hType);
    pParams->m_ulRequestId = pInstance->m_ulRequestId;
    // The editor id becomes 0 when the event's object cannot be reached.
    pParams->m_ulEventEditorId = EditorIdOf(pInstance->m_hEvent);
}

// ---- the list ----

SND_st_Instance* SND_st_Instance::FindByRequest(u32 ulRequestId)
{
    // Searches the global list only. A child held by a switch, multi or stop-and-go instance is
    // not found by its id.
    for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext)
        if (p->m_ulRequestId == ulRequestId)
            return p;
    return nullptr;
}

SND_st_InstanceList* SND_fn_pGetInstanceList()
{
    return &g_lstInstances;
}

u32 SND_fn_ulNewRequestId()
{
    const u32 ulId = g_ulNextRequestId;
    // Steps from 0xFFFFFFFE back to 1. Ids can therefore come round again, and above 0x7FFFFFFF
    // they turn negative in the signed answers of the plays.
    g_ulNextRequestId = ulId >= 0xFFFFFFFEu ? 1 : ulId + 1;
    return ulId;
}

void SND_fn_vSetNextRequestId(u32 ulId)
{
    // Both values outside the range are turned into 1, which keeps the rule of
    // SND_fn_ulNewRequestId.
    g_ulNextRequestId = ulId == 0 || ulId == 0xFFFFFFFFu ? 1 : ulId;
}

_SoundParam* SND_fn_pGetScratchParams()
{
    return &g_stScratch;
}

SND_st_GameParameters* SND_fn_pGetGameParameters()
{
    return &g_stGameParameters;
}

s32 SND_fn_lNewSynthGroup()
{
    return g_lNextSynthGroup++;
}

SND_st_Instance* SND_fn_pNewInstance(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent)
{
    // The limit is measured on the global list, so it weighs linked instances and not the children
    // they hold.
    if (g_lstInstances.GetCount() >= SND_C_ulMaxInstances) {
        char acText[128];
        std::snprintf(acText, sizeof acText, "all %u events are playing; event 0x%x is not played.",
                      SND_C_ulMaxInstances, EditorIdOf(hEvent));
        SND_fn_vDisplayErrorEx(21, acText, SND_C_ulErrorLevelError);
        return nullptr;
    }
    void* pMemory = SND_fn_pAlloc(sizeof(SND_st_Instance));
    if (!pMemory)
        return nullptr;
    std::memset(pMemory, 0, sizeof(SND_st_Instance));
    // Built in place in engine memory. SND_fn_vDestroyInstance must therefore call the destructor
    // itself and give the memory back with SND_fn_vFree; a plain delete would not match.
    auto* pInstance = new (pMemory) SND_st_Instance{};
    pInstance->m_hEvent = hEvent;
    pInstance->m_lKey = lKey;
    pInstance->m_ulObject = ulObject;
    pInstance->m_hType = hType;
    pInstance->m_ulRequestId = SND_fn_ulNewRequestId();
    // Zeroed memory would read as voice 0, which destruction would then try to stop, so the values
    // meaning none are set before any path can fail.
    pInstance->m_hFadeInTimer = pInstance->m_hFadeOutTimer = pInstance->m_hPauseFadeTimer = SND_fn_hNoTimer();
    pInstance->m_ulAlive = 1;
    pInstance->m_lSynthGroup = -1;
    pInstance->m_lVoice = -1;
    pInstance->m_lPlayIndex = -1;
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hEvent);
    const u32 ulType = pEvent ? SND_fn_ulEventType(pEvent) : SND_E_Event_None;
    if (SND_fn_bIsResourceEventType(ulType)) {
        pInstance->m_ulKind = SND_C_ulInstanceVoice;
        // The new instance is not in the list yet, so the search for a shared index cannot find
        // it.
        pInstance->m_lPlayIndex = PlayIndexFor(ulObject, hType, pEvent);
        pInstance->m_rStartPitch = SND_fn_rGetEventRandomPitch(hEvent);
        pInstance->m_ulResource = SND_fn_hGetEventResource(hEvent).GetId();
    } else if (ulType == SND_E_Event_StopNGo) {
        pInstance->m_ulKind = SND_C_ulInstanceStopNGo;
    } else if (ulType == SND_E_Event_Switch) {
        pInstance->m_ulKind = SND_C_ulInstanceSwitch;
        pInstance->m_lCaseValue = -2;
    } else if (ulType == SND_E_Event_Multi) {
        pInstance->m_ulKind = SND_C_ulInstanceMulti;
    }
    // Taken here for the life of the instance and released in SND_fn_vDestroyInstance.
    pInstance->m_pCache = SND_fn_pGetPositionCache(hType, ulObject, true);
    return pInstance;
}

void SND_fn_vLinkInstance(SND_st_Instance* pInstance)
{
    if (pInstance->m_pOwner)
        pInstance->m_pOwner->Remove(pInstance);
    // Keeps instances of one object and type next to each other by inserting after the first
    // match. With A1, B1 in the list, adding A2 gives A1, A2, B1, and adding A3 then gives A1, A3,
    // A2, B1.
    for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext)
        if (p->IsPair(pInstance->m_ulObject, pInstance->m_hType)) {
            g_lstInstances.InsertAfter(p, pInstance);
            return;
        }
    g_lstInstances.AddTail(pInstance);
}

void SND_fn_vDestroyInstance(SND_st_Instance** ppSlot)
{
    // Both a null address and an empty slot are accepted, so callers can pass m_pChild without
    // testing it. The slot is cleared before the work begins, so its owner does not see a
    // half-destroyed instance.
    SND_st_Instance* pInstance = ppSlot ? *ppSlot : nullptr;
    if (!pInstance)
        return;
    *ppSlot = nullptr;
    switch (pInstance->m_ulKind) {
    case SND_C_ulInstanceVoice:
        if (pInstance->m_lVoice != -1) {
            if (pInstance->m_ulSynthOperation != SND_C_ulSynthOpNone)
                SND_fn_vSynthStop(pInstance);
            else
                SND_fn_vStopResourceVoice(pInstance->m_lVoice);
            pInstance->m_lVoice = -1;
        }
        break;
    case SND_C_ulInstanceStopNGo: {
        u32* pulAwaited = pInstance->m_pulAwaited;
        const u32 ulCount = pInstance->m_ulAwaitedCount;
        // The array is detached first, so that this instance no longer shows awaited ids while
        // others are being destroyed.
        pInstance->m_pulAwaited = nullptr;
        pInstance->m_ulAwaitedCount = 0;
        for (u32 i = 0; i < ulCount; ++i) {
            // Ending the wait also ends what was awaited, even in the middle of its fade-out. Ids
            // that have already gone give null, which the call ignores.
            SND_st_Instance* pAwaited = SND_st_Instance::FindByRequest(pulAwaited[i]);
            SND_fn_vDestroyInstance(&pAwaited);
        }
        SND_fn_vFree(pulAwaited);
        SND_fn_vDestroyInstance(&pInstance->m_pChild);
        break;
    }
    case SND_C_ulInstanceSwitch:
        SND_fn_vDestroyInstance(&pInstance->m_pChild);
        break;
    case SND_C_ulInstanceMulti:
        // Each child removes itself from this list as it is destroyed, which is what moves
        // GetFirst on and ends the loop.
        while (SND_st_Instance* pChild = pInstance->m_lstChildren.GetFirst())
            SND_fn_vDestroyInstance(&pChild);
        break;
    default:
        break;
    }
    for (SND_tdhTimer* phTimer : {&pInstance->m_hFadeInTimer, &pInstance->m_hFadeOutTimer,
                                  &pInstance->m_hPauseFadeTimer}) {
        SND_fn_vDestroyTimer(*phTimer);
        *phTimer = SND_fn_hNoTimer();
    }
    // Must come before the search below, or the instance would find itself and the volume record
    // would not be dropped.
    if (pInstance->m_pOwner)
        pInstance->m_pOwner->Remove(pInstance);
    // The record belongs to the object, not to one instance, so it goes only when no other linked
    // instance of the same object and type is left.
    if (pInstance->m_ulDropVolumeRecord) {
        bool bOther = false;
        for (SND_st_Instance* p = g_lstInstances.GetFirst(); p && !bOther; p = p->m_pNext)
            bOther = p->IsPair(pInstance->m_ulObject, pInstance->m_hType);
        if (!bOther)
            SND_fn_vRemoveObjectVolumeRecord(pInstance->m_ulObject, pInstance->m_hType);
    }
    if (pInstance->m_pCache)
        SND_fn_vReleasePositionCache(pInstance->m_pCache);
    pInstance->~SND_st_Instance();
    SND_fn_vFree(pInstance);
}

bool SND_fn_bInstanceFollowsObject(const SND_st_Instance* pInstance)
{
    switch (pInstance->m_ulKind) {
    case SND_C_ulInstanceVoice: {
        const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(pInstance->m_hEvent);
        return pInstance->m_ulAlive && pEvent && SND_fn_ulEventWord(pEvent, SND_C_ulEventFollowOffset) != 0;
    }
    case SND_C_ulInstanceSwitch:
    case SND_C_ulInstanceStopNGo:
        // Before it has a child, such an instance counts as following while it is alive;
        // afterwards the child decides.
        return pInstance->m_pChild ? SND_fn_bInstanceFollowsObject(pInstance->m_pChild) : pInstance->m_ulAlive != 0;
    case SND_C_ulInstanceMulti: {
        if (!pInstance->m_lstChildren.GetFirst())
            return pInstance->m_ulAlive != 0;
        // One following child is enough for the whole event.
        for (const SND_st_Instance* p = pInstance->m_lstChildren.GetFirst(); p; p = p->m_pNext)
            if (SND_fn_bInstanceFollowsObject(p))
                return true;
        return false;
    }
    default:
        return pInstance->m_ulAlive != 0;
    }
}

void SND_fn_vRefreshFollowedPositions()
{
    // First marks the positions of all followed instances as stale, then refreshes in a second
    // pass. Where three voices share one cache, the first brings it up to date and the other two
    // find it current; in a single pass it would be refreshed three times.
    for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext)
        if (p->m_pCache && SND_fn_bInstanceFollowsObject(p))
            p->m_pCache->Invalidate();
    for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext)
        if (p->m_pCache && SND_fn_bInstanceFollowsObject(p) && p->m_pCache->IsStale()) {
            p->m_pCache->Refresh();
            p->m_pCache->MarkCurrent();
        }
}

// ---- plays ----

bool SND_fn_lPlayEventByType(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                             u32 ulReserved, f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, u32 ulSynthOperation,
                             const _SoundParam* pParams, SND_st_Instance** ppOut)
{
    *ppOut = nullptr;
    // The result has three forms: false for a failure, true with an instance, and true with *ppOut
    // left null when the event acted at once, as stops, reverb and volume changes do.
    if (!EventLoaded(hEvent)) {
        ReportNotLoaded(hEvent, false);
        return false;
    }
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hEvent);
    const auto word = [pEvent](u32 ulOffset) { return SND_fn_ulEventWord(pEvent, ulOffset); };
    switch (SND_fn_ulEventType(pEvent)) {
    case SND_E_Event_Play:
    case SND_E_Event_ExtraPitch:
    case SND_E_Event_ExtraVolume:
    case SND_E_Event_ExtraPan:
    case SND_E_Event_ExtraAll:
        // Of the events that start something, this is the one kind given the synth operation;
        // switch and multi events pass 0 to their children.
        return PlayResourceEvent(lKey, ulObject, hType, hEvent, fFadeTime, ulCurve, ulTrackMask, ulSynthOperation,
                                 pParams, ppOut);
    case SND_E_Event_Stop:
        // For this type word 8 names the event to stop, with its fade time in 12 and its curve in
        // 16. A stop of everything names no event, so its time and curve sit at 8 and 12.
        SND_fn_vStopEventInstances(ulObject, hType, SNDObjectHandle(word(8)), static_cast<SndReal>(word(12)),
                                   word(16));
        return true;
    case SND_E_Event_StopAll:
        SND_fn_vStopInstancesWithFade(ulObject, hType, false, static_cast<SndReal>(word(8)), word(12), nullptr, 0);
        return true;
    case SND_E_Event_StopNGo:
        return PlayStopNGo(lKey, ulObject, hType, hEvent, ulReserved, fFadeTime, ulCurve, ulTrackMask, pParams,
                           ppOut);
    case SND_E_Event_Reverb:
        SND_fn_vSetReverbEffect(word(8));
        return true;
    case SND_E_Event_Volume:
        PlayVolumeEvent(ulObject, hType, pEvent);
        return true;
    case SND_E_Event_Switch:
        return PlaySwitch(lKey, ulObject, hType, hEvent, ulReserved, fFadeTime, ulCurve, ulTrackMask, pParams,
                          ppOut);
    case SND_E_Event_Multi:
        return PlayMulti(lKey, ulObject, hType, hEvent, ulReserved, fFadeTime, ulCurve, ulTrackMask, pParams, ppOut);
    default: {
        char acText[96];
        std::snprintf(acText, sizeof acText, "Sound event 0x%x is of type %u, which does not play.", EditorIdOf(hEvent),
                      SND_fn_ulEventType(pEvent));
        SND_fn_vDisplayError(22, acText);
        return false;
    }
    }
}

s32 SND_fn_lPlayEventOnObject(s32 lKey, u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                              u32 ulReserved, f32 fFadeTime, u32 ulCurve, u32 ulTrackMask, u32 ulSynthOperation)
{
    // Tested before the event is looked at: without a started engine and a project there is no
    // answer but failure, and nothing is logged.
    if (!SND_fn_bIsSoundEngineStarted() || !SND_fn_bIsProjectInitialized() || hEvent.IsEmpty())
        return SND_C_lPlayFailed;
    // A new play wants the object's volume record to stay, so the drop marks of its older
    // instances are cleared before one of them can end.
    SND_fn_vKeepObjectVolumeOfInstances(ulObject, hType);
    // The handle is needed again after the play, so a copy is held in case the caller's own goes
    // away meanwhile.
    const SNDObjectHandle hCopy(hEvent);
    s32 lAnswer = SND_C_lPlayFailed;
    if (!EventLoaded(hCopy)) {
        ReportNotLoaded(hCopy, true);
    } else if (!SND_fn_bIsAtomicObjectPlayable(hCopy)) {
        char acText[96];
        std::snprintf(acText, sizeof acText,
                      "ERROR: Couldn't play Atomic Event 0x%08x as one of its dependencies are not loaded !",
                      AtomicIdOf(hCopy));
        SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
    } else {
        SND_st_Instance* pInstance = nullptr;
        if (SND_fn_lPlayEventByType(lKey, ulObject, hType, hCopy, ulReserved, fFadeTime, ulCurve, ulTrackMask,
                                    ulSynthOperation, nullptr, &pInstance)) {
            if (pInstance) {
                // Linked only once the play has succeeded, so a stop carried out by the event
                // itself does not meet this instance in the list.
                SND_fn_vLinkInstance(pInstance);
                lAnswer = static_cast<s32>(pInstance->m_ulRequestId);
            } else {
                // The event worked without an instance. The caller still gets a fresh id as a sign
                // of success, though no instance will be found under it.
                lAnswer = static_cast<s32>(SND_fn_ulNewRequestId());
            }
        }
    }
    // Recorded for failed plays too, so this is the last event asked for and not the last one
    // heard.
    if (SND_fn_bObjectTypeExists(hType))
        SND_fn_pGetObjectType(hType)->m_lLastEvent = static_cast<s32>(EditorIdOf(hCopy));
    return lAnswer;
}

bool SND_fn_lUpdateInstanceByKind(SND_st_Instance** ppSlot, const _SoundParam* pParams)
{
    switch ((*ppSlot)->m_ulKind) {
    case SND_C_ulInstanceVoice:
        return UpdateVoice(ppSlot, pParams);
    case SND_C_ulInstanceSwitch:
        return UpdateSwitch(ppSlot, pParams);
    case SND_C_ulInstanceStopNGo:
        return UpdateStopNGo(ppSlot, pParams);
    case SND_C_ulInstanceMulti:
        return UpdateMulti(ppSlot, pParams);
    default:
        // A kind without an update could not end by itself, so it is removed at its first one.
        SND_fn_vDestroyInstance(ppSlot);
        return false;
    }
}

void SND_fn_vKeepObjectVolumeOfInstances(u32 ulObject, SND_tdhObjectType hType)
{
    for (SND_st_Instance* p = g_lstInstances.GetFirst(); p; p = p->m_pNext)
        if (p->IsPair(ulObject, hType))
            p->m_ulDropVolumeRecord = 0;
}

// ---- public plays ----

s32 SND_fn_lSendSoundRequest(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent, u32 ulReserved,
                             f32 fFadeTime, u32 ulCurve, u32 ulTrackMask)
{
    // Held for the whole play, as the helpers read and change the instance list without locking it
    // themselves.
    SND_cl_SoundLockGuard lock;
    return SND_fn_lPlayEventOnObject(SND_C_lNoRequestKey, ulObject, hType, hEvent, ulReserved, fFadeTime, ulCurve,
                                     ulTrackMask, SND_C_ulSynthOpNone);
}

s32 SND_fn_lSendSoundRequestOnChannel(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent,
                                      u32 ulReserved, u32 ulSynthOperation, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    // This request has no track mask of its own and passes all tracks, but it can carry a synth
    // operation, which the plain request sets to none.
    return SND_fn_lPlayEventOnObject(SND_C_lNoRequestKey, ulObject, hType, hEvent, ulReserved, fFadeTime, ulCurve,
                                     SND_C_ulAllTracks, ulSynthOperation);
}
