/*
 * Passes small events from posting threads to one reader through two lists. Posting appends to the
 * incoming list under the lock, taking moves that list onto the end of the current one under the
 * same lock, and finding reads the current list without locking. Taking and finding therefore
 * belong on the same thread.
 */
#include "engine/foundation/eng_events.h"

#include <cstring>
#include <new>

ENG_st_SystemEventQueue* ENG_g_pstSystemEvents = nullptr;

void ENG_fn_vInitSystemEvents()
{
    if (ENG_g_pstSystemEvents)
        return;
    auto* pstQueue = new (std::nothrow) ENG_st_SystemEventQueue{};
    if (!pstQueue)
        return;
    // The results are not checked because the reserve only saves later growth; ENG_fn_vAppendPairs
    // grows a list when it is too small.
    ENG_fn_bArrayResize(&pstQueue->m_stCurrent, sizeof(ENG_st_SystemEvent), ENG_C_ulSystemEventReserve);
    ENG_fn_bArrayResize(&pstQueue->m_stIncoming, sizeof(ENG_st_SystemEvent), ENG_C_ulSystemEventReserve);
    pstQueue->m_poLock = new (std::nothrow) std::mutex;
    // Valid means that the lock exists, so posting and taking may dereference it once they have
    // seen the flag set.
    pstQueue->m_bValid = pstQueue->m_poLock != nullptr;
    ENG_g_pstSystemEvents = pstQueue;
}

// Does not take the lock, which is itself deleted here, so other threads must have stopped posting
// before this runs.
void ENG_fn_vCloseSystemEvents()
{
    ENG_st_SystemEventQueue* pstQueue = ENG_g_pstSystemEvents;
    if (!pstQueue)
        return;
    ENG_g_pstSystemEvents = nullptr;
    pstQueue->m_bValid = 0;
    ENG_fn_vArrayFree(&pstQueue->m_stCurrent);
    ENG_fn_vArrayFree(&pstQueue->m_stIncoming);
    delete pstQueue->m_poLock;
    pstQueue->m_poLock = nullptr;
    delete pstQueue;
}

bool ENG_fn_vAppendPairs(ENG_st_Array* pstArray, const ENG_st_SystemEvent* pstEvents, u32 ulCount)
{
    if (ulCount == 0)
        return true;
    const u32 ulOld = pstArray->m_ulCount;
    // Added in 64 bits so that a count past the 32-bit range is refused instead of wrapping to a
    // small number and passing the capacity test.
    if (u64(ulOld) + ulCount > 0xFFFFFFFFu)
        return false;
    const u32 ulNeeded = ulOld + ulCount;
    if (pstArray->m_ulCapacity < ulNeeded &&
        (!ENG_fn_bArrayResize(pstArray, sizeof(ENG_st_SystemEvent), ulNeeded) || pstArray->m_ulCapacity < ulNeeded))
        return false;
    std::memcpy(ENG_fn_pArrayData<ENG_st_SystemEvent>(pstArray) + ulOld, pstEvents,
                size_t(ulCount) * sizeof(ENG_st_SystemEvent));
    // The count is raised only after the copy, so the failing returns above leave the list's
    // contents as they were.
    pstArray->m_ulCount = ulNeeded;
    return true;
}

bool ENG_fn_bPostSystemEvent(u32 ulKind, u32 ulPayload)
{
    ENG_st_SystemEventQueue* pstQueue = ENG_g_pstSystemEvents;
    if (!pstQueue || !pstQueue->m_bValid)
        return false;
    ENG_st_SystemEvent stEvent{ulKind, {}};
    std::memcpy(stEvent.m_aucPayload, &ulPayload, sizeof(ulPayload));
    std::lock_guard<std::mutex> oGuard(*pstQueue->m_poLock);
    return ENG_fn_vAppendPairs(&pstQueue->m_stIncoming, &stEvent, 1);
}

void ENG_fn_vTakeSystemEvents()
{
    ENG_st_SystemEventQueue* pstQueue = ENG_g_pstSystemEvents;
    if (!pstQueue || !pstQueue->m_bValid)
        return;
    std::lock_guard<std::mutex> oGuard(*pstQueue->m_poLock);
    ENG_st_Array* pstIncoming = &pstQueue->m_stIncoming;
    // Events that do not fit stay incoming for the next frame rather than
    // being lost.
    if (ENG_fn_vAppendPairs(&pstQueue->m_stCurrent, ENG_fn_pArrayData<ENG_st_SystemEvent>(pstIncoming),
                            pstIncoming->m_ulCount))
        pstIncoming->m_ulCount = 0;
}

const ENG_st_SystemEvent* ENG_fn_pstFindSystemEvent(u32 ulKind)
{
    const ENG_st_SystemEventQueue* pstQueue = ENG_g_pstSystemEvents;
    if (!pstQueue)
        return nullptr;
    // The result points into the list's own storage, so use it before the next take, which may
    // grow the list and move it.
    const ENG_st_SystemEvent* pstEvents = ENG_fn_pArrayData<ENG_st_SystemEvent>(&pstQueue->m_stCurrent);
    for (u32 i = 0; i < pstQueue->m_stCurrent.m_ulCount; ++i)
        if (pstEvents[i].m_ulKind == ulKind)
            return &pstEvents[i];
    return nullptr;
}
