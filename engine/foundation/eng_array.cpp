/*
 * Implements the untyped growable array: one resize routine does the allocating and freeing, and
 * the pushes grow through it by doubling. The sized and pointer variants fix an element size and
 * forward to these. The record carries no element size, so callers must pass the same size for a
 * given array each time. Storage comes from a replaceable allocate/free pair shared by the arrays.
 */
#include "engine/foundation/eng_array.h"

#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Largest storage the aligned allocator can be asked for (its size is a u32).
constexpr u64 kMaxStorageBytes = 0xFFFFFFF0ull;

// The capacity a push must reach: doubling from the current capacity, or the
// needed count from empty; a doubling that overflows saturates.
inline u32 ulGrownCapacity(u32 ulCapacity, u32 ulNeeded)
{
    // A first push of an 8-byte element asks for 1, which the resize rounds to 16 bytes and
    // capacity 2; the next growth asks for 4.
    u32 ul = ulCapacity ? ulCapacity : ulNeeded;
    while (ul < ulNeeded)
        ul = ul > 0x7FFFFFFFu ? 0xFFFFFFFFu : ul * 2;
    return ul;
}

constexpr ENG_st_ArrayStorage kDefaultStorage = {&ENG_fn_pAlignedAlloc16, &ENG_fn_vAlignedFree16};
ENG_st_ArrayStorage g_stStorage = kDefaultStorage;

}  // namespace

void ENG_fn_vSetArrayStorage(const ENG_st_ArrayStorage* pStorage)
{
    // The pair is copied, so the caller's record may go away. Blocks are freed through whichever
    // pair is current at that moment, so an array that keeps storage across a switch hands its old
    // block to the new free function.
    g_stStorage = pStorage ? *pStorage : kDefaultStorage;
}

bool ENG_fn_bArrayResize(ENG_st_Array* pArray, u32 ulElementSize, u32 n)
{
    const u64 ullBytes = u64(n) * ulElementSize;
    if (ullBytes == 0) {
        if (pArray->m_pData)
            g_stStorage.m_pfnFree(pArray->m_pData);
        pArray->m_pData = nullptr;
        pArray->m_ulCapacity = 0;
        pArray->m_ulCount = 0;
        return true;
    }
    const u64 ullRounded = (ullBytes + 15) & ~u64(15);
    if (ullRounded > kMaxStorageBytes)
        return false;
    // Five 8-byte elements need 40 bytes, rounded to 48, so the capacity becomes 6.
    const u32 ulCapacity = u32(ullRounded / ulElementSize);
    if (ulCapacity == pArray->m_ulCapacity || ulCapacity < pArray->m_ulCount)
        return true;

    // The new block is obtained before the old one is released, so a failed allocation leaves the
    // array intact.
    void* pNew = g_stStorage.m_pfnAlloc(u32(ullRounded));
    if (!pNew)
        return false;
    if (pArray->m_ulCount)
        std::memcpy(pNew, pArray->m_pData, size_t(pArray->m_ulCount) * ulElementSize);
    if (pArray->m_pData)
        g_stStorage.m_pfnFree(pArray->m_pData);
    pArray->m_pData = pNew;
    pArray->m_ulCapacity = ulCapacity;
    return true;
}

void* ENG_fn_pArrayPushRaw(ENG_st_Array* pArray, u32 ulElementSize)
{
    const u32 ulCount = pArray->m_ulCount;
    if (ulCount == pArray->m_ulCapacity) {
        if (ulCount == 0xFFFFFFFFu)
            return nullptr;
        // A true answer does not prove there is room: with an element size of 0 the resize
        // succeeds and leaves capacity 0.
        if (!ENG_fn_bArrayResize(pArray, ulElementSize, ulGrownCapacity(pArray->m_ulCapacity, ulCount + 1)) ||
            pArray->m_ulCapacity <= ulCount)
            return nullptr;
    }
    pArray->m_ulCount = ulCount + 1;
    return static_cast<u8*>(pArray->m_pData) + size_t(ulCount) * ulElementSize;
}

