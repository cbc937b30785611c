// Spawning a burst of 1,000 effect particles of kind 5 into a nearly full
// pool (975 of 1024 records live): the pool's bitmap allocation with the
// reuse of the oldest record, against the same spawn with the plain pool
// allocator: a stack of free records and a ring of the live ones in birth
// order, whose head is the oldest once none is free. Both must hand out the
// same records in the same order.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/render/ren_effect_kinds.h"
#include "engine/graphicdxkit/render/ren_effect_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <vector>

namespace {

constexpr u32 kBurst = 1000;

struct FreeList {
    // Rebuilt from the pool outside the timed part: the lowest free record on
    // top, the live records oldest first (records born at once by index).
    void Rebuild(const REN_st_EffectPool* pstPool)
    {
        ulFreeCount = 0;
        for (u32 i = REN_C_ulEffectParticles; i-- > 0;)
            if (!(pstPool->m_aulLive[i / 32] & (1u << (i % 32))))
                aulFree[ulFreeCount++] = i;
        ulRingHead = 0;
        ulRingCount = 0;
        for (u32 i = 0; i < REN_C_ulEffectParticles; ++i)
            if (pstPool->m_aulLive[i / 32] & (1u << (i % 32)))
                aulRing[ulRingCount++] = i;
        std::stable_sort(aulRing, aulRing + ulRingCount, [&](u32 a, u32 b) {
            return std::bit_cast<u32>(pstPool->m_astParticles[a].m_fBirthTime) <
                   std::bit_cast<u32>(pstPool->m_astParticles[b].m_fBirthTime);
        });
    }

    u32 aulFree[REN_C_ulEffectParticles];
    u32 ulFreeCount = 0;
    u32 aulRing[REN_C_ulEffectParticles];
    u32 ulRingHead = 0;
    u32 ulRingCount = 0;
};
FreeList s_oFreeList;

s32 FreeListAlloc(REN_st_EffectPool* pstPool)
{
    FreeList& o = s_oFreeList;
    u32 ulIndex;
    if (o.ulFreeCount) {
        ulIndex = o.aulFree[--o.ulFreeCount];
        pstPool->m_aulLive[ulIndex / 32] |= 1u << (ulIndex % 32);
        ++pstPool->m_ulLiveCount;
        ++o.ulRingCount;
    } else {
        ulIndex = o.aulRing[o.ulRingHead];
        o.ulRingHead = (o.ulRingHead + 1) % REN_C_ulEffectParticles;
    }
    o.aulRing[(o.ulRingHead + o.ulRingCount - 1) % REN_C_ulEffectParticles] = ulIndex;
    pstPool->m_astParticles[ulIndex].m_ulFlags = 0;
    return static_cast<s32>(ulIndex);
}

// 1024 particles born one after another, then every 21st released.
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
    s_oFreeList.Rebuild(pstPool);
}

// The records one burst takes, in order, through an allocator.
s32 (*s_pfnRecorded)(REN_st_EffectPool*) = nullptr;
std::vector<s32> s_alRecords;
s32 RecordingAlloc(REN_st_EffectPool* pstPool)
{
    s_alRecords.push_back(s_pfnRecorded(pstPool));
    return s_alRecords.back();
}

std::vector<s32> BurstRecords(REN_st_EffectPool* pstPool, const MTH_st_Matrix* pstTransform,
                              s32 (*pfnAlloc)(REN_st_EffectPool*))
{
    FillNearlyFull(pstPool, pstTransform);
    s_pfnRecorded = pfnAlloc;
    s_alRecords.clear();
    REN_g_pfnEffectAlloc = &RecordingAlloc;
    REN_fn_vSpawnEffectParticles(pstPool, 5, kBurst, nullptr, pstTransform, nullptr, nullptr);
    REN_g_pfnEffectAlloc = &REN_fn_lAllocEffectRecord;
    return s_alRecords;
}

void Spawn(benchmark::State& state, s32 (*pfnAlloc)(REN_st_EffectPool*))
{
    REN_st_EffectPool* pstPool = REN_fn_pstGetEffectPool();
    MTH_st_Matrix stTransform;
    MTH_fn_vSetIdentity(&stTransform);
    if (BurstRecords(pstPool, &stTransform, &REN_fn_lAllocEffectRecord) !=
        BurstRecords(pstPool, &stTransform, &FreeListAlloc)) {
        state.SkipWithError("the pool and the free list disagree on the records a burst takes");
        return;
    }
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

void BM_SpawnKind5FreeList(benchmark::State& state)
{
    Spawn(state, &FreeListAlloc);
}
BENCHMARK(BM_SpawnKind5FreeList);

}  // namespace
