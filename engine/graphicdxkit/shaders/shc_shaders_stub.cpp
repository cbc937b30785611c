/*
 * Holds global shader switches that start off and two factors that start at 1.
 */
#include "engine/graphicdxkit/shaders/shc_shaders.h"

u8 MAT_bLayerSwitch = 0;

f32 SHD_g_fEnvShaderLodFactor = 1.0f;
f32 SHD_g_fCharacterShaderLodFactor = 1.0f;
u8 SHD_g_bCompileShadersIfMissing = 0;
