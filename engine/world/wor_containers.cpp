/*
 * Grows, fills and releases the world's containers, working on plain structs that the caller owns.
 * Appends to slot tables all go through one helper that makes room first, while a free only marks
 * its slot, so the index of every other slot stays valid. Index arrays and 44-byte record arrays
 * double their room instead, and records close up on removal. A failed growth leaves the old
 * buffer and counts as they were. The entry lists are only torn down here, from the innermost
 * buffers outward.
 */
#include "engine/world/wor_containers.h"

#include <cstdlib>
#include <cstring>

#include "trov/core/trov_memory.h"

namespace {

// Makes room for one more slot: 256 slots first, then capacity times the
// growth factor, truncated toward zero.
bool GrowForAppend(WOR_st_SlotTable* pTable, u32 ulSlotSize)
{
    if (pTable->m_ulCount < pTable->m_ulCapacity)
        return true;
    u32 ulNew = WOR_C_ulFirstSlots;
    if (pTable->m_ulCapacity != 0) {
        // A factor of 1.0 or less could never make room, so 2.0 stands in for it: 256 slots become
        // 512.
        const f32 fGrowth = pTable->m_fGrowth > 1.0f ? pTable->m_fGrowth : 2.0f;
        const double dNew = static_cast<double>(pTable->m_ulCapacity) * fGrowth;
        ulNew = dNew >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(dNew);
        // A factor just above 1.0 on a small table must still add a slot.
        if (ulNew <= pTable->m_ulCapacity)
            ulNew = pTable->m_ulCapacity + 1;
    }
    return WOR_fn_bReserveSlots(pTable, ulSlotSize, ulNew);
}

// Returns the new slot unwritten though the count already includes it, so the caller must fill it
// before the table is scanned. The pointer holds only until the next growth, which moves the
// slots.
template <class T>
T* AppendRaw(WOR_st_SlotTable* pTable, u32* pulIndex)
{
    if (!GrowForAppend(pTable, sizeof(T)))
        return nullptr;
    const u32 ulIndex = pTable->m_ulCount++;
    if (pulIndex)
        *pulIndex = ulIndex;
    return WOR_fn_pSlots<T>(pTable) + ulIndex;
}

// Marks a slot free in place by setting bit 0 of its first word, which works only for pointers
// with even addresses. The count stays, so appends never reuse the slot.
void FreeSlot(WOR_st_SlotTable* pTable, u32 ulIndex, u32 ulSlotSize)
{
    uintptr_t* pWord = nullptr;
    if (pTable->m_pSlots && ulIndex < pTable->m_ulCount) {
        pWord = reinterpret_cast<uintptr_t*>(static_cast<u8*>(pTable->m_pSlots) + size_t(ulIndex) * ulSlotSize);
        if (*pWord & 1u)
            return;  // freed already: a second free would count it twice
    }
    if (ulIndex < pTable->m_ulHighWater)
        ++pTable->m_ulHoleCount;
    if (!pWord)
        return;
    *pWord |= 1u;
    ++pTable->m_ulFreeCount;
}

// Capacity needed for ulNeeded under the doubling rule.
u32 DoubledCapacity(u32 ulCapacity, u32 ulNeeded)
{
    // An empty array gets exactly what is needed, then doubles: adding one at a time asks for 1,
    // 2, 4, 8.
    u32 ulNew = ulCapacity ? ulCapacity * 2 : ulNeeded;
    while (ulNew < ulNeeded)
        ulNew *= 2;
    return ulNew;
}

}  // namespace

// Overwrites the slot pointer without freeing it, so a table that still owns slots must go through
// WOR_fn_vFreeSlotTable instead.
void WOR_fn_vInitSlotTable(WOR_st_SlotTable* pTable, f32 fGrowth)
{
    std::memset(pTable, 0, sizeof(*pTable));
    pTable->m_fGrowth = fGrowth;
}

void WOR_fn_vFreeSlotTable(WOR_st_SlotTable* pTable)
{
    ENG_fn_vAlignedFree16(pTable->m_pSlots);
    const f32 fGrowth = pTable->m_fGrowth;
    WOR_fn_vInitSlotTable(pTable, fGrowth);
}

