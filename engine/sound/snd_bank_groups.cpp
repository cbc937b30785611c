/*
 * Loads sound bank groups from the load buffer and keeps their entries in fixed pools. An entry
 * pairs a named record with an event reference, taken from a second pool, and a group holds its
 * entries in an array. Loading creates a group, reads it, registers it with the loader and, with a
 * ready sound context, asks for its bank; the last release asks for the unload and frees the
 * group. The pools must be reserved before groups are read and freed after the groups are gone. A
 * set of live groups lets callers test an address before using it.
 */
#include "engine/sound/snd_bank_groups.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/eng_live_set.h"
#include "trov/core/trov_memory.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_context.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_arrays.h"
#include "engine/world/wor_world.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_sound_objects.h"

namespace {

// A pool of fixed records: slots taken so far, and a free list of slot
// indexes in ascending order linked through the first word of each free
// record and ended by the number of slots taken so far.
struct RecordPool {
    u8* m_pRecords = nullptr;
    u32 m_ulRecordSize = 0;
    u32 m_ulCapacity = 0;
    u32 m_ulInUse = 0;
    u32 m_ulSlotsUsed = 0;
    // Equal to m_ulSlotsUsed when no slot is free.
    u32 m_ulFreeHead = 0;
};

RecordPool s_stEntries;
RecordPool s_stReferences;

u32& NextFree(RecordPool& rPool, u32 ulSlot)
{
    return *reinterpret_cast<u32*>(rPool.m_pRecords + u64(ulSlot) * rPool.m_ulRecordSize);
}

bool MakePool(RecordPool& rPool, u32 ulRecordSize)
{
    if (rPool.m_pRecords)
        return true;
    rPool = RecordPool{};
    rPool.m_pRecords = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulRecordSize * SND_C_ulBankEntryPoolSize));
    if (!rPool.m_pRecords)
        return false;
    // Set only once the memory exists: a pool that failed keeps capacity 0, and TakeRecord then
    // answers null.
    rPool.m_ulRecordSize = ulRecordSize;
    rPool.m_ulCapacity = SND_C_ulBankEntryPoolSize;
    return true;
}

void FreePool(RecordPool& rPool)
{
    ENG_fn_vAlignedFree16(rPool.m_pRecords);
    // The record size falls to 0 as well, and GiveRecord divides by it: records must be returned
    // before their pool goes.
    rPool = RecordPool{};
}

// The lowest free slot, else a new one; null when the pool is full or not made.
void* TakeRecord(RecordPool& rPool)
{
    u32 ulSlot;
    if (rPool.m_ulFreeHead < rPool.m_ulSlotsUsed) {
        ulSlot = rPool.m_ulFreeHead;
        rPool.m_ulFreeHead = NextFree(rPool, ulSlot);
    } else {
        // New slots are used only while the free list is empty, so m_ulSlotsUsed stays constant as
        // long as a free record uses it as the end mark.
        if (rPool.m_ulSlotsUsed >= rPool.m_ulCapacity)
            return nullptr;
        ulSlot = rPool.m_ulSlotsUsed++;
        // Moves the end mark along, or the slot just taken would look free.
        rPool.m_ulFreeHead = rPool.m_ulSlotsUsed;
    }
    ++rPool.m_ulInUse;
    return rPool.m_pRecords + u64(ulSlot) * rPool.m_ulRecordSize;
}

// Walks to the first link not below the slot and inserts there, which keeps the list ascending.
// With 5 slots used and 1 and 3 free, the links run 1, 3, 5; giving back 2 makes them 1, 2, 3, 5.
// The link overwrites the record's first word, and a record given twice would link to itself.
void GiveRecord(RecordPool& rPool, void* pRecord)
{
    const u32 ulSlot = u32((static_cast<u8*>(pRecord) - rPool.m_pRecords) / rPool.m_ulRecordSize);
    u32* pulLink = &rPool.m_ulFreeHead;
    while (*pulLink < ulSlot)
        pulLink = &NextFree(rPool, *pulLink);
    NextFree(rPool, ulSlot) = *pulLink;
    *pulLink = ulSlot;
    --rPool.m_ulInUse;
}

