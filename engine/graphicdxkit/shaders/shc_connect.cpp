/*
 * Hooks the shader cache, shader graph and materials into the option, present, geometry and video
 * code by handing over tables of function pointers and variable addresses. The option, present and
 * video tables are fetched, changed in a few fields and set again, so the fields not named here go
 * back as they were fetched. The small functions ahead of SHC_fn_vConnect adapt materials to the
 * calls those tables expect.
 */
#include "engine/graphicdxkit/shaders/shc_connect.h"

#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/gdrv_geometry_materials.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/shaders/shd_graph.h"

namespace {

// The default material, made on first use.
MAT_st_Material* DefaultMaterial()
{
    // The getter is asked again after creation, so the caller receives whatever creation left
    // there, null included.
    if (!MAT_fn_pstGetDefaultMaterial())
        MAT_fn_vCreateDefaultMaterial();
    return MAT_fn_pstGetDefaultMaterial();
}

u32 MaterialFlags(const MAT_st_Material* pst)
{
    return pst->m_ulFlags;
}

// The size of the texture in the first slot of the first layer, as drawn:
// an override before a streamed texture before the base.
bool MaterialTextureSize(const MAT_st_Material* pst, u32* pulWidth, u32* pulHeight)
{
    // A material without layers, or whose first layer has no slots, reports false and leaves both
    // outputs untouched.
    if (!pst->m_ucLayerCount || !pst->m_pstLayers || !pst->m_pstLayers[0].m_ucSlotCount)
        return false;
    const TEX_st_TextureHolder& st = pst->m_pstLayers[0].m_pstSlots[0].m_stHolder;
    const TEX_st_Texture* pstTexture =
        st.m_pstOverride ? st.m_pstOverride : st.m_pstStreamed ? st.m_pstStreamed : st.m_pstBase;
    if (!pstTexture)
        return false;
    *pulWidth = pstTexture->m_uwWidth;
    *pulHeight = pstTexture->m_uwHeight;
    return true;
}

// The material layer slot a movie stream's frames go to.
TEX_st_Texture** LayerSlot(MAT_st_Material* pst, u8 ucLayer, u8 ucSlot)
{
    if (!pst->m_ucLayerCount || !pst->m_pstLayers)
        return nullptr;
    // A layer index past the end falls back to the last layer: with 3 layers, index 7 gives layer
    // 2. The slot index is not clamped; one out of range gives null.
    MAT_st_Layer& stLayer = pst->m_pstLayers[ucLayer < pst->m_ucLayerCount ? ucLayer : pst->m_ucLayerCount - 1];
    if (ucSlot >= stLayer.m_ucSlotCount || !stLayer.m_pstSlots)
        return nullptr;
    // This is an address inside the material's own slot array, so it is good only while that array
    // lives. MaterialTextureSize prefers an override or streamed texture to the base stored here.
    return &stLayer.m_pstSlots[ucSlot].m_stHolder.m_pstBase;
}

bool AddMaterialReference(MAT_st_Material* pst)
{
    return MAT_fn_bAddMaterialReference(pst);
}

void ReleaseMaterial(MAT_st_Material* pst)
{
    MAT_fn_lReleaseMaterial(pst);
}

}  // namespace

void SHC_fn_vConnect()
{
    ENG_st_OptionTargets stOptions = ENG_fn_stOptionTargets();
    stOptions.m_pfEnvShaderLodFactor = &SHD_g_fEnvShaderLodFactor;
    stOptions.m_pfCharacterShaderLodFactor = &SHD_g_fCharacterShaderLodFactor;
    stOptions.m_pbCompileShadersIfMissing = &SHD_g_bCompileShadersIfMissing;
    ENG_fn_vSetOptionTargets(&stOptions);

    GDRV_st_PresentCalls stPresent = GDRV_fn_stPresentCalls();
    stPresent.m_pfnGetSimpleVertexShader = &SHC_fn_pstGetSimpleVertexShader;
    stPresent.m_pfnGetSimplePixelShader = &SHC_fn_pstGetSimplePixelShader;
    stPresent.m_pfnGetStartupVertexShader = &SHC_fn_pstGetStartupVertexShader;
    stPresent.m_pfnGetStartupPixelShader = &SHC_fn_pstGetStartupPixelShader;
    GDRV_fn_vSetPresentCalls(&stPresent);

    // The render materials of geometry, meshes and fonts.
    static constexpr GDRV_st_MaterialCalls kMaterials{
        .m_pfnRelease = &MAT_fn_lReleaseMaterial,
        .m_pfnAddReference = &MAT_fn_bAddMaterialReference,
        .m_pfnGetDefault = &DefaultMaterial,
        .m_pfnClone = &MAT_fn_pstCloneMaterial,
        .m_pfnGetFlags = &MaterialFlags,
        .m_pfnGetTextureSize = &MaterialTextureSize,
    };
    // Only the table's address is passed, so the table is static: a local one would be gone once
    // this function returns.
    GDRV_fn_vSetMaterialCalls(&kMaterials);
    // The one-layer materials of captured textures.
    GDRV_fn_vSetCaptureMaterialCalls(&MAT_C_stCaptureMaterialCalls);

    // The material layer slot a movie stream's frames go to.
    VID_st_EngineCalls stVideo = VID_fn_stEngineCalls();
    stVideo.m_pfnLayerSlot = &LayerSlot;
    stVideo.m_pfnAddMaterialReference = &AddMaterialReference;
    stVideo.m_pfnReleaseMaterial = &ReleaseMaterial;
    VID_fn_vSetEngineCalls(&stVideo);
}
