#pragma once
// The camera engine functions: the cameras of the current world's viewports
// (by index, or every one that follows the current object's placement), the
// current object's own camera, and the colours of the world's current
// environment record. An index that names no viewport, a viewport without a
// camera, or a world without an environment record changes nothing and
// answers 0.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// Id 110: the current object gets a matrix placement; viewport n's camera
// then follows it and the viewport records the object.
void AI_fn_vCamAttachViewport(u32 ulViewport);
// Ids 111, 112: the view distance, stored divided by the engine's view-
// distance scale; read back as min(far plane, stored) x the scale.
void AI_fn_vCamSetViewDistance(u32 ulViewport, f32 fDistance);
f32 AI_fn_fCamGetViewDistance(u32 ulViewport);
// Ids 115, 116: the field of view (the projection scale follows it).
void AI_fn_vCamSetFov(u32 ulViewport, f32 fFieldOfView);
f32 AI_fn_fCamGetFov(u32 ulViewport);
// Id 118: near := near; far := far when near < far, else 2100.
void AI_fn_vCamSetClipRange(u32 ulViewport, f32 fNear, f32 fFar);
// Ids 113, 114: the same for every viewport whose camera follows the current
// object's matrix placement.
void AI_fn_vCamSetObjectFov(f32 fFieldOfView);
void AI_fn_vCamSetObjectClipRange(f32 fNear, f32 fFar);
// Id 119: the current object's own camera's field of view; 90.0 without one.
f32 AI_fn_fViewGetOwnCameraFov();

// The current object's light (identity 0x4000). Its colour carries the
// intensity while an intensity curve drives it; over-bright (the renderer's
// high dynamic range) lets intensities above 1 through. AI code names the
// light's words by their place: the near and far ranges are the range start
// and end, the second range value the bounds range, the 16-bit fraction the
// word after the intensity curve, the 16-bit float value the loaded shadow
// distance, the four parameter bytes the cascade update bytes. Without a
// light they change nothing and answer 0.
void AI_fn_vLightSetColor(f32 fR, f32 fG, f32 fB);           // id 1270
void AI_fn_vLightSetNear(f32 fNear);                         // id 1271
void AI_fn_vLightSetFar(f32 fFar);                           // id 1272
void AI_fn_vLightSetFraction(f32 fFraction, f32 fValue);     // id 1280
void AI_fn_vLightSetBytes(u32 ulA, u32 ulB, u32 ulC, u32 ulD);  // id 1281
void AI_fn_vLightSetIntensity(f32 fIntensity);               // id 1282
f32 AI_fn_fLightGetIntensity();                              // id 1283
// Id 1284: the stored colour divided by the intensity.
void AI_fn_stLightGetColor(MTH_st_Vector3* pOut);

// Id 1273: the colour (A8R8G8B8 with alpha 255, each component to the
// nearest of x 255) into colour entry n (0 to 5) of the world's current
// environment; an entry above 5 sets all six.
void AI_fn_vEnvSetColor(f32 fR, f32 fG, f32 fB, u32 ulEntry);
// Id 1278: colour entry n packed A8R8G8B8; entry 0 for n above 5.
u32 AI_fn_ulEnvGetColor(u32 ulEntry);
// Id 1274: the world's current environment := the blend of the records
// objects a and b hold, a + (b - a) x t; nothing unless both hold one.
void AI_fn_vEnvBlend(GAO_st_GameObject* pA, GAO_st_GameObject* pB, f32 t);
