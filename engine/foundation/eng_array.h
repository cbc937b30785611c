#pragma once
// The engine's growable array: {storage, capacity, count}. One untyped record
// serves every element size; the element size travels with each call, and the
// named instances below fix it for the sizes the engine uses most.
//
// Storage is 16-byte aligned (vector data sits in these arrays) and its byte
// size is rounded up to a multiple of 16, so the capacity is the number of
// whole elements that fit and may exceed what was asked for.
#include "trov/core/trov_types.h"

struct ENG_st_Array {
    void* m_pData = nullptr;  // null exactly when the capacity is 0
    u32 m_ulCapacity = 0;     // elements the storage holds
    u32 m_ulCount = 0;        // elements in use, never above the capacity
};

// Entry of a pointer-keyed sorted array, ascending by the key's address.
struct ENG_st_PointerEntry {
    void* m_pKey;
    u32 m_ulValue;
};

// Resize to n elements of ulElementSize bytes. n * size == 0 frees the storage
// and zeroes the array; otherwise the rounded capacity replaces the current one
// unless it equals it or would drop below the count. Answers false only when
// the storage could not be allocated (the array is then unchanged).
bool ENG_fn_bArrayResize(ENG_st_Array* pArray, u32 ulElementSize, u32 n);

// Makes room for one more element (doubling, or the needed count from empty)
// and counts it; answers its address for the caller to fill, or null when the
// storage could not grow (nothing changes then).
void* ENG_fn_pArrayPushRaw(ENG_st_Array* pArray, u32 ulElementSize);

// Copies one element to the end; answers its address or null (see above).
void* ENG_fn_pArrayPush(ENG_st_Array* pArray, u32 ulElementSize, const void* pElement);

// The generic instances.
void ENG_fn_vArrayReserve24(ENG_st_Array* pArray, u32 n);
// 20-byte items, count first as the physics and effect callers pass it.
void ENG_fn_vReserveItems20(u32 n, ENG_st_Array* pArray);
void* ENG_fn_lArrayPush24(ENG_st_Array* pArray, const void* pElement);
// Answers the new element's index, or -1 when the storage could not grow.
s32 ENG_fn_lArrayPush32(ENG_st_Array* pArray, const void* pElement);
// 8-byte records: room for one more, counted; the caller fills it.
void* ENG_fn_pArrayPush8(ENG_st_Array* pArray);
// Records that are 28 bytes in the engine's 32-bit layout (the display-list
// bucket entries, the foreground draws): they hold pointers, so here the
// caller gives its record's size. One more, counted and uninitialised; null
// when the storage cannot grow (nothing changes then).
void* ENG_fn_pAppendItem28(ENG_st_Array* pArray, u32 ulRecordSize);

// Pointer arrays (elements are void*).
bool ENG_fn_bArrayPushPointer(ENG_st_Array* pArray, void* p);
// False when p is already present; otherwise appends it and answers true
// (also false when the storage could not grow).
bool ENG_fn_bArrayAddUniquePointer(ENG_st_Array* pArray, void* p);

// Binary search of a sorted array of ENG_st_PointerEntry: true with the
// entry's index when the key is present; false with the insertion index.
bool ENG_fn_bArrayFindSortedPointer(const ENG_st_Array* pArray, const void* pKey, u32* pulIndex);

// Frees the storage (the same as a resize to 0).
inline void ENG_fn_vArrayFree(ENG_st_Array* pArray)
{
    ENG_fn_bArrayResize(pArray, 1, 0);
}

// Where array storage comes from: the engine's 16-byte aligned allocation
// unless replaced. Tests replace it to see the sizes asked for; null restores
// the default. Not for use while arrays are being changed on other threads.
struct ENG_st_ArrayStorage {
    void* (*m_pfnAlloc)(u32 ulBytes);  // 16-byte aligned, null on failure
    void (*m_pfnFree)(void* p);
};
void ENG_fn_vSetArrayStorage(const ENG_st_ArrayStorage* pStorage);

// Typed view of an array whose elements are T.
template <class T>
inline T* ENG_fn_pArrayData(const ENG_st_Array* pArray)
{
    return static_cast<T*>(pArray->m_pData);
}
