// Post-processing resources and shaders. Built so far: the colour unpacking
// that the environment and the renderer state use.
#include "engine/graphicdxkit/render/ren_render.h"

void REN_fn_vUnpackColor(u32 ulColour, f32* pfOut)
{
    pfOut[0] = static_cast<f32>((ulColour >> 16) & 0xFF) / 255.0f;
    pfOut[1] = static_cast<f32>((ulColour >> 8) & 0xFF) / 255.0f;
    pfOut[2] = static_cast<f32>(ulColour & 0xFF) / 255.0f;
    pfOut[3] = static_cast<f32>(ulColour >> 24) / 255.0f;
}
