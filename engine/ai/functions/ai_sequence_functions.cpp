/*
 * Lets scripts read timelines and run the sequences that play them. Creating a sequence gives a
 * handle; the playback calls look it up each time and do nothing, or answer a neutral value, when
 * it names no sequence. Timeline calls reach tracks, keys and containers through indices checked
 * against their arrays. Positions are fractions of a sequence's duration, and the time and speed
 * calls convert by that duration. Key and event data go out as records built in static storage, so
 * a later call overwrites them.
 */
#include "engine/ai/functions/ai_sequence_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_events.h"
#include "engine/ai/ai_object.h"
#include "engine/ai/functions/ai_engine_handles.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_globals.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_key_types.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_module.h"
#include "engine/world/seq_named_objects.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_timeline_types.h"
#include "trov/core/trov_cell.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr s32 kNoActor = 0xFFFF;

SEQ_st_Sequence* Sequence(s32 h)
{
    return SEQ_fn_pstGetSequence(h);
}

// The timeline's target (its track) n, low 8 bits.
const SEQ_st_Track* Target(const SEQ_st_Timeline* t, u32 ulTarget)
{
    const u32 n = ulTarget & 0xFFu;
    // Only the low byte counts, so 0x0103 names track 3; in a timeline of three tracks or fewer
    // that is null.
    if (!t || n >= t->m_stTracks.m_ulCount)
        return nullptr;
    return ENG_fn_pArrayData<SEQ_st_Track*>(&t->m_stTracks)[n];
}

using tdpfnPlace = void (*)(f32 fPosition, SEQ_st_Sequence* pSequence);

void Place(s32 h, f32 fPosition, tdpfnPlace pfnPlace)
{
    if (SEQ_st_Sequence* s = Sequence(h))
        pfnPlace(fPosition, s);
}

// A time of the sequence as a position; nothing for a duration of 0.
void PlaceAtTime(s32 h, f32 fSeconds, tdpfnPlace pfnPlace)
{
    // The sequence's own duration is used, not the timeline's: 3 seconds into a duration of 12 is
    // position 0.25. The position is not clamped here.
    SEQ_st_Sequence* s = Sequence(h);
    if (s && s->m_fDuration != 0.0f)
        pfnPlace(fSeconds / s->m_fDuration, s);
}

// The object of the timeline's key n when the key holds one.
GAO_st_GameObject* KeyObject(const SEQ_st_Timeline* t, s32 lKey)
{
    if (!t || lKey < 0 || u32(lKey) >= SEQ_fn_ulKeyCount(t))
        return nullptr;
    const SEQ_st_Key* k = SEQ_fn_pstKeyEntries(t)[lKey].m_pstKey;
    if (!k || k->m_ucType != SEQ_C_ucObjectEventKeyType)
        return nullptr;
    return static_cast<const SEQ_st_ObjectEventKey*>(k)->m_pstObject;
}

const SEQ_st_Container* ContainerOf(const SEQ_st_Timeline* t, const SEQ_st_Key* k)
{
    // Null for an index outside the array as well as for an empty entry, so callers test the
    // result; k itself must not be null.
    return k->m_ulContainerIndex < t->m_stContainers.m_ulCount
               ? SEQ_fn_pstContainerEntries(t)[k->m_ulContainerIndex].m_pstContainer
               : nullptr;
}

// The target word of the track a key's container lies on, as a key's record
// hands it to a script.
u32 TargetWord(const SEQ_st_Timeline* t, const SEQ_st_Key* k)
{
    const SEQ_st_Container* c = ContainerOf(t, k);
    if (!c || c->m_ulTrackIndex >= t->m_stTracks.m_ulCount)
        return 0;
    const SEQ_st_Track* r = ENG_fn_pArrayData<SEQ_st_Track*>(&t->m_stTracks)[c->m_ulTrackIndex];
    if (!r || r->m_ucTargetKind == SEQ_C_ucTargetOwner)
        return 0;
    // For a named target the pointer field holds the name's number, not an address, so it goes out
    // as it is and nothing is given to the scripts.
    if (r->m_ucTargetKind == SEQ_C_ucTargetName)
        return u32(reinterpret_cast<uintptr_t>(r->m_pTarget));
    AI_fn_vGiveToScripts(r->m_pTarget, AI_C_ucGivenAny);
    return Trov::PointerToCell(r->m_pTarget);
}

