// The world's life cycle: loading finished, the after-load initialisation
// with its helper thread, the world free, and inclusion and removal of an
// includable world's objects.
#include "engine/world/wor_life_cycle.h"

#include "engine/world/wor_quad_tree.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/world/wor_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_font.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/world/col_broad_phase.h"
#include "engine/world/col_module.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_keyed_table.h"
#include "engine/world/gao_store.h"
#include "engine/world/prf_profiler.h"
#include "engine/world/seq_manager.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_lights.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_view_target.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "engine/world/gao_group_update.h"
#include "engine/world/gao_instance_update.h"
#include "engine/world/wor_visibility.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_world_reinit.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_thread.h"

f32 WOR_g_afVisibilityDistances[2] = {0.0f, 0.0f};

// The after-load thread object: the world it registers, a word, and its
// signal (a semaphore of initial count 0 and maximum 1: an automatic event).
class WOR_cl_AfterLoadThread : public Trov::Thread {
public:
    explicit WOR_cl_AfterLoadThread(WOR_st_World* pWorld) : m_pWorld(pWorld) {}

    // Joins the thread (it has signalled, so it is leaving) and frees it.
    virtual void vDestroy()
    {
        Wait(0);
        delete this;
    }
    // Releases the semaphore; a count already at its maximum stays there.
    virtual void vSignal() { m_oSignal.Set(); }
    // Waits on the semaphore without time-out and takes one count.
    void vWaitSignal() { m_oSignal.Wait(0); }

    WOR_st_World* m_pWorld;
    u32 m_ulWord = 0;

protected:
    void Run() override { WOR_fn_ulAfterLoadInitThread(this); }

private:
    Trov::Event m_oSignal{false, false};
};

namespace {

constexpr u32 kAfterLoadStack = 16 * 1024;
constexpr u8 kNeedsUpdate = 0x80;  // activity bit 7

// Read by the after-load thread too.
std::atomic<WOR_tdpfn_vLifeCycleStep> s_pfnHook{nullptr};

inline void Step(const char* szStep, const void* pSubject)
{
    if (WOR_tdpfn_vLifeCycleStep pfnHook = s_pfnHook.load(std::memory_order_acquire))
        pfnHook(szStep, pSubject);
}

// Profiler scopes around a block: a top-level scope goes one level deeper,
// a sub-scope times a step at the current level. Scopes are known by the
// address of their name. A null profiler opens nothing.
using PRF_tdpfn_vScopeEdge = void (*)(PRF_st_Profiler*, const char*);
template <PRF_tdpfn_vScopeEdge pfnBegin, PRF_tdpfn_vScopeEdge pfnEnd>
class ProfilerScope {
public:
    ProfilerScope(PRF_st_Profiler* pProfiler, const char* szName) : m_pProfiler(pProfiler), m_szName(szName)
    {
        pfnBegin(pProfiler, szName);
    }
    ~ProfilerScope() { pfnEnd(m_pProfiler, m_szName); }
    ProfilerScope(const ProfilerScope&) = delete;
    ProfilerScope& operator=(const ProfilerScope&) = delete;
    static void vEmpty(PRF_st_Profiler* pProfiler, const char* szName) { ProfilerScope oScope(pProfiler, szName); }

private:
    PRF_st_Profiler* m_pProfiler;
    const char* m_szName;
};
using Scope = ProfilerScope<&PRF_fn_vBeginScope, &PRF_fn_vEndScope>;
using SubScope = ProfilerScope<&PRF_fn_vBeginSubScope, &PRF_fn_vEndSubScope>;

// ---------------------------------------------------------------------------
// Tables and lists.

inline bool IsLive(const void* pSlot)
{
    return !WOR_fn_bIsSlotFree(pSlot) && *static_cast<void* const*>(pSlot) != nullptr;
}

inline bool IsNullSlot(const void* pSlot)
{
    return *static_cast<const uintptr_t*>(pSlot) == 0;
}

// Calls f(object, slot) for every live slot of a 16-byte-slot table.
template <class F>
void ForEachObject(const WOR_st_SlotTable* pTable, F f)
{
    WOR_st_ObjectSlot* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i)
        if (IsLive(&pSlots[i]))
            f(static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject), pSlots[i]);
}

// Calls f(shape, index) for every live slot of a navigation-shape table.
template <class F>
void ForEachShape(const WOR_st_SlotTable* pTable, F f)
{
    NAV_st_NavShape** ppShapes = WOR_fn_pSlots<NAV_st_NavShape*>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i)
        if (IsLive(&ppShapes[i]))
            f(ppShapes[i], i);
}

WOR_st_World** Worlds(const ENG_st_Array* pList)
{
    return ENG_fn_pArrayData<WOR_st_World*>(pList);
}

s32 FindWorld(const ENG_st_Array* pList, const WOR_st_World* pWorld)
{
    for (u32 i = 0; i < pList->m_ulCount; ++i)
        if (Worlds(pList)[i] == pWorld)
            return static_cast<s32>(i);
    return -1;
}

// The last element takes the place of the removed one.
void RemoveWorldAt(ENG_st_Array* pList, u32 ulIndex)
{
    Worlds(pList)[ulIndex] = Worlds(pList)[--pList->m_ulCount];
}

// Included worlds carry their inclusion offset with their list slot, so the
// offset moves with the world that takes the freed place.
void RemoveIncludedAt(WOR_st_World* pHolder, u32 ulIndex)
{
    const u32 ulLast = pHolder->m_stIncludedWorlds.m_ulCount - 1;
    RemoveWorldAt(&pHolder->m_stIncludedWorlds, ulIndex);
    if (ulLast < WOR_C_ulMaxIncludedWorlds) {
        pHolder->m_astInclusionOffsets[ulIndex] = pHolder->m_astInclusionOffsets[ulLast];
        pHolder->m_astInclusionOffsets[ulLast] = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    }
    if (WOR_st_World::Inclusion* p = pHolder->m_pstInclusions; p && ulIndex < WOR_C_ulMaxIncludedWorlds) {
        ENG_fn_vArrayFree(&p[ulIndex].m_stShapes);
        ENG_fn_vArrayFree(&p[ulIndex].m_stDust);
        p[ulIndex] = ulLast < WOR_C_ulMaxIncludedWorlds ? p[ulLast] : WOR_st_World::Inclusion{};
        if (ulLast < WOR_C_ulMaxIncludedWorlds)
            p[ulLast] = WOR_st_World::Inclusion{};
    }
}

// Appends 8-byte {object, word} entries to the world's activator list; the
// capacity grows to the needed count rounded up to even. Answers how many
// were appended.
u32 AppendActivators(WOR_st_World* pWorld, const ENG_st_Array* pSource)
{
    if (!pSource->m_ulCount)
        return 0;
    ENG_st_Array* pList = &pWorld->m_stActivators;
    const u32 ulNeeded = pList->m_ulCount + pSource->m_ulCount;
    if (ulNeeded > pList->m_ulCapacity && !ENG_fn_bArrayResize(pList, sizeof(WOR_st_Activator), (ulNeeded + 1) & ~1u))
        return 0;
    const auto* pFrom = ENG_fn_pArrayData<const WOR_st_SettingsActivator>(pSource);
    auto* pTo = ENG_fn_pArrayData<WOR_st_Activator>(pList) + pList->m_ulCount;
    for (u32 i = 0; i < pSource->m_ulCount; ++i) {
        u32 ulWord;
        std::memcpy(&ulWord, &pFrom[i].m_fValue, sizeof(ulWord));
        pTo[i] = WOR_st_Activator{pFrom[i].m_pObject, ulWord};
    }
    pList->m_ulCount = ulNeeded;
    return pSource->m_ulCount;
}

void FreeObjectArray(WOR_st_ObjectArray* pArray)
{
    ENG_fn_vAlignedFree16(pArray->m_ppObjects);
    std::memset(pArray, 0, sizeof(*pArray));
}

// Calls f(object, slot) for every object of a table of all objects as its
// load left it: an entry that holds null is marked free (a hole below the
// table's high-water mark) rather than used.
template <class F>
void ForEachLoadedObject(WOR_st_SlotTable* pTable, F f)
{
    WOR_st_ObjectSlot* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]))
            continue;
        if (auto* pObject = static_cast<GAO_st_GameObject*>(pSlots[i].m_pObject))
            f(pObject, pSlots[i]);
        else
            WOR_fn_vFreeTableSlot(pTable, i);
    }
}

// ---------------------------------------------------------------------------
// Forgetting a freed world.

void ForgetWorldIn(WOR_st_World* pHolder, const WOR_st_World* pWorld)
{
    if (!pHolder || pHolder == pWorld)
        return;
    for (s32 i; (i = FindWorld(&pHolder->m_stSubWorlds, pWorld)) >= 0;)
        RemoveWorldAt(&pHolder->m_stSubWorlds, static_cast<u32>(i));
    for (s32 i; (i = FindWorld(&pHolder->m_stIncludedWorlds, pWorld)) >= 0;)
        RemoveIncludedAt(pHolder, static_cast<u32>(i));
}

