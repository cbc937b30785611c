/*
 * Owns the single path result queue, from its zeroed allocation through resets to its release.
 */
#include "engine/physics/nav_path_results.h"

#include <cstring>

#include "trov/core/trov_memory.h"

namespace {
NAV_st_PathResultQueue* s_pstQueue = nullptr;
}

NAV_st_PathResultQueue* NAV_fn_pstGetPathResults()
{
    return s_pstQueue;
}

void NAV_fn_vCreatePathResults()
{
    if (s_pstQueue)
        return;
    auto* pstQueue = static_cast<NAV_st_PathResultQueue*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_PathResultQueue)));
    if (!pstQueue)
        return;
    std::memset(pstQueue, 0, sizeof(*pstQueue));
    s_pstQueue = pstQueue;
}

void NAV_fn_vFreePathResults()
{
    if (!s_pstQueue)
        return;
    NAV_fn_vResetPathResults();
    ENG_fn_vAlignedFree16(s_pstQueue);
    s_pstQueue = nullptr;
}

void NAV_fn_vResetPathResults()
{
    if (!s_pstQueue)
        return;
    // Only the counters return to 0; the AI-done byte and the old result bytes stay as they were.
    s_pstQueue->m_ulCount = 0;
    s_pstQueue->m_ulCursor = 0;
}
