// The render-target pool: reuse of given-back targets by the codes they were
// asked for, world-scoped targets freed at a world reset, depth shares, the
// fixed number of indexes, every target back after a device reset, and a
// target freed with its last holder; and the screen capture's arming, its
// two takers and its slots.
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/gdrv_present.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tests/common/error_log.h"
#include "tests/engine/graphicdxkit/gdrv_fixture.h"
#include "trov/core/trov_memory_count.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr u32 kScreen = 0xFFFFFFFF;

class GDRV_Pool : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        m_pstPool = GDRV_fn_pstCreateRenderTargetPool();
        ASSERT_NE(m_pstPool, nullptr);
    }
    void TearDown() override
    {
        GDRV_fn_vReleaseRenderTargetPool(m_pstPool);
        GDRV_Test::TearDown();
    }
    std::vector<u8> Available() const
    {
        const u8* p = ENG_fn_pArrayData<u8>(&m_pstPool->m_stAvailable);
        return std::vector<u8>(p, p + m_pstPool->m_stAvailable.m_ulCount);
    }
    std::vector<u8> Free() const
    {
        const u8* p = ENG_fn_pArrayData<u8>(&m_pstPool->m_stFree);
        return std::vector<u8>(p, p + m_pstPool->m_stFree.m_ulCount);
    }
    static TEX_st_RenderTarget* Target(u8 uc) { return GDRV_fn_pstGetPoolTarget(uc); }
    void LoseAndRecover()
    {
        D3D9_fn_vLoseDevice(Device());
        D3D9_fn_vRegainDevice(Device());
        Driver()->vRecoverDevice();
    }

    GDRV_st_RenderTargetPool* m_pstPool = nullptr;
};

TEST_F(GDRV_Pool, GivenBackTargetsAreReusedOnceEach)
{
    const u8 a = GDRV_fn_ucAcquireRenderTarget(kScreen, kScreen, 5, 0, 0);
    const u8 b = GDRV_fn_ucAcquireRenderTarget(kScreen, kScreen, 5, 0, 0);
    ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
    ASSERT_LT(b, GDRV_C_ulMaxPoolTargets);
    EXPECT_NE(a, b);
    EXPECT_EQ(Target(a)->m_stTexture.m_uwWidth, 640);
    EXPECT_EQ(Target(a)->m_pstEntry->m_uwHeight, 480);
    GDRV_fn_vGiveBackRenderTarget(a);
    GDRV_fn_vGiveBackRenderTarget(a);
    EXPECT_EQ(Available(), std::vector<u8>{a}) << "the second give-back adds nothing";
    EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(640, 480, 5, 0, 0), a);
    const u8 c = GDRV_fn_ucAcquireRenderTarget(kScreen, kScreen, 5, 0, 0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

// A target given back while others still hold it (a view drawing into it, an
// image or a material layer showing it) keeps its picture: it goes to no new
// user until the last of them lets go. A reference that only keeps it for a
// later release (an image's list entry) holds it for nobody.
TEST_F(GDRV_Pool, AGivenBackTargetGoesToNoNewUserUntilItsOtherHoldersLetGo)
{
    struct Case {
        const char* name;
        u32 holders;  // references besides the pool's
        u32 keepers;  // of them, those that only keep it
    };
    for (const Case& c : {Case{"one holder", 1, 0}, Case{"two holders", 2, 0}, Case{"a keeper", 1, 1},
                          Case{"a holder and a keeper", 2, 1}}) {
        SCOPED_TRACE(c.name);
        const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0);
        ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
        TEX_st_Texture* pst = &Target(a)->m_stTexture;
        const void* pPicture = pst->m_pTexture;
        for (u32 i = 0; i < c.holders; ++i)
            ASSERT_TRUE(TEX_fn_bHoldTexture(pst));
        for (u32 i = 0; i < c.keepers; ++i)
            GDRV_fn_vKeepTarget(pst, true);
        GDRV_fn_vGiveBackRenderTarget(a);
        // The next users of its size, each kept, while the holders let go one by one.
        for (u32 ulOthers = c.holders - c.keepers;; --ulOthers) {
            const u8 next = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0);
            if (!ulOthers) {
                EXPECT_EQ(next, a) << "let go of by all, it is the pool's to hand out";
                break;
            }
            EXPECT_NE(next, a) << ulOthers << " still show it";
            EXPECT_EQ(pst->m_pTexture, pPicture);
            TEX_fn_vReleaseTexture(pst);
        }
        for (u32 i = 0; i < c.keepers; ++i) {
            GDRV_fn_vKeepTarget(pst, false);
            TEX_fn_vReleaseTexture(pst);
        }
        EXPECT_EQ(TEX_fn_uwTextureHolders(pst), 1u);
        GDRV_fn_vGiveBackRenderTarget(a);
    }
}

// A target given back takes none of its depth shares with it: the next user
// of a sharer would draw with another's depth, and a sharer of a given-back
// target into the depth of whatever that target's next user draws. The
// sharer draws with its own depth again, and nothing holds the other for it.
TEST_F(GDRV_Pool, AGivenBackTargetEndsTheDepthSharesItIsEitherSideOf)
{
    struct Case {
        const char* name;
        bool bDevice;      // the sharer draws with the device's depth
        bool bSharerGoes;  // else the source is given back
    };
    for (const Case& c : {Case{"the sharer given back", false, true}, Case{"the source given back", false, false},
                          Case{"a sharer of the device's depth given back", true, true}}) {
        SCOPED_TRACE(c.name);
        const u8 source = c.bDevice ? GDRV_C_ucDeviceDepth : GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 0);
        const u8 sharer = GDRV_fn_ucAcquireRenderTarget(128, 128, 5, 18, 0);
        ASSERT_LT(sharer, GDRV_C_ulMaxPoolTargets);
        const GDRV_st_Surface* pstOwn = Target(sharer)->m_pstEntry->m_pstDepth;
        ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(sharer, source));
        ASSERT_NE(Target(sharer)->m_pstEntry->m_pstDepth, pstOwn);
        const u8 given = c.bSharerGoes ? sharer : source;
        GDRV_fn_vGiveBackRenderTarget(given);
        EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 0u);
        EXPECT_EQ(Target(sharer)->m_pstEntry->m_pstDepth, pstOwn) << "it draws with another's depth";
        EXPECT_EQ(Target(sharer)->m_pstOwnDepth, nullptr);
        if (!c.bDevice) {
            EXPECT_EQ(TEX_fn_uwTextureHolders(&Target(source)->m_stTexture), 1u) << "a share still holds the source";
        }
        const TEX_st_RenderTarget* pstGiven = Target(given);
        EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(pstGiven->m_uwRequestedWidth, pstGiven->m_uwRequestedHeight, 5, 18, 0),
                  given)
            << "the next user of its size";
        for (const u8 uc : {sharer, source})
            GDRV_fn_vGiveBackRenderTarget(uc);
    }
}

