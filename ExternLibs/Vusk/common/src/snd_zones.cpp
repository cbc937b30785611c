// Zone types and zone objects: plays, stops, pauses, resumes, kills and
// volumes of the objects that play through sound propagation, queued while
// their propagation state is not settled.
#include "snd_spatial_memory.h"
#include "snd_zones_internal.h"

#include <cstring>

namespace {

// Keeps the zone types and zone objects of the propagation manager, one object for each pair of
// owner and type, and turns calls on them into spatial sound requests. The public calls work under
// the zone lock and compare a type handle by address with the manager's lists before reading it. A
// play on an active object with an empty queue goes out at once; otherwise it becomes a command
// that RunQueue later hands to Execute in order. A started play leaves a voice record linking the
// caller's command id to the spatial request, which SND_fn_vZoneStop looks up. Idle objects are
// destroyed along the way.
bool IsKnownType(const SND_st_PropagationManager* pManager, const SND_st_ZoneType* pType)
{
    for (SND_st_ZoneType* p = pManager->m_Types.GetFirst(); p; p = p->m_pNext)
        if (p == pType)
            return true;
    return false;
}

// From -2 the counter goes to 1: -1 is the failure answer and 0 names nothing.
s32 NewCommandId(SND_st_PropagationManager* pManager)
{
    s32 lNext = pManager->m_lCommandCounter + 1;
    if (lNext <= 0)
        lNext = 1;
    pManager->m_lCommandCounter = lNext;
    return lNext;
}

// Returns the command already linked into the queue, so that the caller can fill in the fields of
// its kind, such as event, volume or values. The zone lock must be held until that is done.
SND_st_ZoneCommand* Queue(SND_st_ZoneObject* pObject, u32 ulKind, s32 lCommand, f32 fFadeTime, u32 ulCurve)
{
    SND_st_ZoneCommand* pCommand = SND_fn_pNewRecord<SND_st_ZoneCommand>();
    if (!pCommand) {
        SND_fn_vDisplayError(0, "Not enough memory");
        return nullptr;
    }
    pCommand->m_ulKind = ulKind;
    pCommand->m_lCommand = lCommand;
    pCommand->m_fFadeTime = fFadeTime;
    pCommand->m_ulCurve = ulCurve;
    pObject->m_Commands.AddTail(pCommand);
    return pCommand;
}

// Also frees the value copy that a queued kill owns, so it must be given heap commands only.
void DeleteCommand(SND_st_ZoneCommand* pCommand)
{
    SND_fn_vFree(pCommand->m_pulValues);
    SND_fn_vDeleteRecord(pCommand);
}

// Keeps both numbers because they differ: the caller knows the command id, while the spatial layer
// knows the request, which a queued play gets only when it runs.
bool AddVoice(SND_st_ZoneObject* pObject, s32 lCommand, s32 lRequest, const SNDObjectHandle& hEvent)
{
    SND_st_ZoneVoice* pVoice = SND_fn_pNewRecord<SND_st_ZoneVoice>();
    if (!pVoice) {
        SND_fn_vDisplayError(0, "Not enough memory");
        return false;
    }
    pVoice->m_lCommand = lCommand;
    pVoice->m_lRequest = lRequest;
    pVoice->m_hEvent = hEvent;
    pObject->m_Voices.AddTail(pVoice);
    return true;
}

void RemoveVoice(SND_st_ZoneObject* pObject, SND_st_ZoneVoice* pVoice)
{
    // Unlinked before it is deleted, since the list's links live in the record itself.
    pObject->m_Voices.Remove(pVoice);
    SND_fn_vDeleteRecord(pVoice);
}

SND_st_ZoneVoice* FindVoiceOfRequest(SND_st_ZoneObject* pObject, s32 lRequest)
{
    for (SND_st_ZoneVoice* p = pObject->m_Voices.GetFirst(); p; p = p->m_pNext)
        if (p->m_lRequest == lRequest)
            return p;
    return nullptr;
}

// Carries out one command but leaves it linked and undeleted, as the caller does both. A play
// needs this, because it walks from its own link to the commands behind it.
void Execute(SND_st_ZoneObject* pObject, SND_st_ZoneCommand* pCommand)
{
    void* pOwner = pObject->m_pGameOwner;
    const SND_tdhSoundObjectType hType = pObject->m_pType->m_hObjectType;
    switch (pCommand->m_ulKind) {
    case SND_C_ulZonePlay: {
        const s32 lRequest = SND_fn_lSendSpatialRequest(pOwner, hType, pCommand->m_hEvent, pCommand->m_fVolumeDb,
                                                        pCommand->m_fFadeTime, pCommand->m_ulCurve);
        // The stops queued for this play act on its request.
        for (SND_st_ZoneCommand* p = pCommand->m_pNext; p; p = p->m_pNext)
            if (p->m_ulKind == SND_C_ulZoneStop && p->m_lCommand == pCommand->m_lCommand)
                p->m_lVoice = lRequest;
        // A play that failed leaves no voice, and the stops matched above now carry
        // SND_C_lNoRequest, which makes them do nothing.
        if (lRequest != SND_C_lNoRequest)
            AddVoice(pObject, pCommand->m_lCommand, lRequest, pCommand->m_hEvent);
        break;
    }
    case SND_C_ulZoneStop:
        if (pCommand->m_lVoice != SND_C_lNoRequest) {
            SND_fn_vStopSpatialRequestWithFade(pCommand->m_lVoice, pCommand->m_fFadeTime, pCommand->m_ulCurve);
            // Once stopped, the request needs no record, even while its fade still runs.
            if (SND_st_ZoneVoice* pVoice = FindVoiceOfRequest(pObject, pCommand->m_lVoice))
                RemoveVoice(pObject, pVoice);
        }
        break;
    case SND_C_ulZoneKill:
        // Kill, pause and resume address the owner and object type, not a single request.
        SND_fn_vKillSpatialObjectWithFade(pOwner, hType, pCommand->m_fFadeTime, pCommand->m_ulCurve,
                                          pCommand->m_pulValues, pCommand->m_ulValueCount);
        break;
    case SND_C_ulZonePause:
        SND_fn_vPauseSpatialObjectWithFade(pOwner, hType, pCommand->m_fFadeTime, pCommand->m_ulCurve);
        break;
    case SND_C_ulZoneResume:
        SND_fn_vResumeSpatialObjectWithFade(pOwner, hType, pCommand->m_fFadeTime, pCommand->m_ulCurve);
        break;
    default:
        break;
    }
}

void RunQueue(SND_st_ZoneObject* pObject)
{
    // Takes the head afresh on each turn, so a command added while another runs is carried out
    // too. With play 7 and stop 7 queued, the play gets, say, request 42 and writes it into the
    // stop, which then stops 42 and removes the voice.
    while (SND_st_ZoneCommand* pCommand = pObject->m_Commands.GetFirst()) {
        Execute(pObject, pCommand);
        pObject->m_Commands.Remove(pCommand);
        DeleteCommand(pCommand);
    }
}

// Stores the type without checking it, so the caller has to pass it through IsKnownType first.
SND_st_ZoneObject* FindOrCreate(SND_st_PropagationManager* pManager, void* pOwner, SND_st_ZoneType* pType)
{
    if (SND_st_ZoneObject* pObject = SND_fn_pFindZoneObject(pManager, pOwner, pType))
        return pObject;
    SND_st_ZoneObject* pObject = SND_fn_pNewRecord<SND_st_ZoneObject>();
    if (!pObject) {
        SND_fn_vDisplayError(0, "Not enough memory");
        return nullptr;
    }
    pObject->m_pGameOwner = pOwner;
    pObject->m_pType = pType;
    pManager->m_Objects.AddTail(pObject);
    return pObject;
}

// The zone object of a known type, under the locks.
SND_st_ZoneObject* Find(const SND_cl_ZoneLock& oLock, void* pOwner, SND_tdhZoneType hType)
{
    SND_st_PropagationManager* pManager = oLock.Manager();
    // The handle is only compared here. A match means that the type still exists and may be read,
    // because removing a type destroys its objects first.
    return pManager ? SND_fn_pFindZoneObject(pManager, pOwner, hType) : nullptr;
}

// At once on a settled object without queued commands, else queued.
void ApplyOrQueue(SND_st_ZoneObject* pObject, u32 ulKind, f32 fFadeTime, u32 ulCurve)
{
    // Both conditions are needed: with commands still waiting, a pause done at once would overtake
    // the play queued before it.
    if (pObject->m_bActive && pObject->m_Commands.GetCount() == 0) {
        // Lives on the stack and carries no values, so it goes to Execute but not to
        // DeleteCommand.
        SND_st_ZoneCommand stCommand;
        stCommand.m_ulKind = ulKind;
        stCommand.m_fFadeTime = fFadeTime;
        stCommand.m_ulCurve = ulCurve;
        Execute(pObject, &stCommand);
        return;
    }
    // The id is -1 because no caller receives it.
    Queue(pObject, ulKind, -1, fFadeTime, ulCurve);
}

SND_tdhSoundObjectType ObjectTypeOf(const SND_cl_ZoneLock& oLock, SND_tdhZoneType hType)
{
    // Reads the handle only after it was found in the list. A missing manager and an unknown type
    // give the same answer, so callers test for one value.
    return oLock.Manager() && IsKnownType(oLock.Manager(), hType) ? hType->m_hObjectType : SND_C_hNoSoundObjectType;
}

// Stands between the spatial layer and the game's callback. The type is looked up again for each
// marker, so a removed type or a cleared callback means that nothing is called.
void ForwardMarker(SND_tdhSoundObjectType hObjectType, void* pObject, const char* szMarker)
{
    SND_tdpfnMarkerCallBack pfnMarker = nullptr;
    {
        // The scope ends the lock before the callback runs, so this function does not hold it
        // while the game's code works.
        SND_cl_ZoneLock oLock;
        if (SND_st_PropagationManager* pManager = oLock.Manager())
            for (SND_st_ZoneType* p = pManager->m_Types.GetFirst(); p; p = p->m_pNext)
                if (p->m_hObjectType == hObjectType)
                    pfnMarker = p->m_pfnMarker;
    }
    if (pfnMarker)
        pfnMarker(hObjectType, pObject, szMarker);
}

}  // namespace

