/*
 * Keeps the index and key of the last world set; until then they read -1 and BIG_C_ulNoKey.
 */
#include "engine/sound/snd_world_entry.h"

#include "engine/foundation/loa_load_buffer.h"

namespace {
s32 s_lWorldIndex = -1;
u32 s_ulWorldKey = BIG_C_ulNoKey;
}  // namespace

void SND_fn_vSetWorldEntry(s32 lIndex, u32 ulKey)
{
    s_lWorldIndex = lIndex;
    s_ulWorldKey = ulKey;
}

s32 SND_fn_lGetWorldEntryIndex()
{
    return s_lWorldIndex;
}

u32 SND_fn_ulGetWorldEntryKey()
{
    return s_ulWorldKey;
}
