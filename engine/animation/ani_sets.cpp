/*
 * Builds animation sets, lists of sets and linked records from entries in the load buffer, keeps a
 * set's animations loaded only while its world mask matches, and frees records by reference count.
 * A load opens its entry, checks that the bytes and references it needs are there, allocates a
 * zeroed record and then asks the loader to fill the record's pointer slots. Those slots can be
 * null until the requests complete, and completion callbacks do what has to wait for that. A set
 * stores each animation's key beside its pointer, so a refresh can drop the animations and request
 * them again later.
 */
#include "engine/animation/ani_sets.h"

#include "engine/foundation/eng_holder_count.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_animation.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/seq_types.h"
#include "engine/world/wor_shader_groups.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Byte sizes as stored in an entry, not the sizes of the structs. A set header is count 1, set
// byte 1, 6 skipped and two masks of 4, together 16. An entry's 4 bytes are repeat, value, next
// and one skipped; its key comes from the reference table and is not counted here.
constexpr u32 kSetHeaderBytes = 16;
constexpr u32 kSetEntryBytes = 4;
constexpr u32 kListHeaderBytes = 4;
constexpr u32 kRefPairBytes = 14;

void* NewZeroed(u64 ullBytes)
{
    // Sizes arrive as u64 so that a header plus its items cannot wrap before this test; up to the
    // limit the cast to u32 below loses nothing.
    if (ullBytes > 0xFFFFFFF0u)
        return nullptr;
    void* p = ENG_fn_pAlignedAlloc16(u32(ullBytes));
    if (p)
        std::memset(p, 0, size_t(ullBytes));
    return p;
}

// Key to key-table index; the keys 0 and -1 name nothing.
s32 IndexOf(BIG_Key ulKey)
{
    return (ulKey == 0 || ulKey == BIG_C_ulNoKey) ? -1 : BIG_fn_lKeyToIndex(ulKey);
}


// Whether the loader accepts a request of the index: an entry with a key,
// already loaded or with data to load.
bool Requestable(s32 lIndex)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    BIG_st_KeyEntry stEntry;
    return poKeys && poKeys->bGetEntry(lIndex, &stEntry) && stEntry.m_ulKey != 0 && stEntry.m_ulKey != BIG_C_ulNoKey &&
           (poKeys->pGetObject(lIndex) || BIG_fn_ulEntrySize(stEntry) != 0);
}

// Whether an entry's load cannot come back to a linked record: its type is
// registered (not an alias that forwards the load) and is not 23724.
bool LeadsNowhere(s32 lIndex)
{
    // Reads the key manager without a null test, so call this only once Requestable has answered
    // true for the index.
    const LOA_TypeId uwType = BIG_fn_poGetKeyManager()->uwGetIndexType(lIndex);
    return uwType != BIG_C_uwNoTypeIndex && uwType != ANI_C_uwTypeRefPair;
}

// Asks the loader to put the object of an index into a slot. The slot's address is handed over, so
// the memory around it must stay allocated until the request has completed. An index of -1 is
// passed on, not filtered here.
bool Request(s32 lIndex, u8 bAddRef, void* pData, void* pSlot, LOA_TypeId uwExpected)
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    void** ppSlot = static_cast<void**>(pSlot);
    if (!poLoader) {
        *ppSlot = nullptr;
        // With no loader the slot is nulled, so it never keeps a stale pointer.
        return false;
    }
    return poLoader->bLoadIndex(lIndex, bAddRef, pData, ppSlot, uwExpected);
}

// One shared bit in either half is enough. With worlds 0x0000000100000002, a low mask of 2 matches
// whatever the high mask is, while two masks of 0 match no world.
bool MaskMatches(u32 ulLow, u32 ulHigh)
{
    u64 ullWorlds = 0;
    WOR_fn_vGetWorldsBankKeySet(&ullWorlds);
    return (ulLow & u32(ullWorlds)) != 0 || (ulHigh & u32(ullWorlds >> 32)) != 0;
}

