// Game objects entering and leaving the world's tables.
#include "engine/world/wor_objects.h"

#include "engine/world/wor_module_calls.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_keyed_table.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_holders.h"
#include "engine/world/wor_lights.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Puts game objects into a world's slot tables, takes them out again, and answers how far they are
// from the cameras. Insertion files an object in one activity table and, if it can be displayed,
// one display table, with one reference held per entry; removal undoes the lights and entries and
// drops those references last. The table indexes, group byte and activity flags on the object tie
// the two sides together and must change with the tables. The camera tests share one squared
// distance, taken to the object's box or else its position.
constexpr u8 kActivityBitsCleared = 0x43;  // bits 0, 1, 6
// Set together when an object enters the visible table and cleared together when it leaves a
// display table.
constexpr u8 kVisibleBits = 0x42;          // bits 1 and 6
constexpr u8 kRemovedBit = 0x20;           // bit 5
// One of these bits is enough to give the object a display entry.
constexpr u32 kDisplayIdentity = GAO_C_ulVisual | GAO_C_ulParticles | GAO_C_ulEffectList;
// Here both bits are required, so the test compares the masked flags with the whole value.
constexpr u32 kNavObstacle = GAO_C_ulNavigation | GAO_C_ulExtended;

void SetGroups(GAO_st_GameObject* pObject, u8 ucActivity, u8 ucDisplay)
{
    // Activity group 2 with display group 3 is stored as 0x32. Removal splits the byte again to
    // find the tables, so a group must fit in four bits.
    pObject->m_ucTableGroups = static_cast<u8>((ucDisplay << 4) | (ucActivity & 0x0F));
}

// The world's light list keeps its order: lights are applied in it.
void RemoveFromLightList(WOR_st_World* pWorld, const GAO_st_GameObject* pObject)
{
    ENG_st_Array* pList = &pWorld->m_stLights;
    auto** ppLights = ENG_fn_pArrayData<GAO_st_GameObject*>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        if (ppLights[i] == pObject) {
            // Closes the gap without reordering: with 5 lights and a match at index 1, the 3
            // behind it move down one. For the last light the size is 0 and nothing moves.
            std::memmove(&ppLights[i], &ppLights[i + 1], (pList->m_ulCount - i - 1) * sizeof(*ppLights));
            --pList->m_ulCount;
            return;
        }
}

// A visual leaving the display: switched off, its light list emptied.
void SwitchOffVisual(GAO_st_Visual* pVisual)
{
    WOR_fn_vUnhookObjectLights(pVisual);
    GAO_fn_vClearVisualLights(pVisual);
}

// Drops ulTimes references; only the last drop may free the object.
// The count is changed by compare-exchange, as other tasks hold and let go
// of the object meanwhile.
void ReleaseTimes(GAO_st_GameObject* pObject, u32 ulTimes)
{
    std::atomic_ref<u16> aCount(pObject->m_uwRefCount);
    // With ulTimes at 3 this loop drops two references and the call after it drops the third.
    for (; ulTimes > 1; --ulTimes) {
        u16 uwSeen = aCount.load(std::memory_order_relaxed);
        // A failed exchange reloads uwSeen, so the floor of 1 is tested again against the current
        // count before each new attempt.
        while (uwSeen > 1 &&
               !aCount.compare_exchange_weak(uwSeen, u16(uwSeen - 1), std::memory_order_acq_rel, std::memory_order_relaxed)) {
        }
        // One reference is left for the final release; going below it here would reach 0 without
        // the object being freed, or wrap the count.
        if (uwSeen <= 1)
            break;
    }
    // With no table entry given up there is no reference to drop.
    if (ulTimes != 0)
        GAO_fn_lRelease(pObject, 0);
}

