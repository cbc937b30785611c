/*
 * Turns resource keys into loaded objects, either at once from what the key manager already holds
 * or later through a queued read. A request enters at one of the key functions and runs through
 * bLoadIndexHop, which completes it, refuses it, follows a remembered alias or queues it on the
 * stream. When the bytes arrive, vCompleteRead runs the type's callback or forwards an alias, then
 * settles the slot, the reference and the notify record. LOA_fn_vUpdate or LOA_fn_vWaitForAllLoads
 * must be called for queued requests to advance, and an update that drains the queue also runs the
 * idle work. The free functions share one global loader, which has to exist before types and
 * callbacks are registered with it.
 */
#include "engine/foundation/loa_loader.h"

#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_types.h"
#include "engine/foundation/big_key_manager.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

#include <array>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <new>
#include <thread>

namespace {

// Null before LOA_fn_pCreateLoader and after LOA_fn_vDestroyLoader; the functions below test it
// and then do nothing or answer with a failure value.
LOA_cl_Loader* g_poLoader = nullptr;

// Objects of reference-counted types begin with their u16 count. A full
// count refuses the holder rather than wrap to one the next release frees.
inline bool AddReference(void* pObject)
{
    // This is the fallback count, used by vCompleteRequest for types that registered no function
    // of their own through LOA_fn_bSetAddReference.
    u16& uwCount = *static_cast<u16*>(pObject);
    if (uwCount == 0xFFFF)
        return false;
    ++uwCount;
    return true;
}

// An alias records the index of its target in its object slot.
inline s32 TargetOf(const void* pObject)
{
    return s32(reinterpret_cast<intptr_t>(pObject));
}

inline void* TargetAsObject(s32 lIndex)
{
    // The cast through intptr_t keeps the sign, so a target of -1 becomes a non-null pointer and
    // comes back from TargetOf as -1. Such a value must not be dereferenced: test BIG_fn_bIsAlias
    // before treating an object slot as a real object.
    return reinterpret_cast<void*>(intptr_t(lIndex));
}

template <class Slot>
Slot* FindSlot(LOA_TypeId uwType, Slot (*paastTable)[LOA_C_ulSlotsPerBucket])
{
    // AddSlot fills a bucket from the front, so the first empty slot ends the search. When a type
    // was registered twice, the earlier slot is the one found here.
    Slot* pstBucket = paastTable[LOA_fn_ulTypeBucket(uwType)];
    for (u32 i = 0; i < LOA_C_ulSlotsPerBucket; ++i) {
        if (pstBucket[i].m_uwType == 0)
            return nullptr;
        if (pstBucket[i].m_uwType == uwType)
            return &pstBucket[i];
    }
    return nullptr;
}

// The first empty slot of the type's bucket, null when all 8 are taken.
template <class Slot>
Slot* AddSlot(LOA_TypeId uwType, Slot (*paastTable)[LOA_C_ulSlotsPerBucket])
{
    Slot* pstBucket = paastTable[LOA_fn_ulTypeBucket(uwType)];
    for (u32 i = 0; i < LOA_C_ulSlotsPerBucket; ++i)
        if (pstBucket[i].m_uwType == 0)
            return &pstBucket[i];
    return nullptr;
}

void ListType(LOA_cl_Loader* poLoader, LOA_TypeId uwType)
{
    for (u32 i = 0; i < poLoader->m_ulTypeCount; ++i)
        if (poLoader->m_auwTypes[i] == uwType)
            return;
    // A type beyond LOA_C_ulMaxTypes is left out of the list without a message; its callback slot
    // does not depend on being listed.
    if (poLoader->m_ulTypeCount < LOA_C_ulMaxTypes)
        poLoader->m_auwTypes[poLoader->m_ulTypeCount++] = uwType;
}

// The stand-ins of entries without data, by type.
struct EmptyEntrySlot {
    LOA_TypeId m_uwType;
    // Null marks the slot as free, whatever the type id beside it says.
    LOA_fn_pEmptyEntryObject m_pfnObject;
};
EmptyEntrySlot g_astEmptyEntries[8] = {};

void* EmptyEntryObject(LOA_TypeId uwType)
{
    for (const EmptyEntrySlot& s : g_astEmptyEntries)
        if (s.m_pfnObject && s.m_uwType == uwType)
            return s.m_pfnObject();
    return nullptr;
}

s32 IndexOfKey(BIG_Key ulKey)
{
    return (ulKey == 0 || ulKey == BIG_C_ulNoKey) ? -1 : BIG_fn_lKeyToIndex(ulKey);
}

// True when the index names an entry that can be read (a key other than 0
// and -1, and data).
bool Loadable(s32 lIndex)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    BIG_st_KeyEntry stEntry;
    // An entry of size 0 does not count as loadable, so vCompleteRead does not queue a read of
    // zero bytes for the target of an alias.
    return poKeys && poKeys->bGetEntry(lIndex, &stEntry) && stEntry.m_ulKey != 0 && stEntry.m_ulKey != BIG_C_ulNoKey &&
           BIG_fn_ulEntrySize(stEntry);
}

void ReportTooManyHops(BIG_Key ulKey)
{
    Trov::LogF(Trov::LogError, "LOA: key 0x%08X is reached through more than %u aliases (a loop?); not loaded\n", ulKey,
               u32(LOA_C_ucMaxAliasHops));
}