// Requests every entry's animation from its stored key.
void RequestAnimations(ANI_st_AnimSet* pstSet, void* pData)
{
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    for (u32 i = 0; i < pstSet->m_ucEntryCount; ++i)
        Request(ANI_fn_lTypedIndexOf(pstEntries[i].m_ulKey, ANI_C_uwTypeAnimation), 1, pData, &pstEntries[i].m_pstAnimation,
                ANI_C_uwTypeAnimation);
}

void ReleaseAnimations(ANI_st_AnimSet* pstSet)
{
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    for (u32 i = 0; i < pstSet->m_ucEntryCount; ++i) {
        // The slot is cleared before the release, so the entry does not point at an animation that
        // this release may free. The key stays, as RequestAnimations needs it to load the
        // animation again.
        ANI_st_Animation* pstAnimation = pstEntries[i].m_pstAnimation;
        pstEntries[i].m_pstAnimation = nullptr;
        ANI_fn_vReleaseAnimation(pstAnimation);
    }
}

}  // namespace

s32 ANI_fn_lTypedIndexOf(BIG_Key ulKey, u16 uwType)
{
    // A key of another type gives -1 just as an unknown key does, which keeps an object of the
    // wrong type from being requested into a typed slot.
    const s32 lIndex = IndexOf(ulKey);
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    return (lIndex >= 0 && poKeys && poKeys->uwGetIndexType(lIndex) == uwType) ? lIndex : -1;
}

void ANI_fn_vForgetObject(void* pObject)
{
    if (BIG_fn_poGetKeyManager())
        BIG_fn_bForgetObject(pObject);
}

// ---------------------------------------------------------------- records

ANI_st_AnimSet* ANI_fn_pCreateAnimSet(u32 n)
{
    // The count is stored in a byte, hence the clamp. A caller that may ask for more must take the
    // number of entries from the record, not from its own n.
    n = n < ANI_C_ulMaxRecordItems ? n : ANI_C_ulMaxRecordItems;
    auto* pstSet = static_cast<ANI_st_AnimSet*>(NewZeroed(sizeof(ANI_st_AnimSet) + u64(n) * sizeof(ANI_st_AnimSetEntry)));
    if (!pstSet)
        return nullptr;
    pstSet->m_ucEntryCount = u8(n);
    pstSet->m_ucSetByte = ANI_C_ucNoEntry;
    // A new set has all mask bits set and so matches as soon as any world bit is set. Its
    // reference count is still 0: whoever creates or holds the set brings in the first reference.
    pstSet->m_ulMaskLow = 0xFFFFFFFFu;
    pstSet->m_ulMaskHigh = 0xFFFFFFFFu;
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    // Zero would be a valid next index and would chain each entry back to entry 0, so the end
    // marker has to be written explicitly.
    for (u32 i = 0; i < n; ++i)
        pstEntries[i].m_ucNext = ANI_C_ucNoEntry;
    return pstSet;
}

ANI_st_AnimList* ANI_fn_pCreateAnimList(u32 n)
{
    n = n < ANI_C_ulMaxRecordItems ? n : ANI_C_ulMaxRecordItems;
    auto* pstList = static_cast<ANI_st_AnimList*>(NewZeroed(sizeof(ANI_st_AnimList) + u64(n) * sizeof(ANI_st_AnimSet*)));
    if (!pstList)
        return nullptr;
    pstList->m_ucItemCount = u8(n);
    pstList->m_ucListByte = ANI_C_ucNoEntry;
    return pstList;
}

bool ANI_fn_bSetMatchesWorlds(const ANI_st_AnimSet* pstSet)
{
    return MaskMatches(pstSet->m_ulMaskLow, pstSet->m_ulMaskHigh);
}

// ---------------------------------------------------------------- sets

