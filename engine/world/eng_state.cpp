// The engine state record, its resource and the module inits of the world's
// loaders and of the game-object store.
#include "engine/world/eng_state.h"

#include "engine/world/gao_safe_data.h"
#include "engine/world/eng_game_material.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_world.h"
#include "platform/win32/win32_dialog.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

constexpr BIG_Key kEngineStateKey = 0x02000000;
// Types listed without a callback: their entries are typed, not aliases.
constexpr LOA_TypeId kTypeListedOnly[] = {9708, 3574};
constexpr LOA_TypeId kTypeIgnored = 3554;

ENG_st_EngineState* s_pstState = nullptr;

void* LoadNothing(s32, void*, u32, u32)
{
    return nullptr;
}

void NoHook(void*, void*) {}

void MissingCriticalData()
{
    MessageBox(nullptr, "The game is missing critical data so it cannot startup.", "Error", MB_OK | MB_ICONERROR);
    // The process ends at once, as the platform's process exit does: worker
    // threads may be running, so no static destructor runs under them.
    std::fflush(nullptr);
    std::_Exit(2);
}

}  // namespace

bool ENG_fn_bIsWorldPart(s32 lIndex)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    if (lIndex < 0 || !poKeys)
        return false;
    const LOA_TypeId uwType = poKeys->uwGetIndexType(lIndex);
    return uwType == WOR_C_uwTypeObjectTable || uwType == WOR_C_uwTypeNavShapeList ||
           uwType == WOR_C_uwTypeWorldSettings;
}

bool ENG_fn_bLoadIndex(s32 lIndex, u8 bAddRef, void* pData, void** ppSlot, u16 uwExpected)
{
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    // A world's parts carry no count: one added would land in the first
    // field of the world record's table or settings.
    const bool bPart = bAddRef && ENG_fn_bIsWorldPart(lIndex);
    if (!poLoader || bPart) {
        if (bPart)
            Trov::LogF(Trov::LogError, "ENG: key 0x%08x is part of a world and cannot be counted; not loaded\n",
                       BIG_fn_ulIndexToKey(lIndex));
        if (ppSlot)
            *ppSlot = nullptr;
        return false;
    }
    return poLoader->bLoadIndex(lIndex, bAddRef, pData, ppSlot, uwExpected);
}

ENG_st_EngineState* ENG_fn_pstGetEngineState()
{
    return s_pstState;
}

void ENG_fn_vSetEngineState(ENG_st_EngineState* pState)
{
    s_pstState = pState;
}

ENG_st_EngineState* ENG_fn_pstDefaultEngineState()
{
    auto* pState = static_cast<ENG_st_EngineState*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_EngineState)));
    if (!pState)
        return nullptr;
    std::memset(pState, 0, sizeof(*pState));
    pState->m_ulMaterialListKey = BIG_C_ulNoKey;
    pState->m_ulFirstWorldKey = BIG_C_ulNoKey;
    pState->m_ulPreloadedKey = BIG_C_ulNoKey;
    pState->m_ulFurtherKey = BIG_C_ulNoKey;
    pState->m_ulWord = BIG_C_ulNoKey;
    pState->m_ulPendingStart = ENG_C_ulWorldListSlots;
    pState->m_ucMatchEnabled = 1;
    return pState;
}

