#pragma once
// The engine's sound binding as the rest of the engine meets it: its start,
// reset and close, the sound context, the per-frame work, the sound
// component of game objects, the sound keys of timelines and the sound
// entries of a world.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/sound/snd_context.h"
#include "engine/sound/snd_mix_presets.h"
#include "engine/sound/snd_volume_lines.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MTH_st_Vector3;
struct NAV_st_NavShape;
struct SND_st_ObjectSoundComponent;
struct SND_st_ObjectSoundInfo;
struct SND_st_TrackedObject;

// ---- The module's life cycle ----
// Engine initialisation: the world reference, the context, the tracked-id
// counter, the object sound table, the volume-line table, the entry pools and
// the loaders of the sound resource types.
void SND_fn_vInitSoundModule();
// After the main window and the graphics device exist: starts the sound
// engine, loads the project, mounts the archives and makes the lines' object
// types. False, and the engine goes on without sound, when any step fails.
bool SND_fn_bStartSound(void* hInstance, void* hWindow);
// Why the last start answered false, for its one log line ("" otherwise).
const char* SND_fn_szStartFailure();
// The start's steps: the project "%s%08x.bao" of the sound folder (a
// rejected project stops the sound again), the two archives with the bank
// lists, and an object type and a volumetric type per volume line.
bool SND_fn_vLoadSoundProject(SND_st_SoundContext* pContext);
bool SND_fn_bOpenSoundArchives(SND_st_SoundContext* pContext);
bool SND_fn_vCreateSoundObjectTypes(SND_st_SoundContext* pContext);
void SND_fn_vInstallRollOffCallbacks();
// The engine reset step before shut-down: the volume-line table is reset
// (its types-created byte kept) and the mix preset slots released.
void SND_fn_vResetSoundModule();
// Engine close: frees the context, the module's tables and pools, and drops
// the sound engine's use of the core library.
void SND_fn_vCloseSoundModule();

// The sound context (g_pstSoundContext); null when none exists.
SND_st_SoundContext* SND_fn_pstGetSoundContext();
// The automatic slot sounds of one object of the world's Sound category.
void SND_fn_vUpdateObjectSlotSounds(GAO_st_GameObject* pObject);
// Sound Update GaoInfo's work.
void SND_fn_vUpdateSoundGaoInfoTask();
// The frame task "Sound": each sound object's slot sounds, then the per-frame
// update while the sound engine runs.
void SND_fn_vSoundTaskWork();
// The per-frame update of a ready context: preset expiry, volume restores,
// request pruning, delayed plays, volumetric objects, the sound engine's
// update and the movie volume ramp.
void SND_fn_vUpdateSound(SND_st_SoundContext* pContext);

// Graphics close at shut-down (after the volume lines were stopped), and a
// rejected project: releases what start made, each thing once.
void SND_fn_vStopSound(SND_st_SoundContext* pContext);

// Moves past a sound component block of a game object's record: three
// floats, the flags word, then by the flags the slot groups (ten or one),
// the bank with the navigation shape or the action kind with its action,
// and the roll-off block. A block longer than the entry leaves the buffer
// overrun.
void SND_fn_vSkipObjectSoundComponent(LOA_st_LoadBuffer* pBuffer);
void SND_fn_vResetSoundActionList(void* pList);
// True once the sound module is initialised (the world reference exists).
bool SND_fn_bIsSoundRunning();

// The context's enable byte of a sound category 1 to 32 (0 without context);
// other categories are always enabled.
u8 SND_fn_ucGetSlotEnable(const SND_st_SoundContext* pContext, u16 uwCategory);

// Releases a sound bank group reference.
void SND_fn_vReleaseBankGroup(void* pGroup);


// The world loader records the main world it loaded (g_pstSoundWorldRef).
void SND_fn_vSetWorldEntry(s32 lIndex, u32 ulKey);

