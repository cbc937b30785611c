// The render-target pool used from two tasks at once, as the AI task (a
// script acquiring, sharing the device's depth and giving back) and the draw
// task (a view's target acquired, drawn into, shown and given back) are on a machine
// with six processors or more: every list and the waiting slots stay whole.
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
    std::atomic<bool> bGo{false};
    std::thread oDraw([&] {
        while (!bGo) {
        }
        for (int i = 0; i < 300; ++i) {
            const u8 uc = GDRV_fn_ucAcquireRenderTarget(32, 32, 5, 18, 0);
            TEX_st_RenderTarget* pst = GDRV_fn_pstGetPoolTarget(uc);
            const bool bHeld = pst && TEX_fn_bHoldTexture(&pst->m_stTexture);
            if (GDRV_fn_bBeginPooledTarget(uc))
                GDRV_fn_vEndRenderTarget();
            GDRV_fn_vGiveBackRenderTarget(uc);
            if (bHeld)
                TEX_fn_vReleaseTexture(&pst->m_stTexture);
        }
    });
    bGo = true;
    for (int i = 0; i < 300; ++i) {
        const u8 uc = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1);
        GDRV_fn_vLendToScript(uc);
        GDRV_fn_bShareDepthBuffer(uc, GDRV_C_ucDeviceDepth);
        EXPECT_TRUE(GDRV_fn_bScriptGivesBack(uc));
    }
    oDraw.join();
    EXPECT_EQ(pstPool->m_stShares.m_ulCount, 0u);
    // One target of each kind is all the two ever needed at once, the draw
    // task's maybe once more while its last holder let go.
    EXPECT_LE(pstPool->m_stTargets.m_ulCount, 3u);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

}  // namespace
