#pragma once
// What the loading screen calls in the graphics layer: the image and texture
// calls that turn its built-in TGA files into textures, the screen size, and
// the loading frame. Textures are not built yet, so no image or texture can
// be made.
#include "trov/core/trov_types.h"

class GDRV_cl_Driver;
struct TEX_st_Image;
struct TEX_st_Texture;

// Makes an image of the TGA's size and pixels into *ppstImage; false (and
// null) when it cannot.
bool TEX_fn_bImageFromTga(TEX_st_Image** ppstImage, const u8* pTga, u32 ulSize);
void TEX_fn_vFreeImage(TEX_st_Image* pstImage);
// An empty texture object, with no reference yet, into *ppstTexture; null
// when none can be made.
void TEX_fn_vCreateTexture(TEX_st_Texture** ppstTexture);
// Uploads an image into one level of the texture.
void TEX_fn_vUploadImage(TEX_st_Texture* pstTexture, const TEX_st_Image* pstImage, u32 ulLevel);
// Sets flag bits of the texture.
void TEX_fn_vSetTextureFlags(TEX_st_Texture* pstTexture, u32 ulFlags);
void TEX_fn_vAddTextureReference(TEX_st_Texture* pstTexture);
// Lowers the texture's reference count and releases it at 0.
void TEX_fn_vReleaseTexture(TEX_st_Texture* pstTexture);

// The driver's back-buffer size in pixels; false when there is no driver.
bool GDRV_fn_bGetScreenSize(const GDRV_cl_Driver* poDriver, u32* pulWidth, u32* pulHeight);

// When the texture exists: clears the screen to black, draws the texture as a
// 64 x 64 pixel quad with its top-left corner at (fX * width, fY * height)
// and presents. Nothing for a null texture.
void GDRV_fn_vDrawLoadingFrame(TEX_st_Texture* pstTexture, f32 fX, f32 fY);
