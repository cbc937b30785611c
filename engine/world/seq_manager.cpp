/*
 * Owns the playing sequences and lists the timelines, both guarded by the sequence lock. A
 * sequence is created outside the lock, listed under a handle, advanced once per pass and freed
 * outside the lock again, because freeing and advancing run key code that may call back into this
 * code and the mutex is not recursive. A pass works on a copy of the list; removals null their
 * entry in that copy, and a sequence removed during its own advance is left for the pass to free.
 * Callers name sequences by handle, since list positions change with every removal.
 */
#include "engine/world/seq_manager.h"

#include <mutex>
#include <new>

#include "engine/foundation/eng_globals.h"
#include "engine/world/seq_evaluator.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/seq_types.h"
#include "engine/world/wor_arrays.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

SEQ_st_SequenceManager* g_pstManager = nullptr;

constexpr u32 kItemSize = sizeof(SEQ_st_SequenceItem);

SEQ_st_SequenceItem* pItems(const ENG_st_Array* pArray)
{
    return ENG_fn_pArrayData<SEQ_st_SequenceItem>(pArray);
}

SEQ_st_Timeline** ppTimelines(const SEQ_st_SequenceManager* pManager)
{
    return ENG_fn_pArrayData<SEQ_st_Timeline*>(&pManager->m_stTimelines);
}

// Under the lock: the index of the handle's item, or -1.
s32 lFindHandle(const SEQ_st_SequenceManager* pManager, s32 hSequence)
{
    // Only -1 is refused. Other negative handles are valid, because the unsigned counter is stored
    // as s32: 0xFFFFFFFE becomes -2.
    if (hSequence == -1)
        return -1;
    const SEQ_st_SequenceItem* p = pItems(&pManager->m_stSequences);
    for (u32 i = 0; i < pManager->m_stSequences.m_ulCount; ++i)
        if (p[i].m_hSequence == hSequence)
            return s32(i);
    return -1;
}

// Under the lock: takes the item out (the last item moves into its place)
// and forgets it in the advance in progress. Answers its sequence, which the
// caller frees outside the lock.
SEQ_st_Sequence* pTakeItem(SEQ_st_SequenceManager* pManager, u32 ulIndex)
{
    SEQ_st_SequenceItem* p = pItems(&pManager->m_stSequences);
    SEQ_st_SequenceItem stItem = p[ulIndex];
    // Taking index 1 from A, B, C, D leaves A, D, C. When the last item itself is taken, it is
    // copied onto itself and the count drops.
    p[ulIndex] = p[--pManager->m_stSequences.m_ulCount];
    if (pManager->m_bInPass) {
        SEQ_st_SequenceItem* pPass = pItems(&pManager->m_stPass);
        // Matched by handle, because positions in the pass copy no longer agree with the list once
        // something has been removed.
        for (u32 i = 0; i < pManager->m_stPass.m_ulCount; ++i)
            if (pPass[i].m_hSequence == stItem.m_hSequence)
                pPass[i].m_pstSequence = nullptr;
    }
    return stItem.m_pstSequence;
}

// Outside the lock: freeing runs the keys' release, which may remove other
// sequences, and may release the last reference of a timeline, which then
// unlists itself.
void vFreeSequence(SEQ_st_Sequence* pSequence)
{
    SEQ_fn_vFreeSequence(pSequence);
    SEQ_fn_vDelete(pSequence);
}

// Frees each noted sequence and then the array itself; the caller must not hold the lock.
void vFreeTaken(ENG_st_Array* pTaken)
{
    for (u32 i = 0; i < pTaken->m_ulCount; ++i)
        vFreeSequence(ENG_fn_pArrayData<SEQ_st_Sequence*>(pTaken)[i]);
    ENG_fn_vArrayFree(pTaken);
}

}  // namespace

