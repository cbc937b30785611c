#pragma once
// Track execution and the per-frame AI pass. Each AI frame advances the 16
// AI timers, ticks the online core, lets the AI module do its frame work and
// runs the world AI pass: objects that just entered run the init entries of
// their models, then every AI object, by descending priority, runs its
// active tracks on the frames their periods select. A track run executes the
// current state of the track's model in the node interpreter, or through
// the model's behaviour object when a compiled module is loaded. The same
// machinery serves nested runs (events, messages, requests, entries, engine
// functions), the exit entries of objects that leave, and the state changes
// a run requests.
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_module_interface.h"

struct WOR_st_World;

constexpr u32 AI_C_ulTimers = 16;

// The AI timers (seconds) and their pause mask: bit i pauses timer i. The
// mask starts with every bit set.
extern f32 AI_g_afTimers[AI_C_ulTimers];
extern u32 AI_g_ulTimerPauseMask;
// Incremented once per AI frame, after the pass; the period test and the
// frame gates read it.
extern u32 AI_g_ulFrameCounter;

// ---- the frame (AI_fn_vFrameAI: ai_frame_work.h) ----
// The world AI pass; answers the world.
WOR_st_World* AI_fn_pstRunWorldAI(WOR_st_World* pWorld);
// The exit entries of the objects of AI category 8 (the world free's step:
// every AI object of the world's AI category runs its exit entries).
void AI_fn_vRunCategoryExitEntries(WOR_st_World* pWorld);
// Adds the frame time to every timer whose pause bit is clear.
void AI_fn_vAdvanceTimers(f32 fFrameTime);
// As a world switch meets the timers: all 16 set to 0 and every one paused
// (all bits of the pause mask set).
void AI_fn_vStopAllTimers();
// The online core's tick of a frame: the frame time in milliseconds,
// truncated toward zero.
u32 AI_fn_ulFrameMilliseconds(f32 fFrameTime);
// The period test of a track entry's byte 3 for a block phase.
bool AI_fn_bPeriodSelects(u8 ucTrackFlags, u8 ucPhase, u32 ulFrame);

// ---- runs ----
// Runs the current object's tracks (context fields set by the caller), then
// sweeps the string pool.
void AI_fn_vRunObjectTracks(AI_st_Context* pContext);
// Executes the current track's state from a node; with ucFresh the state
// starts afresh (stack reset, condition check). Answers where it stopped.
u8* AI_fn_pucExecute(AI_st_Context* pContext, u8* pNode, u8 ucFresh, u8 ucExitCode);
// Why a track's start was refused, for a caller that says it at its own node.
struct AI_st_StartRefusal {
    const char* m_szWhy = nullptr;  // null: the state is not the model's
    bool m_bFailsRun = false;       // the run's budget could not pay the start
};
// Sets the context from the current block and track index; answers the
// state's first body node (null when the track has no state record). A start
// refused raises an AI error saying why, or, given pRefused, says nothing
// and leaves the reason there (a budget it could not pay is then spent).
u8* AI_fn_pucStartTrack(AI_st_Context* pContext, AI_st_StartRefusal* pRefused = nullptr);
// Whether the track's model runs its module's behaviour rather than its nodes.
bool AI_fn_bTrackRunsTranslated(const AI_st_ObjectAI* pBlock, u8 ucTrack);
// Nested run of a track in a given state; the track entry is left as it was.
void AI_fn_vRunTrack(AI_st_ObjectAI* pBlock, AI_st_Context* pContext, GAO_st_GameObject* pObject, u8 ucTrack,
                     u8 ucState);
