#pragma once
// The engine functions through which AI code drives the scripted disc
// collision: discs ("volumes") and areas ("groups") by handle, the group-pair
// responses, the steps and the recorded contacts. A handle that names no
// live disc or area does nothing and answers 0 (or -1 where a handle is
// answered).
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

s32 AI_fn_lListCreateVolume();
void AI_fn_vListDestroyVolume(s32 lVolume);
void AI_fn_vListSetPosition(s32 lVolume, const MTH_st_Vector3* pPosition);
void AI_fn_vListGetPosition(MTH_st_Vector3* pOut, s32 lVolume);
void AI_fn_vListSetDisplacement(s32 lVolume, const MTH_st_Vector3* pDisplacement);
void AI_fn_vListAddDisplacement(s32 lVolume, const MTH_st_Vector3* pDisplacement);
void AI_fn_vListSetEntryValues(s32 lVolume, f32 fSkin, f32 fRadius);
void AI_fn_vListSetWeight(s32 lVolume, f32 fWeight);
// Factor A is the disc's push speed (its largest soft separation per unit
// of step time); factor B and the user value are kept for AI code.
void AI_fn_vListSetFactorA(s32 lVolume, f32 fFactor);
void AI_fn_vListSetFactorB(s32 lVolume, f32 fFactor);
void AI_fn_vListSetUserValue(s32 lVolume, s32 lValue);
s32 AI_fn_lListGetUserValue(s32 lVolume);
// Pushes the disc's 17 state cells on the AI value stack: world position,
// displacement, skin, radius, weight, layer, factor A, factor B, the area's
// address (0 without one), a cell whose first byte is flag bit 2 and second
// byte flag bit 1, the correction (x, y, 0). Answers the 68 bytes pushed; 0
// (nothing pushed) for a handle that names no disc or a full stack.
s32 AI_fn_lListGetVolumeState(s32 lVolume);
void AI_fn_vListSetLayer(s32 lVolume, s32 lLayer);
s32 AI_fn_lListGetLayer(s32 lVolume);
void AI_fn_vListSetMask(s32 lVolume, u32 ulMask);
s32 AI_fn_lListGetMask(s32 lVolume);
void AI_fn_vListSetFixed(s32 lVolume, bool bFixed);
u8 AI_fn_ucListSetContactFlags(s32 lVolume, bool bRecord, bool bSecond);
void AI_fn_vListSetGroup(s32 lVolume, s32 lGroup);
AI_st_ArrayHandle AI_fn_hListGetVolumeContacts(s32 lVolume);
AI_st_ArrayHandle AI_fn_hListGetAllContacts();
void AI_fn_vListSetDetectionFlags(bool bRecordAll, bool bSecond);
void AI_fn_vListSelectResponse(s32 lResponse);
s32 AI_fn_lListSetPairResponse(s32 lGroupA, s32 lGroupB, s32 lResponse);
s32 AI_fn_lListCreateGroup();
void AI_fn_vListDestroyGroup(s32 lGroup, bool bWithVolumes);
void AI_fn_vListSetGroupActive(s32 lGroup, u8 ucActive);
void AI_fn_vListRunCollisions(s32 lIterations, bool bWithLinks);
void AI_fn_vListRunGroupCollisions(const void* pGroup, s32 lIterations, bool bWithLinks);
