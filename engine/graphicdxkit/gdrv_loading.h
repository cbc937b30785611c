#pragma once
// What the loading screen calls in the graphics layer besides textures
// (tex_texture.h): the screen size and the loading frame.
#include "trov/core/trov_types.h"

class GDRV_cl_Driver;
struct TEX_st_Texture;

// The driver's back-buffer size in pixels; false when there is no driver.
bool GDRV_fn_bGetScreenSize(const GDRV_cl_Driver* poDriver, u32* pulWidth, u32* pulHeight);

// When the texture exists: clears the screen to black, draws the texture as a
// 64 x 64 pixel quad with its top-left corner at (fX * width, fY * height)
// and presents. Nothing for a null texture.
void GDRV_fn_vDrawLoadingFrame(TEX_st_Texture* pstTexture, f32 fX, f32 fY);
