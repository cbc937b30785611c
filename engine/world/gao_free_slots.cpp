/*
 * Finds, takes and returns slots while keeping one rule: an upper bit is set exactly while the
 * word it names is nonzero, so a search can descend without meeting an empty word.
 */
#include "engine/world/gao_free_slots.h"

#include <cstring>

namespace {

// Index from the most significant bit of a nonzero word.
inline u32 FirstSet(u32 ulWord)
{
    return static_cast<u32>(__builtin_clz(ulWord));
}

inline u32 Bit(u32 i)
{
    return 0x80000000u >> (i & 31);
}

}  // namespace

void GAO_fn_vFillFreeSlots(GAO_st_FreeSlots* pSet, bool bFree)
{
    std::memset(pSet, bFree ? 0xFF : 0, sizeof(*pSet));
}

s32 GAO_fn_lLowestFreeSlot(const GAO_st_FreeSlots* pSet)
{
    if (pSet->m_ulTop == 0)
        return -1;
    // With 1100 as the lowest free slot: group 1, middle bit 2 gives word 34, bottom bit 12 gives
    // 34 * 32 + 12 = 1100.
    const u32 ulGroup = FirstSet(pSet->m_ulTop);
    const u32 ulWord = ulGroup * 32 + FirstSet(pSet->m_aulMiddle[ulGroup]);
    return static_cast<s32>(ulWord * 32 + FirstSet(pSet->m_aulBottom[ulWord]));
}

s32 GAO_fn_lTakeFreeSlot(GAO_st_FreeSlots* pSet)
{
    const s32 lSlot = GAO_fn_lLowestFreeSlot(pSet);
    if (lSlot >= 0)
        GAO_fn_bTakeSlot(pSet, static_cast<u32>(lSlot));
    return lSlot;
}

bool GAO_fn_bTakeSlot(GAO_st_FreeSlots* pSet, u32 ulSlot)
{
    if (!GAO_fn_bIsSlotFree(pSet, ulSlot))
        return false;
    const u32 ulWord = ulSlot >> 5;
    const u32 ulGroup = ulWord >> 5;
    // The && stops the climb at the first word that still holds a free slot.
    if ((pSet->m_aulBottom[ulWord] &= ~Bit(ulSlot)) == 0 && (pSet->m_aulMiddle[ulGroup] &= ~Bit(ulWord)) == 0)
        pSet->m_ulTop &= ~Bit(ulGroup);
    return true;
}

bool GAO_fn_bReturnFreeSlot(GAO_st_FreeSlots* pSet, u32 ulSlot)
{
    // The range test is needed because GAO_fn_bIsSlotFree also answers false beyond the end.
    if (ulSlot >= GAO_st_FreeSlots::kSlots || GAO_fn_bIsSlotFree(pSet, ulSlot))
        return false;
    const u32 ulWord = ulSlot >> 5;
    const u32 ulGroup = ulWord >> 5;
    pSet->m_aulBottom[ulWord] |= Bit(ulSlot);
    pSet->m_aulMiddle[ulGroup] |= Bit(ulWord);
    pSet->m_ulTop |= Bit(ulGroup);
    return true;
}
