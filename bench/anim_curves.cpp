// Curve decoding: samples per second of the Hermite (0), float rotation (3),
// packed keyed rotation (9) and packed per-frame rotation (10) formats, for
// 1,000 channels of 300 frames played forwards (seek, then sample at the
// frame's middle), side by side with a plain loop that linearly interpolates
// an uncompressed float array. Each format's "vs_plain" counter is its rate
// over the plain loop's.
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/animation/ani_curve.h"
#include "tools/lib/animation_writer.h"

namespace {

// Generates random curves in the requested format, then plays all channels forwards together, one
// frame at a time, keeping a key cursor for each channel. The plain loop walks its arrays in the
// same frame-then-channel order, so both sides switch channel at every sample. Its rate is
// measured once, before any curve is timed, and serves as the divisor for each format.
constexpr int kChannels = 1000;
constexpr int kFrames = 300;
constexpr int64_t kSamplesPerPass = int64_t(kChannels) * kFrames;

using KovaTools::Bytes;

struct Channel {
    std::unique_ptr<u8[]> bytes;
    const ANI_st_Curve* Curve() const { return reinterpret_cast<const ANI_st_Curve*>(bytes.get()); }
};

// Puts the curve header and its data in one allocation, the data directly behind the header. The
// header's remaining fields are zero because make_unique clears the array. The length is stored in
// 16 bits, so data must stay below 65,536 bytes.
Channel MakeChannel(u16 format, const Bytes& data)
{
    Channel c;
    c.bytes = std::make_unique<u8[]>(sizeof(ANI_st_Curve) + data.size());
    auto* curve = reinterpret_cast<ANI_st_Curve*>(c.bytes.get());
    curve->m_uwFormat = format;
    curve->m_uwLength = u16(data.size());
    std::copy(data.begin(), data.end(), c.bytes.get() + sizeof(ANI_st_Curve));
    return c;
}

// Four normal deviates scaled to unit length give rotations spread evenly over all orientations.
KovaTools::Quat RandomRotation(std::mt19937& rng)
{
    std::normal_distribution<float> n;
    KovaTools::Quat q = {n(rng), n(rng), n(rng), n(rng)};
    const float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& f : q)
        f /= l;
    return q;
}

std::vector<Channel> MakeChannels(u16 format)
{
    // The seed depends on the format alone, so every run decodes the same curves.
    std::mt19937 rng(format + 1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Channel> v;
    for (int c = 0; c < kChannels; ++c) {
        Bytes data;
        switch (format) {
        case ANI_C_eCurveHermite: {
            // A key every 5 frames, with every tangent mode.
            std::vector<KovaTools::HermiteKeySpec> keys;
            // This gives 60 keys, the last at frame 295, so the samples from 295.5 on lie past it.
            // The modes cycle with the key index: key 0 has in 0 and out 1, key 3 has in 3 and out
            // 0.
            for (int f = 0; f < kFrames; f += 5) {
                KovaTools::HermiteKeySpec k;
                k.frame = u16(f);
                k.value = u(rng);
                k.inMode = u8((f / 5) % 4);
                k.outMode = u8((f / 5 + 1) % 4);
                k.inTangent = u(rng);
                k.outTangent = u(rng);
                keys.push_back(k);
            }
            data = KovaTools::HermiteCurve(keys);
            break;
        }
        case ANI_C_eCurveRotationFrames: {
            std::vector<KovaTools::Quat> q;
            for (int f = 0; f < kFrames; ++f)
                q.push_back(RandomRotation(rng));
            data = KovaTools::RotationFrames(q);
            break;
        }
        case ANI_C_eCurvePackedKeys: {
            // A key every 4 frames.
            std::vector<std::pair<std::uint16_t, KovaTools::Quat>> q;
            // 75 keys, the last at frame 296.
            for (int f = 0; f < kFrames; f += 4)
                q.emplace_back(u16(f), RandomRotation(rng));
            data = KovaTools::PackedKeys(q);
            break;
        }
        // Any format not listed above gets packed per-frame data under its own number, so a new
        // format with another layout needs its own case.
        default: {
            std::vector<KovaTools::Quat> q;
            for (int f = 0; f < kFrames; ++f)
                q.push_back(RandomRotation(rng));
            data = KovaTools::PackedFrames(q);
            break;
        }
        }
        v.push_back(MakeChannel(format, data));
    }
    return v;
}

// ---- the plain loop

std::vector<std::vector<float>>& PlainArrays()
{
    // Filled on the first call and kept, so later passes read the same values without paying for
    // their creation.
    static std::vector<std::vector<float>> s = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<std::vector<float>> v(kChannels, std::vector<float>(kFrames));
        for (auto& a : v)
            for (float& f : a)
                f = u(rng);
        return v;
    }();
    return s;
}

