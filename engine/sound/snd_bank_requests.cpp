/*
 * Counts the holders of each bank key and turns the first and the last of them into a queued load
 * or unload that a later pass carries out. Requests edit the counts and queues under the bank
 * lock, then call the wake signal. SND_fn_vProcessBankRequests runs both queues against the common
 * and the localised list, object by object, and empties them. A key sits in at most one queue,
 * because a request that finds its opposite still queued removes that one instead of adding its
 * own. The pass holds the bank lock throughout, so requests from other threads wait for it.
 */
#include "engine/sound/snd_bank_requests.h"

#include <atomic>

#include "engine/foundation/eng_array.h"
#include "engine/foundation/loa_loader.h"
#include "engine/sound/snd_bank_lists.h"
#include "engine/sound/snd_context.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_handle.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "trov/core/trov_log.h"

namespace {

// The queues start with room for this many keys and grow beyond it.
constexpr u32 kQueueRoom = 100;

// Between requests a record exists only while its count is at least 1; a key without holders has
// no record, even while its unload is still queued.
struct KeyCount {
    u32 m_ulKey;
    u32 m_ulCount;
};

// Everything below is guarded by the bank lock.
struct Requests {
    ENG_st_Array m_stLoads;    // u32 keys, in request order
    ENG_st_Array m_stUnloads;  // u32 keys
    ENG_st_Array m_stCounts;   // KeyCount, ascending key
    u8 m_ucLoadsPending = 0;
    u8 m_ucUnloadsPending = 0;
    // Set when SND_fn_bWakeLoadUpdateThread returns 1 and cleared by the next pass, which then
    // ends that unit in the loader.
    u8 m_ucUnitOutstanding = 0;
};

// Recursive because the pass holds it while SND_fn_vLoadBankObjects takes it again on the same
// thread.
std::recursive_mutex s_oBankLock;
Requests s_stRequests;
// Read by requests outside the bank lock.
std::atomic<void (*)()> s_pfnSignal{nullptr};
// The context's localised-load byte as the thread making the pass sees it:
// loads made on other threads never read the language folder.
thread_local u8 t_ucLocalisedLoad = 0;

// The handle serves only to tell whether an object came back; it is tested before its release, and
// both happen inside the engine's critical section.
bool LoadWithVusk(u32 ulId)
{
    SNDObjectHandle hObject = SND_fn_hLoadAtomicObject(ulId);
    _Vusk_EnterCriticalSectionThreadSnd();
    const bool bLoaded = hObject.GetObject() != nullptr;
    hObject.Release();
    _Vusk_QuitCriticalSectionThreadSnd();
    return bLoaded;
}

bool UnloadWithVusk(u32 ulId)
{
    return SND_fn_vUnloadAtomicObject(ulId) == SND_C_hrOk;
}

constexpr SND_st_BankObjectSeam kVuskCalls{&LoadWithVusk, &UnloadWithVusk};
SND_st_BankObjectSeam s_stCalls = kVuskCalls;

void Signal()
{
    // Loaded once into a local, so a signal removed between the test and the call cannot turn into
    // a call through null. The acquire pairs with the release store of the setter.
    if (void (*pfnSignal)() = s_pfnSignal.load(std::memory_order_acquire))
        pfnSignal();
}

u32* Keys(const ENG_st_Array& stQueue)
{
    return ENG_fn_pArrayData<u32>(&stQueue);
}

// A linear search, since the queues keep request order and are not sorted by key.
s32 FindKey(const ENG_st_Array& stQueue, u32 ulKey)
{
    for (u32 i = 0; i < stQueue.m_ulCount; ++i)
        if (Keys(stQueue)[i] == ulKey)
            return s32(i);
    return -1;
}

void RemoveAt(ENG_st_Array* pstQueue, u32 ulAt)
{
    u32* pulKeys = Keys(*pstQueue);
    for (u32 i = ulAt + 1; i < pstQueue->m_ulCount; ++i)
        pulKeys[i - 1] = pulKeys[i];
    --pstQueue->m_ulCount;
}

bool Append(ENG_st_Array* pstQueue, u32 ulKey)
{
    // Only the first append finds a capacity of 0; emptying a queue resets its count alone, so the
    // room is kept from pass to pass.
    if (pstQueue->m_ulCapacity == 0 && !ENG_fn_bArrayResize(pstQueue, sizeof(u32), kQueueRoom))
        return false;
    return ENG_fn_pArrayPush(pstQueue, sizeof(u32), &ulKey) != nullptr;
}

void Empty(ENG_st_Array* pstQueue)
{
    pstQueue->m_ulCount = 0;
}

// The count record of a key; inserted at 0 when bInsert (null when memory
// runs out), else null when the key has none.
KeyCount* FindCount(u32 ulKey, bool bInsert)
{
    ENG_st_Array& stCounts = s_stRequests.m_stCounts;
    u32 ulLow = 0, ulHigh = stCounts.m_ulCount;
    while (ulLow < ulHigh) {
        const u32 ulMid = ulLow + (ulHigh - ulLow) / 2;
        if (ENG_fn_pArrayData<KeyCount>(&stCounts)[ulMid].m_ulKey < ulKey)
            ulLow = ulMid + 1;
        else
            ulHigh = ulMid;
    }
    if (ulLow < stCounts.m_ulCount && ENG_fn_pArrayData<KeyCount>(&stCounts)[ulLow].m_ulKey == ulKey)
        return &ENG_fn_pArrayData<KeyCount>(&stCounts)[ulLow];
    if (!bInsert || !ENG_fn_pArrayPushRaw(&stCounts, sizeof(KeyCount)))
        return nullptr;
    // Fetched after the push, which may have moved the array. Inserting 20 between 10 and 30 has
    // ulLow 1 and a count of 3: 30 moves from 1 to 2, then 20 is written at 1.
    KeyCount* pstCounts = ENG_fn_pArrayData<KeyCount>(&stCounts);
    for (u32 i = stCounts.m_ulCount - 1; i > ulLow; --i)
        pstCounts[i] = pstCounts[i - 1];
    pstCounts[ulLow] = KeyCount{ulKey, 0};
    return &pstCounts[ulLow];
}

// Later records shift down one place, so a KeyCount pointer obtained earlier must not be used
// after this.
void ForgetCount(u32 ulKey)
{
    KeyCount* pstCount = FindCount(ulKey, false);
    if (!pstCount)
        return;
    ENG_st_Array& stCounts = s_stRequests.m_stCounts;
    KeyCount* pstCounts = ENG_fn_pArrayData<KeyCount>(&stCounts);
    for (u32 i = u32(pstCount - pstCounts) + 1; i < stCounts.m_ulCount; ++i)
        pstCounts[i - 1] = pstCounts[i];
    --stCounts.m_ulCount;
}

u32 CopyQueue(const ENG_st_Array& stQueue, u32* pulKeys, u32 ulSize)
{
    std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
    for (u32 i = 0; pulKeys && i < stQueue.m_ulCount && i < ulSize; ++i)
        pulKeys[i] = Keys(stQueue)[i];
    // The full queue length, not the number copied: 5 keys with room for 3 copy 3 and return 5. A
    // null buffer just asks for the length.
    return stQueue.m_ulCount;
}

}  // namespace

