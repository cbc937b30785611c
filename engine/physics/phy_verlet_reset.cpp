/*
 * Supplies an empty reset for callers that re-initialise the world.
 */
#include "engine/physics/phy_verlet_reset.h"

void PHY_fn_vResetVerletLattices() {}
