// The world re-initialisation and the reconciliation of its included worlds.
#include "engine/world/wor_world_reinit.h"

#include <cstring>
#include <initializer_list>

#include "engine/foundation/loa_loader.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/graphicdxkit/eng_options.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/world/gao_bend.h"
#include "engine/world/col_frame_work.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_life_cycle.h"
#include "engine/world/wor_module_calls.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"

namespace {

// Starts from the defaults in the struct. The module calls are made below without a null check, so
// a table set here must fill them; the world services may stay null because they are called
// through Engine.
WOR_st_ReinitCalls s_stCalls{};

constexpr u8 kDeletedBits = 0x18;  // flag byte 0: the object is going
constexpr u32 kExclusivePendingOff = 2;

bool LoadWorld(BIG_Key ulKey, void** ppSlot)
{
    return LOA_fn_bAcquireKey(ulKey, ppSlot, reinterpret_cast<void*>(uintptr_t{2}), WOR_C_uwTypeWorld);
}

void FreeWorld(WOR_st_World* pWorld)
{
    WOR_fn_vFreeWorld(pWorld, nullptr, 0, 0);
}

// Picks the call from the table, or the engine's own when the table has null. F is deduced from
// both arguments, so the two signatures must match exactly; LoadWorld and FreeWorld wrap longer
// engine calls to make them fit.
template <class F>
F Engine(F pfnGiven, F pfnOwn)
{
    return pfnGiven ? pfnGiven : pfnOwn;
}

WOR_st_World** Worlds(const ENG_st_Array* pList)
{
    return ENG_fn_pArrayData<WOR_st_World*>(pList);
}

bool HasKey(const ENG_st_Array* pKeys, u32 ulKey)
{
    const u32* pul = ENG_fn_pArrayData<const u32>(pKeys);
    for (u32 i = 0; i < pKeys->m_ulCount; ++i)
        if (pul[i] == ulKey)
            return true;
    return false;
}

// Compares the keys of the worlds themselves, so a null slot, such as one whose load is still
// pending, matches nothing.
bool ListHoldsKey(const ENG_st_Array* pWorlds, u32 ulKey)
{
    for (u32 i = 0; i < pWorlds->m_ulCount; ++i)
        if (Worlds(pWorlds)[i] && Worlds(pWorlds)[i]->m_ulWorldKey == ulKey)
            return true;
    return false;
}

bool IsOrdinary(const WOR_st_World* pWorld)
{
    return pWorld->m_ulIncludableKind == WOR_C_ulMainWorld;
}

// A slot can be taken and still hold null, so both tests are needed. The first word of the slot is
// read as the object pointer, so this fits only slot types that begin with it.
inline bool IsLive(const void* pSlot)
{
    return !WOR_fn_bIsSlotFree(pSlot) && *static_cast<void* const*>(pSlot) != nullptr;
}

// The entry's copy of the identity flags and its packed word follow the
// object after a reset moved it (or not) between tables.
void RefreshEntry(WOR_st_World* pWorld, GAO_st_GameObject* pObject)
{
    WOR_st_SlotTable* pTable = WOR_fn_pstActivityTable(pWorld, pObject->m_ucTableGroups & 0x0F);
    // The table comes from the object's low four group bits and the entry from its stored index.
    // If that entry does not hold this object, nothing is written, which protects another object's
    // entry.
    if (!WOR_fn_bSlotHolds(pTable, pObject->m_uwActivityIndex, WOR_C_ulObjectSlotSize, pObject))
        return;
    WOR_st_ObjectSlot& stSlot = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable)[pObject->m_uwActivityIndex];
    stSlot.m_ulIdentityFlags = pObject->m_ulIdentityFlags;
    stSlot.m_ulFlagWord = WOR_fn_ulSlotFlagWord(pObject);
}

// Objects made at run time leave the world; the others take their starting
// state and the tables their state flags ask for.
void ResetActiveObjects(WOR_st_World* pWorld, u32 ulMode)
{
    WOR_st_SlotTable* pTable = &pWorld->mo_ActiveGameObjectTable;
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        // The slot address and the table's count are read again on every turn, because removing an
        // object or moving it to another table can change this table during the walk.
        WOR_st_ObjectSlot* pSlot = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable) + i;
        if (!IsLive(pSlot))
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(pSlot->m_pObject);
        if (pObject->m_uwStateFlags & GAO_C_uwState0004) {
            // The bits are set before the removal call, so the object is already marked as going
            // while it is taken out. After that call the loop must not touch the object again.
            pObject->m_ucActivityFlags |= kDeletedBits;
            WOR_fn_lRemoveGameObject(pObject, pWorld);
            continue;
        }
        // The flags are saved before the reset can change them, since the table step needs the old
        // value to compare with the new one. The entry is refreshed last, once the object's table
        // and index are settled.
        const u16 uwBefore = pObject->m_uwStateFlags;
        GAO_fn_vResetGameObject(pObject, ulMode);
        GAO_fn_lSetStateFlagsAndTables(pWorld, pObject, uwBefore, false);
        RefreshEntry(pWorld, pObject);
    }
}

