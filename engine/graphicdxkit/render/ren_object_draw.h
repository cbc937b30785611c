#pragma once
// Drawing the sub-meshes of visible objects: the immediate draw of one
// sub-mesh through every layer of its material (with its last-moment deferral
// into a bucket, its per-object parameter blocks, tile constants, shell
// passes and the second pass), the depth-only pre-pass of a bucket entry, the
// shell set-ups, and the object draw paths that walk a visual's elements.
// Internal to the scene renderer.
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "trov/core/trov_types.h"

struct ENG_st_Array;
struct GAO_st_Visual;
struct GDRV_st_GeometryElement;
struct GDRV_st_Mesh;
struct GDRV_st_SubMesh;
struct GDRV_st_TileSet;
struct MAT_st_Layer;
struct MAT_st_Material;
struct REN_st_BucketEntry;
struct REN_st_DrawContext;
struct REN_st_ForegroundDraw;
struct REN_st_RendererState;
struct SHD_st_GraphMaterial;
struct MTH_st_Matrix;
struct TEX_st_Texture;

// ---- sub-mesh draw ----
// The layer set-up of the previous sub-mesh drawn of a visual, kept by the
// visual's draw from one sub-mesh to the next. A sub-mesh of the same
// one-layer material with the same request, draw time and alpha finds the
// device as that draw left it when the driver has sent nothing since
// (GDRV_fn_ulStateChanges, which knows only while a list draws), and does
// not set the layer up again.
// Only a draw that sets up one layer and gives back nothing after it keeps
// the record: no stencil marks, no pushed alpha test, no material pair,
// shells, text mesh or second pass.
struct REN_st_LayerReuse {
    const MAT_st_Material* m_pstMaterial;  // null: nothing to reuse
    REN_st_DrawContext m_stRequest;         // as the set-up was given it
    f32 m_fTime;
    f32 m_fAlpha;
    const GDRV_st_Mesh* m_pstMesh;  // whose declaration that draw bound
    const GDRV_st_GeometryElement* m_pstRecord;  // the element record of that draw
    u32 m_ulChanges;                // the driver's count at the end of that draw
};

// Draws one sub-mesh of an element record now, layer by layer (the caller
// has bound the mesh's streams and declaration and set the draw cursor). A
// blended sub-mesh is deferred into its bucket instead, unless the request
// asks for an immediate draw; in a foreground replay or a second pass it
// draws nothing. The request is copied; the caller's stays as it was.
// pstReuse, when given, carries the layer set-up from one sub-mesh of the
// visual to the next (start it zeroed for each visual).
void REN_fn_vDrawSubMesh(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                         const GDRV_st_SubMesh* pstSubMesh, const GDRV_st_Mesh* pstMesh,
                         const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual, u8 bReplay,
                         u8 bSecondPass, REN_st_LayerReuse* pstReuse = nullptr);
// The draw of a sub-mesh with the layer set-up the previous one of its
// visual kept (pstReuse): the same one-layer material, which drew through
// its graph without shells, taken the same way (no pair, palette of its own,
// text mesh, alpha test to push or blending to defer) by a visual with
// nothing that acts per sub-mesh (outline entries, stencil marks, colour
// streams, tile constants), with the same request, draw time and alpha and
// nothing sent since. Then only its range draws and the set-up stays kept;
// otherwise it answers false and the caller draws it with
// REN_fn_vDrawSubMesh (which repeats the palette and parameter uploads; the
// driver's record holds them back).
bool REN_fn_bDrawWithKeptSetUp(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                               const GDRV_st_SubMesh* pstSubMesh, const GDRV_st_Mesh* pstMesh,
                               const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                               REN_st_LayerReuse* pstReuse);
// The reduced draw of an alpha-tested sub-mesh that a deferring path can
// still draw at once: its streams, palette and every layer of the material.
void REN_fn_vDrawSingleSubMesh(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, const GDRV_st_Mesh* pstMesh,
                               MAT_st_Material* pstMaterial, const GDRV_st_SubMesh* pstSubMesh,
                               const REN_st_DrawContext* pstRequest);
// Readies the screen-shell passes of a material flagged 0x2000 for one layer
// and answers how many there are.
s32 REN_fn_lBeginScreenShellPasses(REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                                   GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial, u32 ulLayer);

