#include "engine/graphicdxkit/gdrv_geometry_materials.h"

namespace {
GDRV_st_MaterialCalls s_stCalls = {};
}

void GDRV_fn_vSetMaterialCalls(const GDRV_st_MaterialCalls* pstCalls)
{
    s_stCalls = pstCalls ? *pstCalls : GDRV_st_MaterialCalls{};
}

const GDRV_st_MaterialCalls& GDRV_fn_stMaterialCalls()
{
    return s_stCalls;
}

void GDRV_fn_vReleaseMaterial(MAT_st_Material* pstMaterial)
{
    if (pstMaterial && s_stCalls.m_pfnRelease)
        s_stCalls.m_pfnRelease(pstMaterial);
}

MAT_st_Material* GDRV_fn_pstDefaultMaterial()
{
    return s_stCalls.m_pfnGetDefault ? s_stCalls.m_pfnGetDefault() : nullptr;
}

MAT_st_Material* GDRV_fn_pstCloneMaterial(const MAT_st_Material* pstMaterial)
{
    return pstMaterial && s_stCalls.m_pfnClone ? s_stCalls.m_pfnClone(pstMaterial) : nullptr;
}

u32 GDRV_fn_ulMaterialFlags(const MAT_st_Material* pstMaterial)
{
    return pstMaterial && s_stCalls.m_pfnGetFlags ? s_stCalls.m_pfnGetFlags(pstMaterial) : 0;
}

bool GDRV_fn_bMaterialTextureSize(const MAT_st_Material* pstMaterial, u32* pulWidth, u32* pulHeight)
{
    *pulWidth = *pulHeight = 0;
    return pstMaterial && s_stCalls.m_pfnGetTextureSize &&
           s_stCalls.m_pfnGetTextureSize(pstMaterial, pulWidth, pulHeight);
}

void GDRV_fn_vAddMaterialRef(MAT_st_Material* pstMaterial)
{
    // Every reference-counted resource starts with its 16-bit count.
    if (pstMaterial)
        ++*reinterpret_cast<u16*>(pstMaterial);
}