// Steps until one reports no progress (or, time-sliced, the slice is over);
// answers whether any step made progress.
bool Update(LOA_cl_Loader* poLoader, bool bIssueReads)
{
    // The first step decides the answer: if it reports no progress, the idle callbacks are skipped
    // too, even with an empty queue.
    LOA_cl_Stream& oStream = poLoader->m_oStream;
    if (poLoader->m_bTimeSliced) {
        const s64 llStart = ENG_fn_llQueryCounter();
        const f64 dSecondsPerTick = ENG_fn_pdGetClock()->m_dSecondsPerTick;
        if (!oStream.bStep(bIssueReads))
            return false;
        // The time is tested between steps, not within one. At least one step runs per call, and a
        // slow step can overrun the slice.
        while (f64(ENG_fn_llQueryCounter() - llStart) * dSecondsPerTick < LOA_C_dTimeSlice &&
               oStream.bStep(bIssueReads)) {
        }
    } else {
        if (!oStream.bStep(bIssueReads))
            return false;
        while (oStream.bStep(bIssueReads)) {
        }
    }
    // Idle work waits for an empty queue because disposals release objects that a queued request
    // might still refer to.
    if (oStream.ulPendingCount() == 0)
        poLoader->vRunIdleCallbacks();
    return true;
}

}  // namespace

// ---------------------------------------------------------------- loader

LOA_cl_Loader::LOA_cl_Loader() : m_oStream(this) {}

LOA_cl_Loader::~LOA_cl_Loader()
{
    // The stream is cleared before the disposals run, since a queued request may still refer to an
    // object that is waiting for its release.
    m_oStream.vClear();
    // The reference count still includes the untaken uses. With 5 uses and 2 taken, m_lNotifyUses
    // is 3: the count drops from 5 to 3, and the release below stands for the last untaken use,
    // which leaves 2 for the requests that hold the record.
    if (m_pstPendingNotify) {
        // Uses nobody took: the record goes without its callback.
        m_pstPendingNotify->m_lRefCount -= m_lNotifyUses - 1;
        LOA_fn_vReleaseNotify(m_pstPendingNotify, false);
    }
    vRunDisposals();
    ENG_fn_vArrayFree(&m_stMissing);
    ENG_fn_vArrayFree(&m_stEndOfLoading);
    ENG_fn_vArrayFree(&m_stPendingWork);
}

void LOA_cl_Loader::vRunDisposals()
{
    // A release may queue nothing, but read the array afresh all the same.
    while (m_stDisposals.m_ulCount) {
        // The entry is copied out and the count lowered before the call. A release that disposes
        // of another object can then push onto the array, even move it, and the loop picks the new
        // entry up; no entry is released twice. The newest entry goes first.
        const LOA_st_Disposal stDisposal = ENG_fn_pArrayData<LOA_st_Disposal>(&m_stDisposals)[--m_stDisposals.m_ulCount];
        stDisposal.m_pfnRelease(stDisposal.m_pObject);
    }
    ENG_fn_vArrayFree(&m_stDisposals);
}

// Hands out one use of the pending record; whoever takes it owes one release. With 2 uses, the
// first call returns the record and leaves it pending, the second returns it and clears the
// pending pointer, and a third gets null.
LOA_st_RequestNotify* LOA_cl_Loader::pTakeNotify()
{
    LOA_st_RequestNotify* pstNotify = m_pstPendingNotify;
    if (pstNotify && --m_lNotifyUses <= 0) {
        m_pstPendingNotify = nullptr;
        m_lNotifyUses = 0;
    }
    return pstNotify;
}

// Ends a request that cannot start. It still consumes and completes one notify use, so a caller
// that announced 4 requests gets its record finished even if one of them is refused. The slot is
// nulled first, so the notify callback sees the final value.
bool LOA_cl_Loader::bRefuse(void** ppSlot)
{
    if (ppSlot)
        *ppSlot = nullptr;
    // A request refused while an already-loaded hook runs leaves the pending
    // record to the requests after the hook.
    if (!m_bInHook)
        LOA_fn_vReleaseNotify(pTakeNotify(), true);
    return false;
}

bool LOA_cl_Loader::bLoadIndex(s32 lIndex, u8 bAddRef, void* pData, void** ppSlot, LOA_TypeId uwExpected)
{
    // The alias hop count starts at 0 here; following an alias is what raises it.
    return bLoadIndexHop(lIndex, bAddRef, pData, ppSlot, 0, uwExpected);
}

namespace {

struct TypeFamilyMember {
    // One row states one membership, so a type may appear in several families and a family takes
    // one row per member.
    LOA_TypeId m_uwFamily;
    LOA_TypeId m_uwMember;
};
// Set at start-up by the owners that register their types, before any load.
std::array<TypeFamilyMember, 16> g_astFamilies{};
// Rows from 0 up to this count are in use; rows are not removed.
u32 g_ulFamilyMembers = 0;

// Looks for the exact pair. Membership is neither symmetric nor inherited through another family,
// and a family is not its own member, which is why bWrongType tests for equality first.
bool InFamily(LOA_TypeId uwFamily, LOA_TypeId uwType)
{
    for (u32 i = 0; i < g_ulFamilyMembers; ++i)
        if (g_astFamilies[i].m_uwFamily == uwFamily && g_astFamilies[i].m_uwMember == uwType)
            return true;
    return false;
}

}  // namespace

bool LOA_fn_bAddTypeToFamily(LOA_TypeId uwFamily, LOA_TypeId uwMember)
{
    // The table outlives the loader, so an owner that is started again may add the same pair; that
    // succeeds without using another row. False therefore means that all 16 rows are taken.
    if (InFamily(uwFamily, uwMember))
        return true;
    if (g_ulFamilyMembers >= g_astFamilies.size())
        return false;
    g_astFamilies[g_ulFamilyMembers++] = {uwFamily, uwMember};
    return true;
}

