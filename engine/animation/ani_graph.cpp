#include "engine/animation/ani_graph.h"

#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_module.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <cstring>

// ---------------------------------------------------------------- pools

bool ANI_fn_bCreateGraphPool(ANI_st_GraphPool* pstPool, u32 ulCapacity)
{
    *pstPool = {0, 0, ANI_C_uwPoolEnd, nullptr};
    if (ulCapacity == 0 || ulCapacity >= ANI_C_uwPoolEnd)
        return false;
    pstPool->m_puwNext = static_cast<u16*>(ANI_fn_pModuleAlloc(ulCapacity * u32(sizeof(u16))));
    if (!pstPool->m_puwNext)
        return false;
    pstPool->m_ulCapacity = ulCapacity;
    ANI_fn_vClearGraphPool(pstPool);
    return true;
}

void ANI_fn_vClearGraphPool(ANI_st_GraphPool* pstPool)
{
    const u32 n = pstPool->m_ulCapacity;
    for (u32 i = 0; i < n; ++i)
        pstPool->m_puwNext[i] = i + 1 < n ? u16(i + 1) : ANI_C_uwPoolEnd;
    pstPool->m_ulFreeCount = n;
    pstPool->m_uwFreeHead = n ? 0 : ANI_C_uwPoolEnd;
}

void ANI_fn_vFreeGraphPool(ANI_st_GraphPool* pstPool)
{
    ANI_fn_vModuleFree(pstPool->m_puwNext);
    *pstPool = {0, 0, ANI_C_uwPoolEnd, nullptr};
}

void ANI_fn_vResetGraphManager(ANI_st_GraphManager* pstManager, u8 bRebuild, u8)
{
    if (!pstManager)
        return;
    // No graph instance is ever taken from the pools yet: freeing them all
    // is making every entry free again.
    ANI_fn_vClearGraphPool(&pstManager->m_stNodes);
    ANI_fn_vClearGraphPool(&pstManager->m_stLinks);
    if (bRebuild)
        if (ANI_st_RequestContext* pstContext = ANI_fn_pstGetRequestContext())
            ANI_fn_vBuildRequestGraph(pstContext);
}

void ANI_fn_vBuildRequestGraph(ANI_st_RequestContext*)
{
    // The graph nodes are not built: the context keeps naming no graph.
}

// ---------------------------------------------------------------- evaluation records

ANI_st_PoseWork* ANI_fn_pInitPoseWork(ANI_st_PoseWork* pstRecord)
{
    if (pstRecord)
        *pstRecord = {};
    return pstRecord;
}

void ANI_fn_vFreeWorkRecord(ANI_st_EvalContext* pstContext)
{
    if (!pstContext)
        return;
    for (void*& p : pstContext->m_apBuffers) {
        ENG_fn_vAlignedFree16(p);
        p = nullptr;
    }
}

ANI_st_EvalContext* ANI_fn_pResetPoseContext(ANI_st_EvalContext* pstContext)
{
    // No pose slots yet.
    return pstContext;
}

// ---------------------------------------------------------------- actor

bool ANI_fn_bIsUpdateDue(u8, ANI_st_Actor* pstActor, GAO_st_GameObject*, f32 fDt)
{
    pstActor->m_fPendingDt += fDt;
    return pstActor->m_pAnimList || pstActor->m_pBank;
}

bool ANI_fn_bIsActorVisible(const GAO_st_GameObject* pstObject)
{
    return (pstObject->m_ucActivityFlags & GAO_C_ucVisible) != 0;
}

void ANI_fn_vUpdateActor(ANI_st_Actor* pstActor, f32, ANI_st_PoseWork*, GAO_st_GameObject*)
{
    pstActor->m_uwFlags &= u16(~ANI_C_uwActorUpdateBits);
}

// ---------------------------------------------------------------- skeleton chain solver

SKL_st_ChainScratch* SKL_fn_pstGetChainScratch()
{
    static SKL_st_ChainScratch s_stScratch = {};
    return &s_stScratch;
}
