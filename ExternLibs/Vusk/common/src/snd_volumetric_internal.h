#pragma once
// The records of the volumetric sound objects, shared by their types,
// objects, followers and RandomFX.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"

struct SND_tdstVolumetricType : sndCIntrusiveNode<SND_tdstVolumetricType> {
    SND_tdstVolumetricTypeDesc m_stDesc;
    SND_tdhSoundObjectType m_hObjectType = SND_C_hNoSoundObjectType;
    SND_tdhZoneType m_hZoneType = nullptr;
    bool m_bUsePropagation = false;
};

// What a voice plays on: the sound engine asks the type's callbacks about it.
struct SND_st_VolumetricSoundObject {
    bool m_bFollower = false;
    _SND_tdstVectorFloat m_stPosition = {};
    SND_tdstVolumetricObject* m_pObject = nullptr;
};

enum : u32 {
    SND_C_ulFollowerIdle = 0,
    SND_C_ulFollowerPlaying = 1,
    SND_C_ulFollowerStopping = 2,
};

enum : u32 {
    SND_C_ulPlacedNone = 0,
    SND_C_ulPlacedInside = 1,
    SND_C_ulPlacedNear = 2,
    SND_C_ulPlacedFar = 3,
};

struct SND_st_VolumetricFollower {
    u32 m_ulState = SND_C_ulFollowerIdle;
    s32 m_lEventId = -1;
    s32 m_lVoice = SND_C_lNoRequest;
    _SND_tdstVectorFloat m_stTarget = {};
    _SND_tdstVectorFloat m_stLocal = {};  // smoothed
    f32 m_fOffsetX = 0.0f;
    f32 m_fOffsetY = 0.0f;
    u32 m_ulPlacement = SND_C_ulPlacedNone;
    bool m_bSnapped = false;
    bool m_bOffsetComputed = false;
    SND_st_VolumetricSoundObject m_stSound;
    f32 m_fCos = 1.0f;
    f32 m_fSin = 0.0f;
};

struct SND_st_RandomFXInstance : sndCIntrusiveNode<SND_st_RandomFXInstance> {
    bool m_bFading = false;
    s32 m_lVoice = SND_C_lNoRequest;
    _SND_tdstVectorFloat m_stLocal = {};
    SND_st_VolumetricSoundObject m_stSound;
};

struct SND_st_VolumetricEdge {
    SND_tdstVolumetricPoint m_stStart;
    SND_tdstVolumetricPoint m_stDirection;  // to the next point
};

// The in/out extents of a theme or of the RandomFX, with their fades.
struct SND_st_VolumetricExtents {
    _SND_tdstVectorFloat m_stInner = {};
    _SND_tdstVectorFloat m_stOuter = {};
    f32 m_fFadeInTime = 0.0f;
    u32 m_ulFadeInCurve = 0;
    f32 m_fFadeOutTime = 0.0f;
    u32 m_ulFadeOutCurve = 0;
    bool m_bOutside = false;
};

// The seven operations the voices are played through.
struct SND_st_VolumetricOperations {
    s32 (*m_pfnPlay)(void* pObject, const SND_tdstVolumetricType* pType, const SNDObjectHandle& hEvent, f32 fVolumeDb, f32 fFadeTime,
                     u32 ulCurve);
    void (*m_pfnStop)(s32 lRequest, f32 fFadeTime, u32 ulCurve);
    bool (*m_pfnIsPlaying)(void* pObject, const SND_tdstVolumetricType* pType);
    void (*m_pfnPause)(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve);
    void (*m_pfnResume)(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve);
    void (*m_pfnKill)(void* pObject, const SND_tdstVolumetricType* pType, f32 fFadeTime, u32 ulCurve, const u32* pulValues, u32 ulCount);
    void (*m_pfnVolume)(void* pObject, const SND_tdstVolumetricType* pType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve);
};

struct SND_tdstVolumetricObject : sndCIntrusiveNode<SND_tdstVolumetricObject> {
    void* m_pGameOwner = nullptr;
    _SND_tdstVectorFloat m_stPosition = {};
    _SND_tdstVectorFloat m_stListener = {};  // local
    _SND_tdstVectorFloat m_stForward = {};   // local
    _SND_tdstVectorFloat m_stThirdVector = {};
    bool m_bActive = false;
    bool m_bEventMissingReported = false;

    f32 m_fVolumeDb = 0.0f;
    SND_tdstVolumetricPoint* m_astPoints = nullptr;
    SND_st_VolumetricEdge* m_astEdges = nullptr;
    u32 m_ulPointCount = 0;
    f32 m_fHeight = 0.0f;
    u32 m_ulShape = SND_C_ulVolumetricSphere;
    _SND_tdstVectorFloat m_stFirstAxis = {};
    _SND_tdstVectorFloat m_stSecondAxis = {};
    f32 m_afLocalToWorld[3][3] = {};
    f32 m_afWorldToLocal[3][3] = {};
    bool m_bPlaced = false;  // position and axes asked once

