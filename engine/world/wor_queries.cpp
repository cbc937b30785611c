// Queries of the world: included worlds, object collections and the
// navigation-shape table.
#include "engine/world/wor_queries.h"

#include <algorithm>

#include <cmath>
#include <new>

#include "engine/world/wor_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

// The two temporary tables of WOR_fn_vAssignSubNavShapes and the collection of
// WOR_fn_pCollectNavShapesByMask all start with this growth value.
constexpr f32 kGrowth = 2.0f;

// One shared bit is enough: a shape mask of 0x6 passes 0x4 but not 0x1. A ulMask of 0 lets no
// shape through.
bool PassesMask(const NAV_st_NavShape* pShape, u32 ulMask)
{
    return (WOR_g_stPhysicsCalls.m_pfnGetShapeMask(pShape) & ulMask) != 0;
}

// Live shapes of the current world that pass the mask and hold the point.
template <class F>
void ForEachShapeAt(const MTH_st_Vector3* pPoint, u32 ulMask, F f)
{
    // Without a current world or a point the callback never runs, so the callers keep their
    // initial answer. The callback cannot stop the walk; returning from it ends the work on that
    // one shape.
    if (WOR_g_CurrentWorld && pPoint)
        WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](NAV_st_NavShape* pShape) {
            // The cheap mask test comes first, so the containment test runs only for shapes that
            // passed it.
            if (PassesMask(pShape, ulMask) && WOR_g_stPhysicsCalls.m_pfnShapeContainsPoint(pShape, pPoint))
                f(pShape);
        });
}

// Removes a pointer from a list, the last taking its place.
s32 RemoveSwapLast(ENG_st_Array* pList, const void* p)
{
    auto** pp = ENG_fn_pArrayData<void*>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        if (pp[i] == p) {
            // With 4 entries and a match at 1, entry 3 moves to 1 and the count becomes 3. A match
            // in the last place copies onto itself. Only the first match goes, and the list's
            // order is not kept.
            pp[i] = pp[--pList->m_ulCount];
            return static_cast<s32>(i);
        }
    return -1;
}

}  // namespace

s32 WOR_fn_lFindIncludedWorld(const WOR_st_World* pWorld, const WOR_st_World* pIncludedWorld)
{
    if (!pWorld)
        return -1;
    const auto* ppWorlds = ENG_fn_pArrayData<WOR_st_World*>(&pWorld->m_stIncludedWorlds);
    for (u32 i = 0; i < pWorld->m_stIncludedWorlds.m_ulCount; ++i)
        if (ppWorlds[i] == pIncludedWorld)
            return static_cast<s32>(i);
    return -1;
}

void WOR_fn_vCollectAllGameObjects(const WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    // Without AI connected there is no list to fill.
    ENG_st_Array* pList = WOR_g_stAICalls.m_pfnGetContextObjectList();
    if (!pList)
        return;
    const WOR_st_SlotTable& stAll = pWorld->mo_AllGameObjectTable;
    // The free count is capped at the slot count so that the unsigned subtraction cannot wrap. 10
    // slots with 3 free give 7 live ones.
    const u32 ulLive = stAll.m_ulCount - std::min(stAll.m_ulFreeCount, stAll.m_ulCount);
    // One growth for the whole world; when it fails the list keeps what it
    // holds and the pushes below grow it one by one.
    if (pList->m_ulCount + ulLive > pList->m_ulCapacity)
        ENG_fn_bArrayResize(pList, sizeof(void*), pList->m_ulCount + ulLive);
    const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&stAll);
    // The loop covers free slots too, because live ones may lie behind them, and passes over those
    // and null pointers. The first failed push ends the collection with what was added so far.
    for (u32 i = 0; i < stAll.m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&pSlots[i]) && pSlots[i].m_pObject)
            if (!ENG_fn_bArrayPushPointer(pList, pSlots[i].m_pObject))
                return;
}

s32 WOR_fn_lCompareSlotsByKey(const void* pA, const void* pB)
{
    const bool bFreeA = WOR_fn_bIsSlotFree(pA), bFreeB = WOR_fn_bIsSlotFree(pB);
    // The difference of the two flags gives the order: a free A against a live B gives 1, the
    // reverse -1, two free slots 0. No key is asked for a free slot.
    if (bFreeA || bFreeB)
        return static_cast<s32>(bFreeA) - static_cast<s32>(bFreeB);
    // No key reads as 0xFFFFFFFF, which sorts after every real key.
    const u32 ulKeyA = BIG_fn_lGetKeyOfObject(*static_cast<void* const*>(pA));
    const u32 ulKeyB = BIG_fn_lGetKeyOfObject(*static_cast<void* const*>(pB));
    // The keys are compared, not subtracted: 0xFFFFFFFF minus 1 read as signed would be -2 and put
    // a missing key first.
    return ulKeyA < ulKeyB ? -1 : (ulKeyA > ulKeyB ? 1 : 0);
}