std::recursive_mutex& SND_fn_roGetBankLock()
{
    return s_oBankLock;
}

void SND_fn_vSetBankWakeSignal(void (*pfnSignal)())
{
    s_pfnSignal.store(pfnSignal, std::memory_order_release);
}

void SND_fn_vSetBankObjectSeam(const SND_st_BankObjectSeam* pstCalls)
{
    std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
    // The calls are copied, so the caller's struct need not outlive this function; null brings
    // back the Vusk ones.
    s_stCalls = pstCalls ? *pstCalls : kVuskCalls;
}

bool SND_fn_bRequestBankLoad(u32 ulKey)
{
    if (ulKey == SND_C_ulNoBankKey)
        return false;
    {
        std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
        KeyCount* pstCount = FindCount(ulKey, true);
        if (!pstCount)
            return false;
        if (pstCount->m_ulCount == 0) {
            // The bank may still be loaded, waiting to go: it stays.
            const s32 lUnload = FindKey(s_stRequests.m_stUnloads, ulKey);
            // Taking the key off the unload queue is all that is needed: the engine sees neither
            // an unload nor a second load.
            if (lUnload >= 0) {
                RemoveAt(&s_stRequests.m_stUnloads, u32(lUnload));
            } else if (!Append(&s_stRequests.m_stLoads, ulKey)) {
                // FindCount has just inserted this record at 0. Left behind, it would make a later
                // unload request take the decrementing branch and wrap the count to 0xFFFFFFFF.
                ForgetCount(ulKey);
                return false;
            } else {
                s_stRequests.m_ucLoadsPending = 1;
            }
        }
        // The pointer still holds here, as the steps above change only the queues unless they
        // return.
        ++pstCount->m_ulCount;
    }
    Signal();
    return true;
}

