#pragma once
// What the lower half calls of the upper half. The upper half's own services
// (the object table behind SNDObjectHandle, the options file, the project's
// settings, sound data, notification maps, the theme channels' transition
// voice) and its play-on-object calls (snd_sound_objects.h) are functions the
// lower half calls directly. The table holds only what the engine's sound
// binding gives (the sound context and the two archive devices); the binding
// fills it with SND_fn_vSetUpperHalfCalls, and until then every entry answers
// as a sound engine without the engine's archives: no device, no file.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_resource_block.h"
#include "trov/core/trov_no_module.h"

namespace Trov {
class BigFileDevice;
}

// The engine's sound archive ("sndbf:" over "sound.big", "strmbf:" over
// "stream.big"); the lower half only hands it back to the entries below.
class SND_cl_SoundArchive;
// The upper half's record of a playing resource; the lower half only hands
// it back to the resource-voice entries below.
struct SND_st_ResVoice;
struct SND_st_MarkerKey;
struct _SoundParam;
struct SND_st_EffectChainDescription;
class sndCMap;
template <class T>
class sndCCountedArray;
using sndCUIntArray = sndCCountedArray<u32>;

// One resource notification: the resource's id, the request's marker value,
// the request's event editor id and request id, the part's notification
// value and the theme's id (-1 in the theme's own).
struct SND_st_ResourceNotification {
    u32 m_ulResourceId;
    u32 m_ulMarkerValue;
    u32 m_ulEventEditorId;
    u32 m_ulRequestId;
    u32 m_ulValue;
    u32 m_ulThemeId;
};
static_assert(sizeof(SND_st_ResourceNotification) == 24);
// The resource-notification map holds one of these per notification key
// that has a callback.
using SND_st_ResourceNotificationArray = sndCCountedArray<SND_st_ResourceNotification>;

// A sound texture of the project: the sample a rolling or scraping contact
// plays, the speed it was recorded at, and the click's period of an impact
// on it.
struct SND_st_SoundTexture {
    u32 m_ulId;
    u32 m_ulSample;  // resource entry
    f32 m_fReferenceSpeed;
    u32 m_ulReserved;
    f32 m_fClickPeriod;  // seconds
};

// The project's occlusion settings.
struct SND_st_OcclusionSettings {
    u32 m_ulEnabled;  // non-zero: the obstruction adds no software attenuation
    f32 m_fObstructionCutoffFull;
    f32 m_fObstructionCutoffNone;
};

// One occlusion material of the project (44 bytes).
struct SND_st_OcclusionMaterial {
    s32 m_lId;
    u32 m_ulEnabled;  // non-zero: ignored by the software occlusion
    f32 m_fCentreFrequency;
    f32 m_fBandwidth;
    f32 m_fGain;
    u32 m_ulFilterFlags;
    s32 m_lOcclusion;  // hundredths of a dB
    f32 m_fOcclusionLFRatio;
    f32 m_fOcclusionRoomRatio;
    f32 m_fOcclusionDirectRatio;
    f32 m_fSoftwareAttenuation;  // dB
};
static_assert(sizeof(SND_st_OcclusionMaterial) == 44);

// One reverb preset of the project (112 bytes).
struct SND_st_ReverbPreset {
    u32 m_ulId;
    s32 m_lRoom;
    s32 m_lRoomHF;
    s32 m_lRoomLF;
    f32 m_fRoomRolloffFactor;
    f32 m_fDecayTime;
    f32 m_fDecayHFRatio;
    f32 m_fDecayLFRatio;
    s32 m_lReflections;
    f32 m_fReflectionsDelay;
    f32 m_afReflectionsPan[3];
    s32 m_lReverb;
    f32 m_fReverbDelay;
    f32 m_afReverbPan[3];
    f32 m_fEnvironmentSize;
    f32 m_fEnvironmentDiffusion;
    f32 m_fEchoTime;
    f32 m_fEchoDepth;
    f32 m_fModulationTime;
    f32 m_fModulationDepth;
    f32 m_fHFReference;
    f32 m_fLFReference;
    f32 m_fAirAbsorptionHF;
    u32 m_ulFlags;
};
static_assert(sizeof(SND_st_ReverbPreset) == 112);

