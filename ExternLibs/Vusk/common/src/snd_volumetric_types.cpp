// Volumetric types: the game's callbacks, the sound object (or zone) type the
// voices play on, the callbacks that type asks, the two operation tables and
// the listener callbacks.
#include "snd_spatial_memory.h"
#include "snd_volumetric_internal.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include "trov/core/trov_format.h"

namespace {

// Holds the types whose sound object type could be created. Each ties a copy of the game's
// callbacks to a type of the spatial or zone layer. Voices are played there with a
// SND_st_VolumetricSoundObject as their object, and the layer's questions come back to the
// functions below, which go from that record to its volumetric object and on to the game's owner.
// An object's calls in the other direction go through one of two operation tables. A type's
// objects must be destroyed before the type itself.
sndCIntrusiveList<SND_tdstVolumetricType> g_Types;
SND_tdpfnVolumetricListener g_pfnListenerPosition = nullptr;
SND_tdpfnVolumetricListener g_pfnListenerForward = nullptr;
// True only while both pointers above are set, so the getter calls them without testing them.
bool g_bListenerSet = false;

// The pointer must be the address of the m_stSound member, as ForEachVoiceRecord hands it out, not
// that of the follower or instance around it; the cast cannot check this.
SND_st_VolumetricSoundObject* Sound(void* pRecord)
{
    return static_cast<SND_st_VolumetricSoundObject*>(pRecord);
}

void GetPosition(void* pRecord, _SND_tdstVectorFloat* pPosition)
{
    if (pRecord && pPosition)
        *pPosition = Sound(pRecord)->m_stPosition;
}

// Answers for the whole object, whichever of its records asks. The return value is the full count
// even when fewer were written: with 5 followers and ulMax 3 it fills 3 entries and returns 5. A
// null pPositions just asks for the count.
u32 GetFollowerPositions(void* pRecord, SND_st_FollowerPosition* pPositions, u32 ulMax)
{
    const SND_tdstVolumetricObject* pObject = pRecord ? Sound(pRecord)->m_pObject : nullptr;
    if (!pObject)
        return 0;
    for (u32 i = 0; i < pObject->m_ulFollowerCount && i < ulMax && pPositions; ++i) {
        const _SND_tdstVectorFloat& st = pObject->m_astFollowers[i].m_stSound.m_stPosition;
        pPositions[i] = {st.x, st.y, st.z, i};
    }
    return pObject->m_ulFollowerCount;
}

void GetThirdVector(void* pRecord, _SND_tdstVectorFloat* pVector)
{
    if (pRecord && pVector && Sound(pRecord)->m_pObject)
        *pVector = Sound(pRecord)->m_pObject->m_stThirdVector;
}

// The type's roll-off values are asked once a frame; the update clears the
// cache. A type without the game's roll-off call answers nothing, so that
// the caller's values (the default distances) stand rather than distances
// of 0, which no roll-off may have.
void GetRollOff(void* pRecord, f32* pfFirst, f32* pfSecond, f32* pfThird)
{
    SND_tdstVolumetricObject* pObject = pRecord ? Sound(pRecord)->m_pObject : nullptr;
    if (!pObject || !pObject->m_pType->m_stDesc.m_pfnGetRollOff)
        return;
    const SND_tdstVolumetricTypeDesc& desc = pObject->m_pType->m_stDesc;
    // One game call fills all three values, so the first flag speaks for the three. The cache is
    // in the object, so its other voices reuse the answer until the next update.
    if (!pObject->m_abRollOffCached[0]) {
        desc.m_pfnGetRollOff(pObject->m_pGameOwner, &pObject->m_afRollOff[0], &pObject->m_afRollOff[1],
                             &pObject->m_afRollOff[2]);
        pObject->m_abRollOffCached[0] = pObject->m_abRollOffCached[1] = pObject->m_abRollOffCached[2] = true;
    }
    f32* apfOut[3] = {pfFirst, pfSecond, pfThird};
    // A caller may pass null for a value it does not want.
    for (u32 i = 0; i < 3; ++i)
        if (apfOut[i])
            *apfOut[i] = pObject->m_afRollOff[i];
}

// The game's call of the record's owner (or null) with that owner.
template <class Fn>
Fn OwnerCall(void* pRecord, Fn SND_tdstVolumetricTypeDesc::*pCall, void** ppOwner)
{
    // The owner is written only when the record has an object. The callers therefore start with a
    // null owner and test the returned call before using either.
    const SND_tdstVolumetricObject* pObject = pRecord ? Sound(pRecord)->m_pObject : nullptr;
    if (!pObject)
        return nullptr;
    *ppOwner = pObject->m_pGameOwner;
    return pObject->m_pType->m_stDesc.*pCall;
}

// A missing record, object or game callback gives 0; the three functions below fall back in the
// same way to 0 or false.
s32 GetParameter(void* pRecord, u32 ulParameter)
{
    void* pOwner = nullptr;
    const auto pfn = OwnerCall(pRecord, &SND_tdstVolumetricTypeDesc::m_pfnGetParameter, &pOwner);
    return pfn ? pfn(pOwner, ulParameter) : 0;
}

f32 GetSynthFloat(void* pRecord, u32 ulIndex)
{
    void* pOwner = nullptr;
    const auto pfn = OwnerCall(pRecord, &SND_tdstVolumetricTypeDesc::m_pfnGetSynthFloat, &pOwner);
    return pfn ? pfn(pOwner, ulIndex) : 0.0f;
}

bool GetSynthFlag(void* pRecord, u32 ulIndex)
{
    void* pOwner = nullptr;
    const auto pfn = OwnerCall(pRecord, &SND_tdstVolumetricTypeDesc::m_pfnGetSynthFlag, &pOwner);
    return pfn && pfn(pOwner, ulIndex);
}

bool GetTrackData(void* pRecord, u32* pulCount, SND_st_TrackOcclusion* pRecords)
{
    void* pOwner = nullptr;
    const auto pfn = OwnerCall(pRecord, &SND_tdstVolumetricTypeDesc::m_pfnGetTrackData, &pOwner);
    return pfn && pfn(pOwner, pulCount, pRecords);
}

// Gives the zone stored by the last update rather than asking the game. A record without an object
// gives -1.
s32 GetZone(void* pRecord)
{
    const SND_tdstVolumetricObject* pObject = pRecord ? Sound(pRecord)->m_pObject : nullptr;
    return pObject ? pObject->m_lZone : -1;
}

void GetDebugName(void* pRecord, char* szBuffer, u32 ulSize)
{
    if (!pRecord || !szBuffer)
        return;
    // A follower's record at 0x1f40 reads F[0x1f40], a RandomFX one would start with R. The cast
    // makes the argument match %llx whatever the width of a pointer.
    Trov::FormatArgs(szBuffer, ulSize, "%s[0x%llx]", Sound(pRecord)->m_bFollower ? "F" : "R",
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pRecord)));
}

