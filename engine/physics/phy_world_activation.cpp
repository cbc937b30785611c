#include "engine/physics/phy_world_activation.h"

PHY_st_Component* PHY_fn_pstNewZoneDynamics(GAO_st_GameObject*)
{
    return nullptr;
}

void PHY_fn_vSetBodiesKinematic(PHY_st_Component*) {}