// The value a key of type 0 or 1 holds first after the common fields: the
// object of an object event key, the timeline of a nested timeline key.
s32 KeyValue(const SEQ_st_Key* k)
{
    // The type field and the actual class have to agree; a key that claims a type but is not of
    // its class yields 0.
    if (k->m_ucType == SEQ_C_ucObjectEventKeyType)
        if (const auto* e = dynamic_cast<const SEQ_st_ObjectEventKey*>(k))
            return s32(Trov::PointerToCell(e->m_pstObject));
    if (k->m_ucType == SEQ_C_ucNestedTimelineKeyType)
        if (const auto* n = dynamic_cast<const SEQ_st_NestedTimelineKey*>(k))
            return s32(Trov::PointerToCell(n->m_pstTimeline));
    return 0;
}

// Both passes of the key listing ask this, so the capacity counted in the first fits the records
// added in the second.
bool Listed(const SEQ_st_Key* k)
{
    return k && (k->m_ucType == SEQ_C_ucObjectEventKeyType || k->m_ucType == SEQ_C_ucNestedTimelineKeyType ||
                 k->m_ucType == SEQ_C_ucEventKeyType);
}

AI_st_SequenceKeyRecord KeyRecord(const SEQ_st_Timeline* t, const SEQ_st_Key* k)
{
    // Starts from zeros, so the container value stays 0 for a key that is no event key or whose
    // container is missing or of another class.
    AI_st_SequenceKeyRecord r{};
    r.m_ulTarget = TargetWord(t, k);
    r.m_ulKeyIndex = k->m_ulKeyIndex;
    r.m_ulContainerIndex = k->m_ulContainerIndex;
    r.m_fStart = k->m_fStart;
    r.m_fLength = k->m_fEnd - k->m_fStart;
    r.m_ucKind = k->m_ucType;
    r.m_uwTriggerMask = k->m_uwTriggerMask;
    if (k->m_ucType == SEQ_C_ucEventKeyType) {
        if (const auto* c = dynamic_cast<const SEQ_st_ValueContainer*>(ContainerOf(t, k)))
            r.m_ucContainerValue = c->m_ucValue;
    }
    r.m_lObjectEventValue = k->m_ucType == SEQ_C_ucObjectEventKeyType ? KeyValue(k) : -1;
    r.m_lNestedTimelineValue = k->m_ucType == SEQ_C_ucNestedTimelineKeyType ? KeyValue(k) : 0;
    // The record hands the script the nested timeline.
    if (k->m_ucType == SEQ_C_ucNestedTimelineKeyType)
        if (const auto* n = dynamic_cast<const SEQ_st_NestedTimelineKey*>(k))
            AI_fn_vGiveToScripts(n->m_pstTimeline, AI_C_ucGivenTimeline);
    return r;
}

// The records handed over live in static storage: each travels as a cell
// holding its address (to compiled code, or into the AI array), which must
// fit 32 bits.
AI_st_SequenceEventRecord g_stEventRecord;
AI_st_SequenceKeyRecord g_stKeyRecord;

// Variables whose size is not whole cells are handed over from this copy,
// padded with zeros; compiled code reads it until the next call.
u32 g_aulVariables[AI_C_ulStackCells];

}  // namespace

u8 AI_fn_ucSeqGetTargetCount(const SEQ_st_Timeline* pTimeline)
{
    return pTimeline ? u8(pTimeline->m_stTracks.m_ulCount) : 0;
}

s32 AI_fn_lSeqGetTargetActor(const SEQ_st_Timeline* pTimeline, u32 ulTarget)
{
    const SEQ_st_Track* k = Target(pTimeline, ulTarget);
    return k && k->m_ucTargetKind == SEQ_C_ucTargetName ? SEQ_fn_uwTargetName(k) : kNoActor;
}

bool AI_fn_bSeqIsTargetOwner(const SEQ_st_Timeline* pTimeline, u32 ulTarget)
{
    const SEQ_st_Track* k = Target(pTimeline, ulTarget);
    return k && k->m_ucTargetKind == SEQ_C_ucTargetOwner;
}

GAO_st_GameObject* AI_fn_poSeqGetTargetObject(const SEQ_st_Timeline* pTimeline, u32 ulTarget)
{
    const SEQ_st_Track* k = Target(pTimeline, ulTarget);
    return k && k->m_ucTargetKind == SEQ_C_ucTargetObject ? static_cast<GAO_st_GameObject*>(k->m_pTarget) : nullptr;
}

s32 AI_fn_hSeqCreate(SEQ_st_Timeline* pTimeline)
{
    return pTimeline ? SEQ_fn_lAddSequence(pTimeline, AI_fn_pstCallingObject()) : -1;
}

