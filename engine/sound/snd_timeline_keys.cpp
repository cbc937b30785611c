/*
 * Answers the timeline sound key with fixed values and reads none of its arguments, so calls may
 * come in any order and with null pointers.
 */
#include "engine/sound/snd_timeline_keys.h"

// Least bodies until the sound binding lands (see the header).

u8 SND_fn_ucGetSlotEnable(const SND_st_SoundContext*, u16)
{
    return 0;
}

s32 SND_fn_lPlayObjectSound(const void*, void*, GAO_st_GameObject*, u32, s32, u32)
{
    return -1;
}

s32 SND_fn_lPlayObjectExclusiveSound(GAO_st_GameObject*, u16, u32, u32, s32, u32)
{
    return -1;
}

s32 SND_fn_lPlaySoundEvent(GAO_st_GameObject*, SND_st_SoundContext*, void*, s32, s32)
{
    return -1;
}

u32 SND_fn_ulStopSoundRequest(u32, s32, u32)
{
    return 0;
}

void SND_fn_vReleaseBankGroup(void*) {}

// The answer is always null here, so callers must test it before counting through it.
u16* SND_fn_puwGetSlotUseCounter(SND_st_ObjectSoundComponent*, u16)
{
    return nullptr;
}

void* SND_fn_pGetComponentSlotSound(SND_st_ObjectSoundComponent*, u32)
{
    return nullptr;
}
