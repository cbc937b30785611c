// View render targets: half the screen (plus one) in format 5 from the
// render-target pool, shared by count, the slot given back by the last
// holder, and a new slot after a device reset.
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/world/wor_view_target.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"

#include <algorithm>

namespace {

// Start builds the driver and then the pool, and TearDown undoes them in reverse order. The tests
// pass a view record to the create and release calls and read the result from the pool itself:
// which slots are listed as available and what size each target was asked for.
class ViewTarget : public GDRV_Test {
protected:
    // A failed ASSERT here returns from Start only, not from the test that called it.
    void Start(u32 ulWidth = 640, u32 ulHeight = 480)
    {
        ASSERT_TRUE(Create(true, ulWidth, ulHeight));
        m_pstPool = GDRV_fn_pstCreateRenderTargetPool();
        ASSERT_NE(m_pstPool, nullptr);
    }
    void TearDown() override
    {
        // The pool goes before the base fixture takes down the driver. The pointer is null here
        // when a test never called Start or has already released the pool.
        GDRV_fn_vReleaseRenderTargetPool(m_pstPool);
        GDRV_Test::TearDown();
    }
    // Searches the first m_ulCount bytes of the pool's available list; an empty list gives false
    // because find then returns the end at once.
    bool IsAvailable(u8 ucSlot) const
    {
        const u8* p = ENG_fn_pArrayData<u8>(&m_pstPool->m_stAvailable);
        return std::find(p, p + m_pstPool->m_stAvailable.m_ulCount, ucSlot) != p + m_pstPool->m_stAvailable.m_ulCount;
    }

    GDRV_st_RenderTargetPool* m_pstPool = nullptr;
};

TEST_F(ViewTarget, AsksForHalfTheScreenPlusOneInFormat5)
{
    struct Case {
        u32 w, h;
        u16 ew, eh;
    };
    // The one is added before the halving, which drops the remainder: (640 + 1) / 2 is 320, (641 +
    // 1) / 2 is 321, and a screen of 1 still gives 1 instead of 0.
    for (const Case c : {Case{640, 480, 320, 240}, Case{641, 481, 321, 241}, Case{1, 1, 1, 1}}) {
        SCOPED_TRACE(c.w);
        Start(c.w, c.h);
        WOR_st_ViewTarget* pst = WOR_fn_pstNewViewTarget();
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_ucTarget, WOR_C_ucNoViewTarget);
        WOR_fn_vCreateViewRenderTarget(pst);
        ASSERT_LT(pst->m_ucTarget, GDRV_C_ulMaxPoolTargets);
        const TEX_st_RenderTarget* t = GDRV_fn_pstGetPoolTarget(pst->m_ucTarget);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_uwRequestedWidth, c.ew);
        EXPECT_EQ(t->m_uwRequestedHeight, c.eh);
        EXPECT_EQ(t->m_ucColourFormat, 5);
        EXPECT_EQ(t->m_ucDepthFormat, 18) << "a view draws with depth";
        WOR_fn_vReleaseViewRenderTarget(pst);
        GDRV_fn_vReleaseRenderTargetPool(m_pstPool);
        // Each round starts its own driver and pool, so both go at its end; the null keeps
        // TearDown from releasing the last round's pool a second time.
        m_pstPool = nullptr;
        GDRV_fn_vDestroyDriver();
    }
}

