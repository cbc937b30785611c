// Load callbacks of the world and its companion resources.
//
// A callback reads two streams of its entry in order: the table of
// referenced keys and the data bytes. Every slot that a request will write
// into later is reserved before the first request, so that no array moves
// under a queued request.
#include "engine/world/wor_loaders.h"

#include <cstring>

#include "engine/world/wor_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"

namespace {


ENG_st_Array s_stPendingKeys2;  // u32
ENG_st_Array s_stPendingKeys;   // u32
s32 s_lPendingParameter = -1;

// World-resource word E.
constexpr u32 kVersionMask = 0xFF;
constexpr u32 kItem19 = 0x400;
constexpr u32 kSaveKey = 0x800;
constexpr u32 kInclusionOffsets = 0x1000;
constexpr u32 kWorldWords = 0x2000;
constexpr u32 kTerrain = 0x4000;
constexpr u32 kDustEffects = 0x8000;
constexpr u16 kNoBanks = 0x8000;
// The newest world resource this engine reads: 2 added the super-texture key,
// 3 the world byte.
constexpr u32 kNewestWorldVersion = 3;

void SkipReferences(LOA_st_LoadBuffer* pBuffer, u32 ulCount)
{
    for (u32 i = 0; i < ulCount && !LOA_fn_bIsOverrun(pBuffer); ++i)
        LOA_fn_ulReadReference(pBuffer);
}

// Walks the world resource's fields in reading order without acting on any.
// Reading one builds the world, lists it and requests its companions as it
// goes, so an entry shorter than its fields, or of a newer version, must be
// refused before the first of those. The buffer is rewound either way.
bool WorldEntryReadable(LOA_st_LoadBuffer* pBuffer, BIG_Key ulKey)
{
    const LOA_st_ReadMark stMark = LOA_fn_stMark(pBuffer);
    SkipReferences(pBuffer, 4);
    const u32 ulSubWorlds = LOA_fn_ucReadByte(pBuffer);
    const u32 ulFurther = LOA_fn_ucReadByte(pBuffer);
    const u16 uwBanks = LOA_fn_uwReadShort(pBuffer);
    SkipReferences(pBuffer, ulSubWorlds + ulFurther);
    if (!(uwBanks & kNoBanks))
        SkipReferences(pBuffer, uwBanks & 0x7FFFu);
    const u16 uwMenus = LOA_fn_uwReadShort(pBuffer);
    const u16 uwWord = LOA_fn_uwReadShort(pBuffer);
    const u32 ulVersion = uwWord & kVersionMask;
    if (ulVersion >= 3)
        LOA_fn_ucReadByte(pBuffer);
    SkipReferences(pBuffer, ulVersion >= 2 ? 2 : 1);
    SkipReferences(pBuffer, uwMenus);
    if (uwWord & kTerrain)
        SkipReferences(pBuffer, 1);
    if (uwWord & kWorldWords)
        for (u32 i = 0; i < 3; ++i)
            LOA_fn_ulReadInt(pBuffer);
    SkipReferences(pBuffer, ((uwWord & kItem19) ? 1 : 0) + ((uwWord & kDustEffects) ? 1 : 0) + 1 +
                                ((uwWord & kSaveKey) ? 1 : 0));
    // A new world's included-world list is empty: no inclusion offsets follow.
    const bool bWhole = !LOA_fn_bIsOverrun(pBuffer);
    LOA_fn_vRewind(pBuffer, stMark);
    if (bWhole && ulVersion > kNewestWorldVersion) {
        Trov::LogF(Trov::LogError, "WOR: world resource 0x%08x has version %u, newer than %u; not loaded\n", ulKey,
                   ulVersion, kNewestWorldVersion);
        return false;
    }
    if (!bWhole) {
        Trov::LogF(Trov::LogError, "WOR: world resource 0x%08x is shorter than its fields; not loaded\n", ulKey);
        return false;
    }
    return true;
}

// uwExpected: the type pData is meant for (0 none is passed).
bool LoadKey(u32 ulKey, u8 bAddRef, void* pData, void** ppSlot, LOA_TypeId uwExpected = 0)
{
    return ENG_fn_bLoadIndex(BIG_fn_lKeyToIndex(ulKey), bAddRef, pData, ppSlot, uwExpected);
}

void* KindAsData(u32 ulKind)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(ulKind));
}