bool WOR_fn_bReserveSlots(WOR_st_SlotTable* pTable, u32 ulSlotSize, u32 ulCount)
{
    if (ulCount <= pTable->m_ulCapacity)
        return true;
    const u64 ullBytes = u64(ulCount) * ulSlotSize;
    // Caps one table at 0x3FFFFF0 bytes, computed in 64 bits so the product cannot wrap. With
    // 8-byte slots that is 8388606 slots, so doubling from 4194304 is refused.
    if (ullBytes > 0x3FFFFF0u)
        return false;
    void* pNew = ENG_fn_pAlignedAlloc16(static_cast<u32>(ullBytes));
    if (!pNew)
        return false;
    // Freed slots are copied along with their marks, so indexes mean the same after the move.
    if (pTable->m_pSlots)
        std::memcpy(pNew, pTable->m_pSlots, size_t(pTable->m_ulCount) * ulSlotSize);
    ENG_fn_vAlignedFree16(pTable->m_pSlots);
    pTable->m_pSlots = pNew;
    pTable->m_ulCapacity = ulCount;
    return true;
}

// Returns the start of the array, not the new slot, since growth may have moved it; null means
// nothing was added.
void** WOR_fn_ppPtrArrayAdd(WOR_st_SlotTable* pTable, void* pPointer)
{
    void** ppSlot = AppendRaw<void*>(pTable, nullptr);
    if (!ppSlot)
        return nullptr;
    *ppSlot = pPointer;
    return WOR_fn_pSlots<void*>(pTable);
}

s32 WOR_fn_lPtrSlotAdd(WOR_st_SlotTable* pTable, void* pPointer)
{
    u32 ulIndex = 0;
    void** ppSlot = AppendRaw<void*>(pTable, &ulIndex);
    if (!ppSlot)
        return -1;
    *ppSlot = pPointer;
    return static_cast<s32>(ulIndex);
}

void** WOR_fn_pAppendPtrSlot(WOR_st_SlotTable* pTable, u32* pulIndex)
{
    return AppendRaw<void*>(pTable, pulIndex);
}

s32 WOR_fn_lPairSlotAdd(WOR_st_SlotTable* pTable, void* pPointer, u32 ulValue)
{
    u32 ulIndex = 0;
    WOR_st_PairSlot* pSlot = AppendRaw<WOR_st_PairSlot>(pTable, &ulIndex);
    if (!pSlot)
        return -1;
    *pSlot = {pPointer, ulValue};
    return static_cast<s32>(ulIndex);
}

// Has no result, so a caller that must know whether the object was stored uses
// WOR_fn_lObjectSlotAdd, which returns -1 on failure.
void WOR_fn_vObjectSlotAdd(WOR_st_SlotTable* pTable, void* pPointer, u32 ulValue1, u32 ulValue2)
{
    if (WOR_st_ObjectSlot* pSlot = AppendRaw<WOR_st_ObjectSlot>(pTable, nullptr))
        *pSlot = {pPointer, ulValue1, ulValue2, 0};
}

s32 WOR_fn_lObjectSlotAdd(WOR_st_SlotTable* pTable, void* pPointer, u32 ulValue1, u32 ulValue2, u32 ulValue3)
{
    u32 ulIndex = 0;
    WOR_st_ObjectSlot* pSlot = AppendRaw<WOR_st_ObjectSlot>(pTable, &ulIndex);
    if (!pSlot)
        return -1;
    *pSlot = {pPointer, ulValue1, ulValue2, ulValue3};
    return static_cast<s32>(ulIndex);
}

WOR_st_ObjectSlot* WOR_fn_pAppendSlot(WOR_st_SlotTable* pTable, u32* pulIndex)
{
    return AppendRaw<WOR_st_ObjectSlot>(pTable, pulIndex);
}

// The slot size has to match the table's shape, since it sets where the mark is written; nothing
// in the table records it.
void WOR_fn_vFreeTableSlot(WOR_st_SlotTable* pTable, u32 ulIndex)
{
    FreeSlot(pTable, ulIndex, WOR_C_ulObjectSlotSize);
}

void WOR_fn_vFreePtrSlot(WOR_st_SlotTable* pTable, u32 ulIndex)
{
    FreeSlot(pTable, ulIndex, WOR_C_ulPtrSlotSize);
}

