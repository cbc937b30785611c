#pragma once
// Small shared containers: growable arrays of pointers and of 8-byte items
// with the world's reserve rounding, the growable bit array of the sequence
// instances, the 320-bit constant sets and the save-data object list.
//
// The growable arrays are ENG_st_Array records; only the rounding of the
// reserve (4 pointers, 2 eight-byte items) and the append growth differ from
// the generic operations, so storage and copying stay in one place.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

// Pointer arrays: the count is rounded up to a multiple of 4. A rounded 0
// frees the storage; a rounded count equal to the capacity or below the
// count in use changes nothing; otherwise the storage becomes that size.
void WOR_fn_vPtrArrayReserve(u32 ulCount, ENG_st_Array* pArray);
// Appends the pointer; answers its index, or -1 when the storage could not grow.
s32 WOR_fn_lPtrArrayAdd(ENG_st_Array* pArray, void* pItem);

// 8-byte item arrays: the same with counts rounded up to a multiple of 2.
void WOR_fn_vArray8Reserve(u32 ulCount, ENG_st_Array* pArray);
// Appends a copy of the 8 bytes at pItem; answers its index, or -1.
s32 WOR_fn_lArray8Add(ENG_st_Array* pArray, const void* pItem);

// Bit array: ceil(bits / 8) bytes, 16-byte aligned, null for 0 bits.
struct ENG_st_BitArray {
    u32 m_ulBits = 0;
    u8* m_pucBytes = nullptr;
};
// Allocates and zeroes room for ulBits bits (any previous buffer is freed).
// When the buffer could not be allocated the array is left with 0 bits.
void ENG_fn_vCreateBitArray(u32 ulBits, ENG_st_BitArray* pArray);
// New size: bits added are clear, bits kept keep their values; 0 frees.
// When the buffer could not be allocated the array is unchanged.
void ENG_fn_vResizeBitArray(ENG_st_BitArray* pArray, u32 ulBits);
// Clears the bits ulFirst..ulLast (both included; limited to the array).
void ENG_fn_vClearBitRange(u32 ulLast, u32 ulFirst, ENG_st_BitArray* pArray);

inline bool ENG_fn_bTestBit(const ENG_st_BitArray* pArray, u32 ulBit)
{
    return ulBit < pArray->m_ulBits && (pArray->m_pucBytes[ulBit >> 3] >> (ulBit & 7) & 1u) != 0;
}
inline void ENG_fn_vSetBit(ENG_st_BitArray* pArray, u32 ulBit)
{
    if (ulBit < pArray->m_ulBits)
        pArray->m_pucBytes[ulBit >> 3] |= u8(1u << (ulBit & 7));
}

// Constant 320-bit set: bit i is bit (i mod 32) of word i / 32.
struct ENG_st_BitSet320 {
    u32 m_aulWords[10];
};
constexpr u32 ENG_C_ulBitSet320Bits = 320;
// Clears the set, then sets the ulCount bit indices that follow (each an
// unsigned int; indices of 320 and above are ignored).
void ENG_fn_vInitBitSet(ENG_st_BitSet320* pSet, u32 ulCount, ...);
inline bool ENG_fn_bBitSetHas(const ENG_st_BitSet320* pSet, u32 ulBit)
{
    return ulBit < ENG_C_ulBitSet320Bits && (pSet->m_aulWords[ulBit >> 5] >> (ulBit & 31) & 1u) != 0;
}

// An object the save-data container lists: it starts with its reference count.
struct SAV_st_ListedObject {
    u16 m_uwRefCount;
};
// The save-data container's object list. The list begins one byte into its
// allocation (the byte before it belongs to the container), so its entries
// are read and written byte-wise, never through a misaligned pointer.
struct SAV_st_ObjectList {
    u8* m_pucList = nullptr;
    u32 m_ulCapacity = 0;
    u32 m_ulCount = 0;
    u8* m_pucAllocation = nullptr;
};
// Raises the object's reference count and appends it (the capacity grows to
// 2 * count + 2 when full). Answers 1, or 0 when the list could not grow or
// the object's count is full (then nothing changes, the reference count
// included).
s32 SAV_fn_lAddObjectToList(SAV_st_ObjectList* pContainer, SAV_st_ListedObject* pObject);
SAV_st_ListedObject* SAV_fn_pGetListedObject(const SAV_st_ObjectList* pContainer, u32 ulIndex);
// Each entry lets go of the holder its add took; then the list is freed.
void SAV_fn_vFreeObjectList(SAV_st_ObjectList* pContainer);
