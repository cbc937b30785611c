// Lights and environment of the world's objects.
#include "engine/world/wor_lights.h"

#include "engine/world/wor_module_calls.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_queries.h"
#include "engine/world/wor_world.h"

namespace {

// Links light objects to the visuals they light and refreshes the world's current environment.
// Hooking starts from either side: an object walks the world's light category, while a light walks
// the table of all objects. Both ways add through s_stHooks, which a caller can swap, and a light
// that goes is taken out through the same pair. Switching a visual off or on bypasses the hooks
// and changes only a flag on the visual.
const WOR_st_LightHooks kGraphicsHooks{WOR_fn_vAddObjectLight, WOR_fn_bRemoveObjectLight};
WOR_st_LightHooks s_stHooks = kGraphicsHooks;

constexpr u32 kLitVisual = GAO_C_ulVisual | GAO_C_ulLitByLights;

// Null for an object that is no light, and for a light without its extended data or record.
const LGT_st_Light* LightOf(const GAO_st_GameObject* pObject)
{
    return (pObject->m_ulIdentityFlags & GAO_C_ulLight) && pObject->m_pstExtended ? pObject->m_pstExtended->m_pstLight
                                                                                  : nullptr;
}

bool IsWorldLight(const GAO_st_GameObject* pObject)
{
    const LGT_st_Light* pLight = LightOf(pObject);
    return pLight && pLight->m_ucKind == WOR_C_ucWorldLightKind;
}

bool IsLitVisual(const GAO_st_GameObject* pObject)
{
    // Comparing with the whole mask demands both bits; a plain non-zero test would also accept an
    // object with just one of them.
    return (pObject->m_ulIdentityFlags & kLitVisual) == kLitVisual && pObject->m_pstVisual;
}

// Calls f for every live object of a table whose slots start with the object.
template <class Slot, class F>
void ForEachLiveObject(const WOR_st_SlotTable& stTable, F f)
{
    // The slot array is fetched once, before the loop, so f must not make the table grow.
    const Slot* pSlots = WOR_fn_pSlots<Slot>(&stTable);
    for (u32 i = 0; i < stTable.m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]))
            continue;
        // Reads the slot's first word as the object pointer, which lets one loop serve slot types
        // of different layouts.
        auto* pObject = static_cast<GAO_st_GameObject*>(*reinterpret_cast<void* const*>(&pSlots[i]));
        if (pObject && GAO_fn_bIsValidObject(pObject))
            f(pObject);
    }
}

}  // namespace

void WOR_fn_vAddObjectLight(GAO_st_GameObject* pLight, GAO_st_GameObject* pObject)
{
    LGT_st_Light* pRecord = pLight ? const_cast<LGT_st_Light*>(LightOf(pLight)) : nullptr;
    if (pRecord && pObject && (pObject->m_ulIdentityFlags & GAO_C_ulVisual) && pObject->m_pstVisual)
        GAO_fn_vAddLightToVisual(pObject->m_pstVisual, pRecord, pObject);
}

bool WOR_fn_bRemoveObjectLight(GAO_st_Visual* pVisual, GAO_st_GameObject* pLight)
{
    LGT_st_Light* pRecord = pLight ? const_cast<LGT_st_Light*>(LightOf(pLight)) : nullptr;
    return pRecord && pVisual && GAO_fn_bRemoveLightFromVisual(pVisual, pRecord);
}

void WOR_fn_vSetLightHooks(const WOR_st_LightHooks* pHooks)
{
    // The pair is copied, so the caller's struct need not outlive the call. Both pointers must be
    // set, since they are called without a test.
    s_stHooks = pHooks ? *pHooks : kGraphicsHooks;
}

void WOR_fn_vHookObjectLights(WOR_st_World* pWorld, GAO_st_GameObject* pObject, GAO_st_Visual* pVisual)
{
    if (!pWorld || !pObject || !pVisual || !(pObject->m_ulIdentityFlags & GAO_C_ulLitByLights))
        return;
    // The lambda captures nothing, so the object travels as pUser. Lights of a kind other than 3
    // are passed over. pVisual is only tested for null above; the default hook lists the light in
    // the object's own visual.
    WOR_fn_vForEachInCategoryOf(pWorld, WOR_C_ucLightCategory, [](GAO_st_GameObject* pLight, void* pUser) {
        if (IsWorldLight(pLight))
            s_stHooks.m_pfnAdd(pLight, static_cast<GAO_st_GameObject*>(pUser));
    }, pObject);
}

