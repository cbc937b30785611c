#include "engine/graphicdxkit/shaders/shc_shaders.h"

u8 MAT_bLayerSwitch = 0;

f32 SHD_g_fEnvShaderLodFactor = 1.0f;
f32 SHD_g_fCharacterShaderLodFactor = 1.0f;
u8 SHD_g_bCompileShadersIfMissing = 0;

// Not built yet: no shader is compiled or cached.

s32 SHC_fn_lCreatePendingShaders(u32, u8, u32)
{
    return -1;
}

void SHC_fn_vSetCurrentGroup(u8) {}

// Not built yet: no shader is compiled and no material read.

SHC_st_PreloadedSet* SHC_fn_pstPreloadCacheSet(const char*, const char*, const char*)
{
    return nullptr;
}

void SHC_fn_vFreePreload(SHC_st_PreloadedSet*) {}

SHC_cl_ShaderCache* SHC_fn_pstCreateCache(SHC_st_PreloadedSet*)
{
    return nullptr;
}

void SHC_fn_vSetBackupInterval(SHC_cl_ShaderCache*, u32) {}

void SHC_fn_vCloseCache(SHC_cl_ShaderCache*) {}

void* SHD_fn_pstLoadGraphMaterial(s32, void*, u32, u32)
{
    return nullptr;
}

// No cache exists yet, so there is no device shader to release.
void SHC_fn_vReleaseGroupShaders(GDRV_cl_Driver*, u8) {}
