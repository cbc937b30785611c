#pragma once
// Game-object work of the frame tasks: activation, the per-frame object
// tables and category slices, visibility and the safe-data snapshot.
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;

// Builds the world's visible table (three ranges used by the snapshot).
void GAO_fn_vUpdateVisibleTables();
// The Visibility task's first step, then its five time-sliced table passes.
void GAO_fn_vUpdateVisibility(WOR_st_World* pWorld);
void GAO_fn_vTablePassA(WOR_st_World* pWorld, u32 ulPercent);
void GAO_fn_vTablePassB(WOR_st_World* pWorld, u32 ulPercent);
void GAO_fn_vTablePassC(WOR_st_World* pWorld, u32 ulPercent, u32 ulRow);
void GAO_fn_vTablePassD(WOR_st_World* pWorld, u32 ulPercent);
void GAO_fn_vTablePassE(WOR_st_World* pWorld, u32 ulPercent);

// Safe data: release the per-object records of the last snapshot, reset the
// buffer, write this frame's snapshot of the world (the snapshot step), and
// the snapshot's copy of the world that the drawing reads (null when none).
void GAO_fn_vReleaseSafeRecords();
void GAO_fn_vResetSafeData();
void GAO_fn_vWriteFrameSnapshot(WOR_st_World* pWorld);
WOR_st_World* GAO_fn_pstGetSnapshotWorld();
// After a threaded draw: copy the drawing's results from the snapshot back
// into the live visuals and world, and forget every object's snapshot record.
void GAO_fn_vCopyBackDrawResults(WOR_st_World* pLiveWorld);
