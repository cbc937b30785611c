// The pooled extended block, the overlap list, and the components of the
// world's second half that the identity-flag change makes and frees
// (environment holders, deflectors, groups).
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/foundation/big_key_manager.h"
#include "engine/world/wor_module_calls.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/gao_free_slots.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/wor_lights.h"
#include "engine/world/gao_store.h"
#include "engine/world/gao_templates.h"
#include "trov/core/trov_memory.h"

namespace {

// The pool: entries below the high-water mark are in use unless the free
// set names them; the lowest free one is reused first.
struct ExtendedPool {
    // One 16-byte aligned allocation for the whole pool. It is not moved or grown, so pointers to
    // blocks hold until the pool is freed.
    GAO_st_ExtendedBlock* m_pstEntries = nullptr;
    u16 m_uwCapacity = 0;
    // Entries at or above this index have not been handed out since the pool was made. It goes up
    // when no freed entry is left to reuse and returns to 0 when the pool is freed.
    u16 m_uwHighWater = 0;
    u16 m_uwFreeHead = 0;  // lowest free entry, or the high-water mark
    u16 m_uwInUse = 0;
    GAO_st_FreeSlots m_stFree;
};
ExtendedPool s_stPool;

// Has to run after each change to the free set or the high-water mark, or the stored head would
// name an entry that is already taken.
void UpdateFreeHead()
{
    const s32 lLowest = GAO_fn_lLowestFreeSlot(&s_stPool.m_stFree);
    s_stPool.m_uwFreeHead = lLowest >= 0 ? static_cast<u16>(lLowest) : s_stPool.m_uwHighWater;
}

}  // namespace

void GAO_fn_vInitExtendedPool(u32 ulCapacity)
{
    // Any earlier pool goes first, so every block pointer taken from it is invalid after this
    // call, even when the new capacity is 0.
    GAO_fn_vFreeExtendedPool();
    if (ulCapacity == 0)
        return;
    // The counters and the capacity have 16 bits, so a larger request is cut to 65535 before the
    // cast.
    if (ulCapacity > 0xFFFF)
        ulCapacity = 0xFFFF;
    s_stPool.m_pstEntries =
        static_cast<GAO_st_ExtendedBlock*>(ENG_fn_pAlignedAlloc16(ulCapacity * sizeof(GAO_st_ExtendedBlock)));
    // If the allocation fails the capacity stays 0, and GAO_fn_pstAllocExtendedBlock then returns
    // null at its first test.
    if (s_stPool.m_pstEntries)
        s_stPool.m_uwCapacity = static_cast<u16>(ulCapacity);
}

void GAO_fn_vFreeExtendedPool()
{
    ENG_fn_vAlignedFree16(s_stPool.m_pstEntries);
    s_stPool.m_pstEntries = nullptr;
    s_stPool.m_uwCapacity = 0;
    s_stPool.m_uwHighWater = 0;
    s_stPool.m_uwFreeHead = 0;
    s_stPool.m_uwInUse = 0;
    // The free set must not keep slots of the old pool, or the next pool would hand out an entry
    // above its own high-water mark.
    GAO_fn_vFillFreeSlots(&s_stPool.m_stFree, false);
}

GAO_st_ExtendedBlock* GAO_fn_pstAllocExtendedBlock()
{
    // The high-water mark equals the entries in use plus the free ones. Below capacity there is
    // therefore either a free slot or an unused entry above the mark, and the index chosen next
    // stays inside the pool.
    if (s_stPool.m_uwInUse >= s_stPool.m_uwCapacity)
        return nullptr;
    u32 ulIndex;
    // With entries 0 to 4 handed out and 1 and 3 freed, the next three calls give 1, 3 and then 5.
    const s32 lFree = GAO_fn_lTakeFreeSlot(&s_stPool.m_stFree);
    if (lFree >= 0)
        ulIndex = static_cast<u32>(lFree);
    else
        ulIndex = s_stPool.m_uwHighWater++;
    ++s_stPool.m_uwInUse;
    UpdateFreeHead();
    GAO_st_ExtendedBlock* pBlock = &s_stPool.m_pstEntries[ulIndex];
    // A reused entry still holds its last owner's values and a fresh one holds raw memory, so both
    // are zeroed. Null pointers and zero counts are what the list functions below take as empty.
    std::memset(pBlock, 0, sizeof(*pBlock));
    return pBlock;
}

