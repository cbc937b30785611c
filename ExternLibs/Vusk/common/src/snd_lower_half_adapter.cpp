// The lower half (spatial sounds, volumetric objects) names its sound objects
// by pointer and its types by handles where 0 names none, and hands each type
// its own block of calls taking that pointer. This half names objects by a
// 32-bit value and hands the value to thirteen callbacks per type. Here each
// lower-half type gets one of this half's types (never the default type 0)
// and each (pointer, type) pair one object value, so that the callbacks find
// the lower half's calls and pointer again. A voice queues its wave markers
// under its type's handle with its object value, so the value also leads a
// marker back to the lower half's type and pointer.
#include "snd_lower_half_adapter.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_event_instances.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"

#include <atomic>
#include <bit>

namespace {

// Lower-half handle h is slot h - 1. A removed type keeps its own type for
// the next add: this half's types are only freed all together.
struct TypeSlot {
    SND_tdhObjectType m_hType;
    u32 m_ulInUse;
    SND_st_SoundObjectTypeCalls m_stCalls;
    SND_tdpfnMarkerCallBack m_pfnMarker;
};

// Object value v is entry v - 1.
struct ObjectEntry {
    void* m_pObject;
    SND_tdhSoundObjectType m_hLowerType;
    u32 m_ulInUse;
};

sndCCountedArray<TypeSlot> g_aTypes;
sndCCountedArray<ObjectEntry> g_aObjects;

TypeSlot* FindSlot(SND_tdhSoundObjectType hType)
{
    if (hType == SND_C_hNoSoundObjectType || hType > g_aTypes.GetCount() || !g_aTypes[hType - 1].m_ulInUse)
        return nullptr;
    return &g_aTypes[hType - 1];
}

const ObjectEntry* EntryOf(u32 ulObject)
{
    if (ulObject == 0 || ulObject > g_aObjects.GetCount() || !g_aObjects[ulObject - 1].m_ulInUse)
        return nullptr;
    return &g_aObjects[ulObject - 1];
}

// The lower half's calls of the object's type and its pointer; null calls
// when the object or its type is gone.
const SND_st_SoundObjectTypeCalls* CallsOf(u32 ulObject, void** ppObject)
{
    const ObjectEntry* pEntry = EntryOf(ulObject);
    const TypeSlot* pSlot = pEntry ? FindSlot(pEntry->m_hLowerType) : nullptr;
    *ppObject = pEntry ? pEntry->m_pObject : nullptr;
    return pSlot ? &pSlot->m_stCalls : nullptr;
}

// Null plays without position.
u32 FindObjectValue(void* pObject, SND_tdhSoundObjectType hType)
{
    if (!pObject)
        return SND_C_ulNoObject;
    for (u32 i = 0; i < g_aObjects.GetCount(); ++i) {
        const ObjectEntry& rEntry = g_aObjects[i];
        if (rEntry.m_ulInUse && rEntry.m_pObject == pObject && rEntry.m_hLowerType == hType)
            return i + 1;
    }
    return 0;
}

// An entry stays while its pair has instances or a volume of its own; the
// others are taken again before the array grows.
u32 ObjectValue(void* pObject, SND_tdhSoundObjectType hType)
{
    const u32 ulFound = FindObjectValue(pObject, hType);
    if (ulFound != 0)
        return ulFound;
    const TypeSlot* pSlot = FindSlot(hType);
    u32 ulFree = g_aObjects.GetCount();
    for (u32 i = 0; i < g_aObjects.GetCount() && ulFree == g_aObjects.GetCount(); ++i) {
        const ObjectEntry& rEntry = g_aObjects[i];
        const TypeSlot* pOwner = rEntry.m_ulInUse ? FindSlot(rEntry.m_hLowerType) : nullptr;
        if (!pOwner || (!SND_fn_bIsSoundObjectPlaying(i + 1, pOwner->m_hType) &&
                        SND_fn_rGetObjectVolume(i + 1, pOwner->m_hType, true) == 0))
            ulFree = i;
    }
    if (ulFree == g_aObjects.GetCount() && !g_aObjects.Resize(ulFree + 1))
        return 0;
    if (pSlot)
        SND_fn_vRemoveObjectVolumeRecord(ulFree + 1, pSlot->m_hType);
    g_aObjects[ulFree] = {pObject, hType, 1};
    return ulFree + 1;
}

// ---- the thirteen callbacks, the same for every lower-half type ----
void Position(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    *pOut = {};
    void* pObject = nullptr;
    if (const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject); pCalls && pCalls->m_pfnGetPosition)
        pCalls->m_pfnGetPosition(pObject, pOut);
}

