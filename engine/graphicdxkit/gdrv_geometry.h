#pragma once
// Geometry (resource type 7668): what a game object's visual draws: a grid
// of elements by level of detail (n elements per LOD, L LODs), each element
// one mesh with its materials, plus an optional skeleton, the LOD distance
// table, 21 angles, a shared bone table, a weighted bone list and an
// optional linked geometry. Lower LODs share LOD 0's vertex buffers. Text
// objects are one-element geometries whose mesh holds laid-out glyphs.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct GDRV_st_Mesh;
struct GDRV_st_Skeleton;
struct GDRV_st_TextContext;
struct MAT_st_Material;

constexpr u16 GDRV_C_uwTypeGeometry = 7668;
constexpr u32 GDRV_C_ulGeometryAngles = 21;
constexpr u32 GDRV_C_ulSharedBoneRoom = 128;
constexpr u8 GDRV_C_ucNoElement = 255;
constexpr u8 GDRV_C_ucNoLod = 255;

// Geometry flags (the low byte of the file's flags word).
constexpr u32 GDRV_C_ulGeometryBoneTable = 0x1;
constexpr u32 GDRV_C_ulGeometryWeights = 0x2;
constexpr u32 GDRV_C_ulGeometryLinked = 0x4;
constexpr u32 GDRV_C_ulGeometryOwnBuffers = 0x8;
constexpr u32 GDRV_C_ulGeometryAngleTable = 0x10;
// Derived flags.
constexpr u32 GDRV_C_ulGeometryAuxiliaryMesh = 0x1;
// Element flags.
constexpr u8 GDRV_C_ucElementCloned = 0x1;
constexpr u8 GDRV_C_ucElementTransparentStart = 0x2;
constexpr u8 GDRV_C_ucElementFlaggedMaterial = 0x4;
constexpr u8 GDRV_C_ucElementRows = 0x8;
constexpr u8 GDRV_C_ucElementDepthPrePass = 0x10;  // drawn in the depth pre-pass buckets (7 and 8)
constexpr u8 GDRV_C_ucElementForeground = 0x20;   // drawn after the scene over a cleared depth
constexpr u8 GDRV_C_ucElementSecondPass = 0x40;   // drawn again with the second-pass material
// Second element flags (m_ucFlags2).
constexpr u8 GDRV_C_ucElementOwnTransform = 0x40 | 0x80;  // either bit

struct GDRV_st_LodEntry {
    f32 m_fDistance;
    u32 m_ulValue;
};
struct GDRV_st_BoneWeight {
    u32 m_ulBone;
    f32 m_fWeight;
    f32 m_fNormalised;
};
// Shared between a geometry and its clones; the count of values is not kept.
struct GDRV_st_SharedBoneTable {
    u16 m_uwRefCount;
    u32 m_aulValues[GDRV_C_ulSharedBoneRoom];
};

struct GDRV_st_GeometryElement {
    GDRV_st_Mesh* m_pstMesh;  // one reference
    u8 m_ucFlags;
    u8 m_ucMaterialCount;  // m
    u8 m_ucRowCount;       // r
    u32 m_ulMeshWord;
    u32 m_ulMeshFlags;
    MAT_st_Material** m_ppstMaterials;  // m, each one reference
    MAT_st_Material** m_ppstRows;       // r x m, row-major, each one reference
    u8* m_pucRowBytes;                  // r x m
    // The row of partner materials and weight bytes the element draws with.
    u8 m_ucMaterialSet;
    // In the LOD-0 record of an element: the element that mirrors it and
    // takes its visibility and matrix (255 none: the geometry's data names
    // no mirror, so the reader leaves every element with none).
    u8 m_ucMirrorElement;
    // 0x40 or 0x80: the record is drawn with its element's own transform
    // rather than the whole visual's.
    u8 m_ucFlags2;
};

struct GDRV_st_Geometry {
    u16 m_uwRefCount;
    u8 m_ucElementCount;  // n
    u8 m_ucRecordCount;   // n x L
    u8 m_ucLodCount;      // L
    u8 m_ucFlags;
    GDRV_st_Skeleton* m_pstSkeleton;
    ENG_st_Array m_stLods;  // GDRV_st_LodEntry
    f32 m_fTransitionWidth;
    u32 m_ulDerivedFlags;
    GDRV_st_SharedBoneTable* m_pstBoneTable;
    ENG_st_Array m_stWeights;  // GDRV_st_BoneWeight
    GDRV_st_Geometry* m_pstLinked;
    // The character's face data, read by the upper-body controller: lid
    // angles and follow factors, then twist and swing limits of its joints.
    f32 m_afAngles[GDRV_C_ulGeometryAngles];
    // The n x L records, LOD-major, in the same allocation after the header.
    GDRV_st_GeometryElement* m_astElements;
};