// Expects the lock to be held by the caller. The first match is enough, as FindOrCreate adds an
// object only when the pair has none.
SND_st_ZoneObject* SND_fn_pFindZoneObject(SND_st_PropagationManager* pManager, void* pOwner, SND_st_ZoneType* pType)
{
    for (SND_st_ZoneObject* p = pManager->m_Objects.GetFirst(); p; p = p->m_pNext)
        if (p->m_pGameOwner == pOwner && p->m_pType == pType)
            return p;
    return nullptr;
}

void SND_fn_vDestroyZoneObject(SND_st_PropagationManager* pManager, SND_st_ZoneObject* pObject)
{
    // Waiting commands are carried out, not dropped, and this may add voices, so it comes before
    // the voices are cleared.
    RunQueue(pObject);
    while (SND_st_ZoneVoice* pVoice = pObject->m_Voices.GetFirst())
        RemoveVoice(pObject, pVoice);
    pManager->m_Objects.Remove(pObject);
    SND_fn_vFree(pObject->m_apOpenings);
    SND_fn_vFree(pObject->m_afDistances);
    SND_fn_vDeleteRecord(pObject);
}

// Returns null if there is no manager, no calls, no memory or no spatial type to be had.
SND_tdhZoneType SND_fn_hCreateZoneObjectType(const SND_st_ZoneTypeCalls* pCalls, u32 ulVolumeLine)
{
    SND_cl_ZoneLock oLock;
    SND_st_PropagationManager* pManager = oLock.Manager();
    if (!pManager || !pCalls)
        return nullptr;
    SND_st_ZoneType* pType = SND_fn_pNewRecord<SND_st_ZoneType>();
    if (!pType) {
        SND_fn_vDisplayError(0, "Not enough memory");
        return nullptr;
    }
    // The record keeps its own copy of the calls, and the spatial layer is given the address of
    // that copy. The record therefore has to outlive the spatial type.
    pType->m_stCalls = *pCalls;
    static u32 s_ulLastSerial = 0;  // under the zone lock
    pType->m_ulSerial = ++s_ulLastSerial;
    pType->m_hObjectType = SND_fn_hAddSpatialObjectType(&pType->m_stCalls.m_stObjectCalls, ulVolumeLine);
    if (pType->m_hObjectType == SND_C_hNoSoundObjectType) {
        // The type is not in the manager's list yet, so deleting the record undoes everything.
        SND_fn_vDeleteRecord(pType);
        return nullptr;
    }
    pManager->m_Types.AddTail(pType);
    return pType;
}

