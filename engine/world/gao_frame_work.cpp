#include "engine/world/gao_frame_work.h"

// Least bodies until the game-object store and its per-frame tables exist:
// no world holds objects, so every step finds nothing to do, no slice has an
// entry and no snapshot is written.

void GAO_fn_vComputeActivation(WOR_st_World*) {}

void GAO_fn_vUpdateGameObjectTable(WOR_st_World*) {}

void GAO_fn_vDeleteQueuedObjects(WOR_st_World*) {}

void GAO_fn_vUpdateAABoxes(WOR_st_World*) {}

void GAO_fn_vUpdateVisibleTables() {}

GAO_st_GameObject** GAO_fn_pFillCategorySlice(u32, WOR_st_World*)
{
    return nullptr;
}

void GAO_fn_vSortAIObjectTable(WOR_st_World*) {}

void GAO_fn_vUpdateVisibility(WOR_st_World*) {}

void GAO_fn_vTablePassA(WOR_st_World*, u32) {}

void GAO_fn_vTablePassB(WOR_st_World*, u32) {}

void GAO_fn_vTablePassC(WOR_st_World*, u32, u32) {}

void GAO_fn_vTablePassD(WOR_st_World*, u32) {}

void GAO_fn_vTablePassE(WOR_st_World*, u32) {}

void GAO_fn_vReleaseSafeRecords() {}

void GAO_fn_vResetSafeData() {}

void GAO_fn_vWriteFrameSnapshot(WOR_st_World*) {}

WOR_st_World* GAO_fn_pstGetSnapshotWorld()
{
    return nullptr;
}

void GAO_fn_vCopyBackDrawResults(WOR_st_World*) {}
