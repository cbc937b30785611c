#include "engine/world/wor_world.h"

#include <cstring>
#include <new>

#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/gdrv_font_slots.h"
#include "engine/physics/nav_block.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_bank.h"
#include "trov/core/trov_memory.h"

WOR_st_World* WOR_g_CurrentWorld = nullptr;

namespace {

constexpr f32 kGrowth = 2.0f;

void InitObjectArray(WOR_st_ObjectArray* pArray)
{
    pArray->m_ppObjects = static_cast<void**>(ENG_fn_pAlignedAlloc16(WOR_C_ulObjectArrayCapacity * sizeof(void*)));
    pArray->m_ulCapacity = pArray->m_ppObjects ? WOR_C_ulObjectArrayCapacity : 0;
    if (pArray->m_ppObjects)
        std::memset(pArray->m_ppObjects, 0, WOR_C_ulObjectArrayCapacity * sizeof(void*));
}

void FreeObjectArray(WOR_st_ObjectArray* pArray)
{
    ENG_fn_vAlignedFree16(pArray->m_ppObjects);
    std::memset(pArray, 0, sizeof(*pArray));
}

// Every slot table of the world, for creation and release.
template <class F>
void ForEachSlotTable(WOR_st_World* pWorld, F f)
{
    f(pWorld->mo_AllGameObjectTable);
    f(pWorld->m_stNavShapeTable);
    f(pWorld->mao_InactiveGameObjectTable);
    for (WOR_st_SlotTable& t : pWorld->m_astInactiveGroupLists)
        f(t);
    f(pWorld->mo_ActiveGameObjectTable);
    f(pWorld->mo_NeverActiveGameObjectTable);
    f(pWorld->m_stVisibleTable);
    f(pWorld->m_stHiddenTable);
    for (WOR_st_SlotTable& t : pWorld->m_astCategoryTables)
        f(t);
}

// Releases the world's reference to every live object of a 16-byte-slot table.
void ReleaseTableObjects(WOR_st_SlotTable* pTable)
{
    WOR_st_ObjectSlot* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]) || !pSlots[i].m_pObject)
            continue;
        auto* pObject = static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject);
        if (GAO_fn_bIsValidObject(pObject))
            GAO_fn_lRelease(pObject, 0);
        pSlots[i].m_pObject = nullptr;
    }
}

// Takes a world out of another world's lists of sub-worlds and included
// worlds (order kept), so that no list keeps a freed world.
void ForgetWorldIn(WOR_st_World* pHolder, const WOR_st_World* pWorld)
{
    if (!pHolder || pHolder == pWorld)
        return;
    for (ENG_st_Array* pList : {&pHolder->m_stSubWorlds, &pHolder->m_stIncludedWorlds}) {
        auto** ppWorlds = ENG_fn_pArrayData<WOR_st_World*>(pList);
        u32 ulKept = 0;
        for (u32 i = 0; i < pList->m_ulCount; ++i)
            if (ppWorlds[i] != pWorld)
                ppWorlds[ulKept++] = ppWorlds[i];
        pList->m_ulCount = ulKept;
    }
}

void ReleaseWorldList(ENG_st_Array* pList)
{
    // Last first; each world is taken off the list before it is freed.
    while (pList->m_ulCount) {
        auto* pWorld = ENG_fn_pArrayData<WOR_st_World*>(pList)[--pList->m_ulCount];
        if (pWorld)
            WOR_fn_vFreeWorld(pWorld, nullptr, 0, 1);
    }
    ENG_fn_vArrayFree(pList);
}

}  // namespace

