#pragma once
// The engine functions through which AI code registers decal templates,
// makes decals at a ray hit or at a point, suspends the decals' per-frame
// update and removes decals: all of them, by group, or of an object (its
// visual's owner chain). Each works on the one decal manager and does
// nothing, or answers 0, without it. Cells marked ignored carry nothing.
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct MAT_st_Material;
struct MTH_st_Vector3;
struct PHY_st_RayHit;

// The template of the material's texture layers (the first, and the second
// with two or more layers) with the four parameters (size, jitter, lifetime,
// fade time) and the byte; an equal template is reused. -1 when the
// material has no layer or its texture cannot be had: never an index that
// names another template.
s32 AI_fn_lDecalAddTemplate(MAT_st_Material* pstMaterial, f32 fSize, f32 fJitter, f32 fLifetime, f32 fFadeTime,
                            u32 ulKind);
void AI_fn_vDecalClearTemplates();
void AI_fn_vDecalSetSuspended(u32 ulIgnored, bool bSuspended);
void AI_fn_vDecalRemoveGroup(u32 ulIgnored, u32 ulGroup);
void AI_fn_vDecalClearAll();
// On the hit object's mesh around the hit point of a ray hit as scripts
// hold it. The new decal's group number; 0 when nothing was made: the hit
// is not valid, its object cell names no live object, or its point or
// normal is not finite.
u32 AI_fn_lDecalCreateAtHit(u32 ulIgnored, const PHY_st_RayHit* pstHit, u32 ulIgnored2, s32 lTemplate, u32 ulKind);
// Projected along the direction from the from point to the point.
u32 AI_fn_lDecalCreateEffect(u32 ulIgnored, const MTH_st_Vector3* pPoint, const MTH_st_Vector3* pFrom,
                             s32 lTemplate, u32 ulKind);
void AI_fn_vDecalRemoveObject(u32 ulIgnored, GAO_st_GameObject* pObject);
void AI_fn_vDecalRemoveObjectKind(u32 ulIgnored, GAO_st_GameObject* pObject, u32 ulKind);
// The object's first row of the group.
void AI_fn_vDecalRemoveObjectGroup(u32 ulIgnored, u32 ulGroup, GAO_st_GameObject* pObject);
// The object's first row of the group, only when its kind matches.
void AI_fn_vDecalRemoveObjectGroupKind(u32 ulIgnored, u32 ulGroup, GAO_st_GameObject* pObject, u32 ulKind);
