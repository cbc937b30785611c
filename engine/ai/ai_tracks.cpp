#include "engine/ai/ai_tracks.h"

#include "engine/ai/ai_code_check.h"

#include <algorithm>
#include <cstring>

#include "engine/ai/ai_code_check.h"
#include "engine/ai/ai_condition_waits.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_module.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_saved_state.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_log.h"

f32 AI_g_afTimers[AI_C_ulTimers];
u32 AI_g_ulTimerPauseMask = 0xFFFFFFFFu;
u32 AI_g_ulFrameCounter = 0;

namespace {

constexpr u8 kNone = 0xFF;

u16 ReadU16(const u8* p)
{
    return u16(p[0] | (p[1] << 8));
}

AI_st_Model* TrackModel(const AI_st_ObjectAI* b, u8 ucTrack)
{
    if (!b || ucTrack >= b->m_ucTrackCount)
        return nullptr;
    const u8 s = b->m_astTracks[ucTrack].m_ucSlot & 0x0F;
    return s < AI_C_ulModelSlots ? b->m_apstModels[s] : nullptr;
}

bool TrackDefined(const AI_st_ObjectAI* b, u8 ucTrack)
{
    return b && ucTrack < b->m_ucTrackCount && ((b->m_uwDefinedMask >> ucTrack) & 1u);
}

// The objects of a category slice, entries tagged in bit 0 left out.
template <typename F>
void ForEachInSlice(WOR_st_World* w, u32 ulCategory, F f)
{
    const WOR_st_ObjectArray& a = w->m_stCategoryArray;
    if (!a.m_ppObjects)
        return;
    const u32 ulStart = a.m_aulOffsets[ulCategory];
    const u32 ulCount = a.m_aulCounts[ulCategory];
    for (u32 i = 0; i < ulCount && ulStart + i < a.m_ulCapacity; ++i) {
        void* p = a.m_ppObjects[ulStart + i];
        if (!p || (reinterpret_cast<uintptr_t>(p) & 1u))
            continue;
        f(static_cast<GAO_st_GameObject*>(p));
    }
}

void SetObject(AI_st_Context* c, GAO_st_GameObject* o, AI_st_ObjectAI* b)
{
    c->m_pstTargetObject = c->m_pstRunningObject = o;
    c->m_pstVariableBlock = c->m_pstCurrentBlock = b;
}

// The model chain of a track's slot, head first.
u32 ModelChain(const AI_st_ObjectAI* b, u8 ucTrack, AI_st_Model** ppChain, u32 ulMax)
{
    u32 n = 0;
    for (AI_st_Model* m = TrackModel(b, ucTrack); m && n < ulMax; m = m->m_pstParent)
        ppChain[n++] = m;
    return n;
}

// A compiled run: the model's behaviour object runs the state.
void RunBehaviour(AI_st_Context* c, u8 ucExitCode, u8 ucFresh)
{
    AI_st_Model* m = c->m_pstCurrentModel;
    AI_st_Track* e = c->m_pstTrackEntry;
    AI_st_ObjectAI* b = c->m_pstCurrentBlock;
    if (!m || !e || !b)
        return;
    auto* pBehaviour = static_cast<AI_cl_Behaviour*>(m->m_pBehaviour);
    if (!pBehaviour)
        return;
    const u8 ucNibble = e->m_ucSlot >> 4;
    s32 lStateValue = ucNibble == 0xF ? -1 : s32(ucNibble);
    const u8 s = e->m_ucSlot & 0x0F;
    u8* pMemory = s < AI_C_ulModelSlots ? b->m_apMemory[s] : nullptr;
    // No node of a compiled run is ours to name: an error logged while it
    // runs (a refused call, a run past its budget) says it stood in
    // translated code, not the place an interpreted run last stood.
    u8* const pNext = c->m_pNextNode;
    const u8 ucInBehaviour = c->m_ucInBehaviour;
    c->m_pNextNode = nullptr;
    c->m_ucInBehaviour = 1;
    pBehaviour->Execute(c->m_ucStateIndex, ucExitCode, &lStateValue, pMemory, c->m_pstRunningObject, ucFresh);
    c->m_pNextNode = pNext;
    if (lStateValue == AI_C_lOutOfNodes)
        AI_fn_pucOutOfNodes(c, nullptr);
    c->m_ucInBehaviour = ucInBehaviour;
    // AI_C_lRunFailed: the service that refused failed the run with its line.
    const u8 ucBack = lStateValue < 0 || lStateValue > 14 ? 0xF : u8(lStateValue);
    e->m_ucSlot = u8((e->m_ucSlot & 0x0F) | (ucBack << 4));
}

// A run starts here and takes its model's mode: the module's behaviour when
// the model has one, else the interpreter, as with no module at all (a model
// the module lacks, or one whose sizes changed since it was built). The
// caller puts the mode around it back (AI_fn_pucExecute, Nested).
u8* StartRun(AI_st_Context* c)
{
    // The mode is the track's before its start: what the start refuses (a
    // missing state, a record refused whole) is said in the track's own mode,
    // not that of translated code which started it.
    AI_g_ucCompiledMode = AI_fn_bTrackRunsTranslated(c->m_pstCurrentBlock, c->m_ucTrackIndex) ? 1 : 0;
    return AI_fn_pucStartTrack(c);
}

void DropLocals(AI_st_Context* c)
{
    const u32 n = AI_fn_ulRecordLocals(c->m_pStateRecord);
    c->m_pulStackTop = AI_fn_ulStackDepth(c) >= n ? c->m_pulStackTop - n : c->m_pulStackBase;
}

// The nested-run frame around a body: the entry's bytes are kept and put
// back, the run state saved and restored.
template <typename F>
void Nested(AI_st_ObjectAI* b, AI_st_Context* c, GAO_st_GameObject* o, u8 ucTrack, F body)
{
    if (!b || ucTrack >= b->m_ucTrackCount)
        return;
    if (!AI_fn_bSaveRunState(c))
        return;
    const u8 ucOuterMode = AI_g_ucCompiledMode;
    SetObject(c, o, b);
    c->m_ucStop = 0;
    AI_st_Track* e = &b->m_astTracks[ucTrack];
    const AI_st_Track stKept = *e;
    // Its track is put back after it: no change it makes stands for a kept
    // call of the run it is nested in.
    AI_st_KeptCall* const pKeptCalls = c->m_pstKeptCalls;
    c->m_pstKeptCalls = nullptr;
    c->m_ucTrackIndex = ucTrack;
    body(e);
    *e = stKept;
    c->m_pstKeptCalls = pKeptCalls;
    AI_fn_pRestoreRunState(c);
    AI_g_ucCompiledMode = ucOuterMode;
    c->m_ucStop = 0;
}

}  // namespace

