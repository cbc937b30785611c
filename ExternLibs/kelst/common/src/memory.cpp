/*
 * Routes the library's allocations through a replaceable pair of calls, which starts out as the
 * Trov allocator. A block is freed by whichever call is set at that time, so replace the pair
 * before blocks are handed out.
 */
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

#include "trov/core/trov_memory.h"

namespace kelst {

namespace {

void* DefaultAlloc(UInt32 size, UInt32)
{
    return Trov::GetDefaultAllocator()->Alloc(size);
}

void DefaultFree(void* block)
{
    Trov::Free(block);
}

MemoryCalls g_calls = {&DefaultAlloc, &DefaultFree};

}  // namespace

void SetMemoryCalls(const MemoryCalls& calls)
{
    // Each null member falls back to its default separately.
    g_calls.m_pfnAlloc = calls.m_pfnAlloc ? calls.m_pfnAlloc : &DefaultAlloc;
    g_calls.m_pfnFree = calls.m_pfnFree ? calls.m_pfnFree : &DefaultFree;
}

const MemoryCalls& GetMemoryCalls()
{
    return g_calls;
}

void* Alloc(UInt32 size, UInt32 tag)
{
    return g_calls.m_pfnAlloc(size, tag);
}

void Free(void* block)
{
    if (block)
        g_calls.m_pfnFree(block);
}

}  // namespace kelst
