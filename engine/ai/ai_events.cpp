/*
 * Keeps the AI's events in one store: definitions with their parameters, registrations that tie an
 * event to a track and state of an object, and the raises that run those tracks. Free
 * registrations, proxies and vectors are chained by 16-bit indices inside their own tables. A
 * definition is opened, given its parameter codes and ended before its parameters can be read or
 * written; registering needs only a model track on the object. A raiser sets the parameters, then
 * raises, and the handlers read those same shared values while they run. Reports of game objects
 * take the same path, with their data in parameter 1.
 */
#include "engine/ai/ai_events.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_reports.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// Null until the store is created and again after it is freed; the functions here test it and then
// answer their empty value or do nothing.
AI_st_EventStore* AI_g_pstEventStore = nullptr;
// The index handed to the latest AI_fn_vDispatchReport, set before its event is raised so that a
// handler can tell which report it runs for. It keeps its value afterwards.
u32 AI_g_ulReportIndex = 0;
s32 AI_g_lSequenceEventIndex = -1;

namespace {

// kEnd closes a chain and also marks a free slot (a registration's event, a proxy's first event).
// kFirst stands in a "previous" link for "the list head names me", so that removal knows whether
// to patch the head or a neighbour.
constexpr u16 kEnd = AI_C_uwEventEnd;
constexpr u16 kFirst = AI_C_uwEventFirst;

// Null for a missing store or an event number out of range, so callers check both with one test.
AI_st_EventEntry* Event(AI_st_EventStore* s, u32 e)
{
    return s && e < AI_C_ulEvents ? &s->m_astEvents[e] : nullptr;
}

// The store starts out zeroed, and 0 is a valid index. Until the flag is set, an event's list
// heads would wrongly name slot 0, which is why every walk of an event's registrations tests the
// flag first.
void EnsureLists(AI_st_EventEntry* ev)
{
    if (ev->m_ucFlags & AI_C_ucEventListsReady)
        return;
    ev->m_ucFlags |= AI_C_ucEventListsReady;
    ev->m_uwRegistrations = kEnd;
    ev->m_uwParameters = kEnd;
}

// The first registration of the block's list, when the link is this block's.
u16 BlockHead(const AI_st_EventStore* s, const AI_st_ObjectAI* b)
{
    // The link is a plain index kept in the block and may outlive what it named, for example when
    // the store is initialised again. It counts only if its slot is in use, heads a block list and
    // belongs to this very block; otherwise the list is taken as empty.
    const u16 h = b ? b->m_uwEventLink : kEnd;
    if (h >= AI_C_ulRegistrations)
        return kEnd;
    const AI_st_EventRegistration& r = s->m_astRegistrations[h];
    if (r.m_uwEvent == kEnd || r.m_uwPreviousOfBlock != kFirst || r.m_pstBlock != b)
        return kEnd;
    return h;
}

// The first entry in table order wins when several cover the same object and event. Both ends of
// the range are included: an entry for events 5 to 8 answers for 5 and for 8.
GAO_st_GameObject* ProxyFor(const AI_st_EventStore* s, const GAO_st_GameObject* o, u32 e)
{
    for (const AI_st_EventProxy& p : s->m_astProxies)
        if (p.m_uwFirst != kEnd && p.m_pstRepresented == o && e >= p.m_uwFirst && e <= p.m_uwLast)
            return p.m_pstProxy;
    return nullptr;
}

// Object, track and state together identify a registration within an event. Answers its slot, or
// -1 when there is none. The step count bounds the walk by the size of the table.
s32 FindRegistration(const AI_st_EventStore* s, u32 e, const GAO_st_GameObject* o, u8 ucTrack, u8 ucState)
{
    const AI_st_EventEntry& ev = s->m_astEvents[e];
    if (!(ev.m_ucFlags & AI_C_ucEventListsReady))
        return -1;
    for (u16 r = ev.m_uwRegistrations, n = 0; r != kEnd && n < AI_C_ulRegistrations; r = s->m_astRegistrations[r].m_uwNext, ++n) {
        const AI_st_EventRegistration& g = s->m_astRegistrations[r];
        if (g.m_pstObject == o && g.m_ucTrack == ucTrack && g.m_ucState == ucState)
            return r;
    }
    return -1;
}

// Takes a registration out of its event's list and its block's list and puts the slot on the free
// chain. A slot already free is left alone. It may run from within a handler, even for the
// registration being run.
void RemoveRegistration(AI_st_EventStore* s, u16 r)
{
    AI_st_EventRegistration& g = s->m_astRegistrations[r];
    if (g.m_uwEvent == kEnd)
        return;
    // A raise about to run r goes on with the one after it.
    for (s32 d = 0; d <= s->m_cRaiseDepth; ++d)
        if (s->m_auwIterators[d] == r)
            s->m_auwIterators[d] = g.m_uwNext;
    if (g.m_uwPrevious == kFirst) {
        if (g.m_uwEvent < AI_C_ulEvents)
            s->m_astEvents[g.m_uwEvent].m_uwRegistrations = g.m_uwNext;
    } else {
        s->m_astRegistrations[g.m_uwPrevious].m_uwNext = g.m_uwNext;
    }
    if (g.m_uwNext != kEnd)
        s->m_astRegistrations[g.m_uwNext].m_uwPrevious = g.m_uwPrevious;
    AI_st_ObjectAI* b = g.m_pstBlock;
    // The block's list is doubly linked like the event's, with its head in the block itself. The
    // head moves only if it still names r.
    if (g.m_uwPreviousOfBlock == kFirst) {
        if (b && b->m_uwEventLink == r)
            b->m_uwEventLink = g.m_uwNextOfBlock;
    } else {
        s->m_astRegistrations[g.m_uwPreviousOfBlock].m_uwNextOfBlock = g.m_uwNextOfBlock;
    }
    if (g.m_uwNextOfBlock != kEnd)
        s->m_astRegistrations[g.m_uwNextOfBlock].m_uwPreviousOfBlock = g.m_uwPreviousOfBlock;
    // This comes after all the unlinking, since it overwrites the links used there. The event
    // becomes kEnd, which marks the slot free, and the next link now chains free slots.
    g = AI_st_EventRegistration{nullptr, s->m_uwFreeRegistration, kEnd, 255, 255, kEnd, kEnd, kEnd, nullptr, nullptr};
    s->m_uwFreeRegistration = r;
}

// Runs a registration's track in its registered state, then gives the track back the state it had.
// The saved state, block and track lie on a stack in the store, where AI_fn_sEventRunState and
// AI_fn_bTrackRunByEvent look them up during the run.
void RunRegistration(AI_st_EventStore* s, u16 r)
{
    AI_st_Context* c = AI_g_pstContext;
    // A copy, because the handler may remove its own registration, which resets the slot while its
    // object and track are still needed below.
    const AI_st_EventRegistration g = s->m_astRegistrations[r];
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(g.m_pstObject);
    // The object must still have the block it registered with; a registration whose object has
    // since got another block, or none, is passed over.
    if (!c || !b || b != g.m_pstBlock || g.m_ucTrack >= b->m_ucTrackCount)
        return;
    if (s->m_cRunDepth + 1 >= s32(AI_C_ulEventNesting)) {
        Trov::LogF(Trov::LogError, "AI: event handlers nest deeper than %u; the handler of event %u does not run\n",
                   AI_C_ulEventNesting, u32(g.m_uwEvent));
        return;
    }
    const s32 d = ++s->m_cRunDepth;
    s->m_aucRunSavedState[d] = b->m_astTracks[g.m_ucTrack].m_ucState;
    s->m_apstRunBlock[d] = b;
    s->m_aucRunTrack[d] = g.m_ucTrack;
    AI_fn_vRunTrack(b, c, g.m_pstObject, g.m_ucTrack, g.m_ucState);
    // The handler may have taken the block from the object, so it is looked up again before the
    // state is written back.
    if (AI_fn_pstObjectAI(g.m_pstObject) == b)
        b->m_astTracks[g.m_ucTrack].m_ucState = s->m_aucRunSavedState[d];
    --s->m_cRunDepth;
}

// A null object is never listed, so a registration without a proxy does not match a null entry in
// the list.
bool Listed(GAO_st_GameObject* const* pp, u32 n, const GAO_st_GameObject* o)
{
    for (u32 k = 0; o && pp && k < n; ++k)
        if (pp[k] == o)
            return true;
    return false;
}

// Runs the registrations of event e, newest first. With bList set, a registration runs only if its
// object or its proxy is in the list; with bActiveOnly set, its object must also be active. Raises
// nest, each level keeping its own event and iterator.
void Raise(u32 e, GAO_st_GameObject* pRaiser, GAO_st_GameObject* const* pp, u32 n, bool bList, bool bActiveOnly)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    AI_st_EventEntry* ev = Event(s, e);
    if (!ev)
        return;
    // The depth is -1 when nothing is raised, so the levels in use are 0 to AI_C_ulEventNesting -
    // 1. A raise beyond them is logged and dropped before anything changes.
    if (s->m_cRaiseDepth + 1 >= s32(AI_C_ulEventNesting)) {
        Trov::LogF(Trov::LogError, "AI: events nest deeper than %u; event %u is not raised\n", AI_C_ulEventNesting, e);
        return;
    }
    const s32 d = ++s->m_cRaiseDepth;
    s->m_aulRaisedEvents[d] = e;
    GAO_st_GameObject* pSaved = s->m_pstRaiser;
    s->m_pstRaiser = pRaiser;
    u16 r = (ev->m_ucFlags & AI_C_ucEventListsReady) ? ev->m_uwRegistrations : kEnd;
    while (r != kEnd) {
        const AI_st_EventRegistration& g = s->m_astRegistrations[r];
        // The next slot is stored before the handler runs, where RemoveRegistration can move it on
        // if that slot is removed. A local variable would then lead into the free chain.
        // Registrations made by a handler go to the head of the list, so this raise does not reach
        // them.
        s->m_auwIterators[d] = g.m_uwNext;
        bool bRun = true;
        if (bActiveOnly && !(g.m_pstObject && (g.m_pstObject->m_ucActivityFlags & GAO_C_ucActive)))
            bRun = false;
        if (bList && !Listed(pp, n, g.m_pstObject) && !Listed(pp, n, g.m_pstProxy))
            bRun = false;
        if (bRun)
            RunRegistration(s, r);
        r = s->m_auwIterators[d];
    }
    // Back to the raiser of the enclosing raise, whose remaining handlers may still ask for it.
    s->m_pstRaiser = pSaved;
    --s->m_cRaiseDepth;
}

