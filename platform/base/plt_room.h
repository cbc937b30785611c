#pragma once
// Room in the process's address space. Some libraries the stand-ins call do
// not survive an allocation that fails: the software OpenGL driver writes
// through a null record when its context cannot be made and its compiler
// aborts the process ("out of memory") when it cannot grow. Under a memory
// limit those calls are made only when the room they take can be had at
// that moment; otherwise the caller refuses the work and says why.
#include <cstddef>

// True when ulBytes of address space can be mapped now (they are given back
// at once; nothing is touched).
bool PLT_fn_bAddressRoom(std::size_t ulBytes);
