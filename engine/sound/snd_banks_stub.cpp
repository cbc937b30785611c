// Least bodies until actions are built (see the header): nothing is made or
// read.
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
