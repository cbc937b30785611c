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
