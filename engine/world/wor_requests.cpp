/*
 * Takes requests to load, switch, free, include and remove worlds, and carries them out later. A
 * request function checks the key, the loaded world and the engine state, answers with a code and,
 * when it accepts, records a target pointer, a request kind and a new world state.
 * WOR_fn_vServiceWorldRequests then works through the recorded targets in a fixed order: switch,
 * reinitialisation, free, removal, include. Loads are the exception and go to the loader at once.
 * The engine state is what both halves share, and much of the heavy work goes through a
 * replaceable table of calls.
 */
#include "engine/world/wor_requests.h"

#include "engine/world/wor_module_calls.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/inp_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/sav_save_data.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/gao_bend.h"
#include "engine/world/gao_orientation_record.h"
#include "engine/world/gao_store.h"
#include "engine/world/prf_profiler.h"
#include "engine/world/wor_life_cycle.h"
#include "engine/world/wor_match_table.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_shader_groups.h"
#include "engine/world/wor_viewport.h"
#include "engine/world/wor_world.h"
#include "engine/world/wor_world_reinit.h"
#include "trov/core/trov_log.h"

#include <cstring>

namespace {

// Answers a pointer into the list's own storage, so it holds only until the list grows or shrinks;
// null when the key is absent.
u32* FindKey(const ENG_st_Array* pKeys, u32 ulKey)
{
    u32* pulKeys = ENG_fn_pArrayData<u32>(pKeys);
    for (u32 i = 0; i < pKeys->m_ulCount; ++i)
        if (pulKeys[i] == ulKey)
            return pulKeys + i;
    return nullptr;
}

// Takes the key out of the list, keeping the order of the others.
void ForgetKey(ENG_st_Array* pKeys, u32 ulKey)
{
    if (u32* pulKey = FindKey(pKeys, ulKey)) {
        u32* pulEnd = ENG_fn_pArrayData<u32>(pKeys) + pKeys->m_ulCount;
        // With 5 keys and a match at 1, the 3 keys behind it move down one place. The ranges
        // overlap, hence memmove. A match at the end moves nothing and only the count drops.
        std::memmove(pulKey, pulKey + 1, (pulEnd - pulKey - 1) * sizeof(u32));
        --pKeys->m_ulCount;
    }
}

// ---------------------------------------------------------------------------
// The calls in effect.

// The driver keeps the group as a u32, -1 when the world has none.
void SetCurrentWorldGroup(s32 lGroup)
{
    // Without a driver the group is not kept anywhere. A group of -1 is stored as 0xFFFFFFFF.
    if (GDRV_cl_Driver* poDriver = GDRV_fn_poGetDriver())
        poDriver->m_ulWorldGroup = static_cast<u32>(lGroup);
}

// The entries are matched to the fields by position, so their order must follow the declaration of
// WOR_st_RequestCalls.
constexpr WOR_st_RequestCalls kEngineCalls{
    &WOR_fn_vFreeWorld,
    &WOR_fn_vAfterLoadInit,
    &WOR_fn_lAddIncludedWorld,
    &WOR_fn_vRemoveIncludedWorld,
    &WOR_fn_vReinitializeWorldState,
    &WOR_fn_vDeinitMatchTable,
    &LOA_fn_vNextLoadTracker,
    &LOA_fn_vWaitForAllLoads,
    &SHC_fn_lCreatePendingShaders,
    &SHC_fn_vReleaseGroupShaders,
    &SetCurrentWorldGroup,
};

WOR_st_RequestCalls s_stCalls = kEngineCalls;

// The requests call every entry without a check: one left empty keeps the
// engine's own.
template <class F>
void Pick(F* ppfnOut, F pfnGiven, F pfnEngine)
{
    *ppfnOut = pfnGiven ? pfnGiven : pfnEngine;
}

// ---------------------------------------------------------------------------
// The three checks every request begins with.

// Whether a key names a world: WOR_C_lBadKey for -1 or a key the big file
// lacks, WOR_C_lNotAWorld when the entry's type is not the world's. The key,
// not its index, is what callers keep: a pack linked in re-sorts the table.
s32 CheckWorldKey(BIG_Key ulKey)
{
    // Both cases are settled before the type is asked for, since that lookup needs a real key and
    // the key manager.
    if (ulKey == BIG_C_ulNoKey || !BIG_fn_poGetKeyManager())
        return WOR_C_lBadKey;
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey);
    if (uwType == 0)
        return WOR_C_lBadKey;
    if (uwType != WOR_C_uwTypeWorld)
        return WOR_C_lNotAWorld;
    return WOR_C_lRequestAccepted;
}

