// Spawning a burst of 1,000 effect particles of kind 5 into a nearly full
// pool (975 of 1024 records live): the pool's bitmap allocation with the
// reuse of the oldest record, against the same spawn with a plain allocator
// that finds a free record by scanning the 1024 flags words (and the oldest
// by scanning the birth times once none is free).
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/render/ren_effect_kinds.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"

#include <benchmark/benchmark.h>

#include <bit>

namespace {

constexpr u32 kBurst = 1000;

s32 PlainAlloc(REN_st_EffectPool* pstPool)
{
    for (u32 i = 0; i < REN_C_ulEffectParticles; ++i)
        if (pstPool->m_astParticles[i].m_ulFlags == 0) {
            pstPool->m_aulLive[i / 32] |= 1u << (i % 32);
            ++pstPool->m_ulLiveCount;
            return static_cast<s32>(i);
        }
    u32 ulOldest = 0;
    for (u32 i = 1; i < REN_C_ulEffectParticles; ++i)
        if (std::bit_cast<u32>(pstPool->m_astParticles[i].m_fBirthTime) <
            std::bit_cast<u32>(pstPool->m_astParticles[ulOldest].m_fBirthTime))
            ulOldest = i;
    return static_cast<s32>(ulOldest);
}

// 1000 particles born one after another, then every 40th released.
void FillNearlyFull(REN_st_EffectPool* pstPool, const MTH_st_Matrix* pstTransform)
{
    REN_fn_vResetEffectPool();
    REN_fn_vSpawnEffectParticles(pstPool, 6, REN_C_ulEffectParticles, nullptr, pstTransform, nullptr, nullptr);
    for (u32 i = 0; i < REN_C_ulEffectParticles; ++i)
        pstPool->m_astParticles[i].m_fBirthTime = static_cast<f32>(i);
    REN_fn_vLockEffectPool();
    for (u32 i = 0; i < REN_C_ulEffectParticles; i += 21)
        REN_fn_vFreeEffectRecord(pstPool, i);
    REN_fn_vUnlockEffectPool();
    pstPool->m_fCurrentTime = 5000.0f;
}

void Spawn(benchmark::State& state, s32 (*pfnAlloc)(REN_st_EffectPool*))
{
    REN_st_EffectPool* pstPool = REN_fn_pstGetEffectPool();
    MTH_st_Matrix stTransform;
    MTH_fn_vSetIdentity(&stTransform);
    REN_g_pfnEffectAlloc = pfnAlloc;
    for (auto _ : state) {
        state.PauseTiming();
        FillNearlyFull(pstPool, &stTransform);
        state.ResumeTiming();
        REN_fn_vSpawnEffectParticles(pstPool, 5, kBurst, nullptr, &stTransform, nullptr, nullptr);
        benchmark::DoNotOptimize(pstPool->m_ulLiveCount);
    }
    REN_g_pfnEffectAlloc = &REN_fn_lAllocEffectRecord;
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_SpawnKind5Bitmap(benchmark::State& state)
{
    Spawn(state, &REN_fn_lAllocEffectRecord);
}
BENCHMARK(BM_SpawnKind5Bitmap);

void BM_SpawnKind5FlagScan(benchmark::State& state)
{
    Spawn(state, &PlainAlloc);
}
BENCHMARK(BM_SpawnKind5FlagScan);

}  // namespace