// The steps of a removal at in-world count 0 after the light steps. Every
// holder that lets go of the object drops its reference, so the object is
// released once per table it leaves; the releases come last as they may
// free it.
void TakeOutOfTables(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    // What follows the object from outside lets go of it: the views, the
    // viewport entries scripts ask, the camera slots and the world's lists.
    WOR_fn_vObjectLeaves(pWorld, pObject);
    WOR_fn_bRemoveActivator(pWorld, pObject);
    if ((pObject->m_ulIdentityFlags & GAO_C_ulActor) && pObject->m_pstActor)
        WOR_g_stAnimationCalls.m_pfnDetachActor(pObject->m_pstActor);

    // Counts the entries really freed, not the tables looked at, as each of those entries carried
    // one reference.
    u32 ulReleases = 0;
    if (pObject->m_uwDisplayIndex != GAO_C_uwNoTableIndex) {
        WOR_st_SlotTable* pTable = WOR_fn_pstDisplayTable(pWorld, static_cast<u8>(pObject->m_ucTableGroups >> 4));
        const u32 ulIndex = pObject->m_uwDisplayIndex;
        if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject))
            SwitchOffVisual(pVisual);
        else if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject))
            WOR_g_stEffectsCalls.m_pfnReleaseEffectListBuffers(pList);
        pObject->m_ucActivityFlags &= static_cast<u8>(~kVisibleBits);
        pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
        // The index is only believed if the slot still names this object. Freeing it unchecked
        // could empty another object's entry and drop a reference that was not held for this one.
        if (pTable && WOR_fn_bSlotHolds(pTable, ulIndex, WOR_C_ulPairSlotSize, pObject)) {
            WOR_fn_vFreePairSlot(pTable, ulIndex);
            ++ulReleases;
        }
    }
    if (pObject->m_uwActivityIndex != GAO_C_uwNoTableIndex) {
        const u8 ucGroup = pObject->m_ucTableGroups & 0x0F;
        WOR_st_SlotTable* pTable = WOR_fn_pstActivityTable(pWorld, ucGroup);
        const u32 ulIndex = pObject->m_uwActivityIndex;
        pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
        if (WOR_fn_bSlotHolds(pTable, ulIndex, WOR_C_ulObjectSlotSize, pObject)) {
            // Only members of the active group were activated on insertion, so only they are
            // deactivated, and this happens while the reference of the entry is still held.
            if (ucGroup == WOR_C_ucActiveGroup)
                GAO_fn_vDeactivateObject(pObject, pWorld);
            WOR_fn_vFreeTableSlot(pTable, ulIndex);
            ++ulReleases;
        }
    }
    // Needed for a detach, which gets here with whatever count the object had; a normal removal
    // has already counted down to 0.
    pObject->m_ucInWorldCount = 0;
    pObject->m_ucActivityFlags |= kRemovedBit;
    // The first entry naming the object goes with its hold. With the count
    // at 0 no entry is left that its full count refused: a mark kept would
    // let the next removal of the object, counted in again, take the mark
    // instead of the object.
    WOR_st_SlotTable* pAll = &pWorld->mo_AllGameObjectTable;
    WOR_st_ObjectSlot* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(pAll);
    bool bFreed = false;
    // The object stores no index into this table, so the whole of it is searched. The search goes
    // on after the first match because the marks of later entries must be cleared too.
    for (u32 i = 0; i < pAll->m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]) || pSlots[i].m_pObject != pObject)
            continue;
        pSlots[i].m_ulWord &= ~WOR_C_ulSlotUncounted;
        if (!bFreed) {
            WOR_fn_vFreeTableSlot(pAll, i);
            bFreed = true;
            ++ulReleases;
        }
    }
    // Nothing may touch the object after this line, since the last release can free it.
    ReleaseTimes(pObject, ulReleases);
}

// Clears the mark of one entry of the world's table of all objects that
// names the object without having been counted; false when none does.
bool TakeUncountedEntry(WOR_st_World* pWorld, const GAO_st_GameObject* pObject)
{
    WOR_st_SlotTable* pAll = &pWorld->mo_AllGameObjectTable;
    WOR_st_ObjectSlot* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(pAll);
    for (u32 i = 0; i < pAll->m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&pSlots[i]) && pSlots[i].m_pObject == pObject &&
            (pSlots[i].m_ulWord & WOR_C_ulSlotUncounted)) {
            // Only the mark is cleared and the slot stays taken, so each call uses up one marked
            // entry at most.
            pSlots[i].m_ulWord &= ~WOR_C_ulSlotUncounted;
            return true;
        }
    return false;
}

// The first steps of every removal: the object leaves the light list and a
// light lets go of the world's objects.
void LeaveLights(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    RemoveFromLightList(pWorld, pObject);
    if (pObject->m_ulIdentityFlags & GAO_C_ulLight)
        WOR_fn_vUnhookLightFromObjects(pWorld, pObject);
}

// How a table's objects are let go when the world frees its tables.
enum class TableRelease {
    Visible,      // display state and actor bindings undone
    Active,       // unregistered, actor bindings undone
    Inactive,     // actor bindings undone
    ClearState,   // the table's state flag cleared
};

