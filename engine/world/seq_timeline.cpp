/*
 * Turns a timeline entry into a playable SEQ_st_Timeline and looks after it until its last
 * reference goes. The load callback opens the entry, has the reader make the tracks and then lists
 * the result. The reader calls the table build, which flattens the tracks into container, key and
 * event tables, and then lets stored events replace the computed ones if they pass the checks. The
 * tables hold plain pointers into the tracks, which own the containers and keys. An entry that
 * ends too early is refused, and its index is remembered until the loader is idle. References are
 * counted under one global lock.
 */
#include "engine/world/seq_timeline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_globals.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/seq_evaluator.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_registry.h"
#include "engine/world/seq_sound_key.h"
#include "engine/world/seq_timeline_types.h"
#include "trov/core/trov_log.h"

namespace {

SEQ_st_Track** ppTracks(const ENG_st_Array* pArray)
{
    return ENG_fn_pArrayData<SEQ_st_Track*>(pArray);
}

void vFreeTracks(ENG_st_Array* pArray)
{
    for (u32 i = 0; i < pArray->m_ulCount; ++i)
        SEQ_fn_vFreeTrack(ppTracks(pArray)[i]);
    ENG_fn_vArrayFree(pArray);
}

// Only the counts go to zero; the arrays themselves are not freed. The build pushes into them and
// takes a key's index from the running count, so it has to start from empty tables.
void vClearTables(SEQ_st_Timeline* pTimeline)
{
    pTimeline->m_stContainers.m_ulCount = 0;
    pTimeline->m_stKeys.m_ulCount = 0;
    pTimeline->m_stEvents.m_ulCount = 0;
}

// Stored events replace the computed ones only when evaluation can walk them:
// ordered by time and naming keys and containers of this timeline.
void vReadStoredEvents(SEQ_st_Timeline* pTimeline, LOA_st_LoadBuffer* pBuffer)
{
    const u32 ulCount = LOA_fn_ulReadInt(pBuffer);
    if (ulCount == 0 || LOA_fn_bIsOverrun(pBuffer))
        return;
    // An event takes 8 bytes, a float and two shorts. The product is made in 64 bits because
    // 0x20000000 events would wrap to 0 in 32 bits and pass the test.
    if (u64(ulCount) * 8 > LOA_fn_ulRemaining(pBuffer)) {
        pBuffer->m_bOverrun = 1;  // more events announced than the entry holds
        return;
    }
    // Unlike the overrun above, this is not treated as damage: the buffer is not flagged, so the
    // timeline still loads.
    if (ulCount > SEQ_C_ulMaxIndexed) {
        Trov::LogF(Trov::LogWarning, "Timeline: %u stored events do not fit; the computed ones are kept\n", ulCount);
        return;
    }
    ENG_st_Array stEvents;
    if (!ENG_fn_bArrayResize(&stEvents, sizeof(SEQ_st_Event), ulCount))
        return;
    SEQ_st_Event* pstEvents = ENG_fn_pArrayData<SEQ_st_Event>(&stEvents);
    bool bValid = true;
    // One bad event rejects the whole list. A time that is not a number has a test of its own
    // because the order test skips the first event.
    for (u32 i = 0; i < ulCount; ++i) {
        SEQ_st_Event& stEvent = pstEvents[i];
        stEvent.m_fTime = LOA_fn_fReadFloat(pBuffer);
        stEvent.m_uwKey = LOA_fn_uwReadShort(pBuffer);
        stEvent.m_uwContainer = LOA_fn_uwReadShort(pBuffer);
        bValid = bValid && !std::isnan(stEvent.m_fTime) && stEvent.m_uwKey < pTimeline->m_stKeys.m_ulCount &&
                 stEvent.m_uwContainer < pTimeline->m_stContainers.m_ulCount &&
                 (i == 0 || pstEvents[i - 1].m_fTime <= stEvent.m_fTime);
    }
    // The records were written through the data pointer, not pushed, so the count has to be set by
    // hand.
    stEvents.m_ulCount = ulCount;
    if (!bValid) {
        Trov::Log(Trov::LogWarning, "Timeline: stored events out of order or out of range; the computed ones are kept\n");
        ENG_fn_vArrayFree(&stEvents);
        return;
    }
    // The struct copy hands the new block to the timeline, which is why stEvents is not freed on
    // this path. The computed block has to be freed first or it would be lost.
    ENG_fn_vArrayFree(&pTimeline->m_stEvents);
    pTimeline->m_stEvents = stEvents;
}

}  // namespace