// The lower half's third vector is the velocity of the object's owner.
void Velocity(u32 ulObject, _SND_tdstVectorFloat* pOut)
{
    *pOut = {};
    void* pObject = nullptr;
    if (const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject); pCalls && pCalls->m_pfnGetThirdVector)
        pCalls->m_pfnGetThirdVector(pObject, pOut);
}

s32 Parameter(u32 ulObject, u32 ulParameter)
{
    void* pObject = nullptr;
    const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject);
    return pCalls && pCalls->m_pfnGetParameter ? pCalls->m_pfnGetParameter(pObject, ulParameter) : 0;
}

f32 SynthFloat(u32 ulObject, u32 ulIndex)
{
    void* pObject = nullptr;
    const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject);
    return pCalls && pCalls->m_pfnGetSynthFloat ? pCalls->m_pfnGetSynthFloat(pObject, ulIndex) : 0.0f;
}

bool SynthFlag(u32 ulObject, u32 ulIndex)
{
    void* pObject = nullptr;
    const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject);
    return pCalls && pCalls->m_pfnGetSynthFlag && pCalls->m_pfnGetSynthFlag(pObject, ulIndex);
}

bool TrackData(u32 ulObject, u32* pulCount, SND_st_TrackOcclusion* pRecords)
{
    void* pObject = nullptr;
    const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject);
    return pCalls && pCalls->m_pfnGetTrackData && pCalls->m_pfnGetTrackData(pObject, pulCount, pRecords);
}

// Empty for an object that is gone.
void DebugName(u32 ulObject, char* szBuffer, u32 ulSize)
{
    if (!szBuffer || ulSize == 0)
        return;
    szBuffer[0] = 0;
    void* pObject = nullptr;
    if (const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject); pCalls && pCalls->m_pfnGetDebugName)
        pCalls->m_pfnGetDebugName(pObject, szBuffer, ulSize);
}

// The follower positions place the tracks of a 3D multitrack event.
void PositionsList(u32 ulObject, u32* pulCount, SND_st_TrackPosition* pEntries)
{
    *pulCount = 0;
    void* pObject = nullptr;
    const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject);
    if (!pCalls || !pCalls->m_pfnGetFollowerPositions)
        return;
    SND_st_FollowerPosition astFollowers[SND_C_ulTrackEntries] = {};
    const u32 ulCount = pCalls->m_pfnGetFollowerPositions(pObject, astFollowers, SND_C_ulTrackEntries);
    *pulCount = ulCount < SND_C_ulTrackEntries ? ulCount : SND_C_ulTrackEntries;
    for (u32 i = 0; i < *pulCount; ++i)
        pEntries[i] = {{astFollowers[i].x, astFollowers[i].y, astFollowers[i].z}, astFollowers[i].ulIndex};
}

