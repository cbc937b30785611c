#pragma once
// Sound banks, bank groups, the bank lists and the load and update thread
// that loads and unloads banks, with the resource types that come with them
// (bank groups, banks, actions and action lists) and the engine's effect
// plug-ins, as the sound module meets them.
//
// Not built yet: no bank is made or read, the thread does not run and has no
// work, the loaders of these types refuse every entry and the effects are not
// registered.
#include "trov/core/trov_types.h"

struct SND_st_SoundBank;
struct SND_st_BankList;
struct SND_st_SoundContext;

constexpr u16 SND_C_uwTypeBankGroup = 19915;
constexpr u16 SND_C_uwTypeSoundBank = 20179;
constexpr u16 SND_C_uwTypeEventAction = 20112;
constexpr u16 SND_C_uwTypeMixPresetAction = 13968;
constexpr u16 SND_C_uwTypeVolumetricAction = 23184;
constexpr u16 SND_C_uwTypeActionList = 20097;

// The default bank of the context (null: none made) and its release.
SND_st_SoundBank* SND_fn_pstNewBankResource();
void SND_fn_vReleaseBankResource(SND_st_SoundBank* pBank);
// An empty bank list (null: none made), its reading from a file and its freeing.
SND_st_BankList* SND_fn_pstNewBankList();
bool SND_fn_bReadBankList(const char* szPath, SND_st_BankList* pList);
void SND_fn_vFreeBankList(SND_st_BankList* pList);

// The pools of bank group entries and event references.
void SND_fn_vReserveBankEntryPools();
void SND_fn_vFreeBankEntryPools();

// The load and update thread: started with the context, told to quit and
// waited for when it goes.
void SND_fn_vStartLoadUpdateThread();
void SND_fn_vStopLoadUpdateThread();
// The loader's pending-work callback: the number of bank jobs the thread
// still has (it is woken when there are).
u32 SND_fn_bWakeLoadUpdateThread();

// Loader callbacks; each answers the new object or null.
void* SND_fn_pLoadBankGroup(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadSoundBank(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadEventAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadMixPresetAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadVolumetricAction(s32 lIndex, void* pData, u32, u32);
void* SND_fn_pLoadActionList(s32 lIndex, void* pData, u32, u32);

// The engine's effect plug-ins (equaliser and low-pass): true once registered
// with the sound engine for a started context.
bool SND_fn_bRegisterEngineEffects(SND_st_SoundContext* pContext);
