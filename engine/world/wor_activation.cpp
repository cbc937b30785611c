// Activity of the world's objects: the sweeps of ComputeActivation, the
// per-object activation steps, state-flag changes, the exclusive AI mode and
// the rebuild of the activity tables.
#include "engine/world/wor_activation.h"

#include "engine/world/wor_module_calls.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/prf_profiler.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_lights.h"
#include "engine/world/wor_queries.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

// Moves a world's objects between activity tables and display tables, and switches their lights,
// physics, sound and broad-phase entries on or off to match. An object records its place as a
// group and an index, and a table entry stands for one reference, which a move hands on to the
// next entry. GAO_fn_vComputeActivation applies a pending exclusive-mode change, then sweeps the
// tables and fills the delete and box lists. GAO_fn_vDeleteQueuedObjects and GAO_fn_vUpdateAABoxes
// drain those lists and have to run before the next sweep, which empties them without releasing
// anything.
constexpr u8 kVisibleBits = 0x42;
// One of these bits is enough for GAO_fn_lSetStateFlagsAndTables to look at the show and hide
// flags; without them that step is skipped.
constexpr u32 kDisplayIdentity = GAO_C_ulVisual | GAO_C_ulParticles | GAO_C_ulEffectList;
constexpr u32 kEffectListRuns = 0x10;   // effect-list flag cleared by the exclusive mode
constexpr u32 kKinematicCommand = 61;
// Values of m_ulExclusivePending; 0 there means that no change is waiting.
constexpr u32 kExclusivePendingOn = 1;
constexpr u32 kExclusivePendingOff = 2;

// The world whose activity rebuild collects broad-phase registrations.
WOR_st_World* s_pDeferredBroadPhaseWorld = nullptr;

// Both groups share one byte: activity in the low four bits, display in the high four. A value of
// 0x21 means activity group 1 and display group 2.
u8 ActivityGroup(const GAO_st_GameObject* pObject)
{
    return pObject->m_ucTableGroups & 0x0F;
}
u8 DisplayGroup(const GAO_st_GameObject* pObject)
{
    return static_cast<u8>(pObject->m_ucTableGroups >> 4);
}
// Replaces the low nibble and keeps the display group: 0x21 with group 3 becomes 0x23. Bits of
// ucGroup above the nibble are dropped.
void SetActivityGroup(GAO_st_GameObject* pObject, u8 ucGroup)
{
    pObject->m_ucTableGroups = static_cast<u8>((pObject->m_ucTableGroups & 0xF0) | (ucGroup & 0x0F));
}
// Counterpart for the high nibble: 0x21 with group 3 becomes 0x31, the activity group staying 1.
void SetDisplayGroup(GAO_st_GameObject* pObject, u8 ucGroup)
{
    pObject->m_ucTableGroups = static_cast<u8>((pObject->m_ucTableGroups & 0x0F) | (ucGroup << 4));
}

// The entry carries copies of the object's flags, which go stale when the object changes.
// ApplyExclusiveChange tests the copied identity flags, so they are as recent as the last refresh.
void RefreshEntry(WOR_st_ObjectSlot& stSlot, const GAO_st_GameObject* pObject)
{
    stSlot.m_ulIdentityFlags = pObject->m_ulIdentityFlags;
    stSlot.m_ulFlagWord = WOR_fn_ulSlotFlagWord(pObject);
}

// Adds the object to an activity table under its group; the entry takes the
// reference that bTransfer says the caller hands over, else a new one.
void AddToActivityTable(WOR_st_World* pWorld, GAO_st_GameObject* pObject, u8 ucGroup, bool bTransfer)
{
    WOR_st_SlotTable* pTable = WOR_fn_pstActivityTable(pWorld, ucGroup);
    const s32 lIndex =
        WOR_fn_lObjectSlotAdd(pTable, pObject, pObject->m_ulIdentityFlags, WOR_fn_ulSlotFlagWord(pObject), 0);
    // The group is written even if the add failed; the index decides whether the object really has
    // an entry, so a group read without it proves nothing.
    SetActivityGroup(pObject, ucGroup);
    // An entry stands for a holder: with the count full the entry goes again.
    const bool bHeld = lIndex >= 0 && (bTransfer || GAO_fn_bHoldObject(pObject));
    if (lIndex >= 0 && !bHeld)
        WOR_fn_vFreeTableSlot(pTable, static_cast<u32>(lIndex));
    // Without an entry nobody carries the handed-over reference any more, so it is given back
    // here; otherwise the object could not be freed.
    if (!bHeld) {
        pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
        if (bTransfer)
            GAO_fn_lRelease(pObject, 0);
        return;
    }
    pObject->m_uwActivityIndex = static_cast<u16>(lIndex);
}

// Takes the object out of its activity table; true when an entry held it
// (its reference now belongs to the caller).
bool TakeActivityEntry(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    const u32 ulIndex = pObject->m_uwActivityIndex;
    // No index means no entry, hence no reference to pass on; the caller then has a new one taken.
    if (ulIndex == GAO_C_uwNoTableIndex)
        return false;
    // Cleared before the slot is checked, so an index that no longer matches its slot is dropped
    // as well.
    pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
    WOR_st_SlotTable* pTable = WOR_fn_pstActivityTable(pWorld, ActivityGroup(pObject));
    // Slots are reused, so the slot must still hold this very object before it is freed; otherwise
    // another object's entry would be lost.
    if (!WOR_fn_bSlotHolds(pTable, ulIndex, WOR_C_ulObjectSlotSize, pObject))
        return false;
    WOR_fn_vFreeTableSlot(pTable, ulIndex);
    return true;
}