void SEQ_st_SequenceManager::vDestroy(u32 ulFlags)
{
    // Must come before the lock below, which SEQ_fn_vRemoveAllSequences takes itself.
    SEQ_fn_vRemoveAllSequences(this);
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
        // Timelines outlive the manager; they must not keep an index into a
        // list that is gone.
        for (u32 i = 0; i < m_stTimelines.m_ulCount; ++i)
            ppTimelines(this)[i]->m_uwListIndex = SEQ_C_uwNotListed;
        ENG_fn_vArrayFree(&m_stTimelines);
        ENG_fn_vArrayFree(&m_stPass);
        // Bit 0 of the flags asks for the manager's own memory to go too. Without it only the
        // contents are released, and the global pointer stays set.
        if ((ulFlags & 1) && g_pstManager == this)
            g_pstManager = nullptr;
    }
    if (ulFlags & 1) {
        // Counterpart of the placement new in SEQ_fn_pstCreateSequenceManager: the destructor is
        // called by hand and the memory goes back to the aligned allocator. A plain delete would
        // not match.
        this->~SEQ_st_SequenceManager();
        ENG_fn_vAlignedFree16(this);
    }
}

SEQ_st_SequenceManager* SEQ_fn_pstGetSequenceManager()
{
    return g_pstManager;
}

SEQ_st_SequenceManager* SEQ_fn_pstCreateSequenceManager()
{
    if (g_pstManager)
        return g_pstManager;
    void* p = ENG_fn_pAlignedAlloc16(sizeof(SEQ_st_SequenceManager));
    if (!p) {
        Trov::Log(Trov::LogError, "Sequence manager: out of memory\n");
        return nullptr;
    }
    g_pstManager = new (p) SEQ_st_SequenceManager();
    return g_pstManager;
}

void SEQ_fn_vDeleteSequenceManager()
{
    if (g_pstManager)
        g_pstManager->vDestroy(1);
}

void SEQ_fn_vRemoveAllSequences(SEQ_st_SequenceManager* pManager)
{
    if (!pManager)
        return;
    // Freeing a sequence may remove or add others: repeat until the array
    // stays empty.
    for (;;) {
        ENG_st_Array stTaken;
        SEQ_st_Sequence* pOne = nullptr;
        {
            std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
            // A pass in progress still holds copies of these pointers; nulling them makes it skip
            // sequences that are about to be freed.
            if (pManager->m_bInPass)
                for (u32 i = 0; i < pManager->m_stPass.m_ulCount; ++i)
                    pItems(&pManager->m_stPass)[i].m_pstSequence = nullptr;
            const u32 n = pManager->m_stSequences.m_ulCount;
            if (n == 0) {
                ENG_fn_vArrayFree(&pManager->m_stSequences);
                // Handles start again at 0, so one kept from before this call may name a different
                // sequence later.
                pManager->m_ulNextHandle = 0;
                return;
            }
            if (ENG_fn_bArrayResize(&stTaken, sizeof(SEQ_st_Sequence*), n) && stTaken.m_ulCapacity >= n) {
                for (u32 i = 0; i < n; ++i) {
                    SEQ_st_Sequence* pSequence = pItems(&pManager->m_stSequences)[i].m_pstSequence;
                    // The advancing sequence is still in use further up the call stack, so it
                    // leaves the list now but is not put among those freed here. Outside an
                    // advance the pointer is null and matches nothing.
                    if (pSequence == pManager->m_pstAdvancing)
                        pManager->m_bAdvancingRemoved = true;  // the pass frees it after its advance
                    else
                        ENG_fn_pArrayData<SEQ_st_Sequence*>(&stTaken)[stTaken.m_ulCount++] = pSequence;
                }
                pManager->m_stSequences.m_ulCount = 0;
            } else {
                // Needs no extra memory: one sequence is taken from the end per round, and the
                // outer loop comes back for the rest.
                pOne = pTakeItem(pManager, n - 1);  // no memory to take them all
                if (pOne == pManager->m_pstAdvancing) {
                    pManager->m_bAdvancingRemoved = true;
                    pOne = nullptr;
                }
            }
        }
        if (pOne)
            vFreeSequence(pOne);
        vFreeTaken(&stTaken);
    }
}

