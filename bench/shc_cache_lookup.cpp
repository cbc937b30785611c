// Finding a stored key in the shader cache's open-addressed table against
// std::unordered_map over the same keys, at 10,000 and 250,000 keys (the
// table holds at most 262,144).
#include "engine/graphicdxkit/shaders/shc_cache_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Fills each container with the same generated keys before timing, then looks up one stored key
// per iteration, so every lookup searches for a key that was inserted. Fixed seeds give both
// benchmarks the same keys and the same visiting order for a given count.
std::vector<SHC_st_CacheKey> MakeKeys(u32 ulCount)
{
    std::mt19937 oRandom(1234);
    std::vector<SHC_st_CacheKey> a(ulCount);
    for (u32 i = 0; i < ulCount; ++i) {
        for (u32 w = 0; w < 5; ++w)
            a[i].m_aulWords[w] = oRandom();
        // The low 16 bits are random, the next byte cycles through 1 to 6 and the top byte
        // alternates between 1 and 2. Key 7 gets 2 in both, so its word reads 0x0202 followed by
        // four random hex digits.
        a[i].m_aulWords[5] = (oRandom() & 0xFFFFu) | (u32(1 + i % 6) << 16) | (u32(1 + i % 2) << 24);
    }
    return a;
}

// Hashes the raw bytes of the whole word array, the same bytes KeyEqual compares, so equal keys
// have equal hashes as the map requires.
struct KeyHash {
    size_t operator()(const SHC_st_CacheKey& st) const
    {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(st.m_aulWords), sizeof st.m_aulWords));
    }
};

struct KeyEqual {
    bool operator()(const SHC_st_CacheKey& a, const SHC_st_CacheKey& b) const
    {
        return std::memcmp(a.m_aulWords, b.m_aulWords, sizeof a.m_aulWords) == 0;
    }
};

// Visits the keys in a scrambled order, so that neither container is helped
// by the order of insertion.
std::vector<u32> Order(u32 ulCount)
{
    std::vector<u32> a(ulCount);
    for (u32 i = 0; i < ulCount; ++i)
        a[i] = i;
    std::shuffle(a.begin(), a.end(), std::mt19937(99));
    return a;
}

void BM_CacheFindSlot(benchmark::State& state)
{
    const u32 ulCount = static_cast<u32>(state.range(0));
    const std::vector<SHC_st_CacheKey> aKeys = MakeKeys(ulCount);
    const std::vector<u32> aOrder = Order(ulCount);
    SHC_cl_ShaderCache* po = SHC_fn_poNewCache();
    for (const SHC_st_CacheKey& st : aKeys) {
        // The entry pointer stays null because only finding the slot is measured.
        const SHC_st_Slot stRecord = {st, nullptr};
        SHC_fn_lInsertSlot(&stRecord, po);
    }
    u32 i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SHC_fn_pstFindSlot(&aKeys[aOrder[i]], po));
        // Iterations can outnumber the keys, so the index wraps; a compare and reset avoids a
        // division in the timed loop.
        if (++i == ulCount)
            i = 0;
    }
    SHC_fn_vDeleteCache(po);
}

void BM_UnorderedMapFind(benchmark::State& state)
{
    const u32 ulCount = static_cast<u32>(state.range(0));
    const std::vector<SHC_st_CacheKey> aKeys = MakeKeys(ulCount);
    const std::vector<u32> aOrder = Order(ulCount);
    std::unordered_map<SHC_st_CacheKey, SHC_st_ShaderEntry*, KeyHash, KeyEqual> oMap;
    for (const SHC_st_CacheKey& st : aKeys)
        oMap.emplace(st, nullptr);
    u32 i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(oMap.find(aKeys[aOrder[i]]));
        if (++i == ulCount)
            i = 0;
    }
}

}  // namespace

BENCHMARK(BM_CacheFindSlot)->Arg(10000)->Arg(250000);
BENCHMARK(BM_UnorderedMapFind)->Arg(10000)->Arg(250000);
