#pragma once
// Engine functions on the physics component of the current object: the
// velocities, forces, masses, gravity and flags of its bodies, the scene's
// gravity, the object's scale, the component's configuration and its contact
// reporting. Every change goes through the physics command queue; readings
// ask the bodies of the physics world at once. On an object without a body
// component, or with a body index that names nothing, a function does
// nothing and answers 0, false or the zero vector (unless said otherwise).
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct PHY_st_Component;

// The body component (kind 0) of the AI context's current object; null when
// there is none. Shared by the physics families.
PHY_st_Component* AI_fn_pstPhysComponent();
GAO_st_GameObject* AI_fn_pstPhysCurrentObject();

// ---- velocities and forces (ids 350 to 353, 364 to 366, 369, 370, 393)
// Mass-weighted mean over the bodies while each follows a bone (else the
// first that does not answers alone).
void AI_fn_vPhysGetVelocity(MTH_st_Vector3* pOut);
f32 AI_fn_fPhysGetSpeed();
// A NaN or infinite component makes the whole vector zero.
void AI_fn_vPhysSetVelocity(const MTH_st_Vector3* pV);
void AI_fn_vPhysSetSpeed(f32 fSpeed);
void AI_fn_vPhysAddForce(const MTH_st_Vector3* pF);
void AI_fn_vPhysSetAngularVelocity(const MTH_st_Vector3* pW);
// Ids 366 and 370: the mass-weighted mean angular velocity.
void AI_fn_vPhysGetAngularVelocity(MTH_st_Vector3* pOut);
void AI_fn_vPhysStop();

// ---- the scene (ids 354, 355): nothing without a physics world
s32 AI_fn_lPhysSetGravity(const MTH_st_Vector3* pG);
void AI_fn_vPhysGetGravity(MTH_st_Vector3* pOut);

// ---- masses and flags of the bodies
void AI_fn_vPhysSetGravityEnabled(bool bOn);
bool AI_fn_bPhysIsGravityEnabled();
void AI_fn_vPhysSetTotalMass(f32 fMass);
f32 AI_fn_fPhysGetMass();
// Ids 360, 2394 and 361: command 24 (the mass follows the shapes for
// components that ask it); the words queued, or the body count.
s32 AI_fn_lPhysWakeBody(u32 ulBody);
s32 AI_fn_lPhysWakeAll();
s32 AI_fn_lPhysSetBodyMass(u32 ulBody, f32 fMass, f32 fIx, f32 fIy, f32 fIz);
// The inertia of a solid box of the sizes.
s32 AI_fn_lPhysSetBodyMassBox(u32 ulBody, f32 fMass, f32 fSx, f32 fSy, f32 fSz);
void AI_fn_vPhysSetBodyMark(u32 ulBody, bool bOn);
void AI_fn_vPhysSetShapeMark(u32 ulShape, bool bOn);
void AI_fn_vPhysSetBodyMark2(u32 ulBody, bool bOn);
bool AI_fn_bPhysGetBodyMark2(u32 ulBody);
void AI_fn_vPhysSetComponentFlag(bool bOn);
void AI_fn_vPhysSetShapeEnabled(u32 ulKey, bool bOn);
void AI_fn_vPhysSetCollisionEnabled(bool bOn);
void AI_fn_vPhysSelectMainBody(u32 ulBody);
s32 AI_fn_lPhysDetachBody(u32 ulBody, bool bKeepZone);
void AI_fn_vPhysSetFrozen(bool bOn);
void AI_fn_vPhysSetKinematic(bool bOn);
// Id 377: command 46 with the value's low byte for each body (continuous
// collision of the body's skeleton).
void AI_fn_vPhysSetBodyGroup(s32 lValue);
void AI_fn_vPhysSetBodyKinematic(u32 ulBody, bool bOn);
void AI_fn_vPhysRestoreKinematic();
bool AI_fn_bPhysIsKinematic();
bool AI_fn_bPhysIsBodyKinematic(u32 ulBody);
s32 AI_fn_lPhysSetPairFlags(u32 ulBodyA, u32 ulBodyB, s32 lFlags);

// ---- scale of the object (ids 384 to 392)
f32 AI_fn_fPhysGetMinScale();
s32 AI_fn_lObjSetUniformScale(f32 fScale);
void AI_fn_vObjSetScaleX(f32 fScale);
void AI_fn_vObjSetScaleY(f32 fScale);
void AI_fn_vObjSetScaleZ(f32 fScale);
void AI_fn_vObjSetScale(f32 fX, f32 fY, f32 fZ);
f32 AI_fn_fObjGetScaleX();
f32 AI_fn_fObjGetScaleY();
f32 AI_fn_fObjGetScaleZ();

// ---- configuration and contacts (ids 408 to 414)
void AI_fn_vPhysSwitchConfiguration(s32 lConfiguration);
u8 AI_fn_ucPhysGetConfiguration();
// Modes 2 and 3 keep the contact list, 1 and 2 the second list; nothing
// when the mode is already set.
void AI_fn_vPhysSetContactReport(u32 ulMode);
u8 AI_fn_ucPhysGetContactReport();
// The addresses of the last step's contacts that pass the filters (body or
// shape 255: any; flags bit 0 skips contacts between parts of the object),
// at most max of them; 255 when the body named does not report contacts.
// Max, body and shape are their cells' low byte.
u8 AI_fn_ucPhysGetContacts(AI_st_ArrayHandle hResult, u32 ulMax, u32 ulFlags, u32 ulBody, u32 ulShape);
u8 AI_fn_ucPhysGetContactCount();
u8 AI_fn_ucPhysGetBodyCount();
