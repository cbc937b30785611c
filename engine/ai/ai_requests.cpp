/*
 * Gives game objects prioritised requests, each served by a state of one of their AI tracks. An
 * object gets a block from the pool when it first declares a slot; requests are then queued as
 * pool entries linked by index, the head being active and priorities falling towards the tail.
 * Priority 0 marks the default request, which must be there before others are accepted. Becoming
 * active runs the slot's start state and then sets its run state; stop states run when a request
 * is displaced or finished. Those states can call back into this code, so the list is read again
 * after them.
 */
#include "engine/ai/ai_requests.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_tracks.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <cstring>

AI_st_RequestPool* AI_g_pstRequestPool = nullptr;

namespace {

constexpr u16 kEnd = AI_C_uwNoRequest;

bool InPool(const AI_st_RequestPool* p, const AI_st_RequestBlock* b)
{
    return p && b >= p->m_astBlocks && b < p->m_astBlocks + AI_C_ulRequestBlocks;
}

// The block the AI block holds, when the pool knows it as that block's.
AI_st_RequestBlock* OwnedBlock(const AI_st_ObjectAI* pAI)
{
    // A pointer alone is not enough: the block must lie in the pool, be marked in use, and name an
    // object whose AI block is this one. A block that was freed, or a pool initialised again,
    // therefore reads as no block.
    AI_st_RequestPool* p = AI_g_pstRequestPool;
    AI_st_RequestBlock* b = pAI ? pAI->m_pRequestBlock : nullptr;
    if (!InPool(p, b) || !(b->m_uwFlags & 1u) || AI_fn_pstObjectAI(b->m_pstObject) != pAI)
        return nullptr;
    return b;
}

AI_st_Request* Entry(u16 i)
{
    return i < AI_C_ulRequestEntries ? &AI_g_pstRequestPool->m_astEntries[i] : nullptr;
}

// The slot that serves an entry, null when its kind names no declared slot.
const AI_st_RequestSlot* SlotOf(const AI_st_RequestBlock* b, const AI_st_Request* e)
{
    // The range test comes first, as it keeps both the shift and the slot index in bounds.
    if (!b || !e || e->m_ulKind >= AI_C_ulRequestSlots || !((b->m_ulSlotMask >> e->m_ulKind) & 1u))
        return nullptr;
    return &b->m_astSlots[e->m_ulKind];
}

AI_st_Track* SlotTrack(const AI_st_RequestBlock* b, const AI_st_Request* e)
{
    const AI_st_RequestSlot* s = SlotOf(b, e);
    AI_st_ObjectAI* pAI = b ? AI_fn_pstObjectAI(b->m_pstObject) : nullptr;
    // A slot declared for a model without a track holds track 255, which this test refuses,
    // because no track count exceeds it.
    if (!s || !pAI || s->m_ucTrack >= pAI->m_ucTrackCount)
        return nullptr;
    return &pAI->m_astTracks[s->m_ucTrack];
}

// The track gives up the condition it waits on.
void DropPendingCondition(AI_st_Track* t)
{
    if (!t || t->m_uwCondition == AI_C_uwNoCondition)
        return;
    // Sets the three places to their none values and leaves the rest of each byte: flags 0x12
    // become 0x1F, and slot byte 0x23 becomes 0xF3, still model slot 3.
    t->m_ucFlags |= AI_C_ucTrackConditionMask;
    t->m_ucSlot |= 0xF0;
    t->m_uwCondition = AI_C_uwNoCondition;
}

// The track takes the slot's run state, just entered.
void EnterRunState(const AI_st_RequestBlock* b, const AI_st_Request* e)
{
    AI_st_Track* t = SlotTrack(b, e);
    if (!t)
        return;
    t->m_ucState = SlotOf(b, e)->m_ucRunState;
    t->m_ucFlags |= AI_C_ucTrackEntered;
}

// The entry becomes active on its track.
void Start(AI_st_RequestBlock* b, u16 i)
{
    AI_st_Request* e = Entry(i);
    // The order matters: the old wait is dropped before the start state runs, and the run state is
    // written last, so that it is the state the track is left with.
    DropPendingCondition(SlotTrack(b, e));
    AI_fn_vRunRequestStart(e, b->m_pstObject);
    EnterRunState(b, e);
}

void RunState(const AI_st_Request* e, GAO_st_GameObject* o, bool bStart)
{
    AI_st_Context* c = AI_g_pstContext;
    AI_st_ObjectAI* pAI = AI_fn_pstObjectAI(o);
    const AI_st_RequestBlock* b = OwnedBlock(pAI);
    const AI_st_RequestSlot* s = SlotOf(b, e);
    if (!c || !s)
        return;
    const u8 ucState = bStart ? s->m_ucStartState : s->m_ucStopState;
    // A slot may have no start or stop state, in which case nothing runs.
    if (ucState != AI_C_ucNoRequestState)
        AI_fn_vRunTrack(pAI, c, o, s->m_ucTrack, ucState);
}

// Puts the entry at the front of the free list: with 12 first free, freeing 7 links 7 to 12 and
// makes 7 the next one taken. This overwrites m_uwNext, so a caller walking a list reads the link
// beforehand. The block's head and count are left to the caller.
void FreeEntry(u16 i)
{
    AI_st_RequestPool* p = AI_g_pstRequestPool;
    AI_st_Request& e = p->m_astEntries[i];
    std::memset(&e, 0, sizeof e);
    e.m_uwNext = p->m_uwFreeEntry;
    p->m_uwFreeEntry = i;
}

// Writes the request's values but not m_uwNext, so linking the entry stays with the caller. A null
// position is stored as zeros.
void Fill(AI_st_Request* e, u32 ulKind, u8 ucPriority, u32 ulData, u32 ulValue, f32 fFirst, const f32* pfPosition,
          f32 fSecond, u8 ucFirstByte, u8 ucSecondByte, u16 uwId)
{
    e->m_ucPriority = ucPriority;
    e->m_uwId = uwId;
    e->m_ulKind = ulKind;
    e->m_ucFlags = 1;
    e->m_ulData = ulData;
    e->m_ulValue = ulValue;
    e->m_fFirst = fFirst;
    for (u32 k = 0; k < 3; ++k)
        e->m_afPosition[k] = pfPosition ? pfPosition[k] : 0.0f;
    e->m_fSecond = fSecond;
    e->m_ucFirstByte = ucFirstByte;
    e->m_ucSecondByte = ucSecondByte;
}

}  // namespace