// Reserves a growable array of element size ulSize for ulExtra more elements.
bool ReserveMore(ENG_st_Array* pArray, u32 ulSize, u32 ulExtra)
{
    const u32 ulNeeded = pArray->m_ulCount + ulExtra;
    return ulNeeded <= pArray->m_ulCapacity || ENG_fn_bArrayResize(pArray, ulSize, ulNeeded);
}

void PushKey(ENG_st_Array* pArray, u32 ulKey)
{
    ENG_fn_pArrayPush(pArray, sizeof(u32), &ulKey);
}

// Moves a pending list into the world's list (which it replaces).
void TakeList(ENG_st_Array* pWorldList, ENG_st_Array* pPending)
{
    ENG_fn_vArrayFree(pWorldList);
    *pWorldList = *pPending;
    *pPending = ENG_st_Array{};
}

// The world joins the pending part of the engine state's world list, which
// grows down from slot 63.
void PushPendingWorld(WOR_st_World* pWorld)
{
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pState)
        return;
    if (pState->m_ulPendingStart == 0 || pState->m_ulPendingStart <= pState->m_ulFinishedCount) {
        Trov::Log(Trov::LogError, "WOR: the world list is full; a loaded world is not listed\n");
        return;
    }
    pState->m_apstWorlds[--pState->m_ulPendingStart] = pWorld;
}

// Requests every key of a list into new slots of the world's sub-worlds.
void LoadSubWorlds(WOR_st_World* pWorld, const ENG_st_Array* pKeys)
{
    const u32* pulKeys = ENG_fn_pArrayData<const u32>(pKeys);
    for (u32 i = 0; i < pKeys->m_ulCount; ++i) {
        // A world listed among its own sub-worlds would hold a reference on
        // itself and be freed again by its own free.
        if (pulKeys[i] == pWorld->m_ulWorldKey) {
            Trov::LogF(Trov::LogWarning, "WOR: world 0x%08x lists itself as a sub-world; skipped\n", pulKeys[i]);
            continue;
        }
        // A key naming another type of entry would be loaded, and freed, as
        // a world.
        if (BIG_fn_lKeyToIndex(pulKeys[i]) >= 0 && BIG_fn_uwGetKeyType(pulKeys[i]) != WOR_C_uwTypeWorld) {
            Trov::LogF(Trov::LogWarning, "WOR: sub-world 0x%08x of world 0x%08x is no world; skipped\n", pulKeys[i],
                       pWorld->m_ulWorldKey);
            continue;
        }
        void** ppSlot = static_cast<void**>(ENG_fn_pArrayPushRaw(&pWorld->m_stSubWorlds, sizeof(void*)));
        if (!ppSlot)
            return;
        *ppSlot = nullptr;
        LoadKey(pulKeys[i], 1, KindAsData(WOR_C_ulIncludableListed), ppSlot, WOR_C_uwTypeWorld);
    }
}

}  // namespace

ENG_st_Array* WOR_fn_pstGetPendingSubWorldKeys2()
{
    return &s_stPendingKeys2;
}

ENG_st_Array* WOR_fn_pstGetPendingSubWorldKeys()
{
    return &s_stPendingKeys;
}

void WOR_fn_vClearPendingSubWorldKeys()
{
    ENG_fn_vArrayFree(&s_stPendingKeys2);
    ENG_fn_vArrayFree(&s_stPendingKeys);
    s_lPendingParameter = -1;
}

void WOR_fn_vSetPendingWorldParameter(s32 lParameter)
{
    s_lPendingParameter = lParameter;
}

s32 WOR_fn_lGetPendingWorldParameter()
{
    return s_lPendingParameter;
}

