#pragma once
// The game-object store: 4,096 fixed records made at engine start, with a
// free-slot set, and the operations that make, duplicate, copy, reset and
// release objects; the live test; the box update; and the placement and
// scale operations that the AI engine functions, zones, physics and the
// world code call.
//
// Records never move, so object pointers stay valid for the object's life
// and an object's store index is its offset divided by the record size. The
// store has no lock: the frame graph keeps its writers apart.
#include "engine/world/gao_object.h"

constexpr u32 GAO_C_ulMaxObjects = 4096;

// Engine start: the store (all slots free, count 0), the distance-factor
// table and the extended-block pool of 4,096 entries. Nothing when the store
// exists. Close frees the store, the pool and the keyed tables.
void GAO_fn_vInitStore();
void GAO_fn_vFreeStore();
bool GAO_fn_bStoreExists();
u32 GAO_fn_ulLiveObjectCount();
// The store's records and an object's index in it.
GAO_st_GameObject* GAO_fn_pstGetStoreObject(u32 ulIndex);
u32 GAO_fn_ulStoreIndex(const GAO_st_GameObject* pObject);

// The distance-factor table, indexed by an object's distance-factor byte:
// x[k], x[k] squared, and 1 / x[k] squared.
extern f32 GAO_g_afDistanceFactor[256];
extern f32 GAO_g_afDistanceFactorSq[256];
extern f32 GAO_g_afDistanceFactorInvSq[256];

// The global reference object, set by an AI engine function and read by the
// renderer; its release clears it.
extern GAO_st_GameObject* GAO_g_pstGlobalReferenceObject;

// Takes the lowest free slot and initialises the object; null when 4,096
// objects are live.
GAO_st_GameObject* GAO_fn_pstNewGameObject();
// A new copy of the source; with bDropSecond and no group the copy gets no
// second placement. Null when the copy is refused.
GAO_st_GameObject* GAO_fn_pstDuplicateGameObject(GAO_st_GameObject* pSource, bool bDropSecond);
// Makes the destination a copy of the source; false for a null source, the
// destination itself, or a source that is not a live object.
bool GAO_fn_bCopyGameObject(GAO_st_GameObject* pDest, GAO_st_GameObject* pSource);
// One more holder of the object, or of the shape; false when its count is
// full, the holder then going without it (the count as it was). An object's
// count is taken and let go of (below) by compare-exchange, from any task.
bool GAO_fn_bHoldObject(GAO_st_GameObject* pObject);
bool GAO_fn_bHoldNavShape(NAV_st_NavShape* pShape);
// Drops one reference (a count of 0 counts as 1); at zero frees the object.
// Answers the remaining count, or 1 when the object was freed.
s32 GAO_fn_lRelease(GAO_st_GameObject* pObject, u32 bReleaseGroupShapes);
// Returns an object to its loaded state; the identity word is unchanged.
void GAO_fn_vResetGameObject(GAO_st_GameObject* pObject, u32 ulFill);
// True when the pointer is the start of a record of the store whose slot is
// in use.
bool GAO_fn_bIsValidObject(const void* pPointer);
// True when the pointer lies among the store's records but is not the start
// of a record in use (a freed object, or the middle of a record). A pointer
// outside the store is not the store's to judge: false.
bool GAO_fn_bIsFreedObject(const void* pPointer);

// The world box from the local box or from the object's parts.
void GAO_fn_vUpdateAABox(GAO_st_GameObject* pObject);
void GAO_fn_vUpdateAABoxForced(GAO_st_GameObject* pObject);
void GAO_fn_vUpdateAABoxIfNeeded(GAO_st_GameObject* pObject);
void GAO_fn_vSetWorldBox(const GEO_st_Box* pBox, GAO_st_GameObject* pObject);

