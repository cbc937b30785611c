/*
 * Scripts reach the world, loader, fog and engine-state services through these thin calls, which
 * mostly fetch the current world, check the arguments and turn the result into a script value.
 * Without a current world the setters do nothing and the getters give a fixed fallback. Work whose
 * size the script decides, such as key lists and table walks, is charged to the run before any
 * state changes, so a refused charge leaves things as they were. Sub-world keys and the world
 * parameter for a main-world load are held in pending storage, so they must be set before the load
 * is requested.
 */
#include "engine/ai/functions/ai_world_functions.h"

#include <algorithm>

#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_context.h"
#include "engine/ai/ai_resources.h"
#include "engine/ai/ai_tracks.h"
#include "engine/ai/functions/ai_calling_frame.h"
#include "engine/animation/ani_actor.h"
#include "engine/effects/env_environment.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_clock.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/vid_video.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_activation.h"
#include "engine/world/wor_bank.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_objects.h"
#include "engine/world/wor_object_queries.h"
#include "engine/world/wor_visibility.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_loaders.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_requests.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"

s32 AI_fn_lWorldRequestLoad(u32 ulKey, u8 ucAsMainWorld)
{
    const s32 lCode = WOR_fn_lRequestWorldLoad(ulKey, ucAsMainWorld);
    // Loading and loaded count as success along with accepted, so a script may repeat the call for
    // the same key and still get 1.
    return (lCode == WOR_C_lRequestAccepted || lCode == WOR_C_lWorldLoading || lCode == WOR_C_lWorldLoaded) ? 1 : 0;
}

s32 AI_fn_lWorldRequestLoadState(u32 ulKey)
{
    return WOR_fn_lGetWorldLoadState(ulKey) == WOR_C_lWorldLoaded ? 1 : 0;
}

s32 AI_fn_lWorldRequestIncludeState(u32 ulKey)
{
    return WOR_fn_lGetIncludeState(ulKey) == WOR_C_lWorldIncluded ? 1 : 0;
}

s32 AI_fn_lWorldRequestSwitch(u32 ulKey, u8 ucFreeCurrent, u8 ucOption)
{
    return WOR_fn_lRequestWorldSwitch(ulKey, ucFreeCurrent, ucOption);
}

s32 AI_fn_lWorldRequestFree(u32 ulKey)
{
    return WOR_fn_lRequestWorldFree(ulKey);
}

s32 AI_fn_lWorldRequestInclude(u32 ulKey)
{
    return WOR_fn_lRequestIncludeWorld(ulKey);
}

s32 AI_fn_lWorldRequestRemove(u32 ulKey)
{
    return WOR_fn_lRequestRemoveIncludedWorld(ulKey);
}

void AI_fn_vWorldRequestChange(u32 ulArgument, u8 ucFlag)
{
    ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    WOR_st_World* pCurrent = WOR_g_CurrentWorld;
    // Without a current world the service would never run the request, and
    // its kind would refuse every later one.
    if (!pState || pState->m_ulRequestKind != ENG_C_ulRequestNone || !pCurrent)
        return;
    // The kind marks a request as present. Once it is set, AI_fn_bWorldNoRequest answers false and
    // a second call here returns at the guard, so the first caller's argument and flag survive
    // until the kind goes back to none.
    pState->m_pstReinitWorld = pCurrent;
    pState->m_ulReinitArgument = ulArgument;
    pState->m_ucReinitFlag = ucFlag ? 1 : 0;
    pState->m_ulRequestKind = ENG_C_ulRequestReinit;
    WOR_fn_vCollectAllGameObjects(pCurrent);
    Trov::LogF(Trov::LogInfo, "kova: reinitialisation of world 0x%08X requested\n", pCurrent->m_ulWorldKey);
}

u32 AI_fn_ulWorldRequestChangeArgument()
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    // The kind is not looked at, so the argument can still be read after the request itself has
    // been dealt with, as long as nothing has overwritten it.
    return pState ? pState->m_ulReinitArgument : 0;
}

