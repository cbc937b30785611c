// Stopping, pausing and resuming playing instances, at once or with fades,
// the per-frame fade steps, and the stops of instances whose data is
// unloaded.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_levels.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_voices.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "trov/core/trov_float_cast.h"

#include "snd_event_instances_internal.h"

#include <cstdio>

namespace {

// Top-level instances only: children hang off m_pChild or m_lstChildren and are reached by
// recursion. Destroying an instance can invalidate a saved next pointer, so the walks that destroy
// begin again at the head.
SND_st_InstanceList& List()
{
    return *SND_fn_pGetInstanceList();
}

// rPosition is the fraction of full level: fades towards silence pass remaining / total, fades
// towards full level pass elapsed / total. The curve value is added to m_rVolume, so several fades
// running on one instance add up.
void AddAttenuation(_SoundParam* pParams, SndReal rPosition, u32 ulCurve)
{
    pParams->m_rVolume = SND_fn_rAddDbClamped(pParams->m_rVolume, SND_fn_lGetFadeCurveValue(rPosition, ulCurve));
}

// Leaves m_lPauseCount and m_ulResumePending alone; the callers set those. SND_fn_vPauseInstance
// also comes here with no fade running, so the timer handle may be the no-timer one.
void ClearPauseFade(SND_st_Instance* pInstance)
{
    SND_fn_vDestroyTimer(pInstance->m_hPauseFadeTimer);
    pInstance->m_hPauseFadeTimer = SND_fn_hNoTimer();
    pInstance->m_ulPauseFadeState = SND_C_ulPauseFadeNone;
    pInstance->m_rPauseFadeTime = pInstance->m_rPauseFadeOffset = 0;
    pInstance->m_ulPauseFadeCurve = 0;
}

void PauseVoices(SND_st_Instance* pInstance)
{
    // The pause is applied to the voices below the instance, not to the containers. A voice number
    // of -1 means there is nothing to pause yet, and synth voices are paused through their own
    // call.
    SND_fn_vForEachVoiceUnder(pInstance, [](SND_st_Instance* pVoice) {
        if (pVoice->m_lVoice == -1)
            return;
        if (pVoice->m_ulSynthOperation != SND_C_ulSynthOpNone)
            SND_fn_vSynthPause(pVoice);
        else
            SND_fn_vPauseResourceVoice(pVoice->m_lVoice);
    });
}

// The running pause fade turns back: the time and curve stay and the
// elapsed part is what remained of the other direction.
void TurnPauseFade(SND_st_Instance* pInstance)
{
    // Keeps the level continuous. With a time of 1000, a pause fade 300 in stands at (1000 - 300)
    // / 1000 = 0.7; the offset becomes 700, and the resume starts at 700 / 1000 = 0.7. Turned
    // again after 100 more, the offset is 1000 - 100 - 700 = 200, and the pause goes on from 0.8.
    pInstance->m_rPauseFadeOffset = pInstance->m_rPauseFadeTime -
                                    SND_fn_rGetCurrentTime(pInstance->m_hPauseFadeTimer) -
                                    pInstance->m_rPauseFadeOffset;
    // The field keeps the destroyed handle, so the caller must store a new timer straight after
    // this. The new timer starts the count afresh; the progress made so far lives in the offset
    // alone.
    SND_fn_vDestroyTimer(pInstance->m_hPauseFadeTimer);
}

// A null list or a count of 0 spares nobody.
bool Spared(u32 ulRequestId, const u32* pulSpared, u32 ulCount)
{
    for (u32 i = 0; pulSpared && i < ulCount; ++i)
        if (pulSpared[i] == ulRequestId)
            return true;
    return false;
}

// Declared ahead because StopIfPlaying and UsesEvent call each other to walk down the instance
// tree.
bool UsesEvent(SND_st_Instance* pInstance, const SNDObjectHandle& hEvent, SndReal rTime, u32 ulCurve);

// Stops the instance when it plays the event, else looks into its
// children; true when the instance itself was destroyed.
bool StopIfPlaying(SND_st_Instance** ppSlot, const SNDObjectHandle& hEvent, SndReal rTime, u32 ulCurve)
{
    SND_st_Instance* pInstance = *ppSlot;
    // Events are matched by handle id. A match stops the whole instance, so its children are not
    // searched.
    if (pInstance->m_hEvent.GetId() == hEvent.GetId()) {
        SND_fn_vStopInstanceWithFade(ppSlot, rTime, ulCurve);
        // The slot is null only when the instance was destroyed at once. One that has begun to
        // fade stays in its list, and the result is false.
        return *ppSlot == nullptr;
    }
    // A child destroyed further down does not count as the instance itself being destroyed, so the
    // result stays false and the caller's walk may go on from this node.
    UsesEvent(pInstance, hEvent, rTime, ulCurve);
    return false;
}

bool UsesEvent(SND_st_Instance* pInstance, const SNDObjectHandle& hEvent, SndReal rTime, u32 ulCurve)
{
    if (pInstance->m_ulKind == SND_C_ulInstanceSwitch || pInstance->m_ulKind == SND_C_ulInstanceStopNGo) {
        // The parent's own pointer is passed as the slot, so destroying the child clears m_pChild
        // and leaves no stale pointer behind.
        if (pInstance->m_pChild)
            StopIfPlaying(&pInstance->m_pChild, hEvent, rTime, ulCurve);
    } else if (pInstance->m_ulKind == SND_C_ulInstanceMulti) {
        for (SND_st_Instance* p = pInstance->m_lstChildren.GetFirst(); p;) {
            // Read before the stop, which may destroy p and clear it.
            SND_st_Instance* pNext = p->m_pNext;
            StopIfPlaying(&p, hEvent, rTime, ulCurve);
            p = pNext;
        }
    }
    return false;
}

// True when the instance's own event or that of a descendant needs the atomic object. Unlike
// UsesEvent it does not look at m_ulKind: it follows both the single child and the child list.
bool DependsOn(const SND_st_Instance* pInstance, u32 ulAtomicId)
{
    if (SND_fn_bEventDependsOn(pInstance->m_hEvent, ulAtomicId))
        return true;
    if (pInstance->m_pChild && DependsOn(pInstance->m_pChild, ulAtomicId))
        return true;
    for (const SND_st_Instance* p = pInstance->m_lstChildren.GetFirst(); p; p = p->m_pNext)
        if (DependsOn(p, ulAtomicId))
            return true;
    return false;
}

template <class Pred, class Fn>
void ForEachTop(Pred&& pred, Fn&& fn)
{
    for (SND_st_Instance* p = List().GetFirst(); p;) {
        // Read before fn runs, so fn may remove p itself but must leave the node after it in the
        // list.
        SND_st_Instance* pNext = p->m_pNext;
        if (pred(p))
            fn(p);
        p = pNext;
    }
}

// Common path of the pause and resume calls for all instances, a type or an object. Each matching
// instance has its own pause count changed by one, so overlapping pauses nest: one paused by its
// type and again with all others needs two resumes. Does nothing before the engine is started.
void PauseWhere(bool (*pred)(const SND_st_Instance*, u32, SND_tdhObjectType), u32 ulObject,
                SND_tdhObjectType hType, SndReal rTime, u32 ulCurve, bool bPause)
{
    if (!SND_fn_bIsSoundEngineStarted())
        return;
    ForEachTop([&](SND_st_Instance* p) { return pred(p, ulObject, hType); },
               [&](SND_st_Instance* p) {
                   if (bPause)
                       SND_fn_vPauseInstanceWithFade(p, rTime, ulCurve);
                   else
                       SND_fn_vResumeInstanceWithFade(p, rTime, ulCurve);
               });
}

// The three predicates share one signature so PauseWhere can take any of them by pointer; each
// ignores the arguments it has no use for.
bool AnyInstance(const SND_st_Instance*, u32, SND_tdhObjectType)
{
    return true;
}
bool OfType(const SND_st_Instance* p, u32, SND_tdhObjectType hType)
{
    return p->m_hType == hType;
}
bool OfPair(const SND_st_Instance* p, u32 ulObject, SND_tdhObjectType hType)
{
    return p->IsPair(ulObject, hType);
}

// The public calls take float times; everything below them, including the test for 0 that means
// "at once", works on the converted SndReal.
SndReal Seconds(f32 fTime)
{
    return SND_fn_rConvertFloatTimeToRealTime(fTime);
}

void Kill(u32 ulObject, SND_tdhObjectType hType, bool bWholeType, SndReal rTime, u32 ulCurve, const u32* pulSpared,
          u32 ulSparedCount)
{
    // Matches are marked before the stop, because the stop may destroy them at once. Spared
    // instances are marked as well: the spare list counts only for the stop.
    bool bAny = false;
    for (SND_st_Instance* p = List().GetFirst(); p; p = p->m_pNext)
        if (bWholeType ? p->m_hType == hType : p->IsPair(ulObject, hType)) {
            p->m_ulDropVolumeRecord = 1;
            bAny = true;
        }
    // With no matching instance there is none to carry the mark, so the volume record is removed
    // here directly.
    if (!bAny) {
        if (bWholeType)
            SND_fn_vRemoveObjectVolumeRecords(hType);
        else
            SND_fn_vRemoveObjectVolumeRecord(ulObject, hType);
    }
    SND_fn_vStopInstancesWithFade(ulObject, hType, bWholeType, rTime, ulCurve, pulSpared, ulSparedCount);
}

}  // namespace

