#pragma once
// The world's per-object display table: values the world keeps for some
// objects (a mirrored sign and up to 28 floats) that special materials hand
// to their shaders when such an object is drawn. Entries are keyed by the
// object's display owner, its visual.
#include "engine/foundation/eng_array.h"
#include "trov/core/trov_types.h"

struct GAO_st_Visual;

constexpr u32 GAO_C_ulDisplayValues = 28;

// One entry (120 bytes in the engine's 32-bit layout).
struct GAO_st_DisplayEntry {
    const GAO_st_Visual* m_pOwner;
    u8 m_bMirrored;  // the sign byte
    f32 m_afValues[GAO_C_ulDisplayValues];
};

struct GAO_st_DisplayTable {
    u8 m_bActive;
    ENG_st_Array m_stEntries;  // GAO_st_DisplayEntry
};

// True when the table holds an entry for the visual's display owner; its
// index into the entries goes to *plIndex (-1 otherwise).
bool GAO_fn_lFindDisplayEntryIndex(const GAO_st_DisplayTable* pstTable, const GAO_st_Visual* pVisual, s32* plIndex);
// The visual's entry, or null (also for an inactive table).
GAO_st_DisplayEntry* GAO_fn_pstGetDisplayEntry(const GAO_st_Visual* pVisual, GAO_st_DisplayTable* pstTable);
// A new zeroed entry for the visual (the existing one when it has one);
// null when memory is short.
GAO_st_DisplayEntry* GAO_fn_pstAddDisplayEntry(GAO_st_DisplayTable* pstTable, const GAO_st_Visual* pVisual);
void GAO_fn_vFreeDisplayTable(GAO_st_DisplayTable* pstTable);