bool AI_fn_bCreateRequestPool()
{
    if (!AI_g_pstRequestPool) {
        AI_g_pstRequestPool = static_cast<AI_st_RequestPool*>(ENG_fn_pAlignedAlloc16(sizeof(AI_st_RequestPool)));
        if (!AI_g_pstRequestPool)
            return false;
    }
    // A pool that already exists is emptied too: its blocks lose their in-use flag, and OwnedBlock
    // then refuses pointers AI blocks still hold to them.
    AI_fn_vInitRequestPool(AI_g_pstRequestPool);
    return true;
}

void AI_fn_vFreeRequestPool()
{
    ENG_fn_vAlignedFree16(AI_g_pstRequestPool);
    AI_g_pstRequestPool = nullptr;
}

void AI_fn_vInitRequestPool(AI_st_RequestPool* p)
{
    if (!p)
        return;
    std::memset(p, 0, sizeof *p);
    // While a block is free, m_ulSlotMask holds the index of the next free block; once in use, it
    // holds the bits of the declared slots.
    for (u32 i = 0; i < AI_C_ulRequestBlocks; ++i)
        p->m_astBlocks[i].m_ulSlotMask = i + 1 < AI_C_ulRequestBlocks ? i + 1 : kEnd;
    for (u32 i = 0; i < AI_C_ulRequestEntries; ++i)
        p->m_astEntries[i].m_uwNext = u16(i + 1 < AI_C_ulRequestEntries ? i + 1 : kEnd);
    p->m_uwFreeEntry = 0;
    p->m_uwFreeBlock = 0;
}

void AI_fn_vFreeRequestBlock(AI_st_ObjectAI* pAI)
{
    if (!pAI)
        return;
    if (AI_st_RequestBlock* b = OwnedBlock(pAI)) {
        AI_st_RequestPool* p = AI_g_pstRequestPool;
        // The count n bounds the walk to the number of entries in the pool, so a looped chain
        // could not hang it.
        for (u16 i = b->m_uwHead, n = 0; i != kEnd && n < AI_C_ulRequestEntries; ++n) {
            const u16 uwNext = p->m_astEntries[i].m_uwNext;
            FreeEntry(i);
            i = uwNext;
        }
        std::memset(b, 0, sizeof *b);
        b->m_ulSlotMask = p->m_uwFreeBlock;
        p->m_uwFreeBlock = u16(b - p->m_astBlocks);
    }
    // Cleared even when the block was not this AI block's own, so no stale pointer remains.
    pAI->m_pRequestBlock = nullptr;
}

