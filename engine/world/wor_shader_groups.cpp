#include "engine/world/wor_shader_groups.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_log.h"

namespace {

constexpr u64 kAllGroups = ~u64(0);

WOR_st_ShaderGroupQueues s_stQueues{};

// Slot of a key in the engine state's key list, -1 when there is no list or
// the key is not in it.
s32 GroupOfKey(BIG_Key ulKey)
{
    return WOR_fn_lGetWorldGroup(ENG_fn_pstGetEngineState(), ulKey);
}

}  // namespace

void WOR_fn_vInitShaderGroupQueues()
{
    WOR_fn_vIndexArrayReserve(WOR_C_ulShaderGroupReserve, &s_stQueues.m_stCreate);
    WOR_fn_vIndexArrayReserve(WOR_C_ulShaderGroupReserve, &s_stQueues.m_stRelease);
    s_stQueues.m_ulCreateCursor = 0;
}

void WOR_fn_vCloseShaderGroupQueues()
{
    WOR_fn_vIndexArrayReserve(0, &s_stQueues.m_stCreate);
    WOR_fn_vIndexArrayReserve(0, &s_stQueues.m_stRelease);
    s_stQueues.m_ulCreateCursor = 0;
}

const WOR_st_ShaderGroupQueues* WOR_fn_pstGetShaderGroupQueues()
{
    return &s_stQueues;
}

bool WOR_fn_bShaderGroupReady(BIG_Key ulKey)
{
    const s32 lGroup = GroupOfKey(ulKey);
    return lGroup < 0 || !WOR_fn_bFindIndex(&s_stQueues.m_stCreate, nullptr, static_cast<u32>(lGroup));
}

void WOR_fn_vQueueShaderGroup(BIG_Key ulKey)
{
    const s32 lGroup = GroupOfKey(ulKey);
    if (lGroup >= 0)
        WOR_fn_bAddUniqueIndex(&s_stQueues.m_stCreate, static_cast<u32>(lGroup));
}

void WOR_fn_vQueueShaderGroupRelease(u32 ulGroup)
{
    WOR_fn_bAddUniqueIndex(&s_stQueues.m_stRelease, ulGroup);
}

// Takes no graph-compile lock: it runs on the main thread from the world
// service, which comes after the frame's last column is through (and the
// first map's group is made before the main loop starts), so no drawing
// thread is storing compiled graph passes in the cache while the groups'
// holds move.
void WOR_fn_vUpdateShaderGroups()
{
    const WOR_st_RequestCalls& stCalls = WOR_fn_stRequestCalls();
    WOR_st_IndexArray& stRelease = s_stQueues.m_stRelease;
    while (stRelease.m_ulCount > 0) {
        const u32 ulGroup = stRelease.m_pulValues[--stRelease.m_ulCount];
        stCalls.m_pfnReleaseGroupShaders(GDRV_fn_poGetDriver(), static_cast<u8>(ulGroup));
    }

    WOR_st_IndexArray& stCreate = s_stQueues.m_stCreate;
    if (stCreate.m_ulCount == 0)
        return;
    const u32 ulGroup = stCreate.m_pulValues[0];
    const s32 lNext = stCalls.m_pfnCreatePendingShaders(s_stQueues.m_ulCreateCursor, static_cast<u8>(ulGroup), 1);
    if (lNext >= 0) {
        s_stQueues.m_ulCreateCursor = static_cast<u32>(lNext);
        return;
    }
    // The group is done: the last queued group takes its place.
    s_stQueues.m_ulCreateCursor = 0;
    stCreate.m_pulValues[0] = stCreate.m_pulValues[stCreate.m_ulCount - 1];
    --stCreate.m_ulCount;
    Trov::LogF(Trov::LogInfo, "kova: shaders of world group %u created\n", ulGroup);
}

void WOR_fn_vGetKeyListBits(u64* pullSet, const ENG_st_KeyList* pList, BIG_Key ulKey)
{
    *pullSet = kAllGroups;
    if (!pList || ulKey == BIG_C_ulNoKey)
        return;
    for (u32 i = 0; i < pList->m_uwCount && i < ENG_C_ulKeyListKeys; ++i)
        if (pList->m_aulKeys[i] == ulKey) {
            *pullSet = u64(1) << i;
            return;
        }
}

s32 WOR_fn_lGetKeyListEntryState(u32 ulEntry, const ENG_st_KeyList* pList)
{
    if (!pList || ulEntry >= ENG_C_ulKeyListKeys || pList->m_aulKeys[ulEntry] == BIG_C_ulNoKey)
        return 0;
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    BIG_st_KeyEntry stEntry;
    if (!poKeys || !poKeys->bGetEntryOfKey(pList->m_aulKeys[ulEntry], &stEntry))
        return 0;
    return (stEntry.m_ulPosition >> 24) == BIG_C_ulPackCode ? 2 : 1;
}

void WOR_fn_vGetWorldsBankKeySet(u64* pullSet)
{
    *pullSet = 0;
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pState)
        return;
    const u32 ulFinished = pState->m_ulFinishedCount < ENG_C_ulWorldListSlots ? pState->m_ulFinishedCount
                                                                               : ENG_C_ulWorldListSlots;
    const u32 ulPendingStart = pState->m_ulPendingStart < ulFinished ? ulFinished : pState->m_ulPendingStart;
    if (!pState->m_pstKeyList) {
        if (ulFinished != 0 || ulPendingStart < ENG_C_ulWorldListSlots)
            *pullSet = kAllGroups;
        return;
    }
    u64 ullSet = 0;
    auto vAddWorld = [&](const WOR_st_World* pWorld) {
        if (!pWorld || pWorld->m_ucNoBanks)
            return;
        u64 ullBits;
        WOR_fn_vGetKeyListBits(&ullBits, pState->m_pstKeyList, BIG_fn_lGetKeyOfObject(pWorld));
        ullSet |= ullBits;
    };
    ENG_fn_vForEachListedWorld(pState, vAddWorld);
    *pullSet = ullSet;
}