void* ANI_fn_pLoadAnimSet(s32 lIndex, void* pData, u32, u32)
{
    u64 ullWorlds = 0;
    WOR_fn_vGetWorldsBankKeySet(&ullWorlds);
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    // The count byte is read before the check, so 15 header bytes are still due: a set of 3
    // entries needs 15 + 3 * 4 = 27 more bytes and 3 more references.
    const u32 n = LOA_fn_ucReadByte(pBuffer);
    // Every entry and every animation key must be there before anything is
    // requested: a request, once accepted, completes into the set.
    if (LOA_fn_bIsOverrun(pBuffer) || LOA_fn_ulRemaining(pBuffer) < kSetHeaderBytes - 1 + n * kSetEntryBytes ||
        u64(pBuffer->m_lReferenceCursor) + n > LOA_fn_ulReferenceCount(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, ANI_C_uwTypeAnimSet);
        return nullptr;
    }
    const u8 ucSetByte = LOA_fn_ucReadByte(pBuffer);
    pBuffer->m_ulCursor += 6;
    ANI_st_AnimSet* pstSet = ANI_fn_pCreateAnimSet(n);
    if (!pstSet)
        return nullptr;
    pstSet->m_ucSetByte = ucSetByte;
    pstSet->m_ulMaskLow = LOA_fn_ulReadInt(pBuffer);
    pstSet->m_ulMaskHigh = LOA_fn_ulReadInt(pBuffer);
    // A set that matches no current world is still built and returned, with its keys but without
    // animations; ANI_fn_vRefreshAnimSet requests them once the worlds match.
    const bool bMatch =
        (pstSet->m_ulMaskLow & u32(ullWorlds)) != 0 || (pstSet->m_ulMaskHigh & u32(ullWorlds >> 32)) != 0;
    pstSet->m_uwTotalFrames = 0;
    if (bMatch) {
        // Loaded means that the animations have been requested, not that they have arrived: code
        // that sees this bit must still expect null animation pointers.
        pstSet->m_ucState |= ANI_C_ucSetLoaded;
        // Set up before the loop so that its requests fall under this record. The count n equals
        // the number of Request calls below, one per entry, including entries whose key gives -1.
        // An empty set makes no request, needs no callback and keeps a total of 0.
        if (n > 0)
            LOA_fn_vSetRequestNotify(&ANI_fn_vOnAnimSetLoaded, n, Trov::PointerToCell(pstSet), u32(lIndex), 0, 0);
    }
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    for (u32 i = 0; i < n; ++i) {
        ANI_st_AnimSetEntry& stEntry = pstEntries[i];
        // Read even when the set does not match, since a later refresh has nothing but this stored
        // key to load from.
        stEntry.m_ulKey = LOA_fn_ulReadReference(pBuffer);
        stEntry.m_pstAnimation = nullptr;
        stEntry.m_ucRepeat = LOA_fn_ucReadByte(pBuffer);
        stEntry.m_ucValue = LOA_fn_ucReadByte(pBuffer);
        stEntry.m_ucNext = LOA_fn_ucReadByte(pBuffer);
        pBuffer->m_ulCursor += 1;
        if (bMatch)
            Request(ANI_fn_lTypedIndexOf(stEntry.m_ulKey, ANI_C_uwTypeAnimation), 1, pData, &stEntry.m_pstAnimation,
                    ANI_C_uwTypeAnimation);
    }
    return pstSet;
}

// Receives the set as a cell value and totals its frames now, because the frame counts can be read
// only from animations that have arrived.
void ANI_fn_vOnAnimSetLoaded(u32 ulSet, u32, u32, u32)
{
    if (auto* pstSet = Trov::CellToPointer<ANI_st_AnimSet>(ulSet))
        ANI_fn_vComputeSetFrames(pstSet);
}

