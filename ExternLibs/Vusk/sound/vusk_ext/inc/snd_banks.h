#pragma once
// Banks and bank sets. Every project copies its bank-set table (the 48-byte
// records at 240 of its description: name, state, entries, count; each entry
// 44 bytes: bank name, then the banks its set asked to load and to unload).
// The bank data loading mode itself is not built yet: its start answers 0, so
// a BANK project is refused.
#include "trov/core/trov_types.h"

// Byte offsets in a bank-set record and a bank entry.
enum : u32 {
    SND_C_ulBankSetNameSize = 33,
    SND_C_ulBankSetStateOffset = 36,
    SND_C_ulBankSetEntriesOffset = 40,  // offset into the copied table
    SND_C_ulBankSetCountOffset = 44,
    SND_C_ulBankEntryLoadOffset = 36,
    SND_C_ulBankEntryUnloadOffset = 40,
};
constexpr u32 SND_C_ulBankSetUnloaded = 5;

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

bool SND_fn_bStartBankMode();
