// Per-frame category lists: counts and offsets from the active table's
// category masks, one fill per slice, the AI sort and the visible lists.
#include "engine/world/wor_categories.h"

#include "engine/world/wor_module_calls.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_frame_work.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr u32 kSlots = 32;
constexpr u32 kRunsInExclusiveMode = 1u << 24;  // flag byte 3 bit 0 in the packed word

// The categories that one identity flag decides alone.
constexpr struct {
    u32 m_ulFlag;
    u32 m_ulCategory;
} kOneFlagCategories[] = {
    {GAO_C_ulLight, GAO_C_eCategoryLight},       {GAO_C_ulSequence, GAO_C_eCategorySeqObj},
    {GAO_C_ulNavigation, GAO_C_eCategoryNavi},   {GAO_C_ulDeflector, GAO_C_eCategoryDeflector},
    {GAO_C_ulActor, GAO_C_eCategoryAnim},        {GAO_C_ulSound, GAO_C_eCategorySound},
};

// Offsets from counts; a slice that would pass the array's capacity is cut
// at it (objects may count in several categories, so the sum of the counts
// is not bounded by the number of objects).
// Answers the number of objects left out.
u32 PrefixSums(WOR_st_ObjectArray* pArray)
{
    u32 ulOffset = 0;
    u32 ulLeftOut = 0;
    for (u32 i = 0; i < kSlots; ++i) {
        pArray->m_aulOffsets[i] = ulOffset;
        const u32 ulRoom = pArray->m_ulCapacity - ulOffset;
        if (pArray->m_aulCounts[i] > ulRoom) {
            ulLeftOut += pArray->m_aulCounts[i] - ulRoom;
            pArray->m_aulCounts[i] = ulRoom;
        }
        ulOffset += pArray->m_aulCounts[i];
    }
    return ulLeftOut;
}

// Objects left out of a frame's lists are left out of that frame's work, so
// the cut is told; once for each kind of list while it lasts, not 60 times a
// second (a frame without a cut lets the next one be told again).
enum ListKind : u32 { kCategoryLists, kVisibleLists, kListKinds };
std::atomic<bool> s_abCutTold[kListKinds];

void TellCut(ListKind eKind, u32 ulLeftOut, u32 ulCapacity)
{
    if (!ulLeftOut) {
        s_abCutTold[eKind].store(false, std::memory_order_relaxed);
        return;
    }
    if (s_abCutTold[eKind].exchange(true, std::memory_order_relaxed))
        return;
    Trov::LogF(Trov::LogWarning, "GAO: %s lists hold at most %u objects; %u left out this frame\n",
               eKind == kCategoryLists ? "category" : "visible", ulCapacity, ulLeftOut);
}

void ZeroCounts(WOR_st_ObjectArray* pArray)
{
    std::memset(pArray->m_aulOffsets, 0, sizeof(pArray->m_aulOffsets));
    std::memset(pArray->m_aulCounts, 0, sizeof(pArray->m_aulCounts));
}

u8 AIBlockPriority(const GAO_st_GameObject* pObject)
{
    const GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    return WOR_g_stAICalls.m_pfnGetPriority(pExt ? pExt->m_pstAI : nullptr);
}

// Writes the objects of the visual table whose identity copy has ulIdentity
// into visible list n.
void FillVisibleList(WOR_st_World* pWorld, u32 ulList, u32 ulIdentity)
{
    WOR_st_ObjectArray* pArray = &pWorld->m_stVisibleArray;
    const u32 ulCount = pArray->m_aulCounts[ulList];
    void** ppOut = pArray->m_ppObjects + pArray->m_aulOffsets[ulList];
    const WOR_st_SlotTable* pTable = &pWorld->m_stVisibleTable;
    const auto* pSlots = WOR_fn_pSlots<const WOR_st_PairSlot>(pTable);
    u32 ulWritten = 0;
    for (u32 i = 0; i < pTable->m_ulCount && ulWritten < ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&pSlots[i]) && (pSlots[i].m_ulValue & ulIdentity))
            ppOut[ulWritten++] = pSlots[i].m_pPointer;
}

}  // namespace

u32 GAO_fn_ulCategoryMask(u32 ulIdentity, u32 ulFlagWord, bool bExclusiveAI)
{
    const u32 ulState = ulFlagWord & 0xFFFF;
    u32 ulMask = 0;
    if (ulIdentity & GAO_C_ulDynamics) {
        ulMask |= 1u << GAO_C_eCategoryDyna;
        if (!(ulState & (GAO_C_uwState4000 | GAO_C_uwStateNeverActive)))
            ulMask |= 1u << GAO_C_eCategoryDynaUpdate;
    }
    for (const auto& [ulFlag, ulCategory] : kOneFlagCategories)
        if (ulIdentity & ulFlag)
            ulMask |= 1u << ulCategory;
    if ((ulIdentity & GAO_C_ulAI) && (!bExclusiveAI || (ulFlagWord & kRunsInExclusiveMode)))
        ulMask |= 1u << ((ulState & GAO_C_uwStateAI) ? GAO_C_eCategoryAI2 : GAO_C_eCategoryAI);
    return ulMask;
}

