/*
 * Keeps two fixed-size record buffers on the engine state, one tying instances to their models and
 * one holding what a model's instances share, and runs a delayed texture release. Init must come
 * before records can be added; the add calls hand out zeroed records for the caller to fill, and
 * the find call climbs from instance to model until a share record turns up. Deinit gives back
 * what the records hold and lets Init run again. The texture queue does not touch the engine
 * state: it is one static list that measures age by its own frame number.
 */
#include "engine/world/wor_match_table.h"

#include "engine/world/col_module.h"

#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_store.h"
#include "trov/core/trov_memory.h"

#include <cstring>

namespace {

void* AllocZeroed(u32 ulBytes)
{
    void* p = ENG_fn_pAlignedAlloc16(ulBytes);
    if (p)
        std::memset(p, 0, ulBytes);
    return p;
}

WOR_st_MatchShare* Shares(ENG_st_EngineState* pState)
{
    return static_cast<WOR_st_MatchShare*>(pState->m_pMatchShares);
}

WOR_st_MatchInstance* Instances(ENG_st_EngineState* pState)
{
    return static_cast<WOR_st_MatchInstance*>(pState->m_pMatchInstances);
}

// Scans the records in the order they were added, so if two name the same model the first one
// wins.
WOR_st_MatchShare* FindShare(ENG_st_EngineState* pState, const GAO_st_GameObject* pObject)
{
    WOR_st_MatchShare* pShares = Shares(pState);
    for (u32 i = 0; i < pState->m_ulMatchShareCount; ++i)
        if (pShares[i].m_pstModel == pObject)
            return &pShares[i];
    return nullptr;
}

// The next record of a buffer, zeroed. The buffers are fixed: a full table
// refuses rather than writing past its end.
template <typename T>
T* NextRecord(T* pBuffer, u32* pulCount)
{
    // The buffer is null when the table is disabled or its allocation failed, so callers test the
    // returned record and not the enabled flag. The buffers never grow or move, so a record's
    // address stays valid until Deinit frees them.
    if (!pBuffer || *pulCount >= WOR_C_ulMatchRecords)
        return nullptr;
    T* pRecord = &pBuffer[(*pulCount)++];
    std::memset(static_cast<void*>(pRecord), 0, sizeof(T));
    return pRecord;
}

} // namespace

void WOR_fn_vInitMatchTable(ENG_st_EngineState* pState)
{
    if (!pState || pState->m_ucMatchMade)
        return;
    if (pState->m_ucMatchEnabled) {
        pState->m_pMatchInstances = AllocZeroed(WOR_C_ulMatchRecords * sizeof(WOR_st_MatchInstance));
        pState->m_pMatchShares = AllocZeroed(WOR_C_ulMatchRecords * sizeof(WOR_st_MatchShare));
    }
    // Set even when the table is disabled or an allocation gave null, so further calls do nothing
    // until Deinit clears it; a repeated call therefore keeps the records already added.
    pState->m_ucMatchMade = 1;
    pState->m_ulMatchInstanceCount = 0;
    pState->m_ulMatchShareCount = 0;
}

WOR_st_MatchShare* WOR_fn_pAddShareRecord(ENG_st_EngineState* pState)
{
    return pState ? NextRecord(static_cast<WOR_st_MatchShare*>(pState->m_pMatchShares), &pState->m_ulMatchShareCount)
                  : nullptr;
}

WOR_st_MatchInstance* WOR_fn_pAddInstanceRecord(ENG_st_EngineState* pState)
{
    return pState ? NextRecord(static_cast<WOR_st_MatchInstance*>(pState->m_pMatchInstances),
                               &pState->m_ulMatchInstanceCount)
                  : nullptr;
}

WOR_st_MatchShare* WOR_fn_pFindMatch(ENG_st_EngineState* pState, const GAO_st_GameObject* pObject)
{
    if (!pState || !pState->m_pMatchShares)
        return nullptr;
    // Each step moves one instance record up the chain; a looping chain would
    // otherwise never end, so the walk stops after as many steps as records.
    for (u32 ulSteps = 0; pObject && ulSteps <= pState->m_ulMatchInstanceCount; ++ulSteps) {
        // With records A to B and B to C and a share for C, the walk looks up A, B and C: three
        // lookups for two records, which is why the bound is <= and not <.
        if (WOR_st_MatchShare* pShare = FindShare(pState, pObject))
            return pShare;
        const GAO_st_GameObject* pModel = nullptr;
        const WOR_st_MatchInstance* pInstances = Instances(pState);
        for (u32 i = 0; pInstances && i < pState->m_ulMatchInstanceCount; ++i)
            if (pInstances[i].m_pstInstance == pObject) {
                pModel = pInstances[i].m_pstModel;
                break;
            }
        // An object without an instance record, or one whose model is still null, leaves pModel
        // null, and that ends the walk with no match.
        pObject = pModel;
    }
    return nullptr;
}

