#pragma once
// Sound object types: the unit of mixing control of the upper half. A type
// carries the game's callbacks (how its objects are placed and heard), a type
// volume with fade, per-object volumes with fade, an effect chain handed to
// every voice of the type and the roll-off callbacks. Handle 0 is the default
// type the engine start makes; later types take 1, 2, ... in creation order
// and are only removed all together at shut-down.
//
// An object is any 32-bit value the game chooses; SND_C_ulNoObject (-1)
// plays without position. Every public function takes the sound lock; the
// callbacks into the game run with it held.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_param.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_timers.h"

struct SND_st_Micro;
class SND_cl_TypeCacheRegistry;

using SND_tdhObjectType = s32;
constexpr SND_tdhObjectType SND_C_hDefaultObjectType = 0;
// The answer of a type that could not be made.
constexpr SND_tdhObjectType SND_C_hNoObjectType = -1;
constexpr u32 SND_C_ulNoObject = 0xFFFFFFFFu;
// The failure answer of the effect setters.
constexpr s32 SND_C_lObjectTypeFail = static_cast<s32>(0x80004005u);

// Roll-off distances: saturation ("DistSatur"), background ("BackGround"),
// transit-to-linear and inaudible ("DistInaudible"); -1.0 disables one, -2.0
// takes the default roll-off's value.
using _SND_tdstRollOffParam = _RollOffParam;
constexpr f32 SND_C_fRollOffDisabled = -1.0f;
constexpr f32 SND_C_fRollOffDefault = -2.0f;

// One roll-off of a multitrack 3D callback and what that callback fills.
struct SND_st_MultitrackRollOff {
    _SND_tdstRollOffParam m_stRollOff;
    u32 m_ulTrack;
};
struct SND_st_MultitrackRollOffs {
    u32 m_ulCount;  // at most SND_C_ulTrackEntries are read
    SND_st_MultitrackRollOff m_astRollOffs[SND_C_ulTrackEntries];
};

// ---- the game's callbacks of a type: thirteen slots ----
using SND_tdpfnObjectVector = void (*)(u32 ulObject, _SND_tdstVectorFloat* pOut);
// Slot 1: the object's positions list (at most SND_C_ulTrackEntries).
using SND_tdpfnPositionsList = void (*)(u32 ulObject, u32* pulCount, SND_st_TrackPosition* pEntries);
// Slot 3: the game values of the extra events. The callback owns the event
// handle's reference and releases it; a null output is not asked for.
using SND_tdpfnExtra = void (*)(u32 ulObject, SNDObjectHandle* phEvent, f32* pfPitch, f32* pfPan, f32* pfVolume);
using SND_tdpfnParameter = s32 (*)(u32 ulObject, u32 ulParameter);
using SND_tdpfnSynthFloat = f32 (*)(u32 ulObject, u32 ulIndex);
using SND_tdpfnSynthFlag = bool (*)(u32 ulObject, u32 ulIndex);
// Slot 7: false clears the area's layer count and obstruction.
using SND_tdpfnEnvironment = bool (*)(u32 ulObject, SND_st_OcclusionInput* pArea);
// Slot 8: false (or no callback) resets the 16 track records.
using SND_tdpfnTrackData = bool (*)(u32 ulObject, u32* pulCount, SND_st_TrackOcclusion* pRecords);
using SND_tdpfnAudible = s32 (*)(u32 ulObject, const SND_st_Micro* pMicro);

struct _SND_tdstObjectTypeCallbacks {
    SND_tdpfnObjectVector m_pfnPosition;        // 0
    SND_tdpfnPositionsList m_pfnPositionsList;  // 1: switches the Doppler shift off; no default
    SND_tdpfnObjectVector m_pfnVelocity;        // 2
    SND_tdpfnExtra m_pfnExtra;                  // 3
    SND_tdpfnParameter m_pfnParameter;          // 4
    SND_tdpfnSynthFloat m_pfnSynthFloat;        // 5
    SND_tdpfnSynthFlag m_pfnSynthFlag;          // 6
    SND_tdpfnEnvironment m_pfnEnvironment;      // 7
    SND_tdpfnTrackData m_pfnTrackData;          // 8: no default
    SND_tdpfnAudible m_pfnAudible;              // 9
    SND_tdpfnObjectVector m_apfnAxes[3];        // 10, 11, 12: x, y and z axes
};
constexpr u32 SND_C_ulObjectTypeCallbackSlots = 13;