void* WOR_fn_pstLoadWorld(s32 lIndex, void* pData, u32, u32)
{
    const u32 ulKind = static_cast<u32>(reinterpret_cast<uintptr_t>(pData));
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pBuffer || (ulSize == 0 && LOA_fn_ulReferenceCount(pBuffer) == 0))
        return nullptr;
    if (!WorldEntryReadable(pBuffer, BIG_fn_ulIndexToKey(lIndex)))
        return nullptr;
    WOR_st_World* pWorld = WOR_fn_pstCreateWorld(ulKind);
    if (!pWorld)
        return nullptr;
    pWorld->m_ulWorldKey = BIG_fn_ulIndexToKey(lIndex);

    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (ulKind == WOR_C_ulMainWorld) {
        WOR_fn_vInitMatchTable(pState);
        if (pState)
            pState->m_pstLoadingWorld = pWorld;
        TakeList(&pWorld->m_stSubWorldKeys2, &s_stPendingKeys2);
        TakeList(&pWorld->m_stSubWorldKeys, &s_stPendingKeys);
        pWorld->m_lParameter = s_lPendingParameter;
        s_lPendingParameter = -1;
        WOR_g_stSoundCalls.m_pfnSetWorldEntry(lIndex, pWorld->m_ulWorldKey);
    }
    PushPendingWorld(pWorld);

    // References 1 to 4: three companions and the world's AI resource.
    for (u32 i = 0; i < 4; ++i) {
        const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
        if (i == 2) {
            pWorld->m_ulAIKey = ulKey;
            pWorld->m_pAIResource = nullptr;
            if (ulKey != BIG_C_ulNoKey)
                LoadKey(ulKey, 0, nullptr, &pWorld->m_pAIResource);
        } else if (ulKey != BIG_C_ulNoKey) {
            // Each companion reads the world's record as its own: only an
            // entry that is one of the world's parts is asked for.
            const s32 lCompanion = BIG_fn_lKeyToIndex(ulKey);
            if (ENG_fn_bIsWorldPart(lCompanion))
                LoadKey(ulKey, 0, pWorld, nullptr, BIG_fn_poGetKeyManager()->uwGetIndexType(lCompanion));
            else if (lCompanion >= 0 && BIG_fn_bIsAlias(lCompanion))
                // Where the alias leads is known only when it is read: the
                // loader refuses it there unless it is one of the parts.
                LoadKey(ulKey, 0, pWorld, nullptr, WOR_C_uwTypeWorldPart);
            else if (lCompanion >= 0)
                Trov::LogF(Trov::LogError, "WOR: world 0x%08x names 0x%08x (type %u) as a part of it; not loaded\n",
                           pWorld->m_ulWorldKey, ulKey, u32(BIG_fn_uwGetKeyType(ulKey)));
        }
    }
    const u32 ulSubWorlds = LOA_fn_ucReadByte(pBuffer);
    const u32 ulFurther = LOA_fn_ucReadByte(pBuffer);
    const u16 uwBanks = LOA_fn_uwReadShort(pBuffer);
    BIG_fn_bSetLoadedObject(lIndex, pWorld);

    // Sub-worlds: the resource's own keys only when no pending list filled
    // the world's list first.
    const bool bOwnKeys = ulKind == WOR_C_ulMainWorld && pWorld->m_stSubWorldKeys.m_ulCount == 0;
    ReserveMore(&pWorld->m_stSubWorldKeys, sizeof(u32), ulSubWorlds);
    for (u32 i = 0; i < ulSubWorlds; ++i) {
        const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
        if (bOwnKeys && ulKey != BIG_C_ulNoKey)
            PushKey(&pWorld->m_stSubWorldKeys, ulKey);
    }
    // Every sub-world slot exists before the first request writes into one.
    ReserveMore(&pWorld->m_stSubWorlds, sizeof(void*),
                ulSubWorlds + ulFurther + pWorld->m_stSubWorldKeys.m_ulCount + pWorld->m_stSubWorldKeys2.m_ulCount);
    LoadSubWorlds(pWorld, &pWorld->m_stSubWorldKeys);
    LoadSubWorlds(pWorld, &pWorld->m_stSubWorldKeys2);
    for (u32 i = 0; i < ulFurther; ++i)
        LOA_fn_ulReadReference(pBuffer);

    pWorld->m_ucNoBanks = (uwBanks & kNoBanks) ? 1 : 0;
    if (!(uwBanks & kNoBanks)) {
        const u32 ulBanks = uwBanks & 0x7FFFu;
        if (ulBanks) {
            const u32 ulRequests = ulBanks < WOR_C_ulBankSlots ? ulBanks : WOR_C_ulBankSlots;
            LOA_fn_vSetRequestNotify(&WOR_fn_vSortBanks, ulRequests, Trov::PointerToCell(pWorld), 0, 0, 0);
            for (u32 i = 0; i < ulBanks; ++i) {
                u32 ulKey = LOA_fn_ulReadReference(pBuffer);
                if (i >= WOR_C_ulBankSlots)
                    continue;  // only 64 slots: further keys are read and dropped
                pWorld->m_apstBanks[i] = nullptr;
                // A key of -1 is refused, which still counts for the sort; so
                // is a key naming anything but a bank, which would be read as
                // one.
                if (ulKey != BIG_C_ulNoKey && BIG_fn_uwGetKeyType(ulKey) != WOR_C_uwTypeBank)
                    ulKey = BIG_C_ulNoKey;
                LoadKey(ulKey, 1, nullptr, reinterpret_cast<void**>(&pWorld->m_apstBanks[i]));
            }
        }
    }

    const u16 uwMenus = LOA_fn_uwReadShort(pBuffer);
    const u16 uwWord = LOA_fn_uwReadShort(pBuffer);
    const u32 ulVersion = uwWord & kVersionMask;
    pWorld->m_ucVersion = static_cast<u8>(ulVersion);
    if (ulVersion >= 3)
        pWorld->m_ucWorldByte = LOA_fn_ucReadByte(pBuffer);
    LOA_fn_ulReadReference(pBuffer);
    if (ulVersion >= 2) {
        const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
        if (ulKey != BIG_C_ulNoKey)
            LoadKey(ulKey, 0, pWorld, reinterpret_cast<void**>(&pWorld->m_pstSuperTexture), ENV_C_uwTypeSuperTexture);
    }

    ENG_fn_vArrayFree(&pWorld->m_stMenuKeys);
    // No more keys can follow than the reference table holds.
    const u32 ulRefs = LOA_fn_ulReferenceCount(pBuffer);
    ReserveMore(&pWorld->m_stMenuKeys, sizeof(u32), uwMenus < ulRefs ? uwMenus : ulRefs);
    for (u32 i = 0; i < uwMenus; ++i) {
        const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
        if (ulKey != BIG_C_ulNoKey && BIG_fn_lKeyToIndex(ulKey) >= 0)
            PushKey(&pWorld->m_stMenuKeys, ulKey);
    }
    pWorld->m_uwMenuKeyCount = static_cast<u16>(pWorld->m_stMenuKeys.m_ulCount);
    if (pWorld->m_uwMenuKeyCount)
        WOR_g_stMenuCalls.m_pfnLoadWorldMenus(pWorld->m_uwMenuKeyCount, ENG_fn_pArrayData<const u32>(&pWorld->m_stMenuKeys));

    if (uwWord & kTerrain)
        WOR_fn_vRequestTerrain(pWorld, LOA_fn_ulReadReference(pBuffer), lIndex);
    else
        pWorld->m_ulTerrainKey = BIG_C_ulNoKey;
    if (uwWord & kWorldWords)
        for (u32& ulWord : pWorld->m_aulWorldWords)
            ulWord = LOA_fn_ulReadInt(pBuffer);
    if (uwWord & kItem19) {
        if (LOA_fn_ulReadReference(pBuffer) == BIG_C_ulNoKey)
            pWorld->m_ulItem19Word = BIG_C_ulNoKey;
    }
    if (uwWord & kDustEffects) {
        const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
        // The slot's object is freed as a dust-effect list: no other type may fill it.
        if (ulKey != BIG_C_ulNoKey && BIG_fn_uwGetKeyType(ulKey) == ENV_C_uwTypeDustFXList)
            LoadKey(ulKey, 1, KindAsData(ulKind), &pWorld->m_pDustEffects, ENV_C_uwTypeDustFXList);
    }
    LOA_fn_ulReadReference(pBuffer);
    if (uwWord & kSaveKey)
        pWorld->m_ulSaveKey = LOA_fn_ulReadReference(pBuffer);
    if (uwWord & kInclusionOffsets) {
        for (u32 i = 0; i < pWorld->m_stIncludedWorlds.m_ulCount && i < WOR_C_ulMaxIncludedWorlds; ++i)
            LOA_fn_vReadVector(pBuffer, &pWorld->m_astInclusionOffsets[i]);
    }
    return pWorld;
}

