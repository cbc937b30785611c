#pragma once
// Sound banks, bank groups, the bank lists and the load and update thread
// that loads and unloads banks, with the resource types that come with them
// (bank groups, banks, actions and action lists), as the sound module meets
// them.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_bank_lists.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_load_update_thread.h"
#include "engine/sound/snd_sound_banks.h"
#include "trov/core/trov_types.h"

struct SND_st_SoundAction;
struct SND_st_SoundActionList;

constexpr u16 SND_C_uwTypeEventAction = 20112;
constexpr u16 SND_C_uwTypeMixPresetAction = 13968;
constexpr u16 SND_C_uwTypeVolumetricAction = 23184;
constexpr u16 SND_C_uwTypeActionList = 20097;

// A reference a sound record keeps, loaded with one reference added when its
// key's type is one of the wanted ones; a key of another type is refused
// rather than put in the field's place. The field is null unless loaded; -1
// names nothing and succeeds.
template <LOA_TypeId... auwWanted, class T>
bool SND_fn_bLoadKeptReference(BIG_Key ulKey, T** ppField)
{
    *ppField = nullptr;
    if (ulKey == BIG_C_ulNoKey)
        return true;
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey);
    if (((uwType != auwWanted) && ...))
        return false;
    return LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(ppField), 1);
}
// A reference to an action of any of the three types.
template <class T>
bool SND_fn_bLoadActionReference(BIG_Key ulKey, T** ppField)
{
    return SND_fn_bLoadKeptReference<SND_C_uwTypeEventAction, SND_C_uwTypeMixPresetAction,
                                     SND_C_uwTypeVolumetricAction>(ulKey, ppField);
}

// Loader callbacks of the actions (snd_sound_actions.h); each answers the
// new record, or null for an entry that does not open or runs short.
void* SND_fn_pLoadEventAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadMixPresetAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadVolumetricAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadActionList(s32 lIndex, void* pData, u32, u32);
// Count one reference of an action (of any of the three types) or action
// list down; the last frees it. Null does nothing.
void SND_fn_vReleaseSoundAction(SND_st_SoundAction* pAction);
void SND_fn_vReleaseSoundActionList(SND_st_SoundActionList* pList);
// A world reset of the single action: its run count back to 0.
void SND_fn_vResetSoundActionRunCount(SND_st_SoundAction* pAction);
