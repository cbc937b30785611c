#pragma once
// The engine records paired with the runtime's actors and shapes: taking and
// releasing them, actors made from one shape, shapes made from zones,
// cooked collision meshes (type 3181) and terrain sectors, the groups-mask
// operations and the game-material index of the runtime.
//
// The takers, the actor and shape creation, the mesh loading and the release
// of holders call the runtime directly; every other change to a live actor
// or shape goes through the command queue.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/mth_types.h"
#include "engine/physics/phy_world.h"
#include "engine/world/wor_module_records.h"
#include "trov/core/trov_types.h"

struct COL_st_CollisionMesh;
struct COL_st_Zone;
struct GAO_st_GameObject;

constexpr u16 PHY_C_uwTypeCookedMesh = 3181;
// Radius of the sphere an empty body is made with (the bits 0x3BFED369).
constexpr u32 PHY_C_ulEmptyBodyRadiusBits = 0x3BFED369;
// Height scale of a terrain unit: just above 1/128 (the bits 0x3C000080).
constexpr u32 PHY_C_ulHeightScaleBits = 0x3C000080;
constexpr u8 PHY_C_ucHoleMaterial = 127;

// The holder of a cooked runtime object: the shape description that names it
// (triangle mesh, convex or heightfield), null while empty.
struct PHY_st_MeshHolder {
    NxShapeDesc* m_pstDesc;
};

// What the physics reads of the environment, which lives above it; the
// effects fill the table. Until then there is no terrain.
struct PHY_st_EnvironmentCalls {
    const ENV_st_Terrain* (*m_pfnGetWorldTerrain)(const WOR_st_World*);
    // The item of the world's terrain-patch list whose key byte is the key;
    // null when none.
    const void* (*m_pfnFindTerrainPatch)(const WOR_st_World*, u8 ucKey);
};
void PHY_fn_vSetEnvironmentCalls(const PHY_st_EnvironmentCalls* pCalls);
// The table as it stands.
const PHY_st_EnvironmentCalls& PHY_fn_stEnvironmentCalls();
// The terrain of the current world; null when none.
const ENV_st_Terrain* PHY_fn_pstGetCurrentTerrain();
// The current world's terrain-patch item of the key; null when none.
const void* PHY_fn_pFindCurrentTerrainPatch(u8 ucKey);

// ---- body records
void PHY_fn_vCreateActor(PHY_st_BodyRecord* pstBody, PHY_st_World* pstWorld, NxShapeDesc* pstShape, bool bDynamic,
                         const MTH_st_Matrix* pstPose);
PHY_st_BodyRecord* PHY_fn_pCreateBodyFromShape(PHY_st_World* pstWorld, NxShapeDesc* pstShape,
                                               const MTH_st_Matrix* pstPose);
// A kinematic actor without collision and without a shape.
PHY_st_BodyRecord* PHY_fn_pCreateEmptyBody(const MTH_st_Matrix* pstPose);
void PHY_fn_vReleaseBody(PHY_st_BodyRecord* pstBody);
void PHY_fn_vForgetBodyActor(PHY_st_BodyRecord* pstBody);

// ---- shape records
PHY_st_ShapeRecord* PHY_fn_pTakeShapeRecord(GAO_st_GameObject* pOwner, NxShape* pShape);
void PHY_fn_vAttachShape(NxShapeDesc* pstDesc, const MTH_st_Matrix* pstPose, PHY_st_ShapeRecord* pstRecord,
                         PHY_st_BodyRecord* pstBody, GAO_st_GameObject* pOwner);
PHY_st_ShapeRecord* PHY_fn_pCreateSphereShape(GAO_st_GameObject* pOwner, f32 fRadius, PHY_st_BodyRecord* pstBody,
                                              const MTH_st_Matrix* pstPose);
PHY_st_ShapeRecord* PHY_fn_pCreateBoxShape(GAO_st_GameObject* pOwner, const MTH_st_Vector3* pstHalf,
                                           PHY_st_BodyRecord* pstBody, const MTH_st_Matrix* pstPose);
PHY_st_ShapeRecord* PHY_fn_pCreateCapsuleShape(GAO_st_GameObject* pOwner, f32 fRadius, f32 fHeight,
                                               PHY_st_BodyRecord* pstBody, const MTH_st_Matrix* pstPose);
PHY_st_ShapeRecord* PHY_fn_pCreateCapsuleShapeZ(GAO_st_GameObject* pOwner, f32 fRadius, f32 fHeight,
                                                PHY_st_BodyRecord* pstBody, const MTH_st_Matrix* pstPose);
PHY_st_ShapeRecord* PHY_fn_pCreateMeshShape(GAO_st_GameObject* pOwner, PHY_st_BodyRecord* pstBody,
                                            COL_st_CollisionMesh* pstMesh);
PHY_st_ShapeRecord* PHY_fn_pCreateHeightfieldShape(GAO_st_GameObject* pOwner, const ENV_st_Terrain* pstTerrain,
                                                   u32 ulSx, u32 ulSy);