// Works in passes: count and check, reserve the three arrays, then fill containers, keys and
// events in that order, as each pass reads what the one before it wrote. The two sizes are written
// only on success.
bool SEQ_fn_bBuildTimelineTables(SEQ_st_Timeline* pTimeline)
{
    vClearTables(pTimeline);
    const u32 ulTracks = pTimeline->m_stTracks.m_ulCount;
    u32 ulObjectSize = sizeof(SEQ_st_Timeline);
    u32 ulContainers = 0;
    u32 ulKeys = 0;
    u32 ulEvents = 0;
    for (u32 t = 0; t < ulTracks; ++t) {
        const SEQ_st_Track* pTrack = ppTracks(&pTimeline->m_stTracks)[t];
        ulObjectSize += SEQ_fn_ulTrackObjectSize(pTrack);
        auto** ppContainers = ENG_fn_pArrayData<SEQ_st_Container*>(&pTrack->m_stContainers);
        for (u32 c = 0; c < pTrack->m_stContainers.m_ulCount; ++c) {
            ++ulContainers;
            auto** ppKeys = ENG_fn_pArrayData<SEQ_st_Key*>(&ppContainers[c]->m_stKeys);
            for (u32 k = 0; k < ppContainers[c]->m_stKeys.m_ulCount; ++k) {
                const SEQ_st_Key* pKey = ppKeys[k];
                // The sort below depends on this test: comparisons with a value that is not a
                // number would break its ordering.
                if (std::isnan(pKey->m_fStart) || std::isnan(pKey->m_fEnd))
                    return false;
                ++ulKeys;
                // A key with a range gets an event at each end, a zero-length key only one: ranges
                // 0.1 to 0.5 and 0.3 to 0.3 make three events.
                ulEvents += pKey->m_fEnd != pKey->m_fStart ? 2 : 1;
            }
        }
    }
    // Keys need no test of their own: each adds at least one event, so the event limit bounds them
    // too. The casts to u16 further down rely on this.
    if (ulContainers > SEQ_C_ulMaxIndexed || ulEvents > SEQ_C_ulMaxIndexed)
        return false;
    if (!ENG_fn_bArrayResize(&pTimeline->m_stContainers, sizeof(SEQ_st_ContainerEntry), ulContainers) ||
        !ENG_fn_bArrayResize(&pTimeline->m_stKeys, sizeof(SEQ_st_KeyEntry), ulKeys) ||
        !ENG_fn_bArrayResize(&pTimeline->m_stEvents, sizeof(SEQ_st_Event), ulEvents))
        return false;

    // Each container's state, then its keys' states.
    u32 ulOffset = 0;
    // With a container state of 8 bytes and key states of 4 and 0, the container gets offset 0,
    // its keys 8 and 12, and the next container starts at 12.
    for (u32 t = 0; t < ulTracks; ++t) {
        const SEQ_st_Track* pTrack = ppTracks(&pTimeline->m_stTracks)[t];
        auto** ppContainers = ENG_fn_pArrayData<SEQ_st_Container*>(&pTrack->m_stContainers);
        for (u32 c = 0; c < pTrack->m_stContainers.m_ulCount; ++c) {
            SEQ_st_Container* pContainer = ppContainers[c];
            pContainer->m_ulTrackIndex = t;
            auto* pstEntry = static_cast<SEQ_st_ContainerEntry*>(
                ENG_fn_pArrayPushRaw(&pTimeline->m_stContainers, sizeof(SEQ_st_ContainerEntry)));
            *pstEntry = {pContainer, ulOffset};
            ulOffset += SEQ_fn_ulContainerStateSize(pContainer->m_ucType);
            auto** ppKeys = ENG_fn_pArrayData<SEQ_st_Key*>(&pContainer->m_stKeys);
            for (u32 k = 0; k < pContainer->m_stKeys.m_ulCount; ++k)
                ulOffset += SEQ_fn_ulKeyStateSize(ppKeys[k]->m_ucType);
        }
    }
    for (u32 c = 0; c < ulContainers; ++c) {
        const SEQ_st_ContainerEntry stContainer = SEQ_fn_pstContainerEntries(pTimeline)[c];
        SEQ_st_Container* pContainer = stContainer.m_pstContainer;
        // Walks the same layout again from the container's own offset, so order and sizes must
        // match the pass above or states would overlap.
        u32 ulKeyOffset = stContainer.m_ulStateOffset + SEQ_fn_ulContainerStateSize(pContainer->m_ucType);
        auto** ppKeys = ENG_fn_pArrayData<SEQ_st_Key*>(&pContainer->m_stKeys);
        for (u32 k = 0; k < pContainer->m_stKeys.m_ulCount; ++k) {
            SEQ_st_Key* pKey = ppKeys[k];
            pKey->m_ulContainerIndex = c;
            pKey->m_ulKeyIndex = pTimeline->m_stKeys.m_ulCount;
            auto* pstEntry =
                static_cast<SEQ_st_KeyEntry*>(ENG_fn_pArrayPushRaw(&pTimeline->m_stKeys, sizeof(SEQ_st_KeyEntry)));
            *pstEntry = {pKey, ulKeyOffset};
            ulKeyOffset += SEQ_fn_ulKeyStateSize(pKey->m_ucType);
        }
    }
    for (u32 k = 0; k < ulKeys; ++k) {
        const SEQ_st_Key* pKey = SEQ_fn_pstKeyEntries(pTimeline)[k].m_pstKey;
        const u16 uwContainer = u16(pKey->m_ulContainerIndex);
        auto* pstEvent = static_cast<SEQ_st_Event*>(ENG_fn_pArrayPushRaw(&pTimeline->m_stEvents, sizeof(SEQ_st_Event)));
        *pstEvent = {pKey->m_fStart, u16(k), uwContainer};
        if (pKey->m_fEnd != pKey->m_fStart) {
            pstEvent = static_cast<SEQ_st_Event*>(ENG_fn_pArrayPushRaw(&pTimeline->m_stEvents, sizeof(SEQ_st_Event)));
            *pstEvent = {pKey->m_fEnd, u16(k), uwContainer};
        }
    }
    SEQ_st_Event* pstEvents = SEQ_fn_pstEvents(pTimeline);
    // Container and key break ties in time. No two events agree in all three, as the two events of
    // one key differ in time, so the sort need not be stable.
    std::sort(pstEvents, pstEvents + ulEvents, [](const SEQ_st_Event& a, const SEQ_st_Event& b) {
        if (a.m_fTime != b.m_fTime)
            return a.m_fTime < b.m_fTime;
        if (a.m_uwContainer != b.m_uwContainer)
            return a.m_uwContainer < b.m_uwContainer;
        return a.m_uwKey < b.m_uwKey;
    });
    pTimeline->m_ulObjectSize = ulObjectSize;
    pTimeline->m_ulStateSize = ulOffset;
    return true;
}