// Releases every live object of a table and empties it. An object that
// survives the release no longer points into the table.
void ReleaseTable(WOR_st_World* pWorld, WOR_st_SlotTable* pTable, bool bDisplayTable, TableRelease eHow,
                  u16 uwStateToClear, bool bKeepObjectState)
{
    // The two slot layouts differ in size, and a wrong choice would step into the middle of
    // entries. Both begin with the object pointer, which lets one loop read either kind.
    const u32 ulSize = bDisplayTable ? WOR_C_ulPairSlotSize : WOR_C_ulObjectSlotSize;
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        void* pSlot = static_cast<u8*>(pTable->m_pSlots) + static_cast<size_t>(i) * ulSize;
        if (WOR_fn_bIsSlotFree(pSlot))
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(*static_cast<void**>(pSlot));
        // An entry whose object is gone or not valid is passed over without a release.
        if (!pObject || !GAO_fn_bIsValidObject(pObject))
            continue;
        // Done even when the object state is kept, because the table is emptied in both cases and
        // an old index would point at a slot that may be reused.
        if (bDisplayTable)
            pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
        else
            pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
        // Keeping the state skips the whole switch; the index reset and the release still take
        // place.
        if (!bKeepObjectState) {
            switch (eHow) {
            case TableRelease::Visible:
                if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject)) {
                    SwitchOffVisual(pVisual);
                    if (WOR_g_stEffectsCalls.m_pfnDecalModuleRunning())
                        WOR_g_stEffectsCalls.m_pfnRemoveOwnerDecals(pVisual->m_lDecalOwner);
                }
                // Tested apart from the visual, so an object that has both gets both undone.
                if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject))
                    WOR_g_stEffectsCalls.m_pfnReleaseEffectListBuffers(pList);
                WOR_fn_vFreeActorBindings(pObject);
                pObject->m_ucActivityFlags &= static_cast<u8>(~kVisibleBits);
                break;
            case TableRelease::Active:
                GAO_fn_vDeactivateObject(pObject, pWorld);
                WOR_fn_vFreeActorBindings(pObject);
                break;
            case TableRelease::Inactive:
                WOR_fn_vFreeActorBindings(pObject);
                break;
            case TableRelease::ClearState:
                // Only the given bit goes: state 0x05 with 0x04 to clear becomes 0x01.
                GAO_fn_vSetStateFlags(pObject, static_cast<u16>(pObject->m_uwStateFlags & ~uwStateToClear));
                break;
            }
        }
        // Comes after the state changes because it may free the object.
        GAO_fn_lRelease(pObject, 0);
    }
    // The slot memory stays with the table; with the counts at 0 the old contents are no longer
    // reached by a scan.
    pTable->m_ulCount = 0;
    pTable->m_ulFreeCount = 0;
    pTable->m_ulHighWater = 0;
    pTable->m_ulHoleCount = 0;
}

