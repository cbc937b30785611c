#pragma once
// Ragdolls: an animated object handed over to jointed actors of its own. AI
// code defines the templates in the physics-group table (the group
// operations below), creates the per-object record on the object's physics
// component and requests its states; the physics frame steps advance it.
#include "engine/foundation/mth_types.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

struct COL_st_Zone;
struct GAO_st_GameObject;
struct PHY_st_Component;

constexpr u32 PHY_C_ulRagdollBones = 16;
constexpr u8 PHY_C_ucNoBone = 255;

// States (the state byte: low nibble current, high nibble requested).
enum : u8 {
    PHY_C_ucRagdollBound = 0,      // the object's bodies follow the animated bones
    PHY_C_ucRagdollSimulated = 1,  // the actors drive the skeleton
    PHY_C_ucRagdollEnding = 2,     // as 1, until everything rests
    PHY_C_ucRagdollReleased = 3,
    PHY_C_ucRagdollNew = 4,        // nothing bound
};

// Flag byte.
enum : u8 {
    PHY_C_ucRagdollImpulsePending = 0x01,
    PHY_C_ucRagdollGravity = 0x04,
    PHY_C_ucRagdollContactTest = 0x20,
    PHY_C_ucRagdollContactResult = 0x40,
};

struct PHY_st_Ragdoll {
    PHY_st_BodyRecord* m_apstBodies[PHY_C_ulRagdollBones];   // the object's own body per bone
    PHY_st_ShapeRecord* m_apstShapes[PHY_C_ulRagdollBones];  // the body shape per bone
    COL_st_Zone* m_apstZones[PHY_C_ulRagdollBones];          // the zone each shape was made from
    NxJoint* m_apJoints[PHY_C_ulGroupJoints];                // one per joint record
    NxActor* m_apActors[PHY_C_ulRagdollBones];               // the ragdoll's own actors
    u8 m_aucBoneIds[PHY_C_ulRagdollBones];
    MTH_st_Vector3 m_astPrevious[PHY_C_ulRagdollBones];      // world positions at the last body drive
    u8 m_ucBoneCount;
    u8 m_ucGroup;
    u8 m_ucState;
    u8 m_ucFlags;
    u8 m_ucAnchorBone;     // bone index carrying the object, 255 none
    u8 m_ucImpulseBone;    // bone id, 255 none
    u8 m_ucAnchorRequest;  // zone id made the anchor at the next binding, 255 none
    MTH_st_Vector3 m_stImpulse;
    MTH_st_Vector3 m_stImpulsePoint;
    // The joint build turns each rest angle into the joint's limits at once;
    // the copy is kept and not read again.
    f32 m_afRestAngles[PHY_C_ulGroupJoints];
    f32 m_fFrameTime;
    f32 m_fRestThreshold;   // per 1/30 s
    f32 m_fInheritance;     // velocity inheritance factor
};

inline u8 PHY_fn_ucRagdollCurrent(const PHY_st_Ragdoll* r)
{
    return r->m_ucState & 0x0F;
}
inline u8 PHY_fn_ucRagdollRequested(const PHY_st_Ragdoll* r)
{
    return r->m_ucState >> 4;
}

// ---- the group table (AI functions 2220, 2223, 2224, 2227-2229) ----
// Takes the lowest free group, stores the joint count (at most 16 kept) and
// answers its index; 255 when all four are taken or there is no table.
u8 PHY_fn_ucPhysGroupCreate(u32 ulJointCount);
// Selects the group the joint operations edit (255: none); a group out of
// range selects none.
void PHY_fn_vPhysGroupSelect(u32 ulGroup);
u8 PHY_fn_ucPhysGroupSelected();
// Joint record j of the selected group; nothing without a selected group or
// for j above 15.
void PHY_fn_vPhysGroupDefineJoint(u32 j, u8 ucType, u8 ucBoneA, u8 ucBoneB, const MTH_st_Vector3* pAxis);
void PHY_fn_vPhysGroupSetValues(u32 j, f32 fA, f32 fB, f32 fC);
void PHY_fn_vPhysGroupSetSwing(u32 j, const MTH_st_Vector3* pSwingAxis, f32 fB, f32 fA, f32 fC, f32 fD);
// The group, null for an index out of range or without a table.
PHY_st_PhysGroup* PHY_fn_pstPhysGroup(u32 ulGroup);

// ---- the record ----
// A new record for a group: current 4, requested 0, nothing bound; null
// when there is no memory.
PHY_st_Ragdoll* PHY_fn_pNewRagdoll(u8 ucGroup);
void PHY_fn_vFreeRagdoll(PHY_st_Ragdoll* pRagdoll);

// Clamps a linear velocity to [-5, 5] on x and y and [-50, 7] on z; true
// when a component changed (only then is it set back on the actor).
bool PHY_fn_bClampRagdollVelocity(MTH_st_Vector3* pVelocity);
// Every actor's linear velocity, clamped.
void PHY_fn_vClampRagdollVelocities(PHY_st_Ragdoll* pRagdoll);

// The bone list of a group: for each defined joint record in order, its
// bone B then its bone A, each once. Answers the number of bones; 0 when the
// group has none, is out of range, or names more than 16 bones (the bone
// arrays hold 16); *pbTooMany, when given, tells the last case apart.
u32 PHY_fn_ulRagdollBoneList(u32 ulGroup, u8* pucIds, bool* pbTooMany = nullptr);