// No list, request field or current-world pointer may keep a world whose
// record is about to be freed: worlds are listed in several places (the
// world list, their holders' sub-world and included lists, the requests),
// and a world freed through one of them would stay behind in the others.
void ForgetWorldEverywhere(WOR_st_World* pWorld)
{
    ForgetWorldIn(WOR_g_CurrentWorld, pWorld);
    if (ENG_st_EngineState* pState = ENG_fn_pstGetEngineState()) {
        WOR_fn_vRemoveFromWorldList(pWorld);
        // Every slot lets go of the world, but only the list's live parts are
        // asked to forget it: a slot outside them may name a world already
        // gone.
        for (WOR_st_World*& pListed : pState->m_apstWorlds)
            if (pListed == pWorld)
                pListed = nullptr;
        ENG_fn_vForEachListedWorld(pState, [pWorld](WOR_st_World* pListed) { ForgetWorldIn(pListed, pWorld); });
        for (WOR_st_World** ppRequest : {&pState->m_pstSwitchTarget, &pState->m_pstLoadingWorld,
                                          &pState->m_pstFreeTarget, &pState->m_pstIncludeTarget,
                                          &pState->m_pstIncludeInProgress, &pState->m_pstRemoveTarget,
                                          &pState->m_pstReinitWorld})
            if (*ppRequest == pWorld)
                *ppRequest = nullptr;
    }
    if (WOR_g_CurrentWorld == pWorld)
        WOR_g_CurrentWorld = nullptr;
}

// ---------------------------------------------------------------------------
// The world free, from the point where the last reference went.

// True when a loaded world other than pWorld (the current one, or one of
// the world list, finished or pending) lists the viewport: a kept world and
// the running one share the application's viewport after a switch.
bool ListedElsewhere(const WOR_st_World* pWorld, const REN_st_Viewport* pViewport)
{
    bool bListed = WOR_g_CurrentWorld != pWorld && WOR_fn_lFindViewport(WOR_g_CurrentWorld, pViewport) >= 0;
    ENG_fn_vForEachListedWorld(ENG_fn_pstGetEngineState(), [&](const WOR_st_World* pListed) {
        bListed = bListed || (pListed != pWorld && WOR_fn_lFindViewport(pListed, pViewport) >= 0);
    });
    return bListed;
}

// The view's state (its overrides, their keys, the blender and the history)
// is made by the scripts of the worlds that ran while it drew. A viewport the
// freed world alone lists is reset whole. One another loaded world also lists
// (a kept world and the running one share the application's viewport after a
// switch) loses only the entries the freed world's scripts made; the blend and
// the history go back to the defaults only when the freed world was running,
// since they then show that world's view.
void FreeViews(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "PostProcessingHistoryFree");
    const bool bRunning = !WOR_g_CurrentWorld || WOR_g_CurrentWorld == pWorld;
    const auto* pViewports = ENG_fn_pArrayData<const WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i) {
        REN_st_Viewport* pViewport = pViewports[i].m_pstViewport;
        if (!pViewport)
            continue;
        if (ListedElsewhere(pWorld, pViewport)) {
            Trov::LogF(Trov::LogInfo, "kova: world 0x%08X freed%s: viewport %u kept as it is but for its own view settings\n",
                       pWorld->m_ulWorldKey, bRunning ? "" : " while not running", i);
            Step("REN_fn_vReleaseSharedViewHistory", pViewport);
            WOR_g_stRenderCalls.m_pfnReleaseSharedViewHistory(pViewport, pWorld, bRunning ? 1 : 0);
            continue;
        }
        Step("REN_fn_vReleaseViewHistory", pViewport);
        WOR_g_stRenderCalls.m_pfnReleaseViewHistory(pViewport);
    }
}

void FreeGraphics(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "GraphicStuff");
    // The device share of the world that runs goes only when the freed main
    // world is that one (or none runs): a loaded main world freed while
    // another runs on leaves the running one its buffers, menus' images and
    // bindings, which nothing would make again before its next load.
    const bool bMain = pWorld->m_ulIncludableKind == WOR_C_ulMainWorld;
    if (bMain && (!WOR_g_CurrentWorld || WOR_g_CurrentWorld == pWorld)) {
        Step("GUI_fn_vReleaseImageTextures", pWorld);
        WOR_g_stMenuCalls.m_pfnReleaseImageTextures();
        Step("GDRV_fn_vReleaseSharedBuffers", pWorld);
        GDRV_fn_vReleaseSharedBuffers();
        // Nothing of this world stays bound to the device, and the renderer
        // draws with its default environment until the next world gives one.
        Step("GDRV_fn_vUnbindAll", pWorld);
        GDRV_fn_vUnbindAll();
        if (REN_st_RendererState* pRenderer = WOR_g_stRenderCalls.m_pfnGetRendererState()) {
            pRenderer->m_aucViewFlags[0] = pRenderer->m_aucViewFlags[1] = 0;
            pRenderer->m_aulGlobalCounters[0] = pRenderer->m_aulGlobalCounters[1] = 0;
        }
    }
    // The world's object views go with their targets, viewports and device
    // listeners: a listener left behind would restore a freed entry.
    Step("REN_fn_vRemoveAllObjectViews", pWorld);
    WOR_g_stRenderCalls.m_pfnRemoveAllObjectViews(pWorld);
    const auto* pTargets = ENG_fn_pArrayData<const WOR_st_ViewRenderTarget>(&pWorld->m_stViewRenderTargets);
    for (u32 i = 0; i < pWorld->m_stViewRenderTargets.m_ulCount; ++i) {
        Step("WOR_fn_vReleaseViewRenderTarget", pTargets[i].m_pRenderTarget);
        WOR_fn_vReleaseViewRenderTarget(pTargets[i].m_pRenderTarget);
        if (WOR_g_CurrentWorld && pTargets[i].m_ulViewport < WOR_C_ulMaxViewports) {
            Step("WOR_fn_bDeleteViewport", WOR_g_CurrentWorld);
            WOR_fn_bDeleteViewport(static_cast<u8>(pTargets[i].m_ulViewport), WOR_g_CurrentWorld);
        }
        if (GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver()) {
            Step("GDRV_cl_Driver::vRemoveDeviceListener", pTargets[i].m_pListener);
            poDriver->vRemoveDeviceListener(pTargets[i].m_pListener, &WOR_fn_vViewTargetDeviceRelease,
                                            &WOR_fn_vViewTargetDeviceRestore);
        }
    }
    ENG_fn_vArrayFree(&pWorld->m_stViewRenderTargets);
    // A viewport another loaded world lists is that world's too: the freed
    // world's entry goes, the viewport stays.
    auto* pEntries = ENG_fn_pArrayData<WOR_st_ViewportEntry>(&pWorld->m_stViewports);
    for (u32 i = 0; i < pWorld->m_stViewports.m_ulCount; ++i)
        if (pEntries[i].m_pstViewport && ListedElsewhere(pWorld, pEntries[i].m_pstViewport))
            pEntries[i] = WOR_st_ViewportEntry{nullptr, 0};
    if (bMain) {
        Step("WOR_fn_vDeleteAllViewports", pWorld);
        WOR_fn_vDeleteAllViewports(pWorld);
    }
    ENG_fn_vArrayFree(&pWorld->m_stViewports);
    ENG_fn_vArrayFree(&pWorld->m_stFreeViewports);
    ENG_fn_vArrayFree(&pWorld->m_stArray);
    GAO_fn_vFreeDisplayTable(&pWorld->m_stObjectDisplay);
}

void StopActorSounds(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "StopActorSound");
    ForEachObject(&pWorld->mo_ActiveGameObjectTable, [](GAO_st_GameObject* pObject, WOR_st_ObjectSlot&) {
        if (!(pObject->m_ulIdentityFlags & GAO_C_ulSound))
            return;
        SND_st_ObjectSoundComponent* pSound = pObject->m_pstExtended ? pObject->m_pstExtended->m_pstSound : nullptr;
        if (void* pVolumetric = pSound ? WOR_g_stSoundCalls.m_pfnGetVolumetricSound(pSound) : nullptr) {
            Step("SND_fn_vRemoveObjectVolumetricSound", pObject);
            WOR_g_stSoundCalls.m_pfnRemoveObjectVolumetricSound(pObject, pVolumetric);
        }
        if (WOR_g_stSoundCalls.m_pfnIsSoundRunning()) {
            Step("SND_fn_vStopObjectSounds", pObject);
            WOR_g_stSoundCalls.m_pfnStopObjectSounds(pObject, 0, 0);
        }
    });
}

// Frees every world of a list, last first; each leaves the list before its
// free.
void FreeWorldList(ENG_st_Array* pList, PRF_st_Profiler* pProfiler)
{
    while (pList->m_ulCount) {
        WOR_st_World* pWorld = Worlds(pList)[--pList->m_ulCount];
        if (!pWorld)
            continue;
        Step("WOR_fn_vFreeWorld", pWorld);
        WOR_fn_vFreeWorld(pWorld, pProfiler, 0, 1);
    }
    ENG_fn_vArrayFree(pList);
}