// Three distances: saturation, start and end of the linear fall; no
// background. Distances the game leaves untouched take the default's; a
// game that gives none keeps the default roll-off.
bool RollOff(u32 ulObject, _SND_tdstRollOffParam* pOut)
{
    void* pObject = nullptr;
    const SND_st_SoundObjectTypeCalls* pCalls = CallsOf(ulObject, &pObject);
    if (!pCalls || !pCalls->m_pfnGetRollOff)
        return false;
    f32 afDistances[3] = {SND_C_fRollOffDefault, SND_C_fRollOffDefault, SND_C_fRollOffDefault};
    pCalls->m_pfnGetRollOff(pObject, &afDistances[0], &afDistances[1], &afDistances[2]);
    if (afDistances[0] == SND_C_fRollOffDefault && afDistances[1] == SND_C_fRollOffDefault &&
        afDistances[2] == SND_C_fRollOffDefault)
        return false;
    *pOut = {afDistances[0], SND_C_fRollOffDisabled, afDistances[1], afDistances[2]};
    return true;
}

// The lower half gives no extra values, environment, audibility or axes:
// those slots keep their defaults. Its zone is asked only by its own
// propagation.
constexpr _SND_tdstObjectTypeCallbacks kCallbacks = {
    .m_pfnPosition = &Position,
    .m_pfnPositionsList = &PositionsList,
    .m_pfnVelocity = &Velocity,
    .m_pfnExtra = nullptr,
    .m_pfnParameter = &Parameter,
    .m_pfnSynthFloat = &SynthFloat,
    .m_pfnSynthFlag = &SynthFlag,
    .m_pfnEnvironment = nullptr,
    .m_pfnTrackData = &TrackData,
    .m_pfnAudible = nullptr,
    .m_apfnAxes = {},
};

// ---- types ----
SND_tdhSoundObjectType AddSoundObjectType(const SND_st_SoundObjectTypeCalls* pCalls, u32)
{
    SND_cl_SoundLockGuard lock;
    u32 ulSlot = 0;
    while (ulSlot < g_aTypes.GetCount() && g_aTypes[ulSlot].m_ulInUse)
        ++ulSlot;
    if (ulSlot == g_aTypes.GetCount()) {
        const SND_tdhObjectType hType = SND_fn_hAddSoundObjectType(&kCallbacks, nullptr);
        if (hType == SND_C_hNoObjectType || !g_aTypes.Resize(ulSlot + 1))
            return SND_C_hNoSoundObjectType;
        SND_fn_vSetRetRollOffSoundObjectType(hType, &RollOff);
        SND_fn_vSetRetInfoSoundObjectType(hType, &DebugName);
        g_aTypes[ulSlot].m_hType = hType;
    }
    g_aTypes[ulSlot].m_stCalls = *pCalls;
    g_aTypes[ulSlot].m_pfnMarker = nullptr;
    g_aTypes[ulSlot].m_ulInUse = 1;
    return ulSlot + 1;
}

// The type's instances stop at once and it forgets its volumes, chain and
// objects, ready for the next add.
void RemoveSoundObjectType(SND_tdhSoundObjectType hLowerType)
{
    SND_cl_SoundLockGuard lock;
    TypeSlot* pSlot = FindSlot(hLowerType);
    if (!pSlot)
        return;
    SND_fn_vKillObjectType(pSlot->m_hType, nullptr, 0);
    SND_fn_vRemoveObjectVolumeRecords(pSlot->m_hType);
    SND_fn_vChangeVolumeObjectType(pSlot->m_hType, 0.0f);
    SND_fn_lSetObjectTypeEffectChain(pSlot->m_hType, sndCUIntArray());
    SND_fn_vSetWaveMarkerCallBack(pSlot->m_hType, nullptr);
    for (u32 i = 0; i < g_aObjects.GetCount(); ++i)
        if (g_aObjects[i].m_hLowerType == hLowerType)
            g_aObjects[i].m_ulInUse = 0;
    pSlot->m_ulInUse = 0;
}

void ChangeTypeVolume(SND_tdhSoundObjectType hLowerType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    if (const TypeSlot* pSlot = FindSlot(hLowerType))
        SND_fn_vChangeVolumeObjectTypeWithFade(pSlot->m_hType, fVolumeDb, fFadeTime, ulCurve);
}

