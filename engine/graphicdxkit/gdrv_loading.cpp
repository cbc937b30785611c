#include "engine/graphicdxkit/gdrv_loading.h"

// Not built yet: without a graphics device no image or texture exists, the
// screen has no size, and a loading frame has nothing to draw on.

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

bool GDRV_fn_bGetScreenSize(const GDRV_cl_Driver*, u32* pulWidth, u32* pulHeight)
{
    if (pulWidth)
        *pulWidth = 0;
    if (pulHeight)
        *pulHeight = 0;
    return false;
}

void GDRV_fn_vDrawLoadingFrame(TEX_st_Texture*, f32, f32) {}