void ResetEntry(SND_st_BankGroupEntry* pstEntry, SND_st_EventReference* pstReference)
{
    // A reused record still holds old data and a link in its first word. Cleared object slots also
    // mean that freeing a blank entry releases no object.
    std::memset(pstEntry, 0, sizeof *pstEntry);
    pstEntry->m_ucIndex = SND_C_ucBlankEntryIndex;
    std::strcpy(pstEntry->m_szName, SND_C_szBlankEntryName);
    // Upper half 1 and lower half 0, the level and the kind as ReadEntry splits them.
    pstEntry->m_ulFormat = 0x10000;
    *pstReference = SND_st_EventReference{0xFFFFFFFF, {0, 0, 0, 0}, 0};
    pstEntry->m_pstEvent = pstReference;
}

SND_st_BankGroupEntry** Entries(const SND_st_BankGroup* pstGroup)
{
    return ENG_fn_pArrayData<SND_st_BankGroupEntry*>(&pstGroup->m_stEntries);
}

bool ContextReady()
{
    return g_pstSoundContext && g_pstSoundContext->m_ucReady;
}

// Reads an entry's fields. With bResolve clear its game-object references
// are passed over, not resolved: the record will not live to receive them.
bool ReadEntry(SND_st_BankGroupEntry* pstEntry, bool bResolve)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    bool bAnswer = true;
    pstEntry->m_ucIndex = LOA_fn_ucReadByte(pBuffer);
    // A longer name is cut; the string is passed over whole all the same.
    const char* szName = LOA_fn_szReadString(pBuffer);
    std::strncpy(pstEntry->m_szName, szName, SND_C_ulBankEntryNameSize - 1);
    pstEntry->m_szName[SND_C_ulBankEntryNameSize - 1] = '\0';
    SND_fn_vReadEventReference(pstEntry->m_pstEvent);
    pstEntry->m_ucVolumeLine = LOA_fn_ucReadByte(pBuffer);
    pstEntry->m_ucChannel = LOA_fn_ucReadByte(pBuffer);
    pstEntry->m_ulFormat = LOA_fn_ulReadInt(pBuffer);
    // A format of 0x00010002 splits into level 1 and kind 2. Above level 1 nothing more is read,
    // and the remaining fields keep their reset values.
    const u32 ulLevel = pstEntry->m_ulFormat >> 16;
    if (ulLevel > 1)
        return bAnswer;
    if (ulLevel == 0) {
        // Level 0 has further fields at this place, none of them kept. The reference among them is
        // read, not skipped, because references have a cursor of their own that must move on.
        LOA_fn_vSkip(pBuffer, 4);
        LOA_fn_ulReadReference(pBuffer);
        LOA_fn_vSkip(pBuffer, 4 + 1 + 1 + 4 + 4);
    }
    if ((pstEntry->m_ulFormat & 0xFFFF) == SND_C_ulBankEntryKindWithBlock) {
        pstEntry->m_ulFlags = LOA_fn_ulReadInt(pBuffer);
        pstEntry->m_fValue = LOA_fn_fReadFloat(pBuffer);
        pstEntry->m_ucHasObjects = LOA_fn_ucReadByte(pBuffer);
        if (pstEntry->m_ucHasObjects) {
            pstEntry->m_ucObjectListKind = LOA_fn_ucReadByte(pBuffer);
            if (pstEntry->m_ucObjectListKind == 0) {
                const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
                // The count as stored, which can exceed the eight slots; readers must bound it by
                // the array.
                pstEntry->m_ulObjectCount = ulCount;
                // References come from the entry's table only: none is left
                // once it is read through.
                for (u32 i = 0; i < ulCount && u32(pBuffer->m_lReferenceCursor) < LOA_fn_ulReferenceCount(pBuffer);
                     ++i) {
                    const BIG_Key ulKey = LOA_fn_ulReadReference(pBuffer);
                    // Beyond the eight slots a reference is passed over:
                    // nothing is taken, so nothing is held. A key of another
                    // type would put a stranger in a game object's slot.
                    if (ulKey == BIG_C_ulNoKey || i >= SND_C_ulBankEntryObjectCount || !bResolve)
                        continue;
                    if (BIG_fn_uwGetKeyType(ulKey) != GAO_C_uwTypeGameObject) {
                        bAnswer = false;
                        continue;
                    }
                    // The resolve call stands first so that an earlier failure cannot
                    // short-circuit it. It is given the slot's address, which may be filled later,
                    // so the entry must not move or go until the loader is idle.
                    bAnswer = LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&pstEntry->m_apstObjects[i]),
                                                       1) &&
                              bAnswer;
                }
            }
        }
    } else {
        pstEntry->m_ucHasObjects = 0;
        pstEntry->m_ulFlags = 0;
        pstEntry->m_fValue = SND_C_fBankEntryValueWithoutBlock;
    }
    // Once read, level 0 is kept as level 1: 0x00000002 becomes 0x00010002.
    if (ulLevel == 0)
        pstEntry->m_ulFormat = (pstEntry->m_ulFormat & 0xFFFF) | 0x10000;
    return bAnswer;
}

