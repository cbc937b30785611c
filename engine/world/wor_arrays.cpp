#include "engine/world/wor_arrays.h"
#include "engine/foundation/eng_holder_count.h"

#include "trov/core/trov_memory.h"

#include <cstdarg>
#include <cstring>

namespace {

// Rounds up to a multiple of ulStep (a power of two); 0 when that overflows,
// which the reserve then refuses rather than wrapping to a tiny buffer.
inline u64 ullRoundUp(u32 ulCount, u32 ulStep)
{
    return (u64(ulCount) + ulStep - 1) & ~u64(ulStep - 1);
}

void vReserveRounded(ENG_st_Array* pArray, u32 ulItemSize, u32 ulStep, u32 ulCount)
{
    const u64 ullRounded = ullRoundUp(ulCount, ulStep);
    if (ullRounded > 0xFFFFFFFFull)
        return;  // more than a u32 capacity can say: refused, nothing changes
    // ulStep items are a multiple of 16 bytes, so the generic resize keeps
    // exactly the rounded count and its own rounding adds nothing.
    ENG_fn_bArrayResize(pArray, ulItemSize, u32(ullRounded));
}

// Makes room for one more item by the append growth rule; false when the
// storage could not grow.
bool bGrowForOne(ENG_st_Array* pArray, u32 ulItemSize, u32 ulStep)
{
    const u32 ulCount = pArray->m_ulCount;
    if (pArray->m_ulCapacity >= ulCount + 1ull)
        return true;
    if (ulCount == 0xFFFFFFFFu)
        return false;
    u32 ulCapacity = pArray->m_ulCapacity ? pArray->m_ulCapacity * 2u : ulCount + 1;
    if (pArray->m_ulCapacity > 0x7FFFFFFFu)
        ulCapacity = 0xFFFFFFFFu;
    while (ulCapacity < ulCount + 1)
        ulCapacity = ulCapacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : ulCapacity * 2u;
    vReserveRounded(pArray, ulItemSize, ulStep, ulCapacity);
    return pArray->m_ulCapacity >= ulCount + 1ull;
}

constexpr u32 kPtrStep = 4;
constexpr u32 kItem8Step = 2;
static_assert(kPtrStep * sizeof(void*) % 16 == 0 && kItem8Step * 8 % 16 == 0);

inline u32 ulBytesForBits(u32 ulBits)
{
    return u32((u64(ulBits) + 7) >> 3);
}

}  // namespace

void WOR_fn_vPtrArrayReserve(u32 ulCount, ENG_st_Array* pArray)
{
    vReserveRounded(pArray, sizeof(void*), kPtrStep, ulCount);
}

s32 WOR_fn_lPtrArrayAdd(ENG_st_Array* pArray, void* pItem)
{
    if (!bGrowForOne(pArray, sizeof(void*), kPtrStep))
        return -1;
    const u32 ulIndex = pArray->m_ulCount++;
    static_cast<void**>(pArray->m_pData)[ulIndex] = pItem;
    return s32(ulIndex);
}

void WOR_fn_vArray8Reserve(u32 ulCount, ENG_st_Array* pArray)
{
    vReserveRounded(pArray, 8, kItem8Step, ulCount);
}

s32 WOR_fn_lArray8Add(ENG_st_Array* pArray, const void* pItem)
{
    // The item may sit in the array itself; growing would free it first.
    u8 aucItem[8];
    std::memcpy(aucItem, pItem, 8);
    if (!bGrowForOne(pArray, 8, kItem8Step))
        return -1;
    const u32 ulIndex = pArray->m_ulCount++;
    std::memcpy(static_cast<u8*>(pArray->m_pData) + size_t(ulIndex) * 8, aucItem, 8);
    return s32(ulIndex);
}

void ENG_fn_vCreateBitArray(u32 ulBits, ENG_st_BitArray* pArray)
{
    if (pArray->m_pucBytes)
        ENG_fn_vAlignedFree16(pArray->m_pucBytes);
    pArray->m_pucBytes = nullptr;
    pArray->m_ulBits = 0;
    if (ulBits == 0)
        return;
    const u32 ulBytes = ulBytesForBits(ulBits);
    u8* pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulBytes));
    if (!pBytes)
        return;
    std::memset(pBytes, 0, ulBytes);
    pArray->m_pucBytes = pBytes;
    pArray->m_ulBits = ulBits;
}

