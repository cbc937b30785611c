// The engine's band-pass with its gate on one second of stereo at 48000 Hz,
// handed over in the mixer's 10 ms blocks, against a plain biquad loop with
// the same coefficients over the same buffer. The buffer is put back after
// each pass (outside the timings) so that neither side runs on decaying,
// denormal samples. share_of_period is the band-pass's time over the audio's
// duration: the share of each 10 ms mixer period it takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "bench/side_by_side.h"
#include "engine/sound/snd_engine_effects.h"

namespace {

constexpr u32 kRate = 48000;
constexpr u32 kChannels = 2;
constexpr u32 kBlockFrames = kRate / 100;  // 10 ms
constexpr u32 kBlocks = 100;                // one second
constexpr u32 kBlockSamples = kChannels * kBlockFrames;

// Plain biquad of one channel's block, with the same history layout.
void PlainBiquad(const SND_st_BiquadState& c, f32* pHistory, f32* p, u32 n)
{
    f32 x1 = pHistory[0], x2 = pHistory[1], y1 = pHistory[2], y2 = pHistory[3];
    for (u32 i = 0; i < n; ++i) {
        const f32 x = p[i] * c.m_fGain;
        const f32 y = c.m_fA0 * x + c.m_fA1 * x1 + c.m_fA2 * x2 + c.m_fB1 * y1 + c.m_fB2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        p[i] = y;
    }
    pHistory[0] = x1;
    pHistory[1] = x2;
    pHistory[2] = y1;
    pHistory[3] = y2;
}

void BM_BandPassWithGateAgainstPlainBiquad(benchmark::State& state)
{
    Init();
    CEffect* pEffect = nullptr;
    SND_fn_lCreateEqFilterEffect(0, &pEffect);
    auto* pEq = static_cast<SND_cl_EqFilterEffect*>(pEffect);
    const f32 fGate = 4.0f, fCentre = 2000.0f, fBandwidth = 500.0f;
    const u32 ulMode = SND_C_ulGateModeSilence;
    pEq->SetParam(SND_cl_EqFilterEffect::E_GateFrequency, SND_C_ucEffectValueFloat, &fGate);
    pEq->SetParam(SND_cl_EqFilterEffect::E_GateMode, SND_C_ucEffectValueInteger, &ulMode);
    pEq->SetParam(SND_cl_EqFilterEffect::E_Centre, SND_C_ucEffectValueFloat, &fCentre);
    pEq->SetParam(SND_cl_EqFilterEffect::E_Bandwidth, SND_C_ucEffectValueFloat, &fBandwidth);
    pEq->GetDSPBlock(kRate);
    const SND_st_BiquadState stCoefficients = pEq->GetFilter();

    // Each 10 ms block planar: its left channel, then its right.
    std::vector<f32> source(kBlocks * kBlockSamples);
    for (u32 b = 0; b < kBlocks; ++b)
        for (u32 c = 0; c < kChannels; ++c)
            for (u32 f = 0; f < kBlockFrames; ++f)
                source[b * kBlockSamples + c * kBlockFrames + f] =
                    0.5f * std::sin(6.2831855f * (700.0f + 600.0f * static_cast<f32>(c)) *
                                    static_cast<f32>(b * kBlockFrames + f) / kRate);
    std::vector<f32> buffer(source);
    const auto restore = [&] { std::memcpy(buffer.data(), source.data(), buffer.size() * sizeof(f32)); };

    const auto engine = [&] {
        for (u32 b = 0; b < kBlocks; ++b) {
            SND_st_FXBuffer stBlock = {.m_ucForm = 0,
                                       .m_ucChannels = kChannels,
                                       .m_ulFrequency = kRate,
                                       .m_ulFrameCount = kBlockFrames,
                                       .m_pSamples = buffer.data() + b * kBlockSamples};
            pEq->Process(&stBlock);
        }
    };
    f32 afHistory[kChannels][4] = {};
    const auto plain = [&] {
        for (u32 b = 0; b < kBlocks; ++b)
            for (u32 c = 0; c < kChannels; ++c)
                PlainBiquad(stCoefficients, afHistory[c], buffer.data() + b * kBlockSamples + c * kBlockFrames,
                            kBlockFrames);
    };

    double dEngine = 0, dPlain = 0;
    kova_bench::Alternating turns;
    for (auto _ : state) {
        turns.Run(engine, restore, plain, restore, dEngine, dPlain);
        benchmark::DoNotOptimize(buffer.data());
    }
    const double steps = double(state.iterations());
    state.counters["engine_us_per_second"] = dEngine / steps * 1e6;
    state.counters["plain_us_per_second"] = dPlain / steps * 1e6;
    state.counters["ratio"] = dPlain / dEngine;
    state.counters["share_of_period"] = dEngine / steps;  // per second of audio
    state.SetItemsProcessed(state.iterations() * kBlocks * kBlockSamples);

    SND_fn_lDestroyEngineEffect(0, pEffect);
    Uninit();
}
BENCHMARK(BM_BandPassWithGateAgainstPlainBiquad);

}  // namespace