// ---- stops ----

void SND_fn_vStopInstanceWithFade(SND_st_Instance** ppSlot, SndReal rTime, u32 ulCurve)
{
    SND_st_Instance* pInstance = *ppSlot;
    if (!pInstance)
        return;
    // A StopNGo instance without a child has nothing below it to fade, so it goes at once whatever
    // the time.
    if (rTime == 0 || (pInstance->m_ulKind == SND_C_ulInstanceStopNGo && !pInstance->m_pChild)) {
        SND_fn_vDestroyInstance(ppSlot);
        return;
    }
    // The fade is stored on each voice below the instance. Nothing is destroyed here;
    // SND_fn_bFadeOutStep does that once the time has run out.
    SND_fn_vForEachVoiceUnder(pInstance, [rTime, ulCurve](SND_st_Instance* pVoice) {
        if (pVoice->m_hFadeOutTimer == SND_fn_hNoTimer()) {
            pVoice->m_hFadeOutTimer = SND_fn_hCreateTimer();
            pVoice->m_rFadeOutTime = rTime;
            pVoice->m_rFadeOutOffset = 0;
            pVoice->m_ulFadeOutCurve = ulCurve;
            return;
        }
        // A fade is already running. Its total may still be the default marker, which must be
        // turned into a real time before it can be compared.
        SndReal rTotal = pVoice->m_rFadeOutTime;
        if (rTotal == SND_C_rTimeMinusOne)
            rTotal = SND_fn_rGetDefaultFadeTime(SND_C_ulDefaultFadeOut);
        const SndReal rElapsed = SND_fn_rGetCurrentTime(pVoice->m_hFadeOutTimer) - pVoice->m_rFadeOutOffset;
        const SndReal rRemaining = rTotal - rElapsed;
        pVoice->m_ulFadeOutCurve = ulCurve;
        // A stop that would end no sooner leaves the running end as it is and changes only the
        // curve. Leaving on a total of 0 or less also keeps it from being a divisor below.
        if (rTime >= rRemaining || rTotal <= 0)
            return;
        // The fade goes on from the attenuation it has reached (remaining
        // fraction g) and ends exactly rTime from now: its new total is
        // rTime / g, of which rTime * (1 - g) / g counts as already elapsed.
        const f32 fG = static_cast<f32>(rRemaining) / static_cast<f32>(rTotal);
        const f32 fTime = static_cast<f32>(rTime);
        // Example: total 1000, elapsed 600, so g = 0.4. A stop with rTime 200 gives a total of 200
        // / 0.4 = 500 with 200 * 0.6 / 0.4 = 300 counted as elapsed; the position is still 200 /
        // 500 = 0.4 and 200 remain. A default time is replaced by a real one here, so
        // SND_fn_bFadeOutStep then uses the stored curve.
        pVoice->m_rFadeOutTime = Trov::FloatToInt<SndReal>(fTime / fG);
        pVoice->m_rFadeOutOffset =
            SND_fn_rGetCurrentTime(pVoice->m_hFadeOutTimer) - Trov::FloatToInt<SndReal>(fTime * (1.0f - fG) / fG);
    });
}

