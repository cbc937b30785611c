#pragma once
// Every object of the online client comes from the core library's default
// allocator and goes back to the allocator that owns its address.
#include <new>
#include <type_traits>
#include <utility>

#include "trov/core/trov_memory.h"

namespace Os {

template <typename T, typename... A>
T* New(A&&... args)
{
    void* p = Trov::GetDefaultAllocator()->AllocAligned(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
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
