// A script binds a view's targets by index on the AI task (acquiring, sharing
// depths, giving back) while the draw task fills the view's post-processing
// from them and reads what it was handed: each look-up with its hold is one
// step under the pool's lock, and what the pass holds stays whole until it
// lets go, whatever the script ends meanwhile.
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"

#include <atomic>
#include <thread>

namespace {

class REN_ViewTargetsThreads : public GDRV_Test {};

TEST_F(REN_ViewTargetsThreads, AScriptBindsAndSharesWhileThePassReads)
{
    ASSERT_TRUE(Create());
    GDRV_st_RenderTargetPool* pstPool = GDRV_fn_pstCreateRenderTargetPool();
    ASSERT_NE(pstPool, nullptr);
    REN_st_Viewport* v = REN_fn_pstCreateSizedViewport(64, 64, 0, 0);
    ASSERT_NE(v, nullptr);
    const u8 ucScene = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 18, 0);
    ASSERT_LT(ucScene, GDRV_C_ulMaxPoolTargets);
    ASSERT_TRUE(REN_fn_bHoldViewportTarget(v, 1, ucScene));
    v->m_ucSourceTarget = ucScene;
    std::atomic<bool> bGo{false};
    std::atomic<bool> bScriptDone{false};
    std::thread oDraw([&] {
        while (!bGo) {
        }
        for (u32 i = 0; i < 20000 && !bScriptDone.load(std::memory_order_relaxed); ++i) {
            PFX_st_PassParams st;
            REN_fn_vFillPostParams(&st, v, v);
            D3DSURFACE_DESC stDesc;
            if (st.m_pSourceDepthStencil)
                EXPECT_EQ(st.m_pSourceDepthStencil->GetDesc(&stDesc), D3D_OK);
            if (st.m_pSceneTexture)
                EXPECT_EQ(st.m_pSceneTexture->GetLevelDesc(0, &stDesc), D3D_OK);
            REN_fn_vReleasePostParams(&st);
        }
    });
    bGo = true;
    for (int i = 0; i < 300; ++i) {
        // A depth the scene shares for a frame, from a target that goes with it.
        const u8 uc = GDRV_fn_ucAcquireRenderTarget(64 + 16 * (i % 4), 64, 5, 18, 1);
        GDRV_fn_bShareDepthBuffer(ucScene, uc);
        // The view's render target bound by index and back; a refusal
        // leaves the view the one it held. The pass reads the scene's.
        TEX_st_RenderTarget* pstOld = v->m_apstHeldTargets[0];
        if (!REN_fn_bHoldViewportTarget(v, 0, uc))
            EXPECT_EQ(v->m_apstHeldTargets[0], pstOld);
        EXPECT_TRUE(REN_fn_bHoldViewportTarget(v, 0, GDRV_C_ucNoTarget));
        GDRV_fn_vGiveBackRenderTarget(uc);
        if (i % 8 == 7)
            GDRV_fn_vPurgeWorldTargets(pstPool);
    }
    bScriptDone.store(true, std::memory_order_relaxed);
    oDraw.join();
    REN_fn_vFreeViewport(v);
    GDRV_fn_vReleaseRenderTargetPool(pstPool);
}

}  // namespace