bool LOA_cl_Loader::bWrongType(s32 lIndex, LOA_TypeId uwExpected) const
{
    // An expected type of 0 accepts anything. An alias passes because the type that matters is its
    // target's, which is checked when the alias is followed.
    if (uwExpected == 0 || BIG_fn_bIsAlias(lIndex))
        return false;
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    const LOA_TypeId uwFound = poKeys->uwGetIndexType(lIndex);
    if (uwFound == uwExpected || InFamily(uwExpected, uwFound))
        return false;
    Trov::LogF(Trov::LogError, "LOA: key 0x%08X is of type %u where type %u is expected; not loaded\n",
               BIG_fn_ulIndexToKey(lIndex), u32(uwFound), u32(uwExpected));
    return true;
}

bool LOA_cl_Loader::bLoadIndexHop(s32 lIndex, u8 bAddRef, void* pData, void** ppSlot, u8 ucHops,
                                  LOA_TypeId uwExpected)
{
    BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    BIG_st_KeyEntry stEntry;
    if (!poKeys || !poKeys->bGetEntry(lIndex, &stEntry))
        return bRefuse(ppSlot);
    const BIG_Key ulKey = stEntry.m_ulKey;
    if (ulKey == 0 || ulKey == BIG_C_ulNoKey) {
        Trov::LogF(Trov::LogError, "LOA: the entry at index %d has no key (0x%08X); not loaded\n", int(lIndex), ulKey);
        return bRefuse(ppSlot);
    }
    // A count equal to the limit still passes. vCompleteRead forwards while its count is below the
    // limit and adds one, so it too reaches the limit at most; both routes allow the same number
    // of aliases.
    if (ucHops > LOA_C_ucMaxAliasHops) {
        ReportTooManyHops(ulKey);
        return bRefuse(ppSlot);
    }
    // Checked before the lookup so that an object already loaded is not handed to a requester
    // expecting another type.
    if (bWrongType(lIndex, uwExpected))
        return bRefuse(ppSlot);

    if (void* pObject = poKeys->pGetObject(lIndex)) {
        // For an alias the object slot holds an index in place of a pointer, so this test has to
        // precede any use of pObject.
        if (BIG_fn_bIsAlias(lIndex))
            return bLoadIndexHop(TargetOf(pObject), bAddRef, pData, ppSlot, u8(ucHops + 1), uwExpected);
        // The hook runs before the notify use is taken. By the next line m_bInHook is back to its
        // earlier value, so it is set there only if this request was itself made inside an outer
        // hook.
        vCallLoadedHook(lIndex, pObject, pData);
        vCompleteRequest(pObject, bAddRef, ppSlot, m_bInHook ? nullptr : pTakeNotify(),
                         poKeys->uwGetIndexType(lIndex));
        return true;
    }
    if (BIG_fn_ulEntrySize(stEntry) == 0) {
        const LOA_TypeId uwType = poKeys->uwGetIndexType(lIndex);
        if (void* pStandIn = EmptyEntryObject(uwType)) {
            vCompleteRequest(pStandIn, bAddRef, ppSlot, m_bInHook ? nullptr : pTakeNotify(), uwType);
            return true;
        }
        LOA_fn_vReportRefusedEntry(lIndex, uwType, "it has no data");
        return bRefuse(ppSlot);
    }
    // A request made while an already-loaded hook runs takes no record.
    LOA_st_RequestNotify* pstNotify = m_bInHook ? nullptr : pTakeNotify();
    // The request now owns the notify use. The slot is written when the request completes,
    // possibly many updates later, so the caller must keep the memory behind ppSlot valid until
    // then.
    vQueueRequest(lIndex, bAddRef ? LOA_C_ucRequestAddRef : 0, pData, ppSlot, pstNotify, ucHops, uwExpected);
    return true;
}

// Takes over pstNotify whatever happens: it goes into the request, or is released here when no
// request can be allocated. The record is a parameter so that a forwarded alias keeps the use it
// already holds instead of taking a second one.
void LOA_cl_Loader::vQueueRequest(s32 lIndex, u8 ucFlags, void* pData, void** ppSlot, LOA_st_RequestNotify* pstNotify,
                                  u8 ucHops, LOA_TypeId uwExpected)
{
    LOA_st_Request* r = LOA_fn_pNewRequest();
    if (!r) {
        // Out of memory: the request ends as a failed read would.
        if (ppSlot)
            *ppSlot = nullptr;
        LOA_fn_vReleaseNotify(pstNotify, true);
        return;
    }
    BIG_st_KeyEntry stEntry;
    // The same call also fills stEntry, from which the size of the read is taken further down.
    const BIG_st_EntryPosition stPosition = BIG_fn_llGetEntryPosition(lIndex, &stEntry);
    r->m_lIndex = lIndex;
    r->m_pData = pData;
    r->m_ppSlot = ppSlot;
    r->m_lFile = stPosition.m_lFile;
    r->m_ulPosition = stPosition.m_ulPosition;
    r->m_pstNotify = pstNotify;
    r->m_ucFlags = ucFlags;
    r->m_ucHops = ucHops;
    r->m_uwExpected = uwExpected;
    r->m_ulSize = BIG_fn_ulEntrySize(stEntry);
    r->m_ulReadId = 0;
    m_oStream.bQueue(r);
}