// The take runs first, as an argument, and needs the old group to find the table; the add then
// overwrites that group. The result of the take says whether a reference comes along.
void MoveActivity(WOR_st_World* pWorld, GAO_st_GameObject* pObject, u8 ucGroup)
{
    AddToActivityTable(pWorld, pObject, ucGroup, TakeActivityEntry(pWorld, pObject));
}

void MoveDisplay(WOR_st_World* pWorld, GAO_st_GameObject* pObject, u8 ucGroup)
{
    bool bTransfer = false;
    // Same scheme as TakeActivityEntry, but on pair slots, and with a display group that may have
    // no table.
    if (const u32 ulIndex = pObject->m_uwDisplayIndex; ulIndex != GAO_C_uwNoTableIndex) {
        WOR_st_SlotTable* pFrom = WOR_fn_pstDisplayTable(pWorld, DisplayGroup(pObject));
        if (pFrom && WOR_fn_bSlotHolds(pFrom, ulIndex, WOR_C_ulPairSlotSize, pObject)) {
            WOR_fn_vFreePairSlot(pFrom, ulIndex);
            bTransfer = true;
        }
    }
    // The new group may be stored only now, because the lookup of the old table above reads the
    // previous one.
    SetDisplayGroup(pObject, ucGroup);
    WOR_st_SlotTable* pTo = WOR_fn_pstDisplayTable(pWorld, ucGroup);
    const s32 lIndex = WOR_fn_lPairSlotAdd(pTo, pObject, pObject->m_ulIdentityFlags);
    // An entry stands for a holder: with the count full the entry goes again.
    const bool bHeld = lIndex >= 0 && (bTransfer || GAO_fn_bHoldObject(pObject));
    if (lIndex >= 0 && !bHeld)
        WOR_fn_vFreePairSlot(pTo, static_cast<u32>(lIndex));
    // As in AddToActivityTable, a failed add leaves the object without an index and gives back the
    // reference it came with.
    if (!bHeld) {
        pObject->m_uwDisplayIndex = GAO_C_uwNoTableIndex;
        if (bTransfer)
            GAO_fn_lRelease(pObject, 0);
        return;
    }
    pObject->m_uwDisplayIndex = static_cast<u16>(lIndex);
}

// Both tests are needed: the group nibble keeps a value even when the object has no display entry.
bool InVisualTable(const GAO_st_GameObject* pObject)
{
    return pObject->m_uwDisplayIndex != GAO_C_uwNoTableIndex && DisplayGroup(pObject) == WOR_C_ucVisibleGroup;
}
bool InHiddenList(const GAO_st_GameObject* pObject)
{
    return pObject->m_uwDisplayIndex != GAO_C_uwNoTableIndex && DisplayGroup(pObject) == WOR_C_ucHiddenGroup;
}

// The object comes back on screen: its visual takes lights again (or its
// effect list gets its buffers back).
void RestoreDisplay(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject)) {
        // An effect list is considered only when there is no visual; an object with both gets its
        // lights back and its effect buffers are left alone here.
        WOR_fn_vSetVisualLightFlag(pVisual);
        WOR_fn_vHookObjectLights(pWorld, pObject, pVisual);
    } else if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject)) {
        WOR_g_stEffectsCalls.m_pfnRestoreEffectListBuffers(pList);
    }
    // Sets two bits, 0x40 and 0x02, which WithdrawDisplay clears together.
    pObject->m_ucActivityFlags |= kVisibleBits;
}

// The object leaves the screen: its visual starts fading and drops its
// lights (or its effect list lets its buffers go).
void WithdrawDisplay(GAO_st_GameObject* pObject)
{
    // Mirrors RestoreDisplay, with the visual again taking precedence over the effect list, so
    // both directions act on the same part of the object.
    if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject)) {
        WOR_fn_vUnhookObjectLights(pVisual);
        GAO_fn_vClearVisualLights(pVisual);
    } else if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject)) {
        WOR_g_stEffectsCalls.m_pfnReleaseEffectListBuffers(pList);
    }
    pObject->m_ucActivityFlags &= static_cast<u8>(~kVisibleBits);
}

// The deletion cases shared by the three activity rules; true when the
// entry was handled (held back one sweep, or removed into the delete list
// with the table's reference).
bool ApplyDeletion(WOR_st_World* pWorld, WOR_st_SlotTable* pTable, GAO_st_GameObject* pObject, u32 ulIndex)
{
    if (!(pObject->m_ucActivityFlags & GAO_C_ucDeleteRequested))
        return false;
    // With both flags set, the first visit clears the hold, gives notice and leaves the entry in
    // place; the next visit finds the request alone and removes it. Returning true keeps the
    // sweeps from activating or moving the object meanwhile.
    if (pObject->m_ucActivityFlags & GAO_C_ucDeleteHeld) {
        pObject->m_ucActivityFlags &= static_cast<u8>(~GAO_C_ucDeleteHeld);
        WOR_g_stAICalls.m_pfnNoticeDeletion();
        return true;
    }
    // The slot is freed without a release because its reference passes to the delete list, which
    // gives it up in GAO_fn_vDeleteQueuedObjects.
    WOR_fn_vFreeTableSlot(pTable, ulIndex);
    pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
    pWorld->m_ucObjectsDeleted = 1;
    // If the list cannot take the object, the reference has no carrier left and is released on the
    // spot.
    if (WOR_fn_lPtrSlotAdd(WOR_fn_pstDeleteList(pWorld), pObject) < 0)
        GAO_fn_lRelease(pObject, 0);
    return true;
}

