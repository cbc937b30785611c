#include "engine/sound/snd_frame_work.h"

// Least bodies until the sound binding exists: it is not active, there is no
// sound context and so no sound to update.

SND_st_SoundContext* SND_fn_pstGetSoundContext()
{
    return nullptr;
}

bool SND_fn_bIsBindingActive()
{
    return false;
}

void SND_fn_vUpdateSoundGaoInfoTask() {}

void SND_fn_vSoundTask() {}
