#pragma once
// AI code asks for bone corrections on the current object's skeleton after
// the animation: rotation requests (kinds 1 to 5), position requests (16:
// move to, 17: move by) queued in the skeleton module's shared list and
// applied by the frame task or at once (1312); the actor's bone settings;
// and what the request graph plays. Request functions answer the new
// request's index in the shared list, -1 when the object has no actor or
// the list refuses it. With a rate above 0 a request limits the bone's
// movement to rate x frame time per frame from where it was when queued.
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

s32 AI_fn_lSkelGetPlayingPart();
u8 AI_fn_ucSkelGetPlayingPartByte();
f32 AI_fn_fSkelGetPlayingPartByte2();
// Mode = flags bits 0-1, flag = flags bit 7.
s32 AI_fn_ulSkelRequestKind1(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB, f32 fRate,
                             u32 ulFlags);
// Mode = the mode cell's low byte, flag = flags bit 0.
s32 AI_fn_ulSkelRequestKind2(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, f32 fRate, u32 ulMode, u32 ulFlags);
s32 AI_fn_ulSkelRequestKind3(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, f32 fRate, u32 ulMode, u32 ulFlags);
s32 AI_fn_ulSkelRequestKind4(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, f32 fRate, u32 ulMode, u32 ulFlags);
s32 AI_fn_ulSkelRequestKind5(u32 ulBone, u32 ulValue, const MTH_st_Vector3* pstA, const MTH_st_Vector3* pstB, f32 fRate,
                             u32 ulFlags);
s32 AI_fn_ulSkelRequestPosition(u32 ulBone, const MTH_st_Vector3* pstPosition, f32 fRate, u32 ulMode, u32 ulFlags);
s32 AI_fn_ulSkelRequestMove(u32 ulBone, const MTH_st_Vector3* pstOffset, f32 fRate, u32 ulMode, u32 ulFlags);
// The frame clock's game frame time becomes the requests' time step, then
// the current object's requests are applied now.
void AI_fn_vSkelApplyRequests();
// Poses the chain {count, bone indices} at once with the hinge (4) or aim
// (2) operation: per listed bone its axis word, direction and position; the
// fifth cell is not used; flags bit 7 carries the unlisted bones, bit 6
// keeps rows unit length, bits 0-1 the space. 1 when posed, 0 otherwise
// (also when a block holds fewer entries than the chain's count, logged).
s32 AI_fn_lSkelSolveChain4(const u8* pucChain, AI_st_Words stAxes, const MTH_st_Vector3* pstDirections,
                           const MTH_st_Vector3* pstPositions, u32 ulIgnored, u32 ulFlags);
s32 AI_fn_lSkelSolveChain2(const u8* pucChain, AI_st_Words stAxes, const MTH_st_Vector3* pstDirections,
                           const MTH_st_Vector3* pstPositions, u32 ulIgnored, u32 ulFlags);
// The actor's 36-byte bone settings block, and its byte.
// The actor's motion settings, copied whole out of and into AI data.
constexpr u32 AI_C_ulSkelSettings = 9;
void AI_fn_vSkelGetSettings(f32 (*pOut)[AI_C_ulSkelSettings]);
void AI_fn_vSkelSetSettings(const f32 (*pIn)[AI_C_ulSkelSettings]);
void AI_fn_vSkelSetSettingsByte(u32 ulValue);
u8 AI_fn_ucSkelGetSettingsByte();