void SND_fn_vRemoveZoneObjectType(SND_tdhZoneType hType)
{
    SND_cl_ZoneLock oLock;
    SND_st_PropagationManager* pManager = oLock.Manager();
    if (!pManager || !IsKnownType(pManager, hType))
        return;
    for (SND_st_ZoneObject* p = pManager->m_Objects.GetFirst(); p;) {
        // Read ahead, because destroying the object deletes the record that holds the link.
        SND_st_ZoneObject* pNext = p->m_pNext;
        if (p->m_pType == hType) {
            SND_fn_vKillSpatialObjectWithFade(p->m_pGameOwner, hType->m_hObjectType, 0.0f, 0, nullptr, 0);
            SND_fn_vDestroyZoneObject(pManager, p);
        }
        p = pNext;
    }
    pManager->m_Types.Remove(hType);
    // The spatial type goes before the record, since it was registered with a pointer into it.
    SND_fn_vRemoveSpatialObjectType(hType->m_hObjectType);
    SND_fn_vDeleteRecord(hType);
}

void SND_fn_vSetZoneObjectTypeMarkerCallBack(SND_tdhZoneType hType, SND_tdpfnMarkerCallBack pfnCallBack)
{
    SND_cl_ZoneLock oLock;
    const SND_tdhSoundObjectType hObjectType = ObjectTypeOf(oLock, hType);
    if (hObjectType == SND_C_hNoSoundObjectType)
        return;
    // The game's function stays in the type, and the spatial layer only gets ForwardMarker, or
    // null to switch markers off.
    hType->m_pfnMarker = pfnCallBack;
    SND_fn_vSetSpatialTypeMarkerCallBack(hObjectType, pfnCallBack ? &ForwardMarker : nullptr);
}