AI_st_RequestBlock* AI_fn_pstGetRequestBlock(const GAO_st_GameObject* pObject)
{
    return OwnedBlock(AI_fn_pstObjectAI(pObject));
}

u32 AI_fn_ulSetRequestSlot(GAO_st_GameObject* pObject, const AI_st_Model* pModel, u32 ulKind, u8 ucRunState,
                           u8 ucStartState, u8 ucStopState)
{
    AI_st_RequestPool* p = AI_g_pstRequestPool;
    AI_st_ObjectAI* pAI = AI_fn_pstObjectAI(pObject);
    if (!p || !pAI)
        return 0;
    if (ulKind >= AI_C_ulRequestSlots) {
        Trov::LogF(Trov::LogError, "AI: request slot %u does not exist (0 to 15); it is not declared\n", ulKind);
        return 0;
    }
    AI_st_RequestBlock* b = OwnedBlock(pAI);
    if (!b) {
        if (p->m_uwFreeBlock == kEnd) {
            Trov::LogF(Trov::LogError, "AI: all %u request blocks are in use; request slot %u is not declared\n",
                       AI_C_ulRequestBlocks, ulKind);
            return 0;
        }
        b = &p->m_astBlocks[p->m_uwFreeBlock];
        // The next free index must be taken out of m_ulSlotMask before the block is zeroed.
        p->m_uwFreeBlock = u16(b->m_ulSlotMask);
        std::memset(b, 0, sizeof *b);
        b->m_uwFlags = 1;
        b->m_pstObject = pObject;
        b->m_uwHead = kEnd;
        pAI->m_pRequestBlock = b;
    }
    // Declaring a kind again replaces its slot. The track is looked up now and stored, so later
    // changes to the object's tracks are not followed. The answer is the slot's bit: kind 3 gives
    // 8, and 0 means failure.
    b->m_astSlots[ulKind] = {AI_fn_ucFindModelTrack(pAI, pModel), ucRunState, ucStartState, ucStopState};
    b->m_ulSlotMask |= 1u << ulKind;
    return 1u << ulKind;
}

