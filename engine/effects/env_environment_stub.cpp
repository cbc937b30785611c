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

// Least bodies until the environment module exists: no decal, dust effect or
// vegetation is loaded, and there is no super-texture manager.

ENV_st_SuperTextureManager* ENV_fn_pstGetSuperTextureManager()
{
    return nullptr;
}

void ENV_fn_vSetSuperTextureFrame(ENV_st_SuperTextureManager*, u32) {}

u32 ENV_fn_ulGetSuperTextureStamp(const ENV_st_SuperTextureManager*)
{
    return 0;
}

u32 ENV_fn_ulGetSuperTextureMode(const ENV_st_SuperTextureManager*)
{
    return 0;
}

void ENV_fn_vSetSuperTextureFullUpdate(ENV_st_SuperTexture*, bool) {}

void ENV_fn_vUpdateSuperTexture(ENV_st_SuperTexture*) {}

// Not built yet: no super-texture manager.
void ENV_fn_vSetStreamedTextures(ENV_st_SuperTextureManager*, bool) {}

// Least body until the super-texture grid exists (see the header): a grid
// that does not exist uses no key.
bool ENV_fn_bGridUsesKey(const ENV_st_SuperTexture*, BIG_Key)
{
    return false;
}


ENV_st_VegetationSet* ENV_fn_pstFindVegetationSet(u8)
{
    return nullptr;
}

void ENV_fn_vRebuildVegetationLayer(ENV_st_VegetationLayer*) {}

void ENV_fn_vRebuildVegetationSet(ENV_st_VegetationSet*) {}

// Least bodies until the environment module lands.

void ENV_fn_vSetSuperTextureCamera(ENV_st_SuperTexture*, const MTH_st_Matrix*) {}

u32 ENV_fn_ulGetEnvironmentKind(const ENV_st_Environment*)
{
    return 0;
}

// No super-texture manager is made yet (ENV_fn_pstGetSuperTextureManager
// answers null), so there is never a mode to set.
void ENV_fn_vSetSuperTextureUpdateMode(ENV_st_SuperTextureManager*, u32) {}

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

// No cell or layer is built yet, so no cell has a density level: height 0.
f32 ENV_fn_fSampleVegetationHeight(const ENV_st_VegetationGrid*, f32, f32)
{
    return 0.0f;
}

// The request waits in the queue; the grid update that applies it to the
// blocks is not built yet.
void ENV_fn_vQueueVegetationRect(ENV_st_VegetationGrid* pstGrid, u32 ulX0, u32 ulX1, u32 ulY0, u32 ulY1, f32 fValue)
{
    if (!pstGrid)
        return;
    const std::lock_guard<std::mutex> oLock(pstGrid->m_oLock);
    pstGrid->m_astQueue.push_back({ulX0, ulX1, ulY0, ulY1, fValue});
}

// The record keeps no fog targets yet (nothing says where they live or how
// the current fog moves toward them): setting one changes nothing.
void ENV_fn_vSetFogTargetDensity(ENV_st_Environment*, f32) {}

void ENV_fn_vSetFogTargetStart(ENV_st_Environment*, f32) {}

void ENV_fn_vSetFogTargetColour(ENV_st_Environment*, u32) {}
