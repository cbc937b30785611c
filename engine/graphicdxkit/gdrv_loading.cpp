#include "engine/graphicdxkit/gdrv_loading.h"

#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_present.h"

// Textures are not built yet: no image or texture can be made from a TGA.

bool TEX_fn_bImageFromTga(TEX_st_Image** ppstImage, const u8*, u32)
{
    if (ppstImage)
        *ppstImage = nullptr;
    return false;
}

void TEX_fn_vFreeImage(TEX_st_Image*) {}

void TEX_fn_vCreateTexture(TEX_st_Texture** ppstTexture)
{
    if (ppstTexture)
        *ppstTexture = nullptr;
}

void TEX_fn_vUploadImage(TEX_st_Texture*, const TEX_st_Image*, u32) {}

void TEX_fn_vSetTextureFlags(TEX_st_Texture*, u32) {}

void TEX_fn_vAddTextureReference(TEX_st_Texture*) {}

void TEX_fn_vReleaseTexture(TEX_st_Texture*) {}

bool GDRV_fn_bGetScreenSize(const GDRV_cl_Driver* poDriver, u32* pulWidth, u32* pulHeight)
{
    const D3DPRESENT_PARAMETERS* pst = poDriver ? poDriver->m_pstPresentParameters : nullptr;
    if (pulWidth)
        *pulWidth = pst ? pst->BackBufferWidth : 0;
    if (pulHeight)
        *pulHeight = pst ? pst->BackBufferHeight : 0;
    return pst != nullptr;
}

void GDRV_fn_vDrawLoadingFrame(TEX_st_Texture* pstTexture, f32 fX, f32 fY)
{
    GDRV_fn_vPresentImageAt(pstTexture, fX, fY);
}
