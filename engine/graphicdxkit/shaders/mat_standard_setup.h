#pragma once
// The standard layer set-up's building blocks: the light uploads of the
// standard shaders, the ambient cube into which the
// lights neither shader takes are folded, and the layer's render states and
// textures. (The per-draw keys and the light split that use them come with
// the standard shader tables.)
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct LGT_st_Light;
struct LGT_st_LightFrameData;
struct MAT_st_Layer;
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