// Follows the next indices from entry 0 and adds repeat times frame count. Entry 0 with 2 repeats
// of 30 frames and next 1, then entry 1 with 1 repeat of 45 frames and next 255, gives 60 + 45 =
// 105. Entries the chain does not reach add nothing.
void ANI_fn_vComputeSetFrames(ANI_st_AnimSet* pstSet)
{
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    const u32 n = pstSet->m_ucEntryCount;
    u8 aucSeen[256] = {};
    u16 uwTotal = 0;
    for (u32 i = 0; i != ANI_C_ucNoEntry;) {
        // A next index beyond the entries ends the list as 255 does.
        if (i >= n)
            break;
        const ANI_st_AnimSetEntry& stEntry = pstEntries[i];
        // Coming back to an entry means the chain loops, and a repeat of 0 means the entry never
        // ends; both replace the sum so far with the endless value. If entry 1 in the example had
        // next 0, the result would be endless instead of 105. This test also guarantees that the
        // walk stops.
        if (aucSeen[i] || stEntry.m_ucRepeat == 0) {
            uwTotal = ANI_C_uwEndlessFrames;
            break;
        }
        aucSeen[i] = 1;
        // An entry whose animation is missing adds no frames but its next index is still followed.
        if (stEntry.m_pstAnimation)
            uwTotal = u16(uwTotal + stEntry.m_ucRepeat * stEntry.m_pstAnimation->m_uwFrameCount);
        i = stEntry.m_ucNext;
    }
    pstSet->m_uwTotalFrames = uwTotal;
}

// Seconds for one pass over the entries in stored order. Unlike ANI_fn_vComputeSetFrames it
// ignores repeat and next, so the two results do not describe the same playback. An animation of
// 31 frames has 30 steps between frames, which at a rate of 30 is 1 second.
f32 ANI_fn_fSetDuration(const ANI_st_AnimSet* pstSet)
{
    const ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(const_cast<ANI_st_AnimSet*>(pstSet));
    f32 fDuration = 0.0f;
    for (u32 i = 0; i < pstSet->m_ucEntryCount; ++i) {
        const ANI_st_Animation* pstAnimation = pstEntries[i].m_pstAnimation;
        // An entry without a frame rate has no length to give: dividing by
        // it would make the whole duration meaningless.
        if (pstAnimation && pstEntries[i].m_ucValue != 0)
            fDuration += f32(s32(pstAnimation->m_uwFrameCount) - 1) / f32(pstEntries[i].m_ucValue);
    }
    return fDuration;
}

void ANI_fn_vRefreshAnimSet(void* pSet, void* pData)
{
    auto* pstSet = static_cast<ANI_st_AnimSet*>(pSet);
    if (!pstSet)
        return;
    const bool bMatch = ANI_fn_bSetMatchesWorlds(pstSet);
    const bool bLoaded = (pstSet->m_ucState & ANI_C_ucSetLoaded) != 0;
    // Work is done only when the match has changed, so repeated refreshes neither request nor
    // release an animation twice.
    if (bLoaded == bMatch)
        return;
    if (bLoaded) {
        ReleaseAnimations(pstSet);
        pstSet->m_ucState &= u8(~ANI_C_ucSetLoaded);
        return;
    }
    // The old total is void until the new animations arrive; ANI_fn_vOnAnimSetLoaded computes it
    // again.
    pstSet->m_uwTotalFrames = 0;
    const u32 n = pstSet->m_ucEntryCount;
    if (n > 0) {
        // The refresh runs as an already-loaded hook: its own requests take
        // its own record, and the record of the request that ran the hook
        // is left as it was.
        LOA_st_NestedNotify stSaved;
        LOA_fn_vBeginNestedNotify(&stSaved, &ANI_fn_vOnAnimSetLoaded, n, Trov::PointerToCell(pstSet), BIG_C_ulNoKey, 0, 0);
        RequestAnimations(pstSet, pData);
        LOA_fn_vEndNestedNotify(&stSaved);
    }
    pstSet->m_ucState |= ANI_C_ucSetLoaded;
}

// Takes one reference; a true answer must be paired with one ANI_fn_vReleaseAnimSet. A null set
// answers false.
bool ANI_fn_bHoldAnimSet(ANI_st_AnimSet* pstSet)
{
    static ENG_st_HolderKind s_stKind("ANI: animation set");
    return pstSet && ENG_fn_bTakeHolder(&pstSet->m_uwRefCount, &s_stKind);
}

bool ANI_fn_bHoldAnimList(ANI_st_AnimList* pstList)
{
    static ENG_st_HolderKind s_stKind("ANI: animation list");
    return pstList && ENG_fn_bTakeHolder(&pstList->m_uwRefCount, &s_stKind);
}