void FreeEntries(SND_st_BankGroup* pstGroup)
{
    for (u32 i = 0; i < pstGroup->m_stEntries.m_ulCount; ++i)
        SND_fn_vFreeBankGroupEntry(Entries(pstGroup)[i]);
    ENG_fn_vArrayFree(&pstGroup->m_stEntries);
}

// Every group made and not yet freed: an address a script hands in is a
// group only when it is one of these.
ENG_cl_LiveSet& Live()
{
    static ENG_cl_LiveSet s_oLive;
    return s_oLive;
}

std::atomic<void (*)(const void*)> g_pfnGroupFreeListener{nullptr};

// Out of the live list, then told, then its memory goes.
void ForgetGroup(SND_st_BankGroup* pstGroup)
{
    // By the time the listener runs, the address no longer counts as live, yet its memory is still
    // taken, so no new group can have the same address.
    Live().vRemove(pstGroup);
    if (auto pfnFreed = g_pfnGroupFreeListener.load())
        pfnFreed(pstGroup);
    ENG_fn_vAlignedFree16(pstGroup);
}

// A group no one holds: its entries, the group.
void FreeGroup(void* pGroup)
{
    // No bank unload is requested: this runs for a group whose reading failed, before its bank was
    // asked for.
    auto* pstGroup = static_cast<SND_st_BankGroup*>(pGroup);
    FreeEntries(pstGroup);
    ForgetGroup(pstGroup);
}

}  // namespace

void SND_fn_vReserveBankEntryPools()
{
    if (!MakePool(s_stEntries, sizeof(SND_st_BankGroupEntry)) ||
        !MakePool(s_stReferences, sizeof(SND_st_EventReference)))
        SND_fn_vFreeBankEntryPools();
}

void SND_fn_vFreeBankEntryPools()
{
    FreePool(s_stEntries);
    FreePool(s_stReferences);
}

u32 SND_fn_ulGetBankEntryCount()
{
    return s_stEntries.m_ulInUse;
}

SND_st_BankGroupEntry* SND_fn_pstNewBankGroupEntry()
{
    if (s_stEntries.m_ulInUse >= SND_C_ulBankEntryPoolSize)
        return nullptr;
    auto* pstEntry = static_cast<SND_st_BankGroupEntry*>(TakeRecord(s_stEntries));
    if (!pstEntry)
        return nullptr;
    auto* pstReference = static_cast<SND_st_EventReference*>(TakeRecord(s_stReferences));
    if (!pstReference) {
        // Keeps the two pools in step; otherwise the entry's slot would be lost.
        GiveRecord(s_stEntries, pstEntry);
        return nullptr;
    }
    ResetEntry(pstEntry, pstReference);
    return pstEntry;
}

void SND_fn_vReadEventReference(SND_st_EventReference* pstReference)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    pstReference->m_ulEditorId = LOA_fn_ulReadInt(pBuffer);
    // The stream holds the fourth value before the third: 10, 11, 12, 13 end up as 10, 11, 13, 12.
    static constexpr u32 kOrder[4] = {0, 1, 3, 2};
    for (u32 ulField : kOrder)
        pstReference->m_aulValues[ulField] = LOA_fn_ulReadInt(pBuffer);
}

bool SND_fn_bReadBankGroupEntry(SND_st_BankGroupEntry* pstEntry, s32)
{
    return ReadEntry(pstEntry, true);
}

void SND_fn_vFreeBankGroupEntry(SND_st_BankGroupEntry* pstEntry)
{
    if (!pstEntry)
        return;
    if (pstEntry->m_pstEvent)
        GiveRecord(s_stReferences, pstEntry->m_pstEvent);
    pstEntry->m_pstEvent = nullptr;
    for (GAO_st_GameObject*& rpstObject : pstEntry->m_apstObjects) {
        if (rpstObject)
            GAO_fn_lRelease(rpstObject, 0);
        rpstObject = nullptr;
    }
    // Comes last, as the free list's link overwrites the entry's first word.
    GiveRecord(s_stEntries, pstEntry);
}

