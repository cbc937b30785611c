// Scripts spawn effect particles on the AI task, Dust FX drains the queue and
// advances the particles, and Draw writes them out, with no order between
// the three tasks: the pool lock keeps each step whole.
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"

namespace {

// What the particle module does to the records: ages them and releases the
// old ones; the drawing reads every live record and batches them.
void Advance(REN_st_EffectPool* pstPool, f32 fNow, u8)
{
    pstPool->m_fCurrentTime = fNow;
    ++pstPool->m_ulFrameCounter;
    for (u32 i = 0; i < REN_C_ulEffectParticles; ++i) {
        if (!(pstPool->m_aulLive[i / 32] & (1u << (i % 32))))
            continue;
        REN_st_EffectParticle& p = pstPool->m_astParticles[i];
        p.m_fAge += 0.03f;
        p.m_afPosition[2] += p.m_afVelocity[2] * 0.03f;
        if (p.m_fAge >= p.m_fLife)
            REN_fn_vFreeEffectRecord(pstPool, i);
    }
}

u32 DrawAll(u32 ulRoom, void* pWrite)
{
    REN_st_EffectPool* pstPool = REN_fn_pstGetEffectPool();
    auto* pfOut = static_cast<f32*>(pWrite);
    u32 ulWritten = 0;
    for (u32 i = 0; i < REN_C_ulEffectParticles && ulWritten < ulRoom; ++i)
        if (pstPool->m_aulLive[i / 32] & (1u << (i % 32)))
            pfOut[ulWritten++] = pstPool->m_astParticles[i].m_afPosition[2] + pstPool->m_astParticles[i].m_fSizeX;
    pstPool->m_astBatches[0] = {0, ulWritten, pstPool->m_apstMaterials[0]};
    return 1;
}

TEST(EffectPoolTsan, SpawnsRequestsUpdateAndDrawingShareThePool)
{
    REN_st_EffectPool* pstPool = REN_fn_pstGetEffectPool();
    ASSERT_NE(pstPool, nullptr);
    REN_fn_vResetEffectPool();
    static constexpr REN_st_EffectPoolCalls kCalls{&Advance, &DrawAll};
    REN_fn_vSetEffectPoolCalls(&kCalls);
    MTH_st_Matrix stTransform;
    MTH_fn_vSetIdentity(&stTransform);
    constexpr u32 kSpawns = 10000;
    constexpr u32 kFrames = 500;

    std::thread oScripts([&] {
        const MTH_st_Vector3 stParameters{1.0f, 0.5f, 1.0f};
        for (u32 i = 0; i < kSpawns; ++i) {
            REN_fn_vSpawnEffectParticles(pstPool, 1 + i % 77, 1, nullptr, &stTransform, nullptr, &stParameters);
            if (i % 20 == 0)
                REN_fn_vQueueEffectRequest(&stTransform, nullptr, 5, 2, nullptr, nullptr, &stParameters);
        }
    });
    std::thread oDustFX([&] {
        for (u32 f = 0; f < kFrames; ++f) {
            REN_fn_vProcessEffectRequests();
            REN_fn_vUpdateEffectPool(static_cast<f32>(f) * 0.03f, 0);
        }
    });
    u32 ulBatches = 0;
    std::thread oDraw([&] {
        static f32 s_afVertices[REN_C_ulEffectParticles];
        REN_st_EffectBatch astBatches[REN_C_ulEffectBatches];
        for (u32 f = 0; f < kFrames; ++f)
            ulBatches += REN_fn_ulWriteEffectPoolBatches(REN_C_ulEffectParticles, s_afVertices, astBatches);
    });
    oScripts.join();
    oDustFX.join();
    oDraw.join();

    u32 ulBits = 0;
    for (u32 w : pstPool->m_aulLive)
        ulBits += static_cast<u32>(std::popcount(w));
    EXPECT_EQ(ulBits, pstPool->m_ulLiveCount);
    EXPECT_LE(pstPool->m_ulLiveCount, REN_C_ulEffectParticles);
    EXPECT_EQ(ulBatches, kFrames);
    REN_fn_vSetEffectPoolCalls(nullptr);
    REN_fn_vResetEffectPool();
}

}  // namespace
