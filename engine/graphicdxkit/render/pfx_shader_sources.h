#pragma once
// Inside post-processing: the built-in HLSL of its shaders.
#include "trov/core/trov_types.h"

constexpr u32 PFX_C_ulShaderSlots = 59;

// The shared vertex shader (entry "VertexShader_Main").
const char* PFX_fn_szGetVertexShaderSource();
// The pixel shader of a slot (entry "PixelShader_Main"); null past the last.
const char* PFX_fn_szGetPixelShaderSource(u32 ulSlot);