void WOR_fn_vFillObjectSlot(u32 ulSlotCell, u32, u32, u32)
{
    auto* pSlot = Trov::CellToPointer<WOR_st_ObjectSlot>(ulSlotCell);
    if (!pSlot)
        return;
    const auto* pObject = static_cast<const GAO_st_GameObject*>(pSlot->m_pObject);
    if (!pObject || WOR_fn_bIsSlotFree(pSlot)) {
        pSlot->m_ulIdentityFlags = 0;
        pSlot->m_ulFlagWord = 0;
        pSlot->m_ulWord = 0;
        return;
    }
    pSlot->m_ulIdentityFlags = pObject->m_ulIdentityFlags;
    pSlot->m_ulFlagWord = WOR_fn_ulSlotFlagWord(pObject);
    pSlot->m_ulWord = 0;
}

void* WOR_fn_pstLoadObjectTable(s32 lIndex, void* pData, u32, u32)
{
    auto* pWorld = static_cast<WOR_st_World*>(pData);
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pWorld || !pBuffer)
        return nullptr;
    WOR_st_SlotTable* pTable = &pWorld->mo_AllGameObjectTable;
    const u32 ulCount = LOA_fn_ulReferenceCount(pBuffer);
    WOR_fn_bReserveSlots(pTable, WOR_C_ulObjectSlotSize, pTable->m_ulCount + ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
        if (ulKey == BIG_C_ulNoKey || BIG_fn_uwGetKeyType(ulKey) != GAO_C_uwTypeGameObject)
            continue;
        u32 ulSlot = 0;
        WOR_st_ObjectSlot* pSlot = WOR_fn_pAppendSlot(pTable, &ulSlot);
        if (!pSlot)
            break;
        *pSlot = WOR_st_ObjectSlot{nullptr, 0, 0, 0};
        LOA_fn_vSetRequestNotify(&WOR_fn_vFillObjectSlot, 1, Trov::PointerToCell(pSlot), 0, 0, 0);
        if (!LoadKey(ulKey, 1, nullptr, &pSlot->m_pObject))
            WOR_fn_vFreeTableSlot(pTable, ulSlot);
    }
    return pTable;
}