// A target made without depth (the HDR target, a script's colour-only
// target) that shares another's depth has no depth of its own to go back to:
// once the share ends it must draw with none, not keep the other's surface.
// Kept, the other's next user and it draw into one depth surface, and the
// depthless target's own next user is handed a depth it never asked for.
TEST_F(GDRV_Pool, ADepthlessSharerHasNoDepthOnceItsShareEnds)
{
    struct Case {
        const char* name;
        bool bDevice;      // the sharer draws with the device's depth
        bool bSharerGoes;  // else the source is given back
        u32 size;          // of the sharer, one per case
    };
    for (const Case& c : {Case{"the sharer given back", false, true, 128}, Case{"the source given back", false, false, 120},
                          Case{"a sharer of the device's depth given back", true, true, 112}}) {
        SCOPED_TRACE(c.name);
        const u8 source = c.bDevice ? GDRV_C_ucDeviceDepth : GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 0);
        const u8 sharer = GDRV_fn_ucAcquireRenderTarget(c.size, c.size, 5, 0, 0);
        ASSERT_LT(sharer, GDRV_C_ulMaxPoolTargets);
        ASSERT_FALSE(GDRV_fn_bTargetHasDepth(sharer));
        ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(sharer, source));
        ASSERT_TRUE(GDRV_fn_bTargetHasDepth(sharer));
        GDRV_fn_vGiveBackRenderTarget(c.bSharerGoes ? sharer : source);
        EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 0u);
        EXPECT_FALSE(GDRV_fn_bTargetHasDepth(sharer)) << "the share ended, its depth stayed";
        for (const u8 uc : {sharer, source})
            GDRV_fn_vGiveBackRenderTarget(uc);
        const u8 again = GDRV_fn_ucAcquireRenderTarget(c.size, c.size, 5, 0, 0);
        ASSERT_EQ(again, sharer) << "the next user of its size";
        EXPECT_FALSE(GDRV_fn_bTargetHasDepth(again)) << "handed a depth it never asked for";
        GDRV_fn_vGiveBackRenderTarget(again);
    }
}

// A share names indexes, and nothing stops it naming one that is no longer
// handed out: made after a give-back, it outlives the next hand-out, and the
// next user of either side draws with a depth someone else uses (or, for an
// index waiting on its holders, sizes a picture they still show).
TEST_F(GDRV_Pool, AShareNamingATargetGivenBackIsRefused)
{
    struct Case {
        const char* name;
        bool bOwnerGivenBack;  // else the depth's source is
    };
    for (const Case& c : {Case{"the source given back", false}, Case{"the sharer given back", true}}) {
        SCOPED_TRACE(c.name);
        const u8 source = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 0);
        const u8 sharer = GDRV_fn_ucAcquireRenderTarget(128, 128, 5, 18, 0);
        ASSERT_LT(source, GDRV_C_ulMaxPoolTargets);
        ASSERT_LT(sharer, GDRV_C_ulMaxPoolTargets);
        const u8 given = c.bOwnerGivenBack ? sharer : source;
        GDRV_fn_vGiveBackRenderTarget(given);
        ASSERT_EQ(Available(), std::vector<u8>{given});
        EXPECT_FALSE(GDRV_fn_bShareDepthBuffer(sharer, source)) << "a share with an index nobody was handed";
        const TEX_st_RenderTarget* pstGiven = Target(given);
        const u8 next = GDRV_fn_ucAcquireRenderTarget(pstGiven->m_uwRequestedWidth, pstGiven->m_uwRequestedHeight, 5,
                                                      18, 0);
        ASSERT_EQ(next, given) << "the next user of its size";
        EXPECT_NE(Target(sharer)->m_pstEntry->m_pstDepth, Target(source)->m_pstEntry->m_pstDepth)
            << "the new user draws into a depth another target uses";
        EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 0u);
        for (const u8 uc : {sharer, source})
            GDRV_fn_vGiveBackRenderTarget(uc);
    }
}

// A world-scoped target given back while a view or an image still holds it
// waits for them; a world change must not free its index for the next world
// while they still hold it: the next acquire re-creates the picture inside
// the very target they show.
TEST_F(GDRV_Pool, AWorldChangeHandsAHeldGivenBackTargetToNoNewUser)
{
    const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1);
    ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
    TEX_st_Texture* pst = &Target(a)->m_stTexture;
    ASSERT_TRUE(TEX_fn_bHoldTexture(pst));
    GDRV_fn_vGiveBackRenderTarget(a);
    ASSERT_TRUE(Available().empty()) << "a holder still shows it";
    GDRV_fn_vPurgeWorldTargets(m_pstPool);
    const u8 next = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1);
    EXPECT_NE(next, a) << "the holder now shows what the next world's user draws";
    TEX_fn_vReleaseTexture(pst);
}

// A holder that takes the texture of an index already back in the pool
// (not through the pool's hold, which refuses it) shows it as surely as one
// taken before the give-back, and the next user of its size must not be
// handed it while it does.
TEST_F(GDRV_Pool, AHolderTakenAfterTheGiveBackKeepsTheTargetFromTheNextUser)
{
    const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0);
    ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
    GDRV_fn_vGiveBackRenderTarget(a);
    ASSERT_EQ(Available(), std::vector<u8>{a});
    TEX_st_Texture* pst = &Target(a)->m_stTexture;
    ASSERT_TRUE(TEX_fn_bHoldTexture(pst));
    EXPECT_NE(GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0), a) << "handed to a new user while an image shows it";
    TEX_fn_vReleaseTexture(pst);
    EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0), a) << "let go of, it is the pool's to hand out";
}

