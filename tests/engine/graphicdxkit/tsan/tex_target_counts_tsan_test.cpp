// A render target made again in place (a pool slot handed out anew, a device
// restore) while another task takes and lets go of holds on its texture: a
// release that is not the last reads nothing the re-creation writes.
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/tex_texture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(TEX_TargetCountsTsan, HoldsLetGoWhileTheTargetIsMadeAgain)
{
    TEX_st_RenderTarget* pst = TEX_fn_pstAllocRenderTarget();
    ASSERT_NE(pst, nullptr);
    TEX_st_Texture* pstTexture = &pst->m_stTexture;
    ASSERT_TRUE(TEX_fn_bHoldTexture(pstTexture));  // the pool's own holder
    TEX_fn_vCreateRenderTarget(4, 4, 0, 0, TEX_C_ucFormatA8R8G8B8, pst);
    std::atomic<bool> bGo{false};
    std::thread oDraw([&] {
        while (!bGo) {
        }
        for (int i = 0; i < 20000; ++i)
            if (TEX_fn_bHoldTexture(pstTexture))
                TEX_fn_vReleaseTexture(pstTexture);
    });
    bGo = true;
    for (int i = 0; i < 500; ++i)
        TEX_fn_vRecreateRenderTarget(pst);
    oDraw.join();
    EXPECT_EQ(pstTexture->m_uwRefCount, 1u);
    EXPECT_TRUE(pstTexture->m_ucFlags & TEX_C_ucFlagRenderTarget);
    TEX_fn_vReleaseTexture(pstTexture);  // the last: frees the target whole
}

}  // namespace