// Both kinds of type are given this same set, so the questions are answered alike with and without
// propagation.
SND_st_SoundObjectTypeCalls ObjectTypeCalls()
{
    SND_st_SoundObjectTypeCalls calls;
    calls.m_pfnGetPosition = &GetPosition;
    calls.m_pfnGetFollowerPositions = &GetFollowerPositions;
    calls.m_pfnGetThirdVector = &GetThirdVector;
    calls.m_pfnGetRollOff = &GetRollOff;
    calls.m_pfnGetParameter = &GetParameter;
    calls.m_pfnGetSynthFloat = &GetSynthFloat;
    calls.m_pfnGetSynthFlag = &GetSynthFlag;
    calls.m_pfnGetTrackData = &GetTrackData;
    calls.m_pfnGetZone = &GetZone;
    calls.m_pfnGetDebugName = &GetDebugName;
    return calls;
}

// ---- the ordinary operations ----
s32 Play(void* pObject, const SND_tdstVolumetricType* pType, const SNDObjectHandle& hEvent, f32 fVolumeDb,
         f32 fFadeTime, u32 ulCurve)
{
    // The voice record itself is passed as the spatial object, and that is why the type's
    // callbacks above can cast their pRecord back to it.
    return SND_fn_lSendSpatialRequest(pObject, pType->m_hObjectType, hEvent, fVolumeDb, fFadeTime, ulCurve);
}
bool IsPlaying(void* pObject, const SND_tdstVolumetricType* pType)
{
    return SND_fn_bIsSpatialObjectPlaying(pObject, pType->m_hObjectType);
}
void Pause(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve)
{
    SND_fn_vPauseSpatialObjectWithFade(pObject, pType->m_hObjectType, fFadeTime, ulCurve);
}
void Resume(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve)
{
    SND_fn_vResumeSpatialObjectWithFade(pObject, pType->m_hObjectType, fFadeTime, ulCurve);
}
// pulValues and ulCount are handed on as they come. Destroy passes null and 0 with no fade time.
void Kill(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve, const u32* pulValues,
          u32 ulCount)
{
    SND_fn_vKillSpatialObjectWithFade(pObject, pType->m_hObjectType, fFadeTime, ulCurve, pulValues, ulCount);
}
void Volume(void* pObject, const SND_tdstVolumetricType* pType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_fn_vChangeVolumeSpatialObjectWithFade(pObject, pType->m_hObjectType, fVolumeDb, fFadeTime, ulCurve);
}

