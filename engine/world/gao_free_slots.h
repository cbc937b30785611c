#pragma once
// Three-level set of free slots in which a set bit means free: a top word
// whose bit k marks group k of 1,024 slots as holding a free slot, a level of
// words whose bit j marks bottom word j as holding one, and one bit per slot.
// Slot i is the bit 0x80000000 >> (i mod 32) of its word, so the highest set
// bit names the lowest slot: taking the lowest free slot and returning one
// cost a few word operations whatever the fill.
#include "trov/core/trov_types.h"

struct GAO_st_FreeSlots {
    static constexpr u32 kSlots = 32768;
    u32 m_ulTop;
    u32 m_aulMiddle[kSlots / 1024];
    u32 m_aulBottom[kSlots / 32];
};

// Every slot free, or (bFree false) every slot in use.
void GAO_fn_vFillFreeSlots(GAO_st_FreeSlots* pSet, bool bFree = true);
// Takes the lowest free slot; -1 when none is free.
s32 GAO_fn_lTakeFreeSlot(GAO_st_FreeSlots* pSet);
// The lowest free slot without taking it; -1 when none is free.
s32 GAO_fn_lLowestFreeSlot(const GAO_st_FreeSlots* pSet);
// Marks a slot free; false when it was free already (nothing changes).
bool GAO_fn_bReturnFreeSlot(GAO_st_FreeSlots* pSet, u32 ulSlot);
// Marks a given free slot used; false when it was in use already.
bool GAO_fn_bTakeSlot(GAO_st_FreeSlots* pSet, u32 ulSlot);
inline bool GAO_fn_bIsSlotFree(const GAO_st_FreeSlots* pSet, u32 ulSlot)
{
    return ulSlot < GAO_st_FreeSlots::kSlots && (pSet->m_aulBottom[ulSlot >> 5] & (0x80000000u >> (ulSlot & 31))) != 0;
}
