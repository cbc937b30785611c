// Texture upload against its floors, side by side in one run: a 2048 x 2048
// DXT5 texture with all its levels, stored and zlib-compressed, and a 2048 x
// 2048 L8 texture converted to X8R8G8B8 on a device without L8; each against
// memcpy of the same level bytes and against a plain inflate of the same
// stream. The counters are the engine's time over the floor's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "bench/side_by_side.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tools/lib/texture_writer.h"

namespace {

using KovaTools::Bytes;

constexpr u16 kSide = 2048;

bool MakeDriver(bool bWithoutL8)
{
    GDRV_fn_vDestroyDriver();
    D3D9_fn_vResetMachine();
    if (bWithoutL8) {
        auto& formats = D3D9_fn_rstGetMachine().m_astFormats;
        for (auto it = formats.begin(); it != formats.end();)
            it = it->m_eFormat == D3DFMT_L8 ? formats.erase(it) : it + 1;
    }
    // The upload is measured, not the drawing back end.
    setenv("KOVA_RENDERER", "null", 1);
    return GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000)), 640, 480, true);
}

struct Case {
    Bytes m_Levels;   // the stored level bytes
    Bytes m_Payload;  // the resource
};

Case MakeCase(u8 ucFormat, u8 ucLevels, bool bZlib)
{
    Case c;
    c.m_Levels = KovaTools::TextureLevelData(ucFormat, kSide, kSide, ucLevels, 1,
                                             [](unsigned l, unsigned, std::size_t i) { return (i * 131 + l) >> 3; });
    KovaTools::TextureResource t;
    t.width = t.height = kSide;
    t.levels = ucLevels;
    t.format = ucFormat;
    t.zlib = bZlib;
    t.levelData = c.m_Levels;
    c.m_Payload = KovaTools::MakeTextureResource(t);
    return c;
}

// The header of a version-2 resource is 16 bytes (flags, version, a reserved
// word, width, height, levels, format and two flag bytes); a compressed one
// has the u32 total before its stream.
constexpr u32 kHeader = 16;

void SideBySide(benchmark::State& state, u8 ucFormat, u8 ucLevels, bool bZlib, bool bWithoutL8)
{
    if (!MakeDriver(bWithoutL8)) {
        state.SkipWithError("no driver");
        return;
    }
    const Case c = MakeCase(ucFormat, ucLevels, bZlib);
    std::vector<u8> target(c.m_Levels.size());
    double engine = 0, floor = 0;
    kova_bench::Alternating turns;
    for (auto _ : state) {
        // Released outside the timed part.
        TEX_st_Texture* pst = nullptr;
        const bool bGoOn = turns.Run(
            [&] {
                LOA_st_LoadBuffer oBuffer;
                oBuffer.m_pData = c.m_Payload.data();
                oBuffer.m_ulLength = static_cast<u32>(c.m_Payload.size());
                pst = TEX_fn_pstReadTextureFrom(&oBuffer, false);
                oBuffer.m_pData = nullptr;
                if (!pst || !pst->m_pTexture)
                    state.SkipWithError("the texture was not made");
                return pst && pst->m_pTexture;
            },
            [&] {
                if (bZlib) {
                    uLongf ulOut = static_cast<uLongf>(target.size());
                    // A floor that fails early would make any engine look slow.
                    if (uncompress(target.data(), &ulOut, c.m_Payload.data() + kHeader + 4,
                                   static_cast<uLong>(c.m_Payload.size() - kHeader - 4)) != Z_OK ||
                        ulOut != target.size()) {
                        state.SkipWithError("the plain inflate failed");
                        return false;
                    }
                } else {
                    if (c.m_Payload.size() != kHeader + target.size()) {
                        state.SkipWithError("the stored resource is not header and levels");
                        return false;
                    }
                    std::memcpy(target.data(), c.m_Payload.data() + kHeader, target.size());
                }
                benchmark::DoNotOptimize(target.data());
                return true;
            },
            engine, floor);
        TEX_fn_vReleaseTexture(pst);
        if (!bGoOn)
            break;
    }
    state.counters[bZlib ? "engine_over_inflate" : "engine_over_memcpy"] = engine / floor;
    // The two times themselves (per iteration), to see which side moved.
    state.counters["engine_ms"] = 1000.0 * engine / static_cast<double>(state.iterations());
    state.counters["floor_ms"] = 1000.0 * floor / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(c.m_Levels.size());
    GDRV_fn_vDestroyDriver();
    D3D9_fn_vResetMachine();
}

void BM_Dxt5Stored(benchmark::State& state) { SideBySide(state, 12, 10, false, false); }
void BM_Dxt5Zlib(benchmark::State& state) { SideBySide(state, 12, 10, true, false); }
void BM_L8ToX8R8G8B8Stored(benchmark::State& state) { SideBySide(state, 14, 12, false, true); }
void BM_L8ToX8R8G8B8Zlib(benchmark::State& state) { SideBySide(state, 14, 12, true, true); }

BENCHMARK(BM_Dxt5Stored)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Dxt5Zlib)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_L8ToX8R8G8B8Stored)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_L8ToX8R8G8B8Zlib)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