// The step is timed from its second part on: its scope is opened twice and
// closed once.
void FreeIncludedWorlds(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    static const char* const kIncluded = "IncludedWorld";
    PRF_fn_vBeginSubScope(pProfiler, kIncluded);
    // Included worlds travel with their offsets; the last goes first.
    while (pWorld->m_stIncludedWorlds.m_ulCount) {
        const u32 ulLast = pWorld->m_stIncludedWorlds.m_ulCount - 1;
        WOR_st_World* pIncluded = Worlds(&pWorld->m_stIncludedWorlds)[ulLast];
        RemoveIncludedAt(pWorld, ulLast);
        if (!pIncluded)
            continue;
        Step("WOR_fn_vFreeWorld", pIncluded);
        WOR_fn_vFreeWorld(pIncluded, pProfiler, 0, 1);
    }
    ENG_fn_vArrayFree(&pWorld->m_stIncludedWorlds);
    ENG_fn_vAlignedFree16(pWorld->m_pstInclusions);
    pWorld->m_pstInclusions = nullptr;
    PRF_fn_vBeginSubScope(pProfiler, kIncluded);
    FreeWorldList(&pWorld->m_stSubWorlds, pProfiler);
    if (pWorld->m_ulIncludableKind != WOR_C_ulMainWorld && WOR_g_CurrentWorld) {
        Step("WOR_fn_lRemoveSubWorld", pWorld);
        WOR_fn_lRemoveSubWorld(pWorld);
    }
    ENG_fn_vArrayFree(&pWorld->m_stSubWorldKeys);
    ENG_fn_vArrayFree(&pWorld->m_stSubWorldKeys2);
    for (u32 i = 0; i < WOR_C_ulBankSlots; ++i) {
        WOR_st_Bank* pBank = pWorld->m_apstBanks[i];
        for (u32 n = pWorld->m_aucBankCounters[i]; pBank && n > 0; --n) {
            Step("WOR_fn_vReleaseIncludedWorld", pBank);
            WOR_fn_vReleaseIncludedWorld(pBank);
        }
        pWorld->m_apstBanks[i] = nullptr;
        pWorld->m_aucBankCounters[i] = 0;
    }
    PRF_fn_vEndSubScope(pProfiler, kIncluded);
}

void ReleaseFonts(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "Font");
    WOR_st_WorldSettings& stSettings = pWorld->m_stSettings;
    if (stSettings.m_ulFontKey != BIG_C_ulNoKey) {
        Step("GDRV_fn_vReleaseFontKey", pWorld);
        GDRV_fn_vReleaseFontKey(stSettings.m_ulFontKey);
    }
    for (const WOR_st_FontSlot& stFont : stSettings.m_astFonts)
        if (stFont.m_ulKey != BIG_C_ulNoKey) {
            Step("GDRV_fn_vReleaseFontKey", pWorld);
            GDRV_fn_vReleaseFontKey(stFont.m_ulKey);
        }
}

void DeleteAllObjects(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "DeleteAllGAO");
    Step("DeleteAllGAO", pWorld);
    ForEachObject(&pWorld->mo_AllGameObjectTable, [](GAO_st_GameObject* pObject, WOR_st_ObjectSlot& stSlot) {
        if (!GAO_fn_bIsValidObject(pObject))
            return;
        if ((pObject->m_ulIdentityFlags & GAO_C_ulActor) && pObject->m_pstActor) {
            Step("WOR_fn_vFreeActorBindings", pObject);
            WOR_fn_vFreeActorBindings(pObject);
        }
        Step("GAO_fn_lRelease", pObject);
        GAO_fn_lRelease(pObject, 0);
        stSlot.m_pObject = nullptr;
    });
    WOR_fn_vFreeSlotTable(&pWorld->mo_AllGameObjectTable);
}

void DeinitTables(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "TablesDeinit");
    Step("TablesDeinit", pWorld);
    WOR_fn_vFreeSlotTable(&pWorld->mao_InactiveGameObjectTable);
    for (WOR_st_SlotTable& stList : pWorld->m_astInactiveGroupLists)
        WOR_fn_vFreeSlotTable(&stList);
    for (WOR_st_IndexArray& stList : pWorld->m_astInactiveIndexLists)
        WOR_fn_vIndexArrayReserve(0, &stList);
    WOR_fn_vFreeSlotTable(&pWorld->mo_ActiveGameObjectTable);
    WOR_fn_vFreeSlotTable(&pWorld->mo_NeverActiveGameObjectTable);
    // The display tables go with them: the object tables released their
    // objects, and nothing else would free their slots.
    WOR_fn_vFreeSlotTable(&pWorld->m_stVisibleTable);
    WOR_fn_vFreeSlotTable(&pWorld->m_stHiddenTable);
    for (WOR_st_SlotTable& stTable : pWorld->m_astCategoryTables)
        WOR_fn_vFreeSlotTable(&stTable);
    FreeObjectArray(&pWorld->m_stCategoryArray);
    FreeObjectArray(&pWorld->m_stVisibleArray);
    // Material-quad commands own a quad and a material reference.
    WOR_g_stRenderCalls.m_pfnClearDisplayCommands(pWorld);
    ENG_fn_vArrayFree(&pWorld->m_stDisplayList);
    ENG_fn_vArrayFree(&pWorld->m_stObjectViews);
}

void DeleteAllShapes(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "DeleteAllWay");
    WOR_st_SlotTable* pTable = &pWorld->m_stNavShapeTable;
    ForEachShape(pTable, [pTable](NAV_st_NavShape* pShape, u32 ulIndex) {
        Step("NAV_fn_vReleaseNavShape", pShape);
        WOR_g_stPhysicsCalls.m_pfnReleaseNavShape(pShape);
        WOR_fn_vFreePtrSlot(pTable, ulIndex);
    });
    WOR_fn_vFreeSlotTable(pTable);
}

void FreeWorldRecord(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler, u8 bGlobalReset, u8 bKeepObjectState)
{
    const u32 ulKey = pWorld->m_ulWorldKey;
    const bool bMain = pWorld->m_ulIncludableKind == WOR_C_ulMainWorld;
    Step("AI_fn_vRunWorldFreeEntries", pWorld);
    WOR_g_stAICalls.m_pfnRunWorldFreeEntries(pWorld);

    const Scope oWorldFree(pProfiler, "WorldFree");
    {
        const SubScope oScope(pProfiler, "ForceClearAllPendingOcclusionLists");
        if (REN_st_Renderer* pRenderer = WOR_g_stRenderCalls.m_pfnGetRenderer()) {
            Step("WOR_fn_vClearPendingOcclusionLists", pWorld);
            WOR_g_stRenderCalls.m_pfnClearPendingOcclusionLists(pRenderer);
        }
    }
    FreeViews(pWorld, pProfiler);

    Step("SND_fn_lStopAllVolumeLines", pWorld);
    WOR_g_stSoundCalls.m_pfnStopAllVolumeLines(WOR_g_stSoundCalls.m_pfnGetSoundContext());
    Step("WOR_fn_vRemoveFromWorldList", pWorld);
    WOR_fn_vRemoveFromWorldList(pWorld);

    FreeGraphics(pWorld, pProfiler);
    StopActorSounds(pWorld, pProfiler);

    if (INP_cl_Manager* poInput = INP_fn_pGetManager()) {
        Step("INP_fn_vStopVibration", pWorld);
        poInput->INP_fn_vStopVibration(0, INP_c_ucAllSlots, 0.0f);
    }
    ENG_fn_vArrayFree(&pWorld->m_stActivators);
    ENG_fn_vArrayFree(&pWorld->m_stSettingsActivators);
    ENG_fn_vArrayFree(&pWorld->m_stPendingBroadPhase);
    ENG_fn_vArrayFree(&pWorld->m_stExclusiveList);
    ENG_fn_vArrayFree(&pWorld->m_stActivatorRecords);

    {
        const SubScope oScope(pProfiler, "GlobalReset");
        if (bGlobalReset)
            WOR_g_stAnimationCalls.m_pfnClearRequestCounts();
    }

    {
        const SubScope oScope(pProfiler, "DeleteTerrain");
        if (pWorld->m_ulTerrainKey != BIG_C_ulNoKey) {
            Step("ENV_fn_vFreeTerrainPatches", pWorld);
            WOR_g_stEffectsCalls.m_pfnFreeTerrainPatches(pWorld);
        }
    }

    {
        const SubScope oScope(pProfiler, "FreeGameObjectTables");
        Step("WOR_fn_vFreeObjectTables", pWorld);
        WOR_fn_vFreeObjectTables(pWorld, bKeepObjectState);
    }

    FreeIncludedWorlds(pWorld, pProfiler);
    ENG_fn_vAlignedFree16(pWorld->m_pVisibilityBlock);
    pWorld->m_pVisibilityBlock = nullptr;
    WOR_fn_vFreeQuadTree(pWorld->m_pstQuadTree);
    pWorld->m_pstQuadTree = nullptr;
    GAO_fn_vFreeLinkOwner(&pWorld->m_stDeferredRelease);

    {
        const SubScope oScope(pProfiler, "DYN_Reinit1");
        if (bMain) {
            Step("ENG_fn_vResetAfterWorldChange", pWorld);
            WOR_g_stPhysicsCalls.m_pfnResetAfterWorldChange(pWorld, 0);
        }
    }
    ReleaseFonts(pWorld, pProfiler);

    // No path request or graph change may outlive the world it names, and
    // the graphs go back to their obstacle-free form.
    Step("NAV_fn_vResetPathQueue", pWorld);
    WOR_g_stPhysicsCalls.m_pfnResetPathQueue();
    ForEachShape(&pWorld->m_stNavShapeTable, [](NAV_st_NavShape* pShape, u32) {
        Step("NAV_fn_vResetShapeGraph", pShape);
        WOR_g_stPhysicsCalls.m_pfnResetShapeGraph(pShape);
    });

    {
        const SubScope oScope(pProfiler, "SaveGameBuffer");
        if (pWorld->m_ucOwnsSaveGameBuffer)
            ENG_fn_vAlignedFree16(pWorld->m_pSaveGameBuffer);
        pWorld->m_pSaveGameBuffer = nullptr;
        pWorld->m_ucOwnsSaveGameBuffer = 0;
    }

    GAO_fn_vReleaseEnvironmentHolder(pWorld->m_stSettings.m_pstBaseEnvironment);
    GAO_fn_vReleaseEnvironmentHolder(pWorld->m_stSettings.m_pstCurrentEnvironment);
    pWorld->m_stSettings.m_pstBaseEnvironment = pWorld->m_stSettings.m_pstCurrentEnvironment = nullptr;
    ENG_fn_vArrayFree(&pWorld->m_stMenuKeys);
    ENG_fn_vArrayFree(&pWorld->m_stObjectRequests);
    ENG_fn_vArrayFree(&pWorld->m_stRemovedWorldKeys);
    ENG_fn_vArrayFree(&pWorld->m_stListedObjects);
    for (void* pPart : {static_cast<void*>(pWorld), static_cast<void*>(&pWorld->mo_AllGameObjectTable),
                        static_cast<void*>(&pWorld->m_stNavShapeTable), static_cast<void*>(&pWorld->m_stSettings)})
        BIG_fn_bForgetObject(pPart);

    DeleteAllObjects(pWorld, pProfiler);
    DeinitTables(pWorld, pProfiler);
    DeleteAllShapes(pWorld, pProfiler);

    ENG_fn_vArrayFree(&pWorld->m_stLights);
    if (pWorld->m_pDustEffects) {
        Step("ENV_fn_vFreeDustFX", pWorld->m_pDustEffects);
        WOR_g_stEffectsCalls.m_pfnFreeDustFX(pWorld->m_pDustEffects);
        pWorld->m_pDustEffects = nullptr;
    }

    if (pWorld == WOR_g_CurrentWorld) {
        const Scope oScope(pProfiler, "StaticPostFree");
        WOR_fn_vStaticPostFree(pProfiler, pWorld->m_ulIncludableKind);
    }

    ForgetWorldEverywhere(pWorld);
    Step("WOR_fn_vFreeWorldRecord", pWorld);
    ENG_fn_vAlignedFree16(pWorld);
    Trov::LogF(Trov::LogInfo, "kova: world 0x%08X freed\n", ulKey);
}

