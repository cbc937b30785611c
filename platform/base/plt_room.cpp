#include "platform/base/plt_room.h"

#include <sys/mman.h>

bool PLT_fn_bAddressRoom(std::size_t ulBytes)
{
    void* p = ::mmap(nullptr, ulBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::munmap(p, ulBytes);
    return true;
}