// True when every bone rests: an actor whose kinetic energy per mass is
// below rest threshold x frame time x 30 counts (and is damped at once), a
// bone without an actor counts. Then the group's joints drop their flags.
bool PHY_fn_bRagdollAtRest(PHY_st_Ragdoll* pRagdoll);
// A pending impulse goes, at its point, to the actor nearest the point
// (squared distance below 1e8); without such an actor it is dropped. The
// pending flag is cleared either way.
void PHY_fn_vApplyRagdollImpulse(PHY_st_Ragdoll* pRagdoll);

// The follow's turn about z that brings the object's row 1 onto bone 0's
// row 1, both taken horizontally and normalised. False (no turn) when either
// row has no horizontal part.
bool PHY_fn_bFollowTurnRate(const MTH_st_Vector3* pObjectRow1, const MTH_st_Vector3* pBoneRow1, f32* pfRate);

// ---- construction
// Finds, for every bone the group names, the object's own body and the body
// shape made from that bone's zone. False (the state unchanged, retried at
// the next step) without a physics component, when a bone has no matching
// shape, when a bone's shape is neither a sphere nor a capsule (no actor
// could copy it), or when the group names more than 16 bones.
bool PHY_fn_bBindRagdoll(PHY_st_Ragdoll* pRagdoll, GAO_st_GameObject* pObject);
// The world matrices of bones 0 .. min(bone count, limit) - 1: the skeleton
// bone's bind matrix x its palette matrix x the object's world matrix, rows
// normalised. A palette translation that is not finite falls back to the
// bind frame.
void PHY_fn_vGetRagdollBoneMatrices(MTH_st_Matrix* pOut, const GAO_st_GameObject* pObject,
                                    const PHY_st_Ragdoll* pRagdoll, u32 ulLimit);
// The body frame of a bone: its rows, its origin moved to the zone's centre;
// a capsule zone's first two rows turned a quarter (its axis along y).
void PHY_fn_vBoneToBodyFrame(const MTH_st_Matrix* pBone, MTH_st_Matrix* pOut, const COL_st_Zone* pZone);
// One dynamic actor per bound bone, a copy of its shape in its body frame;
// then the object's own instances are released (they are not made again).
void PHY_fn_vCreateRagdollActors(PHY_st_Ragdoll* pRagdoll, GAO_st_GameObject* pObject);
// One revolute or spherical joint per usable joint record of the group.
void PHY_fn_vCreateRagdollJoints(GAO_st_GameObject* pObject, PHY_st_Ragdoll* pRagdoll);

// ---- states and per-frame services
// The physics component a ragdoll of the object lives on (identity 0x80,
// kind 0); null when it has none.
PHY_st_Component* PHY_fn_pstRagdollComponent(GAO_st_GameObject* pObject);
// Pre-simulation step (Dynamics Update, while the pose is dirty): serves the
// requests 0 (bind), 2 (end) and 3 (release), then, bound, drives the
// object's bodies from its animated bones.
void PHY_fn_vPrepareRagdoll(PHY_st_Ragdoll* pRagdoll, GAO_st_GameObject* pObject);
// Post-simulation step (Dynamics fetch after AI): the contact test, the pose
// transfer of states 1 and 2, the rest test of state 2, and request 1 (the
// actors and joints built).
void PHY_fn_vUpdateRagdollState(PHY_st_Ragdoll* pRagdoll, GAO_st_GameObject* pObject);
void PHY_fn_vReleaseRagdollJoints(PHY_st_Ragdoll* pRagdoll);
void PHY_fn_vReleaseRagdollActors(PHY_st_Ragdoll* pRagdoll);
// Bit i set when bone i's shape overlaps something of collision word 2 bit 1.
u32 PHY_fn_ulRagdollContactMask(const PHY_st_Ragdoll* pRagdoll);
// Queues the mass of the actor of the bone with this id (nothing for none).
void PHY_fn_vSetRagdollBoneMass(PHY_st_Ragdoll* pRagdoll, u8 ucBoneId, f32 fMass);
// Contact reporting for the object's bodies and the ragdoll's actors: on,
// actor group 2 (with contact records kept); off, group 1.
void PHY_fn_vSetRagdollActorGroup(GAO_st_GameObject* pObject, PHY_st_Ragdoll* pRagdoll, bool bOn);
// Requests a state and stores the three flags of the request (bits 2-4; bit 2
// the gravity of the actors to be built).
void PHY_fn_vRequestRagdollState(PHY_st_Ragdoll* pRagdoll, u8 ucState, bool bGravity, bool bFlag3, bool bFlag4);

// ---- pose transfer
// Bound: each bone's own body and shape are placed on the bone's body frame
// (queued), and the frame's origin kept as the bone's previous position.
void PHY_fn_vDriveBodiesFromBones(GAO_st_GameObject* pObject, PHY_st_Ragdoll* pRagdoll);
// Simulated: the actors' poses written into the skeleton's palette; bones
// without an actor keep their animated pose relative to their parent.
void PHY_fn_vRagdollToBones(PHY_st_Ragdoll* pRagdoll, GAO_st_GameObject* pObject);
// Carries the object with the ragdoll: onto the anchor actor, or without
// one by velocities towards bone 0.
void PHY_fn_vFollowRagdoll(PHY_st_Ragdoll* pRagdoll, GAO_st_GameObject* pObject);
// The actor's global pose as an engine matrix (identity without an actor).
void PHY_fn_vGetActorPoseMatrix(MTH_st_Matrix* pOut, const NxActor* pActor);