// ---------------------------------------------------------------------------
// The after-load initialisation.

void InitAfterLoadObjects()
{
    for (u32 i = 0; i < GAO_C_ulMaxObjects; ++i) {
        GAO_st_GameObject* pObject = GAO_fn_pstGetStoreObject(i);
        if (!pObject || !GAO_fn_bIsValidObject(pObject))
            continue;
        if ((pObject->m_ulIdentityFlags & GAO_C_ulAI) && pObject->m_pstExtended) {
            Step("AI_fn_vInitTracksAfterLoad", pObject);
            WOR_g_stAICalls.m_pfnInitTracksAfterLoad(pObject->m_pstExtended->m_pstAI);
        }
        if ((pObject->m_ulIdentityFlags & GAO_C_ulActor) && pObject->m_pstActor) {
            Step("ANI_fn_vResetGraphVariables", pObject);
            WOR_g_stAnimationCalls.m_pfnResetGraphVariables(WOR_g_stAnimationCalls.m_pfnGetActorGraph(pObject->m_pstActor), 0);
        }
    }
}

void PlaceHostObjects(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "AfterLoadInit Only Host GameObject");
    if (pWorld->m_ulWorldKey != BIG_C_ulNoKey)
        GAO_fn_bRegisterWorldKey(pWorld->m_ulWorldKey);
    const u32 ulKey = pWorld->m_ulWorldKey;
    ForEachObject(&pWorld->mo_AllGameObjectTable, [ulKey](GAO_st_GameObject* pObject, WOR_st_ObjectSlot&) {
        GAO_fn_vAssignKeyedIndex(pObject, ulKey);
        Step("WOR_fn_vApplyObjectOffset", pObject);
        WOR_fn_vApplyObjectOffset(pObject);
    });
}

// Includes every sub-world of a main world, first entry first. Each
// inclusion takes the world off the list; a world that is already included
// leaves it too (it is held by the included list), while a world that
// cannot be included (64 already) stays listed, and the loop ends there.
void IncludeSubWorlds(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "IncludedWorld");
    ENG_st_Array* pList = &pWorld->m_stSubWorlds;
    while (pWorld->m_ulIncludableKind == WOR_C_ulMainWorld && pList->m_ulCount) {
        WOR_st_World* pSub = Worlds(pList)[0];
        if (!pSub || pSub == pWorld) {
            RemoveWorldAt(pList, 0);
            continue;
        }
        Step("WOR_fn_lAddIncludedWorld", pSub);
        if (WOR_fn_lAddIncludedWorld(pWorld, pSub, 0, 1) != 0)
            break;
        if (pList->m_ulCount && Worlds(pList)[0] == pSub)
            RemoveWorldAt(pList, 0);
    }
}

void ResolveShapes(WOR_st_World* pWorld)
{
    ForEachShape(&pWorld->m_stNavShapeTable, [](NAV_st_NavShape* pShape, u32) {
        Step("NAV_fn_bResolveShapeReferences", pShape);
        WOR_g_stPhysicsCalls.m_pfnResolveShapeReferences(pShape);
    });
}

// Null entries of the navigation-shape table are marked free, the others
// resolved; then the table is compacted, order kept.
void ResolveAndCompactShapes(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "WayAfterLoadInit1");
    WOR_st_SlotTable* pTable = &pWorld->m_stNavShapeTable;
    NAV_st_NavShape** ppShapes = WOR_fn_pSlots<NAV_st_NavShape*>(pTable);
    for (u32 i = 0; i < pTable->m_ulCount; ++i)
        if (IsNullSlot(&ppShapes[i]))
            WOR_fn_vFreePtrSlot(pTable, i);
    ResolveShapes(pWorld);
    u32 ulKept = 0;
    for (u32 i = 0; i < pTable->m_ulCount; ++i)
        if (!WOR_fn_bIsSlotFree(&ppShapes[i]))
            ppShapes[ulKept++] = ppShapes[i];
    pTable->m_ulCount = ulKept;
    pTable->m_ulFreeCount = 0;
    pTable->m_ulHoleCount = 0;
}

void InitObjectsAfterLoad(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "AfterLoadInitGameObject");
    static ENG_st_HolderKind s_stKind("WOR: worlds listing an object");
    auto fnInit = [pWorld](GAO_st_GameObject* pObject, WOR_st_ObjectSlot& stSlot) {
        // A table that names one object over and over must not wrap its
        // byte count to 0, which reads as "in no world" and stops its removal.
        // An entry refused is marked, so that its removal is not counted
        // either and the object stays until its last counted entry goes.
        stSlot.m_ulWord = ENG_fn_bTakeHolder(&pObject->m_ucInWorldCount, &s_stKind) ? 0u : WOR_C_ulSlotUncounted;
        Step("WOR_fn_vAfterLoadInitGameObject", pObject);
        WOR_fn_vAfterLoadInitGameObject(pWorld, pObject);
        stSlot.m_ulIdentityFlags = pObject->m_ulIdentityFlags;
        stSlot.m_ulFlagWord = WOR_fn_ulSlotFlagWord(pObject);
    };
    ForEachLoadedObject(&pWorld->mo_AllGameObjectTable, fnInit);
}

template <class F>
void ForEachBankObject(WOR_st_World* pWorld, F f)
{
    for (WOR_st_Bank* pBank : pWorld->m_apstBanks) {
        if (!pBank)
            continue;
        for (u32 i = 0; i < pBank->m_uwCount; ++i)
            if (GAO_st_GameObject* pObject = pBank->m_pstObjects[i].m_pstObject)
                f(pObject);
    }
}

void InitBanksAfterLoad(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    SubScope::vEmpty(pProfiler, "SndManager-WayUpdate");
    const SubScope oScope(pProfiler, "Bank-AfterLoadInitGameObject");
    for (WOR_st_Bank* pBank : pWorld->m_apstBanks) {
        if (!pBank)
            continue;
        const WOR_st_IncludedObject* pstObjects = pBank->m_pstObjects;
        for (u32 i = 0; i < pBank->m_uwCount; ++i)
            if (GAO_st_GameObject* pObject = pstObjects[i].m_pstObject) {
                Step("GAO_fn_vRefreshAfterLoad", pObject);
                GAO_fn_vRefreshAfterLoad(pObject);
            }
        for (u32 i = 0; i < pBank->m_uwCount; ++i)
            if (GAO_st_GameObject* pObject = pstObjects[i].m_pstObject) {
                Step("WOR_fn_vAfterLoadInitGameObject", pObject);
                WOR_fn_vAfterLoadInitGameObject(pWorld, pObject);
            }
    }
}

