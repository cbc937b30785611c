// The main viewport's HDR target at start-up: a target from the pool sharing
// the device's depth, or, when the pool refuses, no target; a target the
// viewport cannot hold leaves it the one it had.
#include "engine/exe/eng_window.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/tex_texture.h"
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

// The pool hands the set-up a target whose count is full: the viewport
// keeps the HDR target it had, still held (naming one it does not hold, it
// would draw into whatever the pool hands that slot to next), and the one
// handed goes back with the share made for it.
TEST_F(ENG_HdrTarget, ATargetTheViewportCannotHoldLeavesItTheOneItHad)
{
    ASSERT_NE(GDRV_fn_pstCreateRenderTargetPool(), nullptr);
    const u8 ucHad = ENG_fn_ucSetUpHdrTarget(m_pstViewport, 640, 480);
    ASSERT_LT(ucHad, GDRV_C_ulMaxPoolTargets);
    TEX_st_RenderTarget* pstHad = GDRV_fn_pstGetPoolTarget(ucHad);
    const u16 uwHadHolders = TEX_fn_uwTextureHolders(&pstHad->m_stTexture);
    const u8 ucFull = GDRV_fn_ucAcquireRenderTarget(640, 480, 32, 0, 0);
    ASSERT_LT(ucFull, GDRV_C_ulMaxPoolTargets);
    GDRV_fn_vGiveBackRenderTarget(ucFull);
    // Kept by as many image entries as its count allows: no drawing holder,
    // so the pool hands it out, and nothing more may hold it.
    TEX_st_Texture* pstFull = &GDRV_fn_pstGetPoolTarget(ucFull)->m_stTexture;
    while (TEX_fn_bHoldTexture(pstFull))
        GDRV_fn_vKeepTarget(pstFull, true);
    ASSERT_EQ(TEX_fn_uwTextureHolders(pstFull), 0xFFFF);

    EXPECT_EQ(ENG_fn_ucSetUpHdrTarget(m_pstViewport, 640, 480), ucHad);
    EXPECT_EQ(REN_fn_ucGetViewportHdrTarget(m_pstViewport), ucHad);
    EXPECT_EQ(m_pstViewport->m_apstHeldTargets[1], pstHad);
    EXPECT_EQ(TEX_fn_uwTextureHolders(&pstHad->m_stTexture), uwHadHolders);
    EXPECT_TRUE(REN_fn_ulGetViewportFlags(m_pstViewport) & REN_C_ulViewportHdr);
    EXPECT_EQ(GDRV_fn_pstGetRenderTargetPool()->m_stShares.m_ulCount, 1u) << "only the one it had shares";
    EXPECT_EQ(TEX_fn_uwTextureHolders(pstFull), 0xFFFF);
    while (TEX_fn_uwTextureHolders(pstFull) > 1) {
        GDRV_fn_vKeepTarget(pstFull, false);
        TEX_fn_vReleaseTexture(pstFull);
    }
}

}  // namespace
