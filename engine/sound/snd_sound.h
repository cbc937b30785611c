#pragma once
// The engine's sound binding as the rest of the engine meets it: its start,
// reset and close, the sound context, the per-frame work, the sound
// component of game objects, the sound keys of timelines and the sound
// entries of a world.
//
// Not built yet: no sound plays. The functions below are the least bodies
// (snd_sound_stub.cpp): sound does not start, the binding is never active
// and no request starts a sound.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MTH_st_Vector3;
struct SND_st_ObjectSoundComponent;
struct SND_st_SoundContext;

// Starts the sound engine for the main window; false when it did not start.
bool SND_fn_bStartSound();

void SND_fn_vInitSoundBinding();
void SND_fn_vResetSoundBinding();
// When the binding's last reference goes, this also drops the core library's
// application reference; the binding never took one while it is not built.
void SND_fn_vCloseSoundBinding();

// The sound context; null when none exists.
SND_st_SoundContext* SND_fn_pstGetSoundContext();
// True while the engine's sound binding is active.
bool SND_fn_bIsBindingActive();
// Sound Update GaoInfo's work.
void SND_fn_vUpdateSoundGaoInfoTask();
// The Sound task's work: each sound object's update, the sound frame
// counter, the binding's per-frame update.
void SND_fn_vSoundTask();

void SND_fn_vStopSound();

// Moves past a sound component block of a game object's record: three
// floats, the flags word, then by the flags the slot groups (ten or one),
// the bank with the navigation shape or the action kind with its action,
// and the roll-off block. A block longer than the entry leaves the buffer
// overrun.
void SND_fn_vSkipObjectSoundComponent(LOA_st_LoadBuffer* pBuffer);
SND_st_ObjectSoundComponent* SND_fn_pstCreateObjectSoundComponent();
void SND_fn_vFreeObjectSoundComponent(SND_st_ObjectSoundComponent* pComponent);
void SND_fn_vCopyObjectSoundComponent(SND_st_ObjectSoundComponent* pDest, const SND_st_ObjectSoundComponent* pSource);
void SND_fn_vResetSoundActionList(void* pList);
// True while the sound engine runs.
bool SND_fn_bIsSoundRunning();
// Stops all sounds of an object; called only while the sound engine runs.
void SND_fn_vStopObjectSounds(GAO_st_GameObject* pObject, u32 ulArg1, u32 ulArg2);

// The sound context's enable byte of a sound slot index (0 without context).
u8 SND_fn_ucGetSlotEnable(const SND_st_SoundContext* pContext, u16 uwSlotIndex);

// Start a sound; each answers its request handle, -1 or 0 when nothing
// started.
s32 SND_fn_lPlayObjectSound(const void* pParameters, void* pBank, GAO_st_GameObject* pObject, u32 ulIndex,
                            s32 lValue, u32 ulZero);
s32 SND_fn_lPlayObjectExclusiveSound(GAO_st_GameObject* pObject, u16 uwSlot, u32 ulIndex, u32 ulZero, s32 lValue,
                                     u32 ulZero2);
s32 SND_fn_lPlaySoundEvent(GAO_st_GameObject* pObject, SND_st_SoundContext* pContext, void* pEvent, s32 lValue,
                           s32 lValue2);
// Stops one playing request by its handle, fading it out over fFadeSeconds.
u32 SND_fn_ulStopSoundRequest(u32 ulZero, s32 lHandle, f32 fFadeSeconds);
// Applies a mix preset (type 19896) with its two bytes and three values.
void SND_fn_vApplyMixPreset(void* pPreset, u8 ucA, f32 fD, f32 fC, u8 ucB, f32 fE);
// Releases a sound bank group reference.
void SND_fn_vReleaseBankGroup(void* pGroup);

