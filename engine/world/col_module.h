#pragma once
// The collision module: the engine-wide collision records (the broad phase,
// the cloth solver's work record, and the disc pools, the disc world and the
// area links of the scripted disc collision, col_disc.h), the collision mesh
// (type 3564) and collision mesh list (type 3572) resources, and the
// registration of the physics layer's cooked meshes (type 3181).
//
// The module sits below physics: what it needs of it (the cooked-mesh load
// callback, the release of a mesh's linked shape, the set-up of the cloth
// work record) comes through COL_st_HigherCalls, which physics fills when
// it connects itself before the engine starts. A service left null is absent: its type is
// not registered, nothing is released, the record stays zeroed.
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_types.h"
#include "engine/world/col_frame_work.h"
#include "trov/core/trov_types.h"

constexpr LOA_TypeId COL_C_uwTypeCollisionMesh = 3564;
constexpr LOA_TypeId COL_C_uwTypeCollisionMeshList = 3572;
constexpr LOA_TypeId COL_C_uwTypeCookedMesh = 3181;

// The cloth solver's work record: allocated and freed here, set up by the
// physics layer; the after-free steps of a world zero its count.
struct PHY_st_ClothWork {
    ENG_st_Array m_astArrays[2];
    MTH_st_Matrix m_stMatrix;
    u32 m_ulCount;
    u32 m_ulCounter;
};

struct COL_st_HigherCalls {
    // Load callback of the cooked collision mesh (type 3181).
    LOA_fn_pLoadCallback m_pfnLoadCookedMesh;
    // Releases the shape loaded as a collision mesh's linked resource.
    void (*m_pfnReleaseShape)(void* pShape);
    // Sets up a zeroed cloth work record.
    void (*m_pfnInitClothWork)(PHY_st_ClothWork* pRecord);
};
// Copies the table (null: every service absent), and the table in effect.
void COL_fn_vSetHigherCalls(const COL_st_HigherCalls* pCalls);
const COL_st_HigherCalls& COL_fn_stHigherCalls();

// The cloth work record, null outside engine initialisation and shut-down
// (the broad phase: COL_fn_pstGetBroadPhase).
PHY_st_ClothWork* COL_fn_pstGetClothWork();

// The module's engine init and close, and its per-world reset (the step
// "COL_Reinit" of a world's after-free sequence).
// Creates the module records, then registers the load callbacks of types
// 3564, 3572 and 3181 in that order.
void ENG_fn_vInitCollisionRecords();
// Destroys the module records; each global is null afterwards.
void ENG_fn_vCloseCollisionRecords();
// Per-world reset of the module records; the broad phase is left alone.
void ENG_fn_vResetWorldRecords();

// ---------------------------------------------------------------------------
// Collision meshes.

struct COL_st_MeshTriangle {
    u16 m_auwIndex[3];
    u16 m_uwValue;  // stored before the indices
};

// Sixteen bytes of the index array: eight u16 as stored.
struct COL_st_MeshIndexEntry {
    u16 m_auwValues[8];
};

struct COL_st_CollisionMesh {
    u16 m_uwRefCount;
    u8 m_ucMaterial;           // [255]
    u32 m_aulWords[2];         // [0, 0]
    u32 m_aulOtherWords[2];    // [-1, -1]
    u8 m_ucOptional;           // [255]
    u16 m_uwPointCount;
    u16 m_uwTriangleCount;
    u8 m_ucByte;               // [255], not stored
    u8 m_ucFlagA;              // stored flags bit 2
    u8 m_ucFlagB;              // stored flags bit 3
    MTH_st_Vector3* m_pstPoints;
    COL_st_MeshTriangle* m_pstTriangles;
    MTH_st_Vector3* m_pstTriangleVectors;
    // Once the cooked mesh holds the geometry: one code index per triangle,
    // and the points and triangles are gone.
    u16* m_puwTriangleCodes;
    ENG_st_Array m_stIndexArray;  // COL_st_MeshIndexEntry
    void* m_pLinked;              // the loaded cooked mesh, null when none
    MTH_st_Matrix m_astMatrices[2];
};

struct COL_st_CollisionMeshList {
    u16 m_uwRefCount;
    u16 m_uwCount;
    COL_st_CollisionMesh** m_ppItems;  // null items failed to load; null for a count of 0
};

// Load callbacks of types 3564 and 3572 (registered by the module init).
void* COL_fn_pstLoadCollisionMesh(s32 lIndex, void* pData, u32, u32);
void* COL_fn_pstLoadCollisionMeshList(s32 lIndex, void* pData, u32, u32);
// Defaults of a new record; the point, triangle and vector pointers become
// null without being freed, the index array is given back.
void COL_fn_vResetCollisionMesh(COL_st_CollisionMesh* pMesh);
// Reads the record from the load buffer. False when the entry is damaged
// (nothing of the record is then kept or requested) or when its linked
// resource did not load.
bool COL_fn_bReadCollisionMesh(COL_st_CollisionMesh* pMesh);
// A u16 count and that many 16-byte entries into the array (emptied first);
// false when the entry is cut short or the array cannot grow.
bool COL_fn_bLoadIndexArray(LOA_st_LoadBuffer* pBuffer, ENG_st_Array* pArray);
// Releases the linked shape, frees every array and the record, and forgets
// it in the loader's table.
void COL_fn_vFreeCollisionMesh(COL_st_CollisionMesh* pMesh);
// Drops one reference; at zero every item loses one (those reaching zero are
// freed) and the list is forgotten and freed.
void COL_fn_vReleaseCollisionMeshList(COL_st_CollisionMeshList* pList);
// One more holder of the list; false when its count is full (the count as it
// was, the holder going without it).
bool COL_fn_bHoldCollisionMeshList(COL_st_CollisionMeshList* pList);