namespace {

// Entries refused since the loader was last idle. A refused timeline whose
// keys name itself (or a timeline naming it back) has queued requests for its
// own entry; read again, it would queue them again for ever. Until the loader
// runs dry they are answered at once, without a read.
std::vector<s32> s_alRefused;

// Run by the loader once it is idle. The whole list is cleared, not just this timeline's entry, so
// a later request reads those entries afresh.
void vDisposeRefused(void* pObject)
{
    SEQ_fn_vReleaseTimeline(static_cast<SEQ_st_Timeline*>(pObject));
    s_alRefused.clear();
}

}  // namespace

// Null means no payload, no memory or a cut entry. A cut entry leaves the buffer overrun, which is
// how SEQ_fn_pstLoadTimeline recognises a refusal. A timeline returned from here has a reference
// count of 0.
SEQ_st_Timeline* SEQ_fn_pstReadTimeline(LOA_st_LoadBuffer* pBuffer)
{
    if (!pBuffer->m_pData || pBuffer->m_ulLength == 0)
        return nullptr;
    SEQ_st_Timeline* pTimeline = SEQ_fn_pNew<SEQ_st_Timeline>();
    if (!pTimeline)
        return nullptr;
    // Stays unlisted until SEQ_fn_pstLoadTimeline lists it; a refused timeline is released with
    // this value.
    pTimeline->m_uwListIndex = SEQ_C_uwNotListed;

    LOA_fn_ulReadInt(pBuffer);
    pTimeline->m_ulObjectSize = LOA_fn_ulReadInt(pBuffer);
    pTimeline->m_ulStateSize = LOA_fn_ulReadInt(pBuffer);
    pTimeline->m_fDuration = LOA_fn_fReadFloat(pBuffer);
    // A duration below 0 or not a number would send sequences the wrong way
    // or nowhere; 0 is kept (such a timeline plays through in one step).
    if (!(pTimeline->m_fDuration >= 0.0f))
        pTimeline->m_fDuration = 1.0f;
    const u32 ulTracks = LOA_fn_ulReadInt(pBuffer);

    // Tracks beyond the limit are still read, because the stored events follow them in the buffer:
    // of 300 stored tracks, 254 are kept and 46 go to the spare list. An overrun ends the loop, so
    // a damaged count cannot keep it running.
    for (u32 i = 0; i < ulTracks && !LOA_fn_bIsOverrun(pBuffer); ++i) {
        SEQ_st_Track* pTrack = SEQ_fn_pNew<SEQ_st_Track>();
        if (!pTrack)
            break;
        SEQ_fn_vReadTrack(pBuffer, pTrack);
        const bool bKeep = !LOA_fn_bIsOverrun(pBuffer) && pTimeline->m_stTracks.m_ulCount < SEQ_C_ulMaxTracks;
        if (!ENG_fn_bArrayPushPointer(bKeep ? &pTimeline->m_stTracks : &pTimeline->m_stSpareTracks, pTrack))
            SEQ_fn_vFreeTrack(pTrack);
    }
    if (ulTracks > SEQ_C_ulMaxTracks)
        Trov::LogF(Trov::LogWarning, "Timeline: %u tracks stored, %u kept\n", ulTracks, SEQ_C_ulMaxTracks);

    if (!SEQ_fn_bBuildTimelineTables(pTimeline)) {
        Trov::Log(Trov::LogWarning, "Timeline: key ranges not usable or too many keys; the timeline plays nothing\n");
        // The tracks change lists here: their pointers go to the spare list and the count is
        // zeroed without freeing them. The second build then has nothing to walk and gives the
        // sizes of an empty timeline.
        for (u32 i = 0; i < pTimeline->m_stTracks.m_ulCount; ++i)
            ENG_fn_bArrayPushPointer(&pTimeline->m_stSpareTracks, ppTracks(&pTimeline->m_stTracks)[i]);
        pTimeline->m_stTracks.m_ulCount = 0;
        vClearTables(pTimeline);
        SEQ_fn_bBuildTimelineTables(pTimeline);
    }
    // After a failed build there are no keys, so a stored event cannot pass the range test and the
    // event table stays empty.
    if (!LOA_fn_bIsOverrun(pBuffer))
        vReadStoredEvents(pTimeline, pBuffer);
    // A cut entry is refused rather than play the part that was read. Its
    // keys may already have requested what they reference, into themselves:
    // the timeline goes once those requests are done.
    if (LOA_fn_bIsOverrun(pBuffer)) {
        Trov::Log(Trov::LogError, "Timeline: entry shorter than its fields; not loaded\n");
        LOA_fn_vDisposeWhenIdle(&vDisposeRefused, pTimeline);
        return nullptr;
    }

    // Left until the entry is accepted, so a refused timeline requests no track targets. Spare
    // tracks are left out as well.
    for (u32 i = 0; i < pTimeline->m_stTracks.m_ulCount; ++i)
        SEQ_fn_vRequestTrackTarget(ppTracks(&pTimeline->m_stTracks)[i]);
    return pTimeline;
}


