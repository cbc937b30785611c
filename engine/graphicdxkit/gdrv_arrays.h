#pragma once
// The driver's growable arrays (listeners, occlusion queries, free query
// handles): the capacity doubles from its first value, blocks are 16-byte
// aligned and come from the engine's allocator (freed with Trov::Free).
#include "trov/core/trov_memory.h"
#include "trov/core/trov_types.h"

// Makes room for ulNeeded entries; false (array unchanged) when memory is out.
template <class T>
bool GDRV_fn_bReserve(T*& pArray, u32& ulCapacity, u32 ulNeeded)
{
    if (ulNeeded <= ulCapacity)
        return true;
    u32 ulNew = ulCapacity ? ulCapacity : ulNeeded;
    while (ulNew < ulNeeded)
        ulNew *= 2;
    const u64 ullBytes = u64(ulNew) * sizeof(T);
    if (ullBytes > 0xFFFFFFFFu)
        return false;
    T* pNew = static_cast<T*>(Trov::GetDefaultAllocator()->ReallocAligned(pArray, static_cast<u32>(ullBytes), 16));
    if (!pNew)
        return false;
    pArray = pNew;
    ulCapacity = ulNew;
    return true;
}
