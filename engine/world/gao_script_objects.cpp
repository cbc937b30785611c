/*
 * Lets scripts iterate pointer groups, clone objects and destroy them in bulk. A clone is
 * duplicated through the object store, moved with its children, reset, given its hidden or shown
 * state and only then put into the current world; the reset rewrites both placement and state
 * bits, so that order matters. Destruction goes the other way: objects are marked and taken out of
 * the current world, or simply released when there is none. Pointer groups are zone lists under
 * another name, and their release is the zone list's.
 */
#include "engine/world/gao_script_objects.h"

#include <cstring>

#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"

namespace {

// Flag byte 0 bits of an object being deleted.
constexpr u8 kDeleteMarked = 0x08;
// 0x18 is the 0x08 mark plus 0x10; an object already marked does not get 0x10 added.
constexpr u8 kDeleteBits = 0x18;
// The activity and display groups a script's object enters the world with.
constexpr u8 kScriptGroup = 14;

// Stops before slot 255, since that index would read as the end mark. Passing the end mark back in
// starts at 256, past the limit, so the iteration stays ended.
u8 NextFrom(u32 ulStart, const GAO_st_PointerGroup* pGroup, void** ppItem)
{
    const u32 ulCount = pGroup && pGroup->m_ppZones ? pGroup->m_uwZoneCount : 0;
    for (u32 i = ulStart; i < ulCount && i < GAO_C_ucNoGroupItem; ++i) {
        if (pGroup->m_ppZones[i]) {
            if (ppItem)
                *ppItem = pGroup->m_ppZones[i];
            return u8(i);
        }
    }
    if (ppItem)
        *ppItem = nullptr;
    return GAO_C_ucNoGroupItem;
}

}  // namespace

void GAO_fn_vInitPointerGroup(GAO_st_PointerGroup* pGroup, u8 ucCount)
{
    if (!pGroup)
        return;
    pGroup->m_pstParent = nullptr;
    pGroup->m_uwZoneCount = 0;
    pGroup->m_ppZones = nullptr;
    if (ucCount == 0)
        return;
    auto** ppItems = static_cast<void**>(ENG_fn_pAlignedAlloc16(ucCount * u32(sizeof(void*))));
    if (!ppItems)
        return;
    std::memset(ppItems, 0, ucCount * sizeof(void*));
    pGroup->m_ppZones = ppItems;
    // The count is set only once the slots exist, so a failed allocation leaves a group that
    // iterates as empty.
    pGroup->m_uwZoneCount = ucCount;
}

void GAO_fn_vReleasePointerGroup(GAO_st_PointerGroup* pGroup)
{
    COL_fn_vReleaseZoneList(pGroup);
}

u8 GAO_fn_ucFirstGroupItem(const GAO_st_PointerGroup* pGroup, void** ppItem)
{
    return NextFrom(0, pGroup, ppItem);
}

u8 GAO_fn_ucNextGroupItem(u8 ucIndex, const GAO_st_PointerGroup* pGroup, void** ppItem)
{
    return NextFrom(u32(ucIndex) + 1, pGroup, ppItem);
}

void GAO_fn_vDestroyObjectList(ENG_st_Array* pList)
{
    if (!pList)
        return;
    auto* pItems = ENG_fn_pArrayData<GAO_st_DestroyItem>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        GAO_st_GameObject* pObject = pItems[i].m_pstObject;
        if (!pObject)
            continue;
        // With no current world there is nothing to remove the object from, so the list's
        // reference is dropped directly and no delete mark is set.
        if (!WOR_g_CurrentWorld) {
            GAO_fn_lRelease(pObject, 0);
            continue;
        }
        if (!(pObject->m_ucActivityFlags & kDeleteMarked))
            pObject->m_ucActivityFlags |= kDeleteBits;
        WOR_fn_lRemoveGameObject(pObject, WOR_g_CurrentWorld);
    }
    ENG_fn_vArrayFree(pList);
    *pList = ENG_st_Array{};
}

namespace {

// After a script's clone is reset: hidden (0x20, 0x40 set, 0x1, 0x2 clear)
// or shown (0x20, 0x40 clear).
void ApplyCloneState(GAO_st_GameObject* o, bool bHide)
{
    // Set as they stand: the state change would take 0x40 away again.
    const u16 uwState = o->m_uwStateFlags;
    // Worked through: hiding 0x0007 clears 0x3 and sets 0x60, giving 0x0064; showing 0x0064 gives
    // 0x0004.
    o->m_uwStateFlags = bHide ? u16((uwState & ~0x0003u) | 0x0060u) : u16(uwState & 0xFF9Fu);
}

}  // namespace

