/*
 * Builds sound bank objects from big-file entries and frees them by reference count. The load
 * callback opens the entry, takes a zeroed bank with default values, fills it from the load buffer
 * and then requests the bank by its key. A new bank counts no holders, so a user takes a hold
 * before it releases. The last release asks for the unload, then frees the extra buffer and the
 * bank itself.
 */
#include "engine/sound/snd_sound_banks.h"

#include <cstring>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_context.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr u32 kOldLayoutGap = 16;

void ForgetSources(SND_st_SoundBank* pstBank)
{
    for (u32& rulId : pstBank->m_aulSourceIds)
        rulId = 0xFFFFFFFF;
    pstBank->m_ulRandomFxEventId = 0xFFFFFFFF;
}

// Passes over ulCount records of ulSize bytes (checked in 64 bits).
void SkipRecords(LOA_st_LoadBuffer* pBuffer, u32 ulCount, u32 ulSize)
{
    // 0x40000000 records of 4 bytes make 0x100000000, which would wrap to 0 in 32 bits and skip
    // nothing; the largest 32-bit skip is passed instead.
    const u64 ullBytes = u64(ulCount) * ulSize;
    LOA_fn_vSkip(pBuffer, ullBytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(ullBytes));
}

}  // namespace

SND_st_SoundBank* SND_fn_pstNewBankResource()
{
    auto* pstBank = static_cast<SND_st_SoundBank*>(ENG_fn_pAlignedAlloc16(sizeof(SND_st_SoundBank)));
    if (!pstBank)
        return nullptr;
    std::memset(pstBank, 0, sizeof *pstBank);
    pstBank->m_ulFormat = SND_C_ulSoundBankNewFormat;
    pstBank->m_fRandomFx6 = 0.01f;
    pstBank->m_fAngle = 45.0f;
    ForgetSources(pstBank);
    pstBank->m_fRandomFx5 = 0.1f;
    pstBank->m_fRandomFx3 = 0.01f;
    pstBank->m_ulBankKey = SND_C_ulNoBankKey;
    pstBank->m_ucSourceKind = SND_C_ucSoundBankSourceList;
    return pstBank;
}

void SND_fn_vReadBankResource(SND_st_SoundBank* pstBank, s32 lIndex)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    pstBank->m_ulFormat = LOA_fn_ulReadInt(pBuffer);
    for (u8& rucSpare : pstBank->m_aucSpare)
        rucSpare = LOA_fn_ucReadByte(pBuffer);
    pstBank->m_ucKeyFlags = LOA_fn_ucReadByte(pBuffer);
    pstBank->m_ulBankKey =
        (pstBank->m_ucKeyFlags & SND_C_ucSoundBankKeyInData) ? LOA_fn_ulReadInt(pBuffer) : BIG_fn_ulIndexToKey(lIndex);
    pstBank->m_fRandomFx6 = LOA_fn_fReadFloat(pBuffer);
    pstBank->m_fAngle = LOA_fn_fReadFloat(pBuffer);
    const u32 ulSources = LOA_fn_ulReadInt(pBuffer);
    const u32 ulKept = ulSources < SND_C_ulSoundBankSourceCount ? ulSources : SND_C_ulSoundBankSourceCount;
    pstBank->m_ulSourceCount = ulKept;
    pstBank->m_fRandomFx5 = LOA_fn_fReadFloat(pBuffer);
    pstBank->m_fRandomFx4 = LOA_fn_fReadFloat(pBuffer);
    // An upper half of 0 marks the old layout, where 16 further bytes follow each source id and
    // m_ulRandomFxEventId.
    const bool bOldLayout = (pstBank->m_ulFormat >> 16) == 0;
    const u32 ulGap = bOldLayout ? kOldLayoutGap : 0;
    for (u32 i = 0; i < ulKept; ++i) {
        pstBank->m_aulSourceIds[i] = LOA_fn_ulReadInt(pBuffer);
        LOA_fn_vSkip(pBuffer, ulGap);
    }
    // Ids past the fourth must still be consumed, or the fields behind them would be read from the
    // wrong place: 6 ids in the old layout skip 2 * 20 = 40 bytes.
    SkipRecords(pBuffer, ulSources - ulKept, 4 + ulGap);
    pstBank->m_ulRandomFxEventId = LOA_fn_ulReadInt(pBuffer);
    LOA_fn_vSkip(pBuffer, ulGap);
    // Done after the last gap is passed; the low half is kept, so 0x3 becomes 0x10003.
    if (bOldLayout)
        pstBank->m_ulFormat = (pstBank->m_ulFormat & 0xFFFF) | 0x10000;
    pstBank->m_ucVolumeLine = LOA_fn_ucReadByte(pBuffer);
    pstBank->m_ucSourceKind = LOA_fn_ucReadByte(pBuffer);
    // The byte is in the data either way, so it is read first and replaced only when the format
    // bit is missing.
    if (!(pstBank->m_ulFormat & SND_C_ulSoundBankHasSourceKind))
        pstBank->m_ucSourceKind = SND_C_ucSoundBankSourceList;
    pstBank->m_fRandomFx3 = LOA_fn_fReadFloat(pBuffer);
    pstBank->m_fRandomFx2 = LOA_fn_fReadFloat(pBuffer);
    pstBank->m_ulRandomFx1 = LOA_fn_ulReadInt(pBuffer);
    if (pstBank->m_ulFormat & SND_C_ulSoundBankHasVolume) {
        pstBank->m_fVolume = LOA_fn_fReadFloat(pBuffer);
        pstBank->m_ucPassThrough = LOA_fn_ucReadByte(pBuffer);
    }
    pstBank->m_ucFromResource = 1;
}