GAO_st_GameObject* ObjectOf(const WOR_st_ObjectSlot& stSlot)
{
    return static_cast<GAO_st_GameObject*>(stSlot.m_pObject);
}

// Objects with local bounds, or with the compute-box state, need a fresh box each time; for others
// the box is left as it is. Activation, the exclusive pass and the box list all use this one test.
bool NeedsBoxEveryFrame(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & GAO_C_ulLocalBounds) || (pObject->m_uwStateFlags & GAO_C_uwStateComputeBox);
}

void SweepActiveTable(WOR_st_World* pWorld)
{
    WOR_st_SlotTable* pTable = &pWorld->mo_ActiveGameObjectTable;
    WOR_fn_vSweepTable<WOR_st_ObjectSlot>(
        pTable, 100, &GAO_st_GameObject::m_uwActivityIndex, [pWorld, pTable](WOR_st_ObjectSlot& stSlot, u32 i) {
            GAO_st_GameObject* pObject = ObjectOf(stSlot);
            // Refreshed before the tests, so that entries staying in the table leave the sweep
            // with current flags.
            RefreshEntry(stSlot, pObject);
            if (ApplyDeletion(pWorld, pTable, pObject, i))
                return;
            // The object is flagged never-active while still in the active table. Its slot and
            // index are cleared by hand and the reference is handed to the table of group 0, after
            // which its lights, physics and other parts are switched off.
            if (pObject->m_uwStateFlags & GAO_C_uwStateNeverActive) {
                WOR_fn_vFreeTableSlot(pTable, i);
                pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
                AddToActivityTable(pWorld, pObject, 0, true);
                GAO_fn_vDeactivateObject(pObject, pWorld);
            } else if (pObject->m_ulIdentityFlags & GAO_C_ulBounds) {
                // Objects with bounds are listed whether or not they need a new box;
                // GAO_fn_vUpdateAABoxes filters them. The listing takes no reference, and objects
                // just queued for deletion have already returned above.
                WOR_fn_lPtrSlotAdd(WOR_fn_pstBoxList(pWorld), pObject);
            }
        });
}

void SweepInactiveTable(WOR_st_World* pWorld)
{
    WOR_st_SlotTable* pTable = &pWorld->mao_InactiveGameObjectTable;
    WOR_fn_vSweepTable<WOR_st_ObjectSlot>(
        pTable, 100, &GAO_st_GameObject::m_uwActivityIndex, [pWorld, pTable](WOR_st_ObjectSlot& stSlot, u32 i) {
            GAO_st_GameObject* pObject = ObjectOf(stSlot);
            // An entry that is being deleted, held back or flagged never-active stays out of
            // activation. The rest are activated without any distance test.
            if (ApplyDeletion(pWorld, pTable, pObject, i) || (pObject->m_uwStateFlags & GAO_C_uwStateNeverActive))
                return;
            // In GAO_fn_vComputeActivation the active table has been swept by now, so an object
            // promoted here joins the box list on the next sweep; activation refreshes its box in
            // the meantime if it needs one.
            GAO_fn_vActivateObject(pObject, pWorld);
            WOR_fn_vFreeTableSlot(pTable, i);
            pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
            AddToActivityTable(pWorld, pObject, WOR_C_ucActiveGroup, true);
        });
}

// Handles deletions alone. An object whose never-active flag is cleared leaves this table through
// GAO_fn_lSetStateFlagsAndTables, not through the sweep.
void SweepNeverActiveTable(WOR_st_World* pWorld, u32 ulPercent = 2)
{
    WOR_st_SlotTable* pTable = &pWorld->mo_NeverActiveGameObjectTable;
    WOR_fn_vSweepTable<WOR_st_ObjectSlot>(pTable, ulPercent, &GAO_st_GameObject::m_uwActivityIndex,
                                          [pWorld, pTable](WOR_st_ObjectSlot& stSlot, u32 i) {
                                              ApplyDeletion(pWorld, pTable, ObjectOf(stSlot), i);
                                          });
}

template <class F>
void ForEachLiveSlot(WOR_st_SlotTable* pTable, F f)
{
    // Freed slots stay as holes within the count and are skipped. The callback may free the slot
    // it was given, as the exclusive pass does through ApplyDeletion.
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        WOR_st_ObjectSlot& stSlot = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable)[i];
        if (!WOR_fn_bIsSlotFree(&stSlot))
            f(stSlot, i);
    }
}

template <class F>
void ForEachListedObject(WOR_st_SlotTable* pList, F f)
{
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        void* p = WOR_fn_pSlots<void*>(pList)[i];
        // The list cell holds the pointer itself, so the cell is tested for being free before its
        // content is used as an object.
        if (!WOR_fn_bIsSlotFree(&WOR_fn_pSlots<void*>(pList)[i]))
            f(static_cast<GAO_st_GameObject*>(p));
    }
}

