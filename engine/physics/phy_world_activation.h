#pragma once
// What object activation needs of the physics subsystem. Not built yet: no
// dynamics record is made and no command is queued.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PHY_st_Component;

// A kinematic dynamics record built from the object's zones; null when none.
PHY_st_Component* PHY_fn_pstNewZoneDynamics(GAO_st_GameObject* pObject);
// Queues the commands that make every body of the dynamics kinematic.
void PHY_fn_vSetBodiesKinematic(PHY_st_Component* pDynamics);
// Queues a physics command with its argument block; its slot, -1 when refused.
s32 PHY_fn_lAddCommand(u32 ulCommand, const void* pArgs, u32 ulSize);