u32 WOR_fn_ulSharedInstanceCount(const ENG_st_EngineState* pState)
{
    if (!pState)
        return 0;
    const auto* pInstances = static_cast<const WOR_st_MatchInstance*>(pState->m_pMatchInstances);
    if (!pInstances)
        return pState->m_ulSharedInstances;
    // Each record adds 1 or 0: both its instance and its model must be set for it to count.
    u32 ulCount = 0;
    for (u32 i = 0; i < pState->m_ulMatchInstanceCount; ++i)
        ulCount += pInstances[i].m_pstInstance && pInstances[i].m_pstModel;
    return ulCount;
}

void WOR_fn_vDeinitMatchTable(ENG_st_EngineState* pState)
{
    if (!pState)
        return;
    if (pState->m_ucMatchEnabled) {
        WOR_st_MatchShare* pShares = Shares(pState);
        for (u32 i = 0; pShares && i < pState->m_ulMatchShareCount; ++i) {
            // The shared arrays are filled by the game-object loader, whose
            // geometry and resource owners live in the graphics layer; their
            // storage is ours to free.
            const u32 ulLevels = (pShares[i].m_ucLengthPlusOne & 0x7F) ? (pShares[i].m_ucLengthPlusOne & 0x7F) - 1u : 0u;
            // A stored length of 0x83 masks to 3 and gives two levels, j = 0 and 1. Lengths 0 and
            // 1 both give none; the test for 0 keeps the unsigned subtraction from wrapping into a
            // huge loop bound.
            for (u32 j = 0; pShares[i].m_ppGeometry && j < ulLevels; ++j)
                if (pShares[i].m_ppGeometry[j])
                    GDRV_fn_sReleaseGeometry(pShares[i].m_ppGeometry[j]);
            ENG_fn_vAlignedFree16(pShares[i].m_ppGeometry);
            // The per-level zone sets: collision mesh lists, one reference each.
            for (u32 j = 0; pShares[i].m_ppResources && pShares[i].m_ucResourceKind == 1 && j < ulLevels; ++j)
                if (pShares[i].m_ppResources[j])
                    COL_fn_vReleaseCollisionMeshList(static_cast<COL_st_CollisionMeshList*>(pShares[i].m_ppResources[j]));
            // The elements are released above only for resource kind 1; for other kinds just the
            // array itself is freed.
            ENG_fn_vAlignedFree16(pShares[i].m_ppResources);
            pShares[i].m_ppGeometry = nullptr;
            pShares[i].m_ppResources = nullptr;
            if (pShares[i].m_pstModel)
                GAO_fn_lRelease(pShares[i].m_pstModel, 1);
            pShares[i].m_pstModel = nullptr;
        }
        WOR_st_MatchInstance* pInstances = Instances(pState);
        // Must be taken before the loop below, which clears the very pointers the count tests.
        // With a null instance buffer the call returns the number already kept, so the assignment
        // changes nothing.
        pState->m_ulSharedInstances = WOR_fn_ulSharedInstanceCount(pState);
        for (u32 i = 0; pInstances && i < pState->m_ulMatchInstanceCount; ++i) {
            ENG_fn_vAlignedFree16(pInstances[i].m_pucLevels);
            pInstances[i].m_pucLevels = nullptr;
            if (pInstances[i].m_pstModel)
                GAO_fn_lRelease(pInstances[i].m_pstModel, 1);
            if (pInstances[i].m_pstInstance)
                GAO_fn_lRelease(pInstances[i].m_pstInstance, 1);
            pInstances[i].m_pstModel = nullptr;
            pInstances[i].m_pstInstance = nullptr;
        }
    }
    Trov::Free(pState->m_pMatchInstances);
    Trov::Free(pState->m_pMatchShares);
    pState->m_pMatchInstances = nullptr;
    pState->m_pMatchShares = nullptr;
    pState->m_ulMatchInstanceCount = 0;
    pState->m_ulMatchShareCount = 0;
    pState->m_ucMatchMade = 0;
}

WOR_st_DeferredTextureList* WOR_fn_pstDeferredTextures()
{
    static WOR_st_DeferredTextureList s_stList{};
    return &s_stList;
}

bool WOR_fn_bQueueTextureRelease(WOR_st_DeferredTextureList* pList, TEX_st_Texture* pTexture)
{
    if (!pList || !pTexture || pList->m_ulCount >= WOR_C_ulDeferredTextures)
        return false;
    // Duplicates are not looked for: a texture queued twice has two entries and gets two releases.
    pList->m_astEntries[pList->m_ulCount++] = {pTexture, pList->m_ulCurrentFrame};
    return true;
}

void WOR_fn_vReleaseDeferredTexturesOf(WOR_st_DeferredTextureList* pList)
{
    if (!pList)
        return;
    // Runs from the end because a released entry is replaced by the last one. Going down, that
    // last entry has already been checked, so none is skipped; the order of the list is not kept.
    for (u32 i = pList->m_ulCount; i-- > 0;) {
        WOR_st_DeferredTexture& stEntry = pList->m_astEntries[i];
        // 64-bit sum: a frame number near the top of u32 must not wrap.
        if (u64(stEntry.m_ulFrame) + 3 < pList->m_ulCurrentFrame) {
            // A texture queued at frame 10 stays through frame 13 (13 < 13 fails) and goes at
            // frame 14.
            TEX_fn_vReleaseTexture(stEntry.m_pstTexture);
            stEntry = pList->m_astEntries[--pList->m_ulCount];
        }
    }
}