// What the engine's sound binding gives the lower half (engine/sound:
// SND_fn_vConnectBankLoads, SND_fn_vConnectArchives).
struct SND_st_UpperHalfCalls {
    // ---- the sound context ----
    u8 (*m_pfnGetLocalisedLoad)() = ENG_C_stNoModule;
    u32 (*m_pfnGetLanguage)() = ENG_C_stNoModule;

    // ---- the archives ----
    SND_cl_SoundArchive* (*m_pfnGetBankDevice)() = ENG_C_stNoModule;
    SND_cl_SoundArchive* (*m_pfnGetStreamDevice)() = ENG_C_stNoModule;
    // Writes the archive's prefix and the name (without the master
    // directory), inside the language folder when localised.
    void (*m_pfnComposePath)(SND_cl_SoundArchive* pArchive, char* szBuffer, u32 ulSize, const char* szName,
                             u8 ucLocalised) = ENG_C_stNoModule;
    bool (*m_pfnHasFile)(SND_cl_SoundArchive* pArchive, const char* szPath) = ENG_C_stNoModule;
    // The archive's file of a composed path (after its colon, normalised).
    bool (*m_pfnFindFile)(SND_cl_SoundArchive* pArchive, const char* szPath, u32* pulIndex) = ENG_C_stNoModule;
    // The archive's mounted device (its files' offsets) and the archive's path.
    Trov::BigFileDevice* (*m_pfnGetMountedArchive)(SND_cl_SoundArchive* pArchive) = ENG_C_stNoModule;
    const char* (*m_pfnGetArchiveFileName)(SND_cl_SoundArchive* pArchive) = ENG_C_stNoModule;
};

// Null restores the "no archives" answers. Not while the sound engine runs.
void SND_fn_vSetUpperHalfCalls(const SND_st_UpperHalfCalls* pCalls);
const SND_st_UpperHalfCalls& SND_fn_stUpperHalfCalls();