void AI_fn_vSeqDestroy(s32 hSequence)
{
    SEQ_fn_vRemoveSequence(hSequence);
}

SEQ_st_Timeline* AI_fn_pSeqGetTimeline(s32 hSequence)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    return s ? s->m_pstTimeline : nullptr;
}

GAO_st_GameObject* AI_fn_poSeqGetBoundTarget(s32 hSequence, u32 ulTarget)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    const u32 n = ulTarget & 0xFFu;
    if (!s || n >= s->m_stTargets.m_ulCount)
        return nullptr;
    // This comes from the sequence's own target array, not from the timeline's tracks, so two
    // sequences of one timeline can answer different objects for the same target.
    return ENG_fn_pArrayData<GAO_st_GameObject*>(&s->m_stTargets)[n];
}

bool AI_fn_bSeqIsPlaying(s32 hSequence)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    return s && s->m_bPlaying;
}

f32 AI_fn_fSeqGetPosition(s32 hSequence)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    return s ? s->m_fPosition : 0.0f;
}

f32 AI_fn_fSeqGetTime(s32 hSequence)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    return s ? s->m_fPosition * s->m_fDuration : 0.0f;
}

f32 AI_fn_fSeqGetTimelineDuration(s32 hSequence)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    return s && s->m_pstTimeline ? s->m_pstTimeline->m_fDuration : 0.0f;
}

f32 AI_fn_fSeqGetSpeed(s32 hSequence)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    // A timeline of 10 seconds in a sequence lasting 5 has speed 2. A duration of 0 answers 0
    // instead of dividing by it.
    return s && s->m_fDuration != 0.0f ? AI_fn_fSeqGetTimelineDuration(hSequence) / s->m_fDuration : 0.0f;
}

void AI_fn_vSeqSetSpeed(s32 hSequence, f32 fSpeed)
{
    SEQ_st_Sequence* s = Sequence(hSequence);
    // No speed is stored: only the duration changes, while the position stays. Halfway through a
    // 10 second timeline at speed 1, setting speed 2 makes the duration 5, and the time read back
    // drops from 5 to 2.5.
    if (s && fSpeed != 0.0f)
        s->m_fDuration = AI_fn_fSeqGetTimelineDuration(hSequence) / fSpeed;
}

f32 AI_fn_fSeqGetDuration(s32 hSequence)
{
    const SEQ_st_Sequence* s = Sequence(hSequence);
    return s ? s->m_fDuration : 0.0f;
}

void AI_fn_vSeqSetDuration(s32 hSequence, f32 fSeconds)
{
    if (SEQ_st_Sequence* s = Sequence(hSequence); s && fSeconds != 0.0f)
        s->m_fDuration = fSeconds;
}

void AI_fn_vSeqPlay(s32 hSequence, bool bBackward, bool bRemoveWhenFinished)
{
    SEQ_st_Sequence* s = Sequence(hSequence);
    if (!s)
        return;
    // The removal mark is set before playback starts, and passing false leaves an earlier mark in
    // place.
    if (bRemoveWhenFinished)
        SEQ_fn_bSetRemoveWhenFinished(hSequence, true);
    SEQ_fn_vPlayTimeline(bBackward ? 1 : 0, s);
}

void AI_fn_vSeqStop(s32 hSequence)
{
    // Only the playing flag changes, so position and direction remain for a later resume.
    if (SEQ_st_Sequence* s = Sequence(hSequence))
        s->m_bPlaying = 0;
}

void AI_fn_vSeqResume(s32 hSequence)
{
    SEQ_st_Sequence* s = Sequence(hSequence);
    if (s && !s->m_bPlaying)
        SEQ_fn_vPlayTimeline(s->m_ucDirection, s);
}

void AI_fn_vSeqRewind(s32 hSequence)
{
    SEQ_st_Sequence* s = Sequence(hSequence);
    if (!s)
        return;
    s->m_bPlaying = 0;
    // A sequence whose direction is backward begins at its end, so it is put after the end, and a
    // forward one before the start. Playing is switched off first, so the jump finds the sequence
    // stopped.
    SEQ_fn_vJumpTimelineTo(s->m_ucDirection ? SEQ_C_fAfterEnd : SEQ_C_fBeforeStart, s);
    s->m_bEnded = 1;
}

void AI_fn_vSeqJumpToPosition(s32 hSequence, f32 fPosition)
{
    Place(hSequence, fPosition, &SEQ_fn_vJumpTimelineTo);
}