void AI_fn_vAddPendingSubWorld(u32 ulKey, u8 ucSecondList)
{
    if (ulKey == BIG_C_ulNoKey)
        return;
    // Any nonzero ucSecondList picks the second list. Duplicates are not filtered here: adding a
    // key twice pushes it twice.
    ENG_st_Array* pList = ucSecondList ? WOR_fn_pstGetPendingSubWorldKeys2() : WOR_fn_pstGetPendingSubWorldKeys();
    ENG_fn_pArrayPush(pList, sizeof(u32), &ulKey);
}

void AI_fn_vSetTimeScale(f32 fScale)
{
    ENG_fn_vSetTimeScale(fScale);
}

namespace {

WOR_st_World* World()
{
    return WOR_g_CurrentWorld;
}

GAO_st_GameObject* CurrentObject()
{
    // The result is null when no context is running, and callers such as Post pass that null on.
    return AI_g_pstContext ? AI_g_pstContext->m_pstTargetObject : nullptr;
}

ENV_st_Environment* Environment()
{
    const WOR_st_World* pWorld = World();
    // The world, its environment holder and the holder's environment can each be absent; a gap at
    // any step gives null.
    const GAO_st_EnvironmentHolder* pHolder = pWorld ? pWorld->m_stSettings.m_pstCurrentEnvironment : nullptr;
    return pHolder ? pHolder->m_pstEnvironment : nullptr;
}

bool Fog(ENV_st_Fog* pFog)
{
    const ENV_st_Environment* pEnvironment = Environment();
    // pFog may be read only after a true answer, which is why each getter tests the result before
    // touching its local fog.
    return pEnvironment && ENV_fn_bGetFog(pEnvironment, pFog);
}

// A script's NaN reads as 0: every product of it must stay inside its
// integer's range.
f32 Clamp01(f32 f)
{
    // The test order matters for NaN: it fails f > 0.0f and falls through to 0. Testing f < 0.0f
    // first would let it pass as a value in range.
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

f32 Blend(f32 fA, f32 fB, f32 fT)
{
    const f32 t = Clamp01(fT);
    // Blending 10 and 20 with fT 0.25 gives 7.5 + 5 = 12.5. An fT of 3 is held at 1 and gives 20,
    // so the blend does not run past either end.
    return (1.0f - t) * fA + t * fB;
}

// The array emptied, then the keys appended: the keys are paid before the
// array changes, and an array its run cannot pay to empty is left as it was.
void FillKeys(AI_st_ArrayHandle hArray, const u32* pulKeys, u32 ulCount)
{
    AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray || !AI_fn_bChargeItems(ulCount) || !AI_fn_bClearArray(pArray))
        return;
    // Writing at the current count is what appends, so the count is read again on each turn.
    for (u32 i = 0; i < ulCount; ++i)
        AI_fn_vArraySetAt(pArray, pArray->m_lCount, pulKeys[i]);
}

// The elements of both arrays are the run's work (the arrays are as long as
// the script made them), paid before either list changes: a run that cannot
// pay leaves both lists as they were.
bool PayKeys(AI_st_ArrayHandle hFirst, AI_st_ArrayHandle hSecond)
{
    // Arrays of 3 and 5 elements charge 8 items. A handle that names no array adds nothing, and a
    // negative count is taken as 0. The same array given twice is charged twice, matching the two
    // copies TakeKeys then makes.
    u64 ullItems = 0;
    for (const AI_st_ArrayHandle h : {hFirst, hSecond})
        if (const AI_st_Array* pArray = AI_fn_pGetArray(h))
            ullItems += u64(std::max(pArray->m_lCount, 0));
    return AI_fn_bChargeItems(ullItems);
}

// The list becomes the 32-bit elements of the array (paid for already).
void TakeKeys(ENG_st_Array* pList, AI_st_ArrayHandle hArray)
{
    const AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    if (!pArray)
        return;
    // An empty array empties the list, but a handle that names no array returned above and left
    // the old keys in place. Callers that need a fresh list must clear it first.
    pList->m_ulCount = 0;
    for (s32 i = 0; i < pArray->m_lCount; ++i) {
        const u32 ulKey = static_cast<u32>(AI_fn_lArrayGetAt(pArray, i));
        ENG_fn_pArrayPush(pList, sizeof(u32), &ulKey);
    }
}

void Post(u8 ucA, u8 ucB)
{
    WOR_st_World* pWorld = World();
    if (!pWorld)
        return;
    // The requester is whatever object the context is running for, and may be null.
    const WOR_st_ObjectRequest stRequest = {CurrentObject(), ucA, ucB};
    ENG_fn_pArrayPush(&pWorld->m_stObjectRequests, sizeof stRequest, &stRequest);
}

}  // namespace