void WOR_fn_vAssignSubNavShapes(WOR_st_World* pWorld)
{
    if (!pWorld || !pWorld->m_ucAutoAssignSubNavShapes)
        return;
    WOR_st_SlotTable& stTable = pWorld->m_stNavShapeTable;
    auto** ppSlots = WOR_fn_pSlots<NAV_st_NavShape*>(&stTable);
    // Shapes with equal keys, such as those without one, keep their order because the sort is
    // stable. Sorting moves slots, so an index taken earlier from WOR_fn_lNavShapeIndex may
    // afterwards name another shape.
    if (ppSlots)
        std::stable_sort(ppSlots, ppSlots + stTable.m_ulCount, [](NAV_st_NavShape* const& a, NAV_st_NavShape* const& b) {
            return WOR_fn_lCompareSlotsByKey(&a, &b) < 0;
        });

    WOR_st_SlotTable stShapes, stSubShapes;
    WOR_fn_vInitSlotTable(&stShapes, kGrowth);
    WOR_fn_vInitSlotTable(&stSubShapes, kGrowth);
    WOR_fn_vForEachNavShape(pWorld, [&](NAV_st_NavShape* pShape) {
        // The own-graph flag wins: a shape with both flags goes into the first table only, and one
        // with neither flag into none.
        if (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph)
            WOR_fn_lPtrSlotAdd(&stShapes, pShape);
        else if (pShape->m_uwFlags & NAV_C_uwShapeSubShape)
            WOR_fn_lPtrSlotAdd(&stSubShapes, pShape);
    });
    // The arrays are fetched only after both tables are filled, since growing a table may move its
    // storage.
    auto** ppShapes = WOR_fn_pSlots<NAV_st_NavShape*>(&stShapes);
    auto** ppSubShapes = WOR_fn_pSlots<NAV_st_NavShape*>(&stSubShapes);
    // Shapes with cells restart their sub-shapes before the next loop assigns any; in the reverse
    // order the restart would come after the new assignments.
    for (u32 i = 0; i < stShapes.m_ulCount; ++i)
        if (WOR_g_stPhysicsCalls.m_pfnShapeHasCells(ppShapes[i]))
            WOR_g_stPhysicsCalls.m_pfnRestartSubShapes(ppShapes[i]);
    for (u32 i = 0; i < stSubShapes.m_ulCount; ++i)
        WOR_g_stPhysicsCalls.m_pfnAssignSubShape(ppSubShapes[i], ppShapes, stShapes.m_ulCount);
    WOR_g_stPhysicsCalls.m_pfnPrepareNavShapes(ppShapes, stShapes.m_ulCount, ppSubShapes, stSubShapes.m_ulCount);
    // The tables hold only pointers to the shapes and go after the last call that reads their
    // arrays.
    WOR_fn_vFreeSlotTable(&stShapes);
    WOR_fn_vFreeSlotTable(&stSubShapes);
}

void WOR_fn_vInitNavShapePaths(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    WOR_fn_vForEachNavShape(pWorld, [](NAV_st_NavShape* pShape) {
        // Only shapes with a graph of their own are initialised; the call receives the graph, not
        // the shape.
        if (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph)
            WOR_g_stPhysicsCalls.m_pfnInitShapePaths(WOR_g_stPhysicsCalls.m_pfnGetShapeGraph(pShape));
    });
}

s32 WOR_fn_lRemoveSubWorld(const WOR_st_World* pWorld)
{
    if (!WOR_g_CurrentWorld || !pWorld)
        return -1;
    // The list searched belongs to the current world; pWorld is the entry to take out of it.
    return RemoveSwapLast(&WOR_g_CurrentWorld->m_stSubWorlds, pWorld);
}

bool WOR_fn_bRemoveActivator(WOR_st_World* pWorld, const GAO_st_GameObject* pObject)
{
    if (!pWorld || !pObject)
        return false;
    ENG_st_Array* pList = &pWorld->m_stActivators;
    auto* pEntries = ENG_fn_pArrayData<WOR_st_Activator>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        if (pEntries[i].m_pObject == pObject) {
            // The last entry fills the gap, so the order of activators changes. Only the first
            // entry of the object is removed.
            pEntries[i] = pEntries[--pList->m_ulCount];
            return true;
        }
    return false;
}

