/*
 * Puts typed, script-callable functions in front of the event store. They turn script arguments
 * into the objects, models and slots the store expects, and refuse bad input before it is cast or
 * dereferenced. Registrations and aliases belong to the calling object, while raises name the
 * running object as sender. A definition is a sequence: begin sets the file's one current event,
 * the add calls push a code each, and end closes it. Parameter values then go through the event's
 * slots, and buffer values through the store's record cursors.
 */
#include "engine/ai/functions/ai_event_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "trov/core/trov_cell.h"

namespace {

// Compared after the track argument is cut to a byte, so 255 and 511 both select the running
// track, while 256 means track 0.
constexpr u8 kRunningModel = 255;

// The event the definition calls of 2006 to 2033 act on.
s32 g_lDefinitionEvent = -1;

// The running object is the sender passed with each raise. It is read separately from the calling
// object, which registrations and aliases use.
GAO_st_GameObject* RunningObject()
{
    return AI_g_pstContext ? AI_g_pstContext->m_pstRunningObject : nullptr;
}

// The model a registration names: the running track's (255) or that of
// the current object's track.
const AI_st_Model* RegistrationModel(u32 ulTrack)
{
    const u8 t = u8(ulTrack);
    if (t == kRunningModel)
        return AI_g_pstContext ? AI_g_pstContext->m_pstCurrentModel : nullptr;
    const AI_st_ObjectAI* b = AI_fn_pstObjectAI(AI_fn_pstCallingObject());
    if (!b || t >= b->m_ucTrackCount)
        return nullptr;
    // Only the low four bits index the model: a slot byte of 0x23 gives model 3. The count check
    // then keeps a stale slot from reading past the models in use.
    const u8 ucSlot = b->m_astTracks[t].m_ucSlot & 0x0F;
    return ucSlot < b->m_ucModelCount ? b->m_apstModels[ucSlot] : nullptr;
}

// The parameter slot k of a defined event, as the store lays it out.
AI_st_EventParameter* Slot(s32 lEvent, u32 ulIndex)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    if (!s || lEvent < 0 || u32(lEvent) >= AI_C_ulEvents)
        return nullptr;
    const AI_st_EventEntry& e = s->m_astEvents[lEvent];
    // Indices count from 1. Index 0 must be refused here, because the subtraction below would land
    // on the slot before this event's first one.
    if (!(e.m_ucFlags & AI_C_ucEventDefined) || ulIndex < 1 || ulIndex > e.m_ucParameterCount)
        return nullptr;
    // With the event's parameters starting at 10, index 3 gives slot 12. The result is still
    // checked against the whole pool.
    const u32 k = u32(e.m_uwParameters) + ulIndex - 1;
    return k < AI_C_ulParameterSlots ? &s->m_astParameters[k] : nullptr;
}

// A text the slot holds goes with the value it is about to lose.
void ReleaseHeldText(s32 lEvent, u32 ulIndex)
{
    AI_st_EventParameter* p = Slot(lEvent, ulIndex);
    if (!p)
        return;
    // The held text is found through the slot's own cell, so this has to run before a setter
    // overwrites it. A negative unit means there is no text to free.
    const s32 lUnit = AI_fn_lHeldUnit(&p->m_ulA);
    if (lUnit >= 0) {
        AI_fn_lFreeRun(lUnit);
        // Cleared so the slot does not go on naming the run just freed.
        p->m_ulA = 0;
    }
}

bool DefinitionOpen()
{
    // Nothing resets the current event when a definition ends. Its becoming defined is what closes
    // it, so add calls for an event already defined do nothing.
    return g_lDefinitionEvent >= 0 && !AI_fn_bIsEventDefined(u32(g_lDefinitionEvent));
}

void AddCode(u8 ucCode)
{
    if (DefinitionOpen())
        AI_fn_vPushEventCode(ucCode);
}

