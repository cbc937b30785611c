#include "engine/physics/phy_engine_hooks.h"

// The physics module's start and close are the physics world's
// (phy_world.cpp); navigation shapes and cloth are not built yet.

void* NAV_fn_pLoadNavShape(s32, void*, u32, u32)
{
    return nullptr;
}

void PHY_fn_vInitClothPool() {}

void PHY_fn_vReleaseAllCloth() {}
