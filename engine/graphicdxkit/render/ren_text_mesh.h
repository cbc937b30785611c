#pragma once
// Text meshes (mesh flag 0x200000): text records that the graphics layer
// lays out into glyphs with the renderer's font, drawn as flat glyph quads
// facing the camera in the dynamic buffers, as one glyph mesh per glyph, or
// as instanced three-plane glyph sprites that fade with distance. The
// bucket and sub-mesh draws hand such meshes to REN_fn_vDrawTextMesh.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
struct GDRV_st_GeometryElement;
struct GDRV_st_Mesh;
struct GDRV_st_MeshTriangle;
struct MAT_st_Material;
struct REN_st_DrawContext;
struct REN_st_RendererState;

constexpr u32 REN_C_ulTextGlyphs = 3000;  // glyphs of one draw (one dynamic buffer)
constexpr u32 REN_C_ulGlyphInstances = 5000;
constexpr u32 REN_C_ulGlyphInstanceBuffers = 3;
constexpr u32 REN_C_ulGlyphInstanceStride = 24;
constexpr u32 REN_C_ulGlyphGeometryStride = 20;
// m_apstSpecialBuffers: the glyph geometry, three instance buffers, the indices.
constexpr u32 REN_C_ulSpecialGlyphGeometry = 0;
constexpr u32 REN_C_ulSpecialFirstInstances = 1;
constexpr u32 REN_C_ulSpecialGlyphIndices = 4;
// Vertex declarations of the renderer's table.
constexpr u32 REN_C_ulDeclarationFlatGlyph = 75;
constexpr u32 REN_C_ulDeclarationGlyphInstance = 80;

// One laid-out glyph (48 bytes): its position, its layout angle, its
// texture rectangle (left, top, right, bottom) and what the instanced draw
// reads besides.
struct REN_st_Glyph {
    f32 m_afPosition[3];
    f32 m_fAngle;
    f32 m_afRect[4];
    f32 m_afExtra[4];
};
static_assert(sizeof(REN_st_Glyph) == 48);

// The text-mesh fields of a mesh.
struct REN_st_TextMeshInfo {
    u8 m_ucFlags;                  // bit 1: instanced glyph sprites
    GDRV_st_Mesh* m_pstGlyphMesh;  // present: one glyph mesh per glyph
    f32 m_afScroll[2];             // units per second of draw time
    f32 m_fGlyphWidth;
    f32 m_fGlyphHeight;
    f32 m_afGlyphScale[2];  // half-size of a glyph quad along the camera's right and up axes
    f32 m_fLineSpacing;
};
constexpr u8 REN_C_ucTextInstanced = 0x2;

// What the text draw asks of the graphics layer: a mesh's text fields
// (false: none; unset, they are read from the mesh's surface block), and
// the layout of one text record into at most ulRoom glyphs (flags 0 flat,
// 1 glyph meshes), answering the glyphs added.
struct REN_st_TextMeshSeam {
    bool (*m_pfnDescribeTextMesh)(const GDRV_st_Mesh* pstMesh, REN_st_TextMeshInfo* pstInfo) = nullptr;
    u32 (*m_pfnDrawTextBlock)(const GDRV_st_MeshTriangle* pstRecord, f32 fHeight, f32 fWidth, f32 fSpacing, u32 ulFlags,
                              f32 fAlpha, f32 fScale, REN_st_Glyph* pstGlyphs, u32 ulRoom) = nullptr;
};
void REN_fn_vSetTextMeshSeam(const REN_st_TextMeshSeam* pstCalls);

// Draws the text of the element-LOD record's mesh in the way the mesh asks,
// in a scene pass with option 0x40; the material, or null for the record's.
void REN_fn_vDrawTextMesh(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord,
                          GAO_st_Visual* pstVisual, const REN_st_DrawContext* pstRequest, MAT_st_Material* pstMaterial);
void REN_fn_vDrawGlyphMeshes(const REN_st_DrawContext* pstRequest, REN_st_RendererState* pstState,
                             const GDRV_st_GeometryElement* pstRecord, GAO_st_Visual* pstVisual,
                             MAT_st_Material* pstMaterial);
void REN_fn_vDrawGlyphInstances(REN_st_RendererState* pstState, const GDRV_st_GeometryElement* pstRecord,
                                GAO_st_Visual* pstVisual, const REN_st_DrawContext* pstRequest,
                                MAT_st_Material* pstMaterial);
// The instanced glyphs' shared geometry in m_apstSpecialBuffers (made on
// first use; managed, so a device reset keeps it).
void REN_fn_vCreateGlyphInstanceBuffers(REN_st_RendererState* pstState);

// The vector the instanced glyphs sway by, set by scripts.
void AI_fn_vSetGlyphVector(const MTH_st_Vector3* pstVector);
const MTH_st_Vector3* REN_fn_pstGetGlyphVector();
// The scale the vector is drawn at: 1.0 until an instanced glyph draw sets
// its sway of the moment; the shells of the object draws use it too.
extern f32 REN_g_fGlyphVectorScale;
// The index of the instance buffer the next instanced draw writes (0 to 2).
u32 REN_fn_ulGlyphInstanceIndex();
