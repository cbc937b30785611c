#pragma once
// Construction and destruction of the spatial sounds' records in the sound
// engine's memory.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <new>
#include <utility>

// Null when the memory cannot be had.
template <class T, class... A>
T* SND_fn_pNewRecord(A&&... args)
{
    void* pMemory = SND_fn_pAlloc(sizeof(T));
    return pMemory ? new (pMemory) T(std::forward<A>(args)...) : nullptr;
}

template <class T>
void SND_fn_vDeleteRecord(T* pRecord)
{
    if (!pRecord)
        return;
    pRecord->~T();
    SND_fn_vFree(pRecord);
}
