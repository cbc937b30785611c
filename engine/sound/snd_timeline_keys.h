#pragma once
// What the timelines' sound key asks of the sound binding.
//
// Not built yet: there is no sound context, so no sound slot index is
// enabled; no sound starts (every play answers -1); components keep no slot
// sounds and no use counters; there is no request to stop and no bank group
// to release.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SND_st_SoundContext;
struct SND_st_ObjectSoundComponent;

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
// Stops one playing request by its handle.
u32 SND_fn_ulStopSoundRequest(u32 ulZero, s32 lHandle, u32 ulZero2);
// Releases a sound bank group reference.
void SND_fn_vReleaseBankGroup(void* pGroup);

// The component's use counter of a sound slot index; null when it keeps none.
u16* SND_fn_puwGetSlotUseCounter(SND_st_ObjectSoundComponent* pComponent, u16 uwSlotIndex);
// The sound of component slot n (0 to 9); null when the slot holds none.
void* SND_fn_pGetComponentSlotSound(SND_st_ObjectSoundComponent* pComponent, u32 ulSlot);
