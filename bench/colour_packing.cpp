// The colour packs (saturating packs for bytes, the 2^23 addition for
// A8R8G8B8) against a plain loop of std::lround and clamps over the same
// 1,000,000 colours, timed side by side in one run.
#include "engine/graphicdxkit/render/ren_colour.h"

#include "side_by_side.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 kColours = 1000000;
constexpr double kFrame = 1.0 / 30.0;

// Unit colours, a little beyond 0..1 now and then as trail fades give them.
const std::vector<f32>& UnitColours()
{
    static const std::vector<f32> s_af = [] {
        std::vector<f32> v(size_t(kColours) * 4);
        std::mt19937 oRandom(131);
        std::uniform_real_distribution<f32> oValue(-0.05f, 1.05f);
        for (f32& f : v)
            f = oValue(oRandom);
        return v;
    }();
    return s_af;
}

// The same colours in byte units, some below 0 and above 255.
const std::vector<f32>& ByteColours()
{
    static const std::vector<f32> s_af = [] {
        std::vector<f32> v(UnitColours());
        for (f32& f : v)
            f *= 255.0f;
        return v;
    }();
    return s_af;
}

u8 PlainByte(f32 f)
{
    return static_cast<u8>(std::clamp(std::lround(f), 0L, 255L));
}

void BM_PackColorBytesSideBySide(benchmark::State& state)
{
    const std::vector<f32>& af = ByteColours();
    std::vector<u8> aucEngine(size_t(kColours) * 4), aucPlain(size_t(kColours) * 4);
    kova_bench::RunSideBySide(
        state,
        [&] {
            for (u32 i = 0; i < kColours; ++i) {
                const f32* c = &af[size_t(i) * 4];
                REN_fn_vPackColorBytes(c[0], c[1], c[2], c[3], &aucEngine[size_t(i) * 4]);
            }
            benchmark::DoNotOptimize(aucEngine.data());
        },
        [&] {
            for (u32 i = 0; i < kColours * 4; ++i)
                aucPlain[i] = PlainByte(af[i]);
            benchmark::DoNotOptimize(aucPlain.data());
        },
        kFrame);
}
BENCHMARK(BM_PackColorBytesSideBySide)->Unit(benchmark::kMillisecond);

void BM_PackColorArgbSideBySide(benchmark::State& state)
{
    const auto* pafColours = reinterpret_cast<const f32(*)[4]>(UnitColours().data());
    std::vector<u32> aulEngine(kColours), aulPlain(kColours);
    kova_bench::RunSideBySide(
        state,
        [&] {
            for (u32 i = 0; i < kColours; ++i)
                aulEngine[i] = REN_fn_ulPackColorArgb(i, pafColours);
            benchmark::DoNotOptimize(aulEngine.data());
        },
        [&] {
            for (u32 i = 0; i < kColours; ++i) {
                const f32* c = pafColours[i];
                const auto Byte = [](f32 f) { return u32(std::clamp(std::lround(f * 255.0f), 0L, 255L)); };
                aulPlain[i] = Byte(c[3]) << 24 | Byte(c[0]) << 16 | Byte(c[1]) << 8 | Byte(c[2]);
            }
            benchmark::DoNotOptimize(aulPlain.data());
        },
        kFrame);
}
BENCHMARK(BM_PackColorArgbSideBySide)->Unit(benchmark::kMillisecond);

}  // namespace
