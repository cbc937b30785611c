/*
 * Owns the single block of persistent AI variables, which is created or cleared by one call, read
 * through a plain pointer and released by another.
 */
#include "engine/ai/ai_persistent.h"

#include <cstring>

#include "trov/core/trov_memory.h"

namespace {

AI_st_PersistentStore* s_pstStore = nullptr;

}  // namespace

bool AI_fn_bCreatePersistentStore()
{
    // An existing block is reused, so pointers to it stay valid while its contents are cleared.
    if (!s_pstStore)
        s_pstStore = ENG_fn_pNewZeroed16<AI_st_PersistentStore>();
    if (!s_pstStore)
        return false;
    std::memset(s_pstStore->m_aucData, 0, sizeof s_pstStore->m_aucData);
    std::memset(s_pstStore->m_aucMarks, 0, sizeof s_pstStore->m_aucMarks);
    // No variable id has a place yet.
    std::memset(s_pstStore->m_awIdOffsets, 0xFF, sizeof s_pstStore->m_awIdOffsets);
    s_pstStore->m_wNextFree = 0;
    return true;
}

void AI_fn_vFreePersistentStore()
{
    ENG_fn_vAlignedFree16(s_pstStore);
    s_pstStore = nullptr;
}

AI_st_PersistentStore* AI_fn_pstGetPersistentStore()
{
    return s_pstStore;
}