// The chain's effects in order, each on or off as the description has it.
s32 SetEffectChain(SND_tdhSoundObjectType hLowerType, const SND_st_EffectChainDescription* pChain)
{
    SND_cl_SoundLockGuard lock;
    const TypeSlot* pSlot = FindSlot(hLowerType);
    if (!pSlot || !pChain)
        return SND_C_lNotAvailable;
    const u32 ulCount = pChain->m_aChain.GetCount();
    sndCUIntArray aulEffects;
    if (!aulEffects.Resize(ulCount))
        return SND_C_lNotAvailable;
    for (u32 i = 0; i < ulCount; ++i)
        aulEffects[i] = pChain->m_aChain[i] ? pChain->m_aChain[i]->m_ulEffectId : 0;
    const s32 lResult = SND_fn_lSetObjectTypeEffectChain(pSlot->m_hType, aulEffects);
    for (u32 i = 0; lResult == 0 && i < ulCount && i < pChain->m_aParams.GetCount(); ++i)
        if (!pChain->m_aParams[i].m_ucActive)
            SND_fn_lSetObjectTypeEffectActive(pSlot->m_hType, static_cast<u8>(i), 0);
    return lResult;
}

constexpr u32 kMaxEffectIndex = 0xFF;

s32 SetEffectParam(SND_tdhSoundObjectType hLowerType, u32 ulEffect, u32 ulParam, f32 fValue)
{
    SND_cl_SoundLockGuard lock;
    const TypeSlot* pSlot = FindSlot(hLowerType);
    if (!pSlot || ulEffect > kMaxEffectIndex || ulParam > kMaxEffectIndex)
        return SND_C_lNotAvailable;
    const SND_st_EffectParamArg stValue = {std::bit_cast<u32>(fValue), SND_C_ucEffectValueFloat};
    return SND_fn_lSetObjectTypeEffectParam(pSlot->m_hType, static_cast<u8>(ulEffect), static_cast<u8>(ulParam),
                                            stValue);
}

s32 SetEffectActive(SND_tdhSoundObjectType hLowerType, u32 ulEffect, bool bActive)
{
    SND_cl_SoundLockGuard lock;
    const TypeSlot* pSlot = FindSlot(hLowerType);
    if (!pSlot || ulEffect > kMaxEffectIndex)
        return SND_C_lNotAvailable;
    return SND_fn_lSetObjectTypeEffectActive(pSlot->m_hType, static_cast<u8>(ulEffect), bActive ? 1 : 0);
}

// ---- wave markers ----
struct MarkerDelivery {
    SND_tdpfnMarkerCallBack m_pfnMarker;
    SND_tdhSoundObjectType m_hLowerType;
    void* m_pObject;
    const char* m_szName;
};

// Runs outside the sound lock. Each marker's object value is resolved
// before any callback runs: a callback may play and so take an entry again.
void DeliverMarkers(u32 ulCount, const void* pItems)
{
    const auto* pMarkers = static_cast<const SND_st_WaveMarkerElement*>(pItems);
    sndCCountedArray<MarkerDelivery> aDeliveries;
    {
        SND_cl_SoundLockGuard lock;
        if (!aDeliveries.Resize(ulCount))
            return;
        u32 ulFound = 0;
        for (u32 i = 0; i < ulCount; ++i) {
            const ObjectEntry* pEntry = EntryOf(pMarkers[i].m_ulValue);
            const TypeSlot* pSlot = pEntry ? FindSlot(pEntry->m_hLowerType) : nullptr;
            if (pSlot && pSlot->m_pfnMarker)
                aDeliveries[ulFound++] = {pSlot->m_pfnMarker, pEntry->m_hLowerType, pEntry->m_pObject,
                                          pMarkers[i].m_szName};
        }
        aDeliveries.Resize(ulFound);
    }
    for (u32 i = 0; i < aDeliveries.GetCount(); ++i)
        aDeliveries[i].m_pfnMarker(aDeliveries[i].m_hLowerType, aDeliveries[i].m_pObject, aDeliveries[i].m_szName);
}

