#pragma once
// Sound bank resources (resource type 20179): a bank key and the description
// of a volumetric sound. A bank made by its load callback asks for its bank
// to be loaded; banks made by holders (the context's default bank, an
// action's temporary bank) ask for nothing. The last release asks for the
// bank to go when the context is ready.
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_types.h"

constexpr LOA_TypeId SND_C_uwTypeSoundBank = 20179;
constexpr u32 SND_C_ulSoundBankSourceCount = 4;
// Format bits: the data holds the volume and pass-through byte (bit 0), the
// source kind (bit 1); the upper half is the layout level.
constexpr u32 SND_C_ulSoundBankHasVolume = 0x1;
constexpr u32 SND_C_ulSoundBankHasSourceKind = 0x2;
constexpr u32 SND_C_ulSoundBankNewFormat = 0x10003;
// Key flags bit: the data holds the bank key.
constexpr u8 SND_C_ucSoundBankKeyInData = 0x02;
// Source kinds: the first source id is one event; the ids form a list.
constexpr u8 SND_C_ucSoundBankSingleSource = 0;
constexpr u8 SND_C_ucSoundBankSourceList = 1;

struct alignas(16) SND_st_SoundBank {
    u16 m_uwRefCount;
    u8 m_ucCreated;       // a volumetric sound made from the bank exists
    u8 m_ucFromResource;  // read by the loader: forgotten there when freed
    u32 m_ulFormat;
    void* m_pBuffer;      // freed with the bank
    u8 m_aucSpare[3];
    u8 m_ucKeyFlags;
    f32 m_fRandomFx6;
    f32 m_fAngle;         // degrees
    u32 m_ulSourceCount;  // at most SND_C_ulSoundBankSourceCount
    u32 m_aulSourceIds[SND_C_ulSoundBankSourceCount];
    u32 m_ulRandomFxEventId;
    f32 m_aafZones[4][3];
    f32 m_fRandomFx5;
    f32 m_fRandomFx4;
    f32 m_fRandomFx3;
    f32 m_fRandomFx2;
    u32 m_ulRandomFx1;
    f32 m_fVolume;  // dB
    f32 m_fHeight;
    u32 m_ulBankKey;
    u8 m_ucPassThrough;
    u8 m_ucSourceKind;
    u8 m_ucVolumeLine;
};

// A bank with the values of a new one; null when memory runs out.
SND_st_SoundBank* SND_fn_pstNewBankResource();
// Reads the bank from the load buffer; the index is the entry being loaded,
// whose big-file key is the bank key when the data holds none. More than
// four source ids keep the first four (the others are passed over).
void SND_fn_vReadBankResource(SND_st_SoundBank* pstBank, s32 lIndex);
// Load callback of type 20179: null for an entry without data or data that
// runs short; a bank read asks for its bank, ready context or not.
void* SND_fn_pLoadSoundBank(s32 lIndex, void* pData, u32, u32);
// Counts one reference down; the last frees the bank.
void SND_fn_vReleaseBankResource(void* pBank);
// One more holder; false when its count is full, the holder then going
// without it.
bool SND_fn_bHoldBank(SND_st_SoundBank* pstBank);