void* SEQ_fn_pstLoadTimeline(s32 lIndex, void*, u32, u32)
{
    // Asked again, a refused timeline says so: its reason was logged when it
    // was read, perhaps for another object that names it.
    if (std::find(s_alRefused.begin(), s_alRefused.end(), lIndex) != s_alRefused.end()) {
        Trov::LogF(Trov::LogError, "Timeline: entry 0x%08X was refused when it was read; not loaded\n",
                   BIG_fn_ulIndexToKey(lIndex));
        return nullptr;
    }
    if (BIG_fn_ulOpenEntry(lIndex) == 0) {
        Trov::LogF(Trov::LogError, "Timeline: entry 0x%08X has no bytes; not loaded\n", BIG_fn_ulIndexToKey(lIndex));
        return nullptr;
    }
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    SEQ_st_Timeline* pTimeline = SEQ_fn_pstReadTimeline(pBuffer);
    // Only a cut entry is remembered; one that failed for lack of memory may be read again at the
    // next request.
    if (!pTimeline && pBuffer && LOA_fn_bIsOverrun(pBuffer))
        s_alRefused.push_back(lIndex);
    if (pTimeline)
        SEQ_fn_vListTimeline(pTimeline);
    return pTimeline;
}

// A false result means that no reference was taken, so the caller must not release one.
bool SEQ_fn_bHoldTimeline(SEQ_st_Timeline* pTimeline)
{
    if (!pTimeline)
        return false;
    static ENG_st_HolderKind s_stKind("SEQ: timeline");
    std::lock_guard<std::mutex> oLock(ENG_g_oTimelineReferenceLock);
    return ENG_fn_bTakeHolder(&pTimeline->m_uwRefCount, &s_stKind);
}