// Runs the type's callback over the delivered entry. The raw bytes must already be with the key
// manager, since the callback reads them through it; vCompleteRead sets them before calling and
// withdraws them after.
void* LOA_cl_Loader::pLoadNow(s32 lIndex, void* pData)
{
    const LOA_TypeId uwType = BIG_fn_poGetKeyManager()->uwGetIndexType(lIndex);
    const LOA_st_CallbackSlot* pstSlot = LOA_fn_pFindTypeSlot(uwType, m_aastCallbacks);
    if (!pstSlot)
        LOA_fn_vReportRefusedEntry(lIndex, uwType, "no loader reads its type");
    void* pObject = pstSlot ? pstSlot->m_pfnCallback(lIndex, pData, 0, 0) : nullptr;
    // A null result is stored as well, so a later request for the key reads the entry again. A
    // request for this same key made inside the callback finds no object yet, unless the callback
    // stored one itself, and queues another read.
    BIG_fn_bSetLoadedObject(lIndex, pObject);
    return pObject;
}

// Tells the type that an object which already existed has been requested again, with the new
// requester's pData. The request that first loads the object goes through the load callback
// instead.
void LOA_cl_Loader::vCallLoadedHook(s32 lIndex, void* pObject, void* pData)
{
    const LOA_TypeId uwType = BIG_fn_poGetKeyManager()->uwGetIndexType(lIndex);
    const LOA_st_HookSlot* pstSlot = LOA_fn_pFindTypeSlot(uwType, m_aastHooks);
    if (!pstSlot)
        return;
    // Saved and restored instead of cleared, because a hook may request another loaded object and
    // run a second hook. The end of the inner one must not lift the outer one's ban on taking
    // notify uses.
    const u8 bWasInHook = m_bInHook;
    m_bInHook = 1;
    pstSlot->m_pfnHook(pObject, pData);
    m_bInHook = bWasInHook;
}

// The order is reference, slot, notify: when the notify callback runs, the slot has its final
// value and the reference is already held. A null object is allowed and completes the request as
// failed.
void LOA_cl_Loader::vCompleteRequest(void* pObject, u8 bAddRef, void** ppSlot, LOA_st_RequestNotify* pstNotify,
                                     LOA_TypeId uwType)
{
    if (bAddRef && pObject) {
        const AddReferenceSlot* pstAdd = nullptr;
        // A function registered for the type replaces the plain u16 count at the start of the
        // object.
        for (const AddReferenceSlot& s : m_astAddReferences)
            if (s.m_pfnAdd && s.m_uwType == uwType)
                pstAdd = &s;
        // A holder its owner refuses holds nothing: it gets null, as for a
        // failed load, and so never lets go of a reference it did not take.
        if (!(pstAdd ? pstAdd->m_pfnAdd(pObject) : AddReference(pObject)))
            pObject = nullptr;
    }
    if (ppSlot)
        *ppSlot = pObject;
    // Completion is signalled for failures too, so the callback has to look at its slot to learn
    // whether an object came.
    LOA_fn_vReleaseNotify(pstNotify, true);
}

void LOA_cl_Loader::vOnRequestRead(LOA_st_Request* pstRequest, u8* pData)
{
    vCompleteRead(pstRequest, pData);
}

// Settles one delivered request and frees it on each way out. The slot and the notify use are
// either completed here or passed on to the request queued for an alias target, not both.
void LOA_cl_Loader::vCompleteRead(LOA_st_Request* r, u8* pRaw)
{
    // Stays set while the load callback, the hook and the notify callback run, and is cleared once
    // the request has been freed.
    m_pstCurrent = r;
    if ((r->m_ucFlags & LOA_C_ucRequestFailed) || !pRaw) {
        vReportFailedRead(r);
        if (r->m_ppSlot)
            *r->m_ppSlot = nullptr;
        LOA_fn_vReleaseNotify(r->m_pstNotify, true);
        LOA_fn_vFreeRequest(r);
        m_pstCurrent = nullptr;
        return;
    }
    const s32 lIndex = r->m_lIndex;
    if (bWrongType(lIndex, r->m_uwExpected)) {
        vCompleteRequest(nullptr, 0, r->m_ppSlot, r->m_pstNotify);
        LOA_fn_vFreeRequest(r);
        m_pstCurrent = nullptr;
        return;
    }
    // The object may have appeared while this request waited. If two requests for one key are
    // queued, the first loads the object and the second finds it here and gets the loaded hook
    // instead of a second load.
    void* pObject = BIG_fn_poGetKeyManager()->pGetObject(lIndex);
    const bool bAlias = BIG_fn_bIsAlias(lIndex);
    bool bForward = false;
    s32 lTarget = -1;
    if (!pObject) {
        // The key manager is lent the bytes for the length of this block. They are withdrawn below
        // before the request is completed, so no later parse works on a finished delivery.
        BIG_fn_vSetRawData(pRaw, lIndex);
        if (!bAlias) {
            pObject = pLoadNow(lIndex, r->m_pData);
        } else {
            lTarget = IndexOfKey(BIG_fn_lGetAliasTarget(lIndex));
            // With the target remembered, later requests follow the alias in bLoadIndexHop without
            // reading its entry. Otherwise the alias is read anew for each request.
            if (m_bRememberAliasTarget)
                BIG_fn_bSetLoadedObject(lIndex, TargetAsObject(lTarget));
            bForward = true;
        }
        BIG_fn_vSetRawData(nullptr, -1);
    } else if (bAlias) {
        // Another request resolved this alias while this one was queued, so the slot already holds
        // the target's index.
        lTarget = TargetOf(pObject);
        bForward = true;
    } else {
        vCallLoadedHook(lIndex, pObject, r->m_pData);
    }

    if (!bForward) {
        // A callback that returned null ends up here too: the request completes with null and no
        // reference is added.
        vCompleteRequest(pObject, r->m_ucFlags & LOA_C_ucRequestAddRef, r->m_ppSlot, r->m_pstNotify,
                         BIG_fn_poGetKeyManager()->uwGetIndexType(lIndex));
    } else if (Loadable(lTarget) && r->m_ucHops < LOA_C_ucMaxAliasHops && !bWrongType(lTarget, r->m_uwExpected)) {
        // The slot, data and notify use move to the new request, so they are not completed here.
        // For an alias A of an alias B of an entry C, A is read with hop count 0, B with 1 and C
        // with 2.
        vQueueRequest(lTarget, r->m_ucFlags & LOA_C_ucRequestAddRef, r->m_pData, r->m_ppSlot, r->m_pstNotify,
                      u8(r->m_ucHops + 1), r->m_uwExpected);
    } else {
        // An alias whose target cannot be loaded (or is of another type than
        // the requester's, which the type check has said) loads nothing.
        if (!Loadable(lTarget))
            Trov::LogF(Trov::LogError,
                       "LOA: key 0x%08X is an alias of key 0x%08X, which has no entry to load; not loaded\n",
                       BIG_fn_ulIndexToKey(lIndex), BIG_fn_lGetAliasTarget(lIndex));
        else if (r->m_ucHops >= LOA_C_ucMaxAliasHops)
            ReportTooManyHops(BIG_fn_ulIndexToKey(lIndex));
        vCompleteRequest(nullptr, 0, r->m_ppSlot, r->m_pstNotify);
    }
    LOA_fn_vFreeRequest(r);
    m_pstCurrent = nullptr;
}

