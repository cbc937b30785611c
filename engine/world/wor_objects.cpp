// Game objects entering and leaving the world's tables.
#include "engine/world/wor_objects.h"

#include "engine/graphicdxkit/gao_visual.h"

#include "engine/world/gao_keyed_table.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr u8 kActivityBitsCleared = 0x43;  // bits 0, 1, 6
constexpr u8 kVisibleBits = 0x42;          // bits 1 and 6
constexpr u8 kRemovedBit = 0x20;           // bit 5
constexpr u32 kDisplayIdentity = GAO_C_ulVisual | GAO_C_ulParticles | GAO_C_ulEffectList;

u32 SlotFlagWord(const GAO_st_GameObject* pObject)
{
    return (static_cast<u32>(pObject->m_ucModeFlags) << 24) | (static_cast<u32>(pObject->m_ucActivityFlags) << 16) |
           pObject->m_uwStateFlags;
}

void SetGroups(GAO_st_GameObject* pObject, u8 ucActivity, u8 ucDisplay)
{
    pObject->m_ucTableGroups = static_cast<u8>((ucDisplay << 4) | (ucActivity & 0x0F));
}

// The activity table of an activity group: 14 active, 15 never-active, any
// other group the inactive table.
WOR_st_SlotTable* ActivityTable(WOR_st_World* pWorld, u8 ucGroup)
{
    if (ucGroup == WOR_C_ucActiveGroup)
        return &pWorld->mo_ActiveGameObjectTable;
    if (ucGroup == WOR_C_ucNeverActiveGroup)
        return &pWorld->mo_NeverActiveGameObjectTable;
    return &pWorld->mao_InactiveGameObjectTable;
}

// The display table of a display group: 14 visible, 15 hidden, 0-2 the
// group lists; no table for any other group.
WOR_st_SlotTable* DisplayTable(WOR_st_World* pWorld, u8 ucGroup)
{
    if (ucGroup == WOR_C_ucVisibleGroup)
        return &pWorld->m_stVisibleTable;
    if (ucGroup == WOR_C_ucHiddenGroup)
        return &pWorld->m_stHiddenTable;
    if (ucGroup < 3)
        return &pWorld->m_astInactiveGroupLists[ucGroup];
    return nullptr;
}

bool IsDisplayTable(const WOR_st_World* pWorld, const WOR_st_SlotTable* pTable)
{
    return pTable == &pWorld->m_stVisibleTable || pTable == &pWorld->m_stHiddenTable ||
           (pTable >= &pWorld->m_astInactiveGroupLists[0] && pTable <= &pWorld->m_astInactiveGroupLists[2]);
}

// The object's slot in a table when it still holds the object there.
bool SlotHolds(const WOR_st_SlotTable* pTable, u32 ulIndex, u32 ulSlotSize, const GAO_st_GameObject* pObject)
{
    if (ulIndex >= pTable->m_ulCount || !pTable->m_pSlots)
        return false;
    const void* pSlot = static_cast<const u8*>(pTable->m_pSlots) + static_cast<size_t>(ulIndex) * ulSlotSize;
    return !WOR_fn_bIsSlotFree(pSlot) && *static_cast<void* const*>(pSlot) == pObject;
}

void RemoveActivator(WOR_st_World* pWorld, const GAO_st_GameObject* pObject)
{
    ENG_st_Array* pList = &pWorld->m_stActivators;
    auto* pEntries = ENG_fn_pArrayData<WOR_st_Activator>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        if (pEntries[i].m_pObject == pObject) {
            pEntries[i] = pEntries[--pList->m_ulCount];
            return;
        }
}

// Drops ulTimes references; only the last drop may free the object.
void ReleaseTimes(GAO_st_GameObject* pObject, u32 ulTimes)
{
    for (; ulTimes > 1 && pObject->m_uwRefCount > 1; --ulTimes)
        --pObject->m_uwRefCount;
    if (ulTimes != 0)
        GAO_fn_lRelease(pObject, 0);
}