// ---------------------------------------------------------------- helpers

AI_st_ObjectAI* AI_fn_pstObjectAI(const GAO_st_GameObject* pObject)
{
    return GAO_fn_pstGetObjectAI(pObject);
}

bool AI_fn_bTrackRunsTranslated(const AI_st_ObjectAI* pBlock, u8 ucTrack)
{
    const AI_st_Model* m = TrackModel(pBlock, ucTrack);
    return m && m->m_pBehaviour;
}

u8* AI_fn_pTrackStateRecord(const AI_st_ObjectAI* pBlock, u8 ucTrack)
{
    AI_st_Model* m = TrackModel(pBlock, ucTrack);
    const AI_st_CodeRecord* r = m ? AI_fn_pstGetStateRecord(m, pBlock->m_astTracks[ucTrack].m_ucState) : nullptr;
    return r ? r->m_pBytes : nullptr;
}

u32 AI_fn_ulRecordLocals(const u8* pRecord)
{
    return pRecord ? ReadU16(pRecord) : 0;
}

u32 AI_fn_ulStateExitWords(const u8* pRecord)
{
    if (!pRecord)
        return 0;
    u32 w;
    std::memcpy(&w, pRecord + 4, 4);
    return w;
}

bool AI_fn_bPeriodSelects(u8 ucTrackFlags, u8 ucPhase, u32 ulFrame)
{
    const s32 v = (ucTrackFlags >> 4) & 7;
    const s32 n = v >= 4 ? v - 8 : v;
    const u32 ulMask = (1u << (u32(32 + n) & 31u)) - 1u;
    return ((u32(ucPhase) + ulFrame) & ulMask) == 0;
}

