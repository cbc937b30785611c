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

bool SND_fn_bRegisterEngineEffects(SND_st_SoundContext*)
{
    return false;
}