// Every holder that lets go of the object drops its reference, so the
// object is released once per table it leaves; the releases come last as
// they may free it.
void TakeOutOfTables(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    u32 ulReleases = 0;
    RemoveActivator(pWorld, pObject);
    if (pObject->m_uwDisplayIndex != GAO_C_uwNoTableIndex) {
        WOR_st_SlotTable* pTable = DisplayTable(pWorld, static_cast<u8>(pObject->m_ucTableGroups >> 4));
        const u32 ulIndex = pObject->m_uwDisplayIndex;
        pObject->m_ucActivityFlags &= static_cast<u8>(~kVisibleBits);
        pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
        if (pTable && SlotHolds(pTable, ulIndex, WOR_C_ulPairSlotSize, pObject)) {
            WOR_fn_vFreePairSlot(pTable, ulIndex);
            ++ulReleases;
        }
    }
    if (pObject->m_uwActivityIndex != GAO_C_uwNoTableIndex) {
        WOR_st_SlotTable* pTable = ActivityTable(pWorld, pObject->m_ucTableGroups & 0x0F);
        const u32 ulIndex = pObject->m_uwActivityIndex;
        pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
        if (SlotHolds(pTable, ulIndex, WOR_C_ulObjectSlotSize, pObject)) {
            WOR_fn_vFreeTableSlot(pTable, ulIndex);
            ++ulReleases;
        }
    }
    pObject->m_ucInWorldCount = 0;
    pObject->m_ucActivityFlags |= kRemovedBit;
    const s32 lAll = WOR_fn_lFindObjectSlot(&pWorld->mo_AllGameObjectTable, pObject);
    if (lAll >= 0) {
        WOR_fn_vFreeTableSlot(&pWorld->mo_AllGameObjectTable, static_cast<u32>(lAll));
        ++ulReleases;
    }
    ReleaseTimes(pObject, ulReleases);
}

// Releases every live object of a table and empties it. An object that
// survives the release no longer points into the table.
void ReleaseTable(WOR_st_World* pWorld, WOR_st_SlotTable* pTable, bool bPairSlots, u16 uwStateToClear,
                  bool bKeepObjectState)
{
    const u32 ulSize = bPairSlots ? WOR_C_ulPairSlotSize : WOR_C_ulObjectSlotSize;
    const bool bDisplay = IsDisplayTable(pWorld, pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        void* pSlot = static_cast<u8*>(pTable->m_pSlots) + static_cast<size_t>(i) * ulSize;
        if (WOR_fn_bIsSlotFree(pSlot))
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(*static_cast<void**>(pSlot));
        if (!pObject || !GAO_fn_bIsValidObject(pObject))
            continue;
        if (bDisplay) {
            pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
            if (!bKeepObjectState)
                pObject->m_ucActivityFlags &= static_cast<u8>(~kVisibleBits);
        } else {
            pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
        }
        if (uwStateToClear && !bKeepObjectState)
            GAO_fn_vSetStateFlags(pObject, static_cast<u16>(pObject->m_uwStateFlags & ~uwStateToClear));
        GAO_fn_lRelease(pObject, 0);
    }
    pTable->m_ulCount = 0;
    pTable->m_ulFreeCount = 0;
    pTable->m_ulHighWater = 0;
    pTable->m_ulHoleCount = 0;
}