void SetMarkerCallBack(SND_tdhSoundObjectType hLowerType, SND_tdpfnMarkerCallBack pfnCallBack)
{
    SND_cl_SoundLockGuard lock;
    TypeSlot* pSlot = FindSlot(hLowerType);
    if (!pSlot)
        return;
    pSlot->m_pfnMarker = pfnCallBack;
    SND_fn_vSetWaveMarkerCallBack(pSlot->m_hType, pfnCallBack ? &DeliverMarkers : nullptr);
}

// ---- plays on objects ----
// The request's volume becomes the object's volume in its type: the lower
// half gives every play and every volume change of an object the same
// base-plus-fade level.
s32 SendSoundRequest(void* pObject, SND_tdhSoundObjectType hLowerType, u32 ulEvent, f32 fVolumeDb, f32 fFadeTime,
                     u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    const TypeSlot* pSlot = FindSlot(hLowerType);
    const u32 ulObject = pSlot ? ObjectValue(pObject, hLowerType) : 0;
    if (!pSlot || ulObject == 0)
        return SND_C_lNoRequest;
    const SND_tdhObjectType hType = pSlot->m_hType;
    const s32 lRequest = SND_fn_lSendSoundRequest(ulObject, hType, SNDObjectHandle(ulEvent), 0, fFadeTime, ulCurve,
                                                  SND_C_ulAllTracks);
    if (lRequest != SND_C_lPlayFailed && ulObject != SND_C_ulNoObject)
        SND_fn_vChangeVolumeObject(ulObject, hType, fVolumeDb);
    return lRequest == SND_C_lPlayFailed ? SND_C_lNoRequest : lRequest;
}

// A pair never played on has nothing to find.
template <class Fn>
void OnPair(void* pObject, SND_tdhSoundObjectType hLowerType, Fn&& fn)
{
    SND_cl_SoundLockGuard lock;
    const TypeSlot* pSlot = FindSlot(hLowerType);
    const u32 ulObject = pSlot ? FindObjectValue(pObject, hLowerType) : 0;
    if (ulObject != 0)
        fn(ulObject, pSlot->m_hType);
}

bool IsSoundObjectPlaying(void* pObject, SND_tdhSoundObjectType hLowerType)
{
    bool bPlaying = false;
    OnPair(pObject, hLowerType,
           [&](u32 ulObject, SND_tdhObjectType hType) { bPlaying = SND_fn_bIsSoundObjectPlaying(ulObject, hType); });
    return bPlaying;
}

void PauseSoundObject(void* pObject, SND_tdhSoundObjectType hLowerType, f32 fFadeTime, u32 ulCurve)
{
    OnPair(pObject, hLowerType, [&](u32 ulObject, SND_tdhObjectType hType) {
        SND_fn_vPauseSoundObjectWithFade(ulObject, hType, fFadeTime, ulCurve);
    });
}

void ResumeSoundObject(void* pObject, SND_tdhSoundObjectType hLowerType, f32 fFadeTime, u32 ulCurve)
{
    OnPair(pObject, hLowerType, [&](u32 ulObject, SND_tdhObjectType hType) {
        SND_fn_vResumeSoundObjectWithFade(ulObject, hType, fFadeTime, ulCurve);
    });
}

// The values are the requests spared.
void KillObject(void* pObject, SND_tdhSoundObjectType hLowerType, f32 fFadeTime, u32 ulCurve, const u32* pulValues,
                u32 ulValueCount)
{
    OnPair(pObject, hLowerType, [&](u32 ulObject, SND_tdhObjectType hType) {
        SND_fn_vKillObjectWithFade(ulObject, hType, fFadeTime, ulCurve, pulValues, ulValueCount);
    });
}

// A volume set before the first play is kept for it.
void ChangeObjectVolume(void* pObject, SND_tdhSoundObjectType hLowerType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard lock;
    const TypeSlot* pSlot = FindSlot(hLowerType);
    const u32 ulObject = pSlot && pObject ? ObjectValue(pObject, hLowerType) : 0;
    if (ulObject != 0)
        SND_fn_vChangeVolumeObjectWithFade(ulObject, pSlot->m_hType, fVolumeDb, fFadeTime, ulCurve);
}