// True while the sound context is ready; its reset when a world is freed
// ("SND_VuskFree"), nothing unless it is ready.
bool SND_fn_bIsSoundContextRunning(const SND_st_SoundContext* pContext);
void SND_fn_vResetSoundContext(SND_st_SoundContext* pContext);
// Kills the microphone when there is one, restarts the tracked ids at 1 and
// adds a new microphone as the object sound table's listener.
void SND_fn_vRecreateMicro();
// ---- Volumetric sounds of objects ----
// Each needs the context's volumetric switch on. The bank a kind-4 object's
// volumetric sound is made from: the component's bank (null without one).
void* SND_fn_pGetVolumetricSound(const SND_st_ObjectSoundComponent* pComponent);
// The object's volumetric sound from the bank, over the component's
// navigation shape (a point per sub-shape, relative to the object) or zone 0
// of the object's zone set, on the volumetric type of the bank's line. The
// sound engine's object, or SND_fn_hNoVolumetricObject() when the bank is
// missing or has made one already (its created byte), has no sources and no
// RandomFX event, the object has no component or area, or a source event
// does not resolve; nothing is recorded then.
SND_tdstVolumetricObject* SND_fn_lCreateObjectVolumetricSound(SND_st_SoundBank* pBank, GAO_st_GameObject* pObject);
// The area of the object's volumetric sound: with a navigation shape a
// point per sub-shape (its object's position, else its own) and 10 times the
// height span of the shape's graph outline (0.0 for a shape without graph);
// else the four corners and the height of zone 0 of the object's zone set.
// Points are SND_tdstVolumetricPoint, relative to the object's position,
// appended to the array. False without shape points or zone 0.
bool SND_fn_bGetObjectVolumetricArea(GAO_st_GameObject* pObject, NAV_st_NavShape* pShape, ENG_st_Array* pPoints,
                                     f32* pfHeight);
// Stops the object's volumetric object at once, drops its record and clears
// the bank's created byte; nothing for an object without record.
void SND_fn_vRemoveObjectVolumetricSound(GAO_st_GameObject* pObject, void* pBank);
// With a started context and the object's component bank made: the volume of
// the object's records, stored and set on their objects.
void SND_fn_vSetObjectVolumetricVolume(SND_st_SoundBank* pBank, f32 fDb, f32 fFade, u32 ulCurve,
                                       GAO_st_GameObject* pObject);
// A volume group's new value on the records of its lines: own volume plus
// the line's object-type volume plus the value, at least -96 dB, at once.
void SND_fn_vSetGroupVolumetricVolumes(u8 ucGroup, f32 fValue);

// The line-0 ramp's volume in dB, which a movie that starts while the sound
// module is initialised takes as its volume: true with the volume then.
bool SND_fn_bGetMovieVolume(f32* pfDb);
// One step of a running ramp at dNow (seconds of the frame clock): the
// volume advances by the time since the last step times the rate, stopping
// exactly at the target, and is posted as the video manager's master volume.
void SND_fn_vStepMovieVolume(SND_st_SoundContext* pContext, f64 dNow);

// ---- What AI code reaches of the binding ----

constexpr s32 SND_C_lNoReverbPreset = -1;

// The volume of one track of a multitrack request; volume and fade become
// sound reals (x 65536).
void SND_fn_vChangeVolumeMTTChannelTrack(f32 fDb, f32 fFade, s32 lRequest, s32 lChannel, s32 lTrack);

void SND_fn_vPauseAllVolumetricObjects(f32 fFade, s32 lFadeKind);
void SND_fn_vResumeAllVolumetricObjects(f32 fFade, s32 lFadeKind);
// The length in seconds of the resource that the event of the object's slot
// entry plays; -1.0 for event kinds other than 1, 5, 6, 7 and 9, 0.0 without
// the slot, the entry or its loaded event.
f32 SND_fn_fGetEntryEventValue(GAO_st_GameObject* pObject, u8 ucSlot, u32 ulEntry);
// The multitrack channel of the event of the object's slot entry, from the
// sound engine's description of it; -2 unless sound is started and ready and
// the entry names a loaded event.
constexpr s32 SND_C_lNoEventInfo = -2;
constexpr u32 SND_C_ulEventInfoRequest = 16;
s32 SND_fn_lGetObjectEventInfo(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry);

// The engine effects' chain on volume lines, as scripts give it (the forms
// of snd_engine_effects.h on the one context): A is the band-pass with its
// gate, B the low-pass; the "OnLines" forms take the effect word index.
void SND_fn_vSetEffectAOnLines(s32 lWord, bool bOn, f32 fGateFrequency, s32 lMode, f32 fCentre, f32 fBandwidth);
s32 SND_fn_lSetLineEffectA(u8 ucLine, bool bOn, f32 fGateFrequency, s32 lMode, f32 fCentre, f32 fBandwidth);
s32 SND_fn_lSetLineEffectB(u8 ucLine, bool bOn, f32 fCutoff);
void SND_fn_vApplyEffectChain(u8 ucLine);
void SND_fn_vApplyEffectChainToLines(s32 lWord);
void SND_fn_vSetEffectBOnLines(s32 lWord, bool bOn, f32 fCutoff);
// Applies a sound-effect preset's effect (0: none).
void SND_fn_vSetSoundEffect(s32 lEffect);


