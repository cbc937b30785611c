/*
 * Keeps the counted timelines and queued key events of a game object: it makes, copies, restarts,
 * refreshes and frees them. A copy takes a hold on each timeline it lists, and releasing a module
 * gives those holds back. ENG_g_oObjectModuleLock covers the events and the mask; it is not held
 * while sequences, timelines or keys are called, since a key may queue events here. The load
 * functions at the end either append timeline references to a list, whose slots the loader fills,
 * or step over them.
 */
#include "engine/world/seq_module.h"

#include <mutex>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_globals.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/seq_manager.h"
#include "engine/world/seq_registry.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_timeline.h"

namespace {

// Points into the array's storage, which may move when the array grows, so the loops below fetch
// it again on each turn.
SEQ_st_Timeline** ppTimelines(const SEQ_st_Module* pModule)
{
    return ENG_fn_pArrayData<SEQ_st_Timeline*>(&pModule->m_stTimelines);
}

SEQ_st_ModuleEvent* pEvents(const SEQ_st_Module* pModule)
{
    return ENG_fn_pArrayData<SEQ_st_ModuleEvent>(&pModule->m_stEvents);
}

}  // namespace

SEQ_st_Module* SEQ_fn_pstNewSequenceModule()
{
    return SEQ_fn_pNew<SEQ_st_Module>();
}

SEQ_st_Module* SEQ_fn_pstCloneSequenceModule(const SEQ_st_Module* pModule)
{
    SEQ_st_Module* pClone = SEQ_fn_pstNewSequenceModule();
    // A null source gives an empty module, a failed allocation gives null.
    if (!pClone || !pModule)
        return pClone;
    for (u32 i = 0; i < pModule->m_stTimelines.m_ulCount; ++i) {
        SEQ_st_Timeline* pTimeline = ppTimelines(pModule)[i];
        if (!pTimeline)
            continue;
        // A timeline whose count is full is left out of the copy.
        if (!SEQ_fn_bHoldTimeline(pTimeline))
            continue;
        // A push that fails gives the hold back, so that the holds taken match the timelines
        // listed in the copy.
        if (!ENG_fn_bArrayPushPointer(&pClone->m_stTimelines, pTimeline))
            SEQ_fn_vReleaseTimeline(pTimeline);
    }
    u32 ulCount;
    {
        // The count read here bounds the copy: events queued afterwards are left out. The lock is
        // then taken anew for each event; if 3 were counted and 2 remain, i = 2 fails the check
        // and is skipped.
        std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
        ulCount = pModule->m_stEvents.m_ulCount;
    }
    for (u32 i = 0; i < ulCount; ++i) {
        std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
        // Events may have been worked off since the count was read.
        if (i < pModule->m_stEvents.m_ulCount)
            ENG_fn_pArrayPush(&pClone->m_stEvents, sizeof(SEQ_st_ModuleEvent), &pEvents(pModule)[i]);
    }
    return pClone;
}

void SEQ_fn_vReleaseSequenceModule(SEQ_st_Module* pModule)
{
    if (!pModule)
        return;
    // The timelines are released before their array goes, since the pointers are read from it, and
    // without the object-module lock.
    for (u32 i = 0; i < pModule->m_stTimelines.m_ulCount; ++i)
        SEQ_fn_vReleaseTimeline(ppTimelines(pModule)[i]);
    ENG_fn_vArrayFree(&pModule->m_stTimelines);
    {
        std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
        ENG_fn_vArrayFree(&pModule->m_stEvents);
    }
    SEQ_fn_vDelete(pModule);
}

void SEQ_fn_vQueueModuleEvent(SEQ_st_Module* pModule, const SEQ_st_ModuleEvent* pEvent)
{
    std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
    ENG_fn_pArrayPush(&pModule->m_stEvents, sizeof(SEQ_st_ModuleEvent), pEvent);
}

s32 SEQ_fn_lGetModuleEventCount(SEQ_st_Module* pModule)
{
    std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
    return s32(pModule->m_stEvents.m_ulCount);
}

void SEQ_fn_vSetModuleBit(u32 ulBit, SEQ_st_Module* pModule)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++. Bit 5 sets 0x20.
    if (ulBit >= 32)
        return;
    std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
    pModule->m_ulMask |= 1u << ulBit;
}