// Gives back the record slots that the open definition took.
void ReleaseOpenRecords(AI_st_EventStore* s)
{
    // A definition that is dropped must pass through here, or its record slots would stay in use
    // with no event naming them.
    for (u32 k = 0; k < s->m_ucCodeCount; ++k)
        if (s->m_aucCodes[k] >= AI_C_ucParamRecord)
            s->m_astRecords[s->m_aucCodes[k] - AI_C_ucParamRecord].m_ucInUse = 0;
    s->m_ucCodeCount = 0;
}

// Finds parameter i of a defined event, counting from 1. If the event's first slot is 10,
// parameter 2 is slot 10 + 2 - 1 = 11. Null for an undefined event, for i = 0 and for i past the
// count.
AI_st_EventParameter* Param(u32 e, u32 i)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    const AI_st_EventEntry* ev = Event(s, e);
    if (!ev || !(ev->m_ucFlags & AI_C_ucEventDefined) || i < 1 || i > ev->m_ucParameterCount)
        return nullptr;
    const u32 k = u32(ev->m_uwParameters) + i - 1;
    return k < AI_C_ulParameterSlots ? &s->m_astParameters[k] : nullptr;
}

// True for codes whose m_ulA is the value itself. For a vector it holds an index and for a record
// two offsets, which a plain value written over them would destroy.
bool IsValueCode(u8 c)
{
    return c != AI_C_ucParamVector && c < AI_C_ucParamRecord;
}

