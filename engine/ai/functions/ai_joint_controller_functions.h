#pragma once
// AI code equips the current object with joint controllers: it makes the
// actor's controller set (2470), creates controllers of the fifteen classes
// in its slots and sets their parameters. Bones are bone keys of the
// object's skeleton (255 when absent) unless the last argument "indices" is
// true, when each bone cell's low 8 bits are the index.
//
// Without a set every function does nothing and answers 0 or false. A
// creator installs through the set: a slot at or past the set's count, or a
// bone the skeleton lacks, leaves the slot as it was. A setter does nothing
// unless its slot holds a controller of its class.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// ---- the set
// A new set of count slots; the actor's earlier set is destroyed first.
// Answers the slot array (null without an actor or memory).
void* AI_fn_pJointCreateModifierList(u32 ulCount);
void AI_fn_vJointSetDrivingObject(GAO_st_GameObject* pstObject);
// Limit angle index (< 7) of table 0 or 1 (the skeleton's two seven-word
// tables) of the current object's skeleton, 0 to pi. False for anything
// else, tables 2 to 6 included, or when the object is not a live game
// object with a skeleton that has the table.
bool AI_fn_bJointSetLimitAngle(u32 ulIndex, u32 ulTable, f32 fAngle);

// ---- creators
void AI_fn_vJointCreateLimbSolver(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, bool bIndices);
void AI_fn_vJointCreateDualLimb(u32 ulSlot, u32 ulBone, bool bIndices);
// A null target makes a suspended attachment; the current object as target
// is not held.
void AI_fn_vJointCreateBoneAttach(u32 ulSlot, u32 ulBone, GAO_st_GameObject* pstTarget, bool bIndices);
void AI_fn_vJointCreateLookAt(u32 ulSlot, u32 ulBone, u32 ulModeA, u32 ulModeB, bool bIndices);
// The bone cells are indices.
void AI_fn_vJointCreateThreeBone(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3);
void AI_fn_vJointCreateTripleBoneWeight(u32 ulSlot, u32 ulBone1, u32 ulBone3, u32 ulBone2, bool bIndices);
// Its 27 bone keys, in the solver's order.
void AI_fn_vJointCreateBodySolver(u32 ulSlot, const u32 (*pulKeys)[27]);
void AI_fn_vJointCreateOrientationCopy(u32 ulSlot, u32 ulSource, u32 ulDestination, bool bIndices);
void AI_fn_vJointCreateAim(u32 ulSlot, u32 ulBoneA, u32 ulBoneB, u32 ulMode, bool bIndices);
// The three parameters are the rest lag, the moving lag and the full speed.
void AI_fn_vJointCreateSecondaryMotion(u32 ulSlot, u32 ulBone, f32 fA, f32 fB, f32 fC, bool bIndices);
void AI_fn_vJointCreateDualLimbB(u32 ulSlot, u32 ulBone, const MTH_st_Vector3* pstVector, f32 fParameter, bool bOption,
                                 bool bIndices);
void AI_fn_vJointCreateLegPlacement(u32 ulSlot, u32 ulKey1, u32 ulKey2, u32 ulKey3, u32 ulKey4, u32 ulKey5);
void AI_fn_vJointCreateCentroid(u32 ulSlot);
// Keys 1, 5 and 9 its own bones, 2-4 the first limb's, 6-8 the second's.
void AI_fn_vJointCreateDualLimbC(u32 ulSlot, const u32 (*pulKeys)[9]);
void AI_fn_vJointCreatePoseSwap(u32 ulSlot);

