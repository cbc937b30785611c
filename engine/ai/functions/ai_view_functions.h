#pragma once
// The view-settings engine functions of the AI engine-function library that
// register a view-settings record as an override of the active viewport and
// blend it in (both act on the blender of the current world's active viewport
// and do nothing without one); the fades and capture, gamma, renderer
// options and the scene colour, and the vegetation of the world's terrain.
#include "trov/core/trov_types.h"

struct REN_st_ViewSettings;

// Id 2066: registers the record (one more reference, a private working copy)
// and answers its key's low word; -1 for a null record or without an active
// viewport.
s32 AI_fn_lViewRegisterSettings(REN_st_ViewSettings* pstSettings);
// Id 2067: for a registered key, an active override with a new working copy
// of the entry's source, and a blend over fTime seconds of every group the
// entry's working record defines. An unknown key changes nothing.
void AI_fn_vViewActivateSettings(s32 lKey, f32 fTime);

// Id 2056: the post-processing colour overlay: the colour (its alpha byte
// 0xFF when opaque, else 0), both phases whole, phase rates 1 / time (times
// at least 0.0001 s).
void AI_fn_vViewStartColourFade(s32 lColour, u8 bOpaque, f32 fTime1, f32 fTime2);
// Id 2057: shortens the overlay's phases, the second first: a phase whose
// remaining fraction is above the time ends at once for a time of 0, else
// runs on at 1 / time.
void AI_fn_vViewShortenColourFade(f32 fTime1, f32 fTime2);

struct MAT_st_Material;
struct MTH_st_Vector3;

// ---- the overrides by key ----
// Every keyed id acts on the registered override of the active viewport
// whose key is (the cell, 0); without an active viewport or such an
// override it does nothing and answers 0, 0.0 or the zero vector.

// Id 2068: the active override of the key goes with its records; then, for
// any key, every group is blended over fTime from the blender's neutral
// record and then from each remaining active override in activation order.
void AI_fn_vViewDeactivateSettings(s32 lKey, f32 fTime);
// Id 3061: the override's working record is replaced by a fresh copy of its
// source (the defaults when it has none).
void AI_fn_vViewResetSettings(s32 lKey);
// Ids 2069, 3050, 3052, 3053, 3054: parameters of the override's working
// record by index (below 44).
void AI_fn_vViewSetSettingsParam(s32 lKey, u32 ulIndex, f32 fValue);
void AI_fn_vViewSetSettingsInt(s32 lKey, u32 ulIndex, s32 lValue);
f32 AI_fn_fViewGetSettingsParam(s32 lKey, u32 ulIndex);
s32 AI_fn_lViewGetSettingsInt(s32 lKey, u32 ulIndex);
// No parameter is a vector: the zero vector.
void AI_fn_stViewGetSettingsVector(MTH_st_Vector3* pstResult, s32 lKey, u32 ulIndex);

// ---- the blended record of the active viewport ----
// Ids 3055, 3056: the parameter in the start, current and target records.
void AI_fn_vViewSetCurrentParam(u32 ulIndex, f32 fValue);
void AI_fn_vViewSetCurrentInt(u32 ulIndex, s32 lValue);
// Ids 3058, 3059, 3060: the current record's parameters.
f32 AI_fn_fViewGetCurrentParam(u32 ulIndex);
s32 AI_fn_lViewGetCurrentInt(u32 ulIndex);
void AI_fn_stViewGetCurrentVector(MTH_st_Vector3* pstResult, u32 ulIndex);
// Ids 3051, 3057: the active viewport's index; the table's count when none
// is active.
s32 AI_fn_lViewGetSettingsViewport();
// Id 3062: for the lowest group bit (0 to 10) of the mask, the blend time
// left (0.0 once over); -1.0 for a mask without such a bit.
f32 AI_fn_fViewGetBlendRemaining(u32 ulMask);
// Id 3063: every group of the mask has fTime left.
void AI_fn_vViewSetBlendRemaining(u32 ulMask, f32 fTime);
// Ids 3064, 3065: the lowest group's progress 0..1 (1.0 for a blend of no
// duration); -1.0 for a mask without a group bit.
f32 AI_fn_fViewGetBlendProgress(u32 ulMask);
// Id 3066: 3 when both the start and target records enable a group of the
// mask, 1 the start only, 2 the target only, 4 neither.
s32 AI_fn_lViewGetBlendSides(u32 ulMask);

// ---- gamma and renderer options ----
// Id 1999: gamma limited to 0..1 kept as the option "Gamma" in thousandths
// and applied to the device.
void AI_fn_vViewSetGamma(f32 fGamma);
// Id 3069: the device only.
void AI_fn_vViewApplyGamma(f32 fGamma);
// Id 3083: answers the shadow draw distance in force; a distance of at least
// 0.01 then becomes it, at most 100.
f32 AI_fn_fViewSetShadowDistance(f32 fDistance);
// Id 3089: the renderer's two shadow-receiver switches (on when made) := not
// the arguments.
void AI_fn_vViewSetRenderSwitches(bool bOff1, bool bOff2);
// Id 3090: the option "CameraViewDistanceScale" graded 0 (up to 70), 1 (to
// 80), 2 (to 90), 3 (above).
s32 AI_fn_lViewGetDistanceGrade();
// Id 2055: with the first cell's low byte exactly 1, the renderer's scene
// colour := the red, green and blue bytes of rgb, each / 256.
void AI_fn_vViewSetSceneColour(u32 ulSet, s32 lRgb);
// Id 2121: the material every second pass draws with (one reference held;
// null clears it).
void AI_fn_vViewSetOverrideMaterial(MAT_st_Material* pstMaterial);

// ---- the full-screen fade and the screen capture ----
// Id 3077: arms the capture through its request (under the capture lock):
// the enable byte, and a countdown of 2 when later, else 1.
void AI_fn_vViewArmCapture(u32 ulIgnored1, u32 ulIgnored2, u32 ulEnable, bool bLater);
// Id 3078: the next capture goes to the fade's slot.
void AI_fn_vViewCaptureForFade();
// Id 3084: starts the fade, its picture taken from the fade slot; answers
// whether a picture takes part.
bool AI_fn_bViewStartFade(bool bScroll, bool bFade, bool bPicture);
// Id 3085.
u8 AI_fn_ucViewFadeActive();
// Ids 3086, 3087, 3088: the fade's scroll, colour and zoom.
void AI_fn_vViewSetFadeScroll(f32 fOffset, f32 fStep);
void AI_fn_vViewSetFadeColour(u32 ulDirection, u32 ulColour, f32 fDelay, f32 fTime, f32 fHold);
void AI_fn_vViewSetFadeZoom(f32 fX, f32 fY, f32 fValue, f32 fScale);

// ---- the vegetation of the current world's terrain (cells) ----
// Id 3379: the vegetation under (x, z); 0.0 without a world, terrain or
// vegetation map, or for a point outside 0 <= x, z < the terrain's cells.
f32 AI_fn_fViewGetVegetation(f32 fX, f32 fZ);
// Id 3380: the rectangle (truncated, each limited to cells - 1, a negative
// value counting as above) queued with the value (0.1 to 10) on the map's
// edit list, under its lock.
void AI_fn_vViewSetVegetation(f32 fX0, f32 fZ0, f32 fX1, f32 fZ1, f32 fValue);
