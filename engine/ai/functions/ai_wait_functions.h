#pragma once
// Wait-request engine functions: AI code stages the parameters of a wait,
// posts it for a condition kind, its own track and an entry of that track,
// and cancels it; the AI core tests every wait once per frame and runs the
// track from the entry when its condition holds. The code of that entry
// reads the wait's parameters and the condition's answers back.
//
// Every getter answers its failure value (-1, -1.0, 0, the zero vector or
// null) for an index that is negative or not below the count. Taking an
// answer material hands the answer list's reference to the caller and
// clears the entry, so a second take of the same index answers null.
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

// ---- staging (each call replaces its section) ----
void AI_fn_vStateSetPair(s32 l0, s32 l1);                                              // 1401
void AI_fn_vStateSetInts4(s32 l0, s32 l1, s32 l2, s32 l3);                             // 1402
void AI_fn_vStateSetInts6(s32 l0, s32 l1, s32 l2, s32 l3, s32 l4, s32 l5);             // 1403
void AI_fn_vStateSetFloats2(f32 f0, f32 f1);                                           // 1404
void AI_fn_vStateSetFloats4(f32 f0, f32 f1, f32 f2, f32 f3);                           // 1405
void AI_fn_vStateSetFloats6(f32 f0, f32 f1, f32 f2, f32 f3, f32 f4, f32 f5);           // 1406
void AI_fn_vStateSetRefs2(u32 ul0, u32 ul1);                                           // 1407
void AI_fn_vStateSetRefs4(u32 ul0, u32 ul1, u32 ul2, u32 ul3);                         // 1408
void AI_fn_vStateSetRefs6(u32 ul0, u32 ul1, u32 ul2, u32 ul3, u32 ul4, u32 ul5);       // 1409
void AI_fn_vStateSetVector(const MTH_st_Vector3* p0);                                  // 1410
void AI_fn_vStateSetVectors2(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1);      // 1411
void AI_fn_vStateSetVectors3(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* p2);  // 1412
void AI_fn_vStateSetVectors4(const MTH_st_Vector3* p0, const MTH_st_Vector3* p1, const MTH_st_Vector3* p2,
                             const MTH_st_Vector3* p3);                                // 1413
// Id 1432: one or two words, the second absent when 0.
void AI_fn_vStateSetExtras(s32 l0, s32 l1);

// ---- requests ----
// Id 1400: a wait of the current object's current track on the staged
// values; answers its serial, -1 (staging kept) when refused.
s32 AI_fn_lStatePostRequest(s32 lEntry, s32 lKind, f32 fTime, s32 lCount, s32 lFlags);
bool AI_fn_bStateCancelRequest(s32 lSerial);   // 1430
void AI_fn_vStateCancelObjectRequests();       // 1431

// ---- the wait being answered ----
s32 AI_fn_lStateGetRequestSerial();            // 1414
s32 AI_fn_lStateGetRequestKind();              // 1415
u8 AI_fn_ucStateGetRequestIntCount();          // 1433
u8 AI_fn_ucStateGetRequestFloatCount();        // 1434
u8 AI_fn_ucStateGetRequestRefCount();          // 1436
u8 AI_fn_ucStateGetRequestVectorCount();       // 1435
u8 AI_fn_ucStateGetRequestExtraCount();        // 1437
s32 AI_fn_lStateGetRequestInt(s32 lIndex);     // 1416
f32 AI_fn_fStateGetRequestFloat(s32 lIndex);   // 1417
u32 AI_fn_pStateGetRequestRef(s32 lIndex);     // 1419
void AI_fn_stStateGetRequestVector(MTH_st_Vector3* pOut, s32 lIndex);  // 1418
s32 AI_fn_lStateGetRequestExtra(s32 lIndex);   // 1438
u16 AI_fn_lStateGetTrackEntry();               // 1429

// ---- the condition's answers ----
u8 AI_fn_ucStateGetAnswerIntCount();           // 1420
u8 AI_fn_ucStateGetAnswerFloatCount();         // 1421
u8 AI_fn_ucStateGetAnswerValueCount();         // 1423
u8 AI_fn_ucStateGetAnswerMaterialCount();      // 1439
u8 AI_fn_ucStateGetAnswerVectorCount();        // 1422
s32 AI_fn_lStateGetAnswerInt(s32 lIndex);      // 1424
f32 AI_fn_fStateGetAnswerFloat(s32 lIndex);    // 1425
u32 AI_fn_lStateGetAnswerValue(s32 lIndex);    // 1427
void AI_fn_stStateGetAnswerVector(MTH_st_Vector3* pOut, s32 lIndex);  // 1426
// Id 1428: material n with the list's reference (its count lowered by the
// one the list held); the entry is cleared.
void* AI_fn_pStateTakeAnswerMaterial(s32 lIndex);
