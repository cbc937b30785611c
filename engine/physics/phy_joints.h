#pragma once
// Joint records: the runtime joint (and, for the sliding types, a spring and
// damper effector beside it) made for one joint entry of a physics
// component, taken from the world's joint pool, with the setters that give a
// live joint its limits, breaking limits, springs and dampers, and their
// readers.
//
// Every call goes straight to the runtime: they are made by instantiation and
// by the script functions that edit joints, never while a step of the scene
// is running.
#include "engine/foundation/mth_types.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

// Runtime joint types the engine's joint entries map to, in entry-type order
// (entry types 0 to 6); any other entry type makes no joint.
constexpr u8 PHY_C_ucNoJointType = 255;
u8 PHY_fn_ucJointTypeOfEntry(u8 ucEntryType);

// ---- pool
// Null when the pool has no free slot.
PHY_st_JointRecord* PHY_fn_pTakeJointRecord(PHY_st_RecordPool* pstPool);
// Releases the runtime joint and its effector when present, then returns the
// slot to the pool's free list.
void PHY_fn_vReleaseJoint(PHY_st_JointRecord* pstRecord);

// ---- creation
// Fills the record for the runtime type and creates the joint between the
// two bodies (either may be null: that side is the world frame). The joint
// pointer stays null when the runtime refuses the pair.
PHY_st_JointRecord* PHY_fn_vFillJointDesc(PHY_st_JointRecord* pstRecord, u8 ucType, PHY_st_World* pstWorld,
                                          const PHY_st_BodyRecord* pstFirst, const PHY_st_BodyRecord* pstSecond);
// On a live record: the runtime joint and effector go, the record is marked
// released and keeps its slot.
void PHY_fn_vReleaseJointObjects(PHY_st_JointRecord* pstRecord);
// A record stands for a joint while it is not released and has one.
bool PHY_fn_bJointIsLive(const PHY_st_JointRecord* pstRecord);

// Body records of the joint's first and second runtime actor; null for a
// released record or a side without actor.
PHY_st_BodyRecord* PHY_fn_pGetJointActor0(const PHY_st_JointRecord* pstRecord);
PHY_st_BodyRecord* PHY_fn_pGetJointActor1(const PHY_st_JointRecord* pstRecord);

// ---- limits (degrees for angles, units for distances, along the axis in z)
void PHY_fn_vSetJointLimits(PHY_st_JointRecord* pstRecord, const MTH_st_Vector3* pstLower,
                            const MTH_st_Vector3* pstUpper);
// Both outputs are zero first; a released record leaves them so.
void PHY_fn_vGetJointLimits(const PHY_st_JointRecord* pstRecord, MTH_st_Vector3* pstLower, MTH_st_Vector3* pstUpper);
// A value of 0 or less makes the joint unbreakable (FLT_MAX).
void PHY_fn_vSetJointBreakForce(PHY_st_JointRecord* pstRecord, f32 fValue);
void PHY_fn_vSetJointBreakTorque(PHY_st_JointRecord* pstRecord, f32 fValue);
// 0 for a released record.
f32 PHY_fn_fJointBreakForce(const PHY_st_JointRecord* pstRecord);
f32 PHY_fn_fJointBreakTorque(const PHY_st_JointRecord* pstRecord);

// ---- springs and dampers
void PHY_fn_vEnableJointSpring(PHY_st_JointRecord* pstRecord, bool bOn);
void PHY_fn_vSetJointSpringTarget(PHY_st_JointRecord* pstRecord, const MTH_st_Vector3* pstTarget);
void PHY_fn_vSetJointSpringA(PHY_st_JointRecord* pstRecord, f32 fValue);
void PHY_fn_vSetJointSpringB(PHY_st_JointRecord* pstRecord, f32 fValue);
void PHY_fn_vSetJointDamperA(PHY_st_JointRecord* pstRecord, f32 fValue);
void PHY_fn_vSetJointDamperB(PHY_st_JointRecord* pstRecord, f32 fValue);
void PHY_fn_vSetJointDamperSaturation(PHY_st_JointRecord* pstRecord, const MTH_st_Vector3* pstSaturation);
