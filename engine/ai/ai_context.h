#pragma once
// The AI context: the one machine state that the node interpreter, the
// compiled behaviour objects and every engine function share. It holds the
// value stack (2,048 four-byte cells), the registers of the running track,
// the variable scope, the engine-function table, the condition table, the
// flags that stop or interrupt a run, the state changes requested during a
// run and the objects whose exit entries run at the end of the AI pass.
// Beside it lives the run-state save stack, which lets one track run inside
// another.
//
// The stack and the save stack are bounded: a push past the 2,048th cell or
// a 33rd nested run raises an AI error (logged with the model's key, the
// state, the function running and the node offset within its record) and stops the run; the frame goes on. Script
// calls nest at most 128 deep: the 129th fails the whole run of the track,
// through every calling function. So does a jump out of the running record
// or a run past its budget of nodes.
#include "engine/ai/ai_module_interface.h"
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

#include <atomic>

struct AI_st_ObjectAI;
struct AI_st_Model;
struct AI_st_Track;
struct GAO_st_GameObject;

// A script call whose value its caller keeps (bit 7), while it runs: the
// caller's object and track, and whether a change left that track's state
// (a leave redirected by the exit code under way counts: it is the change).
struct AI_st_KeptCall {
    GAO_st_GameObject* m_pstObject;
    u8 m_ucTrack;
    u8 m_ucLeft;
    AI_st_KeptCall* m_pstOuter;
};

constexpr u32 AI_C_ulStackCells = 2048;
constexpr u32 AI_C_ulStackBytes = AI_C_ulStackCells * 4;
constexpr u32 AI_C_ulFunctionSlots = 3390;
constexpr u32 AI_C_ulConditionSlots = 128;
constexpr u32 AI_C_ulSaveDepth = 32;
constexpr u32 AI_C_ulCallDepth = 128;
// Work a node of the run's budget (AI_C_ulNodeBudget) does not measure, paid
// from it in nodes: a script call's set-up (its registers saved and put back,
// its function looked up and its record entered; the locals it clears pay a
// node for every 64 cells, as a track start's do) costs what about this many
// small nodes cost, as does an error raised (its line looked up, counted or
// said). So a run of nested calls that fail ends with the budget in about the
// time a loop of small nodes does.
constexpr u32 AI_C_ulCallNodes = 16;
constexpr u32 AI_C_ulErrorNodes = 8;
constexpr u32 AI_C_ulPendingChanges = 64;
constexpr u16 AI_C_uwNoFunction = 0xFFFF;
// The state of no track (a model has at most 255 states, 0 to 254).
constexpr u8 AI_C_ucNoState = 0xFF;
constexpr u8 AI_C_ucParentModel = 255;

// What the calling frame knows of a function's cells and result, bit n of
// a mask standing for cell n. A row without it (all zero) is called as its
// node asks, its cells unchecked.
struct AI_st_CallKinds {
    u8 m_ucPointers;  // cells that must name something: null or all ones refuses the call
    u8 m_ucNullable;  // pointer cells whose function takes null itself (all ones still refuses)
    u8 m_ucStrings;   // string cells, released when the call is refused; each must name a text that ends
    u8 m_ucObjects;   // game-object cells: anything but a live object of the store refuses the call
    u8 m_ucHidden;    // 1: the result goes through the result pointer (a vector or a matrix)
    u8 m_ucFailure;   // AI_C_ucFail*: what a refused call answers
    u8 m_ucWide = 0;     // string cells of UTF-16 text
    u8 m_ucReads = 0;    // string cells the function reads itself, bounded: their end is not looked for
    // Cells the function reads or writes a fixed number of bytes through (a
    // vector, a matrix, a number, a record of the script's or one of the
    // engine's named by handle): each must name that many bytes of memory the
    // engine handed out, aligned as they are read, script data when written
    // (m_ucWritten).
    u8 m_ucData = 0;
    u8 m_ucWritten = 0;
    u8 m_ucRecords = 0;  // data cells naming an engine record: never in script data (AI_fn_pucEngineRecord), live of its kind
    u16 m_auwDataBytes[6] = {};
    u8 m_aucDataAlignment[6] = {};
    // Whether a record cell's address is a live record of the kind its
    // function takes (cell index, address): a block of the engine's of the
    // right size may still be another kind's record, whose bytes the
    // function would follow as its own. Set for every row with record cells.
    bool (*m_pfnLiveRecord)(u32 ulCell, const void* pRecord) = nullptr;
};
enum : u8 {
    AI_C_ucFailZero = 0,        // 0, false, null, a zero vector or matrix
    AI_C_ucFailMinusOne = 1,
    AI_C_ucFailEmptyText = 2,   // the shared empty text
    AI_C_ucFailEmptyWide = 3,   // the shared empty wide text
};

