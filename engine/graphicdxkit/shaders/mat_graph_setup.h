#pragma once
// The layer set-up of a draw through a shader-graph material: the layer's
// render states and textures, the pass description that picks the graph
// shader variant (the draw context's key words and a pass-flags word), the
// level of detail, the graph light arrays, the pass's shaders and the
// per-draw constants of graph shaders. The renderer calls it for the object
// layers it draws, the particle and vegetation code with their own graph
// materials.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct LGT_st_Light;
struct MAT_st_Material;
struct REN_st_DrawContext;
struct SHD_st_GraphMaterial;

// Bits of the pass-flags word.
constexpr u32 MAT_C_ulPassShadowSourceMask = 0x3F;
constexpr u32 MAT_C_ulPassNoLight = 1u << 6;
constexpr u32 MAT_C_ulPassColour16 = 1u << 7;
constexpr u32 MAT_C_ulPassPointShift = 8;  // 6 bits: pixel point lights
constexpr u32 MAT_C_ulPassPointMask = 0x3Fu << MAT_C_ulPassPointShift;
constexpr u32 MAT_C_ulPassContextBit2 = 1u << 14;
constexpr u32 MAT_C_ulPassOcclusion = 1u << 15;
constexpr u32 MAT_C_ulPassSpotShift = 16;  // 5 bits: pixel spot lights
constexpr u32 MAT_C_ulPassSpotMask = 0x1Fu << MAT_C_ulPassSpotShift;
constexpr u32 MAT_C_ulPassFogOther = 0x200000;
constexpr u32 MAT_C_ulPassFogType1 = 0x400000;
constexpr u32 MAT_C_ulPassTextureShift = 24;  // 6 bits: stages whose texture has flag 0x10
constexpr u32 MAT_C_ulPassTextureMask = 0x3Fu << MAT_C_ulPassTextureShift;
constexpr u32 MAT_C_ulPassOcclusionNoTexture = 1u << 31;

// Pass types of key word 3 (bits 0-5).
constexpr u32 MAT_C_ulPassTypeMask = 0x3F;
constexpr u32 MAT_C_ulPassTypeOverride = 5;
constexpr u32 MAT_C_ulPassTypeAlternativeDepth = 9;
constexpr u32 MAT_C_ulPassTypeDepth = 10;

// The renderer's built-in graph materials the set-up reads, by their entry.
constexpr u32 MAT_C_ulGraphDefault = 1;
constexpr u32 MAT_C_ulGraphDepth = 5;
constexpr u32 MAT_C_ulGraphAlternativeDepth = 6;
constexpr u32 MAT_C_ulGraphSecondDefault = 11;

// Vertex registers of the graph light arrays and the per-draw constants.
constexpr u32 MAT_C_ulGraphVSAmbientEstimate = 8;
constexpr u32 MAT_C_ulGraphVSPointPositions = 10;
constexpr u32 MAT_C_ulGraphVSPointAttenuations = 25;
constexpr u32 MAT_C_ulGraphVSPointColours = 40;
constexpr u32 MAT_C_ulGraphVSSpotPositions = 55;
constexpr u32 MAT_C_ulGraphVSSpotDirections = 63;
constexpr u32 MAT_C_ulGraphVSSpotCones = 71;
constexpr u32 MAT_C_ulGraphVSSpotColours = 79;
constexpr u32 MAT_C_ulGraphVSTime = 117;
constexpr u32 MAT_C_ulGraphVSMaterialColours = 239;
constexpr u32 MAT_C_ulGraphVSPointCount = 0;  // integer registers
constexpr u32 MAT_C_ulGraphVSSpotCount = 4;
constexpr u32 MAT_C_ulGraphVSPointMax = 15;
constexpr u32 MAT_C_ulGraphVSSpotMax = 8;

// Where the point arrays put a directional light: this far from the object
// against its direction, with an attenuation that keeps it at full strength.
constexpr f32 MAT_C_fDirectionalDistance = 50000.0f;
// Squared viewer distances of the shadow-casting sun: up to the first it is
// fully in the graph's sun pair, it fades out towards the second, from where
// shadows are no longer applied.
constexpr f32 MAT_C_fGraphSunFadeStart = 10000.0f;
constexpr f32 MAT_C_fGraphShadowRange = 15625.0f;

// The lights of a draw and the matrix that takes world positions and
// directions into the space the shaders light in (null: world space).
struct MAT_st_LightSet {
    LGT_st_Light* const* m_ppstLights;
    u32 m_ulCount;
    const MTH_st_Matrix* m_pstMatrix;
};

// A draw's pass: the draw context whose key words the set-up changes, and
// the pass-flags word.
struct MAT_st_GraphPass {
    REN_st_DrawContext* m_pstContext;
    u32 m_ulPassFlags;
};

// The graph light arrays of one draw, filled by MAT_fn_vSetupDrawLights and
// sent by MAT_fn_vUploadGraphLights.
struct MAT_st_GraphLights {
    u32 m_ulVSPoints;
    u32 m_ulVSSpots;
    u32 m_ulPSPoints;
    u32 m_ulPSSpots;
    f32 m_aafVSPointPosition[15][4];
    f32 m_aafVSPointAttenuation[15][4];
    f32 m_aafVSPointColour[15][4];
    f32 m_aafVSSpotPosition[8][4];
    f32 m_aafVSSpotDirection[8][4];
    f32 m_aafVSSpotCone[8][4];
    f32 m_aafVSSpotColour[8][4];
    f32 m_aafPSPointPosition[8][4];
    f32 m_aafPSPointAttenuation[8][4];
    f32 m_aafPSPointColour[8][4];
    f32 m_aafPSSpotPosition[10][4];
    f32 m_aafPSSpotDirection[10][4];
    f32 m_aafPSSpotCone[10][4];
    f32 m_aafPSSpotColour[10][4];
    u8 m_bSun;
    f32 m_afSunDirection[4];
    f32 m_afSunColour[4];
    f32 m_afAmbientEstimate[4];
};