void SND_fn_vStopInstancesWithFade(u32 ulObject, SND_tdhObjectType hType, bool bWholeType, SndReal rTime,
                                   u32 ulCurve, const u32* pulSpared, u32 ulSparedCount)
{
    for (SND_st_Instance* p = List().GetFirst(); p;) {
        if ((bWholeType ? p->m_hType == hType : p->IsPair(ulObject, hType)) &&
            !Spared(p->m_ulRequestId, pulSpared, ulSparedCount)) {
            // A copy serves as the slot: it tells by becoming null that the instance is gone,
            // while p is still there to step on from when it only fades.
            SND_st_Instance* pSlot = p;
            SND_fn_vStopInstanceWithFade(&pSlot, rTime, ulCurve);
            if (!pSlot) {
                // p no longer exists and its next pointer cannot be read, so the walk begins again
                // at the head.
                p = List().GetFirst();
                continue;
            }
        }
        p = p->m_pNext;
    }
}

// Searches the children of the object's instances too, through StopIfPlaying. Only the destruction
// of a top-level instance restarts the walk; a fade or a destroyed child lets it go on to the
// saved next one.
void SND_fn_vStopEventInstances(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent, SndReal rTime,
                                u32 ulCurve)
{
    for (SND_st_Instance* p = List().GetFirst(); p;) {
        SND_st_Instance* pNext = p->m_pNext;
        if (p->IsPair(ulObject, hType) && StopIfPlaying(&p, hEvent, rTime, ulCurve)) {
            p = List().GetFirst();
            continue;
        }
        p = pNext;
    }
}

