#pragma once
// Sound banks, bank groups, the bank lists and the load and update thread
// that loads and unloads banks, with the resource types that come with them
// (bank groups, banks, actions and action lists), as the sound module meets
// them.
//
// Not built yet: the loaders of the action types refuse every entry.
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_bank_lists.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_load_update_thread.h"
#include "engine/sound/snd_sound_banks.h"
#include "trov/core/trov_types.h"

constexpr u16 SND_C_uwTypeEventAction = 20112;
constexpr u16 SND_C_uwTypeMixPresetAction = 13968;
constexpr u16 SND_C_uwTypeVolumetricAction = 23184;
constexpr u16 SND_C_uwTypeActionList = 20097;

// Loader callbacks; each answers the new object or null.
void* SND_fn_pLoadEventAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadMixPresetAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadVolumetricAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadActionList(s32 lIndex, void* pData, u32, u32);