f32 SquaredDistanceToObject(GAO_st_GameObject* pObject, const MTH_st_Vector3& stPoint)
{
    if ((pObject->m_ulIdentityFlags & GAO_C_ulBounds) && pObject->m_pstBounds) {
        const GEO_st_Box& b = pObject->m_pstBounds->m_stWorldBox;
        // Per axis the distance is 0 inside the box and the gap to the nearer face outside. For a
        // box from 2 to 5 a point at 1 gives 1, at 4 gives 0 and at 7 gives 2.
        const f32 dx = std::max({b.m_stMin.x - stPoint.x, 0.0f, stPoint.x - b.m_stMax.x});
        const f32 dy = std::max({b.m_stMin.y - stPoint.y, 0.0f, stPoint.y - b.m_stMax.y});
        const f32 dz = std::max({b.m_stMin.z - stPoint.z, 0.0f, stPoint.z - b.m_stMax.z});
        return dx * dx + dy * dy + dz * dz;
    }
    const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject);
    // An object with neither box nor position counts as very far away instead of lying at the
    // origin.
    if (!p)
        return GEO_C_fHuge;
    const f32 dx = p->x - stPoint.x, dy = p->y - stPoint.y, dz = p->z - stPoint.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void WOR_fn_vInsertGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld, u8 ucActivityGroup, u8 ucDisplayGroup)
{
    // Only an object at count 0 is inserted. A second call for an object already counted in
    // changes nothing and does not raise the count.
    if (!pObject || !pWorld || pObject->m_ucInWorldCount != 0)
        return;
    pObject->m_ucActivityFlags &= static_cast<u8>(~kActivityBitsCleared);
    pObject->m_ucInWorldCount = 1;
    GAO_fn_vAssignKeyedIndex(pObject, pWorld->m_ulWorldKey);

    if ((pObject->m_ulIdentityFlags & GAO_C_ulBounds) && pObject->m_pstBounds) {
        // The box is brought up to date before the world box is widened by it. The world box only
        // grows here: a minimum x of 0 and an object reaching to -3 give -3, and a removal does
        // not shrink it again.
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
    const bool bHidden = bDisplayed && (pObject->m_uwStateFlags & GAO_C_uwStateHidden);
    // Hiding overrides the display group asked for, so the object goes to the hidden table and
    // gets no visible bits.
    if (bHidden)
        ucDisplay = WOR_C_ucHiddenGroup;
    // Written before the tables are filled, since removal looks up both tables through this byte.
    SetGroups(pObject, ucActivity, ucDisplay);

    WOR_st_SlotTable* pActivity = WOR_fn_pstActivityTable(pWorld, ucActivity);
    const s32 lActivity = WOR_fn_lObjectSlotAdd(pActivity, pObject, pObject->m_ulIdentityFlags,
                                                WOR_fn_ulSlotFlagWord(pObject), 0);
    // An entry stands for a holder: with the count full the entry goes again.
    if (lActivity >= 0 && !GAO_fn_bHoldObject(pObject)) {
        WOR_fn_vFreeTableSlot(pActivity, static_cast<u32>(lActivity));
        pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
    } else if (lActivity >= 0) {
        pObject->m_uwActivityIndex = static_cast<u16>(lActivity);
        // Activation waits until the index is stored and the entry holds its reference.
        if (ucActivity == WOR_C_ucActiveGroup)
            GAO_fn_vActivateObject(pObject, pWorld);
    }

    if (!bDisplayed)
        return;
    GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject);
    if (bHidden) {
        if (pVisual) {
            WOR_fn_vUnhookObjectLights(pVisual);
            // A hidden visual starts at alpha 0 and without lights; a shown one is hooked to the
            // world's lights and starts at 1.
            WOR_fn_ucAlphaByte(pVisual, 0.0f);
        }
    } else if (pVisual) {
        WOR_fn_vSetVisualLightFlag(pVisual);
        WOR_fn_vHookObjectLights(pWorld, pObject, pVisual);
        WOR_fn_ucAlphaByte(pVisual, 1.0f);
    } else if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject)) {
        // The counterpart of the buffer release done when the object leaves its display table.
        WOR_g_stEffectsCalls.m_pfnRestoreEffectListBuffers(pList);
    }
    WOR_st_SlotTable* pDisplay = WOR_fn_pstDisplayTable(pWorld, ucDisplay);
    // A missing table is treated like a failed add: the object keeps its activity entry but gets
    // no display entry.
    const s32 lDisplay = pDisplay ? WOR_fn_lPairSlotAdd(pDisplay, pObject, pObject->m_ulIdentityFlags) : -1;
    if (lDisplay < 0)
        return;
    if (!GAO_fn_bHoldObject(pObject)) {
        WOR_fn_vFreePairSlot(pDisplay, static_cast<u32>(lDisplay));
        return;
    }
    pObject->m_uwDisplayIndex = static_cast<u16>(lDisplay);
    // Objects in other display groups have a display index too, so the index alone does not mean
    // visible.
    if (ucDisplay == WOR_C_ucVisibleGroup)
        pObject->m_ucActivityFlags |= kVisibleBits;
}

// Returns the in-world count that remains, or -1 when nothing could be removed. Only the call that
// brings the count to 0 touches lights and tables, and after a 0 the caller must reckon with the
// object having been freed.
s32 WOR_fn_lRemoveGameObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld)
{
    if (!pObject || !pWorld || pObject->m_ucInWorldCount == 0)
        return -1;
    // The last count going while the world still lists the object by an
    // entry its full count refused: that entry goes instead, uncounted as it
    // came, and the object stays as long as the world's entries do.
    if (pObject->m_ucInWorldCount == 1 && TakeUncountedEntry(pWorld, pObject))
        return pObject->m_ucInWorldCount;
    // With a count of 3 this returns 2 and leaves all entries in place.
    if (--pObject->m_ucInWorldCount != 0)
        return pObject->m_ucInWorldCount;
    // Runs before the 0x80 test, so an object that keeps its place has still left the lights and
    // stands at count 0.
    LeaveLights(pWorld, pObject);
    // A visual marked 0x80 keeps its place in the tables.
    if (GAO_fn_bVisualHasFlag80(pObject))
        return 0;
    TakeOutOfTables(pWorld, pObject);
    return 0;
}