void ResetTableObjects(WOR_st_SlotTable* pTable, u32 ulMode)
{
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        WOR_st_ObjectSlot* pSlot = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable) + i;
        if (IsLive(pSlot))
            GAO_fn_vResetGameObject(static_cast<GAO_st_GameObject*>(pSlot->m_pObject), ulMode);
    }
}

// Covers the objects the active pass does not walk: those in the banks and in the inactive and
// never-active tables. They are reset where they stand, with no table move and no entry refresh.
void ResetIncludedObjects(WOR_st_World* pWorld, u32 ulMode)
{
    for (WOR_st_Bank* pBank : pWorld->m_apstBanks) {
        if (!pBank)
            continue;
        for (u32 i = 0; i < pBank->m_uwCount; ++i)
            if (GAO_st_GameObject* pObject = pBank->m_pstObjects[i].m_pstObject)
                GAO_fn_vResetGameObject(pObject, ulMode);
    }
    ResetTableObjects(&pWorld->mao_InactiveGameObjectTable, ulMode);
    ResetTableObjects(&pWorld->mo_NeverActiveGameObjectTable, ulMode);
}

void ResetNavShapes(WOR_st_World* pWorld)
{
    WOR_st_SlotTable* pTable = &pWorld->m_stNavShapeTable;
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        NAV_st_NavShape** ppSlot = WOR_fn_pSlots<NAV_st_NavShape*>(pTable) + i;
        if (WOR_fn_bIsSlotFree(ppSlot))
            continue;
        // A taken slot with no shape in it is given back to the table; the reset call is made only
        // with a real shape. Its second argument is true just for shapes flagged as owning their
        // graph.
        if (!*ppSlot) {
            WOR_fn_vFreePtrSlot(pTable, i);
            continue;
        }
        s_stCalls.m_pfnResetNavShape(*ppSlot, ((*ppSlot)->m_uwFlags & NAV_C_uwShapeOwnGraph) != 0);
    }
}

// One full compacting sweep with no rule: every live entry moves down.
template <class TSlot>
void Compact(WOR_st_SlotTable* pTable, u16 GAO_st_GameObject::*pIndex)
{
    WOR_fn_vSweepTable<TSlot>(pTable, 100, pIndex, [](TSlot&, u32) {});
}

// The three activity tables number their objects in m_uwActivityIndex, while the visible, group
// and hidden tables use m_uwDisplayIndex. Passing the wrong field would overwrite an object's
// place in the other kind of table.
void CompactTables(WOR_st_World* pWorld)
{
    Compact<WOR_st_ObjectSlot>(&pWorld->mo_ActiveGameObjectTable, &GAO_st_GameObject::m_uwActivityIndex);
    Compact<WOR_st_ObjectSlot>(&pWorld->mao_InactiveGameObjectTable, &GAO_st_GameObject::m_uwActivityIndex);
    Compact<WOR_st_ObjectSlot>(&pWorld->mo_NeverActiveGameObjectTable, &GAO_st_GameObject::m_uwActivityIndex);
    Compact<WOR_st_PairSlot>(&pWorld->m_stVisibleTable, &GAO_st_GameObject::m_uwDisplayIndex);
    for (WOR_st_SlotTable& stGroup : pWorld->m_astInactiveGroupLists)
        Compact<WOR_st_PairSlot>(&stGroup, &GAO_st_GameObject::m_uwDisplayIndex);
    Compact<WOR_st_PairSlot>(&pWorld->m_stHiddenTable, &GAO_st_GameObject::m_uwDisplayIndex);
}

// Empties the categories by their offsets and counts; the object pointer storage and its capacity
// are left for reuse.
void ClearArrayCounts(WOR_st_ObjectArray* pArray)
{
    std::memset(pArray->m_aulOffsets, 0, sizeof(pArray->m_aulOffsets));
    std::memset(pArray->m_aulCounts, 0, sizeof(pArray->m_aulCounts));
}