bool SEQ_fn_bIsModuleIdle(SEQ_st_Module* pModule)
{
    // One hold of the lock covers all three tests, so no event or bit can be added between them.
    std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
    return pModule->m_stTimelines.m_ulCount == 0 && pModule->m_stEvents.m_ulCount == 0 && pModule->m_ulMask == 0;
}

bool SEQ_fn_bModuleHasTimelines(const SEQ_st_Module* pModule)
{
    return pModule && pModule->m_stTimelines.m_ulCount != 0;
}

void SEQ_fn_vRestartSequenceModule(SEQ_st_Module* pModule, GAO_st_GameObject* pObject)
{
    for (u32 i = 0; i < pModule->m_stTimelines.m_ulCount; ++i) {
        SEQ_st_Timeline* pTimeline = ppTimelines(pModule)[i];
        if (!pTimeline)
            continue;
        // A failed add returns -1, for which the lookup gives null, so that timeline is passed
        // over and the others still start.
        if (SEQ_st_Sequence* pSequence = SEQ_fn_pstGetSequence(SEQ_fn_lAddSequence(pTimeline, pObject))) {
            // Set before the play call, so that whatever runs during it already sees the mark.
            pSequence->m_ucRestart = 1;
            SEQ_fn_vPlayTimeline(0, pSequence);
        }
    }
    // Taken after the loop, so the lock is free while the sequences start; events queued by that
    // start are dropped too. The storage is kept.
    std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
    pModule->m_stEvents.m_ulCount = 0;
}

void SEQ_fn_vRefreshModuleKeys(SEQ_st_Module* pModule)
{
    // Each key is read under the lock and called outside it: a key may queue
    // events of its own.
    for (u32 i = 0;; ++i) {
        SEQ_st_Key* pKey;
        {
            std::lock_guard<std::mutex> oLock(ENG_g_oObjectModuleLock);
            // The count is read again on each turn, so an event appended by a refresh is visited
            // as well: with 2 events and one added, i = 2 still runs.
            if (i >= pModule->m_stEvents.m_ulCount)
                break;
            pKey = pEvents(pModule)[i].m_pstKey;
        }
        if (pKey)
            pKey->vRefresh();
    }
    for (u32 i = 0; i < pModule->m_stTimelines.m_ulCount; ++i) {
        const SEQ_st_Timeline* pTimeline = ppTimelines(pModule)[i];
        if (!pTimeline)
            continue;
        for (u32 k = 0; k < SEQ_fn_ulKeyCount(pTimeline); ++k)
            SEQ_fn_pstKeyEntries(pTimeline)[k].m_pstKey->vRefresh();
    }
}

void SEQ_fn_vReadTimelineReferences(ENG_st_Array* pTimelines)
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulCount = LOA_fn_ucReadByte(pBuffer);
    // The loader fills the slots when the timelines come in, maybe later:
    // the list must not move in the meantime, so it gets its room first.
    const u32 ulFirst = pTimelines->m_ulCount;
    // With 2 timelines listed and 3 to read, room for 5 is made here, so the pushes below do not
    // move slots the loader already knows.
    if (!ENG_fn_bArrayResize(pTimelines, sizeof(SEQ_st_Timeline*), ulFirst + ulCount))
        return;
    for (u32 i = 0; i < ulCount; ++i) {
        const BIG_Key ulKey = LOA_fn_ulReadReference(pBuffer);
        // The slot is null until the loader fills it and stays null when the key is refused, hence
        // the null checks in the loops above.
        auto** ppSlot = static_cast<void**>(ENG_fn_pArrayPushRaw(pTimelines, sizeof(void*)));
        *ppSlot = nullptr;
        SEQ_fn_bResolveReferenceOfType(ulKey, SEQ_C_uwTimelineType, ppSlot);
    }
}

void SEQ_fn_vSkipTimelineReferences()
{
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulCount = LOA_fn_ucReadByte(pBuffer);
    // Each key is read and dropped, which moves the buffer on exactly as far as reading the
    // references does.
    for (u32 i = 0; i < ulCount; ++i)
        LOA_fn_ulReadReference(pBuffer);
}