void* WOR_fn_pstLoadNavShapeList(s32 lIndex, void* pData, u32, u32)
{
    auto* pWorld = static_cast<WOR_st_World*>(pData);
    BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pWorld || !pBuffer)
        return nullptr;
    WOR_st_SlotTable* pTable = &pWorld->m_stNavShapeTable;
    const u32 ulCount = LOA_fn_ulReferenceCount(pBuffer);
    WOR_fn_bReserveSlots(pTable, WOR_C_ulPtrSlotSize, pTable->m_ulCount + ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        const u32 ulKey = LOA_fn_ulReadReference(pBuffer);
        if (ulKey == BIG_C_ulNoKey)
            continue;
        u32 ulSlot = 0;
        void** ppSlot = WOR_fn_pAppendPtrSlot(pTable, &ulSlot);
        if (!ppSlot)
            break;
        *ppSlot = nullptr;
        // The table's queries walk its objects as navigation shapes: the
        // loader refuses a key of another type (and an alias leading to one).
        if (!LoadKey(ulKey, 0, nullptr, ppSlot, NAV_C_uwTypeNavShape))
            WOR_fn_vFreePtrSlot(pTable, ulSlot);
    }
    return pTable;
}

void* WOR_fn_pstLoadWorldSettings(s32 lIndex, void* pData, u32, u32)
{
    auto* pWorld = static_cast<WOR_st_World*>(pData);
    const u32 ulSize = BIG_fn_ulOpenEntry(lIndex);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    if (!pWorld || !pBuffer)
        return nullptr;
    WOR_st_WorldSettings& stSettings = pWorld->m_stSettings;

    // Everything is read before anything is kept or requested: an entry
    // shorter than its fields changes nothing and loads no font or activator.
    u32 ulVersion = 0;
    f32 afDistances[2] = {stSettings.m_afDistances[0], stSettings.m_afDistances[1]};
    if (ulSize > 174) {
        ulVersion = LOA_fn_ulReadInt(pBuffer);
        if (ulVersion != 0) {
            afDistances[0] = LOA_fn_fReadFloat(pBuffer);
            afDistances[1] = LOA_fn_fReadFloat(pBuffer);
        }
    }
    const u32 ulColour = LOA_fn_ulReadInt(pBuffer);
    for (GAO_st_EnvironmentHolder** ppHolder : {&stSettings.m_pstBaseEnvironment, &stSettings.m_pstCurrentEnvironment}) {
        if (!*ppHolder && (*ppHolder = GAO_fn_pstNewEnvironmentHolder()) != nullptr)
            ++(*ppHolder)->m_uwRefCount;
    }
    if (stSettings.m_pstCurrentEnvironment)
        GAO_fn_vReadEnvironmentHolder(stSettings.m_pstCurrentEnvironment, ulVersion);
    // An environment record the holder could not read (cut short, or of a
    // version the reader does not know, which it reports) takes the
    // settings with it: the log says so rather than blame the settings.
    const bool bEnvironmentUnread = LOA_fn_bIsOverrun(pBuffer);

    struct Activator {
        u32 m_ulKey;
        f32 m_fValue;
    } astActivators[255];
    const u32 ulActivators = LOA_fn_ucReadByte(pBuffer);
    for (u32 i = 0; i < ulActivators; ++i) {
        astActivators[i].m_ulKey = LOA_fn_ulReadReference(pBuffer);
        astActivators[i].m_fValue = LOA_fn_fReadFloat(pBuffer);
    }
    const u32 ulFontKey = LOA_fn_ulReadReference(pBuffer);
    WOR_st_FontSlot astFonts[sizeof stSettings.m_astFonts / sizeof stSettings.m_astFonts[0]];
    for (WOR_st_FontSlot& stFont : astFonts) {
        stFont.m_ulValue = LOA_fn_ulReadInt(pBuffer);
        stFont.m_ulKey = LOA_fn_ulReadReference(pBuffer);
    }
    if (bEnvironmentUnread) {
        Trov::LogF(Trov::LogError, "WOR: world settings 0x%08x hold environment settings that cannot be read; not loaded\n",
                   BIG_fn_ulIndexToKey(lIndex));
        return nullptr;
    }
    if (LOA_fn_bIsOverrun(pBuffer)) {
        Trov::LogF(Trov::LogError, "WOR: world settings 0x%08x are shorter than their fields; not loaded\n",
                   BIG_fn_ulIndexToKey(lIndex));
        return nullptr;
    }

    stSettings.m_afDistances[0] = afDistances[0];
    stSettings.m_afDistances[1] = afDistances[1];
    stSettings.m_ulColour = ulColour;
    if (stSettings.m_pstCurrentEnvironment && stSettings.m_pstBaseEnvironment)
        GAO_fn_vCopyEnvironmentHolder(stSettings.m_pstBaseEnvironment, stSettings.m_pstCurrentEnvironment);
    ReserveMore(&pWorld->m_stSettingsActivators, sizeof(WOR_st_SettingsActivator), ulActivators);
    for (u32 i = 0; i < ulActivators; ++i) {
        auto* pEntry = static_cast<WOR_st_SettingsActivator*>(
            ENG_fn_pArrayPushRaw(&pWorld->m_stSettingsActivators, sizeof(WOR_st_SettingsActivator)));
        if (!pEntry)
            continue;
        *pEntry = WOR_st_SettingsActivator{nullptr, astActivators[i].m_fValue};
        // An activator is a game object; a key naming anything else would be
        // read as one later, so its entry stays empty.
        const u32 ulKey = astActivators[i].m_ulKey;
        if (ulKey != BIG_C_ulNoKey && BIG_fn_uwGetKeyType(ulKey) == GAO_C_uwTypeGameObject)
            LoadKey(ulKey, 0, nullptr, &pEntry->m_pObject);
    }
    // Fonts are counted, and released with the world: a key naming a part of
    // a world (its table or settings) is neither loaded nor kept.
    auto fontKey = [](u32 ulKey) {
        if (ulKey == BIG_C_ulNoKey || !ENG_fn_bIsWorldPart(BIG_fn_lKeyToIndex(ulKey)))
            return ulKey;
        Trov::LogF(Trov::LogError, "WOR: font key 0x%08x names a part of a world; ignored\n", ulKey);
        return BIG_C_ulNoKey;
    };
    stSettings.m_ulFontKey = fontKey(ulFontKey);
    if (stSettings.m_ulFontKey != BIG_C_ulNoKey)
        LoadKey(stSettings.m_ulFontKey, 1, nullptr, nullptr);
    for (u32 i = 0; i < sizeof astFonts / sizeof astFonts[0]; ++i) {
        stSettings.m_astFonts[i] = astFonts[i];
        stSettings.m_astFonts[i].m_ulKey = fontKey(astFonts[i].m_ulKey);
        if (stSettings.m_astFonts[i].m_ulKey != BIG_C_ulNoKey)
            LoadKey(stSettings.m_astFonts[i].m_ulKey, 1, nullptr, nullptr);
    }
    return &stSettings;
}