// The world recorded for a world key in the key manager's table of loaded
// objects.
WOR_st_World* LoadedWorld(BIG_Key ulKey)
{
    // The lookup is made with the world type, which is what the cast relies on.
    return static_cast<WOR_st_World*>(BIG_fn_pGetObjectOfKey(ulKey, WOR_C_uwTypeWorld));
}

// All three checks: the code, the loaded world of the key and the engine state
// that records the requests (both set when the code is 0).
struct CheckedWorld {
    s32 m_lCode;
    WOR_st_World* m_pWorld;
    ENG_st_EngineState* m_pState;
};
CheckedWorld CheckLoadedWorld(BIG_Key ulKey)
{
    const s32 lCode = CheckWorldKey(ulKey);
    if (lCode != WOR_C_lRequestAccepted)
        return {lCode, nullptr, nullptr};
    // A valid world key may still have no world in memory. That case and a missing engine state
    // share one answer, so callers that see the accepted code can use both pointers without a
    // test.
    WOR_st_World* pWorld = LoadedWorld(ulKey);
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pWorld || !pState)
        return {WOR_C_lWorldNotLoaded, nullptr, nullptr};
    return {WOR_C_lRequestAccepted, pWorld, pState};
}

// Records an accepted request: its kind, the world's state and its target.
s32 Accept(ENG_st_EngineState* pState, u32 ulKind, WOR_st_World* pWorld, u32 ulState, WOR_st_World** ppTarget,
           const char* szWhat)
{
    // There is one kind for all requests but a target field for each sort, so a second accepted
    // request overwrites the kind and leaves the first target standing. The service goes by the
    // targets.
    pState->m_ulRequestKind = ulKind;
    pWorld->m_ulState = ulState;
    *ppTarget = pWorld;
    Trov::LogF(Trov::LogInfo, "kova: %s world 0x%08X requested\n", szWhat, pWorld->m_ulWorldKey);
    return WOR_C_lRequestAccepted;
}

bool IsIncludable(const WOR_st_World* pWorld)
{
    return pWorld->m_ulIncludableKind != WOR_C_ulMainWorld;
}

// The answer of include, free and include-state requests for a world that is
// not loaded-and-idle, by its state.
s32 CodeOfBusyState(u32 ulState)
{
    // States without a case of their own fall to the last answer. A world whose free was requested
    // is therefore reported as not loaded to an include request, though it is still in memory.
    switch (ulState) {
    case WOR_C_ulStateIncluding:
        return WOR_C_lWorldBeingIncluded;
    case WOR_C_ulStateIncluded:
        return WOR_C_lWorldIncluded;
    case WOR_C_ulStateRemoving:
        return WOR_C_lWorldBeingRemoved;
    case WOR_C_ulStateSwitchRequested:
    case WOR_C_ulStateCurrent:
    case WOR_C_ulState9:
        return WOR_C_lWorldCurrentOrSwitching;
    default:
        return WOR_C_lWorldNotLoaded;
    }
}

// A free request that is dropped leaves its world loaded, so that it can be
// asked for again (its state would otherwise stay "free requested" for good).
void DropFreeRequest(ENG_st_EngineState* pState)
{
    WOR_st_World* pWorld = pState->m_pstFreeTarget;
    // The state is put back only if it really is "free requested". A switch that frees the current
    // world also records it as free target but leaves it in the current state, which must not turn
    // into "loaded" here.
    if (pWorld && pWorld->m_ulState == WOR_C_ulStateFreeRequested)
        pWorld->m_ulState = WOR_C_ulStateLoaded;
    pState->m_pstFreeTarget = nullptr;
}

// The world a service step works on, from its request field (null when none
// is recorded), and the engine state.
WOR_st_World* RecordedWorld(WOR_st_World* ENG_st_EngineState::*pmField, ENG_st_EngineState** ppState)
{
    *ppState = ENG_fn_pstGetEngineState();
    // The field is chosen by a member pointer, so one helper serves all five steps. A non-null
    // answer also means that the engine state exists, and the steps use it without a further test.
    return *ppState ? (*ppState)->*pmField : nullptr;
}

// The frame clock is initialised on first use.
f32 LastFrameDuration()
{
    return ENG_fn_pdGetClock()->m_fLastRawFrameTime;
}

}  // namespace

// ---------------------------------------------------------------------------

