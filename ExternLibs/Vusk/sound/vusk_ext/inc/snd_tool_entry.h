#pragma once
// The software mixer's flat entry points: the upper half's only way into the
// lower half. Each takes the manager singleton (made on first use) and
// forwards; the manager takes the tool lock, which the thread holding it may
// take again. Failure answers are the manager's: -1 (as a pointer for
// voices), 0 or -1.0.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_microphones.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

struct RD_st_StartParameters;

// ---- start, stop and the frame ----

// The output format (16-bit stereo at "Output frequency" of "Renderer
// options", 44100 when absent or not a number), the microphones reset, then
// the manager started. 1 when started.
u32 SND_fn_bToolStart(const RD_st_StartParameters* pStart);
void SND_fn_vToolStop();
// The stop, then the manager freed (the sound engine's own stop).
void SND_fn_vToolFree();
// Once per engine frame: the manager's update, then the theme channels'
// pending track mutes.
void SND_fn_vToolUpdate();

// ---- voices ----
SToolVoice* SND_fn_pToolPlayResource(u32 ulResource, const _SoundParam* pParams, u32 ulLoadFlags, s32 lPriority,
                                     const SND_st_EffectChainDescription* pEffects);
SToolVoice* SND_fn_pToolPlayTransition(u32 ulTheme, u32 ulFirstPart, u32 ulNextPart, const _SoundParam* pParams,
                                       u32 ulLoadFlags, s32 lPriority, u32 ulPlayerValue,
                                       const SND_st_EffectChainDescription* pEffects);
s32 SND_fn_lToolSetNextTransitionPart(SToolVoice* pVoice, u32 ulResource);
// 0: the voice has ended and its record is gone. The voice's wave markers
// up to now are queued under the block's object type with its object.
s32 SND_fn_lToolApplyParams(SToolVoice* pVoice, const _SoundParam* pParams,
                            const SND_st_EffectChainDescription* pEffects);
f32 SND_fn_fToolGetVoiceTime(SToolVoice* pVoice);
void SND_fn_vToolPauseVoice(SToolVoice* pVoice);
void SND_fn_vToolResumeVoice(SToolVoice* pVoice);
void SND_fn_vToolReleaseVoice(SToolVoice* pVoice);
// Queues what is left of the voice's markers and restarts their time: 1, or
// 0 when queueing fails or the resource has no marker kind.
s32 SND_fn_lToolFlushMarkers(SToolVoice* pVoice, const SND_st_MarkerKey* pMarkers);
void SND_fn_vToolSetResourceHandle(SToolVoice* pVoice, u32 ulResource);

// ---- the synthesizer's voices of synth events ----
// The values the object type's impact, rolling or scraping callback fills:
// three floats for an impact or a scraping sound, four for a rolling one.
struct SND_st_SynthValues {
    f32 m_afValues[4];
};
// Kinds as the synth players have them (SND_C_ulSynthImpact, ...Rolling,
// ...Scraping). Voices of one group share the synthesizer's channel. A voice
// is named by a handle, -1 for none; a handle that the update or the end
// answered 0 for is gone.
s32 SND_fn_lToolStartSynth(u32 ulKind, u32 ulGroup, u32 ulResource, const _SoundParam* pParams, u32 ulLoadFlags,
                           s32 lPriority, const SND_st_EffectChainDescription* pEffects,
                           const SND_st_SynthValues& stValues);
// The new parameters, and for a rolling or scraping sound the new values;
// an impact lives while its click rings. 0 once the voice has ended.
s32 SND_fn_lToolUpdateSynth(s32 lSynth, const _SoundParam* pParams, const SND_st_EffectChainDescription* pEffects,
                            const SND_st_SynthValues* pValues);
void SND_fn_vToolPauseSynth(s32 lSynth);
void SND_fn_vToolResumeSynth(s32 lSynth);
// The synthesizer keeps no play time: -1.0.
f32 SND_fn_fToolGetSynthTime(s32 lSynth);
void SND_fn_vToolStopSynth(s32 lSynth);
// Lets a rolling or scraping sound ring out: 1 while it still sounds, 0 once
// it is over.
s32 SND_fn_lToolEndSynth(s32 lSynth);

// ---- multitrack volumes ----
s32 SND_fn_lToolApplyVolumeEvent(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId);
void SND_fn_vToolSetMTTTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, s32 lTrack, u32 ulChannelId,
                                   u32 ulEvent = SND_C_ulNoEvent);

// ---- the renderer's settings ----
void SND_fn_vToolSetDefaultRollOff(const _RollOffParam* pRollOff);
void SND_fn_vToolSetReverbEffect(u32 ulReverbId);
// The microphone (null: the default one), handed to the renderer's listener;
// -1 as a pointer when the manager is not started (it stays in the list).
SND_st_Microphone* SND_fn_pToolCreateMicrophone(const SND_st_MicrophoneData* pData);
void SND_fn_vToolSetMicrophone(SND_st_Microphone* pMicrophone, const SND_st_MicrophoneData* pData);
void SND_fn_vToolDestroyMicrophone(SND_st_Microphone* pMicrophone);
// The renderer's answer to a word of the project's settings; 0 while the
// manager is not started.
s32 SND_fn_lToolRendererValue(u32 ulValue);
// The renderer's configuration read again and the voice base sized anew; 1
// when the renderer then reports mode 1.
s32 SND_fn_lToolApplyOptions();
void SND_fn_vToolResetOptions();
u32 SND_fn_bToolIsEaxSupported();
u32 SND_fn_bToolSetEaxEnabled(u32 bOn);