void LOA_cl_Loader::vReportFailedRead(const LOA_st_Request* r)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    const BIG_Key ulKey = BIG_fn_ulIndexToKey(r->m_lIndex);
    // A null file separates an entry whose file is not open from one whose read failed or came
    // short, and the two get different messages.
    const Trov::AsynchFile* poFile = BIG_fn_pGetSelectorFile(r->m_lFile);
    const char* szName = BIG_fn_szSelectorFileName(r->m_lFile);
    if (!poFile)
        Trov::LogF(Trov::LogError, "LOA: entry 0x%08X of type %u unread: its file %s is not open\n", ulKey,
                   poKeys ? poKeys->uwGetIndexType(r->m_lIndex) : 0u, *szName ? szName : "(none)");
    else
        Trov::LogF(Trov::LogError, "LOA: entry 0x%08X of type %u unread: %u bytes at offset %u of %s failed or came short\n",
                   ulKey, poKeys ? poKeys->uwGetIndexType(r->m_lIndex) : 0u, r->m_ulSize, r->m_ulPosition,
                   *szName ? szName : "(unnamed)");
    // A key is listed once however often it fails, so the closing summary counts resources rather
    // than requests.
    const BIG_Key* pMissing = ENG_fn_pArrayData<BIG_Key>(&m_stMissing);
    for (u32 i = 0; i < m_stMissing.m_ulCount; ++i)
        if (pMissing[i] == ulKey)
            return;
    // When the list cannot grow, the failure is still counted, though the summary cannot name its
    // key.
    if (!ENG_fn_pArrayPush(&m_stMissing, sizeof(BIG_Key), &ulKey))
        ++m_ulMissingUnlisted;
}

void LOA_cl_Loader::vRunIdleCallbacks()
{
    // The lock is recursive because the callbacks below may register further callbacks, dispose of
    // objects or end external work on this thread, and those functions take the same lock.
    std::lock_guard<std::recursive_mutex> oGuard(m_oLock);
    if (const u32 ulMissing = m_stMissing.m_ulCount + m_ulMissingUnlisted) {
        // What was asked for and is not there, once the loading is over.
        char szKeys[LOA_cl_Loader::kMissingNamed * 12 + 8] = {};
        // Each name takes 11 characters (a space, 0x and eight digits) and the buffer holds 12 per
        // key plus 8. Three keys end at 33, so ulAt stays below the buffer size and the
        // subtraction in the snprintf call does not wrap.
        u32 ulAt = 0;
        const BIG_Key* pMissing = ENG_fn_pArrayData<BIG_Key>(&m_stMissing);
        for (u32 i = 0; i < m_stMissing.m_ulCount && i < kMissingNamed; ++i)
            ulAt += u32(std::snprintf(szKeys + ulAt, sizeof szKeys - ulAt, " 0x%08X", pMissing[i]));
        Trov::LogF(Trov::LogError, "LOA: loading ended with %u resource(s) missing:%s%s\n", ulMissing, szKeys,
                   ulMissing > kMissingNamed ? " ..." : "");
        ENG_fn_vArrayFree(&m_stMissing);
        m_ulMissingUnlisted = 0;
    }
    // Runs before the end-of-loading callbacks, which may request new loads; at this point the
    // queue has just been found empty.
    vRunDisposals();
    // Callbacks may register further callbacks: the arrays are read afresh
    // at every turn.
    m_bCountingWork = true;
    for (u32 i = 0; i < m_stPendingWork.m_ulCount; ++i) {
        m_ulPendingExternalWork += ENG_fn_pArrayData<LOA_fn_ulPendingWorkCallback>(&m_stPendingWork)[i]();
        // Work can end inside the callback, before its count has been added. If a callback starts
        // 3 units and one ends on the spot while nothing else is pending, m_ulEarlyEnds is 1; the
        // returned 3 is then reduced to 2. Without this the finished unit would stay pending and
        // LOA_fn_vWaitForAllLoads would not return.
        const u32 ulSettled = std::min(m_ulPendingExternalWork, m_ulEarlyEnds);
        m_ulPendingExternalWork -= ulSettled;
        m_ulEarlyEnds -= ulSettled;
    }
    // Ends that matched no work are dropped, so they cannot cancel units counted in a later pass.
    m_ulEarlyEnds = 0;
    m_bCountingWork = false;
    // With work outstanding these callbacks are put off; LOA_fn_vEndExternalWork runs them when
    // the last unit ends.
    if (m_ulPendingExternalWork == 0)
        for (u32 i = 0; i < m_stEndOfLoading.m_ulCount; ++i)
            ENG_fn_pArrayData<LOA_fn_vEndOfLoadingCallback>(&m_stEndOfLoading)[i]();
}

