/*
 * Forwards both calls to activation, which takes the object first and the world second in each
 * case.
 */
#include "engine/world/gao_world_objects.h"

#include "engine/world/wor_activation.h"

void GAO_fn_vRegisterActive(GAO_st_GameObject* pObject, u32, WOR_st_World* pWorld)
{
    GAO_fn_vActivateObject(pObject, pWorld);
}

void GAO_fn_vUnregisterActive(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    GAO_fn_vDeactivateObject(pObject, pWorld);
}