void SND_fn_vSetZoneTypeVolume(SND_tdhZoneType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_ZoneLock oLock;
    const SND_tdhSoundObjectType hObjectType = ObjectTypeOf(oLock, hType);
    if (hObjectType != SND_C_hNoSoundObjectType)
        SND_fn_vChangeVolumeSpatialTypeWithFade(hObjectType, fVolumeDb, fFadeTime, ulCurve);
}

s32 SND_fn_lSetZoneTypeEffectChain(SND_tdhZoneType hType, const SND_st_EffectChainDescription* pChain)
{
    SND_cl_ZoneLock oLock;
    const SND_tdhSoundObjectType hObjectType = ObjectTypeOf(oLock, hType);
    // An unknown type is answered here and does not reach the spatial layer; the two effect calls
    // below do the same.
    return hObjectType == SND_C_hNoSoundObjectType ? SND_C_lNotAvailable
                                                   : SND_fn_lSetSpatialTypeEffectChain(hObjectType, pChain);
}

s32 SND_fn_lSetZoneTypeEffectParam(SND_tdhZoneType hType, u32 ulEffect, u32 ulParam, f32 fValue)
{
    SND_cl_ZoneLock oLock;
    const SND_tdhSoundObjectType hObjectType = ObjectTypeOf(oLock, hType);
    return hObjectType == SND_C_hNoSoundObjectType
               ? SND_C_lNotAvailable
               : SND_fn_lSetSpatialTypeEffectParam(hObjectType, ulEffect, ulParam, fValue);
}

s32 SND_fn_lSetZoneTypeEffectActive(SND_tdhZoneType hType, u32 ulEffect, bool bActive)
{
    SND_cl_ZoneLock oLock;
    const SND_tdhSoundObjectType hObjectType = ObjectTypeOf(oLock, hType);
    return hObjectType == SND_C_hNoSoundObjectType ? SND_C_lNotAvailable
                                                   : SND_fn_lSetSpatialTypeEffectActive(hObjectType, ulEffect, bActive);
}

SND_tdhSoundObjectType SND_fn_hGetZoneSoundObjectType(SND_tdhZoneType hType)
{
    SND_cl_ZoneLock oLock;
    return ObjectTypeOf(oLock, hType);
}

