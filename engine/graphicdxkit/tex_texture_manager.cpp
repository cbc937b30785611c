#include "engine/graphicdxkit/tex_texture_manager.h"

// Not built yet: without texture objects nothing is loaded or made.

void* TEX_fn_pstLoadTexture(s32, void*, u32, u32)
{
    return nullptr;
}

void* TEX_fn_pstLoadTextureList(s32, void*, u32, u32)
{
    return nullptr;
}

void* TEX_fn_pstLoadCubeMapSet(s32, void*, u32, u32)
{
    return nullptr;
}

void TEX_fn_vCreateDefaultTexture() {}

TEX_st_Texture* TEX_fn_pstGetDefaultTexture()
{
    return nullptr;
}

void TEX_fn_vReleaseDefaultTexture() {}

TEX_st_TextureIdTable* TEX_fn_pstCreateTextureIdTable()
{
    return nullptr;
}

void TEX_fn_vFreeTextureIdTable(TEX_st_TextureIdTable*) {}

TEX_st_TextureManager* TEX_fn_pstCreateTextureManager()
{
    return nullptr;
}

void TEX_fn_vFreeTextureManager(TEX_st_TextureManager*) {}