// The heightfield of tile (column, row) of the current world's terrain.
PHY_st_ShapeRecord* PHY_fn_pCreatePatchShape(GAO_st_GameObject* pOwner, u32 ulColumn, u32 ulRow);
void PHY_fn_vReleaseShapeRecord(PHY_st_ShapeRecord* pstRecord);
void PHY_fn_vApplyZoneSettings(const COL_st_Zone* pstZone, PHY_st_ShapeRecord* pstRecord);

// ---- groups
s32 PHY_fn_lSetShapeGroups(PHY_st_ShapeRecord* pstRecord, u32 ulW0, u32 ulW1, u32 ulW2, u32 ulW3);
s32 PHY_fn_lChangeGroupsMaskLow(PHY_st_ShapeRecord* pstRecord, u32 ulSet0, u32 ulClear0, u32 ulSet1, u32 ulClear1);
s32 PHY_fn_lChangeGroupsMaskHigh(PHY_st_ShapeRecord* pstRecord, u32 ulSet2, u32 ulClear2, u32 ulSet3, u32 ulClear3);

// ---- changes queued to live actors (the command queue): each refuses a
// record without actor and queues nothing then. Forces and torques are
// impulses.
// Orientation of the engine matrix (its upper 3x3).
s32 PHY_fn_lSetActorOrientation(const PHY_st_BodyRecord* pstBody, const MTH_st_Matrix* pstMatrix);
// Orientation and translation (fourth row) of the engine matrix.
s32 PHY_fn_lSetActorPose(const PHY_st_BodyRecord* pstBody, const MTH_st_Matrix* pstMatrix);
// Mass m and inertia (m x ix, m x iy, m x iz).
s32 PHY_fn_lSetBodyMassInertia(const PHY_st_BodyRecord* pstBody, f32 fMass, f32 fIx, f32 fIy, f32 fIz);
// A torque, or a force at the centre of mass; in the actor's frame when
// bLocal.
void PHY_fn_vAddForceFromPoint(const PHY_st_BodyRecord* pstBody, const MTH_st_Vector3* pstVector, bool bLocal,
                               bool bTorque);
void PHY_fn_vAddForceAtPoint(const PHY_st_BodyRecord* pstBody, const MTH_st_Vector3* pstPosition,
                             const MTH_st_Vector3* pstForce, bool bForceLocal, bool bPositionLocal);
void PHY_fn_vSetGravityFlag(const PHY_st_BodyRecord* pstBody, bool bOn);
// Frozen position and rotation together.
void PHY_fn_vSetFrozenFlags(const PHY_st_BodyRecord* pstBody, bool bOn);
void PHY_fn_vSetKinematicFlag(const PHY_st_BodyRecord* pstBody, bool bOn);
void PHY_fn_vSetContactGroupFlag(const PHY_st_BodyRecord* pstBody, bool bOn);
// Whether the shapes of the two actors collide with each other.
void PHY_fn_vSetActorPairCollision(const PHY_st_BodyRecord* pstA, const PHY_st_BodyRecord* pstB, u8 ucEnable);

// Executor of the zone-mass command: the mass of zone n of the object's zone
// list is added to the body's mass, set with that mass as inertia on all
// three axes (through the queue).
void PHY_fn_vMassFromZone(const PHY_st_BodyRecord* pstBody, const GAO_st_GameObject* pObject, u8 ucZone);
// The zone's mass (its first half float; -1 when it was never given).
f32 PHY_fn_fZoneMass(const COL_st_Zone* pstZone);

// ---- reads of live actors and shapes (direct). A missing actor or shape, or
// one of another kind, gives the identity, zeros, false or null.
// The actor's global orientation and position as an engine matrix.
void PHY_fn_vGetActorMatrix(const PHY_st_BodyRecord* pstBody, MTH_st_Matrix* pstOut);
void PHY_fn_vGetShapeMatrix(const PHY_st_ShapeRecord* pstShape, MTH_st_Matrix* pstOut);
// Writes only the upper 3x3 of the output.
void PHY_fn_vGetShapeOrientation(const PHY_st_ShapeRecord* pstShape, MTH_st_Matrix* pstOut);
// The box's half extents.
void PHY_fn_vGetBoxDimensions(const PHY_st_ShapeRecord* pstShape, MTH_st_Vector3* pstOut);
bool PHY_fn_bGetCapsuleRadiusHeight(const PHY_st_ShapeRecord* pstShape, f32* pfRadius, f32* pfHeight);
// The cooked mesh's triangles (three u32 vertex indexes each), of a triangle
// or convex mesh; its vertices (three floats each), of a triangle mesh only.
const u32* PHY_fn_pMeshTriangles(const PHY_st_MeshHolder* pstHolder);
const f32* PHY_fn_pMeshVertices(const PHY_st_MeshHolder* pstHolder);
// The triangles of a triangle mesh's cooked data; 0 for another holder.
u32 PHY_fn_ulMeshTriangleCount(const PHY_st_MeshHolder* pstHolder);
// The vertices of a triangle mesh's cooked data; 0 for another holder.
u32 PHY_fn_ulMeshVertexCount(const PHY_st_MeshHolder* pstHolder);
// The triangles of a cooked triangle mesh whose bounds meet the box: at most
// ulMax of their indices into the list; answers how many.
s32 PHY_fn_lQueryMeshTrianglesInBox(const MTH_st_Vector3* pMin, const MTH_st_Vector3* pMax,
                                    const PHY_st_MeshHolder* pstHolder, s32* plOut, u32 ulMax);