void SND_fn_vKillAllObjectTypes()
{
    // A time of 0 destroys the instances at once, and types without an instance lose their volume
    // records here.
    SND_fn_vForEachObjectType(
        [](SND_tdhObjectType hType, void*) { Kill(SND_C_ulNoObject, hType, true, 0, 0, nullptr, 0); }, nullptr);
    // Instances of a type that is not in the map go too.
    while (SND_st_Instance* p = List().GetFirst())
        SND_fn_vDestroyInstance(&p);
}

// ---- pauses ----

void SND_fn_vPauseInstance(SND_st_Instance* pInstance)
{
    const s32 lWas = pInstance->m_lPauseCount++;
    // Already paused and no fade running: only the count grows. With a fade running the call goes
    // on and cuts it short, so a plain pause during a pause fade silences the voices now, yet the
    // count of 2 needs two resumes.
    if (lWas >= 1 && pInstance->m_ulPauseFadeState == SND_C_ulPauseFadeNone)
        return;
    ClearPauseFade(pInstance);
    // A resume not yet carried out must not undo this pause.
    pInstance->m_ulResumePending = 0;
    PauseVoices(pInstance);
}

void SND_fn_vResumeInstance(SND_st_Instance* pInstance)
{
    // A resume without a matching pause is ignored, which keeps the count from going below 0.
    if (pInstance->m_lPauseCount == 0)
        return;
    if (--pInstance->m_lPauseCount >= 1)
        return;
    // Must be read before ClearPauseFade, which resets the state.
    const bool bFading = pInstance->m_ulPauseFadeState != SND_C_ulPauseFadeNone;
    // No voice is resumed in this function; it only leaves the mark that a resume is due.
    pInstance->m_ulResumePending = 1;
    ClearPauseFade(pInstance);
    // A pause fade still running never paused the voices.
    if (bFading)
        pInstance->m_ulResumePending = 0;
}

