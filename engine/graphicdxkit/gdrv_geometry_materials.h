#pragma once
// What geometry, meshes and fonts ask of render materials. Materials live in
// a module above this one, which hands their operations over when it
// connects itself; until then a material is never released, defaulted,
// copied or measured (every call answers "none").
#include "trov/core/trov_types.h"

struct MAT_st_Material;

struct GDRV_st_MaterialCalls {
    // One reference fewer; the count left.
    s32 (*m_pfnRelease)(MAT_st_Material* pstMaterial);
    // One reference more; false, nothing taken, when the material cannot be
    // held (no live material, or its count is full).
    bool (*m_pfnAddReference)(MAT_st_Material* pstMaterial);
    // The renderer's default material (made when missing), without a new reference.
    MAT_st_Material* (*m_pfnGetDefault)();
    // An instance copy, holding one reference: its maker's.
    MAT_st_Material* (*m_pfnClone)(const MAT_st_Material* pstMaterial);
    // The material's flag word.
    u32 (*m_pfnGetFlags)(const MAT_st_Material* pstMaterial);
    // Width and height of the texture of the first layer's first slot;
    // false when there is none.
    bool (*m_pfnGetTextureSize)(const MAT_st_Material* pstMaterial, u32* pulWidth, u32* pulHeight);
};
void GDRV_fn_vSetMaterialCalls(const GDRV_st_MaterialCalls* pstCalls);
// The table as it stands.
const GDRV_st_MaterialCalls& GDRV_fn_stMaterialCalls();

// The operations through the handed-over table (none: nothing happens).
void GDRV_fn_vReleaseMaterial(MAT_st_Material* pstMaterial);
MAT_st_Material* GDRV_fn_pstDefaultMaterial();
MAT_st_Material* GDRV_fn_pstCloneMaterial(const MAT_st_Material* pstMaterial);
u32 GDRV_fn_ulMaterialFlags(const MAT_st_Material* pstMaterial);
bool GDRV_fn_bMaterialTextureSize(const MAT_st_Material* pstMaterial, u32* pulWidth, u32* pulHeight);
// One more reference, through the material module; false, nothing taken,
// when it refuses (the holder then does not keep the material).
bool GDRV_fn_bAddMaterialRef(MAT_st_Material* pstMaterial);
