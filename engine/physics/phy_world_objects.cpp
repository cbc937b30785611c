#include "engine/physics/phy_world_objects.h"

// Least body until the physics subsystem makes dynamics blocks.
void PHY_fn_vPrepareDynamics(GAO_st_GameObject*) {}