void Raise(u16 uwId, s32 lEvent, const u32* pulObjects, u32 ulCount, bool bActiveOnly)
{
    // Only a null list reaches every registration. A list that is present but counted 0 takes the
    // path below and does not widen into a raise for all.
    if (!pulObjects) {
        AI_fn_vRaiseEvent(RunningObject(), u32(lEvent), bActiveOnly);
        return;
    }
    GAO_st_GameObject* apObjects[AI_C_ulObjectListMax];
    const u32 n = AI_fn_ulObjectsOfCells(uwId, pulObjects, ulCount, apObjects);
    AI_fn_vRaiseEventForObjects(u32(lEvent), RunningObject(), apObjects, n, bActiveOnly);
}

}  // namespace

// ---------------------------------------------------------------- registration and raising

void AI_fn_vEventRegister(s32 lEvent, s32 lEntry, u32 ulTrack)
{
    // Without a model nothing is registered. The entry is cut to a byte, so 256 would register
    // entry 0.
    if (const AI_st_Model* m = RegistrationModel(ulTrack))
        AI_fn_lRegisterForEvent(AI_fn_pstCallingObject(), m, u32(lEvent), u8(lEntry));
}

void AI_fn_vEventUnregister(s32 lEvent, s32 lEntry, u32 ulTrack)
{
    // Built from the same event, object, model and entry as the registration, so a script must
    // repeat the arguments it registered with.
    if (const AI_st_Model* m = RegistrationModel(ulTrack))
        AI_fn_lUnregisterFromEvent(u32(lEvent), AI_fn_pstCallingObject(), m, u8(lEntry));
}

void AI_fn_vEventAddAlias(s32 lLowest, s32 lHighest, const u32* pulObjects, s32 lCount)
{
    // The count is tested while still signed: -1 cast to u32 would ask for 4294967295 cells. Equal
    // bounds pass and cover a single event.
    if (lHighest < lLowest || lCount <= 0)
        return;
    GAO_st_GameObject* apObjects[AI_C_ulObjectListMax];
    const u32 n = AI_fn_ulObjectsOfCells(2000, pulObjects, u32(lCount), apObjects);
    AI_fn_lSetProxy(u32(lLowest), u32(lHighest), AI_fn_pstCallingObject(), apObjects, n);
}

void AI_fn_vEventRemoveAlias(s32 lLowest, s32 lHighest, const u32* pulObjects, s32 lCount)
{
    if (lHighest < lLowest || lCount <= 0)
        return;
    GAO_st_GameObject* apObjects[AI_C_ulObjectListMax];
    const u32 n = AI_fn_ulObjectsOfCells(2001, pulObjects, u32(lCount), apObjects);
    AI_fn_vClearProxy(n, AI_fn_pstCallingObject(), apObjects, u32(lLowest), u32(lHighest));
}

void AI_fn_vEventRaise(s32 lEvent, const u32* pulObjects, s32 lCount, bool bActiveOnly)
{
    // A negative count becomes 0 before the cast. The id passed on is 2004 for conditional raises
    // too, since they come through here.
    Raise(2004, lEvent, pulObjects, lCount > 0 ? u32(lCount) : 0, bActiveOnly);
}

void AI_fn_vEventRaiseIf(s32 lEvent, bool bCondition, const u32* pulObjects, s32 lCount)
{
    if (bCondition)
        AI_fn_vEventRaise(lEvent, pulObjects, lCount, false);
}

void AI_fn_vEventRaiseForArray(s32 lEvent, AI_st_ArrayHandle hArray, bool bActiveOnly)
{
    const AI_st_Array* a = AI_fn_pGetArray(hArray);
    if (!a)
        return;
    GAO_st_GameObject* apObjects[AI_C_ulObjectListMax];
    const u32 n = AI_fn_ulObjectsOfArray(a, apObjects);
    AI_fn_vRaiseEventForObjects(u32(lEvent), RunningObject(), apObjects, n, bActiveOnly);
}

// ---------------------------------------------------------------- definitions

