// Least bodies until banks, actions and the effect plug-ins are built (see
// the header): nothing is made, read or registered.
#include "engine/sound/snd_banks.h"

SND_st_SoundBank* SND_fn_pstNewBankResource()
{
    return nullptr;
}

void SND_fn_vReleaseBankResource(SND_st_SoundBank*) {}

SND_st_BankList* SND_fn_pstNewBankList()
{
    return nullptr;
}

bool SND_fn_bReadBankList(const char*, SND_st_BankList*)
{
    return false;
}

void SND_fn_vFreeBankList(SND_st_BankList*) {}

void SND_fn_vReserveBankEntryPools() {}

void SND_fn_vFreeBankEntryPools() {}

void SND_fn_vStartLoadUpdateThread() {}

void SND_fn_vStopLoadUpdateThread() {}

u32 SND_fn_bWakeLoadUpdateThread()
{
    return 0;
}

void* SND_fn_pLoadBankGroup(s32, void*, u32, u32)
{
    return nullptr;
}

void* SND_fn_pLoadSoundBank(s32, void*, u32, u32)
{
    return nullptr;
}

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