// The low half of m_ulA is the vector's index, given when the definition ended.
f32* VectorOf(const AI_st_EventParameter* p)
{
    if (!p || p->m_ucCode != AI_C_ucParamVector || (p->m_ulA & 0xFFFF) >= AI_C_ulEventVectors)
        return nullptr;
    return AI_g_pstEventStore->m_aafVectors[p->m_ulA & 0xFFFF];
}

// The code itself names the slot: AI_C_ucParamRecord + 3 is record slot 3.
AI_st_EventRecordSlot* RecordOf(const AI_st_EventParameter* p)
{
    if (!p || p->m_ucCode < AI_C_ucParamRecord || p->m_ucCode - AI_C_ucParamRecord >= s32(AI_C_ulRecordSlots))
        return nullptr;
    return &AI_g_pstEventStore->m_astRecords[p->m_ucCode - AI_C_ucParamRecord];
}

// Writes n bytes at the write offset (low half of A) and advances it.
bool RecordWrite(u32 e, u32 i, const void* pData, u32 n)
{
    AI_st_EventParameter* p = Param(e, i);
    AI_st_EventRecordSlot* r = RecordOf(p);
    if (!r)
        return false;
    // The write is done whole or not at all. With m_ulA at 0x00040008 (read at 4, write at 8),
    // writing 4 bytes puts them at 8 and leaves 0x0004000C. AI_C_ulRecordBytes must stay within 16
    // bits, or a full write offset would spill into the read offset.
    const u32 ulAt = p->m_ulA & 0xFFFF;
    if (ulAt + n > AI_C_ulRecordBytes)
        return false;
    std::memcpy(r->m_aucData + ulAt, pData, n);
    p->m_ulA = (p->m_ulA & 0xFFFF0000u) | (ulAt + n);
    return true;
}

// Reads n bytes at the read offset (high half of A) and advances it; zeros
// past the record.
void RecordRead(u32 e, u32 i, void* pOut, u32 n)
{
    // Cleared first, so that the callers, which pass uninitialised locals, get zeros on every
    // failing path.
    std::memset(pOut, 0, n);
    AI_st_EventParameter* p = Param(e, i);
    AI_st_EventRecordSlot* r = RecordOf(p);
    if (!r)
        return;
    // Only the end of the record bounds a read, not the write offset. From 0x00040008, reading 4
    // bytes gives 0x00080008.
    const u32 ulAt = p->m_ulA >> 16;
    if (ulAt + n > AI_C_ulRecordBytes)
        return;
    std::memcpy(pOut, r->m_aucData + ulAt, n);
    p->m_ulA = (p->m_ulA & 0xFFFFu) | ((ulAt + n) << 16);
}

}  // namespace

// ---------------------------------------------------------------- store

bool AI_fn_bCreateEventStore()
{
    if (!AI_g_pstEventStore) {
        AI_g_pstEventStore = static_cast<AI_st_EventStore*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_EventStore)));
        if (!AI_g_pstEventStore)
            return false;
    }
    AI_fn_vInitEventStore(AI_g_pstEventStore);
    return true;
}

void AI_fn_vFreeEventStore()
{
    ENG_fn_vAlignedFree16(AI_g_pstEventStore);
    AI_g_pstEventStore = nullptr;
}

