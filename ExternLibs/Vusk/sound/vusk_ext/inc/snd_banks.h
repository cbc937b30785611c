#pragma once
// Banks and bank sets of the bank data loading mode. Every project copies its
// bank-set table (the 48-byte records at 240 of its description: name, state,
// entries, count; each entry 44 bytes: bank name, then the banks its set
// asked to load and to unload). A "BANK" project starts the bank machines;
// the banks are then loaded and unloaded through a request queue stepped one
// step at a time (snd_bank_files.h holds the loader and unloader).
//
// A bank entry keeps its two words at 36 and 40, but as bank ids (a bank's
// serial number, never reused; 0 none): a bank's address does not fit them.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"

#include "trov/core/trov_types.h"

struct _SND_tdstBlockEvent;
struct _tdstBlockResourceMem;
struct _tdstBlockResourceDisk;

// Byte offsets in a bank-set record and a bank entry.
enum : u32 {
    SND_C_ulBankSetNameSize = 33,
    SND_C_ulBankSetStateOffset = 36,
    SND_C_ulBankSetEntriesOffset = 40,  // offset into the copied table
    SND_C_ulBankSetCountOffset = 44,
    SND_C_ulBankEntryLoadOffset = 36,
    SND_C_ulBankEntryUnloadOffset = 40,
};

// Bank-set states.
enum : u32 {
    SND_C_ulBankSetLoading = 1,
    SND_C_ulBankSetLoaded = 2,
    SND_C_ulBankSetFailed = 3,
    SND_C_ulBankSetUnloading = 4,
    SND_C_ulBankSetUnloaded = 5,
};

// Bank states.
enum : u32 {
    SND_C_ulBankLoadQueued = 1,
    SND_C_ulBankLoading = 2,
    SND_C_ulBankLoaded = 3,
    SND_C_ulBankLoadFailed = 4,
    SND_C_ulBankUnloadQueued = 5,
    SND_C_ulBankUnloading = 6,
    SND_C_ulBankUnloadingThenLoad = 7,
    SND_C_ulBankNotLoaded = 8,
};

constexpr u32 SND_C_ulBankNameSize = 33;  // 32 characters and the 0
constexpr u32 SND_C_ulBankHeaderSize = 28;
constexpr u32 SND_C_ulBankSubBlockEntrySize = 8;  // {memory kind, size}

// One bank, made on the first use of its name.
struct SND_st_Bank {
    u32 m_ulLoaded;       // the loader finished it; cleared when the unloader starts
    s32 m_lPendingDelta;  // bank-set requests not yet applied
    s32 m_lReferences;    // bank sets that hold it
    char m_szName[SND_C_ulBankNameSize];
    u32 m_ulId;  // serial number, the bank-set entries' word
    u32 m_ulState;
    u32 m_ulKeepCopy;
    u32 m_ulHasHeader;  // 1 while m_aucHeader holds the file's header; both are kept, nothing reads them
    u8 m_aucHeader[SND_C_ulBankHeaderSize];
    // The event blocks (kept from one load to the next of the bank).
    _SND_tdstBlockEvent* m_pEvents;
    u32 m_ulEventCount;
    _tdstBlockResourceMem* m_pResources;
    u32 m_ulResourceCount;
    u8* m_pDirectory;  // the sub-block entries
    // The sub-blocks' storage, one address per entry (the directory's
    // 32-bit size word cannot hold it).
    u8** m_ppSubBlocks;
    u32 m_ulSubBlockCount;
    u8* m_pData;
    u32 m_ulDataSize;
    // With the keep-copy flag: the copies of the events, disk blocks,
    // directory and data area as read.
    _SND_tdstBlockEvent* m_pEventCopies;
    _tdstBlockResourceDisk* m_pDiskCopies;
    u8* m_pDirectoryCopy;
    u8* m_pDataCopy;
};

// ---- the bank-set table of every project ----
// Copies the bank-set table of a loaded project description (the old copy
// freed first); every set unloaded, no bank asked for.
void SND_fn_vSetBankSetTable(const u8* pDesc);
void SND_fn_vClearBankSetTable();
// The copied records; null when there is none.
const u8* SND_fn_pGetBankSetTable(u32* pulCount);
// The entries of a copied record.
const u8* SND_fn_pGetBankSetEntries(const u8* pBankSet, u32* pulCount);
// 2 when the table has sets, else 1.
u32 SND_fn_ulGetBankSetMode();

// ---- the bank mode (each operation takes the sound lock) ----
// Empties the banks and their queue and makes the loader and unloader;
// error 10 and false when either cannot be made.
bool SND_fn_bStartBankMode();
bool SND_fn_bIsBankModeInitialised();
// Unloads every bank synchronously and frees the banks, the queues and the
// machines; false (reported) when the mode was not started.
bool SND_fn_bStopBankMode();
// After a language change: every loaded bank (or bank set) loaded again.
void SND_fn_vReloadBanks();

// The bank of a name (case ignored); with bCreate one is made when absent.
SND_st_Bank* SND_fn_pFindBank(const char* szName, bool bCreate);
SND_st_Bank* SND_fn_pFindBankById(u32 ulId);
SND_st_Bank* SND_fn_pRequestBankLoad(const char* szName, u32 ulKeepCopy);
SND_st_Bank* SND_fn_pRequestBankUnload(const char* szName);
// 0 invalid, 1 failed, 2 in progress, 3 loaded.
s32 SND_fn_lGetBankLoadStatus(const SND_st_Bank* pBank);
// 0 invalid, 1 in progress, 2 unloaded.
s32 SND_fn_lGetBankUnloadStatus(const SND_st_Bank* pBank);
// One step of the first queued request.
void SND_fn_vProcessBankRequests();
// Request, then step until the status is no longer "in progress".
bool SND_fn_bLoadBank(const char* szName, u32 ulKeepCopy);
bool SND_fn_bUnloadBank(const char* szName);
// The memory block of a loaded bank's resource of an editor id.
_tdstBlockResourceMem* SND_fn_pstGetBankResource(u32 ulEditorId);
// Bank events have no object-table entries: the null handle, found or not.
SNDObjectHandle SND_fn_hGetBankEventHandle(u32 ulEditorId);
// The loaded bank event of an editor id (the search the handle lookup makes).
const _SND_tdstBlockEvent* SND_fn_pstFindBankEvent(u32 ulEditorId);

// ---- bank sets ----
// The copied set of a name (case ignored); null when absent.
u8* SND_fn_pFindBankSet(const char* szName);
u32 SND_fn_ulGetBankSetState(const u8* pBankSet);
// lDeferred 0 also processes the set requests at once; 1 leaves them queued.
u8* SND_fn_pRequestBankSetLoad(const char* szName, s32 lDeferred);
u8* SND_fn_pRequestBankSetUnload(const char* szName, s32 lDeferred);
void SND_fn_vProcessBankSetRequests();
// state 1: 2, 2: 3, 3: 1, else 0 (reported).
s32 SND_fn_lGetBankSetLoadStatus(const u8* pBankSet);
// state 4: 1, 5: 2, else 0 (reported).
s32 SND_fn_lGetBankSetUnloadStatus(const u8* pBankSet);
// One step of the bank requests, then each active set's check.
void SND_fn_vUpdateBankSets();
bool SND_fn_bLoadBankSet(const char* szName);
bool SND_fn_bUnloadBankSet(const char* szName);