f32 SquaredDistanceToObject(GAO_st_GameObject* pObject, const MTH_st_Vector3& stPoint)
{
    if ((pObject->m_ulIdentityFlags & GAO_C_ulBounds) && pObject->m_pstBounds) {
        const GEO_st_Box& b = pObject->m_pstBounds->m_stWorldBox;
        const f32 dx = std::max({b.m_stMin.x - stPoint.x, 0.0f, stPoint.x - b.m_stMax.x});
        const f32 dy = std::max({b.m_stMin.y - stPoint.y, 0.0f, stPoint.y - b.m_stMax.y});
        const f32 dz = std::max({b.m_stMin.z - stPoint.z, 0.0f, stPoint.z - b.m_stMax.z});
        return dx * dx + dy * dy + dz * dz;
    }
    const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject);
    if (!p)
        return GEO_C_fHuge;
    const f32 dx = p->x - stPoint.x, dy = p->y - stPoint.y, dz = p->z - stPoint.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void WOR_fn_vInsertGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld, u8 ucActivityGroup, u8 ucDisplayGroup)
{
    if (!pObject || !pWorld || pObject->m_ucInWorldCount != 0)
        return;
    pObject->m_ucActivityFlags &= static_cast<u8>(~kActivityBitsCleared);
    pObject->m_ucInWorldCount = 1;
    GAO_fn_vAssignKeyedIndex(pObject, pWorld->m_ulWorldKey);

    if ((pObject->m_ulIdentityFlags & GAO_C_ulBounds) && pObject->m_pstBounds) {
        GAO_fn_vUpdateAABox(pObject);
        const GEO_st_Box& b = pObject->m_pstBounds->m_stWorldBox;
        GEO_st_Box& w = pWorld->m_stBox;
        w.m_stMin = {std::min(w.m_stMin.x, b.m_stMin.x), std::min(w.m_stMin.y, b.m_stMin.y),
                     std::min(w.m_stMin.z, b.m_stMin.z)};
        w.m_stMax = {std::max(w.m_stMax.x, b.m_stMax.x), std::max(w.m_stMax.y, b.m_stMax.y),
                     std::max(w.m_stMax.z, b.m_stMax.z)};
    }

    // A never-active object goes to its own table whatever group is asked.
    const u8 ucActivity = (pObject->m_uwStateFlags & GAO_C_uwStateNeverActive) ? WOR_C_ucNeverActiveGroup
                                                                                : static_cast<u8>(ucActivityGroup & 0x0F);
    u8 ucDisplay = static_cast<u8>(ucDisplayGroup & 0x0F);
    const bool bDisplayed = (pObject->m_ulIdentityFlags & kDisplayIdentity) != 0;
    if (bDisplayed && (pObject->m_uwStateFlags & GAO_C_uwStateHidden))
        ucDisplay = WOR_C_ucHiddenGroup;
    SetGroups(pObject, ucActivity, ucDisplay);

    const s32 lActivity = WOR_fn_lObjectSlotAdd(ActivityTable(pWorld, ucActivity), pObject, pObject->m_ulIdentityFlags,
                                                SlotFlagWord(pObject), 0);
    if (lActivity >= 0) {
        pObject->m_uwActivityIndex = static_cast<u16>(lActivity);
        ++pObject->m_uwRefCount;
    }

    if (!bDisplayed)
        return;
    WOR_st_SlotTable* pDisplay = DisplayTable(pWorld, ucDisplay);
    const s32 lDisplay = pDisplay ? WOR_fn_lPairSlotAdd(pDisplay, pObject, pObject->m_ulIdentityFlags) : -1;
    if (lDisplay < 0)
        return;
    pObject->m_uwDisplayIndex = static_cast<u16>(lDisplay);
    if (ucDisplay == WOR_C_ucVisibleGroup)
        pObject->m_ucActivityFlags |= kVisibleBits;
    ++pObject->m_uwRefCount;
}

s32 WOR_fn_lRemoveGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld)
{
    if (!pObject || !pWorld || pObject->m_ucInWorldCount == 0)
        return -1;
    if (--pObject->m_ucInWorldCount != 0)
        return pObject->m_ucInWorldCount;
    // A visual marked 0x80 keeps its place in the tables.
    if (GAO_fn_bVisualHasFlag80(pObject))
        return 0;
    TakeOutOfTables(pWorld, pObject);
    return 0;
}

s32 WOR_fn_lDetachGameObject(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    if (!pObject || !pWorld)
        return -1;
    TakeOutOfTables(pWorld, pObject);
    return 0;
}