void AI_fn_vSeqJumpToTime(s32 hSequence, f32 fSeconds)
{
    PlaceAtTime(hSequence, fSeconds, &SEQ_fn_vJumpTimelineTo);
}

void AI_fn_vSeqMoveToPosition(s32 hSequence, f32 fPosition)
{
    Place(hSequence, fPosition, &SEQ_fn_vMoveTimelineTo);
}

void AI_fn_vSeqMoveToTime(s32 hSequence, f32 fSeconds)
{
    PlaceAtTime(hSequence, fSeconds, &SEQ_fn_vMoveTimelineTo);
}

s32 AI_fn_lSeqPushKeyObjectVariables(const SEQ_st_Timeline* pTimeline, s32 lKey)
{
    GAO_st_GameObject* o = KeyObject(pTimeline, lKey);
    AI_st_ObjectAI* b = AI_fn_pstObjectAI(o);
    if (!b)
        return 0;
    if (!(AI_fn_ucGetDoneFlags(b) & AI_C_ucDoneReset)) {
        GAO_fn_vResetGameObject(o, 0);
        // The reset may change the object's AI data, so the pointer fetched before it is not used
        // again.
        if (!(b = AI_fn_pstObjectAI(o)))
            return 0;
    }
    const u8* pMemory = b->m_apMemory[0];
    const s32 lSize = b->m_alMemorySize[0];
    if (!pMemory || lSize <= 0 || u32(lSize) > AI_C_ulStackBytes)
        return 0;
    // Rounds up to whole 4-byte cells: 5 becomes 8, and 8 stays 8.
    const u32 ulBytes = (u32(lSize) + 3u) & ~3u;
    const void* pWords = pMemory;
    // Pushing the rounded size straight from the object would read past its memory, by 3 bytes for
    // a size of 5, so the uneven case goes through the zero-padded copy.
    if (ulBytes != u32(lSize)) {
        std::memset(g_aulVariables, 0, ulBytes);
        std::memcpy(g_aulVariables, pMemory, u32(lSize));
        pWords = g_aulVariables;
    }
    // The answer is the number of bytes pushed, padding included; 0 means that nothing was pushed.
    return AI_fn_bPushRecordIfRoom(pWords, ulBytes) ? s32(ulBytes) : 0;
}

s32 AI_fn_lSeqPushEvent()
{
    const GAO_st_GameObject* o = AI_fn_pstCallingObject();
    if (!o || !(o->m_ulIdentityFlags & GAO_C_ulSequence) || !o->m_pstExtended || !o->m_pstExtended->m_pstSequence)
        return 0;
    const SEQ_st_Module* m = o->m_pstExtended->m_pstSequence;
    const s32 i = AI_g_lSequenceEventIndex;
    AI_st_SequenceEventRecord& r = g_stEventRecord;
    {
        // The index check and the copy stay under one lock, because the event array could change
        // between them. The push works on the copy once the lock is released.
        std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
        if (i < 0 || u32(i) >= m->m_stEvents.m_ulCount)
            return 0;
        const SEQ_st_ModuleEvent& e = ENG_fn_pArrayData<SEQ_st_ModuleEvent>(&m->m_stEvents)[i];
        // Clears what the previous event left, so an event without a key has zeros in its key
        // fields.
        r = AI_st_SequenceEventRecord{};
        r.m_ulOwner = Trov::PointerToCell(e.m_pstOwner);
        r.m_hSequence = e.m_hSequence;
        r.m_fValue = e.m_fTime;
        // The state word packs two values: 0x0205 gives state 2 from bits 8 and 9, and kind 5 from
        // the low byte.
        r.m_ucState = u8((e.m_ulState >> 8) & 0x3u);
        r.m_ucEventKind = u8(e.m_ulState);
        if (const SEQ_st_Key* k = e.m_pstKey) {
            r.m_ulContainerIndex = k->m_ulContainerIndex;
            r.m_ulKeyIndex = k->m_ulKeyIndex;
            r.m_fStart = k->m_fStart;
            r.m_fLength = k->m_fEnd - k->m_fStart;
            r.m_ucKind = k->m_ucType;
        }
    }
    return AI_fn_bPushRecordIfRoom(&r, sizeof r) ? s32(sizeof r) : 0;
}

