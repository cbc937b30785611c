/*
 * Lets AI code switch, inspect, restart and add the tracks of the object it runs for. Most
 * functions find that object's AI block and work on two bit masks, one for defined and one for
 * running tracks, with a record per track beside them. Code may be changing the very track it runs
 * in, so switching that one off raises the context's stop flag, which several functions hand back
 * to the caller. Adding a track finds or makes the block, enters the model, picks a slot, fills
 * the record and only then runs the model's start entries. The block must never move during this.
 */
#include "engine/ai/functions/ai_track_functions.h"

#include "engine/ai/ai_context.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_messages.h"
#include "engine/ai/ai_model.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/ai_object_lists.h"
#include "engine/ai/ai_requests.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <cstddef>

namespace {

// Only AI_fn_ucAITrackChangeEntry translates this number; elsewhere it is an ordinary track
// number, normally above the track count.
constexpr u8 kCurrentTrack = 0xFE;
// Answer for "no track", and also the position that means "anywhere" and the start entry of a
// model that has none.
constexpr u8 kNone = 255;
constexpr u8 kMaxPriority = 7;
// A model and its whole line of parents.
constexpr u32 kMaxChain = AI_C_ulParentLine + 1;
// State flag of an object whose tracks may run now; AI code may add a track
// to itself only then.
constexpr u16 kStateTracksMayRun = 0x1000;

AI_st_Context* Ctx()
{
    return AI_g_pstContext;
}

AI_st_ObjectAI* CurrentBlock()
{
    // Looked up anew on each call, because a run may give the object another block or none; the
    // callers here test for null.
    return AI_fn_pstObjectAI(AI_fn_pstCallingObject());
}

u16 Bit(u32 ulTrack)
{
    // Tracks 16 to 31 give an empty mask, but 33 would wrap to bit 1. Callers with a track
    // argument therefore compare its low 8 bits with the track count first.
    return u16(1u << (ulTrack & 31));
}

// The record of an existing track of the current object.
AI_st_Track* Record(u32 ulTrack)
{
    AI_st_ObjectAI* b = CurrentBlock();
    return b && u8(ulTrack) < b->m_ucTrackCount ? &b->m_astTracks[u8(ulTrack)] : nullptr;
}

// The run in progress is this track of this block: it ends once the
// engine function returns.
void StopIfRunning(const AI_st_ObjectAI* b, u8 ucTrack)
{
    // The current and the top entry of the context must both name this track. When one of them
    // differs, the flag is left as it was.
    AI_st_Context* c = Ctx();
    if (c && b && c->m_pstCurrentBlock == b && c->m_pstTopBlock == b && c->m_ucTrackIndex == ucTrack &&
        c->m_ucTopTrack == ucTrack)
        c->m_ucStop = 1;
}

u8 StopFlag()
{
    return Ctx() ? Ctx()->m_ucStop : 0;
}

void SetBits(AI_st_ObjectAI* b, u16 uwBits, bool bActive)
{
    // Defined tracks are not checked here; callers that need it mask the bits before the call.
    if (bActive)
        b->m_uwRunningMask |= uwBits;
    else
        b->m_uwRunningMask &= u16(~uwBits);
}

u8 CountBits(const AI_st_ObjectAI* b, u16 uwMask)
{
    u8 n = 0;
    // Bits at or above the track count are ignored: mask 1011 with two tracks counts 2. A null
    // block counts 0.
    for (u32 t = 0; b && t < b->m_ucTrackCount && t < AI_C_ucMaxTracks; ++t)
        n = u8(n + ((uwMask >> t) & 1u));
    return n;
}

bool CanAdd(const GAO_st_GameObject* o, const AI_st_Model* pModel)
{
    // Checks whether an add would be accepted, without changing anything. It is stricter than
    // AI_fn_ucAITrackAdd, which does not call it.
    if (!o || !pModel || !(o->m_uwStateFlags & GAO_C_uwState0004))
        return false;
    if (Ctx() && o == Ctx()->m_pstRunningObject && !(o->m_uwStateFlags & kStateTracksMayRun))
        return false;
    // Without a block there is nothing to be full: the add makes a new one.
    const AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
    if (!b)
        return true;
    // Full model slots matter only when the model would need a new one.
    if (b->m_ucModelCount >= AI_C_ulModelSlots && AI_fn_ucFindModel(b, pModel) == AI_C_ucNoSlot)
        return false;
    // Both tests are needed: a block may have 14 records or more and still hold undefined ones
    // that can be reused.
    if (b->m_ucTrackCount >= AI_C_ucLoadedTracks && CountBits(b, b->m_uwDefinedMask) >= AI_C_ucLoadedTracks)
        return false;
    // The slot found may hold a different model that answers for this one; a track can then not be
    // added for pModel itself.
    const u8 ucSlot = AI_fn_ucFindTrackOfModel(b, pModel);
    return ucSlot == AI_C_ucNoSlot || b->m_apstModels[ucSlot] == pModel;
}

u32 BlockBytes(u32 ulTracks)
{
    return u32(offsetof(AI_st_ObjectAI, m_astTracks)) + ulTracks * u32(sizeof(AI_st_Track));
}

// One more track record at the end, when the block's allocation has room
// for it where it lies: the allocator keeps a small block in place when the
// new size lies within its usable size and above half of it.
bool GrowInPlace(AI_st_ObjectAI* b)
{
    if (b->m_ucTrackCount >= AI_C_ucMaxTracks)
        return false;
    Trov::Allocator* a = Trov::GetDefaultAllocator();
    const u32 ulBytes = BlockBytes(b->m_ucTrackCount + 1u);
    const u32 ulUsable = a->MSize(b, nullptr);
    // The sizes are tested before the allocator is asked, since a moved block would leave running
    // code with pointers to the old place. With 1024 usable bytes, only sizes from 513 to 1024 go
    // through.
    if (ulUsable < ulBytes || (ulBytes <= ulUsable / 2 && ulUsable > 64) || a->ReallocAligned(b, ulBytes, 16) != b)
        return false;
    // Raised last, so that the count never covers a record without memory. The caller fills the
    // new record.
    ++b->m_ucTrackCount;
    return true;
}

// The block of an object without AI: 14 undefined tracks, and room for the
// two more the masks can name.
AI_st_ObjectAI* NewBlock(GAO_st_GameObject* o)
{
    // The flag change must come first: it provides the extended part that the block is attached to
    // below.
    if (GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulAI | GAO_C_ulExtended) < 0 || !o->m_pstExtended)
        return nullptr;
    AI_st_ObjectAI* b = AI_fn_pstNewObjectAI(AI_C_ucMaxTracks);
    if (!b)
        return nullptr;
    // Allocated for the maximum but counted as 14, which leaves GrowInPlace its room for two more.
    b->m_ucTrackCount = AI_C_ucLoadedTracks;
    o->m_pstExtended->m_pstAI = b;
    return b;
}

