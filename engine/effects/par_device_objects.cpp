#include "engine/effects/par_device_objects.h"

#include "trov/core/trov_memory.h"

// Not built yet: no effect resource is read and no effect object made.

void* PAR_fn_pLoadType19672(s32, void*, u32, u32)
{
    return nullptr;
}

void* PAR_fn_pLoadType4724(s32, void*, u32, u32)
{
    return nullptr;
}

void* PAR_fn_pLoadType8429(s32, void*, u32, u32)
{
    return nullptr;
}

PAR_st_ShaderTable* PAR_fn_pstCreateShaderTable()
{
    return nullptr;
}

void PAR_fn_vReleaseShaderTable(PAR_st_ShaderTable*) {}

void PAR_fn_vCreateTrailBuffers(void*) {}

void PAR_fn_vReleaseTrailBuffers(void*) {}

void PAR_fn_vLoadDefaultMaterials() {}

void PAR_fn_vUnloadDefaultMaterials() {}

ENV_st_DecalManager* ENV_fn_pstCreateDecalManager()
{
    return nullptr;
}

void ENV_fn_vDecalDeviceRelease(void*) {}

void ENV_fn_vDecalDeviceRestore(void*) {}

void ENV_fn_vRemoveAllDecalRows(ENV_st_DecalManager*) {}

void ENV_fn_vCloseDecalManager(ENV_st_DecalManager*) {}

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

void LGT_fn_vReleaseLightArrays() {}