// The component's use counter of a sound slot index; null when it keeps none.
u16* SND_fn_puwGetSlotUseCounter(SND_st_ObjectSoundComponent* pComponent, u16 uwSlotIndex);
// The sound of component slot n (0 to 9); null when the slot holds none.
void* SND_fn_pGetComponentSlotSound(SND_st_ObjectSoundComponent* pComponent, u32 ulSlot);

void SND_fn_vSetWorldEntry(s32 lIndex, u32 ulKey);
s32 SND_fn_lGetWorldEntryIndex();
u32 SND_fn_ulGetWorldEntryKey();

// Stops all volume lines of the sound context; answers how many stopped.
s32 SND_fn_lStopAllVolumeLines(SND_st_SoundContext* pContext);
// True while the sound context runs; its reset ("SND_VuskFree").
bool SND_fn_bIsSoundContextRunning(const SND_st_SoundContext* pContext);
void SND_fn_vResetSoundContext(SND_st_SoundContext* pContext);
// The volumetric sound a component of kind 4 carries, null otherwise; and
// its removal from the object.
void* SND_fn_pGetVolumetricSound(const SND_st_ObjectSoundComponent* pComponent);
void SND_fn_vRemoveObjectVolumetricSound(GAO_st_GameObject* pObject, void* pSound);

// The movie volume in dB that the sound engine keeps for movies: a movie that
// starts while the sound engine runs takes it as its volume, and a fade
// moves it toward a target, handing each step to the video manager as its
// master volume.
// True, with the volume, while the sound engine runs.
bool SND_fn_bGetMovieVolume(f32* pfDb);
f32 SND_fn_fGetMovieVolume();
// Starts a fade toward fTargetDb at fRate dB per second (0: none runs).
void SND_fn_vFadeMovieVolume(f32 fTargetDb, f32 fRate);
// One step of a running fade at dNow (seconds of the frame clock): the
// volume advances by the time since the last step times the rate, stopping
// at the target, and is queued as the video manager's master volume.
void SND_fn_vStepMovieVolume(f64 dNow);
// A world reset: the next step starts the fade's clock again.
void SND_fn_vResetMovieVolumeClock();

// ---- What AI code reaches of the binding ----
// The context's part that AI code reads and writes itself; the binding owns
// the rest of it. Sound is "on" while both m_bEnabled and m_bStarted are set.

constexpr u32 SND_C_ulScriptByteCount = 32;
constexpr u32 SND_C_ulEffectPresetCount = 32;
constexpr u32 SND_C_ulParamWordCount = 8;
constexpr u32 SND_C_ulParamByteCount = 8;
constexpr s32 SND_C_lNoEffectPreset = -1;
constexpr s32 SND_C_lNoRequest = -1;

// A sound-effect preset of the volume lines: the effect it applies and its
// priority against the current one.
struct SND_st_EffectPreset {
    s32 m_lEffect;
    u32 m_ulPriority;
};

struct SND_st_VolumeLines {
    u8 m_ucLineCount;
    SND_st_EffectPreset m_astEffectPresets[SND_C_ulEffectPresetCount];
};

struct SND_st_SoundContext {
    u8 m_bEnabled;
    u8 m_bStarted;
    u8 m_bVolumetricEnabled;
    u8 m_bEffectChainEnabled;
    const SND_st_VolumeLines* m_pstVolumeLines;
    s32 m_lCurrentEffectPreset;   // SND_C_lNoEffectPreset when none
    s32 m_lPendingEffectPreset;
    void* m_pBaseMixPreset;       // type 19896
    void* m_pDefaultVolumetric;   // a volumetric sound description
    u8 m_bHasTrackingCounter;
    u32 m_ulTrackingCounter;
    // Kept for AI code only.
    s32 m_lScriptCounter;
    s32 m_lScriptValue;
    u8 m_aucScriptBytes[SND_C_ulScriptByteCount];
};

// Installs the context SND_fn_pstGetSoundContext answers (null: none).
void SND_fn_vSetSoundContext(SND_st_SoundContext* pContext);