s32 GAO_fn_lExtendedBlockIndex(const GAO_st_ExtendedBlock* pBlock)
{
    if (!s_stPool.m_pstEntries || pBlock < s_stPool.m_pstEntries)
        return -1;
    const uintptr_t ulOffset = reinterpret_cast<uintptr_t>(pBlock) - reinterpret_cast<uintptr_t>(s_stPool.m_pstEntries);
    // An address inside an entry is not a block, so it gets -1 rather than being rounded down to
    // the entry's start.
    if (ulOffset % sizeof(GAO_st_ExtendedBlock) != 0)
        return -1;
    const uintptr_t ulIndex = ulOffset / sizeof(GAO_st_ExtendedBlock);
    // An index means that the entry was handed out at some time, not that it is in use now: a
    // freed entry below the mark still gives its index.
    return ulIndex < s_stPool.m_uwHighWater ? static_cast<s32>(ulIndex) : -1;
}

bool GAO_fn_bFreeExtendedBlock(GAO_st_ExtendedBlock* pBlock)
{
    const s32 lIndex = GAO_fn_lExtendedBlockIndex(pBlock);
    // The slot goes back to the free set first. If the pointer is not from the pool or the set
    // refuses the slot, the block and the count stay untouched.
    if (lIndex < 0 || !GAO_fn_bReturnFreeSlot(&s_stPool.m_stFree, static_cast<u32>(lIndex)))
        return false;
    // Just the light-object array is released here. The overlap array has its own release in
    // GAO_fn_vFreeOverlapList, which needs to have run by then, since the next allocation of this
    // entry zeroes the pointer.
    ENG_fn_vAlignedFree16(pBlock->m_ppLightObjects);
    pBlock->m_ppLightObjects = nullptr;
    pBlock->m_uwLightObjectCount = 0;
    --s_stPool.m_uwInUse;
    UpdateFreeHead();
    return true;
}

u32 GAO_fn_ulExtendedBlocksInUse()
{
    return s_stPool.m_uwInUse;
}

// ---------------------------------------------------------------------------
// Overlap list.

namespace {

// Looks from the light's side: the light's own extended block lists the objects it lights. A light
// without a block or a list lights nothing yet.
bool IsInLightObjectList(const GAO_st_GameObject* pLight, const GAO_st_GameObject* pObject)
{
    const GAO_st_ExtendedBlock* pExt = pLight->m_pstExtended;
    if (!pExt || !pExt->m_ppLightObjects)
        return false;
    for (u32 i = 0; i < pExt->m_uwLightObjectCount; ++i)
        if (pExt->m_ppLightObjects[i] == pObject)
            return true;
    return false;
}

bool OwnsItsNavShape(GAO_st_GameObject* pOther)
{
    if (pOther->m_ucKind != GAO_C_ucKindNavShapeOwner || !pOther->m_pstExtended)
        return false;
    NAV_st_NavShape* pShape = pOther->m_pstExtended->m_pstOwnNavShape;
    // The shape must carry its own graph and name pOther as its object, so a shape that belongs to
    // another object does not count.
    return pShape && (pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) && WOR_g_stPhysicsCalls.m_pfnGetShapeObject(pShape) == pOther;
}

}  // namespace

