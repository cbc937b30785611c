#pragma once
// The timeline resource (type 19633): its loader, its tables and its release.
//
// Entry payload (little-endian): u32 (unused); u32 object size; u32 state
// size; f32 duration; u32 track count; the tracks (seq_registry.h); u32 event
// count n; n events {f32 time, u16 key index, u16 container index}. The two
// stored sizes are replaced by the computed ones. Stored events, when there
// are any, replace the computed events as they stand, provided they are in
// time order and name keys and containers the timeline has; otherwise the
// computed events are kept.
#include "engine/world/seq_types.h"

// Loader callback of type 19633.
void* SEQ_fn_pstLoadTimeline(s32 lIndex, void* pData, u32, u32);
// Reads a timeline from the buffer's payload (the callback's work, after the
// entry was opened). Null when there is no payload. A damaged entry gives the
// tracks read whole before the damage.
SEQ_st_Timeline* SEQ_fn_pstReadTimeline(LOA_st_LoadBuffer* pBuffer);

// Computes the sizes, the container and key tables with their state offsets,
// and the sorted events. False (tables and events left empty) when a key's
// range is not a number or the timeline outgrows 16-bit indices.
bool SEQ_fn_bBuildTimelineTables(SEQ_st_Timeline* pTimeline);

// Reference counting, under the timeline reference lock. The last release
// unlists the timeline, forgets it in the key manager's table and frees it.
// A timeline whose count is full takes no further holder: false, the holder
// going without it.
bool SEQ_fn_bHoldTimeline(SEQ_st_Timeline* pTimeline);
void SEQ_fn_vReleaseTimeline(SEQ_st_Timeline* pTimeline);
// Told of every timeline freed (before its memory goes), one listener.
void SEQ_fn_vSetTimelineFreeListener(void (*pfnFreed)(const void* pTimeline));

// Start-up of the timelines: the sound key type, the loader of type 19633,
// the evaluator pool, the sequence manager and the empty reference table.
// The close frees the reference table, deletes the manager, frees the pool
// and forgets the registered types.
void SEQ_fn_vInitTimelineModule();
void SEQ_fn_vCloseTimelineModule();
