#pragma once
// What object activation needs of the physics subsystem: a component built
// from the object's zones, and its bodies made kinematic through the command
// queue (PHY_fn_vSetBodiesKinematic, phy_component_ops.h).
#include "engine/physics/phy_command_queue.h"
#include "engine/physics/phy_component_ops.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PHY_st_Component;

// A kinematic dynamics record built from the object's zones; null when none.
PHY_st_Component* PHY_fn_pstNewZoneDynamics(GAO_st_GameObject* pObject);