void AI_fn_vEventBeginDefinition(s32 lEvent)
{
    // An id out of range returns before the assignment, so the event set by an earlier begin stays
    // current.
    if (lEvent < 0 || u32(lEvent) >= AI_C_ulEvents)
        return;
    g_lDefinitionEvent = lEvent;
    AI_fn_vBeginDefinition(u32(lEvent));
}

void AI_fn_vEventAddParamKind1()
{
    AddCode(AI_C_ucParamInt);
}

void AI_fn_vEventAddParamKind2()
{
    AddCode(AI_C_ucParamFloat);
}

void AI_fn_vEventAddParamKind3()
{
    AddCode(AI_C_ucParamObject);
}

void AI_fn_vEventAddParamKind6()
{
    AddCode(AI_C_ucParamString);
}

void AI_fn_vEventAddParamVector()
{
    AddCode(AI_C_ucParamVector);
}

void AI_fn_vEventAddParamBlock()
{
    AddCode(AI_C_ucParamBlock);
}

void AI_fn_vEventAddParamBuffer()
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    if (!s || !DefinitionOpen())
        return;
    bool bFree = false;
    // Looks for a free record first, because the shared-buffer fallback is only for when none is
    // left.
    for (const AI_st_EventRecordSlot& r : s->m_astRecords)
        bFree = bFree || !r.m_ucInUse;
    // With no free record the code is appended to the store's list directly, and only while the
    // store is defining this same event and the list has room.
    if (bFree) {
        AI_fn_vPushEventCode(AI_C_ucParamRecord);
        return;
    }
    // Every buffer is taken: the parameter shares buffer 0.
    if (s->m_ucDefining && s->m_lDefining == g_lDefinitionEvent && s->m_ucCodeCount < AI_C_ulEventCodes)
        s->m_aucCodes[s->m_ucCodeCount++] = AI_C_ucParamRecord;
}

void AI_fn_vEventEndDefinition()
{
    if (DefinitionOpen())
        AI_fn_vEndEventDefinition();
}

bool AI_fn_bEventIsDefined(s32 lEvent)
{
    return lEvent >= 0 && AI_fn_bIsEventDefined(u32(lEvent));
}

// ---------------------------------------------------------------- values

f32 AI_fn_fEventGetFloat(s32 lEvent, u32 ulIndex)
{
    return AI_fn_fGetEventParam(u32(lEvent), ulIndex);
}

s32 AI_fn_lEventGetValue(s32 lEvent, u32 ulIndex)
{
    // The cast keeps all 32 bits: a stored 0xFFFFFFFF comes back as -1.
    return s32(AI_fn_ulGetEventParam(u32(lEvent), ulIndex));
}

void AI_fn_vEventGetVector(MTH_st_Vector3* pOut, s32 lEvent, u32 ulIndex)
{
    if (pOut)
        AI_fn_vGetEventParamVector(u32(lEvent), ulIndex, pOut);
}

// A block parameter holds only a cell and a count: what the cell named when
// it was set may have been freed since, so the block is measured again each
// time it is read.
// bWords: the block is read as whole words (pushed), its last one too.
static bool StoredBlockHolds(u16 uwId, s32 lEvent, u32 ulIndex, u32* pulSize, bool bWords)
{
    u32 ulData = 0;
    *pulSize = 0;
    if (!AI_fn_bGetEventParamPair(u32(lEvent), ulIndex, &ulData, pulSize) || !ulData)
        return false;
    // Rounds up to whole words: 10 bytes are measured as 12, and 12 stay 12. The sum is done in 64
    // bits because a size near the 32-bit limit would wrap to a tiny one and pass the check.
    const u64 ullRead = bWords ? (u64(*pulSize) + 3u) & ~u64(3) : u64(*pulSize);
    return AI_fn_bBlockHolds(uwId, Trov::CellToPointer(ulData), ullRead);
}