// The slot for a new track at the position: the first undefined one at or
// above it, else the nearest below it, else a new record; kNone when the
// block cannot grow.
u8 FreeSlot(AI_st_ObjectAI* b, u32 ulPosition)
{
    const u32 ulCount = b->m_ucTrackCount;
    // A position above the count is pulled down to it: with 14 tracks, 20 becomes 14, the upward
    // search finds nothing and the downward one starts at 13.
    const u32 ulFrom = ulPosition == kNone ? 0 : (ulPosition > ulCount ? ulCount : ulPosition);
    for (u32 t = ulFrom; t < ulCount; ++t)
        if (!((b->m_uwDefinedMask >> t) & 1u))
            return u8(t);
    // The test comes before the decrement takes effect in the body, so the unsigned counter ends
    // cleanly: from 3 it visits 2, 1 and 0.
    for (u32 t = ulFrom; t-- > 0;)
        if (!((b->m_uwDefinedMask >> t) & 1u))
            return u8(t);
    // ulCount was read before the growth and is therefore the index of the new record.
    return GrowInPlace(b) ? u8(ulCount) : kNone;
}

// The start-up entries of the model's chain, the most basic model first.
void RunStartEntries(AI_st_ObjectAI* b, GAO_st_GameObject* o, u8 ucTrack, const AI_st_Model* pModel)
{
    const AI_st_Model* apChain[kMaxChain];
    u32 n = 0;
    // Collected from the model up to its most basic parent, then walked backwards, so a model's
    // entry finds its parents' work done.
    for (const AI_st_Model* m = pModel; m && n < kMaxChain; m = m->m_pstParent)
        apChain[n++] = m;
    while (n-- > 0) {
        const AI_st_Model* m = apChain[n];
        // An entry can remove or replace the object's AI, so the block is compared again before
        // each run.
        if (m->m_ucInitEntry != kNone && m->m_ucInitEntry < m->m_ucStateCount && AI_fn_pstObjectAI(o) == b)
            AI_fn_vRunTrack(b, Ctx(), o, ucTrack, m->m_ucInitEntry);
    }
}