s32 GAO_fn_lAddToOverlapList(GAO_st_GameObject* pObject, GAO_st_GameObject* pOther)
{
    constexpr u32 kLitVisual = GAO_C_ulLitByLights | GAO_C_ulVisual;
    const u32 ulFlags = pObject->m_ulIdentityFlags;
    // Both bits of kLitVisual must be set, hence the comparison with the whole mask; a plain
    // non-zero test would accept an object that has just one of them.
    const bool bLight = (ulFlags & kLitVisual) == kLitVisual && (pOther->m_ulIdentityFlags & GAO_C_ulLight);
    // Two kinds of pair are kept: a lit visual with a light, and a navigating object with the
    // owner of a navigation shape. Any other overlap is turned away before the block is looked at.
    if (!bLight && !((ulFlags & GAO_C_ulNavigation) && OwnsItsNavShape(pOther)))
        return 0;
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (!pExt || !(ulFlags & GAO_C_ulOverlapList))
        return 0;
    const bool bLarge = (pObject->m_ucModeFlags & GAO_C_ucModeLargeOverlap) != 0;
    // The limit is an upper bound for the growth below as well, so count and capacity stay within
    // 255, or 511 for an object in large mode.
    const u32 ulLimit = bLarge ? 511 : 255;
    if (pExt->m_uwOverlapCount >= ulLimit)
        return 0;
    if (bLight) {
        // The light's list serves as the duplicate test for lights. Navigation shape owners have
        // no such test here, so adding one twice lists it twice.
        if (IsInLightObjectList(pOther, pObject))
            return 0;
        if (ulFlags & GAO_C_ulLitByLights)
            WOR_fn_vAddObjectLight(pOther, pObject);
    }
    if (pExt->m_uwOverlapCount >= pExt->m_uwOverlapCapacity) {
        // Grows by fixed steps up to the limit. A normal list goes 8, 16 and so on to 248, where
        // the next step of 256 is cut to 255; a large one goes from 480 to 511.
        u32 ulCapacity = pExt->m_uwOverlapCapacity + (bLarge ? 32u : 8u);
        if (ulCapacity > ulLimit)
            ulCapacity = ulLimit;
        auto** ppNew = static_cast<GAO_st_GameObject**>(ENG_fn_pAlignedAlloc16(ulCapacity * sizeof(GAO_st_GameObject*)));
        // The old array is still in place at this point, so a failed allocation loses none of the
        // entries already listed.
        if (!ppNew)
            return 0;
        if (pExt->m_ppOverlap)
            std::memcpy(ppNew, pExt->m_ppOverlap, pExt->m_uwOverlapCount * sizeof(GAO_st_GameObject*));
        ENG_fn_vAlignedFree16(pExt->m_ppOverlap);
        pExt->m_ppOverlap = ppNew;
        pExt->m_uwOverlapCapacity = static_cast<u16>(ulCapacity);
    }
    pExt->m_ppOverlap[pExt->m_uwOverlapCount++] = pOther;
    return 1;
}

// The arguments are the other way round from GAO_fn_lAddToOverlapList: the list is that of
// pObject, the second one, and pOther is taken out of it.
void GAO_fn_vRemoveFromOverlapList(GAO_st_GameObject* pOther, GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (!pExt || !pExt->m_ppOverlap)
        return;
    for (u32 i = pExt->m_uwOverlapCount; i-- > 0;) {
        if (pExt->m_ppOverlap[i] != pOther)
            continue;
        // A listed light is also attached to the object's visual, so both links are cut together;
        // otherwise the visual would go on using a light that no longer overlaps it.
        if ((pObject->m_ulIdentityFlags & GAO_C_ulLitByLights) && (pOther->m_ulIdentityFlags & GAO_C_ulLight) &&
            pObject->m_pstVisual)
            WOR_fn_bRemoveObjectLight(pObject->m_pstVisual, pOther);
        // The last entry fills the gap, so order is not kept: [A, B, C] without A becomes [C, B].
        // One match is removed per call.
        pExt->m_ppOverlap[i] = pExt->m_ppOverlap[--pExt->m_uwOverlapCount];
        return;
    }
}

void GAO_fn_vClearOverlapList(GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (!pExt)
        return;
    GAO_st_Visual* pVisual = pObject->m_pstVisual;
    // The overlap list is the way back to the lights attached to this visual, so they have to be
    // detached before the count is set to 0.
    if (pVisual && (pVisual->m_ulFlags & GAO_C_ulVisualLitByDynamicLights)) {
        for (u32 i = 0; i < pExt->m_uwOverlapCount; ++i) {
            GAO_st_GameObject* pLight = pExt->m_ppOverlap[i];
            const LGT_st_Light* pRecord = pLight->m_pstExtended ? pLight->m_pstExtended->m_pstLight : nullptr;
            // A light whose record has the kept kind stays attached to the visual although it
            // leaves the list, and so does one without a record.
            if ((pLight->m_ulIdentityFlags & GAO_C_ulLight) && pRecord && pRecord->m_ucKind != LGT_C_ucKindKept)
                WOR_fn_bRemoveObjectLight(pVisual, pLight);
        }
    }
    // The array and its capacity remain, so a rebuild can fill the list again without allocating.
    pExt->m_uwOverlapCount = 0;
}

