#include "engine/physics/phy_engine_hooks.h"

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
