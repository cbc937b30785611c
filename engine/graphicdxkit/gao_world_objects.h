#pragma once
// What the world asks of a game object's visual record beyond its flag word:
// its light state, its fade level with the faded alpha, and the squared
// viewer distance that the world's visibility test records.
#include "trov/core/trov_types.h"

struct GAO_st_Visual;

// Forgets every light of the visual's light list (the record keeps the list).
void GAO_fn_vClearVisualLights(GAO_st_Visual* pVisual);
// The fade level; the faded alpha becomes fade level x base alpha. The
// second byte (the caller's rounded product) is not needed by the record,
// which keeps the full product.
void GAO_fn_vSetVisualAlpha(GAO_st_Visual* pVisual, u8 ucFadeLevel, u8 ucScaledAlpha);
// The visual's base alpha byte.
u8 GAO_fn_ucGetVisualBaseAlpha(const GAO_st_Visual* pVisual);
// Records the nearest squared viewer distance.
void GAO_fn_vSetVisualCameraDistance(GAO_st_Visual* pVisual, f32 fDistanceSq);