// Answers 1 when the request was queued or took the default's place, 0 when it was refused. A
// block holds at most one request of priority 0, and it stays last, which
// AI_fn_pReturnToDefaultRequest relies on.
s32 AI_fn_lQueueRequest(GAO_st_GameObject* pObject, u32 ulKind, u8 ucPriority, u32 ulData, u32 ulValue, f32 fFirst,
                        const f32* pfPosition, f32 fSecond, u8 ucFirstByte, u8 ucSecondByte, u16 uwId)
{
    AI_st_RequestPool* p = AI_g_pstRequestPool;
    AI_st_RequestBlock* b = OwnedBlock(AI_fn_pstObjectAI(pObject));
    if (!p || !b)
        return 0;
    if (ucPriority == 0 && b->m_ucCount) {
        // The default is replaced where it stands.
        u16 i = b->m_uwHead;
        for (u32 n = 0; i != kEnd && n < AI_C_ulRequestEntries && p->m_astEntries[i].m_ucPriority > 0; ++n)
            i = p->m_astEntries[i].m_uwNext;
        if (i != kEnd) {
            const bool bHead = i == b->m_uwHead;
            // Only an active default has a state to stop; one waiting behind other requests is
            // replaced without running anything.
            if (bHead)
                AI_fn_vRunRequestStop(&p->m_astEntries[i], pObject);
            const u16 uwNext = p->m_astEntries[i].m_uwNext;
            Fill(&p->m_astEntries[i], ulKind, 0, ulData, ulValue, fFirst, pfPosition, fSecond, ucFirstByte, ucSecondByte,
                 uwId);
            p->m_astEntries[i].m_uwNext = uwNext;
            // The stop state may have put another request in front, and then the new default has
            // to wait.
            if (bHead && b->m_uwHead == i)
                Start(b, i);
            return 1;
        }
    }
    // A request above the default needs a default to fall back to, so an empty list refuses it.
    if (ucPriority > 0 && b->m_ucCount == 0)
        return 0;
    if (p->m_uwFreeEntry == kEnd || b->m_ucCount == 255) {
        Trov::LogF(Trov::LogError, "AI: no free request entry (%u in use); request %u of priority %u is not queued\n",
                   AI_C_ulRequestEntries, u32(uwId), u32(ucPriority));
        return 0;
    }
    const u16 uwNew = p->m_uwFreeEntry;
    AI_st_Request* e = &p->m_astEntries[uwNew];
    p->m_uwFreeEntry = e->m_uwNext;
    Fill(e, ulKind, ucPriority, ulData, ulValue, fFirst, pfPosition, fSecond, ucFirstByte, ucSecondByte, uwId);
    ++b->m_ucCount;
    if (b->m_uwHead == kEnd) {
        e->m_uwNext = kEnd;
        b->m_uwHead = uwNew;
        Start(b, uwNew);
        return 1;
    }
    const u16 uwHead = b->m_uwHead;
    const u8 ucHeadPriority = p->m_astEntries[uwHead].m_ucPriority;
    // Example with priorities 5, 3, 0 queued: a new 3 gives 5, new 3, old 3, 0, so the later of
    // two equals is served first.
    if (ucHeadPriority > ucPriority) {
        // In front of the first entry whose priority is not greater.
        u16 uwPrev = uwHead;
        u16 i = p->m_astEntries[uwHead].m_uwNext;
        for (u32 n = 0; i != kEnd && n < AI_C_ulRequestEntries && p->m_astEntries[i].m_ucPriority > ucPriority; ++n) {
            uwPrev = i;
            i = p->m_astEntries[i].m_uwNext;
        }
        e->m_uwNext = i;
        p->m_astEntries[uwPrev].m_uwNext = uwNew;
    } else if (ucHeadPriority == ucPriority) {
        // An equal priority does not interrupt the active request; the new one goes directly
        // behind it.
        e->m_uwNext = p->m_astEntries[uwHead].m_uwNext;
        p->m_astEntries[uwHead].m_uwNext = uwNew;
    } else {
        // The displaced request is stopped but stays queued, and its start state runs again when
        // it returns to the head.
        AI_fn_vRunRequestStop(&p->m_astEntries[uwHead], pObject);
        e->m_uwNext = b->m_uwHead;
        b->m_uwHead = uwNew;
        Start(b, uwNew);
    }
    return 1;
}

// Ends the active request, starts the next one and answers the request active afterwards.
// Finishing the default empties the list, after which a new default must be queued before anything
// else.
AI_st_Request* AI_fn_pFinishRequest(GAO_st_GameObject* pObject)
{
    AI_st_RequestPool* p = AI_g_pstRequestPool;
    AI_st_RequestBlock* b = OwnedBlock(AI_fn_pstObjectAI(pObject));
    if (!p || !b || b->m_uwHead == kEnd)
        return nullptr;
    const u16 uwHead = b->m_uwHead;
    AI_st_Request* e = &p->m_astEntries[uwHead];
    DropPendingCondition(SlotTrack(b, e));
    if (e->m_ucPriority > 0)
        AI_fn_vRunRequestStop(e, pObject);
    // The stop state may have finished it already.
    if (b->m_uwHead != uwHead || !(b->m_uwFlags & 1u))
        return b->m_uwHead == kEnd ? nullptr : Entry(b->m_uwHead);
    b->m_uwHead = e->m_uwNext;
    --b->m_ucCount;
    FreeEntry(uwHead);
    if (b->m_uwHead == kEnd)
        return nullptr;
    Start(b, b->m_uwHead);
    // The start state may have changed the list, so the head is read afresh.
    return b->m_uwHead == kEnd ? nullptr : Entry(b->m_uwHead);
}