// Volumetric sound of an object, as scripts give it. The start applies the
// bank's description (RandomFX parameters and event, volume, sources) to the
// object's volumetric sounds with the fade, then lets the sound engine
// update them; it creates nothing. The volume is the component bank's
// SND_fn_vSetObjectVolumetricVolume, answering the sound engine's answer (0
// when nothing was set).
void SND_fn_vStartObjectVolumetricSound(GAO_st_GameObject* pObject, void* pBank, f32 fFade = 0.0f, u32 ulCurve = 0);
s32 SND_fn_lSetObjectVolumetricVolume(GAO_st_GameObject* pObject, f32 fDb, f32 fFade, s32 lFadeKind);

// The object's sound actions.
s32 SND_fn_lRunObjectSoundActions(GAO_st_GameObject* pObject);
s32 SND_fn_lRunObjectSoundActions1(GAO_st_GameObject* pObject);
s32 SND_fn_lRunObjectSoundTriggerExact(GAO_st_GameObject* pObject, s32 lTrigger);
void SND_fn_vRunObjectSoundTrigger(GAO_st_GameObject* pObject, s32 lTrigger);


// The tracked records (at most three): 1 when the object is tracked (added
// now or before), 0 when the three are taken. Removing moves the last
// record into the hole.
s32 SND_fn_lAddSoundGaoInfo(GAO_st_GameObject* pObject, u32 ulId);
void SND_fn_vRemoveSoundGaoInfo(u32 ulId);

// ---- The sound component of game objects ----
class LOA_st_LoadBuffer;
struct SND_st_BankGroup;
struct SND_st_BankGroupEntry;

// A component with the values of a new one (flags 1, spares 10.0 and 15.0,
// default roll-off, no marker, no exclusive request); null when memory runs
// out.
SND_st_ObjectSoundComponent* SND_fn_pstCreateObjectSoundComponent();
// Releases what the component holds (groups, bank unless it is the
// context's default bank, action, action list, parameters, switch values)
// and frees it. The navigation shape is not the component's to release.
void SND_fn_vReleaseObjectSoundComponent(SND_st_ObjectSoundComponent* pComponent);
// The groups, bank and navigation shape (each counted as the target's own),
// spares, volume, flags and roll-off; the rest keeps the target's values.
void SND_fn_vCopyObjectSoundComponent(SND_st_ObjectSoundComponent* pDest, const SND_st_ObjectSoundComponent* pSource);
// Reads the component's block of an object's record, its references
// loaded with a reference added. False when a reference failed (its field
// stays null) or the block runs past the entry (nothing is changed).
bool SND_fn_bLoadObjectSoundComponent(SND_st_ObjectSoundComponent* pComponent, LOA_st_LoadBuffer* pBuffer);
// The object reader's entry: the object's component from the load buffer.
bool SND_fn_bReadObjectSoundComponent(GAO_st_GameObject* pObject);
// The world's reset of an object after load: the action list is reset, or
// the single action's run count cleared.
void SND_fn_vResetObjectSoundActions(SND_st_ObjectSoundComponent* pComponent);

// The group of component slot n (0 to 9), as timeline keys take it.
void* SND_fn_pGetComponentSlotSound(SND_st_ObjectSoundComponent* pComponent, u32 ulSlot);
// The component's counter of a sound category 1 to 32 (c at c - 1); null
// for other categories.
u32* SND_fn_pulGetCategoryCounter(SND_st_ObjectSoundComponent* pComponent, u16 uwCategory);
// Slot n's group: ten-slot mode element n; single mode slot 0 only; slots
// of 10 or more name nothing.
SND_st_BankGroup* SND_fn_pstGetObjectSlotGroup(const SND_st_ObjectSoundComponent* pComponent, u32 ulSlot);
// Sets a slot's group (null does nothing); a single-mode component moves
// to ten slots, keeping its group in slot 0 unless slot 0 is set.
void SND_fn_vSetObjectSlotGroup(SND_st_ObjectSoundComponent* pComponent, SND_st_BankGroup* pGroup, u32 ulSlot);
// The entry of an object's slot; null without component, group or entry.
SND_st_BankGroupEntry* SND_fn_pstGetObjectSlotEntry(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry);
// The entry's event reference; null also for a blank entry and an entry
// naming no event.
const u32* SND_fn_pulGetObjectSlotEvent(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry);

