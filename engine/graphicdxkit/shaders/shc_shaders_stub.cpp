#include "engine/graphicdxkit/shaders/shc_shaders.h"

u8 MAT_bLayerSwitch = 0;

f32 SHD_g_fEnvShaderLodFactor = 1.0f;
f32 SHD_g_fCharacterShaderLodFactor = 1.0f;
u8 SHD_g_bCompileShadersIfMissing = 0;

// Not built yet: no shader is compiled or cached.

void SHC_fn_vCompileStartupShaders() {}

void SHC_fn_vReleaseStartupShaders() {}

// Not built yet: no fallback shader is compiled (the graph path has none to
// fall back on), and no material is read.

void SHC_fn_vCompileFallbackShaders() {}

void SHC_fn_vReleaseFallbackShaders() {}

void SHC_fn_vCreateStandardShaders() {}

void SHC_fn_vReleaseStandardShaders() {}

void SHC_fn_vCompileSimpleShaders() {}

void SHC_fn_vReleaseSimpleShaders() {}

GDRV_st_Shader* SHC_fn_pstGetSimpleVertexShader(u32)
{
    return nullptr;
}

GDRV_st_Shader* SHC_fn_pstGetSimplePixelShader(u32)
{
    return nullptr;
}

GDRV_st_Shader* SHC_fn_pstGetStartupVertexShader()
{
    return nullptr;
}

GDRV_st_Shader* SHC_fn_pstGetStartupPixelShader()
{
    return nullptr;
}

void* SHC_fn_pstLoadShaderTable(s32, void*, u32, u32)
{
    return nullptr;
}

void* SHD_fn_pstLoadGraphMaterial(s32, void*, u32, u32)
{
    return nullptr;
}