void AI_fn_vSeqListKeys(const SEQ_st_Timeline* pTimeline, AI_st_ArrayHandle hArray)
{
    AI_st_Array* a = AI_fn_pGetArray(hArray);
    if (!a || a->m_uwElementSize != sizeof(AI_st_SequenceKeyRecord))
        return;
    const SEQ_st_KeyEntry* keys = pTimeline ? SEQ_fn_pstKeyEntries(pTimeline) : nullptr;
    // A null timeline counts as no keys, so 0 items are charged and the array is still emptied.
    const u32 n = pTimeline ? SEQ_fn_ulKeyCount(pTimeline) : 0;
    // A timeline holds as many keys as it was loaded with: the count and the
    // copy each walk them all, paid before the array is emptied, as the
    // emptying is, so a list the budget cannot pay leaves the array as it was.
    if (!AI_fn_bChargeItems(2 * u64(n)) || !AI_fn_bClearArray(a) || !pTimeline)
        return;
    s32 lListed = 0;
    for (u32 i = 0; i < n; ++i)
        lListed += Listed(keys[i].m_pstKey);
    if (a->m_lCapacity != lListed)
        AI_fn_bSetArrayCapacity(a, lListed);
    for (u32 i = 0; i < n; ++i) {
        if (!Listed(keys[i].m_pstKey))
            continue;
        // The one static record is refilled for each key, so the insertion must take its contents
        // before the next round. Keys not listed leave no gap: if key 0 is skipped, key 1 becomes
        // element 0.
        g_stKeyRecord = KeyRecord(pTimeline, keys[i].m_pstKey);
        AI_fn_vArrayInsertAt(a, a->m_lCount, Trov::PointerToCell(&g_stKeyRecord), 0);
    }
}

s32 AI_fn_lSeqFindKey(const SEQ_st_Timeline* pTimeline, s32 lValue, u32 ulFirst)
{
    if (!pTimeline)
        return -1;
    const SEQ_st_KeyEntry* keys = SEQ_fn_pstKeyEntries(pTimeline);
    const u32 n = SEQ_fn_ulKeyCount(pTimeline);
    u32 i = ulFirst;
    // The search includes ulFirst, so to go on from a hit, pass its index plus one. The charge
    // counts the same way: starting at 2 of 10 keys, a hit at 5 costs 4 and no hit costs 8. If the
    // budget refuses, even a found key is answered as -1.
    for (; i < n; ++i) {
        const SEQ_st_Key* k = keys[i].m_pstKey;
        if (k && k->m_ucType == SEQ_C_ucObjectEventKeyType && KeyValue(k) == lValue)
            break;
    }
    // The keys walked, the one found among them, are the run's work.
    if (!AI_fn_bChargeItems(i < n ? u64(i - ulFirst) + 1 : ulFirst < n ? u64(n - ulFirst) : 0))
        return -1;
    return i < n ? s32(i) : -1;
}

void AI_fn_vSeqBindActor(s32 lName, GAO_st_GameObject* pObject)
{
    // Names are cut to 16 bits, so 0x10005 and 5 are the same actor, here and in the lookup.
    SEQ_fn_lSetNamedObject(u16(lName), pObject);
}

GAO_st_GameObject* AI_fn_poSeqGetActor(s32 lName)
{
    return SEQ_fn_pstGetNamedObject(u16(lName));
}

s32 AI_fn_lSeqGetResourceKey(const void* pResource)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (!pResource || !poKeys || poKeys->lObjectToIndex(pResource) < 0)
        return -1;
    // A key with its top bit set comes back negative, such as 0x80000001, so a script must compare
    // with -1 and not test the sign.
    return s32(BIG_fn_lGetKeyOfObject(pResource));
}

void* AI_fn_pSeqGetResourceByKey(u32 ulKey)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (ulKey == BIG_C_ulNoKey || !poKeys)
        return nullptr;
    // Looked up in one step: a pack linked in between moves entries.
    LOA_TypeId uwType = 0;
    // The type is read along but not passed on, so the caller has to know what kind of object the
    // key names.
    return poKeys->pGetObjectAndTypeOfKey(ulKey, &uwType);
}

bool AI_fn_bSeqTestSignal(u32 ulBit)
{
    const GAO_st_GameObject* o = AI_fn_pstCallingObject();
    const u32 n = ulBit & 0xFFu;
    // Of the low byte only 0 to 31 name bits: 0x0103 tests bit 3, while 40 answers false. Shifting
    // a 32-bit mask by 32 or more is not defined.
    if (!o || n >= 32 || !(o->m_ulIdentityFlags & GAO_C_ulSequence) || !o->m_pstExtended ||
        !o->m_pstExtended->m_pstSequence)
        return false;
    return (o->m_pstExtended->m_pstSequence->m_ulMask >> n) & 1u;
}