WOR_st_World* WOR_fn_pstCreateWorld(u32 ulIncludableKind)
{
    auto* pWorld = static_cast<WOR_st_World*>(ENG_fn_pAlignedAlloc16(sizeof(WOR_st_World)));
    if (!pWorld)
        return nullptr;
    new (pWorld) WOR_st_World();
    ForEachSlotTable(pWorld, [](WOR_st_SlotTable& t) { WOR_fn_vInitSlotTable(&t, kGrowth); });
    InitObjectArray(&pWorld->m_stCategoryArray);
    InitObjectArray(&pWorld->m_stVisibleArray);
    if (ulIncludableKind == WOR_C_ulMainWorld) {
        pWorld->m_pVisibilityBlock = ENG_fn_pAlignedAlloc16(WOR_C_ulVisibilityBlockSize);
        if (pWorld->m_pVisibilityBlock)
            std::memset(pWorld->m_pVisibilityBlock, 0, WOR_C_ulVisibilityBlockSize);
    }
    pWorld->m_stBox = GEO_fn_stEmptyBox();

    WOR_st_WorldSettings& stSettings = pWorld->m_stSettings;
    stSettings.m_ulColour = 0xff000000u;
    stSettings.m_afDistances[0] = 12.0f;
    stSettings.m_afDistances[1] = 22.0f;
    stSettings.m_ulFontKey = WOR_C_ulNoKey;
    for (WOR_st_FontSlot& stFont : stSettings.m_astFonts)
        stFont.m_ulKey = WOR_C_ulNoKey;
    for (GAO_st_EnvironmentHolder** ppHolder : {&stSettings.m_pstBaseEnvironment, &stSettings.m_pstCurrentEnvironment}) {
        *ppHolder = GAO_fn_pstNewEnvironmentHolder();
        if (*ppHolder)
            ++(*ppHolder)->m_uwRefCount;
    }

    pWorld->m_ulAIKey = WOR_C_ulNoKey;
    pWorld->m_ulWorldKey = WOR_C_ulNoKey;
    pWorld->m_ulSaveKey = WOR_C_ulNoKey;
    pWorld->m_ulTerrainKey = WOR_C_ulNoKey;
    pWorld->m_ulItem19Word = WOR_C_ulNoKey;
    for (u32& ulWord : pWorld->m_aulWorldWords)
        ulWord = WOR_C_ulNoKey;
    pWorld->m_ucAutoAssignSubNavShapes = 1;
    pWorld->m_ucVegetationSet = WOR_C_ucNoVegetationSet;
    pWorld->m_ulState = WOR_C_ulStateLoading;
    pWorld->m_ulIncludableKind = ulIncludableKind;
    return pWorld;
}

void WOR_fn_vDestroyWorld(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    ForgetWorldIn(WOR_g_CurrentWorld, pWorld);
    if (ENG_st_EngineState* pState = ENG_fn_pstGetEngineState()) {
        for (WOR_st_World*& pListed : pState->m_apstWorlds) {
            if (pListed == pWorld)
                pListed = nullptr;
            else
                ForgetWorldIn(pListed, pWorld);
        }
        for (WOR_st_World** ppRequest : {&pState->m_pstSwitchTarget, &pState->m_pstLoadingWorld, &pState->m_pstFreeTarget,
                                          &pState->m_pstIncludeTarget, &pState->m_pstIncludeInProgress,
                                          &pState->m_pstRemoveTarget, &pState->m_pstReinitWorld})
            if (*ppRequest == pWorld)
                *ppRequest = nullptr;
    }
    if (WOR_g_CurrentWorld == pWorld)
        WOR_g_CurrentWorld = nullptr;

    // Included worlds and sub-worlds first: they hold the world's objects.
    ReleaseWorldList(&pWorld->m_stIncludedWorlds);
    ReleaseWorldList(&pWorld->m_stSubWorlds);
    for (u32 i = 0; i < WOR_C_ulBankSlots; ++i) {
        WOR_st_Bank* pBank = pWorld->m_apstBanks[i];
        for (u32 n = pWorld->m_aucBankCounters[i]; pBank && n > 0; --n)
            WOR_fn_vReleaseIncludedWorld(pBank);
        pWorld->m_apstBanks[i] = nullptr;
        pWorld->m_aucBankCounters[i] = 0;
    }

    BIG_fn_bForgetObject(pWorld);
    BIG_fn_bForgetObject(&pWorld->mo_AllGameObjectTable);
    BIG_fn_bForgetObject(&pWorld->m_stNavShapeTable);
    BIG_fn_bForgetObject(&pWorld->m_stSettings);

    ReleaseTableObjects(&pWorld->mo_AllGameObjectTable);
    auto** ppShapes = WOR_fn_pSlots<NAV_st_NavShape*>(&pWorld->m_stNavShapeTable);
    for (u32 i = 0; i < pWorld->m_stNavShapeTable.m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&ppShapes[i]) && ppShapes[i])
            NAV_fn_vReleaseNavShape(ppShapes[i]);
    ForEachSlotTable(pWorld, [](WOR_st_SlotTable& t) { WOR_fn_vFreeSlotTable(&t); });
    for (WOR_st_IndexArray& a : pWorld->m_astInactiveIndexLists)
        WOR_fn_vIndexArrayReserve(0, &a);
    FreeObjectArray(&pWorld->m_stCategoryArray);
    FreeObjectArray(&pWorld->m_stVisibleArray);

    for (ENG_st_Array* pArray : {&pWorld->m_stArray, &pWorld->m_stViewports, &pWorld->m_stFreeViewports,
                                 &pWorld->m_stActivators, &pWorld->m_stSettingsActivators, &pWorld->m_stLights,
                                 &pWorld->m_stViewRenderTargets, &pWorld->m_stSubWorldKeys, &pWorld->m_stSubWorldKeys2,
                                 &pWorld->m_stMenuKeys, &pWorld->m_stPendingBroadPhase})
        ENG_fn_vArrayFree(pArray);
    GAO_fn_vReleaseEnvironmentHolder(pWorld->m_stSettings.m_pstBaseEnvironment);
    GAO_fn_vReleaseEnvironmentHolder(pWorld->m_stSettings.m_pstCurrentEnvironment);
    if (pWorld->m_ucOwnsSaveGameBuffer)
        ENG_fn_vAlignedFree16(pWorld->m_pSaveGameBuffer);
    ENG_fn_vAlignedFree16(pWorld->m_pVisibilityBlock);
    ENG_fn_vAlignedFree16(pWorld);
}

