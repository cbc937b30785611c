#pragma once
// Dust-FX: volumes that place many copies (instances) of a few small meshes
// (elements) in a box of the world, cut into a grid of equal cubic cells.
// Each frame a volume chooses the cells around the viewer that the view
// sees and the lights that reach them; its render object copies the chosen
// instances into one of two buffers per element, alternating, and draws
// them. A world owns one list (type 22756) naming its volumes (type 22937);
// the list also collects the render objects the renderer walks.
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct GDRV_st_Buffer;
struct GDRV_st_CompressedTransform;
struct GDRV_st_GeometryElement;
struct GDRV_st_Mesh;
struct LGT_st_Light;
class LOA_st_LoadBuffer;
struct LOA_st_TransformList;
struct MAT_st_Material;
struct REN_st_Frustum;
struct WOR_st_World;

constexpr u16 ENV_C_uwTypeDustFXVolume = 22937;

// The per-element instance lists a cell keeps: an instance of a higher
// element has no list to go to.
constexpr u32 ENV_C_ulDustFXCellElements = 100;
// Instance records of an element's buffers: 32 bytes, 36 for kind 1.
constexpr u32 ENV_C_ulDustFXInstanceBytes = 32;
constexpr u32 ENV_C_ulDustFXKind1InstanceBytes = 36;
// Elements of this kind are neither uploaded nor drawn.
constexpr u8 ENV_C_ucDustFXHiddenKind = 3;
// The most cells a stored volume may ask for: each cell keeps its 100
// element lists, so counts beyond this are damage, not content.
constexpr u32 ENV_C_ulDustFXMaxCells = 65536;
// The mode stored from this volume version on.
constexpr u32 ENV_C_ulDustFXModeVersion = 47;
// A material entry's flag word: a compressed mesh, and the part's kind (one
// bit for kind 1, the other for the rest). The kind bits only tell entries
// apart: the effect material set-up the draw calls never reads this word.
constexpr u32 ENV_C_ulDustFXCompressedMesh = 0x200;
constexpr u32 ENV_C_ulDustFXOtherKinds = 1u << 25;
constexpr u32 ENV_C_ulDustFXKindOne = 1u << 26;

// A cell of a volume's grid.
struct ENV_st_DustFXCell {
    MTH_st_Vector3 m_stPoint;  // origin + offset + index x cell size on each axis
    u32 m_ulIndex;             // x + (y + z x ny) x nx
    u32 m_aulCoords[3];
    u8 m_bEmpty;
    u8 m_bFullyInView;  // the frustum test's answer; the draw takes inside and crossing cells alike
    GEO_st_Box m_stBox;  // x, y: the point +- half the cell; z: what its instances cover
    ENG_st_Array m_astInstances[ENV_C_ulDustFXCellElements];  // GDRV_st_CompressedTransform*, one reference each
};

// A render part: an element's mesh with its two instance buffers.
struct ENV_st_DustFXPart {
    u16 m_uwRefCount;
    GDRV_st_Mesh* m_pstMesh;  // one reference
    MAT_st_Material* m_pstMaterial;
    const GDRV_st_GeometryElement* m_pstRecord;  // the model's LOD-0 record: sub-mesh materials
    u8 m_ucKind;
    u32 m_ulIndex;           // its place among the object's parts
    u32 m_ulElement;         // the element whose instances it draws
    u32 m_ulCapacity;        // instance records per buffer
    u32 m_ulInstanceBytes;   // 32, or 36 for kind 1
    GDRV_st_Buffer* m_apstBuffers[2];
    u32 m_ulInstanceCount;   // of the last upload
    ENG_st_Array m_stInstances;  // GDRV_st_CompressedTransform*, the last upload's
};

// One indexed draw of a sub-mesh.
struct ENV_st_DustFXDrawRecord {
    u16 m_uwRefCount;
    u16 m_uwMinIndex;
    u16 m_uwVertexCount;
    u16 m_uwStartIndex;
    u16 m_uwPrimitiveCount;
    u32 m_ulPart;
    u32 m_ulMaterial;
};

// A sub-mesh's material with the vertex kind that picks its declaration.
struct ENV_st_DustFXMaterialEntry {
    u16 m_uwRefCount;
    MAT_st_Material* m_pstMaterial;  // null: the renderer's default
    u32 m_ulVertexKind;
    u32 m_ulFlags;
};