// ---- parameters
void AI_fn_vJointSetWeight(u32 ulSlot, f32 fWeight, f32 fTime);
void AI_fn_vJointSetSuspended(u32 ulSlot, bool bSuspended);
void AI_fn_vJointSetLimbTargetMatrix(u32 ulSlot, const MTH_st_Matrix* pstTarget);
void AI_fn_vJointSetLimbTargetObject(u32 ulSlot, GAO_st_GameObject* pstObject, u32 ulBone, bool bIndices);
s32 AI_fn_vJointSetDualLimbBonesA(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, bool bIndices);
s32 AI_fn_vJointSetDualLimbBonesB(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, bool bIndices);
s32 AI_fn_vJointSetAttachBone(u32 ulSlot, u32 ulBone, bool bIndices);
s32 AI_fn_vJointSetAttachTargetBone(u32 ulSlot, u32 ulBone, bool bIndices);
void AI_fn_vJointClearAttachTargetBone(u32 ulSlot);
// A null object suspends the attachment; the current object is not held.
void AI_fn_vJointSetAttachTarget(u32 ulSlot, GAO_st_GameObject* pstObject);
// Option bit 2: the attached object takes the bone's position only.
void AI_fn_vJointSetAttachOption(u32 ulSlot, bool bOn);
void AI_fn_vJointSetAttachOffset(u32 ulSlot, const MTH_st_Matrix* pstOffset);
void AI_fn_vJointClearAttachOffset(u32 ulSlot);
void AI_fn_vJointSetLookAtTarget(u32 ulSlot, u32 ulTarget, GAO_st_GameObject* pstObject);
void AI_fn_vJointSetLookAtPoint(u32 ulSlot, const MTH_st_Vector3* pstPoint, u32 ulTarget, bool bReplace);
void AI_fn_vJointSetLookAtBlend(u32 ulSlot, f32 fValue, f32 fTime);
bool AI_fn_bJointLookAtReachedA(u32 ulSlot);
bool AI_fn_bJointLookAtReachedB(u32 ulSlot);
// Limb: option A bends in the pose's plane, the mode is the four end bits,
// option B the axis mode.
void AI_fn_vJointSetLimbOptions(u32 ulSlot, bool bOptionA, u32 ulMode, u32 ulOptionB);
// Limb pair: which limbs follow their targets and the two height offsets.
void AI_fn_vJointSetDualLimbParams(u32 ulSlot, bool bOptionA, bool bOptionB, f32 fA, f32 fB);
// Balance or pelvis pair: bone 1 the limb's extra bone, bones 4, 3 and 2 its
// upper, middle and end bones.
void AI_fn_vJointSetLimbChainA(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, u32 ulBone4, bool bIndices);
void AI_fn_vJointSetLimbChainB(u32 ulSlot, u32 ulBone1, u32 ulBone2, u32 ulBone3, u32 ulBone4, bool bIndices);
// Look-at: the first and second clamp, their plane and cosine limits.
void AI_fn_vJointSetLookAtRangeA(u32 ulSlot, u32 ulMode, f32 fMinimum, f32 fMaximum);
void AI_fn_vJointSetLookAtRangeB(u32 ulSlot, u32 ulMode, f32 fMinimum, f32 fMaximum);
// Spine turn: its heading (marked valid), shares, four stiffnesses (each
// damping 1.6 x sqrt(s)) and top limit.
void AI_fn_vJointSetThreeBonePoint(u32 ulSlot, const MTH_st_Vector3* pstPoint);
void AI_fn_vJointSetThreeBoneParams(u32 ulSlot, f32 fA, f32 fB, f32 fC);
void AI_fn_vJointSetThreeBoneStiffness(u32 ulSlot, f32 fS1, f32 fS2, f32 fS3, f32 fS4);
void AI_fn_vJointSetThreeBoneParamD(u32 ulSlot, f32 fValue);
// Twist share: its axis byte and weight.
void AI_fn_vJointSetTripleWeight(u32 ulSlot, u32 ulBoneFlag, f32 fWeight);
// Body solver: with set, end n (0-2, 3 all) looks at the point; without,
// a set end is released with the value as its hold.
void AI_fn_vJointSetBodyEnd(u32 ulSlot, bool bSet, const MTH_st_Vector3* pstPoint, u32 ulEnd, u32 ulValue);
// Secondary motion: the rest and limit vectors of its box.
void AI_fn_vJointSetSecondaryVectors(u32 ulSlot, const MTH_st_Vector3* pstRest, const MTH_st_Vector3* pstLimit);
// Leg placement: each leg's ground point (A, B) and the direction its
// ground tilt turns up to (point A, point B); the gait phase; the plants
// moved back by the translation and turned back by the angle; the two
// ground points read back.
void AI_fn_vJointMoveLegPoints(u32 ulSlot, const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB,
                               const MTH_st_Vector3* pstPointA, const MTH_st_Vector3* pstPointB);
void AI_fn_vJointSetLegParam(u32 ulSlot, f32 fValue);
void AI_fn_vJointTurnLegPoints(u32 ulSlot, const MTH_st_Vector3* pstPoint, f32 fAngle);
void AI_fn_vJointGetLegReferences(u32 ulSlot, MTH_st_Vector3* pstOutA, MTH_st_Vector3* pstOutB);
