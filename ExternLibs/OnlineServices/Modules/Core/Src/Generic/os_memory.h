#pragma once
// Every object of the online client comes from the core library's default
// allocator and goes back to the allocator that owns its address.
#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "trov/core/trov_memory.h"

namespace Os {

namespace Detail {
inline std::atomic<Trov::Allocator*> g_pAllocator{nullptr};
}

// Where the client's blocks come from: the default allocator unless one was
// set. One that is set must hand out blocks Trov::Free returns (one that
// passes to the default allocator), since blocks outlive any setting; tests
// set one to refuse a chosen block.
inline Trov::Allocator* Allocator()
{
    Trov::Allocator* p = Detail::g_pAllocator.load(std::memory_order_acquire);
    return p ? p : Trov::GetDefaultAllocator();
}
inline void SetAllocator(Trov::Allocator* pAllocator)
{
    Detail::g_pAllocator.store(pAllocator, std::memory_order_release);
}

// Null when the block cannot be had: every caller answers its own failure.
template <typename T, typename... A>
T* New(A&&... args)
{
    void* p = Allocator()->AllocAligned(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
    if (!p)
        return nullptr;
    return new (p) T(std::forward<A>(args)...);
}

// Through a base pointer too: the block starts at the most derived object.
template <typename T>
void Delete(T* p)
{
    if (!p)
        return;
    void* block = p;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(p);
    p->~T();
    Trov::Free(block);
}

}  // namespace Os