void AI_fn_vWorldRequestChangeMode1(u32 ulArgument)
{
    AI_fn_vWorldRequestChange(ulArgument, 1);
}

void AI_fn_vWorldRequestReinit(u32 ulArgument)
{
    AI_fn_vWorldRequestChange(ulArgument, 0);
}

void AI_fn_vWorldSetCamera(GAO_st_GameObject* pCamera, s32 lSlot)
{
    WOR_st_World* pWorld = World();
    // The cast covers both bounds at once: slot -1 becomes 4294967295 and fails the comparison.
    // Passing a null pCamera empties the slot.
    if (pWorld && static_cast<u32>(lSlot) < WOR_C_ulReferenceObjects)
        pWorld->m_apstReferenceObjects[lSlot] = pCamera;
}

GAO_st_GameObject* AI_fn_poWorldGetCamera(s32 lSlot)
{
    const WOR_st_World* pWorld = World();
    return pWorld && static_cast<u32>(lSlot) < WOR_C_ulReferenceObjects ? pWorld->m_apstReferenceObjects[lSlot]
                                                                       : nullptr;
}

u32 AI_fn_kWorldGetKey()
{
    const WOR_st_World* pWorld = World();
    return pWorld ? pWorld->m_ulWorldKey : BIG_C_ulNoKey;
}

void AI_fn_stWorldGetCameraPosition(MTH_st_Vector3* pOut, s32 lSlot)
{
    GAO_st_GameObject* o = AI_fn_poWorldGetCamera(lSlot);
    // The placement flag is tested before the position is asked for, so objects without a
    // placement give the zero vector. pOut is written on every path and must not be null.
    const MTH_st_Vector3* p = o && (o->m_ulIdentityFlags & GAO_C_ulPlacement) ? GAO_fn_pstGetPosition(o) : nullptr;
    *pOut = p ? *p : MTH_st_Vector3{0.0f, 0.0f, 0.0f};
}

s32 AI_fn_lWorldRefreshVisibility()
{
    if (World())
        GAO_fn_vForceVisibilityUpdate();
    return 0;
}

namespace {

// The filter is read whole, as the layout its size names: the block must
// hold that many bytes, aligned as the filter's words are.
s32 QueryObjects(u16 uwId, AI_st_ArrayHandle hArray, u32 ulModelKey, const void* pFilter, s32 lSize)
{
    AI_st_Array* pArray = AI_fn_pGetArray(hArray);
    // The byte count is the only sign of which filter layout the script built, so any other size
    // is refused before the block is read.
    const bool bKnownSize = lSize == sizeof(WOR_st_ObjectFilter) || lSize == sizeof(WOR_st_ModelFilter);
    if (!pArray || !pFilter || !World() || !bKnownSize)
        return 0;
    // One alignment check below serves both layouts, which holds only while their alignments are
    // equal.
    static_assert(alignof(WOR_st_ObjectFilter) == alignof(WOR_st_ModelFilter));
    // This check comes before the first read of the filter, since the pointer and its size both
    // come from the script. uwId is used for nothing else here.
    if (!AI_fn_bAlignedBlockHolds(uwId, pFilter, u32(lSize), alignof(WOR_st_ObjectFilter)))
        return 0;
    // Only a model of that type, looked up with its type in one step.
    const auto* pModel =
        ulModelKey == 0 ? nullptr : static_cast<const AI_st_Model*>(BIG_fn_pGetObjectOfKey(ulModelKey, AI_C_uwTypeModel));
    // A key that names no loaded model can match nothing.
    if (ulModelKey != 0 && !pModel)
        return pArray->m_lCount;
    // By this point the size is one of the two known ones, so the else branch can only mean
    // WOR_st_ModelFilter.
    if (lSize == sizeof(WOR_st_ObjectFilter))
        WOR_fn_vQueryObjectsToArray(pArray, static_cast<const WOR_st_ObjectFilter*>(pFilter), pModel);
    else
        WOR_fn_vQueryObjectsByModel(pModel, pArray, static_cast<const WOR_st_ModelFilter*>(pFilter));
    // The count covers what the array held before the query too: an array of 3 that gains 2
    // answers 5. To learn how many matched, a script has to compare counts or start with an empty
    // array.
    return pArray->m_lCount;
}

}  // namespace

