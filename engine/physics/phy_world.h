#pragma once
// The physics world: one rigid-body runtime and one Z-up scene for the whole
// run, the world record with its three record pools, the engine records paired
// with the runtime's actors, shapes and joints, the game materials made into
// runtime materials, the reports the scene calls back, the character
// controller table, and the module's start, close and world-change reset.
#include "engine/foundation/mth_types.h"
#include "platform/physx/physx.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct WOR_st_World;

constexpr u16 PHY_C_uwNoLink = 0xFFFF;
constexpr u16 PHY_C_uwBodyPoolSize = 4096;
constexpr u16 PHY_C_uwShapePoolSize = 5096;
constexpr u16 PHY_C_uwJointPoolSize = 4096;
constexpr u32 PHY_C_ulControllerSlots = 256;
constexpr u32 PHY_C_ulNominalStepBits = 0x3C888889;    // 1/60
constexpr u32 PHY_C_ulStepThresholdBits = 0x3D0F5C29;  // 0.035
constexpr u32 PHY_C_ulMaterialMapSize = 256;
constexpr u32 PHY_C_ulContactRecordSize = 156;
constexpr u32 PHY_C_ulMaxContactRecords = 128;

// A fixed pool of records: capacity slots, each {u16 next, u16 previous}
// then the record; a free list and a used list linked by slot index.
struct PHY_st_RecordPool {
    u16 m_uwCapacity;
    u16 m_uwFreeCount;
    u16 m_uwFreeHead;
    u16 m_uwUsedHead;  // PHY_C_uwNoLink when empty
    u32 m_ulStride;    // bytes per slot
    u32 m_ulRecordOffset;
    u8* m_pSlots;
};

// The engine record of a runtime actor.
struct PHY_st_BodyRecord {
    NxActor* m_pActor;
    GAO_st_GameObject* m_pstOwner;
    f32 m_fPushLimit;     // largest impulse a controller gives per frame
    u32 m_ulPushFrame;    // frame of the last controller push + 1 (0: never pushed)
    u8 m_ucBodyIndex;     // in the object's configuration, 255 when made
    u8 m_ucFlags;         // 255 when made
};

// The engine record of a runtime shape.
struct PHY_st_ShapeRecord {
    NxShape* m_pShape;
    PHY_st_BodyRecord* m_pstBody;
    GAO_st_GameObject* m_pstOwner;
    void* m_pMeshHolder;
    u32 m_aulMask[4];  // groups mask as last set
    u8 m_ucShapeIndex;
    u8 m_ucZoneListIndex;  // 255 when none
    u8 m_ucZoneSetIndex;   // 255 when none
    u8 m_ucFlags;
};

// The engine record of a runtime joint.
struct PHY_st_JointRecord {
    u8 m_ucReleased;
    NxJoint* m_pJoint;
    NxSpringAndDamperEffector* m_pEffector;
    u8 m_ucIndex;
    u8 m_ucMatrixMode;
    MTH_st_Matrix m_stRelative;
};

// One character controller (a table of 256 is made with the first one).
struct PHY_st_Controller {
    GAO_st_GameObject* m_pstOwner;  // null: free
    f32 m_fRadius;
    f32 m_fSecondExtent;
    f32 m_fHalfHeight;
    MTH_st_Vector3 m_stGroundNormal;
    u8 m_ucKind;  // 0 box, 2 capsule
    f32 m_fGravityScale;
    u32 m_ulFlags;
    f32 m_fVerticalSpeed;
    u32 m_ulControllerIndex;
    u32 m_ulCollisionFlags;
    u32 m_ulActiveGroups;
    u32 m_aulGroupWords[4];
    MTH_st_Vector3 m_stMotion;
    MTH_st_Vector3 m_stSpin;
    MTH_st_Vector3 m_stVelocity;
    MTH_st_Vector3 m_stOffset;
    MTH_st_Vector3 m_stStartFeet;
    MTH_st_Vector3 m_stMovedFeet;
    MTH_st_Vector3 m_stGravity;
    f32 m_fPushStrength;
    f32 m_fStepOffset;
    u32 m_ulAttachMode;
    MTH_st_Vector3 m_stAttach;
    u32 m_ulPendingAttachMode;
    MTH_st_Vector3 m_stPendingAttach;
};

class PHY_cl_ContactReport;

struct PHY_st_World {
    NxScene* m_pScene;
    PHY_cl_ContactReport* m_poContactReport;
    PHY_st_RecordPool* m_pstBodyPool;
    PHY_st_RecordPool* m_pstShapePool;
    PHY_st_RecordPool* m_pstJointPool;
    f32 m_fNominalStep;
    f32 m_fStepThreshold;
    f32 m_fFrameTime;
    u32 m_ulControllerCount;
    PHY_st_Controller* m_pstControllers;
    u8 m_ucSimulating;
    u8 m_ucControllerFlag;
    u8 m_ucActorsChanged;
    u8 m_ucStaticActorsCreated;
};

// The physics-group table: the ragdoll templates that AI code defines, four
// groups of up to 16 joints between bones named by zone ids. A world change
// clears it (every byte zero, used mask 0), so groups live for one world.
constexpr u32 PHY_C_ulPhysGroups = 4;
constexpr u32 PHY_C_ulGroupJoints = 16;
constexpr u8 PHY_C_ucNoGroup = 255;

