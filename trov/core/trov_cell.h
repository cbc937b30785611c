#pragma once
// Engine references cross the AI interface in 4-byte cells. Everything that
// can be handed to AI code is allocated below 4 GB (the default allocator's
// arena, the executable's static data), so a pointer fits a cell when its high
// half is zero. These two functions are the only place where a pointer becomes
// a cell and back.
#include "trov/core/trov_types.h"

namespace Trov {

// The cell of a pointer (null gives 0). A pointer above 4 GB cannot travel in
// a cell: that is a fault of the caller, reported (log at level critical,
// error Overflow) and answered 0 - never truncated.
u32 PointerToCell(const void* p);

inline void* CellToPointer(u32 cell)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(cell));
}

template <typename T>
inline T* CellToPointer(u32 cell)
{
    return static_cast<T*>(CellToPointer(cell));
}

// True when the pointer fits a cell.
inline bool FitsCell(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) >> 32) == 0;
}

}  // namespace Trov