// ---------------------------------------------------------------- module functions

LOA_cl_Loader* LOA_fn_pCreateLoader()
{
    // A second call returns the existing loader with its registrations. Null means that the
    // allocation failed.
    if (!g_poLoader)
        g_poLoader = new (std::nothrow) LOA_cl_Loader;
    return g_poLoader;
}

void LOA_fn_vDestroyLoader()
{
    // The global is cleared after the delete. A release run by the destructor can therefore still
    // dispose of further objects through this loader, and the destructor's loop picks them up.
    delete g_poLoader;
    g_poLoader = nullptr;
}

LOA_cl_Loader* LOA_fn_pGetLoader()
{
    return g_poLoader;
}

LOA_st_CallbackSlot* LOA_fn_pFindTypeSlot(LOA_TypeId uwType,
                                          LOA_st_CallbackSlot (*paastTable)[LOA_C_ulSlotsPerBucket])
{
    return FindSlot(uwType, paastTable);
}

LOA_st_HookSlot* LOA_fn_pFindTypeSlot(LOA_TypeId uwType, LOA_st_HookSlot (*paastTable)[LOA_C_ulSlotsPerBucket])
{
    return FindSlot(uwType, paastTable);
}

// Returns the slot's position within its bucket, from 0 to 7, or -1 when there is no loader, the
// type is 0, the callback is null or the bucket is full.
s32 LOA_fn_lRegisterType(LOA_fn_pLoadCallback pfnCallback, LOA_TypeId uwType)
{
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader)
        return -1;
    s32 lSlot = -1;
    // Type id 0 marks an empty slot: it can never hold a callback.
    if (uwType != 0 && pfnCallback) {
        if (LOA_st_CallbackSlot* pstSlot = AddSlot(uwType, poLoader->m_aastCallbacks)) {
            *pstSlot = {pfnCallback, uwType};
            lSlot = s32(pstSlot - poLoader->m_aastCallbacks[LOA_fn_ulTypeBucket(uwType)]);
        }
    }
    // The type is listed even if it got no slot, so being in the list does not prove that a
    // callback reads it; LOA_fn_bHasLoadCallback answers that.
    ListType(poLoader, uwType);
    return lSlot;
}

void LOA_fn_vRegisterLoadedHook(LOA_fn_vLoadedHook pfnHook, LOA_TypeId uwType)
{
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader || uwType == 0 || !pfnHook)
        return;
    // A full bucket drops the hook without a message, and the type then behaves as if it had none.
    if (LOA_st_HookSlot* pstSlot = AddSlot(uwType, poLoader->m_aastHooks))
        *pstSlot = {pfnHook, uwType};
}

void LOA_fn_vAddTypeId(LOA_TypeId uwType)
{
    if (g_poLoader)
        ListType(g_poLoader, uwType);
}

bool LOA_fn_bSetAddReference(LOA_TypeId uwType, LOA_fn_bAddReference pfnAdd)
{
    if (!g_poLoader)
        return false;
    // The whole table is searched for the type before a free slot is taken. A removal can leave a
    // gap ahead of the type's own slot, and filling that gap first would enter the type twice.
    for (LOA_cl_Loader::AddReferenceSlot& s : g_poLoader->m_astAddReferences)
        if (s.m_pfnAdd && s.m_uwType == uwType) {
            // A null function frees the slot, and the type goes back to the u16 count at the start
            // of its objects.
            s.m_pfnAdd = pfnAdd;
            return true;
        }
    if (!pfnAdd)
        return true;
    for (LOA_cl_Loader::AddReferenceSlot& s : g_poLoader->m_astAddReferences)
        if (!s.m_pfnAdd) {
            s = {uwType, pfnAdd};
            return true;
        }
    return false;
}

void LOA_fn_vSetEmptyEntryObject(LOA_TypeId uwType, LOA_fn_pEmptyEntryObject pfnObject)
{
    for (EmptyEntrySlot& s : g_astEmptyEntries)
        if (s.m_pfnObject && s.m_uwType == uwType) {
            s.m_pfnObject = pfnObject;
            return;
        }
    if (!pfnObject)
        return;
    for (EmptyEntrySlot& s : g_astEmptyEntries)
        if (!s.m_pfnObject) {
            s = {uwType, pfnObject};
            return;
        }
}

