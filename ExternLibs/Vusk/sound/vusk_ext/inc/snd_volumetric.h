#pragma once
// Volumetric sound objects: an area of the world (a horizontal polygon
// extruded to a height, with a sphere or box for its in/out tests) in which
// the listener hears a theme of follower sources that travel with it along
// the area, and RandomFX, one-shot events fired at random points around it.
// Both fade in and out at the extents with hysteresis. The game makes one
// volumetric type per volume line and one object per owner, and updates all
// objects once a frame. Every function holds the sound lock for its whole
// run; the game's callbacks are called with it held.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_zones.h"

// The game's callbacks for the owners of one type.
struct SND_tdstVolumetricTypeDesc {
    void (*m_pfnGetOrientation)(void* pOwner, _SND_tdstVectorFloat* pFirst, _SND_tdstVectorFloat* pSecond);
    void (*m_pfnGetPosition)(void* pOwner, _SND_tdstVectorFloat* pPosition);
    void (*m_pfnGetThirdVector)(void* pOwner, _SND_tdstVectorFloat* pVector);
    void (*m_pfnGetRollOff)(void* pOwner, f32* pfFirst, f32* pfSecond, f32* pfThird);
    // Forwarded unchanged to the voices (SND_st_SoundObjectTypeCalls).
    s32 (*m_pfnGetParameter)(void* pOwner, u32 ulParameter);
    f32 (*m_pfnGetSynthFloat)(void* pOwner, u32 ulIndex);
    bool (*m_pfnGetSynthFlag)(void* pOwner, u32 ulIndex);
    bool (*m_pfnIsActive)(void* pOwner, const _SND_tdstVectorFloat* pPosition, const _SND_tdstVectorFloat* pVector);
    bool (*m_pfnGetTrackData)(void* pOwner, u32* pulCount, SND_st_TrackOcclusion* pRecords);
    s32 (*m_pfnGetZone)(void* pOwner);  // propagation owners
    SND_tdpfnOwnerQuery m_pfnEventHook;  // given to the zone type
    // A local position into the zone frame (propagation owners).
    void (*m_pfnToZoneFrame)(void* pOwner, _SND_tdstVectorFloat* pPosition);
};

struct SND_tdstVolumetricType;
using SND_tdhVolumetricType = SND_tdstVolumetricType*;
struct SND_tdstVolumetricObject;
using SND_tdhVolumetricObject = SND_tdstVolumetricObject*;
inline SND_tdhVolumetricObject SND_fn_hNoVolumetricObject()
{
    return reinterpret_cast<SND_tdhVolumetricObject>(static_cast<intptr_t>(-1));
}

struct SND_tdstVolumetricPoint {
    f32 x;
    f32 y;
};

// Where the followers' events come from: mode 0 one 3D multitrack event for
// them all (its tracks at the follower positions), mode 1 an event per
// follower.
struct SND_tdstVolumetricFollowerSource {
    u32 ulMode;
    s32 lEventId;          // mode 0
    const s32* plEventIds;  // mode 1, one per follower
};

struct SND_tdstVolumetricRandomFX {
    u32 ulMaxInstances;
    f32 fFrequency;  // events per second
    f32 fSmoothing;  // the followers' share of the way to their target per update
    f32 fMinDistance;
    f32 fMaxDistance;
    f32 fRadius;  // of the followers around the listener
};

enum : u32 {
    SND_C_ulVolumetricSphere = 0,
    SND_C_ulVolumetricBox = 1,
    SND_C_ulVolumetricPolygon = 2,
};

struct SND_tdstVolumetricDesc {
    u32 ulPointCount;
    const SND_tdstVolumetricPoint* pPoints;
    f32 fHeight;
    u32 ulShape;
    _SND_tdstVectorFloat stThemeOuter;
    f32 fThemeFadeOutTime;
    u32 ulThemeFadeOutCurve;
    _SND_tdstVectorFloat stThemeInner;
    f32 fThemeFadeInTime;
    u32 ulThemeFadeInCurve;
    f32 fSpreadAngle;  // radians
    u32 ulFollowerCount;
    const f32* pfFollowerAngles;  // radians
    bool bUseFollowerAngles;
    SND_tdstVolumetricFollowerSource stFollowerSource;
    _SND_tdstVectorFloat stRandomOuter;
    f32 fRandomFadeOutTime;
    u32 ulRandomFadeOutCurve;
    _SND_tdstVectorFloat stRandomInner;
    f32 fRandomFadeInTime;
    u32 ulRandomFadeInCurve;
    s32 lRandomEventId;  // -1 none
    f32 fVolumeDb;
    SND_tdstVolumetricRandomFX stRandomFX;
    bool bUsePropagation;
};

// The listener's position and its forward direction, asked at each update.
using SND_tdpfnVolumetricListener = void (*)(_SND_tdstVectorFloat* pVector);

// Kept from the first call on; answers 1.
bool SND_fn_bSetVolumetricPositionCallbacks(SND_tdpfnVolumetricListener pfnPosition,
                                            SND_tdpfnVolumetricListener pfnForward);

SND_tdhVolumetricType SND_fn_hCreateVolumetricType(const SND_tdstVolumetricTypeDesc* pDesc, u32 ulVolumeLine,
                                                   bool bUsePropagation);
void SND_fn_vRemoveVolumetricType(SND_tdhVolumetricType hType);
void SND_fn_vSetVolumetricTypeVolume(SND_tdhVolumetricType hType, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve);
s32 SND_fn_lSetVolumetricTypeEffectChain(SND_tdhVolumetricType hType, const SND_st_EffectChainDescription* pChain);
s32 SND_fn_lSetVolumetricTypeEffectParam(SND_tdhVolumetricType hType, u32 ulEffect, u32 ulParam, f32 fValue);
s32 SND_fn_lSetVolumetricTypeEffectActive(SND_tdhVolumetricType hType, u32 ulEffect, bool bActive);
// The sound object type the voices of the type's objects play on.
SND_tdhSoundObjectType SND_fn_hGetVolumetricSoundObjectType(SND_tdhVolumetricType hType);

// SND_fn_hNoVolumetricObject() on failure.
SND_tdhVolumetricObject SND_fn_hCreateVolumetricObject(const SND_tdstVolumetricDesc* pDesc, void* pOwner,
                                                       SND_tdhVolumetricType hType);
void SND_fn_vUpdateVolumetricObjects();
// A fade time of 0 or less destroys it at once.
void SND_fn_vStopVolumetricObject(SND_tdhVolumetricObject hObject, f32 fFadeTime, u32 ulCurve);
void SND_fn_vDestroyVolumetricObject(SND_tdhVolumetricObject hObject);
// Objects, types and the position callbacks.
void SND_fn_vDestroyAllVolumetricObjects();
void SND_fn_vPauseAllVolumetricObjects(f32 fFadeTime, u32 ulCurve);
void SND_fn_vResumeAllVolumetricObjects(f32 fFadeTime, u32 ulCurve);
s32 SND_fn_lUpdateVolumetricObject(SND_tdhVolumetricObject hObject, f32 fVolumeDb, f32 fFadeTime, u32 ulCurve);
bool SND_fn_bSetVolumetricRandomFXParams(SND_tdhVolumetricObject hObject, const SND_tdstVolumetricRandomFX* pParams);
bool SND_fn_bSetVolumetricRandomFXEvent(SND_tdhVolumetricObject hObject, s32 lEventId);
bool SND_fn_bResetVolumetricObjectSources(SND_tdhVolumetricObject hObject,
                                          const SND_tdstVolumetricFollowerSource* pSource, f32 fFadeTime,
                                          u32 ulCurve);
