// The effect-particle pool: allocation with the reuse of the oldest record,
// release, the request queue with its limit, the cancelling of requests of
// objects that went away, and the emptying at a world re-initialisation.
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/graphicdxkit/render/ren_connect.h"
#include "effect_fixture.h"

#include <bit>

namespace kova_test {
namespace {

using EffectPool = EffectTest;

u32 BitmapCount(const REN_st_EffectPool* pstPool)
{
    u32 n = 0;
    for (u32 w : pstPool->m_aulLive)
        n += static_cast<u32>(std::popcount(w));
    return n;
}

TEST_F(EffectPool, AFullPoolReusesTheEarliestBirthAndKeepsItsCount)
{
    Spawn(0, REN_C_ulEffectParticles);
    ASSERT_EQ(m_pstPool->m_ulLiveCount, REN_C_ulEffectParticles);
    for (u32 i = 0; i < REN_C_ulEffectParticles; ++i)
        m_pstPool->m_astParticles[i].m_fBirthTime = 100.0f + static_cast<f32>(i);
    m_pstPool->m_astParticles[700].m_fBirthTime = 3.0f;
    m_pstPool->m_astParticles[900].m_fBirthTime = 3.0f;  // the lower index wins a tie

    m_pstPool->m_fCurrentTime = 2000.0f;
    Spawn(5, 1);
    EXPECT_EQ(m_pstPool->m_ulLiveCount, REN_C_ulEffectParticles);
    EXPECT_EQ(BitmapCount(m_pstPool), REN_C_ulEffectParticles);
    EXPECT_EQ(m_pstPool->m_astParticles[700].m_fBirthTime, 2000.0f);
    EXPECT_EQ(m_pstPool->m_astParticles[700].m_ulFlags & 0xF, 2u);  // kind 5 moves in mode 2
    EXPECT_EQ(m_pstPool->m_astParticles[900].m_fBirthTime, 3.0f);
}

TEST_F(EffectPool, AFreedRecordIsTheNextOneTaken)
{
    REN_fn_vLockEffectPool();
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(REN_fn_lAllocEffectRecord(m_pstPool), static_cast<s32>(i));
    MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pstMaterial, nullptr);
    pstMaterial->m_uwRefCount = 1;
    REN_fn_vSetEffectRecordMaterial(m_pstPool, 5, pstMaterial);
    EXPECT_EQ(pstMaterial->m_uwRefCount, 2);
    REN_fn_vFreeEffectRecord(m_pstPool, 9);
    REN_fn_vFreeEffectRecord(m_pstPool, 5);
    EXPECT_EQ(m_pstPool->m_ulLiveCount, 10u);
    EXPECT_EQ(m_pstPool->m_apstMaterials[5], nullptr);
    EXPECT_EQ(pstMaterial->m_uwRefCount, 1) << "the freed record let its material go";
    MAT_fn_lReleaseMaterial(pstMaterial);
    // Freeing it twice changes nothing.
    REN_fn_vFreeEffectRecord(m_pstPool, 5);
    EXPECT_EQ(m_pstPool->m_ulLiveCount, 10u);
    EXPECT_EQ(REN_fn_lAllocEffectRecord(m_pstPool), 5);
    EXPECT_EQ(REN_fn_lAllocEffectRecord(m_pstPool), 9);
    EXPECT_EQ(REN_fn_lAllocEffectRecord(m_pstPool), 12);
    REN_fn_vUnlockEffectPool();
}

TEST_F(EffectPool, TheQueueRefusesThe129thRequestAndTheFirst128Spawn)
{
    for (u32 i = 0; i < REN_C_ulEffectRequests; ++i)
        EXPECT_TRUE(REN_fn_bQueueEffectRequest(&m_stTransform, nullptr, 0, 2, nullptr, nullptr, nullptr)) << i;
    EXPECT_FALSE(REN_fn_bQueueEffectRequest(&m_stTransform, nullptr, 0, 2, nullptr, nullptr, nullptr));
    REN_fn_vQueueEffectRequest(&m_stTransform, nullptr, 0, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(REN_fn_ulPendingEffectRequests(), REN_C_ulEffectRequests);

    REN_fn_vProcessEffectRequests();
    EXPECT_EQ(m_pstPool->m_ulLiveCount, 2 * REN_C_ulEffectRequests);
    EXPECT_EQ(REN_fn_ulPendingEffectRequests(), 0u);
    // The next frame has its 128 again.
    EXPECT_TRUE(REN_fn_bQueueEffectRequest(&m_stTransform, nullptr, 0, 1, nullptr, nullptr, nullptr));
}

TEST_F(EffectPool, ARequestSpawnsItsBurstWithItsMaterial)
{
    MTH_st_Matrix stPlacement;
    MTH_fn_vSetIdentity(&stPlacement);
    MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pstMaterial, nullptr);
    pstMaterial->m_uwRefCount = 1;
    REN_fn_vSetEffectRequestElement(3, 0x123);
    ASSERT_TRUE(REN_fn_bQueueEffectRequest(&stPlacement, nullptr, 6, 4, pstMaterial, nullptr, nullptr));
    REN_fn_vSetEffectRequestElement(0, 0);
    EXPECT_EQ(m_pstPool->m_ulLiveCount, 0u);  // nothing before Dust FX
    REN_fn_vProcessEffectRequests();
    ASSERT_EQ(Live().size(), 4u);
    EXPECT_EQ(m_pstPool->m_apstMaterials[3], pstMaterial);
    EXPECT_EQ(Live()[3]->m_ulFlags & 0xF, 1u);  // kind 6 moves in mode 1
    MAT_fn_lReleaseMaterial(pstMaterial);  // the particles keep it to their end
    REN_fn_vResetEffectPool();
}

// Requests of an object that is released before Dust FX runs are dropped,
// whatever placement the object had and whether the request names its
// placement or only its visual.
TEST_F(EffectPool, ARequestOfAReleasedObjectSpawnsNothing)
{
    REN_fn_vConnect();  // a released object's requests are forgotten through it
    GAO_fn_vInitStore();
    struct Case {
        const char* pszName;
        u32 ulFlags;
        bool bByVisual;
    };
    const Case aCases[] = {
        {"matrix placement", GAO_C_ulPlacement | GAO_C_ulMatrix, false},
        {"position placement", GAO_C_ulPlacement, false},
        {"visual only", GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulVisual, true},
    };
    for (const Case& c : aCases) {
        GAO_st_GameObject* pGone = GAO_fn_pstNewGameObject();
        GAO_st_GameObject* pKept = GAO_fn_pstNewGameObject();
        ASSERT_TRUE(pGone && pKept);
        GAO_fn_lChangeIdentityFlags(pGone, c.ulFlags);
        GAO_fn_lChangeIdentityFlags(pKept, GAO_C_ulPlacement | GAO_C_ulMatrix);
        if (c.bByVisual) {
            ASSERT_NE(pGone->m_pstVisual, nullptr);
        }
        // A visual-only request still needs a placement to spawn at: the kept one.
        const void* pPlacement = c.bByVisual ? pKept->m_pPlacement : pGone->m_pPlacement;
        ASSERT_TRUE(REN_fn_bQueueEffectRequest(pPlacement, c.bByVisual ? pGone->m_pstVisual : nullptr, 0, 3,
                                               nullptr, nullptr, nullptr));
        ASSERT_TRUE(REN_fn_bQueueEffectRequest(pKept->m_pPlacement, nullptr, 0, 1, nullptr, nullptr, nullptr));
        GAO_fn_lRelease(pGone, 0);
        REN_fn_vProcessEffectRequests();
        EXPECT_EQ(m_pstPool->m_ulLiveCount, 1u) << c.pszName;
        GAO_fn_lRelease(pKept, 0);
        REN_fn_vResetEffectPool();
    }
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

TEST_F(EffectPool, AWorldReinitialisationLeavesNoLiveParticleNorRequest)
{
    m_pstPool->m_fCurrentTime = 12.0f;
    m_pstPool->m_ulFrameCounter = 40;
    Spawn(6, 20);
    ASSERT_TRUE(REN_fn_bQueueEffectRequest(&m_stTransform, nullptr, 6, 5, nullptr, nullptr, nullptr));
    REN_fn_vResetEffectPool();
    EXPECT_EQ(m_pstPool->m_ulLiveCount, 0u);
    EXPECT_EQ(BitmapCount(m_pstPool), 0u);
    EXPECT_EQ(m_pstPool->m_ulFrameCounter, 0u);
    EXPECT_EQ(m_pstPool->m_fCurrentTime, 0.0f);
    EXPECT_EQ(REN_fn_ulPendingEffectRequests(), 0u);
    REN_fn_vProcessEffectRequests();
    EXPECT_EQ(m_pstPool->m_ulLiveCount, 0u);
}

TEST_F(EffectPool, WithoutATransformOrAPoolNothingSpawns)
{
    REN_fn_vSpawnEffectParticles(m_pstPool, 5, 10, nullptr, nullptr, nullptr, nullptr);
    REN_fn_vSpawnEffectParticles(nullptr, 5, 10, nullptr, &m_stTransform, nullptr, nullptr);
    EXPECT_EQ(m_pstPool->m_ulLiveCount, 0u);
}

// The particle module's update and drawing run under the pool lock and see
// the pool; the drawing's batches come back to the caller.
TEST_F(EffectPool, TheUpdateAndTheDrawingReachTheParticleModule)
{
    static u32 s_ulAdvanced;
    s_ulAdvanced = 0;
    static constexpr REN_st_EffectPoolCalls kCalls{
        .m_pfnAdvanceAllSystems = [](REN_st_EffectPool* pstPool, f32 fNow, u8) {
            pstPool->m_fCurrentTime = fNow;
            ++s_ulAdvanced;
        },
        .m_pfnDrawAllSystems = [](u32 ulRoom, void*) -> u32 {
            REN_st_EffectPool* pstPool = REN_fn_pstGetEffectPool();
            pstPool->m_astBatches[0] = {0, ulRoom, nullptr};
            return 1;
        },
    };
    REN_fn_vSetEffectPoolCalls(&kCalls);
    REN_fn_vUpdateEffectPool(3.5f, 0);
    REN_st_EffectBatch astBatches[REN_C_ulEffectBatches];
    EXPECT_EQ(REN_fn_ulWriteEffectPoolBatches(40, nullptr, astBatches), 1u);
    REN_fn_vSetEffectPoolCalls(nullptr);
    EXPECT_EQ(s_ulAdvanced, 1u);
    EXPECT_EQ(m_pstPool->m_fCurrentTime, 3.5f);
    EXPECT_EQ(astBatches[0].m_ulEnd, 40u);
    EXPECT_EQ(REN_fn_ulWriteEffectPoolBatches(40, nullptr, astBatches), 0u);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A particle's material stays alive from its request to the particle's end,
// however the particle ends, and no ending keeps a reference behind. Each
// row spawns (or only queues) a burst of a material its owner holds once,
// the owner lets it go, then the burst ends one way.
TEST_F(EffectPool, ParticlesHoldTheirMaterialToEveryEnding)
{
    struct Row {
        const char* szEnding;
        bool bQueuedOnly;
        void (*pfnEnd)(REN_st_EffectPool*);
    };
    const Row kRows[] = {
        {"each particle dies", false,
         [](REN_st_EffectPool* p) {
             const REN_st_EffectPoolLock oLock;
             for (u32 i = 0; i < REN_C_ulEffectParticles; ++i)
                 REN_fn_vFreeEffectRecord(p, i);
         }},
        {"the pool is cleared", false, [](REN_st_EffectPool*) { REN_fn_vResetEffectPool(); }},
        {"the pool is freed", false, [](REN_st_EffectPool*) { REN_fn_vFreeEffectPool(); }},
        {"the queued request is dropped with the world", true, [](REN_st_EffectPool*) { REN_fn_vResetEffectPool(); }},
        {"the queued request goes with the pool", true, [](REN_st_EffectPool*) { REN_fn_vFreeEffectPool(); }},
    };
    for (const Row& r : kRows) {
        m_pstPool = REN_fn_pstGetEffectPool();
        ASSERT_NE(m_pstPool, nullptr);
        MAT_st_Material* pstMaterial = MAT_fn_pstCreateMaterial(0);
        ASSERT_NE(pstMaterial, nullptr);
        pstMaterial->m_uwRefCount = 1;
        if (r.bQueuedOnly)
            ASSERT_TRUE(REN_fn_bQueueEffectRequest(&m_stTransform, nullptr, 6, 4, pstMaterial, nullptr, nullptr));
        else
            REN_fn_vSpawnEffectParticles(m_pstPool, 6, 4, pstMaterial, &m_stTransform, nullptr, nullptr);
        MAT_fn_lReleaseMaterial(pstMaterial);  // the owner lets it go
        ASSERT_TRUE(MAT_fn_bIsLiveMaterial(pstMaterial)) << r.szEnding << ": the burst still holds it";
        r.pfnEnd(m_pstPool);
        EXPECT_FALSE(MAT_fn_bIsLiveMaterial(pstMaterial)) << r.szEnding << ": a reference was left behind";
        if (MAT_fn_bIsLiveMaterial(pstMaterial))
            while (MAT_fn_lReleaseMaterial(pstMaterial) != 0) {
            }
    }
    m_pstPool = REN_fn_pstGetEffectPool();
}

}  // namespace
}  // namespace kova_test