// Hands the object over: the caller must not release it again. The release comes at the next idle
// pass or with the loader's destruction.
void LOA_fn_vDisposeWhenIdle(LOA_fn_vDisposal pfnRelease, void* pObject)
{
    if (!pObject)
        return;
    const LOA_st_Disposal stDisposal{pfnRelease, pObject};
    // Without a loader no request can be queued; out of memory, keeping the
    // object is safer than freeing it under a queued request.
    if (!g_poLoader) {
        pfnRelease(pObject);
        return;
    }
    // vRunIdleCallbacks holds this lock while it empties the array. A release running there can
    // come back in because the lock is recursive.
    std::lock_guard<std::recursive_mutex> oGuard(g_poLoader->m_oLock);
    ENG_fn_pArrayPush(&g_poLoader->m_stDisposals, sizeof stDisposal, &stDisposal);
}

void LOA_fn_vAddEndOfLoadingCallback(LOA_fn_vEndOfLoadingCallback pfnCallback)
{
    if (!g_poLoader)
        return;
    std::lock_guard<std::recursive_mutex> oGuard(g_poLoader->m_oLock);
    // A module started twice on the same loader must not be called twice.
    for (u32 i = 0; i < g_poLoader->m_stEndOfLoading.m_ulCount; ++i)
        if (ENG_fn_pArrayData<LOA_fn_vEndOfLoadingCallback>(&g_poLoader->m_stEndOfLoading)[i] == pfnCallback)
            return;
    ENG_fn_pArrayPush(&g_poLoader->m_stEndOfLoading, sizeof pfnCallback, &pfnCallback);
}

// The callback is asked at each idle pass and its answer is added to the running total. It must
// return only the units started since it was last asked, and each unit needs one
// LOA_fn_vEndExternalWork.
void LOA_fn_vAddPendingWorkCallback(LOA_fn_ulPendingWorkCallback pfnCallback)
{
    if (!g_poLoader)
        return;
    std::lock_guard<std::recursive_mutex> oGuard(g_poLoader->m_oLock);
    ENG_fn_pArrayPush(&g_poLoader->m_stPendingWork, sizeof pfnCallback, &pfnCallback);
}

u32 LOA_fn_ulGetTypeCount()
{
    return g_poLoader ? g_poLoader->m_ulTypeCount : 0;
}

LOA_TypeId LOA_fn_uwGetTypeAt(u32 ulIndex)
{
    return (g_poLoader && ulIndex < g_poLoader->m_ulTypeCount) ? g_poLoader->m_auwTypes[ulIndex]
                                                               : BIG_C_uwNoTypeIndex;
}

s32 LOA_fn_lFindTypeIndex(LOA_TypeId uwType)
{
    if (!g_poLoader)
        return -1;
    for (u32 i = 0; i < g_poLoader->m_ulTypeCount; ++i)
        if (g_poLoader->m_auwTypes[i] == uwType)
            return s32(i);
    return -1;
}

bool LOA_fn_bHasLoadCallback(LOA_TypeId uwType)
{
    return g_poLoader && LOA_fn_pFindTypeSlot(uwType, g_poLoader->m_aastCallbacks) != nullptr;
}

// The variant for holders: it requests a counted reference and delivers through the slot. The slot
// may be filled before this returns or at a later update, so true alone does not make it readable.
bool LOA_fn_bAcquireKey(BIG_Key ulKey, void** ppSlot, void* pData, LOA_TypeId uwExpected)
{
    if (!g_poLoader) {
        if (ppSlot)
            *ppSlot = nullptr;
        return false;
    }
    return g_poLoader->bLoadIndex(IndexOfKey(ulKey), 1, pData, ppSlot, uwExpected);
}

// No slot is passed, so the caller learns of completion through a notify record or by looking the
// object up later.
bool LOA_fn_bRequestKey(BIG_Key ulKey, u8 bAddRef, void* pData, LOA_TypeId uwExpected)
{
    return g_poLoader && g_poLoader->bLoadIndex(IndexOfKey(ulKey), bAddRef, pData, nullptr, uwExpected);
}

bool LOA_fn_bResolveReference(BIG_Key ulKey, void** ppSlot, u8 bAddRef)
{
    if (!g_poLoader) {
        if (ppSlot)
            *ppSlot = nullptr;
        return false;
    }
    return g_poLoader->bLoadIndex(IndexOfKey(ulKey), bAddRef, nullptr, ppSlot);
}

// Attaches a callback to the next ulUses requests; call it before making them. One record is
// pending at a time, and a new call replaces it even when the new one is then rejected.
void LOA_fn_vSetRequestNotify(LOA_fn_vNotifyCallback pfnCallback, u32 ulUses, u32 ulUser0, u32 ulUser1, u32 ulUser2,
                              u32 ulUser3)
{
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader)
        return;
    if (LOA_st_RequestNotify* pstOld = poLoader->m_pstPendingNotify) {
        // Uses nobody took are given up; the requests that took the record
        // still complete it.
        pstOld->m_lRefCount -= poLoader->m_lNotifyUses - 1;
        poLoader->m_pstPendingNotify = nullptr;
        poLoader->m_lNotifyUses = 0;
        LOA_fn_vReleaseNotify(pstOld, true);
    }
    // A count of 0 is the way to cancel: the old record has been given up by now and no new one is
    // made. LOA_fn_vEndNestedNotify relies on this.
    if (ulUses < 1 || ulUses > 65535)
        return;
    void* pMemory = Trov::GetDefaultAllocator()->Alloc(sizeof(LOA_st_RequestNotify));
    if (!pMemory)
        return;
    poLoader->m_pstPendingNotify =
        new (pMemory) LOA_st_RequestNotify{pfnCallback, s32(ulUses), {ulUser0, ulUser1, ulUser2, ulUser3}};
    // Both counts start equal but fall at different moments: this one when a request takes the
    // record, m_lRefCount when a holder releases it.
    poLoader->m_lNotifyUses = s32(ulUses);
}