void SEQ_fn_vResetTimelineKeys()
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager)
        return;
    // The resets run outside the lock (a key may release what it bound, and
    // a timeline released for good unlists itself), over the timelines
    // listed when they start.
    ENG_st_Array stTimelines;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
        const u32 n = pManager->m_stTimelines.m_ulCount;
        // If the copy cannot be allocated the count stays 0, and no timeline is reset.
        if (n && ENG_fn_bArrayResize(&stTimelines, sizeof(SEQ_st_Timeline*), n) && stTimelines.m_ulCapacity >= n) {
            for (u32 i = 0; i < n; ++i)
                ENG_fn_pArrayData<SEQ_st_Timeline*>(&stTimelines)[i] = ppTimelines(pManager)[i];
            stTimelines.m_ulCount = n;
        }
    }
    for (u32 i = 0; i < stTimelines.m_ulCount; ++i) {
        const SEQ_st_Timeline* pTimeline = ENG_fn_pArrayData<SEQ_st_Timeline*>(&stTimelines)[i];
        // Marks hold within one timeline only: what a key of the previous timeline marked counts
        // as unmarked again for this one.
        SEQ_fn_vClearMarkedResources();
        const SEQ_st_KeyEntry* pKeys = SEQ_fn_pstKeyEntries(pTimeline);
        for (u32 k = 0; k < SEQ_fn_ulKeyCount(pTimeline); ++k)
            pKeys[k].m_pstKey->vReset();
    }
    ENG_fn_vArrayFree(&stTimelines);
}

void SEQ_fn_vReinit()
{
    // Sequences go first, so their keys have run their release before the timelines' keys are
    // reset.
    SEQ_fn_vRemoveAllSequences(g_pstManager);
    SEQ_fn_vResetTimelineKeys();
}

void SEQ_fn_vListTimeline(SEQ_st_Timeline* pTimeline)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager || !pTimeline)
        return;
    std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
    const u32 n = pManager->m_stTimelines.m_ulCount;
    // The stored index alone proves nothing, so the slot must also point back to this timeline.
    // This makes listing a timeline twice harmless.
    if (pTimeline->m_uwListIndex < n && ppTimelines(pManager)[pTimeline->m_uwListIndex] == pTimeline)
        return;
    // The stored index is 16 bits and 0xFFFF means "not listed".
    if (n >= SEQ_C_uwNotListed) {
        Trov::Log(Trov::LogError, "Sequence manager: too many timelines to list\n");
        return;
    }
    // When the add fails, the timeline's index is left as it was.
    const s32 lIndex = WOR_fn_lPtrArrayAdd(&pManager->m_stTimelines, pTimeline);
    if (lIndex >= 0)
        pTimeline->m_uwListIndex = u16(lIndex);
}

void SEQ_fn_vUnlistTimeline(SEQ_st_Timeline* pTimeline)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager || !pTimeline)
        return;
    std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
    const u32 ulIndex = pTimeline->m_uwListIndex;
    u32& ulCount = pManager->m_stTimelines.m_ulCount;
    if (ulIndex >= ulCount || ppTimelines(pManager)[ulIndex] != pTimeline)
        return;
    // The last timeline fills the gap and learns its new index: unlisting A from A, B, C gives C,
    // B, with C at index 0.
    SEQ_st_Timeline* pLast = ppTimelines(pManager)[--ulCount];
    ppTimelines(pManager)[ulIndex] = pLast;
    pLast->m_uwListIndex = u16(ulIndex);
    // Must follow the line that updates pLast. When the timeline is itself the last one, both
    // names mean the same object, and the other order would leave it with a list index.
    pTimeline->m_uwListIndex = SEQ_C_uwNotListed;
}

