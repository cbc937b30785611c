// The seed inputs of the effect-list fuzz target (fuzz/corpus/
// par_effect_list_fuzz/seed-*.bin, one effect-list entry each, versions 0,
// 3, 6 and 7, with an element of every kind, then 64 emitters of 65,535
// particles each), made here by the effects
// writer: the test checks that the saved seeds are what the writer makes,
// and with KOVA_WRITE_FUZZ_SEEDS set writes them again. The keys are those
// of the target's archive: a texture 0x10 and a material 0x20.
#include "tests/fuzz_seeds.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    for (std::uint32_t v : {0u, 3u, 6u, 7u}) {
        EffectList l;
        l.version = v;
        EffectElement emitter;
        emitter.kind = 1;
        emitter.tag = 1;
        emitter.emitter.resource = 0x10;
        emitter.emitter.maxParticles = 8;
        emitter.emitter.burstPeriod = emitter.emitter.burstDuration = 0.0f;
        emitter.emitter.emissionRate = 60.0f;
        EffectElement light;
        light.kind = 2;
        light.tag = 2;
        EffectElement tracker;
        tracker.kind = 3;
        tracker.tag = 3;
        tracker.position = {1, 0, 0};
        tracker.direction = {0, 1, 0};
        tracker.matrix[12] = 1;
        EffectElement trail;
        trail.kind = 4;
        trail.tag = 4;
        trail.trail.material = 0x20;
        trail.trail.linkTags = {3, 9};
        trail.trail.smoothing = 4;
        trail.startMask = 0x3;
        l.elements = {emitter, light, trail, tracker};
        seeds.push_back(MakeEffectListEntry(l));
    }
    // Many emitters of full capacity: starting them must not cost each
    // whole buffer.
    EffectList many;
    EffectElement full;
    full.kind = 1;
    full.emitter.resource = 0x10;
    full.emitter.maxParticles = 0xFFFF;
    for (std::uint32_t i = 0; i < 64; ++i) {
        full.tag = i + 1;
        many.elements.push_back(full);
    }
    seeds.push_back(MakeEffectListEntry(many));
    return seeds;
}

TEST(EffectListFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "par_effect_list_fuzz", "bin");
}

}  // namespace
