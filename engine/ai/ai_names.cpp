/*
 * Reads name tables from a load buffer and answers look-ups both ways: from a name to its entry,
 * and from a value in a row to its name. A row keeps its entries in the order read, beside an
 * array of hashes sorted ascending that points back into them; reading fills both together, one
 * name at a time. The name look-up bisects that index and then compares the text, while the value
 * look-up scans the entries. The table owns its memory, and a read that fails half-way releases it
 * through AI_fn_vFreeNameTable.
 */
#include "engine/ai/ai_names.h"

#include <cstring>

#include "engine/foundation/eng_crc.h"
#include "engine/foundation/loa_load_buffer.h"
#include "trov/core/trov_memory.h"

namespace {

u32 HashOf(const char* szName)
{
    return ENG_fn_ulCrc32(szName, u32(std::strlen(szName)));
}

// Position of the hash in the row's index: true when present.
bool FindHash(const AI_st_NameRow& stRow, u32 ulHash, u32* pulAt)
{
    // Bisects for the first hash not below the wanted one, so a miss still yields the place where
    // it belongs. With hashes 10, 20, 30, looking for 25 moves ulLow to 2 and stops there: not
    // present, insert at 2. An empty index gives 0 and false.
    const auto* pstIndex = ENG_fn_pArrayData<AI_st_NameHash>(&stRow.m_stIndex);
    u32 ulLow = 0;
    u32 ulHigh = stRow.m_stIndex.m_ulCount;
    while (ulLow < ulHigh) {
        const u32 ulMid = (ulLow + ulHigh) / 2;
        if (pstIndex[ulMid].m_ulHash < ulHash)
            ulLow = ulMid + 1;
        else
            ulHigh = ulMid;
    }
    *pulAt = ulLow;
    return ulLow < stRow.m_stIndex.m_ulCount && pstIndex[ulLow].m_ulHash == ulHash;
}

bool IndexName(AI_st_NameRow* pRow, u32 ulEntry)
{
    const u32 ulHash = HashOf(pRow->m_pstEntries[ulEntry].m_szName);
    u32 ulAt;
    if (FindHash(*pRow, ulHash, &ulAt))
        return true;  // the first name of a hash keeps it
    if (!ENG_fn_pArrayPushRaw(&pRow->m_stIndex, sizeof(AI_st_NameHash)))
        return false;
    auto* pstIndex = ENG_fn_pArrayData<AI_st_NameHash>(&pRow->m_stIndex);
    // The push has already raised the count, so the entries to shift number one less than the
    // count, minus those before ulAt.
    std::memmove(pstIndex + ulAt + 1, pstIndex + ulAt, (pRow->m_stIndex.m_ulCount - 1 - ulAt) * sizeof(AI_st_NameHash));
    pstIndex[ulAt] = {ulHash, ulEntry};
    return true;
}

void FreeRow(AI_st_NameRow* pRow)
{
    // m_ulCount covers just the entries whose name was stored, so a row abandoned in mid-read is
    // released correctly too.
    for (u32 i = 0; i < pRow->m_ulCount; ++i)
        ENG_fn_vAlignedFree16(pRow->m_pstEntries[i].m_szName);
    ENG_fn_vAlignedFree16(pRow->m_pstEntries);
    ENG_fn_vArrayFree(&pRow->m_stIndex);
    *pRow = {};
}

}  // namespace