void WOR_fn_vSetRequestCalls(const WOR_st_RequestCalls* pCalls)
{
    // Null brings back the engine's calls. Each entry is chosen between the given one and the
    // engine's, so an entry set by an earlier call does not survive when it is left empty now. A
    // new field in the table needs its own line here.
    const WOR_st_RequestCalls stGiven = pCalls ? *pCalls : kEngineCalls;
    Pick(&s_stCalls.m_pfnFreeWorld, stGiven.m_pfnFreeWorld, kEngineCalls.m_pfnFreeWorld);
    Pick(&s_stCalls.m_pfnAfterLoadInit, stGiven.m_pfnAfterLoadInit, kEngineCalls.m_pfnAfterLoadInit);
    Pick(&s_stCalls.m_pfnAddIncludedWorld, stGiven.m_pfnAddIncludedWorld, kEngineCalls.m_pfnAddIncludedWorld);
    Pick(&s_stCalls.m_pfnRemoveIncludedWorld, stGiven.m_pfnRemoveIncludedWorld, kEngineCalls.m_pfnRemoveIncludedWorld);
    Pick(&s_stCalls.m_pfnReinitializeWorldState, stGiven.m_pfnReinitializeWorldState,
         kEngineCalls.m_pfnReinitializeWorldState);
    Pick(&s_stCalls.m_pfnDeinitMatchTable, stGiven.m_pfnDeinitMatchTable, kEngineCalls.m_pfnDeinitMatchTable);
    Pick(&s_stCalls.m_pfnNextLoadTracker, stGiven.m_pfnNextLoadTracker, kEngineCalls.m_pfnNextLoadTracker);
    Pick(&s_stCalls.m_pfnWaitForAllLoads, stGiven.m_pfnWaitForAllLoads, kEngineCalls.m_pfnWaitForAllLoads);
    Pick(&s_stCalls.m_pfnCreatePendingShaders, stGiven.m_pfnCreatePendingShaders,
         kEngineCalls.m_pfnCreatePendingShaders);
    Pick(&s_stCalls.m_pfnReleaseGroupShaders, stGiven.m_pfnReleaseGroupShaders, kEngineCalls.m_pfnReleaseGroupShaders);
    Pick(&s_stCalls.m_pfnSetCurrentWorldGroup, stGiven.m_pfnSetCurrentWorldGroup,
         kEngineCalls.m_pfnSetCurrentWorldGroup);
}

const WOR_st_RequestCalls& WOR_fn_stRequestCalls()
{
    // The reference is to the live table, so a later WOR_fn_vSetRequestCalls shows through it.
    return s_stCalls;
}

// ---------------------------------------------------------------------------
// Pending worlds.

bool WOR_fn_bIsWorldPending(const ENG_st_EngineState* pState, const WOR_st_World* pWorld)
{
    if (!pWorld)
        return false;
    // The slots from m_ulPendingStart to the end of the world list hold the pending worlds.
    if (pState)
        for (u32 i = pState->m_ulPendingStart; i < ENG_C_ulWorldListSlots; ++i)
            if (pState->m_apstWorlds[i] == pWorld)
                return true;
    // Leaving the list is not enough: a world stays pending until its shader group is ready as
    // well.
    return !WOR_fn_bShaderGroupReady(BIG_fn_lGetKeyOfObject(pWorld));
}

// Works from the key alone, so it can also answer for a world that has no object yet. Empty slots
// are passed over.
bool WOR_fn_bIsWorldKeyPending(const ENG_st_EngineState* pState, BIG_Key ulKey)
{
    if (pState)
        for (u32 i = pState->m_ulPendingStart; i < ENG_C_ulWorldListSlots; ++i)
            if (const WOR_st_World* pWorld = pState->m_apstWorlds[i]; pWorld && pWorld->m_ulWorldKey == ulKey)
                return true;
    return !WOR_fn_bShaderGroupReady(ulKey);
}

// ---------------------------------------------------------------------------
// Requests.