void ANI_fn_vReleaseAnimSet(ANI_st_AnimSet* pstSet)
{
    if (!pstSet)
        return;
    // A count of 0 is treated like 1: releasing a set that nobody has held yet frees it.
    if (pstSet->m_uwRefCount > 1) {
        --pstSet->m_uwRefCount;
        return;
    }
    pstSet->m_uwRefCount = 0;
    // The key manager forgets the set before it is taken apart, so a lookup by key cannot find a
    // set that is half released or freed.
    ANI_fn_vForgetObject(pstSet);
    ReleaseAnimations(pstSet);
    ENG_fn_vAlignedFree16(pstSet);
}

// ---------------------------------------------------------------- lists

void* ANI_fn_pLoadAnimList(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex))
        return nullptr;
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (LOA_fn_ulRemaining(pBuffer) < kListHeaderBytes) {
        LOA_fn_vReportDamagedEntry(lIndex, ANI_C_uwTypeAnimList);
        return nullptr;
    }
    const u32 n = LOA_fn_ucReadByte(pBuffer);
    const u8 ucListByte = LOA_fn_ucReadByte(pBuffer);
    const u16 uwValue = LOA_fn_uwReadShort(pBuffer);
    if (u64(pBuffer->m_lReferenceCursor) + n > LOA_fn_ulReferenceCount(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, ANI_C_uwTypeAnimList);
        return nullptr;
    }
    ANI_st_AnimList* pstList = ANI_fn_pCreateAnimList(n);
    if (!pstList)
        return nullptr;
    pstList->m_ucListByte = ucListByte;
    pstList->m_uwValue = uwValue;
    ANI_st_AnimSet** ppstItems = ANI_fn_ppstListItems(pstList);
    // Each item is requested with a reference, which ANI_fn_vReleaseAnimList gives back. The list
    // goes along as the request's data, the same value that ANI_fn_vRefreshAnimList passes to its
    // sets.
    for (u32 i = 0; i < n; ++i)
        Request(ANI_fn_lTypedIndexOf(LOA_fn_ulReadReference(pBuffer), ANI_C_uwTypeAnimSet), 1, pstList, &ppstItems[i],
                ANI_C_uwTypeAnimSet);
    return pstList;
}

void ANI_fn_vRefreshAnimList(void* pList, void*)
{
    auto* pstList = static_cast<ANI_st_AnimList*>(pList);
    if (!pstList)
        return;
    // A list has no world mask of its own; each set decides by its own masks, and items that are
    // null are passed over.
    for (u32 i = 0; i < pstList->m_ucItemCount; ++i)
        if (ANI_st_AnimSet* pstSet = ANI_fn_ppstListItems(pstList)[i])
            ANI_fn_vRefreshAnimSet(pstSet, pstList);
}

void ANI_fn_vReleaseAnimList(ANI_st_AnimList* pstList)
{
    if (!pstList)
        return;
    if (pstList->m_uwRefCount > 1) {
        --pstList->m_uwRefCount;
        return;
    }
    pstList->m_uwRefCount = 0;
    ANI_st_AnimSet** ppstItems = ANI_fn_ppstListItems(pstList);
    for (u32 i = 0; i < pstList->m_ucItemCount; ++i) {
        ANI_st_AnimSet* pstSet = ppstItems[i];
        // Cleared first so that the list does not keep a pointer to a set this release may free.
        // Null items need no test, as ANI_fn_vReleaseAnimSet accepts them.
        ppstItems[i] = nullptr;
        ANI_fn_vReleaseAnimSet(pstSet);
    }
    ANI_fn_vForgetObject(pstList);
    ENG_fn_vAlignedFree16(pstList);
}

// ---------------------------------------------------------------- linked record

