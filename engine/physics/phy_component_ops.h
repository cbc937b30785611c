#pragma once
// Operations on one object's physics component, for the script functions,
// the object code, sound tracking, decals and ragdolls. Each works on the
// instances of the component's current configuration: writes are queued as
// commands (deferred while a step runs), reads ask the runtime at once.
//
// Shared guard: without a description, without the array an operation needs,
// with the current configuration out of range, or with an index n not below
// the configuration's count, a setter does nothing and a getter gives its
// neutral result (0, null, false, a zero vector, the identity, or 255).
#include "engine/foundation/mth_types.h"
#include "engine/physics/phy_world.h"
#include "trov/core/trov_types.h"

struct ENG_st_GameMaterial;
struct GAO_st_GameObject;
struct PHY_st_Component;
struct PHY_st_ContactLists;
struct PHY_st_Description;
struct PHY_st_Instances;

// Body flags (PHY_st_BodyRecord::m_ucFlags).
constexpr u8 PHY_C_ucBodyFree = 0x01;          // entry bit 4: drives its object
constexpr u8 PHY_C_ucBodyNeverDrives = 0x02;   // entry bit 7
constexpr u8 PHY_C_ucBodyNoVelocity = 0x04;    // left out of the whole-component velocity setters
constexpr u8 PHY_C_ucBodyAwake = 0x08;         // awake and colliding
constexpr u8 PHY_C_ucBodyWasSleeping = 0x10;
constexpr u8 PHY_C_ucBodySleeping = 0x20;

// ---- whole component
void PHY_fn_vSetBodiesVelocity(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstVelocity);
void PHY_fn_vSetBodiesAngularVelocity(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstVelocity);
// Mass-weighted means over the bodies that follow bones; a body attached
// otherwise ends the walk with its own value.
MTH_st_Vector3* PHY_fn_pstGetVelocity(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut,
                                      const GAO_st_GameObject* pObject);
MTH_st_Vector3* PHY_fn_pstGetAngularVelocity(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut,
                                             const GAO_st_GameObject* pObject);
f32 PHY_fn_fMeanMass(const PHY_st_Component* pstComponent, const GAO_st_GameObject* pObject);
void PHY_fn_vAddForceToBodies(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstForce);
void PHY_fn_vSetTotalMass(f32 fTotal, PHY_st_Component* pstComponent);
void PHY_fn_vSetBodiesGravity(PHY_st_Component* pstComponent, bool bOn);
void PHY_fn_vSetBodiesCollision(PHY_st_Component* pstComponent, bool bOn);
// Freezes the object: every body kinematic and without collision.
void PHY_fn_vSetBodiesKinematic(PHY_st_Component* pstComponent);
void PHY_fn_vSetBodiesKinematicAll(PHY_st_Component* pstComponent, bool bOn);
// Each body kinematic again as its entry says.
void PHY_fn_vRestoreKinematic(PHY_st_Component* pstComponent);
void PHY_fn_vFreezeBodiesRotation(PHY_st_Component* pstComponent, bool bOn);
void PHY_fn_vSetBodiesCCD(PHY_st_Component* pstComponent, bool bOn);
void PHY_fn_vSetBodiesPosition(const MTH_st_Vector3* pstPosition, PHY_st_Component* pstComponent);
void PHY_fn_vSetBodiesPose(const MTH_st_Matrix* pstMatrix, PHY_st_Component* pstComponent);
void PHY_fn_vSelectAwakeBody(PHY_st_Component* pstComponent, u8 ucBody);
bool PHY_fn_bHasFixedBody(const PHY_st_Component* pstComponent);
bool PHY_fn_bAnyBodyGravity(const PHY_st_Component* pstComponent);
u8 PHY_fn_ucGetBodyCount(const PHY_st_Component* pstComponent);
u8 PHY_fn_ucGetShapeCount(const PHY_st_Component* pstComponent);
u8 PHY_fn_ucGetJointCount(const PHY_st_Component* pstComponent);
// The first shape of the current configuration on body n; null when there
// is none (a decal that follows the body keeps it).
PHY_st_ShapeRecord* PHY_fn_pstGetBodyShape(const PHY_st_Component* pstComponent, u8 ucBody);
s32 PHY_fn_lSetPairCollision(const GAO_st_GameObject* pObject, PHY_st_Component* pstComponent, u8 ucBodyA,
                             u8 ucBodyB, bool bOn);
void PHY_fn_vSetShapeCollision(const GAO_st_GameObject* pObject, PHY_st_Component* pstComponent, u8 ucZone, bool bOn);
// Limb detachment: body n loses collision, sleeps and turns kinematic; its
// joints are released. 1 when the body exists.
s32 PHY_fn_lDetachBody(PHY_st_Component* pstComponent, GAO_st_GameObject* pObject, u8 ucBody, bool bKeep);
void PHY_fn_vSetContactMode(PHY_st_ContactLists* pstLists, u8 ucMode, PHY_st_BodyRecord* const* ppBodies,
                            u8 ucBodyCount);
void PHY_fn_vClearContactLists(PHY_st_Instances* pstInstances, const PHY_st_Description* pstDescription,
                               PHY_st_ContactLists* pstLists);
