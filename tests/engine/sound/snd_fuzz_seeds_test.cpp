// The seed inputs of the sound binding's fuzz target (fuzz/corpus/
// snd_binding_fuzz/seed-*.bin: a selector byte, even for volume lines and
// odd for a mix preset, then the payload) are made here by the writer.
#include "tests/fuzz_seeds.h"
#include "tools/lib/sound_binding_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

Bytes Seed(std::uint8_t ucSelector, const Bytes& payload)
{
    Bytes seed{ucSelector};
    seed.insert(seed.end(), payload.begin(), payload.end());
    return seed;
}

std::vector<Bytes> MakeSeeds()
{
    VolumeLines small;
    small.groups = {{.name = "Music", .value = -1.0f, .handle = 0}};
    small.lines = {{.name = "Movies", .volume = 0.0f, .group = 0, .playWithoutPosition = 1, .distanceCallback = 0,
                    .spare = 0}};
    small.channels = {{.name = "Voices", .limit = 2, .spare = 0, .spare2 = 0}};

    VolumeLines full = small;
    full.flags = 0x18F;
    full.defaultRollOff = {1.0f, 2.0f, 3.0f, 4.0f};
    full.titles = {"Lines", "Game"};
    full.categories[0] = "Ambience";
    full.flags2 = 0x3;
    full.effectWords.assign(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    full.reverbPresets = {{.effectId = 3, .priority = 1, .name = "Cave"}};

    MixPreset preset;
    preset.groupOffsets = {0.0f, -1.0f};
    preset.lineOffsets = {-3.0f, -6.0f, 0.0f};
    preset.priority = 4;
    preset.suspendsLower = 1;
    MixPreset plain;
    plain.lineOffsets = {-2.0f};
    plain.flags = 0;

    return {Seed(0, WriteVolumeLines(small)), Seed(0, WriteVolumeLines(full)), Seed(1, WriteMixPreset(preset)),
            Seed(1, WriteMixPreset(plain))};
}

TEST(SND_FuzzSeeds, TheSavedSeedsAreTheWritersOutput)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "snd_binding_fuzz", "bin");
}

}  // namespace
