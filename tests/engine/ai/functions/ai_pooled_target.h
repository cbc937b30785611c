// A render-target pool with one target at index 0, held by the pool alone,
// for the script doors that name targets by index.
#pragma once

#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/tex_texture.h"
#include <gtest/gtest.h>

namespace kova_test {

// Use with ASSERT_NO_FATAL_FAILURE; the caller releases the pool.
inline void MakePoolOfOneTarget(GDRV_st_RenderTargetPool** ppstPool, TEX_st_RenderTarget** ppstTarget)
{
    GDRV_st_RenderTargetPool* pstPool = *ppstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    TEX_st_RenderTarget* pstTarget = *ppstTarget = TEX_fn_pstAllocRenderTarget();
    ASSERT_NE(pstTarget, nullptr);
    ASSERT_TRUE(TEX_fn_bHoldTexture(&pstTarget->m_stTexture));  // the pool's own
    ASSERT_NE(ENG_fn_pArrayPush(&pstPool->m_stTargets, sizeof pstTarget, &pstTarget), nullptr);
}

// Whether the pool has the index back to hand out again: kept with its data
// among the available targets, or, a target with no picture, among the free
// ones whose object the next request makes anew.
inline bool IndexBackInPool(const GDRV_st_RenderTargetPool* pstPool, u8 ucIndex)
{
    for (const ENG_st_Array* pst : {&pstPool->m_stAvailable, &pstPool->m_stFree}) {
        const u8* puc = ENG_fn_pArrayData<u8>(pst);
        for (u32 i = 0; puc && i < pst->m_ulCount; ++i)
            if (puc[i] == ucIndex)
                return true;
    }
    return false;
}

}  // namespace kova_test