f32 GetInaudibleDistance(void* pObject, SND_tdhSoundObjectType hLowerType, u32 ulEvent)
{
    SND_cl_SoundLockGuard lock;
    const TypeSlot* pSlot = FindSlot(hLowerType);
    const u32 ulObject = pSlot ? ObjectValue(pObject, hLowerType) : 0;
    if (ulObject == 0)
        return -1.0f;
    return SND_fn_bGetInaudibleDistance(ulObject, pSlot->m_hType, SNDObjectHandle(ulEvent));
}

// ---- the watcher ----
// Set by a test while the sound thread may be making calls: read once a call.
std::atomic<SND_tdpfnSpatialObjectWatch> g_pfnWatch{nullptr};

void Notify(const SND_st_SpatialObjectCall& stCall)
{
    if (const SND_tdpfnSpatialObjectWatch pfnWatch = g_pfnWatch.load(std::memory_order_acquire))
        pfnWatch(stCall);
}

void Tell(SND_st_SpatialObjectCall::Kind eKind, void* pObject, SND_tdhSoundObjectType hType,
          s32 lRequest = SND_C_lNoRequest, f32 fVolumeDb = 0.0f, f32 fFadeTime = 0.0f, u32 ulCurve = 0)
{
    Notify({eKind, pObject, hType, nullptr, 0, lRequest, fVolumeDb, fFadeTime, ulCurve, nullptr, 0});
}

}  // namespace

void SND_fn_vWatchSpatialObjects(SND_tdpfnSpatialObjectWatch pfnWatch)
{
    g_pfnWatch.store(pfnWatch, std::memory_order_release);
}

SND_tdhSoundObjectType SND_fn_hAddSpatialObjectType(const SND_st_SoundObjectTypeCalls* pCalls, u32 ulVolumeLine)
{
    if (!pCalls)
        return SND_C_hNoSoundObjectType;
    const SND_tdhSoundObjectType hType = AddSoundObjectType(pCalls, ulVolumeLine);
    Notify({SND_st_SpatialObjectCall::Kind::AddType, nullptr, hType, pCalls, 0, SND_C_lNoRequest, 0.0f, 0.0f, 0,
            nullptr, 0});
    return hType;
}

void SND_fn_vRemoveSpatialObjectType(SND_tdhSoundObjectType hType)
{
    if (hType == SND_C_hNoSoundObjectType)
        return;
    Tell(SND_st_SpatialObjectCall::Kind::RemoveType, nullptr, hType);
    RemoveSoundObjectType(hType);
}

void SND_fn_vChangeVolumeSpatialTypeWithFade(SND_tdhSoundObjectType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    Tell(SND_st_SpatialObjectCall::Kind::TypeVolume, nullptr, hType, SND_C_lNoRequest, fVolumeDb, fFadeTime, ulCurve);
    ChangeTypeVolume(hType, fVolumeDb, fFadeTime, ulCurve);
}

s32 SND_fn_lSetSpatialTypeEffectChain(SND_tdhSoundObjectType hType, const SND_st_EffectChainDescription* pChain)
{
    return SetEffectChain(hType, pChain);
}

s32 SND_fn_lSetSpatialTypeEffectParam(SND_tdhSoundObjectType hType, u32 ulEffect, u32 ulParam, f32 fValue)
{
    return SetEffectParam(hType, ulEffect, ulParam, fValue);
}

s32 SND_fn_lSetSpatialTypeEffectActive(SND_tdhSoundObjectType hType, u32 ulEffect, bool bActive)
{
    return SetEffectActive(hType, ulEffect, bActive);
}

void SND_fn_vSetSpatialTypeMarkerCallBack(SND_tdhSoundObjectType hType, SND_tdpfnMarkerCallBack pfnCallBack)
{
    SetMarkerCallBack(hType, pfnCallBack);
}

