#include "engine/graphicdxkit/gao_world_objects.h"

// Least bodies until visuals carry lights and alpha: nothing to clear or
// record, and no alpha of their own.

void GAO_fn_vClearVisualLights(GAO_st_Visual*) {}

void GAO_fn_vSetVisualAlpha(GAO_st_Visual*, u8, u8) {}

u8 GAO_fn_ucGetVisualBaseAlpha(const GAO_st_Visual*)
{
    return 255;
}

void GAO_fn_vSetVisualCameraDistance(GAO_st_Visual*, f32) {}