void WOR_fn_vForEachInCategory(u8 ucCategory, WOR_tdpfn_ObjectCallback pfnCallback, void* pUser)
{
    WOR_fn_vForEachInCategoryOf(WOR_g_CurrentWorld, ucCategory, pfnCallback, pUser);
}

void WOR_fn_vForEachInCategoryOf(const WOR_st_World* pWorld, u8 ucCategory, WOR_tdpfn_ObjectCallback pfnCallback,
                                 void* pUser)
{
    // The category indexes the offset and count arrays, so anything from 32 up is turned away
    // before they are read.
    if (!pWorld || !pfnCallback || ucCategory >= 32)
        return;
    const WOR_st_ObjectArray& stArray = pWorld->m_stCategoryArray;
    // A slice is read only within the array's capacity, whatever its
    // offset and count claim.
    const u32 ulStart = std::min(stArray.m_aulOffsets[ucCategory], stArray.m_ulCapacity);
    // With capacity 100, offset 90 and count 20, the slice is 90 to 100. An offset of 150 is cut
    // to 100 and leaves an empty slice. Subtracting the capped start keeps the remainder from
    // wrapping.
    const u32 ulEnd = ulStart + std::min(stArray.m_aulCounts[ucCategory], stArray.m_ulCapacity - ulStart);
    // Both bounds are fixed before the first callback, so a callback that changes the counts does
    // not lengthen this walk.
    for (u32 i = ulStart; i < ulEnd; ++i)
        if (auto* pObject = static_cast<GAO_st_GameObject*>(stArray.m_ppObjects[i]))
            pfnCallback(pObject, pUser);
}

NAV_st_NavShape* NAV_fn_pFindNavShapeAtPoint(const MTH_st_Vector3* pPoint, u32 ulMask)
{
    NAV_st_NavShape* pFound = nullptr;
    ForEachShapeAt(pPoint, ulMask, [&](NAV_st_NavShape* pShape) {
        // The walk goes on after a hit, so this test is what keeps the first shape instead of the
        // last.
        if (!pFound)
            pFound = pShape;
    });
    return pFound;
}

NAV_st_NavShape* WOR_fn_pFindNavShapeContaining(const MTH_st_Vector3* pPoint, u32 ulMask)
{
    NAV_st_NavShape* pFirst = nullptr;
    NAV_st_NavShape* pPassing = nullptr;
    u32 ulHolding = 0;
    ForEachShapeAt(pPoint, ulMask, [&](NAV_st_NavShape* pShape) {
        if (!pFirst)
            pFirst = pShape;
        ++ulHolding;
        if (!pPassing && WOR_g_stPhysicsCalls.m_pfnShapePassesPathTest(pShape, pPoint))
            pPassing = pShape;
    });
    // The path test decides only between several shapes. A single shape holding the point is
    // returned even when it fails the test.
    return ulHolding > 1 && pPassing ? pPassing : pFirst;
}

NAV_st_NavShape* NAV_fn_pFindNearestNavShapeEdge(const MTH_st_Vector3* pPoint, const NAV_st_NavShape* pOther,
                                                 u32 ulMask, f32 fMaxDistance, MTH_st_Vector3* pNearest)
{
    if (!WOR_g_CurrentWorld || !pPoint)
        return nullptr;
    NAV_st_NavShape* pBest = nullptr;
    // Distances are compared as squares, and the bound shrinks with each better shape. The limit
    // itself still counts: with a maximum of 5, an edge at 25 squared passes. On a tie the later
    // shape wins.
    f32 fBestSq = fMaxDistance * fMaxDistance;
    WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](NAV_st_NavShape* pShape) {
        MTH_st_Vector3 stPoint;
        f32 fSq;
        if (pShape == pOther || !PassesMask(pShape, ulMask) || !WOR_g_stPhysicsCalls.m_pfnNearestShapeEdge(pShape, pPoint, &stPoint, &fSq))
            return;
        if (fSq <= fBestSq) {
            fBestSq = fSq;
            pBest = pShape;
            // The caller's point is written only together with a new best shape, so it stays
            // untouched when the answer is null.
            if (pNearest)
                *pNearest = stPoint;
        }
    });
    return pBest;
}

void WOR_fn_vCollectNavCells(const MTH_st_Vector3* pPoint, ENG_st_Array* pList, u32 ulMask)
{
    if (!pList)
        return;
    ForEachShapeAt(pPoint, ulMask, [&](NAV_st_NavShape* pShape) {
        const u32 ulCells = WOR_g_stPhysicsCalls.m_pfnShapeCellsAtPoint(pShape, pPoint);
        for (u32 n = 0; n < ulCells; ++n) {
            WOR_st_NavCellRecord stRecord{pShape, 0, 0, {0, 0, 0}};
            // A cell that cannot be read is skipped and the next one tried; a failed push ends the
            // cells of this shape.
            if (!WOR_g_stPhysicsCalls.m_pfnGetShapeCell(pShape, pPoint, n, &stRecord.m_ulCell, &stRecord.m_ulValue, stRecord.m_aulWords))
                continue;
            if (!ENG_fn_pArrayPush(pList, sizeof(stRecord), &stRecord))
                return;
        }
    });
}