void* AI_fn_pEventCopyBlock(s32 lEvent, u32 ulIndex, void* pDestination)
{
    u32 ulSize = 0;
    // The order matters: measuring the stored block fills ulSize, which the destination check and
    // the copy then use. The destination is answered even when nothing was copied.
    if (pDestination && StoredBlockHolds(2026, lEvent, ulIndex, &ulSize, false) &&
        AI_fn_bBlockHolds(2026, pDestination, ulSize, true))
        AI_fn_ulCopyEventBlock(u32(lEvent), ulIndex, pDestination, ulSize);
    return pDestination;
}

s32 AI_fn_lEventPushBlock(s32 lEvent, u32 ulIndex)
{
    u32 ulSize = 0;
    // Measured as whole words since the push reads the last word entirely. The fit test comes
    // second because it needs the size found by the first.
    if (!StoredBlockHolds(2028, lEvent, ulIndex, &ulSize, true) || !AI_fn_bRecordFits(ulSize))
        return 0;
    return s32(AI_fn_ulPushEventBlock(u32(lEvent), ulIndex));
}

void AI_fn_vEventSetFloat(s32 lEvent, u32 ulIndex, f32 fValue)
{
    ReleaseHeldText(lEvent, ulIndex);
    AI_fn_vSetEventParamFloat(u32(lEvent), ulIndex, fValue);
}

void AI_fn_vEventSetValue(s32 lEvent, u32 ulIndex, s32 lValue)
{
    ReleaseHeldText(lEvent, ulIndex);
    AI_fn_vSetEventParam(u32(lEvent), ulIndex, u32(lValue));
}

void AI_fn_vEventSetVector(s32 lEvent, u32 ulIndex, const MTH_st_Vector3* pVector)
{
    if (pVector)
        AI_fn_vSetEventParamVector(u32(lEvent), ulIndex, pVector);
}

void AI_fn_vEventSetBlock(s32 lEvent, u32 ulIndex, const void* pData, s32 lSize)
{
    // A block that does not hold its count is refused here, the parameter
    // kept as it was, so a raise never hands listeners a forged one.
    if (!pData || lSize < 0 || !AI_fn_bBlockHolds(2027, pData, u64(u32(lSize))))
        return;
    // Done only after the new block is accepted, so a refused one leaves the old text in place.
    // The slot then keeps just the cell and count, not a copy of the bytes.
    ReleaseHeldText(lEvent, ulIndex);
    AI_fn_vSetEventParamPair(u32(lEvent), ulIndex, Trov::PointerToCell(pData), u32(lSize));
}

void AI_fn_vEventSetString(s32 lEvent, u32 ulIndex, const char* szText)
{
    AI_st_EventParameter* p = Slot(lEvent, ulIndex);
    // Vector, block and record slots, and codes above record, take no text. The caller's string is
    // used up even then, so a temporary is still released.
    if (!p || p->m_ucCode == AI_C_ucParamVector || p->m_ucCode == AI_C_ucParamBlock || p->m_ucCode >= AI_C_ucParamRecord) {
        AI_fn_vFreeTempString(szText);
        return;
    }
    // The slot adopts a temporary or takes a copy of any other pool text;
    // a text outside the pool (a literal) lives as long as its model.
    AI_fn_lAssignString(&p->m_ulA, szText, 0);
    // If the slot now names the very same address it has adopted the string, and freeing it would
    // leave the slot dangling. A different address means the caller's temporary is no longer
    // needed.
    if (Trov::CellToPointer<const char>(p->m_ulA) != szText)
        AI_fn_vFreeTempString(szText);
}

// ---------------------------------------------------------------- buffers

s32 AI_fn_lEventReadByte(s32 lEvent, u32 ulIndex)
{
    // Bytes come back signed: 200 written by AI_fn_vEventWriteByte reads as -56.
    return s8(AI_fn_ucReadRecordByte(u32(lEvent), ulIndex));
}

s32 AI_fn_lEventReadInt(s32 lEvent, u32 ulIndex)
{
    return s32(AI_fn_ulReadRecordWord(u32(lEvent), ulIndex));
}

