// The main viewport's HDR target at start-up: a target from the pool sharing
// the device's depth, or, when the pool refuses, no target.
#include "engine/exe/eng_window.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"

namespace {

class ENG_HdrTarget : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pstViewport = REN_fn_pstCreateViewport();
    }
    void TearDown() override
    {
        REN_fn_vFreeViewport(m_pstViewport);
        GDRV_fn_vReleaseRenderTargetPool(GDRV_fn_pstGetRenderTargetPool());
        GDRV_Test::TearDown();
    }
    REN_st_Viewport* m_pstViewport = nullptr;
};

TEST_F(ENG_HdrTarget, ARefusedAcquireLeavesNoTarget)
{
    // Without a pool every acquire is refused with 254.
    ASSERT_EQ(GDRV_fn_ucAcquireRenderTarget(640, 480, 32, 0, 0), GDRV_C_ucTargetFailed);
    EXPECT_EQ(ENG_fn_ucSetUpHdrTarget(m_pstViewport, 640, 480), GDRV_C_ucNoTarget);
}

TEST_F(ENG_HdrTarget, APooledTargetSharesTheDevicesDepth)
{
    ASSERT_NE(GDRV_fn_pstCreateRenderTargetPool(), nullptr);
    const u8 ucHdr = ENG_fn_ucSetUpHdrTarget(m_pstViewport, 640, 480);
    ASSERT_LT(ucHdr, GDRV_C_ulMaxPoolTargets);
    EXPECT_TRUE(GDRV_fn_bTargetHasDepth(ucHdr));
    ASSERT_EQ(GDRV_fn_pstGetRenderTargetPool()->m_stShares.m_ulCount, 1u);
    const GDRV_st_DepthShare& stShare =
        ENG_fn_pArrayData<GDRV_st_DepthShare>(&GDRV_fn_pstGetRenderTargetPool()->m_stShares)[0];
    EXPECT_EQ(stShare.m_pstOther, nullptr) << "the device's depth surface";
}

}  // namespace