// The world free's full sequence (profiler scopes, viewports, the other
// subsystems' world records) comes with the world life cycle; until then a
// free that drops the last reference takes the record and what it holds.
void WOR_fn_vFreeWorld(WOR_st_World* pWorld, PRF_st_Profiler*, u8, u8)
{
    if (!pWorld)
        return;
    if (pWorld->m_uwRefCount > 1) {
        --pWorld->m_uwRefCount;
        return;
    }
    WOR_fn_vDestroyWorld(pWorld);
}

// Not built yet (the world life cycle and the world-change service): loaded
// worlds stay in the pending part of the world list, there is nothing after
// load to initialise and no request to service.
void WOR_fn_vOnLoadingFinished() {}

void WOR_fn_vAfterLoadInit(PRF_st_Profiler*) {}

void WOR_fn_vServiceWorldRequests() {}

void WOR_fn_vApplyFontConfig(WOR_st_World* pWorld)
{
    GDRV_st_FontSlots* pSlots = GDRV_fn_pstGetFontSlots();
    if (!pWorld || !pSlots)
        return;
    const WOR_st_WorldSettings& stSettings = pWorld->m_stSettings;
    pSlots->m_ulFontKey = stSettings.m_ulFontKey;
    for (u32 i = 0; i < 6; ++i)
        pSlots->m_astStyles[i] = GDRV_st_FontPair{stSettings.m_astFonts[i].m_ulValue, stSettings.m_astFonts[i].m_ulKey};
    pSlots->m_stSeventh = GDRV_st_FontPair{stSettings.m_astFonts[6].m_ulValue, stSettings.m_astFonts[6].m_ulKey};
    pSlots->m_stEighth = GDRV_st_FontPair{stSettings.m_astFonts[7].m_ulValue, stSettings.m_astFonts[7].m_ulKey};
}

u32 WOR_fn_ulGetWorldKey(const WOR_st_World* pWorld)
{
    return pWorld ? pWorld->m_ulWorldKey : WOR_C_ulNoKey;
}

void WOR_fn_vSetWorldInitialised(WOR_st_World* pWorld)
{
    if (pWorld)
        pWorld->m_ucInitialised = 1;
}

u32 ENG_fn_ulGetFirstWorldKey(const ENG_st_EngineState* pState)
{
    return pState ? pState->m_ulFirstWorldKey : WOR_C_ulNoKey;
}

void ENG_fn_vSetLoadReportCountdown(ENG_st_EngineState* pState, f32 fSeconds)
{
    if (pState)
        pState->m_fLoadReportCountdown = fSeconds;
}

void WOR_fn_vEnableMatchTable(ENG_st_EngineState* pState, bool bEnabled)
{
    if (pState)
        pState->m_ucMatchEnabled = bEnabled ? 1 : 0;
}

s32 WOR_fn_lGetWorldGroup(const ENG_st_EngineState* pState, u32 ulWorldKey)
{
    const ENG_st_KeyList* pList = pState ? pState->m_pstKeyList : nullptr;
    if (!pList || ulWorldKey == WOR_C_ulNoKey)
        return -1;
    for (u32 i = 0; i < pList->m_uwCount && i < ENG_C_ulKeyListKeys; ++i)
        if (pList->m_aulKeys[i] == ulWorldKey)
            return static_cast<s32>(i);
    return -1;
}
