#include "engine/world/gao_frame_work.h"

#include "engine/world/wor_categories.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_visibility.h"

// Activation, the delete and box lists and the category lists live in
// wor_activation.cpp and wor_categories.cpp.

void GAO_fn_vUpdateVisibleTables()
{
    GAO_fn_vUpdateVisibleTables(WOR_fn_pstGetCurrentWorld());
}

// The Visibility task: the viewport motion, then the sweeps of the visual
// table, the three waiting groups and the hidden list.

void GAO_fn_vUpdateVisibility(WOR_st_World* pWorld)
{
    WOR_fn_vUpdateViewportMotion(pWorld);
}

void GAO_fn_vTablePassA(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vSweepVisualTable(pWorld, ulPercent);
}

void GAO_fn_vTablePassB(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vSweepVisibilityGroup2(pWorld, ulPercent);
}

void GAO_fn_vTablePassC(WOR_st_World* pWorld, u32 ulPercent, u32 ulRow)
{
    GAO_fn_vSweepVisibilityGroup(pWorld, static_cast<u8>(ulRow), ulPercent);
}

void GAO_fn_vTablePassD(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vSweepVisibilityGroup0(pWorld, ulPercent);
}

void GAO_fn_vTablePassE(WOR_st_World* pWorld, u32 ulPercent)
{
    GAO_fn_vCompactHiddenList(pWorld, ulPercent);
}

// Least bodies until the safe-data snapshot exists: no snapshot is written.

void GAO_fn_vReleaseSafeRecords() {}

void GAO_fn_vResetSafeData() {}

void GAO_fn_vWriteFrameSnapshot(WOR_st_World*) {}

WOR_st_World* GAO_fn_pstGetSnapshotWorld()
{
    return nullptr;
}

void GAO_fn_vCopyBackDrawResults(WOR_st_World*) {}