s32 WOR_fn_lRequestWorldLoad(BIG_Key ulKey, u8 ucAsMainWorld)
{
    if (const s32 lCode = CheckWorldKey(ulKey); lCode != WOR_C_lRequestAccepted)
        return lCode;
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pState)
        return WOR_C_lLoaderRefused;
    // Asking again for a world that is still on its way is answered as accepted and starts no
    // second load.
    if (WOR_fn_bIsWorldKeyPending(pState, ulKey))
        return WOR_C_lRequestAccepted;
    // This comes before the loaded and busy checks, so it also takes effect for requests that
    // start no load.
    WOR_g_stEffectsCalls.m_pfnSetSuperTextureUpdateMode(WOR_g_stEffectsCalls.m_pfnGetSuperTextureManager(), ENV_C_ulSuperTextureFullUpdate);

    if (WOR_st_World* pWorld = LoadedWorld(ulKey)) {
        if (WOR_fn_bIsWorldPending(pState, pWorld))
            return WOR_C_lWorldLoading;
        // Asking to load a world that is recorded as free target takes that record back. A world
        // in the "free requested" state returns to loaded, and the request kind is cleared because
        // DropFreeRequest leaves it alone.
        if (pWorld == pState->m_pstFreeTarget) {
            DropFreeRequest(pState);
            pState->m_ulRequestKind = ENG_C_ulRequestNone;
            Trov::LogF(Trov::LogInfo, "kova: free of world 0x%08X cancelled by a load request\n", ulKey);
        }
        return WOR_C_lWorldLoaded;
    }
    // One load runs at a time. Worlds that are already in memory were answered above, so only a
    // real new load is turned away.
    if (pState->m_ucLoading)
        return WOR_C_lLoadRunning;

    pState->m_ulRequestKind = ENG_C_ulRequestLoad;
    // The report of an earlier switch may still be counting down. It is closed now, and the
    // countdown set to 0, so that the service does not move to the next tracker in the middle of
    // this load.
    if (pState->m_fLoadReportCountdown > 0.0f) {
        pState->m_fLoadReportCountdown = 0.0f;
        s_stCalls.m_pfnNextLoadTracker();
    }
    LOA_fn_vStartTracking();
    // The kind travels through the loader's pointer parameter as a plain number; it is not an
    // address and must not be followed.
    const u32 ulKind = ucAsMainWorld ? WOR_C_ulMainWorld : WOR_C_ulIncludableOnRequest;
    const bool bAccepted = LOA_fn_bRequestKey(ulKey, 1, reinterpret_cast<void*>(static_cast<uintptr_t>(ulKind)), WOR_C_uwTypeWorld);
    pState->m_ucLoading = bAccepted ? 1 : 0;
    // A refusal undoes the request: the pending sub-world keys and the kind are cleared and
    // m_ucLoading is already 0, so a later request is not blocked.
    if (!bAccepted) {
        WOR_fn_vClearPendingSubWorldKeys();
        pState->m_ulRequestKind = ENG_C_ulRequestNone;
        return WOR_C_lLoaderRefused;
    }
    // The shader group is queued only once the loader has accepted, so a refused load leaves none
    // waiting.
    WOR_fn_vQueueShaderGroup(ulKey);
    Trov::LogF(Trov::LogInfo, "kova: load of world 0x%08X requested\n", ulKey);
    return WOR_C_lRequestAccepted;
}

s32 WOR_fn_lGetWorldLoadState(BIG_Key ulKey)
{
    const auto [lCode, pWorld, pState] = CheckLoadedWorld(ulKey);
    if (lCode != WOR_C_lRequestAccepted)
        return lCode;
    // Pending goes before the state: a world marked loaded whose shader group is not ready still
    // answers "loading".
    if (WOR_fn_bIsWorldPending(pState, pWorld))
        return WOR_C_lWorldLoading;
    // Every state other than none and loading counts as loaded here, the current, included and
    // "free requested" ones too.
    switch (pWorld->m_ulState) {
    case WOR_C_ulStateNone:
        return WOR_C_lWorldNotLoaded;
    case WOR_C_ulStateLoading:
        return WOR_C_lWorldLoading;
    default:
        return WOR_C_lWorldLoaded;
    }
}

s32 WOR_fn_lRequestWorldSwitch(BIG_Key ulKey, u8 ucFreeCurrent, u8 ucOption)
{
    const auto [lCode, pWorld, pState] = CheckLoadedWorld(ulKey);
    if (lCode != WOR_C_lRequestAccepted)
        return lCode;
    // A repeated request for the same target is accepted without change: the free flag and the
    // option of the first request stay in force.
    if (pWorld == pState->m_pstSwitchTarget)
        return WOR_C_lRequestAccepted;
    if (WOR_fn_bIsWorldPending(pState, pWorld))
        return WOR_C_lWorldLoading;
    if (pState->m_pstSwitchTarget)
        return WOR_C_lOtherSwitchPending;
    WOR_st_World* pCurrent = WOR_g_CurrentWorld;
    // Switching to the current world is allowed as long as it is not to be freed, since the free
    // would destroy the switch target itself.
    if (ucFreeCurrent && pWorld == pCurrent)
        return WOR_C_lSwitchToCurrentFreeing;
    if (IsIncludable(pWorld))
        return WOR_C_lWorldIncludable;

    // The switch's own free replaces any free asked for before; the script
    // whose free was answered "requested" sees in the log why it never came.
    if (const WOR_st_World* pDropped = pState->m_pstFreeTarget)
        Trov::LogF(Trov::LogInfo, "kova: free of world 0x%08X cancelled by a switch request\n",
                   pDropped->m_ulWorldKey);
    // This has to run before the new free target is recorded below, because it empties that field.
    DropFreeRequest(pState);
    pState->m_ucFreeCurrentOnSwitch = ucFreeCurrent ? 1 : 0;
    pState->m_ucSwitchOption = ucOption;
    // The current world keeps its current state although it is now the free target. With no
    // current world the field stays null.
    pState->m_pstFreeTarget = ucFreeCurrent ? pCurrent : nullptr;
    return Accept(pState, ENG_C_ulRequestSwitch, pWorld, WOR_C_ulStateSwitchRequested, &pState->m_pstSwitchTarget,
                  ucFreeCurrent ? "switch (freeing the current world) to" : "switch to");
}

