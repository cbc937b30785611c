#pragma once
// Engine functions on single parts of the current object's physics
// component: one body (pose, motion, forces and torques, mass and damping),
// one shape (type, geometry, material, surface values, group mask and flag
// byte), one joint (anchor and axis, limits, spring and damper, breaking
// limits, release), and the scene's default material and step timing.
// Changes to bodies and shapes go through the physics command queue; joints
// and the scene settings are set on the physics world directly. A part that
// does not exist (or a released joint) makes a function do nothing and
// answer 0, false, 255 or the zero vector.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// ---- body pose and motion
// Rows 0 to 2 take body n's rotation, row 3 its position; the fourth column
// is left as it is. True when body n is there.
bool AI_fn_lPhysReadComponentEntry(MTH_st_Matrix* pInOut, u32 ulBody);
void AI_fn_vPhysSetBodyMatrix(u32 ulBody, const MTH_st_Matrix* pM);
void AI_fn_vPhysSetBodyPosition(u32 ulBody, const MTH_st_Vector3* pP);
bool AI_fn_bPhysGetBodyPosition(MTH_st_Vector3* pOut, u32 ulBody);
void AI_fn_vPhysSetBodyAxes(u32 ulBody, const MTH_st_Vector3* pRow0, const MTH_st_Vector3* pRow1,
                            const MTH_st_Vector3* pRow2);
void AI_fn_vPhysGetBodyAxes(u32 ulBody, MTH_st_Vector3* pOut0, MTH_st_Vector3* pOut1, MTH_st_Vector3* pOut2);
void AI_fn_vPhysSetBodyVelocity(u32 ulBody, const MTH_st_Vector3* pV);
// Written only for a dynamic body; whether it was.
s32 AI_fn_lPhysGetBodyVelocity(MTH_st_Vector3* pOut, u32 ulBody);
void AI_fn_vPhysSetBodyAngularVelocity(u32 ulBody, const MTH_st_Vector3* pW);
s32 AI_fn_lPhysGetBodyAngularVelocity(MTH_st_Vector3* pOut, u32 ulBody);
void AI_fn_vPhysZeroVector(MTH_st_Vector3* pOut);
void AI_fn_vPhysGetBodyMassPosition(MTH_st_Vector3* pOut, u32 ulBody);
s32 AI_fn_lPhysSetBodyMassPosition(u32 ulBody, const MTH_st_Vector3* pP);
void AI_fn_vPhysMoveBodyMassPosition(u32 ulBody, const MTH_st_Vector3* pD);
void AI_fn_vPhysSetBodyMassOffset(u32 ulBody, const MTH_st_Vector3* pP);
void AI_fn_vPhysSetBodySleepValueB(u32 ulBody, u32 ulValue);
void AI_fn_vPhysSetBodySleepValueA(u32 ulBody, u32 ulValue);
bool AI_fn_bPhysHasParts();

// ---- forces (mode 0) and impulses (mode 1)
void AI_fn_vPhysAddBodyForce(u32 ulBody, const MTH_st_Vector3* pF);
s32 AI_fn_lPhysAddBodyLocalForce(u32 ulBody, const MTH_st_Vector3* pF);
s32 AI_fn_lPhysAddForceAtPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP);
s32 AI_fn_lPhysAddForceAtLocalPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP);
s32 AI_fn_lPhysAddLocalForceAtPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP);
s32 AI_fn_lPhysAddLocalForceAtLocalPoint(u32 ulBody, const MTH_st_Vector3* pF, const MTH_st_Vector3* pP);
void AI_fn_vPhysApplyBodyImpulse(u32 ulBody, const MTH_st_Vector3* pV, bool bLocal, bool bTorque);
void AI_fn_vPhysApplyImpulseAtPoint(u32 ulBody, const MTH_st_Vector3* pF, bool bLocalForce, const MTH_st_Vector3* pP,
                                    bool bLocalPoint);
void AI_fn_vPhysAddBodyTorque(u32 ulBody, const MTH_st_Vector3* pT);

// ---- mass, damping and state of one body
void AI_fn_vPhysSetBodyMassValue(u32 ulBody, f32 fMass);
f32 AI_fn_fPhysGetBodyMass(u32 ulBody);
void AI_fn_vPhysSetBodyLinearDamping(u32 ulBody, f32 fValue);
f32 AI_fn_fPhysGetBodyLinearDamping(u32 ulBody);
void AI_fn_vPhysSetBodyAngularDamping(u32 ulBody, f32 fValue);
f32 AI_fn_fPhysGetBodyAngularDamping(u32 ulBody);
void AI_fn_vPhysSetBodySwitch(u32 ulBody, bool bOn);
bool AI_fn_bPhysIsBodyActive(u32 ulBody);