void GAO_fn_vUpdateGameObjectTable(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    WOR_st_ObjectArray* pArray = &pWorld->m_stCategoryArray;
    ZeroCounts(pArray);
    const bool bExclusive = pWorld->m_ucExclusiveAIMode != 0;
    const WOR_st_SlotTable* pTable = &pWorld->mo_ActiveGameObjectTable;
    auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        WOR_st_ObjectSlot& stSlot = pSlots[i];
        if (WOR_fn_bIsSlotFree(&stSlot)) {
            stSlot.m_ulWord = 0;
            continue;
        }
        const u32 ulMask = GAO_fn_ulCategoryMask(stSlot.m_ulIdentityFlags, stSlot.m_ulFlagWord, bExclusive);
        stSlot.m_ulWord = ulMask;
        for (u32 n = 0; n < GAO_C_eCategoryCount; ++n)
            pArray->m_aulCounts[n] += (ulMask >> n) & 1u;
    }
    TellCut(kCategoryLists, PrefixSums(pArray), pArray->m_ulCapacity);
}

GAO_st_GameObject** GAO_fn_pFillCategorySlice(u32 ulCategory, WOR_st_World* pWorld)
{
    if (!pWorld || ulCategory >= GAO_C_eCategoryCount)
        return nullptr;
    WOR_st_ObjectArray* pArray = &pWorld->m_stCategoryArray;
    const u32 ulCount = pArray->m_aulCounts[ulCategory];
    if (ulCount == 0 || !pArray->m_ppObjects)
        return nullptr;
    auto** ppOut = reinterpret_cast<GAO_st_GameObject**>(pArray->m_ppObjects + pArray->m_aulOffsets[ulCategory]);
    const u32 ulBit = 1u << ulCategory;
    const WOR_st_SlotTable* pTable = &pWorld->mo_ActiveGameObjectTable;
    const auto* pSlots = WOR_fn_pSlots<const WOR_st_ObjectSlot>(pTable);
    u32 ulWritten = 0;
    for (u32 i = 0; i < pTable->m_ulCount && ulWritten < ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&pSlots[i]) && (pSlots[i].m_ulWord & ulBit))
            ppOut[ulWritten++] = static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject);
    // An entry freed since the counting pass leaves the slice short; the
    // rest of it holds last frame's pointers, which readers must not reach.
    pArray->m_aulCounts[ulCategory] = ulWritten;
    return ppOut;
}

bool GAO_fn_bCompareAIPriority(const GAO_st_GameObject* pA, const GAO_st_GameObject* pB)
{
    return AIBlockPriority(pA) > AIBlockPriority(pB);
}

void GAO_fn_vSortAISlices(WOR_st_World* pWorld, GAO_tdpfnPriority pfnPriority)
{
    if (!pWorld || !pfnPriority)
        return;
    WOR_st_ObjectArray* pArray = &pWorld->m_stCategoryArray;
    for (u32 n : {u32{GAO_C_eCategoryAI}, u32{GAO_C_eCategoryAI2}}) {
        auto** ppFirst = reinterpret_cast<GAO_st_GameObject**>(pArray->m_ppObjects + pArray->m_aulOffsets[n]);
        std::sort(ppFirst, ppFirst + pArray->m_aulCounts[n],
                  [pfnPriority](const GAO_st_GameObject* a, const GAO_st_GameObject* b) {
                      return pfnPriority(a) > pfnPriority(b);
                  });
    }
}

void GAO_fn_vSortAIObjectTable(WOR_st_World* pWorld)
{
    GAO_fn_vSortAISlices(pWorld, AIBlockPriority);
}

void GAO_fn_vUpdateVisibleTables(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    WOR_st_ObjectArray* pArray = &pWorld->m_stVisibleArray;
    ZeroCounts(pArray);
    const WOR_st_SlotTable* pTable = &pWorld->m_stVisibleTable;
    const auto* pSlots = WOR_fn_pSlots<const WOR_st_PairSlot>(pTable);
    u32* pulCounts = pArray->m_aulCounts;
    u32 ulLeftOut = 0;
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]))
            continue;
        const u32 ulIdentity = pSlots[i].m_ulValue;
        // List 0 starts at 0, so it is written in the counting pass.
        if (ulIdentity & GAO_C_ulVisual) {
            if (pulCounts[GAO_C_ulVisibleVisuals] < pArray->m_ulCapacity)
                pArray->m_ppObjects[pulCounts[GAO_C_ulVisibleVisuals]++] = pSlots[i].m_pPointer;
            else
                ++ulLeftOut;
        }
        if (ulIdentity & GAO_C_ulEffectList)
            ++pulCounts[GAO_C_ulVisibleEffectLists];
        if (ulIdentity & GAO_C_ulParticles)
            ++pulCounts[GAO_C_ulVisibleDust];
    }
    ulLeftOut += PrefixSums(pArray);
    TellCut(kVisibleLists, ulLeftOut, pArray->m_ulCapacity);
    if (pulCounts[GAO_C_ulVisibleEffectLists])
        FillVisibleList(pWorld, GAO_C_ulVisibleEffectLists, GAO_C_ulEffectList);
    if (pulCounts[GAO_C_ulVisibleDust])
        FillVisibleList(pWorld, GAO_C_ulVisibleDust, GAO_C_ulParticles);
    pWorld->m_ucVisibleTablesReady = 1;
}

void GAO_fn_vRunObjectTableWork(WOR_st_World* pWorld)
{
    GAO_fn_vUpdateGameObjectTable(pWorld);
    for (u32 n = 0; n < GAO_C_eCategoryCount; ++n)
        GAO_fn_pFillCategorySlice(n, pWorld);
    GAO_fn_vSortAIObjectTable(pWorld);
}
