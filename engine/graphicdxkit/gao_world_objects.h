#pragma once
// What the world asks of a game object's visual record beyond its flag word:
// its light state, its alpha bytes and the squared camera distance that the
// level-of-detail choice reads. The graphics layer owns these fields.
//
// Not built yet: a visual keeps no light list, no alpha and no distance.
#include "trov/core/trov_types.h"

struct GAO_st_Visual;

// The visual flag word's switch: set, the visual is off and takes no lights.
constexpr u32 GAO_C_ulVisualSwitchedOff = 0x100;

// Forgets every light of the visual's light list.
void GAO_fn_vClearVisualLights(GAO_st_Visual* pVisual);
// The alpha byte and its product with the base byte.
void GAO_fn_vSetVisualAlpha(GAO_st_Visual* pVisual, u8 ucAlpha, u8 ucScaledAlpha);
// The visual's base alpha byte (255 for a visual with no alpha of its own).
u8 GAO_fn_ucGetVisualBaseAlpha(const GAO_st_Visual* pVisual);
// Records the squared distance of the camera that decided its detail.
void GAO_fn_vSetVisualCameraDistance(GAO_st_Visual* pVisual, f32 fDistanceSq);
