#pragma once
// Bank files ("<name>.SB0") and the two step machines that move a bank
// between disk and memory, one state per step, under the sound lock.
//
// The file, all words little-endian u32: the 28-byte header {version 28 <<
// 16, E events, R resources, S sub-blocks, D data bytes, two words not
// read}, E event blocks of 100 bytes, R resource disk blocks of 128 bytes,
// the data area of D bytes (the blocks' offsets point into it), S sub-block
// entries {memory kind, size}, then the S sub-blocks in entry order. Memory
// kinds 0 and 1 stay while the bank is loaded, 2 only while its resources
// load; a kind above 3 cannot be allocated.
//
// The loader reads the file in one streamed pass: the header, one read of
// the blocks, data and directory, then one read of all sub-blocks through two
// 32 KB buffers whose bytes sound transfers place. The sizes the header
// claims are summed in 64 bits and must fit the file.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_banks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

constexpr u32 SND_C_ulBankVersion = 0x001C0000;
constexpr u32 SND_C_ulBankEventBlockSize = 100;
constexpr u32 SND_C_ulBankDiskBlockSize = 128;
constexpr u32 SND_C_ulBankMemBlockSize = 132;
constexpr u32 SND_C_ulBankBufferSize = 32768;
constexpr u32 SND_C_ulBankFileNameChars = 37;

// Byte offsets of the header's words.
enum : u32 {
    SND_C_ulBankHeaderVersionOffset = 0,
    SND_C_ulBankHeaderEventsOffset = 4,
    SND_C_ulBankHeaderResourcesOffset = 8,
    SND_C_ulBankHeaderSubBlocksOffset = 12,
    SND_C_ulBankHeaderDataSizeOffset = 16,
};

// The asynchronous stream calls the loader reads through: the engine's
// hooks, unless a test or fuzz driver put its own.
struct SND_st_BankStreamHooks {
    SND_tdhStream (*m_pfnCreate)(const char* szName, s32 lRate);
    void (*m_pfnStart)(SND_tdhStream hStream, u32 ulStart, u32 ulLength);
    SND_tdeStreamState (*m_pfnSynch)(SND_tdhStream hStream, u32 ulWanted, void* pDestination, u32* pulDelivered);
    void (*m_pfnDestroy)(SND_tdhStream hStream);
};
// Null puts the engine's hooks back.
void SND_fn_vSetBankStreamHooks(const SND_st_BankStreamHooks* pHooks);

// "<name>.SB0": at most 37 characters of the name, ".SB" and the platform
// character.
void SND_fn_vMakeBankFileName(const char* szBank, char* szBuffer, u32 ulSize);

// ---- the loader ----
struct SND_st_BankLoader;
// Idle, without buffers; null when out of memory.
SND_st_BankLoader* SND_fn_pCreateBankLoader();
// Resets the loader, allocates its two buffers (error 10 and the error state
// when it cannot) and takes the bank.
void SND_fn_vStartBankLoad(SND_st_BankLoader* pLoader, SND_st_Bank* pBank);
// 0 idle, 1 busy; 2 failed and 3 loaded each answered once, the loader then
// idle.
s32 SND_fn_lGetBankLoaderStatus(SND_st_BankLoader* pLoader);
// One state; nothing when idle.
void SND_fn_vBankLoaderStep(SND_st_BankLoader* pLoader);
// A loader that has not failed goes to its error state.
void SND_fn_vAbortBankLoad(SND_st_BankLoader* pLoader);
// Aborts, steps until idle and frees everything; 1.
s32 SND_fn_lDestroyBankLoader(SND_st_BankLoader* pLoader);
// The bank the loader works on (null when idle).
const SND_st_Bank* SND_fn_pGetBankLoaderBank(const SND_st_BankLoader* pLoader);
// Whether it still works, an answer that is ready left for the status.
bool SND_fn_bIsBankLoaderBusy(const SND_st_BankLoader* pLoader);
// 1 for an in-memory sample with word 48 set, else 2 when its word 124 is
// its word 120 or 1, else 0; 1 for an in-memory multitrack; -2 (reported)
// for a streamed resource or another type.
s32 SND_fn_lGetResourceMemoryKind(const _tdstBlockResourceDisk* pDisk);

// ---- the unloader ----
struct SND_st_BankUnloader;
SND_st_BankUnloader* SND_fn_pCreateBankUnloader();
void SND_fn_vStartBankUnload(SND_st_BankUnloader* pUnloader, SND_st_Bank* pBank);
// 0 idle, 1 busy, 2 done (answered once, then idle).
s32 SND_fn_lGetBankUnloaderStatus(SND_st_BankUnloader* pUnloader);
void SND_fn_vBankUnloaderStep(SND_st_BankUnloader* pUnloader);
void SND_fn_vDestroyBankUnloader(SND_st_BankUnloader* pUnloader);

// ---- sound transfers ----
struct SND_st_SoundTransfer;
// A copy of ulSize bytes for sub-block storage of a memory kind; null for a
// kind above 3 and (error 10) when out of memory.
SND_st_SoundTransfer* SND_fn_pStartSoundTransfer(const void* pSource, void* pDestination, u32 ulSize, u32 ulKind);
// 3 done, 2 busy, 0 invalid ("Invalid sound transfer handle."). The copy is
// made at the first poll; a valid transfer is freed once it answers 3.
s32 SND_fn_lPollSoundTransfer(SND_st_SoundTransfer* pTransfer);

// Sub-block storage of a memory kind (0 to 3); null for other kinds.
u8* SND_fn_pAllocSubBlock(u32 ulKind, u32 ulSize);
void SND_fn_vFreeSubBlock(u32 ulKind, u8* pStorage);
