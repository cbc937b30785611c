// Bone-weight masks: the multiply and the scaled add on full 323-float masks,
// 100,000 times per pass, side by side with a plain scalar loop over the same
// floats. Each operation's "vs_plain" counter is its rate over the plain
// loop's.
#include <benchmark/benchmark.h>

#include "bench/side_by_side.h"
#include "engine/animation/ani_masks.h"

namespace {

// Each benchmark builds one Masks and times an engine pass and a plain pass over the same arrays,
// with the side that goes first alternating. Both sides go through Rounds, so they share the call
// count and loop overhead, and the quotient of the two times becomes the counter.
constexpr int kRounds = 100000;

struct Masks {
    ANI_st_MaskSet a, b, out;
    Masks()
    {
        // The three sets need equal layouts, because the plain loops take their bound from one set
        // and index the others with it.
        for (ANI_st_MaskSet* s : {&a, &b, &out})
            ANI_fn_vLayoutMaskSet(s, ANI_C_lMaskA, ANI_C_lMaskB, ANI_C_lMaskC, ANI_C_lMaskD, ANI_C_lMaskE);
        for (s32 i = 0; i < a.m_lTotal; ++i) {
            a.m_afData[i] = 0.5f + 0.001f * f32(i);
            b.m_afData[i] = 1.0f - 0.001f * f32(i);
            out.m_afData[i] = 0.0f;
        }
    }
};

template <class F>
void Rounds(F f)
{
    for (int r = 0; r < kRounds; ++r)
        f();
}

void PlainMultiply(Masks& m)
{
    Rounds([&] {
        for (s32 i = 0; i < m.a.m_lTotal; ++i)
            m.out.m_afData[i] = m.a.m_afData[i] * m.b.m_afData[i];
        // Makes the stores of each round count as observed; without it the compiler could fold
        // identical rounds into one.
        benchmark::ClobberMemory();
    });
}

void PlainAddScaled(Masks& m)
{
    Rounds([&] {
        // Here out is an input too and carries over between rounds: element 0 grows by 0.25 * 0.5
        // = 0.125 each time.
        for (s32 i = 0; i < m.out.m_lTotal; ++i)
            m.out.m_afData[i] += 0.25f * m.a.m_afData[i];
        benchmark::ClobberMemory();
    });
}

void BM_MultiplyMaskWeights(benchmark::State& state)
{
    ANI_fn_bUseMaskVectors(true);
    Masks m;
    double engine = 0, plain = 0;
    kova_bench::Alternating turns;
    for (auto _ : state)
        turns.Run(
            [&] {
                Rounds([&] {
                    ANI_fn_vMultiplyMaskWeights(&m.out, &m.a, &m.b);
                    benchmark::ClobberMemory();
                });
            },
            [&] { PlainMultiply(m); }, engine, plain);
    // Equal work on both sides makes the rate ratio the inverse time ratio: 2 s plain against 0.5
    // s engine gives 4.
    state.counters["vs_plain"] = engine > 0 ? plain / engine : 0;
}

void BM_AddScaledMaskWeights(benchmark::State& state)
{
    ANI_fn_bUseMaskVectors(true);
    Masks m;
    double engine = 0, plain = 0;
    kova_bench::Alternating turns;
    for (auto _ : state)
        turns.Run(
            [&] {
                Rounds([&] {
                    ANI_fn_vAddScaledMaskWeights(&m.out, 0.25f, &m.a);
                    benchmark::ClobberMemory();
                });
            },
            [&] { PlainAddScaled(m); }, engine, plain);
    state.counters["vs_plain"] = engine > 0 ? plain / engine : 0;
}

}  // namespace

BENCHMARK(BM_MultiplyMaskWeights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddScaledMaskWeights)->Unit(benchmark::kMillisecond);