s32 WOR_fn_lRequestWorldFree(BIG_Key ulKey)
{
    const auto [lCode, pWorld, pState] = CheckLoadedWorld(ulKey);
    if (lCode != WOR_C_lRequestAccepted)
        return lCode;
    if (pWorld == pState->m_pstFreeTarget)
        return WOR_C_lRequestAccepted;
    if (WOR_fn_bIsWorldPending(pState, pWorld))
        return WOR_C_lWorldLoading;
    // The current world and the switch target are refused before the general state test so that
    // each gets its own answer.
    if (pWorld == WOR_g_CurrentWorld)
        return WOR_C_lWorldIsCurrent;
    if (pWorld == pState->m_pstSwitchTarget)
        return WOR_C_lWorldIsSwitchTarget;
    if (pState->m_pstFreeTarget)
        return WOR_C_lOtherFreePending;
    // Only an idle loaded world can be freed. An included one has to be removed first, which
    // brings it back to this state.
    if (pWorld->m_ulState != WOR_C_ulStateLoaded)
        return CodeOfBusyState(pWorld->m_ulState);

    return Accept(pState, ENG_C_ulRequestFree, pWorld, WOR_C_ulStateFreeRequested, &pState->m_pstFreeTarget, "free of");
}

s32 WOR_fn_lRequestIncludeWorld(BIG_Key ulKey)
{
    const auto [lCode, pWorld, pState] = CheckLoadedWorld(ulKey);
    if (lCode != WOR_C_lRequestAccepted)
        return lCode;
    if (pWorld == pState->m_pstIncludeTarget)
        return WOR_C_lRequestAccepted;
    if (pState->m_pstIncludeTarget)
        return WOR_C_lOtherIncludePending;
    if (!IsIncludable(pWorld))
        return WOR_C_lWorldNotIncludable;
    // Without a current world the request still passes; the include step then finds nothing to
    // include it in and returns the world to loaded.
    if (const WOR_st_World* pCurrent = WOR_g_CurrentWorld;
        pCurrent && pCurrent->m_stIncludedWorlds.m_ulCount >= WOR_C_ulMaxIncludedWorlds)
        return WOR_C_lIncludesFull;
    // Everything the includable world references must be in memory before its
    // objects join the current world.
    s_stCalls.m_pfnWaitForAllLoads();
    // The state is read after the wait, so it reflects any load that finished during it.
    if (pWorld->m_ulState != WOR_C_ulStateLoaded)
        return CodeOfBusyState(pWorld->m_ulState);

    return Accept(pState, ENG_C_ulRequestInclude, pWorld, WOR_C_ulStateIncluding, &pState->m_pstIncludeTarget,
                  "include of");
}

s32 WOR_fn_lGetIncludeState(BIG_Key ulKey)
{
    const auto [lCode, pWorld, pState] = CheckLoadedWorld(ulKey);
    if (lCode != WOR_C_lRequestAccepted)
        return lCode;
    if (WOR_fn_bIsWorldPending(pState, pWorld))
        return WOR_C_lWorldLoading;
    // A main world cannot be included, so it gets this answer whatever its state.
    if (!IsIncludable(pWorld))
        return WOR_C_lWorldCurrentOrSwitching;
    if (pWorld->m_ulState == WOR_C_ulStateLoaded)
        return WOR_C_lWorldNotIncluded;
    return CodeOfBusyState(pWorld->m_ulState);
}

s32 WOR_fn_lRequestRemoveIncludedWorld(BIG_Key ulKey)
{
    const auto [lCode, pWorld, pState] = CheckLoadedWorld(ulKey);
    if (lCode != WOR_C_lRequestAccepted)
        return lCode;
    if (pWorld == pState->m_pstRemoveTarget)
        return WOR_C_lRequestAccepted;
    if (WOR_fn_bIsWorldPending(pState, pWorld))
        return WOR_C_lWorldLoading;
    if (!IsIncludable(pWorld))
        return WOR_C_lWorldCurrentOrSwitching;
    // Only an included world goes on. A loaded one is reported as not included, which
    // CodeOfBusyState would call not loaded.
    switch (pWorld->m_ulState) {
    case WOR_C_ulStateIncluded:
        break;
    case WOR_C_ulStateLoaded:
        return WOR_C_lWorldNotIncluded;
    default:
        return CodeOfBusyState(pWorld->m_ulState);
    }
    // The state alone does not prove that the current world is the one that includes it, so its
    // list is searched too.
    if (WOR_fn_lFindIncludedWorld(WOR_g_CurrentWorld, pWorld) < 0) {
        pState->m_pstRemoveTarget = nullptr;
        return WOR_C_lWorldNotIncluded;
    }
    // The AI gets the world's objects before they leave.
    WOR_fn_vCollectAllGameObjects(pWorld);
    // The previous removal leaves the phase at 1. Without this reset the service would skip taking
    // the objects out and go straight to the closing step.
    pState->m_ulRemovePhase = 0;
    return Accept(pState, ENG_C_ulRequestRemove, pWorld, WOR_C_ulStateRemoving, &pState->m_pstRemoveTarget,
                  "removal of");
}