void WOR_fn_vFreeObjectTables(WOR_st_World* pWorld, u8 bKeepObjectState)
{
    if (!pWorld)
        return;
    const bool bKeep = bKeepObjectState != 0;
    ReleaseTable(pWorld, &pWorld->m_stVisibleTable, true, 0, bKeep);
    ReleaseTable(pWorld, &pWorld->mo_ActiveGameObjectTable, false, 0, bKeep);
    for (u32& ulCounter : pWorld->m_aulActivityCounters)
        ulCounter = 0;
    ReleaseTable(pWorld, &pWorld->mao_InactiveGameObjectTable, false, 0, bKeep);
    for (WOR_st_SlotTable& stList : pWorld->m_astInactiveGroupLists)
        ReleaseTable(pWorld, &stList, true, 0, bKeep);
    ReleaseTable(pWorld, &pWorld->mo_NeverActiveGameObjectTable, false, GAO_C_uwStateNeverActive, bKeep);
    ReleaseTable(pWorld, &pWorld->m_stHiddenTable, true, GAO_C_uwStateHidden, bKeep);
    for (WOR_st_ObjectArray* pArray : {&pWorld->m_stCategoryArray, &pWorld->m_stVisibleArray}) {
        std::fill(std::begin(pArray->m_aulOffsets), std::end(pArray->m_aulOffsets), 0u);
        std::fill(std::begin(pArray->m_aulCounts), std::end(pArray->m_aulCounts), 0u);
    }
}

namespace {

bool HasViewport(const WOR_st_World* pWorld)
{
    const auto* pEntries = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i)
        if (pEntries[i].m_pstViewport)
            return true;
    return false;
}

const GAO_st_Visual* VisualOf(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pObject->m_pstVisual : nullptr;
}

}  // namespace

bool WOR_fn_bDistanceToCameras(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual, f32 fScale)
{
    if (!pObject || (pObject->m_uwStateFlags & GAO_C_uwStateHidden) || !(pObject->m_ucActivityFlags & GAO_C_ucActive))
        return false;
    const GAO_st_Visual* pOwn = pVisual ? pVisual : VisualOf(pObject);
    if ((pObject->m_ulIdentityFlags & GAO_C_ulVisual) && (!pOwn || !pOwn->m_pGeometry))
        return false;
    if (pObject->m_uwStateFlags & GAO_C_uwState0002)
        return true;
    if (!pWorld || !HasViewport(pWorld) || (pOwn && (pOwn->m_ulFlags & GAO_C_ulVisualOnGrid)) ||
        (pObject->m_ulIdentityFlags & GAO_C_ulParticles))
        return true;
    const WOR_st_CameraRecord* pBest = nullptr;
    f32 fBestWeighted = 0.0f, fBestSq = 0.0f;
    for (const WOR_st_CameraRecord& stCamera : pWorld->m_astCameras) {
        if (stCamera.m_fRange == 0.0f)
            continue;
        const f32 fSq = SquaredDistanceToObject(pObject, stCamera.m_stPosition);
        const f32 fWeighted = fSq * stCamera.m_fWeight;
        if (!pBest || fWeighted < fBestWeighted) {
            pBest = &stCamera;
            fBestWeighted = fWeighted;
            fBestSq = fSq;
        }
    }
    if (!pBest)
        return true;
    const f32 fRange = pBest->m_fRange * fScale;
    return fRange * fRange > GAO_g_afDistanceFactorInvSq[pObject->m_ucDistanceFactor] * fBestSq;
}

bool WOR_fn_bNearAnyCamera(GAO_st_GameObject* pObject)
{
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pObject || !pWorld || (pObject->m_uwStateFlags & GAO_C_uwStateHidden) ||
        !(pObject->m_ucActivityFlags & GAO_C_ucActive))
        return false;
    if (const GAO_st_Visual* pVisual = VisualOf(pObject); pVisual && (pVisual->m_ulFlags & GAO_C_ulVisualOnGrid))
        return true;
    const auto* pEntries = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    const u32 ulCount = std::min(pWorld->m_stViewports.m_ulCount, WOR_C_ulMaxViewports);
    for (u32 i = 0; i < ulCount; ++i)
        if (pEntries[i].m_pstViewport &&
            SquaredDistanceToObject(pObject, pWorld->m_astCameras[i].m_stPosition) < WOR_C_fNearCameraSq)
            return true;
    return false;
}