f32 AI_fn_fEventReadFloat(s32 lEvent, u32 ulIndex)
{
    return AI_fn_fReadRecordFloat(u32(lEvent), ulIndex);
}

void AI_fn_vEventReadVector(MTH_st_Vector3* pOut, s32 lEvent, u32 ulIndex)
{
    // A null destination skips the store call altogether, so the read cursor stays where it was.
    if (pOut)
        AI_fn_vReadRecordVector(u32(lEvent), ulIndex, pOut);
}

void AI_fn_stEventReadMatrix(MTH_st_Matrix* pOut, s32 lEvent, u32 ulIndex)
{
    if (pOut)
        AI_fn_vReadRecordMatrix(pOut, u32(lEvent), ulIndex);
}

void AI_fn_vEventWriteByte(s32 lEvent, u32 ulIndex, s32 lValue)
{
    // Keeps the low eight bits, so 300 is stored as 44. The store's answer is dropped, and the
    // script is not told whether the write was made.
    AI_fn_bWriteRecordByte(u32(lEvent), ulIndex, u8(lValue));
}

void AI_fn_vEventWriteInt(s32 lEvent, u32 ulIndex, s32 lValue)
{
    AI_fn_bWriteRecordWord(u32(lEvent), ulIndex, u32(lValue));
}

void AI_fn_vEventWriteFloat(s32 lEvent, u32 ulIndex, f32 fValue)
{
    AI_fn_bWriteRecordFloat(u32(lEvent), ulIndex, fValue);
}

void AI_fn_vEventWriteVector(s32 lEvent, u32 ulIndex, const MTH_st_Vector3* pValue)
{
    // A null value writes nothing and leaves no gap: the next write goes where this one would
    // have.
    if (pValue)
        AI_fn_bWriteRecordVector(u32(lEvent), ulIndex, pValue);
}

void AI_fn_vEventWriteMatrix(s32 lEvent, u32 ulIndex, const MTH_st_Matrix* pValue)
{
    if (pValue)
        AI_fn_vWriteRecordMatrix(pValue, u32(lEvent), ulIndex);
}

void AI_fn_vEventRewindWrite(s32 lEvent, u32 ulIndex)
{
    AI_fn_vRewindRecordWrite(u32(lEvent), ulIndex);
}

void AI_fn_vEventRewindRead(s32 lEvent, u32 ulIndex)
{
    AI_fn_vRewindRecordRead(u32(lEvent), ulIndex);
}

// ---------------------------------------------------------------- raise state

GAO_st_GameObject* AI_fn_poEventGetSender()
{
    return AI_fn_pstRaisingObject();
}

s32 AI_fn_lEventGetCurrentId()
{
    return AI_fn_lCurrentEvent();
}

bool AI_fn_bEventIsHandling()
{
    const AI_st_Context* c = AI_g_pstContext;
    // Asks about the context's current track in the calling object's block. Without a context the
    // answer is false.
    return c && AI_fn_bTrackRunByEvent(AI_fn_pstObjectAI(AI_fn_pstCallingObject()), c->m_ucTrackIndex);
}

u8 AI_fn_ucEventGetTrackEntry(u32 ulTrack)
{
    const AI_st_EventStore* s = AI_g_pstEventStore;
    const u8 t = u8(ulTrack);
    if (t == kRunningModel)
        return s && s->m_cRunDepth >= 0 ? s->m_aucRunSavedState[s->m_cRunDepth] : 0;
    const AI_st_ObjectAI* b = AI_fn_pstObjectAI(AI_fn_pstCallingObject());
    const u16 uwSaved = AI_fn_sEventRunState(b);
    // Compared at 16 bits before narrowing, since the no-run marker cut to a byte could pass for a
    // real entry.
    if (uwSaved != AI_C_uwNoRunState)
        return u8(uwSaved);
    // With no saved state the track's present entry is answered. A missing block or a track beyond
    // the count gives 0, which a caller cannot tell from entry 0.
    return b && t < b->m_ucTrackCount ? b->m_astTracks[t].m_ucState : 0;
}