void* ENG_fn_pstLoadEngineState(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    const u32 ulReferences = pBuffer ? LOA_fn_ulReferenceCount(pBuffer) : 0;
    if (ulReferences < 3) {
        MissingCriticalData();
        return nullptr;
    }
    ENG_st_EngineState* pState = ENG_fn_pstDefaultEngineState();
    if (!pState)
        return nullptr;
    u32 ulKeyListKey = BIG_C_ulNoKey;
    pState->m_ulFirstWorldKey = LOA_fn_ulReadReference(pBuffer);
    pState->m_ulMaterialListKey = LOA_fn_ulReadReference(pBuffer);
    pState->m_ulPreloadedKey = LOA_fn_ulReadReference(pBuffer);
    if (ulReferences >= 4)
        ulKeyListKey = LOA_fn_ulReadReference(pBuffer);
    if (ulReferences >= 5)
        pState->m_ulFurtherKey = LOA_fn_ulReadReference(pBuffer);
    // Both data fields are optional, but one that is there is there whole.
    if (LOA_fn_ulRemaining(pBuffer) > 0)
        pState->m_ulFlags = LOA_fn_ulReadInt(pBuffer);
    if (LOA_fn_ulRemaining(pBuffer) > 0) {
        const u16 uwCount = LOA_fn_uwReadShort(pBuffer);
        for (u32 i = 0; i < uwCount; ++i) {
            const u16 uwValue = LOA_fn_uwReadShort(pBuffer);
            // Room for ten values: further ones are read and dropped.
            if (i < ENG_C_ulStateValues)
                pState->m_auwValues[i] = uwValue;
        }
        pState->m_uwValueCount = uwCount < ENG_C_ulStateValues ? uwCount : ENG_C_ulStateValues;
    }
    // Nothing has been requested yet: a cut record goes whole, and the engine
    // starts from the default one.
    if (LOA_fn_bIsOverrun(pBuffer)) {
        Trov::LogF(Trov::LogError, "ENG: engine state 0x%08x is shorter than its fields; not loaded\n",
                   BIG_fn_ulIndexToKey(lIndex));
        ENG_fn_vAlignedFree16(pState);
        return nullptr;
    }

    if (pState->m_pMaterialList) {
        ENG_fn_vReleaseGameMaterialList(pState->m_pMaterialList);
        pState->m_pMaterialList = nullptr;
    }
    // As with the key list below: anything but a material list would be
    // read, and freed, as one.
    if (pState->m_ulMaterialListKey != BIG_C_ulNoKey &&
        BIG_fn_uwGetKeyType(pState->m_ulMaterialListKey) != ENG_C_uwTypeGameMaterialList) {
        Trov::LogF(Trov::LogError, "ENG: engine state's material list 0x%08x is no material list; not loaded\n",
                   pState->m_ulMaterialListKey);
        pState->m_ulMaterialListKey = BIG_C_ulNoKey;
    }
    if (pState->m_ulMaterialListKey != BIG_C_ulNoKey)
        ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(pState->m_ulMaterialListKey), 0, nullptr,
                          reinterpret_cast<void**>(&pState->m_pMaterialList));
    if (pState->m_ulPreloadedKey != BIG_C_ulNoKey)
        ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(pState->m_ulPreloadedKey), 1, nullptr, nullptr);
    // A key naming anything but a key list would be read, and freed, as one.
    if (ulKeyListKey != BIG_C_ulNoKey && BIG_fn_uwGetKeyType(ulKeyListKey) != ENG_C_uwTypeKeyList) {
        Trov::LogF(Trov::LogError, "ENG: engine state's key list 0x%08x is no key list; not loaded\n", ulKeyListKey);
        ulKeyListKey = BIG_C_ulNoKey;
    }
    if (ulKeyListKey != BIG_C_ulNoKey) {
        ENG_fn_vReleaseKeyList(pState->m_pstKeyList);
        pState->m_pstKeyList = nullptr;
        ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(ulKeyListKey), 1, nullptr, reinterpret_cast<void**>(&pState->m_pstKeyList));
    }
    return pState;
}

void* ENG_fn_pstLoadKeyList(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer)
        return nullptr;
    auto* pList = static_cast<ENG_st_KeyList*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_KeyList)));
    if (!pList)
        return nullptr;
    std::memset(pList, 0, sizeof(*pList));
    for (u32& ulKey : pList->m_aulKeys)
        ulKey = BIG_C_ulNoKey;
    if (pBuffer->m_pstRecord && pBuffer->m_pstRecord->m_pReferenceTable) {
        // Fewer references leave the further entries empty; more are dropped.
        const u32 ulCount = LOA_fn_ulReferenceCount(pBuffer);
        for (u32 i = 0; i < ulCount && i < ENG_C_ulKeyListKeys; ++i)
            pList->m_aulKeys[pList->m_uwCount++] = LOA_fn_ulReadReference(pBuffer);
        return pList;
    }
    // Without references the 64 keys stand in the stream, all of them.
    if (!LOA_fn_bFits(pBuffer, ENG_C_ulKeyListKeys * 4)) {
        ENG_fn_vAlignedFree16(pList);
        LOA_fn_vReportDamagedEntry(lIndex, ENG_C_uwTypeKeyList);
        return nullptr;
    }
    for (u32& ulKey : pList->m_aulKeys)
        ulKey = LOA_fn_ulReadInt(pBuffer);
    pList->m_uwCount = ENG_C_ulKeyListKeys;
    return pList;
}

void ENG_fn_vReleaseKeyList(ENG_st_KeyList* pList)
{
    if (!pList)
        return;
    if (pList->m_uwRefCount > 1) {
        --pList->m_uwRefCount;
        return;
    }
    BIG_fn_bForgetObject(pList);
    ENG_fn_vAlignedFree16(pList);
}