// Every null slot but 1 and 8 gets its default.
void SND_fn_vFillDefaultObjectTypeCallbacks(_SND_tdstObjectTypeCallbacks* pCallbacks);

// Keyed requests' callbacks; only the alive callback serves this program.
struct _SND_tdstObjectTypeKeyCallbacks {
    void (*m_pfnKeyedPosition)(u32 ulObject, s32 lKey, _SND_tdstVectorFloat* pOut);
    void (*m_pfnKeyedVelocity)(u32 ulObject, s32 lKey, _SND_tdstVectorFloat* pOut);
    bool (*m_pfnAlive)(u32 ulObject, s32 lKey);  // null: alive
    u32 m_ulKeyedAbsolute;  // the positions' frame for keyed requests; no keyed position is asked here
};

// The object's name for debugging, kept with the type; the engine itself
// never asks it.
using SND_tdpfnObjectInfo = void (*)(u32 ulObject, char* szBuffer, u32 ulSize);
using SND_tdpfnRollOff = bool (*)(u32 ulObject, _SND_tdstRollOffParam* pOut);
using SND_tdpfnMultitrackRollOff = bool (*)(u32 ulObject, SND_st_MultitrackRollOffs* pOut);
// The synthesizer's parameter block is the lower half's.
using SND_tdpfnSynthParams = bool (*)(u32 ulObject, void* pParams);

// Fade states.
enum : u32 {
    SND_C_ulFadeNone = 0,
    SND_C_ulFadeRising = 1,
    SND_C_ulFadeFalling = 2,
};

// A volume (dB) with its fade.
struct SND_st_VolumeFade {
    SndReal m_rStart;
    SndReal m_rTarget;
    u32 m_ulFadeState;
    SND_tdhTimer m_hTimer;
    SndReal m_rFadeTime;
    SndReal m_rOffset;  // elapsed time carried in
    u32 m_ulCurve;
};

// One object's volume in a type; gone while it is 0 dB.
struct SND_st_ObjectVolume : sndCIntrusiveNode<SND_st_ObjectVolume> {
    u32 m_ulObject;
    SND_st_VolumeFade m_stVolume;
    u32 m_ulReserved;
};

struct SND_st_ObjectType {
    SND_st_ObjectType();
    ~SND_st_ObjectType();
    SND_st_ObjectType(const SND_st_ObjectType&) = delete;
    SND_st_ObjectType& operator=(const SND_st_ObjectType&) = delete;

    // Holds this program's copy of the callbacks under the client key.
    SND_cl_TypeCacheRegistry* m_pRegistry = nullptr;
    _SND_tdstObjectTypeKeyCallbacks m_stKeyCallbacks;
    const SndReal* m_prExtraVolume = nullptr;  // the game's dB word, or null
    SND_tdpfnObjectInfo m_pfnInfo = nullptr;
    SND_tdpfnRollOff m_pfnRollOff = nullptr;
    SND_tdpfnMultitrackRollOff m_pfnMultitrackRollOff = nullptr;
    SND_tdpfnSynthParams m_apfnSynth[3] = {};  // impact, rolling, scraping
    s32 m_lLastEvent = -1;
    SND_st_VolumeFade m_stVolume;
    // Handed to every voice of the type; the changed flags are cleared once
    // a voice took them.
    SND_st_EffectChainDescription m_stEffects;
    sndCIntrusiveList<SND_st_ObjectVolume> m_lstObjectVolumes;
};

// A parameter of an effect of a type's chain.
struct SND_st_EffectParamArg {
    u32 m_ulValue;
    u32 m_ulKind;  // SND_C_ucEffectValue...
};

