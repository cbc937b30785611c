/*
 * Gives compiled AI code one static object through which it reaches the running context, the state
 * of the current track and the string pool. The context calls share AI_g_pstContext and answer
 * null, zero, -1 or false, or do nothing, when there is none. Enter and SaveAndSetModel fill a
 * record owned by the caller, and Restore plays it back, so nested runs must unwind in the reverse
 * order. A state change is first charged by TakeStateChange and then written by EnterState;
 * GoToState joins the two. Text calls go on to the pool, told whether the slot is a stack cell.
 */
#include "engine/ai/ai_services.h"

#include <cmath>

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_interpreter.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_text_read.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "trov/core/trov_cell.h"

namespace {

// The first defined track whose model slot is the given one; 255 none.
u8 FirstTrackOfSlot(const AI_st_ObjectAI* b, u8 ucSlot)
{
    // The model slot is held in the low four bits of m_ucSlot, because EnterState fills the high
    // four. A slot byte 0x02 that became 0xF2 still matches slot 2 through the mask.
    if (!b || ucSlot == AI_C_ucNoSlot)
        return AI_C_ucNoSlot;
    for (u8 t = 0; t < b->m_ucTrackCount; ++t)
        if (((b->m_uwDefinedMask >> t) & 1u) && (b->m_astTracks[t].m_ucSlot & 0x0F) == ucSlot)
            return t;
    return AI_C_ucNoSlot;
}

// The record of a track of the block; null for none.
AI_st_Track* TrackEntry(AI_st_ObjectAI* b, u8 ucTrack)
{
    // The "none" answer of FirstTrackOfSlot needs no test of its own: 255 is never below a count
    // held in a byte, so it gives null here.
    return b && ucTrack < b->m_ucTrackCount ? &b->m_astTracks[ucTrack] : nullptr;
}

// The stack range is half open, m_pulStackEnd itself being outside. The answer serves as the sweep
// flag of the text calls: a run made for a stack cell is marked, one made for any other slot is
// not.
bool InStack(const AI_st_Context* c, const void* p)
{
    const auto* q = static_cast<const u32*>(p);
    return c && q >= c->m_pulStackBase && q < c->m_pulStackEnd;
}

u8 TargetPhase(const AI_st_Context* c)
{
    // The phase is the target object's, not the running object's, and 0 when there is no target
    // with an AI block, so the timed gates still work then.
    const AI_st_ObjectAI* b = c ? AI_fn_pstObjectAI(c->m_pstTargetObject) : nullptr;
    return b ? b->m_ucPhase : 0;
}

class EngineServices final : public AI_cl_EngineServices {
public:
    GAO_st_GameObject* SelectTarget(GAO_st_GameObject* pObject) override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (!c)
            return nullptr;
        // Only the target and its variable block move; the running object, the models and the
        // track stay. The previous target is returned so that the caller can put it back with
        // SetTarget.
        GAO_st_GameObject* pPrevious = c->m_pstTargetObject;
        c->m_pstTargetObject = pObject;
        c->m_pstVariableBlock = AI_fn_pstObjectAI(pObject);
        return pPrevious;
    }
    void SetTarget(GAO_st_GameObject* pObject) override { SelectTarget(pObject); }

