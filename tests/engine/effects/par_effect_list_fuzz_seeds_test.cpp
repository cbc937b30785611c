// The seed inputs of the effect-list fuzz target (fuzz/corpus/
// par_effect_list_fuzz/seed-*.bin, one effect-list entry each, versions 0,
// 3, 6 and 7, with an element of every kind, then 64 emitters of 65,535
// particles each, trails of 0 and 2 links at a rate of 1.7e38, 16 emitters
// of full capacity at a billion particles a second, trails whose material
// key names a texture or the list, emitters of NaN, +inf and 1e38), made
// here by the effects
// writer: the test checks that the saved seeds are what the writer makes,
// and with KOVA_WRITE_FUZZ_SEEDS set writes them again. The keys are those
// of the target's archive: a texture 0x10 and a material 0x20.
#include "tests/fuzz_seeds.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <limits>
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
    // Trails at a stored rate of 1.7e38, of no links and of two (to a
    // tracker and to nothing): the count of samples a frame owes is past any
    // integer and only the block's room bounds it.
    for (const std::vector<std::uint32_t>& links : {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{3, 9}}) {
        EffectList l;
        EffectElement tracker;
        tracker.kind = 3;
        tracker.tag = 3;
        EffectElement trail;
        trail.kind = 4;
        trail.tag = 4;
        trail.trail.rate = 1.7e38f;
        trail.trail.linkTags = links;
        l.elements = {trail, tracker};
        seeds.push_back(MakeEffectListEntry(l));
    }
    // Emitters of full capacity owing a billion particles a second: an
    // update starts no more than its budget, whatever they owe.
    EffectList owing;
    EffectElement rate;
    rate.kind = 1;
    rate.emitter.resource = 0x10;
    rate.emitter.maxParticles = 0xFFFF;
    rate.emitter.emissionRate = 1.0e9f;
    rate.emitter.burstPeriod = rate.emitter.burstDuration = 0.0f;
    for (std::uint32_t i = 0; i < 16; ++i) {
        rate.tag = i + 1;
        owing.elements.push_back(rate);
    }
    seeds.push_back(MakeEffectListEntry(owing));
    // Trails whose material key names a texture, then the list itself: the
    // trail takes no material from either.
    for (std::uint32_t key : {0x10u, 0x1000u}) {
        EffectList l;
        EffectElement trail;
        trail.kind = 4;
        trail.tag = 4;
        trail.trail.material = key;
        l.elements = {trail};
        seeds.push_back(MakeEffectListEntry(l));
    }
    // Emitters whose every float is NaN, then +inf, then 1e38: counts, sizes,
    // key times and atlas cells come from them.
    for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e38f}) {
        EffectList l;
        EffectElement e;
        e.kind = 1;
        e.tag = 1;
        EmitterDesc& d = e.emitter;
        d.resource = 0x10;
        d.maxParticles = 0xFFFF;
        d.emissionRate = d.radialAccel = d.radialAccelVar = d.paramE = d.paramF = f;
        d.burstPeriod = d.burstDuration = f;
        for (auto* a : {&d.extents, &d.spinKeys, &d.spinKeyVar, &d.sizeX, &d.sizeXVar, &d.sizeY, &d.sizeYVar})
            a->fill(f);
        d.motion.fill(f);
        d.wind.fill(f);
        d.windNoise.fill(f);
        d.spin.fill(f);
        d.spinKeyTimes.fill(f);
        d.paramsG.fill(f);
        d.colorKeyTimes.fill(f);
        d.sizeKeyTimes.fill(f);
        for (auto& k : d.colorKeys)
            k.fill(f);
        d.colorKeyCount = d.sizeKeyCount = 4;
        l.elements = {e};
        seeds.push_back(MakeEffectListEntry(l));
    }
    return seeds;
}

TEST(EffectListFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "par_effect_list_fuzz", "bin");
}

}  // namespace
