#pragma once
// What passes between the engine and the AI module, a shared object beside
// the executable that runs the game's AI models as machine code. Engine and
// module compile this one header; the module links nothing of the engine and
// reaches it only through the boot block its entry receives: the
// engine-function table, the condition table, the engine-services object and
// the context's interrupted flag, each as a 4-byte cell (an address below
// 4 GB).
//
// Virtual slot numbers are declaration order; slot 0 of every class is a
// virtual destructor that the other side never calls.
#include "trov/core/trov_types.h"

struct AI_st_Model;
struct GAO_st_GameObject;

// An engine function as the table holds it. Every slot has this one shape:
// typed functions with float arguments could not be called through a single
// pointer type otherwise. pulCells holds the argument cells in push order; a
// float result comes back as its bits; a vector or matrix result is written
// through pResult (null for the other kinds).
using AI_tdpfnEngineFunction = u32 (*)(void* pResult, const u32* pulCells);
// A condition: (first evaluation, the argument cells of the wait) -> holds.
using AI_tdpfnCondition = bool (*)(u8 ucFirst, u32* pulCells);

// The numbers the boot block carries at 28, 32 and 36: a module built
// against another interface can refuse to boot.
constexpr u32 AI_C_ulInterfaceVersion = 28163;
constexpr u32 AI_C_ulInterfaceRevision = 67;
constexpr u32 AI_C_ulInterfaceLevel = 6;

// Nodes one top-level run may run, the runs nested in it included, in both
// modes: the interpreter counts every node it runs; translated code counts
// the nodes of each block of code where the run leaves it (every jump, taken
// or not, every return) or falls into a jump's target, so a run pays for the
// path it takes. So a loop costs the same in both, a branch it never takes
// costs nothing in either, and one that never ends fails its run in both. 100,000 turns of a
// small loop (up to 20 nodes a turn; a counting loop takes 7) fit, where a
// busy state body takes about 20,000 nodes a run; the price is that a loop
// that never ends costs its frame what 2 million nodes cost (about 80 ms in
// the sanitized build) before it fails.
constexpr u32 AI_C_ulNodeBudget = 1u << 21;
// Levels a node may lie under its statement (its operator's operand, that
// operand's operand, ...), in both modes: a record holding a deeper node is
// refused whole where its model is read, so a model is refused alike
// interpreted and translated, in every build, and the translator's own walk
// over the code stops at this depth too. An expression a script writes
// takes a few levels a term (a chain of 100 conditions joined by and takes
// 100); at this depth the interpreter's nested node runs take at most some
// 140 KB of its 512 KB share of the machine stack (nots and arithmetic, in
// the sanitized build; calls some 50 KB), so the stack's floor
// (AI_C_ulNestingStack) is only met by script calls or nested runs stacked
// on deep statements.
constexpr u32 AI_C_ulNestingLevels = 256;
// Parents a model's line may hold (its parent, that parent's parent, ...),
// in both modes: a model whose line leads back to a model of it, or runs
// past this many, is given no parent where its parent is resolved (one line
// names the models) and runs its own records only, and so do the models
// below it, whose lines do the same; the translator leaves them all to the
// interpreter. So every walk up a line of parents ends within this many
// steps, and a model inherits from at most this many parents in either mode.
constexpr u32 AI_C_ulParentLine = 64;
// Text work a node does not measure, paid from the same budget in both modes:
// an assignment, append, concatenation, copy or format pays a node for every
// this many characters it reads or moves (a copied run counts its bytes), so
// a loop that doubles or copies a long text ends with the budget as a loop of
// small nodes does, after about 2^21 x 64 characters (128 MB) of such work.
constexpr u32 AI_C_ulTextNodeCharacters = 64;
// Work of an engine function whose walk grows with what scripts build or the
// world holds (an array's elements, a list's items, the world's objects): a
// node for every this many items walked, from the same budget in both modes
// (translated code calls the engine through the same table), so a loop of
// calls over a million-element array ends with the budget after about 2^21 x
// 64 items (134 million) however many calls that takes.
constexpr u32 AI_C_ulWorkNodeItems = 64;
// State changes a top-level run may make, the runs nested in it included. A
// change restarts its track (clears the new state's locals, may run the old
// state's exit entry), work a node of the budget does not measure: the
// change past this many fails the run with one line, the track staying in
// the state it ran ("a run past its 64 state changes"). Translated code
// dispatches the states a run changes to at most this many times and takes
// each change through the services (TakeStateChange) before the old state's
// exit code runs, as the interpreter does, so a refused change runs no exit
// code in either mode.
constexpr u32 AI_C_ulStateChanges = 64;
// The state value a compiled run writes back when it spent the budget: the
// engine fails the run with the interpreter's error, and the track waits at
// no point of its state.
constexpr s32 AI_C_lOutOfNodes = -2;
// The state value a compiled run writes back when an engine service failed
// the run (and logged why): the track waits at no point of its state.
constexpr s32 AI_C_lRunFailed = -3;

