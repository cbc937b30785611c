/*
 * Forwards material operations through one file-local table of function pointers. The setter
 * copies the caller's table, so the source need not outlive the call, and a null argument empties
 * the table again. Each wrapper tests the slot it needs before calling it, so a partly filled
 * table works too.
 */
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

bool GDRV_fn_bAddMaterialRef(MAT_st_Material* pstMaterial)
{
    if (!pstMaterial)
        return false;
    if (s_stCalls.m_pfnAddReference)
        return s_stCalls.m_pfnAddReference(pstMaterial);
    // No material module connected (the device layer alone): every
    // reference-counted resource starts with its 16-bit count.
    u16& uwCount = *reinterpret_cast<u16*>(pstMaterial);
    // The count is read from the object's first two bytes, so it must stay the first member. At
    // 65535 an increment would wrap to 0, so the hold is refused unchanged.
    if (uwCount == 0xFFFF)
        return false;
    ++uwCount;
    return true;
}