void PlaceFirstViewport(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const SubScope oScope(pProfiler, "Viewport");
    REN_st_Viewport* pViewport = WOR_fn_pFirstActiveViewport(pWorld);
    const ENG_st_Array* pActivators = &pWorld->m_stSettingsActivators;
    if (pViewport && pActivators->m_ulCount) {
        // The settings name their activators by key, and a key may name any
        // resource: only a live game object has a position to give.
        auto* pObject = static_cast<GAO_st_GameObject*>(
            ENG_fn_pArrayData<const WOR_st_SettingsActivator>(pActivators)[0].m_pObject);
        const MTH_st_Vector3* pPosition = GAO_fn_bIsValidObject(pObject) ? GAO_fn_pstGetPosition(pObject) : nullptr;
        if (pPosition) {
            Step("REN_fn_vSetViewportCameraPosition", pViewport);
            WOR_g_stRenderCalls.m_pfnSetViewportCameraPosition(pViewport, pPosition);
        }
        Step("REN_fn_vApplyViewport", pViewport);
        WOR_g_stRenderCalls.m_pfnApplyViewport(pViewport, pViewport->m_pstCamera);
    }
}

// Runs the work of fn with the world made current for its duration.
template <class F>
void WithCurrentWorld(WOR_st_World* pWorld, F fn)
{
    WOR_st_World* pPrevious = WOR_g_CurrentWorld;
    WOR_g_CurrentWorld = pWorld;
    fn();
    WOR_g_CurrentWorld = pPrevious;
}

// One scope name for three steps, opened before each and closed once: it
// times the last.
void UpdateDustAndVegetation(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    static const char* const kDust = "UpdateAllDustFXObjectStructures";
    PRF_fn_vBeginSubScope(pProfiler, kDust);
    Step("ENV_fn_vUpdateDustEmitters", pWorld);
    WOR_g_stEffectsCalls.m_pfnUpdateDustEmitters(pWorld);
    PRF_fn_vBeginSubScope(pProfiler, kDust);
    if (pWorld->m_pDustEffects) {
        Step("UpdateAllDustFXObjectStructures", pWorld->m_pDustEffects);
        WOR_g_stEffectsCalls.m_pfnUpdateAllDustFXObjectStructures(pWorld->m_pDustEffects);
    }
    PRF_fn_vBeginSubScope(pProfiler, kDust);
    if (pWorld->m_ucVegetationSet != WOR_C_ucNoVegetationSet) {
        Step("ENV_fn_pstFindVegetationSet", pWorld);
        if (ENV_st_VegetationSet* pSet = WOR_g_stEffectsCalls.m_pfnFindVegetationSet(pWorld->m_ucVegetationSet)) {
            for (ENV_st_VegetationLayer* pLayer : pSet->m_apstLayers)
                WOR_g_stEffectsCalls.m_pfnRebuildVegetationLayer(pLayer);
            WOR_g_stEffectsCalls.m_pfnRebuildVegetationSet(pSet);
        }
    }
    PRF_fn_vEndSubScope(pProfiler, kDust);
}

// Steps 22 to 24 of the initialisation: the broad-phase registration runs on
// its own thread while the main thread updates dust and vegetation, and the
// main thread then waits for its signal. When no thread can be made the
// registration runs here, so the wait can never be left without a signal.
void RegisterAndUpdateDust(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    auto* poThread = new (std::nothrow) WOR_cl_AfterLoadThread(pWorld);
    bool bStarted = false;
    if (poThread) {
        poThread->SetName("AfterLoadInit");
        poThread->SetStackSize(kAfterLoadStack);
        poThread->SetPriority(Trov::PriorityAboveNormal);
        Step("WOR_fn_ulAfterLoadInitThread", pWorld);
        bStarted = poThread->Start();
    }
    if (!bStarted) {
        Trov::LogF(Trov::LogWarning, "kova: no after-load thread (%s); the broad phase is filled on the main thread\n",
                   poThread ? std::strerror(poThread->GetStartError()) : "no memory for it");
        WOR_fn_vRegisterWorldInBroadPhase(pWorld);
    }
    UpdateDustAndVegetation(pWorld, pProfiler);
    if (bStarted) {
        Step("WOR_cl_AfterLoadThread::vWaitSignal", pWorld);
        poThread->vWaitSignal();
        poThread->vSignal();
    }
    if (poThread)
        poThread->vDestroy();
}

// The initialisation's steps under its top-level scope.
void InitWorldAfterLoad(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    const Scope oScope(pProfiler, "AfterLoadInit");
    PlaceHostObjects(pWorld, pProfiler);
    IncludeSubWorlds(pWorld, pProfiler);
    ResolveAndCompactShapes(pWorld, pProfiler);
    Step("WOR_fn_vAutomaticUpdateAfterLoadInit", pWorld);
    WOR_fn_vAutomaticUpdateAfterLoadInit(pWorld, pProfiler);
    {
        const SubScope oStep(pProfiler, "Terrain");
        if (pWorld->m_ulTerrainKey != BIG_C_ulNoKey) {
            Step("ENV_fn_vBuildTerrainPatches", pWorld);
            WOR_g_stEffectsCalls.m_pfnBuildTerrainPatches();
        }
    }
    InitObjectsAfterLoad(pWorld, pProfiler);
    {
        const SubScope oStep(pProfiler, "WayAfterLoadInit2");
        ResolveShapes(pWorld);
    }
    InitBanksAfterLoad(pWorld, pProfiler);
    {
        const SubScope oStep(pProfiler, "Activators");
        AppendActivators(pWorld, &pWorld->m_stSettingsActivators);
    }
    PlaceFirstViewport(pWorld, pProfiler);
    {
        const SubScope oStep(pProfiler, "Visibility");
        pWorld->m_afVisibilityDistances[0] = WOR_g_afVisibilityDistances[0] = 4.0f;
        pWorld->m_afVisibilityDistances[1] = WOR_g_afVisibilityDistances[1] = 2.0f;
        Step("WOR_fn_vInitVisibility", pWorld);
        GAO_fn_vRebuildVisibilityLists(pWorld);
    }
    SubScope::vEmpty(pProfiler, "ActivatorCoef");
    Step("GAO_fn_vActivateTables", pWorld);
    GAO_fn_vActivateTables(pWorld, pProfiler);
    {
        const SubScope oStep(pProfiler, "LitObjects");
        ForEachObject(&pWorld->mo_AllGameObjectTable, [pWorld](GAO_st_GameObject* pObject, WOR_st_ObjectSlot&) {
            Step("WOR_fn_vHookObjectLights", pObject);
            WOR_fn_vHookObjectLights(pWorld, pObject, pObject->m_pstVisual);
        });
    }
    {
        const SubScope oStep(pProfiler, "TransfertFontConfigToTextBuilder");
        Step("WOR_fn_vApplyFontConfig", pWorld);
        WOR_fn_vApplyFontConfig(pWorld);
    }
    {
        const SubScope oStep(pProfiler, "DeinitMatchTableForUpdate");
        WithCurrentWorld(pWorld, [pWorld] {
            Step("WOR_fn_vDeinitMatchTable", pWorld);
            WOR_fn_vDeinitMatchTable(ENG_fn_pstGetEngineState());
        });
    }
    {
        const SubScope oStep(pProfiler, "AfterLoadInitWays");
        Step("WOR_fn_vInitNavShapePaths", pWorld);
        WOR_fn_vInitNavShapePaths(pWorld);
    }
    {
        const SubScope oStep(pProfiler, "PrecomputeDeadAngles");
        Step("NAV_fn_vBuildWorldNavigation", pWorld);
        WOR_g_stPhysicsCalls.m_pfnBuildWorldNavigation(pWorld);
    }
    {
        const SubScope oStep(pProfiler, "Reinitialize");
        Step("WOR_fn_vReinitializeWorldState", pWorld);
        WOR_fn_vReinitializeWorldState(pWorld, 0, 1);
    }
    {
        const SubScope oStep(pProfiler, "Resize");
        Step("WOR_fn_vResizeQuadTreeLinks", pWorld);
        WOR_fn_vSetQuadTreeExtent(pWorld);
    }
    RegisterAndUpdateDust(pWorld, pProfiler);
}

// ---------------------------------------------------------------------------
// The automatic update.

// The instance records from the last to the first: an instance that still
// needs its update takes it from its model through the model's match,
// after the model was brought up to date itself.
template <class FUpdate, class FCopy>
void UpdateInstances(ENG_st_EngineState* pState, u32 ulIdentity, FUpdate fnUpdate, FCopy fnCopy)
{
    auto* pRecords = static_cast<WOR_st_MatchInstance*>(pState->m_pMatchInstances);
    for (u32 i = pRecords ? pState->m_ulMatchInstanceCount : 0; i-- > 0;) {
        WOR_st_MatchInstance& stRecord = pRecords[i];
        GAO_st_GameObject* pObject = stRecord.m_pstInstance;
        GAO_st_GameObject* pSource = stRecord.m_pstModel;
        if (!pObject || !pSource || !(pObject->m_ucActivityFlags & kNeedsUpdate) ||
            (pObject->m_ulIdentityFlags & ulIdentity) != ulIdentity)
            continue;
        if (pSource->m_ucActivityFlags & kNeedsUpdate) {
            fnUpdate(pSource);
            pSource->m_ucActivityFlags &= static_cast<u8>(~kNeedsUpdate);
        }
        if (pObject->m_ucActivityFlags & kNeedsUpdate) {
            fnCopy(stRecord, pSource);
            pObject->m_ucActivityFlags &= static_cast<u8>(~kNeedsUpdate);
        }
    }
}