// Top-level run of a track in a given state with a fresh stack, then the
// pending state changes are applied.
void AI_fn_vRunStateNow(u8 ucTrack, AI_st_Context* pContext, u8 ucState);
// Nested run of the exit code of the track's current state, as the state is
// left. A change of that track made while it runs (by the exit code, or by a
// run nested in it) does not leave the state again: it names where the leave
// goes, the latest one winning, and ends the run that made it. Answers that
// state, -1 when none was named; every way a state is left (a change node,
// a translated change, a requested change applied, a return with a next
// state) goes through here, in both modes.
// The leave goes on whatever becomes of the exit code, its budget spent
// included: the exit code's failure is its own, as any nested run's is.
// With pLeave (a change node, whose target is named after the exit code),
// the budget stands again as it did before the exit code ran, and the
// target is paid from that, for the first such leave of a top-level run
// only (any other pays from what is left): the change is made unless its target cannot be
// evaluated within what the run had. AI_fn_bSettleLeave then charges the run
// what the exit code spent.
s32 AI_fn_lRunStateExit(GAO_st_GameObject* pObject, AI_st_Context* pContext, AI_st_ObjectAI* pBlock, u8 ucTrack,
                        AI_st_Leave* pLeave = nullptr);
// After the target of a change whose exit code ran with pLeave: the budget
// becomes what the exit code left less what the target took. False when
// none is left: the change is made and its run ends at it (the new state
// runs from the next frame), the same in both modes, however close to the
// end the exit code and the target came.
bool AI_fn_bSettleLeave(AI_st_Context* pContext, const AI_st_Leave& stLeave);
// While the running track's state is being left: the change to ucState
// becomes where the leave goes; true. False when no leave of it is under way.
bool AI_fn_bRedirectLeave(AI_st_Context* pContext, u8 ucState);
// A change left the state of the running object's track (or named where its
// leave goes): every kept call under way whose caller runs on that object
// and track learns it, and ends its caller's run.
void AI_fn_vNoteStateLeft(AI_st_Context* pContext);
// Pays the text work of a run (AI_C_ulTextNodeCharacters): ullCharacters read
// or moved by a text operation. Past the budget the run fails with its line;
// outside a run nothing is paid. False when the budget could not pay (the run
// has failed): the operation then answers its "none" and changes nothing.
bool AI_fn_bChargeText(u64 ullCharacters);
// True while a run is under way whose work can still be paid: false once the
// run has failed (outside a run, true).
bool AI_fn_bRunCanPay();
// Pays the walk of an engine function (AI_C_ulWorkNodeItems): ullItems
// elements, list items, world objects or rounds it goes through. As the text
// charge past the budget and outside a run; false when the budget could not
// pay (the run has failed), so work a script's number asks for, paid before
// it is done, is then not done.
bool AI_fn_bChargeItems(u64 ullItems);
// The most items AI_fn_bChargeItems can still pay in this run (all of them
// outside a run): a walk whose length is known only as it goes stops past
// this, and its charge then fails the run.
u64 AI_fn_ullItemsLeft();
// Init entries of an object's models (mode 1: the head model's runs as a
// top-level run), then state flag 0x200 is cleared.
void AI_fn_vRunInitEntries(GAO_st_GameObject* pObject, u8 ucMode);
// Exit entries of an object's models, once.
void AI_fn_vRunSecondEntries(AI_st_Context* pContext, GAO_st_GameObject* pObject);
// Records a state change for the end of the current run (at most 64).
void AI_fn_vRequestStateChange(GAO_st_GameObject* pObject, u8 ucTrack, u8 ucState);
// A change the running track makes itself supersedes one requested for it
// earlier in the run (by an engine function it called): the request is
// dropped, so the change made last is the one that holds, in both modes.
void AI_fn_vSupersedeStateChange(AI_st_Context* pContext);
// Applies the recorded state changes, including those requested meanwhile.
s32 AI_fn_lApplyStateChanges(AI_st_Context* pContext);
// Runs the exit entries of the leaving objects, last added first, then
// frees the list.
void AI_fn_vDrainEntryQueue();

// ---- helpers shared with the interpreter ----
// The AI block of an object (identity flag 0x1000), else null.
AI_st_ObjectAI* AI_fn_pstObjectAI(const GAO_st_GameObject* pObject);
// The state record (its bytes) of the track's current state, null when the
// state lies outside its model's states.
u8* AI_fn_pTrackStateRecord(const AI_st_ObjectAI* pBlock, u8 ucTrack);
// Local cells of a state or function record (0 for null).
u32 AI_fn_ulRecordLocals(const u8* pRecord);
// Exit offset in words of a state record (0: no exit code).
u32 AI_fn_ulStateExitWords(const u8* pRecord);