void ResetTracks(AI_st_ObjectAI* b)
{
    // Defined and running masks are left alone: the same tracks stay on, but begin again at their
    // initial state.
    for (u32 t = 0; t < b->m_ucTrackCount; ++t) {
        AI_st_Track& k = b->m_astTracks[t];
        // The low four bits hold the model slot and survive: 0x03 becomes 0xF3.
        k.m_ucSlot = u8(k.m_ucSlot | 0xF0);
        // AI_fn_ucAITrackAdd sets this bit once the start entries have run; clearing it marks them
        // as not yet run.
        k.m_ucDone &= u8(~1u);
        k.m_ucState = k.m_ucInitialState;
        k.m_uwCondition = AI_C_uwNoCondition;
        k.m_ucFlags = AI_C_ucTrackResetFlags;
        k.m_ucNextState = 0xFF;
    }
    b->m_ucDoneFlags &= u8(~(AI_C_ucDoneExitEntries | AI_C_ucDoneReset));
    AI_fn_vRemoveBlockRegistrations(b);
    AI_fn_vForgetBlockInLists(b);
    AI_fn_vFreeRequestBlock(b);
}

}  // namespace

u8 AI_fn_ucAITrackSetActive(u32 ulTrack, bool bActive)
{
    AI_st_ObjectAI* b = CurrentBlock();
    // An undefined track cannot be switched on, and the answer is then 0 instead of the stop flag.
    if (!b || u8(ulTrack) >= b->m_ucTrackCount || !(b->m_uwDefinedMask & Bit(ulTrack)))
        return 0;
    SetBits(b, Bit(ulTrack), bActive);
    if (!bActive)
        StopIfRunning(b, u8(ulTrack));
    return StopFlag();
}

u8 AI_fn_ucAITrackSetCurrentActive(bool bActive)
{
    AI_st_ObjectAI* b = CurrentBlock();
    if (!b)
        return 0;
    const u8 t = Ctx()->m_ucTrackIndex;
    SetBits(b, Bit(t), bActive);
    if (!bActive)
        StopIfRunning(b, t);
    return StopFlag();
}

u8 AI_fn_ucAITrackSetAllActive(bool bActive)
{
    AI_st_ObjectAI* b = CurrentBlock();
    if (!b)
        return 0;
    // Switching on copies the defined mask, so undefined tracks stay off.
    b->m_uwRunningMask = bActive ? b->m_uwDefinedMask : 0;
    AI_st_Context* c = Ctx();
    if (!bActive && c->m_pstVariableBlock && c->m_pstVariableBlock == c->m_pstTopBlock)
        c->m_ucStop = 1;
    return StopFlag();
}

void AI_fn_vAITrackSetFollowingActive(bool bActive)
{
    AI_st_ObjectAI* b = CurrentBlock();
    if (!b)
        return;
    // Begins one above the running track, which is never touched, so no stop is needed.
    for (u32 t = Ctx()->m_ucTrackIndex + 1u; t < b->m_ucTrackCount; ++t)
        SetBits(b, u16(b->m_uwDefinedMask & Bit(t)), bActive);
}