bool SND_fn_bRequestBankUnload(u32 ulKey)
{
    if (ulKey == SND_C_ulNoBankKey)
        return false;
    {
        std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
        KeyCount* pstCount = FindCount(ulKey, false);
        if (!pstCount)
            return false;
        // Two loads followed by two unloads: the first unload takes the count from 2 to 1, the
        // second finds 1 and takes the bank away.
        if (pstCount->m_ulCount == 1) {
            // A load not done yet is simply not done.
            const s32 lLoad = FindKey(s_stRequests.m_stLoads, ulKey);
            if (lLoad >= 0) {
                RemoveAt(&s_stRequests.m_stLoads, u32(lLoad));
            } else {
                // Queued before the count is forgotten, so when memory runs out the key keeps its
                // one holder and the request can be made again.
                if (!Append(&s_stRequests.m_stUnloads, ulKey))
                    return false;
                s_stRequests.m_ucUnloadsPending = 1;
            }
            ForgetCount(ulKey);
        } else {
            --pstCount->m_ulCount;
        }
    }
    Signal();
    return true;
}

u32 SND_fn_bWakeLoadUpdateThread()
{
    {
        std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
        // Unloads alone do not ask for a unit, and a second call before the pass returns 0, so
        // each 1 returned is matched by one end of external work.
        if (!s_stRequests.m_ucLoadsPending || s_stRequests.m_ucUnitOutstanding)
            return 0;
        s_stRequests.m_ucUnitOutstanding = 1;
    }
    Signal();
    return 1;
}

void SND_fn_vLoadBankObjects(SND_st_SoundContext* pstContext, const SND_st_BankList* pstList, u8 ucLocalised,
                             u8 ucLoad)
{
    std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
    const ENG_st_Array& stQueue = ucLoad ? s_stRequests.m_stLoads : s_stRequests.m_stUnloads;
    // Two copies of the same byte: the context's own, and the thread's, which the callback
    // installed by SND_fn_vConnectBankLoads reads. Both must be set before the first object call
    // and cleared after the last, or later loads on this thread would count as localised.
    pstContext->m_ucLocalisedLoad = ucLocalised;
    t_ucLocalisedLoad = ucLocalised;
    for (u32 i = 0; i < stQueue.m_ulCount; ++i) {
        u32 ulCount = 0;
        // A key the list does not have gives a count of 0 and so no call and no log line; a bank
        // may therefore appear in just one of the two lists.
        const u32* pulIds = SND_fn_pulGetBankObjects(pstList, Keys(stQueue)[i], &ulCount);
        // The line counts the objects the pass loaded (or unloaded), not the
        // ids the bank names: an object refused at its load is among neither,
        // so both lines of a bank give the same count.
        u32 ulDone = 0;
        for (u32 j = 0; j < ulCount; ++j) {
            if (pulIds[j] >= SND_C_ulFirstUnloadedObjectId)
                continue;
            if (ucLoad ? s_stCalls.m_pfnLoad(pulIds[j]) : s_stCalls.m_pfnUnload(pulIds[j]))
                ++ulDone;
        }
        if (ulCount)
            Trov::LogF(Trov::LogInfo, "kova: sound: bank 0x%08X %s by the load thread: %u object(s)%s\n",
                       Keys(stQueue)[i], ucLoad ? "loaded" : "unloaded", ulDone, ucLocalised ? ", localised" : "");
    }
    pstContext->m_ucLocalisedLoad = 0;
    t_ucLocalisedLoad = 0;
}

