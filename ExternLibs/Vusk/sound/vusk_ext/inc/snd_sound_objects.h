#pragma once
// The upper half's sound objects as the spatial sounds use them: sound object
// types with the callbacks that place their voices, play requests on objects
// with their stops, pauses, resumes and volumes, and the event queries. The
// lower half names its objects by pointer and its types by its own handles;
// the upper half serves each call with its own types and instances
// (snd_lower_half_adapter.cpp), so each call here carries "Spatial" where the
// upper half's own call on its types and object values has the plain name. A
// play that cannot start answers -1, a query of an unknown pair "none" and an
// effect call on an unknown type 0x80004005.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"

struct SND_st_EffectChainDescription;

// A sound object type of the upper half; 0 names none.
using SND_tdhSoundObjectType = u32;
constexpr SND_tdhSoundObjectType SND_C_hNoSoundObjectType = 0;

// One follower position given to the voices of an object.
struct SND_st_FollowerPosition {
    f32 x;
    f32 y;
    f32 z;
    u32 ulIndex;
};

// A wave marker (its name) met by a voice played on an object of the type;
// called once the sound lock is released. Plays without object have none.
using SND_tdpfnMarkerCallBack = void (*)(SND_tdhSoundObjectType hType, void* pObject, const char* szMarker);

// What a sound object type asks about its objects (each given the object the
// request was sent on). A null call answers as if it gave nothing: a zero
// vector, parameter 0, 0.0, false.
struct SND_st_SoundObjectTypeCalls {
    void (*m_pfnGetPosition)(void* pObject, _SND_tdstVectorFloat* pPosition) = nullptr;
    // Writes at most ulMax positions; answers the object's follower count.
    u32 (*m_pfnGetFollowerPositions)(void* pObject, SND_st_FollowerPosition* pPositions, u32 ulMax) = nullptr;
    // The owner's third vector: the velocity its voices are heard moving at.
    void (*m_pfnGetThirdVector)(void* pObject, _SND_tdstVectorFloat* pVector) = nullptr;
    void (*m_pfnGetRollOff)(void* pObject, f32* pfFirst, f32* pfSecond, f32* pfThird) = nullptr;
    // The game's values the events read: a switch or game parameter by id,
    // the synth float parameters and the synth on/off parameters by index.
    s32 (*m_pfnGetParameter)(void* pObject, u32 ulParameter) = nullptr;
    f32 (*m_pfnGetSynthFloat)(void* pObject, u32 ulIndex) = nullptr;
    bool (*m_pfnGetSynthFlag)(void* pObject, u32 ulIndex) = nullptr;
    // The records of the 16 tracks (count, then each record); false leaves
    // them reset.
    bool (*m_pfnGetTrackData)(void* pObject, u32* pulCount, SND_st_TrackOcclusion* pRecords) = nullptr;
    // The zone the object stands in; negative for none. Only the propagation
    // asks it.
    s32 (*m_pfnGetZone)(void* pObject) = nullptr;
    void (*m_pfnGetDebugName)(void* pObject, char* szBuffer, u32 ulSize) = nullptr;
};

constexpr s32 SND_C_lNoRequest = -1;
constexpr s32 SND_C_lNotAvailable = static_cast<s32>(0x80004005u);

// ---- types ----
SND_tdhSoundObjectType SND_fn_hAddSpatialObjectType(const SND_st_SoundObjectTypeCalls* pCalls, u32 ulVolumeLine);
void SND_fn_vRemoveSpatialObjectType(SND_tdhSoundObjectType hType);
void SND_fn_vChangeVolumeSpatialTypeWithFade(SND_tdhSoundObjectType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve);
s32 SND_fn_lSetSpatialTypeEffectChain(SND_tdhSoundObjectType hType, const SND_st_EffectChainDescription* pChain);
s32 SND_fn_lSetSpatialTypeEffectParam(SND_tdhSoundObjectType hType, u32 ulEffect, u32 ulParam, f32 fValue);
s32 SND_fn_lSetSpatialTypeEffectActive(SND_tdhSoundObjectType hType, u32 ulEffect, bool bActive);
// Null clears it.
void SND_fn_vSetSpatialTypeMarkerCallBack(SND_tdhSoundObjectType hType, SND_tdpfnMarkerCallBack pfnCallBack);

// ---- requests on objects ----
// The request id, or -1 when nothing plays.
s32 SND_fn_lSendSpatialRequest(void* pObject, SND_tdhSoundObjectType hType, const SNDObjectHandle& hEvent,
                               f32 fVolumeDb, f32 fFadeTime, u32 ulCurve);
void SND_fn_vStopSpatialRequestWithFade(s32 lRequest, f32 fFadeTime, u32 ulCurve);
bool SND_fn_bIsSpatialObjectPlaying(void* pObject, SND_tdhSoundObjectType hType);
void SND_fn_vPauseSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve);
void SND_fn_vResumeSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve);
// Stops every request of the object; the values go with the stop.
void SND_fn_vKillSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fFadeTime, u32 ulCurve,
                                       const u32* pulValues, u32 ulValueCount);
void SND_fn_vChangeVolumeSpatialObjectWithFade(void* pObject, SND_tdhSoundObjectType hType, f32 fVolumeDb,
                                               f32 fFadeTime, u32 ulCurve);

// ---- events ----
// The handle of a loaded event; an empty handle when the id is unknown or
// its event is not loaded.
SNDObjectHandle SND_fn_hGetLoadedSoundEventHandle(s32 lEditorId);
// For a 3D multitrack event: true with its 3D track entries (at most ulMax;
// 0 marks an invalid track) and their count.
bool SND_fn_bCheckSoundEventType(const SNDObjectHandle& hEvent, u32 ulMax, u32* pulEntries, u32* pulCount);
// The distance beyond which the event is inaudible on the object; -1.0 when
// unknown.
f32 SND_fn_fGetSpatialInaudibleDistance(void* pObject, SND_tdhSoundObjectType hType, const SNDObjectHandle& hEvent);

// ---- watching ----
// One call of the lower half on its types and objects as a watcher is told
// of it: an added type once it was added (its handle and calls), a play once
// it ran (its answer), every other call before it runs. Only the calls that
// reach the upper half are told: not a type added without calls, a removal
// of no type, a play of an empty handle nor a stop of no request.
struct SND_st_SpatialObjectCall {
    enum class Kind { AddType, RemoveType, TypeVolume, Play, Stop, Pause, Resume, Kill, Volume };
    Kind m_eKind;
    void* m_pObject;
    SND_tdhSoundObjectType m_hType;
    const SND_st_SoundObjectTypeCalls* m_pCalls;  // an added type's
    u32 m_ulEvent;                                // a play's event entry
    s32 m_lRequest;                               // a play's answer, the request stopped
    f32 m_fVolumeDb;
    f32 m_fFadeTime;
    u32 m_ulCurve;
    const u32* m_pulValues;  // a kill's
    u32 m_ulValueCount;
};
using SND_tdpfnSpatialObjectWatch = void (*)(const SND_st_SpatialObjectCall& rCall);
// The lower half's calls are told to the watcher (null: none); tests see
// through it what the spatial sounds ask.
void SND_fn_vWatchSpatialObjects(SND_tdpfnSpatialObjectWatch pfnWatch);
