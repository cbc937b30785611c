#pragma once
// Sequence engine functions: AI code's access to the world's sequence
// manager. A sequence plays a timeline for its owner under a handle; these
// functions create and destroy sequences, play, stop and place them, read
// their state, read a timeline's targets, bind objects to the actor names
// that timelines target, find loaded resources by key and test the bits the
// keys set in the current object's sequence module.
//
// A handle that names no sequence, or a target at or above the timeline's
// count, does nothing and answers 0, false or null. A speed or duration of
// 0 changes nothing (no division by it).
#include "engine/ai/ai_array_handle.h"
#include "trov/core/trov_types.h"

struct GAO_st_GameObject;
struct SEQ_st_Timeline;

// ---- timelines ----
u8 AI_fn_ucSeqGetTargetCount(const SEQ_st_Timeline* pTimeline);                      // 2070
// Id 2071: the actor name of a target given by name; 0xFFFF otherwise.
s32 AI_fn_lSeqGetTargetActor(const SEQ_st_Timeline* pTimeline, u32 ulTarget);
bool AI_fn_bSeqIsTargetOwner(const SEQ_st_Timeline* pTimeline, u32 ulTarget);          // 2097
GAO_st_GameObject* AI_fn_poSeqGetTargetObject(const SEQ_st_Timeline* pTimeline, u32 ulTarget);  // 2098

// ---- sequences ----
// Id 2072: a new stopped sequence owned by the current object; -1 for a
// null timeline.
s32 AI_fn_hSeqCreate(SEQ_st_Timeline* pTimeline);
void AI_fn_vSeqDestroy(s32 hSequence);                                       // 2073
SEQ_st_Timeline* AI_fn_pSeqGetTimeline(s32 hSequence);                       // 2074
GAO_st_GameObject* AI_fn_poSeqGetBoundTarget(s32 hSequence, u32 ulTarget);   // 2075
bool AI_fn_bSeqIsPlaying(s32 hSequence);                                     // 2076
f32 AI_fn_fSeqGetPosition(s32 hSequence);                                    // 2077
f32 AI_fn_fSeqGetTime(s32 hSequence);                                        // 2078
f32 AI_fn_fSeqGetTimelineDuration(s32 hSequence);                            // 2079
f32 AI_fn_fSeqGetSpeed(s32 hSequence);                                       // 2080
void AI_fn_vSeqSetSpeed(s32 hSequence, f32 fSpeed);                          // 2081
f32 AI_fn_fSeqGetDuration(s32 hSequence);                                    // 2082
void AI_fn_vSeqSetDuration(s32 hSequence, f32 fSeconds);                     // 2083
// Id 2085: a true removeWhenFinished marks it to go once it has ended.
void AI_fn_vSeqPlay(s32 hSequence, bool bBackward, bool bRemoveWhenFinished);
void AI_fn_vSeqStop(s32 hSequence);                                          // 2086
void AI_fn_vSeqResume(s32 hSequence);                                        // 2087
// Id 2088: stopped at the start of its direction and marked ended.
void AI_fn_vSeqRewind(s32 hSequence);
void AI_fn_vSeqJumpToPosition(s32 hSequence, f32 fPosition);                 // 2089
void AI_fn_vSeqJumpToTime(s32 hSequence, f32 fSeconds);                      // 2090
void AI_fn_vSeqMoveToPosition(s32 hSequence, f32 fPosition);                 // 2091
void AI_fn_vSeqMoveToTime(s32 hSequence, f32 fSeconds);                      // 2092

// Id 2099: the variables of the object a timeline's key holds (the object
// event key): the memory of its AI block's first model pushed onto the
// value stack, its size rounded up to whole cells; the object is reset
// first when its AI block has not been. 0, nothing pushed, for a key index
// outside the timeline, a key holding no object, an object without AI
// memory or a record the stack has no room for.
s32 AI_fn_lSeqPushKeyObjectVariables(const SEQ_st_Timeline* pTimeline, s32 lKey);

// ---- keys and the event being delivered ----
// The record of a key that id 2096 lists (36 bytes): the target word of the
// key's track (0 the owner, (name << 16) | 1 an actor name, else the
// object's cell), the key's index in the key table, its container index,
// start, length (end - start), type, trigger mask, the value byte of its
// container for an event key (type 3), and the value a key of type 0 or 1
// holds (the object of an object event key, the timeline of a nested
// timeline key): at 28 for type 0 (-1 otherwise), at 32 for type 1 (0
// otherwise).
struct AI_st_SequenceKeyRecord {
    u32 m_ulTarget;
    u32 m_ulKeyIndex;
    u32 m_ulContainerIndex;
    f32 m_fStart;
    f32 m_fLength;
    u8 m_ucKind;
    u8 m_ucUnused;
    u16 m_uwTriggerMask;
    u8 m_ucContainerValue;
    u8 m_aucUnused[3];
    s32 m_lObjectEventValue;
    s32 m_lNestedTimelineValue;
};
static_assert(sizeof(AI_st_SequenceKeyRecord) == 36);

// The record of the sequence event being delivered (32 bytes): the
// sequence's owner, its handle, the key's container index, the play
// position of the event, the key's index in the key table, its start and
// length, its type, the sequence's state when the event was queued (3
// playing backwards, 2 forwards, 1 stopped before its end, 0 ended) and the
// event's own kind.
struct AI_st_SequenceEventRecord {
    u32 m_ulOwner;
    s32 m_hSequence;
    u32 m_ulContainerIndex;
    f32 m_fValue;
    u32 m_ulKeyIndex;
    f32 m_fStart;
    f32 m_fLength;
    u8 m_ucKind;
    u8 m_ucState;
    u8 m_ucEventKind;
    u8 m_ucUnused;
};
static_assert(sizeof(AI_st_SequenceEventRecord) == 32);

// Id 2095: the record of the current object's sequence-module event whose
// event the AI core is raising (AI_g_lSequenceEventIndex), pushed onto the
// value stack; 32. 0, nothing pushed, outside a delivery, without a module
// or without room on the stack.
s32 AI_fn_lSeqPushEvent();
// Id 2096: the array (of 36-byte elements) emptied, then one record per key
// of type 0, 1 or 3, in key order, with exactly that capacity. An invalid
// array or one of another element size is left alone.
void AI_fn_vSeqListKeys(const SEQ_st_Timeline* pTimeline, AI_st_ArrayHandle hArray);
// Id 2100: the first object event key (type 0) at or after first whose
// object is the value's cell; -1 when none or first is not below the key
// count.
s32 AI_fn_lSeqFindKey(const SEQ_st_Timeline* pTimeline, s32 lValue, u32 ulFirst);

// ---- actors, resources, signals ----
void AI_fn_vSeqBindActor(s32 lName, GAO_st_GameObject* pObject);             // 2093
GAO_st_GameObject* AI_fn_poSeqGetActor(s32 lName);                           // 2094
// Id 2102: the key of a loaded resource; -1 for null or anything else.
s32 AI_fn_lSeqGetResourceKey(const void* pResource);
// Ids 1140, 2103: the loaded resource of a key; null for -1, an unknown key
// or a resource not loaded.
void* AI_fn_pSeqGetResourceByKey(u32 ulKey);
// Id 2084: bit n of the current object's sequence-module bits; false past
// bit 31 or without a module.
bool AI_fn_bSeqTestSignal(u32 ulBit);
