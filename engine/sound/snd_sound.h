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