// Empties the store and builds the three free chains. The zeroing also sets their heads to slot 0,
// where each chain starts, and the count of parameter slots taken to 0.
void AI_fn_vInitEventStore(AI_st_EventStore* s)
{
    if (!s)
        return;
    std::memset(s, 0, sizeof *s);
    for (u32 r = 0; r < AI_C_ulRegistrations; ++r) {
        s->m_astRegistrations[r] = AI_st_EventRegistration{
            nullptr, u16(r + 1 < AI_C_ulRegistrations ? r + 1 : kEnd), kEnd, 255, 255, kEnd, kEnd, kEnd, nullptr, nullptr};
    }
    for (u32 p = 0; p < AI_C_ulProxies; ++p)
        s->m_astProxies[p] = AI_st_EventProxy{nullptr, nullptr, kEnd, u16(p + 1 < AI_C_ulProxies ? p + 1 : kEnd)};
    for (AI_st_EventParameter& p : s->m_astParameters)
        p.m_ulA = 0xFFFF;
    // A free vector keeps the index of the next free one in its first two bytes.
    for (u32 v = 0; v < AI_C_ulEventVectors; ++v) {
        const u16 uwNext = u16(v + 1 < AI_C_ulEventVectors ? v + 1 : kEnd);
        std::memcpy(&s->m_aafVectors[v][0], &uwNext, 2);
    }
    // Both depths count from -1, so that the first raise or run uses level 0.
    s->m_cRaiseDepth = -1;
    s->m_cRunDepth = -1;
    s->m_lDefining = -1;
}

// Forgets all raises and runs under way. It must not be called from a handler: the raise around it
// would still lower its depth on the way out, from -1 to -2, and the next raise would index at -1.
void AI_fn_vResetEventNesting()
{
    if (AI_st_EventStore* s = AI_g_pstEventStore) {
        s->m_cRaiseDepth = -1;
        s->m_cRunDepth = -1;
    }
}

// ---------------------------------------------------------------- definitions

void AI_fn_vBeginDefinition(u32 e)
{
    AI_st_EventEntry* ev = Event(AI_g_pstEventStore, e);
    if (!ev)
        return;
    // A second definition of an event is only noted in its flags; the first one stays in force and
    // nothing is opened.
    if (ev->m_ucFlags & AI_C_ucEventDefined) {
        ev->m_ucFlags |= AI_C_ucEventRedefined;
        return;
    }
    EnsureLists(ev);
    AI_fn_vBeginEventDefinition(e);
}

// Only one definition can be open. Opening another drops the unfinished one, giving back the
// records it took.
void AI_fn_vBeginEventDefinition(u32 e)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    if (!s || e >= AI_C_ulEvents)
        return;
    if (s->m_ucDefining) {
        Trov::LogF(Trov::LogError, "We are already defining the message %ld\n", long(s->m_lDefining));
        ReleaseOpenRecords(s);
    }
    s->m_lDefining = s32(e);
    s->m_ucDefining = 1;
    s->m_ucCodeCount = 0;
}

// Adds one parameter to the open definition. Codes are only gathered here; parameter slots and
// vectors are taken when the definition ends, but a record slot is taken at once.
void AI_fn_vPushEventCode(u8 ucCode)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    AI_st_EventEntry* ev = s && s->m_ucDefining ? Event(s, u32(s->m_lDefining)) : nullptr;
    if (!ev || (ev->m_ucFlags & AI_C_ucEventDefined))
        return;
    if (s->m_ucCodeCount >= AI_C_ulEventCodes) {
        Trov::LogF(Trov::LogError, "AI: event %ld already has %u parameters; no more are added\n", long(s->m_lDefining),
                   AI_C_ulEventCodes);
        return;
    }
    if (ucCode >= AI_C_ucParamRecord) {
        u32 k = 0;
        while (k < AI_C_ulRecordSlots && s->m_astRecords[k].m_ucInUse)
            ++k;
        if (k == AI_C_ulRecordSlots) {
            Trov::LogF(Trov::LogError, "AI: all %u record parameters are in use; event %ld gets no record\n",
                       AI_C_ulRecordSlots, long(s->m_lDefining));
            return;
        }
        s->m_astRecords[k].m_ucInUse = 1;
        std::memset(s->m_astRecords[k].m_aucData, 0, AI_C_ulRecordBytes);
        // Any record code passed in is replaced by the one that names the slot found: with slots 0
        // and 1 in use, it becomes AI_C_ucParamRecord + 2.
        ucCode = u8(AI_C_ucParamRecord + k);
    }
    s->m_aucCodes[s->m_ucCodeCount++] = ucCode;
}

void AI_fn_vEndEventDefinition()
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    AI_st_EventEntry* ev = s && s->m_ucDefining ? Event(s, u32(s->m_lDefining)) : nullptr;
    if (!ev || (ev->m_ucFlags & AI_C_ucEventDefined))
        return;
    const u32 n = s->m_ucCodeCount;
    u32 ulVectors = 0;
    for (u32 k = 0; k < n; ++k)
        ulVectors += s->m_aucCodes[k] == AI_C_ucParamVector;
    // Walks the free chain only as far as the vectors needed.
    u32 ulFreeVectors = 0;
    for (u16 v = s->m_uwFreeVector; v != kEnd && ulFreeVectors < ulVectors; ++ulFreeVectors)
        std::memcpy(&v, &s->m_aafVectors[v][0], 2);
    // All room is checked before anything is taken, so a definition gets all its parameters or
    // none.
    if (u32(s->m_uwFreeParameters) + n > AI_C_ulParameterSlots || ulFreeVectors < ulVectors) {
        Trov::LogF(Trov::LogError,
                   "AI: no room for the %u parameters of event %ld (%u of %u slots, %u vectors needed); it stays "
                   "undefined\n",
                   n, long(s->m_lDefining), u32(s->m_uwFreeParameters), AI_C_ulParameterSlots, ulVectors);
        ReleaseOpenRecords(s);
        s->m_ucDefining = 0;
        return;
    }
    // An event's parameters lie side by side, as Param relies on. With 10 slots taken, three codes
    // get slots 10, 11 and 12, and the next event starts at 13.
    const u16 uwFirst = s->m_uwFreeParameters;
    s->m_uwFreeParameters = u16(uwFirst + n);
    for (u32 k = 0; k < n; ++k) {
        AI_st_EventParameter& p = s->m_astParameters[uwFirst + k];
        p = AI_st_EventParameter{0, 0, s->m_aucCodes[k]};
        if (p.m_ucCode == AI_C_ucParamVector) {
            const u16 v = s->m_uwFreeVector;
            // The next link has to be read before the vector is zeroed, because it lies in the
            // vector's first component.
            std::memcpy(&s->m_uwFreeVector, &s->m_aafVectors[v][0], 2);
            s->m_aafVectors[v][0] = s->m_aafVectors[v][1] = s->m_aafVectors[v][2] = 0.0f;
            p.m_ulA = v;
        }
    }
    ev->m_uwParameters = uwFirst;
    ev->m_ucParameterCount = u8(n);
    ev->m_ucFlags |= AI_C_ucEventDefined;
    // The count is cleared without releasing the records, which now belong to the event.
    s->m_ucCodeCount = 0;
    s->m_ucDefining = 0;
}

