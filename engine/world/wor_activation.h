#pragma once
// Activity of the world's objects: the all, active, inactive and never-active
// tables, the compacting sweeps of the frame task ComputeActivation, the
// per-frame delete and box lists, the exclusive AI mode, the activator
// records and the rebuild of the activity tables after a load.
#include "engine/world/gao_frame_work.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_types.h"

#include <cstddef>

struct PRF_st_Profiler;
struct REN_st_Viewport;

// Flag byte 0 (m_ucActivityFlags) bits used by the sweeps.
enum : u8 {
    GAO_C_ucDeleteRequested = 0x08,
    GAO_C_ucDeleteHeld = 0x10,  // deletion waits one more sweep
};

// An item of the exclusive AI list: the object and whether it runs (0) or
// is held (1) while the mode is on.
struct WOR_st_ExclusiveItem {
    GAO_st_GameObject* m_pObject;
    u8 m_ucKind;
};

// One record per activator pair: its object's position, its radius and
// 1 / radius²; the words between and after belong to the display set-up.
struct WOR_st_ActivatorRecord {
    f32 m_afPosition[3];
    f32 m_afOther[3];
    f32 m_fRadius;
    f32 m_fInvRadiusSq;
    u8 m_aucRest[16];
};
static_assert(sizeof(WOR_st_ActivatorRecord) == 48);


// The activity table of an activity group: 14 active, 15 never-active, any
// other group the inactive table.
inline WOR_st_SlotTable* WOR_fn_pstActivityTable(WOR_st_World* pWorld, u8 ucGroup)
{
    if (ucGroup == WOR_C_ucActiveGroup)
        return &pWorld->mo_ActiveGameObjectTable;
    if (ucGroup == WOR_C_ucNeverActiveGroup)
        return &pWorld->mo_NeverActiveGameObjectTable;
    return &pWorld->mao_InactiveGameObjectTable;
}

// The display table of a display group: 14 visible, 15 hidden, 0-2 the
// waiting groups; none for any other group.
inline WOR_st_SlotTable* WOR_fn_pstDisplayTable(WOR_st_World* pWorld, u8 ucGroup)
{
    if (ucGroup == WOR_C_ucVisibleGroup)
        return &pWorld->m_stVisibleTable;
    if (ucGroup == WOR_C_ucHiddenGroup)
        return &pWorld->m_stHiddenTable;
    if (ucGroup < 3)
        return &pWorld->m_astInactiveGroupLists[ucGroup];
    return nullptr;
}

// True when the table's entry ulIndex (entries of ulSlotSize bytes) still
// holds the object.
inline bool WOR_fn_bSlotHolds(const WOR_st_SlotTable* pTable, u32 ulIndex, u32 ulSlotSize,
                              const GAO_st_GameObject* pObject)
{
    if (ulIndex >= pTable->m_ulCount || !pTable->m_pSlots)
        return false;
    const void* pSlot = static_cast<const u8*>(pTable->m_pSlots) + static_cast<size_t>(ulIndex) * ulSlotSize;
    return !WOR_fn_bIsSlotFree(pSlot) && *static_cast<void* const*>(pSlot) == pObject;
}

// The object's visual and effect list when its identity flags bring them.
inline GAO_st_Visual* GAO_fn_pstVisualOf(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & GAO_C_ulVisual) ? pObject->m_pstVisual : nullptr;
}
inline PAR_st_EffectList* GAO_fn_pstEffectListOf(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & GAO_C_ulEffectList) && pObject->m_pstExtended
               ? pObject->m_pstExtended->m_pstEffectList
               : nullptr;
}

// The delete list and the box list (pointer slots, emptied every frame).
inline WOR_st_SlotTable* WOR_fn_pstDeleteList(WOR_st_World* pWorld)
{
    return &pWorld->m_astCategoryTables[0];
}
inline WOR_st_SlotTable* WOR_fn_pstBoxList(WOR_st_World* pWorld)
{
    return &pWorld->m_astCategoryTables[1];
}

