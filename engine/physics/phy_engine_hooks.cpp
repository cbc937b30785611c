#include "engine/physics/phy_engine_hooks.h"

// The physics module's start and close are the physics world's
// (phy_world.cpp); cloth is not built yet.

void PHY_fn_vInitClothPool() {}

void PHY_fn_vReleaseAllCloth() {}
