#pragma once
// The ragdoll engine functions: scripts define the physics groups (the
// ragdoll templates of the current world), give the target object a ragdoll
// for a group, request its states and tune it. Functions acting on a ragdoll
// do nothing (or answer false) when the target object has none.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// The index of a group taken for that many joints; 255 when all are taken.
u8 AI_fn_ucPhysGroupCreate(u32 ulJointCount);
void AI_fn_vPhysGroupSelect(u32 ulGroup);
void AI_fn_vPhysGroupDeselect();
void AI_fn_vPhysGroupDefineJoint(u32 j, u32 ulType, u32 ulBoneA, u32 ulBoneB, const MTH_st_Vector3* pAxis);
void AI_fn_vPhysGroupSetValues(u32 j, f32 fA, f32 fB, f32 fC);
void AI_fn_vPhysGroupSetSwing(u32 j, const MTH_st_Vector3* pSwingAxis, f32 fB, f32 fA, f32 fC, f32 fD);

// A new ragdoll of the group for the target object's physics component; a
// ragdoll it had is released first.
void AI_fn_vRagdollCreate(u32 ulGroup);
void AI_fn_vRagdollSetAnchor(u32 ulZoneId);
void AI_fn_vRagdollRequestState(u32 ulState, bool bGravity, bool bFlag3, bool bFlag4);
void AI_fn_vRagdollImpulse(const MTH_st_Vector3* pPoint, const MTH_st_Vector3* pImpulse, u32 ulBoneId);
// The world matrix of the body bound to bone n; the identity without one.
void AI_fn_vRagdollBoneBodyMatrix(MTH_st_Matrix* pOut, u32 ulBone);
void AI_fn_vRagdollSetRestThreshold(f32 fValue);
void AI_fn_vRagdollSetBoneMass(u32 ulBoneId, f32 fMass);
void AI_fn_vRagdollSetContactTest(bool bOn);
bool AI_fn_bRagdollContact();
void AI_fn_vRagdollSetActorGroup(bool bOn);
// True once the ragdoll has left its first state (4).
bool AI_fn_bRagdollStarted();
void AI_fn_vRagdollSetInheritance(f32 fValue);