AI_st_NameTable* AI_fn_pReadNameTable(LOA_st_LoadBuffer* pBuffer)
{
    if (LOA_fn_ulRemaining(pBuffer) < 4)
        return nullptr;
    const u32 ulRows = LOA_fn_ulReadInt(pBuffer);
    // Each row takes at least its two words.
    if (ulRows > LOA_fn_ulRemaining(pBuffer) / 8)
        return nullptr;
    auto* pTable = static_cast<AI_st_NameTable*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_NameTable)));
    if (!pTable)
        return nullptr;
    pTable->m_ulRowCount = 0;
    pTable->m_pstRows = nullptr;
    if (ulRows) {
        pTable->m_pstRows = static_cast<AI_st_NameRow*>(ENG_fn_pAlignedAlloc16(ulRows * u32(sizeof(AI_st_NameRow))));
        if (!pTable->m_pstRows) {
            ENG_fn_vAlignedFree16(pTable);
            return nullptr;
        }
        // Zeroed rows let FreeRow run on a row that was refused before anything was put in it.
        std::memset(static_cast<void*>(pTable->m_pstRows), 0, ulRows * sizeof(AI_st_NameRow));
    }
    for (u32 r = 0; r < ulRows; ++r) {
        AI_st_NameRow& stRow = pTable->m_pstRows[r];
        // Counted before it is read, so that a failure inside this row frees what the row already
        // holds along with the earlier ones.
        pTable->m_ulRowCount = r + 1;
        bool bGood = LOA_fn_ulRemaining(pBuffer) >= 8;
        u32 ulEntries = 0;
        if (bGood) {
            stRow.m_ulRowWord = LOA_fn_ulReadInt(pBuffer);
            ulEntries = LOA_fn_ulReadInt(pBuffer);
            // Each entry takes at least its terminator and its value.
            bGood = ulEntries <= LOA_fn_ulRemaining(pBuffer) / 5;
        }
        if (bGood && ulEntries) {
            stRow.m_pstEntries =
                static_cast<AI_st_NameEntry*>(ENG_fn_pAlignedAlloc16(ulEntries * u32(sizeof(AI_st_NameEntry))));
            bGood = stRow.m_pstEntries != nullptr;
        }
        for (u32 e = 0; bGood && e < ulEntries; ++e) {
            const char* szName = LOA_fn_szReadString(pBuffer);
            // Checked before the name is duplicated: the value's four bytes must still follow the
            // terminator.
            if (LOA_fn_bIsOverrun(pBuffer) || LOA_fn_ulRemaining(pBuffer) < 4) {
                bGood = false;
                break;
            }
            char* szCopy = ENG_fn_szDuplicate(szName);
            if (!szCopy) {
                bGood = false;
                break;
            }
            stRow.m_pstEntries[e] = {szCopy, LOA_fn_ulReadInt(pBuffer)};
            // Raised before indexing, so the name is released with the row if the index cannot
            // grow.
            stRow.m_ulCount = e + 1;
            bGood = IndexName(&stRow, e);
        }
        if (!bGood) {
            AI_fn_vFreeNameTable(pTable);
            return nullptr;
        }
    }
    return pTable;
}

void AI_fn_vFreeNameTable(AI_st_NameTable* pTable)
{
    if (!pTable)
        return;
    for (u32 r = 0; r < pTable->m_ulRowCount; ++r)
        FreeRow(&pTable->m_pstRows[r]);
    ENG_fn_vAlignedFree16(pTable->m_pstRows);
    ENG_fn_vAlignedFree16(pTable);
}

const AI_st_NameEntry* AI_fn_pFindName(const AI_st_NameTable* pTable, const char* szName, u32* pulCount,
                                       u32* pulRow)
{
    if (!pTable || !szName)
        return nullptr;
    const u32 ulHash = HashOf(szName);
    for (u32 r = 0; r < pTable->m_ulRowCount; ++r) {
        const AI_st_NameRow& stRow = pTable->m_pstRows[r];
        u32 ulAt;
        if (!FindHash(stRow, ulHash, &ulAt))
            continue;
        const AI_st_NameEntry& stEntry =
            stRow.m_pstEntries[ENG_fn_pArrayData<AI_st_NameHash>(&stRow.m_stIndex)[ulAt].m_ulEntry];
        // Equal hashes do not prove equal names; a different text in this row sends the search on
        // to the next one.
        if (std::strcmp(stEntry.m_szName, szName) != 0)
            continue;
        if (pulRow)
            *pulRow = r;
        if (pulCount)
            ++*pulCount;
        return &stEntry;
    }
    return nullptr;
}

const char* AI_fn_szNameOfValue(u32 ulRow, u32 ulValue, const AI_st_NameTable* pTable)
{
    if (!pTable || ulRow > AI_C_ulLastNamedRow || ulRow >= pTable->m_ulRowCount)
        return "";
    const AI_st_NameRow& stRow = pTable->m_pstRows[ulRow];
    // Runs from the back so that the last entry wins when several share a value. The unsigned
    // counter is tested before it is lowered, which makes an empty row end at once.
    for (u32 i = stRow.m_ulCount; i-- > 0;)
        if (stRow.m_pstEntries[i].m_ulValue == ulValue)
            return stRow.m_pstEntries[i].m_szName;
    return "";
}