// The exclusive-mode run bits of one object: flag byte 3 bit 0 and the
// visual's display flag 0x40 follow bRuns; the effect list's flag 0x10 is
// cleared either way.
void SetExclusiveRun(GAO_st_GameObject* pObject, bool bRuns)
{
    if (bRuns)
        pObject->m_ucModeFlags |= GAO_C_ucModeExclusiveAI;
    else
        pObject->m_ucModeFlags &= static_cast<u8>(~GAO_C_ucModeExclusiveAI);
    if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject)) {
        if (bRuns)
            pVisual->m_uwDrawFlags |= GAO_C_uwDrawRealTime;
        else
            pVisual->m_uwDrawFlags &= static_cast<u16>(~GAO_C_uwDrawRealTime);
    }
    // Not an alternative to the visual as in RestoreDisplay: an object with both has both changed.
    if (PAR_st_EffectList* pList = GAO_fn_pstEffectListOf(pObject))
        pList->m_ulFlags &= ~kEffectListRuns;
}

void ApplyExclusiveChange(WOR_st_World* pWorld)
{
    ENG_st_Array* pList = &pWorld->m_stExclusiveList;
    // Leaving the mode. Run bits are cleared on active objects whose copied identity flags share a
    // bit with the mask; a mask of 0 therefore clears none.
    if (pWorld->m_ulExclusivePending == kExclusivePendingOff && pWorld->m_ucExclusiveAIMode) {
        const u32 ulMask = pWorld->m_ulExclusiveReleaseMask;
        ForEachLiveSlot(&pWorld->mo_ActiveGameObjectTable, [ulMask](WOR_st_ObjectSlot& stSlot, u32) {
            if (stSlot.m_ulIdentityFlags & ulMask)
                SetExclusiveRun(ObjectOf(stSlot), false);
        });
        pWorld->m_ucExclusiveAIMode = 0;
        pList->m_ulCount = 0;
    } else if (pWorld->m_ulExclusivePending == kExclusivePendingOn ||
               (pWorld->m_ucExclusiveAIMode && pWorld->m_ulExclusivePending == 0)) {
        const auto* pItems = ENG_fn_pArrayData<const WOR_st_ExclusiveItem>(pList);
        for (u32 i = 0; i < pList->m_ulCount; ++i)
            if (pItems[i].m_pObject)
                SetExclusiveRun(pItems[i].m_pObject, pItems[i].m_ucKind == 0);
        pWorld->m_ucExclusiveAIMode = 1;
        // The result now lives in the objects' own flags, so the items are dropped and not applied
        // again.
        pList->m_ulCount = 0;
    }
    // Reset in all cases, even for an off request with the mode already off; until then
    // WOR_fn_bSetExclusiveAIMode refuses new requests.
    pWorld->m_ulExclusivePending = 0;
}

// Releases every object of an activity table and empties it; bDeactivate
// for the active table.
void ReleaseActivityTable(WOR_st_World* pWorld, WOR_st_SlotTable* pTable, bool bDeactivate)
{
    ForEachLiveSlot(pTable, [pWorld, bDeactivate](WOR_st_ObjectSlot& stSlot, u32) {
        GAO_st_GameObject* pObject = ObjectOf(stSlot);
        // The release comes last because it may give up the final reference, while deactivation
        // and the freeing of the bindings still need the object.
        if (bDeactivate)
            GAO_fn_vDeactivateObject(pObject, pWorld);
        pObject->m_uwActivityIndex = GAO_C_uwNoTableIndex;
        WOR_fn_vFreeActorBindings(pObject);
        GAO_fn_lRelease(pObject, 0);
    });
    // The slots were not freed one by one, so the table still names released objects until its
    // counters are reset here.
    WOR_fn_vEmptyTable(pTable);
}

// A profiler sub-scope (nothing without a profiler).
class SubScope {
public:
    // Keeps the name by pointer for the closing call, so the string must outlive the scope; the
    // constants below do.
    SubScope(PRF_st_Profiler* pProfiler, const char* szName) : m_pProfiler(pProfiler), m_szName(szName)
    {
        if (m_pProfiler)
            PRF_fn_vBeginSubScope(m_pProfiler, m_szName);
    }
    // Closes the scope when the enclosing block is left, by whatever path, so begin and end stay
    // paired.
    ~SubScope()
    {
        if (m_pProfiler)
            PRF_fn_vEndSubScope(m_pProfiler, m_szName);
    }
    // A copy would end the same scope a second time.
    SubScope(const SubScope&) = delete;
    SubScope& operator=(const SubScope&) = delete;

private:
    PRF_st_Profiler* m_pProfiler;
    const char* m_szName;
};

constexpr const char* kScopeActivity = "Activity";
constexpr const char* kScopeActive = "mo_ActiveGameObjectTable inactive";
constexpr const char* kScopeInactive = "mao_InactiveGameObjectTable inactive";
constexpr const char* kScopeNeverActive = "mo_NeverActiveGameObjectTable inactive";
constexpr const char* kScopeAll = "mo_AllGameObjectTable active";

}  // namespace

