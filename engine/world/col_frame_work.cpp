#include "engine/world/col_frame_work.h"

// Least bodies until the broad phase exists: there is none, and an absent
// broad phase has no entries to sort.

COL_st_BroadPhase* COL_fn_pstGetBroadPhase()
{
    return nullptr;
}

void COL_fn_vUpdateBroadPhase(COL_st_BroadPhase*) {}
