#include "engine/physics/phy_shapes.h"

// Least bodies until cooked meshes are built (see the header).

void* PHY_fn_pLoadTriList(s32, void*, u32, u32)
{
    return nullptr;
}

void PHY_fn_vReleaseShape(void*) {}
