// ENG_fn_ulCrc32 against zlib's crc32 over the same 64 MB buffer.
#include "engine/foundation/eng_crc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

constexpr size_t kBytes = 64u << 20;

const std::vector<u8>& Buffer()
{
    static const std::vector<u8> s_data = [] {
        std::vector<u8> v(kBytes);
        std::mt19937_64 rng(42);
        for (size_t i = 0; i < v.size(); i += 8) {
            const u64 r = rng();
            for (size_t b = 0; b < 8; ++b)
                v[i + b] = u8(r >> (8 * b));
        }
        return v;
    }();
    return s_data;
}

void BM_EngCrc32(benchmark::State& state)
{
    ENG_fn_vInitCrc32Table();
    const auto& data = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(ENG_fn_ulCrc32(data.data(), u32(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_ZlibCrc32(benchmark::State& state)
{
    const auto& data = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

BENCHMARK(BM_EngCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

}  // namespace
