// ENG_fn_ulCrc32 against zlib's crc32 over the same 64 MB buffer. A time
// means nothing unless both give the same CRC, so each side checks the value
// it computed against the other's, over the whole buffer and over lengths that
// end inside a folding block.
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

u32 ZlibCrc32(const u8* pData, size_t length)
{
    return u32(crc32(0, pData, uInt(length)));
}

// True when the engine and zlib agree on every checked length.
bool SidesAgree()
{
    ENG_fn_vInitCrc32Table();
    const auto& data = Buffer();
    for (const size_t length : {size_t(1), size_t(15), size_t(63), size_t(4097), data.size() - 13})
        if (ENG_fn_ulCrc32(data.data(), u32(length)) != ZlibCrc32(data.data(), length))
            return false;
    return true;
}

template <class Crc>
void Run(benchmark::State& state, Crc&& crc, u32 (*pfnOther)(const u8*, size_t))
{
    static const bool s_bAgree = SidesAgree();
    const auto& data = Buffer();
    u32 ulLast = 0;
    for (auto _ : state) {
        ulLast = crc(data.data(), data.size());
        benchmark::DoNotOptimize(ulLast);
    }
    if (!s_bAgree || ulLast != pfnOther(data.data(), data.size()))
        state.SkipWithError("the engine and zlib disagree on the CRC");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

u32 EngCrc32(const u8* pData, size_t length)
{
    return ENG_fn_ulCrc32(pData, u32(length));
}

void BM_EngCrc32(benchmark::State& state)
{
    Run(state, EngCrc32, ZlibCrc32);
}

void BM_ZlibCrc32(benchmark::State& state)
{
    Run(state, ZlibCrc32, EngCrc32);
}

BENCHMARK(BM_EngCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

}  // namespace
