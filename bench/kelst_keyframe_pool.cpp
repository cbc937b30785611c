// A menu package load's keyframes: 1,000,000 keyframes (each with its state)
// made from reserved pools and deleted again, against plain new and delete
// of objects of the same sizes. "engine" is the pools, "plain" the heap, so
// the ratio is how many times faster the pools make and free them.
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "bench/side_by_side.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr kelst::UInt32 kKeyframes = 1000000;

// As large as a scale state with its values.
struct PlainState {
    virtual ~PlainState() = default;
    kelst::UInt8 m_values[sizeof(kelst::ScaleState) - sizeof(void*)] = {};
};

struct PlainKeyframe {
    explicit PlainKeyframe(PlainState* state) : m_state(state) {}
    virtual ~PlainKeyframe() { delete m_state; }
    PlainState* m_state;
    void* m_actions = nullptr;
    kelst::UInt16 m_word = 0;
};

static_assert(sizeof(PlainState) == sizeof(kelst::ScaleState));
static_assert(sizeof(PlainKeyframe) == sizeof(kelst::Keyframe));

void BM_KelstKeyframePoolSideBySide(benchmark::State& state)
{
    std::vector<kelst::Keyframe*> pooled(kKeyframes);
    std::vector<PlainKeyframe*> plain(kKeyframes);
    kova_bench::RunSideBySide(
        state,
        [&pooled] {
            kelst::Keyframe::GetPool().Reserve(kKeyframes);
            kelst::ScaleState::GetPool().Reserve(kKeyframes);
            for (kelst::Keyframe*& keyframe : pooled)
                keyframe = new kelst::Keyframe(new kelst::ScaleState);
            kelst::Keyframe::GetPool().SetEnabled(false);
            kelst::ScaleState::GetPool().SetEnabled(false);
            benchmark::DoNotOptimize(pooled.data());
            for (kelst::Keyframe* keyframe : pooled)
                delete keyframe;
        },
        [&plain] {
            for (PlainKeyframe*& keyframe : plain)
                keyframe = new PlainKeyframe(new PlainState);
            benchmark::DoNotOptimize(plain.data());
            for (PlainKeyframe* keyframe : plain)
                delete keyframe;
        },
        1.0 / 60.0);
}
BENCHMARK(BM_KelstKeyframePoolSideBySide)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