// What a target computed by AI code is for (services slot 26): the line its
// refusal logs.
constexpr u8 AI_C_ucTargetAssigned = 0;
constexpr u8 AI_C_ucTargetStepped = 1;

// The 48-byte block of 4-byte cells handed to AI_BootDLL.
struct AI_st_BootBlock {
    u32 m_ulFunctionTable;   // AI_tdpfnEngineFunction[3390]
    u32 m_ulConditionTable;  // AI_tdpfnCondition[128]
    u32 m_ulServices;        // AI_cl_EngineServices
    u8 m_ucZero;
    u8 m_aucPadding[3];
    u32 m_ulInterrupted;     // u8: set when an engine function redirects the running track
    u32 m_ulBootFlag;        // u8 the engine clears after each load attempt
    u32 m_ulHolderFlag;      // u8 of the module holder, 0 at start
    u32 m_ulVersion;         // AI_C_ulInterfaceVersion
    u32 m_ulRevision;        // AI_C_ulInterfaceRevision
    u32 m_ulLevel;           // AI_C_ulInterfaceLevel
    u32 m_ulReserved;        // 0
    u32 m_ulKeyHeader;       // a field of the big-file key manager's header (0 when out of reach)
};
static_assert(sizeof(AI_st_BootBlock) == 48, "the boot block is 48 bytes of cells");

// A model's compiled behaviour object.
class AI_cl_Behaviour {
public:
    virtual ~AI_cl_Behaviour() = default;
    // Slot 1: runs a state (or, with ucExitCode, its exit code).
    // *plStateValue comes in as -1 (none) or 0 to 14, the point a wait left
    // the state at, and goes back into the track entry; AI_C_lOutOfNodes
    // back fails the run.
    virtual void Execute(u8 ucState, u8 ucExitCode, s32* plStateValue, u8* pMemory, GAO_st_GameObject* pObject,
                         u8 ucFresh) = 0;
    // Slot 2: once per boot, with the model's static data and the model.
    virtual void Bind(u8* pStaticData, AI_st_Model* pModel) = 0;
};

// The object AI_BootDLL answers.
class AI_cl_ModuleInterface {
public:
    virtual ~AI_cl_ModuleInterface() = default;
    // Slot 1: the behaviour object of the model loaded under the key, or null.
    virtual AI_cl_Behaviour* GetBehaviour(u32 ulKey) = 0;
    // Slot 2: once, before the engine unloads the module.
    virtual void Release() = 0;
    // Slot 3: at the start of every AI frame, before the world pass.
    virtual void Frame() = 0;
};

// What services slots 3 to 5 save and put back.
struct AI_st_ServiceRecord {
    GAO_st_GameObject* m_pstObject;
    AI_st_Model* m_pstModel;
    u8 m_ucTrack;
    u8 m_ucModelIndex;
};

// A leave of a state under way in a change node (services 32 and 33): the
// run's budget before the exit code ran, and what the exit code left of it.
struct AI_st_Leave {
    u32 m_ulBefore;
    u32 m_ulRest;
    u32 m_ulGranted;  // 1: the budget was put back for this leave's target
};