// ---------------------------------------------------------------------------
// The service.

void WOR_fn_vServiceWorldRequests()
{
    // Shader groups are updated even when there is no engine state and no request can run.
    WOR_fn_vUpdateShaderGroups();

    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    if (!pState)
        return;
    // From 1.0 with frames of 0.25 seconds the fourth call reaches 0 and closes the report. The
    // outer test then fails, so it closes once. A switch restarts the countdown further down, so
    // its first deduction falls in the next call.
    if (pState->m_fLoadReportCountdown > 0.0f) {
        pState->m_fLoadReportCountdown -= LastFrameDuration();
        if (pState->m_fLoadReportCountdown <= 0.0f)
            s_stCalls.m_pfnNextLoadTracker();
    }

    // The switch goes first, so the steps after it work on the new current world. Each field is
    // read only when its turn comes, so a free that the switch has already done is not repeated.
    if (pState->m_pstSwitchTarget)
        WOR_fn_vSwitchToLoadedWorld();
    if (pState->m_pstReinitWorld)
        WOR_fn_vReinitializeWorld();
    if (pState->m_pstFreeTarget)
        WOR_fn_vFreeRequestedWorld();
    if (pState->m_pstRemoveTarget)
        WOR_fn_vRemoveIncludedWorldNow();
    if (pState->m_pstIncludeTarget)
        WOR_fn_vIncludeRequestedWorld();
}