// Returns a command id for SND_fn_vZoneStop, not the spatial request, or SND_C_lNoRequest if
// nothing was started or queued.
s32 SND_fn_lZonePlay(void* pOwner, SND_tdhZoneType hType, const SNDObjectHandle& hEvent, f32 fVolumeDb,
                     f32 fFadeTime, u32 ulCurve)
{
    SND_cl_ZoneLock oLock;
    SND_st_PropagationManager* pManager = oLock.Manager();
    if (!pManager || !IsKnownType(pManager, hType))
        return SND_C_lNoRequest;
    SND_st_ZoneObject* pObject = FindOrCreate(pManager, pOwner, hType);
    if (!pObject)
        return SND_C_lNoRequest;
    SND_fn_vCheckZoneListener(pManager);
    SND_fn_vCheckZoneObject(pObject);
    // An active object with waiting commands queues as well, so that plays keep their order.
    if (!pObject->m_bActive || pObject->m_Commands.GetCount()) {
        const s32 lCommand = NewCommandId(pManager);
        SND_st_ZoneCommand* pCommand = Queue(pObject, SND_C_ulZonePlay, lCommand, fFadeTime, ulCurve);
        if (!pCommand)
            return SND_C_lNoRequest;
        pCommand->m_fVolumeDb = fVolumeDb;
        pCommand->m_hEvent = hEvent;
        return lCommand;
    }
    const s32 lRequest =
        SND_fn_lSendSpatialRequest(pOwner, hType->m_hObjectType, hEvent, fVolumeDb, fFadeTime, ulCurve);
    // Nothing sounds after the request, so the object is not kept. The queue was empty above, so
    // the second test matters only if sending the request added a command.
    if (!SND_fn_bIsSpatialObjectPlaying(pOwner, hType->m_hObjectType) && pObject->m_Commands.GetCount() == 0) {
        SND_fn_vDestroyZoneObject(pManager, pObject);
        pObject = nullptr;
    }
    // A play that did not start is no command to stop later.
    if (lRequest == SND_C_lNoRequest)
        return SND_C_lNoRequest;
    const s32 lCommand = NewCommandId(pManager);
    // Without the object there is no voice to record. The id is still returned, and stopping it
    // later finds nothing.
    if (pObject)
        AddVoice(pObject, lCommand, lRequest, hEvent);
    return lCommand;
}

void SND_fn_vZoneStop(s32 lCommand, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_ZoneLock oLock;
    SND_st_PropagationManager* pManager = oLock.Manager();
    // Valid ids are positive, so the failure answer of a play can be passed in without effect.
    if (!pManager || lCommand <= 0)
        return;
    // The id does not tell its object, so the objects are searched until one knows it.
    for (SND_st_ZoneObject* pObject = pManager->m_Objects.GetFirst(); pObject; pObject = pObject->m_pNext) {
        for (SND_st_ZoneCommand* p = pObject->m_Commands.GetFirst(); p; p = p->m_pNext)
            if (p->m_ulKind == SND_C_ulZonePlay && p->m_lCommand == lCommand) {
                // The play has no request yet. The stop waits behind it with the same id, and
                // Execute hands it the request when the play runs.
                Queue(pObject, SND_C_ulZoneStop, lCommand, fFadeTime, ulCurve);
                return;
            }
        for (SND_st_ZoneVoice* p = pObject->m_Voices.GetFirst(); p; p = p->m_pNext)
            if (p->m_lCommand == lCommand) {
                SND_fn_vStopSpatialRequestWithFade(p->m_lRequest, fFadeTime, ulCurve);
                // The record is deleted here, so the loop must not step on from it. A second stop
                // with the same id finds nothing, even during the fade.
                RemoveVoice(pObject, p);
                return;
            }
    }
}

// More than a query: an object found idle is destroyed on the way out. Waiting commands count as
// playing, whatever their kind.
bool SND_fn_bZoneIsPlaying(void* pOwner, SND_tdhZoneType hType)
{
    SND_cl_ZoneLock oLock;
    SND_st_ZoneObject* pObject = Find(oLock, pOwner, hType);
    if (!pObject)
        return false;
    if (pObject->m_Commands.GetCount() || SND_fn_bIsSpatialObjectPlaying(pOwner, hType->m_hObjectType))
        return true;
    SND_fn_vDestroyZoneObject(oLock.Manager(), pObject);
    return false;
}