// Views, menu images and material layers take their hold through the pool,
// found and held in one step: an index handed out is held; one back in the
// pool (given back, freed by a world change, or waiting for a holder it
// was given back under) holds nothing and says so once, however often it is
// handed out and given back again; an index naming no target is no refusal.
TEST_F(GDRV_Pool, AHoldByIndexIsTakenOnlyOfATargetHandedOut)
{
    struct Case {
        const char* name;
        void (*put)(u8 ucIndex, TEX_st_Texture* pstOther);  // where the index is put
        bool bHeld;
    };
    static constexpr Case kCases[] = {
        {"handed out", [](u8, TEX_st_Texture*) {}, true},
        {"given back", [](u8 uc, TEX_st_Texture*) { GDRV_fn_vGiveBackRenderTarget(uc); }, false},
        {"freed by a world change",
         [](u8, TEX_st_Texture*) { GDRV_fn_vPurgeWorldTargets(GDRV_fn_pstGetRenderTargetPool()); }, false},
        {"given back under another holder",
         [](u8 uc, TEX_st_Texture* pstOther) {
             ASSERT_TRUE(TEX_fn_bHoldTexture(pstOther));
             GDRV_fn_vGiveBackRenderTarget(uc);
         },
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1);
        ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
        TEX_st_Texture* pst = &Target(a)->m_stTexture;
        c.put(a, pst);
        const u16 uwHolders = TEX_fn_uwTextureHolders(pst);
        kova_test::ErrorLog log(Trov::LogWarning);
        for (int i = 0; i < 2; ++i) {
            bool bRefused = !c.bHeld;
            TEX_st_RenderTarget* pstHeld = GDRV_fn_pstHoldPoolTarget(a, &bRefused);
            EXPECT_EQ(pstHeld != nullptr, c.bHeld);
            EXPECT_EQ(bRefused, !c.bHeld);
            EXPECT_EQ(TEX_fn_uwTextureHolders(pst), uwHolders + (c.bHeld ? 1 : 0));
            if (pstHeld)
                TEX_fn_vReleaseTexture(&pstHeld->m_stTexture);
        }
        EXPECT_EQ(log.Count("render target " + std::to_string(a) + " was given back"), c.bHeld ? 0u : 1u);
        if (TEX_fn_uwTextureHolders(pst) > 1)
            TEX_fn_vReleaseTexture(pst);  // the other holder lets go
        // Handed out again it is held; refused again after each give-back (as
        // a script doing this every frame is), the refusal is not said again.
        for (int i = 0; i < 3; ++i) {
            GDRV_fn_vGiveBackRenderTarget(a);
            ASSERT_EQ(GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1), a);
            TEX_st_RenderTarget* pstAgain = GDRV_fn_pstHoldPoolTarget(a);
            ASSERT_NE(pstAgain, nullptr);
            TEX_fn_vReleaseTexture(&pstAgain->m_stTexture);
            GDRV_fn_vGiveBackRenderTarget(a);
            EXPECT_EQ(GDRV_fn_pstHoldPoolTarget(a), nullptr);
        }
        EXPECT_EQ(log.Count("render target " + std::to_string(a) + " was given back"), 1u);
        GDRV_fn_vReleaseRenderTargets(m_pstPool);
    }
    bool bRefused = true;
    EXPECT_EQ(GDRV_fn_pstHoldPoolTarget(200, &bRefused), nullptr);
    EXPECT_FALSE(bRefused) << "an index naming no target";
}

// A depthless target that shares one depth and then another goes back to
// none when the share ends, not to the first depth it borrowed.
TEST_F(GDRV_Pool, ADepthlessTargetSharedTwiceEndsWithNoDepth)
{
    const u8 first = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 0);
    const u8 second = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 0);
    const u8 sharer = GDRV_fn_ucAcquireRenderTarget(128, 128, 5, 0, 0);
    ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(sharer, first));
    ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(sharer, second));
    ASSERT_EQ(Target(sharer)->m_pstEntry->m_pstDepth, Target(second)->m_pstEntry->m_pstDepth);
    GDRV_fn_vGiveBackRenderTarget(sharer);
    EXPECT_FALSE(GDRV_fn_bTargetHasDepth(sharer)) << "went back to the depth of the first share";
}

// Wherever a world-scoped slot sits when the world changes (handed out,
// given back, or freed by an earlier change) a holder that still shows it
// keeps it whole from the next user; once the holder lets go it goes free and
// comes back at whatever size is asked next.
TEST_F(GDRV_Pool, AWorldSlotAHolderShowsGoesFreeOnlyOnceItLetsGo)
{
    enum class At { HandedOut, GivenBack, FreedEarlier };
    struct Case {
        const char* name;
        At at;
        bool bHeldBeforeTheChange;
    };
    for (const Case& c : {Case{"handed out", At::HandedOut, true}, Case{"given back", At::GivenBack, true},
                          Case{"held after the give-back", At::GivenBack, false},
                          Case{"freed by an earlier change", At::FreedEarlier, false}}) {
        SCOPED_TRACE(c.name);
        const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1);
        ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
        TEX_st_Texture* pst = &Target(a)->m_stTexture;
        if (c.at != At::HandedOut)
            GDRV_fn_vGiveBackRenderTarget(a);
        if (c.at == At::FreedEarlier) {
            GDRV_fn_vPurgeWorldTargets(m_pstPool);
            ASSERT_EQ(Free(), std::vector<u8>{a});
        }
        ASSERT_TRUE(TEX_fn_bHoldTexture(pst));
        void* pPicture = pst->m_pTexture;
        if (c.bHeldBeforeTheChange)
            GDRV_fn_vPurgeWorldTargets(m_pstPool);
        const u8 b = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 1);
        EXPECT_NE(b, a) << "handed to the next user while a holder shows it";
        EXPECT_EQ(pst->m_pTexture, pPicture) << "its picture made anew under the holder";
        GDRV_fn_vPurgeWorldTargets(m_pstPool);
        EXPECT_EQ(Free(), std::vector<u8>{b}) << "freed under its holder";
        TEX_fn_vReleaseTexture(pst);
        const u8 again = GDRV_fn_ucAcquireRenderTarget(32, 32, 5, 0, 0);
        EXPECT_EQ(again, a) << "let go of, it is free for any size";
        EXPECT_EQ(Target(a)->m_stTexture.m_uwWidth, 32);
        GDRV_fn_vGiveBackRenderTarget(again);
        GDRV_fn_vReleaseRenderTargets(m_pstPool);
    }
}

