#pragma once
// The physics and navigation module as engine start-up and shut-down meet it.
//
// The physics world's start and close are in phy_world.h, the load callback
// of navigation shapes (NAV_fn_pLoadNavShape, type 23609) in nav_shape.h.
// The cloth pool's start and close are in phy_cloth.h.
#include "engine/physics/nav_shape.h"
#include "engine/physics/phy_cloth.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"
