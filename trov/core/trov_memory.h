#pragma once
// Allocators, the memory manager that frees any block by address, and the
// engine's 16-byte aligned allocation helper.
#include "trov/core/trov_types.h"

namespace Trov {

class Allocator {
public:
    Allocator() = default;
    virtual ~Allocator();
    virtual void* Alloc(u32 size) = 0;
    virtual void* AllocAligned(u32 size, u32 alignment) = 0;
    virtual void* Realloc(void* p, u32 size) = 0;
    virtual void* ReallocAligned(void* p, u32 size, u32 alignment) = 0;
    virtual void Free(void* p) = 0;
    virtual u32 MaxSize() = 0;
    virtual u32 MSize(void* p, u32* pOut) = 0;
    virtual u32 GetAlignment() = 0;
    virtual const char* Name() = 0;
    virtual const char* Version() = 0;
    virtual u32 Reserved1() { return 0; }
    virtual u32 Reserved2() { return 0; }
    virtual void Reserved3() {}

    u8 m_ucSlot = 255;
};

// The library's default allocator ("KovaTrovAllocator").
Allocator* GetDefaultAllocator();

// Frees a block through its owning allocator; null does nothing. Tag, file and
// line are accepted for the callers' sake and ignored.
void Free(u32 tag, void* p, const char* file = nullptr, u32 line = 0);
inline void Free(void* p) { Free(4, p, nullptr, 0); }

}  // namespace Trov

void* ENG_fn_pAlignedAlloc16(u32 size);
void ENG_fn_vAlignedFree16(void* p);
