/*
 * Answers as if sound were absent: fixed zero, false or null results, and a reset and removal that
 * change nothing.
 */
#include "engine/sound/snd_world_life.h"

s32 SND_fn_lStopAllVolumeLines(SND_st_SoundContext*)
{
    return 0;
}

bool SND_fn_bIsSoundContextRunning(const SND_st_SoundContext*)
{
    return false;
}

void SND_fn_vResetSoundContext(SND_st_SoundContext*) {}

void* SND_fn_pGetVolumetricSound(const SND_st_ObjectSoundComponent*)
{
    return nullptr;
}

void SND_fn_vRemoveObjectVolumetricSound(GAO_st_GameObject*, void*) {}