    SND_st_VolumetricExtents m_stTheme;
    f32 m_fSpreadAngle = 0.0f;
    u32 m_ulFollowerCount = 0;
    bool m_bSingleEvent = false;
    SND_st_VolumetricFollower* m_astFollowers = nullptr;
    bool m_bRotateWithListener = false;

    SND_st_VolumetricExtents m_stRandom;
    u32 m_ulMaxInstances = 0;
    s32 m_lRandomEventId = -1;
    f32 m_fMinDistance = 0.0f;
    f32 m_fMaxDistance = 0.0f;
    f32 m_fFrequency = 0.0f;
    sndCIntrusiveList<SND_st_RandomFXInstance> m_Instances;
    f32 m_fMeanInterval = 0.0f;
    u32 m_ulEventsInWindow = 0;
    u32 m_ulEventsPerWindow = 0;
    f32 m_fWindowLength = 10.0f;
    SND_tdhTimer m_hRandomTimer = SND_fn_hNoTimer();
    f32 m_fNextEventTime = -2.0f;

    f32 m_fSmoothing = 0.0f;
    f32 m_fRadius = 0.0f;

    bool m_bInitialised = false;  // set by the object's set-up; no step asks it
    bool m_bPaused = false;
    bool m_abRollOffCached[3] = {};
    f32 m_afRollOff[3] = {};

    const SND_st_VolumetricOperations* m_pOperations = nullptr;
    bool m_bUsePropagation = false;
    s32 m_lZone = -1;
    SND_tdstVolumetricType* m_pType = nullptr;

    SND_tdhTimer m_hFadeTimer = SND_fn_hNoTimer();
    f32 m_fFadeDuration = 0.0f;
    f32 m_fFadeDb = 0.0f;
    u32 m_ulFadeCurve = 0;
    bool m_bFadeDone = false;
};

// ---- objects ----
// The object's voices play at the base volume plus the fade, not below -96 dB.
f32 SND_fn_fVolumetricVoiceVolume(const SND_tdstVolumetricObject* pObject);
// The operations of the ordinary sound objects and of the zone objects.
const SND_st_VolumetricOperations& SND_fn_rstVolumetricOperations(bool bUsePropagation);
// Local to world (through the zone frame with propagation).
void SND_fn_vVolumetricToWorld(const SND_tdstVolumetricObject* pObject, const _SND_tdstVectorFloat& stLocal,
                               _SND_tdstVectorFloat* pWorld);
// The in/out test with hysteresis: the previous state between the extents.
void SND_fn_vVolumetricInOut(const SND_tdstVolumetricObject* pObject, SND_st_VolumetricExtents* pExtents);

// ---- polygon ----
bool SND_fn_bVolumetricInside(const SND_tdstVolumetricObject* pObject, f32 x, f32 y);
SND_tdstVolumetricPoint SND_fn_stVolumetricNearestPoint(const SND_tdstVolumetricObject* pObject, f32 x, f32 y);
f32 SND_fn_fVolumetricClampHeight(const SND_tdstVolumetricObject* pObject, f32 z);

// ---- followers ----
// Sets the followers' angles and events up from a source; false (with its
// report) when the source cannot be used.
bool SND_fn_bSetUpFollowers(SND_tdstVolumetricObject* pObject, const SND_tdstVolumetricFollowerSource* pSource,
                            const SND_tdstVolumetricDesc* pDesc);
void SND_fn_vPlaceFollowers(SND_tdstVolumetricObject* pObject);
void SND_fn_vStartFollowers(SND_tdstVolumetricObject* pObject);
void SND_fn_vStopFollowers(SND_tdstVolumetricObject* pObject);
// Stops every follower's voice with the fade; idle afterwards.
void SND_fn_vSilenceFollowers(SND_tdstVolumetricObject* pObject, f32 fFadeTime, u32 ulCurve);

// ---- RandomFX ----
bool SND_fn_bVolumetricRandomFXActive(const SND_tdstVolumetricObject* pObject);
void SND_fn_vApplyRandomFXParams(SND_tdstVolumetricObject* pObject, const SND_tdstVolumetricRandomFX* pParams);
void SND_fn_vUpdateRandomFX(SND_tdstVolumetricObject* pObject);
void SND_fn_vFreeRandomFXInstance(SND_tdstVolumetricObject* pObject, SND_st_RandomFXInstance* pInstance,
                                  bool bStop);

// ---- types ----
bool SND_fn_bIsVolumetricType(const SND_tdstVolumetricType* pType);
void SND_fn_vRemoveAllVolumetricTypes();
// The listener's position and forward direction; false until the callbacks
// are set.
bool SND_fn_bGetVolumetricListener(_SND_tdstVectorFloat* pPosition, _SND_tdstVectorFloat* pForward);
void SND_fn_vDestroyVolumetricObjectsOfType(const SND_tdstVolumetricType* pType);