// ---- the propagation operations ----
s32 ZonePlay(void* pObject, const SND_tdstVolumetricType* pType, const SNDObjectHandle& hEvent, f32 fVolumeDb,
             f32 fFadeTime, u32 ulCurve)
{
    // The zone operations differ from the ordinary ones in using m_hZoneType, which is set only
    // for types created with propagation.
    return SND_fn_lZonePlay(pObject, pType->m_hZoneType, hEvent, fVolumeDb, fFadeTime, ulCurve);
}
bool ZoneIsPlaying(void* pObject, const SND_tdstVolumetricType* pType)
{
    return SND_fn_bZoneIsPlaying(pObject, pType->m_hZoneType);
}
void ZonePause(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve)
{
    SND_fn_vZonePause(pObject, pType->m_hZoneType, fFadeTime, ulCurve);
}
void ZoneResume(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve)
{
    SND_fn_vZoneResume(pObject, pType->m_hZoneType, fFadeTime, ulCurve);
}
void ZoneKill(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve, const u32* pulValues,
              u32 ulCount)
{
    SND_fn_vZoneKillWithFade(pObject, pType->m_hZoneType, fFadeTime, ulCurve, pulValues, ulCount);
}
void ZoneVolume(void* pObject, const SND_tdstVolumetricType* pType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_fn_vZoneSetVolume(pObject, pType->m_hZoneType, fVolumeDb, fFadeTime, ulCurve);
}

// The entries are matched to the fields by position: play, stop, is playing, pause, resume, kill,
// volume. Both tables must keep this order. The stop functions fit the table directly and need no
// wrapper here.
const SND_st_VolumetricOperations g_stOrdinary = {&Play, &SND_fn_vStopSpatialRequestWithFade,
                                                  &IsPlaying, &Pause, &Resume, &Kill, &Volume};
const SND_st_VolumetricOperations g_stPropagation = {&ZonePlay,   &SND_fn_vZoneStop, &ZoneIsPlaying, &ZonePause,
                                                     &ZoneResume, &ZoneKill,         &ZoneVolume};