// Does not create an object, so pausing an owner that has none does nothing and is not remembered
// for a later play.
void SND_fn_vZonePause(void* pOwner, SND_tdhZoneType hType, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_ZoneLock oLock;
    if (SND_st_ZoneObject* pObject = Find(oLock, pOwner, hType))
        ApplyOrQueue(pObject, SND_C_ulZonePause, fFadeTime, ulCurve);
}

void SND_fn_vZoneResume(void* pOwner, SND_tdhZoneType hType, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_ZoneLock oLock;
    if (SND_st_ZoneObject* pObject = Find(oLock, pOwner, hType))
        ApplyOrQueue(pObject, SND_C_ulZoneResume, fFadeTime, ulCurve);
}

void SND_fn_vZoneKillWithFade(void* pOwner, SND_tdhZoneType hType, f32 fFadeTime, u32 ulCurve, const u32* pulValues,
                              u32 ulValueCount)
{
    SND_cl_ZoneLock oLock;
    SND_st_ZoneObject* pObject = Find(oLock, pOwner, hType);
    if (!pObject)
        return;
    // A kill without a fade does not wait for the object to settle: it ends the object within this
    // call.
    if (fFadeTime == 0.0f) {
        // The queue runs first, so that what it starts is stopped too.
        RunQueue(pObject);
        SND_fn_vKillSpatialObjectWithFade(pOwner, hType->m_hObjectType, 0.0f, ulCurve, pulValues, ulValueCount);
        SND_fn_vDestroyZoneObject(oLock.Manager(), pObject);
        return;
    }
    if (pObject->m_bActive && pObject->m_Commands.GetCount() == 0) {
        SND_fn_vKillSpatialObjectWithFade(pOwner, hType->m_hObjectType, fFadeTime, ulCurve, pulValues, ulValueCount);
        return;
    }
    // A queued kill may run after the caller's array is gone, so it takes a copy, which
    // DeleteCommand frees with the command.
    u32* pulCopy = nullptr;
    if (pulValues && ulValueCount) {
        pulCopy = static_cast<u32*>(SND_fn_pAlloc(ulValueCount * sizeof(u32)));
        if (!pulCopy) {
            SND_fn_vDisplayError(0, "Not enough memory");
            return;
        }
        std::memcpy(pulCopy, pulValues, ulValueCount * sizeof(u32));
    }
    SND_st_ZoneCommand* pCommand = Queue(pObject, SND_C_ulZoneKill, -1, fFadeTime, ulCurve);
    if (!pCommand) {
        // No command took over the copy, so it is freed here.
        SND_fn_vFree(pulCopy);
        return;
    }
    pCommand->m_pulValues = pulCopy;
    // Kept in step with the pointer: without a copy the count is 0, even if the caller passed one.
    pCommand->m_ulValueCount = pulCopy ? ulValueCount : 0;
}

void SND_fn_vZoneSetVolume(void* pOwner, SND_tdhZoneType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_ZoneLock oLock;
    // Not queued, even on an unsettled object. The lookup serves as the check that the type may be
    // read; a queued play keeps the volume it was given.
    if (Find(oLock, pOwner, hType))
        SND_fn_vChangeVolumeSpatialObjectWithFade(pOwner, hType->m_hObjectType, fVolumeDb, fFadeTime, ulCurve);
}

void SND_fn_vSettleZoneObject(void* pOwner, SND_tdhZoneType hType)
{
    SND_cl_ZoneLock oLock;
    if (SND_st_ZoneObject* pObject = Find(oLock, pOwner, hType)) {
        // Set before the queue runs, so the object already counts as settled while its commands
        // are carried out.
        pObject->m_bActive = true;
        RunQueue(pObject);
    }
}

// Leaves an idle object in place, unlike SND_fn_bZoneIsPlaying, so asking has no side effect on
// the zone lists.
bool SND_fn_bHasZoneObject(void* pOwner, SND_tdhZoneType hType)
{
    SND_cl_ZoneLock oLock;
    return Find(oLock, pOwner, hType) != nullptr;
}