void* ANI_fn_pLoadType23724(s32 lIndex, void*, u32, u32)
{
    if (!BIG_fn_ulOpenEntry(lIndex)) {
        LOA_fn_vReportRefusedEntry(lIndex, ANI_C_uwTypeRefPair, "its entry has no bytes");
        return nullptr;
    }
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (LOA_fn_ulRemaining(pBuffer) < kRefPairBytes ||
        u64(pBuffer->m_lReferenceCursor) + 2 > LOA_fn_ulReferenceCount(pBuffer)) {
        LOA_fn_vReportDamagedEntry(lIndex, ANI_C_uwTypeRefPair);
        return nullptr;
    }
    const u16 uwValue = LOA_fn_uwReadShort(pBuffer);
    pBuffer->m_ulCursor += 12;
    // Braces evaluate their elements from left to right, so the first reference read is the first
    // index. As arguments of a function call the two reads could happen in either order.
    const s32 alIndex[2] = {IndexOf(LOA_fn_ulReadReference(pBuffer)), IndexOf(LOA_fn_ulReadReference(pBuffer))};
    // With both references the record loads. Without one of them it gives
    // null, and is loaded again by whoever asks for it again: so it then asks
    // only for what cannot lead back to a linked record (a loop of such
    // records would load forever).
    const bool bBoth = Requestable(alIndex[0]) && Requestable(alIndex[1]);
    bool abAsk[2];
    u32 ulAsks = 0;
    for (u32 i = 0; i < 2; ++i) {
        // With both keys loadable both are asked for. With one loadable, that one is asked for
        // only when it leads nowhere, giving 1 ask or 0, and the load still ends in null.
        abAsk[i] = bBoth || (Requestable(alIndex[i]) && LeadsNowhere(alIndex[i]));
        ulAsks += abAsk[i];
    }
    if (ulAsks == 0) {
        LOA_fn_vReportRefusedEntry(lIndex, ANI_C_uwTypeRefPair, "neither of the two keys it names can be loaded");
        return nullptr;
    }
    auto* pstRecord = static_cast<ANI_st_RefPair*>(NewZeroed(sizeof(ANI_st_RefPair)));
    if (!pstRecord) {
        LOA_fn_vReportRefusedEntry(lIndex, ANI_C_uwTypeRefPair, "no memory for the record");
        return nullptr;
    }
    pstRecord->m_uwValue = uwValue;
    // The completion record tells when nothing can complete into the record
    // any more, so that a refused one can be freed then.
    LOA_fn_vSetRequestNotify(&ANI_fn_vOnRefPairLoaded, ulAsks, Trov::PointerToCell(pstRecord), 0, 0, 0);
    // The requests take no reference, and ANI_fn_vReleaseRefObject accordingly releases neither
    // object.
    void** appSlots[2] = {&pstRecord->m_pFirst, &pstRecord->m_pSecond};
    bool bAccepted = true;
    // Request stands left of the && so that the second request is made even when the first was
    // refused; the other way round it would be skipped and fewer requests made than ulAsks
    // announced.
    for (u32 i = 0; i < 2; ++i)
        if (abAsk[i])
            bAccepted = Request(alIndex[i], 0, nullptr, appSlots[i], 0) && bAccepted;
    if (bBoth && bAccepted)
        return pstRecord;
    LOA_fn_vReportRefusedEntry(lIndex, ANI_C_uwTypeRefPair,
                               bBoth ? "the loader took no request for a key it names"
                                     : "one of the two keys it names cannot be loaded");
    // The callback may already have run during the requests above. If so nothing else will touch
    // the record and it is freed here; if not, it is marked and ANI_fn_vOnRefPairLoaded frees it.
    // Exactly one of the two sides frees a refused record.
    if (pstRecord->m_ucLoadState & ANI_C_ucRefPairRequestsDone)
        ENG_fn_vAlignedFree16(pstRecord);
    else
        pstRecord->m_ucLoadState |= ANI_C_ucRefPairRefused;
    return nullptr;
}