// Compacting sweep over the entries [read index, read index + count ×
// percent / 100 + 1) of a table of TSlot entries (object pointer first, bit 0
// free). rule(slot, index) may free the entry; each entry still live after
// it is moved down to the write position and the object's index field
// (pIndex member) follows it. Reaching the end squeezes the table: count =
// write position, holes = the holes made below it meanwhile.
template <class TSlot, class TRule>
void WOR_fn_vSweepTable(WOR_st_SlotTable* pTable, u32 ulPercent, u16 GAO_st_GameObject::*pIndex, TRule rule)
{
    const u32 ulCount = pTable->m_ulCount;
    const u32 ulRead = pTable->m_ulWord;
    const u64 ullEnd = static_cast<u64>(ulRead) + static_cast<u64>(ulCount) * ulPercent / 100 + 1;
    const u32 ulEnd = ullEnd < ulCount ? static_cast<u32>(ullEnd) : ulCount;
    for (u32 i = ulRead; i < ulEnd; ++i) {
        // The rule may append to the table: re-read the buffer each time.
        TSlot* pSlot = WOR_fn_pSlots<TSlot>(pTable) + i;
        if (WOR_fn_bIsSlotFree(pSlot))
            continue;
        rule(*pSlot, i);
        pSlot = WOR_fn_pSlots<TSlot>(pTable) + i;
        if (WOR_fn_bIsSlotFree(pSlot))
            continue;
        const u32 ulWrite = pTable->m_ulHighWater;
        if (ulWrite != i) {
            TSlot* pTo = WOR_fn_pSlots<TSlot>(pTable) + ulWrite;
            *pTo = *pSlot;
            // Every entry shape starts with its object pointer.
            static_cast<GAO_st_GameObject*>(*reinterpret_cast<void**>(pTo))->*pIndex = static_cast<u16>(ulWrite);
            *reinterpret_cast<uintptr_t*>(pSlot) |= 1u;
        }
        pTable->m_ulHighWater = ulWrite + 1;
    }
    if (ulEnd >= ulCount) {
        pTable->m_ulCount = pTable->m_ulHighWater;
        pTable->m_ulFreeCount = pTable->m_ulHoleCount;
        pTable->m_ulHoleCount = 0;
        pTable->m_ulWord = 0;
        pTable->m_ulHighWater = 0;
    } else {
        pTable->m_ulWord = ulEnd;
    }
}

// Empties a table without releasing anything (count, holes, sweep state).
void WOR_fn_vEmptyTable(WOR_st_SlotTable* pTable);

// Per-object activation and deactivation (broad phase, light, dynamics,
// actor, sounds, overlaps; flag byte 0 bit 0x01).
void GAO_fn_vActivateObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld);
void GAO_fn_vDeactivateObject(GAO_st_GameObject* pObject, WOR_st_World* pWorld);

// Moves the object between tables after its state flags were written;
// uwOld is the previous value. With bFade the visual's fade level follows
// the new display state. Answers 0, or -1 for a null argument or an object
// outside the world.
s32 GAO_fn_lSetStateFlagsAndTables(WOR_st_World* pWorld, GAO_st_GameObject* pObject, u16 uwOld, bool bFade);

// Requests the exclusive AI mode on or off (applied by the next
// ComputeActivation); true when the request changes the mode.
bool WOR_fn_bSetExclusiveAIMode(WOR_st_World* pWorld, bool bOn, GAO_st_GameObject* pObject, u32 ulReleaseMask);

// Rebuilds the activity tables from the all table (after a load).
void GAO_fn_vActivateTables(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler);

// Brings the activator records up to date with the activator pairs.
void WOR_fn_vUpdateActivationPoints(WOR_st_World* pWorld);
// Marks the viewport's slot used this frame; its index, 15 when absent.
s32 WOR_fn_lMarkViewportUsed(WOR_st_World* pWorld, const REN_st_Viewport* pViewport);

// Fills the world's active, inactive and never-active tables and its
// category lists after load, under its own profiler sub-scopes.
void GAO_fn_vActivateTables(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler);

void GAO_fn_vComputeActivation(WOR_st_World* pWorld);
// Two of its sweeps on their own (the forced visibility update runs them):
// the inactive table at 100 %, the never-active table at the given share.
void GAO_fn_vSweepInactiveTable(WOR_st_World* pWorld);
void GAO_fn_vSweepNeverActiveTable(WOR_st_World* pWorld, u32 ulPercent);

void GAO_fn_vDeleteQueuedObjects(WOR_st_World* pWorld);

void GAO_fn_vUpdateAABoxes(WOR_st_World* pWorld);