TEST_F(GDRV_Pool, RequestsMatchOnTheCodesTheyAskedFor)
{
    // Creation makes format 31 an A8R8G8B8 target and picks its own depth
    // format; a request with the same codes still finds it.
    const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 64, 31, 16, 0);
    ASSERT_LT(a, GDRV_C_ulMaxPoolTargets);
    EXPECT_EQ(Target(a)->m_stTexture.m_ucFormat, 5);
    GDRV_fn_vGiveBackRenderTarget(a);
    EXPECT_NE(GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 16, 0), a);
    EXPECT_NE(GDRV_fn_ucAcquireRenderTarget(64, 64, 31, 18, 0), a);
    EXPECT_NE(GDRV_fn_ucAcquireRenderTarget(64, 32, 31, 16, 0), a);
    EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(64, 64, 31, 16, 0), a);
}

TEST_F(GDRV_Pool, AWorldResetFreesWorldScopedTargetsForTheNextRequest)
{
    const u8 handed = GDRV_fn_ucAcquireRenderTarget(128, 128, 5, 0, 1);
    const u8 kept = GDRV_fn_ucAcquireRenderTarget(128, 128, 5, 0, 0);
    const u8 given = GDRV_fn_ucAcquireRenderTarget(128, 128, 5, 0, 1);
    GDRV_fn_vGiveBackRenderTarget(given);
    EXPECT_TRUE(Target(handed)->m_stTexture.m_ucFlags & TEX_C_ucFlagWorldTarget);

    GDRV_fn_vPurgeWorldTargets(m_pstPool);
    EXPECT_EQ(Free(), (std::vector<u8>{given, handed}));
    EXPECT_TRUE(Available().empty());
    EXPECT_EQ(Target(handed)->m_stTexture.m_pTexture, nullptr);
    EXPECT_FALSE(Target(handed)->m_stTexture.m_ucFlags & TEX_C_ucFlagWorldTarget);
    EXPECT_NE(Target(kept)->m_stTexture.m_pTexture, nullptr);

    // The last freed index comes back at the new size.
    EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 0, 0), handed);
    EXPECT_EQ(Target(handed)->m_stTexture.m_uwWidth, 256);
    EXPECT_EQ(Free(), std::vector<u8>{given});
}

TEST_F(GDRV_Pool, DepthIsSharedOnlyFromASurfaceAtLeastAsLarge)
{
    const u8 small = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 0);
    const u8 large = GDRV_fn_ucAcquireRenderTarget(512, 512, 5, 18, 0);
    const u8 plain = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 0, 0);
    EXPECT_TRUE(GDRV_fn_bTargetHasDepth(small));
    EXPECT_FALSE(GDRV_fn_bTargetHasDepth(plain));
    EXPECT_FALSE(GDRV_fn_bTargetHasDepth(200));

    EXPECT_FALSE(GDRV_fn_bShareDepthBuffer(large, small));
    EXPECT_TRUE(GDRV_fn_bShareDepthBuffer(small, large));
    EXPECT_EQ(Target(small)->m_pstEntry->m_pstDepth, Target(large)->m_pstEntry->m_pstDepth);
    EXPECT_NE(Target(small)->m_pstOwnDepth, nullptr);
    EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 1u);

    EXPECT_FALSE(GDRV_fn_bShareDepthBuffer(plain, GDRV_C_ucNoDepthTarget));
    EXPECT_FALSE(GDRV_fn_bShareDepthBuffer(GDRV_C_ucTargetFailed, small));
    EXPECT_FALSE(GDRV_fn_bShareDepthBuffer(small, plain)) << "the other target has no depth surface";
    EXPECT_TRUE(GDRV_fn_bShareDepthBuffer(plain, plain));
    EXPECT_TRUE(GDRV_fn_bShareDepthBuffer(plain, GDRV_C_ucDeviceDepth));
    EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 2u);
}

TEST_F(GDRV_Pool, The255thTargetIsRefused)
{
    for (u32 i = 0; i < GDRV_C_ulMaxPoolTargets; ++i)
        ASSERT_EQ(GDRV_fn_ucAcquireRenderTarget(1, 1, 5, 0, 0), i);
    EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(1, 1, 5, 0, 0), GDRV_C_ucTargetFailed);
    EXPECT_EQ(m_pstPool->m_stTargets.m_ulCount, GDRV_C_ulMaxPoolTargets);
    GDRV_fn_vGiveBackRenderTarget(7);
    EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(1, 1, 5, 0, 0), 7);
}

TEST_F(GDRV_Pool, ADeviceResetBringsTargetsRectanglesAndDeviceSharesBack)
{
    const u8 shared = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 1);
    const u8 given = GDRV_fn_ucAcquireRenderTarget(128, 64, 5, 0, 0);
    const u8 purged = GDRV_fn_ucAcquireRenderTarget(32, 32, 5, 0, 1);
    GDRV_fn_vGiveBackRenderTarget(given);
    ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(shared, GDRV_C_ucDeviceDepth));
    Target(given)->m_pstEntry->m_uwX = 8;
    GDRV_fn_vPurgeWorldTargets(m_pstPool);
    GDRV_fn_vGiveBackRenderTarget(shared);  // freed by the purge: ignored
    EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 0u) << "a world target's share with the device goes with it";
    const u8 again = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 0);
    ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(again, GDRV_C_ucDeviceDepth));

    LoseAndRecover();
    for (u8 uc : {again, given, purged}) {
        ASSERT_NE(Target(uc), nullptr);
        EXPECT_NE(Target(uc)->m_stTexture.m_pTexture, nullptr) << int(uc);
    }
    EXPECT_EQ(Target(given)->m_pstEntry->m_uwX, 8);
    EXPECT_EQ(Target(given)->m_pstEntry->m_uwWidth, 128);
    EXPECT_EQ(Target(given)->m_pstEntry->m_uwHeight, 64);
    // The free index came back as available.
    EXPECT_TRUE(Free().empty());
    EXPECT_EQ(again, purged) << "the last freed index";
    EXPECT_EQ(Available(), (std::vector<u8>{given, shared}));
    IDirect3DSurface9* pDeviceDepth = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&pDeviceDepth), D3D_OK);
    ASSERT_NE(Target(again)->m_pstEntry->m_pstDepth, nullptr);
    EXPECT_EQ(Target(again)->m_pstEntry->m_pstDepth->m_pSurface, pDeviceDepth);
    pDeviceDepth->Release();
}