s32 AI_fn_lWorldQueryObjects(AI_st_ArrayHandle hArray, u32 ulModelKey, const void* pFilter, s32 lSize)
{
    return QueryObjects(1084, hArray, ulModelKey, pFilter, lSize);
}

s32 AI_fn_lWorldQueryObjectsAny(AI_st_ArrayHandle hArray, const void* pFilter, s32 lSize)
{
    // Key 0 skips the model lookup, so the query runs with a null model.
    return QueryObjects(1127, hArray, 0, pFilter, lSize);
}

s32 AI_fn_lWorldGetParameter()
{
    const WOR_st_World* pWorld = World();
    if (!pWorld)
        return 0;
    // -1 means "not set", so storing -1 through AI_fn_vWorldSetParameter brings the default back.
    return pWorld->m_lParameter == -1 ? pWorld->m_lDefaultParameter : pWorld->m_lParameter;
}

void AI_fn_vWorldSetParameter(s32 lValue)
{
    if (WOR_st_World* pWorld = World())
        pWorld->m_lParameter = lValue;
}

namespace {

// The object's layer byte: its level in the low nibble, its kind in the
// high one; kind 0xE is never dropped.
constexpr u32 kKeptLayerKind = 0xE;

bool DroppableKind(const GAO_st_GameObject* o)
{
    // A mask of 0xE3000000 has kind 0xE and level 3, so the object is kept whatever level the
    // script asks for.
    return ((o->m_ulMask >> 28) & 0xFu) != kKeptLayerKind;
}

bool PassesFlag(const GAO_st_GameObject* o, bool bFlaggedOnly)
{
    return !bFlaggedOnly || (o->m_uwStateFlags & GAO_C_uwState4000);
}

}  // namespace

void AI_fn_vWorldDropObjects(s32 lLevel, bool bFlaggedOnly)
{
    WOR_st_World* pWorld = World();
    if (!pWorld)
        return;
    WOR_st_SlotTable* pAll = &pWorld->mo_AllGameObjectTable;
    WOR_st_SlotTable* pInactive = &pWorld->mao_InactiveGameObjectTable;
    // The world's slots walked are the run's work, paid before anything is
    // dropped or detached: the whole table and the inactive one at once, so
    // a drop the run cannot pay changes nothing.
    if (!AI_fn_bChargeItems(u64(pAll->m_ulCount) + (lLevel > 0 ? pInactive->m_ulCount : 0)))
        return;
    for (u32 i = 0; i < pAll->m_ulCount; ++i) {
        WOR_st_ObjectSlot* pSlot = &WOR_fn_pSlots<WOR_st_ObjectSlot>(pAll)[i];
        // The tables have holes, so each slot is checked before its object is used.
        if (WOR_fn_bIsSlotFree(pSlot) || !pSlot->m_pObject)
            continue;
        GAO_st_GameObject* o = static_cast<GAO_st_GameObject*>(pSlot->m_pObject);
        // The level is 0 to 15 and must be below lLevel: 2 drops levels 0 and 1, 16 or more
        // reaches all levels, and 0 or less drops nothing in this walk.
        const s32 lObjectLevel = static_cast<s32>((o->m_ulMask >> 24) & 0xFu);
        if ((o->m_uwStateFlags & (GAO_C_uwState0001 | GAO_C_uwStateNeverActive)) || lObjectLevel >= lLevel ||
            !DroppableKind(o) || !PassesFlag(o, bFlaggedOnly))
            continue;
        // The actor is detached while the object is sure to exist, because the release below may
        // give up the last reference to it.
        if ((o->m_ulIdentityFlags & GAO_C_ulActor) && o->m_pstActor)
            ANI_fn_vDetachActor(o->m_pstActor);
        // The table's own reference goes with its slot.
        GAO_fn_lRelease(o, 0);
        // The slot is freed by index, without reading the object, which may be gone after the
        // release.
        WOR_fn_vFreeTableSlot(pAll, i);
    }
    // The script's level asks for as many passes over the inactive table,
    // yet one pass leaves nothing to the next: a detach frees only its own
    // object's slots and brings no object into the table, so this one walk
    // detaches every object later passes would find. Nothing is paid once a
    // detach is done, so a run never fails with half its detaches made.
    if (lLevel <= 0)
        return;
    // The level is not compared in this walk, nor are the state bits that exempt objects above;
    // lLevel only decides whether the walk takes place. Detaching frees slots while the loop runs,
    // and the free-slot test passes over them.
    for (u32 i = 0; i < pInactive->m_ulCount; ++i) {
        WOR_st_ObjectSlot* pSlot = &WOR_fn_pSlots<WOR_st_ObjectSlot>(pInactive)[i];
        if (WOR_fn_bIsSlotFree(pSlot) || !pSlot->m_pObject)
            continue;
        GAO_st_GameObject* o = static_cast<GAO_st_GameObject*>(pSlot->m_pObject);
        if (!DroppableKind(o) || !PassesFlag(o, bFlaggedOnly))
            continue;
        // Both marks are set before the detach, so the object already carries them when it leaves
        // the world's tables.
        o->m_ucActivityFlags |= GAO_C_ucDeleteRequested | GAO_C_ucDeleteHeld;
        WOR_fn_lDetachGameObject(pWorld, o);
    }
}