void WOR_fn_vFreePairSlot(WOR_st_SlotTable* pTable, u32 ulIndex)
{
    FreeSlot(pTable, ulIndex, WOR_C_ulPairSlotSize);
}

// Frees the first match only, so a pointer listed twice needs two calls. The second call skips the
// marked slot because bit 0 makes its value differ.
bool WOR_fn_bFreePtrSlotOf(WOR_st_SlotTable* pTable, const void* pPointer)
{
    void** ppSlots = WOR_fn_pSlots<void*>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        if (ppSlots[i] == pPointer) {
            WOR_fn_vFreePtrSlot(pTable, i);
            return true;
        }
    }
    return false;
}

s32 WOR_fn_lFindObjectSlot(const WOR_st_SlotTable* pTable, const void* pObject)
{
    const WOR_st_ObjectSlot* pSlots = WOR_fn_pSlots<const WOR_st_ObjectSlot>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i)
        if (pSlots[i].m_pObject == pObject)
            return static_cast<s32>(i);
    return -1;
}

void* WOR_fn_pGetListItem(u32 ulIndex, const WOR_st_BoundedList* pList)
{
    return ulIndex < pList->m_ulCount ? pList->m_ppItems[ulIndex] : nullptr;
}

// ---------------------------------------------------------------------------
// Index arrays.

void WOR_fn_vIndexArrayReserve(u32 ulCount, WOR_st_IndexArray* pArray)
{
    if (ulCount == 0) {
        std::free(pArray->m_pulValues);
        pArray->m_pulValues = nullptr;
        pArray->m_ulCapacity = 0;
        pArray->m_ulCount = 0;
        return;
    }
    // A request below the count is ignored, which keeps the stored values, but one between count
    // and capacity shrinks the buffer: with 5 values in room for 16, asking for 6 leaves room for
    // 8.
    if (ulCount < pArray->m_ulCount)
        return;
    const u32 ulRounded = (ulCount + 3u) & ~3u;
    if (ulRounded == pArray->m_ulCapacity)
        return;
    // Kept apart from the member because a failed realloc returns null and leaves the old block
    // allocated.
    auto* pNew = static_cast<u32*>(std::realloc(pArray->m_pulValues, size_t(ulRounded) * sizeof(u32)));
    if (!pNew)
        return;
    pArray->m_pulValues = pNew;
    pArray->m_ulCapacity = ulRounded;
}

s32 WOR_fn_lIndexArrayAdd(WOR_st_IndexArray* pArray, u32 ulValue)
{
    const u32 ulNeeded = pArray->m_ulCount + 1;
    if (ulNeeded > pArray->m_ulCapacity)
        WOR_fn_vIndexArrayReserve(DoubledCapacity(pArray->m_ulCapacity, ulNeeded), pArray);
    if (ulNeeded > pArray->m_ulCapacity)
        return -1;
    pArray->m_pulValues[pArray->m_ulCount] = ulValue;
    return static_cast<s32>(pArray->m_ulCount++);
}

bool WOR_fn_bFindIndex(const WOR_st_IndexArray* pArray, u32* pulIndex, u32 ulValue)
{
    for (u32 i = 0; i < pArray->m_ulCount; ++i) {
        if (pArray->m_pulValues[i] == ulValue) {
            if (pulIndex)
                *pulIndex = i;
            return true;
        }
    }
    return false;
}

// False means either that the value was present already or that growth failed.
bool WOR_fn_bAddUniqueIndex(WOR_st_IndexArray* pArray, u32 ulValue)
{
    if (WOR_fn_bFindIndex(pArray, nullptr, ulValue))
        return false;
    return WOR_fn_lIndexArrayAdd(pArray, ulValue) >= 0;
}

// ---------------------------------------------------------------------------
// 44-byte record arrays.

