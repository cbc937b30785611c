#include "engine/physics/phy_dynamics.h"

// Least bodies until physics lands (see the header).

void PHY_fn_vFreeDynamics(void*, PHY_st_Component*) {}

PHY_st_Component* PHY_fn_pCloneDynamics(const PHY_st_Component*)
{
    return nullptr;
}

void PHY_fn_vReleaseActors(PHY_st_Component*) {}

void PHY_fn_vSetDynamicsMatrix(PHY_st_Component*, MTH_st_Matrix*) {}

void PHY_fn_vSetDynamicsPosition(MTH_st_Vector3*, PHY_st_Component*) {}
