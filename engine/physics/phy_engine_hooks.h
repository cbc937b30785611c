#pragma once
// The physics and navigation module as engine start-up and shut-down meet it.
//
// The physics world's start and close are in phy_world.h. Not built yet: no
// navigation shape and no cloth, so those have nothing to load or release.
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

// Load callback of type 23609, the navigation shape: nothing is loaded (null).
void* NAV_fn_pLoadNavShape(s32 lIndex, void* pData, u32, u32);

// The cloth pool (128 slots); none is made while cloth is not built.
void PHY_fn_vInitClothPool();
void PHY_fn_vReleaseAllCloth();
