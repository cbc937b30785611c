/*
 * Turns a pointer into a 4-byte cell; a result of 0 means either null or a refused pointer.
 */
#include "trov/core/trov_cell.h"

#include "trov/core/trov_error.h"
#include "trov/core/trov_log.h"

namespace Trov {

u32 PointerToCell(const void* p)
{
    if (FitsCell(p))
        return static_cast<u32>(reinterpret_cast<uintptr_t>(p));
    LogF(LogCritical, "Trov: pointer %p lies above 4 GB and cannot travel in a 4-byte cell\n", p);
    ReportError(Overflow);
    return 0;
}

}  // namespace Trov