void WOR_fn_vSwitchToLoadedWorld()
{
    ENG_st_EngineState* pState = nullptr;
    WOR_st_World* pTarget = RecordedWorld(&ENG_st_EngineState::m_pstSwitchTarget, &pState);
    if (!pTarget)
        return;
    Trov::LogF(Trov::LogInfo, "kova: switch to world 0x%08X\n", pTarget->m_ulWorldKey);

    WOR_g_stMenuCalls.m_pfnFlushMenuCommands();
    // Called only for its effect of setting up the clock on first use; the result is not needed.
    ENG_fn_pdGetClock();
    // The world being left is kept here, because the global pointer moves to the target halfway
    // through.
    WOR_st_World* pCurrent = WOR_g_CurrentWorld;
    // Only a group that exists is released: group -1 would release every
    // group, the new world's included.
    if (const s32 lGroup = WOR_fn_lGetWorldGroup(pState, WOR_fn_ulGetWorldKey(pCurrent)); lGroup >= 0)
        WOR_fn_vQueueShaderGroupRelease(static_cast<u32>(lGroup));
    if (INP_cl_Manager* poInput = INP_fn_pGetManager())
        poInput->INP_fn_vRequestExclusiveMouse();
    // Timers and AI are stopped before the old world is freed, while its objects still exist.
    WOR_g_stAICalls.m_pfnStopAllTimers();
    WOR_g_stAICalls.m_pfnReinitAI(WOR_C_ulSwitchLifetimeLevel);
    // The plants of the world left are forgotten with their events.
    GAO_fn_vResetBendState(GAO_fn_pstGetBendState());

    PRF_st_Profiler stProfiler;
    PRF_fn_vClearScopes(&stProfiler);

    // The application's viewport moves on to the next world. A world that
    // stays current holds it already; a second entry would free it twice.
    static const char kViewportScope[] = "Viewport stuff";
    PRF_fn_vBeginSubScope(&stProfiler, kViewportScope);
    // The viewport is taken over before the free below, since it has to be read from the old world
    // while that still exists.
    if (REN_st_Viewport* pViewport = WOR_fn_pstGetViewport(pCurrent, 0)) {
        WOR_g_stRenderCalls.m_pfnResetViewTransformStack(pViewport);
        if (pTarget != pCurrent)
            WOR_fn_ucAddViewport(pTarget, pViewport);
    }
    PRF_fn_vEndSubScope(&stProfiler, kViewportScope);

    static const char kFreeScope[] = "Free World";
    PRF_fn_vBeginScope(&stProfiler, kFreeScope);
    if (pState->m_ucFreeCurrentOnSwitch && pCurrent) {
        s_stCalls.m_pfnFreeWorld(pCurrent, &stProfiler, 1, 0);
        // Clearing the field keeps the free step of the same service call from freeing this world
        // a second time. pCurrent must not be followed after the free; the state change below is
        // guarded by the same flag.
        pState->m_pstFreeTarget = nullptr;
    }
    PRF_fn_vEndScope(&stProfiler, kFreeScope);
    // A world the switch leaves loaded is no longer current; left in state 8,
    // no free request could ever take it.
    if (!pState->m_ucFreeCurrentOnSwitch && pCurrent && pCurrent != pTarget &&
        pCurrent->m_ulState == WOR_C_ulStateCurrent)
        pCurrent->m_ulState = WOR_C_ulStateLoaded;

    // The global moves after the old world is gone and before the after-load initialisation, which
    // is handed only the profiler and no world.
    WOR_g_CurrentWorld = pTarget;
    static const char kAfterLoadScope[] = "AfterLoadInit";
    PRF_fn_vBeginScope(&stProfiler, kAfterLoadScope);
    s_stCalls.m_pfnAfterLoadInit(&stProfiler);
    PRF_fn_vEndScope(&stProfiler, kAfterLoadScope);
    WOR_fn_vSetWorldInitialised(pTarget);
    static const char kRemapScope[] = "RemapEntireMemory";
    PRF_fn_vBeginScope(&stProfiler, kRemapScope);
    PRF_fn_vEndScope(&stProfiler, kRemapScope);

    WOR_g_stAnimationCalls.m_pfnResetRequests();
    WOR_g_stAnimationCalls.m_pfnResetForWorld();
    WOR_g_stPhysicsCalls.m_pfnClothWorldReset();
    // The record outlives the switch, so its counters and entries from the old world are emptied
    // by hand.
    if (GAO_st_OrientationRecord* pRecord = GAO_fn_pstGetOrientationRecord()) {
        pRecord->m_ulCounter0 = 0;
        pRecord->m_ulCounter1 = 0;
        ENG_fn_vArrayFree(&pRecord->m_stEntries);
        pRecord->m_ulWord = 0;
    }
    // Loaded save data is applied to a world that has already gone through its after-load
    // initialisation; the other way round, the initialisation could overwrite it.
    if (SAV_cl_SaveData* poSave = SAV_fn_pGetSaveData())
        poSave->lApplyLoaded(pTarget);

    // While this field is set the service would run the switch again on each call, and requests
    // for another world would be refused.
    pState->m_pstSwitchTarget = nullptr;
    pState->m_pstLoadingWorld = nullptr;
    GAO_fn_lPruneWorldKeys();
    // This ends the "switch requested" state that the request set, and from here a free request is
    // answered "is current".
    pTarget->m_ulState = WOR_C_ulStateCurrent;
    pState->m_ulRequestKind = ENG_C_ulRequestNone;
    // The switch's own free is done; a free accepted after the switch request
    // still runs in the free step below rather than being lost.
    s_stCalls.m_pfnSetCurrentWorldGroup(WOR_fn_lGetWorldGroup(pState, WOR_fn_ulGetWorldKey(pTarget)));
    // The load report of the switch closes one second later.
    pState->m_fLoadReportCountdown = 1.0f;
}

void WOR_fn_vReinitializeWorld()
{
    ENG_st_EngineState* pState = nullptr;
    WOR_st_World* pWorld = RecordedWorld(&ENG_st_EngineState::m_pstReinitWorld, &pState);
    if (!pWorld)
        return;
    Trov::LogF(Trov::LogInfo, "kova: reinitialisation of world 0x%08X\n", pWorld->m_ulWorldKey);
    PRF_st_Profiler stProfiler;
    PRF_fn_vClearScopes(&stProfiler);
    static const char kScope[] = "Reinitialize";
    PRF_fn_vBeginSubScope(&stProfiler, kScope);
    // The argument and the flag were stored in the engine state with the request and are read only
    // now.
    s_stCalls.m_pfnReinitializeWorldState(pWorld, pState->m_ulReinitArgument, pState->m_ucReinitFlag);
    PRF_fn_vEndSubScope(&stProfiler, kScope);
    // The request is closed after the call; left set, the world would be reinitialised on every
    // service call.
    pState->m_pstReinitWorld = nullptr;
    pState->m_ulRequestKind = ENG_C_ulRequestNone;
}

