#pragma once
// Pages whose addresses a 32-bit cell reaches, for tests that hand such an
// area to the engine. MAP_32BIT alone draws from a range the core allocator
// may hold whole, so each address below 2 GB is tried in turn from the top
// down, away from the C library's heap and out of the allocator's range.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#include "platform/base/plt_room.h"

namespace kova_test {

// Null when no free room of that size lies below 2 GB.
inline void* MapLowPages(std::size_t ulBytes)
{
    constexpr std::uintptr_t kTop = 0x80000000u;
    constexpr std::uintptr_t kStep = 0x10000;
    if (ulBytes == 0 || ulBytes > kTop - kStep)
        return nullptr;
    const std::uintptr_t ulHighest = (kTop - ulBytes) & ~(kStep - 1);
    for (std::uintptr_t at = ulHighest; at >= kStep; at -= kStep) {
        if (PLT_fn_bMeetsArenaRange(at, ulBytes))
            continue;
        void* p = ::mmap(reinterpret_cast<void*>(at), ulBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == reinterpret_cast<void*>(at))
            return p;
        // An old kernel takes MAP_FIXED_NOREPLACE as a plain hint.
        if (p != MAP_FAILED)
            ::munmap(p, ulBytes);
    }
    return nullptr;
}

}  // namespace kova_test