// ---- internal; the callers hold the sound lock ----
bool SND_fn_bObjectTypeExists(SND_tdhObjectType hType);
// A missing handle gets a default record inserted: callers ask
// SND_fn_bObjectTypeExists first. Null only when memory runs out.
SND_st_ObjectType* SND_fn_pGetObjectType(SND_tdhObjectType hType);
// The type's callbacks as this program registered them; null for an
// unknown handle.
const _SND_tdstObjectTypeCallbacks* SND_fn_pGetObjectTypeCallbacks(SND_tdhObjectType hType);
// Current volumes in dB (16.16); an object without record is at 0 dB.
SndReal SND_fn_rGetTypeVolume(SND_tdhObjectType hType, bool bTarget);
SndReal SND_fn_rGetObjectVolume(u32 ulObject, SND_tdhObjectType hType, bool bTarget);
// The object's volume record in the type, or every per-object record of
// the type, removed at once.
void SND_fn_vRemoveObjectVolumeRecord(u32 ulObject, SND_tdhObjectType hType);
void SND_fn_vRemoveObjectVolumeRecords(SND_tdhObjectType hType);
// Each type in the order of the type map.
void SND_fn_vForEachObjectType(void (*pfnVisit)(SND_tdhObjectType hType, void* pContext), void* pContext);
// Shut-down: every type, its records and its registry.
void SND_fn_vFreeObjectTypes();

// ---- public ----
SND_tdhObjectType SND_fn_hAddSoundObjectType(const _SND_tdstObjectTypeCallbacks* pCallbacks,
                                             const SndReal* prExtraVolume);
void SND_fn_vSetSoundObjectTypeCallbacks(SND_tdhObjectType hType, const _SND_tdstObjectTypeKeyCallbacks* pCallbacks);
void SND_fn_vSetRetInfoSoundObjectType(SND_tdhObjectType hType, SND_tdpfnObjectInfo pfnInfo);
void SND_fn_vSetRetRollOffSoundObjectType(SND_tdhObjectType hType, SND_tdpfnRollOff pfnRollOff);
void SND_fn_vSetMultitrack3DRetRollOffSoundObjectType(SND_tdhObjectType hType,
                                                      SND_tdpfnMultitrackRollOff pfnRollOff);

s32 SND_fn_lSetObjectTypeEffectChain(SND_tdhObjectType hType, const sndCUIntArray& aulEffects);
s32 SND_fn_lSetObjectTypeEffectActive(SND_tdhObjectType hType, u8 ucEffect, u8 ucActive);
s32 SND_fn_lSetObjectTypeEffectParam(SND_tdhObjectType hType, u8 ucEffect, u8 ucParam,
                                     const SND_st_EffectParamArg& stValue);
s32 SND_fn_lRegisterEffect(const SND_st_EffectCallbacks* pCallbacks, u32* pulId);
s32 SND_fn_lUnregisterEffect(u32 ulId);
s32 SND_fn_lCreateEffectChain(u32 ulByteCount, const SND_st_EffectChainEntry* const* ppEntries,
                              VUSKFXCHAINHANDLE* pChain);
s32 SND_fn_lDestroyEffectChain(VUSKFXCHAINHANDLE* pChain);

// Volumes in dB (clamped to -96 .. 0), times in seconds (0 or less: at
// once), curves 0 .. 11.
void SND_fn_vChangeVolumeObjectType(SND_tdhObjectType hType, f32 fVolumeDb);
void SND_fn_vChangeVolumeObjectTypeWithFade(SND_tdhObjectType hType, f32 fVolumeDb, f32 fTime, u32 ulCurve);
// ulFlag 1: the target.
f32 SND_fn_fGetVolumeSoundObjectType(SND_tdhObjectType hType, u32 ulFlag);
void SND_fn_vChangeVolumeObject(u32 ulObject, SND_tdhObjectType hType, f32 fVolumeDb);
void SND_fn_vChangeVolumeObjectWithFade(u32 ulObject, SND_tdhObjectType hType, f32 fVolumeDb, f32 fTime,
                                        u32 ulCurve);
f32 SND_fn_fGetVolumeSoundObject(u32 ulObject, SND_tdhObjectType hType, u32 ulFlag);
void SND_fn_vChangeVolumeMTTChannelTrack(f32 fVolumeDb, f32 fTime, u32 ulCurve, u32 ulChannel, u32 ulTrack);

// 16.16 to float (0.0 for null) and back.
f32 SND_fn_fRealToFloat(const SndReal* prValue);
void SND_fn_vFloatToReal(f32 fValue, SndReal* prValue);
// The curve's attenuation in dB at a position 0 .. 1.
f32 SND_fn_fGetFadeCurveValue(f32 fPosition, u32 ulCurve);
// The listener's reverb effect, as the reverb event sets it.
void SND_fn_vSetSoundEffect(u32 ulEffect);
