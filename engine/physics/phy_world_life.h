#pragma once
// The physics module as the world's life cycle meets it: the reset after a
// main world was freed, the physics world's reset with the command queue and
// the physics-group table around it, and the collision volume a navigation
// shape holds.
//
// Navigation shapes hold no collision volume yet, so there is nothing to free.
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct NAV_st_NavShape;

// The physics module's reset after a main world's free: the world-change
// reset of the world's physics objects, the physics world reset when ulArg
// is not 0.
void ENG_fn_vResetAfterWorldChange(WOR_st_World* pWorld, u32 ulArg);
// Frees the collision volume of a navigation shape, when it holds one.
void NAV_fn_vFreeShapeCollision(NAV_st_NavShape* pShape);