TEST_F(GDRV_Pool, ActiveTargetsArePushedAgainAfterAReset)
{
    const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 32, 5, 0, 0);
    ASSERT_TRUE(GDRV_fn_bBeginPooledTarget(a));
    EXPECT_FALSE(GDRV_fn_bBeginPooledTarget(200));
    EXPECT_EQ(Driver()->m_ulTargetCount, 2u);
    LoseAndRecover();
    ASSERT_EQ(Driver()->m_ulTargetCount, 2u);
    EXPECT_EQ(Driver()->m_astTargets[1].m_uwWidth, 64);
    EXPECT_EQ(Driver()->m_astTargets[1].m_pstColour, Target(a)->m_pstEntry->m_pstColour);
    GDRV_fn_vEndRenderTarget();
    EXPECT_EQ(Driver()->m_ulTargetCount, 1u);
}

// A render target's holders: the pool that made it, a holder's own texture
// (a material layer's slot), a holder's override, an id's texture and Draw's
// hold. Each takes its count through the texture's door and lets it go
// through the texture's release, the pool too, so in every order of release
// the target stays whole (its count, its device objects) while one holds it,
// across a device reset, and goes with the last; nothing is left behind.
TEST_F(GDRV_Pool, ATargetFreesWithItsLastHolderInEveryOrder)
{
    enum Door { kPool, kSlot, kOverride, kId, kDraw };
    static const char* const kNames[] = {"the pool", "a holder's slot", "a holder's override", "an id",
                                         "Draw's hold"};
    // Once, so that the pool's lists have their blocks before anything is counted.
    ASSERT_LT(GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0), GDRV_C_ulMaxPoolTargets);
    GDRV_fn_vReleaseRenderTargets(m_pstPool);
    const u32 ulBlocks = Trov::GetLiveBlockCount();
    const u32 ulObjects = D3D9_fn_ulLiveObjects();

    std::vector<Door> order = {kPool, kSlot, kOverride, kId, kDraw};
    do {
        std::string sWhat;
        for (Door e : order)
            sWhat += std::string(kNames[e]) + "; ";
        SCOPED_TRACE("let go by " + sWhat);
        TEX_st_TextureHolder stHolder;
        TEX_fn_vInitTextureHolder(&stHolder);
        TEX_st_TextureIdEntry stId{};
        const u8 uc = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 0, 0);
        ASSERT_LT(uc, GDRV_C_ulMaxPoolTargets);
        TEX_st_Texture* pst = &Target(uc)->m_stTexture;
        ASSERT_EQ(pst->m_uwRefCount, 1) << "the pool's";
        // The others take it in the reverse of the order they let it go.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            switch (*it) {
            case kSlot:
                TEX_fn_vSetTextureRef(&stHolder, pst);
                break;
            case kOverride:
                TEX_fn_vReplaceTexture(pst, &stHolder.m_pstOverride);
                break;
            case kId:
                TEX_fn_vSetIdTexture(&stId, pst);
                break;
            case kDraw:
                ASSERT_TRUE(TEX_fn_bHoldTexture(pst));
                break;
            case kPool:
                break;
            }
        }
        ASSERT_EQ(pst->m_uwRefCount, order.size());
        LoseAndRecover();
        ASSERT_EQ(pst->m_uwRefCount, order.size()) << "a reset makes its data again and keeps its holders";
        const u32 ulWithTarget = D3D9_fn_ulLiveObjects();
        ASSERT_GT(ulWithTarget, ulObjects);
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_EQ(D3D9_fn_ulLiveObjects(), ulWithTarget) << "freed under " << order.size() - i << " holder(s)";
            ASSERT_EQ(pst->m_uwRefCount, order.size() - i);
            switch (order[i]) {
            case kPool:
                GDRV_fn_vReleaseRenderTargets(m_pstPool);
                break;
            case kSlot:
                TEX_fn_vSetTextureRef(&stHolder, nullptr);
                break;
            case kOverride:
                TEX_fn_vReplaceTexture(nullptr, &stHolder.m_pstOverride);
                break;
            case kId:
                TEX_fn_vSetIdTexture(&stId, nullptr);
                break;
            case kDraw:
                TEX_fn_vReleaseTexture(pst);
                break;
            }
        }
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), ulObjects) << "its device objects went with its last holder";
        EXPECT_EQ(Trov::GetLiveBlockCount(), ulBlocks) << "the target and its entry went with its last holder";
        GDRV_fn_vReleaseRenderTargets(m_pstPool);
    } while (std::next_permutation(order.begin(), order.end()));
}

// ---- screen capture ----

struct FakeMaterial {
    TEX_st_Texture* m_pstTexture;
};
u32 g_ulMaterials = 0;

MAT_st_Material* MakeMaterial(TEX_st_Texture* pstTexture)
{
    ++g_ulMaterials;
    TEX_fn_bAddTextureReference(pstTexture);
    return reinterpret_cast<MAT_st_Material*>(new FakeMaterial{pstTexture});
}

void ReleaseMaterial(MAT_st_Material* pst)
{
    auto* p = reinterpret_cast<FakeMaterial*>(pst);
    --g_ulMaterials;
    TEX_fn_vReleaseTexture(p->m_pstTexture);
    delete p;
}