// Takes the object out at once whatever its in-world count, and without the 0x80 exception of a
// normal removal.
s32 WOR_fn_lDetachGameObject(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    if (!pObject || !pWorld)
        return -1;
    LeaveLights(pWorld, pObject);
    // The obstacle is cleared while the object is still whole; the table step at the end may free
    // it.
    if ((pObject->m_ulIdentityFlags & kNavObstacle) == kNavObstacle && pObject->m_pstExtended &&
        pObject->m_pstExtended->m_pstNavBlock)
        WOR_g_stPhysicsCalls.m_pfnClearObstacle(pObject, pObject->m_pstExtended->m_pstNavBlock);
    if (const GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject))
        if (WOR_g_stEffectsCalls.m_pfnDecalModuleRunning())
            WOR_g_stEffectsCalls.m_pfnRemoveOwnerDecals(pVisual->m_lDecalOwner);
    TakeOutOfTables(pWorld, pObject);
    return 0;
}

// Empties the activity and display tables in one go, dropping one reference per live entry. The
// in-world counts and the table of all objects are not touched. With bKeepObjectState set, the
// objects keep flags, lights and bindings and lose only their table index and reference.
void WOR_fn_vFreeObjectTables(WOR_st_World* pWorld, u8 bKeepObjectState)
{
    if (!pWorld)
        return;
    const bool bKeep = bKeepObjectState != 0;
    ReleaseTable(pWorld, &pWorld->m_stVisibleTable, true, TableRelease::Visible, 0, bKeep);
    if (pWorld->mo_ActiveGameObjectTable.m_pSlots)
        ReleaseTable(pWorld, &pWorld->mo_ActiveGameObjectTable, false, TableRelease::Active, 0, bKeep);
    // Zeroed after the active table has been released, so that the deactivations come before the
    // reset.
    for (u32& ulCounter : pWorld->m_aulActivityCounters)
        ulCounter = 0;
    ReleaseTable(pWorld, &pWorld->mao_InactiveGameObjectTable, false, TableRelease::Inactive, 0, bKeep);
    // These lists use pair slots, so they pass true: that selects the pair size and resets the
    // display index instead of the activity index.
    for (WOR_st_SlotTable& stList : pWorld->m_astInactiveGroupLists)
        ReleaseTable(pWorld, &stList, true, TableRelease::Inactive, 0, bKeep);
    ReleaseTable(pWorld, &pWorld->mo_NeverActiveGameObjectTable, false, TableRelease::ClearState,
                 GAO_C_uwStateNeverActive, bKeep);
    ReleaseTable(pWorld, &pWorld->m_stHiddenTable, true, TableRelease::ClearState, GAO_C_uwStateHidden, bKeep);
    // Both arrays are filled with slices of objects that may be gone by now; zero offsets and
    // counts leave nothing to walk.
    for (WOR_st_ObjectArray* pArray : {&pWorld->m_stCategoryArray, &pWorld->m_stVisibleArray}) {
        std::fill(std::begin(pArray->m_aulOffsets), std::end(pArray->m_aulOffsets), 0u);
        std::fill(std::begin(pArray->m_aulCounts), std::end(pArray->m_aulCounts), 0u);
    }
}

void WOR_fn_vAfterLoadInitGameObject(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    if (!pObject)
        return;
    // A camera is never drawn.
    if (pObject->m_ucKind == GAO_C_ucKindCamera && (pObject->m_ulIdentityFlags & GAO_C_ulVisual))
        GAO_fn_lChangeIdentityFlags(pObject, pObject->m_ulIdentityFlags & ~GAO_C_ulVisual);
    if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject)) {
        GAO_fn_vClearVisualLights(pVisual);
        // A visual without geometry has nothing to be reset from and keeps what was loaded.
        if (pVisual->m_pGeometry)
            GAO_fn_vResetVisualFromGeometry(pVisual);
        if (pVisual->m_ulFlags & GAO_C_ulVisualFacingLow)
            WOR_g_stRenderCalls.m_pfnAddObjectView(pWorld, pVisual);
    }
    GAO_fn_vRefreshAfterLoad(pObject);
    // The list read with the object holds only its template's reference; the
    // template is loaded now, so the list takes its elements (or, without a
    // template, goes).
    if (pObject->m_ulIdentityFlags & GAO_C_ulEffectList)
        GAO_fn_vRefreshEffectList(pObject);
    if (pObject->m_ulIdentityFlags & GAO_C_ulDynamics)
        WOR_g_stPhysicsCalls.m_pfnPrepareDynamics(pObject);
    if ((pObject->m_ulIdentityFlags & GAO_C_ulSound) && pObject->m_pstExtended) {
        if (SND_st_ObjectSoundComponent* pSound = pObject->m_pstExtended->m_pstSound)
            WOR_g_stSoundCalls.m_pfnResetObjectSoundActions(pSound);
    }
}

