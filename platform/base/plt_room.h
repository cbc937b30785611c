#pragma once
// Room in the process's address space. Some libraries the stand-ins call do
// not survive an allocation that fails: the software OpenGL driver writes
// through a null record when its context cannot be made and its compiler
// aborts the process ("out of memory") when it cannot grow. Under a memory
// limit those calls are made only when the room they take can be had at
// that moment; otherwise the caller refuses the work and says why.
#include <cstddef>
#include <cstdint>

// True when ulBytes of address space can be mapped now (they are given back
// at once; nothing is touched).
bool PLT_fn_bAddressRoom(std::size_t ulBytes);

// The range the core library's allocator keeps for itself. Under a memory
// limit it maps that range only as it fills (every byte mapped counts against
// the limit), so nothing protects the rest from a mapping at a place of its
// own choosing; those who choose a place keep out of it.
void PLT_fn_vSetArenaRange(std::uintptr_t ulBase, std::size_t ulBytes);
// True when [ulAt, ulAt + ulBytes) meets that range.
bool PLT_fn_bMeetsArenaRange(std::uintptr_t ulAt, std::size_t ulBytes);