bool SEQ_fn_bIsListedTimeline(const void* pTimeline)
{
    const SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager || !pTimeline)
        return false;
    // Searches by address instead of using the stored index, so the pointer is never dereferenced
    // and may be any address.
    std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
    for (u32 i = 0; i < pManager->m_stTimelines.m_ulCount; ++i)
        if (ppTimelines(pManager)[i] == pTimeline)
            return true;
    return false;
}

// Answers the new handle, or -1 when an argument or the manager is missing, memory runs out or the
// timeline cannot be held. The sequence is fully initialised before it is listed, since a pass may
// pick it up as soon as it is in the array.
s32 SEQ_fn_lAddSequence(SEQ_st_Timeline* pTimeline, GAO_st_GameObject* pOwner)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager || !pTimeline || !pOwner)
        return -1;
    SEQ_st_Sequence* pSequence = SEQ_fn_pNew<SEQ_st_Sequence>();
    if (!pSequence)
        return -1;
    if (!SEQ_fn_bHoldTimeline(pTimeline)) {
        // The sequence has not been through SEQ_fn_vInitSequence here, so freeing must also cope
        // with a freshly constructed one.
        vFreeSequence(pSequence);
        return -1;
    }
    SEQ_fn_vInitSequence(pSequence, pOwner, pTimeline);
    s32 hSequence = -1;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
        // -1 names no sequence: the counter steps over it.
        if (pManager->m_ulNextHandle == 0xFFFFFFFFu)
            pManager->m_ulNextHandle = 0;
        const SEQ_st_SequenceItem stItem = {pSequence, s32(pManager->m_ulNextHandle), 0};
        if (ENG_fn_pArrayPush(&pManager->m_stSequences, kItemSize, &stItem)) {
            hSequence = stItem.m_hSequence;
            // Advanced only when the push succeeded, so a failed add uses up no handle. After
            // 0xFFFFFFFE the counter stands at 0xFFFFFFFF, and the next add starts over at 0.
            ++pManager->m_ulNextHandle;
        }
    }
    // The push failed, so nothing else knows the sequence; it is freed here, after the lock is
    // released.
    if (hSequence == -1)
        vFreeSequence(pSequence);
    return hSequence;
}

void SEQ_fn_vRemoveSequence(s32 hSequence)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager)
        return;
    SEQ_st_Sequence* pSequence;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
        const s32 lIndex = lFindHandle(pManager, hSequence);
        if (lIndex < 0)
            return;
        pSequence = pTakeItem(pManager, u32(lIndex));
        // A key may remove the very sequence that is playing it. The item is already out of the
        // list, so its handle stops working at once, but the memory must last until the advance
        // returns.
        if (pSequence == pManager->m_pstAdvancing) {
            pManager->m_bAdvancingRemoved = true;
            return;
        }
    }
    vFreeSequence(pSequence);
}

SEQ_st_Sequence* SEQ_fn_pstGetSequence(s32 hSequence)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager)
        return nullptr;
    // The lock covers the look-up only. The pointer is good until the sequence is removed, so
    // callers that wait should keep the handle and ask again.
    std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
    const s32 lIndex = lFindHandle(pManager, hSequence);
    return lIndex < 0 ? nullptr : pItems(&pManager->m_stSequences)[lIndex].m_pstSequence;
}

s32 SEQ_fn_lGetSequenceHandle(const SEQ_st_Sequence* pSequence)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager || !pSequence)
        return -1;
    std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
    const SEQ_st_SequenceItem* p = pItems(&pManager->m_stSequences);
    // A removed sequence answers -1 at once, even while its last advance is still running.
    for (u32 i = 0; i < pManager->m_stSequences.m_ulCount; ++i)
        if (p[i].m_pstSequence == pSequence)
            return p[i].m_hSequence;
    return -1;
}

bool SEQ_fn_bSetRemoveWhenFinished(s32 hSequence, bool bRemove)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager)
        return false;
    std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
    const s32 lIndex = lFindHandle(pManager, hSequence);
    if (lIndex < 0)
        return false;
    // Written to the list, not to the pass copy. The end of a pass reads the list, so a flag set
    // by a key during the pass already counts in that pass.
    pItems(&pManager->m_stSequences)[lIndex].m_bRemoveWhenFinished = bRemove ? 1 : 0;
    return true;
}

