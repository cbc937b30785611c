/*
 * Each body here gives a fixed answer: the decal query false, the kind 0, while the void calls
 * change nothing.
 */
#include "engine/effects/env_world_objects.h"

// Least bodies until the environment module lands.

bool ENV_fn_bDecalModuleRunning()
{
    return false;
}

void ENV_fn_vRemoveOwnerDecals(GAO_st_GameObject*) {}

void ENV_fn_vRemoveDustFX(void*, GAO_st_GameObject*) {}

void ENV_fn_vSetSuperTextureCamera(ENV_st_SuperTexture*, const MTH_st_Matrix*) {}

u32 ENV_fn_ulGetEnvironmentKind(const ENV_st_Environment*)
{
    return 0;
}
