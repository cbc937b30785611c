// The world's per-object display table.
#include "engine/world/gao_display_table.h"

#include <cstring>

bool GAO_fn_lFindDisplayEntryIndex(const GAO_st_DisplayTable* pstTable, const GAO_st_Visual* pVisual, s32* plIndex)
{
    // Written before the null checks, so a caller that passes plIndex reads -1 after any failure.
    if (plIndex)
        *plIndex = -1;
    if (!pstTable || !pVisual)
        return false;
    const auto* pst = ENG_fn_pArrayData<GAO_st_DisplayEntry>(&pstTable->m_stEntries);
    for (u32 i = 0; i < pstTable->m_stEntries.m_ulCount; ++i)
        if (pst[i].m_pOwner == pVisual) {
            if (plIndex)
                *plIndex = static_cast<s32>(i);
            return true;
        }
    return false;
}

GAO_st_DisplayEntry* GAO_fn_pstGetDisplayEntry(const GAO_st_Visual* pVisual, GAO_st_DisplayTable* pstTable)
{
    s32 lIndex = -1;
    // Of the functions here only this lookup heeds m_bActive; finding and adding work on an
    // inactive table too.
    if (!pstTable || !pstTable->m_bActive || !GAO_fn_lFindDisplayEntryIndex(pstTable, pVisual, &lIndex))
        return nullptr;
    return &ENG_fn_pArrayData<GAO_st_DisplayEntry>(&pstTable->m_stEntries)[lIndex];
}

GAO_st_DisplayEntry* GAO_fn_pstAddDisplayEntry(GAO_st_DisplayTable* pstTable, const GAO_st_Visual* pVisual)
{
    if (!pstTable || !pVisual)
        return nullptr;
    s32 lIndex = -1;
    // An owner already listed gets its entry back with its values untouched, so adding twice
    // neither resets it nor makes a second one.
    if (GAO_fn_lFindDisplayEntryIndex(pstTable, pVisual, &lIndex))
        return &ENG_fn_pArrayData<GAO_st_DisplayEntry>(&pstTable->m_stEntries)[lIndex];
    auto* pst = static_cast<GAO_st_DisplayEntry*>(ENG_fn_pArrayPushRaw(&pstTable->m_stEntries, sizeof(GAO_st_DisplayEntry)));
    if (!pst)
        return nullptr;
    // The whole entry is cleared before the owner goes in, so the sign and the values start at
    // zero.
    std::memset(static_cast<void*>(pst), 0, sizeof *pst);
    pst->m_pOwner = pVisual;
    return pst;
}

void GAO_fn_vFreeDisplayTable(GAO_st_DisplayTable* pstTable)
{
    if (!pstTable)
        return;
    ENG_fn_vArrayFree(&pstTable->m_stEntries);
    // The table structure itself stays with the caller; with the flag down,
    // GAO_fn_pstGetDisplayEntry returns null.
    pstTable->m_bActive = 0;
}
