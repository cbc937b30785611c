/*
 * Creates the world record and holds small accessors for it and for the engine state. Creation
 * allocates and constructs the record, sets up its tables and arrays, then writes the starting
 * values that are not zero; it registers the world nowhere. The font settings stored in the record
 * reach the text renderer's slots only when they are applied in a separate call. The accessors
 * accept a null record: getters then answer the "none" value and setters do nothing.
 */
#include "engine/world/wor_world.h"

#include "engine/world/wor_quad_tree.h"

#include <cstring>
#include <new>

#include "engine/foundation/loa_load_buffer.h"
#include "engine/graphicdxkit/gdrv_font_slots.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "trov/core/trov_memory.h"

WOR_st_World* WOR_g_CurrentWorld = nullptr;

namespace {

constexpr f32 kGrowth = 2.0f;

// Capacity follows the allocation: 4096 with a zeroed buffer, 0 when the allocation failed, so a
// non-zero capacity implies a buffer.
void InitObjectArray(WOR_st_ObjectArray* pArray)
{
    pArray->m_ppObjects = static_cast<void**>(ENG_fn_pAlignedAlloc16(WOR_C_ulObjectArrayCapacity * sizeof(void*)));
    pArray->m_ulCapacity = pArray->m_ppObjects ? WOR_C_ulObjectArrayCapacity : 0;
    if (pArray->m_ppObjects)
        std::memset(pArray->m_ppObjects, 0, WOR_C_ulObjectArrayCapacity * sizeof(void*));
}

// Every slot table of the world, made with it.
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

}  // namespace

// Returns null only when the record itself cannot be allocated; a failed visibility block, object
// array or environment holder leaves a null pointer in an otherwise finished world. The reference
// count starts at 0, so the caller has to take its own reference.
WOR_st_World* WOR_fn_pstCreateWorld(u32 ulIncludableKind)
{
    auto* pWorld = static_cast<WOR_st_World*>(ENG_fn_pAlignedAlloc16(sizeof(WOR_st_World)));
    if (!pWorld)
        return nullptr;
    // The empty parentheses matter: they zero every field that has no initialiser of its own, and
    // the code below relies on that by setting only the exceptions.
    new (pWorld) WOR_st_World();
    ForEachSlotTable(pWorld, [](WOR_st_SlotTable& t) { WOR_fn_vInitSlotTable(&t, kGrowth); });
    InitObjectArray(&pWorld->m_stCategoryArray);
    InitObjectArray(&pWorld->m_stVisibleArray);
    if (ulIncludableKind == WOR_C_ulMainWorld) {
        pWorld->m_pVisibilityBlock = ENG_fn_pAlignedAlloc16(WOR_C_ulVisibilityBlockSize);
        if (pWorld->m_pVisibilityBlock)
            std::memset(pWorld->m_pVisibilityBlock, 0, WOR_C_ulVisibilityBlockSize);
    }
    // A zeroed box would be a point at the origin, not an empty box.
    pWorld->m_stBox = GEO_fn_stEmptyBox();
    pWorld->m_pstQuadTree = WOR_fn_pstNewQuadTree();

    WOR_st_WorldSettings& stSettings = pWorld->m_stSettings;
    stSettings.m_ulColour = 0xff000000u;
    stSettings.m_afDistances[0] = 12.0f;
    stSettings.m_afDistances[1] = 22.0f;
    stSettings.m_ulFontKey = BIG_C_ulNoKey;
    for (WOR_st_FontSlot& stFont : stSettings.m_astFonts)
        stFont.m_ulKey = BIG_C_ulNoKey;
    for (GAO_st_EnvironmentHolder** ppHolder : {&stSettings.m_pstBaseEnvironment, &stSettings.m_pstCurrentEnvironment}) {
        *ppHolder = GAO_fn_pstNewEnvironmentHolder();
        // The world holds one reference on each of its two holders, base and current.
        if (*ppHolder)
            ++(*ppHolder)->m_uwRefCount;
    }

    pWorld->m_ulAIKey = BIG_C_ulNoKey;
    pWorld->m_ulWorldKey = BIG_C_ulNoKey;
    pWorld->m_ulSaveKey = BIG_C_ulNoKey;
    pWorld->m_ulTerrainKey = BIG_C_ulNoKey;
    pWorld->m_ulItem19Word = BIG_C_ulNoKey;
    for (u32& ulWord : pWorld->m_aulWorldWords)
        ulWord = BIG_C_ulNoKey;
    pWorld->m_ucAutoAssignSubNavShapes = 1;
    pWorld->m_ucVegetationSet = WOR_C_ucNoVegetationSet;
    pWorld->m_ulState = WOR_C_ulStateLoading;
    pWorld->m_ulIncludableKind = ulIncludableKind;
    return pWorld;
}

// Copies values, so a later change to the settings needs another call to reach the renderer.
void WOR_fn_vApplyFontConfig(WOR_st_World* pWorld)
{
    GDRV_st_FontSlots* pSlots = GDRV_fn_pstGetFontSlots();
    if (!pWorld || !pSlots)
        return;
    const WOR_st_WorldSettings& stSettings = pWorld->m_stSettings;
    pSlots->m_ulFontKey = stSettings.m_ulFontKey;
    for (u32 i = 0; i < 6; ++i)
        pSlots->m_astStyles[i] = GDRV_st_FontPair{stSettings.m_astFonts[i].m_ulValue, stSettings.m_astFonts[i].m_ulKey};
    // The renderer keeps the last two of the eight slots outside its style array, so indices 6 and
    // 7 are copied by hand.
    pSlots->m_stSeventh = GDRV_st_FontPair{stSettings.m_astFonts[6].m_ulValue, stSettings.m_astFonts[6].m_ulKey};
    pSlots->m_stEighth = GDRV_st_FontPair{stSettings.m_astFonts[7].m_ulValue, stSettings.m_astFonts[7].m_ulKey};
}

u32 WOR_fn_ulGetWorldKey(const WOR_st_World* pWorld)
{
    return pWorld ? pWorld->m_ulWorldKey : BIG_C_ulNoKey;
}

void WOR_fn_vSetWorldInitialised(WOR_st_World* pWorld)
{
    if (pWorld)
        pWorld->m_ucInitialised = 1;
}

u32 ENG_fn_ulGetFirstWorldKey(const ENG_st_EngineState* pState)
{
    return pState ? pState->m_ulFirstWorldKey : BIG_C_ulNoKey;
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

// The group is the key's index in the list: a key found at m_aulKeys[2] gives 2. The "no key"
// value is turned away first, so it cannot match an entry holding that same value.
s32 WOR_fn_lGetWorldGroup(const ENG_st_EngineState* pState, u32 ulWorldKey)
{
    const ENG_st_KeyList* pList = pState ? pState->m_pstKeyList : nullptr;
    if (!pList || ulWorldKey == BIG_C_ulNoKey)
        return -1;
    // Bounded by the stored count and by the list's fixed size, whichever is smaller; with
    // duplicate keys the lowest index wins.
    for (u32 i = 0; i < pList->m_uwCount && i < ENG_C_ulKeyListKeys; ++i)
        if (pList->m_aulKeys[i] == ulWorldKey)
            return static_cast<s32>(i);
    return -1;
}