// Lets code that runs in the middle of someone else's requests, even inside a hook, make its own
// group of requests. Pair it with LOA_fn_vEndNestedNotify, innermost first, and keep pstSaved
// until then.
void LOA_fn_vBeginNestedNotify(LOA_st_NestedNotify* pstSaved, LOA_fn_vNotifyCallback pfnCallback, u32 ulUses,
                               u32 ulUser0, u32 ulUser1, u32 ulUser2, u32 ulUser3)
{
    *pstSaved = {};
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader)
        return;
    pstSaved->m_pstOuter = poLoader->m_pstPendingNotify;
    pstSaved->m_lOuterUses = poLoader->m_lNotifyUses;
    pstSaved->m_bInHook = poLoader->m_bInHook;
    // The outer record must be detached before LOA_fn_vSetRequestNotify runs, as that would
    // otherwise give up its untaken uses.
    poLoader->m_pstPendingNotify = nullptr;
    poLoader->m_lNotifyUses = 0;
    // Lowered so that the nested requests take the new record; with the flag set they would take
    // none.
    poLoader->m_bInHook = 0;
    LOA_fn_vSetRequestNotify(pfnCallback, ulUses, ulUser0, ulUser1, ulUser2, ulUser3);
}

void LOA_fn_vEndNestedNotify(const LOA_st_NestedNotify* pstSaved)
{
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader)
        return;
    // Gives up the untaken uses of the record made at begin.
    LOA_fn_vSetRequestNotify(nullptr, 0, 0, 0, 0, 0);
    // The inner record has been given up by now. Restoring the outer one earlier would have made
    // the call above cancel that one instead.
    poLoader->m_pstPendingNotify = pstSaved->m_pstOuter;
    poLoader->m_lNotifyUses = pstSaved->m_lOuterUses;
    poLoader->m_bInHook = pstSaved->m_bInHook;
}

void LOA_fn_vUpdate(LOA_cl_Loader* poLoader, bool bIssueReads)
{
    if (poLoader)
        Update(poLoader, bIssueReads);
}

// Pumps updates on the calling thread until no read is pending and no external work is counted.
// There is no timeout: work that is never ended keeps it waiting.
void LOA_fn_vWaitForAllLoads()
{
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader)
        return;
    // A wait that sees nothing complete for long says what it waits for
    // (once), and stops taking a whole processor.
    constexpr auto kQuiet = std::chrono::seconds(10);
    auto tLastProgress = std::chrono::steady_clock::now();
    bool bSaid = false;
    for (;;) {
        u32 ulReads = 0;
        u32 ulWork = 0;
        {
            // Both counts are read under one lock because another thread may be ending work. The
            // lock is dropped before the update and the sleep, so that thread can get in.
            std::lock_guard<std::recursive_mutex> oGuard(poLoader->m_oLock);
            ulReads = poLoader->m_oStream.ulPendingCount();
            ulWork = poLoader->m_ulPendingExternalWork;
            if (ulReads == 0 && ulWork == 0)
                return;
        }
        if (Update(poLoader, true)) {
            tLastProgress = std::chrono::steady_clock::now();
            continue;
        }
        // Nothing completed: the reads (or the other thread's work) are still
        // going on.
        const auto tQuiet = std::chrono::steady_clock::now() - tLastProgress;
        // For the first second without progress the loop yields, to react quickly; after that it
        // sleeps 1 ms per turn. The message comes once, after 10 s. External work that ends does
        // not restart this clock, only an update with progress does.
        if (tQuiet < std::chrono::seconds(1)) {
            std::this_thread::yield();
            continue;
        }
        if (tQuiet >= kQuiet && !bSaid) {
            bSaid = true;
            Trov::LogF(Trov::LogWarning, "LOA: loading has waited 10 s for %u read(s) and %u unit(s) of other threads' work\n",
                       ulReads, ulWork);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool LOA_fn_bIsBusy()
{
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader)
        return false;
    // Needed for the external work counter, which LOA_fn_vEndExternalWork may lower from another
    // thread.
    std::lock_guard<std::recursive_mutex> oGuard(poLoader->m_oLock);
    return poLoader->m_oStream.bIsReading() || poLoader->m_ulPendingExternalWork != 0;
}

void LOA_fn_vEndExternalWork()
{
    LOA_cl_Loader* poLoader = g_poLoader;
    if (!poLoader)
        return;
    std::lock_guard<std::recursive_mutex> oGuard(poLoader->m_oLock);
    // Lowering a count of 0 would wrap the unsigned counter. Such an end is remembered while
    // vRunIdleCallbacks is collecting counts and ignored otherwise.
    if (poLoader->m_ulPendingExternalWork == 0) {
        if (poLoader->m_bCountingWork)
            ++poLoader->m_ulEarlyEnds;
        return;
    }
    // The thread that ends the last unit runs the end-of-loading callbacks itself, with the lock
    // held, so they must not depend on being called from the thread that updates the loader.
    if (--poLoader->m_ulPendingExternalWork == 0)
        for (u32 i = 0; i < poLoader->m_stEndOfLoading.m_ulCount; ++i)
            ENG_fn_pArrayData<LOA_fn_vEndOfLoadingCallback>(&poLoader->m_stEndOfLoading)[i]();
}

void LOA_fn_vStartTracking()
{
    if (g_poLoader)
        g_poLoader->m_oStream.vForgetPosition();
}

// Ending a batch changes nothing in the stream: only the start of the next one makes it forget its position.
void LOA_fn_vNextLoadTracker() {}