void SND_fn_vPauseInstanceWithFade(SND_st_Instance* pInstance, SndReal rTime, u32 ulCurve)
{
    if (rTime == 0) {
        SND_fn_vPauseInstance(pInstance);
        return;
    }
    // Only the first pause starts a fade; later ones just raise the count and have their time and
    // curve ignored.
    if (++pInstance->m_lPauseCount > 1)
        return;
    if (pInstance->m_hPauseFadeTimer == SND_fn_hNoTimer()) {
        pInstance->m_rPauseFadeTime = rTime;
        pInstance->m_ulPauseFadeCurve = ulCurve;
        pInstance->m_rPauseFadeOffset = 0;
    } else {
        // The count was 0, so the fade still running is a resume. It is turned round from its
        // present level, and the rTime and ulCurve given here are not used.
        TurnPauseFade(pInstance);
    }
    // The voices play on during the fade; SND_fn_vPauseFadeSteps pauses them when it is over.
    pInstance->m_ulPauseFadeState = SND_C_ulPauseFadePausing;
    pInstance->m_hPauseFadeTimer = SND_fn_hCreateTimer();
    pInstance->m_ulResumePending = 0;
}

void SND_fn_vResumeInstanceWithFade(SND_st_Instance* pInstance, SndReal rTime, u32 ulCurve)
{
    if (rTime == 0) {
        SND_fn_vResumeInstance(pInstance);
        return;
    }
    if (pInstance->m_lPauseCount == 0)
        return;
    if (--pInstance->m_lPauseCount >= 1)
        return;
    if (pInstance->m_hPauseFadeTimer == SND_fn_hNoTimer()) {
        pInstance->m_rPauseFadeTime = rTime;
        pInstance->m_ulPauseFadeCurve = ulCurve;
        pInstance->m_rPauseFadeOffset = 0;
        // No fade is running, so the earlier pause has run its course and the voices need a real
        // resume besides the fade.
        pInstance->m_ulResumePending = 1;
    } else {
        TurnPauseFade(pInstance);
        // The pause fade was still under way and had not yet paused the voices, so there is
        // nothing to resume; only the level has to rise again.
        pInstance->m_ulResumePending = 0;
    }
    pInstance->m_ulPauseFadeState = SND_C_ulPauseFadeResuming;
    pInstance->m_hPauseFadeTimer = SND_fn_hCreateTimer();
}

// ---- the per-frame steps ----

bool SND_fn_bFadeOutStep(SND_st_Instance** ppSlot, _SoundParam* pParams)
{
    SND_st_Instance* pInstance = *ppSlot;
    if (pInstance->m_hFadeOutTimer == SND_fn_hNoTimer())
        return true;
    SndReal rTotal = pInstance->m_rFadeOutTime;
    u32 ulCurve = pInstance->m_ulFadeOutCurve;
    // The default is looked up at each step and not stored, so a change of the project's default
    // affects fades already running. The default curve replaces the stored one as well.
    if (rTotal == SND_C_rTimeMinusOne) {
        rTotal = SND_fn_rGetDefaultFadeTime(SND_C_ulDefaultFadeOut);
        ulCurve = SND_fn_ulGetDefaultFadeCurve(SND_C_ulDefaultFadeOut);
    }
    const SndReal rElapsed = SND_fn_rGetCurrentTime(pInstance->m_hFadeOutTimer) - pInstance->m_rFadeOutOffset;
    // A total of 0 ends here too, before the division below.
    if (rElapsed >= rTotal) {
        SND_fn_vDestroyInstance(ppSlot);
        return false;
    }
    // Example: total 1000, elapsed 250 gives position 0.75, falling towards 0.
    AddAttenuation(pParams, SND_fn_rDivRealRealSnd(rTotal - rElapsed, rTotal), ulCurve);
    return true;
}