// The object's sound component; an object without one is made a sound
// object first (its identity flag). Null when it still has none.
SND_st_ObjectSoundComponent* SND_fn_pstMakeSoundObject(GAO_st_GameObject* pObject);
// Enable makes the object a sound object when it is none, and gives it a
// zeroed parameter block; disable frees the block.
void SND_fn_vEnableObjectParameters(GAO_st_GameObject* pObject, bool bEnable);
// Parameter word and flag of index 0 to 7; other indexes change nothing.
void SND_fn_vSetObjectParameter(SND_st_ObjectSoundComponent* pComponent, u32 ulIndex, u32 ulValue);
void SND_fn_vSetObjectParameterFlag(SND_st_ObjectSoundComponent* pComponent, u32 ulIndex, u8 ucValue);

// Switch values: the object's (it becomes a sound object when it is none),
// the global ones, and the object's value else the global one else 0. The
// writers take the object sound table's lock, under which the sound
// engine's callbacks read them.
void SND_fn_vSetObjectSwitchValue(GAO_st_GameObject* pObject, u8 ucKey, u32 ulValue);
// 1 when the key was removed, 0 when absent.
s32 SND_fn_lRemoveObjectSwitchValue(SND_st_ObjectSoundComponent* pComponent, u8 ucKey);
// The value of a key in the component's switch values; false without it
// (null component included).
bool SND_fn_bFindObjectSwitchValue(const SND_st_ObjectSoundComponent* pComponent, u8 ucKey, u32* pulValue);
u32 SND_fn_ulGetObjectSwitchValue(GAO_st_GameObject* pObject, u8 ucKey);
// Bit 0: the global table has the key; bit 1: the object has it.
u8 SND_fn_ucQueryObjectSwitchValue(GAO_st_GameObject* pObject, u8 ucKey);
void SND_fn_vSetGlobalSwitchValue(u8 ucKey, u32 ulValue);
// The global value, *pucFound 1; else 0 and *pucFound 0 (it may be null).
u32 SND_fn_ulFindGlobalSwitchValue(u8 ucKey, u8* pucFound);

// The context's parameters (kind 0) and flags (kind 1): at most one entry
// per key and kind. Null without a context.
void* SND_fn_pSetContextKeyedEntry(u8 ucKey, s32 lValue, u8 ucKind);
// False, with *plValue untouched, when the key has no entry of the kind.
bool SND_fn_bGetContextKeyedEntry(u8 ucKey, u8 ucKind, s32* plValue);

// ---- Plays of sound events for objects and scripts ----
// Every play answers its request handle, or -1 when the context is not
// started and ready, the event reference is null or names no loaded event,
// the line is out of range, the channel is full or the sound object is
// marked for removal; nothing is recorded then.

// A channel admits a play: channel 0 always, a channel beyond the count
// never, else while its recorded requests are below its limit.
bool SND_fn_bIsChannelFree(u8 ucChannel);
// The play: the object (null: none) goes to the sound engine unless the
// line plays without position; the request is recorded with the object.
s32 SND_fn_lPlaySoundEvent(GAO_st_GameObject* pObject, SND_st_SoundContext* pContext, void* pEvent, s32 lLine,
                           s32 lChannel);
// A play on body ucBody of the object's physics configuration.
s32 SND_fn_lPlaySoundEventOnPart(GAO_st_GameObject* pObject, const u32* pulEvent, u8 ucLine, u8 ucChannel,
                                 u8 ucBody);
// Queued until the frame clock passes the delay, then played.
void SND_fn_vQueueDelayedSoundEvent(const u32* pulEvent, u8 ucLine, u8 ucChannel, f32 fDelay,
                                    GAO_st_GameObject* pObject);
// An entry's event on the entry's channel and on the line given (-1: the
// entry's), at the object (null: none); a null entry plays nothing. The
// delayed form plays at once up to 0.0001 s and queues a longer delay.
s32 SND_fn_lPlayEntrySound(GAO_st_GameObject* pObject, const SND_st_BankGroupEntry* pEntry, s32 lLine);
void SND_fn_vPlayEntrySoundDelayed(GAO_st_GameObject* pObject, const SND_st_BankGroupEntry* pEntry, f32 fDelay,
                                   s32 lLine);
s32 SND_fn_lPlayEntrySoundOnPart(GAO_st_GameObject* pObject, const SND_st_BankGroupEntry* pEntry, u8 ucBody,
                                 s32 lLine);
// Plays of a slot entry of the object's component (line -1: the entry's);
// with the no-object byte the sound has no object.
s32 SND_fn_lPlayObjectSlotSound(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry, s32 lLine, u8 ucNoObject);
// The group's entry at the object (it becomes a sound object); the first
// argument is not used.
s32 SND_fn_lPlayObjectSound(const void* pUnused, void* pGroup, GAO_st_GameObject* pObject, u32 ulEntry, s32 lLine,
                            u32 ulNoObject);
