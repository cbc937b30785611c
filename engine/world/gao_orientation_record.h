#pragma once
// The object orientation record: two counters and an array, made at engine
// init and freed at engine close; the world switch zeroes the counters and
// frees the array.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct GAO_st_OrientationRecord {
    // Cleared at creation and reset; nothing counts with them.
    u32 m_ulCounter0;
    u32 m_ulCounter1;
    ENG_st_Array m_stEntries;
    u32 m_ulWord;
};

// The record; null while none exists.
GAO_st_OrientationRecord* GAO_fn_pstGetOrientationRecord();
// Creates the record when absent and answers it (null when it cannot be made).
GAO_st_OrientationRecord* GAO_fn_pstCreateOrientationRecord();
// Clears the two counters, frees the array and the record.
void GAO_fn_vFreeOrientationRecord(GAO_st_OrientationRecord* pstRecord);