// ---- steps the bucket and sub-mesh draws share ----
// Key bits of the object draws (word, bit).
constexpr u32 REN_C_ulKey0DepthOnly = 0x1;          // word 0: no lights
constexpr u32 REN_C_ulKey2ElementMatrix = 0x8;      // word 2: one element matrix
constexpr u32 REN_C_ulKey2BonePalette = 0x10;       // word 2: bone palette
constexpr u32 REN_C_ulKey2Compressed = 0x200;       // word 2: copy of mesh flag 0x4
constexpr u32 REN_C_ulKey2DrawNow = 0x800;          // word 2: blended sub-meshes draw at once
constexpr u32 REN_C_ulKey2AlphaScale = 0x80000;     // word 2: the alpha-scale constant is valid
constexpr u32 REN_C_ulKey2ShellBits = 0x300100;     // word 2: bits 8, 20 and 21
// Request flag bits.
constexpr u8 REN_C_ucRequestDrawNow = 0x1;

// Device state of the object draws (nothing without a device): a state, the
// driver's save stacks, and a blend pair with separate alpha blending off.
void REN_fn_vSetDrawState(u32 ulState, u32 ulValue);
void REN_fn_vPushDrawState(u32 ulState);
void REN_fn_vPopDrawState(u32 ulState);
void REN_fn_vSetBlendPair(u32 ulSource, u32 ulDest);
// The stencil marks of a visual whose stencil byte has any of 0x36: always
// passes, writes the whole byte. True when set.
bool REN_fn_bSetObjectStencil(const GAO_st_Visual* pVisual);
void REN_fn_vClearObjectStencil();
// The element's transform source for the shaders: the bone palette of the
// sub-mesh's bone list, else the element matrix, else none (display flag
// 0x400: none); then, when asked and the visual keeps per-element colours,
// the element's colour stream on stream 1.
void REN_fn_vSetElementPalette(REN_st_DrawContext* pstRequest, const GAO_st_Visual* pVisual,
                               const GDRV_st_SubMesh* pstSubMesh, u32 ulElement, bool bColourStream);
// Whether the material draws through a shader-graph material.
bool REN_fn_bDrawsThroughGraph(const MAT_st_Material* pstMaterial);
// The draw alpha: the object constant's second value and the material
// code's copy.
void REN_fn_vSetDrawAlpha(REN_st_RendererState* pstState, f32 fAlpha);
// The object constant (its second value the draw alpha) to its register;
// the pair draws send each material's share of the alpha this way.
void REN_fn_vUploadObjectConstant(const REN_st_RendererState* pstState);
// Sets up a layer through the material's graph (or the forced one) with the
// request's lights in view space; false when it cannot be drawn.
bool REN_fn_bSetupObjectLayer(u32 ulLayer, MAT_st_Material* pstMaterial, GAO_st_Visual* pVisual,
                              const REN_st_DrawContext* pstRequest, const REN_st_RendererState* pstState, f32 fTime,
                              SHD_st_GraphMaterial* pstForced);
// A layer of a material that draws without a graph: its render states when
// it carries its own graph, else the standard shaders. Nonzero when ready.
s32 REN_fn_lSetupStandardLayer(u32 ulLayer, MAT_st_Material* pstMaterial, GAO_st_Visual* pVisual,
                               const REN_st_DrawContext* pstRequest, f32 fTime);
// The draw call of a range: indexed (with the view sector's index order)
// when the mesh has indices, else DrawPrimitive.
void REN_fn_vDrawMeshRange(const GDRV_st_Mesh* pstMesh, const GDRV_st_SubMesh* pstSubMesh, const GAO_st_Visual* pVisual,
                           u32 ulStartIndex, u32 ulPrimitiveCount);
// The object constant alone, or the morph set's targets with it.
void REN_fn_vBindMorphOrConstant(REN_st_RendererState* pstState, GAO_st_Visual* pVisual,
                                 REN_st_DrawContext* pstRequest, u32 ulMorphSet, bool bGraph);
// The layer-0 alpha reference of a material (0 without one).
u32 REN_fn_ulMaterialAlphaRef(const MAT_st_Material* pstMaterial);
// The per-object parameters of a material whose flag word names a kind
// (MAT_C_ulParamKinds; the first named of those in ulKinds): uploaded, and
// the kind's key word 3 bit answered (0 for none).
u32 REN_fn_ulSetObjectParams(MAT_st_Material* pstMaterial, const GAO_st_Visual* pVisual,
                             const REN_st_RendererState* pstState, u32 ulKinds = MAT_C_ulParamKinds);
