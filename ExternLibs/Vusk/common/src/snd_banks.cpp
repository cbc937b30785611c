#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_banks.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"

#include <cstring>

namespace {

u8* g_pTable = nullptr;
u32 g_ulSetCount = 0;
u32 g_ulEntryCount = 0;
u32 g_ulBankSetMode = 1;

}  // namespace

void SND_fn_vClearBankSetTable()
{
    SND_fn_vFree(g_pTable);
    g_pTable = nullptr;
    g_ulSetCount = g_ulEntryCount = 0;
    g_ulBankSetMode = 1;
}

void SND_fn_vSetBankSetTable(const u8* pDesc)
{
    SND_fn_vClearBankSetTable();
    u32 ulSets = 0;
    const u8* pSets = pDesc ? SND_fn_pGetProjectTable(pDesc, SND_C_ulProjBankSetsOffset, &ulSets) : nullptr;
    if (!pSets)
        return;
    const u8* pData = pDesc + SND_C_ulProjectDescSize;
    u64 ullEntries = 0;
    for (u32 i = 0; i < ulSets; ++i)
        ullEntries += SND_fn_ulObjectWord(pSets + i * SND_C_ulBankSetRecordSize, SND_C_ulBankSetCountOffset);
    const u64 ullSize = u64(ulSets) * SND_C_ulBankSetRecordSize + ullEntries * SND_C_ulBankSetEntrySize;
    if (ullSize > 0x7FFFFFF0u)
        return;
    u8* pTable = static_cast<u8*>(SND_fn_pAlloc(u32(ullSize)));
    if (!pTable)
        return;
    u32 ulNext = ulSets * SND_C_ulBankSetRecordSize;
    for (u32 i = 0; i < ulSets; ++i) {
        u8* pSet = pTable + i * SND_C_ulBankSetRecordSize;
        std::memcpy(pSet, pSets + i * SND_C_ulBankSetRecordSize, SND_C_ulBankSetRecordSize);
        const u32 ulCount = SND_fn_ulObjectWord(pSet, SND_C_ulBankSetCountOffset);
        // The loaded description's entries lie inside its table data.
        const u8* pEntries = pData + SND_fn_ulObjectWord(pSet, SND_C_ulBankSetEntriesOffset);
        SND_fn_vSetObjectWord(pSet, SND_C_ulBankSetStateOffset, SND_C_ulBankSetUnloaded);
        SND_fn_vSetObjectWord(pSet, SND_C_ulBankSetEntriesOffset, ulNext);
        for (u32 e = 0; e < ulCount; ++e, ulNext += SND_C_ulBankSetEntrySize) {
            u8* pEntry = pTable + ulNext;
            std::memcpy(pEntry, pEntries + e * SND_C_ulBankSetEntrySize, SND_C_ulBankSetEntrySize);
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryLoadOffset, 0);
            SND_fn_vSetObjectWord(pEntry, SND_C_ulBankEntryUnloadOffset, 0);
        }
    }
    g_pTable = pTable;
    g_ulSetCount = ulSets;
    g_ulEntryCount = u32(ullEntries);
    g_ulBankSetMode = 2;
}

const u8* SND_fn_pGetBankSetTable(u32* pulCount)
{
    if (pulCount)
        *pulCount = g_ulSetCount;
    return g_pTable;
}

const u8* SND_fn_pGetBankSetEntries(const u8* pBankSet, u32* pulCount)
{
    const u32 ulCount = pBankSet ? SND_fn_ulObjectWord(pBankSet, SND_C_ulBankSetCountOffset) : 0;
    if (pulCount)
        *pulCount = ulCount;
    return ulCount ? g_pTable + SND_fn_ulObjectWord(pBankSet, SND_C_ulBankSetEntriesOffset) : nullptr;
}

u32 SND_fn_ulGetBankSetMode()
{
    return g_ulBankSetMode;
}

bool SND_fn_bStartBankMode()
{
    // The bank mode is not built: a BANK project cannot start.
    return false;
}