// One {id, function} pair of a registration list, with its function's kinds.
struct AI_st_EngineFunctionPair {
    u16 m_uwId;
    AI_tdpfnEngineFunction m_pfnFunction;
    AI_st_CallKinds m_stKinds{};
};

struct AI_st_EngineFunctionTable {
    AI_tdpfnEngineFunction m_apfnSlots[AI_C_ulFunctionSlots];
};

// A state change requested during a run.
struct AI_st_PendingChange {
    GAO_st_GameObject* m_pstObject;
    u8 m_ucTrack;
    u8 m_ucState;
    u16 m_uwReissued;  // 1: requested again while the list was being applied
};

struct AI_st_Context {
    u32* m_pulStackBase;
    u32* m_pulStackEnd;
    u32* m_pulStackTop;
    AI_st_ObjectAI* m_pstCurrentBlock;
    GAO_st_GameObject* m_pstRunningObject;
    GAO_st_GameObject* m_pstTargetObject;
    u8 m_ucTrackIndex;
    u8 m_ucModelIndex;   // AI_C_ucParentModel: a parent model, not in the block's list
    u8 m_ucStateIndex;      // AI_C_ucNoState: a call that runs on no track of its object
    u16 m_uwFunctionIndex;  // AI_C_uwNoFunction while a state body runs
    AI_st_Track* m_pstTrackEntry;
    AI_st_Model* m_pstCurrentModel;
    u8* m_pStateRecord;
    u8* m_pFunctionRecord;
    u32* m_pulFrameBase;
    u32* m_pulRunBase;  // frame base of the state the running track started in
    // The lowest cell a pop may take: the top of the running frame (its
    // locals, a function's arguments among them), the base outside frames.
    // A node that takes more than its operands pushed would otherwise take
    // the frame's locals as its operands.
    u32* m_pulStackFloor;
    AI_st_ObjectAI* m_pstVariableBlock;
    AI_st_Model* m_pstVariableModel;
    u8 m_ucVariableModelIndex;  // 255: the low nibble of the track entry's byte 0
    u8* m_pNextNode;
    AI_st_EngineFunctionTable m_stFunctions;
    AI_st_CallKinds m_astCallKinds[AI_C_ulFunctionSlots];  // beside the slots, for the node interpreter's calls
    u8 m_aucRefusalLogged[(AI_C_ulFunctionSlots + 7) / 8];  // ids whose refused call was logged
    AI_st_EngineFunctionTable m_stCheckedFunctions;  // the AI module's: checking entries of the filled slots
    AI_tdpfnCondition m_apfnConditions[AI_C_ulConditionSlots];
    u8 m_ucStructureArguments;
    u8 m_ucIndexPending;
    u8 m_ucElementSize;
    u16 m_uwElementIndex;
    u8 m_ucRowStride;
    u16 m_uwRowIndex;
    u8 m_ucStop;
    AI_st_ObjectAI* m_pstTopBlock;
    u8 m_ucTopTrack;
    u8 m_ucInterrupted;
    u32 m_ulInterruptions;  // top-level redirections by engine functions
    ENG_st_Array m_stLeavingObjects;  // GAO_st_GameObject*
    u8 m_ucPassRunning;
    AI_st_PendingChange m_astPending[AI_C_ulPendingChanges];
    u32 m_ulPendingCount;
    u8 m_ucApplying;
    u32 m_ulCallDepth;  // script calls under way
    u8 m_ucFailed;      // the run failed: every calling function stops too
    u32 m_ulNodesLeft;  // of the running top-level run's budget
    u32 m_ulChangesLeft;  // state changes the running top-level run may still make
    // The calls under way whose value their caller keeps, innermost first
    // (a nested run sees none of its caller's): each learns by it whether
    // its callee left the state of its caller's own object and track, and
    // so hands nothing back.
    AI_st_KeptCall* m_pstKeptCalls;
    // 1 once a leave of the running top-level run got the budget back for
    // its target: every later one, nested in it or not, pays its target from
    // what is left, so a run spends at most its budget and that one target,
    // however its leaves nest.
    u32 m_ulTargetGranted;
    // The running record's proven code (engine/ai/ai_code_check.h): where it
    // ends and the bytes of its frame's locals. Code run outside a record
    // (none running) has no end and no frame.
    const u8* m_pCodeEnd;
    u32 m_ulFrameBytes;
    // The lowest machine-stack address the running top-level run's nested
    // node runs may reach (null: no bound).
    const u8* m_pStackFloor;
    // The track whose state is being left (its exit code runs), null object
    // for none: a change of that track made meanwhile names where the leave
    // goes (m_lLeaveTarget, -1 none) instead of leaving the state again.
    GAO_st_GameObject* m_pstLeavingObject;
    u8 m_ucLeavingTrack;
    s32 m_lLeaveTarget;
    // A module's behaviour runs (its translated code has no node of ours to
    // name in an error line; a run nested in it takes the mode of its own).
    u8 m_ucInBehaviour;
};