// The order is needed: destroying the objects kills their voices through the handles of this type,
// so these have to exist until then. The record is deleted last, since its handles are read to
// remove the type from its layer.
void DeleteType(SND_tdstVolumetricType* pType)
{
    SND_fn_vDestroyVolumetricObjectsOfType(pType);
    g_Types.Remove(pType);
    // With propagation the sound object type was obtained from the zone type, so only the zone
    // type is removed here.
    if (pType->m_hZoneType)
        SND_fn_vRemoveZoneObjectType(pType->m_hZoneType);
    else
        SND_fn_vRemoveSpatialObjectType(pType->m_hObjectType);
    SND_fn_vDeleteRecord(pType);
}

}  // namespace

// The tables are constants that last as long as the program, so an object can keep the address it
// gets.
const SND_st_VolumetricOperations& SND_fn_rstVolumetricOperations(bool bUsePropagation)
{
    return bUsePropagation ? g_stPropagation : g_stOrdinary;
}

// Compares addresses without reading through pType, so a handle to a removed type can be tested.
// Null gives false.
bool SND_fn_bIsVolumetricType(const SND_tdstVolumetricType* pType)
{
    for (SND_tdstVolumetricType* p = g_Types.GetFirst(); p; p = p->m_pNext)
        if (p == pType)
            return true;
    return false;
}

// Takes no lock itself; SND_fn_vDestroyAllVolumetricObjects calls it with the lock held.
void SND_fn_vRemoveAllVolumetricTypes()
{
    while (SND_tdstVolumetricType* pType = g_Types.GetFirst())
        DeleteType(pType);
    // Clearing the flag together with the pointers lets a new pair of callbacks be accepted
    // afterwards.
    g_bListenerSet = false;
    g_pfnListenerPosition = g_pfnListenerForward = nullptr;
}

// On false the outputs are untouched, so callers fill in a default position and direction first.
bool SND_fn_bGetVolumetricListener(_SND_tdstVectorFloat* pPosition, _SND_tdstVectorFloat* pForward)
{
    if (!g_bListenerSet)
        return false;
    g_pfnListenerPosition(pPosition);
    g_pfnListenerForward(pForward);
    return true;
}

bool SND_fn_bSetVolumetricPositionCallbacks(SND_tdpfnVolumetricListener pfnPosition,
                                            SND_tdpfnVolumetricListener pfnForward)
{
    SND_cl_SoundLockGuard oLock;
    // The first complete pair is kept until the types are all removed. A later pair, or one with a
    // null callback, changes nothing, and the result is true in these cases too.
    if (!g_bListenerSet && pfnPosition && pfnForward) {
        g_pfnListenerPosition = pfnPosition;
        g_pfnListenerForward = pfnForward;
        g_bListenerSet = true;
    }
    return true;
}

SND_tdhVolumetricType SND_fn_hCreateVolumetricType(const SND_tdstVolumetricTypeDesc* pDesc, u32 ulVolumeLine,
                                                   bool bUsePropagation)
{
    SND_cl_SoundLockGuard oLock;
    if (!pDesc)
        return nullptr;
    SND_tdstVolumetricType* pType = SND_fn_pNewRecord<SND_tdstVolumetricType>();
    if (!pType) {
        SND_fn_vDisplayError(0, "Not enough memory");
        return nullptr;
    }
    // The description is copied, so the caller's structure need not outlive this call. The
    // functions the callbacks point to must stay valid as long as the type does.
    pType->m_stDesc = *pDesc;
    pType->m_bUsePropagation = bUsePropagation;
    if (bUsePropagation) {
        SND_st_ZoneTypeCalls calls;
        calls.m_stObjectCalls = ObjectTypeCalls();
        calls.m_pfnEventHook = pDesc->m_pfnEventHook;
        pType->m_hZoneType = SND_fn_hCreateZoneObjectType(&calls, ulVolumeLine);
        // The sound object type is kept as well because an object created without propagation on
        // this type plays through the ordinary operations, which use m_hObjectType.
        pType->m_hObjectType = SND_fn_hGetZoneSoundObjectType(pType->m_hZoneType);
    } else {
        const SND_st_SoundObjectTypeCalls calls = ObjectTypeCalls();
        pType->m_hObjectType = SND_fn_hAddSpatialObjectType(&calls, ulVolumeLine);
    }
    // One test serves both branches. The type is not yet in the list, so deleting the record is
    // enough here.
    if (pType->m_hObjectType == SND_C_hNoSoundObjectType) {
        SND_fn_vDeleteRecord(pType);
        return nullptr;
    }
    g_Types.AddTail(pType);
    return pType;
}