// Resets the counters alone: no object is released and no memory is freed. References carried by
// the entries must have been handed on or released beforehand.
void WOR_fn_vEmptyTable(WOR_st_SlotTable* pTable)
{
    pTable->m_ulCount = 0;
    pTable->m_ulFreeCount = 0;
    pTable->m_ulWord = 0;
    pTable->m_ulHighWater = 0;
    pTable->m_ulHoleCount = 0;
}

// Switches on the parts named by the identity flags but moves nothing between tables; the caller
// places the object in the active table. Null arguments do nothing.
void GAO_fn_vActivateObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld)
{
    if (!pObject || !pWorld)
        return;
    const u32 ulIdentity = pObject->m_ulIdentityFlags;
    const bool bPlaced = !(pObject->m_uwStateFlags & GAO_C_uwStateNoBroadPhase);
    if ((ulIdentity & GAO_C_ulBounds) && pObject->m_pstBounds && bPlaced) {
        // The box is brought up to date first, so that the broad phase does not receive one left
        // over from before.
        if (NeedsBoxEveryFrame(pObject))
            GAO_fn_vUpdateAABox(pObject);
        // During the rebuild in GAO_fn_vActivateTables the object is queued on the world instead
        // of being registered at once.
        if (s_pDeferredBroadPhaseWorld == pWorld)
            ENG_fn_bArrayPushPointer(&pWorld->m_stPendingBroadPhase, pObject);
        else if (COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase())
            COL_fn_vAddToBroadPhase(pBroadPhase, pObject);
    }
    // Added only if absent, so repeated activation does not list a light twice; deactivation
    // relies on this and stops at the first match.
    if (ulIdentity & GAO_C_ulLight)
        ENG_fn_bArrayAddUniquePointer(&pWorld->m_stLights, pObject);
    // A zone set without dynamics gets a block made for it. If none can be made, the object is
    // still activated, just without one.
    if ((ulIdentity & GAO_C_ulZoneSet) && !(ulIdentity & GAO_C_ulDynamics))
        if (PHY_st_Component* pDynamics = WOR_g_stPhysicsCalls.m_pfnNewZoneDynamics(pObject))
            GAO_fn_vSetDynamics(pDynamics, pObject);
    if ((ulIdentity & GAO_C_ulActor) && pObject->m_pstActor)
        WOR_g_stAnimationCalls.m_pfnActivateActor(pObject, pObject->m_pstActor);
    pObject->m_ucActivityFlags |= GAO_C_ucActive;
}

// Undoes the activation part by part and clears the active bit at the end. The object's table
// entry is left alone; callers move or release it.
void GAO_fn_vDeactivateObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld)
{
    if (!pObject || !pWorld)
        return;
    const u32 ulIdentity = pObject->m_ulIdentityFlags;
    if ((ulIdentity & GAO_C_ulBounds) && !(pObject->m_uwStateFlags & GAO_C_uwStateNoBroadPhase))
        if (COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase();
            pBroadPhase && COL_fn_bBroadPhaseHasEntries(pBroadPhase))
            COL_fn_bRemoveFromBroadPhase(pBroadPhase, pObject);
    if (ulIdentity & GAO_C_ulLight) {
        // The light list keeps its order: lights are applied in it.
        ENG_st_Array* pLights = &pWorld->m_stLights;
        auto** ppLights = ENG_fn_pArrayData<GAO_st_GameObject*>(pLights);
        for (u32 i = 0; i < pLights->m_ulCount; ++i)
            if (ppLights[i] == pObject) {
                // Closes the gap by shifting the later pointers down. With five lights and the
                // match at index 1, three pointers move and four lights remain; a match at the
                // last index moves nothing.
                std::memmove(&ppLights[i], &ppLights[i + 1], (pLights->m_ulCount - i - 1) * sizeof(*ppLights));
                --pLights->m_ulCount;
                break;
            }
    }
    // Limited to zone boxes with an extended block, since the sound is looked up through that
    // block.
    if ((ulIdentity & GAO_C_ulSound) && pObject->m_ucKind == GAO_C_ucKindZoneBox && pObject->m_pstExtended)
        if (void* pSound = WOR_g_stSoundCalls.m_pfnGetVolumetricSound(pObject->m_pstExtended->m_pstSound))
            WOR_g_stSoundCalls.m_pfnRemoveObjectVolumetricSound(pObject, pSound);
    if ((ulIdentity & GAO_C_ulActor) && pObject->m_pstActor)
        WOR_g_stAnimationCalls.m_pfnClearActorHandles(pObject->m_pstActor);
    if (PHY_st_Component* pDynamics = GAO_fn_pstGetDynamicsBlock(pObject)) {
        WOR_g_stPhysicsCalls.m_pfnSetBodiesKinematic(pDynamics);
        // The queue takes the object as a 32-bit cell rather than as a native pointer, and the
        // size passed is that of the cell.
        const u32 ulObject = Trov::PointerToCell(pObject);
        WOR_g_stPhysicsCalls.m_pfnAddCommand(WOR_g_stPhysicsCalls.m_pfnGetCommandQueue(), kKinematicCommand, &ulObject, sizeof(ulObject));
    }
    if ((ulIdentity & GAO_C_ulOverlapList) && pObject->m_pstExtended) {
        // The list is cleared while its buffer still exists. Pointer, count and capacity are then
        // reset together, so nothing takes the freed buffer for usable room.
        GAO_fn_vClearOverlapList(pObject);
        GAO_st_ExtendedBlock* pExt = pObject->m_pstExtended;
        ENG_fn_vAlignedFree16(pExt->m_ppOverlap);
        pExt->m_ppOverlap = nullptr;
        pExt->m_uwOverlapCount = 0;
        pExt->m_uwOverlapCapacity = 0;
    }
    pObject->m_ucActivityFlags &= static_cast<u8>(~GAO_C_ucActive);
}