template <class FUpdate>
void UpdateBankObjects(WOR_st_World* pWorld, u32 ulIdentity, FUpdate fnUpdate)
{
    ForEachBankObject(pWorld, [&](GAO_st_GameObject* pObject) {
        if ((pObject->m_ulIdentityFlags & ulIdentity) != ulIdentity)
            return;
        fnUpdate(pObject);
        pObject->m_ucActivityFlags &= static_cast<u8>(~kNeedsUpdate);
    });
}

void UpdateFromMatchTable(WOR_st_World* pWorld, ENG_st_EngineState* pState, PRF_st_Profiler* pProfiler)
{
    SubScope::vEmpty(pProfiler, "UpdateAllModels");

    {
        const SubScope oScope(pProfiler, "UpdateThisInstance");
        auto fnModel = [](GAO_st_GameObject* pObject) {
            Step("WOR_fn_vUpdateModel", pObject);
            GAO_fn_lUpdateInstanceRecursive(pObject);
        };
        UpdateBankObjects(pWorld, 0, fnModel);
        UpdateInstances(pState, 0, fnModel, [pState](WOR_st_MatchInstance& stRecord, GAO_st_GameObject* pSource) {
            Step("WOR_fn_vCopyInstanceUpdate", stRecord.m_pstInstance);
            GAO_fn_vUpdateInstanceFromTemplate(stRecord.m_pstInstance, &stRecord, WOR_fn_pFindMatch(pState, pSource));
        });
    }

    {
        const SubScope oScope(pProfiler, "NeedsUpdate");
        ForEachBankObject(pWorld, [](GAO_st_GameObject* pObject) { pObject->m_ucActivityFlags |= kNeedsUpdate; });
        auto* pRecords = static_cast<WOR_st_MatchInstance*>(pState->m_pMatchInstances);
        for (u32 i = 0; pRecords && i < pState->m_ulMatchInstanceCount; ++i)
            if (pRecords[i].m_pstInstance)
                pRecords[i].m_pstInstance->m_ucActivityFlags |= kNeedsUpdate;
    }

    const SubScope oScope(pProfiler, "UpdateThisInstance_ForGameGroup");
    auto fnGroup = [](GAO_st_GameObject* pObject) {
        Step("WOR_fn_vUpdateGameGroup", pObject);
        GAO_fn_lUpdateGroupsRecursive(pObject, nullptr);
    };
    UpdateBankObjects(pWorld, GAO_C_ulGroup, fnGroup);
    UpdateInstances(pState, GAO_C_ulGroup, fnGroup, [pWorld](WOR_st_MatchInstance& stRecord, GAO_st_GameObject*) {
        Step("WOR_fn_vCopyGameGroupUpdate", stRecord.m_pstInstance);
        GAO_fn_vUpdateGroupInstance(pWorld, &stRecord, stRecord.m_pstInstance);
    });
}

// ---------------------------------------------------------------------------
// Inclusion.

// The object of an included world takes the including world's after-load
// step, its own world's index, its loaded state and its place, moved by the
// inclusion offset of the world's list slot.
void PlaceIncludedObject(WOR_st_World* pWorld, const WOR_st_World* pIncluded, GAO_st_GameObject* pObject,
                         const MTH_st_Vector3* pSlotOffset)
{
    Step("WOR_fn_vAfterLoadInitGameObject", pObject);
    WOR_fn_vAfterLoadInitGameObject(pWorld, pObject);
    GAO_fn_vAssignKeyedIndex(pObject, pIncluded->m_ulWorldKey);
    Step("GAO_fn_vResetGameObject", pObject);
    GAO_fn_vResetGameObject(pObject, 0);
    Step("WOR_fn_vApplyObjectOffset", pObject);
    WOR_fn_vApplyObjectOffset(pObject);
    // The world offset of an object included in the current world already is
    // the inclusion offset of its slot: it is added once, not twice.
    if (GAO_fn_pstGetWorldOrigin(pObject) != pSlotOffset) {
        if (MTH_st_Vector3* pPosition = GAO_fn_pstGetPosition(pObject)) {
            pPosition->x += pSlotOffset->x;
            pPosition->y += pSlotOffset->y;
            pPosition->z += pSlotOffset->z;
        }
    }
    Step("WOR_fn_vStorePlacementAsReset", pObject);
    WOR_fn_vStorePlacementAsReset(pObject);
}

void IncludeObjects(WOR_st_World* pWorld, WOR_st_World* pIncluded, u8 ucActiveGroup, u8 ucDeferred,
                    const MTH_st_Vector3* pSlotOffset)
{
    // The included world's key gets an index of its own, so its objects are
    // known to belong to it (and take its origin).
    if (pIncluded->m_ulWorldKey != BIG_C_ulNoKey)
        GAO_fn_bRegisterWorldKey(pIncluded->m_ulWorldKey);
    const u8 ucGroup = ucActiveGroup ? WOR_C_ucActiveGroup : 0;
    ForEachLoadedObject(&pIncluded->mo_AllGameObjectTable, [&](GAO_st_GameObject* pObject, WOR_st_ObjectSlot&) {
        PlaceIncludedObject(pWorld, pIncluded, pObject, pSlotOffset);
        if (!ucDeferred) {
            Step("WOR_fn_vInsertGameObject", pObject);
            WOR_fn_vInsertGameObject(pObject, pWorld, ucGroup, ucGroup);
        } else if (const s32 lSlot = WOR_fn_lObjectSlotAdd(&pWorld->mo_AllGameObjectTable, pObject,
                                                           pObject->m_ulIdentityFlags, WOR_fn_ulSlotFlagWord(pObject), 0);
                   lSlot >= 0 && !GAO_fn_bHoldObject(pObject)) {
            WOR_fn_vFreeTableSlot(&pWorld->mo_AllGameObjectTable, static_cast<u32>(lSlot));
        }
    });
}

void IncludeShapes(WOR_st_World* pWorld, WOR_st_World* pIncluded, u8 ucDeferred, ENG_st_Array* pTaken)
{
    WOR_st_SlotTable* pTable = &pWorld->m_stNavShapeTable;
    const u32 ulFirst = pTable->m_ulCount;
    ForEachShape(&pIncluded->m_stNavShapeTable, [&](NAV_st_NavShape* pShape, u32) {
        const s32 lSlot = WOR_fn_lPtrSlotAdd(pTable, pShape);
        if (lSlot < 0)
            return;
        // An entry the inclusion could not note down could never leave with
        // it: it is not made.
        if (!ENG_fn_bArrayPushPointer(pTaken, pShape)) {
            WOR_fn_vFreePtrSlot(pTable, static_cast<u32>(lSlot));
            return;
        }
        if (!GAO_fn_bHoldNavShape(pShape)) {
            --pTaken->m_ulCount;
            WOR_fn_vFreePtrSlot(pTable, static_cast<u32>(lSlot));
            return;
        }
        if (!ucDeferred) {
            Step("NAV_fn_bResolveShapeReferences", pShape);
            WOR_g_stPhysicsCalls.m_pfnResolveShapeReferences(pShape);
        }
    });
    if (ucDeferred)
        return;
    // Shapes refer to one another: once all are in, each resolves again.
    NAV_st_NavShape** ppShapes = WOR_fn_pSlots<NAV_st_NavShape*>(pTable);
    for (u32 i = ulFirst; i < pTable->m_ulCount; ++i)
        if (IsLive(&ppShapes[i])) {
            Step("NAV_fn_bResolveShapeReferences", ppShapes[i]);
            WOR_g_stPhysicsCalls.m_pfnResolveShapeReferences(ppShapes[i]);
        }
}

void ReleaseBankSlot(WOR_st_World* pWorld, u32 ulSlot, u32 ulTimes)
{
    WOR_st_Bank* pBank = pWorld->m_apstBanks[ulSlot];
    for (; pBank && ulTimes > 0; --ulTimes) {
        Step("WOR_fn_vReleaseIncludedWorld", pBank);
        WOR_fn_vReleaseIncludedWorld(pBank);
        --pWorld->m_aucBankCounters[ulSlot];
    }
    if (pWorld->m_aucBankCounters[ulSlot] == 0)
        pWorld->m_apstBanks[ulSlot] = nullptr;
}

u64 IncludeBanks(WOR_st_World* pWorld, const WOR_st_World* pIncluded)
{
    static_assert(WOR_C_ulBankSlots <= 64, "one bit per bank slot");
    u64 ullTaken = 0;
    for (u32 i = 0; i < WOR_C_ulBankSlots; ++i) {
        WOR_st_Bank* pBank = pIncluded->m_apstBanks[i];
        // A bank whose count is full is gone without: the slot keeps what it
        // had, and the inclusion's removal gives nothing back for it.
        if (!pBank || !WOR_fn_bHoldIncludedWorld(pBank))
            continue;
        // A different bank in the slot goes with every reference the slot
        // counts, so the counter keeps matching what the world holds.
        if (pWorld->m_apstBanks[i] && pWorld->m_apstBanks[i] != pBank)
            ReleaseBankSlot(pWorld, i, pWorld->m_aucBankCounters[i]);
        pWorld->m_apstBanks[i] = pBank;
        // The world's own holder and one per included world, each included
        // once: at most 65, so the 8-bit counter never wraps.
        static_assert(WOR_C_ulMaxIncludedWorlds + 1 <= 0xFF, "a bank slot's counter is 8 bits");
        ++pWorld->m_aucBankCounters[i];
        ullTaken |= u64(1) << i;
    }
    return ullTaken;
}

}  // namespace

