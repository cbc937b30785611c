#pragma once
// Visual effects and environment as the graphics start-up, world reset and
// shut-down meet them: the visual-effects load callbacks, the particle shader
// table, trail buffers and default particle materials, the impact-decal
// manager, the vegetation layer list and the light arrays. Not built yet:
// none of them is made and the load callbacks load nothing.
#include "trov/core/trov_types.h"

struct MAT_st_Material;
struct PAR_st_ShaderTable;
struct ENV_st_DecalManager;

// Load callbacks of the visual-effects resources (types 19672, 4724, 8429).
void* PAR_fn_pLoadType19672(s32 lIndex, void* pData, u32, u32);
void* PAR_fn_pLoadType4724(s32 lIndex, void* pData, u32, u32);
void* PAR_fn_pLoadType8429(s32 lIndex, void* pData, u32, u32);

PAR_st_ShaderTable* PAR_fn_pstCreateShaderTable();
void PAR_fn_vReleaseShaderTable(PAR_st_ShaderTable* pstTable);
// The three trail vertex buffers; also the callbacks of their device listener.
void PAR_fn_vCreateTrailBuffers(void* pContext);
void PAR_fn_vReleaseTrailBuffers(void* pContext);
void PAR_fn_vLoadDefaultMaterials();
void PAR_fn_vUnloadDefaultMaterials();

// The impact-decal manager; null when it cannot be made.
ENV_st_DecalManager* ENV_fn_pstCreateDecalManager();
// Its device listener's callbacks (context: the manager).
void ENV_fn_vDecalDeviceRelease(void* pManager);
void ENV_fn_vDecalDeviceRestore(void* pManager);
// Removes every decal row and zeroes the row count.
void ENV_fn_vRemoveAllDecalRows(ENV_st_DecalManager* pstManager);
void ENV_fn_vCloseDecalManager(ENV_st_DecalManager* pstManager);

// The vegetation layer list: 8-byte items and a render material.
struct ENV_st_VegetationLayerItem {
    u32 m_aulWords[2];
};
struct ENV_st_VegetationLayers {
    ENV_st_VegetationLayerItem* m_pstItems;
    u32 m_ulCapacity;
    u32 m_ulCount;
    MAT_st_Material* m_pstMaterial;
};
// Releases every item and frees the item array.
void ENV_fn_vReleaseVegetationLayers(ENV_st_VegetationLayers* pstLayers);

// The light pool arrays.
void LGT_fn_vReleaseLightArrays();