void SND_fn_vFadeInStep(SND_st_Instance* pInstance, _SoundParam* pParams)
{
    if (pInstance->m_hFadeInTimer == SND_fn_hNoTimer())
        return;
    // The fade-in waits for the voice to be heard, or its start would be lost while data is still
    // loading. A voice time of -1 ends the wait too, so the fade is not held for a time that
    // cannot be had.
    if (pInstance->m_ulFadeInWaiting) {
        const f32 fTime = SND_fn_fInstanceVoiceTime(pInstance);
        if (fTime == -1.0f || fTime > 0.0f) {
            SND_fn_vResumeTimer(pInstance->m_hFadeInTimer);
            pInstance->m_ulFadeInWaiting = 0;
        }
    }
    SndReal rTotal = pInstance->m_rFadeInTime;
    u32 ulCurve = pInstance->m_ulFadeInCurve;
    if (rTotal == SND_C_rTimeMinusOne) {
        rTotal = SND_fn_rGetDefaultFadeTime(SND_C_ulDefaultFadeIn);
        ulCurve = SND_fn_ulGetDefaultFadeCurve(SND_C_ulDefaultFadeIn);
    }
    // The offset is added here, as a head start; the fade-out subtracts its own. The two fields
    // have opposite signs and cannot be exchanged.
    const SndReal rElapsed = SND_fn_rGetCurrentTime(pInstance->m_hFadeInTimer) + pInstance->m_rFadeInOffset;
    if (rElapsed < rTotal) {
        AddAttenuation(pParams, SND_fn_rDivRealRealSnd(rElapsed, rTotal), ulCurve);
        return;
    }
    // Dropping the timer is what marks the fade as done: later steps leave at the first test and
    // add no attenuation.
    SND_fn_vDestroyTimer(pInstance->m_hFadeInTimer);
    pInstance->m_hFadeInTimer = SND_fn_hNoTimer();
    pInstance->m_rFadeInOffset = 0;
}

void SND_fn_vPauseFadeSteps(SND_st_Instance* pInstance, _SoundParam* pParams)
{
    if (pInstance->m_ulPauseFadeState == SND_C_ulPauseFadeNone)
        return;
    const SndReal rTime = pInstance->m_rPauseFadeTime;
    // The offset holds the part carried over by TurnPauseFade and is 0 for a fade that was not
    // turned.
    const SndReal rElapsed = SND_fn_rGetCurrentTime(pInstance->m_hPauseFadeTimer) + pInstance->m_rPauseFadeOffset;
    if (pInstance->m_ulPauseFadeState == SND_C_ulPauseFadePausing) {
        if (rElapsed >= rTime) {
            // The fade state goes but the pause count stays, so the instance remains paused until
            // its resumes balance.
            ClearPauseFade(pInstance);
            PauseVoices(pInstance);
        } else {
            AddAttenuation(pParams, SND_fn_rDivRealRealSnd(rTime - rElapsed, rTime), pInstance->m_ulPauseFadeCurve);
        }
        return;
    }
    // The resume climbs from 0 to 1. Its end needs no call on the voices, only the fade state
    // cleared.
    if (rElapsed < rTime)
        AddAttenuation(pParams, SND_fn_rDivRealRealSnd(rElapsed, rTime), pInstance->m_ulPauseFadeCurve);
    else
        ClearPauseFade(pInstance);
}

// ---- users of unloaded data ----

void SND_fn_vStopEventUsers(const SNDObjectHandle& hEvent)
{
    SND_cl_SoundLockGuard lock;
    const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(hEvent);
    // Read before any instance is destroyed; the warnings and the clean-up of the object types
    // below both use it. 0 when the event cannot be found.
    const u32 ulEditorId = pEvent ? SND_fn_ulEventWord(pEvent, SND_C_ulEventEditorIdOffset) : 0;
    for (SND_st_Instance* p = List().GetFirst(); p;) {
        SND_st_Instance* pNext = p->m_pNext;
        if (p->m_hEvent.GetId() == hEvent.GetId()) {
            char acText[160];
            std::snprintf(acText, sizeof acText,
                          "WARNING: Event 0x%x needed to be stopped because it is being unloaded. The gamedata "
                          "should be modified so that never happens again.",
                          ulEditorId);
            SND_fn_vDisplayError(8, acText);
            SND_fn_vDestroyInstance(&p);
            // The saved next pointer may be stale after the destruction, so the walk restarts at
            // the head.
            pNext = List().GetFirst();
        }
        p = pNext;
    }
    u32 ulForgotten = ulEditorId;
    // Types that remember this event as their last one forget it. The callback captures nothing,
    // so the id travels through the context pointer.
    SND_fn_vForEachObjectType(
        [](SND_tdhObjectType hType, void* pContext) {
            SND_st_ObjectType* pType = SND_fn_pGetObjectType(hType);
            if (pType && pType->m_lLastEvent == static_cast<s32>(*static_cast<u32*>(pContext)))
                pType->m_lLastEvent = -1;
        },
        &ulForgotten);
}

