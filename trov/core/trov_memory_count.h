#pragma once
// The default allocator's count of blocks in use, for checks that a
// subsystem's close gives back everything its start took.
#include "trov/core/trov_types.h"

namespace Trov {

// Blocks of the default allocator in use now (handed out, not yet freed).
u32 GetLiveBlockCount();

}  // namespace Trov