void ENG_fn_vResizeBitArray(ENG_st_BitArray* pArray, u32 ulBits)
{
    if (ulBits == 0) {
        ENG_fn_vCreateBitArray(0, pArray);
        return;
    }
    const u32 ulBytes = ulBytesForBits(ulBits);
    u8* pBytes = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulBytes));
    if (!pBytes)
        return;
    const u32 ulOld = pArray->m_ulBits;
    const u32 ulKeep = ulBytesForBits(ulOld < ulBits ? ulOld : ulBits);
    if (ulKeep)
        std::memcpy(pBytes, pArray->m_pucBytes, ulKeep);
    if (pArray->m_pucBytes)
        ENG_fn_vAlignedFree16(pArray->m_pucBytes);
    pArray->m_pucBytes = pBytes;
    pArray->m_ulBits = ulBits;
    // Bits beyond the old size (the rest of its last byte and every new
    // byte) start clear whatever the allocation held.
    if (ulBits > ulOld) {
        if (ulKeep < ulBytes)
            std::memset(pBytes + ulKeep, 0, ulBytes - ulKeep);
        ENG_fn_vClearBitRange(ulBits - 1, ulOld, pArray);
    }
}

void ENG_fn_vClearBitRange(u32 ulLast, u32 ulFirst, ENG_st_BitArray* pArray)
{
    if (pArray->m_ulBits == 0 || ulFirst > ulLast || ulFirst >= pArray->m_ulBits)
        return;
    if (ulLast >= pArray->m_ulBits)
        ulLast = pArray->m_ulBits - 1;
    u8* p = pArray->m_pucBytes;
    const u32 ulFirstByte = ulFirst >> 3;
    const u32 ulLastByte = ulLast >> 3;
    const u8 ucLowMask = u8(0xFFu << (ulFirst & 7));   // bits from ulFirst up
    const u8 ucHighMask = u8(0xFFu >> (7 - (ulLast & 7)));  // bits up to ulLast
    if (ulFirstByte == ulLastByte) {
        p[ulFirstByte] &= u8(~(ucLowMask & ucHighMask));
        return;
    }
    p[ulFirstByte] &= u8(~ucLowMask);
    if (ulLastByte > ulFirstByte + 1)
        std::memset(p + ulFirstByte + 1, 0, ulLastByte - ulFirstByte - 1);
    p[ulLastByte] &= u8(~ucHighMask);
}

void ENG_fn_vInitBitSet(ENG_st_BitSet320* pSet, u32 ulCount, ...)
{
    std::memset(pSet->m_aulWords, 0, sizeof pSet->m_aulWords);
    va_list args;
    va_start(args, ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const unsigned int ulBit = va_arg(args, unsigned int);
        if (ulBit < ENG_C_ulBitSet320Bits)
            pSet->m_aulWords[ulBit >> 5] |= 1u << (ulBit & 31);
    }
    va_end(args);
}

s32 SAV_fn_lAddObjectToList(SAV_st_ObjectList* pContainer, SAV_st_ListedObject* pObject)
{
    static ENG_st_HolderKind s_stKind("SAV: listed object");
    if (!ENG_fn_bTakeHolder(&pObject->m_uwRefCount, &s_stKind))
        return 0;
    if (pContainer->m_ulCount == pContainer->m_ulCapacity) {
        const u64 ullCapacity = 2ull * pContainer->m_ulCount + 2;
        const u64 ullBytes = ullCapacity * sizeof(void*) + 1;
        u8* pNew = nullptr;
        if (ullBytes <= 0xFFFFFFF0ull) {
            Trov::Allocator* pAllocator = Trov::GetDefaultAllocator();
            pNew = static_cast<u8*>(pContainer->m_pucAllocation
                                        ? pAllocator->Realloc(pContainer->m_pucAllocation, u32(ullBytes))
                                        : pAllocator->Alloc(u32(ullBytes)));
        }
        if (!pNew) {
            --pObject->m_uwRefCount;  // the holder just taken, so never below what it was
            return 0;
        }
        pContainer->m_pucAllocation = pNew;
        pContainer->m_pucList = pNew + 1;
        pContainer->m_ulCapacity = u32(ullCapacity);
    }
    std::memcpy(pContainer->m_pucList + size_t(pContainer->m_ulCount) * sizeof(void*), &pObject, sizeof(void*));
    ++pContainer->m_ulCount;
    return 1;
}

SAV_st_ListedObject* SAV_fn_pGetListedObject(const SAV_st_ObjectList* pContainer, u32 ulIndex)
{
    if (ulIndex >= pContainer->m_ulCount)
        return nullptr;
    SAV_st_ListedObject* pObject;
    std::memcpy(&pObject, pContainer->m_pucList + size_t(ulIndex) * sizeof(void*), sizeof(void*));
    return pObject;
}

void SAV_fn_vFreeObjectList(SAV_st_ObjectList* pContainer)
{
    // An object listed twice took two holders and gives back both; a count
    // someone else brought to 0 is not taken below it.
    for (u32 i = 0; i < pContainer->m_ulCount; ++i)
        if (SAV_st_ListedObject* pObject = SAV_fn_pGetListedObject(pContainer, i); pObject && pObject->m_uwRefCount)
            --pObject->m_uwRefCount;
    if (pContainer->m_pucAllocation)
        Trov::GetDefaultAllocator()->Free(pContainer->m_pucAllocation);
    *pContainer = SAV_st_ObjectList{};
}
