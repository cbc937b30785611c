// The render-target pool used from two tasks at once, as the AI task (a
// script acquiring, sharing the device's depth and giving back) and the draw
// task (a view's target acquired, drawn into, shown and given back) are on a machine
// with six processors or more: every list and the waiting slots stay whole,
// and the depth of a target the draw task draws with changes under the
// pool's lock only, while a script shares it.
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"

#include <atomic>
#include <thread>

namespace {

class GDRV_PoolThreads : public GDRV_Test {};

TEST_F(GDRV_PoolThreads, ScriptsAndTheDrawTaskShareThePool)
{
    ASSERT_TRUE(Create());
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    // A script's target that a view shows, its depth shared back and forth
    // between the device's and another target's.
    const u8 ucShown = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0);
    const u8 ucDepth = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 18, 0);
    ASSERT_LT(ucShown, GDRV_C_ulMaxPoolTargets);
    ASSERT_LT(ucDepth, GDRV_C_ulMaxPoolTargets);
    GDRV_fn_vLendToScript(ucShown);
    GDRV_fn_vLendToScript(ucDepth);
    std::atomic<u32> ulShares{0};
    std::atomic<bool> bGo{false};
    std::atomic<bool> bScriptDone{false};
    std::thread oDraw([&] {
        while (!bGo) {
        }
        // The view holds the shown target for all its frames.
        TEX_st_RenderTarget* pstShown = GDRV_fn_pstHoldPoolTarget(ucShown);
        EXPECT_NE(pstShown, nullptr);
        for (int i = 0; i < 300; ++i) {
            // The post-processing pass holds the depth the scene was drawn
            // with and reads it, here until the script's next share (a
            // frame's worth at most).
            const u32 ulSeen = ulShares.load(std::memory_order_relaxed);
            for (int j = 0; pstShown && j < 20000 && !bScriptDone.load(std::memory_order_relaxed) &&
                            ulShares.load(std::memory_order_relaxed) == ulSeen;
                 ++j) {
                GDRV_st_PassTarget stPass = GDRV_fn_stHoldPassTarget(ucShown);
                D3DSURFACE_DESC stDesc;
                if (stPass.m_pstDepth && stPass.m_pstDepth->m_pSurface)
                    EXPECT_EQ(stPass.m_pstDepth->m_pSurface->GetDesc(&stDesc), D3D_OK);
                GDRV_fn_vLetGoOfPassTarget(&stPass);
            }
            if (GDRV_fn_bBeginPooledTarget(ucShown))
                GDRV_fn_vEndRenderTarget();
            const u8 uc = GDRV_fn_ucAcquireRenderTarget(32, 32, 5, 18, 0);
            TEX_st_RenderTarget* pst = GDRV_fn_pstGetPoolTarget(uc);
            const bool bHeld = pst && TEX_fn_bHoldTexture(&pst->m_stTexture);
            if (GDRV_fn_bBeginPooledTarget(uc))
                GDRV_fn_vEndRenderTarget();
            GDRV_fn_vGiveBackRenderTarget(uc);
            if (bHeld)
                TEX_fn_vReleaseTexture(&pst->m_stTexture);
        }
        if (pstShown)
            TEX_fn_vReleaseTexture(&pstShown->m_stTexture);
    });
    bGo = true;
    for (int i = 0; i < 300; ++i) {
        const u8 uc = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1);
        GDRV_fn_vLendToScript(uc);
        GDRV_fn_bShareDepthBuffer(uc, GDRV_C_ucDeviceDepth);
        EXPECT_TRUE(GDRV_fn_bScriptGivesBack(uc));
        EXPECT_TRUE(GDRV_fn_bShareDepthBuffer(ucShown, (i & 1) ? GDRV_C_ucDeviceDepth : ucDepth));
        ulShares.fetch_add(1, std::memory_order_relaxed);
    }
    bScriptDone.store(true, std::memory_order_relaxed);
    oDraw.join();
    EXPECT_TRUE(GDRV_fn_bScriptGivesBack(ucShown));
    EXPECT_TRUE(GDRV_fn_bScriptGivesBack(ucDepth));
    EXPECT_EQ(pstPool->m_stShares.m_ulCount, 0u);
    // The two shown and shared, and one target of each kind is all the two
    // tasks ever needed at once besides, the draw task's maybe once more
    // while its last holder let go.
    EXPECT_LE(pstPool->m_stTargets.m_ulCount, 5u);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

}  // namespace