void ANI_fn_vOnRefPairLoaded(u32 ulRecord, u32, u32, u32)
{
    auto* pstRecord = Trov::CellToPointer<ANI_st_RefPair>(ulRecord);
    if (!pstRecord)
        return;
    // A refused record was never returned to the caller, so this is its last use. Otherwise the
    // bit tells ANI_fn_pLoadType23724, if it is still running, that the completion has passed.
    if (pstRecord->m_ucLoadState & ANI_C_ucRefPairRefused)
        ENG_fn_vAlignedFree16(pstRecord);
    else
        pstRecord->m_ucLoadState |= ANI_C_ucRefPairRequestsDone;
}

// Works on a bare pointer and takes its first u16 as the reference count, so it fits only records
// that begin with their count and come from the aligned allocator.
void ANI_fn_vReleaseRefObject(void* pRecord)
{
    auto* puwCount = static_cast<u16*>(pRecord);
    if (!puwCount)
        return;
    if (*puwCount > 1) {
        --*puwCount;
        return;
    }
    *puwCount = 0;
    ANI_fn_vForgetObject(pRecord);
    ENG_fn_vAlignedFree16(pRecord);
}

// ---------------------------------------------------------------- actors

void ANI_fn_vReadActorAnimRef(ANI_st_Actor* pstActor, GAO_st_GameObject* pstObject)
{
    // The reference is consumed before any decision, which keeps the buffer in step for whatever
    // is read next. Without a key the actor is left exactly as it was, flags and user byte
    // included.
    const BIG_Key ulKey = LOA_fn_ulReadReference(BIG_fn_pGetLoadBuffer());
    if (ulKey == BIG_C_ulNoKey)
        return;
    bool bResult = true;
    // The key's type decides which field is filled. A key of any other type fills neither and does
    // not count as a failure.
    switch (BIG_fn_uwGetKeyType(ulKey)) {
    case ANI_C_uwTypeAnimBank:
        bResult = LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&pstActor->m_pBank), 1);
        break;
    case ANI_C_uwTypeAnimList:
        bResult = LOA_fn_bResolveReference(ulKey, reinterpret_cast<void**>(&pstActor->m_pAnimList), 1);
        break;
    default:
        break;
    }
    pstActor->m_uwFlags = 0;
    pstActor->m_ucUserByte = 0;
    // When the bank or list cannot be resolved, the object loses its actor identity flag.
    if (!bResult)
        GAO_fn_lChangeIdentityFlags(pstObject, pstObject->m_ulIdentityFlags & ~GAO_C_ulActor);
}

void ANI_fn_vReadActor(GAO_st_GameObject* pstObject)
{
    // Both branches consume exactly one reference, so an object without an actor does not shift
    // the data that follows.
    if (pstObject && pstObject->m_pstActor)
        ANI_fn_vReadActorAnimRef(pstObject->m_pstActor, pstObject);
    else
        ANI_fn_vSkipActor(BIG_fn_pGetLoadBuffer());
}

void ANI_fn_vSkipActor(LOA_st_LoadBuffer* pstBuffer)
{
    if (pstBuffer)
        LOA_fn_ulReadReference(pstBuffer);
}

// ---------------------------------------------------------------- timelines

void ANI_fn_vPrepareSetTimelines(ANI_st_AnimSet* pstSet)
{
    if (!pstSet)
        return;
    ANI_st_AnimSetEntry* pstEntries = ANI_fn_pstSetEntries(pstSet);
    // Refreshes the keys of each entry's timeline. Entries whose animation is absent are skipped,
    // so a set that is not loaded yet gets nothing prepared and the call has to come after its
    // animations have arrived.
    for (u32 i = 0; i < pstSet->m_ucEntryCount; ++i) {
        const ANI_st_Animation* pstAnimation = pstEntries[i].m_pstAnimation;
        const SEQ_st_Timeline* pstTimeline = pstAnimation ? pstAnimation->m_pstTimeline : nullptr;
        if (!pstTimeline)
            continue;
        SEQ_st_KeyEntry* pstKeys = SEQ_fn_pstKeyEntries(pstTimeline);
        for (u32 k = 0; k < SEQ_fn_ulKeyCount(pstTimeline); ++k)
            if (SEQ_st_Key* pstKey = pstKeys[k].m_pstKey)
                pstKey->vRefresh();
    }
}