void AI_fn_vAITrackSetOthersActive(bool bActive)
{
    AI_st_ObjectAI* b = CurrentBlock();
    // With tracks 0 to 3 defined (0x000F) and track 2 running, the bits changed are 0x000B.
    if (b)
        SetBits(b, u16(b->m_uwDefinedMask & ~Bit(Ctx()->m_ucTrackIndex)), bActive);
}

bool AI_fn_bAITrackIsActive(u32 ulTrack)
{
    const AI_st_ObjectAI* b = CurrentBlock();
    return b && u8(ulTrack) < b->m_ucTrackCount && (b->m_uwRunningMask & Bit(ulTrack));
}

bool AI_fn_bAITrackIsDefined(u32 ulTrack)
{
    const AI_st_ObjectAI* b = CurrentBlock();
    return b && u8(ulTrack) < b->m_ucTrackCount && (b->m_uwDefinedMask & Bit(ulTrack));
}

u8 AI_fn_ucAITrackGetCurrent()
{
    return Ctx() ? Ctx()->m_ucTrackIndex : 0;
}

u8 AI_fn_ucAITrackCountDefined()
{
    const AI_st_ObjectAI* b = CurrentBlock();
    return b ? CountBits(b, b->m_uwDefinedMask) : 0;
}

u8 AI_fn_ucAITrackCountActive()
{
    const AI_st_ObjectAI* b = CurrentBlock();
    return b ? CountBits(b, b->m_uwRunningMask) : 0;
}

u8 AI_fn_ucAIGetModelCount()
{
    const AI_st_ObjectAI* b = CurrentBlock();
    return b ? b->m_ucModelCount : 0;
}

u16 AI_fn_uwAITrackGetEntry(u32 ulTrack)
{
    const AI_st_Track* k = Record(ulTrack);
    return k ? k->m_ucState : 0;
}

u16 AI_fn_uwAITrackGetStartEntry(u32 ulTrack)
{
    const AI_st_Track* k = Record(ulTrack);
    return k ? k->m_ucInitialState : 0;
}

void AI_fn_vAITrackSetPeriod(u32 ulTrack, u32 ulFrames)
{
    AI_st_Track* k = Record(ulTrack);
    if (!k)
        return;
    const u32 ulWanted = ulFrames & 0xFFu;
    u32 n = 0;
    // 5 frames give n = 3, because 4 < 5 <= 8; 0 and 1 both give 0. Only the low 8 bits count, so
    // 256 acts as 0.
    while ((1u << n) < ulWanted)
        ++n;
    k->m_ucFlags = u8((k->m_ucFlags & ~AI_C_ucTrackPeriodMask) | ((n << 4) & AI_C_ucTrackPeriodMask));
}

s32 AI_fn_lAITrackGetPeriod(u32 ulTrack)
{
    const AI_st_Track* k = Record(ulTrack);
    if (!k)
        return 0;
    s32 n = (k->m_ucFlags & AI_C_ucTrackPeriodMask) >> 4;
    // The stored exponent is a signed three-bit number, 4 to 7 standing for -4 to -1. 9 frames are
    // stored as 4, read as -4 and answered as 0.
    if (n >= 4)
        n -= 8;
    return n >= 0 ? 1 << n : 0;
}

u8 AI_fn_ucAITrackChangeEntry(s32 lEntry, u32 ulTrack, bool bStop)
{
    AI_st_Context* c = Ctx();
    if (!c)
        return 0;
    const u8 t = u8(ulTrack) == kCurrentTrack ? c->m_ucTrackIndex : u8(ulTrack);
    GAO_st_GameObject* o = AI_fn_pstCallingObject();
    // An entry outside 0 to 255 queues nothing, yet the stop below still applies.
    if (lEntry >= 0 && lEntry <= 0xFF)
        AI_fn_vRequestStateChange(o, t, u8(lEntry));
    const AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
    if (bStop && b && c->m_pstTopBlock == b && c->m_ucTopTrack == t)
        c->m_ucStop = 1;
    return c->m_ucStop;
}

