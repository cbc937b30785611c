/*
 * Keeps, for two kinds of notification, one callback per key and the items waiting for it, and
 * delivers those items in two steps. Producers put items into the pending maps handed out here.
 * Taking moves them out into copies that stand apart from the maps, and dispatching then looks up
 * each copy's registration and calls its listeners outside the sound critical section. The maps
 * are created on first use, and both halves of a key, registration and pending array, are added
 * and dropped together.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_notifications.h"

#include "snd_spatial_memory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_listeners.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"

#include <cstring>
#include <initializer_list>

namespace {

// A key's listeners; its pending items sit in the kind's map.
struct Registration {
    sndCCountedArray<SND_cl_CallbackListener*> m_aListeners;
};

// Indexed by the notification kind. Either map stays null until something needs it, so readers
// check for null first.
struct Kind {
    sndCMap* m_pPending = nullptr;        // key -> the lower half's pending array
    sndCMap* m_pRegistrations = nullptr;  // key -> Registration*
};
Kind g_aKinds[2];

// Takes the pointer by reference so that a new map lands in the global table. The result can still
// be null when the allocation fails, which AddKey checks for.
sndCMap* EnsureMap(sndCMap*& pMap)
{
    if (!pMap)
        pMap = SND_fn_pNewRecord<sndCMap>();
    return pMap;
}

void* NewPending(SND_tdeNotificationKind eKind)
{
    // The wave marker array is a plain struct in raw memory and has to be zeroed by hand, while
    // the resource array is built as an object. FreePending must make the same split, since each
    // form has its own release call.
    if (eKind == SND_E_NotifyWaveMarkers) {
        auto* pArray = static_cast<SND_st_WaveMarkerArray*>(SND_fn_pAlloc(sizeof(SND_st_WaveMarkerArray)));
        if (pArray)
            *pArray = {};
        return pArray;
    }
    return SND_fn_pNewRecord<SND_st_ResourceNotificationArray>();
}

void FreePending(SND_tdeNotificationKind eKind, void* pValue)
{
    if (eKind == SND_E_NotifyWaveMarkers)
        SND_fn_vFreeWaveMarkerArray(static_cast<SND_st_WaveMarkerArray*>(pValue));
    else
        SND_fn_vDeleteRecord(static_cast<SND_st_ResourceNotificationArray*>(pValue));
}

// The registration owns its listeners, so they go first. Erasing a key from the map does not do
// this, which is why callers pair the two.
void FreeRegistration(Registration* pRegistration)
{
    for (u32 i = 0; i < pRegistration->m_aListeners.GetCount(); ++i)
        SND_fn_vDeleteRecord(pRegistration->m_aListeners[i]);
    SND_fn_vDeleteRecord(pRegistration);
}

Registration* FindRegistration(SND_tdeNotificationKind eKind, u32 ulKey)
{
    sndCMap* pMap = g_aKinds[eKind].m_pRegistrations;
    if (!pMap)
        return nullptr;
    sndCMapNode* pNode = pMap->Find(ulKey);
    // Find answers with the head node when the key is absent, so the head must never be read as an
    // entry.
    return pNode == pMap->GetHead() ? nullptr : static_cast<Registration*>(pNode->m_pValue);
}

void DropKey(SND_tdeNotificationKind eKind, u32 ulKey)
{
    Kind& rKind = g_aKinds[eKind];
    if (Registration* pRegistration = FindRegistration(eKind, ulKey)) {
        rKind.m_pRegistrations->Erase(ulKey);
        FreeRegistration(pRegistration);
    }
    // Checked apart from the registration, because a key can have a pending array without one.
    // Items not yet taken are lost with the key.
    if (rKind.m_pPending) {
        sndCMapNode* pNode = rKind.m_pPending->Find(ulKey);
        if (pNode != rKind.m_pPending->GetHead()) {
            FreePending(eKind, pNode->m_pValue);
            rKind.m_pPending->Erase(ulKey);
        }
    }
}

// A registration with one listener and an empty pending array; nothing
// stays behind when memory runs out.
void AddKey(SND_tdeNotificationKind eKind, u32 ulKey, SND_tdpfnNotificationCallBack pfnCallBack)
{
    Kind& rKind = g_aKinds[eKind];
    if (!EnsureMap(rKind.m_pRegistrations) || !EnsureMap(rKind.m_pPending))
        return;
    auto* pRegistration = SND_fn_pNewRecord<Registration>();
    auto* pListener = SND_fn_pNewRecord<SND_cl_CallbackListener>(pfnCallBack);
    void* pPending = NewPending(eKind);
    // Everything is allocated before either map is touched, so a failure up to here only has local
    // objects to release.
    if (pRegistration && pListener && pPending && pRegistration->m_aListeners.Resize(1)) {
        pRegistration->m_aListeners[0] = pListener;
        pListener = nullptr;  // the registration's now
        if (rKind.m_pRegistrations->Insert(ulKey, pRegistration) != rKind.m_pRegistrations->GetHead()) {
            if (rKind.m_pPending->Insert(ulKey, pPending) != rKind.m_pPending->GetHead())
                return;
            // The second insert failed: the first is undone so that the map doesn't keep a pointer
            // to the registration freed below.
            rKind.m_pRegistrations->Erase(ulKey);
        }
    }
    // Reached only on failure. The listener is still set here only if the registration never took
    // it over; otherwise FreeRegistration deletes it, and it is not deleted twice.
    SND_fn_vDeleteRecord(pListener);
    if (pRegistration)
        FreeRegistration(pRegistration);
    if (pPending)
        FreePending(eKind, pPending);
}

}  // namespace

void SND_cl_CallbackListener::Call(u32 ulCount, const void* pItems) const
{
    if (m_pfnCallBack && ulCount && pItems)
        m_pfnCallBack(ulCount, pItems);
}

// Replaces whatever the key had, so a key has at most one callback, and a null one just
// unregisters. The signed key is stored by its unsigned value: -1 becomes 0xFFFFFFFF, and lookups
// must cast the same way.
void SND_fn_vSetNotificationCallBack(SND_tdeNotificationKind eKind, s32 lKey,
                                     SND_tdpfnNotificationCallBack pfnCallBack)
{
    SND_cl_SoundLockGuard lock;
    const u32 ulKey = static_cast<u32>(lKey);
    // Also discards the items still pending for the old callback, so the new one starts with an
    // empty array.
    DropKey(eKind, ulKey);
    if (pfnCallBack)
        AddKey(eKind, ulKey, pfnCallBack);
}

void SND_fn_vSetWaveMarkerCallBack(s32 lKey, SND_tdpfnNotificationCallBack pfnCallBack)
{
    SND_fn_vSetNotificationCallBack(SND_E_NotifyWaveMarkers, lKey, pfnCallBack);
}

sndCMap* SND_fn_pGetWaveMarkerMap()
{
    return EnsureMap(g_aKinds[SND_E_NotifyWaveMarkers].m_pPending);
}

sndCMap* SND_fn_pGetResourceNotificationMap()
{
    return EnsureMap(g_aKinds[SND_E_NotifyResources].m_pPending);
}

bool SND_fn_bHasWaveMarkerCallBack(s32 lKey)
{
    return FindRegistration(SND_E_NotifyWaveMarkers, static_cast<u32>(lKey)) != nullptr;
}

// ---- take-out and dispatch ----

struct SND_st_PendingNotifications {
    // Owns its item block until FreeItems. It holds the key rather than the registration, which
    // may be replaced or gone by the time of dispatch.
    struct Copy {
        SND_tdeNotificationKind m_eKind;
        u32 m_ulKey;
        u32 m_ulCount;
        void* m_pItems;  // SND_st_WaveMarkerElement or SND_st_ResourceNotification
    };
    sndCCountedArray<Copy> m_aCopies;
};

namespace {

// The items of a pending array moved into a block of their own; the array is
// left empty. Null when there is nothing or memory runs out (the items stay).
void* MoveItems(SND_tdeNotificationKind eKind, void* pValue, u32* pulCount)
{
    *pulCount = 0;
    if (eKind == SND_E_NotifyWaveMarkers) {
        auto* pArray = static_cast<SND_st_WaveMarkerArray*>(pValue);
        if (!pArray->m_ulCount)
            return nullptr;
        // The block changes hands without a copy. The array is zeroed so that it no longer points
        // at it and the next items start a new block.
        void* pItems = pArray->m_pElements;
        *pulCount = pArray->m_ulCount;
        *pArray = {};
        return pItems;
    }
    auto* pArray = static_cast<SND_st_ResourceNotificationArray*>(pValue);
    const u32 ulCount = pArray->GetCount();
    const u32 ulBytes = ulCount * u32(sizeof(SND_st_ResourceNotification));
    void* pItems = ulCount ? SND_fn_pAlloc(ulBytes) : nullptr;
    if (!pItems)
        return nullptr;
    // The resource items stay in an array that keeps its own storage, so they are copied bytewise
    // and the array is emptied only once the copy exists.
    std::memcpy(pItems, pArray->GetData(), ulBytes);
    pArray->Resize(0);
    *pulCount = ulCount;
    return pItems;
}

void FreeItems(const SND_st_PendingNotifications::Copy& stCopy)
{
    if (stCopy.m_eKind == SND_E_NotifyWaveMarkers) {
        // Wraps the loose block in an array again, since the clearing call works on one; the count
        // fills both number fields.
        SND_st_WaveMarkerArray stArray = {static_cast<SND_st_WaveMarkerElement*>(stCopy.m_pItems), stCopy.m_ulCount,
                                          stCopy.m_ulCount};
        SND_fn_vClearWaveMarkers(&stArray);
    }
    SND_fn_vFree(stCopy.m_pItems);
}

}  // namespace

// Returns null when nothing was waiting; otherwise the result goes to
// SND_fn_vDispatchNotifications, which frees it. Wave markers come before resources. The arrays
// stay in the map, emptied, for later items.
SND_st_PendingNotifications* SND_fn_pTakePendingNotifications()
{
    SND_st_PendingNotifications* pPending = nullptr;
    for (SND_tdeNotificationKind eKind : {SND_E_NotifyWaveMarkers, SND_E_NotifyResources}) {
        sndCMap* pMap = g_aKinds[eKind].m_pPending;
        if (!pMap)
            continue;
        for (sndCMapNode* pNode = pMap->GetFirst(); pNode != pMap->GetHead(); pNode = sndCMap::Successor(pNode)) {
            // The record is created at the first key met, so giving up here cannot lose items:
            // none have been moved yet.
            if (!pPending && !(pPending = SND_fn_pNewRecord<SND_st_PendingNotifications>()))
                return nullptr;
            sndCCountedArray<SND_st_PendingNotifications::Copy>& aCopies = pPending->m_aCopies;
            const u32 ulIndex = aCopies.GetCount();
            // Room first, so that items moved out always have a copy to go to.
            if (!aCopies.Resize(ulIndex + 1))
                break;
            u32 ulCount = 0;
            void* pItems = MoveItems(eKind, pNode->m_pValue, &ulCount);
            if (!pItems) {
                // Gives back the slot reserved above. With two copies held, the count went from 2
                // to 3 and returns to 2, so no blank copy reaches the dispatch.
                aCopies.Resize(ulIndex);
                continue;
            }
            aCopies[ulIndex] = {eKind, pNode->m_ulKey, ulCount, pItems};
        }
    }
    if (pPending && pPending->m_aCopies.GetCount() == 0) {
        SND_fn_vDeleteRecord(pPending);
        pPending = nullptr;
    }
    return pPending;
}

// Consumes the record, so the pointer is dead afterwards. The items are freed once their listeners
// return, and a callback that wants to keep them must copy them.
void SND_fn_vDispatchNotifications(SND_st_PendingNotifications* pPending)
{
    if (!pPending)
        return;
    for (u32 i = 0; i < pPending->m_aCopies.GetCount(); ++i) {
        const SND_st_PendingNotifications::Copy& stCopy = pPending->m_aCopies[i];
        // The listeners as they are now: a callback may change them.
        sndCCountedArray<SND_tdpfnNotificationCallBack> apfnListeners;
        _Vusk_EnterCriticalSectionThreadSnd();
        // Looked up anew for each copy. If the callback for the first copy unregisters the second
        // one's key, the second finds nothing here and its items are freed undelivered.
        if (Registration* pRegistration = FindRegistration(stCopy.m_eKind, stCopy.m_ulKey)) {
            const u32 ulCount = pRegistration->m_aListeners.GetCount();
            // Only function pointers are kept, not listener objects, as a callback may cause those
            // to be deleted. If this resize fails, no listener is called for the copy.
            if (apfnListeners.Resize(ulCount))
                for (u32 j = 0; j < ulCount; ++j)
                    apfnListeners[j] = pRegistration->m_aListeners[j]->GetCallBack();
        }
        // Left before the calls, so callbacks run without this function holding the section.
        _Vusk_QuitCriticalSectionThreadSnd();
        for (u32 j = 0; j < apfnListeners.GetCount(); ++j)
            SND_cl_CallbackListener(apfnListeners[j]).Call(stCopy.m_ulCount, stCopy.m_pItems);
        FreeItems(stCopy);
    }
    SND_fn_vDeleteRecord(pPending);
}

// Values are freed first, while the nodes still lead to them, and then the maps. Resetting the
// entry to null lets EnsureMap start afresh later. Records already taken out are not touched.
void SND_fn_vFreeNotificationMaps()
{
    for (SND_tdeNotificationKind eKind : {SND_E_NotifyWaveMarkers, SND_E_NotifyResources}) {
        Kind& rKind = g_aKinds[eKind];
        if (rKind.m_pRegistrations)
            for (sndCMapNode* pNode = rKind.m_pRegistrations->GetFirst(); pNode != rKind.m_pRegistrations->GetHead();
                 pNode = sndCMap::Successor(pNode))
                FreeRegistration(static_cast<Registration*>(pNode->m_pValue));
        if (rKind.m_pPending)
            for (sndCMapNode* pNode = rKind.m_pPending->GetFirst(); pNode != rKind.m_pPending->GetHead();
                 pNode = sndCMap::Successor(pNode))
                FreePending(eKind, pNode->m_pValue);
        SND_fn_vDeleteRecord(rKind.m_pRegistrations);
        SND_fn_vDeleteRecord(rKind.m_pPending);
        rKind = {};
    }
}