void GAO_fn_vRebuildOverlapList(GAO_st_GameObject* pObject)
{
    COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase();
    const COL_st_ObjectBounds* pBounds = (pObject->m_ulIdentityFlags & GAO_C_ulBounds) ? pObject->m_pstBounds : nullptr;
    // Without a broad phase, entries in it, or a place for this object, the function leaves before
    // the clear, so the present list stays as it is.
    if (!pBroadPhase || !COL_fn_bBroadPhaseHasEntries(pBroadPhase) || !pBounds || pBounds->m_lBroadPhaseIndex == -1)
        return;
    // Pending changes are worked in before the query; the overlaps reported would otherwise come
    // from earlier bounds.
    if (COL_fn_bIsBroadPhaseDirty(pBroadPhase))
        COL_fn_vUpdateBroadPhase(pBroadPhase);
    // The clear must come before the walk. It detaches the old lights, and it prevents navigation
    // shape owners from being listed a second time.
    GAO_fn_vClearOverlapList(pObject);
    COL_fn_vForEachOverlap(
        pBroadPhase, pBounds->m_lBroadPhaseIndex,
        [](GAO_st_GameObject* pOther, void* pContext) {
            // The lambda captures nothing, so it can be passed as a plain function, and the object
            // whose list is being built arrives through the context pointer. A refused overlap is
            // ignored and the walk goes on.
            GAO_fn_lAddToOverlapList(static_cast<GAO_st_GameObject*>(pContext), pOther);
        },
        pObject);
}

void GAO_fn_vFreeOverlapList(GAO_st_GameObject* pObject)
{
    GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
    if (!pExt)
        return;
    // Frees the memory but detaches no light from the visual, unlike GAO_fn_vClearOverlapList.
    // Zeroing all three fields lets a later add start again with a first allocation.
    if (pExt->m_uwOverlapCapacity != 0)
        ENG_fn_vAlignedFree16(pExt->m_ppOverlap);
    pExt->m_ppOverlap = nullptr;
    pExt->m_uwOverlapCapacity = 0;
    pExt->m_uwOverlapCount = 0;
}

// ---------------------------------------------------------------------------
// Environment holders.

GAO_st_EnvironmentHolder* GAO_fn_pstNewEnvironmentHolder()
{
    auto* pHolder = static_cast<GAO_st_EnvironmentHolder*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_EnvironmentHolder)));
    auto* pEnvironment = static_cast<ENV_st_Environment*>(ENG_fn_pAlignedAlloc16(sizeof(ENV_st_Environment)));
    // Both allocations are tried before the test, so one failure path covers either being null and
    // leaves nothing behind.
    if (!pHolder || !pEnvironment) {
        ENG_fn_vAlignedFree16(pHolder);
        ENG_fn_vAlignedFree16(pEnvironment);
        return nullptr;
    }
    // Zeroing also sets the reference count to 0. The new holder is not counted for its creator,
    // who has to set the count if the holder is to be shared.
    std::memset(pHolder, 0, sizeof(*pHolder));
    std::memset(pEnvironment, 0, sizeof(*pEnvironment));
    WOR_g_stEffectsCalls.m_pfnInitEnvironment(pEnvironment);
    pHolder->m_pstEnvironment = pEnvironment;
    return pHolder;
}

void GAO_fn_vReleaseEnvironmentHolder(GAO_st_EnvironmentHolder* pHolder)
{
    if (!pHolder)
        return;
    // Counts of 0 and 1 both mean the last user, so a holder that was never counted is freed by
    // its first release. With a count of 3, two calls lower it to 1 and the third frees it.
    if (pHolder->m_uwRefCount > 1) {
        --pHolder->m_uwRefCount;
        return;
    }
    ENG_fn_vAlignedFree16(pHolder->m_pstEnvironment);
    if (pHolder->m_pstObject)
        GAO_fn_lRelease(pHolder->m_pstObject, 0);
    ENG_fn_vAlignedFree16(pHolder);
}