// The arrays of the draw being set up.
extern MAT_st_GraphLights MAT_g_stGraphLights;

// The graph material a material draws with: its own; without one, none when
// the renderer's default-graph switch is off or the first layer's flags have
// an intel-map bit, else the renderer's default graph material.
SHD_st_GraphMaterial* MAT_fn_pstGetGraphMaterial(const MAT_st_Material* pstMaterial);

// Prepares layer ulLayer of the material for a graph draw (the visual may be
// null; a graph material given replaces the material's at level 0; a context
// without an ambient record draws with an empty one). True when
// the pass's shaders are bound; false for a layer the material does not
// have, without a graph material, or when the pass could not be bound (a
// busy compile lock skips the draw).
bool MAT_fn_bSetupLayerForDraw(u32 ulLayer, MAT_st_Material* pstMaterial, const GAO_st_Visual* pstVisual,
                               const REN_st_DrawContext* pstContext, const MAT_st_LightSet* pstLights, f32 fTime,
                               SHD_st_GraphMaterial* pstGraph);

// Fills MAT_g_stGraphLights for a draw and writes the light bits of the pass
// flags (shadow source, pixel point and spot counts).
void MAT_fn_vSetupDrawLights(const GAO_st_Visual* pstVisual, MAT_st_GraphPass* pstPass,
                             const MAT_st_LightSet* pstLights, u32* pulPassFlags);
// Uploads the count constants, the filled vertex arrays, the pixel arrays
// that are not empty and the sun pair.
void MAT_fn_vUploadGraphLights();

// The pixel registers of the graph shaders' constants at the driver's
// pixel-shader level (-1: the level has none), as the generator declares them.
enum MAT_eGraphConstant : u32 {
    MAT_eGraphConstant_Diffuse,
    MAT_eGraphConstant_Specular,
    MAT_eGraphConstant_Emissive,
    MAT_eGraphConstant_Colour,
    MAT_eGraphConstant_SecondColour,
    MAT_eGraphConstant_CubeColour1,
    MAT_eGraphConstant_CubeColour2,
    MAT_eGraphConstant_Time,
    MAT_eGraphConstant_SunDirection,
    MAT_eGraphConstant_SunColour,
    MAT_eGraphConstant_PointPositions,
    MAT_eGraphConstant_PointAttenuations,
    MAT_eGraphConstant_PointColours,
    MAT_eGraphConstant_SpotPositions,
    MAT_eGraphConstant_SpotDirections,
    MAT_eGraphConstant_SpotCones,
    MAT_eGraphConstant_SpotColours,
    MAT_eGraphConstant_Switches,
    MAT_eGraphConstant_Ambient,
    MAT_eGraphConstant_Fog,
    MAT_eGraphConstant_Flicker,
    MAT_eGraphConstant_ParticleColour,  // the colour an effect gives its mesh particles
    MAT_eGraphConstant_Count,
};
s32 MAT_fn_lGraphPixelRegister(MAT_eGraphConstant eConstant);
// The pixel light limits of the level: points, spots, both together.
void MAT_fn_vGraphPixelLightLimits(u32* pulPoints, u32* pulSpots, u32* pulTotal);

// Small operations.
f32 MAT_fn_fLightReach(const LGT_st_Light* pstLight);
u32 MAT_fn_ulLightChannelBit(const LGT_st_Light* pstLight);
bool MAT_fn_bVisualForcesOcclusion(const GAO_st_Visual* pstVisual);
f32 MAT_fn_fPow(f32 fX, f32 fY);
void MAT_fn_vSetVSConstantsI(u32 ulRegister, const s32* plData, u32 ulCount);
void MAT_fn_vSetPSConstantsF(u32 ulRegister, const f32* pfData, u32 ulCount);
// The flicker of a material at a time: steps its four animation floats
// (value, target, previous target, time of the last change) from the
// parameter's x (speed), y (strength) and z (sharpness); the value.
f32 MAT_fn_fStepFlicker(MAT_st_Material* pstMaterial, const f32* pfParam, f32 fTime);

// ---- render elements of the instanced effects

// A render element of the dust and vegetation effects: a material drawn
// with the effect's instance data as a second vertex stream.
struct GDRV_st_RenderElement {
    u32 m_ulFirst;
    u8 m_aucState[25];
    u8 m_ucFlags;                    // bit 0x40 outlives the set-up
    MAT_st_Material* m_pstMaterial;  // one reference
    u32 m_ulFlags;
    u32 m_ulFormat;  // the vertex-declaration code
};
// Element flags.
constexpr u8 GDRV_C_ucElementKeptFlag = 0x40;
constexpr u32 GDRV_C_ulElementBaseCode = 0x200;
constexpr u32 GDRV_C_ulElementInstances32 = 0x2000000;
constexpr u32 GDRV_C_ulElementInstances36 = 0x4000000;

// Sets an element up for a material (which it references) and an instance
// mode: 1 selects the declaration of 36-byte instances (base + 3), 0, 2
// and 3 that of 32-byte ones (base + 2); a mesh format that carries a
// vertex colour takes the code two further on. A material that would draw
// with no graph material gets the renderer's second default graph.
void GDRV_fn_vInitEffectElement(MAT_st_Material* pstMaterial, GDRV_st_RenderElement* pstElement, u32 ulBaseCode,
                                u32 ulMode);