class GDRV_Capture : public GDRV_Test {
protected:
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        const GDRV_st_CaptureMaterialCalls st = {&MakeMaterial, &ReleaseMaterial};
        GDRV_fn_vSetCaptureMaterialCalls(&st);
        g_ulMaterials = 0;
    }
    void TearDown() override
    {
        GDRV_fn_vClearScreenCapture();
        EXPECT_EQ(g_ulMaterials, 0u);
        GDRV_fn_vSetCaptureMaterialCalls(nullptr);
        GDRV_Test::TearDown();
    }
    // One frame's two chances: the post-processing pass, then the service
    // after the menus.
    void Frame()
    {
        GDRV_fn_vPostProcessCapture();
        GDRV_fn_vServiceScreenCapture();
    }
    static s32 Countdown()
    {
        s32 l = 0;
        GDRV_fn_vGetCaptureState(&l, nullptr, nullptr);
        return l;
    }
    static bool Take(MAT_st_Material** ppst, u8 bSlotB)
    {
        *ppst = GDRV_fn_pstTakeCapture(bSlotB);
        return *ppst != nullptr;
    }
};

TEST_F(GDRV_Capture, RequestsAreTakenByThePassTheirMenusFlagNames)
{
    MAT_st_Material* pst = nullptr;
    GDRV_fn_vRequestScreenCapture(0, 0);
    GDRV_fn_vPostProcessCapture();
    EXPECT_EQ(Countdown(), 0);
    ASSERT_TRUE(Take(&pst, 0));
    auto* pFake = reinterpret_cast<FakeMaterial*>(pst);
    EXPECT_EQ(pFake->m_pstTexture->m_uwWidth, 640);
    EXPECT_EQ(pFake->m_pstTexture->m_uwHeight, 480);
    EXPECT_EQ(pFake->m_pstTexture->m_ucFlags, TEX_C_ucFlagNotRegistered);
    ReleaseMaterial(pst);

    // With menus the post-processing pass leaves it to the service.
    GDRV_fn_vRequestScreenCapture(1, 0);
    GDRV_fn_vPostProcessCapture();
    EXPECT_FALSE(Take(&pst, 0));
    GDRV_fn_vServiceScreenCapture();
    ASSERT_TRUE(Take(&pst, 0));
    ReleaseMaterial(pst);

    // A delayed request skips one frame first.
    GDRV_fn_vRequestScreenCapture(0, 1);
    Frame();
    EXPECT_FALSE(Take(&pst, 0));
    EXPECT_EQ(Countdown(), 1);
    Frame();
    ASSERT_TRUE(Take(&pst, 0));
    ReleaseMaterial(pst);
}

TEST_F(GDRV_Capture, ARequestWithoutMenusTheServiceSeesFirstIsDropped)
{
    GDRV_fn_vRequestScreenCapture(0, 0);
    GDRV_fn_vServiceScreenCapture();
    EXPECT_EQ(Countdown(), 0);
    MAT_st_Material* pst = nullptr;
    EXPECT_FALSE(Take(&pst, 0));
}

TEST_F(GDRV_Capture, ATransitionCaptureGoesToSlotBAndFreezesThePresent)
{
    GDRV_fn_vRequestCaptureForTransition();
    EXPECT_FALSE(GDRV_fn_bIsTransitionCapturePending());
    GDRV_fn_vPostProcessCapture();
    EXPECT_TRUE(GDRV_fn_bIsTransitionCapturePending());
    MAT_st_Material* pst = nullptr;
    EXPECT_FALSE(Take(&pst, 0));

    // The frame end presents once more with the capture pending, then holds.
    const u32 ulPresents = D3D9_fn_stGetCounters(Device()).m_ulPresents;
    GDRV_fn_vPresentFrame();
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulPresents, ulPresents + 1);
    ASSERT_TRUE(Take(&pst, 1));
    EXPECT_FALSE(GDRV_fn_bIsTransitionCapturePending());
    GDRV_fn_vPresentFrame();
    EXPECT_EQ(D3D9_fn_stGetCounters(Device()).m_ulPresents, ulPresents + 1);
    ReleaseMaterial(pst);
    GDRV_g_bFreezePresent = 0;
}

TEST_F(GDRV_Capture, AFailedReadBackLeavesBothSlotsEmptyAndTheRequestCleared)
{
    GDRV_fn_vRequestScreenCapture(0, 0);
    GDRV_fn_vPostProcessCapture();
    GDRV_fn_vRequestCaptureForTransition();
    GDRV_fn_vPostProcessCapture();
    // A new capture replaces the pictures of both slots.
    EXPECT_EQ(g_ulMaterials, 1u);
    EXPECT_TRUE(GDRV_fn_bIsTransitionCapturePending());

    GDRV_fn_vRequestScreenCapture(0, 0);
    GDRV_fn_vRequestCaptureForTransition();
    // No system-memory copy of the back buffer's format can be made now.
    const D3DFORMAT eBack = Driver()->m_pstPresentParameters->BackBufferFormat;
    auto& astFormats = D3D9_fn_rstGetMachine().m_astFormats;
    astFormats.erase(std::remove_if(astFormats.begin(), astFormats.end(),
                                    [&](const D3D9_st_FormatSupport& st) { return st.m_eFormat == eBack; }),
                     astFormats.end());
    GDRV_fn_vPostProcessCapture();
    EXPECT_EQ(g_ulMaterials, 0u);
    u8 bSlotB = 1;
    GDRV_fn_vGetCaptureState(nullptr, &bSlotB, nullptr);
    EXPECT_EQ(bSlotB, 0);
    EXPECT_EQ(Countdown(), 0);
    EXPECT_FALSE(GDRV_fn_bIsTransitionCapturePending());
}

}  // namespace

