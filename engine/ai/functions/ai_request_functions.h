#pragma once
// AI request engine functions: the current object declares which of its
// tracks serves each request type, AI code queues typed requests on AI
// objects by priority, reads the current object's head request and ends
// requests; all through the AI core's request pool. The same family holds
// the planar vector helpers AI code uses with positions of requests (x and
// y only).
//
// A request of non-zero priority on an empty queue is refused by the core
// (no record taken, nothing counted).
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

// Ids 2250-2264: slot of request type T for the running track's model, with
// its activation, start and stop entries; answers 1 << T (0 when refused).
template <u32 T>
u32 AI_fn_ulReqSetSlot(u32 ulActivation, u32 ulStart, u32 ulStop);

// Ids 2266-2280, by the fields their rows give; the others keep their
// defaults. Answer 1 when queued, 0 when refused.
template <u32 T>
s32 AI_fn_lReqQueuePositionAmount(GAO_st_GameObject* pObject, u32 ulPriority, const MTH_st_Vector3* pPosition,
                                  f32 fAmount, u32 ulTag);
template <u32 T>
s32 AI_fn_lReqQueueDataAmount(GAO_st_GameObject* pObject, u32 ulPriority, u32 ulData, f32 fAmount, u32 ulTag);
template <u32 T>
s32 AI_fn_lReqQueueByteA(GAO_st_GameObject* pObject, u32 ulPriority, u32 ulByte, u32 ulTag);
template <u32 T>
s32 AI_fn_lReqQueueByteB(GAO_st_GameObject* pObject, u32 ulPriority, u32 ulByte, u32 ulTag);
template <u32 T>
s32 AI_fn_lReqQueuePositionAmountValue(GAO_st_GameObject* pObject, u32 ulPriority, const MTH_st_Vector3* pPosition,
                                       f32 fAmount, f32 fValue, u32 ulTag);
template <u32 T>
s32 AI_fn_lReqQueueDataValue(GAO_st_GameObject* pObject, u32 ulPriority, u32 ulData, f32 fValue, u32 ulTag);
template <u32 T>
s32 AI_fn_lReqQueueData(GAO_st_GameObject* pObject, u32 ulPriority, u32 ulData, u32 ulTag);
template <u32 T>
s32 AI_fn_lReqQueuePositionNumberValue(GAO_st_GameObject* pObject, u32 ulPriority, const MTH_st_Vector3* pPosition,
                                       s32 lNumber, f32 fValue, u32 ulTag);

// The current object's head request: 255, 0 or -1.0 (the zero vector) when
// its queue is empty or it has none.
u8 AI_fn_ucReqGetPriority();                     // 2288
u8 AI_fn_ucReqGetByteA();                        // 2282
u8 AI_fn_ucReqGetByteB();                        // 2281
u32 AI_fn_poReqGetData();                        // 2284
s32 AI_fn_lReqGetNumber();                       // 2285
f32 AI_fn_fReqGetValue();                        // 2286
f32 AI_fn_fReqGetAmount();                       // 2287
void AI_fn_stReqGetPosition(MTH_st_Vector3* pOut);  // 2283
u8 AI_fn_ucReqGetCount();                        // 2290
// Id 2291: type of the n-th queued request (0: the head); 31 past the queue.
u8 AI_fn_ucReqGetType(u32 ulIndex);
void AI_fn_vReqEndHead();                        // 2265
void AI_fn_vReqEndPriorityRequests();            // 2289

// ---- planar vectors ----
f32 AI_fn_fVecCrossXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);  // 1600
f32 AI_fn_fVecDotXY(const MTH_st_Vector3* pA, const MTH_st_Vector3* pB);    // 1601
f32 AI_fn_fVecLengthXY(const MTH_st_Vector3* pA);                           // 1603
// Ids 1604, 1605: (x, y) / length with z 0, or the fallback ((1, 0, 0)
// without one) when the length is below epsilon.
void AI_fn_stVecNormalizeXY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pA, const MTH_st_Vector3* pFallback,
                            f32 fEpsilon);
void AI_fn_stVecDirectionXY(MTH_st_Vector3* pOut, const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo,
                            const MTH_st_Vector3* pFallback, f32 fEpsilon);