namespace {

// Atomic because a release reads it after dropping the reference lock, possibly while another
// thread sets it.
std::atomic<void (*)(const void*)> g_pfnTimelineFreed{nullptr};

}  // namespace

void SEQ_fn_vSetTimelineFreeListener(void (*pfnFreed)(const void* pTimeline))
{
    g_pfnTimelineFreed.store(pfnFreed);
}

void SEQ_fn_vReleaseTimeline(SEQ_st_Timeline* pTimeline)
{
    if (!pTimeline)
        return;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oTimelineReferenceLock);
        // A timeline nobody counted (loaded without a reference) goes with
        // its first release.
        if (pTimeline->m_uwRefCount > 1) {
            --pTimeline->m_uwRefCount;
            return;
        }
        pTimeline->m_uwRefCount = 0;
    }
    // The lock is dropped by now, and has to be: destroying a nested timeline key calls this
    // function again for the key's own timeline, and the mutex is not recursive.
    SEQ_fn_vUnlistTimeline(pTimeline);
    BIG_fn_bForgetObject(pTimeline);
    // A timeline the sequence manager lists but the key manager never held
    // (or no longer holds) is no loaded object: its forgetting tells nobody.
    if (auto pfnFreed = g_pfnTimelineFreed.load())
        pfnFreed(pTimeline);
    // The tracks own the containers and keys. The tables only point at them, so freeing the table
    // arrays below destroys no further objects.
    vFreeTracks(&pTimeline->m_stTracks);
    vFreeTracks(&pTimeline->m_stSpareTracks);
    ENG_fn_vArrayFree(&pTimeline->m_stContainers);
    ENG_fn_vArrayFree(&pTimeline->m_stKeys);
    ENG_fn_vArrayFree(&pTimeline->m_stEvents);
    SEQ_fn_vDelete(pTimeline);
}

void SEQ_fn_vInitTimelineModule()
{
    // Key and container types come before the loader callback, as reading a timeline needs their
    // descriptors.
    SEQ_fn_vRegisterSoundKey();
    SEQ_fn_vRegisterTimelineTypes();
    LOA_fn_lRegisterType(&SEQ_fn_pstLoadTimeline, SEQ_C_uwTimelineType);
    SEQ_fn_vInitEvaluatorPool();
    SEQ_fn_pstCreateSequenceManager();
    SEQ_fn_vEmptyTimelineReferenceTable();
}

void SEQ_fn_vCloseTimelineModule()
{
    // Undoes the start-up from its end: reference table, manager, pool, and the type registries
    // last.
    SEQ_fn_vFreeTimelineReferenceTable();
    SEQ_fn_vDeleteSequenceManager();
    SEQ_fn_vFreeEvaluatorPool();
    SEQ_fn_vClearTypeRegistries();
}