void AI_fn_vWorldListIncluded(AI_st_ArrayHandle hArray)
{
    const WOR_st_World* pWorld = World();
    if (!pWorld)
        return;
    WOR_st_World* const* ppWorlds = ENG_fn_pArrayData<WOR_st_World*>(&pWorld->m_stIncludedWorlds);
    // FillKeys wants a plain run of keys, while the world holds pointers, so the keys are gathered
    // here first. The loop stops at the buffer's size, and a null entry becomes BIG_C_ulNoKey so
    // that later keys keep their positions.
    u32 aulKeys[WOR_C_ulMaxIncludedWorlds];
    u32 ulCount = 0;
    for (u32 i = 0; i < pWorld->m_stIncludedWorlds.m_ulCount && ulCount < WOR_C_ulMaxIncludedWorlds; ++i)
        aulKeys[ulCount++] = ppWorlds[i] ? ppWorlds[i]->m_ulWorldKey : BIG_C_ulNoKey;
    FillKeys(hArray, aulKeys, ulCount);
}

void AI_fn_vWorldListRemoved(AI_st_ArrayHandle hArray)
{
    // The removed worlds are already stored as keys, so the list is handed over without a copy.
    if (const WOR_st_World* pWorld = World())
        FillKeys(hArray, ENG_fn_pArrayData<u32>(&pWorld->m_stRemovedWorldKeys), pWorld->m_stRemovedWorldKeys.m_ulCount);
}

void AI_fn_vWorldSetKeyLists(AI_st_ArrayHandle hFirst, AI_st_ArrayHandle hSecond)
{
    // One payment covers both lists, so the two copies below either both go ahead or neither does.
    if (WOR_st_World* pWorld = World(); pWorld && PayKeys(hFirst, hSecond)) {
        TakeKeys(&pWorld->m_stSubWorldKeys, hFirst);
        TakeKeys(&pWorld->m_stSubWorldKeys2, hSecond);
    }
}