void GAO_fn_vComputeActivation(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    pWorld->m_ucVisibleTablesReady = 0;
    // Forgets whatever the lists still hold. A delete list that was not drained would lose the
    // references it carries.
    WOR_fn_vEmptyTable(WOR_fn_pstDeleteList(pWorld));
    WOR_fn_vEmptyTable(WOR_fn_pstBoxList(pWorld));
    // Applied before the mode is tested, so a request made since the last sweep already decides
    // which branch runs now.
    ApplyExclusiveChange(pWorld);
    if (pWorld->m_ucExclusiveAIMode) {
        WOR_st_SlotTable* pTable = &pWorld->mo_ActiveGameObjectTable;
        // In exclusive mode objects do not change activity tables, and the inactive and
        // never-active tables are not visited. Deletions are still queued, and boxes are updated
        // directly, so the box list stays empty.
        ForEachLiveSlot(pTable, [pWorld, pTable](WOR_st_ObjectSlot& stSlot, u32 i) {
            GAO_st_GameObject* pObject = ObjectOf(stSlot);
            RefreshEntry(stSlot, pObject);
            if (!ApplyDeletion(pWorld, pTable, pObject, i) && (pObject->m_ulIdentityFlags & GAO_C_ulBounds) &&
                NeedsBoxEveryFrame(pObject))
                GAO_fn_vUpdateAABox(pObject);
        });
        return;
    }
    WOR_fn_vUpdateActivationPoints(pWorld);
    SweepActiveTable(pWorld);
    SweepInactiveTable(pWorld);
    SweepNeverActiveTable(pWorld);
}

// Runs this sweep by itself. The delete list is not emptied first, so deletions found here join
// those already queued.
void GAO_fn_vSweepInactiveTable(WOR_st_World* pWorld)
{
    if (pWorld)
        SweepInactiveTable(pWorld);
}

void GAO_fn_vSweepNeverActiveTable(WOR_st_World* pWorld, u32 ulPercent)
{
    if (pWorld)
        SweepNeverActiveTable(pWorld, ulPercent);
}

void GAO_fn_vDeleteQueuedObjects(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    WOR_st_SlotTable* pList = WOR_fn_pstDeleteList(pWorld);
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        void** ppSlot = &WOR_fn_pSlots<void*>(pList)[i];
        if (WOR_fn_bIsSlotFree(ppSlot))
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(*ppSlot);
        // The slot is freed before the object is taken out of the world, and the release comes
        // last, so the list's reference keeps the object alive throughout the removal.
        WOR_fn_vFreePtrSlot(pList, i);
        WOR_fn_lRemoveGameObject(pObject, pWorld);
        // The list carried the reference of the activity entry it replaced.
        GAO_fn_lRelease(pObject, 0);
    }
    WOR_fn_vEmptyTable(pList);
}

void GAO_fn_vUpdateAABoxes(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    WOR_st_SlotTable* pList = WOR_fn_pstBoxList(pWorld);
    // The entries hold no reference, so the listed objects must still exist when this runs.
    ForEachListedObject(pList, [](GAO_st_GameObject* pObject) {
        if (NeedsBoxEveryFrame(pObject))
            GAO_fn_vUpdateAABox(pObject);
    });
    WOR_fn_vEmptyTable(pList);
}

