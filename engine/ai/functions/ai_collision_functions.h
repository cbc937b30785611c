#pragma once
// Engine functions that ask the world about space on behalf of the AI
// context's current object: segment casts through the physics scene (group
// masks, ignore lists, hit records pushed whole), its bounds and zones, one
// cone test, the iteration over the objects its overlap list names, and the
// zone-against-zone overlap query that the AI core's zone condition calls.
//
// Iterators are 32-bit values AI code keeps: bits 0-7 an index in the
// current object's overlap list (so only its first 256 entries are reached),
// bit 26 "start here", bit 28 "finished"; the zone query adds zone indices in
// bits 8-25 and its own start bits 27 and 29.
#include "engine/ai/ai_array_handle.h"
#include "engine/foundation/mth_types.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;

constexpr u32 AI_C_ulOverlapStart = 0x0C000000;
constexpr u32 AI_C_ulOverlapRestart = 0x04000000;  // bit 26
constexpr u32 AI_C_ulOverlapFirst = 0x08000000;    // bit 27
constexpr u32 AI_C_ulOverlapDone = 0x10000000;     // bit 28
constexpr u32 AI_C_ulZoneFromFirst = 0x20000000;   // bit 29

// ---- segment casts
// Id 589: anything along the segment (group mask B = 1).
bool AI_fn_bColSegmentHit(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo);
// Id 590: the object of the closest shape along the segment, or null; out
// (when given) is zeroed first and receives the hit point.
GAO_st_GameObject* AI_fn_poColSegmentClosestObject(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulIgnored,
                                                  MTH_st_Vector3* pOut);
// Id 591: as 590, answering the hit shape's zone index (0 without a hit).
u8 AI_fn_ucColSegmentClosestZone(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulIgnored,
                                 MTH_st_Vector3* pOut);
// Id 592: zone index of the last closest hit; 0 when there is none.
u8 AI_fn_ucColLastClosestZone();
// Ids 621 and 622: the nearest hit of a masked cast, the objects of the AI
// array (621) or of count cells at the list (622) ignored, pushed as a
// 68-byte record (its address while the AI module is loaded); answers 68.
// Without a hit the record's object and flags are 0.
s32 AI_fn_lColPushNearestHitExcept(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                                   AI_st_ArrayHandle hIgnored);
s32 AI_fn_lColPushNearestHit(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                             const u32* pulIgnored, u32 ulCount);
// Ids 623 and 624: the same casts answering the hit count; the hits stay in
// the hit list for id 611.
s32 AI_fn_lColCastExcept(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                         AI_st_ArrayHandle hIgnored);
s32 AI_fn_lColCast(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, u32 ulMaskA, u32 ulMaskB,
                   const u32* pulIgnored, u32 ulCount);
// Id 552: the segment against the character controllers (each a sphere
// above its feet), skipping those whose owner is among the count object
// cells at the list; out receives the nearest point where it enters one,
// else the end. False, out untouched, when a vector is null.
bool AI_fn_bColSegmentHitsController(const MTH_st_Vector3* pFrom, const MTH_st_Vector3* pTo, MTH_st_Vector3* pOut,
                                     const u32* pulIgnored, s32 lCount);
// Id 611: pushes hit n of the last cast; an n past the hits pushes a record
// without a hit.
s32 AI_fn_lColPushHit(s32 lHit);
// Id 550: empties the overlap report list and sets its duplicates byte.
void AI_fn_vColOverlapListReset(u32, u32, u32, u32, bool bKeepDuplicates);
// Id 551: pushes entry n of the overlap report list as two cells (always the
// cells); zeros for an n past the list. Answers 8.
s32 AI_fn_lColPushOverlapEntry(s32 lEntry);

// ---- bounds, zones, cones
// Id 574: the point inside the current object's bounds (inclusive).
bool AI_fn_bColPointInBounds(const MTH_st_Vector3* pPoint);
// Id 575: id 574 for the object's position.
bool AI_fn_bColObjectInBounds(const GAO_st_GameObject* pObject);
// Id 602: zones in the current object's zone set.
u16 AI_fn_lColGetZoneCount();
// Id 554: the first zone after start (-1: from zone 0) whose key byte is the
// key; 255 when there is none.
u8 AI_fn_ucColFindZone(u32 ulKey, s32 lStart);
// Id 614: (across - slope x along, across / along, 1) for a point's sphere
// against a cone; (0, 0, -1) beyond the maximum distance or behind the
// origin. pLimits: maximum distance, slope.
void AI_fn_stColConeTest(MTH_st_Vector3* pOut, const MTH_st_Vector3* pOrigin, const MTH_st_Vector3* pDirection,
                         const f32 (*pLimits)[2], const MTH_st_Vector3* pPoint, f32 fRadius);

// ---- overlap iteration
u32 AI_fn_ulColOverlapStart();                    // id 576
u32 AI_fn_ulColOverlapRestart(u32 ulIterator);    // id 577
bool AI_fn_bColOverlapDone(u32 ulIterator);       // id 578
GAO_st_GameObject* AI_fn_poColOverlapObject(u32 ulIterator);  // id 579
u32 AI_fn_ulColOverlapNext(u32 ulIterator);                          // id 581
u32 AI_fn_ulColOverlapNextAnyIdentity(u32 ulIterator, u32 ulMask);   // id 582
u32 AI_fn_ulColOverlapNextAllIdentity(u32 ulIterator, u32 ulMask);   // id 583
u32 AI_fn_ulColOverlapNextState(u32 ulIterator, u32 ulMask);         // id 584
u32 AI_fn_ulColOverlapNextFlag(u32 ulIterator, u32 ulMask);          // id 585
u32 AI_fn_ulColOverlapNextKind(u32 ulIterator, u32 ulKind);          // id 586
// Id 580: surface word (7 when larger) of the zone that the reference names,
// in the listed object or in the current object; 0 for no zone.
u16 AI_fn_lColGetSurfaceWord(u32 ulZone, bool bInListedObject, u32 ulWord);

// ---- zone overlap query
// The next overlapping pair of zones between the object's zone list and the
// zone lists of the objects its overlap list names (identity mask -1: every
// such object, else those holding every bit of the mask).
u32 AI_fn_lColZoneQuery(u32 ulIterator, GAO_st_GameObject* pObject, s32 lIdentityMask);
// The listed object an answer's index names; null past the list.
GAO_st_GameObject* AI_fn_poColZoneQueryObject(GAO_st_GameObject* pObject, u32 ulIndex);
