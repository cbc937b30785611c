#pragma once
// Ragdolls: an animated object handed over to jointed actors of its own. AI
// code defines the templates in the physics-group table (the group
// operations below), creates the per-object record on the object's physics
// component and requests its states; the physics frame steps advance it.
#include "engine/foundation/mth_types.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

struct COL_st_Zone;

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
// arrays hold 16).
u32 PHY_fn_ulRagdollBoneList(u32 ulGroup, u8* pucIds);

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
