#pragma once
// The array handle table and the handle check. AI code never sees an array's
// address: it holds a 32-bit handle that every use tests against this table,
// so a stale or forged handle gives no array instead of a wild pointer. The
// engine functions repeat the test inline on every use, which is why it lives
// here, free of calls and locks, beside the one mask every handle is made with.
#include "trov/core/trov_types.h"

#include <cstdint>

struct AI_st_Array;

// A handle: (slot index * 0x10001) XOR the mask; -1 when no array was made.
using AI_st_ArrayHandle = s32;
constexpr AI_st_ArrayHandle AI_C_hNoArray = -1;
// Only makes handles look unlike small integers. Its halves differ once
// inverted, so -1 never passes the check.
constexpr u32 AI_C_ulArrayHandleMask = 0x5A3C96E1u;
constexpr s32 AI_C_lArraySlots = 4000;

struct AI_st_ArrayTable {
    // A live slot holds the header address (even); a free one holds
    // (next free slot * 2 + 1), the last free one -1.
    uintptr_t m_aulSlots[AI_C_lArraySlots];
    s32 m_lFreeHead;   // -1: the free list is empty
    s32 m_lHighWater;  // slots at or above it hold nothing
};

// Made at AI start-up; null before and after.
extern AI_st_ArrayTable* AI_g_pstArrayTable;

inline AI_st_ArrayHandle AI_fn_hMakeArrayHandle(s32 lSlot)
{
    return AI_st_ArrayHandle((u32(lSlot) * 0x10001u) ^ AI_C_ulArrayHandleMask);
}

// The slot a handle designates, or -1 when its halves disagree or it lies at
// or above the high-water mark (the slot may still be free).
inline s32 AI_fn_lArrayHandleSlot(const AI_st_ArrayTable* pTable, AI_st_ArrayHandle hArray)
{
    if (!pTable)
        return -1;
    const u32 ulPlain = u32(hArray) ^ AI_C_ulArrayHandleMask;
    const s32 lLow = s32(ulPlain & 0xFFFFu);
    const s32 lHigh = s32(ulPlain) >> 16;
    if (lLow != lHigh || lLow >= pTable->m_lHighWater)
        return -1;
    return lLow;
}

// The header of a live array, null for an invalid handle.
inline AI_st_Array* AI_fn_pArrayOfHandle(const AI_st_ArrayTable* pTable, AI_st_ArrayHandle hArray)
{
    const s32 lSlot = AI_fn_lArrayHandleSlot(pTable, hArray);
    if (lSlot < 0)
        return nullptr;
    const uintptr_t ulSlot = pTable->m_aulSlots[lSlot];
    if (ulSlot == 0 || (ulSlot & 1u))
        return nullptr;
    return reinterpret_cast<AI_st_Array*>(ulSlot);
}
