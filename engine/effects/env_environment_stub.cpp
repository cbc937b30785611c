// Least bodies of the environment module's faces that are not built yet,
// answering what the options' defaults give so that callers run unchanged.
#include "engine/effects/env_environment.h"

#include <cstring>

#include "trov/core/trov_memory.h"

// What the options' defaults give.
f32 ENV_g_fTerrainLodFactor = 1.0f;
u8 ENV_g_bGrassCollision = 1;
f32 ENV_g_fGrassDensityScale = 1.0f;
f32 ENV_g_fGrassFadeDistanceScale = 1.0f;
u8 ENV_g_bVegetationSettingsChanged = 0;
s32 ENV_g_lImportanceLevel = 3;

// Least bodies of what the environment module has not built yet.

u32 ENV_fn_ulGetEnvironmentKind(const ENV_st_Environment*)
{
    return 0;
}

// No item of the list holds anything yet: only the array goes.
void ENV_fn_vReleaseVegetationLayers(ENV_st_VegetationLayers* pstLayers)
{
    if (!pstLayers)
        return;
    Trov::Free(pstLayers->m_pstItems);
    pstLayers->m_pstItems = nullptr;
    pstLayers->m_ulCapacity = 0;
    pstLayers->m_ulCount = 0;
}

// The record keeps no fog targets yet (nothing says where they live or how
// the current fog moves toward them): setting one changes nothing.
void ENV_fn_vSetFogTargetDensity(ENV_st_Environment*, f32) {}

void ENV_fn_vSetFogTargetStart(ENV_st_Environment*, f32) {}

void ENV_fn_vSetFogTargetColour(ENV_st_Environment*, u32) {}

// Nothing says what triggering an object's dust effect starts beyond the
// system the caller then updates with the same matrix (which is where the
// particles come from): no effect of its own is made here.
void* ENV_fn_pstTriggerDustEffect(GAO_st_GameObject*, const MTH_st_Matrix*)
{
    return nullptr;
}
