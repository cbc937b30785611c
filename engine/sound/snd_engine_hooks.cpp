/*
 * With no sound engine, starting fails, the device is 0 and the rest does nothing.
 */
#include "engine/sound/snd_engine_hooks.h"

bool SND_fn_bStartSound()
{
    return false;
}

intptr_t SND_fn_lGetRendererCaps()
{
    return 0;
}

void SND_fn_vInitSoundBinding() {}

void SND_fn_vResetSoundBinding() {}

void SND_fn_vCloseSoundBinding() {}
