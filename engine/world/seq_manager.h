#pragma once
// The sequence manager: it owns every sequence, hands out sequence handles,
// advances the sequences once per frame and lists the loaded timelines so
// that their keys can be reset when worlds are freed or included.
//
// One lock (ENG_g_oSequenceLock) guards the sequence array, the handle
// counter and the timeline list, and nothing else: sequences are built,
// advanced and freed outside it, because their keys add and remove sequences
// and a freed timeline unlists itself.
#include "engine/foundation/eng_array.h"
#include "engine/world/seq_named_objects.h"
#include "trov/core/trov_types.h"

struct SEQ_st_Sequence;
struct SEQ_st_Timeline;
struct GAO_st_GameObject;

// One sequence of the manager.
struct SEQ_st_SequenceItem {
    SEQ_st_Sequence* m_pstSequence;
    s32 m_hSequence;
    u8 m_bRemoveWhenFinished;  // the sequence goes once it has ended
};

struct SEQ_st_SequenceManager final {
    // Removes every sequence and frees both arrays; with bit 0 of ulFlags
    // also frees the manager.
    virtual void vDestroy(u32 ulFlags);

    ENG_st_Array m_stSequences;  // SEQ_st_SequenceItem
    u32 m_ulNextHandle = 0;      // handles are never reused until a reinit
    ENG_st_Array m_stTimelines;  // SEQ_st_Timeline*, each keeps its index
    // The sequences of the advance in progress, {sequence, handle}; a
    // sequence removed during the advance is nulled here so that it is not
    // advanced after its removal.
    ENG_st_Array m_stPass;
    bool m_bInPass = false;
    // The sequence the pass is advancing: a key that removes it (its own
    // sequence) only takes it out of the array, and the pass frees it once
    // its advance has returned.
    SEQ_st_Sequence* m_pstAdvancing = nullptr;
    bool m_bAdvancingRemoved = false;
};

// The sequence manager; null while none exists.
SEQ_st_SequenceManager* SEQ_fn_pstGetSequenceManager();
// Makes the manager at the timelines' start-up (the existing one when there
// is one; null when it cannot be allocated) and deletes it at their close.
SEQ_st_SequenceManager* SEQ_fn_pstCreateSequenceManager();
void SEQ_fn_vDeleteSequenceManager();

// Removes all sequences (the handle counter restarts at 0), then resets the
// keys of every listed timeline.
void SEQ_fn_vReinit();
// The timeline core's object bindings emptied (count 0) for a re-initialised
// world. Nothing to do: the timeline core keeps no bindings.
void SEQ_fn_vClearObjectBindings();
// Resets the keys of every listed timeline; the sequences stay.
void SEQ_fn_vResetTimelineKeys();
// Destroys and frees every sequence, frees the sequence array and restarts
// the handle counter.
void SEQ_fn_vRemoveAllSequences(SEQ_st_SequenceManager* pManager);

// The list of loaded timelines: listing appends the timeline and gives it its
// index; unlisting moves the last one into its place. Listing a listed
// timeline or unlisting one that is not listed changes nothing.
void SEQ_fn_vListTimeline(SEQ_st_Timeline* pTimeline);
void SEQ_fn_vUnlistTimeline(SEQ_st_Timeline* pTimeline);
// Whether the address is a listed timeline (it reads nothing there).
bool SEQ_fn_bIsListedTimeline(const void* pTimeline);

// A new sequence of the timeline for the owner (one timeline reference
// taken): its handle, or -1 when an argument is null, there is no manager or
// memory runs out.
s32 SEQ_fn_lAddSequence(SEQ_st_Timeline* pTimeline, GAO_st_GameObject* pOwner);
// Destroys and frees the sequence; an unknown handle does nothing.
void SEQ_fn_vRemoveSequence(s32 hSequence);
// The sequence of a handle, or null (-1, unknown); the handle of a sequence,
// or -1 (null, unknown).
SEQ_st_Sequence* SEQ_fn_pstGetSequence(s32 hSequence);
s32 SEQ_fn_lGetSequenceHandle(const SEQ_st_Sequence* pSequence);
inline s32 SEQ_fn_hGetSequenceHandle(const SEQ_st_Sequence* pSequence)
{
    return SEQ_fn_lGetSequenceHandle(pSequence);
}
// Marks the sequence to be removed by the Sequence task once it has ended;
// false for an unknown handle.
bool SEQ_fn_bSetRemoveWhenFinished(s32 hSequence, bool bRemove);
// Sequences the manager holds (0 without a manager).
u32 SEQ_fn_ulGetSequenceCount();

// One pass of the frame task Sequence over the sequences: advances, in array
// order and once each, the sequences present at its start by fSeconds, then
// removes those that ended with their remove flag set. Sequences added during
// the pass wait for the next one; a sequence removed during the pass is not
// advanced after its removal.
void SEQ_fn_vAdvanceSequences(f32 fSeconds);