void WOR_fn_vArray44Reserve(u32 ulCount, WOR_st_Array44* pArray)
{
    if (ulCount == 0) {
        ENG_fn_vAlignedFree16(pArray->m_pRecords);
        pArray->m_pRecords = nullptr;
        pArray->m_ulCapacity = 0;
        pArray->m_ulCount = 0;
        return;
    }
    if (ulCount < pArray->m_ulCount || ulCount == pArray->m_ulCapacity)
        return;
    const u64 ullBytes = u64(ulCount) * WOR_C_ulRecord44Size;
    if (ullBytes > 0x3FFFFF0u)
        return;
    auto* pNew = static_cast<u8*>(ENG_fn_pAlignedAlloc16(static_cast<u32>(ullBytes)));
    if (!pNew)
        return;
    if (pArray->m_pRecords)
        std::memcpy(pNew, pArray->m_pRecords, size_t(pArray->m_ulCount) * WOR_C_ulRecord44Size);
    ENG_fn_vAlignedFree16(pArray->m_pRecords);
    pArray->m_pRecords = pNew;
    pArray->m_ulCapacity = ulCount;
}

// The record comes back unwritten but already counted; the pointer lasts until the next
// reallocation or removal.
void* WOR_fn_pArray44Add(WOR_st_Array44* pArray)
{
    const u32 ulNeeded = pArray->m_ulCount + 1;
    if (ulNeeded > pArray->m_ulCapacity)
        WOR_fn_vArray44Reserve(DoubledCapacity(pArray->m_ulCapacity, ulNeeded), pArray);
    if (ulNeeded > pArray->m_ulCapacity)
        return nullptr;
    return pArray->m_pRecords + size_t(pArray->m_ulCount++) * WOR_C_ulRecord44Size;
}

void WOR_fn_vArray44Remove(WOR_st_Array44* pArray, u32 ulIndex)
{
    if (ulIndex >= pArray->m_ulCount)
        return;
    u8* pAt = pArray->m_pRecords + size_t(ulIndex) * WOR_C_ulRecord44Size;
    // Closes the gap and keeps the order, so later indexes drop by one. Removing index 1 of 5
    // moves 3 records, 132 bytes; removing the last moves none.
    std::memmove(pAt, pAt + WOR_C_ulRecord44Size, size_t(pArray->m_ulCount - ulIndex - 1) * WOR_C_ulRecord44Size);
    --pArray->m_ulCount;
}

// ---------------------------------------------------------------------------
// Entry lists.

void WOR_fn_vFreeEntryList(WOR_st_EntryList* pList, u8 bEntriesToo)
{
    // With the flag clear, the entries' buffers are not freed, so something else must still hold
    // them.
    if (bEntriesToo) {
        for (u32 i = 0; i < pList->m_ulCount; ++i) {
            WOR_st_Entry& e = pList->m_pstEntries[i];
            ENG_fn_vAlignedFree16(e.m_pBuffer);
            e.m_pBuffer = nullptr;
            e.m_ulWord0 = 0;
            e.m_ulWord1 = 0;
            e.m_ucInUse = 0;
            e.m_ulKey = WOR_C_ulEmptyEntryKey;
        }
    }
    ENG_fn_vAlignedFree16(pList->m_pstEntries);
    pList->m_pstEntries = nullptr;
    pList->m_ulCapacity = 0;
    pList->m_ulCount = 0;
}

void WOR_fn_vFreeEntryListArray(WOR_st_EntryListArray* pArray)
{
    // The lists sit inside the array's buffer, so their contents have to go before it.
    for (u32 i = 0; i < pArray->m_ulCount; ++i)
        WOR_fn_vFreeEntryList(&pArray->m_pstLists[i], 1);
    ENG_fn_vAlignedFree16(pArray->m_pstLists);
    pArray->m_pstLists = nullptr;
    pArray->m_ulCapacity = 0;
    pArray->m_ulCount = 0;
}

void WOR_fn_vFreeEntryListTable(WOR_st_EntryListTable* pTable)
{
    for (u32 i = 0; i < pTable->m_ulCount; ++i)
        WOR_fn_vFreeEntryListArray(&pTable->m_pstRecords[i]);
    ENG_fn_vAlignedFree16(pTable->m_pstRecords);
    pTable->m_pstRecords = nullptr;
    pTable->m_ulCapacity = 0;
    pTable->m_ulCount = 0;
}

// Frees the contents of the arrays; the record itself stays with the caller.
void NAV_fn_vFreeGraphArrays(NAV_st_GraphArrays* pRecord)
{
    for (ENG_st_Array& a : pRecord->m_astArrays)
        ENG_fn_vArrayFree(&a);
}