    void Enter(AI_st_ServiceRecord* pRecord, GAO_st_GameObject* pObject, AI_st_Model* pModel) override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (!c || !pRecord)
            return;
        // Saved before the early return below, so that Restore can be called with the record
        // whether or not anything was switched.
        Save(c, pRecord);
        // A run on the same object and model keeps the whole context, track included, so a state
        // change it makes lands on the caller's track.
        if (pObject == c->m_pstRunningObject && pModel == c->m_pstCurrentModel)
            return;
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(pObject);
        c->m_pstRunningObject = c->m_pstTargetObject = pObject;
        c->m_pstCurrentBlock = c->m_pstVariableBlock = b;
        // An object without an AI block, or a model it does not have, ends with no track: the
        // context's track entry becomes null and TakeStateChange refuses.
        c->m_ucModelIndex = b ? AI_fn_ucFindModel(b, pModel) : AI_C_ucNoSlot;
        c->m_pstCurrentModel = c->m_pstVariableModel = pModel;
        c->m_ucTrackIndex = FirstTrackOfSlot(b, c->m_ucModelIndex);
        // The code runs on the object's track of that model, or on none: a
        // state change it makes must not take the caller's track, nor the
        // track of another of the object's models.
        c->m_pstTrackEntry = TrackEntry(b, c->m_ucTrackIndex);
    }
    void SaveAndSetModel(AI_st_ServiceRecord* pRecord, AI_st_Model* pModel) override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (!c || !pRecord)
            return;
        Save(c, pRecord);
        // Object, blocks and track are left alone, so Restore sees no switch and keeps the track
        // entry as it stands.
        c->m_pstCurrentModel = c->m_pstVariableModel = pModel;
        c->m_ucModelIndex = 0;
    }
    void Restore(const AI_st_ServiceRecord* pRecord) override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (!c || !pRecord)
            return;
        // What Enter switched to goes back to the caller's track.
        const bool bSwitched = c->m_pstRunningObject != pRecord->m_pstObject || c->m_ucTrackIndex != pRecord->m_ucTrack;
        // The record holds an index, not a pointer, so the entry is looked up again from the
        // recorded object. The comparison has to come before the assignments below, which wipe out
        // the difference it looks for.
        if (bSwitched)
            c->m_pstTrackEntry = TrackEntry(AI_fn_pstObjectAI(pRecord->m_pstObject), pRecord->m_ucTrack);
        // The record has no target of its own: the target comes back as the recorded running
        // object, and both blocks are rebuilt from it.
        c->m_pstRunningObject = c->m_pstTargetObject = pRecord->m_pstObject;
        c->m_pstCurrentBlock = c->m_pstVariableBlock = AI_fn_pstObjectAI(pRecord->m_pstObject);
        c->m_pstCurrentModel = c->m_pstVariableModel = pRecord->m_pstModel;
        c->m_ucModelIndex = pRecord->m_ucModelIndex;
        c->m_ucTrackIndex = pRecord->m_ucTrack;
    }
    void Nothing() override {}
    s32 Zero() override { return 0; }

    u8* FindModel(GAO_st_GameObject* pObject, AI_st_Model* pModel, AI_cl_Behaviour** ppBehaviour,
                  u8** ppMemory) override
    {
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(pObject);
        const u8 s = b ? AI_fn_ucFindTrackOfModel(b, pModel) : AI_C_ucNoSlot;
        // Behaviour and memory share one index. When the model is not found the two outputs are
        // left as they were, so the caller must test the answer before using them.
        if (s >= AI_C_ulModelSlots || !b->m_apstModels[s])
            return nullptr;
        if (ppBehaviour)
            *ppBehaviour = static_cast<AI_cl_Behaviour*>(b->m_apstModels[s]->m_pBehaviour);
        if (ppMemory)
            *ppMemory = b->m_apMemory[s];
        return b->m_apMemory[s];
    }

    u32* SetPendingCondition(GAO_st_GameObject* pObject, AI_st_Model* pModel, u16 uwCondition, u32** ppSlot) override
    {
        AI_st_ObjectAI* b = AI_fn_pstObjectAI(pObject);
        const u8 t = b ? FirstTrackOfSlot(b, AI_fn_ucFindModel(b, pModel)) : AI_C_ucNoSlot;
        if (t == AI_C_ucNoSlot)
            return nullptr;
        u32* pulSlot = AI_fn_plConditionSlot(b, t);
        // The slot is looked up before the condition is written, so a failure leaves the track
        // with the condition it had.
        if (!pulSlot)
            return nullptr;
        b->m_astTracks[t].m_uwCondition = uwCondition;
        if (ppSlot)
            *ppSlot = pulSlot;
        return pulSlot;
    }

    void* LoadedObject(u32 ulKey) override
    {
        const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
        if (ulKey == 0xFFFFFFFFu || !poKeys)
            return nullptr;
        // Translated code reaches what a key names through here, as the
        // interpreted code's references are written in: the script is given it.
        // Looked up in one step: a pack linked in between moves entries.
        LOA_TypeId uwType = 0;
        void* pObject = poKeys->pGetObjectAndTypeOfKey(ulKey, &uwType);
        AI_fn_vGivenToScripts(pObject);
        return pObject;
    }

    u32* PopBytes(u32 ulBytes) override
    {
        // Bytes are rounded up to whole cells: 8 bytes need 2 cells, 10 bytes need 10 / 4 = 2 plus
        // 1 for the rest, so 3.
        AI_st_Context* c = AI_g_pstContext;
        if (!c)
            return nullptr;
        // A block past the running frame's top fails the run: translated
        // code answers its failure as the interpreter stops there.
        const bool bHeld = AI_fn_ulPoppableCells(c) >= ulBytes / 4 + (ulBytes % 4 ? 1 : 0);
        // The poppable count is read before this pop, so it describes the stack the caller had.
        // The pop runs even when the block is too large; only the answer is withheld.
        u32* pulBlock = AI_fn_pPopBlock(c, ulBytes);
        return bHeld ? pulBlock : nullptr;
    }
    u32 PopCell() override
    {
        AI_st_Context* c = AI_g_pstContext;
        return c ? AI_fn_ulPopCell(c) : 0;
    }

    bool EveryFrames(u32 ulFrames) override
    {
        // The phase spreads objects over different frames. Periods are taken modulo 64, with 0
        // standing for 64: phase 5 and a period of 10 give true at frames 5, 15 and 25, while a
        // period of 64 gives n = 0 and uses the mask.
        const u32 ulSum = u32(TargetPhase(AI_g_pstContext)) + AI_g_ulFrameCounter;
        const u32 n = ulFrames & 0x3Fu;
        return n ? ulSum % n == 0 : (ulSum & 0x3Fu) == 0;
    }
    bool EverySeconds(f32 fFrequency) override
    {
        const ENG_st_Clock* k = ENG_fn_pdGetClock();
        // x counts periods, fFrequency of them per unit of game time, shifted by up to one period
        // by the phase. The answer is true when a whole number was passed within the last frame:
        // with frequency 2, frame time 0.02 and phase 0, time 1.01 gives x = 2.02 and 0.02 <=
        // 0.04, but time 1.03 gives 0.06 and false.
        const f64 x = k->m_dTotalGameTime * fFrequency + f64(TargetPhase(AI_g_pstContext)) / 256.0;
        return x - std::floor(x) <= f64(k->m_fGameFrameTime) * fFrequency;
    }
    bool FirstTimeInState() override
    {
        AI_st_Track* e = AI_g_pstContext ? AI_g_pstContext->m_pstTrackEntry : nullptr;
        if (!e || !(e->m_ucFlags & AI_C_ucTrackEntered))
            return false;
        // Asking uses the flag up: a second call gets false until the flag is set again, as
        // EnterState does.
        e->m_ucFlags &= u8(~AI_C_ucTrackEntered);
        return true;
    }
    void GoToState(u8 ucState) override
    {
        // A refused change never reaches EnterState, so the track keeps its state and its pending
        // condition.
        if (TakeStateChange())
            EnterState(ucState);
    }
    bool TakeStateChange() override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (c && !c->m_pstTrackEntry)
            AI_fn_vLogError(c, "a state change refused: the code runs on no track of its object");
        // The track is tested before the charge, so a change that cannot happen costs nothing.
        return c && c->m_pstTrackEntry && AI_fn_bChargeStateChange(c, nullptr);
    }
    void EnterState(u8 ucState) override
    {
        AI_st_Track* e = AI_g_pstContext ? AI_g_pstContext->m_pstTrackEntry : nullptr;
        // When AI_fn_bRedirectLeave answers true, the track is not written here at all.
        if (!e || AI_fn_bRedirectLeave(AI_g_pstContext, ucState))
            return;
        // A condition still pending from the old state is dropped with it. Only the high four bits
        // of the slot byte are set, so 0x03 becomes 0xF3 and FirstTrackOfSlot still finds the
        // track.
        if (e->m_uwCondition != AI_C_uwNoCondition) {
            e->m_uwCondition = AI_C_uwNoCondition;
            e->m_ucFlags |= AI_C_ucTrackConditionMask;
            e->m_ucSlot |= 0xF0;
        }
        // Called while m_ucState still holds the old state; AI_fn_vNoteStateLeft runs once the new
        // one is in place. Keep that order.
        AI_fn_vSupersedeStateChange(AI_g_pstContext);
        e->m_ucFlags |= AI_C_ucTrackEntered;
        e->m_ucState = ucState;
        AI_fn_vNoteStateLeft(AI_g_pstContext);
    }

    // Hands out the address of the live counter, so what compiled code writes there is the
    // context's own budget. The pointer is good only as long as that context.
    u32* NodesLeft() override { return AI_g_pstContext ? &AI_g_pstContext->m_ulNodesLeft : nullptr; }
    s32 LeaveState() override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (!c || !c->m_pstTrackEntry)
            return -1;
        return AI_fn_lRunStateExit(c->m_pstRunningObject, c, c->m_pstCurrentBlock, c->m_ucTrackIndex);
    }
    s32 LeaveStateKeeping(AI_st_Leave* pLeave) override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (!pLeave)
            return LeaveState();
        // With no track there is no leave: the budget stands, nothing spent.
        *pLeave = {c ? c->m_ulNodesLeft : 0u, c ? c->m_ulNodesLeft : 0u, 0u};
        // The record is already filled when -1 is answered, so a later SettleLeave reads defined
        // values from it.
        if (!c || !c->m_pstTrackEntry)
            return -1;
        return AI_fn_lRunStateExit(c->m_pstRunningObject, c, c->m_pstCurrentBlock, c->m_ucTrackIndex, pLeave);
    }
    bool SettleLeave(const AI_st_Leave* pLeave) override
    {
        AI_st_Context* c = AI_g_pstContext;
        if (!c)
            return false;
        // Without a record there is nothing to settle, and the answer is only whether any nodes
        // are left.
        return pLeave ? AI_fn_bSettleLeave(c, *pLeave) : c->m_ulNodesLeft != 0;
    }

    void AssignText(u32* pulSlot, const char* szText) override
    {
        AI_fn_lAssignString(pulSlot, szText, InStack(AI_g_pstContext, pulSlot));
    }
    void AssignWideText(u32* pulSlot, const u16* wszText) override
    {
        // The cast is harmless because an assignment never looks at characters: it stores the
        // pointer, adopts the run or copies whole units.
        AI_fn_lAssignString(pulSlot, reinterpret_cast<const char*>(wszText), InStack(AI_g_pstContext, pulSlot));
    }
    void AppendWideText(u32* pulSlot, const u16* wszText) override
    {
        // Unlike the assignment, the append depends on the character width, for the lengths and
        // for the terminator.
        AI_fn_lAppendWideString(pulSlot, wszText, InStack(AI_g_pstContext, pulSlot));
    }
    void AppendText(u32* pulSlot, const char* szText) override
    {
        AI_fn_lAppendString(pulSlot, szText, InStack(AI_g_pstContext, pulSlot));
    }
    // The slot that held the text is not rewritten; its cell must be assigned again before it is
    // read.
    void FreeString(const char* szText) override { AI_fn_vFreePoolString(szText); }
    void FreeWideString(const u16* wszText) override { AI_fn_vFreePoolString(wszText); }
    void MarkForSweep(const void* pText) override { AI_fn_lMarkStringForSweep(pText, 1); }
    void UnmarkForSweep(const void* pText) override { AI_fn_lMarkStringForSweep(pText, 0); }
    bool Unused(u32, u32, u32) override { return false; }
    u8* ComputedTarget(u32 ulCell, u32 ulBytes, u8 ucUse) override
    {
        // No node of a compiled run is the engine's to name.
        return AI_fn_pucComputedTarget(AI_g_pstContext, nullptr, ulCell, ulBytes, ucUse);
    }
    u32 CompareTexts(u8 ucOperator, u8 ucKind, u32 ulA, u32 ulB) override
    {
        return AI_fn_ulCompareTexts(ucOperator, ucKind, Trov::CellToPointer(ulA), Trov::CellToPointer(ulB));
    }

private:
    // Four fields are enough because Restore derives the blocks and the track entry from them.
    static void Save(const AI_st_Context* c, AI_st_ServiceRecord* pRecord)
    {
        pRecord->m_pstObject = c->m_pstRunningObject;
        pRecord->m_pstModel = c->m_pstCurrentModel;
        pRecord->m_ucTrack = c->m_ucTrackIndex;
        pRecord->m_ucModelIndex = c->m_ucModelIndex;
    }
};

// Static data of the (non-PIE) executable: its address is a cell.
EngineServices s_oServices;

}  // namespace

AI_cl_EngineServices* AI_fn_poGetEngineServices()
{
    return &s_oServices;
}