void WOR_fn_vUnhookObjectLights(GAO_st_Visual* pVisual)
{
    // The visual's light list is left as it is; only the flag is added, so flags 0x003 become
    // 0x103.
    if (pVisual)
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags | GAO_C_ulVisualFadingOut);
}

void WOR_fn_vSetVisualLightFlag(GAO_st_Visual* pVisual)
{
    // Clears that one bit and keeps the others: 0x103 goes back to 0x003.
    if (pVisual)
        GAO_fn_vSetVisualFlags(pVisual, pVisual->m_ulFlags & ~GAO_C_ulVisualFadingOut);
}

void WOR_fn_vHookLightToObjects(GAO_st_GameObject* pLight, WOR_st_World* pWorld)
{
    if (!pLight || !pWorld || !IsWorldLight(pLight))
        return;
    ForEachLiveObject<WOR_st_ObjectSlot>(pWorld->mo_AllGameObjectTable, [&](GAO_st_GameObject* pObject) {
        if (IsLitVisual(pObject))
            s_stHooks.m_pfnAdd(pLight, pObject);
    });
}

void WOR_fn_vUnhookLightFromObjects(WOR_st_World* pWorld, GAO_st_GameObject* pLight)
{
    if (!pWorld || !pLight)
        return;
    // Done for a light of any kind, whereas the unhooking below concerns kind 3 alone.
    if (LGT_st_Light* pRecord = const_cast<LGT_st_Light*>(LightOf(pLight)))
        WOR_g_stEffectsCalls.m_pfnFreeLightIndex(pRecord);
    if (IsWorldLight(pLight)) {
        const auto unhook = [&](GAO_st_GameObject* pObject) {
            if (IsLitVisual(pObject))
                s_stHooks.m_pfnRemove(pObject->m_pstVisual, pLight);
        };
        // The two tables have different slot types, hence one call for each with the same lambda.
        ForEachLiveObject<WOR_st_PairSlot>(pWorld->m_stVisibleTable, unhook);
        ForEachLiveObject<WOR_st_ObjectSlot>(pWorld->mao_InactiveGameObjectTable, unhook);
    }
    if (pWorld->m_pDustEffects)
        WOR_g_stEffectsCalls.m_pfnRemoveObjectDustFX(pWorld->m_pDustEffects, pLight);
}

void WOR_fn_vLinkEnvironment(WOR_st_World* pWorld)
{
    if (!pWorld || !pWorld->m_stSettings.m_pstCurrentEnvironment)
        return;
    // The base environment is the fallback, kept when the loop finds no linked holder.
    const GAO_st_EnvironmentHolder* pSource = pWorld->m_stSettings.m_pstBaseEnvironment;
    const WOR_st_SlotTable& stAll = pWorld->mo_AllGameObjectTable;
    const auto* pSlots = WOR_fn_pSlots<WOR_st_ObjectSlot>(&stAll);
    for (u32 i = 0; i < stAll.m_ulCount; ++i) {
        if (WOR_fn_bIsSlotFree(&pSlots[i]) || !pSlots[i].m_pObject)
            continue;
        const auto* pObject = static_cast<const GAO_st_GameObject*>(pSlots[i].m_pObject);
        const GAO_st_EnvironmentHolder* pHolder = (pObject->m_ulIdentityFlags & GAO_C_ulEnvironment) && pObject->m_pstExtended
                                                      ? pObject->m_pstExtended->m_pstEnvironment
                                                      : nullptr;
        if (pHolder && WOR_g_stEffectsCalls.m_pfnGetEnvironmentKind(pHolder) == ENV_C_ulKindWorldLink) {
            pSource = pHolder;
            // The lowest slot wins; later linked environments are ignored.
            break;
        }
    }
    // The contents are copied into the existing holder, so pointers to it stay good. Without a
    // source, or when the source is the current holder itself, nothing changes.
    if (pSource && pSource != pWorld->m_stSettings.m_pstCurrentEnvironment)
        GAO_fn_vCopyEnvironmentHolder(pWorld->m_stSettings.m_pstCurrentEnvironment, pSource);
}
