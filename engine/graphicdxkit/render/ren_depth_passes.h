#pragma once
// The reduced draws of a visual: its depth (pass kinds 4 and 5), its
// occlusion test (kind 6), its shadow-map casters (mode 2 parallel, 3
// perspective) and the scene-depth target. Plain sub-meshes of rigid
// geometry merge into as few indexed draws as cull-mode changes allow;
// alpha-tested and special sub-meshes go through their material layers.
// Internal to the scene renderer.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct GDRV_st_GeometryElement;
struct REN_st_DrawContext;
struct REN_st_RendererState;

// Pass kinds of the depth draws.
constexpr u32 REN_C_ulDepthBeforeBlend = 4;  // depth before the blended sub-meshes
constexpr u32 REN_C_ulDepthPrepass = 5;      // the occlusion pass's depth pre-pass
constexpr u32 REN_C_ulDepthOcclusion = 6;    // inside an occlusion query
// Caster modes.
constexpr u32 REN_C_ulCasterParallel = 2;
constexpr u32 REN_C_ulCasterPerspective = 3;

// Key word 2 bits of the reduced draws.
constexpr u32 REN_C_ulKey2ShadowMap = 0x800;       // the caster writes a shadow map
constexpr u32 REN_C_ulKey2NoColour = 0x8000;       // no colour output (depth textures)
constexpr u32 REN_C_ulKey2ParallelShadow = 0x1;
constexpr u32 REN_C_ulKey2OwnAlphaTest = 0x10000;  // the graph material's own alpha-test shader
constexpr u32 REN_C_ulKey2CasterAlphaTest = 0x20000;

// The rows (M[0][j], M[1][j], M[2][j], M[3][j]) for j = 0, 1, 2: the
// transposed rotation with the translation in the fourth component.
void MTH_fn_vMatrixToRows3x4(const MTH_st_Matrix* pstMatrix, f32 afRows[3][4]);

// Visual-level depth and occlusion draws.
void REN_fn_vDrawVisualDepthSkinned(GAO_st_Visual* pVisual, REN_st_RendererState* pstState, u32 ulKind);
// One element record for the depth and occlusion passes, with the caller's key.
void REN_fn_vDrawElementDepth(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord,
                              GAO_st_Visual* pVisual, const REN_st_DrawContext* pstKey, u32 ulKind);

// Visual-level caster draws into the shadow map being rendered.
void REN_fn_vDrawCaster(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, u32 ulMode);
void REN_fn_vDrawSkinnedCaster(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, u32 ulMode);
void REN_fn_vDrawElementCaster(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord,
                               GAO_st_Visual* pVisual, const REN_st_DrawContext* pstKey);

// One element record into the scene-depth target.
void REN_fn_vDrawElementSceneDepth(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord,
                                   GAO_st_Visual* pVisual, const REN_st_DrawContext* pstKey);

// The sub-mesh material's shadow cull value: the first layer's stored cull
// mode (1 to 3) when it has one, else D3DCULL_CW; 4 casts no shadow.
constexpr u32 REN_C_ulNoShadowCull = 4;