// Drops the requests in front of the default and makes it active, answering the active request.
AI_st_Request* AI_fn_pReturnToDefaultRequest(GAO_st_GameObject* pObject)
{
    AI_st_RequestPool* p = AI_g_pstRequestPool;
    AI_st_RequestBlock* b = OwnedBlock(AI_fn_pstObjectAI(pObject));
    if (!p || !b || b->m_uwHead == kEnd)
        return nullptr;
    DropPendingCondition(SlotTrack(b, Entry(b->m_uwHead)));
    u16 uwDefault = b->m_uwHead;
    for (u32 n = 0; uwDefault != kEnd && n < AI_C_ulRequestEntries && p->m_astEntries[uwDefault].m_ucPriority > 0; ++n)
        uwDefault = p->m_astEntries[uwDefault].m_uwNext;
    // With no default the whole list is released, and no stop state runs.
    if (uwDefault == kEnd) {
        for (u16 i = b->m_uwHead, n = 0; i != kEnd && n < AI_C_ulRequestEntries; ++n) {
            const u16 uwNext = p->m_astEntries[i].m_uwNext;
            FreeEntry(i);
            i = uwNext;
        }
        b->m_uwHead = kEnd;
        b->m_ucCount = 0;
        return nullptr;
    }
    if (b->m_uwHead != uwDefault) {
        AI_fn_vRunRequestStop(&p->m_astEntries[b->m_uwHead], pObject);
        // The stop state may have changed the list: drop what lies in front
        // of the default now.
        for (u16 i = b->m_uwHead, n = 0; i != uwDefault && i != kEnd && n < AI_C_ulRequestEntries; ++n) {
            const u16 uwNext = p->m_astEntries[i].m_uwNext;
            FreeEntry(i);
            i = uwNext;
        }
        b->m_uwHead = uwDefault;
        // Nothing follows the default, so it is the one request left.
        b->m_ucCount = 1;
        Start(b, uwDefault);
    } else {
        // The default was active already: its track goes back to the run state, and the start
        // state is not run again.
        EnterRunState(b, Entry(uwDefault));
    }
    return b->m_uwHead == kEnd ? nullptr : Entry(b->m_uwHead);
}

s32 AI_fn_lGetRequestState(const GAO_st_GameObject* pObject, u16 uwId)
{
    const AI_st_RequestPool* p = AI_g_pstRequestPool;
    const AI_st_RequestBlock* b = OwnedBlock(AI_fn_pstObjectAI(pObject));
    if (!p || !b)
        return AI_C_lRequestAbsent;
    u16 i = b->m_uwHead;
    // The walk ends at priority 0, so the default is reported absent even while active. With ids
    // 10, 11, 12 at priorities 5, 3, 0, 10 is active, 11 queued and 12 absent.
    for (u32 n = 0; i != kEnd && n < AI_C_ulRequestEntries && p->m_astEntries[i].m_ucPriority > 0; ++n) {
        if (p->m_astEntries[i].m_uwId == uwId)
            return i == b->m_uwHead ? AI_C_lRequestActive : AI_C_lRequestQueued;
        i = p->m_astEntries[i].m_uwNext;
    }
    return AI_C_lRequestAbsent;
}

// Position 0 is the active request, and higher positions follow the queue.
s32 AI_fn_lGetRequestKind(const GAO_st_GameObject* pObject, u32 n)
{
    const AI_st_RequestPool* p = AI_g_pstRequestPool;
    const AI_st_RequestBlock* b = OwnedBlock(AI_fn_pstObjectAI(pObject));
    if (!p || !b || n >= b->m_ucCount)
        return AI_C_lNoRequestKind;
    u16 i = b->m_uwHead;
    for (u32 k = 0; k < n && i != kEnd; ++k)
        i = p->m_astEntries[i].m_uwNext;
    return i == kEnd ? AI_C_lNoRequestKind : s32(p->m_astEntries[i].m_ulKind);
}

u32 AI_fn_ulGetRequestCount(const GAO_st_GameObject* pObject)
{
    const AI_st_RequestBlock* b = OwnedBlock(AI_fn_pstObjectAI(pObject));
    return b ? b->m_ucCount : 0;
}

AI_st_Request AI_fn_stGetActiveRequest(const GAO_st_GameObject* pObject)
{
    const AI_st_RequestBlock* b = OwnedBlock(AI_fn_pstObjectAI(pObject));
    if (b && b->m_uwHead != kEnd)
        return AI_g_pstRequestPool->m_astEntries[b->m_uwHead];
    // With nothing active the answer is a marked entry, recognisable by priority 255, a value a
    // queued request could also carry.
    AI_st_Request e{};
    e.m_ucPriority = 255;
    e.m_fFirst = e.m_fSecond = -1.0f;
    e.m_ucFirstByte = e.m_ucSecondByte = 255;
    e.m_uwNext = kEnd;
    return e;
}

void AI_fn_vRunRequestStart(const AI_st_Request* pEntry, GAO_st_GameObject* pObject)
{
    RunState(pEntry, pObject, true);
}

void AI_fn_vRunRequestStop(const AI_st_Request* pEntry, GAO_st_GameObject* pObject)
{
    RunState(pEntry, pObject, false);
}
