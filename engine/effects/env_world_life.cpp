/*
 * Every function here has an empty body except the set lookup, which returns null for any id, so
 * callers must handle having no set.
 */
#include "engine/effects/env_world_life.h"

void ENV_fn_vBuildTerrainPatches() {}

void ENV_fn_vFreeTerrainPatches(WOR_st_World*) {}

void ENV_fn_vUpdateDustEmitters(WOR_st_World*) {}

void UpdateAllDustFXObjectStructures(void*) {}

void ENV_fn_vAddDustFX(void*) {}

void ENV_fn_vRemoveDustFX(void*) {}

void ENV_fn_vFreeDustFX(void*) {}

ENV_st_VegetationSet* ENV_fn_pstFindVegetationSet(u8)
{
    return nullptr;
}

void ENV_fn_vRebuildVegetationLayer(ENV_st_VegetationLayer*) {}

void ENV_fn_vRebuildVegetationSet(ENV_st_VegetationSet*) {}