// No record runs: the code has no end to check and no frame of locals.
inline void AI_fn_vRunOutsideRecords(AI_st_Context* pContext)
{
    pContext->m_pCodeEnd = reinterpret_cast<const u8*>(~uintptr_t(0));
    pContext->m_ulFrameBytes = 0;
}

// One level of the run-state save stack: the fields of a run.
struct AI_st_RunState {
    GAO_st_GameObject* m_pstRunningObject;
    AI_st_ObjectAI* m_pstCurrentBlock;
    AI_st_Model* m_pstCurrentModel;
    AI_st_Track* m_pstTrackEntry;
    u8 m_ucModelIndex;
    GAO_st_GameObject* m_pstTargetObject;
    AI_st_ObjectAI* m_pstVariableBlock;
    AI_st_Model* m_pstVariableModel;
    u8 m_ucVariableModelIndex;
    u8 m_ucStateIndex;
    u16 m_uwFunctionIndex;
    u8 m_ucTrackIndex;
    u8* m_pStateRecord;
    u8* m_pFunctionRecord;
    u32* m_pulStackTop;
    u32* m_pulFrameBase;
    u32* m_pulRunBase;
    u32* m_pulStackFloor;
    u8* m_pNextNode;
    const u8* m_pCodeEnd;
    u32 m_ulFrameBytes;
};

// The context; null before AI start and after AI close.
extern AI_st_Context* AI_g_pstContext;
// The save stack and its depth, beside the context.
extern AI_st_RunState AI_g_astSaveStack[AI_C_ulSaveDepth];
extern u32 AI_g_ulSaveDepth;

// ---- life ----
// AI start: allocates the context and its 8,192-byte stack (both 16-byte
// aligned, below 4 GB like everything a cell can name), sets stack base, end
// and top and initialises the context. Null when either cannot be had. An
// existing context is returned as it is.
AI_st_Context* AI_fn_pstCreateContext();
// AI close: clears the context and frees it with its stack.
void AI_fn_vDestroyContext();
// Next node cleared, condition table zeroed with slots 1 to 5 set,
// leaving-objects list, pending changes and the pass-running flag emptied.
// The caller has set the stack fields. The engine-function table is AI
// start's to build (AI_fn_vBuildFunctionTable).
void AI_fn_vInitContext(AI_st_Context* pContext);
// Next node cleared, leaving-objects list freed, pending changes and the
// pass-running flag cleared.
void AI_fn_vClearContext(AI_st_Context* pContext);

// The context's leaving-objects list: a growable list of game-object
// pointers that the world fills for the AI (all objects of a world, on
// request of the reinitialise engine functions); their exit entries run at
// the end of the AI pass. Before AI start and after AI close the list is one
// of its own, so that the world can still collect. Never null.
ENG_st_Array* AI_fn_pstGetContextObjectList();
// Empties the list and frees its storage.
void AI_fn_vFreeContextObjectList();

// ---- nested runs ----
// Pushes the run state; false (an AI error, the run stops) when 32 levels
// are already saved.
bool AI_fn_bSaveRunState(AI_st_Context* pContext);
// Pops it and answers the restored next node; with nothing saved an AI error
// is raised, nothing is restored and the current next node is answered.
u8* AI_fn_pRestoreRunState(AI_st_Context* pContext);