s32 SND_fn_lSendSpatialRequest(void* pObject, SND_tdhSoundObjectType hType, const SNDObjectHandle& hEvent,
                               f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    if (hEvent.IsEmpty())
        return SND_C_lNoRequest;
    const s32 lRequest = SendSoundRequest(pObject, hType, hEvent.GetId(), fVolumeDb, fFadeTime, ulCurve);
    Notify({SND_st_SpatialObjectCall::Kind::Play, pObject, hType, nullptr, hEvent.GetId(), lRequest, fVolumeDb,
            fFadeTime, ulCurve, nullptr, 0});
    return lRequest;
}

// The lower half names requests by signed values; -1 names none.
void SND_fn_vStopSpatialRequestWithFade(s32 lRequest, f32 fFadeTime, u32 ulCurve)
{
    if (lRequest == SND_C_lNoRequest)
        return;
    Tell(SND_st_SpatialObjectCall::Kind::Stop, nullptr, SND_C_hNoSoundObjectType, lRequest, 0.0f, fFadeTime, ulCurve);
    SND_fn_vStopRequestWithFade(static_cast<u32>(lRequest), fFadeTime, ulCurve);
}

bool SND_fn_bIsSpatialObjectPlaying(void* pObject, SND_tdhSoundObjectType hType)
{
    return IsSoundObjectPlaying(pObject, hType);
}

void SND_fn_vPauseSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve)
{
    Tell(SND_st_SpatialObjectCall::Kind::Pause, pObject, hType, SND_C_lNoRequest, 0.0f, fFadeTime, ulCurve);
    PauseSoundObject(pObject, hType, fFadeTime, ulCurve);
}

void SND_fn_vResumeSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve)
{
    Tell(SND_st_SpatialObjectCall::Kind::Resume, pObject, hType, SND_C_lNoRequest, 0.0f, fFadeTime, ulCurve);
    ResumeSoundObject(pObject, hType, fFadeTime, ulCurve);
}

void SND_fn_vKillSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve,
                                       const u32* pulValues, u32 ulValueCount)
{
    Notify({SND_st_SpatialObjectCall::Kind::Kill, pObject, hType, nullptr, 0, SND_C_lNoRequest, 0.0f, fFadeTime,
            ulCurve, pulValues, ulValueCount});
    KillObject(pObject, hType, fFadeTime, ulCurve, pulValues, ulValueCount);
}

void SND_fn_vChangeVolumeSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fVolumeDb,
                                               f32 fFadeTime, u32 ulCurve)
{
    Tell(SND_st_SpatialObjectCall::Kind::Volume, pObject, hType, SND_C_lNoRequest, fVolumeDb, fFadeTime, ulCurve);
    ChangeObjectVolume(pObject, hType, fVolumeDb, fFadeTime, ulCurve);
}

SNDObjectHandle SND_fn_hGetLoadedSoundEventHandle(s32 lEditorId)
{
    return SNDObjectHandle(SND_fn_ulGetLoadedEventEntry(lEditorId));
}

bool SND_fn_bCheckSoundEventType(const SNDObjectHandle& hEvent, u32 ulMax, u32* pulEntries, u32* pulCount)
{
    if (hEvent.IsEmpty() || !pulEntries || !pulCount)
        return false;
    *pulCount = 0;
    return SND_fn_bGetEventTrackEntries(hEvent.GetId(), ulMax, pulEntries, pulCount);
}

f32 SND_fn_fGetSpatialInaudibleDistance(void* pObject, SND_tdhSoundObjectType hType, const SNDObjectHandle& hEvent)
{
    return hEvent.IsEmpty() ? -1.0f : GetInaudibleDistance(pObject, hType, hEvent.GetId());
}

void SND_fn_vForgetLowerHalfTypes()
{
    g_aTypes.Clear();
    g_aObjects.Clear();
}
