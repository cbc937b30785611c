#pragma once
// Shadow maps of one render context: square maps of up to four local
// lights, each added to the scene in its own additive pass, and the sun's
// map (one projection below pixel-shader level 11, else 2 or 4 cascades in
// one target); the receivers' constants and cascade selector.
// SHW_fn_vRenderShadows and SHW_fn_vDrawShadowedLightPasses are declared
// with the scene pass (ren_render.h).
#include "trov/core/trov_types.h"

struct LGT_st_Light;
struct REN_st_RendererState;
struct TEX_st_Texture;

// Sets the shadow sampler's border, sorts the view's shadow lights by
// SHW_fn_ulLightSortKey and renders the maps of the nearest qualifying
// local lights (four; below pixel-shader level 11, when the sun gets a map
// this frame, three in slots 1 to 3, slot 0 being the sun's).
void SHW_fn_vRenderLocalShadowMaps(REN_st_RendererState* pstState);
// The sort key of a light (the record is a pointer to a light pointer):
// directional 0xFFFFFFF0; a spot that may not get a map 0xFFFFFFFF; others
// the bits of their squared distance to the camera.
u32 SHW_fn_ulLightSortKey(const void* pRecord);
// Renders one light's map into local slot ulSlot; the texture the
// receivers sample.
TEX_st_Texture* SHW_fn_pstRenderLightShadowMap(REN_st_RendererState* pstState, LGT_st_Light* pLight, u32 ulSlot);
// The sun's cascaded map (pixel-shader level 11 and above). The casters it
// drew into its cascades since the program started are counted.
void SHW_fn_vRenderShadowMapHigh(REN_st_RendererState* pstState, LGT_st_Light* pSun);
extern u32 SHW_g_ulSunCastersDrawn;
void SHW_fn_vBindSunShadowMap(REN_st_RendererState* pstState);
void SHW_fn_vBindLightShadowMap(REN_st_RendererState* pstState, TEX_st_Texture* pstTexture, const f32* pfRows);
// Selects the cascade of the object about to be drawn (modes 0 to 3).
void SHW_fn_vSetShadowMode(u32 ulMode);
// The sun's pixel constants again (c13, c14 and the cascade rows).
void SHW_fn_vUploadSunShadowConstants();

// Static groups: the caster-group flags of a link record this frame.
constexpr u32 SHW_C_ulGroupSubstituted = 0x1;
constexpr u32 SHW_C_ulGroupNotWhole = 0x2;