void* SND_fn_pLoadSoundBank(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    SND_st_SoundBank* pstBank = SND_fn_pstNewBankResource();
    if (!pstBank) {
        LOA_fn_vReportRefusedEntry(lIndex, SND_C_uwTypeSoundBank, "no sound bank can be made");
        return nullptr;
    }
    SND_fn_vReadBankResource(pstBank, lIndex);
    // Checked before the key is used, as a short entry leaves fields unreliable. The bank is freed
    // directly because its count is still 0, at which SND_fn_vReleaseBankResource returns without
    // freeing.
    if (LOA_fn_bIsOverrun(BIG_fn_pGetLoadBuffer())) {
        LOA_fn_vReportDamagedEntry(lIndex, SND_C_uwTypeSoundBank);
        ENG_fn_vAlignedFree16(pstBank);
        return nullptr;
    }
    SND_fn_bRequestBankLoad(pstBank->m_ulBankKey);
    return pstBank;
}

bool SND_fn_bHoldBank(SND_st_SoundBank* pstBank)
{
    static ENG_st_HolderKind s_stKind("SND: sound bank");
    return pstBank && ENG_fn_bTakeHolder(&pstBank->m_uwRefCount, &s_stKind);
}

void SND_fn_vReleaseBankResource(void* pBank)
{
    auto* pstBank = static_cast<SND_st_SoundBank*>(pBank);
    // Decrementing a count of 0 would wrap it to 65535, so such a bank is left alone.
    if (!pstBank || pstBank->m_uwRefCount == 0)
        return;
    if (--pstBank->m_uwRefCount != 0)
        return;
    if (g_pstSoundContext && g_pstSoundContext->m_ucReady)
        SND_fn_bRequestBankUnload(pstBank->m_ulBankKey);
    if (pstBank->m_pBuffer)
        Trov::Free(pstBank->m_pBuffer);
    pstBank->m_pBuffer = nullptr;
    ForgetSources(pstBank);
    // Comes before the free, while the pointer is still valid for the loader to look up.
    if (pstBank->m_ucFromResource)
        BIG_fn_bForgetObject(pstBank);
    ENG_fn_vAlignedFree16(pstBank);
}