// ---- AI errors ----
// Logs an AI error naming the current model's key, the state and the offset
// of the next node in its record. The same error at the same model, state
// and node is logged once; its repeats are counted until the report.
void AI_fn_vLogError(const AI_st_Context* pContext, const char* szWhat);
// One line for each error that repeated, with its count; the counting
// starts over. AI close reports.
void AI_fn_vReportRepeatedErrors();
// Entries of the list of logged errors compared with an error being logged,
// since the program started: what finding an error in the list costs (about
// one entry an error, however full the list is).
u64 AI_fn_ullLoggedErrorComparisons();
// Lines said once per engine function id, such as a call refused for its
// arguments: a script calling every frame would otherwise fill the log. They
// are said again once the logged errors are forgotten, so that a new game or
// run meets them as the first did. True when the id's line is to be said now.
struct AI_st_SaidOnce {
    std::atomic<u8> m_aucSaid[(AI_C_ulFunctionSlots + 7) / 8];
    std::atomic<u64> m_ullForgotten;  // the forgetting its bits belong to
};
bool AI_fn_bFirstSaid(AI_st_SaidOnce* pSaid, u16 uwId);
// Errors not logged before, once the list of logged errors is full, that a
// top-level run may still say; the ones past them are counted for the
// report. The outermost run sets the bound as it starts (true) and lifts it
// as it ends (false), for the runs of its own thread: outside runs every
// such error is said. The list itself is shared by every thread.
constexpr u32 AI_C_ulUnlistedLines = 64;
void AI_fn_vBoundUnlistedLines(bool bInRun);
// The same, and the run stops.
void AI_fn_vRaiseError(AI_st_Context* pContext, const char* szWhat);
// The same, and the whole run of the track stops, not only the function
// running; what the unwinding callers run into is not logged again.
void AI_fn_vFailRun(AI_st_Context* pContext, const char* szWhat);

// ---- the value stack ----
// Cells in use.
inline u32 AI_fn_ulStackDepth(const AI_st_Context* pContext)
{
    return u32(pContext->m_pulStackTop - pContext->m_pulStackBase);
}
// Cells a pop may take: those above the running frame's top (a floor
// outside the stack counts as its base).
inline u32 AI_fn_ulPoppableCells(const AI_st_Context* pContext)
{
    // A floor above the top is a frame already left (its locals dropped):
    // what lies under it is its caller's, bounded by the base alone.
    const u32* pulFloor = pContext->m_pulStackFloor;
    if (!pulFloor || pulFloor < pContext->m_pulStackBase || pulFloor > pContext->m_pulStackTop)
        pulFloor = pContext->m_pulStackBase;
    return pContext->m_pulStackTop > pulFloor ? u32(pContext->m_pulStackTop - pulFloor) : 0u;
}
// A pop refused for taking more than lies above the running frame's top
// (null: the next node names the place). Into the frame's locals it fails
// the whole run with one line, whoever pops (both modes say it alike); past
// the stack's base it stops the run with the popper's own line. The stack
// is emptied down to the frame's top.
void AI_fn_vRefusePop(AI_st_Context* pContext, const u8* pNode, const char* szPastBase);
// The whole stack emptied, no frame running.
inline void AI_fn_vEmptyStack(AI_st_Context* pContext)
{
    pContext->m_pulStackTop = pContext->m_pulStackFloor = pContext->m_pulStackBase;
}
// Pushes n cells; false (an AI error, nothing pushed) when they do not fit.
bool AI_fn_bPushCells(AI_st_Context* pContext, const u32* pulCells, u32 ulCount);
inline bool AI_fn_bPushCell(AI_st_Context* pContext, u32 ulCell)
{
    return AI_fn_bPushCells(pContext, &ulCell, 1);
}
// Pops one cell; 0, the run failed with an AI error, when none is above the
// running frame's top.
u32 AI_fn_ulPopCell(AI_st_Context* pContext);
// Pops a block of n bytes (ceil(n / 4) cells) and answers its address (the
// new top). More than lies above the running frame's top fails the run with
// an AI error and empties the stack down to that top.
u32* AI_fn_pPopBlock(AI_st_Context* pContext, u32 ulBytes);
// Copies the 16 words of a matrix to the top of the stack.
void AI_fn_vPushMatrix(const void* pMatrix, AI_st_Context* pContext);
