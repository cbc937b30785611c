#pragma once
// Render materials: the reference-counted description of how a surface is
// drawn, one to four layers of render-state pairs, texture slots (holders of
// the texture-id table), packed vertex and pixel shader parameters and up to
// two texture-coordinate transforms; the resource of type 13364, instance
// copies, the per-layer editing operations and the default material.
#include "engine/foundation/eng_curve.h"
#include "engine/graphicdxkit/mat_material_flags.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "trov/core/trov_types.h"

struct GDRV_st_CaptureMaterialCalls;
struct SHD_st_GraphMaterial;

constexpr u16 MAT_C_uwTypeMaterial = 13364;
constexpr u32 MAT_C_ulMaxLayers = 4;
constexpr u32 MAT_C_ulParamCount = 28;
// The newest stored versions this reader knows: of the material record and
// of its float blocks.
constexpr u32 MAT_C_ulNewestVersion = 1;
constexpr u32 MAT_C_ulNewestBlockVersion = 5;

// Parameter type byte: animated value count in bits 2 to 4, class in bits 5 to 7.
constexpr u8 MAT_C_ucParamAnimatedMask = 0x1C;
constexpr u8 MAT_C_ucParamClassMask = 0xE0;
constexpr u8 MAT_C_ucNoRegister = 255;
// Parameter lists.
constexpr u32 MAT_C_ulVertexList = 1;
constexpr u32 MAT_C_ulPixelList = 2;
// Transform record flags.
constexpr u8 MAT_C_ucUVOffset = 0x01;
constexpr u8 MAT_C_ucUVRotation = 0x02;
constexpr u8 MAT_C_ucUVScale = 0x04;
// Render state of the cull mode.
constexpr u32 MAT_C_ulCullState = 22;

struct MAT_st_StatePair {
    u32 m_ulState;  // Direct3D render-state id
    u32 m_ulValue;
};

struct MAT_st_TextureSlot {
    u8 m_ucStage;       // sampler of the slot type
    u8 m_ucFilter;      // 0 point, 1 linear with point mip-maps, 2 trilinear, 4 anisotropic
    u8 m_ucAddress;     // bits 0-2 U, 3-5 V, bit 6 slot type 11
    u8 m_ucAnisotropy;  // low four bits: maximum anisotropy minus 1
    TEX_st_TextureHolder m_stHolder;
};

// One parameter: animated (1 to 4 animated values) or raw (register count x
// four floats), its register from its id and the list it is in.
struct MAT_st_ParamEntry {
    u8 m_ucId;
    u8 m_ucRegister;
    u8 m_ucType;
    u8 m_ucCount;
    MTH_st_AnimValue m_astValues[4];
    f32* m_pfRaw;
};
// m_uwSize counts the list as it is stored: a 4-byte header, and per entry
// 4 bytes and 8 per animated value or 16 per register.
struct MAT_st_ParamList {
    u16 m_uwSize;
    u8 m_ucCount;
    u8 m_ucSpare;
    MAT_st_ParamEntry* m_pstEntries;
};

struct MAT_st_UVTransform {
    u8 m_aucSpare[3];
    u8 m_ucFlags;
    MTH_st_AnimValue m_stRotation;  // degrees
    MTH_st_AnimValue m_stOffsetU;
    MTH_st_AnimValue m_stOffsetV;
    MTH_st_AnimValue m_stScaleU;
    MTH_st_AnimValue m_stScaleV;
};

struct MAT_st_Layer {
    MAT_st_StatePair* m_pstPairs;
    u8 m_ucPairCount;
    MAT_st_TextureSlot* m_pstSlots;
    u8 m_ucSlotCount;
    u8 m_ucFlags;
    u8 m_ucTransformCount;
    // The alpha reference a LOD cross-fade replaced, put back after it.
    u8 m_ucSavedAlphaRef;
    u32 m_ulCullMode;
    u32 m_ulFlags;  // the layer's share of word 0 of the standard shader key
    u32 m_aulExtra[3];
    MAT_st_ParamList* m_pstVertexParams;
    MAT_st_ParamList* m_pstPixelParams;
    MAT_st_UVTransform* m_pstTransforms;
};

struct MAT_st_Material {
    u16 m_uwRefCount;
    u8 m_ucLayerCount;
    u8 m_ucFlags;
    u32 m_ulFlags;
    f32 m_afParams[MAT_C_ulParamCount];
    BIG_Key m_ulKey;
    u8 m_ucSetting;
    f32 m_fSetting;
    f32 m_fSecondSetting;
    SHD_st_GraphMaterial* m_pstGraph;  // its own shader-graph material, or null
    MAT_st_Material* m_pstBase;
    BIG_Key m_ulBaseKey;  // the key its base was requested by; 0 none
    MAT_st_Layer* m_pstLayers;
    f32 m_afFlicker[4];
};