WOR_st_SlotTable* WOR_fn_pCollectNavShapesByMask(const WOR_st_MaskPair& a, const WOR_st_MaskPair& b,
                                                 const WOR_st_MaskPair& c)
{
    if (!WOR_g_CurrentWorld)
        return nullptr;
    WOR_st_SlotTable* pTable = nullptr;
    bool bFailed = false;
    WOR_fn_vForEachNavShape(WOR_g_CurrentWorld, [&](NAV_st_NavShape* pShape) {
        // The walk cannot be broken off, so after a failure this flag turns the remaining visits
        // into no-ops.
        if (bFailed || !(pShape->m_uwFlags & NAV_C_uwShapeOwnGraph))
            return;
        const u32 ulMask = WOR_g_stPhysicsCalls.m_pfnGetShapeMask(pShape);
        // Every pair must hold. Mask 0xC with value 0x4 asks for bit 2 set and bit 3 clear; mask 0
        // with value 0 accepts any shape. The return rejects the shape, not only the pair.
        for (const WOR_st_MaskPair* p : {&a, &b, &c})
            if ((ulMask & p->m_ulMask) != p->m_ulValue)
                return;
        // The table is made at the first match, which is why null can mean that no shape matched.
        if (!pTable) {
            pTable = static_cast<WOR_st_SlotTable*>(ENG_fn_pAlignedAlloc16(sizeof(WOR_st_SlotTable)));
            if (!pTable) {
                bFailed = true;
                return;
            }
            new (pTable) WOR_st_SlotTable();
            WOR_fn_vInitSlotTable(pTable, kGrowth);
        }
        if (WOR_fn_lPtrSlotAdd(pTable, pShape) < 0)
            bFailed = true;
    });
    if (bFailed) {
        // A partial answer would read as "these are all"; none is honest.
        WOR_fn_vFreeNavShapeCollection(pTable);
        return nullptr;
    }
    return pTable;
}

void WOR_fn_vFreeNavShapeCollection(WOR_st_SlotTable* pTable)
{
    if (!pTable)
        return;
    // The slots go first, because the table that leads to them is released next.
    WOR_fn_vFreeSlotTable(pTable);
    ENG_fn_vAlignedFree16(pTable);
}

s32 WOR_fn_lNavShapeIndex(const WOR_st_World* pWorld, const NAV_st_NavShape* pShape)
{
    if (!pWorld || !pShape)
        return -1;
    auto* const* ppSlots = WOR_fn_pSlots<NAV_st_NavShape*>(&pWorld->m_stNavShapeTable);
    // The index counts slots, free ones included, so it is not a count of live shapes.
    for (u32 i = 0; i < pWorld->m_stNavShapeTable.m_ulCount; ++i)
        if (ppSlots[i] == pShape)
            return static_cast<s32>(i);
    return -1;
}

bool WOR_fn_bIsWorldNavShape(const NAV_st_NavShape* pShape)
{
    return WOR_fn_lNavShapeIndex(WOR_g_CurrentWorld, pShape) >= 0;
}

u8 WOR_fn_ucAlphaByte(GAO_st_Visual* pVisual, f32 fValue)
{
    // NaN reads as 0: a visual never turns opaque by a broken value.
    const f32 fClamped = fValue >= 1.0f ? 1.0f : (fValue > 0.0f ? fValue : 0.0f);
    // Rounding goes to the nearest byte: 0.5 gives 127.5 and so 128.
    const u8 ucAlpha = static_cast<u8>(std::lround(fClamped * 255.0f));
    if (pVisual) {
        const u32 ulBase = GAO_fn_ucGetVisualBaseAlpha(pVisual);
        // Adding 127 before the division rounds to the nearest: alpha 128 with base 129 is 16512,
        // or 64.75 after division, and is stored as 65. A base of 255 leaves the alpha unchanged.
        GAO_fn_vSetVisualAlpha(pVisual, ucAlpha, static_cast<u8>((ucAlpha * ulBase + 127) / 255));
    }
    return ucAlpha;
}

void* WOR_fn_pGetRecordOfThree(u32 ulIndex, WOR_st_RecordOfThree* pRecord)
{
    return pRecord && ulIndex <= 2 ? pRecord->m_aaucRecords[ulIndex] : nullptr;
}
