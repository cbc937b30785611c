#include "engine/physics/phy_frame_work.h"

// Least bodies until the physics module exists: there is no physics world,
// so nothing simulates, no command is deferred and no query is timed.

void PHY_fn_vUpdateObjects(WOR_st_World*) {}

void PHY_fn_vUpdateCommandState() {}

void PHY_fn_vRunOneFrame(f32) {}

void PHY_fn_vFetchAfterAI(WOR_st_World*, f32) {}

bool PHY_fn_bIsInSimulation()
{
    return false;
}

void PHY_fn_vTaskVerlet(f32) {}

void PHY_fn_vOpenQueryTimings(s64) {}

void PHY_fn_vCloseQueryTimings() {}
