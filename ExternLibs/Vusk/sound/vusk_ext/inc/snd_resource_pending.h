#pragma once
// What the upper half calls of the resource layer before that layer is
// built: the listener's microphone, the default roll-off, the reverb effect
// and a multitrack channel track's volume. Each body hands the call to the
// software mixer's flat entry points; the resource layer takes these over
// when it lands (and keeps the current reverb effect, which nothing here
// records).
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"

// The renderer's microphone registered with the mixer; -1 as a pointer
// when the mixer has not started.
SND_st_Microphone* SND_fn_lAddMicrophone(u32 ulId);
void SND_fn_vRemoveMicrophone(SND_st_Microphone* pMicrophone);
// Stores the placement in the microphone and hands it to the renderer.
void SND_fn_vUpdateRendererMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData);
// Stores the default roll-off and hands it to the mixer.
void SND_fn_vApplyDefaultRollOff(const _RollOffParam* pRollOff);
void SND_fn_vSetReverbEffect(u32 ulEffect);
void SND_fn_vSetMTTChannelTrackVolume(SndReal rTarget, SndReal rTime, u32 ulCurve, u32 ulTrack, u32 ulChannel);

// ---- resource voices: no voice plays until the resource layer lands ----
struct RD_st_StartParameters;
struct SND_st_EffectChainDescription;
// What an event hands its resource beside the sound parameters: a value per
// game parameter id, then the on/off answers.
struct SND_st_GameParameters {
    f32 m_afValues[32];
    u32 m_ulConditionMask;
};
static_assert(sizeof(SND_st_GameParameters) == 132);
// The voice, or -1 (no voice plays before the resource layer).
s32 SND_fn_lPlayResource(u32 ulResource, s32 lOwner, _SoundParam* pParams, u32 ulOption1, s32 lOption2,
                         const SND_st_GameParameters* pGame, const SND_st_EffectChainDescription* pInstance);
// Non-zero while the voice lives.
s32 SND_fn_lUpdateResourceVoice(s32 lVoice, _SoundParam* pParams, const SND_st_GameParameters* pGame,
                                const SND_st_EffectChainDescription* pInstance);
void SND_fn_vStopResourceVoice(s32 lVoice);
void SND_fn_vPauseResourceVoice(s32 lVoice);
void SND_fn_vResumeResourceVoice(s32 lVoice);
// Seconds; -1.0 for no voice.
f32 SND_fn_fGetResourceVoiceTime(s32 lVoice);
// The mixer's start result; 0 (not started) before the resource layer.
u32 SND_fn_bInitResourceLayer(const RD_st_StartParameters* pStart);
void SND_fn_vDesInitResourceLayer();
void SND_fn_vSynchroResourceLayer();