// The whole tree is asked through DependsOn, so a top-level instance goes entirely even when only
// one descendant uses the object.
void SND_fn_vStopAtomicUsers(u32 ulAtomicId, bool bQuiet)
{
    for (SND_st_Instance* p = List().GetFirst(); p;) {
        SND_st_Instance* pNext = p->m_pNext;
        if (DependsOn(p, ulAtomicId)) {
            if (!bQuiet) {
                // The text is made before the destruction because it reads the instance's event
                // handle.
                const _SND_tdstBlockEvent* pEvent = SND_fn_pstInstanceEvent(p->m_hEvent);
                const u32 ulEventId = SND_fn_ulGetEntryObjectId(p->m_hEvent.GetId());
                char acText[256];
                std::snprintf(acText, sizeof acText,
                              "WARNING: Atomic Event Object 0x%08x (editor id = 0x%08x) needed to be stopped because "
                              "atomic object 0x%8x is being unloaded.\nThe gamedata should be modified so that never "
                              "happens again.",
                              ulEventId, pEvent ? SND_fn_ulEventWord(pEvent, SND_C_ulEventEditorIdOffset) : 0,
                              ulAtomicId);
                SND_fn_vDisplayErrorEx(8, acText, SND_C_ulErrorLevelError);
            }
            SND_fn_vDestroyInstance(&p);
            pNext = List().GetFirst();
        }
        p = pNext;
    }
}

void SND_fn_vStopInstancesDependingOn(u32 ulId, bool bWarn)
{
    // The flag is turned over: bWarn asks for the message, bQuiet suppresses it.
    SND_fn_vStopAtomicUsers(ulId, !bWarn);
}

// ---- public ----

void SND_fn_vStopRequest(u32 ulRequestId)
{
    SND_cl_SoundLockGuard lock;
    SND_st_Instance* p = SND_st_Instance::FindByRequest(ulRequestId);
    SND_fn_vDestroyInstance(&p);
}

// When no instance has the request, the slot is null and the stop does nothing. A time of 0
// destroys the instance at once.
void SND_fn_vStopRequestWithFade(u32 ulRequestId, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    SND_st_Instance* p = SND_st_Instance::FindByRequest(ulRequestId);
    SND_fn_vStopInstanceWithFade(&p, Seconds(fTime), ulCurve);
}

void SND_fn_vKillObject(u32 ulObject, SND_tdhObjectType hType, const u32* pulSpared, u32 ulSparedCount)
{
    SND_cl_SoundLockGuard lock;
    Kill(ulObject, hType, false, 0, 0, pulSpared, ulSparedCount);
}

void SND_fn_vKillObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fTime, u32 ulCurve, const u32* pulSpared,
                                u32 ulSparedCount)
{
    SND_cl_SoundLockGuard lock;
    Kill(ulObject, hType, false, Seconds(fTime), ulCurve, pulSpared, ulSparedCount);
}

void SND_fn_vKillObjectType(SND_tdhObjectType hType, const u32* pulSpared, u32 ulSparedCount)
{
    SND_cl_SoundLockGuard lock;
    // The object argument is only a filler: with bWholeType set, matching goes by type alone.
    Kill(SND_C_ulNoObject, hType, true, 0, 0, pulSpared, ulSparedCount);
}

