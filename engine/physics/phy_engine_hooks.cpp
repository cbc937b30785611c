#include "engine/physics/phy_engine_hooks.h"

// No physics world is made: every physics call answers "not available" until
// the physics layer exists. Answering false here would end engine start-up,
// which is only right when a physics world was asked for and failed.
bool ENG_fn_vInitPhysicsModule()
{
    return true;
}

void PHY_fn_vCloseModule() {}

void PHY_fn_vReleaseModuleRecords() {}

void* NAV_fn_pLoadNavShape(s32, void*, u32, u32)
{
    return nullptr;
}

void PHY_fn_vInitClothPool() {}

void PHY_fn_vReleaseAllCloth() {}