// ---- what the upper half serves the lower half directly ----
// The object table (entry ids; 0 names no entry). The object held by an
// entry, null when none is loaded; a reference taken and one dropped (the
// count left; at 0 the entry is freed): their callers hold the sound lock.
void* SND_fn_pGetEntryObject(u32 ulEntry);
void SND_fn_vAddEntryReference(u32 ulEntry);
u32 SND_fn_ulDropEntryReference(u32 ulEntry);
// (Threads without the sound lock go through SND_fn_vTakeEntryReference.)
// Enters an object held in memory under a generated run-time id with the
// given kind word (the tag of its unload); answers its entry, holding one
// reference.
u32 SND_fn_ulRegisterMemoryObject(void* pObject, u32 ulKind);
// An object of sound data in memory made of a part's bytes repeated whole
// laps times, entered under a generated id; its entry (holding one
// reference) frees it when the last reference goes. 0 when it cannot be made.
u32 SND_fn_ulRegisterRepeatedSoundData(const u8* pPart, u32 ulPartBytes, u32 ulLaps);
// An object of sound data of that many bytes, all 0, entered the same way,
// for its maker to fill (*ppBytes) before any description names it.
u32 SND_fn_ulRegisterBlankSoundData(u32 ulBytes, u8** ppBytes);
// The id of an entry's object (0 for none).
u32 SND_fn_ulGetEntryObjectId(u32 ulEntry);
// The bytes an atomic object holds and their count; null while it is not
// loaded. A memory object registered inside another object's bytes holds
// the rest of those bytes.
const u8* SND_fn_pGetAtomicData(u32 ulEntry, u32* pulSize);
// The file a sound data entry was read from (its object file, or in the
// package mode the stream file its package declares), for the decoders'
// messages; null for other entries, for data registered at run time and
// for a caller holding the tool lock alone while another thread holds the
// sound lock. The text is the calling thread's until its next call.
const char* SND_fn_szGetEntryFileName(u32 ulEntry);
// The options file: the buffer holds "None" when the key is absent; true
// when the text read differs from "None" (case ignored). A key that cannot
// be written is reported (error 8).
bool SND_fn_bGetOptions(const char* szSection, const char* szKey, char* szBuffer, u32 ulSize);
void SND_fn_vSetOptions(const char* szSection, const char* szKey, const char* szValue);
// A decimal setting of the options file, read from its whole text however
// long it is written (leading zeros, a sign, a number past any integer), so
// that the number used is the one in the file: the value held to the s32
// range, whether the text begins with a number at all, and the text as a line
// quotes it (cut with "\xE2\x80\xA6" past 40 characters). False, and nothing
// read, when the key is absent.
struct SND_st_DecimalOption {
    s32 m_lValue = 0;
    bool m_bNumber = false;
    char m_szQuoted[48] = {};
};
bool SND_fn_bGetDecimalOption(const char* szSection, const char* szKey, SND_st_DecimalOption* pOption);
// The project's settings, under the sound lock. The stream count; the stream
// buffer value (0 until the stream count is set); the obstruction factor every
// hardware obstruction carries (error 15 at each query of a project that never
// set it; then 0.0).
const SND_st_OcclusionSettings* SND_fn_pstGetOcclusionSettings();
const SND_st_OcclusionMaterial* SND_fn_pstFindOcclusionMaterial(s32 lId);
const SND_st_ReverbPreset* SND_fn_pstFindReverbPreset(u32 ulId);
f32 SND_fn_fGetObstructionLFRatio();
s32 SND_fn_lGetProjectStreamParam();
s32 SND_fn_lGetProjectStreamParam2();
// 1 or 2 by the state of a resource's sound data (types 1, 6 and 9), 3 for
// other types; 0 for no block.
s32 SND_fn_lGetResVoiceState(const _tdstBlockResourceMem* pRes);
// The texture as the mixer reads it (its handle as the sample).
const SND_st_SoundTexture* SND_fn_pstFindSoundTexture(u32 ulId);
// The mode of the started project, -1 without one (under the tool lock); 3:
// the data comes from packages.
s32 SND_fn_lGetProjectDataLoadMode();
// The package stream file holding a sound data id ("" when none does), and
// the id's byte position in it (0 when none).
void SND_fn_vGetPackageStreamFileName(u32 ulId, char* szBuffer, u32 ulSize);
s32 SND_fn_lGetPackageStreamOffset(u32 ulId);
// The entry of the loaded sound data of a key (an editor id without kind is
// sound data in memory; the data area it sits in, or null), holding a
// reference; 0 when it is not loaded.
u32 SND_fn_ulGetBinSndData(u32 ulKey, const void* pData);
// The per-track volumes of a multitrack channel; an unknown id is reported
// (error 8) with the multitrack or the event that asked when one is given,
// null. Players ask again at every lap and volume change: an id is said once
// for each asker.
constexpr u32 SND_C_ulNoMultitrack = 0xFFFFFFFFu;
constexpr u32 SND_C_ulNoEvent = 0xFFFFFFFFu;
sndCUIntArray* SND_fn_pGetMTTChannelVolume(u32 ulChannelId, u32 ulMultitrack = SND_C_ulNoMultitrack,
                                           u32 ulEvent = SND_C_ulNoEvent);
