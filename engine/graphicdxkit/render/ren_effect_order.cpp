// The order in which the effect holders of a render context are drawn: far
// to near by view depth, sorted anew for every context.
#include "engine/graphicdxkit/render/ren_effect_passes.h"

#include <cstdlib>

#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/ren_renderer_state.h"

namespace {

REN_st_EffectSortItem s_astItems[REN_C_ulEffectSortItems];
u32 s_ulItemCount = 0;

REN_st_EffectDrawCalls s_stCalls{};

}  // namespace

void REN_fn_vSetEffectDrawCalls(const REN_st_EffectDrawCalls* pstCalls)
{
    s_stCalls = pstCalls ? *pstCalls : REN_st_EffectDrawCalls{};
}

const REN_st_EffectDrawCalls& REN_fn_stEffectDrawCalls()
{
    return s_stCalls;
}

s32 REN_fn_lCompareEffectItems(const void* pA, const void* pB)
{
    const f32 fA = static_cast<const REN_st_EffectSortItem*>(pA)->m_fDepth;
    const f32 fB = static_cast<const REN_st_EffectSortItem*>(pB)->m_fDepth;
    return fA < fB ? 1 : fA > fB ? -1 : 0;
}

// Made for every render context: an order kept from an earlier call would
// hold a moved camera's depths and systems of earlier frames.
void REN_fn_vSortEffectHolders(REN_st_RendererState* pstState)
{
    s_ulItemCount = 0;
    if (!pstState)
        return;
    u32 ulCount = pstState->m_ParticleObjects.m_ulCount;
    if (ulCount > REN_C_ulEffectSortItems - 1)
        ulCount = REN_C_ulEffectSortItems - 1;
    void* const* ppHolders = ENG_fn_pArrayData<void*>(&pstState->m_ParticleObjects);
    const MTH_st_Matrix& V = pstState->m_mView;
    for (u32 i = 0; i < ulCount; ++i) {
        REN_st_EffectHolderInfo stInfo{};
        if (s_stCalls.m_pfnDescribeHolder)
            s_stCalls.m_pfnDescribeHolder(ppHolders[i], &stInfo);
        REN_st_EffectSortItem& stItem = s_astItems[i];
        stItem = {stInfo.m_poSystem, 0.0f, 0};
        if (!stInfo.m_poSystem)
            continue;
        const MTH_st_Vector3& p = stInfo.m_stPosition;
        stItem.m_fDepth = p.x * V.m[0][1] + p.y * V.m[1][1] + p.z * V.m[2][1] + V.m[3][1] -
                          static_cast<f32>(stInfo.m_lSortBias) * 0.0001f;
        if (stInfo.m_bHasDefinition) {
            const u32 d = stInfo.m_ulDefinitionFlags;
            const u8 h = stInfo.m_ucHolderFlags;
            stItem.m_ulFlags = ((d & 0x400) || (h & 0x1) ? 0x1u : 0u) | ((d & 0x800) || (h & 0x2) ? 0x2u : 0u) |
                               (h & 0x4 ? 0x4u : 0u);
        }
    }
    s_ulItemCount = ulCount;
    std::qsort(s_astItems, ulCount, sizeof s_astItems[0],
               [](const void* a, const void* b) -> int { return REN_fn_lCompareEffectItems(a, b); });
}

const REN_st_EffectSortItem* REN_fn_pstGetEffectSortItems(u32* pulCount)
{
    if (pulCount)
        *pulCount = s_ulItemCount;
    return s_astItems;
}