// The angle table's defaults (radians) and the order the file stores it in.
extern const f32 GDRV_C_afDefaultAngles[GDRV_C_ulGeometryAngles];
extern const u8 GDRV_C_aucAngleFileOrder[GDRV_C_ulGeometryAngles];
// The bone weights of a skeleton without a weight list, by bone key.
struct GDRV_st_DefaultBoneWeight {
    u32 m_ulKey;
    f32 m_fWeight;
};
constexpr u32 GDRV_C_ulDefaultBoneWeights = 20;
extern const GDRV_st_DefaultBoneWeight GDRV_C_astDefaultBoneWeights[GDRV_C_ulDefaultBoneWeights];

// Load callback of type 7668: null for an empty entry, or one whose counts
// do not fit what is left of its data or of its key list. The elements,
// the linked geometry and the skeleton fill in as their loads complete.
void* GDRV_fn_pstLoadGeometry(s32 lIndex, void* pData, u32, u32);
// A zeroed geometry of n x L records (null when n x L is above 255 or
// memory is short).
GDRV_st_Geometry* GDRV_fn_pstAllocGeometry(u32 ulElements, u32 ulLods);
// One reference fewer (none kept: freed at once); the count left.
s16 GDRV_fn_sReleaseGeometry(GDRV_st_Geometry* pstGeometry);
// One more holder; false when its count is full, the holder then going
// without it.
// Several holders that come together take all of their holds or none.
bool GDRV_fn_bHoldGeometry(GDRV_st_Geometry* pstGeometry, u16 uwHolders = 1);
// A private copy with reference count 0: the same skeleton, bone table and
// linked geometry (referenced), a copy of the LOD table and weights, every
// element copied and flagged cloned.
GDRV_st_Geometry* GDRV_fn_pstCloneGeometry(const GDRV_st_Geometry* pstGeometry);
void GDRV_fn_vSetGeometrySkeleton(GDRV_st_Geometry* pstGeometry, GDRV_st_Skeleton* pstSkeleton);
// The LOD for a distance; *pfFade, *pucBlendLod and *pfBlend get the fade
// (-1: none), the LOD blended toward (255: none) and its factor.
u8 GDRV_fn_ucSelectLod(const GDRV_st_Geometry* pstGeometry, f32 fDistance, f32* pfFade, u8* pucBlendLod,
                       f32* pfBlend);
// The first record whose mesh word is ulWord; 255 when none.
u8 GDRV_fn_ucFindElementByWord(const GDRV_st_Geometry* pstGeometry, u32 ulWord);
// Element record at (lod, element).
GDRV_st_GeometryElement* GDRV_fn_pstGetElement(GDRV_st_Geometry* pstGeometry, u32 ulLod, u32 ulElement);

// ---- elements ----
void GDRV_fn_vCopyGeometryElement(GDRV_st_GeometryElement* pstDestination, const GDRV_st_GeometryElement* pstSource);
// True when every sub-mesh's material index has a slot; otherwise the new
// slots up to the largest index get the first material and false is answered.
bool GDRV_fn_bFixElementMaterials(GDRV_st_GeometryElement* pstElement);
void GDRV_fn_vResizeElementMaterials(GDRV_st_GeometryElement* pstElement, u32 ulCount);
void GDRV_fn_vResizeElementMaterialRows(GDRV_st_GeometryElement* pstElement, u32 ulRows);
void GDRV_fn_vSetElementMaterial(GDRV_st_GeometryElement* pstElement, MAT_st_Material* pstMaterial, u32 ulSlot);
void GDRV_fn_vCloneElementMaterial(u32 ulSlot, GDRV_st_GeometryElement* pstElement);
// Releases the element's mesh, materials and rows.
void GDRV_fn_vClearGeometryElement(GDRV_st_GeometryElement* pstElement);

// ---- bone weights ----
void GDRV_fn_vSetBoneWeight(ENG_st_Array* pstList, u32 ulBone, f32 fWeight);
void GDRV_fn_vNormaliseBoneWeights(ENG_st_Array* pstList);
void GDRV_fn_vDropSharedTable(GDRV_st_SharedBoneTable* pstTable);
// One more holder; false when its count is full, the holder then going
// without it.
bool GDRV_fn_bHoldSharedTable(GDRV_st_SharedBoneTable* pstTable);

// ---- text objects ----
// A one-element, one-LOD geometry (one reference) whose mesh holds the
// string laid out with the current font; its one material slot is empty.
GDRV_st_Geometry* GDRV_fn_pstCreateTextObject(const char* szText, f32 fBoxWidth, f32 fBoxHeight);
// Lays the string out again into the text geometry's mesh.
void GDRV_fn_vSetTextString(GDRV_st_Geometry* pstGeometry, const char* szText, f32 fBoxWidth, f32 fBoxHeight);
// Lays a string out into a mesh: the glyph-cache entry the mesh held goes
// back, the mesh takes the new entry's buffers; without a current font the
// mesh draws nothing.
void GDRV_fn_vDrawString(GDRV_st_TextContext* pstContext, GDRV_st_Mesh* pstMesh, const char* szText, f32 fBoxWidth,
                         f32 fBoxHeight);