// A script's share makes the depth's source held by the sharer's record, and
// a script's give-back of a held target is refused. A script that gives its
// two targets back in the order it acquired them (the source first), or two
// targets sharing each other's depth, must still end with both back in the
// pool: refused once, the give-back is never tried again, and a script doing
// this each frame takes every index of the pool within a world.
TEST_F(GDRV_Pool, AScriptsSharedTargetsGoBackInAnyOrder)
{
    struct Case {
        const char* name;
        bool bSourceFirst;
        bool bEachOthers;  // the source shares the sharer's depth as well
    };
    for (const Case& c : {Case{"the sharer first", false, false}, Case{"the source first", true, false},
                          Case{"each other's depth", false, true}}) {
        SCOPED_TRACE(c.name);
        for (int iFrame = 0; iFrame < 3; ++iFrame) {
            const u8 source = GDRV_fn_ucAcquireRenderTarget(256, 256, 5, 18, 1);
            const u8 sharer = GDRV_fn_ucAcquireRenderTarget(128, 128, 5, 18, 1);
            ASSERT_LT(source, GDRV_C_ulMaxPoolTargets);
            ASSERT_LT(sharer, GDRV_C_ulMaxPoolTargets);
            GDRV_fn_vLendToScript(source);
            GDRV_fn_vLendToScript(sharer);
            ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(sharer, source));
            if (c.bEachOthers)
                GDRV_fn_bShareDepthBuffer(source, sharer);
            for (const u8 uc : c.bSourceFirst ? std::vector<u8>{source, sharer} : std::vector<u8>{sharer, source})
                GDRV_fn_bScriptGivesBack(uc);
            EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 0u) << "frame " << iFrame;
            EXPECT_EQ(Available().size(), 2u) << "frame " << iFrame << ": a given-back target stayed out of the pool";
        }
        EXPECT_LE(m_pstPool->m_stTargets.m_ulCount, 2u) << "each frame took new indexes";
        GDRV_fn_vReleaseRenderTargets(m_pstPool);
    }
}

// Sizes a script hands in as whole numbers: the pool's target keeps its size
// in 16 bits, so a size past that must be refused or kept whole, never a
// target whose texture, rectangle and request disagree (a request that can
// never match again takes a new index each time it is asked).
TEST_F(GDRV_Pool, SizesPastSixteenBitsAreNotTargetsOfAnotherSize)
{
    for (const u32 ulSize : {65536u, 65537u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFBu}) {
        SCOPED_TRACE(ulSize);
        const u8 a = GDRV_fn_ucAcquireRenderTarget(ulSize, 16, 5, 18, 0);
        if (a >= GDRV_C_ulMaxPoolTargets)
            continue;
        const TEX_st_RenderTarget* pst = Target(a);
        EXPECT_EQ(pst->m_uwRequestedWidth, pst->m_pstEntry->m_uwWidth);
        EXPECT_TRUE(pst->m_uwRequestedWidth == ulSize || !pst->m_stTexture.m_pTexture)
            << "a target of width " << pst->m_stTexture.m_uwWidth << " for a request of " << ulSize;
        GDRV_fn_vGiveBackRenderTarget(a);
        EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(ulSize, 16, 5, 18, 0), a) << "the same request again";
        GDRV_fn_vGiveBackRenderTarget(a);
    }
}

// A script's give-back of a target a view still draws into is refused, but
// not dropped: once the view lets go the slot goes back to the pool whether
// the script asks again or not, and the view's target keeps its share's
// depth while it draws. Dropped, the index stays out of the pool for the
// rest of the world.
TEST_F(GDRV_Pool, AScriptsGiveBackUnderAViewGoesBackOnceTheViewLetsGo)
{
    struct Case {
        const char* name;
        bool bAskedAgain;  // else the next acquire takes it in
    };
    for (const Case& c : {Case{"asked again", true}, Case{"never asked again", false}}) {
        SCOPED_TRACE(c.name);
        const u8 source = GDRV_fn_ucAcquireRenderTarget(64, 64, 5, 18, 1);
        const u8 t = GDRV_fn_ucAcquireRenderTarget(32, 32, 5, 0, 1);
        ASSERT_LT(source, GDRV_C_ulMaxPoolTargets);
        ASSERT_LT(t, GDRV_C_ulMaxPoolTargets);
        GDRV_fn_vLendToScript(t);
        ASSERT_TRUE(GDRV_fn_bShareDepthBuffer(t, source));
        TEX_st_RenderTarget* pst = Target(t);
        ASSERT_TRUE(TEX_fn_bHoldTexture(&pst->m_stTexture));  // the view's
        bool bWaits = false;
        EXPECT_FALSE(GDRV_fn_bScriptGivesBack(t, &bWaits));
        EXPECT_TRUE(bWaits);
        EXPECT_NE(GDRV_fn_ucAcquireRenderTarget(32, 32, 5, 0, 1), t) << "handed out under the view";
        EXPECT_EQ(pst->m_pstEntry->m_pstDepth, Target(source)->m_pstEntry->m_pstDepth)
            << "the view's target lost its depth while it draws";
        TEX_fn_vReleaseTexture(&pst->m_stTexture);
        if (c.bAskedAgain) {
            EXPECT_TRUE(GDRV_fn_bScriptGivesBack(t));
        }
        EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(32, 32, 5, 0, 1), t) << "the view let go of it";
        EXPECT_EQ(pst->m_pstEntry->m_pstDepth, nullptr) << "handed out with the depth it shared";
        GDRV_fn_vPurgeWorldTargets(m_pstPool);
        EXPECT_EQ(m_pstPool->m_stShares.m_ulCount, 0u);
    }
}

// A request the device cannot make is refused with a line, asked once or each
// frame: it takes no index (none kept, none left out of the pool), and a
// request it can make is served after it as before.
TEST_F(GDRV_Pool, ARequestTheDeviceCannotMakeIsRefusedAndTakesNoIndex)
{
    const u32 ulPastTheDevice = Driver()->m_pstCaps->MaxTextureWidth + 1;
    struct Case {
        u32 width, height, format;
        const char* line;
    };
    const Case kCases[] = {
        {0, 16, 5, "cannot be made"},
        {16, 0, 5, "cannot be made"},
        {ulPastTheDevice, 16, 5, "cannot be made"},
        {16, 65536, 5, "cannot be made"},
        {0xFFFFFFFBu, 16, 5, "cannot be made"},
        {16, 16, 0x105, "cannot be made"},
        {16, 16, 47, "made no render target"},  // a format it has no texture of
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
        kova_test::ErrorLog log(Trov::LogWarning | Trov::LogError);
        for (int iFrame = 0; iFrame < 3; ++iFrame)
            EXPECT_EQ(GDRV_fn_ucAcquireRenderTarget(c.width, c.height, c.format, 0, 1), GDRV_C_ucTargetFailed);
        EXPECT_EQ(log.Count(c.line), 1u) << "said once for the same request";
        EXPECT_TRUE(Available().empty());
        EXPECT_LE(m_pstPool->m_stTargets.m_ulCount, Free().size()) << "an index kept out of the pool";
        const u8 uc = GDRV_fn_ucAcquireRenderTarget(16, 16, 5, 0, 1);
        ASSERT_LT(uc, GDRV_C_ulMaxPoolTargets);
        EXPECT_NE(Target(uc)->m_stTexture.m_pTexture, nullptr);
        GDRV_fn_vPurgeWorldTargets(m_pstPool);
    }
}

