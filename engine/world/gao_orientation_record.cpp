/*
 * Keeps one orientation record behind a file-local pointer: creation hands back the existing
 * record, and freeing forgets the pointer when it names the record being freed, so a later get
 * answers null.
 */
#include "engine/world/gao_orientation_record.h"

#include <new>

namespace {
GAO_st_OrientationRecord* s_pstRecord = nullptr;
}

GAO_st_OrientationRecord* GAO_fn_pstGetOrientationRecord()
{
    return s_pstRecord;
}

GAO_st_OrientationRecord* GAO_fn_pstCreateOrientationRecord()
{
    if (!s_pstRecord)
        s_pstRecord = new (std::nothrow) GAO_st_OrientationRecord{};
    return s_pstRecord;
}

void GAO_fn_vFreeOrientationRecord(GAO_st_OrientationRecord* pstRecord)
{
    if (!pstRecord)
        return;
    pstRecord->m_ulCounter0 = 0;
    pstRecord->m_ulCounter1 = 0;
    ENG_fn_vArrayFree(&pstRecord->m_stEntries);
    if (s_pstRecord == pstRecord)
        s_pstRecord = nullptr;
    delete pstRecord;
}
