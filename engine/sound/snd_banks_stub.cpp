// Least bodies until actions and the effect plug-ins are built (see the
// header): nothing is made, read or registered.
#include "engine/sound/snd_banks.h"

void* SND_fn_pLoadEventAction(s32, void*, u32, u32)
{
    return nullptr;
}

void* SND_fn_pLoadMixPresetAction(s32, void*, u32, u32)
{
    return nullptr;
}

void* SND_fn_pLoadVolumetricAction(s32, void*, u32, u32)
{
    return nullptr;
}

void* SND_fn_pLoadActionList(s32, void*, u32, u32)
{
    return nullptr;
}

// No action loads yet, so no component holds one to release or reset.
void SND_fn_vReleaseSoundAction(SND_st_SoundAction*) {}

void SND_fn_vReleaseSoundActionList(SND_st_SoundActionList*) {}

void SND_fn_vResetSoundActionRunCount(SND_st_SoundAction*) {}

bool SND_fn_bRegisterEngineEffects(SND_st_SoundContext*)
{
    return false;
}