void AI_fn_vAITrackRunEntry(u32 ulTrack, u32 ulEntry)
{
    AI_st_ObjectAI* b = CurrentBlock();
    if (b && u8(ulTrack) < b->m_ucTrackCount)
        AI_fn_vRunTrack(b, Ctx(), AI_fn_pstCallingObject(), u8(ulTrack), u8(ulEntry));
}

bool AI_fn_bAITrackCanAdd(const AI_st_Model* pModel)
{
    return CanAdd(AI_fn_pstCallingObject(), pModel);
}

u8 AI_fn_ucAITrackAdd(AI_st_Model* pModel, u32 ulPosition)
{
    GAO_st_GameObject* o = AI_fn_pstCallingObject();
    if (!o || !pModel)
        return kNone;
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
    if (!b && !(b = NewBlock(o)))
        return kNone;
    // The model needs its slot before the record is filled, since the record names the model by
    // that slot.
    const u8 ucModel = AI_fn_ucAddModel(b, pModel, 0);
    if (ucModel == AI_C_ucNoSlot)
        return kNone;
    const u8 t = FreeSlot(b, u8(ulPosition));
    if (t == kNone)
        return kNone;
    b->m_uwDefinedMask |= Bit(t);
    b->m_uwRunningMask |= Bit(t);
    AI_st_Track& k = b->m_astTracks[t];
    // Clears what an earlier track may have left in a reused record; the initial state becomes 0.
    k = AI_st_Track{};
    k.m_ucSlot = u8(ucModel | 0xF0);
    k.m_uwCondition = AI_C_uwNoCondition;
    k.m_ucFlags = AI_C_ucTrackResetFlags;
    k.m_ucNextState = 0xFF;
    // Run last, because the entries already execute on this track and need its record and mask
    // bits.
    RunStartEntries(b, o, t, pModel);
    // The entries may have replaced the block, so the record is reached through b again only after
    // this check.
    if (AI_fn_pstObjectAI(o) == b && t < b->m_ucTrackCount)
        b->m_astTracks[t].m_ucDone |= 1u;
    return t;
}

u8 AI_fn_ucAITrackFindNext(const AI_st_Model* pModel, s32 lAfter)
{
    const AI_st_ObjectAI* b = CurrentBlock();
    const u8 ucSlot = b ? AI_fn_ucFindTrackOfModel(b, pModel) : AI_C_ucNoSlot;
    if (ucSlot == AI_C_ucNoSlot)
        return kNone;
    // Counted in 64 bits so that adding 1 to the largest lAfter cannot overflow.
    for (s64 t = lAfter < 0 ? 0 : s64(lAfter) + 1; t < b->m_ucTrackCount && t < AI_C_ucMaxTracks; ++t)
        if (((b->m_uwDefinedMask >> t) & 1u) && (b->m_astTracks[t].m_ucSlot & 0x0F) == ucSlot)
            return u8(t);
    return kNone;
}

void AI_fn_vAIReset(bool bTracksOnly, bool bFill)
{
    AI_st_ObjectAI* b = CurrentBlock();
    if (!b)
        return;
    // The tracks-only reset returns early and leaves queued messages in place.
    if (bTracksOnly) {
        ResetTracks(b);
        return;
    }
    AI_fn_vResetObjectAI(b, bFill ? 1u : 0u);
    // Its queued messages go with the reset; taken, so that their shared
    // words are released.
    AI_fn_vDropMessages(b, b->m_uwPendingMessages);
    b->m_uwPendingMessages = 0;
}

void AI_fn_vAISetPriority(u32 ulPriority)
{
    AI_st_ObjectAI* b = CurrentBlock();
    // Values above 7 are ignored, not limited: 8 changes nothing, while 256 counts as 0.
    if (b && (ulPriority & 0xFFu) <= kMaxPriority)
        b->m_ucPriority = u8(ulPriority);
}

u8 AI_fn_ucAIGetPriority()
{
    const AI_st_ObjectAI* b = CurrentBlock();
    return b ? b->m_ucPriority : 0;
}

s32 AI_fn_lAIGetWorldWord()
{
    return s32(Trov::PointerToCell(WOR_g_CurrentWorld ? WOR_g_CurrentWorld->m_pDesignatedObject : nullptr));
}