// Placement.
void GAO_fn_vSetGlobalPosition(GAO_st_GameObject* pObject, const MTH_st_Vector3* pPosition);
void GAO_fn_vSetGlobalMatrix(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix);
MTH_st_Vector3* GAO_fn_pstGetSecondPosition(GAO_st_GameObject* pObject);
bool GAO_fn_bHasScaledMatrix(const GAO_st_GameObject* pObject);
f32 GAO_fn_fGetMatrixScale(const GAO_st_GameObject* pObject);
// The longest of the matrix's three axis rows; 1.0 without a matrix placement.
f32 GAO_fn_fGetMaxScale(const GAO_st_GameObject* pObject);
void GAO_fn_vGetScale(const GAO_st_GameObject* pObject, MTH_st_Vector3* pScale);
MTH_st_Matrix* GAO_fn_pstSetScale(GAO_st_GameObject* pObject, f32 fX, f32 fY, f32 fZ);
s32 GAO_fn_lSetUniformScale(GAO_st_GameObject* pObject, f32 fScale);
void GAO_fn_vWorldToLocal(GAO_st_GameObject* pObject, MTH_st_Vector3* pResult, const MTH_st_Vector3* pPoint);
void GAO_fn_vGetWorldMatrix(MTH_st_Matrix* pResult, GAO_st_GameObject* pObject);
// Places the object by a grid cell: kind 0-8 shifts (a, b) by half a unit,
// the position becomes (a, height, -b); the height bits are kept as they are.
void GAO_fn_vPlaceOnGrid(GAO_st_GameObject* pObject, u32 ulKind, f32 fA, f32 fB, u32 ulHeightBits);

// Components.
GAO_st_Group* GAO_fn_pGetGroupList(const GAO_st_GameObject* pObject);
// With a second placement (identity 0x4) it takes the current one.
void GAO_fn_vCopyPlacementToSecond(GAO_st_GameObject* pObject);
void GAO_fn_vProcessAttachedItems(GAO_st_GameObject* pObject, const MTH_st_Matrix* pMatrix);
bool GAO_fn_bVisualHasFlag80(const GAO_st_GameObject* pObject);
void GAO_fn_vAddLitByLights(GAO_st_Visual* pVisual, GAO_st_GameObject* pObject);
// Object-loader step for lights; false when the light is disabled (the object
// is then released), with why in *pszWhy when it is given: no light, a
// record that cannot be read, or a light whose enabled flag 0x1 is clear.
// From this light record version on, the record is followed by a u16 count
// and that many references: the objects the light reaches.
constexpr u32 GAO_C_ulLightObjectListVersion = 12;
bool GAO_fn_bReadLightBlock(GAO_st_GameObject* pObject, u32* pulLightVersion, const char** pszWhy = nullptr);
// The frame's update of the object's particles at its placement.
void GAO_fn_vPlaceGenerator(GAO_st_GameObject* pObject);
void GAO_fn_vRefreshAfterLoad(GAO_st_GameObject* pObject);

// The three steps of cloning a group.
void GAO_fn_vCopyChildrenAI(GAO_st_GameObject* pObject, GAO_st_GameObject* pSource);
void GAO_fn_vCopyChildrenNavigation(GAO_st_GameObject* pObject, GAO_st_GameObject* pSource);
void GAO_fn_vMoveGroupTo(GAO_st_GameObject* pObject, GAO_st_GameObject* pSource);

// The origin of the object's world (the inclusion offset of an included
// world), (0, 0, 0) when its world is not loaded.
const MTH_st_Vector3* GAO_fn_pstGetWorldOrigin(const GAO_st_GameObject* pObject);
// Forgets the world keys of worlds that are no longer loaded.
s32 GAO_fn_lPruneWorldKeys();

// Object lists of the collision outlines: told when an outline was built from
// a list and when the outlines built from it were removed.
struct COL_st_ObjectList;
struct COL_st_VolumeSet;
void GAO_fn_vObjectListOutlineAdded(const COL_st_ObjectList* pList, u32 ulMask, COL_st_VolumeSet* pSet);
void GAO_fn_vObjectListOutlinesRemoved(const COL_st_ObjectList* pList);