void WOR_fn_vApplyObjectOffset(GAO_st_GameObject* pObject)
{
    if (!pObject || !(pObject->m_ulIdentityFlags & GAO_C_ulPlacement) || !pObject->m_pPlacement)
        return;
    // Copied by value, so that writing the positions cannot change the offset halfway through.
    const MTH_st_Vector3 stOrigin = *GAO_fn_pstGetWorldOrigin(pObject);
    // Both positions move by the same amount: origin (100, 0, 0) turns (1, 2, 3) into (101, 2, 3).
    // The offset is added again on each call, so a placement must be passed in once only.
    for (MTH_st_Vector3* p : {GAO_fn_pstGetPosition(pObject), GAO_fn_pstGetSecondPosition(pObject)})
        if (p) {
            p->x += stOrigin.x;
            p->y += stOrigin.y;
            p->z += stOrigin.z;
        }
}

u32 WOR_fn_ulSlotFlagWord(const GAO_st_GameObject* pObject)
{
    // Mode flags fill the top byte, activity flags the next and state flags the low half: 0x01,
    // 0x43 and 0x0010 give 0x01430010. The activity table receives this word as a copy when the
    // object is added.
    return (static_cast<u32>(pObject->m_ucModeFlags) << 24) | (static_cast<u32>(pObject->m_ucActivityFlags) << 16) |
           pObject->m_uwStateFlags;
}

void WOR_fn_vFreeActorBindings(GAO_st_GameObject* pObject)
{
    ANI_st_Actor* pActor = pObject && (pObject->m_ulIdentityFlags & GAO_C_ulActor) ? pObject->m_pstActor : nullptr;
    if (!pActor)
        return;
    if (void* pGraph = WOR_g_stAnimationCalls.m_pfnGetActorGraph(pActor))
        WOR_g_stAnimationCalls.m_pfnBindGraph(pGraph, 0xffff, 0xffff);
    // The set is taken from the actor and destroyed here, so this function ends its life.
    if (void* pSet = WOR_g_stAnimationCalls.m_pfnTakeActorControllerSet(pActor))
        WOR_g_stAnimationCalls.m_pfnDestroyControllerSet(pSet, nullptr);
}

void WOR_fn_vStorePlacementAsReset(GAO_st_GameObject* pObject)
{
    // Both identity bits are required, as the second placement is the one written to.
    if (!pObject || !pObject->m_pPlacement ||
        (pObject->m_ulIdentityFlags & (GAO_C_ulPlacement | GAO_C_ulSecondPlacement)) !=
            (GAO_C_ulPlacement | GAO_C_ulSecondPlacement))
        return;
    // The matrix and position placements are different structures, so the cast must match the
    // object or the copy would land at a wrong offset.
    if (GAO_fn_bHasMatrix(pObject)) {
        auto* pPlacement = static_cast<GAO_st_MatrixPlacement*>(pObject->m_pPlacement);
        pPlacement->m_stSecond = pPlacement->m_stMatrix;
    } else {
        auto* pPlacement = static_cast<GAO_st_PositionPlacement*>(pObject->m_pPlacement);
        pPlacement->m_stSecond = pPlacement->m_stPosition;
    }
}

namespace {

bool HasViewport(const WOR_st_World* pWorld)
{
    const auto* pEntries = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    // An entry can be present with a null viewport, so the count alone does not answer the
    // question.
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i)
        if (pEntries[i].m_pstViewport)
            return true;
    return false;
}

// The camera records of the world's registered viewports.
template <class F>
void ForEachViewportCamera(const WOR_st_World* pWorld, F f)
{
    const auto* pEntries = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    // Entry i belongs to camera record i, so the walk is capped by the camera limit even if the
    // list is longer.
    const u32 ulCount = std::min(pWorld->m_stViewports.m_ulCount, WOR_C_ulMaxViewports);
    for (u32 i = 0; i < ulCount; ++i)
        if (pEntries[i].m_pstViewport && f(pWorld->m_astCameras[i]))
            return;
}

f32 ScaledDistanceSq(GAO_st_GameObject* pObject, const MTH_st_Vector3& stPoint)
{
    // The factor is already inverted and squared, so it applies to the squared distance directly:
    // 0.25 turns 100 into 25, as if the object were 5 away instead of 10.
    return GAO_g_afDistanceFactorInvSq[pObject->m_ucDistanceFactor] * SquaredDistanceToObject(pObject, stPoint);
}