// ---------------------------------------------------------------------------

void WOR_fn_vSetLifeCycleHook(WOR_tdpfn_vLifeCycleStep pfnHook)
{
    s_pfnHook.store(pfnHook, std::memory_order_release);
}

void WOR_fn_vRemoveFromWorldList(WOR_st_World* pWorld)
{
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pState || !pWorld)
        return;
    const u32 ulCount = pState->m_ulFinishedCount < ENG_C_ulWorldListSlots ? pState->m_ulFinishedCount
                                                                            : ENG_C_ulWorldListSlots;
    for (u32 i = 0; i < ulCount; ++i) {
        if (pState->m_apstWorlds[i] != pWorld)
            continue;
        for (u32 j = i + 1; j < ulCount; ++j)
            pState->m_apstWorlds[j - 1] = pState->m_apstWorlds[j];
        pState->m_apstWorlds[ulCount - 1] = nullptr;
        --pState->m_ulFinishedCount;
        return;
    }
}

void WOR_fn_vFreeWorld(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler, u8 bGlobalReset, u8 bKeepObjectState)
{
    if (!pWorld)
        return;
    // A record nobody counted (made but never loaded with a reference) goes
    // with its first free, as one with a single reference does.
    if (pWorld->m_uwRefCount > 1) {
        --pWorld->m_uwRefCount;
        return;
    }
    pWorld->m_uwRefCount = 0;
    FreeWorldRecord(pWorld, pProfiler, bGlobalReset, bKeepObjectState);
}

void WOR_fn_vDestroyWorld(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    pWorld->m_uwRefCount = 0;
    FreeWorldRecord(pWorld, nullptr, 0, 0);
}

void WOR_fn_vStaticPostFree(PRF_st_Profiler* pProfiler, u32 ulIncludable)
{
    if (ulIncludable != WOR_C_ulMainWorld)
        return;
    {
        const SubScope oScope(pProfiler, "SND_VuskFree");
        SND_st_SoundContext* pContext = WOR_g_stSoundCalls.m_pfnGetSoundContext();
        if (WOR_g_stSoundCalls.m_pfnIsSoundContextRunning(pContext)) {
            Step("SND_fn_vResetSoundContext", pContext);
            WOR_g_stSoundCalls.m_pfnResetSoundContext(pContext);
        }
    }

    {
        const SubScope oScope(pProfiler, "SEQ_Reinit");
        if (SEQ_fn_pstGetSequenceManager()) {
            Step("SEQ_fn_vReinit", nullptr);
            SEQ_fn_vReinit();
        }
        Step("SEQ_fn_vEmptyTimelineReferenceTable", nullptr);
        SEQ_fn_vEmptyTimelineReferenceTable();
    }

    {
        const SubScope oScope(pProfiler, "COL_Reinit");
        Step("ENG_fn_vResetWorldRecords", nullptr);
        ENG_fn_vResetWorldRecords();
        if (PHY_st_ClothWork* pClothWork = COL_fn_pstGetClothWork())
            pClothWork->m_ulCount = 0;
    }

    const SubScope oScope(pProfiler, "DYN_Reinit2");
    // Queued commands dropped, the physics world made again, the group table
    // cleared; the queue's deferral is kept.
    Step("PHY_fn_vResetWorld", nullptr);
    WOR_g_stPhysicsCalls.m_pfnFreeWorldPhysics(nullptr, true);
}

void WOR_fn_vOnLoadingFinished()
{
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pState)
        return;
    const bool bAnyPending = pState->m_ulPendingStart < ENG_C_ulWorldListSlots;
    while (pState->m_ulPendingStart < ENG_C_ulWorldListSlots) {
        const u32 ulSlot = pState->m_ulPendingStart;
        WOR_st_World* pWorld = pState->m_apstWorlds[ulSlot];
        if (pWorld) {
            pWorld->m_ulState = WOR_C_ulStateLoaded;
            Trov::LogF(Trov::LogInfo, "kova: world 0x%08X loaded\n", pWorld->m_ulWorldKey);
            if (pWorld->m_ulIncludableKind != WOR_C_ulMainWorld) {
                WOR_st_World* pHolder = WOR_g_CurrentWorld;
                if (pWorld->m_ulIncludableKind != WOR_C_ulIncludableOnRequest)
                    pHolder = pState->m_pstSwitchTarget ? pState->m_pstSwitchTarget : pState->m_pstLoadingWorld;
                if (pHolder && pHolder != pWorld)
                    ENG_fn_bArrayAddUniquePointer(&pHolder->m_stSubWorlds, pWorld);
            }
        }
        // Pending worlds are listed from slot 63 down and finished ones from 0
        // up; the world moves to the end of the finished part.
        pState->m_apstWorlds[ulSlot] = nullptr;
        pState->m_apstWorlds[pState->m_ulFinishedCount] = pWorld;
        if (pWorld)
            ++pState->m_ulFinishedCount;
        ++pState->m_ulPendingStart;
    }
    if (bAnyPending) {
        WOR_fn_vClearPendingSubWorldKeys();
        pState->m_ulRequestKind = ENG_C_ulRequestNone;
        if (SEQ_fn_pstGetSequenceManager()) {
            Step("SEQ_fn_vResetTimelineKeys", nullptr);
            SEQ_fn_vResetTimelineKeys();
        }
    }
    pState->m_ucLoading = 0;
}

void WOR_fn_vRegisterWorldInBroadPhase(WOR_st_World* pWorld)
{
    if (!pWorld)
        return;
    COL_st_BroadPhase* pBroadPhase = COL_fn_pstGetBroadPhase();
    ENG_st_Array* pList = &pWorld->m_stPendingBroadPhase;
    auto** ppObjects = ENG_fn_pArrayData<GAO_st_GameObject*>(pList);
    for (u32 i = 0; i < pList->m_ulCount; ++i) {
        Step("COL_fn_vAddToBroadPhase", ppObjects[i]);
        if (pBroadPhase && ppObjects[i])
            COL_fn_vAddToBroadPhase(pBroadPhase, ppObjects[i]);
    }
    ENG_fn_vArrayFree(pList);
    Step("COL_fn_vUpdateBroadPhase", pWorld);
    if (pBroadPhase)
        COL_fn_vUpdateBroadPhase(pBroadPhase);
}

u32 WOR_fn_ulAfterLoadInitThread(WOR_cl_AfterLoadThread* poThread)
{
    WOR_fn_vRegisterWorldInBroadPhase(poThread->m_pWorld);
    poThread->vSignal();
    return 0;
}

void WOR_fn_vAutomaticUpdateAfterLoadInit(WOR_st_World* pWorld, PRF_st_Profiler* pProfiler)
{
    if (!pWorld)
        return;
    const Scope oScope(pProfiler, "AutomaticUpdateAfterLoadInit");
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (pState && pState->m_ucMatchEnabled)
        UpdateFromMatchTable(pWorld, pState, pProfiler);
    WithCurrentWorld(pWorld, [&] {
        const SubScope oStep(pProfiler, "AutoAssignAllSubnavshapesToNavshapes");
        Step("WOR_fn_vAssignSubNavShapes", pWorld);
        WOR_fn_vAssignSubNavShapes(pWorld);
    });
}

void WOR_fn_vAfterLoadInit(PRF_st_Profiler* pProfiler)
{
    WOR_st_World* pWorld = WOR_g_CurrentWorld;
    if (!pWorld)
        return;
    InitAfterLoadObjects();
    Step("LOA_fn_vWaitForAllLoads", pWorld);
    LOA_fn_vWaitForAllLoads();
    InitWorldAfterLoad(pWorld, pProfiler);

    REN_st_RendererState* pRenderer = WOR_g_stRenderCalls.m_pfnGetRendererState();
    if (pRenderer && pWorld->m_ulIncludableKind == WOR_C_ulMainWorld && pWorld->m_ulWorldKey != BIG_C_ulNoKey) {
        pRenderer->m_afPostFactors[0] = pRenderer->m_afPostFactors[1] = 1.0f;
        pRenderer->m_ulPostColour = 0xff000000u;
        pRenderer->m_fPostRatio = 1.0f / 3.0f;
        pRenderer->m_fPostFactor3 = 0.5f;
        pRenderer->m_ucPostEnabled = 1;
    }
    // The shared dynamic buffers the last main world's free gave back.
    if (pWorld->m_ulIncludableKind == WOR_C_ulMainWorld)
        GDRV_fn_vMakeSharedBuffers();
    Step("GUI_fn_vDiscardMenuCommands", pWorld);
    WOR_g_stMenuCalls.m_pfnDiscardMenuCommands();
    if (pRenderer)
        pRenderer->m_fGlobalScale = 1.0f;
    Trov::LogF(Trov::LogInfo, "kova: world 0x%08X initialised after load\n", pWorld->m_ulWorldKey);
}

