#include "engine/world/gao_frame_work.h"

#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"

// Activation, the delete and box lists and the category lists live in
// wor_activation.cpp and wor_categories.cpp.

void GAO_fn_vUpdateVisibleTables()
{
    GAO_fn_vUpdateVisibleTables(WOR_fn_pstGetCurrentWorld());
}

// Least bodies until the visibility lists and the safe-data snapshot
// exist: no sweep has a list to walk and no snapshot is written.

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
