#pragma once
// The flag names of the render material and its layers (MAT_st_Material,
// MAT_st_Layer in shaders/mat_material.h). They sit in the graphics layer so
// that geometry, which reads a material's flag word through its call table,
// names the bits as the material module does.
#include "trov/core/trov_types.h"

// Material flags byte: how the renderer draws it, and what the stored
// record holds.
constexpr u8 MAT_C_ucBlended = 0x01;
constexpr u8 MAT_C_ucGraphStored = 0x02;
// Depth passes draw it with the renderer's alternative depth material (the
// alpha-tested one); an opaque draw alpha-tests it.
constexpr u8 MAT_C_ucAlternativeDepth = 0x04;
constexpr u8 MAT_C_ucBlendAdd = 0x08;
constexpr u8 MAT_C_ucBlendStandard = 0x10;
constexpr u8 MAT_C_ucOneSrcAlpha = 0x20;      // blends one x source alpha
constexpr u8 MAT_C_ucFlagsWordStored = 0x40;
constexpr u8 MAT_C_ucForceBlend = 0x80;       // fades through its blended form
// Material flags word. Bits 0x1, 0x2 and 0x4 give the graph path the
// material's emissive, diffuse and specular colour parameters.
constexpr u32 MAT_C_ulEmissiveParam = 0x1;
constexpr u32 MAT_C_ulDiffuseParam = 0x2;
constexpr u32 MAT_C_ulSpecularParam = 0x4;
constexpr u32 MAT_C_ulInstanceCopy = 0x20;
constexpr u32 MAT_C_ulInvDestColour = 0x40;   // blends inverse destination colour x one
constexpr u32 MAT_C_ulClearedOnRead = 0x100;
constexpr u32 MAT_C_ulAdditive = 0x400;
// An effect material kept out of the renderer's object-view pass.
constexpr u32 MAT_C_ulNotInObjectView = 0x1000;
// The setting byte and float are stored (either bit); with 0x4000 the second
// float too. The draws take a set 0x2000 for screen shells and 0x4000 for
// shells of the setting's count; the graph path 0x4000 for its fog constant.
constexpr u32 MAT_C_ulSetting = 0x2000;
constexpr u32 MAT_C_ulSecondSetting = 0x4000;
constexpr u32 MAT_C_ulSettings = MAT_C_ulSetting | MAT_C_ulSecondSetting;
constexpr u32 MAT_C_ulVersionStored = 0x8000;
// A float-parameter block is stored (A wins when both are set); the draws
// take each bit as a kind of per-object parameters (block A with the visual's
// display entry, the draw time in p10, block B with the entry), the scene
// pass draws a block-B material with the identity placement, and bendable
// vegetation bends with A, swings with B and is kept out by the draw time.
constexpr u32 MAT_C_ulParamBlockA = 0x20000;
constexpr u32 MAT_C_ulParamDrawTime = 0x40000;
constexpr u32 MAT_C_ulParamBlockB = 0x80000;
constexpr u32 MAT_C_ulParamKinds = MAT_C_ulParamBlockA | MAT_C_ulParamDrawTime | MAT_C_ulParamBlockB;
// Set by the deferred changes of parameter entries 8 and 7.
constexpr u32 MAT_C_ul1000000 = 0x1000000;
// Layer flags byte.
// A layer drawn blended, and additively (a blended material sets both).
constexpr u8 MAT_C_ucLayerBlended = 0x01;
constexpr u8 MAT_C_ucLayerUV0 = 0x02;
constexpr u8 MAT_C_ucLayerUV1 = 0x04;
constexpr u8 MAT_C_ucLayerBlendAdd = 0x08;
constexpr u8 MAT_C_ucLayerCullValid = 0x10;
constexpr u8 MAT_C_ucLayerFacingShift = 6;   // bits 6-7: the layer's camera-facing mode
constexpr u8 MAT_C_ucLayerFacingMask = 0x3;  // after the shift
// The layer flags word is the layer's share of word 0 of the standard shader
// key: its bits are the SHC_C_ulW0 names.