s32 WOR_fn_lAddIncludedWorld(WOR_st_World* pWorld, WOR_st_World* pIncludedWorld, u8 ucActiveGroup, u8 ucDeferred)
{
    if (!pWorld || !pIncludedWorld || pWorld == pIncludedWorld)
        return -1;
    if (FindWorld(&pWorld->m_stIncludedWorlds, pIncludedWorld) >= 0)
        return 0;
    // A world included without being listed, or without a record of what
    // it took, could never be removed again: then nothing is included.
    if (!pWorld->m_pstInclusions) {
        constexpr u32 ulBytes = sizeof(WOR_st_World::Inclusion) * WOR_C_ulMaxIncludedWorlds;
        pWorld->m_pstInclusions = static_cast<WOR_st_World::Inclusion*>(ENG_fn_pAlignedAlloc16(ulBytes));
        if (!pWorld->m_pstInclusions)
            return -1;
        std::memset(static_cast<void*>(pWorld->m_pstInclusions), 0, ulBytes);
    }
    if (pWorld->m_stIncludedWorlds.m_ulCount >= WOR_C_ulMaxIncludedWorlds ||
        !ENG_fn_bArrayPushPointer(&pWorld->m_stIncludedWorlds, pIncludedWorld))
        return -1;
    const s32 lSub = FindWorld(&pWorld->m_stSubWorlds, pIncludedWorld);
    if (lSub >= 0)
        RemoveWorldAt(&pWorld->m_stSubWorlds, static_cast<u32>(lSub));
    pIncludedWorld->m_ulState = WOR_C_ulStateIncluding;
    const MTH_st_Vector3* pSlotOffset = &pWorld->m_astInclusionOffsets[pWorld->m_stIncludedWorlds.m_ulCount - 1];

    WOR_st_World::Inclusion* pInclusion = &pWorld->m_pstInclusions[pWorld->m_stIncludedWorlds.m_ulCount - 1];
    *pInclusion = WOR_st_World::Inclusion{};

    IncludeObjects(pWorld, pIncludedWorld, ucActiveGroup, ucDeferred, pSlotOffset);
    IncludeShapes(pWorld, pIncludedWorld, ucDeferred, &pInclusion->m_stShapes);
    Step("WOR_fn_vInitNavShapePaths", pWorld);
    WOR_fn_vInitNavShapePaths(pWorld);
    pInclusion->m_ulActivators = AppendActivators(pWorld, &pIncludedWorld->m_stSettingsActivators);
    pInclusion->m_ullBanks = IncludeBanks(pWorld, pIncludedWorld);
    if (pIncludedWorld->m_pDustEffects) {
        Step("ENV_fn_vAddDustFX", pIncludedWorld->m_pDustEffects);
        WOR_g_stEffectsCalls.m_pfnAddDustFX(pIncludedWorld->m_pDustEffects, &pInclusion->m_stDust);
        if (!ucDeferred) {
            Step("UpdateAllDustFXObjectStructures", pIncludedWorld->m_pDustEffects);
            WOR_g_stEffectsCalls.m_pfnUpdateAllDustFXObjectStructures(pIncludedWorld->m_pDustEffects);
        }
    }
    if (SEQ_fn_pstGetSequenceManager()) {
        Step("SEQ_fn_vResetTimelineKeys", nullptr);
        SEQ_fn_vResetTimelineKeys();
    }
    if (ucDeferred) {
        Step("NAV_fn_vBuildWorldNavigation", pWorld);
        WOR_g_stPhysicsCalls.m_pfnBuildWorldNavigation(pWorld);
    }
    pIncludedWorld->m_ulState = WOR_C_ulStateIncluded;
    Trov::LogF(Trov::LogInfo, "kova: world 0x%08X included\n", pIncludedWorld->m_ulWorldKey);
    return 0;
}

void WOR_fn_vRemoveIncludedWorld(WOR_st_World* pWorld, WOR_st_World* pIncludedWorld)
{
    if (!pWorld || !pIncludedWorld)
        return;
    const s32 lSlot = FindWorld(&pWorld->m_stIncludedWorlds, pIncludedWorld);
    if (lSlot < 0)
        return;
    pIncludedWorld->m_ulState = WOR_C_ulStateRemoving;

    ForEachObject(&pIncludedWorld->mo_AllGameObjectTable, [pWorld](GAO_st_GameObject* pObject, WOR_st_ObjectSlot&) {
        Step("WOR_fn_lRemoveGameObject", pObject);
        WOR_fn_lRemoveGameObject(pObject, pWorld);
    });

    // The inclusion's entries were added last: a shape the world lists of its
    // own too loses the latest entry, and its collision goes with its last.
    WOR_st_World::Inclusion stNothing{};
    WOR_st_World::Inclusion* pInclusion =
        pWorld->m_pstInclusions && static_cast<u32>(lSlot) < WOR_C_ulMaxIncludedWorlds ? &pWorld->m_pstInclusions[lSlot]
                                                                                       : &stNothing;
    WOR_st_SlotTable* pShapes = &pWorld->m_stNavShapeTable;
    NAV_st_NavShape** ppShapes = WOR_fn_pSlots<NAV_st_NavShape*>(pShapes);
    const auto** ppTaken = ENG_fn_pArrayData<const NAV_st_NavShape*>(&pInclusion->m_stShapes);
    for (u32 t = 0; t < pInclusion->m_stShapes.m_ulCount; ++t) {
        NAV_st_NavShape* pShape = nullptr;
        u32 ulListed = 0;
        for (u32 i = pShapes->m_ulCount; i-- > 0;) {
            if (!IsLive(&ppShapes[i]) || ppShapes[i] != ppTaken[t])
                continue;
            if (!pShape) {
                pShape = ppShapes[i];
                WOR_fn_vFreePtrSlot(pShapes, i);
            } else {
                ++ulListed;
            }
        }
        if (!pShape)
            continue;
        if (!ulListed) {
            Step("NAV_fn_vFreeShapeCollision", pShape);
            WOR_g_stPhysicsCalls.m_pfnFreeShapeCollision(pShape);
        }
        Step("NAV_fn_vReleaseNavShape", pShape);
        WOR_g_stPhysicsCalls.m_pfnReleaseNavShape(pShape);
    }
    ENG_fn_vArrayFree(&pInclusion->m_stShapes);

    if (static_cast<u32>(lSlot) < WOR_C_ulMaxIncludedWorlds)
        pWorld->m_astInclusionOffsets[lSlot] = MTH_st_Vector3{0.0f, 0.0f, 0.0f};
    // The inclusion's activator entries were appended last and carry its
    // words: the latest entry of the same object and word is its own, and
    // the world's entry of that object keeps its word.
    const ENG_st_Array* pActivators = &pIncludedWorld->m_stSettingsActivators;
    ENG_st_Array* pList = &pWorld->m_stActivators;
    auto* pEntries = ENG_fn_pArrayData<WOR_st_Activator>(pList);
    const u32 ulAppended = pInclusion->m_ulActivators < pActivators->m_ulCount ? pInclusion->m_ulActivators
                                                                               : pActivators->m_ulCount;
    for (u32 a = 0; a < ulAppended; ++a) {
        const WOR_st_SettingsActivator& stFrom = ENG_fn_pArrayData<const WOR_st_SettingsActivator>(pActivators)[a];
        u32 ulWord;
        std::memcpy(&ulWord, &stFrom.m_fValue, sizeof(ulWord));
        for (u32 i = pList->m_ulCount; i-- > 0;)
            if (pEntries[i].m_pObject == stFrom.m_pObject && pEntries[i].m_ulWord == ulWord) {
                pEntries[i] = pEntries[--pList->m_ulCount];
                break;
            }
    }
    pInclusion->m_ulActivators = 0;
    for (u32 i = 0; i < WOR_C_ulBankSlots; ++i)
        if ((pInclusion->m_ullBanks >> i & 1) && pWorld->m_apstBanks[i] == pIncludedWorld->m_apstBanks[i])
            ReleaseBankSlot(pWorld, i, 1);
    pInclusion->m_ullBanks = 0;
    if (pIncludedWorld->m_pDustEffects) {
        Step("ENV_fn_vRemoveDustFX", pIncludedWorld->m_pDustEffects);
        WOR_g_stEffectsCalls.m_pfnRemoveDustFX(pIncludedWorld->m_pDustEffects, &pInclusion->m_stDust);
    }
    Step("AI_fn_vRefreshRuntimeLists", pWorld);
    WOR_g_stAICalls.m_pfnRefreshRuntimeLists();

    // The world stays "being removed" (state 6) until the request service's
    // frame without its objects has run; that step makes it loaded again.
    // Were it loaded now, a request accepted during that frame would be
    // overwritten by it.
    RemoveIncludedAt(pWorld, static_cast<u32>(lSlot));
    if (FindWorld(&pWorld->m_stSubWorlds, pIncludedWorld) < 0)
        ENG_fn_bArrayPushPointer(&pWorld->m_stSubWorlds, pIncludedWorld);
    Step("NAV_fn_vBuildWorldNavigation", pWorld);
    WOR_g_stPhysicsCalls.m_pfnBuildWorldNavigation(pWorld);
    Trov::LogF(Trov::LogInfo, "kova: world 0x%08X removed\n", pIncludedWorld->m_ulWorldKey);
}