// The wave-marker map (marker key -> SND_st_WaveMarkerArray*), into which the
// mixer queues and from which the engine dispatches, and the
// resource-notification map (notification key ->
// SND_st_ResourceNotificationArray*), where a key without callback has no
// node; each made on first use (null when memory runs out).
sndCMap* SND_fn_pGetWaveMarkerMap();
bool SND_fn_bHasWaveMarkerCallBack(s32 lKey);
sndCMap* SND_fn_pGetResourceNotificationMap();
// A resource's duration in seconds; -1.0 when it has none.
f32 SND_fn_fGetResourceValue(u32 ulResource);
// The items of a loaded sequence, switch, random or multilayer, as the lower
// half walks them: how many it refers to (-1 for any other block, one not
// loaded, or a list reaching past its data) and the entry of the item at an
// index in list order (0 past the list).
s32 SND_fn_lGetResourceReferenceCount(const _tdstBlockResourceMem* pRes);
u32 SND_fn_ulGetResourceReference(const _tdstBlockResourceMem* pRes, u32 ulIndex);
// The theme channels' transition voice (the upper half's resource voice).
// Starts one over the theme's first part (and the next, 0: none); the player
// value comes back to the transition callbacks. The record, or -1 as a
// pointer.
SND_st_ResVoice* SND_fn_pStartTransitionVoice(u32 ulTheme, u32 ulFirstPart, u32 ulNextPart, const _SoundParam* pParams,
                                              u32 ulLoadFlags, s32 lPriority, u32 ulPlayerValue,
                                              const SND_st_EffectChainDescription* pEffects);
// The voice's answer; 0 resets the record.
s32 SND_fn_lApplyTransitionVoice(SND_st_ResVoice* pVoice, const _SoundParam* pParams,
                                 const SND_st_EffectChainDescription* pEffects);
// Queues the next part; 0 when refused.
s32 SND_fn_lQueueTransitionPart(SND_st_ResVoice* pVoice, u32 ulResource);
void SND_fn_vStopTransitionVoice(SND_st_ResVoice* pVoice);
s32 SND_fn_lFlushTransitionMarkers(SND_st_ResVoice* pVoice, const SND_st_MarkerKey* pMarkers);
// Operation 6 (update markers) of the record's resource type.
s32 SND_fn_lUpdateTransitionMarkers(SND_st_ResVoice* pVoice, const SND_st_MarkerKey* pMarkers);
// Seconds; -1.0 without a voice.
f32 SND_fn_fGetTransitionVoiceTime(SND_st_ResVoice* pVoice);
void SND_fn_vPauseTransitionVoice(SND_st_ResVoice* pVoice);
void SND_fn_vResumeTransitionVoice(SND_st_ResVoice* pVoice);
// Stores the resource now heard in the record and on its voice.
void SND_fn_vSetTransitionResource(SND_st_ResVoice* pVoice, u32 ulResource);
// A volume event for a multitrack channel's track.
void SND_fn_vSetTransitionTrackVolume(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId);

// One call on the transition voice as a watcher is told of it: a start once
// it started (the first part and the player value), a part queued once it
// was taken (the part), every other call before it runs (the part heard for
// a resource; the volume event's values).
struct SND_st_TransitionVoiceCall {
    enum class Kind { Start, Apply, Next, Stop, Flush, Markers, Pause, Resume, Resource, Volume };
    Kind m_eKind;
    u32 m_ulResource;
    u32 m_ulValue;
    SndReal m_rTarget;
    SndReal m_rDuration;
    u32 m_ulCurve;
    u32 m_ulTrack;
    u32 m_ulChannelId;
};
using SND_tdpfnTransitionVoiceWatch = void (*)(const SND_st_TransitionVoiceCall& rCall);
// The theme channels' calls on their voice are told to the watcher (null:
// none); tests see through it what the channels ask.
void SND_fn_vWatchTransitionVoice(SND_tdpfnTransitionVoiceWatch pfnWatch);

// The block of a resource entry once its data is loaded; else null.
const _tdstBlockResourceMem* SND_fn_pstGetLoadedResource(u32 ulResource);
// Appends a notification to the array of its key in the resource-notification
// map; a key without callback entry is reported (error 8) and nothing queued.
void SND_fn_vQueueResourceNotification(u32 ulKey, const SND_st_ResourceNotification& rRecord);