s32 GAO_fn_lSetStateFlagsAndTables(WOR_st_World* pWorld, GAO_st_GameObject* pObject, u16 uwOld, bool bFade)
{
    // An object outside the world is in none of its tables and takes no place there.
    if (!pWorld || !pObject || pObject->m_ucInWorldCount == 0)
        return -1;
    // The caller has already written the new flags into the object; uwOld is the value from
    // before. Equal values return 0 without touching a table, while -1 is kept for an object
    // outside the world.
    const u16 uwNew = pObject->m_uwStateFlags;
    if (uwNew == uwOld)
        return 0;
    // Taken before anything changes, so the branches below judge the object by its state on entry.
    const bool bActive = (pObject->m_ucActivityFlags & GAO_C_ucActive) != 0;
    if ((uwNew & GAO_C_uwState0001) && !bActive) {
        GAO_fn_vActivateObject(pObject, pWorld);
        MoveActivity(pWorld, pObject, WOR_C_ucActiveGroup);
    } else if (uwNew & GAO_C_uwStateNeverActive) {
        if (bActive) {
            // The entry, with its reference, goes to the new table first and the parts are
            // switched off afterwards. An object that was not active needs the move alone, and
            // none at all if its group already matches.
            MoveActivity(pWorld, pObject, WOR_C_ucNeverActiveGroup);
            GAO_fn_vDeactivateObject(pObject, pWorld);
        } else if (ActivityGroup(pObject) != WOR_C_ucNeverActiveGroup) {
            MoveActivity(pWorld, pObject, WOR_C_ucNeverActiveGroup);
        }
    }

    if (pObject->m_ulIdentityFlags & kDisplayIdentity) {
        if ((uwNew & GAO_C_uwState0002) && !InVisualTable(pObject)) {
            RestoreDisplay(pWorld, pObject);
            MoveDisplay(pWorld, pObject, WOR_C_ucVisibleGroup);
        } else if (uwNew & GAO_C_uwStateHidden) {
            // Coming from the visible table, the object also has to give up its lights or effect
            // buffers. One that was in neither table is just entered in the hidden list.
            if (InVisualTable(pObject)) {
                MoveDisplay(pWorld, pObject, WOR_C_ucHiddenGroup);
                WithdrawDisplay(pObject);
            } else if (!InHiddenList(pObject)) {
                MoveDisplay(pWorld, pObject, WOR_C_ucHiddenGroup);
            }
        }
        // With bFade the visual is also given the end value that fits the new state, 1 for shown
        // and 0 for hidden; the show flag wins if both are set.
        if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject); bFade && pVisual) {
            if (uwNew & GAO_C_uwState0002)
                WOR_fn_ucAlphaByte(pVisual, 1.0f);
            else if (uwNew & GAO_C_uwStateHidden)
                WOR_fn_ucAlphaByte(pVisual, 0.0f);
        }
    }

    // Covers the flag being taken away with no explicit request to activate: old never-active and
    // new 0 pass the first block untouched and are activated here. If the first block already
    // activated the object, its group has changed and this test fails, so it is not done twice.
    if ((uwOld & GAO_C_uwStateNeverActive) && !(uwNew & GAO_C_uwStateNeverActive) &&
        ActivityGroup(pObject) == WOR_C_ucNeverActiveGroup) {
        GAO_fn_vActivateObject(pObject, pWorld);
        MoveActivity(pWorld, pObject, WOR_C_ucActiveGroup);
    }
    // The same for hiding: the object returns to the visible table when the hidden flag goes,
    // unless the block above has already moved it. The alpha is set here regardless of bFade.
    if ((uwOld & GAO_C_uwStateHidden) && !(uwNew & GAO_C_uwStateHidden) && InHiddenList(pObject)) {
        RestoreDisplay(pWorld, pObject);
        if (GAO_st_Visual* pVisual = GAO_fn_pstVisualOf(pObject))
            WOR_fn_ucAlphaByte(pVisual, 1.0f);
        MoveDisplay(pWorld, pObject, WOR_C_ucVisibleGroup);
    }
    return 0;
}

// Files a request that ApplyExclusiveChange carries out at the next sweep. True means it was
// accepted; false means no world, a request still waiting, or a mode that already matches.
bool WOR_fn_bSetExclusiveAIMode(WOR_st_World* pWorld, bool bOn, GAO_st_GameObject* pObject, u32 ulReleaseMask)
{
    if (!pWorld)
        return false;
    // Stored before the checks, so a refused call replaces the mask too.
    pWorld->m_ulExclusiveReleaseMask = ulReleaseMask;
    if (pWorld->m_ulExclusivePending != 0 || bOn == (pWorld->m_ucExclusiveAIMode != 0))
        return false;
    if (!bOn) {
        pWorld->m_ulExclusivePending = kExclusivePendingOff;
        // The video streams react at once, while the mode itself changes with the next sweep.
        VID_fn_vResumeAllStreams();
        return true;
    }
    pWorld->m_ulExclusivePending = kExclusivePendingOn;
    VID_fn_vPauseAllStreams();
    if (auto* pItem = static_cast<WOR_st_ExclusiveItem*>(
            ENG_fn_pArrayPushRaw(&pWorld->m_stExclusiveList, sizeof(WOR_st_ExclusiveItem))))
        *pItem = WOR_st_ExclusiveItem{pObject, 0};
    return true;
}