void WOR_fn_vFreeRequestedWorld()
{
    ENG_st_EngineState* pState = nullptr;
    WOR_st_World* pWorld = RecordedWorld(&ENG_st_EngineState::m_pstFreeTarget, &pState);
    if (!pWorld)
        return;
    // The key is logged before the free because the world cannot be read afterwards.
    Trov::LogF(Trov::LogInfo, "kova: free of world 0x%08X\n", pWorld->m_ulWorldKey);
    PRF_st_Profiler stProfiler;
    PRF_fn_vClearScopes(&stProfiler);
    static const char kMatchScope[] = "DeinitMatchTableForUpdate";
    PRF_fn_vBeginScope(&stProfiler, kMatchScope);
    // The match table is taken down while the world still exists, ahead of the free.
    s_stCalls.m_pfnDeinitMatchTable(pState);
    PRF_fn_vEndScope(&stProfiler, kMatchScope);
    static const char kFreeScope[] = "Free Call";
    PRF_fn_vBeginScope(&stProfiler, kFreeScope);
    s_stCalls.m_pfnFreeWorld(pWorld, &stProfiler, 1, 0);
    PRF_fn_vEndScope(&stProfiler, kFreeScope);
    // The pointer is dead after the free. Left in place, it would be freed again by the next
    // service call and compared with live worlds by the requests.
    pState->m_pstFreeTarget = nullptr;
    static const char kRemapScope[] = "RemapEntireMemory";
    PRF_fn_vBeginScope(&stProfiler, kRemapScope);
    PRF_fn_vEndScope(&stProfiler, kRemapScope);
    pState->m_ulRequestKind = ENG_C_ulRequestNone;
}

void WOR_fn_vRemoveIncludedWorldNow()
{
    ENG_st_EngineState* pState = nullptr;
    WOR_st_World* pWorld = RecordedWorld(&ENG_st_EngineState::m_pstRemoveTarget, &pState);
    if (!pWorld)
        return;
    PRF_st_Profiler stProfiler;
    PRF_fn_vClearScopes(&stProfiler);
    // Removal takes two service calls: phase 0 takes the objects out, and the next call closes the
    // request.
    if (pState->m_ulRemovePhase == 0) {
        Trov::LogF(Trov::LogInfo, "kova: objects of world 0x%08X leave the current world\n", pWorld->m_ulWorldKey);
        static const char kScope[] = "RemoveIncludedWorld";
        PRF_fn_vBeginSubScope(&stProfiler, kScope);
        s_stCalls.m_pfnRemoveIncludedWorld(WOR_g_CurrentWorld, pWorld);
        PRF_fn_vEndSubScope(&stProfiler, kScope);
        // One frame runs without the objects before the world is loaded again.
        pState->m_ulRemovePhase = 1;
        // Target, kind and state stay as they are, so the next call comes back here in phase 1 and
        // the world answers "being removed" until then.
        return;
    }
    static const char kScope[] = "Dummy frame";
    PRF_fn_vBeginSubScope(&stProfiler, kScope);
    // Only now can the world be freed or included again, since both requests demand the loaded
    // state.
    pWorld->m_ulState = WOR_C_ulStateLoaded;
    // The current world remembers the key of each world removed from it, once only. A later
    // successful include takes the key out again through ForgetKey.
    if (WOR_st_World* pCurrent = WOR_g_CurrentWorld)
        if (!FindKey(&pCurrent->m_stRemovedWorldKeys, pWorld->m_ulWorldKey))
            ENG_fn_pArrayPush(&pCurrent->m_stRemovedWorldKeys, sizeof(u32), &pWorld->m_ulWorldKey);
    pState->m_pstRemoveTarget = nullptr;
    pState->m_ulRequestKind = ENG_C_ulRequestNone;
    PRF_fn_vEndSubScope(&stProfiler, kScope);
    Trov::LogF(Trov::LogInfo, "kova: removal of world 0x%08X done\n", pWorld->m_ulWorldKey);
}

void WOR_fn_vIncludeRequestedWorld()
{
    ENG_st_EngineState* pState = nullptr;
    WOR_st_World* pWorld = RecordedWorld(&ENG_st_EngineState::m_pstIncludeTarget, &pState);
    if (!pWorld)
        return;
    // The world moves from the request field to the in-progress field before the call, so during
    // the include it is no longer listed as a waiting target.
    pState->m_pstIncludeInProgress = pWorld;
    pState->m_pstIncludeTarget = nullptr;
    WOR_st_World* pCurrent = WOR_g_CurrentWorld;
    if (pCurrent)
        Trov::LogF(Trov::LogInfo, "kova: include of world 0x%08X\n", pWorld->m_ulWorldKey);
    // With nothing to include it in, or no room left there (a switch since
    // the request may have brought a world that includes 64), it stays
    // loaded rather than "being included" for good.
    if (!pCurrent || s_stCalls.m_pfnAddIncludedWorld(pCurrent, pWorld, 0, 0) != 0)
        pWorld->m_ulState = WOR_C_ulStateLoaded;
    else
        ForgetKey(&pCurrent->m_stRemovedWorldKeys, pWorld->m_ulWorldKey);
    // The request is closed on success and failure alike; a failed include is not tried again by
    // itself and has to be requested anew.
    pState->m_pstIncludeInProgress = nullptr;
    pState->m_ulRequestKind = ENG_C_ulRequestNone;
}