// Worlds loaded at the second include-key list's name are included, not
// kept as loaded worlds.
void DropIncludedFromLoaded(WOR_st_World* pWorld)
{
    ENG_st_Array* pList = &pWorld->m_stSubWorlds;
    // Walks backwards so that the last entry can fill a gap: with A, B, C and B named, C is
    // checked first, then moves into B's place, and A follows. The world is only taken off the
    // list, not freed.
    for (u32 i = pList->m_ulCount; i-- > 0;) {
        WOR_st_World* pSub = Worlds(pList)[i];
        if (pSub && HasKey(&pWorld->m_stSubWorldKeys2, pSub->m_ulWorldKey))
            Worlds(pList)[i] = Worlds(pList)[--pList->m_ulCount];
    }
}

}  // namespace

// Every record of a world is reset by the re-initialisation's own steps (objects, tables, lists, containers): the module keeps none beside them.
void WOR_fn_vResetPerWorldState() {}

void WOR_fn_vSetReinitCalls(const WOR_st_ReinitCalls* pCalls)
{
    s_stCalls = pCalls ? *pCalls : WOR_st_ReinitCalls{};
}

const WOR_st_ReinitCalls& WOR_fn_stReinitCalls()
{
    return s_stCalls;
}

void WOR_fn_vReconcileIncludedWorlds(WOR_st_World* pWorld)
{
    if (!pWorld || !IsOrdinary(pWorld))
        return;
    // The merged keys of both lists, used to choose what to load and, at the end, what may stay
    // loaded.
    ENG_st_Array stKeys{};
    for (const ENG_st_Array* pList : {&pWorld->m_stSubWorldKeys, &pWorld->m_stSubWorldKeys2})
        for (u32 i = 0; i < pList->m_ulCount; ++i)
            ENG_fn_pArrayPush(&stKeys, sizeof(u32), ENG_fn_pArrayData<const u32>(pList) + i);

    // The slots the loads write into must not move while they are pending.
    ENG_st_Array* pLoaded = &pWorld->m_stSubWorlds;
    // Makes room for the worst case, in which every key needs a load: 3 loaded worlds and 2 keys
    // need 5 slots. If the room is still short, the capacity test in the loop skips the load
    // instead of writing past the end.
    if (pLoaded->m_ulCount + stKeys.m_ulCount > pLoaded->m_ulCapacity)
        ENG_fn_bArrayResize(pLoaded, sizeof(WOR_st_World*), pLoaded->m_ulCount + stKeys.m_ulCount);
    const u32* pulKeys = ENG_fn_pArrayData<const u32>(&stKeys);
    bool bLoading = false;
    for (u32 i = 0; i < stKeys.m_ulCount; ++i) {
        const u32 ulKey = pulKeys[i];
        if (ulKey == BIG_C_ulNoKey)
            continue;
        // An included world is loaded: its key is known to the key manager.
        if (ListHoldsKey(&pWorld->m_stIncludedWorlds, ulKey) || ListHoldsKey(pLoaded, ulKey) ||
            pLoaded->m_ulCount >= pLoaded->m_ulCapacity)
            continue;
        // The load writes into the slot just past the counted ones. The count grows only when the
        // request is accepted, so a refused key leaves the slot to the next one.
        WOR_st_World** ppSlot = Worlds(pLoaded) + pLoaded->m_ulCount;
        *ppSlot = nullptr;
        if (Engine(s_stCalls.m_pfnLoadWorld, &LoadWorld)(ulKey, reinterpret_cast<void**>(ppSlot))) {
            ++pLoaded->m_ulCount;
            bLoading = true;
        }
    }
    // The steps after this read the loaded worlds through their slots, so the pending loads must
    // be finished first.
    if (bLoading)
        Engine(s_stCalls.m_pfnWaitForLoads, &LOA_fn_vWaitForAllLoads)();
    // A load that gave nothing leaves no slot.
    for (u32 i = pLoaded->m_ulCount; i-- > 0;)
        if (!Worlds(pLoaded)[i])
            Worlds(pLoaded)[i] = Worlds(pLoaded)[--pLoaded->m_ulCount];

    for (u32 i = pWorld->m_stIncludedWorlds.m_ulCount; i-- > 0;) {
        // Removing one world may take others off the list as well, so the index is checked against
        // the current count before it is used.
        if (i >= pWorld->m_stIncludedWorlds.m_ulCount)
            continue;
        // Only the second key list keeps a world included. One named by the first list alone is
        // removed here, yet the loop below lets it stay loaded because that one tests both lists.
        WOR_st_World* pIncluded = Worlds(&pWorld->m_stIncludedWorlds)[i];
        if (pIncluded && pIncluded->m_ulState != WOR_C_ulStateRemoving &&
            !HasKey(&pWorld->m_stSubWorldKeys2, pIncluded->m_ulWorldKey))
            Engine(s_stCalls.m_pfnRemoveIncludedWorld, &WOR_fn_vRemoveIncludedWorld)(pWorld, pIncluded);
    }
    for (u32 i = pLoaded->m_ulCount; i-- > 0;) {
        if (i >= pLoaded->m_ulCount)
            continue;
        WOR_st_World* pSub = Worlds(pLoaded)[i];
        if (!pSub || pSub->m_ulState == WOR_C_ulStateRemoving || HasKey(&stKeys, pSub->m_ulWorldKey))
            continue;
        // The free takes the world off this list; a stand-in may not.
        Engine(s_stCalls.m_pfnFreeWorld, &FreeWorld)(pSub);
        // Compares the pointer value only, since pSub may already be freed. If the free has taken
        // it off the list, this test fails and no other world is dropped in its place.
        if (i < pLoaded->m_ulCount && Worlds(pLoaded)[i] == pSub)
            Worlds(pLoaded)[i] = Worlds(pLoaded)[--pLoaded->m_ulCount];
    }
    ENG_fn_vArrayFree(&stKeys);
}