TEST_F(ViewTarget, TheLastHolderGivesTheSlotBackForReuse)
{
    Start();
    WOR_st_ViewTarget* pst = WOR_fn_pstNewViewTarget();
    WOR_fn_vCreateViewRenderTarget(pst);
    // Copied out because the record can't be read after its last release.
    const u8 ucSlot = pst->m_ucTarget;
    ASSERT_LT(ucSlot, GDRV_C_ulMaxPoolTargets);
    // Stands for a second holder: the count goes to 2, so the first release below only lowers it
    // to 1.
    ++pst->m_uwRefCount;
    WOR_fn_vReleaseViewRenderTarget(pst);
    EXPECT_EQ(pst->m_uwRefCount, 1);
    EXPECT_FALSE(IsAvailable(ucSlot)) << "another holder still draws into it";
    WOR_fn_vReleaseViewRenderTarget(pst);  // the record goes (the sanitizer sees a leak otherwise)
    EXPECT_TRUE(IsAvailable(ucSlot));
    EXPECT_NE(GDRV_fn_pstGetPoolTarget(ucSlot)->m_stTexture.m_pTexture, nullptr) << "the pool keeps the target";

    WOR_st_ViewTarget* pstNext = WOR_fn_pstNewViewTarget();
    WOR_fn_vCreateViewRenderTarget(pstNext);
    EXPECT_EQ(pstNext->m_ucTarget, ucSlot) << "the next view of that size takes it again";
    // Asking again gives the held slot back first: nothing is left handed out.
    WOR_fn_vCreateViewRenderTarget(pstNext);
    EXPECT_EQ(pstNext->m_ucTarget, ucSlot);
    // One target in total shows that neither the second view nor the repeated request made
    // another.
    EXPECT_EQ(m_pstPool->m_stTargets.m_ulCount, 1u);
    WOR_fn_vReleaseViewRenderTarget(pstNext);
}

TEST_F(ViewTarget, WithoutADeviceOrPoolTheRecordHasNoSlot)
{
    WOR_st_ViewTarget* pst = WOR_fn_pstNewViewTarget();
    WOR_fn_vCreateViewRenderTarget(pst);
    EXPECT_EQ(pst->m_ucTarget, WOR_C_ucNoViewTarget) << "no driver";
    // With a driver but no pool the record gets the failed marker, a different value from the one
    // for no target, so code testing for a usable slot must exclude both.
    ASSERT_TRUE(Create());
    WOR_fn_vCreateViewRenderTarget(pst);
    EXPECT_EQ(pst->m_ucTarget, GDRV_C_ucTargetFailed) << "no pool";
    // A record carrying the failed marker must still be releasable, and null must be accepted by
    // both calls; getting through these lines is the check.
    WOR_fn_vReleaseViewRenderTarget(pst);
    WOR_fn_vReleaseViewRenderTarget(nullptr);
    WOR_fn_vCreateViewRenderTarget(nullptr);
}

TEST_F(ViewTarget, ADeviceResetHandsASlotSizedForTheNewScreen)
{
    Start();
    WOR_st_ViewTarget* pst = WOR_fn_pstNewViewTarget();
    WOR_fn_vCreateViewRenderTarget(pst);
    const u8 ucSlot = pst->m_ucTarget;
    WOR_fn_vViewTargetDeviceRelease(pst);
    EXPECT_EQ(pst->m_ucTarget, WOR_C_ucNoViewTarget);
    EXPECT_TRUE(IsAvailable(ucSlot));
    // The new screen size is written straight into the present parameters between release and
    // restore, so restore must read it afresh: (800 + 1) / 2 is 400 and (600 + 1) / 2 is 300.
    Driver()->m_pstPresentParameters->BackBufferWidth = 800;
    Driver()->m_pstPresentParameters->BackBufferHeight = 600;
    WOR_fn_vViewTargetDeviceRestore(pst);
    ASSERT_LT(pst->m_ucTarget, GDRV_C_ulMaxPoolTargets);
    // The old slot is available again, but its target was requested at 320 by 240, so the 400 by
    // 300 request must not take it.
    EXPECT_NE(pst->m_ucTarget, ucSlot);
    EXPECT_EQ(GDRV_fn_pstGetPoolTarget(pst->m_ucTarget)->m_uwRequestedWidth, 400);
    EXPECT_EQ(GDRV_fn_pstGetPoolTarget(pst->m_ucTarget)->m_uwRequestedHeight, 300);
    WOR_fn_vViewTargetDeviceRelease(nullptr);
    WOR_fn_vReleaseViewRenderTarget(pst);
}

}  // namespace