GAO_st_GameObject* GAO_fn_pstCloneWithChildren(GAO_st_GameObject* pSource, const MTH_st_Vector3* pPosition)
{
    GAO_st_GameObject* pClone = GAO_fn_pstDuplicateGameObject(pSource, false);
    if (!pClone)
        return nullptr;
    GAO_fn_vSetStateFlags(pClone, u16(pClone->m_uwStateFlags | GAO_C_uwState0004));
    GAO_st_Group* pSourceGroup = (pSource->m_ulIdentityFlags & GAO_C_ulGroup) ? GAO_fn_pGetGroupList(pSource) : nullptr;
    GAO_st_ExtendedBlock* pExt = (pClone->m_ulIdentityFlags & GAO_C_ulExtended) ? pClone->m_pstExtended : nullptr;
    // The duplicate already carries a group of its own from the copy. A second clone of the
    // source's group replaces it, and the first is released only when the second was made, so a
    // failure leaves the first in place.
    if (pSourceGroup && pExt) {
        // The clone's children are copies of the source's, moved with it.
        GAO_st_Group* pGroup = GAO_fn_pstCloneGroup(pSourceGroup, pClone, 0);
        const MTH_st_Vector3* pFrom = GAO_fn_pstGetPosition(pSource);
        auto** ppChildren = pGroup ? ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stChildren) : nullptr;
        for (u32 i = 0; ppChildren && i < pGroup->m_stChildren.m_ulCount; ++i) {
            GAO_st_GameObject* pChild = ppChildren[i];
            GAO_fn_vSetStateFlags(pChild, u16(pChild->m_uwStateFlags | GAO_C_uwState0004));
            MTH_st_Vector3* pAt = GAO_fn_pstGetPosition(pChild);
            if (pPosition && pFrom && pAt) {
                // Child plus target minus source: a source at x 10 with a child at x 12, cloned to
                // x 50, puts the child at x 52.
                const MTH_st_Vector3 stMoved{pAt->x + pPosition->x - pFrom->x, pAt->y + pPosition->y - pFrom->y,
                                             pAt->z + pPosition->z - pFrom->z};
                GAO_fn_vSetGlobalPosition(pChild, &stMoved);
            }
        }
        if (pGroup) {
            GAO_fn_vReleaseGroup(pExt->m_pstGroup);
            pExt->m_pstGroup = pGroup;
        }
    }
    // The second placement is what a reset returns the object to. Without this copy, the reset of
    // a script's clone would send it back to the source's place.
    if (pPosition) {
        GAO_fn_vSetGlobalPosition(pClone, pPosition);
        GAO_fn_vCopyPlacementToSecond(pClone);
    }
    return pClone;
}

GAO_st_GameObject* GAO_fn_pstCloneGameObjectAt(const MTH_st_Vector3* pPosition, GAO_st_GameObject* pSource, bool bHide)
{
    if (!pSource || !GAO_fn_bIsValidObject(pSource))
        return nullptr;
    GAO_st_GameObject* pClone = GAO_fn_pstCloneWithChildren(pSource, pPosition);
    if (!pClone)
        return nullptr;
    GAO_fn_vResetGameObject(pClone, 0);
    // Must follow the reset, which itself rewrites state bits 0x20 and 0x40.
    ApplyCloneState(pClone, bHide);
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (pWorld)
        WOR_fn_vInsertGameObject(pClone, pWorld, kScriptGroup, kScriptGroup);
    GAO_st_Group* pGroup = (pClone->m_ulIdentityFlags & GAO_C_ulGroup) ? GAO_fn_pGetGroupList(pClone) : nullptr;
    auto** ppChildren = pGroup ? ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stChildren) : nullptr;
    for (u32 i = 0; ppChildren && i < pGroup->m_stChildren.m_ulCount; ++i) {
        GAO_fn_vResetGameObject(ppChildren[i], 0);
        ApplyCloneState(ppChildren[i], bHide);
        if (pWorld)
            WOR_fn_vInsertGameObject(ppChildren[i], pWorld, kScriptGroup, kScriptGroup);
    }
    return pClone;
}
