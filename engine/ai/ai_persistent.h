#pragma once
// The AI persistent variable store: values that outlive a world, kept in one
// block for the whole program, made at AI start and freed at AI close. Not
// built yet: the AI context is not made, so there is no store.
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

// The store; null while the AI has none.
AI_st_PersistentStore* AI_fn_pstGetPersistentStore();