void GAO_fn_vCopyEnvironmentHolder(GAO_st_EnvironmentHolder* pDest, const GAO_st_EnvironmentHolder* pSource)
{
    if (pDest == pSource)
        return;
    // The contents are copied and not the pointer, because each holder frees its own environment
    // block on release.
    if (pDest->m_pstEnvironment && pSource->m_pstEnvironment)
        std::memcpy(pDest->m_pstEnvironment, pSource->m_pstEnvironment, sizeof(ENV_st_Environment));
    pDest->m_ulWord = pSource->m_ulWord;
    // An object whose count refuses a further holder leaves the destination
    // with its own.
    if (pDest->m_pstObject != pSource->m_pstObject &&
        (!pSource->m_pstObject || GAO_fn_bHoldObject(pSource->m_pstObject))) {
        // The source's object was already held by the condition above, so the destination has its
        // new reference before the old one is let go.
        if (pDest->m_pstObject)
            GAO_fn_lRelease(pDest->m_pstObject, 0);
        pDest->m_pstObject = pSource->m_pstObject;
    }
}

// ---------------------------------------------------------------------------
// Deflectors.

void GAO_fn_vInitDeflector(GAO_st_Deflector* pDeflector)
{
    // Meant for a block whose values own nothing yet: any record they already pointed to would be
    // overwritten here without being freed.
    std::memset(pDeflector, 0, sizeof(*pDeflector));
    for (MTH_st_AnimValue& v : pDeflector->m_astValues) {
        v.m_ucKind = MTH_e_AnimConstant;
        v.m_fConstant = 0.0f;
    }
    pDeflector->m_stFields.m_fStrength = 1.0f;
    pDeflector->m_stFields.m_fPhase = -1.0f;
    pDeflector->m_stFields.m_afEnd[0] = 1.047f;
    pDeflector->m_stFields.m_afEnd[1] = 0.7523f;
}

void GAO_fn_vFreeDeflector(GAO_st_Deflector* pDeflector)
{
    if (!pDeflector)
        return;
    // Every deflector's block goes here (an object's detach, the store's
    // close, a world's free, the loader's scratch record): the effects' table
    // lets go of it before the memory does.
    WOR_g_stEffectsCalls.m_pfnForgetDeflector(pDeflector);
    // The values may own records outside the block, and the pointers to them are lost once the
    // block is freed.
    for (MTH_st_AnimValue& v : pDeflector->m_astValues)
        MTH_fn_vFreeAnimValue(&v);
    ENG_fn_vAlignedFree16(pDeflector);
}

void GAO_fn_vCopyDeflector(const GAO_st_Deflector* pSource, GAO_st_Deflector* pDest)
{
    if (pSource == pDest)
        return;
    // The placement is the destination's own object's, not the source's, and
    // whether the effects' table holds it is the destination's own too.
    const MTH_st_Matrix* pPlacement = pDest->m_stFields.m_pstPlacement;
    const u8 ucListed = pDest->m_stFields.m_ucListed;
    pDest->m_stFields = pSource->m_stFields;
    pDest->m_stFields.m_pstPlacement = pPlacement;
    pDest->m_stFields.m_ucListed = ucListed;
    for (u32 i = 0; i < 2; ++i) {
        MTH_st_AnimValue& d = pDest->m_astValues[i];
        const MTH_st_AnimValue& s = pSource->m_astValues[i];
        // Constants and values that share their record copy as they are; an
        // owned record is copied whole, so that each deflector frees its own.
        if (s.m_ucKind == MTH_e_AnimConstant || !s.m_ucOwnsData) {
            // The destination's old record must go before the assignment overwrites the pointer to
            // it. The plain copy takes over the source's ownership mark too, which is correct here
            // because a shared record is not marked as owned.
            MTH_fn_vFreeAnimValue(&d);
            d = s;
        } else {
            MTH_fn_vCopyAnimValue(&s, &d);
        }
    }
}

f32 GAO_fn_fDeflectorTimeOut(const GAO_st_Deflector* pDeflector)
{
    constexpr f32 kNever = 1e20f;
    f32 fTimeOut = kNever;
    // The earliest end among the parts wins. Modes 0 and 1 end at m_fFirst, mode 2 has no end and
    // any higher mode counts as 0. Parts ending at 5 and 8 beside one of mode 2 give 5; if all are
    // of mode 2 the result is 1e20.
    for (const GAO_st_DeflectorPart& stPart : pDeflector->m_stFields.m_astParts) {
        // A part's fields: start time, end time, start value, end value.
        const f32 fEnd = stPart.m_ucMode <= 1 ? stPart.m_fFirst : stPart.m_ucMode == 2 ? kNever : 0.0f;
        fTimeOut = std::min(fTimeOut, fEnd);
    }
    return fTimeOut;
}

