#pragma once
// The sequence manager as the timelines meet it: it owns every sequence,
// hands out sequence handles and lists the loaded timelines.
//
// Not built yet: there is no sequence manager. Nothing is listed (a timeline
// keeps the list index 0xFFFF), no sequence can be added, and no handle
// names a sequence.
#include "engine/world/seq_named_objects.h"
#include "trov/core/trov_types.h"

struct SEQ_st_SequenceManager;
struct SEQ_st_Sequence;
struct SEQ_st_Timeline;
struct GAO_st_GameObject;

// The sequence manager; null while none exists.
SEQ_st_SequenceManager* SEQ_fn_pstGetSequenceManager();
// Makes the manager at the timelines' start-up (null when none is made) and
// deletes it at their close.
SEQ_st_SequenceManager* SEQ_fn_pstCreateSequenceManager();
void SEQ_fn_vDeleteSequenceManager();
void SEQ_fn_vReinit();

// The list of loaded timelines, under the sequence lock: listing appends the
// timeline and gives it its index; unlisting moves the last one into its
// place.
void SEQ_fn_vListTimeline(SEQ_st_Timeline* pTimeline);
void SEQ_fn_vUnlistTimeline(SEQ_st_Timeline* pTimeline);

// A new sequence of the timeline for the owner (one timeline reference
// added): its handle, or -1.
s32 SEQ_fn_lAddSequence(SEQ_st_Timeline* pTimeline, GAO_st_GameObject* pOwner);
// The sequence of a handle, or null; the handle of a sequence, or -1.
SEQ_st_Sequence* SEQ_fn_pstGetSequence(s32 hSequence);
s32 SEQ_fn_hGetSequenceHandle(const SEQ_st_Sequence* pSequence);