void* ENG_fn_pArrayPush(ENG_st_Array* pArray, u32 ulElementSize, const void* pElement)
{
    // The element may live in the array itself; growing would free it first.
    const u8* pSource = static_cast<const u8*>(pElement);
    const u8* pOld = static_cast<const u8*>(pArray->m_pData);
    const size_t ulUsed = size_t(pArray->m_ulCount) * ulElementSize;
    const bool bInside = pOld && pSource >= pOld && pSource < pOld + ulUsed;
    const size_t ulOffset = bInside ? size_t(pSource - pOld) : 0;

    u8* pNew = static_cast<u8*>(ENG_fn_pArrayPushRaw(pArray, ulElementSize));
    if (!pNew)
        return nullptr;
    // The offset finds the element again whether or not the push moved the storage.
    if (bInside)
        pSource = static_cast<const u8*>(pArray->m_pData) + ulOffset;
    std::memcpy(pNew, pSource, ulElementSize);
    return pNew;
}

// Can also shrink: n below the capacity but not below the count may move to a smaller block, and 0
// frees the elements too. A failed allocation goes unreported.
void ENG_fn_vReserveItems20(u32 n, ENG_st_Array* pArray)
{
    ENG_fn_bArrayResize(pArray, 20, n);
}

void ENG_fn_vArrayReserve24(ENG_st_Array* pArray, u32 n)
{
    ENG_fn_bArrayResize(pArray, 24, n);
}

void* ENG_fn_lArrayPush24(ENG_st_Array* pArray, const void* pElement)
{
    return ENG_fn_pArrayPush(pArray, 24, pElement);
}

s32 ENG_fn_lArrayPush32(ENG_st_Array* pArray, const void* pElement)
{
    return ENG_fn_pArrayPush(pArray, 32, pElement) ? s32(pArray->m_ulCount - 1) : -1;
}

void* ENG_fn_pArrayPush8(ENG_st_Array* pArray)
{
    return ENG_fn_pArrayPushRaw(pArray, 8);
}

void* ENG_fn_pAppendItem28(ENG_st_Array* pArray, u32 ulRecordSize)
{
    return ENG_fn_pArrayPushRaw(pArray, ulRecordSize);
}

bool ENG_fn_bArrayPushPointer(ENG_st_Array* pArray, void* p)
{
    void** pp = static_cast<void**>(ENG_fn_pArrayPushRaw(pArray, sizeof(void*)));
    if (!pp)
        return false;
    *pp = p;
    return true;
}

bool ENG_fn_bArrayAddUniquePointer(ENG_st_Array* pArray, void* p)
{
    void* const* pp = static_cast<void* const*>(pArray->m_pData);
    for (u32 i = 0; i < pArray->m_ulCount; ++i)
        if (pp[i] == p)
            return false;
    return ENG_fn_bArrayPushPointer(pArray, p);
}

// An empty array gives index 0. With keys 0x10, 0x20 and 0x30, looking for 0x28 moves lo to 2,
// then hi to 1, and answers insertion index 2.
bool ENG_fn_bArrayFindSortedPointer(const ENG_st_Array* pArray, const void* pKey, u32* pulIndex)
{
    const ENG_st_PointerEntry* pEntries = static_cast<const ENG_st_PointerEntry*>(pArray->m_pData);
    const uintptr_t ulKey = reinterpret_cast<uintptr_t>(pKey);
    u32 lo = 0;
    if (pArray->m_ulCount) {
        u32 hi = pArray->m_ulCount - 1;
        while (lo <= hi) {
            const u32 mid = lo + (hi - lo) / 2;
            const uintptr_t ulMid = reinterpret_cast<uintptr_t>(pEntries[mid].m_pKey);
            if (ulKey > ulMid) {
                lo = mid + 1;
            } else if (ulKey == ulMid) {
                *pulIndex = mid;
                return true;
            } else {
                // hi is unsigned, so 0 - 1 would wrap and send the search past the array.
                if (mid == 0)
                    break;
                hi = mid - 1;
            }
        }
    }
    *pulIndex = lo;
    return false;
}
