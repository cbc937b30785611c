#pragma once
// Resource voices: a playing resource seen from the instance that plays it.
// A fixed table of 256 records names the resource and the voice its type's
// play answered; every later operation goes through the record to the
// type's row of g_aResourceTypeOps. Transition voices are records the theme
// channels drive directly on the voice layer. The resource layer beside them
// starts and stops the mixer and passes the engine's settings to it. The
// callers hold the sound lock.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resources.h"

struct _RollOffParam;
struct RD_st_StartParameters;
struct SND_st_Microphone;
struct SND_st_MicrophoneData;

struct SND_st_ResVoice {
    u32 m_ulFree;
    u32 m_ulValid;       // cleared when the voice was stopped from outside (unload)
    u32 m_ulTransition;  // driven by the theme channels
    SND_tdhTypeVoice m_hTypeVoice;
    u32 m_ulResource;  // object-table entry
    u32 m_ulPaused;
};

constexpr u32 SND_C_ulResVoiceCount = 256;
// A resource voice is its record's index in the table; -1 none.
constexpr s32 SND_C_lNoResVoice = -1;

// What an event hands its resource beside the sound parameters: a value per
// game parameter id, then the mask the multilayer conditions test.
struct SND_st_GameParameters {
    f32 m_afValues[32];
    u32 m_ulConditionMask;
};
static_assert(sizeof(SND_st_GameParameters) == 132);

// The record of a voice; null for one outside the table.
SND_st_ResVoice* SND_fn_pstGetResVoice(s32 lVoice);
// The voice of a record; -1 for one outside the table.
s32 SND_fn_lGetResVoiceIndex(const SND_st_ResVoice* pVoice);

// ---- resource voices ----
// The owner is the instance's play index (-1 from a composite); the two play
// options are the event block's words 48 and 80. Adds the resource's volume
// offset to the parameters. The voice, or -1.
s32 SND_fn_lPlayResource(u32 ulResource, s32 lOwner, _SoundParam* pParams, u32 ulOption1, s32 lOption2,
                         const SND_st_GameParameters* pGame, const SND_st_EffectChainDescription* pInstance);
// Non-zero while the voice lives; at 0 its record is free again.
s32 SND_fn_lUpdateResourceVoice(s32 lVoice, _SoundParam* pParams, const SND_st_GameParameters* pGame,
                                const SND_st_EffectChainDescription* pInstance);
s32 SND_fn_lResourceVoiceEndStep(s32 lVoice, const SND_st_MarkerKey* pMarkers);
// The type's marker synchronisation; no record checks.
s32 SND_fn_lResourceTypeOp6(s32 lVoice, const SND_st_MarkerKey* pMarkers);
void SND_fn_vStopResourceVoice(s32 lVoice);
void SND_fn_vPauseResourceVoice(s32 lVoice);
void SND_fn_vResumeResourceVoice(s32 lVoice);
// Seconds; -1.0 for a free or invalid record.
f32 SND_fn_fGetResourceVoiceTime(s32 lVoice);
// The volume (dB) raised by the offset, not below -96 dB; answers pParams.
_SoundParam* SND_fn_pAddResourceVolume(_SoundParam* pParams, SndReal rVolumeOffset);

// ---- transition voices (the theme channels' single voice) ----
// The record, or -1 as a pointer.
SND_st_ResVoice* SND_fn_lPlayTransitionVoice(u32 ulOwner, u32 ulFirst, u32 ulNext, const _SoundParam* pParams,
                                             u32 ulLoadFlags, s32 lPriority, u32 ulPlayerValue,
                                             const SND_st_EffectChainDescription* pEffects);
s32 SND_fn_lUpdateTransitionVoice(SND_st_ResVoice* pVoice, const _SoundParam* pParams,
                                  const SND_st_EffectChainDescription* pEffects);
// 1 queued, 0 refused.
s32 SetNextTransition(SND_st_ResVoice* pVoice, u32 ulNext);
s32 SND_fn_lResVoiceMarkerStep(SND_st_ResVoice* pVoice, const SND_st_MarkerKey* pMarkers);
void SND_fn_vResVoiceSetResource(SND_st_ResVoice* pVoice, u32 ulResource);
void SND_fn_vResVoiceSetParams(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId);
// Null for a free record, else the record (now free).
SND_st_ResVoice* SND_fn_vResVoiceStop(SND_st_ResVoice* pVoice);
void SND_fn_vResVoicePause(SND_st_ResVoice* pVoice);
void SND_fn_vResVoiceResume(SND_st_ResVoice* pVoice);
f32 SND_fn_fResVoiceGetTime(SND_st_ResVoice* pVoice);

// ---- the resource layer ----
// Frees every record, starts the mixer (and with it the theme channels),
// hands it the default roll-off, empties the sequence voices; the mixer's
// start result (the layer counts as started either way).
u32 SND_fn_bInitResourceLayer(const RD_st_StartParameters* pStart);
void SND_fn_vDesInitResourceLayer();
bool SND_fn_bIsResourceLayerInitialised();
void SND_fn_vSynchroResourceLayer();
void SND_fn_vApplyDefaultRollOff(const _RollOffParam* pRollOff);
void SND_fn_vSetReverbEffect(u32 ulEffect);
void SND_fn_vClearReverbEffect();
u32 SND_fn_ulGetReverbEffect();
// -1 as a pointer while the mixer has not started.
SND_st_Microphone* SND_fn_lAddMicrophone(const SND_st_MicrophoneData* pData);
void SND_fn_vRemoveMicrophone(SND_st_Microphone* pMicrophone);
// Stores the placement in the microphone and hands it to the renderer (each
// frame); the mixer's own microphone update already holds the shorter name.
void SND_fn_vUpdateRendererMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData);
// ulEvent: the volume event asking, named when the channel is unknown.
void SND_fn_vSetMTTChannelTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, s32 lTrack,
                                      u32 ulChannelId, u32 ulEvent = SND_C_ulNoEvent);