u32 SEQ_fn_ulGetSequenceCount()
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager)
        return 0;
    std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
    return pManager->m_stSequences.m_ulCount;
}

void SEQ_fn_vAdvanceSequences(f32 fSeconds)
{
    SEQ_st_SequenceManager* pManager = g_pstManager;
    if (!pManager)
        return;
    // The sequences present now, in array order. Removals during the pass
    // null their entry, and additions go behind the items taken here, so
    // every sequence of the pass is advanced once and none after its removal.
    u32 n;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
        if (pManager->m_bInPass)
            return;  // a key started a pass from within one: the outer one does the work
        n = pManager->m_stSequences.m_ulCount;
        pManager->m_stPass.m_ulCount = 0;
        // Without memory for the copy, the pass advances nothing and also removes nothing at its
        // end, since both loops are bounded by n.
        if (n && (!ENG_fn_bArrayResize(&pManager->m_stPass, kItemSize, n) || pManager->m_stPass.m_ulCapacity < n))
            n = 0;
        for (u32 i = 0; i < n; ++i)
            pItems(&pManager->m_stPass)[i] = pItems(&pManager->m_stSequences)[i];
        pManager->m_stPass.m_ulCount = n;
        pManager->m_bInPass = true;
    }
    for (u32 i = 0; i < n; ++i) {
        SEQ_st_Sequence* pSequence;
        {
            std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
            // Read again for each entry under the lock, because an earlier sequence in the pass
            // may have removed this one and nulled it.
            pSequence = pItems(&pManager->m_stPass)[i].m_pstSequence;
            // From here until it is cleared below, a removal of this sequence only sets the
            // removed flag instead of freeing it.
            pManager->m_pstAdvancing = pSequence;
            pManager->m_bAdvancingRemoved = false;
        }
        if (!pSequence)
            continue;
        // Runs without the lock, since keys may add, remove or look up sequences while they play.
        SEQ_fn_vAdvanceTimeline(fSeconds, pSequence);
        bool bRemoved;
        {
            std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
            bRemoved = pManager->m_bAdvancingRemoved;
            pManager->m_pstAdvancing = nullptr;
            pManager->m_bAdvancingRemoved = false;
        }
        // The remover has already taken the item out of the list, so this is the only place left
        // that frees the sequence.
        if (bRemoved)
            vFreeSequence(pSequence);
    }

    ENG_st_Array stFinished;
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oSequenceLock);
        pManager->m_bInPass = false;
        pManager->m_stPass.m_ulCount = 0;
        const u32 ulCount = pManager->m_stSequences.m_ulCount;
        // Walks downwards because taking an item moves the last one into its slot. With three
        // items where 0 and 2 have finished, 2 is dropped, 1 stays, and taking 0 moves item 1 into
        // slot 0 after it was already looked at. An upward walk would skip the moved item.
        for (u32 i = n < ulCount ? n : ulCount; i-- > 0;) {
            const SEQ_st_SequenceItem& stItem = pItems(&pManager->m_stSequences)[i];
            if (!stItem.m_bRemoveWhenFinished || !stItem.m_pstSequence->m_bEnded)
                continue;
            // Without room to note it, the sequence stays until a later pass.
            if (!ENG_fn_bArrayPushPointer(&stFinished, stItem.m_pstSequence))
                break;
            // The pointer had to be noted first: stItem refers to the array slot, which this call
            // overwrites. The returned pointer is the one already in stFinished.
            pTakeItem(pManager, i);
        }
    }
    // Freed after the lock is released and the pass has ended, so keys that remove other sequences
    // during their release find the manager in its normal state.
    vFreeTaken(&stFinished);
}

void SEQ_fn_vClearObjectBindings() {}