// Every maker of a target (the pool, the renderer's shadow and reflection
// targets) goes through one door that keeps the size in 16 bits: a size past
// the device's largest is refused there with a line and leaves a target
// with no picture and no size, which a device reset does not make again as
// the size's low bits.
TEST_F(GDRV_Pool, ATargetPastTheDevicesLargestSizeHasNoPictureAndNoSize)
{
    const u32 ulMax = Driver()->m_pstCaps->MaxTextureWidth;
    struct Case {
        u32 width, height;
    };
    for (const Case& c : {Case{ulMax + 1, 16}, Case{16, ulMax + 1}, Case{65536 + 100, 16}, Case{16, 65536 + 100},
                          Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TEX_st_RenderTarget* pst = TEX_fn_pstAllocRenderTarget();
        ASSERT_NE(pst, nullptr);
        ASSERT_TRUE(TEX_fn_bHoldTexture(&pst->m_stTexture));
        kova_test::ErrorLog log(Trov::LogWarning | Trov::LogError);
        TEX_fn_vCreateRenderTarget(c.width, c.height, 18, 0, 5, pst);
        EXPECT_EQ(log.Count("cannot be made"), 1u);
        EXPECT_EQ(pst->m_stTexture.m_pTexture, nullptr);
        EXPECT_EQ(pst->m_uwRequestedWidth, 0);
        EXPECT_EQ(pst->m_uwRequestedHeight, 0);
        EXPECT_EQ(pst->m_pstEntry->m_uwWidth, 0);
        EXPECT_EQ(pst->m_pstEntry->m_uwHeight, 0);
        EXPECT_EQ(pst->m_pstEntry->m_pstDepth, nullptr);
        TEX_fn_vRecreateRenderTarget(pst);
        EXPECT_EQ(pst->m_stTexture.m_pTexture, nullptr) << "made again " << pst->m_stTexture.m_uwWidth << " x "
                                                        << pst->m_stTexture.m_uwHeight;
        // A size it makes is made on the same target afterwards.
        TEX_fn_vCreateRenderTarget(32, 16, 18, 0, 5, pst);
        EXPECT_NE(pst->m_stTexture.m_pTexture, nullptr);
        EXPECT_EQ(pst->m_uwRequestedWidth, 32);
        TEX_fn_vReleaseTexture(&pst->m_stTexture);
    }
}

// A target the device cannot make again after a reset matches no request: it
// leaves the available ones for the free ones (said once for the reset), so
// the next requests make their targets on its index instead of the pool
// growing past it; one handed out at the reset goes free when given back.
TEST_F(GDRV_Pool, ATargetTheDeviceCannotMakeAgainAfterAResetGoesFree)
{
    const u8 a = GDRV_fn_ucAcquireRenderTarget(64, 64, 2, 0, 0);
    const u8 b = GDRV_fn_ucAcquireRenderTarget(32, 32, 2, 0, 0);
    const u8 held = GDRV_fn_ucAcquireRenderTarget(16, 16, 2, 0, 0);
    ASSERT_LT(held, GDRV_C_ulMaxPoolTargets);
    D3DSURFACE_DESC stDesc;
    ASSERT_EQ(static_cast<IDirect3DTexture9*>(Target(a)->m_stTexture.m_pTexture)->GetLevelDesc(0, &stDesc), D3D_OK);
    GDRV_fn_vGiveBackRenderTarget(a);
    GDRV_fn_vGiveBackRenderTarget(b);
    ASSERT_EQ(Available().size(), 2u);

    // The adapter no longer makes that format when the device comes back.
    std::vector<D3D9_st_FormatSupport>& astFormats = D3D9_fn_rstGetMachine().m_astFormats;
    const std::vector<D3D9_st_FormatSupport> astBefore = astFormats;
    astFormats.erase(std::remove_if(astFormats.begin(), astFormats.end(),
                                    [&](const D3D9_st_FormatSupport& st) { return st.m_eFormat == stDesc.Format; }),
                     astFormats.end());
    kova_test::ErrorLog log(Trov::LogWarning | Trov::LogError);
    LoseAndRecover();
    astFormats = astBefore;
    EXPECT_EQ(log.Count("could not be made again"), 1u);
    EXPECT_TRUE(Available().empty()) << "kept available with no picture";
    std::vector<u8> aucFree = Free();
    std::sort(aucFree.begin(), aucFree.end());
    EXPECT_EQ(aucFree, (std::vector<u8>{std::min(a, b), std::max(a, b)}));
    ASSERT_EQ(Target(held)->m_stTexture.m_pTexture, nullptr);

    const u32 ulSlots = m_pstPool->m_stTargets.m_ulCount;
    for (int i = 0; i < 2; ++i) {
        const u8 uc = GDRV_fn_ucAcquireRenderTarget(64, 64, 2, 0, 0);
        ASSERT_TRUE(uc == a || uc == b) << int(uc);
        EXPECT_NE(Target(uc)->m_stTexture.m_pTexture, nullptr);
    }
    EXPECT_EQ(m_pstPool->m_stTargets.m_ulCount, ulSlots) << "the pool grew past its dead entries";
    GDRV_fn_vGiveBackRenderTarget(held);
    EXPECT_EQ(Free(), std::vector<u8>{held}) << "given back with no picture";
    EXPECT_TRUE(Available().empty());
}