// ---------------------------------------------------------------------------
// Groups.

void GAO_fn_vReleaseGroup(GAO_st_Group* pGroup)
{
    if (!pGroup)
        return;
    // A group has no count of its own: this call ends it at once, giving back one reference for
    // each child, each shape and the group's object. Null places are stepped over.
    auto** ppChildren = ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stChildren);
    for (u32 i = 0; i < pGroup->m_stChildren.m_ulCount; ++i)
        if (ppChildren[i])
            GAO_fn_lRelease(ppChildren[i], 0);
    auto** ppShapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&pGroup->m_stNavShapes);
    for (u32 i = 0; i < pGroup->m_stNavShapes.m_ulCount; ++i)
        if (ppShapes[i])
            WOR_g_stPhysicsCalls.m_pfnReleaseNavShape(ppShapes[i]);
    if (pGroup->m_pstObject)
        GAO_fn_lRelease(pGroup->m_pstObject, 0);
    ENG_fn_vArrayFree(&pGroup->m_stChildren);
    ENG_fn_vArrayFree(&pGroup->m_stNavShapes);
    // The link arrays hold no references. GAO_fn_pstCloneGroup takes one for each child or shape
    // in the main arrays, so releasing through the links too would give back too many.
    ENG_fn_vArrayFree(&pGroup->m_stChildLinks);
    ENG_fn_vArrayFree(&pGroup->m_stShapeLinks);
    ENG_fn_vAlignedFree16(pGroup);
}