u32 AI_fn_ulFrameMilliseconds(f32 fFrameTime)
{
    const f32 ms = fFrameTime * 1000.0f;
    return ms >= 4294967040.0f ? 0xFFFFFFFFu : Trov::FloatToInt<u32>(ms, 0u);
}

void AI_fn_vAdvanceTimers(f32 fFrameTime)
{
    for (u32 i = 0; i < AI_C_ulTimers; ++i)
        if (!((AI_g_ulTimerPauseMask >> i) & 1u))
            AI_g_afTimers[i] += fFrameTime;
}

void AI_fn_vStopAllTimers()
{
    for (f32& f : AI_g_afTimers)
        f = 0.0f;
    AI_g_ulTimerPauseMask = 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- runs

u8* AI_fn_pucStartTrack(AI_st_Context* c, AI_st_StartRefusal* pRefused)
{
    // Each refusal is said once: here, or by the caller that asked for it.
    const auto refuse = [c, pRefused](const char* szWhy) -> u8* {
        if (pRefused)
            pRefused->m_szWhy = szWhy;
        else
            AI_fn_vRaiseError(c, szWhy);
        return nullptr;
    };
    // No node of the track's record has run yet: an error of its start
    // names none, not the node another record's run last stood at.
    c->m_pNextNode = nullptr;
    AI_st_ObjectAI* b = c->m_pstCurrentBlock;
    if (!b || c->m_ucTrackIndex >= b->m_ucTrackCount)
        return refuse("a track started that the block does not have");
    AI_st_Track* e = &b->m_astTracks[c->m_ucTrackIndex];
    const u8 s = e->m_ucSlot & 0x0F;
    AI_st_Model* m = s < AI_C_ulModelSlots ? b->m_apstModels[s] : nullptr;
    c->m_pstTrackEntry = e;
    c->m_ucModelIndex = c->m_ucVariableModelIndex = s;
    c->m_pstCurrentModel = c->m_pstVariableModel = m;
    c->m_ucStateIndex = e->m_ucState;
    AI_st_CodeRecord* r = m ? AI_fn_pstGetStateRecord(m, e->m_ucState) : nullptr;
    c->m_pStateRecord = r ? r->m_pBytes : nullptr;
    c->m_pFunctionRecord = nullptr;
    // The mode is not set here: a state change that goes on in place starts
    // its track from inside an interpreted run, which stays interpreted. Only
    // a record the interpreter may run is proven; a model with a behaviour
    // runs none of its nodes.
    const bool bTranslated = m && m->m_pBehaviour;
    if (!AI_fn_bEnterCode(c, bTranslated ? nullptr : r, AI_C_ulStateHeader, pRefused ? &pRefused->m_szWhy : nullptr))
        return nullptr;
    c->m_pulFrameBase = c->m_pulRunBase = c->m_pulStackFloor = c->m_pulStackTop;
    const u32 ulLocals = AI_fn_ulRecordLocals(c->m_pStateRecord);
    if (u32(c->m_pulStackEnd - c->m_pulStackTop) < ulLocals) {
        return refuse("value stack full");
    }
    // A start clears its locals, up to the whole value stack: a script
    // that starts tracks in a loop pays for that work from the run's budget
    // (a node for every 64 cells), so its loop ends with the budget.
    if (pRefused && c->m_ulNodesLeft < ulLocals / 64u) {
        c->m_ulNodesLeft = 0;
        pRefused->m_bFailsRun = true;
        return refuse("a run past its budget of nodes");
    }
    if (!AI_fn_bChargeNodes(c, ulLocals / 64u, nullptr))
        return nullptr;
    // Locals start at zero.
    if (ulLocals)
        std::memset(c->m_pulStackTop, 0, ulLocals * 4u);
    c->m_pulStackTop += ulLocals;
    c->m_pulStackFloor = c->m_pulStackTop;
    c->m_uwFunctionIndex = AI_C_uwNoFunction;
    c->m_pFunctionRecord = nullptr;
    c->m_ucIndexPending = 0;
    e->m_ucNextState = kNone;
    if (!c->m_pStateRecord && !bTranslated) {
        if (pRefused)
            return nullptr;
        AI_fn_vRaiseError(c, "a track in a state its model does not have");
        return nullptr;
    }
    return c->m_pStateRecord ? c->m_pStateRecord + AI_C_ulStateHeader : nullptr;
}

namespace {

u8* ExecuteRun(AI_st_Context* c, u8* pNode, u8 ucFresh, u8 ucExitCode)
{
    if (ucFresh) {
        AI_fn_vEmptyStack(c);
        c->m_ucStop = 0;
        pNode = StartRun(c);
        c->m_pstTopBlock = c->m_pstCurrentBlock;
        c->m_ucTopTrack = c->m_ucTrackIndex;
        c->m_ucInterrupted = 0;
        AI_st_Track* e = c->m_pstTrackEntry;
        if (c->m_ucStop || !e)
            return pNode;
        if (e->m_uwCondition != AI_C_uwNoCondition) {
            const u16 id = e->m_uwCondition;
            const AI_tdpfnCondition pfn = id < AI_C_ulConditionSlots ? c->m_apfnConditions[id] : nullptr;
            const u8 ucSlot = e->m_ucFlags & AI_C_ucTrackConditionMask;
            u32* pulSlot = ucSlot < AI_C_ulConditionSlotCount ? c->m_pstCurrentBlock->m_aaulConditions[ucSlot] : nullptr;
            if (!pfn || !pulSlot || !pfn(0, pulSlot)) {
                DropLocals(c);
                return pNode;
            }
            e->m_uwCondition = AI_C_uwNoCondition;
            e->m_ucFlags |= AI_C_ucTrackConditionMask;
            if (!AI_g_ucCompiledMode && c->m_pStateRecord) {
                const AI_st_CodeRecord* r = AI_fn_pstGetStateRecord(c->m_pstCurrentModel, c->m_ucStateIndex);
                // The resume word is the block's (saves and scripts write
                // it): only a statement of the record is resumed.
                const u32 ulAt = u32(e->m_uwResume) * 4u;
                if (r && AI_fn_bStatementAt(r, ulAt))
                    pNode = c->m_pStateRecord + ulAt;
            }
        }
    }
    c->m_ucStop = 0;
    if (AI_g_ucCompiledMode) {
        RunBehaviour(c, ucExitCode, ucFresh);
        if (c->m_ucInterrupted)
            DropLocals(c);
    } else if (pNode) {
        if (ucFresh) {
            while (!c->m_ucStop && !c->m_ucInterrupted)
                pNode = AI_fn_pucRunNode(c, pNode);
            if (c->m_ucInterrupted)
                DropLocals(c);
        } else {
            pNode = AI_fn_pucRunNodes(c, pNode);
        }
    }
    AI_fn_vClearStagedArguments();
    return pNode;
}

// Runs under way on this thread. The outermost one takes the budget and the
// stack floor, whatever called it (a pass's track, a parent's init entry, an
// exit entry at a world's free); the runs nested in it share them. The save
// depth cannot tell: a nested run may start from outside any run, and the
// frame may run on another thread than the last one did.
thread_local u32 t_ulRunsUnderWay = 0;

// The budget a run takes when it is the outermost one. A track started
// outside any run (an exit entry at a world's free, a track run on request)
// clears its locals before its run begins: it pays from the budget that run
// will have, not from what an earlier run left.
void TakeRunBudget(AI_st_Context* c)
{
    c->m_ulNodesLeft = AI_C_ulNodeBudget;
    c->m_ulChangesLeft = AI_C_ulStateChanges;
    c->m_ulTargetGranted = 0;
    AI_fn_vBoundUnlistedLines(true);
}

u8* StartNestedTrack(AI_st_Context* c)
{
    if (t_ulRunsUnderWay == 0)
        TakeRunBudget(c);
    return StartRun(c);
}

}  // namespace

u8* AI_fn_pucExecute(AI_st_Context* c, u8* pNode, u8 ucFresh, u8 ucExitCode)
{
    // A nested run fails on its own; the run around it goes on.
    const u8 ucOuterFailed = c->m_ucFailed;
    c->m_ucFailed = 0;
    const u8* const pOuterFloor = c->m_pStackFloor;
    const u8 ucOuterMode = AI_g_ucCompiledMode;
    const bool bOutermost = t_ulRunsUnderWay == 0;
    if (bOutermost) {
        TakeRunBudget(c);
        // The run's nesting may take the stack below here down to its bound.
        const auto ulHere = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        c->m_pStackFloor = reinterpret_cast<const u8*>(ulHere > AI_C_ulNestingStack ? ulHere - AI_C_ulNestingStack : 0);
    }
    ++t_ulRunsUnderWay;
    pNode = ExecuteRun(c, pNode, ucFresh, ucExitCode);
    --t_ulRunsUnderWay;
    AI_g_ucCompiledMode = ucOuterMode;
    if (bOutermost) {
        c->m_pStackFloor = pOuterFloor;
        AI_fn_vBoundUnlistedLines(false);
    }
    c->m_ucFailed = ucOuterFailed;
    return pNode;
}

void AI_fn_vRunTrack(AI_st_ObjectAI* pBlock, AI_st_Context* c, GAO_st_GameObject* pObject, u8 ucTrack, u8 ucState)
{
    Nested(pBlock, c, pObject, ucTrack, [&](AI_st_Track* e) {
        e->m_ucFlags |= AI_C_ucTrackConditionMask;
        e->m_ucSlot |= 0xF0;
        e->m_ucState = ucState;
        e->m_uwCondition = AI_C_uwNoCondition;
        u8* pNode = StartNestedTrack(c);
        if (!c->m_ucStop)
            c->m_pNextNode = AI_fn_pucExecute(c, pNode, 0, 0);
    });
}

s32 AI_fn_lRunStateExit(GAO_st_GameObject* pObject, AI_st_Context* c, AI_st_ObjectAI* pBlock, u8 ucTrack,
                        AI_st_Leave* pLeave)
{
    // A leave of another track may be under way around this one (its exit
    // code changed this object's state through a call): it is put back after.
    GAO_st_GameObject* const pOuterObject = c->m_pstLeavingObject;
    const u8 ucOuterTrack = c->m_ucLeavingTrack;
    const s32 lOuterTarget = c->m_lLeaveTarget;
    c->m_pstLeavingObject = pObject;
    c->m_ucLeavingTrack = ucTrack;
    c->m_lLeaveTarget = -1;
    // The leave goes on whatever becomes of the exit code: its run failing,
    // even on the budget, is its own, as any nested run's is. A change
    // whose target is evaluated after the exit code pays it from the budget
    // as it stood before: a track whose exit code runs out thus still
    // leaves its state, in both modes, and never repeats a state that cannot
    // finish within one run.
    // Outside a run the exit code is a run of its own, on its own budget:
    // there is nothing to give back.
    const bool bInRun = t_ulRunsUnderWay != 0;
    const u32 ulBefore = c->m_ulNodesLeft;
    Nested(pBlock, c, pObject, ucTrack, [&](AI_st_Track* e) {
        e->m_ucFlags |= AI_C_ucTrackConditionMask;
        e->m_ucSlot |= 0xF0;
        e->m_uwCondition = AI_C_uwNoCondition;
        u8* pNode = StartNestedTrack(c);
        if (c->m_ucStop && !AI_g_ucCompiledMode)
            return;
        c->m_ucStop = 0;
        const u32 ulExit = AI_fn_ulStateExitWords(c->m_pStateRecord);
        if (!AI_g_ucCompiledMode) {
            if (!ulExit)
                return;
            pNode = c->m_pStateRecord + ulExit * 4u;
        }
        c->m_pNextNode = AI_fn_pucExecute(c, pNode, 0, 1);
    });
    if (pLeave) {
        // Decided once the exit code has ended: a leave nested in it that
        // took the run's one grant leaves this one to pay from what is left.
        pLeave->m_ulGranted = bInRun && !c->m_ulTargetGranted ? 1u : 0u;
        pLeave->m_ulBefore = pLeave->m_ulGranted ? ulBefore : c->m_ulNodesLeft;
        pLeave->m_ulRest = c->m_ulNodesLeft;
        c->m_ulNodesLeft = pLeave->m_ulBefore;
        c->m_ulTargetGranted |= pLeave->m_ulGranted;
    }
    const s32 lTarget = c->m_lLeaveTarget;
    c->m_pstLeavingObject = pOuterObject;
    c->m_ucLeavingTrack = ucOuterTrack;
    c->m_lLeaveTarget = lOuterTarget;
    return lTarget;
}

bool AI_fn_bSettleLeave(AI_st_Context* c, const AI_st_Leave& stLeave)
{
    const u32 ulTarget = stLeave.m_ulBefore > c->m_ulNodesLeft ? stLeave.m_ulBefore - c->m_ulNodesLeft : 0u;
    c->m_ulNodesLeft = stLeave.m_ulRest > ulTarget ? stLeave.m_ulRest - ulTarget : 0u;
    return c->m_ulNodesLeft != 0;
}

void AI_fn_vNoteStateLeft(AI_st_Context* c)
{
    for (AI_st_KeptCall* k = c->m_pstKeptCalls; k; k = k->m_pstOuter)
        if (k->m_pstObject == c->m_pstRunningObject && k->m_ucTrack == c->m_ucTrackIndex)
            k->m_ucLeft = 1;
}

bool AI_fn_bRedirectLeave(AI_st_Context* c, u8 ucState)
{
    if (!c || !c->m_pstLeavingObject || c->m_pstLeavingObject != c->m_pstRunningObject ||
        c->m_ucLeavingTrack != c->m_ucTrackIndex)
        return false;
    c->m_lLeaveTarget = ucState;
    AI_fn_vNoteStateLeft(c);
    return true;
}

namespace {

bool ChargeWork(u64 ullNodes)
{
    AI_st_Context* c = AI_g_pstContext;
    if (!c || t_ulRunsUnderWay == 0)
        return true;
    // A run that has failed pays nothing more, not even work too short to
    // cost a node: what it asks for after its failure is not done.
    if (c->m_ucFailed)
        return false;
    if (ullNodes == 0)
        return true;
    // The node of an interpreted run is not known here: the line names the
    // node the run last stood at.
    return AI_fn_bChargeNodes(c, ullNodes < AI_C_ulNodeBudget ? u32(ullNodes) : AI_C_ulNodeBudget + 1u,
                              c->m_pNextNode);
}

}  // namespace

bool AI_fn_bChargeText(u64 ullCharacters)
{
    return ChargeWork(ullCharacters / AI_C_ulTextNodeCharacters);
}

bool AI_fn_bRunCanPay()
{
    return ChargeWork(0);
}

bool AI_fn_bChargeItems(u64 ullItems)
{
    return ChargeWork(ullItems / AI_C_ulWorkNodeItems);
}

u64 AI_fn_ullItemsLeft()
{
    const AI_st_Context* c = AI_g_pstContext;
    if (!c || t_ulRunsUnderWay == 0)
        return ~u64(0);
    return (u64(c->m_ulNodesLeft) + 1) * AI_C_ulWorkNodeItems - 1;
}

void AI_fn_vRunStateNow(u8 ucTrack, AI_st_Context* c, u8 ucState)
{
    AI_st_ObjectAI* b = c->m_pstCurrentBlock;
    if (!b || ucTrack >= b->m_ucTrackCount)
        return;
    b->m_astTracks[ucTrack].m_ucState = ucState;
    c->m_ucTrackIndex = ucTrack;
    AI_g_ulSaveDepth = 0;
    c->m_pNextNode = AI_fn_pucExecute(c, nullptr, 1, 0);
    AI_fn_lApplyStateChanges(c);
}

void AI_fn_vRunInitEntries(GAO_st_GameObject* pObject, u8 ucMode)
{
    AI_st_Context* c = AI_g_pstContext;
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(pObject);
    if (!c || !b)
        return;
    for (u8 t = 0; t < b->m_ucTrackCount; ++t) {
        if (!TrackDefined(b, t))
            continue;
        AI_st_Track* e = &b->m_astTracks[t];
        const u8 ucKept = e->m_ucState;
        AI_st_Model* apChain[AI_C_ulParentLine + 1];
        const u32 n = ModelChain(b, t, apChain, AI_C_ulParentLine + 1);
        for (u32 i = n; i-- > 0;) {
            AI_st_Model* m = apChain[i];
            if (m->m_ucInitEntry == AI_C_ucNoEntry || m->m_ucInitEntry >= m->m_ucStateCount)
                continue;
            SetObject(c, pObject, b);
            if (i == 0 && ucMode == 1)
                AI_fn_vRunStateNow(t, c, m->m_ucInitEntry);
            else
                AI_fn_vRunTrack(b, c, pObject, t, m->m_ucInitEntry);
        }
        e->m_ucDone |= 1;
        e->m_ucState = ucKept;
    }
    GAO_fn_vChangeStateBits(GAO_C_uwStateAI, pObject, 0);
}

void AI_fn_vRunSecondEntries(AI_st_Context* c, GAO_st_GameObject* pObject)
{
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(pObject);
    if (!c || !b || (b->m_ucDoneFlags & AI_C_ucDoneExitEntries))
        return;
    for (u8 t = 0; t < b->m_ucTrackCount; ++t) {
        if (!TrackDefined(b, t))
            continue;
        const u8 ucKept = b->m_astTracks[t].m_ucState;
        AI_st_Model* apChain[AI_C_ulParentLine + 1];
        const u32 n = ModelChain(b, t, apChain, AI_C_ulParentLine + 1);
        for (u32 i = 0; i < n; ++i) {
            AI_st_Model* m = apChain[i];
            if (m->m_ucExitEntry != AI_C_ucNoEntry && m->m_ucExitEntry < m->m_ucStateCount)
                AI_fn_vRunTrack(b, c, pObject, t, m->m_ucExitEntry);
        }
        b->m_astTracks[t].m_ucState = ucKept;
    }
    b->m_ucDoneFlags |= AI_C_ucDoneExitEntries;
}

void AI_fn_vRequestStateChange(GAO_st_GameObject* pObject, u8 ucTrack, u8 ucState)
{
    AI_st_Context* c = AI_g_pstContext;
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(pObject);
    if (!c || !b || !TrackDefined(b, ucTrack))
        return;
    AI_st_Model* m = TrackModel(b, ucTrack);
    if (!m || ucState >= m->m_ucStateCount)
        return;
    for (u32 i = 0; i < c->m_ulPendingCount; ++i) {
        AI_st_PendingChange& ch = c->m_astPending[i];
        if (ch.m_pstObject != pObject || ch.m_ucTrack != ucTrack)
            continue;
        if (ch.m_ucState == ucState)
            return;
        if (!c->m_ucApplying) {
            ch.m_ucState = ucState;
            return;
        }
        break;
    }
    if (c->m_ulPendingCount >= AI_C_ulPendingChanges)
        return;
    AI_st_PendingChange& ch = c->m_astPending[c->m_ulPendingCount++];
    ch.m_pstObject = pObject;
    ch.m_ucTrack = ucTrack;
    ch.m_ucState = ucState;
    ch.m_uwReissued = c->m_ucApplying ? 1 : 0;
}

void AI_fn_vSupersedeStateChange(AI_st_Context* c)
{
    for (u32 i = 0; i < c->m_ulPendingCount; ++i) {
        AI_st_PendingChange& ch = c->m_astPending[i];
        if (ch.m_pstObject == c->m_pstRunningObject && ch.m_ucTrack == c->m_ucTrackIndex)
            ch.m_pstObject = nullptr;
    }
}

s32 AI_fn_lApplyStateChanges(AI_st_Context* c)
{
    c->m_ucApplying = 1;
    for (u32 i = 0; i < c->m_ulPendingCount; ++i) {
        const AI_st_PendingChange ch = c->m_astPending[i];
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(ch.m_pstObject);
        if (!b || ch.m_ucTrack >= b->m_ucTrackCount)
            continue;
        const AI_st_Model* m = TrackModel(b, ch.m_ucTrack);
        s32 lTarget = -1;
        if (!ch.m_uwReissued &&
            ((m && m->m_pBehaviour) || AI_fn_ulStateExitWords(AI_fn_pTrackStateRecord(b, ch.m_ucTrack))))
            lTarget = AI_fn_lRunStateExit(ch.m_pstObject, c, b, ch.m_ucTrack);
        AI_st_Track* e = &b->m_astTracks[ch.m_ucTrack];
        e->m_uwCondition = AI_C_uwNoCondition;
        e->m_ucFlags |= AI_C_ucTrackConditionMask | AI_C_ucTrackEntered;
        e->m_ucState = lTarget >= 0 ? u8(lTarget) : ch.m_ucState;
    }
    c->m_ucApplying = 0;
    c->m_ulPendingCount = 0;
    return 1;
}

void AI_fn_vRunObjectTracks(AI_st_Context* c)
{
    AI_st_ObjectAI* b = c->m_pstCurrentBlock;
    AI_g_ulSaveDepth = 0;
    if (b) {
        GAO_st_GameObject* o = c->m_pstRunningObject;
        for (u8 t = 0; t < b->m_ucTrackCount; ++t) {
            if (!((b->m_uwRunningMask >> t) & 1u))
                continue;
            if (!AI_fn_bPeriodSelects(b->m_astTracks[t].m_ucFlags, b->m_ucPhase, AI_g_ulFrameCounter))
                continue;
            SetObject(c, o, b);
            c->m_ucTrackIndex = t;
            c->m_pNextNode = AI_fn_pucExecute(c, nullptr, 1, 0);
            AI_fn_lApplyStateChanges(c);
        }
    }
    AI_fn_vSweepStrings();
}

void AI_fn_vDrainEntryQueue()
{
    AI_st_Context* c = AI_g_pstContext;
    if (!c)
        return;
    ENG_st_Array& a = c->m_stLeavingObjects;
    // An exit entry may add leavers; they run too, latest first.
    while (a.m_ulCount) {
        auto* o = static_cast<GAO_st_GameObject**>(a.m_pData)[--a.m_ulCount];
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
        if (!b)
            continue;
        SetObject(c, o, b);
        AI_fn_vRunSecondEntries(c, o);
    }
    ENG_fn_vArrayFree(&a);
}

// ---------------------------------------------------------------- the pass

WOR_st_World* AI_fn_pstRunWorldAI(WOR_st_World* w)
{
    AI_st_Context* c = AI_g_pstContext;
    if (!c || !w)
        return w;
    c->m_ucPassRunning = 1;
    ForEachInSlice(w, GAO_C_eCategoryAI2, [&](GAO_st_GameObject* o) {
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
        if (!b)
            return;
        SetObject(c, o, b);
        AI_fn_vRunInitEntries(o, 1);
    });
    const bool bExclusive = w->m_ucExclusiveAIMode != 0 || w->m_ulModeWord == 1;
    ForEachInSlice(w, GAO_C_eCategoryAI, [&](GAO_st_GameObject* o) {
        if (!(o->m_ulAIMask & w->m_ulAIMask))
            return;
        if (bExclusive && !(o->m_ucModeFlags & GAO_C_ucModeExclusiveAI))
            return;
        if (o->m_uwStateFlags & GAO_C_uwStateNeverActive)
            return;
        if (!(o->m_uwStateFlags & GAO_C_uwState0001) &&
            (((o->m_ucModeFlags & 0x80) && !(o->m_ucActivityFlags & 0x02)) || (o->m_uwStateFlags & GAO_C_uwState2000)))
            return;
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
        if (!b)
            return;
        SetObject(c, o, b);
        AI_fn_vRunObjectTracks(c);
        AI_fn_vEmptyStack(c);
        AI_g_ulSaveDepth = 0;
    });
    AI_fn_vDrainEntryQueue();
    c->m_ucPassRunning = 0;
    return w;
}

void AI_fn_vRunCategoryExitEntries(WOR_st_World* w)
{
    AI_st_Context* c = AI_g_pstContext;
    if (!c || !w)
        return;
    c->m_ucPassRunning = 1;
    ForEachInSlice(w, GAO_C_eCategoryAI, [&](GAO_st_GameObject* o) {
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
        if (!b)
            return;
        AI_fn_vEmptyStack(c);
        AI_g_ulSaveDepth = 0;
        SetObject(c, o, b);
        AI_fn_vRunSecondEntries(c, o);
    });
    c->m_ucPassRunning = 0;
}
