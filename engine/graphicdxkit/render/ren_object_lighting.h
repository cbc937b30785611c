#pragma once
// The lighting of an effect or text draw whose shader a standard key
// chooses: the sun and at most eight lights, counted by kind into the key,
// with fog and the shadow technique; and the per-view shader inputs that go
// with lighting: the view-to-world rows, the blended environment cube maps
// and the scene-depth texture.
#include "trov/core/trov_types.h"

struct ENV_st_Environment;
struct LGT_st_Light;
struct REN_st_RendererState;

constexpr u32 REN_C_ulObjectLightsMax = 8;

// The draw's lighting key: the standard-shader key and the three fields the
// draw takes with it.
struct REN_st_LightingKey {
    u32 m_aulKey[4];
    ENV_st_Environment* m_pstEnvironment;
    LGT_st_Light** m_ppstLights;  // the renderer's chosen lights
    u8 m_ucLightCount;
};

// Fills the key for a draw given its candidate lights, and sets the fog
// state and the shadow sampler's filters. Pass kind 0 is an ordinary draw;
// in a shadow-light pass the pass's own light is the only one.
void REN_fn_vPrepareObjectLighting(REN_st_LightingKey* pstKey, LGT_st_Light* const* ppstLights, u32 ulLightCount,
                                   u8 bShadowLightAllowed, u8 ucPassKind, u8 bFogAllowed, u32 ulGroupMask);

// Registers of the per-view lighting inputs (pixel-shader levels 11 to 13).
constexpr u32 REN_C_ulPixelCubeCentre = 4;   // and 5: the two cube-map lights' positions
constexpr u32 REN_C_ulPixelCubeBlend = 6;    // the two blend weights
constexpr u32 REN_C_ulPixelViewToWorld = 27;  // three rows
constexpr u32 REN_C_ulVertexViewToWorld = 87;
constexpr u32 REN_C_ulSamplerSceneDepth = 7;
constexpr u32 REN_C_ulSamplerCubeMap = 8;     // and 9

// The view-to-world rows, the current cube map and the scene-depth texture;
// at the begin of every render context and after a draw changed the view.
void REN_fn_vSetViewShaderConstants(REN_st_RendererState* pstState);
// Blends the current cube map (weight w) with the cube map of a light
// (1 - w); the lesser is switched off for lighting.
void REN_fn_vBlendCubeMapLight(f32 fWeight, LGT_st_Light* pLight);
// Back to the first cube map only.
void REN_fn_vResetCubeMapBlend();