// The point a camera looks at for the object: its box centre, else its
// position; false without either.
bool ObjectCentre(GAO_st_GameObject* pObject, MTH_st_Vector3* pCentre)
{
    if ((pObject->m_ulIdentityFlags & GAO_C_ulBounds) && pObject->m_pstBounds) {
        const GEO_st_Box& b = pObject->m_pstBounds->m_stWorldBox;
        *pCentre = {(b.m_stMin.x + b.m_stMax.x) * 0.5f, (b.m_stMin.y + b.m_stMax.y) * 0.5f,
                    (b.m_stMin.z + b.m_stMax.z) * 0.5f};
        return true;
    }
    const MTH_st_Vector3* p = GAO_fn_pstGetPosition(pObject);
    if (!p)
        return false;
    *pCentre = *p;
    return true;
}

}  // namespace

bool WOR_fn_bDistanceToCameras(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual, f32 fScale)
{
    // Adds the hidden and active tests to the range test below, which does not make them itself.
    if (!pObject || (pObject->m_uwStateFlags & GAO_C_uwStateHidden) || !(pObject->m_ucActivityFlags & GAO_C_ucActive))
        return false;
    return WOR_fn_bWithinCameraRange(pObject, pWorld, pVisual, fScale);
}

bool WOR_fn_bWithinCameraRange(GAO_st_GameObject* pObject, WOR_st_World* pWorld, GAO_st_Visual* pVisual, f32 fScale)
{
    // A visual passed in takes precedence over the object's own.
    GAO_st_Visual* pOwn = pVisual ? pVisual : GAO_fn_pstVisualOf(pObject);
    // Stands before the exemptions on purpose: an object flagged as visual but without geometry is
    // out of range even when its state would otherwise let it pass.
    if ((pObject->m_ulIdentityFlags & GAO_C_ulVisual) && (!pOwn || !pOwn->m_pGeometry))
        return false;
    if (pObject->m_uwStateFlags & GAO_C_uwState0002)
        return true;
    // These cases pass without measuring, so the camera distance stored in the visual is left as
    // it was.
    if (!pWorld || !HasViewport(pWorld) || (pOwn && (pOwn->m_ulFlags & GAO_C_ulVisualNeverFades)) ||
        (pObject->m_ulIdentityFlags & GAO_C_ulParticles))
        return true;
    const WOR_st_CameraRecord* pBest = nullptr;
    f32 fBestWeighted = 0.0f, fBestSq = 0.0f;
    for (const WOR_st_CameraRecord& stCamera : pWorld->m_astCameras) {
        // A range of 0 marks a camera that takes no part.
        if (stCamera.m_fRange == 0.0f)
            continue;
        const f32 fSq = SquaredDistanceToObject(pObject, stCamera.m_stPosition);
        // The weight only chooses the camera. Squares 100 at weight 1 and 144 at weight 0.5
        // compare as 100 and 72, so the second camera wins, and its unweighted 144 goes into the
        // range test.
        const f32 fWeighted = fSq * stCamera.m_fWeight;
        if (!pBest || fWeighted < fBestWeighted) {
            pBest = &stCamera;
            fBestWeighted = fWeighted;
            fBestSq = fSq;
        }
    }
    // No camera with a range means no limit.
    if (!pBest)
        return true;
    if (pOwn)
        GAO_fn_vSetVisualCameraDistance(pOwn, fBestSq);
    const f32 fRange = pBest->m_fRange * fScale;
    // Compared as squares to save a root. Range 50 at scale 2 gives 10000; a stored square of
    // 36000 with factor 0.25 gives 9000, which is in range. A distance equal to the range is out.
    return fRange * fRange > GAO_g_afDistanceFactorInvSq[pObject->m_ucDistanceFactor] * fBestSq;
}

bool WOR_fn_bNearAnyCamera(GAO_st_GameObject* pObject)
{
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pObject || !pWorld || (pObject->m_uwStateFlags & GAO_C_uwStateHidden) ||
        !(pObject->m_ucActivityFlags & GAO_C_ucActive))
        return false;
    const GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject);
    if (pVisual && (pVisual->m_ulFlags & GAO_C_ulVisualNeverFades))
        return true;
    bool bNear = false;
    ForEachViewportCamera(pWorld, [&](const WOR_st_CameraRecord& stCamera) {
        // The assignment is also the return value, so the walk ends at the first near camera.
        // Neither the camera's range nor the object's distance factor counts here.
        return bNear = SquaredDistanceToObject(pObject, stCamera.m_stPosition) < WOR_C_fNearCameraSq;
    });
    return bNear;
}