bool AI_fn_bIsEventDefined(u32 e)
{
    const AI_st_EventEntry* ev = Event(AI_g_pstEventStore, e);
    return ev && (ev->m_ucFlags & AI_C_ucEventDefined);
}

// ---------------------------------------------------------------- registrations

s32 AI_fn_lRegisterForEvent(GAO_st_GameObject* o, const AI_st_Model* pModel, u32 e, u8 ucState)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    AI_st_EventEntry* ev = Event(s, e);
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
    if (!ev || !b)
        return -1;
    const u8 t = AI_fn_ucFindModelTrack(b, pModel);
    if (t == AI_C_ucNoSlot)
        return -1;
    const s32 lFound = FindRegistration(s, e, o, t, ucState);
    if (lFound >= 0)
        return lFound;
    const u16 r = s->m_uwFreeRegistration;
    if (r == kEnd) {
        Trov::LogF(Trov::LogError, "AI: all %u event registrations are in use; no registration for event %u\n",
                   AI_C_ulRegistrations, e);
        return -1;
    }
    EnsureLists(ev);
    AI_st_EventRegistration& g = s->m_astRegistrations[r];
    // The free chain moves on before the same link is reused for the event's list.
    s->m_uwFreeRegistration = g.m_uwNext;
    g.m_uwNext = ev->m_uwRegistrations;
    g.m_uwPrevious = kFirst;
    if (g.m_uwNext != kEnd)
        s->m_astRegistrations[g.m_uwNext].m_uwPrevious = r;
    ev->m_uwRegistrations = r;
    // The new slot still counts as free here, its event being set further down. A stale block link
    // that happens to name r therefore reads as an empty list, and r is not linked to itself.
    const u16 uwHead = BlockHead(s, b);
    g.m_uwNextOfBlock = uwHead;
    g.m_uwPreviousOfBlock = kFirst;
    if (uwHead != kEnd)
        s->m_astRegistrations[uwHead].m_uwPreviousOfBlock = r;
    b->m_uwEventLink = r;
    g.m_pstBlock = b;
    g.m_pstObject = o;
    g.m_ucTrack = t;
    g.m_ucState = ucState;
    g.m_uwEvent = u16(e);
    // The proxy is copied into the registration, so a raise need not search the proxy table;
    // AI_fn_lSetProxy and AI_fn_vClearProxy update the copies.
    g.m_pstProxy = ProxyFor(s, o, e);
    return r;
}

// Removes the registrations of the object's track for this state and answers how many there were.
s32 AI_fn_lUnregisterFromEvent(u32 e, GAO_st_GameObject* o, const AI_st_Model* pModel, u8 ucState)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    AI_st_EventEntry* ev = Event(s, e);
    if (!ev || !(ev->m_ucFlags & AI_C_ucEventListsReady))
        return 0;
    const u8 t = AI_fn_ucFindModelTrack(AI_fn_pstObjectAI(o), pModel);
    s32 n = 0;
    for (u16 r = ev->m_uwRegistrations; r != kEnd;) {
        const AI_st_EventRegistration& g = s->m_astRegistrations[r];
        // Read before the removal, which turns the link into one of the free chain.
        const u16 uwNext = g.m_uwNext;
        if (g.m_pstObject == o && g.m_ucState == ucState && g.m_ucTrack == t) {
            RemoveRegistration(s, r);
            ++n;
        }
        r = uwNext;
    }
    return n;
}

// The link is reset even when no store exists, so the block never keeps an index into a store that
// is gone.
void AI_fn_vRemoveBlockRegistrations(AI_st_ObjectAI* b)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    if (!b)
        return;
    if (s) {
        for (u16 r = BlockHead(s, b), n = 0; r != kEnd && n < AI_C_ulRegistrations; ++n) {
            const u16 uwNext = s->m_astRegistrations[r].m_uwNextOfBlock;
            if (s->m_astRegistrations[r].m_pstBlock != b)
                break;
            RemoveRegistration(s, r);
            r = uwNext;
        }
    }
    b->m_uwEventLink = AI_C_uwNoEventLink;
}