SND_st_BankGroup* SND_fn_pstNewBankGroup()
{
    void* p = ENG_fn_pAlignedAlloc16(sizeof(SND_st_BankGroup));
    if (!p)
        return nullptr;
    // The holder count starts at 0: whoever keeps the group must take a hold, and
    // SND_fn_vReleaseBankGroup leaves a group without one alone.
    auto* pstGroup = new (p) SND_st_BankGroup{};
    pstGroup->m_ucFlags = SND_C_ucBankGroupNewFlags;
    pstGroup->m_ulBankKey = SND_C_ulNoBankKey;
    pstGroup->m_fRadius = -1.0f;
    Live().vAdd(pstGroup);
    return pstGroup;
}

bool SND_fn_bIsLiveBankGroup(const void* pGroup)
{
    return Live().bHas(pGroup);
}

void SND_fn_vSetBankGroupFreeListener(void (*pfnFreed)(const void* pGroup))
{
    g_pfnGroupFreeListener.store(pfnFreed);
}

bool SND_fn_bReadBankGroup(SND_st_BankGroup* pstGroup, s32 lIndex)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    u8 ucFlags = LOA_fn_ucReadByte(pBuffer);
    if (ucFlags & SND_C_ucBankGroupExplicitKey) {
        // The bit moves to a field of its own, which later decides whether the key read below
        // stands or the entry's own key replaces it.
        ucFlags &= u8(~SND_C_ucBankGroupExplicitKey);
        pstGroup->m_ucExplicitKey = 1;
    }
    pstGroup->m_ucFlags = ucFlags;
    pstGroup->m_ulBankKey = LOA_fn_ulReadInt(pBuffer);
    LOA_fn_vSkip(pBuffer, 4);
    pstGroup->m_fRadius = LOA_fn_fReadFloat(pBuffer);
    LOA_fn_vSkip(pBuffer, 4 + 1);
    const u8 ucCount = LOA_fn_ucReadByte(pBuffer);
    pstGroup->m_ucStoredEntryCount = ucCount;
    if (pstGroup->m_stEntries.m_ulCapacity < ucCount)
        WOR_fn_vPtrArrayReserve(ucCount, &pstGroup->m_stEntries);

    u32 ulPosition = 0;
    // A truncated stream ends the loop early instead of filling further entries from bytes that
    // are not there.
    for (u32 i = 0; i < ucCount && !LOA_fn_bIsOverrun(pBuffer); ++i) {
        SND_st_BankGroupEntry* pstEntry = SND_fn_pstNewBankGroupEntry();
        if (!pstEntry) {
            // The pools are full: the entry is read into a scratch record,
            // which keeps the stream in step, and dropped.
            SND_st_BankGroupEntry stScratch;
            SND_st_EventReference stReference;
            ResetEntry(&stScratch, &stReference);
            ReadEntry(&stScratch, false);
            continue;
        }
        SND_fn_bReadBankGroupEntry(pstEntry, lIndex);
        // Blanks fill the gaps so that array position and stored index agree. Entries with indexes
        // 0 and 3 give four positions, 1 and 2 being blank. This counts on ascending indexes: a
        // lower one is simply put at the next position.
        for (; ulPosition < pstEntry->m_ucIndex; ++ulPosition)
            if (SND_st_BankGroupEntry* pstBlank = SND_fn_pstNewBankGroupEntry())
                if (WOR_fn_lPtrArrayAdd(&pstGroup->m_stEntries, pstBlank) < 0)
                    SND_fn_vFreeBankGroupEntry(pstBlank);
        if (WOR_fn_lPtrArrayAdd(&pstGroup->m_stEntries, pstEntry) < 0)
            SND_fn_vFreeBankGroupEntry(pstEntry);
        ++ulPosition;
    }
    return !LOA_fn_bIsOverrun(pBuffer);
}

void* SND_fn_pLoadSoundBankList(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    SND_st_BankGroup* pstGroup = SND_fn_pstNewBankGroup();
    if (!pstGroup) {
        LOA_fn_vReportRefusedEntry(lIndex, SND_C_uwTypeBankGroup, "no bank group can be made");
        return nullptr;
    }
    if (!SND_fn_bReadBankGroup(pstGroup, lIndex)) {
        LOA_fn_vReportDamagedEntry(lIndex, SND_C_uwTypeBankGroup);
        // Its entries may have asked for game objects that land later: the
        // group goes once the loader is idle.
        LOA_fn_vDisposeWhenIdle(&FreeGroup, pstGroup);
        return nullptr;
    }
    BIG_fn_bSetLoadedObject(lIndex, pstGroup);
    if (!pstGroup->m_ucExplicitKey)
        pstGroup->m_ulBankKey = BIG_fn_ulIndexToKey(lIndex);
    // A refused request hides the group's entries, since SND_fn_pstGetBankGroupEntry answers null
    // while the mark is set. Without a ready context nothing is requested and the mark stays
    // clear.
    if (ContextReady())
        pstGroup->m_ucNotReady = SND_fn_bRequestBankLoad(pstGroup->m_ulBankKey) ? 0 : 1;
    return pstGroup;
}