// Objects still using the type are destroyed with it and their voices end without a fade, so their
// handles become invalid too.
void SND_fn_vRemoveVolumetricType(SND_tdhVolumetricType hType)
{
    SND_cl_SoundLockGuard oLock;
    if (!SND_fn_bIsVolumetricType(hType)) {
        SND_fn_vDisplayError(0, "Invalid object type handle");
        return;
    }
    DeleteType(hType);
}

void SND_fn_vSetVolumetricTypeVolume(SND_tdhVolumetricType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve)
{
    SND_cl_SoundLockGuard oLock;
    if (!SND_fn_bIsVolumetricType(hType))
        return;
    // A zone type handle marks a type with propagation, and the change then has to go to the zone
    // layer. The effect functions below choose in the same way.
    if (hType->m_hZoneType)
        SND_fn_vSetZoneTypeVolume(hType->m_hZoneType, fVolumeDb, fFadeTime, ulCurve);
    else
        SND_fn_vChangeVolumeSpatialTypeWithFade(hType->m_hObjectType, fVolumeDb, fFadeTime, ulCurve);
}

// An unknown handle gives SND_C_lNotAvailable without a report; otherwise the result is that of
// the layer the type belongs to.
s32 SND_fn_lSetVolumetricTypeEffectChain(SND_tdhVolumetricType hType, const SND_st_EffectChainDescription* pChain)
{
    SND_cl_SoundLockGuard oLock;
    if (!SND_fn_bIsVolumetricType(hType))
        return SND_C_lNotAvailable;
    return hType->m_hZoneType ? SND_fn_lSetZoneTypeEffectChain(hType->m_hZoneType, pChain)
                              : SND_fn_lSetSpatialTypeEffectChain(hType->m_hObjectType, pChain);
}

s32 SND_fn_lSetVolumetricTypeEffectParam(SND_tdhVolumetricType hType, u32 ulEffect, u32 ulParam, f32 fValue)
{
    SND_cl_SoundLockGuard oLock;
    if (!SND_fn_bIsVolumetricType(hType))
        return SND_C_lNotAvailable;
    return hType->m_hZoneType ? SND_fn_lSetZoneTypeEffectParam(hType->m_hZoneType, ulEffect, ulParam, fValue)
                              : SND_fn_lSetSpatialTypeEffectParam(hType->m_hObjectType, ulEffect, ulParam, fValue);
}

s32 SND_fn_lSetVolumetricTypeEffectActive(SND_tdhVolumetricType hType, u32 ulEffect, bool bActive)
{
    SND_cl_SoundLockGuard oLock;
    if (!SND_fn_bIsVolumetricType(hType))
        return SND_C_lNotAvailable;
    return hType->m_hZoneType ? SND_fn_lSetZoneTypeEffectActive(hType->m_hZoneType, ulEffect, bActive)
                              : SND_fn_lSetSpatialTypeEffectActive(hType->m_hObjectType, ulEffect, bActive);
}

// Gives the handle for both kinds of type. For one with propagation it is the sound object type
// behind the zone type.
SND_tdhSoundObjectType SND_fn_hGetVolumetricSoundObjectType(SND_tdhVolumetricType hType)
{
    SND_cl_SoundLockGuard oLock;
    return SND_fn_bIsVolumetricType(hType) ? hType->m_hObjectType : SND_C_hNoSoundObjectType;
}