void GAO_fn_vActivateTables(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    if (!pWorld)
        return;
    if (pProfiler)
        PRF_fn_vBeginScope(pProfiler, kScopeActivity);
    {
        const SubScope oScope(pProfiler, kScopeActive);
        // Deactivation is asked for here and not for the other two tables, whose objects are not
        // switched on.
        ReleaseActivityTable(pWorld, &pWorld->mo_ActiveGameObjectTable, true);
    }
    {
        const SubScope oScope(pProfiler, kScopeInactive);
        ReleaseActivityTable(pWorld, &pWorld->mao_InactiveGameObjectTable, false);
    }
    {
        const SubScope oScope(pProfiler, kScopeNeverActive);
        ReleaseActivityTable(pWorld, &pWorld->mo_NeverActiveGameObjectTable, false);
    }
    WOR_fn_vUpdateActivationPoints(pWorld);
    {
        const SubScope oScope(pProfiler, kScopeAll);
        WOR_st_SlotTable* pAll = &pWorld->mo_AllGameObjectTable;
        // Without activators the broad-phase registrations are collected on the world; with at
        // least one they are made directly during the walk.
        const bool bDefer = pWorld->m_stActivators.m_ulCount == 0;
        if (bDefer) {
            // Room for every live object at once; registrations already
            // queued for the after-load step stay queued.
            ENG_st_Array* pPending = &pWorld->m_stPendingBroadPhase;
            // The count includes freed slots, so they are subtracted: 10 slots with 3 free give 7
            // live objects, and with 5 registrations already queued room for 12 is needed.
            const u32 ulLive = pAll->m_ulCount - pAll->m_ulFreeCount;
            if (ulLive != 0 && pPending->m_ulCount + ulLive > pPending->m_ulCapacity)
                ENG_fn_bArrayResize(pPending, sizeof(void*), pPending->m_ulCount + ulLive);
            s_pDeferredBroadPhaseWorld = pWorld;
        }
        ForEachLiveSlot(pAll, [pWorld](WOR_st_ObjectSlot& stSlot, u32) {
            GAO_st_GameObject* pObject = ObjectOf(stSlot);
            // These objects get their entry without being activated.
            if (pObject->m_uwStateFlags & GAO_C_uwStateNeverActive) {
                AddToActivityTable(pWorld, pObject, WOR_C_ucNeverActiveGroup, false);
                return;
            }
            GAO_fn_vActivateObject(pObject, pWorld);
            // The entry in the table of all objects keeps its own reference, so nothing is handed
            // over and a new one is taken for the activity entry.
            AddToActivityTable(pWorld, pObject, WOR_C_ucActiveGroup, false);
        });
        // Must be reset once the walk is done; otherwise later activations in this world would go
        // on being queued instead of registered.
        s_pDeferredBroadPhaseWorld = nullptr;
    }
    // The category lists, as each frame makes them: the after-load steps
    // that follow walk them (the world's lights that reach an object).
    GAO_fn_vUpdateGameObjectTable(pWorld);
    for (u32 ulCategory = 0; ulCategory < GAO_C_eCategoryCount; ++ulCategory)
        GAO_fn_pFillCategorySlice(ulCategory, pWorld);
    if (pProfiler)
        PRF_fn_vEndScope(pProfiler, kScopeActivity);
}

void WOR_fn_vUpdateActivationPoints(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    const ENG_st_Array* pPairs = &pWorld->m_stActivators;
    ENG_st_Array* pRecords = &pWorld->m_stActivatorRecords;
    // If the records cannot grow, the previous records and their count stay as they were.
    if (pPairs->m_ulCount > pRecords->m_ulCapacity &&
        !ENG_fn_bArrayResize(pRecords, sizeof(WOR_st_ActivatorRecord), pPairs->m_ulCount))
        return;
    const auto* pPair = ENG_fn_pArrayData<const WOR_st_Activator>(pPairs);
    auto* pRecord = ENG_fn_pArrayData<WOR_st_ActivatorRecord>(pRecords);
    for (u32 i = 0; i < pPairs->m_ulCount; ++i) {
        // An activator key may name a resource that is not a game object.
        auto* pObject = GAO_fn_bIsValidObject(pPair[i].m_pObject) ? static_cast<GAO_st_GameObject*>(pPair[i].m_pObject)
                                                                  : nullptr;
        // Without a position the record sits at the origin rather than on
        // whatever a grown buffer held.
        const MTH_st_Vector3* pPosition = pObject ? GAO_fn_pstGetPosition(pObject) : nullptr;
        pRecord[i].m_afPosition[0] = pPosition ? pPosition->x : 0.0f;
        pRecord[i].m_afPosition[1] = pPosition ? pPosition->y : 0.0f;
        pRecord[i].m_afPosition[2] = pPosition ? pPosition->z : 0.0f;
        f32 fRadius;
        // The activator keeps its radius as the bits of a float in an integer word; copying the
        // bytes reads it without converting the number. The word 0x41200000 gives a radius of 10,
        // and the inverse square below becomes 0.01.
        std::memcpy(&fRadius, &pPair[i].m_ulWord, sizeof(fRadius));
        pRecord[i].m_fRadius = fRadius;
        // A zero radius activates nothing: no infinite coefficient.
        pRecord[i].m_fInvRadiusSq = fRadius != 0.0f ? 1.0f / (fRadius * fRadius) : 0.0f;
    }
    // Record i belongs to activator i; the count is set after the records have been filled.
    pRecords->m_ulCount = pPairs->m_ulCount;
}

// Returns the viewport's index in the world's table and marks it in a bit mask: index 3 sets bit
// 0x8. A null argument or an unlisted viewport gives 15 and marks nothing.
s32 WOR_fn_lMarkViewportUsed(WOR_st_World* pWorld, const REN_st_Viewport* pViewport)
{
    constexpr s32 kNotInTable = 15;
    if (!pWorld || !pViewport)
        return kNotInTable;
    const ENG_st_Array* pTable = &pWorld->m_stViewports;
    const auto* pEntries = ENG_fn_pArrayData<const WOR_st_ViewportEntry>(pTable);
    // Entries past WOR_C_ulMaxViewports are not searched and count as not listed; if a viewport is
    // listed twice, the first entry is the one marked.
    for (u32 i = 0; i < pTable->m_ulCount && i < WOR_C_ulMaxViewports; ++i)
        if (pEntries[i].m_pstViewport == pViewport) {
            pWorld->m_ulViewportsUsed |= 1u << i;
            return static_cast<s32>(i);
        }
    return kNotInTable;
}
