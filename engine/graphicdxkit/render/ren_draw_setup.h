#pragma once
// The small operations every object draw path shares to turn a visual, its
// geometry and its material into device state for one draw: the material
// pair of a sub-mesh, the per-element colour stream, the bone palette, the
// morph targets, the vertex declaration and the indexed draw of a range.
// The draw request is the draw context the material code reads (its seed
// words are the standard-shader key of the draw).
#include "trov/core/trov_types.h"

struct GAO_st_Visual;
class GDRV_cl_Driver;
struct GDRV_st_BonePalette;
struct GDRV_st_Buffer;
struct GDRV_st_GeometryElement;
struct GDRV_st_Mesh;
struct GDRV_st_SubMesh;
class IDirect3DDevice9;
struct MAT_st_Layer;
struct MAT_st_Material;
struct MAT_st_TextureSlot;
struct MTH_st_Matrix;
struct REN_st_DrawContext;
struct REN_st_RendererState;
struct TEX_st_Texture;

// Vertex-shader registers by role (the driver's table for the shader level;
// -1 where the level has none).
enum REN_eVertexRegister : u32 {
    REN_eVertexRegister_BonePalette = 21,
    REN_eVertexRegister_ElementMatrix = 23,
    REN_eVertexRegister_ObjectConstant = 26,
    REN_eVertexRegister_MorphFlags = 27,
    REN_eVertexRegister_MorphWeights = 28,
};
s32 REN_fn_lVertexRegister(REN_eVertexRegister eRole);

// The driver while it has a device, null before and after; and one render
// state set on that device (nothing without one).
GDRV_cl_Driver* REN_fn_poDeviceDriver();
void REN_fn_vSetDeviceState(u32 ulState, u32 ulValue);

// Key bits the draw set-up writes.
constexpr u32 REN_C_ulKey0ColourStream = 0x400;    // word 0: per-element colour stream bound
constexpr u32 REN_C_ulKey0Fog = 0x8000000;         // word 0
constexpr u32 REN_C_ulKey2MorphShift = 5;          // word 2, three bits: morph targets bound
constexpr u32 REN_C_ulKey2MorphMask = 0x7u << REN_C_ulKey2MorphShift;
constexpr u32 REN_C_ulKey2Instancing = 0x400;      // word 2: the colour-stream declaration

// The materials of a sub-mesh's slot: the first, the partner of the
// element's material set and the partner's weight.
struct REN_st_MaterialPair {
    MAT_st_Material* m_pstFirst;
    MAT_st_Material* m_pstSecond;
    f32 m_fWeight;  // weight byte / 255
};
// 0 draws the first material, 1 only the second, 2 the first at alpha x
// (1 - weight) and then the second at alpha x weight. A slot or material
// set the element does not have gives no material (and no partner).
s32 REN_fn_lGetMaterialPair(const GDRV_st_GeometryElement* pstRecord, REN_st_MaterialPair* pstPair, u32 ulIndex);

// The visual's colour stream of an element (offset 0); false when it has no
// such stream.
bool REN_fn_bGetElementColorStream(const GAO_st_Visual* pVisual, u32 ulIndex, GDRV_st_Buffer** ppstBuffer,
                                   u32* pulOffset);

// Bone i of the list: the three stored rows of its palette matrix at the
// bone-palette register + 3i. A bone the palette does not hold (at or past
// ulBoneCount) takes the identity rows.
void REN_fn_vUploadBonePalette(const GDRV_st_BonePalette* pstBones, const MTH_st_Matrix* pstBoneMatrices,
                               u32 ulBoneCount);

// Binds morph set m of the visual's morph-set table: up to four targets of
// the set's element mesh, two streams each (1-8), their weights (3.13 fixed
// point) with the object constant, and the key's morph count. A set, or any
// target entry of it, that lies past the table binds no target (count 0).
void REN_fn_vBindMorphTargets(u32 ulMorphSet, REN_st_RendererState* pstState, const GAO_st_Visual* pVisual,
                              REN_st_DrawContext* pstRequest);

// The mesh's declaration for the key (morph family: base + morph count, or
// + 5 for the colour stream; others + 1 for the colour stream) and the
// decompression constant of a compressed mesh.
void REN_fn_vSetVertexDeclaration(const REN_st_DrawContext* pstRequest, const GAO_st_Visual* pVisual,
                                  const GDRV_st_Mesh* pMesh);
// The start index of a range: with per-sector index orders (mesh flag
// 0x200) the sector's copy of the indices.
u32 REN_fn_ulSectorStartIndex(const GDRV_st_Mesh* pMesh, const GAO_st_Visual* pVisual, u32 ulStartIndex);
// One indexed draw of the sub-mesh's range, or of the range given.
void REN_fn_vDrawIndexedRange(const GDRV_st_Mesh* pMesh, const GDRV_st_SubMesh* pSubMesh, const GAO_st_Visual* pVisual);
void REN_fn_vDrawIndexedRangeAt(const GDRV_st_Mesh* pMesh, const GDRV_st_SubMesh* pSubMesh,
                                const GAO_st_Visual* pVisual, u32 ulStartIndex, u32 ulPrimitiveCount);
void REN_fn_vDrawIndexedArgs(IDirect3DDevice9* pDevice, u32 ulPrimitiveCount, u32 ulType, s32 lBaseVertex,
                             u32 ulVertexCount, u32 ulMinVertex, u32 ulStartIndex);

// Addressing and filter settings of a texture slot, from another (the
// textures stay with the caller).
void REN_fn_vCopyTextureSlotState(MAT_st_TextureSlot* pstSlot, const MAT_st_TextureSlot* pstSource);
// The slot's texture, bound first when it has none yet.
TEX_st_Texture* REN_fn_pGetSlotTexture(MAT_st_TextureSlot* pstSlot);
// The texture a draw of the layer shows in its base slot (its first slot
// when it has no base one): a texture put in its place first, else the
// slot's own; null for a layer without textures.
TEX_st_Texture* REN_fn_pGetLayerTexture(MAT_st_Layer* pstLayer);
// The layer's D3DRS_ALPHAREF value; false when its state list sets none.
bool REN_fn_bGetLayerAlphaRef(const MAT_st_Layer* pstLayer, u32* pulValue);
// Into the rigid render list, and the reflective list for flag bit 31 or 0x200.
void REN_fn_vAddSortedVisual(GAO_st_Visual* pVisual, REN_st_RendererState* pstState);
void REN_fn_vSetStencilWriteMask(u32 ulMask);
// Fog of a draw: asked and the render context's environment fogs (flag
// 0x8); key word 0 bit 27 and D3DRS_FOGENABLE follow.
void REN_fn_vSetDrawFog(REN_st_DrawContext* pstRequest, bool bOn);