u32 AI_fn_ulCountRegistrations(u32 e)
{
    const AI_st_EventStore* s = AI_g_pstEventStore;
    const AI_st_EventEntry* ev = s && e < AI_C_ulEvents ? &s->m_astEvents[e] : nullptr;
    if (!ev || !(ev->m_ucFlags & AI_C_ucEventListsReady))
        return 0;
    u32 n = 0;
    for (u16 r = ev->m_uwRegistrations; r != kEnd && n < AI_C_ulRegistrations; r = s->m_astRegistrations[r].m_uwNext)
        ++n;
    return n;
}

// ---------------------------------------------------------------- raising

void AI_fn_vRaiseEvent(GAO_st_GameObject* pRaiser, u32 e, bool bActiveOnly)
{
    Raise(e, pRaiser, nullptr, 0, false, bActiveOnly);
}

void AI_fn_vRaiseEventForObjects(u32 e, GAO_st_GameObject* pRaiser, GAO_st_GameObject* const* pp, u32 n,
                                 bool bActiveOnly)
{
    // Only the first 255 objects of the list count: with 300 given, the last 45 are not matched.
    Raise(e, pRaiser, pp, n > 255 ? 255 : n, true, bActiveOnly);
}

// The state the block's track had before an event ran it. The search starts at the outermost run,
// since a nested run of the same track would have saved the handler's state and not the original
// one.
u16 AI_fn_sEventRunState(const AI_st_ObjectAI* b)
{
    const AI_st_EventStore* s = AI_g_pstEventStore;
    for (s32 d = 0; s && b && d <= s->m_cRunDepth; ++d)
        if (s->m_apstRunBlock[d] == b)
            return s->m_aucRunSavedState[d];
    return AI_C_uwNoRunState;
}

// The event of the innermost raise, or -1 outside raises.
s32 AI_fn_lCurrentEvent()
{
    const AI_st_EventStore* s = AI_g_pstEventStore;
    return s && s->m_cRaiseDepth >= 0 ? s32(s->m_aulRaisedEvents[s->m_cRaiseDepth]) : -1;
}

bool AI_fn_bTrackRunByEvent(const AI_st_ObjectAI* b, u8 ucTrack)
{
    const AI_st_EventStore* s = AI_g_pstEventStore;
    for (s32 d = 0; s && b && d <= s->m_cRunDepth; ++d)
        if (s->m_apstRunBlock[d] == b && s->m_aucRunTrack[d] == ucTrack)
            return true;
    return false;
}

GAO_st_GameObject* AI_fn_pstRaisingObject()
{
    return AI_g_pstEventStore ? AI_g_pstEventStore->m_pstRaiser : nullptr;
}

// ---------------------------------------------------------------- proxies

s32 AI_fn_lSetProxy(u32 ulFirst, u32 ulLast, GAO_st_GameObject* pProxy, GAO_st_GameObject* const* pp, u32 n)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    if (!s || !pp || ulFirst >= AI_C_ulEvents)
        return 0;
    if (ulLast >= AI_C_ulEvents)
        ulLast = AI_C_ulEvents - 1;
    s32 lResult = 0;
    for (u32 k = 0; k < n; ++k) {
        // An identical entry is not stored twice, which also covers an object listed twice in the
        // same call.
        bool bHave = false;
        for (const AI_st_EventProxy& p : s->m_astProxies)
            bHave = bHave || (p.m_uwFirst != kEnd && p.m_pstRepresented == pp[k] && p.m_pstProxy == pProxy &&
                              p.m_uwFirst == ulFirst && p.m_uwLast == ulLast);
        if (bHave)
            continue;
        const u16 i = s->m_uwFreeProxy;
        if (i == kEnd) {
            Trov::LogF(Trov::LogError, "AI: all %u event proxies are in use; %u objects get no proxy\n", AI_C_ulProxies,
                       n - k);
            lResult = AI_C_uwProxiesFull;
            break;
        }
        // In a free proxy, m_uwLast holds the next free index, so it is read before the entry is
        // filled.
        s->m_uwFreeProxy = s->m_astProxies[i].m_uwLast;
        s->m_astProxies[i] = AI_st_EventProxy{pp[k], pProxy, u16(ulFirst), u16(ulLast)};
    }
    // Registrations made before this call hold their own copy of the proxy and are updated here.
    for (u32 e = ulFirst; e <= ulLast; ++e) {
        const AI_st_EventEntry& ev = s->m_astEvents[e];
        if (!(ev.m_ucFlags & AI_C_ucEventListsReady))
            continue;
        for (u16 r = ev.m_uwRegistrations; r != kEnd; r = s->m_astRegistrations[r].m_uwNext)
            if (Listed(pp, n, s->m_astRegistrations[r].m_pstObject))
                s->m_astRegistrations[r].m_pstProxy = pProxy;
    }
    return lResult;
}

