#pragma once
// Roll-offs and the parameter block of an object group and of an instance:
// what the event, the object type and the object give to a voice (volume,
// pitch, pan, positions, roll-off, microphones, game parameters).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_types.h"

class SND_cl_PositionCache;

// ---- roll-off ----
// True when valid; otherwise the first rule broken answers its text
// (SND_fn_szRollOffFault's).
bool SND_fn_bCheckRollOff(const _SND_tdstRollOffParam* pRollOff, const char** pszError);
// A roll-off from a game callback, through the distance door: its -2.0
// distances take the default's; a refused one is said once per object
// (error 8, level 3, naming the object), pOut gets the default and the
// answer is false.
bool SND_fn_bTakeRollOff(const _SND_tdstRollOffParam& stRollOff, u32 ulObject, _SND_tdstRollOffParam* pOut);
// A resource event with its own distances (not all -2.0) makes them the
// block's roll-off, defaults filled, own-roll-off set; others leave it. One
// the distance door refuses leaves it too, said once per event with its id.
void SND_fn_vApplyEventRollOff(const _SND_tdstBlockEvent* pEvent, _SoundParam* pParams);

// ---- public; each takes the sound lock ----
// True and the event's roll-off (defaults filled) when the event has its
// own; false and the default otherwise; false and nothing written for an
// event not loaded or a null output.
bool SND_fn_bGetRollOffStaticParameter(const SNDObjectHandle& hEvent, _SND_tdstRollOffParam* pOut);
// The inaudible distance an instance of the event on the object would use;
// -1.0 for the default roll-off or an event not loaded.
f32 SND_fn_bGetInaudibleDistance(u32 ulObject, SND_tdhObjectType hType, const SNDObjectHandle& hEvent);
// Validated, then made the default; null or invalid: error 8 naming the
// fault, and the default stays.
void SND_fn_vSetDefaultSoundRollOff(const _SND_tdstRollOffParam* pRollOff);

// A sum of decibels, not below -96 dB.
SndReal SND_fn_rAddDbClamped(SndReal rA, SndReal rB);

// ---- parameter blocks; the callers hold the sound lock ----
// Once per object group per frame: flags, positions, pan, roll-offs,
// microphones, volume 0 dB. Positions come through the cache when one is
// given, else straight from the type's callbacks.
void SND_fn_vComputeObjectParams(_SoundParam* pParams, u32 ulObject, SND_tdhObjectType hType,
                                 SND_cl_PositionCache* pCache);

// What an instance gives its parameter computation.
struct SND_st_InstanceParamInput {
    u32 m_ulObject;
    SND_tdhObjectType m_hType;
    const SNDObjectHandle* m_phEvent;
    SndReal m_rStartPitch;
    // 0 until the instance first read its game parameters (the first mask
    // serves that read, the later mask the others).
    u32 m_ulGameParamsRead;
};

// The volumes of the type and the object added to the block; with bFull the
// rest: the event's roll-off, Doppler and positioning, pitch, extras, game
// parameters, synth parameters, track data and environment.
void SND_fn_vComputeInstanceParams(SND_st_InstanceParamInput* pInput, _SoundParam* pParams, bool bFull);

// ---- the instances' steps (the playback module's) ----
// The extra events' pitch, volume and pan from the game's extra callback.
void SND_fn_vComputeExtraParams(const SND_st_InstanceParamInput& stInput, _SoundParam* pParams);
// The synth float and flag parameters the event's masks ask for.
void SND_fn_vComputeSynthParams(const SND_st_InstanceParamInput& stInput, _SoundParam* pParams);
// The pair's instances keep their object volume record (their drop flags
// cleared).
void SND_fn_vKeepObjectVolumeOfInstances(u32 ulObject, SND_tdhObjectType hType);
