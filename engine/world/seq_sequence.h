#pragma once
// Sequences: one playing instance of a timeline for an owner object, and the
// evaluation that moves it.
//
// A sequence starts not playing at -1e-6 (just before 0, so a key starting at
// 0 lies ahead). Play starts it forwards or backwards; advancing to either
// end (1.000001 or -1e-6) stops it and marks it ended; jump and move only
// change its position. Every change of position is an evaluation, which needs
// one of the pooled evaluators: without a free one, jump, move and advance
// leave the sequence as it was, and play marks it playing without evaluating.
#include "engine/world/seq_types.h"

// Builds a sequence of the timeline for the owner: the caller has added the
// timeline reference that the sequence now holds.
void SEQ_fn_vInitSequence(SEQ_st_Sequence* pSequence, GAO_st_GameObject* pOwner, SEQ_st_Timeline* pTimeline);
// Releases every container's and key's state, frees the block, the targets
// and the bits, and releases the timeline.
void SEQ_fn_vFreeSequence(SEQ_st_Sequence* pSequence);

// Direction 0 forwards, 1 backwards.
void SEQ_fn_vPlayTimeline(u8 ucDirection, SEQ_st_Sequence* pSequence);
// To a position (clamped to -1e-6 .. 1.000001), as a jump or as a movement.
void SEQ_fn_vJumpTimelineTo(f32 fPosition, SEQ_st_Sequence* pSequence);
void SEQ_fn_vMoveTimelineTo(f32 fPosition, SEQ_st_Sequence* pSequence);
// The per-frame step of the Sequence task, in seconds.
void SEQ_fn_vAdvanceTimeline(f32 fSeconds, SEQ_st_Sequence* pSequence);

// Evaluates the sequence from its position to fTo; false when no evaluator
// was free (nothing changed then).
bool SEQ_fn_bEvaluateSequence(SEQ_st_Sequence* pSequence, f32 fTo, bool bJump);

// The work the nested starts of one outermost evaluation may do, the
// evaluations nested in it included: a start charges 1 and each key its
// loop check looks at. Evaluators bound the nesting's depth, not its width:
// timelines that each nest the next k times would start k^14 sequences in
// one step. Past it, the evaluation's nested keys start nothing, with one
// line.
constexpr u32 SEQ_C_ulNestedStartWork = 1u << 16;
// Takes ulWork of it; false when too little is left (the evaluation's first
// refusal logs its line). Outside any evaluation it takes nothing.
bool SEQ_fn_bChargeNestedStart(u32 ulWork);

// The key dispatch: with a the position before and b after, the movement
// code c (2 for a jump, else 0 forwards, 1 backwards, 3 none) and the key's
// range [start, end], calls inside (both in), left (a in, b out), entered
// (a out, b in) or crossed (out on either side), each only when its bit of
// the trigger mask at 4 * c is set.
void SEQ_fn_vDispatchKey(SEQ_st_Key* pKey, SEQ_st_Evaluator* pEvaluator);
u8 SEQ_fn_ucMovementCode(const SEQ_st_Evaluator* pEvaluator);

// The state word of module events: 0x200 playing forwards, 0x300 playing
// backwards, 0x100 stopped but not ended, 0 ended; the low byte is the
// caller's.
u32 SEQ_fn_ulSequenceStateWord(const SEQ_st_Sequence* pSequence, u8 ucByte);
