#include "engine/graphicdxkit/shaders/shc_shaders.h"

u8 MAT_bLayerSwitch = 0;

f32 SHD_g_fEnvShaderLodFactor = 1.0f;
f32 SHD_g_fCharacterShaderLodFactor = 1.0f;
u8 SHD_g_bCompileShadersIfMissing = 0;

// Not built yet: no material is read.

void* SHD_fn_pstLoadGraphMaterial(s32, void*, u32, u32)
{
    return nullptr;
}
