#pragma once
// The standard layer set-up: before an object is drawn with a layer of a
// material without a shader-graph material, the layer, the object's visual
// and the draw's lights become a pixel and a vertex standard key; their
// shaders are bound with the layer's parameters, the lights are split
// between the pixel shader, the vertex shader and the ambient cube under
// their budgets, and the layer's render states and textures are set.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct LGT_st_Light;
struct LGT_st_LightFrameData;
struct MAT_st_Layer;
struct MAT_st_Material;
struct REN_st_AmbientRecord;
struct REN_st_DrawContext;

// Constant registers of the standard shaders' light arrays and ambient cube.
constexpr u32 MAT_C_ulVSAmbientCube = 12;
constexpr u32 MAT_C_ulVSLightColors = 18;
constexpr u32 MAT_C_ulVSLightDirections = 24;
constexpr u32 MAT_C_ulVSLightPositions = 30;
constexpr u32 MAT_C_ulVSLightAttenuations = 36;
constexpr u32 MAT_C_ulPSLightColors = 3;
constexpr u32 MAT_C_ulPSLightDirections = 5;
constexpr u32 MAT_C_ulPSLightPositions = 7;
constexpr u32 MAT_C_ulPSLightAttenuations = 9;

// Squared viewer distances of the shadow-casting sun: beyond the first it is
// shared between the pixel and the vertex shader, from the second on it
// casts no shadow and neither shader takes it.
constexpr f32 MAT_C_fSunSplitDistanceSq = 10000.0f;
constexpr f32 MAT_C_fSunShadowDistanceSq = 15625.0f;
// Light slots each shader kind remembers.
constexpr u32 MAT_C_ulLightSlotCache = 8;
constexpr u16 MAT_C_uwNoLight = 0xFFFF;

// Layer ulLayer of the material: with a shader-graph material only the
// layer's render states, otherwise the standard shaders. False for a layer
// the material does not have, or when a shader could not be set.
s32 MAT_fn_lApplyLayerStandard(u32 ulLayer, const GAO_st_Visual* pVisual, MAT_st_Material* pMaterial,
                               const REN_st_DrawContext* pContext, f32 fTime);
// Keys, shaders, parameters, lights, ambient cube, render states and
// textures of one draw (the visual may be null); true when the shaders were
// set. A depth-only pass without alpha testing binds the constant-colour
// pixel shader; a screen-space draw sets no vertex shader.
s32 MAT_fn_lPrepareLayerShaders(MAT_st_Layer* pLayer, const GAO_st_Visual* pVisual, const REN_st_DrawContext* pContext,
                                f32 fTime);
// The alpha of the draw being set up, a copy of the draw paths' own that the
// shader keys read.
extern f32 MAT_g_fDrawAlpha;
// The shell (fur) pass being drawn, written by the object draws' shell
// set-ups for the shaders: the offset of this shell, the step between
// shells, 1 / shell height and 1 / shell count. The draws write them for
// the material code; its generated shaders declare no shell constant, so
// nothing reads them back.
struct MAT_st_ShellValues {
    f32 m_fOffset;
    f32 m_fStep;
    f32 m_fInverseHeight;
    f32 m_fInverseCount;
};
extern MAT_st_ShellValues MAT_g_stShell;

// Each shader kind remembers the light row each of its slots holds, and a
// light already in its slot is not uploaded again; this forgets them (the
// constants went with the device, or another user wrote them).
void MAT_fn_vForgetUploadedLights();

// Sets every state pair (cull values 2 and 3 exchanged under an active user
// clip plane) and, unless the pass renders a shadow map, binds the texture
// slots; each bound texture made with flag 0x10 sets bit 24 + its stage of
// *pulTextureBits. True.
s32 MAT_fn_lApplyLayerRenderStates(MAT_st_Layer* pLayer, u32* pulTextureBits, const REN_st_DrawContext* pContext);

// Light uploads at register + slot: (frame row, slot, colour, attenuation).
void MAT_fn_vUploadVSDirLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32* pfAttenuation);
void MAT_fn_vUploadVSPointLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32* pfAttenuation);
void MAT_fn_vUploadVSSpotLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32* pfAttenuation);
void MAT_fn_vUploadPSDirLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32* pfAttenuation);
void MAT_fn_vUploadPSPointLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32* pfAttenuation);
void MAT_fn_vUploadPSSpotLight(const LGT_st_LightFrameData* pRow, u32 ulSlot, const f32* pfColour, const f32* pfAttenuation);

// Ambient cube: six colours (+X, -X, +Y, -Y, +Z, -Z) of four floats. A
// colour from a unit direction goes to the face of each axis that the
// direction's component points to, times the component's size.
// The cube is an ambient record: its object position is where point and spot
// lights are measured to. A light's direction is the second axis (forward)
// of its placement.
void MAT_fn_vAddDirToAmbientCube(const f32* pfColour, const MTH_st_Vector3* pDirection, REN_st_AmbientRecord* pCube);
void MAT_fn_vAddPointToAmbientCube(const LGT_st_Light* pLight, REN_st_AmbientRecord* pCube);
void MAT_fn_vAddSpotToAmbientCube(const LGT_st_Light* pLight, REN_st_AmbientRecord* pCube);