// An entry of a sound slot (a loaded bank record): m_lId -1 is empty, an
// event id of -1 has no event.
struct SND_st_SlotEntry {
    s32 m_lId;
    s32 m_lEventId;
    u8 m_ucDefaultLine;
    u8 m_ucCategory;
};

struct SND_st_SoundSlot {
    u8 m_ucEntryCount;
    u8 m_bDisabled;
    SND_st_SlotEntry* m_pstEntries;
};

// The component's two 32-bit and two float settings.
struct SND_st_ObjectSoundSettings {
    s32 m_lA;
    s32 m_lB;
    f32 m_fC;
    f32 m_fD;
};

// Line offsets and volumes (dB); line 0's offset reads the override while it
// is set.
void SND_fn_vSetLineOffset(u8 ucLine, f32 fDb);
f32 SND_fn_fGetLineOffset(u8 ucLine);
void SND_fn_vSetVolumeLineVolume(u8 ucLine, f32 fDb, f32 fFade, s32 lFadeKind);
f32 SND_fn_fGetVolumeSoundObjectType(u8 ucLine);
void SND_fn_vSetLineVolumeTimed(u8 ucLine, f32 fDb, f32 fFade, s32 lFadeKind, s32 lA, s32 lB);
void SND_fn_vSetObjectVolume(GAO_st_GameObject* pObject, f32 fDb, f32 fFade, s32 lFadeKind);
// The volume of one track of a multitrack request; volume and fade become
// sound reals (x 65536).
void SND_fn_vChangeVolumeMTTChannelTrack(f32 fDb, f32 fFade, s32 lRequest, s32 lChannel, s32 lTrack);

void SND_fn_vPauseAllVolumetricObjects(f32 fFade, s32 lFadeKind);
void SND_fn_vResumeAllVolumetricObjects(f32 fFade, s32 lFadeKind);
void SND_fn_vPauseAllSounds(f32 fFade, s32 lFadeKind);
void SND_fn_vResumeAllSounds(f32 fFade, s32 lFadeKind);
void SND_fn_vPauseLine(u8 ucLine, f32 fFade, s32 lFadeKind);
void SND_fn_vResumeLine(u8 ucLine, f32 fFade, s32 lFadeKind);
// Stops every sound of the line and drops its playing requests.
void SND_fn_vKillLine(u8 ucLine, f32 fFade, s32 lFadeKind);

bool SND_fn_bIsSoundRequestPlaying(s32 lRequest);
// -1.0 for event kinds other than 1, 5, 6, 7 and 9.
f32 SND_fn_fGetEntryEventValue(GAO_st_GameObject* pObject, u8 ucSlot, u32 ulEntry);
// Fills the items that ulQueryMask asks, in the order of their bits, from
// pOut[0]; false when the event is unknown.
bool SND_fn_bGetSoundEventDescription(s32 lEventId, u32 ulQueryMask, s32* pOut);
// Stops the requests started for the event (of the object, or of any object
// for null) and drops them; answers how many stopped.
s32 SND_fn_lStopSoundByEventKey(s32 lEventId, GAO_st_GameObject* pObject, f32 fFade, s32 lFadeKind);
void SND_fn_vSetNamedPosition(s32 lKey, const MTH_st_Vector3* pPosition);

// Plays; each answers the request handle or -1.
s32 SND_fn_lPlayObjectEntry(GAO_st_GameObject* pObject, u8 ucSlot, u32 ulEntry, s32 lLine, u32 ulFlags);
void SND_fn_vPlayObjectEntryDelayed(GAO_st_GameObject* pObject, u8 ucSlot, u32 ulEntry, f32 fDelay, s32 lLine);
s32 SND_fn_lPlayObjectEntryOnPart(GAO_st_GameObject* pObject, u8 ucSlot, u32 ulEntry, s32 lPart, s32 lLine);