// The object's exclusive request: a lower priority than the one playing is
// refused, an equal or higher one replaces it.
s32 SND_fn_lPlayObjectExclusiveSound(GAO_st_GameObject* pObject, u16 uwSlot, u32 ulEntry, u32 ulPriority, s32 lLine,
                                     u32 ulNoObject);
// Exclusive at priority 0 from the group, only while no priority is held.
s32 SND_fn_lPlayObjectExclusiveSoundDefault(SND_st_BankGroup* pGroup, GAO_st_GameObject* pObject, u32 ulEntry,
                                            s32 lLine);
// A delay up to 0.0001 s plays at once, a longer one is queued.
void SND_fn_vPlayObjectSlotSoundDelayed(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry, f32 fDelay, s32 lLine);
s32 SND_fn_lPlayObjectSlotSoundOnPart(GAO_st_GameObject* pObject, u32 ulSlot, u32 ulEntry, u8 ucBody, s32 lLine);
// The component's volume and the object's on every line (nothing changes
// when line 0 has it already).
void SND_fn_vSetObjectSoundVolume(SND_st_SoundContext* pContext, GAO_st_GameObject* pObject, f32 fDb, f32 fFade,
                                  u32 ulCurve);

// False for -1 or a context not started and ready.
bool SND_fn_bIsSoundRequestPlaying(s32 lRequest);
bool SND_fn_bIsExclusiveRequestPlaying(s32 lRequest);
// Stops the request and drops its first playing and part records.
u32 SND_fn_ulStopSoundRequest(u32 ulCurve, s32 lRequest, f32 fFade);
// Stops the event's records of the object and those without object (any
// object when none is given), and drops its delayed plays of the object
// (any without one); answers how many requests stopped.
s32 SND_fn_lStopSoundByEventKey(const u32* pulEvent, GAO_st_GameObject* pObject, f32 fFade, u32 ulCurve);
// Kills everything the object and its bodies play, drops its records and
// takes it out of the sounding-object table.
void SND_fn_vStopObjectSounds(GAO_st_GameObject* pObject, f32 fFade, u32 ulCurve);
void SND_fn_vStopVolumeLine(u8 ucLine, f32 fFade, u32 ulCurve);
void SND_fn_vStopOtherVolumeLines(u8 ucKept, f32 fFade, u32 ulCurve);
// Every line at once, every record dropped and every channel count 0;
// answers the number of lines.
s32 SND_fn_lStopAllVolumeLines(SND_st_SoundContext* pContext);
void SND_fn_vPauseVolumeLine(u8 ucLine, f32 fFade, u32 ulCurve);
void SND_fn_vResumeVolumeLine(u8 ucLine, f32 fFade, u32 ulCurve);
void SND_fn_vPauseOtherVolumeLines(u8 ucKept, f32 fFade, u32 ulCurve);
void SND_fn_vResumeOtherVolumeLines(u8 ucKept, f32 fFade, u32 ulCurve);
// Everything, once, until resumed.
void SND_fn_vPauseAllSounds(f32 fFade, s32 lCurve);
void SND_fn_vResumeAllSounds(f32 fFade, s32 lCurve);
bool SND_fn_bIsEventPlayingOnObject(const GAO_st_GameObject* pObject, const u32* pulEvent);
// The frame's pruning: the playing and part records whose request no longer
// plays go, each giving back its channel's count.
void SND_fn_vDropEndedRequests(SND_st_SoundContext* pContext);
// Replaces or appends the keyed position; null does nothing.
void SND_fn_vSetSoundPosition(u32 ulKey, const f32* pfPosition);

// ---- The sounding-object table's frame work ----
// Registration (under the table's lock): the object gets an entry with the
// value, unless it has one; a full pool leaves it untracked.
void SND_fn_vRegisterSoundObject(GAO_st_GameObject* pObject, u32 ulValue);
void SND_fn_vUnregisterSoundObject(const GAO_st_GameObject* pObject);
// Position, velocity, surface, orientation, parameters and the end of the
// exclusive request, into the entry.
void SND_fn_vRefreshSoundObjectInfo(SND_st_ObjectSoundInfo* pInfo);
// The object's position: its position block or its matrix's translation;
// the origin without placement (or object).
MTH_st_Vector3 SND_fn_stGetObjectPosition(const GAO_st_GameObject* pObject);
// One of the three tracked records: position, velocity and orientation.
void SND_fn_vUpdateSoundGaoInfo(SND_st_TrackedObject* pTracked);
