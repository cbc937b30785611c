// Render materials as the loader and the graphics start-up meet them: the
// load callback of type 13364 and the default material (a magenta texel).
#include "engine/graphicdxkit/shaders/mat_material.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <cstring>

namespace {

MAT_st_Material* g_pstDefaultMaterial = nullptr;

void DisposeMaterial(void* pObject)
{
    MAT_fn_lReleaseMaterial(static_cast<MAT_st_Material*>(pObject));
}

}  // namespace

void* MAT_fn_pstLoadMaterial(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u8 ucLayers = LOA_fn_ucReadByte(pBuffer);
    // More than four layers would be cut to four and the rest read out of step.
    if (LOA_fn_bIsOverrun(pBuffer) || ucLayers == 0 || ucLayers > MAT_C_ulMaxLayers) {
        LOA_fn_vReportDamagedEntry(lIndex, MAT_C_uwTypeMaterial);
        return nullptr;
    }
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(ucLayers);
    if (!pst)
        return nullptr;
    if (!MAT_fn_bReadMaterial(pst, pBuffer, lIndex)) {
        LOA_fn_vReportDamagedEntry(lIndex, MAT_C_uwTypeMaterial);
        // Its references may still be on their way into it.
        LOA_fn_vDisposeWhenIdle(&DisposeMaterial, pst);
        return nullptr;
    }
    return pst;
}

void MAT_fn_vCreateDefaultMaterial()
{
    if (g_pstDefaultMaterial)
        return;
    MAT_st_Material* pst = MAT_fn_pstCreateMaterial(1);
    if (!pst)
        return;
    pst->m_uwRefCount = 1;
    MAT_st_Layer* pstLayer = &pst->m_pstLayers[0];
    MAT_fn_vSetLayerCullMode(pstLayer, D3DCULL_CW);
    static constexpr f32 kIncandescence[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    static constexpr f32 kDiffuse[4] = {0.15f, 0.15f, 0.15f, 1.0f};
    MAT_fn_vSetDefaultVSParam(2, pstLayer, kIncandescence);
    MAT_fn_vSetDefaultVSParam(0, pstLayer, kDiffuse);
    MAT_fn_vSetDefaultPSParam(0, pstLayer, kDiffuse);
    if (TEX_st_Texture* pstTexture = TEX_fn_pstCreateFilledTexture(1, 1, TEX_C_ucFormatA8R8G8B8, 0)) {
        pstTexture->m_ucFlags |= TEX_C_ucFlagNotRegistered;
        auto* pTexture = static_cast<IDirect3DTexture9*>(pstTexture->m_pTexture);
        D3DLOCKED_RECT stRect;
        if (pTexture && SUCCEEDED(pTexture->LockRect(0, &stRect, nullptr, 0))) {
            constexpr u32 kMagenta = 0xFF00FFFF;
            std::memcpy(stRect.pBits, &kMagenta, 4);
            pTexture->UnlockRect(0);
        }
        MAT_fn_cSetLayerTexture(pstTexture, pstLayer, 0, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
        if (MAT_st_TextureSlot* pstSlot = MAT_fn_pstFindLayerTexture(pstLayer, 0))
            TEX_fn_bAddHolder(&pstSlot->m_stHolder);
    }
    g_pstDefaultMaterial = pst;
}

MAT_st_Material* MAT_fn_pstGetDefaultMaterial()
{
    return g_pstDefaultMaterial;
}

void MAT_fn_vReleaseDefaultMaterial()
{
    MAT_st_Material* pst = g_pstDefaultMaterial;
    g_pstDefaultMaterial = nullptr;
    // Freeing its layer takes its holder out of the texture manager's list.
    MAT_fn_lReleaseMaterial(pst);
}
