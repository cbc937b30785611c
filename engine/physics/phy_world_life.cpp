#include "engine/physics/phy_world_life.h"

void ENG_fn_vResetAfterWorldChange(WOR_st_World*, u32) {}

void PHY_fn_vResetWorld() {}

PHY_st_CommandQueue* PHY_fn_pstGetCommandQueue()
{
    return nullptr;
}

PHY_st_BoneTable* PHY_fn_pstGetBoneTable()
{
    return nullptr;
}

void NAV_fn_vFreeShapeCollision(NAV_st_NavShape*) {}