void SND_fn_vKillObjectTypeWithFade(SND_tdhObjectType hType, f32 fTime, u32 ulCurve, const u32* pulSpared,
                                    u32 ulSparedCount)
{
    SND_cl_SoundLockGuard lock;
    Kill(SND_C_ulNoObject, hType, true, Seconds(fTime), ulCurve, pulSpared, ulSparedCount);
}

void SND_fn_vPauseAllObjectTypes()
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&AnyInstance, 0, 0, 0, 0, true);
}

// Takes one pause off each instance, so one that was paused more than once stays paused.
void SND_fn_vResumeAllObjectTypes()
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&AnyInstance, 0, 0, 0, 0, false);
}

void SND_fn_vPauseObjectType(SND_tdhObjectType hType)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&OfType, 0, hType, 0, 0, true);
}

void SND_fn_vResumeObjectType(SND_tdhObjectType hType)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&OfType, 0, hType, 0, 0, false);
}

void SND_fn_vPauseSoundObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&OfPair, ulObject, hType, Seconds(fTime), ulCurve, true);
}

void SND_fn_vResumeSoundObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&OfPair, ulObject, hType, Seconds(fTime), ulCurve, false);
}

void SND_fn_vPauseSoundObjectTypeWithFade(SND_tdhObjectType hType, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&OfType, 0, hType, Seconds(fTime), ulCurve, true);
}

void SND_fn_vResumeSoundObjectTypeWithFade(SND_tdhObjectType hType, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&OfType, 0, hType, Seconds(fTime), ulCurve, false);
}

void SND_fn_vPauseAllSoundObjectTypesWithFade(f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&AnyInstance, 0, 0, Seconds(fTime), ulCurve, true);
}

void SND_fn_vResumeAllSoundObjectTypesWithFade(f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    PauseWhere(&AnyInstance, 0, 0, Seconds(fTime), ulCurve, false);
}

// A request that is no longer found, or an engine not started, makes this a no-op; the same holds
// for the resume and for SND_fn_vSetRequestAlive.
void SND_fn_vPauseRequestWithFade(u32 ulRequestId, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    SND_st_Instance* p = SND_st_Instance::FindByRequest(ulRequestId);
    if (p && SND_fn_bIsSoundEngineStarted())
        SND_fn_vPauseInstanceWithFade(p, Seconds(fTime), ulCurve);
}

void SND_fn_vResumeRequestWithFade(u32 ulRequestId, f32 fTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    SND_st_Instance* p = SND_st_Instance::FindByRequest(ulRequestId);
    if (p && SND_fn_bIsSoundEngineStarted())
        SND_fn_vResumeInstanceWithFade(p, Seconds(fTime), ulCurve);
}

void SND_fn_vSetRequestAlive(u32 ulRequestId, bool bAlive)
{
    SND_cl_SoundLockGuard lock;
    SND_st_Instance* p = SND_st_Instance::FindByRequest(ulRequestId);
    if (p && SND_fn_bIsSoundEngineStarted())
        p->m_ulAlive = bAlive ? 1 : 0;
}

bool SND_fn_bFindInstanceByRequest(u32 ulRequestId)
{
    // The engine test comes first, so no search is made before the start.
    return SND_fn_bIsSoundEngineStarted() && SND_st_Instance::FindByRequest(ulRequestId) != nullptr;
}

bool SND_fn_bIsSoundRequestPlaying(u32 ulRequestId)
{
    SND_cl_SoundLockGuard lock;
    // The id 0xFFFFFFFF counts as not playing, without a search.
    return ulRequestId != 0xFFFFFFFFu && SND_st_Instance::FindByRequest(ulRequestId) != nullptr;
}

// An object counts as playing as long as a top-level instance of it is in the list, so paused ones
// and those fading out count too.
bool SND_fn_bIsSoundObjectPlaying(u32 ulObject, SND_tdhObjectType hType)
{
    SND_cl_SoundLockGuard lock;
    for (SND_st_Instance* p = List().GetFirst(); p; p = p->m_pNext)
        if (p->IsPair(ulObject, hType))
            return true;
    return false;
}