// A buffer the manager handed out with its size.
struct SND_st_ToolBuffer {
    void* m_pBuffer;
    u32 m_ulSize;
};
void SND_fn_vToolClearPair(SND_st_ToolBuffer* pPair);
// Frees the buffer and clears the pair, when the manager is started.
void SND_fn_vToolFreeBuffer(SND_st_ToolBuffer* pPair);

// The transition player's two callbacks, called (as deferred calls) with the
// player value of its voice: the next part is needed, the part heard has
// changed. The theme channels install theirs when they start; null clears.
using SND_tdpfnTransitionCallback = void (*)(void* pValue);
void SND_fn_vToolSetNextPartCallback(SND_tdpfnTransitionCallback pfnCallback);
void SND_fn_vToolSetPartChangedCallback(SND_tdpfnTransitionCallback pfnCallback);
SND_tdpfnTransitionCallback SND_fn_pfnToolGetNextPartCallback();
SND_tdpfnTransitionCallback SND_fn_pfnToolGetPartChangedCallback();
// A sample whose voice can follow another's last frame on the output
// device, or be followed: a loaded one-shot the device plays (not mixed, not
// streamed).
bool SND_fn_bToolCanFollow(const _tdstBlockResourceMem* pRes);
// The follow tag of the voices this thread starts now (null key: none):
// each follows the voice of its key and the serial before on the output
// device (SND_fn_vSetFollowTag).
void SND_fn_vToolSetFollowTag(const void* pKey, u32 ulSerial);
// Voices of the device's asked for under a follow tag so far
// (RD_fn_ulKeyedVoicesMade).
u32 SND_fn_ulToolKeyedVoicesMade();
// Whether the output device took on the voice of that key and serial, or a
// later one of the key (RD_fn_bFollowReached); the key's owner forgets its
// key when it goes, and every key is forgotten when the owners are all
// dropped at once.
bool SND_fn_bToolFollowReached(const void* pKey, u32 ulSerial);
void SND_fn_vToolForgetFollowKey(const void* pKey);
void SND_fn_vToolForgetFollowKeys();

// ---- load steps of samples (1), multitracks (6), silences (8), synths (9) ----
// Each reads the disk block and the data area (ulDataSize bytes) field by
// field; an offset or count that points outside the data refuses the load
// and changes nothing. The data area stays where it is for the resource's
// life: lists and tables are placed in it and their names made cells.
// Memory words past the header come from the disk word SND_C_ulDiskTypeWordShift
// bytes further on unless the layout below says otherwise.

// The marker list placed, then the renderer's load begun: a request handle
// to poll, or -1.
s32 SND_fn_lToolLoadSample(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u8* pData,
                           u32 ulDataSize, u32 ulExtra);
// 1 failed, 2 still loading, 3 loaded.
s32 SND_fn_lToolGetLoadStatus(s32 lRequest);
u32 SND_fn_bToolLoadMultitrack(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u8* pData,
                               u32 ulDataSize);
u32 SND_fn_bToolLoadSilence(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes);
u32 SND_fn_bToolLoadSynth(const _tdstBlockResourceDisk* pDisk, _tdstBlockResourceMem* pRes, u8* pData,
                          u32 ulDataSize);
// A sample's voice slots freed (its data kept); other types untouched.
void SND_fn_vToolUnloadResource(_tdstBlockResourceMem* pRes);

// ---- per-type queries ----
// Seconds; -1.0 for anything but a sample.
f32 SND_fn_fToolGetSampleDuration(const _tdstBlockResourceMem* pRes);
// -1 for anything but a multitrack.
s32 SND_fn_lToolGetMultitrackChannel(const _tdstBlockResourceMem* pRes);
// A sample's channels, a multitrack's widest track, a synth's word; else 0.
s32 SND_fn_lToolGetChannelCount(const _tdstBlockResourceMem* pRes);
// The number of voices a resource takes: a theme the largest of its parts, a
// multitrack with positioned tracks its mono tracks that are not 2D, samples,
// other multitracks and synths 1, any other type 0.
s32 SND_fn_lToolGetVoiceCount(const _tdstBlockResourceMem* pRes);
u32 SND_fn_bToolIsSoftwareSample(const _tdstBlockResourceMem* pRes);
u32 SND_fn_lToolGetMultitrackFlag(const _tdstBlockResourceMem* pRes);
// ORs into the word: a sample's stream flags, a multitrack's (1 streamed,
// else 4); bit 31 (error 20) for a resource not loaded or of another type.
void SND_fn_vToolGetStreamFlags(const _tdstBlockResourceMem* pRes, u32* pulFlags);
// A synth's loop kind: 1, never looping.
s32 SND_fn_lToolGetLoopKind(const _tdstBlockResourceMem* pRes);
// A sample's or multitrack's loop word; a theme played for ever (play count
// 0); else 0.
u32 SND_fn_bToolIsLooping(const _tdstBlockResourceMem* pRes);