GAO_st_Group* GAO_fn_pstCloneGroup(const GAO_st_Group* pSource, GAO_st_GameObject* pObject, u32 ulShare)
{
    auto* pGroup = static_cast<GAO_st_Group*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Group)));
    if (!pGroup)
        return nullptr;
    // The memory is raw, and GAO_fn_vReleaseGroup reads the arrays and the object pointer even on
    // the early failure below, so the group has to be constructed before anything can fail.
    new (pGroup) GAO_st_Group();
    pGroup->m_ucByte = pSource->m_ucByte;
    const u32 ulChildren = pSource->m_stChildren.m_ulCount;
    const u32 ulShapes = pSource->m_stNavShapes.m_ulCount;
    if (!ENG_fn_bArrayResize(&pGroup->m_stChildren, sizeof(void*), ulChildren) ||
        !ENG_fn_bArrayResize(&pGroup->m_stNavShapes, sizeof(void*), ulShapes)) {
        // The new group holds no references yet, so the release gives back just its memory.
        GAO_fn_vReleaseGroup(pGroup);
        return nullptr;
    }
    auto** ppChildren = ENG_fn_pArrayData<GAO_st_GameObject*>(&pSource->m_stChildren);
    auto** ppShapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&pSource->m_stNavShapes);
    if (ulShare) {
        // The same children and shapes, each held once more.
        pGroup->m_ulKey = pSource->m_ulKey;
        // If the object's count refuses another holder the group goes without an object. Storing
        // the pointer anyway would make the release give back a reference that was never taken.
        pGroup->m_pstObject = GAO_fn_bHoldObject(pSource->m_pstObject) ? pSource->m_pstObject : nullptr;
        // A child or shape whose count is full is left out, as a copy
        // leaves out a child it cannot copy: a group never holds an empty
        // place, which not every walk of its children would step over.
        for (u32 i = 0; i < ulChildren; ++i) {
            if (!GAO_fn_bHoldObject(ppChildren[i]))
                continue;
            ENG_fn_bArrayPushPointer(&pGroup->m_stChildren, ppChildren[i]);
            // In a shared group the link names the child itself; in a copied group below it names
            // the source child that the copy was made from.
            ENG_fn_bArrayPushPointer(&pGroup->m_stChildLinks, ppChildren[i]);
        }
        for (u32 i = 0; i < ulShapes; ++i) {
            if (!GAO_fn_bHoldNavShape(ppShapes[i]))
                continue;
            ENG_fn_bArrayPushPointer(&pGroup->m_stNavShapes, ppShapes[i]);
            ENG_fn_bArrayPushPointer(&pGroup->m_stShapeLinks, ppShapes[i]);
        }
        return pGroup;
    }
    // A copy: every child a new object (a child that cannot be copied is
    // left out), every shape a new one aimed at the new children.
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    // The key is that of the object the new group is made for, not the source's. Without an object
    // or a key manager the group has none.
    pGroup->m_ulKey = pObject && poKeys ? BIG_fn_ulIndexToKey(poKeys->lObjectToIndex(pObject)) : BIG_C_ulNoKey;
    // stOld and stNew run in parallel: the copy of the child at place i in stOld is at place i in
    // stNew. A pair is added once the copy exists, so a failed child leaves no gap.
    ENG_st_Array stOld{};
    ENG_st_Array stNew{};
    for (u32 i = 0; i < ulChildren; ++i) {
        GAO_st_GameObject* pChild = ppChildren[i];
        // The copy is neither active nor visible yet (flag byte bits 0, 1).
        GAO_st_GameObject* pCopy = pChild ? GAO_fn_pstDuplicateGameObject(pChild, false) : nullptr;
        if (!pCopy)
            continue;
        pCopy->m_uwRefCount = 1;  // a plain store: the copy has no key and is in no table, so no other task sees it
        ENG_fn_bArrayPushPointer(&pGroup->m_stChildren, pCopy);
        ENG_fn_bArrayPushPointer(&pGroup->m_stChildLinks, pChild);
        ENG_fn_bArrayPushPointer(&stOld, pChild);
        ENG_fn_bArrayPushPointer(&stNew, pCopy);
    }
    for (u32 i = 0; i < ulShapes; ++i) {
        NAV_st_NavShape* pShape = ppShapes[i] ? WOR_g_stPhysicsCalls.m_pfnCreateNavShape() : nullptr;
        if (!pShape)
            continue;
        // Runs after all children are copied, since a shape may refer to any of them and the pairs
        // let it swap each old child for its copy.
        WOR_g_stPhysicsCalls.m_pfnCopyNavShape(pShape, ppShapes[i], ENG_fn_pArrayData<GAO_st_GameObject*>(&stOld),
                                               ENG_fn_pArrayData<GAO_st_GameObject*>(&stNew), stNew.m_ulCount);
        ENG_fn_bArrayPushPointer(&pGroup->m_stNavShapes, pShape);
        ENG_fn_bArrayPushPointer(&pGroup->m_stShapeLinks, ppShapes[i]);
    }
    // The two arrays were just a map for the shapes. The copies they name belong to the group and
    // stay alive.
    ENG_fn_vArrayFree(&stOld);
    ENG_fn_vArrayFree(&stNew);
    return pGroup;
}

bool GAO_fn_bIsGroupableObject(const GAO_st_GameObject* pObject)
{
    // The order of the tests matters: the object is checked before its fields are read, and the
    // visual's flags are read when both the identity bit and the pointer say that there is a
    // visual.
    return pObject && GAO_fn_bIsValidObject(pObject) &&
           !((pObject->m_ulIdentityFlags & GAO_C_ulVisual) && pObject->m_pstVisual &&
             (pObject->m_pstVisual->m_ulFlags & GAO_C_ulVisualFlag80)) &&
           !GAO_fn_bIsSpecialKind(pObject);
}

bool GAO_fn_bCanJoinGroup(const GAO_st_GameObject* pObject, const GAO_st_Group* pGroup)
{
    if (!GAO_fn_bIsGroupableObject(pObject) || (pObject->m_uwStateFlags & GAO_C_uwState0004))
        return false;
    // A null group stands for one yet to be made: it has no children to compare with, so any
    // object that passed the tests above can join.
    auto** ppChildren = pGroup ? ENG_fn_pArrayData<GAO_st_GameObject*>(&pGroup->m_stChildren) : nullptr;
    for (u32 i = 0; ppChildren && i < pGroup->m_stChildren.m_ulCount; ++i)
        if (ppChildren[i] == pObject)
            return false;
    return true;
}
