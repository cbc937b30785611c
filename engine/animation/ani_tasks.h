#pragma once
// The animation step of the frame: Animation (begin) collects the actors to
// update into one list of at most 336 objects; Animation (main1) and (main2)
// update the two halves of the list at the same time on two frame workers;
// Animation (end) applies, on one thread, the reference changes the workers
// had to defer.
//
// The step takes no lock. The step flag and each worker's two deferred lists
// are the only state shared between the tasks: while the flag is set, code
// that swaps the animation set an actor slot holds records the new set in
// its worker's add-reference list and the old one in its release list, and
// the end task adds every reference before it releases any, so a set that
// one actor dropped and another took in the same step never reaches zero.
#include "engine/animation/ani_graph.h"
#include "trov/core/trov_types.h"

struct WOR_st_World;
struct GAO_st_GameObject;
struct ANI_st_AnimSet;
struct ANI_st_GraphEval;

constexpr u32 ANI_C_ulMaxCollected = 336;
constexpr u32 ANI_C_ulMaxWorkers = 2;

struct ANI_st_WorkerRecord {
    GAO_st_GameObject** m_ppstSlice;  // first object of its slice in the collected list
    f32 m_fDt;
    s32 m_lSliceCount;
    ANI_st_GraphEval* m_pstGraphEval;  // its context is m_pstContext
    ANI_st_EvalContext* m_pstContext;
};

struct ANI_st_WorkerTable {
    s32 m_lCollected;
    GAO_st_GameObject* m_apstCollected[ANI_C_ulMaxCollected];
    u8 m_ucFrameCounter;
    s32 m_lWorkerCount;  // 1 or 2
    ANI_st_WorkerRecord* m_apstWorkers[ANI_C_ulMaxWorkers];
};

// The four task entries, as the frame-task bodies call them.
void ANI_fn_vTaskBegin(WOR_st_World* pstWorld, f32 fDt);
// ulWorker 0 for main1, 1 for main2. Worker a takes [a x n / c, (a + 1) x
// n / c) of the n collected objects, each end moved forward past the
// followers listed after their leader: a group is updated by one worker, the
// leader first, so that no follower reads a leader another worker is
// writing.
void ANI_fn_vTaskMain(u32 ulWorker, f32 fDt);
// That end for worker a (a = c gives n).
s32 ANI_fn_lSliceEnd(const ANI_st_WorkerTable* pstTable, s32 lWorker);
void ANI_fn_vTaskEnd();

// Updates the objects of a worker's slice.
void ANI_fn_vUpdateActorSlice(ANI_st_WorkerRecord* pstWorker);
// Whether the object's actor takes part this frame.
bool ANI_fn_bIsActorEligible(GAO_st_GameObject* pstObject, u8 ucWorldFilter);

// Worker state: creation (one worker up to two processors, two above),
// release, the world reset's clearing of the slices, and the evaluation
// context's initialisation.
void ANI_fn_vCreateWorkers(ANI_st_WorkerTable* pstTable);
void ANI_fn_vFreeWorkers();
void ANI_fn_vClearWorkerSlices();
ANI_st_EvalContext* ANI_fn_pInitEvalContext(ANI_st_EvalContext* pstContext);
// The animation state of the frame tasks and the module, put back for a new
// world (called by the world change).
void ANI_fn_vResetForWorld();

// The step flag: set from the start of Animation (begin) to the start of
// Animation (end).
bool ANI_fn_bIsStepRunning();

// Replaces the animation set an actor slot holds: during the step through
// the calling worker's deferred lists, otherwise by adding a reference to the
// new set and releasing the old one at once. When a deferred list cannot
// grow the slot keeps its set.
void ANI_fn_vSetSlotAnimList(ANI_st_AnimSet** ppstSlot, ANI_st_AnimSet* pstNew);
// Queues the move of a slot to a new set on a worker's context (the new
// set's holder taken, the old one's given back, at the step's end); false,
// nothing queued, when a list cannot grow. The caller then points the slot
// at the new set; a set whose count refuses the holder at the step's end is
// taken out of the slot again.
bool ANI_fn_bDeferSetMove(ANI_st_EvalContext* pstContext, ANI_st_AnimSet** ppstSlot, ANI_st_AnimSet* pstNew);
// Frees the context's lists of deferred moves.
void ANI_fn_vFreeDeferredMoves(ANI_st_EvalContext* pstContext);

// The per-actor update the workers run: ANI_fn_vUpdateActor unless replaced
// (tests watch which worker updates which object); null restores it.
using ANI_tdpfnActorUpdate = void (*)(ANI_st_Actor* pstActor, f32 fDt, ANI_st_GraphEval* pstRecord,
                                      GAO_st_GameObject* pstObject);
void ANI_fn_vSetActorUpdate(ANI_tdpfnActorUpdate pfnUpdate);