// Joint types.
constexpr u8 PHY_C_ucJointRevolute = 0;
constexpr u8 PHY_C_ucJointSpherical = 1;

// A joint between bone A and bone B (anchored at bone B's origin). Revolute:
// axis the hinge, a and b the limits around the rest angle. Spherical: axis
// the twist, a the swing spring, b the swing limit, c the twist limit (-c to
// c), d the twist spring, the swing axis in bone A's joint frame.
struct PHY_st_PhysGroupJoint {
    u8 m_ucBoneA;
    u8 m_ucBoneB;
    u8 m_ucType;
    MTH_st_Vector3 m_stAxis;
    f32 m_fA;
    f32 m_fB;
    f32 m_fC;
    f32 m_fD;
    MTH_st_Vector3 m_stSwingAxis;
};
static_assert(sizeof(PHY_st_PhysGroupJoint) == 44);

struct PHY_st_PhysGroup {
    u8 m_ucJointCount;   // records 0 .. count-1 are visited (at most 16)
    u16 m_uwJointMask;   // bit j: record j was defined
    PHY_st_PhysGroupJoint m_astJoints[PHY_C_ulGroupJoints];
};
static_assert(sizeof(PHY_st_PhysGroup) == 708);

struct PHY_st_PhysGroupTable {
    PHY_st_PhysGroup m_astGroups[PHY_C_ulPhysGroups];
    u16 m_uwUsedMask;  // bit i: group i is taken
};

// The contact report: the scene's contact callback and the map from runtime
// material index to the game material's position in the material list.
class PHY_cl_ContactReport : public NxUserContactReport {
public:
    PHY_cl_ContactReport();
    void onContactNotify(NxContactPair& pair, NxU32 events) override;
    u16 m_auwMaterialMap[PHY_C_ulMaterialMapSize];
};

// The allocator given to the runtime: every object it hands out comes from
// the engine's memory below 4 GB, so actors and shapes fit a command cell.
class PHY_cl_Allocator : public NxUserAllocator {
public:
    void* mallocDEBUG(size_t size, const char* file, int line) override;
    void* malloc(size_t size) override;
    void* realloc(void* memory, size_t size) override;
    void free(void* memory) override;
};

// ---- module
// Physics module init; false stops engine initialisation.
bool ENG_fn_vInitPhysicsModule();
// Creates the command queue and the world when missing; false when the
// runtime could not be made.
bool PHY_fn_vInitModule();
void PHY_fn_vCloseModule();
// Releases the module's default dynamics record and frees the group table.
void PHY_fn_vReleaseModuleRecords();
void PHY_fn_vCreateWorld(PHY_st_World* pstWorld);
void PHY_fn_vReleaseWorld(PHY_st_World* pstWorld);
// Ends a running step, then releases and makes the world again in place.
void PHY_fn_vResetWorld();
// The world-change reset: queued commands dropped, the actors of the world's
// physics objects released, the world reset when asked, the group table
// cleared; the queue's deferral is kept.
void PHY_fn_vFreeWorldPhysics(WOR_st_World* pWorldOfObjects, bool bResetPhysics);
// The physics module's reset after a main world's free: the world-change
// reset of the world's physics objects, the physics world reset when ulArg
// is not 0.
void ENG_fn_vResetAfterWorldChange(WOR_st_World* pWorld, u32 ulArg);

// Null while the module has not made them.
PHY_st_World* PHY_fn_pstGetWorld();
NxPhysicsSDK* PHY_fn_pGetSDK();
ControllerManager* PHY_fn_pGetControllerManager();
NxController* PHY_fn_pGetNxController(u32 ulIndex);
// The table of the runtime's controllers (256), made on first need when asked.
NxController** PHY_fn_ppControllerTable(bool bMake);
PHY_st_PhysGroupTable* PHY_fn_pstGetPhysGroupTable();
// True when the runtime could not be made at the last try.
bool PHY_fn_bModuleFailed();

// The collision group of a 64-bit pair of mask words: the field of the group
// settings (start bit, width; 2 and 1 at start).
u8 PHY_fn_ucGroupFromMask(u32 ulHigh, u32 ulLow);
void PHY_fn_vSetGroupField(u8 ucStart, u8 ucWidth);
u8 PHY_fn_ucGroupFieldWidth();
u8 PHY_fn_ucGroupFieldStart();
// Continuous collision detection setting (on at start).
bool PHY_fn_bContinuousCollision();
void PHY_fn_vSetContinuousCollision(bool bOn);

// ---- record pools
PHY_st_RecordPool* PHY_fn_pstNewRecordPool(u16 uwCapacity, u32 ulRecordSize);
void PHY_fn_vFreeRecordPool(PHY_st_RecordPool* pstPool);
// Null when the pool is empty.
void* PHY_fn_pTakeRecord(PHY_st_RecordPool* pstPool);
// Returns a record's slot; stored commands that name the record are dropped.
void PHY_fn_vReturnRecord(PHY_st_RecordPool* pstPool, void* pRecord);
// Body and shape records from the world's pools: the runtime object's user
// data points to its record.
PHY_st_BodyRecord* PHY_fn_pTakeBodyRecord(NxActor* pActor);

// The message shown when the runtime cannot be made, by engine language.
const char* PHY_fn_szInitFailureText(u32 ulLanguage);
