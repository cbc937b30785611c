/*
 * Turns the argument of a world reset into a yes or no for physics.
 */
#include "engine/physics/phy_world_life.h"

void ENG_fn_vResetAfterWorldChange(WOR_st_World* pWorld, u32 ulArg)
{
    PHY_fn_vFreeWorldPhysics(pWorld, ulArg != 0);
}

void NAV_fn_vFreeShapeCollision(NAV_st_NavShape*) {}
