#pragma once
// Drawing the sub-meshes of visible objects: the immediate draw of one
// sub-mesh through every layer of its material (with its last-moment deferral
// into a bucket, its per-object parameter blocks, tile constants, shell
// passes and the second pass), the depth-only pre-pass of a bucket entry, the
// shell set-ups, and the object draw paths that walk a visual's elements.
// Internal to the scene renderer.
#include "trov/core/trov_types.h"

struct ENG_st_Array;
struct GAO_st_Visual;
struct GDRV_st_GeometryElement;
struct GDRV_st_Mesh;
struct GDRV_st_SubMesh;
struct MAT_st_Layer;
struct MAT_st_Material;
struct REN_st_BucketEntry;
struct REN_st_DrawContext;
struct REN_st_ForegroundDraw;
struct REN_st_RendererState;

// ---- sub-mesh draw ----
// Draws one sub-mesh of an element record now, layer by layer (the caller
// has bound the mesh's streams and declaration and set the draw cursor). A
// blended sub-mesh is deferred into its bucket instead, unless the request
// asks for an immediate draw; in a foreground replay or a second pass it
// draws nothing. The request is copied; the caller's stays as it was.
void REN_fn_vDrawSubMesh(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                         const GDRV_st_SubMesh* pstSubMesh, const GDRV_st_Mesh* pstMesh,
                         const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual, u8 bReplay,
                         u8 bSecondPass);
// The reduced draw of an alpha-tested sub-mesh that a deferring path can
// still draw at once: its streams, palette and every layer of the material.
void REN_fn_vDrawSingleSubMesh(REN_st_RendererState* pstState, GAO_st_Visual* pVisual, const GDRV_st_Mesh* pstMesh,
                               MAT_st_Material* pstMaterial, const GDRV_st_SubMesh* pstSubMesh,
                               const REN_st_DrawContext* pstRequest);
// Readies the screen-shell passes of a material flagged 0x2000 for one layer
// and answers how many there are.
s32 REN_fn_lBeginScreenShellPasses(REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                                   GAO_st_Visual* pVisual, MAT_st_Material* pstMaterial, u32 ulLayer);

// ---- bucket drawing ----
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
void REN_fn_vDrawElementRecord(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                               const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual, u8 bReplay);
// One element of a rigid visual at the cursor's object alpha: drawn now, or
// its sub-meshes deferred into buckets.
void REN_fn_vDrawRigidElement(REN_st_RendererState* pstState, u32 ulElementLod,
                              const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pVisual,
                              REN_st_DrawContext* pstRequest);
// The alpha-test adjustment of a LOD cross-fade pass.
void REN_fn_vSetLodFadeAlphaRef(const GDRV_st_GeometryElement* pstRecord, u8 bTwoPasses, f32 fPassAlpha);
// Sets the layer's D3DRS_ALPHAREF pair, keeping the previous value as the
// layer's saved reference; a layer without the pair stays unchanged.
s32 REN_fn_lSetLayerAlphaRef(MAT_st_Layer* pstLayer, u32 ulValue);
// Appends a copy of the record to the foreground list; the new item.
REN_st_ForegroundDraw* REN_fn_pAppendForegroundDraw(ENG_st_Array* pList, const REN_st_ForegroundDraw* pstRecord);