bool WOR_fn_bDistanceToBox(GAO_st_GameObject* pObject, const MTH_st_Vector3* pPoint, u8 bFromSnapshot, f32 fDistance)
{
    if (!pObject || !pPoint)
        return false;
    // With bFromSnapshot set the box is used as it stands; otherwise it is refreshed first so that
    // the distance fits the current placement.
    if (!bFromSnapshot)
        GAO_fn_vUpdateAABoxIfNeeded(pObject);
    return ScaledDistanceSq(pObject, *pPoint) < fDistance * fDistance;
}

bool WOR_fn_bFirstCameraDistance(u32 ulVisualFlags, GAO_st_GameObject* pObject, const WOR_st_World* pWorld, f32 fScale,
                                 f32* pfDistanceSq)
{
    f32 fDistanceSq = 0.0f;
    // Starts as in range at distance 0, which is the answer when no camera with a range is found
    // or the visual never fades.
    bool bInRange = true;
    if (pObject && pWorld && !(ulVisualFlags & GAO_C_ulVisualNeverFades))
        ForEachViewportCamera(pWorld, [&](const WOR_st_CameraRecord& stCamera) {
            if (stCamera.m_fRange == 0.0f)
                return false;
            fDistanceSq = ScaledDistanceSq(pObject, stCamera.m_stPosition);
            const f32 fRange = stCamera.m_fRange * fScale;
            bInRange = fRange * fRange > fDistanceSq;
            // The first viewport camera with a range settles the result, even if a later one is
            // nearer.
            return true;
        });
    // Written on each path, also for a null object, where the function itself returns false.
    if (pfDistanceSq)
        *pfDistanceSq = fDistanceSq;
    return pObject && bInRange;
}

bool WOR_fn_bCameraDistance(GAO_st_GameObject* pObject, f32* pfDistanceSq)
{
    if (!pObject || !WOR_g_CurrentWorld)
        return false;
    bool bFound = false;
    f32 fBest = 0.0f;
    ForEachViewportCamera(WOR_g_CurrentWorld, [&](const WOR_st_CameraRecord& stCamera) {
        const f32 fSq = ScaledDistanceSq(pObject, stCamera.m_stPosition);
        if (!bFound || fSq < fBest)
            fBest = fSq;
        bFound = true;
        // Returning false keeps the walk going, as the smallest distance is known only after the
        // last camera.
        return false;
    });
    // Without a camera the caller's value is left unchanged, so the return value must be checked
    // before using it.
    if (bFound && pfDistanceSq)
        *pfDistanceSq = fBest;
    return bFound;
}

bool WOR_fn_bInCameraCone(GAO_st_GameObject* pObject, f32 fCone)
{
    // Scales the angle so that a right angle becomes 1 and the opposite direction nearly 2.
    constexpr f32 kTwoOverPi = 0.63661975f;
    constexpr f32 kMaxCosine = 0.9999f;
    MTH_st_Vector3 stCentre;
    if (!pObject || !WOR_g_CurrentWorld || !ObjectCentre(pObject, &stCentre))
        return false;
    bool bSeen = false;
    ForEachViewportCamera(WOR_g_CurrentWorld, [&](const WOR_st_CameraRecord& stCamera) {
        // A camera this close sees the object whichever way it faces. With a threshold above 0
        // this also catches a camera exactly at the centre of the object, where the length below
        // would be 0.
        if (SquaredDistanceToObject(pObject, stCamera.m_stPosition) < WOR_C_fSeenByCameraSq)
            return bSeen = true;
        const MTH_st_Vector3 d{stCentre.x - stCamera.m_stPosition.x, stCentre.y - stCamera.m_stPosition.y,
                               stCentre.z - stCamera.m_stPosition.z};
        const f32 fLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The quotient is a cosine only if this axis has length 1, since only d is divided by its
        // length.
        const MTH_st_Vector3& a = stCamera.m_stAxis;
        // Clamped short of +-1 so acos stays finite and exact alignment
        // does not depend on rounding; the angle lies in (0, pi).
        const f32 fCosine = std::clamp((d.x * a.x + d.y * a.y + d.z * a.z) / fLength, -kMaxCosine, kMaxCosine);
        // A cosine of 0.7071 is an angle of 0.7854, scaled to 0.5, and must lie below the cone
        // constant times fCone; a smaller fCone narrows the cone. The first camera that sees the
        // object ends the walk.
        return bSeen = std::acos(fCosine) * kTwoOverPi < WOR_C_fConeAngle * fCone;
    });
    return bSeen;
}
