#include "trov/core/trov_memory.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace Trov {
namespace {

class DefaultAllocator final : public Allocator {
public:
    void* Alloc(u32 size) override { return AllocAligned(size, 4); }
    void* AllocAligned(u32 size, u32 alignment) override
    {
        if (alignment < sizeof(void*))
            alignment = sizeof(void*);
        void* p = nullptr;
        if (posix_memalign(&p, alignment, size ? size : 1) != 0)
            return nullptr;
        return p;
    }
    void* Realloc(void* p, u32 size) override { return ReallocAligned(p, size, 4); }
    void* ReallocAligned(void* p, u32 size, u32 alignment) override
    {
        if (!p)
            return AllocAligned(size, alignment);
        void* n = AllocAligned(size, alignment);
        if (!n)
            return nullptr;
        size_t old = malloc_usable_size(p);
        std::memcpy(n, p, old < size ? old : size);
        std::free(p);
        return n;
    }
    void Free(void* p) override { std::free(p); }
    u32 MaxSize() override { return 0x3FFFFF0; }
    u32 MSize(void* p, u32* pOut) override
    {
        if (pOut)
            *pOut = 0;
        return p ? static_cast<u32>(malloc_usable_size(p)) : 0;
    }
    u32 GetAlignment() override { return 4; }
    const char* Name() override { return "KovaTrovAllocator"; }
    const char* Version() override { return "3.08.00"; }
};

}  // namespace

Allocator::~Allocator() = default;

Allocator* GetDefaultAllocator()
{
    static DefaultAllocator s_allocator;
    return &s_allocator;
}

void Free(u32, void* p, const char*, u32)
{
    if (p)
        GetDefaultAllocator()->Free(p);
}

}  // namespace Trov

void* ENG_fn_pAlignedAlloc16(u32 size)
{
    void* p = nullptr;
    return posix_memalign(&p, 16, size ? size : 16) == 0 ? p : nullptr;
}

void ENG_fn_vAlignedFree16(void* p)
{
    std::free(p);
}