struct ENV_st_DustFXRenderObject {
    u16 m_uwRefCount;
    MTH_st_Vector3 m_stOrigin;
    u32 m_ulDraws;     // draws that had draw records
    u32 m_ulCurrent;   // the buffer the next upload writes
    u32 m_ulPrevious;  // the buffer written last
    u32 m_ulCellSize;
    u32 m_aulCounts[3];
    f32 m_fOffset;
    u8 m_bHighShaderLevel;  // noted at creation; no draw step chooses by it
    u8 m_bEnabled;
    u16 m_uwLightMask;
    u8 m_abDrawOptions[4];  // the volume's B, C, D and A
    f32 m_afShaderOrigin[4];
    ENG_st_Array m_stLights;  // LGT_st_Light*
    LGT_st_Light** m_ppstSnapshotLights;
    u32 m_ulSnapshotLightCount;
    ENG_st_Array m_stSnapshotLightStore;  // LGT_st_Light*, what the two above name
    GEO_st_Box m_stBounds;
    ENG_st_Array m_stParts;          // ENV_st_DustFXPart*
    ENG_st_Array m_stDrawRecords;    // ENV_st_DustFXDrawRecord*
    ENG_st_Array m_stMaterials;      // ENV_st_DustFXMaterialEntry*
    ENG_st_Array m_stCells;          // ENV_st_DustFXCell*, chosen this frame
    ENV_st_DustFXCell* m_pstCurrentCell;
};

struct ENV_st_DustFXElement {
    u16 m_uwRefCount;
    GAO_st_GameObject* m_pstModel;   // one reference
    MAT_st_Material* m_pstMaterial;  // kind 1 only, one reference
    ENV_st_DustFXPart* m_pstPart;    // built with the grid
    u32 m_ulIndex;
    u32 m_ulCapacity;
    u16 m_auwValues[4];  // kind 1 only
    u8 m_ucKind;
    // The stored keys, requested once the whole record was read.
    BIG_Key m_ulModelKey;
    BIG_Key m_ulMaterialKey;
};

struct ENV_st_DustFXVolume {
    u16 m_uwRefCount;
    u8 m_bBuilt;
    MTH_st_Vector3 m_stOrigin;
    u32 m_ulColour;
    u32 m_ulRadius;
    u32 m_aulCounts[3];  // nx, ny, nz
    u32 m_ulCellSize;
    u32 m_ulLevel;
    f32 m_fOffset;
    u8 m_bDrawOptionA;
    u8 m_bEnabled;
    u16 m_uwLightMask;
    u8 m_bDrawOptionB, m_bDrawOptionC, m_bDrawOptionD;
    u32 m_ulMode;
    f32 m_afDistances[3];
    ENV_st_DustFXCell* m_pstCurrentCell;
    ENV_st_DustFXRenderObject* m_pstRenderObject;  // one reference
    GEO_st_Box m_stBounds;  // of this frame's chosen cells
    ENG_st_Array m_stCells;     // ENV_st_DustFXCell*, x fastest, then y, then z
    ENG_st_Array m_stElements;  // ENV_st_DustFXElement*
    LOA_st_TransformList* m_pstInstances;  // one reference
};

struct ENV_st_DustFXList {
    u16 m_uwRefCount;
    ENG_st_Array m_stVolumes;        // ENV_st_DustFXVolume*, one reference each
    ENG_st_Array* m_pstRenderList;   // ENV_st_DustFXRenderObject*, one reference each; null when none
};

// ---- volumes (env_dustfx_volumes.cpp)
void ENV_fn_vRegisterDustFXTypes();
void* ENV_fn_pstLoadDustFXVolume(s32 lIndex, void* pData, u32, u32);
// A volume with its defaults and its render object; null when memory is out.
ENV_st_DustFXVolume* ENV_fn_pstCreateDustFXVolume();
// The stored record at the buffer's cursor, its references resolved through
// the loader; false (the volume as far as it was read) for a damaged record.
bool ENV_fn_bReadDustFXVolume(LOA_st_LoadBuffer* pBuffer, ENV_st_DustFXVolume* pVolume);
void ENV_fn_vFreeDustFXVolume(ENV_st_DustFXVolume* pVolume);
// The cells, the elements' render parts and the instances in their cells,
// once; mode 0 becomes 1.
void ENV_fn_vBuildDustFXCells(ENV_st_DustFXVolume* pVolume);
// The cell holding the point ([origin, origin + n x cell size) per axis,
// offsets between -1 and 0 in cell 0); null outside. The nearest form
// clamps each index into the grid. Both null without cells or cell size.
ENV_st_DustFXCell* ENV_fn_pstFindDustFXCell(const ENV_st_DustFXVolume* pVolume, const MTH_st_Vector3* pPoint);
ENV_st_DustFXCell* ENV_fn_pstFindNearestDustFXCell(const ENV_st_DustFXVolume* pVolume, const MTH_st_Vector3* pPoint);
// This frame's cells and lights of an enabled volume for a viewer at the
// point: the current cell, then (with a frustum: the world has a view with a
// camera) the cells within the radius the frustum sees, the bounds of what
// was chosen and the world's lights that reach it.
void ENV_fn_vPreUpdateDustFXVolume(ENV_st_DustFXVolume* pVolume, const WOR_st_World* pWorld,
                                   const MTH_st_Vector3* pViewer, const REN_st_Frustum* pFrustum);
