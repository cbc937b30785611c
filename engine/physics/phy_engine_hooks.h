#pragma once
// The physics and navigation module as engine start-up and shut-down meet it.
//
// Not built yet: there is no physics world, no default dynamics record, no
// bone table, no navigation shape and no cloth, so the module has nothing to
// start that could fail, nothing to load and nothing to release.
#include "trov/core/trov_types.h"

// Physics module init; false stops engine initialisation.
bool ENG_fn_vInitPhysicsModule();
void PHY_fn_vCloseModule();
// Releases the module's default dynamics record and frees its bone table.
void PHY_fn_vReleaseModuleRecords();

// Load callback of type 23609, the navigation shape: nothing is loaded (null).
void* NAV_fn_pLoadNavShape(s32 lIndex, void* pData, u32, u32);

// The cloth pool (128 slots); none is made while cloth is not built.
void PHY_fn_vInitClothPool();
void PHY_fn_vReleaseAllCloth();