void ENG_fn_vReleaseEngineState(ENG_st_EngineState* pState)
{
    if (!pState)
        return;
    WOR_fn_vDeinitMatchTable(pState);
    ENG_fn_vReleaseGameMaterialList(pState->m_pMaterialList);
    pState->m_pMaterialList = nullptr;
    // A world's free takes it off the list (and the worlds it frees with it),
    // so each slot is read afresh.
    for (u32 i = pState->m_ulPendingStart; i < ENG_C_ulWorldListSlots; ++i)
        if (WOR_st_World* pWorld = pState->m_apstWorlds[i])
            WOR_fn_vFreeWorld(pWorld, nullptr, 0, 0);
    for (u32 i = pState->m_ulFinishedCount; i-- > 0;)
        if (WOR_st_World* pWorld = pState->m_apstWorlds[i])
            WOR_fn_vFreeWorld(pWorld, nullptr, 0, 0);
    ENG_fn_vReleaseKeyList(pState->m_pstKeyList);
    pState->m_pstKeyList = nullptr;
    BIG_fn_bForgetObject(pState);
    if (s_pstState == pState)
        s_pstState = nullptr;
    ENG_fn_vAlignedFree16(pState);
}

// ---------------------------------------------------------------------------
// Module inits.

void ENG_fn_vInitGameObjectStore()
{
    if (!GAO_fn_bStoreExists())
        GAO_fn_vInitStore();
    if (!GAO_fn_bCreateSafeData())
        Trov::LogF(Trov::LogError, "kova: no memory for the safe-data snapshot\n");
    LOA_fn_lRegisterType(&GAO_fn_pstLoadGameObject, GAO_C_uwTypeGameObject);
    LOA_fn_vRegisterLoadedHook(&NoHook, GAO_C_uwTypeGameObject);
    LOA_fn_lRegisterType(&LoadNothing, kTypeIgnored);
    LOA_fn_lRegisterType(&WOR_fn_pstLoadIncludedWorld, WOR_C_uwTypeBank);
}

void ENG_fn_vCloseGameObjectStore()
{
    GAO_fn_vFreeSafeData();
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

void ENG_fn_vInitEngineState()
{
    LOA_fn_lRegisterType(&ENG_fn_pstLoadEngineState, ENG_C_uwTypeEngineState);
    LOA_fn_vAddEndOfLoadingCallback(&WOR_fn_vOnLoadingFinished);
    LOA_fn_lRegisterType(&ENG_fn_pstLoadKeyList, ENG_C_uwTypeKeyList);
    LOA_fn_lRegisterType(&ENG_fn_pstLoadGameMaterial, ENG_C_uwTypeGameMaterial);
    LOA_fn_lRegisterType(&ENG_fn_pstLoadGameMaterialList, ENG_C_uwTypeGameMaterialList);
}

void ENG_fn_vInitWorldLoaders()
{
    LOA_fn_lRegisterType(&WOR_fn_pstLoadWorld, WOR_C_uwTypeWorld);
    LOA_fn_lRegisterType(&WOR_fn_pstLoadObjectTable, WOR_C_uwTypeObjectTable);
    LOA_fn_lRegisterType(&WOR_fn_pstLoadNavShapeList, WOR_C_uwTypeNavShapeList);
    LOA_fn_lRegisterType(&WOR_fn_pstLoadWorldSettings, WOR_C_uwTypeWorldSettings);
    for (LOA_TypeId uwPart : {WOR_C_uwTypeObjectTable, WOR_C_uwTypeNavShapeList, WOR_C_uwTypeWorldSettings})
        LOA_fn_bAddTypeToFamily(WOR_C_uwTypeWorldPart, uwPart);
    for (LOA_TypeId uwType : kTypeListedOnly)
        if (LOA_fn_lFindTypeIndex(uwType) < 0)
            LOA_fn_vAddTypeId(uwType);
    WOR_fn_vClearPendingSubWorldKeys();
}

void ENG_fn_vLoadEngineState()
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    bool bPresent = false;
    BIG_st_KeyEntry stEntry;
    for (s32 i = 0; poKeys && poKeys->bGetEntry(i, &stEntry) && !bPresent; ++i)
        bPresent = stEntry.m_ulKey != 0 && BIG_cl_KeyManager::uwEntryTypeId(stEntry) == ENG_C_uwTypeEngineState;
    // The record carries no reference count of its own, so the load adds none.
    if (bPresent && ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(kEngineStateKey), 0, nullptr, reinterpret_cast<void**>(&s_pstState))) {
        LOA_fn_vWaitForAllLoads();
        if (s_pstState)
            return;
    }
    s_pstState = ENG_fn_pstDefaultEngineState();
}