// ---- materials ----
// The renderer switch that material layer set-up reads (off).
extern u8 MAT_bLayerSwitch;
// A material of that many layers (cut to 4); null when memory fails.
MAT_st_Material* MAT_fn_pstCreateMaterial(u32 ulLayerCount);
// The remaining count; at zero its parts go, it leaves the loader's table and is freed.
s32 MAT_fn_lReleaseMaterial(MAT_st_Material* pstMaterial);
// The copy comes with one reference, its maker's.
MAT_st_Material* MAT_fn_pstCloneMaterial(const MAT_st_Material* pstMaterial);
// Whether the address is a material made and not yet freed (it reads nothing
// there): what a handle from outside must be before anything keeps it.
bool MAT_fn_bIsLiveMaterial(const void* pMaterial);
// One reference more for a holder that keeps the material past its caller's
// hold; false, nothing taken, when the count is full or the address is no
// live material. A count of 0 means no holder at every door (a material the
// loader just made: its first holder makes it 1), so a maker that keeps what
// it made counts itself (1). Every holder takes its reference here and lets
// it go with MAT_fn_lReleaseMaterial, which frees the material with the last
// one: both are safe from any task.
bool MAT_fn_bAddMaterialReference(MAT_st_Material* pstMaterial);
// The same for a handle from outside: whether it is live and the reference
// are one step, so a release on another task cannot free it in between. The
// loader's holders come through here too (its per-type hook).
bool MAT_fn_bHoldIfLive(const void* pMaterial);
// The count as the lock sees it (for checks; it may change at once).
u16 MAT_fn_uwMaterialReferences(const MAT_st_Material* pstMaterial);
// The flags byte becomes (flags AND NOT clear) OR set; each layer then draws
// blended and additively (MAT_C_ucForceBlend with MAT_C_ucBlended), blended
// only (MAT_C_ucBlended alone) or neither.
void MAT_fn_vSetMaterialFlags(u8 ucClear, MAT_st_Material* pstMaterial, u8 ucSet);
// What the device layer's screen capture is given to hold a captured
// texture: a one-layer material with the texture in the slot of type 11, and
// its release.
extern const GDRV_st_CaptureMaterialCalls MAT_C_stCaptureMaterialCalls;
void MAT_fn_vCopyMaterialSettings(MAT_st_Material* pstDestination, const MAT_st_Material* pstSource);
// Reads a material's body (after its layer count) from the buffer; false
// when the resource is damaged or holds more than the record can.
bool MAT_fn_bReadMaterial(MAT_st_Material* pstMaterial, LOA_st_LoadBuffer* pBuffer, s32 lIndex);
// Load callback of type 13364.
void* MAT_fn_pstLoadMaterial(s32 lIndex, void* pData, u32, u32);
void MAT_fn_vCreateDefaultMaterial();
MAT_st_Material* MAT_fn_pstGetDefaultMaterial();
// Removes its texture holder from the texture manager and releases it.
void MAT_fn_vReleaseDefaultMaterial();

// ---- layers ----
bool MAT_fn_bReadLayer(MAT_st_Layer* pstLayer, LOA_st_LoadBuffer* pBuffer);
void MAT_fn_vFreeLayer(MAT_st_Layer* pstLayer);
MAT_st_Layer* MAT_fn_pstCopyLayer(const MAT_st_Layer* pstSource, MAT_st_Layer* pstDestination);
void MAT_fn_vSetStatePairCount(MAT_st_Layer* pstLayer, u32 ulCount);
void MAT_fn_vSetTextureSlotCount(MAT_st_Layer* pstLayer, u32 ulCount);
void MAT_fn_vSetLayerCullMode(MAT_st_Layer* pstLayer, u32 ulValue);
// Stores a texture for a slot type (as the holder's override with the flag);
// 1 when a slot was appended, 0 when an existing one took it, -1 on failure.
s8 MAT_fn_cSetLayerTexture(TEX_st_Texture* pstTexture, MAT_st_Layer* pstLayer, u32 ulSlotType, u8 ucFilter,
                           u8 ucAddressU, u8 ucAddressV, u8 bOverride);
MAT_st_TextureSlot* MAT_fn_pstFindLayerTexture(MAT_st_Layer* pstLayer, u32 ulSlotType);
// Binds the slot's texture with its addressing and filter; 1 when a texture was bound.
s32 MAT_fn_lBindLayerTexture(MAT_st_TextureSlot* pstSlot);

// ---- parameters ----
// The register of an id in a list at the driver's shader levels (255: none).
u8 MAT_fn_ucParamRegister(u8 ucId, u32 ulList);
MAT_st_ParamEntry* MAT_fn_pstFindVSParam(MAT_st_Layer* pstLayer, u8 ucId);
MAT_st_ParamEntry* MAT_fn_pstFindPSParam(MAT_st_Layer* pstLayer, u8 ucId);
struct MAT_st_ParamHeader {
    u8 m_ucId;
    u8 m_ucRegister;
    u8 m_ucType;
    u8 m_ucCount;
};
// Writes (or adds) a parameter; 1 done, 0 when memory failed.
s32 MAT_fn_lSetLayerParam(MAT_st_Layer* pstLayer, u32 ulList, const MAT_st_ParamHeader& stHeader, const f32* pfData);
void MAT_fn_vSetDefaultVSParam(u8 ucId, MAT_st_Layer* pstLayer, const f32* pfData);
void MAT_fn_vSetDefaultPSParam(u8 ucId, MAT_st_Layer* pstLayer, const f32* pfData);
void MAT_fn_vRemoveLayerParam(u8 ucId, MAT_st_Layer* pstLayer, u32 ulList);
void MAT_fn_vChangeParamKind(u8 ucId, MAT_st_Layer* pstLayer, u8 ucAnimatedBits, u32 ulList);

// ---- texture-coordinate transforms ----
s32 MAT_fn_lSetUVTransformFlags(MAT_st_Layer* pstLayer, u8 ucFlags);
void MAT_fn_vSetUVOffset(u32 ulSet, MAT_st_Layer* pstLayer, f32 fU, f32 fV);
void MAT_fn_vSetUVRotation(u32 ulSet, MAT_st_Layer* pstLayer, f32 fDegrees);
void MAT_fn_vSetUVScale(u32 ulSet, MAT_st_Layer* pstLayer, f32 fU, f32 fV);
// The two transposed rows of a record's matrix at a time (what the upload sends).
void MAT_fn_vComputeUVMatrix(MAT_st_UVTransform* pstRecord, f32 fTime, f32 afRows[8]);
s32 MAT_fn_lUploadUVTransforms(MAT_st_Layer* pstLayer, f32 fTime);