void AI_fn_vClearProxy(u32 n, GAO_st_GameObject* pProxy, GAO_st_GameObject* const* pp, u32 ulFirst, u32 ulLast)
{
    AI_st_EventStore* s = AI_g_pstEventStore;
    if (!s || !pp || ulFirst >= AI_C_ulEvents)
        return;
    // The range as the proxy entries keep it.
    if (ulLast >= AI_C_ulEvents)
        ulLast = AI_C_ulEvents - 1;
    for (u32 e = ulFirst; e <= ulLast; ++e) {
        const AI_st_EventEntry& ev = s->m_astEvents[e];
        if (!(ev.m_ucFlags & AI_C_ucEventListsReady))
            continue;
        for (u16 r = ev.m_uwRegistrations; r != kEnd; r = s->m_astRegistrations[r].m_uwNext)
            if (Listed(pp, n, s->m_astRegistrations[r].m_pstObject))
                s->m_astRegistrations[r].m_pstProxy = nullptr;
    }
    // An entry is freed only if proxy, object and both ends of the range match. Clearing events 5
    // to 8 does not free an entry set for 5 to 10.
    for (u32 i = 0; i < AI_C_ulProxies; ++i) {
        AI_st_EventProxy& p = s->m_astProxies[i];
        if (p.m_uwFirst == kEnd || p.m_pstProxy != pProxy || p.m_uwFirst != ulFirst || p.m_uwLast != ulLast ||
            !Listed(pp, n, p.m_pstRepresented))
            continue;
        p = AI_st_EventProxy{nullptr, nullptr, kEnd, s->m_uwFreeProxy};
        s->m_uwFreeProxy = u16(i);
    }
}

// ---------------------------------------------------------------- parameters

u32 AI_fn_ulGetEventParam(u32 e, u32 i)
{
    const AI_st_EventParameter* p = Param(e, i);
    return p && IsValueCode(p->m_ucCode) ? p->m_ulA : 0;
}

void AI_fn_vSetEventParam(u32 e, u32 i, u32 ulValue)
{
    AI_st_EventParameter* p = Param(e, i);
    if (p && IsValueCode(p->m_ucCode))
        p->m_ulA = ulValue;
}

// The float's bits travel unchanged in the parameter's cell; no number is converted. A missing
// parameter gives 0.0.
f32 AI_fn_fGetEventParam(u32 e, u32 i)
{
    const u32 w = AI_fn_ulGetEventParam(e, i);
    f32 f;
    std::memcpy(&f, &w, 4);
    return f;
}

void AI_fn_vSetEventParamFloat(u32 e, u32 i, f32 fValue)
{
    u32 w;
    std::memcpy(&w, &fValue, 4);
    AI_fn_vSetEventParam(e, i, w);
}

void AI_fn_vSetEventParamPair(u32 e, u32 i, u32 ulA, u32 ulB)
{
    AI_st_EventParameter* p = Param(e, i);
    if (p && IsValueCode(p->m_ucCode)) {
        p->m_ulA = ulA;
        p->m_ulB = ulB;
    }
}

bool AI_fn_bGetEventParamPair(u32 e, u32 i, u32* pulA, u32* pulB)
{
    const AI_st_EventParameter* p = Param(e, i);
    const bool bHave = p && IsValueCode(p->m_ucCode);
    if (pulA)
        *pulA = bHave ? p->m_ulA : 0;
    if (pulB)
        *pulB = bHave ? p->m_ulB : 0;
    return bHave;
}