float PlainPass()
{
    const auto& arrays = PlainArrays();
    float sum = 0.0f;
    for (int f = 0; f < kFrames; ++f) {
        const float t = float(f) + 0.5f;
        for (const std::vector<float>& a : arrays) {
            const int i = int(t);
            const float x = t - float(i);
            // Every sample lies halfway between two entries: 0.2 and 0.6 give 0.4. Frame 299 has
            // no successor, so its own value is held instead of reading past the end.
            const float v = i + 1 < int(a.size()) ? a[i] + (a[i + 1] - a[i]) * x : a[i];
            sum += v;
        }
    }
    return sum;
}

// Samples per second of the plain loop, measured once.
double PlainRate()
{
    static const double s_rate = [] {
        // An untimed pass first, so that filling the arrays and warming the caches stay out of the
        // measurement.
        PlainPass();
        const auto start = std::chrono::steady_clock::now();
        int passes = 0;
        std::chrono::duration<double> elapsed{};
        // Repeats for at least half a second to even out timer noise. For example, 100 passes in
        // 0.5 s are 100 * 300,000 / 0.5 = 60 million samples per second.
        do {
            benchmark::DoNotOptimize(PlainPass());
            ++passes;
            elapsed = std::chrono::steady_clock::now() - start;
        } while (elapsed.count() < 0.5);
        return double(passes) * double(kSamplesPerPass) / elapsed.count();
    }();
    return s_rate;
}

void BM_PlainLerp(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainPass());
    state.counters["samples"] = benchmark::Counter(double(state.iterations() * kSamplesPerPass),
                                                   benchmark::Counter::kIsRate);
}

// kRotation picks the sampler at compile time, which keeps that choice out of the inner loop. It
// must match the format given as the argument: false for the Hermite curve, true for the rotation
// formats.
template <bool kRotation>
void BM_Curve(benchmark::State& state)
{
    const u16 format = u16(state.range(0));
    const std::vector<Channel> channels = MakeChannels(format);
    std::vector<u16> cursors(channels.size());
    // Must come before start is taken, since the first call runs for over half a second and would
    // otherwise count as decoding time.
    const double plain = PlainRate();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Playback restarts at frame 0 in each pass, so the cursors go back with it.
        std::fill(cursors.begin(), cursors.end(), u16(0));
        float sum = 0.0f;
        for (int f = 0; f < kFrames; ++f) {
            const float t = float(f) + 0.5f;
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const ANI_st_Curve* curve = channels[c].Curve();
                // The seek updates this channel's cursor, which the sampler then takes to find its
                // key, so it has to come first.
                ANI_fn_vSeekKey(curve, &cursors[c], f);
                if constexpr (kRotation) {
                    alignas(16) MTH_st_Quaternion q;
                    ANI_fn_vSampleRotation(curve, cursors[c], t, &q);
                    // Adding one component to the sum uses the result, so the decoding can't be
                    // optimised away.
                    sum += q.w;
                } else {
                    sum += ANI_fn_fSampleScalar(curve, cursors[c], t);
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    // Wall time, as in PlainRate, so the ratio compares like with like; the samples counter
    // instead uses the library's own clock, processor time by default.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double samples = double(state.iterations() * kSamplesPerPass);
    state.counters["samples"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    // This format's samples per second over the plain loop's.
    state.counters["vs_plain"] = samples / elapsed.count() / plain;
}

BENCHMARK(BM_PlainLerp)->Unit(benchmark::kMillisecond);
// The argument reaches BM_Curve as state.range(0) and selects the format; the name is only a
// label.
BENCHMARK_TEMPLATE(BM_Curve, false)->Name("BM_Curve/format0_hermite")->Arg(ANI_C_eCurveHermite)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Curve, true)->Name("BM_Curve/format3_rotation_frames")->Arg(ANI_C_eCurveRotationFrames)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Curve, true)->Name("BM_Curve/format9_packed_keys")->Arg(ANI_C_eCurvePackedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Curve, true)->Name("BM_Curve/format10_packed_frames")->Arg(ANI_C_eCurvePackedFrames)->Unit(benchmark::kMillisecond);

}  // namespace
