#pragma once
// The layout of the AI persistent variable store (values that outlive a
// world), as the AI core keeps it and as the saves copy it in and out. The
// AI core makes and frees the store (engine/ai/ai_persistent.h); the saves
// reach it through their world access.
#include "trov/core/trov_types.h"

constexpr u32 AI_C_ulPersistentDataSize = 16384;
constexpr u32 AI_C_ulPersistentIdCount = 4096;

struct AI_st_PersistentStore {
    u8 m_aucData[AI_C_ulPersistentDataSize];          // the values, little-endian
    u8 m_aucMarks[AI_C_ulPersistentDataSize / 8];     // one bit per data byte: the cell holds a reference
    s16 m_awIdOffsets[AI_C_ulPersistentIdCount];      // offset of each variable id's value, -1 without a place
    s16 m_wNextFree;                                  // where the next variable's place begins
};
static_assert(sizeof(AI_st_PersistentStore) == 26626, "the four fields lie in one block, in order");