s32 AI_fn_lWorldLoadWithLists(u32 ulKey, AI_st_ArrayHandle hFirst, AI_st_ArrayHandle hSecond, s32 lParameter)
{
    // A load the run cannot pay for is not started: it would go with lists
    // other than the script's.
    if (!PayKeys(hFirst, hSecond))
        return 0;
    // Clearing comes first because TakeKeys leaves a list alone when its handle names no array;
    // keys queued earlier by AI_fn_vAddPendingSubWorld would otherwise go with this load.
    WOR_fn_vClearPendingSubWorldKeys();
    WOR_fn_vSetPendingWorldParameter(lParameter);
    TakeKeys(WOR_fn_pstGetPendingSubWorldKeys(), hFirst);
    TakeKeys(WOR_fn_pstGetPendingSubWorldKeys2(), hSecond);
    // The request comes last so that the lists and the parameter are in place when it is made; the
    // 1 asks for a main world, the kind of load they are meant for.
    return AI_fn_lWorldRequestLoad(ulKey, 1);
}

void AI_fn_vWorldSetFogDensity(f32 fDensity)
{
    // This sets a target, while AI_fn_fWorldGetFogDensity reads the current fog, so a value just
    // set need not read back at once. The start and colour pairs work the same way.
    if (ENV_st_Environment* p = Environment())
        ENV_fn_vSetFogTargetDensity(p, fDensity);
}

f32 AI_fn_fWorldGetFogDensity()
{
    ENV_st_Fog stFog;
    return Fog(&stFog) ? stFog.m_fDensity : 0.0f;
}

void AI_fn_vWorldBlendFogDensity(f32 fA, f32 fB, f32 fT)
{
    AI_fn_vWorldSetFogDensity(Blend(fA, fB, fT));
}

void AI_fn_vWorldSetFogStart(f32 fStart)
{
    if (ENV_st_Environment* p = Environment())
        ENV_fn_vSetFogTargetStart(p, fStart);
}

f32 AI_fn_fWorldGetFogStart()
{
    ENV_st_Fog stFog;
    return Fog(&stFog) ? stFog.m_fStart : 0.0f;
}

void AI_fn_vWorldBlendFogStart(f32 fA, f32 fB, f32 fT)
{
    AI_fn_vWorldSetFogStart(Blend(fA, fB, fT));
}

void AI_fn_vWorldSetFogColour(u32 ulColour)
{
    if (ENV_st_Environment* p = Environment())
        ENV_fn_vSetFogTargetColour(p, ulColour);
}

s32 AI_fn_lWorldGetFogColour()
{
    ENV_st_Fog stFog;
    // A colour of 0xFFFFFFFF also reads as -1, so -1 alone does not prove that there is no fog.
    return Fog(&stFog) ? static_cast<s32>(stFog.m_ulColour) : -1;
}

u32 AI_fn_ulBlendFogColour(u32 ulA, u32 ulB, f32 fT)
{
    const f32 t = Clamp01(fT);
    // Alpha is fixed at the start and the loop covers the three low bytes, so the alphas of ulA
    // and ulB have no effect.
    u32 ulColour = 0xFF000000u;
    for (u32 ulShift = 0; ulShift < 24; ulShift += 8) {
        const f32 a = static_cast<f32>((ulA >> ulShift) & 0xFFu);
        const f32 b = static_cast<f32>((ulB >> ulShift) & 0xFFu);
        // With channel values 16 and 32 and t 0.3, 16 + 4.8 = 20.8 is cut to 20. As t stays within
        // 0 to 1, the result stays between the two bytes and cannot spill into the next channel.
        ulColour |= static_cast<u32>(a + (b - a) * t) << ulShift;
    }
    return ulColour;
}

void AI_fn_vWorldBlendFogColour(u32 ulA, u32 ulB, f32 fT)
{
    AI_fn_vWorldSetFogColour(AI_fn_ulBlendFogColour(ulA, ulB, fT));
}

s32 AI_fn_lWorldGetFogMode()
{
    ENV_st_Fog stFog;
    // Just the two low mode bits are given out, so the answer is 0 to 3; 0 also stands for no fog.
    return Fog(&stFog) ? static_cast<s32>(stFog.m_ulModeBits & 3u) : 0;
}

void AI_fn_vWorldSetExclusiveAI(bool bOn)
{
    AI_fn_vWorldSetExclusiveAIValue(bOn, -1);
}

void AI_fn_vWorldSetExclusiveAIValue(bool bOn, s32 lValue)
{
    // The value reaches the world as an unsigned word, so the -1 from AI_fn_vWorldSetExclusiveAI
    // arrives as 0xFFFFFFFF.
    if (WOR_st_World* pWorld = World())
        WOR_fn_bSetExclusiveAIMode(pWorld, bOn, CurrentObject(), static_cast<u32>(lValue));
}

