#pragma once
// Per-frame category lists of the world: ten slices of the category array
// built from the active table, the AI slices sorted by priority, and the
// three visible-object lists built from the visual table.
#include "engine/world/gao_frame_work.h"
#include "trov/core/trov_types.h"

#include <algorithm>

struct WOR_st_World;
struct GAO_st_GameObject;

enum GAO_eCategory : u32 {
    GAO_C_eCategoryDyna = 0,
    GAO_C_eCategoryDynaUpdate = 1,
    GAO_C_eCategoryLight = 2,
    GAO_C_eCategorySeqObj = 3,
    GAO_C_eCategoryNavi = 4,
    GAO_C_eCategoryDeflector = 5,
    GAO_C_eCategoryAnim = 6,
    GAO_C_eCategorySound = 7,
    GAO_C_eCategoryAI = 8,
    GAO_C_eCategoryAI2 = 9,
    GAO_C_eCategoryCount = 10,
};

// Visible lists: objects with a visual, an effect list, a dust emitter.
enum : u32 {
    GAO_C_ulVisibleVisuals = 0,
    GAO_C_ulVisibleEffectLists = 1,
    GAO_C_ulVisibleDust = 2,
};

// The objects of one slice of a per-frame object array (the world's
// WOR_st_ObjectArray): its category or visible list ulSlice, empty entries
// left out.
template <class Array, class F>
void GAO_fn_vForEachInSlice(const Array& a, u32 ulSlice, F f)
{
    if (!a.m_ppObjects)
        return;
    const u32 ulEnd = std::min(a.m_aulOffsets[ulSlice] + a.m_aulCounts[ulSlice], a.m_ulCapacity);
    for (u32 i = a.m_aulOffsets[ulSlice]; i < ulEnd; ++i)
        if (auto* pObject = static_cast<GAO_st_GameObject*>(a.m_ppObjects[i]))
            f(pObject);
}

// The category mask of an active entry from its identity copy and packed
// word, under the world's exclusive AI mode.
u32 GAO_fn_ulCategoryMask(u32 ulIdentity, u32 ulFlagWord, bool bExclusiveAI);

// Builds the visible lists from the world's visual table.
void GAO_fn_vUpdateVisibleTables(WOR_st_World* pWorld);
// True when a's AI priority is greater than b's.
bool GAO_fn_bCompareAIPriority(const GAO_st_GameObject* pA, const GAO_st_GameObject* pB);
// Sorts slices 8 and 9, each by itself, highest priority first, by the given
// priority reader (the frame task reads the AI block's priority byte).
using GAO_tdpfnPriority = u8 (*)(const GAO_st_GameObject* pObject);
void GAO_fn_vSortAISlices(WOR_st_World* pWorld, GAO_tdpfnPriority pfnPriority);
// The table, the ten fills and the AI sort in one call.
void GAO_fn_vRunObjectTableWork(WOR_st_World* pWorld);

// Fills one category's slice (0 to 9) of the world's per-frame object array;
// the slice's count becomes the number of objects written, which an entry
// freed since the counting pass makes short. Returns the slice's first entry,
// null when it is empty.
GAO_st_GameObject** GAO_fn_pFillCategorySlice(u32 ulCategory, WOR_st_World* pWorld);

// Sorts the slices of categories 8 and 9 by descending AI priority.
void GAO_fn_vSortAIObjectTable(WOR_st_World* pWorld);

// Category masks, counts and slice offsets of the world's per-frame object array.
void GAO_fn_vUpdateGameObjectTable(WOR_st_World* pWorld);
