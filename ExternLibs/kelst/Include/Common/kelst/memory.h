#pragma once
// The library's allocation hooks: every block the library takes or gives back
// (objects, pool chunks, list storage) goes through this one pair. The host
// that drives the menus puts its own in; until then they are the core
// library's default allocator.
#include <cstddef>

#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"

namespace kelst {

struct MemoryCalls {
    // Answers a block of `size` bytes or null; the tag is passed through.
    void* (*m_pfnAlloc)(UInt32 size, UInt32 tag);
    // Accepts null.
    void (*m_pfnFree)(void* block);
};

// A null entry restores that entry's default.
void SetMemoryCalls(const MemoryCalls& calls);
const MemoryCalls& GetMemoryCalls();

void* Alloc(UInt32 size, UInt32 tag = 0);
void Free(void* block);

}  // namespace kelst

// Class-specific new and delete through the hooks, for the library's classes
// that no pool serves. Null from the hook yields no object.
#define KELST_LIBRARY_ALLOCATED                                                                         \
public:                                                                                                 \
    static void* operator new(std::size_t size) noexcept { return ::kelst::Alloc(::kelst::UInt32(size)); }      \
    static void operator delete(void* block) noexcept { ::kelst::Free(block); }