// The engine's services to the module; slots 1 to 16 act on the AI context.
class AI_cl_EngineServices {
public:
    virtual ~AI_cl_EngineServices() = default;
    // 1: the target object becomes the object (its AI block the variable
    // block); answers the previous target.
    virtual GAO_st_GameObject* SelectTarget(GAO_st_GameObject* pObject) = 0;
    // 2: the same without an answer.
    virtual void SetTarget(GAO_st_GameObject* pObject) = 0;
    // 3: saves the running object, model, track and model index, then runs
    // as the object's model when either differs.
    virtual void Enter(AI_st_ServiceRecord* pRecord, GAO_st_GameObject* pObject, AI_st_Model* pModel) = 0;
    // 4: saves the same and makes the model current at index 0.
    virtual void SaveAndSetModel(AI_st_ServiceRecord* pRecord, AI_st_Model* pModel) = 0;
    // 5: puts back what 3 or 4 saved.
    virtual void Restore(const AI_st_ServiceRecord* pRecord) = 0;
    // 6: nothing.
    virtual void Nothing() = 0;
    // 7: 0.
    virtual s32 Zero() = 0;
    // 8: the object's slot whose chain holds the model: its head's behaviour
    // object and its memory; answers the memory, null when absent.
    virtual u8* FindModel(GAO_st_GameObject* pObject, AI_st_Model* pModel, AI_cl_Behaviour** ppBehaviour,
                          u8** ppMemory) = 0;
    // 9: records a wait on the condition for the object's track of the
    // model; answers (and writes) the condition slot for its argument cells.
    virtual u32* SetPendingCondition(GAO_st_GameObject* pObject, AI_st_Model* pModel, u16 uwCondition,
                                     u32** ppSlot) = 0;
    // 10: the loaded object of a big-file key, null when none.
    virtual void* LoadedObject(u32 ulKey) = 0;
    // 11: pops n bytes from the value stack; answers the new top (the block),
    // null when the running frame's top lies above it (the run has failed).
    virtual u32* PopBytes(u32 ulBytes) = 0;
    // 12: pops one cell.
    virtual u32 PopCell() = 0;
    // 13: the every-n-frames gate for the target object.
    virtual bool EveryFrames(u32 ulFrames) = 0;
    // 14: the every-x-seconds gate (frequency) for the target object.
    virtual bool EverySeconds(f32 fFrequency) = 0;
    // 15: the first-time-in-state gate of the running track.
    virtual bool FirstTimeInState() = 0;
    // 16: the running track goes to the state, taking one of the run's
    // state changes (none left: the track stays).
    virtual void GoToState(u8 ucState) = 0;
    // 17, 18: the slot's string becomes the text.
    virtual void AssignText(u32* pulSlot, const char* szText) = 0;
    virtual void AssignWideText(u32* pulSlot, const u16* wszText) = 0;
    // 19, 20: the text is appended to the slot's string.
    virtual void AppendWideText(u32* pulSlot, const u16* wszText) = 0;
    virtual void AppendText(u32* pulSlot, const char* szText) = 0;
    // 21, 22: a pool string is freed whatever holds it.
    virtual void FreeString(const char* szText) = 0;
    virtual void FreeWideString(const u16* wszText) = 0;
    // 23, 24: the sweep marks of a pool string.
    virtual void MarkForSweep(const void* pText) = 0;
    virtual void UnmarkForSweep(const void* pText) = 0;
    // 25: false.
    virtual bool Unused(u32, u32, u32) = 0;
    // 26: the memory at a target cell AI code computed, for ulBytes written
    // by an assignment or a step (ucUse), when it lies wholly in memory the
    // engine handed out for script data; null otherwise, the run then failed
    // with the interpreter's line. The module answers its own frames and
    // scratch area itself. Appended after the slots the boot numbers name,
    // so a module built before it, which never calls it, still boots.
    virtual u8* ComputedTarget(u32 ulCell, u32 ulBytes, u8 ucUse) = 0;
    // 27: comparison operator op (14 to 19) on two text cells of kind 11 or
    // 34, read in place as the interpreter reads them (a cell naming no text
    // is the empty text). Appended as 26 was.
    virtual u32 CompareTexts(u8 ucOperator, u8 ucKind, u32 ulA, u32 ulB) = 0;
    // 28: takes one of the run's state changes for the running track before
    // the state's exit code runs, as the interpreter does; false when the
    // run has none left (the run then failed with its line) or there is no
    // track, and the change, its exit code included, must not happen.
    virtual bool TakeStateChange() = 0;
    // 29: the running track goes to the state whose change 28 took (16 takes
    // its own), after the old state's exit code and the computed target; a
    // change requested for the track earlier in the run (by an engine
    // function) is dropped, as the interpreter's change node drops it. Made
    // while the track's exit code runs (the state being left), the change
    // only names where that leave goes (31). Appended as 26 was.
    virtual void EnterState(u8 ucState) = 0;
    // 30: the running top-level run's node budget, which the engine fills as
    // the run starts and charges for the work it does for the run (errors
    // raised, tracks started, texts moved); translated code spends the same
    // counter at every block it leaves, so both modes share one budget. Appended as
    // 26 was.
    virtual u32* NodesLeft() = 0;
    // 31: runs the exit code of the running track's state as the state is
    // left (a change 28 took), in the model's mode, as the interpreter's
    // change node runs it; answers the state a change made by that exit code
    // names (the latest change wins; the exit code is not run again), -1 for
    // none. Appended as 26 was.
    virtual s32 LeaveState() = 0;
    // 32: as 31, for a change whose target is named after the exit code:
    // the exit code runs on what is left of the run's budget, and the
    // budget then stands again as it did before it ran (for the run's first
    // such leave only), the target being paid from that; *pLeave keeps both
    // for 33, which every way out of the change calls. Appended as 26 was.
    virtual s32 LeaveStateKeeping(AI_st_Leave* pLeave) = 0;
    // 33: after the target, the budget becomes what the exit code left less
    // what the target took; false when none is left: the change is made and
    // the run ends at it, the new state running from the next frame.
    virtual bool SettleLeave(const AI_st_Leave* pLeave) = 0;
};