const ENG_st_GameMaterial* PHY_fn_pGetContactMaterial(const PHY_st_ContactLists* pstLists);
// The game material of the component's material key (its contacts' last
// material); null when the list has none.
const ENG_st_GameMaterial* PHY_fn_pstGetComponentMaterial(const PHY_st_Component* pstComponent);

// ---- one body (index n)
PHY_st_BodyRecord* PHY_fn_lGetBody(const PHY_st_Component* pstComponent, u8 ucBody);
void PHY_fn_vSetBodyPosition(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstPosition, u8 ucBody);
bool PHY_fn_bGetBodyPosition(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut, u8 ucBody);
void PHY_fn_vGetBodyOrientation(const PHY_st_Component* pstComponent, MTH_st_Matrix* pstOut, u8 ucBody);
void PHY_fn_vSetBodyVelocity(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstVelocity, u8 ucBody);
s32 PHY_fn_lGetBodyVelocity(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut, u8 ucBody);
void PHY_fn_vSetBodyAngularVelocity(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstVelocity, u8 ucBody);
s32 PHY_fn_lGetBodyAngularVelocity(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut, u8 ucBody);
void PHY_fn_vAddBodyForce(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstForce, u8 ucBody);
void PHY_fn_vAddBodyTorque(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstTorque, u8 ucBody);
void PHY_fn_vSetBodyMass(PHY_st_Component* pstComponent, f32 fMass, u8 ucBody);
f32 PHY_fn_fGetBodyMass(const PHY_st_Component* pstComponent, u8 ucBody);
void PHY_fn_vSetBodyLinearDamping(PHY_st_Component* pstComponent, f32 fValue, u8 ucBody);
f32 PHY_fn_fGetBodyLinearDamping(const PHY_st_Component* pstComponent, u8 ucBody);
void PHY_fn_vSetBodyAngularDamping(PHY_st_Component* pstComponent, f32 fValue, u8 ucBody);
f32 PHY_fn_fGetBodyAngularDamping(const PHY_st_Component* pstComponent, u8 ucBody);
void PHY_fn_vSetBodyAwake(PHY_st_Component* pstComponent, bool bAwake, u8 ucBody);
s32 PHY_fn_lIsBodyAwake(const PHY_st_Component* pstComponent, u8 ucBody);
void PHY_fn_vSetBodyMassOffset(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstPosition, u8 ucBody);

// ---- one shape (index n)
PHY_st_ShapeRecord* PHY_fn_lGetShape(const PHY_st_Component* pstComponent, u8 ucShape);
u8 PHY_fn_lGetShapeType(const PHY_st_Component* pstComponent, u8 ucShape);
f32 PHY_fn_fGetShapeRadius(const PHY_st_Component* pstComponent, u8 ucShape);
bool PHY_fn_bGetShapeMatrix(const PHY_st_Component* pstComponent, MTH_st_Matrix* pstOut, u8 ucShape);
// The two end points of a capsule's segment, then its radius (seven floats).
bool PHY_fn_bGetCapsuleSegment(const PHY_st_Component* pstComponent, u8 ucShape, f32* pfOut);
bool PHY_fn_bGetBoxSize(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut, u8 ucShape);
PHY_st_ShapeRecord* PHY_fn_pFindShapeByZone(const PHY_st_Component* pstComponent, u8 ucZone);
PHY_st_ShapeRecord* PHY_fn_pFindShapeBySetZone(const PHY_st_Component* pstComponent, u8 ucZone);
u8 PHY_fn_ucShapeEntryBody(const PHY_st_Component* pstComponent, const PHY_st_ShapeRecord* pstShape);
void PHY_fn_vForgetShape(PHY_st_Component* pstComponent, u8 ucShape);
void PHY_fn_vSetShapeMaterial(PHY_st_Component* pstComponent, u8 ucShape, u16 uwMaterial);
u16 PHY_fn_lGetShapeMaterialCode(const PHY_st_Component* pstComponent, u32 ulColumn, u8 ucShape, u32 ulTriangle);

// ---- one joint (index n); 1 when the joint is live
PHY_st_JointRecord* PHY_fn_pGetJoint(const PHY_st_Component* pstComponent, u8 ucJoint);
s32 PHY_fn_lSetJointGlobalAxis(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstAxis, u8 ucJoint);
s32 PHY_fn_lGetJointGlobalAxis(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut, u8 ucJoint);
s32 PHY_fn_lSetJointGlobalAnchor(PHY_st_Component* pstComponent, const MTH_st_Vector3* pstAnchor, u8 ucJoint);
s32 PHY_fn_lGetJointGlobalAnchor(const PHY_st_Component* pstComponent, MTH_st_Vector3* pstOut, u8 ucJoint);
f32 PHY_fn_fGetJointBreakForce(const PHY_st_Component* pstComponent, u8 ucJoint);
f32 PHY_fn_fGetJointBreakTorque(const PHY_st_Component* pstComponent, u8 ucJoint);
// x: runtime joint type, y and z: body indexes of the two actors.
bool PHY_fn_bGetJointInfo(const PHY_st_Component* pstComponent, u8 ucJoint, MTH_st_Vector3* pstOut);