// The effect chain.
void SND_fn_vSetEffectAOnLines(s32 lExclusion, bool bOn, f32 fP0, s32 lValue, f32 fP2, f32 fP3);
s32 SND_fn_lSetLineEffectA(u8 ucLine, bool bOn, f32 fP0, s32 lValue, f32 fP2, f32 fP3);
s32 SND_fn_lSetLineEffectB(u8 ucLine, bool bOn, f32 fP0);
void SND_fn_vApplyEffectChain(u8 ucLine);
void SND_fn_vApplyEffectChainToLines(s32 lExclusion);
void SND_fn_vSetEffectBOnLines(s32 lExclusion, bool bOn, f32 fP0);
// Applies a sound-effect preset's effect (0: none).
void SND_fn_vSetSoundEffect(s32 lEffect);

// Mix presets (type 19896).
void SND_fn_vDeactivateMixPreset(void* pPreset);
void SND_fn_vEndMixPreset(void* pPreset, f32 fFade, s32 lFadeKind);
void SND_fn_vUpdateMixPreset(void* pPreset, f32 fTime, s32 lFadeKind);
void SND_fn_vSoloMixPreset(void* pPreset, f32 fFade, s32 lFadeKind);

// Volumetric sound of an object.
void SND_fn_vStartObjectVolumetricSound(GAO_st_GameObject* pObject, void* pDescription);
s32 SND_fn_lSetObjectVolumetricVolume(GAO_st_GameObject* pObject, f32 fDb, f32 fFade, s32 lFadeKind);

// The object's sound actions.
s32 SND_fn_lRunObjectSoundActions(GAO_st_GameObject* pObject);
s32 SND_fn_lRunObjectSoundActions1(GAO_st_GameObject* pObject);
s32 SND_fn_lRunObjectSoundTriggerExact(GAO_st_GameObject* pObject, s32 lTrigger);
void SND_fn_vRunObjectSoundTrigger(GAO_st_GameObject* pObject, s32 lTrigger);

// On: a sound component (made when missing), flag 0x10 and a zeroed
// parameter block; off: the flag cleared and the block freed.
void SND_fn_vSetObjectParamBlock(GAO_st_GameObject* pObject, bool bOn);
// The parameter block: SND_C_ulParamWordCount words, then
// SND_C_ulParamByteCount bytes; null when the component keeps none.
u32* SND_fn_pulGetObjectParamBlock(SND_st_ObjectSoundComponent* pComponent);
// The component's settings; null when it keeps none.
const SND_st_ObjectSoundSettings* SND_fn_pstGetObjectSoundSettings(const SND_st_ObjectSoundComponent* pComponent);

// Keyed values: the object's ({value, key byte}), the context's global ones
// and the context's entries of kind 0 (values) and 1 (flags).
void SND_fn_vSetObjectKeyedValue(GAO_st_GameObject* pObject, u8 ucKey, s32 lValue);
void SND_fn_vRemoveObjectKeyedValue(GAO_st_GameObject* pObject, u8 ucKey);
bool SND_fn_bHasObjectKeyedValue(GAO_st_GameObject* pObject, u8 ucKey);
bool SND_fn_bHasGlobalKeyedValue(u8 ucKey);
s32 SND_fn_lSetGlobalKeyedValue(u8 ucKey, s32 lValue);
// The object's keyed value, else the global one, else 0.
s32 SND_fn_lGetKeyedValue(GAO_st_GameObject* pObject, u8 ucKey);
void* SND_fn_pSetContextKeyedEntry(u8 ucKey, s32 lValue, u8 ucKind);
// False, with *plValue untouched, when the key has no entry of the kind.
bool SND_fn_bGetContextKeyedEntry(u8 ucKey, u8 ucKind, s32* plValue);

// Objects registered for tracking under a number.
s32 SND_fn_lAddSoundGaoInfo(GAO_st_GameObject* pObject, u32 ulNumber);
void SND_fn_vRemoveSoundGaoInfo(u32 ulNumber);