void AI_fn_vWorldEndExclusiveMode()
{
    WOR_st_World* pWorld = World();
    if (!pWorld)
        return;
    // The end is requested, and the streams stopped, only while the mode is on. The mode flag
    // itself is not cleared here, just the pending word set.
    if (pWorld->m_ucExclusiveAIMode) {
        pWorld->m_ulExclusivePending = 2;
        if (VID_fn_pstGetVideoManager())
            VID_fn_vStopAllStreams();
    }
    // The mask is reset even when no exclusive mode was running.
    pWorld->m_ulExclusiveReleaseMask = 0xFFFFFFFFu;
}

void AI_fn_vWorldPostObject(s32 lA, s32 lB)
{
    // Each value keeps its low 8 bits, so 256 is posted as 0 and -1 as 255.
    Post(static_cast<u8>(lA), static_cast<u8>(lB));
}

void AI_fn_vWorldPostObjectDefault()
{
    Post(0, 1);
}

bool AI_fn_bWorldNoRequest()
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    // A missing engine state counts as no request, although AI_fn_vWorldRequestChange would record
    // nothing in that case.
    return !pState || pState->m_ulRequestKind == ENG_C_ulRequestNone;
}

s32 AI_fn_lWorldGetSessionCount()
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    return pState ? static_cast<s32>(pState->m_ulFinishedCount) : 0;
}

u32 AI_fn_kWorldGetSessionWorld(s32 lSlot)
{
    const ENG_st_EngineState* pState = ENG_fn_pstGetEngineState();
    // The slot must lie below both the finished count and the size of the world array, so a count
    // larger than the array cannot lead to a read past its end.
    if (!pState || lSlot < 0 || static_cast<u32>(lSlot) >= pState->m_ulFinishedCount ||
        static_cast<u32>(lSlot) >= ENG_C_ulWorldListSlots)
        return BIG_C_ulNoKey;
    const WOR_st_World* pWorld = pState->m_apstWorlds[lSlot];
    return pWorld ? pWorld->m_ulWorldKey : BIG_C_ulNoKey;
}

bool AI_fn_bWorldHasListSlot(s32 lSlot)
{
    const WOR_st_World* pWorld = World();
    return pWorld && static_cast<u32>(lSlot) < WOR_C_ulBankSlots && pWorld->m_apstBanks[lSlot];
}

u32 AI_fn_lWorldGetListEntry(s32 lSlot, s32 lEntry)
{
    // A true answer proves that the world and the bank exist, so the next line can follow both
    // pointers without further tests.
    if (!AI_fn_bWorldHasListSlot(lSlot))
        return 0;
    const WOR_st_Bank* pBank = World()->m_apstBanks[lSlot];
    if (lEntry < 0 || lEntry >= pBank->m_uwCount)
        return 0;
    return Trov::PointerToCell(pBank->m_pstObjects[lEntry].m_pstObject);
}

bool AI_fn_bWorldIsLoaderIdle()
{
    return !LOA_fn_bIsBusy();
}

void AI_fn_vWorldSetBlendFactor(f32 fFactor)
{
    // Clamping happens on the way in, so the getter returns the field as it stands. A NaN from the
    // script is stored as 0.
    if (WOR_st_World* pWorld = World())
        pWorld->m_fBlendFactor = Clamp01(fFactor);
}

f32 AI_fn_fWorldGetBlendFactor()
{
    const WOR_st_World* pWorld = World();
    return pWorld ? pWorld->m_fBlendFactor : 0.0f;
}

void AI_fn_vWorldSetWord(s32 lValue)
{
    if (WOR_st_World* pWorld = World())
        pWorld->m_ulItem19Word = static_cast<u32>(lValue);
}

s32 AI_fn_lWorldGetWord()
{
    const WOR_st_World* pWorld = World();
    // The signed value survives the trip through the unsigned field. A stored -1 reads the same as
    // having no world.
    return pWorld ? static_cast<s32>(pWorld->m_ulItem19Word) : -1;
}