void AI_fn_vGetEventParamVector(u32 e, u32 i, MTH_st_Vector3* pOut)
{
    if (!pOut)
        return;
    const f32* v = VectorOf(Param(e, i));
    *pOut = v ? MTH_st_Vector3{v[0], v[1], v[2]} : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

void AI_fn_vSetEventParamVector(u32 e, u32 i, const MTH_st_Vector3* pVector)
{
    f32* v = VectorOf(Param(e, i));
    if (!v || !pVector)
        return;
    v[0] = pVector->x;
    v[1] = pVector->y;
    v[2] = pVector->z;
}

// Answers the block's full size even if less was copied: for a block of 48 bytes and room for 32,
// 32 are copied and 48 is answered. A null pOut only asks for the size.
u32 AI_fn_ulCopyEventBlock(u32 e, u32 i, void* pOut, u32 ulCapacity)
{
    const AI_st_EventParameter* p = Param(e, i);
    if (!p || p->m_ucCode != AI_C_ucParamBlock || !p->m_ulA)
        return 0;
    if (pOut)
        std::memcpy(pOut, Trov::CellToPointer(p->m_ulA), p->m_ulB < ulCapacity ? p->m_ulB : ulCapacity);
    return p->m_ulB;
}

u32 AI_fn_ulPushEventBlock(u32 e, u32 i)
{
    const AI_st_EventParameter* p = Param(e, i);
    if (!p || p->m_ucCode != AI_C_ucParamBlock || !p->m_ulA)
        return 0;
    AI_fn_vPushArguments(Trov::CellToPointer<const u32>(p->m_ulA), p->m_ulB);
    return p->m_ulB;
}

u8 AI_fn_ucReadRecordByte(u32 e, u32 i)
{
    u8 v;
    RecordRead(e, i, &v, 1);
    return v;
}

u32 AI_fn_ulReadRecordWord(u32 e, u32 i)
{
    u32 v;
    RecordRead(e, i, &v, 4);
    return v;
}

f32 AI_fn_fReadRecordFloat(u32 e, u32 i)
{
    f32 v;
    RecordRead(e, i, &v, 4);
    return v;
}

void AI_fn_vReadRecordVector(u32 e, u32 i, MTH_st_Vector3* pOut)
{
    f32 v[3];
    RecordRead(e, i, v, 12);
    if (pOut)
        *pOut = MTH_st_Vector3{v[0], v[1], v[2]};
}

bool AI_fn_bWriteRecordByte(u32 e, u32 i, u8 ucValue)
{
    return RecordWrite(e, i, &ucValue, 1);
}

bool AI_fn_bWriteRecordWord(u32 e, u32 i, u32 ulValue)
{
    return RecordWrite(e, i, &ulValue, 4);
}

bool AI_fn_bWriteRecordFloat(u32 e, u32 i, f32 fValue)
{
    return RecordWrite(e, i, &fValue, 4);
}

bool AI_fn_bWriteRecordVector(u32 e, u32 i, const MTH_st_Vector3* pVector)
{
    if (!pVector)
        return false;
    const f32 v[3] = {pVector->x, pVector->y, pVector->z};
    return RecordWrite(e, i, v, 12);
}

// Raising does not rewind a record. The read offset is shared by all handlers, so a second one
// reads on where the first stopped unless it is rewound in between.
void AI_fn_vRewindRecordRead(u32 e, u32 i)
{
    AI_st_EventParameter* p = Param(e, i);
    if (RecordOf(p))
        p->m_ulA &= 0xFFFFu;
}

// Only the write offset returns to 0; the old bytes stay until they are overwritten.
void AI_fn_vRewindRecordWrite(u32 e, u32 i)
{
    AI_st_EventParameter* p = Param(e, i);
    if (RecordOf(p))
        p->m_ulA &= 0xFFFF0000u;
}

void AI_fn_vWriteRecordMatrix(const MTH_st_Matrix* pMatrix, u32 e, u32 i)
{
    AI_st_EventParameter* p = Param(e, i);
    // A matrix takes 28 bytes: a quaternion (16) and the translation row (12). Checking for both
    // first keeps a nearly full record from receiving the rotation alone.
    if (!pMatrix || !RecordOf(p) || (p->m_ulA & 0xFFFF) + 28 > AI_C_ulRecordBytes)
        return;
    MTH_st_Quaternion q;
    MTH_fn_vMatrixToQuaternion(pMatrix, &q);
    const f32 t[3] = {pMatrix->m[3][0], pMatrix->m[3][1], pMatrix->m[3][2]};
    RecordWrite(e, i, &q, 16);
    RecordWrite(e, i, t, 12);
}

void AI_fn_vReadRecordMatrix(MTH_st_Matrix* pMatrix, u32 e, u32 i)
{
    AI_st_EventParameter* p = Param(e, i);
    // The same check for reading; when it fails, the matrix is left as it was and the read offset
    // does not move.
    if (!pMatrix || !RecordOf(p) || (p->m_ulA >> 16) + 28 > AI_C_ulRecordBytes)
        return;
    MTH_st_Quaternion q;
    f32 t[3];
    RecordRead(e, i, &q, 16);
    RecordRead(e, i, t, 12);
    MTH_fn_vQuatToMatrix(pMatrix, &q, false);
    pMatrix->m[3][0] = t[0];
    pMatrix->m[3][1] = t[1];
    pMatrix->m[3][2] = t[2];
    // The last row's fourth value is not stored in the record, so it is set here.
    pMatrix->m[3][3] = 1.0f;
}

// ---------------------------------------------------------------- reports

void AI_fn_vDispatchReport(GAO_st_GameObject* o, const GAO_st_Report* pReport, u32 i)
{
    if (!o || !pReport)
        return;
    AI_g_ulReportIndex = i;
    GAO_st_GameObject* const apListed[1] = {o};
    if (const GAO_st_ReportSource* src = pReport->m_pstSource) {
        const u32 e = src->m_ulEvent;
        if (e >= AI_C_ulEvents)
            return;
        const AI_st_ObjectAI* b = AI_fn_pstObjectAI(src->m_pstOwner);
        if (b && b->m_ucModelCount && b->m_apstModels[0] && Param(e, 1)) {
            // The size is rounded up to whole four-byte cells: 10 bytes become 12.
            const u32 ulSize = (b->m_apstModels[0]->m_ulObjectMemorySize + 3u) & ~3u;
            AI_fn_vSetEventParamPair(e, 1, Trov::PointerToCell(b->m_apMemory[0]), ulSize);
        }
        AI_fn_vRaiseEventForObjects(e, src->m_pstOwner ? src->m_pstOwner : o, apListed, 1, false);
        return;
    }
    if (AI_fn_pstObjectAI(o) && Param(0, 1)) {
        AI_fn_vSetEventParamPair(0, 1, pReport->m_ulSubject, 16);
        AI_fn_vRaiseEventForObjects(0, o, apListed, 1, false);
    } else {
        GAO_fn_vDefaultReport(o, pReport->m_ulSubject);
    }
}

void AI_fn_vDispatchObjectReports(GAO_st_GameObject* o)
{
    if (!o || !(o->m_ucActivityFlags & GAO_C_ucReportsPending) || !(o->m_ulIdentityFlags & GAO_C_ulReports) ||
        !o->m_pstExtended || !GAO_fn_bHasReportList(o))
        return;
    // The count is taken once, so reports added by handlers during the loop are not dispatched in
    // this pass. A null report is skipped by AI_fn_vDispatchReport.
    const u32 n = GAO_fn_ulReportCount(o);
    for (u32 i = 0; i < n; ++i)
        AI_fn_vDispatchReport(o, GAO_fn_pstGetReport(o, i), i);
    if (GAO_fn_bFreeReports(o))
        GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags & ~GAO_C_ulReports);
    o->m_ucActivityFlags &= u8(~GAO_C_ucReportsPending);
}
