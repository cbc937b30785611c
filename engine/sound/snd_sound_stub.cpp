#include "engine/sound/snd_sound.h"

// Least bodies until volumetric sounds of objects are built.

void* SND_fn_pGetVolumetricSound(const SND_st_ObjectSoundComponent*)
{
    return nullptr;
}

void SND_fn_vRemoveObjectVolumetricSound(GAO_st_GameObject*, void*) {}

// Least bodies of what AI code asks of plays, volumetric sounds,
// actions and the component until they are built: no request, event,
// volumetric sound, action, parameter block, setting, keyed value or
// tracked object exists, so nothing plays, stops or changes, plays answer -1
// and queries their "none".

void SND_fn_vPauseAllVolumetricObjects(f32, s32) {}

void SND_fn_vResumeAllVolumetricObjects(f32, s32) {}

f32 SND_fn_fGetEntryEventValue(GAO_st_GameObject*, u8, u32)
{
    return 0.0f;
}

bool SND_fn_bGetSoundEventDescription(s32, u32, s32*)
{
    return false;
}

void SND_fn_vStartObjectVolumetricSound(GAO_st_GameObject*, void*) {}

s32 SND_fn_lSetObjectVolumetricVolume(GAO_st_GameObject*, f32, f32, s32)
{
    return 0;
}

