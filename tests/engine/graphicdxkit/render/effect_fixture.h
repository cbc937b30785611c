/*
 * Gives tests of effect particles a known starting pool and random numbers they can work out by
 * hand. SetUp empties the pool and puts PinnedRandom into the global random hook; Spawn then feeds
 * the pool, and Live reads back what it holds. The draw counter is static because the hook is a
 * plain function pointer, so SetUp restarts it for each test.
 */
#pragma once
// Fixture of the effect-particle tests: an empty pool, an empty queue, and
// the kinds' random draws pinned to a repeatable sequence.
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/render/ren_effect_kinds.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace kova_test {

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pstPool = REN_fn_pstGetEffectPool();
        ASSERT_NE(m_pstPool, nullptr);
        REN_fn_vResetEffectPool();
        RestartDraws();
        REN_g_pfnEffectRandom = &PinnedRandom;
        MTH_fn_vSetIdentity(&m_stTransform);
    }
    void TearDown() override
    {
        REN_fn_vResetEffectPool();
        // The hook is global and would outlast the fixture.
        REN_g_pfnEffectRandom = &MTH_fn_fRandomBetween;
    }

    // The same draws again from the start: 0.1, 0.4, 0.7, 0.25, 0.9, 0.55 ...
    static void RestartDraws() { s_ulDraw = 0; }
    // Scales the next fraction into the range asked for: a first draw between 2 and 4 gives 2.2,
    // the second 2.8. The tenth draw starts the table again.
    static f32 PinnedRandom(f32 fLow, f32 fHigh)
    {
        static constexpr f32 kFractions[] = {0.1f, 0.4f, 0.7f, 0.25f, 0.9f, 0.55f, 0.0f, 1.0f, 0.33f};
        const f32 r = kFractions[s_ulDraw++ % (sizeof kFractions / sizeof kFractions[0])];
        return fLow + (fHigh - fLow) * r;
    }

    // The live records, in index order.
    std::vector<REN_st_EffectParticle*> Live() const
    {
        std::vector<REN_st_EffectParticle*> v;
        // One bit for each record, 32 to a word: record 37 is bit 5 of word 1.
        for (u32 i = 0; i < REN_C_ulEffectParticles; ++i)
            if (m_pstPool->m_aulLive[i / 32] & (1u << (i % 32)))
                v.push_back(&m_pstPool->m_astParticles[i]);
        return v;
    }

    void Spawn(u32 ulKind, u32 ulCount, const MTH_st_Vector3* pstSize = nullptr,
               const MTH_st_Vector3* pstParameters = nullptr)
    {
        REN_fn_vSpawnEffectParticles(m_pstPool, ulKind, ulCount, nullptr, &m_stTransform, pstSize, pstParameters);
    }

    REN_st_EffectPool* m_pstPool = nullptr;
    MTH_st_Matrix m_stTransform{};
    static inline u32 s_ulDraw = 0;
};

}  // namespace kova_test
