#include "engine/world/col_broad_phase.h"

// Least bodies until the broad phase lands (see the header).

bool COL_fn_bBroadPhaseHasEntries(const COL_st_BroadPhase*)
{
    return false;
}

bool COL_fn_bIsBroadPhaseDirty(const COL_st_BroadPhase*)
{
    return false;
}

void COL_fn_vAddToBroadPhase(COL_st_BroadPhase*, GAO_st_GameObject*) {}

bool COL_fn_bRemoveFromBroadPhase(COL_st_BroadPhase*, GAO_st_GameObject*)
{
    return false;
}

void COL_fn_vUpdateBroadPhaseEntry(s32, GAO_st_GameObject*) {}

void COL_fn_vForEachOverlap(COL_st_BroadPhase*, s32, void (*)(GAO_st_GameObject*, void*), void*) {}
