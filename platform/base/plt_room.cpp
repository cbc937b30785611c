#include "platform/base/plt_room.h"

#include <sys/mman.h>

#include <atomic>

bool PLT_fn_bAddressRoom(std::size_t ulBytes)
{
    void* p = ::mmap(nullptr, ulBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::munmap(p, ulBytes);
    return true;
}

namespace {
std::atomic<std::uintptr_t> s_ulArenaBase{0};
std::atomic<std::size_t> s_ulArenaBytes{0};
}  // namespace

void PLT_fn_vSetArenaRange(std::uintptr_t ulBase, std::size_t ulBytes)
{
    s_ulArenaBytes.store(0);
    s_ulArenaBase.store(ulBase);
    s_ulArenaBytes.store(ulBytes);
}

bool PLT_fn_bMeetsArenaRange(std::uintptr_t ulAt, std::size_t ulBytes)
{
    const std::uintptr_t ulBase = s_ulArenaBase.load();
    const std::size_t ulSize = s_ulArenaBytes.load();
    // In a width the sums cannot wrap in: a huge range ends past the top of
    // the address space, not below where it starts.
    using Wide = unsigned __int128;
    return ulSize && ulBytes && Wide(ulAt) < Wide(ulBase) + ulSize && Wide(ulBase) < Wide(ulAt) + ulBytes;
}
