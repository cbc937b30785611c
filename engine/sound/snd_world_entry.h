#pragma once
// The sound binding's record of the current main world: its key-table entry
// index and its key, written when a main world is read.
#include "trov/core/trov_types.h"

void SND_fn_vSetWorldEntry(s32 lIndex, u32 ulKey);
s32 SND_fn_lGetWorldEntryIndex();
u32 SND_fn_ulGetWorldEntryKey();
