/*
 * Keeps a shared registry that maps effect ids to create and destroy callbacks, and builds effect
 * chains, which are heap copies of id and argument entries. An effect type is registered first and
 * gets an id; a chain entry names that id, and CreateEffect and DestroyEffect look it up to reach
 * the matching callback. The built-in effects use the same registry, and their ids are copied into
 * the private chain, so they have to be registered before that chain is built. A chain holds only
 * entries and creates no effect itself.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effect_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_effects.h"

#include <cstdio>
#include <initializer_list>

namespace {

// The format needs exactly one %d. The id is printed as a signed number, so ids from 0x80000000 up
// show as negative, and snprintf cuts the text at 127 characters.
void ReportWithId(const char* szFormat, u32 ulId)
{
    char szMessage[128];
    std::snprintf(szMessage, sizeof szMessage, szFormat, static_cast<s32>(ulId));
    SND_fn_vDisplayError(0, szMessage);
}

// Reached from outside through SND_fn_pGetPrivateEffectIds and read again when the private chain
// is built. It starts zeroed, so m_ucRegistered begins at 0.
SND_st_PrivateEffectIds g_stPrivateIds = {};
VUSKFXCHAINHANDLE g_hPrivateChain = nullptr;

// The chain owns its entries, the pointer array and itself. They go in that order because the loop
// still reads the array and the array pointer lives in the chain.
void FreeChain(SND_st_EffectChain* pChain)
{
    for (u32 i = 0; i < pChain->m_ulCount; ++i)
        SND_fn_vFree(pChain->m_ppEntries[i]);
    SND_fn_vFree(pChain->m_ppEntries);
    SND_fn_vFree(pChain);
}

// Grows by half the capacity, at least to the needed size.
bool Append(SND_st_EffectChain* pChain, SND_st_EffectChainEntry* pEntry)
{
    if (pChain->m_ulCount == pChain->m_ulCapacity) {
        // Starting from 0 the capacity runs 1, 2, 3, 4, 6, 9: half of 0 or 1 rounds down to
        // nothing, so the minimum below is what makes small chains grow.
        u32 ulCapacity = pChain->m_ulCapacity + pChain->m_ulCapacity / 2;
        if (ulCapacity < pChain->m_ulCount + 1)
            ulCapacity = pChain->m_ulCount + 1;
        auto** ppNew = static_cast<SND_st_EffectChainEntry**>(
            SND_fn_pAlloc(ulCapacity * static_cast<u32>(sizeof(SND_st_EffectChainEntry*))));
        // On failure the chain is unchanged and pEntry still belongs to the caller.
        if (!ppNew)
            return false;
        for (u32 i = 0; i < pChain->m_ulCount; ++i)
            ppNew[i] = pChain->m_ppEntries[i];
        SND_fn_vFree(pChain->m_ppEntries);
        pChain->m_ppEntries = ppNew;
        pChain->m_ulCapacity = ulCapacity;
    }
    pChain->m_ppEntries[pChain->m_ulCount++] = pEntry;
    return true;
}

}  // namespace

// ---- the registry ----

CEffectManager::~CEffectManager()
{
    // Nodes of unregistered effects stay in the map with a null value, so only a non-null value
    // counts as left over. The callback copies belong to the registry and are released before
    // Clear drops the nodes that point to them.
    bool bLeft = false;
    for (sndCMapNode* pNode = m_mapEffects.GetFirst(); pNode != m_mapEffects.GetHead();
         pNode = sndCMap::Successor(pNode)) {
        bLeft = bLeft || pNode->m_pValue;
        SND_fn_vFree(pNode->m_pValue);
    }
    if (bLeft)
        SND_fn_vDisplayError(0, "CEffectManager::~CEffectManager() -> Not all effects have been unregistered");
    m_mapEffects.Clear();
}

CEffectManager& CEffectManager::GetInstance()
{
    // Built on the first call and destroyed at program exit, which is when the check for leftover
    // effects runs.
    static CEffectManager s_manager;
    return s_manager;
}

// Null covers both an id that is not in the map and one whose value UnregisterEffect has cleared.
SND_st_EffectCallbacks* CEffectManager::Find(u32 ulId)
{
    sndCMapNode* pNode = m_mapEffects.Find(ulId);
    return pNode == m_mapEffects.GetHead() ? nullptr : static_cast<SND_st_EffectCallbacks*>(pNode->m_pValue);
}

s32 CEffectManager::RegisterEffect(const SND_st_EffectCallbacks* pCallbacks, u32* pulId)
{
    if (!pCallbacks || !pCallbacks->m_pfnCreate) {
        SND_fn_vDisplayError(0, "SND_RegisterEffect -> Invalid CreateFx callback value (should not be NULL)");
        return SND_C_lEffectFail;
    }
    if (!pCallbacks->m_pfnDestroy) {
        SND_fn_vDisplayError(0, "SND_RegisterEffect -> Invalid DestroyFx callback value (should not be NULL)");
        return SND_C_lEffectFail;
    }
    // An effect is identified by its pair of callbacks. Sharing just one of them is allowed, which
    // the built-in effects rely on, as they have a common destroy callback. Cleared nodes are
    // skipped, so an unregistered effect can be registered again and then gets a new id.
    for (sndCMapNode* pNode = m_mapEffects.GetFirst(); pNode != m_mapEffects.GetHead();
         pNode = sndCMap::Successor(pNode)) {
        const auto* pRegistered = static_cast<const SND_st_EffectCallbacks*>(pNode->m_pValue);
        if (pRegistered && pRegistered->m_pfnCreate == pCallbacks->m_pfnCreate &&
            pRegistered->m_pfnDestroy == pCallbacks->m_pfnDestroy) {
            ReportWithId("This effect is already registered (ID = %d)", pNode->m_ulKey);
            return SND_C_lEffectFail;
        }
    }
    // The id is used up here even if the allocation or the insertion below fails; the checks above
    // fail without using one.
    const u32 ulId = m_ulNextId++;
    if (ulId == 0xFFFFFFFFu) {
        SND_fn_vDisplayError(0, "SND_RegisterEffect -> No more user effect ID available");
        return SND_C_lEffectFail;
    }
    auto* pCopy = static_cast<SND_st_EffectCallbacks*>(SND_fn_pAlloc(sizeof(SND_st_EffectCallbacks)));
    if (!pCopy)
        return SND_C_lEffectFail;
    *pCopy = *pCallbacks;
    // Insert signals failure by returning the head, the same node that ends the walks over the
    // map. The copy then has no owner and must be released here.
    sndCMapNode* pNode = m_mapEffects.Insert(ulId, pCopy);
    if (pNode == m_mapEffects.GetHead()) {
        SND_fn_vFree(pCopy);
        return SND_C_lEffectFail;
    }
    if (pulId)
        *pulId = ulId;
    return SND_C_lEffectOk;
}

s32 CEffectManager::UnregisterEffect(u32 ulId)
{
    SND_st_EffectCallbacks* pCallbacks = Find(ulId);
    if (!pCallbacks) {
        ReportWithId("Could not unregister this Effect ID (%d), because it is not registered", ulId);
        return SND_C_lEffectFail;
    }
    SND_fn_vFree(pCallbacks);
    // Clearing the value is what marks the id as unregistered. Left in place, the stale pointer
    // would still be returned by Find and released a second time by the destructor.
    m_mapEffects.Find(ulId)->m_pValue = nullptr;
    return SND_C_lEffectOk;
}

bool CEffectManager::IsEffectRegistered(u32 ulId)
{
    return Find(ulId) != nullptr;
}

s32 CEffectManager::CreateEffect(const SND_st_EffectChainEntry* pEntry, CEffect** ppEffect)
{
    const SND_st_EffectCallbacks* pCallbacks = pEntry ? Find(pEntry->m_ulEffectId) : nullptr;
    if (!pCallbacks) {
        ReportWithId("Could not create effect, this Effect ID (%d), has not beent registered",
                     pEntry ? pEntry->m_ulEffectId : 0);
        return SND_C_lEffectFail;
    }
    // The callback's result is passed on as it is. The built-in callbacks return 0 even when
    // memory runs out and then leave *ppEffect null, so a caller has to check both.
    return pCallbacks->m_pfnCreate(pEntry->m_ulArgument, ppEffect);
}

// The destroy callback comes from the registry, so an effect has to be destroyed while its id is
// still registered. After UnregisterEffect this call fails and the effect stays alive.
s32 CEffectManager::DestroyEffect(const SND_st_EffectChainEntry* pEntry, CEffect* pEffect)
{
    if (!pEffect)
        return SND_C_lEffectFail;
    const SND_st_EffectCallbacks* pCallbacks = pEntry ? Find(pEntry->m_ulEffectId) : nullptr;
    if (!pCallbacks) {
        ReportWithId("Could not destroy effect, this Effect ID (%d), has not been registered",
                     pEntry ? pEntry->m_ulEffectId : 0);
        return SND_C_lEffectFail;
    }
    return pCallbacks->m_pfnDestroy(pEntry->m_ulArgument, pEffect);
}

s32 SND_RegisterEffect(const SND_st_EffectCallbacks* pCallbacks, u32* pulId)
{
    return CEffectManager::GetInstance().RegisterEffect(pCallbacks, pulId);
}

// ---- chains ----

s32 CreateEffectChain(u32 ulByteCount, const SND_st_EffectChainEntry* const* ppEntries, VUSKFXCHAINHANDLE* pChain)
{
    // Cleared before the checks, so a failure leaves the caller with a null handle and not an old
    // one.
    if (pChain)
        *pChain = nullptr;
    if (!ppEntries || !pChain) {
        SND_fn_vDisplayError(0, "CreateEffectChain -> Invalid Pointer");
        return SND_C_lEffectFail;
    }
    // The size is that of the pointer array in bytes, not a count: with 8-byte pointers 16 bytes
    // give 2 entries, and anything below 8 gives 0 and is refused.
    const u32 ulCount = ulByteCount / static_cast<u32>(sizeof(SND_st_EffectChainEntry*));
    if (ulCount == 0) {
        SND_fn_vDisplayError(0, "CreateEffectChain -> Invalid number of effects, should be greater than 0");
        return SND_C_lEffectFail;
    }
    // Checked before the first allocation, so a null entry needs no clean-up.
    for (u32 i = 0; i < ulCount; ++i)
        if (!ppEntries[i]) {
            SND_fn_vDisplayError(0, "CreateEffectChain -> Invalid Pointer");
            return SND_C_lEffectFail;
        }
    auto* pNew = static_cast<SND_st_EffectChain*>(SND_fn_pAlloc(sizeof(SND_st_EffectChain)));
    if (!pNew)
        return SND_C_lEffectFail;
    *pNew = SND_st_EffectChain{0, 0, nullptr};
    for (u32 i = 0; i < ulCount; ++i) {
        // Entries are copied, so the caller may pass locals, as SND_fn_lCreatePrivateEffectChain
        // does.
        auto* pEntry = static_cast<SND_st_EffectChainEntry*>(SND_fn_pAlloc(sizeof(SND_st_EffectChainEntry)));
        if (pEntry)
            *pEntry = *ppEntries[i];
        if (!pEntry || !Append(pNew, pEntry)) {
            // This entry is not in the chain yet, so FreeChain would miss it.
            SND_fn_vFree(pEntry);
            FreeChain(pNew);
            return SND_C_lEffectFail;
        }
    }
    *pChain = pNew;
    return SND_C_lEffectOk;
}

s32 DestroyEffectChain(VUSKFXCHAINHANDLE* pChain)
{
    if (!pChain || !*pChain) {
        SND_fn_vDisplayError(0, "DestroyEffectChain -> Invalid VUSKFXCHAINHANDLE Object");
        return SND_C_lEffectFail;
    }
    if ((*pChain)->m_ulCount == 0)
        return SND_C_lEffectFail;
    FreeChain(*pChain);
    *pChain = nullptr;
    return SND_C_lEffectOk;
}

// ---- the engine's own effects ----

s32 SND_fn_lRegisterPrivateEffects(SND_st_PrivateEffectIds* pIds)
{
    // The order here must match the id array below and the one in
    // SND_fn_lUnregisterPrivateEffects, because m_ucRegistered only says how many leading slots
    // are in use.
    const SND_tdpfnCreateEffect apfnCreate[] = {&SND_fn_lCreateLowPassEffect, &SND_fn_lCreateBandPassEffect,
                                                &SND_fn_lCreateOcclusionFilterEffect, &SND_fn_lCreateEmptyEffect};
    u32* apulIds[] = {&pIds->m_ulLowPass, &pIds->m_ulBandPass, &pIds->m_ulOcclusionFilter, &pIds->m_ulEmpty};
    for (u32 i = 0; i < 4; ++i) {
        const SND_st_EffectCallbacks stCallbacks = {apfnCreate[i], &SND_fn_lDestroyPrivateEffect};
        const s32 lResult = SND_RegisterEffect(&stCallbacks, apulIds[i]);
        if (lResult != SND_C_lEffectOk)
            return lResult;
        // Counted after each success: if the third registration fails the count stays 2, and
        // unregistering then handles just the low-pass and band-pass ids.
        pIds->m_ucRegistered = static_cast<u8>(i + 1);
    }
    return SND_C_lEffectOk;
}

s32 SND_fn_lUnregisterPrivateEffects(SND_st_PrivateEffectIds* pIds)
{
    CEffectManager& manager = CEffectManager::GetInstance();
    s32 lResult = SND_C_lEffectOk;
    u32* apulIds[] = {&pIds->m_ulLowPass, &pIds->m_ulBandPass, &pIds->m_ulOcclusionFilter, &pIds->m_ulEmpty};
    for (u32 i = 0; i < 4; ++i) {
        // Slots past the count hold no registered id and are only zeroed. A failure is remembered
        // but does not stop the loop, so the remaining effects are still unregistered.
        if (i < pIds->m_ucRegistered && manager.UnregisterEffect(*apulIds[i]) != SND_C_lEffectOk)
            lResult = SND_C_lEffectFail;
        *apulIds[i] = 0;
    }
    pIds->m_ucRegistered = 0;
    return lResult;
}

SND_st_PrivateEffectIds* SND_fn_pGetPrivateEffectIds()
{
    return &g_stPrivateIds;
}

s32 SND_fn_lCreatePrivateEffectChain()
{
    const SND_st_EffectChainEntry stOcclusion = {g_stPrivateIds.m_ulOcclusionFilter, 0};
    const SND_st_EffectChainEntry stLowPass = {g_stPrivateIds.m_ulLowPass, 0};
    // The order of the entries is the processing order in a path built from them: occlusion filter
    // first, then low-pass.
    const SND_st_EffectChainEntry* apEntries[] = {&stOcclusion, &stLowPass};
    return CreateEffectChain(sizeof apEntries, apEntries, &g_hPrivateChain);
}

void SND_fn_vDestroyPrivateEffectChain()
{
    if (g_hPrivateChain)
        DestroyEffectChain(&g_hPrivateChain);
    g_hPrivateChain = nullptr;
}

VUSKFXCHAINHANDLE SND_fn_hGetPrivateEffectChain()
{
    return g_hPrivateChain;
}