void WOR_fn_vRequestTerrain(WOR_st_World* pWorld, u32 ulKey, s32)
{
    pWorld->m_ulTerrainKey = ulKey;
    if (ulKey == BIG_C_ulNoKey || BIG_fn_lKeyToIndex(ulKey) < 0 || ENG_fn_bIsWorldPart(BIG_fn_lKeyToIndex(ulKey))) {
        pWorld->m_ulTerrainKey = BIG_C_ulNoKey;
        return;
    }
    // The key's object is handed to the effects module as a terrain sector
    // (its count taken, its index written): anything else is no terrain.
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey);
    if (uwType != ENV_C_uwTypeTerrainSector) {
        Trov::LogF(Trov::LogError, "WOR: world 0x%08x names 0x%08x (type %u) as its terrain; loaded without terrain\n",
                   pWorld->m_ulWorldKey, ulKey, u32(uwType));
        pWorld->m_ulTerrainKey = BIG_C_ulNoKey;
        return;
    }
    LOA_fn_vSetRequestNotify(&WOR_fn_vOnTerrainLoaded, 1, Trov::PointerToCell(pWorld), 0, 0, 0);
    if (!LOA_fn_bRequestKey(ulKey, 1, nullptr, ENV_C_uwTypeTerrainSector))
        pWorld->m_ulTerrainKey = BIG_C_ulNoKey;
}

void WOR_fn_vOnTerrainLoaded(u32 ulWorldCell, u32, u32, u32)
{
    auto* pWorld = Trov::CellToPointer<WOR_st_World>(ulWorldCell);
    if (!pWorld || pWorld->m_ulTerrainKey == BIG_C_ulNoKey)
        return;
    // Type and object in one step: a pack linked in between could retype the
    // key or move its entry.
    void* pSector = BIG_fn_pGetObjectOfKey(pWorld->m_ulTerrainKey, ENV_C_uwTypeTerrainSector);
    if (!pSector) {
        pWorld->m_ulTerrainKey = BIG_C_ulNoKey;
        return;
    }
    pWorld->m_ucVegetationSet = WOR_g_stEffectsCalls.m_pfnMakeVegetationSet(pSector);
    WOR_g_stEffectsCalls.m_pfnReleaseTerrainSector(pSector);
}