// ---- shapes (n: index; key: zone-list index; id: zone-set index)
u8 AI_fn_ucPhysGetShapeCount();
s32 AI_fn_lPhysGetShapeType(u32 ulShape);
bool AI_fn_bPhysGetShapeMatrix(u32 ulShape, MTH_st_Matrix* pOut);
// Seven floats {end a, end b, radius} of a capsule; zeros and 0 otherwise.
s32 AI_fn_lPhysGetCapsuleEnds(u32 ulShape, f32 (*pfOut)[7]);
f32 AI_fn_fPhysGetSphereRadius(u32 ulShape);
s32 AI_fn_lPhysGetBoxSize(u32 ulShape, MTH_st_Vector3* pOut);
void AI_fn_vPhysSetShapeMaterial(u32 ulShape, u32 ulMaterial);
s32 AI_fn_lPhysGetShapeSurfaceValue(u32 ulShape, u32 ulColumn, s32 lFace);
s32 AI_fn_lPhysGetShapeMaskWord0(u32 ulShape);
s32 AI_fn_lPhysGetShapeMaskWord1(u32 ulShape);
s32 AI_fn_lPhysGetShapeMaskWord2(u32 ulShape);
s32 AI_fn_lPhysGetShapeMaskWord3(u32 ulShape);
void AI_fn_vPhysSetShapeFlagByte(u32 ulShape, s32 lValue);
u8 AI_fn_ucPhysGetShapeBody(u32 ulSelector, bool bById);
u8 AI_fn_ucPhysGetShapeEntryIndex(u32 ulSelector, bool bById);
void AI_fn_vPhysSetSphereRadius(u32 ulKey, f32 fRadius);
void AI_fn_vPhysSetBoxDimensions(u32 ulKey, const MTH_st_Vector3* pV);
void AI_fn_vPhysSetCapsuleDimensions(u32 ulKey, f32 fRadius, f32 fHeight);
f32 AI_fn_fPhysGetSphereRadiusByKey(u32 ulKey);
void AI_fn_vPhysGetBoxDimensions(u32 ulKey, MTH_st_Vector3* pOut);
// 0.0 for a shape that is no capsule.
f32 AI_fn_fPhysGetCapsuleRadius(u32 ulKey);
f32 AI_fn_fPhysGetCapsuleHeight(u32 ulKey);
// Words (old AND NOT clear) OR set, then the whole mask queued once.
s32 AI_fn_lPhysShapeMaskLowByKey(u32 ulKey, u32 ulSet1, u32 ulSet0, u32 ulClear1, u32 ulClear0);
s32 AI_fn_lPhysShapeMaskLowById(u32 ulId, u32 ulSet1, u32 ulSet0, u32 ulClear1, u32 ulClear0);
s32 AI_fn_lPhysShapeMaskLowByIndex(u32 ulShape, u32 ulSet1, u32 ulSet0, u32 ulClear1, u32 ulClear0);
s32 AI_fn_lPhysShapeMaskHighByKey(u32 ulKey, u32 ulSet3, u32 ulSet2, u32 ulClear3, u32 ulClear2);
s32 AI_fn_lPhysShapeMaskHighById(u32 ulId, u32 ulSet3, u32 ulSet2, u32 ulClear3, u32 ulClear2);
s32 AI_fn_lPhysShapeMaskHighByIndex(u32 ulShape, u32 ulSet3, u32 ulSet2, u32 ulClear3, u32 ulClear2);

// ---- joints
u8 AI_fn_ucPhysGetJointCount();
u8 AI_fn_ucPhysGetReleasedJointCount();
// (joint type, first body's index, second body's index) as floats.
bool AI_fn_bPhysGetJointBodies(u32 ulJoint, MTH_st_Vector3* pOut);
s32 AI_fn_lPhysSetJointAnchor(u32 ulJoint, const MTH_st_Vector3* pP);
s32 AI_fn_lPhysGetJointAnchor(u32 ulJoint, MTH_st_Vector3* pOut);
s32 AI_fn_lPhysSetJointAxis(u32 ulJoint, const MTH_st_Vector3* pA);
s32 AI_fn_lPhysGetJointAxis(u32 ulJoint, MTH_st_Vector3* pOut);
// Angles in degrees (x, and y for a swing), distances along the axis in z.
void AI_fn_vPhysSetJointLimits(u32 ulJoint, const MTH_st_Vector3* pLow, const MTH_st_Vector3* pHigh);
void AI_fn_vPhysGetJointLimits(u32 ulJoint, MTH_st_Vector3* pOutLow, MTH_st_Vector3* pOutHigh);
void AI_fn_vPhysSetJointSpringEnabled(u32 ulJoint, bool bOn);
void AI_fn_vPhysSetJointSpring(u32 ulJoint, const MTH_st_Vector3* pV, f32 fA, f32 fB);
void AI_fn_vPhysSetJointDamper(u32 ulJoint, f32 fA, f32 fB, f32 fC, f32 fD);
// 0 or less: unbreakable.
void AI_fn_vPhysSetJointBreakForce(u32 ulJoint, f32 fForce);
f32 AI_fn_fPhysGetJointBreakForce(u32 ulJoint);
void AI_fn_vPhysSetJointBreakTorque(u32 ulJoint, f32 fTorque);
f32 AI_fn_fPhysGetJointBreakTorque(u32 ulJoint);
void AI_fn_vPhysReleaseJoint(u32 ulJoint);
// Ids 1840 and 1841: the zero vector, whether joint n exists or not.
void AI_fn_vPhysZeroIfNoJoint(MTH_st_Vector3* pOut, u32 ulJoint);

// ---- the scene
void AI_fn_vPhysSetMaterialA(f32 fValue);
f32 AI_fn_fPhysGetMaterialA();
void AI_fn_vPhysSetMaterialB(f32 fValue);
f32 AI_fn_fPhysGetMaterialB();
s32 AI_fn_lPhysSetMaterialC(f32 fValue);
f32 AI_fn_fPhysGetMaterialC();
// Times below 1e-6 become 0; iteration counts outside 1 to 10 are ignored.
void AI_fn_vPhysSetTiming(f32 fTime, u32 ulIterations);
f32 AI_fn_fPhysGetTiming();
void AI_fn_vPhysSetStepThreshold(f32 fTime);
f32 AI_fn_fPhysGetStepThreshold();
void AI_fn_vPhysSetIterations(u32 ulIterations);
s32 AI_fn_lPhysGetIterations();