// The module's entry.
using AI_tdpfnBootDLL = AI_cl_ModuleInterface* (*)(const AI_st_BootBlock* pBlock);
constexpr const char* AI_C_szBootEntry = "AI_BootDLL";

// The module's second entry, asked after each boot: where the texts the
// module hands the engine by cell live (the cell of the area's first byte
// and its bytes; 0 and 0 for none). The engine reads a module's text inside
// that area and nowhere else of the module's memory, so a number a script
// makes up names no text there; a module without the entry hands none.
using AI_tdpfnTextArea = void (*)(u32* pulFirstCell, u32* pulBytes);
constexpr const char* AI_C_szTextAreaEntry = "AI_TextArea";

// The module's third entry, asked at each boot before its behaviours bind:
// the static-data and object-memory bytes the behaviour of the model under
// the key was built for (false when it has none). Its code reaches its
// variables at offsets checked against those sizes only, so the engine binds
// a behaviour only to a model of the same sizes; a module without the entry
// states none and binds nothing.
using AI_tdpfnModelSizes = bool (*)(u32 ulKey, u32* pulStaticBytes, u32* pulObjectBytes);
constexpr const char* AI_C_szModelSizesEntry = "AI_ModelSizes";

// The module's fourth entry, asked after each boot: where translated code
// keeps its script data - its locals, temporaries and scratch area - (the
// cell of the range's first byte and its bytes; 0 and 0 for none). A block
// there that an engine function takes from translated code is the running
// script's own data, as a block on the interpreter's value stack is; a
// module without the entry names none, and such blocks are refused.
using AI_tdpfnDataArea = void (*)(u32* pulFirstCell, u32* pulBytes);
constexpr const char* AI_C_szDataAreaEntry = "AI_DataArea";

// The module's fifth entry, called before each boot: the range the engine's
// arena holds (its first address and its bytes). Under a memory limit the
// arena maps that range only as it fills, so nothing stops a mapping made at
// an address of the module's choosing from landing in it; the module keeps
// its own memory out of it. A module without the entry is booted all the
// same, and refused when an area it names falls in the range.
using AI_tdpfnArenaRange = void (*)(u64 ullFirst, u64 ullBytes);
constexpr const char* AI_C_szArenaRangeEntry = "AI_ArenaRange";