// The world's current tile set when it can be drawn with (a row length and
// tile total), else null; and its vertex tile register (c x factor, 0, 0, 0)
// with c = tile total / row length.
const GDRV_st_TileSet* REN_fn_pstCurrentTileSet();
void REN_fn_vUploadTileRegister(const GDRV_st_TileSet* pstSet);
// The pixel alpha-scale register (x, y, 0, 0), where the level has one.
void REN_fn_vUploadAlphaScale(f32 x, f32 y);
// The morph set of each of the visual's first ulElements elements (255:
// none), from its palette's morph-set table.
void REN_fn_vGetElementMorphSets(const GAO_st_Visual* pVisual, u8* pucSets, u32 ulElements);
// The shells' sway: the script-set vector x its scale x 0.1 to vertex
// register 110.
void REN_fn_vUploadShellVector();

// The shell preparation the sub-mesh draw uses (REN_fn_lBeginShellPasses
// unless replaced; null restores it), and the call through it.
struct REN_st_ObjectDrawSeam {
    s32 (*m_pfnBeginShellPasses)(GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial);
};
void REN_fn_vSetObjectDrawSeam(const REN_st_ObjectDrawSeam* pstCalls);
s32 REN_fn_lPrepareShellPasses(GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial);

// ---- bucket drawing ----
// The shadow set-ups of bucket entries under a shadow light: the sun's
// (lights flagged 0x4000) and a local light's map with its four rows. The
// shadow maps' own unless replaced (null restores them).
struct REN_st_ShadowSetUps {
    void (*m_pfnBindSun)(REN_st_RendererState* pstState);
    void (*m_pfnBindLight)(REN_st_RendererState* pstState, TEX_st_Texture* pstMap, const MTH_st_Matrix* pstRows);
};
void REN_fn_vSetShadowSetUps(const REN_st_ShadowSetUps* pstCalls);
void REN_fn_vBindSunShadowSetUp(REN_st_RendererState* pstState);
void REN_fn_vBindLightShadowSetUp(REN_st_RendererState* pstState, TEX_st_Texture* pstMap, const MTH_st_Matrix* pstRows);
// Readies the ordinary shell (fur) passes of a graph-drawn material and
// answers how many there are (at least 2).
s32 REN_fn_lBeginShellPasses(GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial);
// Depth only: the entry's first material's first layer with colour writes off.
void REN_fn_vDrawEntryDepthOnly(REN_st_RendererState* pstState, const REN_st_BucketEntry* pstEntry,
                                REN_st_DrawContext* pstRequest);

// ---- object draw paths ----
// One element record of a visual: deferred to the foreground list when the
// record or visual asks for it (and this is not the replay), else its
// streams and every sub-mesh (and the second pass where asked).
// pstReuse carries the layer set-up between the visual's sub-meshes.
void REN_fn_vDrawElementRecord(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                               const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual, u8 bReplay,
                               REN_st_LayerReuse* pstReuse = nullptr);
// One element of a rigid visual at the cursor's object alpha: drawn now, or
// its sub-meshes deferred into buckets.
void REN_fn_vDrawRigidElement(REN_st_RendererState* pstState, u32 ulElementLod,
                              const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                              REN_st_DrawContext* pstRequest, REN_st_LayerReuse* pstReuse = nullptr);
// The alpha-test adjustment of a LOD cross-fade pass.
void REN_fn_vSetLodFadeAlphaRef(const GDRV_st_GeometryElement* pstRecord, u8 bTwoPasses, f32 fPassAlpha);
// Sets the layer's D3DRS_ALPHAREF pair, keeping the previous value as the
// layer's saved reference; a layer without the pair stays unchanged.
s32 REN_fn_lSetLayerAlphaRef(MAT_st_Layer* pstLayer, u32 ulValue);
// Appends a copy of the record to the foreground list; the new item.
REN_st_ForegroundDraw* REN_fn_pAppendForegroundDraw(ENG_st_Array* pList, const REN_st_ForegroundDraw* pstRecord);
