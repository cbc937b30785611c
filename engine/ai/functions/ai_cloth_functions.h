#pragma once
// The cloth engine functions: scripts make ropes, grids and bone chains and
// steer a cloth's wind sources,
// move its points and set its relaxation. The cloth pool checks the handle
// (a value of 128 or more names no cloth) and the source and point indexes;
// a call naming none of them changes nothing.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// Creation on the AI context's target object (its point actors, its visual
// for a grid); each answers the cloth handle, 254 when none was made.
u8 AI_fn_ucClothCreateRope(u32 ulSegments, f32 fSpacing, u32 ulWinds, const MTH_st_Matrix* pStart);
u8 AI_fn_ucClothCreateGrid(u32 ulRows, u32 ulColumns, f32 fWidth, f32 fHeight, u32 ulWinds,
                           const MTH_st_Matrix* pFrame);
// A chain along the given object's bones from the start bone.
u8 AI_fn_ucClothCreateBoneChain(GAO_st_GameObject* pObject, u32 ulSegments, u32 ulStartBone);

// Wind source k: its kind and radii, permanent at full strength.
void AI_fn_vClothSetCollider(u32 ulHandle, u32 ulSource, u32 ulKind, f32 fInner, f32 fOuter);
void AI_fn_vClothSetColliderPointA(u32 ulHandle, u32 ulSource, const MTH_st_Vector3* pForce);
void AI_fn_vClothSetColliderPoints(u32 ulHandle, u32 ulSource, const MTH_st_Vector3* pForce,
                                   const MTH_st_Vector3* pPosition);
// A fade of source k towards the target strength over the time.
void AI_fn_vClothSetColliderValues(u32 ulHandle, u32 ulSource, f32 fTime, f32 fTarget);
void AI_fn_vClothSetPointPosition(u32 ulHandle, u32 ulPoint, const MTH_st_Vector3* pPosition);
// The relaxation iteration count: the low four bits of the value.
void AI_fn_vClothSetNibble(u32 ulHandle, u32 ulValue);
void AI_fn_vClothSetFactor(u32 ulHandle, f32 fValue);