void WOR_fn_vReinitializeWorldState(WOR_st_World* pWorld, u32 ulMode, u8 ucReconcile)
{
    if (!pWorld)
        return;
    // An includable world skips the steps guarded by this flag, such as the module reset, the
    // default environment and the closing of menus. Its own objects and tables are still reset.
    const bool bOrdinary = IsOrdinary(pWorld);
    s_stCalls.m_pfnRefreshOcclusion();
    for (u32 i = 0; i < ENG_C_ulOptionCount; ++i)
        ENG_fn_bApplyOption(i);

    // Comes before the resets, so they run with the included worlds already matched to the keys.
    if (ucReconcile)
        WOR_fn_vReconcileIncludedWorlds(pWorld);
    if (bOrdinary)
        s_stCalls.m_pfnResetModulesForWorld(ulMode);

    pWorld->m_stExclusiveList.m_ulCount = 0;
    if (bOrdinary)
        s_stCalls.m_pfnWriteDefaultEnvironment();
    // The save data goes in before the object resets below, which are given the same mode. Without
    // save data the step is skipped.
    if (ulMode > 1)
        if (SAV_cl_SaveData* poSave = SAV_fn_pGetSaveData())
            poSave->lApplyLoaded(pWorld);

    WOR_g_stAnimationCalls.m_pfnResetRequests();
    GAO_fn_vResetBendState(GAO_fn_pstGetBendState());

    ResetActiveObjects(pWorld, ulMode);
    ResetIncludedObjects(pWorld, ulMode);
    ClearArrayCounts(&pWorld->m_stCategoryArray);
    ClearArrayCounts(&pWorld->m_stVisibleArray);
    ResetNavShapes(pWorld);
    // Compaction waits until the object passes are over, because removals and table moves leave
    // gaps and the passes rely on stored entry numbers.
    CompactTables(pWorld);

    WOR_g_stPhysicsCalls.m_pfnResetAfterWorldChange(pWorld, 0);
    s_stCalls.m_pfnResetCameraBlend(pWorld);
    s_stCalls.m_pfnRebuildDisplayCommands(pWorld);
    s_stCalls.m_pfnResetViews(pWorld);

    // Reconciliation needs these worlds on the loaded list to find their keys there, so they leave
    // it only now.
    if (ucReconcile)
        DropIncludedFromLoaded(pWorld);
    // The mode byte itself is not changed here: the switch-off is left as a pending value, with
    // every bit of the release mask set, and the video streams resume at once.
    if (pWorld->m_ucExclusiveAIMode) {
        pWorld->m_ulExclusivePending = kExclusivePendingOff;
        VID_fn_vResumeAllStreams();
        pWorld->m_ulExclusiveReleaseMask = 0xFFFFFFFFu;
    }
    // These steps act on state that is not tied to the given world, so an includable world must
    // not trigger them. The broad phase may be absent and is then skipped.
    if (bOrdinary) {
        if (COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase())
            COL_fn_vUpdateBroadPhase(pBroadPhase);
        s_stCalls.m_pfnClearDisplayLists();
        WOR_g_stMenuCalls.m_pfnReleaseImageTextures();
        s_stCalls.m_pfnCloseAllMenus();
    }
}