void ENV_fn_vCollectDustFXLights(ENV_st_DustFXVolume* pVolume, const WOR_st_World* pWorld);
// Whether a light's channel byte selects a bit of the mask: bit (b - 1) mod
// 32 when below 16, and bit 15 too when b has bit 7.
bool ENV_fn_bDustFXChannelMatches(u8 ucChannel, u16 uwMask);
// The light leaves the render object's light list (the last entry takes its
// place); the count left.
s32 ENV_fn_lRemoveDustFXLight(ENV_st_DustFXRenderObject* pObject, const LGT_st_Light* pLight);

// ---- lists (env_dustfx_list.cpp)
void* ENV_fn_pstLoadDustFX(s32 lIndex, void* pData, u32, u32);
// An empty list (with a render list when asked); null when memory is out.
ENV_st_DustFXList* ENV_fn_pstCreateDustFXList(bool bRenderList);
void ENV_fn_vAddDustFXVolume(ENV_st_DustFXList* pList, ENV_st_DustFXVolume* pVolume);
void ENV_fn_vRemoveDustFXVolume(ENV_st_DustFXList* pList, ENV_st_DustFXVolume* pVolume);
// The included world's volumes join or leave the current world's list (one
// with a render list is made for the current world when it has none). The
// merge notes in pMerged (ENV_st_DustFXVolume*) each entry it adds; the
// unmerge takes out those and no other, and empties pMerged. Each inclusion
// keeps its own record: a list merged twice and unmerged once keeps the
// other merge's entries.
void ENV_fn_vMergeDustFX(void* pIncluded, ENG_st_Array* pMerged);
void ENV_fn_vUnmergeDustFX(void* pIncluded, ENG_st_Array* pMerged);
// A light object going away leaves the render objects that hold its light
// (ENV_fn_vRemoveDustFX, env_environment.h). UpdateAllDustFXObjectStructures
// and ENV_fn_vFreeDustFX (env_environment.h) build every volume's grid with
// its render object in the list's render list, handing the current world's
// render list to the renderer, and free a list.
// Render lists: every object released and the array freed, the renderer's
// pointer cleared; one object removed (the last takes its place) and released.
void ENV_fn_vFreeDustFXRenderList(ENG_st_Array* pRenderList);
void ENV_fn_vRemoveDustFXRenderObject(ENG_st_Array* pRenderList, ENV_st_DustFXRenderObject* pObject);
// The snapshot step: each render object's snapshot light list becomes the
// snapshot's copies of its lights (a light without a copy is left out).
void ENV_fn_vStoreDustFXLights(void* pList);
// The per-frame tasks on a world's list with the view they use.
void ENV_fn_vDustFXPreUpdateOn(const WOR_st_World* pWorld);
void ENV_fn_vDustFXVertexUpdateOn(const WOR_st_World* pWorld);

// ---- render objects (env_dustfx_render.cpp)
void ENV_fn_vInitDustFXRenderObject(ENV_st_DustFXRenderObject* pObject);
ENV_st_DustFXRenderObject* ENV_fn_pstCreateDustFXRenderObject();
// One more holder of a render object, part or volume; false when its count
// is full, the holder then going without it.
bool ENV_fn_bHoldDustFXRenderObject(ENV_st_DustFXRenderObject* pObject);
bool ENV_fn_bHoldDustFXPart(ENV_st_DustFXPart* pPart);
bool ENV_fn_bHoldDustFXVolume(ENV_st_DustFXVolume* pVolume);
void ENV_fn_vReleaseDustFXRenderObject(ENV_st_DustFXRenderObject* pObject);
// An element's render part: its model's first mesh, the material, the kind
// and two dynamic buffers of the capacity (none for a mesh without vertex
// buffer or kind above 3); null when the model has no mesh.
ENV_st_DustFXPart* ENV_fn_pstBuildDustFXPart(const ENV_st_DustFXElement* pElement);
void ENV_fn_vReleaseDustFXPart(ENV_st_DustFXPart* pPart);
// Appends the part (one reference) and a material entry and a draw record
// for each of its mesh's sub-meshes.
void ENV_fn_vAddDustFXPart(ENV_st_DustFXPart* pPart, ENV_st_DustFXRenderObject* pObject);
// The chosen cells' instances into each part's current buffer, at most its
// capacity; then the buffers swap.
void ENV_fn_vUploadDustFXInstances(ENV_st_DustFXRenderObject* pObject);
// The renderer's draw of one render object (void* for the renderer's call
// table); the snapshot flag picks the snapshot's light list.
void ENV_fn_vDrawDustFXObject(void* pObject, u8 bSnapshot);
