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