void SND_fn_vConnectBankLoads()
{
    // Starts from the calls now in force, so that only the two set below change and the others are
    // put back as they were.
    SND_st_UpperHalfCalls stCalls = SND_fn_stUpperHalfCalls();
    stCalls.m_pfnGetLocalisedLoad = [] { return t_ucLocalisedLoad; };
    stCalls.m_pfnGetLanguage = [] { return g_pstSoundContext ? g_pstSoundContext->m_ulLanguageId : 0u; };
    SND_fn_vSetUpperHalfCalls(&stCalls);
}

void SND_fn_vProcessBankRequests(SND_st_SoundContext* pstContext)
{
    bool bEndUnit = false;
    {
        std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
        Requests& r = s_stRequests;
        // Without a ready context both queues are dropped. An unload's count went when it was
        // queued, but a load still has its own; if that stayed, the next request for the key would
        // only raise it and queue nothing.
        if (pstContext && pstContext->m_ucReady) {
            if (r.m_ucUnloadsPending) {
                SND_fn_vLoadBankObjects(pstContext, pstContext->m_pstBankList, 0, 0);
                SND_fn_vLoadBankObjects(pstContext, pstContext->m_pstLocalisedBankList, 1, 0);
            }
            if (r.m_ucLoadsPending) {
                SND_fn_vLoadBankObjects(pstContext, pstContext->m_pstBankList, 0, 1);
                SND_fn_vLoadBankObjects(pstContext, pstContext->m_pstLocalisedBankList, 1, 1);
            }
        } else {
            // Nothing can load: the dropped loads hold no bank any more.
            for (u32 i = 0; i < r.m_stLoads.m_ulCount; ++i)
                ForgetCount(Keys(r.m_stLoads)[i]);
        }
        Empty(&r.m_stUnloads);
        Empty(&r.m_stLoads);
        r.m_ucUnloadsPending = 0;
        r.m_ucLoadsPending = 0;
        // Noted under the lock and acted on after it, so that one pass ends the unit once.
        bEndUnit = r.m_ucUnitOutstanding != 0;
        r.m_ucUnitOutstanding = 0;
    }
    // Outside the bank lock: the loader's lock comes first.
    if (bEndUnit)
        LOA_fn_vEndExternalWork();
}

void SND_fn_vResetBankRequests()
{
    std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
    Requests& r = s_stRequests;
    Empty(&r.m_stLoads);
    Empty(&r.m_stUnloads);
    r.m_stCounts.m_ulCount = 0;
    // The outstanding unit is deliberately not reset here: the next pass still sees it and ends it
    // in the loader.
    r.m_ucLoadsPending = 0;
    r.m_ucUnloadsPending = 0;
}

u32 SND_fn_ulGetBankRequestCount(u32 ulKey)
{
    std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
    // Asks without inserting, so a query never leaves a record at 0 behind.
    const KeyCount* pstCount = FindCount(ulKey, false);
    return pstCount ? pstCount->m_ulCount : 0;
}

u32 SND_fn_ulGetQueuedBankLoads(u32* pulKeys, u32 ulSize)
{
    return CopyQueue(s_stRequests.m_stLoads, pulKeys, ulSize);
}

u32 SND_fn_ulGetQueuedBankUnloads(u32* pulKeys, u32 ulSize)
{
    return CopyQueue(s_stRequests.m_stUnloads, pulKeys, ulSize);
}

bool SND_fn_bIsBankWorkUnitOutstanding()
{
    std::lock_guard<std::recursive_mutex> oGuard(s_oBankLock);
    return s_stRequests.m_ucUnitOutstanding != 0;
}