// True for a box shape.
bool PHY_fn_bIsBoxShape(const PHY_st_ShapeRecord* pstShape);
// The triangles of a triangle-mesh shape whose bounds meet the box (corners
// in the shape's frame): their count, and their indexes in *ppulIndexes
// (valid until the next sweep of that shape). 0 and null for another shape.
s32 PHY_fn_lSweepMeshShape(const PHY_st_ShapeRecord* pstShape, const MTH_st_Vector3* pstMin,
                           const MTH_st_Vector3* pstMax, const u32** ppulIndexes);
// Bounds of the cooked mesh's vertices when the collision mesh has a
// triangle-mesh holder, else of its own points; an empty mesh leaves the
// minimum at +FLT_MAX and the maximum at -FLT_MAX.
void PHY_fn_vMeshBounds(const COL_st_CollisionMesh* pstMesh, MTH_st_Vector3* pstMin, MTH_st_Vector3* pstMax);

// ---- materials
// The runtime material index of a game material key (1-based among the
// kinds the runtime made); a key not found gives the made count + 1.
u32 PHY_fn_ulGameMaterialIndex(u16 uwKey);
// Forgets the cache of the index (a new material list).
void PHY_fn_vResetGameMaterialCache();
bool PHY_fn_bMeshSingleMaterial(const COL_st_CollisionMesh* pstMesh, u16* puwCode);
s32 PHY_fn_lShapeMaterialOfMesh(const COL_st_CollisionMesh* pstMesh);
// Code of column n (past 7 reads 7) of triangle t; the code index selects an
// entry of the code table, the last one when it is past the end. 0xFFFF when
// the mesh has no code table or no such triangle.
u16 PHY_fn_lMeshMaterialCode(const COL_st_CollisionMesh* pstMesh, u32 ulTriangle, u32 ulColumn);
// The code entry (eight u16) of a triangle; null when there is none.
const u16* PHY_fn_puwMeshCodeEntry(const COL_st_CollisionMesh* pstMesh, u32 ulTriangle);

// ---- cooked meshes and heightfields
// The stream the runtime reads cooked data through: the load buffer's bytes.
class PHY_cl_LoaderStream : public NxStream {
public:
    explicit PHY_cl_LoaderStream(LOA_st_LoadBuffer* pBuffer) : m_pBuffer(pBuffer) {}
    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    NxF32 readFloat() const override;
    NxF64 readDouble() const override;
    void readBuffer(void* pBuffer, NxU32 ulSize) const override;
    NxStream& storeByte(NxU8) override { return *this; }
    NxStream& storeWord(NxU16) override { return *this; }
    NxStream& storeDword(NxU32) override { return *this; }
    NxStream& storeFloat(NxF32) override { return *this; }
    NxStream& storeDouble(NxF64) override { return *this; }
    NxStream& storeBuffer(const void*, NxU32) override { return *this; }

private:
    LOA_st_LoadBuffer* m_pBuffer;
};

// Load callback of type 3181; the caller data is the collision mesh.
void* PHY_fn_pLoadTriList(s32 lIndex, void* pData, u32, u32);
// Replaces the mesh's triangles by their code indexes and frees its points.
void PHY_fn_vCompactCollisionMesh(COL_st_CollisionMesh* pstMesh);
// Builds sector (sx, sy) into the holder; an invalid build keeps the holder's
// previous description.
void PHY_fn_vLoadHeightfield(const ENV_st_Terrain* pstTerrain, u32 ulSx, u32 ulSy, PHY_st_MeshHolder* pstHolder);
void PHY_fn_vReleaseMeshHolder(PHY_st_MeshHolder* pstHolder);
// The layer byte at (x, y), clamped to the terrain's grid (0 without one).
u8 PHY_fn_ucTerrainLayerByte(const ENV_st_Terrain* pstTerrain, u32 ulX, u32 ulY);
// The code entry (eight u16) of a layer byte's layer; null when the layer or
// its code index is out of range.
const u16* PHY_fn_puwTerrainCodes(const ENV_st_Terrain* pstTerrain, u8 ucLayerByte);
// The collision module's release of a cooked mesh: the holder and its block.
void PHY_fn_vReleaseShape(void* pHolder);