bool SND_fn_bHoldBankGroup(SND_st_BankGroup* pstGroup)
{
    static ENG_st_HolderKind s_stKind("SND: bank group");
    // The hold exists only when this answers true; a caller that got false must not release.
    return pstGroup && ENG_fn_bTakeHolder(&pstGroup->m_uwRefCount, &s_stKind);
}

void SND_fn_vReleaseBankGroup(void* pGroup)
{
    auto* pstGroup = static_cast<SND_st_BankGroup*>(pGroup);
    if (!pstGroup)
        return;
    if (pstGroup->m_uwRefCount > 1) {
        --pstGroup->m_uwRefCount;
        return;
    }
    if (pstGroup->m_uwRefCount == 0)
        return;
    // Zero before the teardown, so that a release arriving during it returns at the test above.
    pstGroup->m_uwRefCount = 0;
    if (ContextReady())
        SND_fn_bRequestBankUnload(pstGroup->m_ulBankKey);
    FreeEntries(pstGroup);
    // The loading code registered this address for its entry; that link must go before the memory
    // does.
    BIG_fn_bForgetObject(pstGroup);
    ForgetGroup(pstGroup);
}

SND_st_BankGroupEntry* SND_fn_pstGetBankGroupEntry(const SND_st_BankGroup* pstGroup, u32 ulIndex)
{
    if (!pstGroup || ulIndex >= pstGroup->m_stEntries.m_ulCount || pstGroup->m_ucNotReady)
        return nullptr;
    return Entries(pstGroup)[ulIndex];
}

const SND_st_BankGroupEntry* SND_fn_pstGetBankGroupEventEntry(const SND_st_BankGroup* pstGroup, u32 ulIndex)
{
    const SND_st_BankGroupEntry* pstEntry = SND_fn_pstGetBankGroupEntry(pstGroup, ulIndex);
    // Blank entries are the padding of the array, and 0xFFFFFFFF is the editor id of a reference
    // that names no event.
    if (!pstEntry || pstEntry->m_ucIndex == SND_C_ucBlankEntryIndex || !pstEntry->m_pstEvent ||
        pstEntry->m_pstEvent->m_ulEditorId == 0xFFFFFFFF)
        return nullptr;
    return pstEntry;
}

f32 SND_fn_fGetBankGroupEntryDuration(const SND_st_BankGroup* pstGroup, u8 ucIndex)
{
    const SND_st_BankGroupEntry* pstEntry = SND_fn_pstGetBankGroupEventEntry(pstGroup, ucIndex);
    if (!pstEntry)
        return 0.0f;
    SNDObjectHandle hEvent = SND_fn_hGetEventHandle(pstEntry->m_pstEvent->m_ulEditorId);
    const f32 fDuration = hEvent.IsEmpty() ? 0.0f : SND_fn_fGetSoundEventDuration(hEvent);
    hEvent.Release();
    return fDuration;
}

SNDObjectHandle SND_fn_hGetEventHandle(u32 ulEditorId)
{
    if (ulEditorId == 0xFFFFFFFFu)
        return SNDObjectHandle();
    // The lock covers the lookup among the loaded sound objects; the handle then belongs to the
    // caller, who releases it as the duration query above does.
    _Vusk_EnterCriticalSectionThreadSnd();
    SNDObjectHandle hEvent = SND_fn_hGetLoadedSoundEventHandle(s32(ulEditorId));
    _Vusk_QuitCriticalSectionThreadSnd();
    return hEvent;
}

const u32* SND_fn_pulGetEntryEvent(const SND_st_BankGroupEntry* pstEntry)
{
    // Points into the entry's own event record, so it is valid only as long as the entry lives.
    return pstEntry && pstEntry->m_pstEvent ? &pstEntry->m_pstEvent->m_ulEditorId : nullptr;
}
