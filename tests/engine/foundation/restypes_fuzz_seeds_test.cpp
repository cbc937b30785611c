// The seed inputs of the foundation types' fuzz target (fuzz/corpus/
// loa_types_fuzz/seed-*.bin, one resource entry each) are made here by the
// writers: the test checks that the saved seeds are what the writers make,
// and with KOVA_WRITE_FUZZ_SEEDS set it writes them again. The keys are those
// of the fuzz target's archive (volume 0x10, textures 0x20 and 0x21).
#include "tools/lib/foundation_writer.h"
#include "tests/fuzz_seeds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    PackRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i);
    EntryOptions lzo;
    lzo.compress = true;

    VolumeRecord box;
    box.flags = 0x201;
    box.kind = 4;
    box.shape.assign(19, 0.25f);
    box.secondBone = 2;
    box.materialKey = 7;
    box.filterWords = {1, 2, 3, 4};
    VolumeRecord capsule;
    capsule.kind = 5;
    capsule.shape = {0, 0, 0, 0, 1, 0, 0.5f};

    std::vector<Bytes> seeds;
    seeds.push_back(MakeEntry(PackContentPayload({record, record})));
    seeds.push_back(MakeEntry(PackContentPayload({record}), lzo));
    // A bundle of as many textures as the target's bundle record holds (16):
    // one already loaded, one to read, one of another type, then keys the
    // archive lacks. Fewer would leave the record reading past the entry.
    std::vector<BundleTexture> textures = {
        {0x21, Bytes(24, 1)}, {0x20, Bytes(12, 2)}, {0x10, Bytes(3, 3)}};
    while (textures.size() < 16)
        textures.push_back({0x999, {}});
    seeds.push_back(MakeEntry(SuperTextureBundlePayload(textures)));
    seeds.push_back(MakeEntry(TransformListPayload(3, Bytes(12, 0x40))));
    seeds.push_back(MakeEntry(VolumePayload(box)));
    seeds.push_back(MakeEntry(VolumePayload(capsule)));
    seeds.push_back(VolumeListEntry({0x10, 0x20, 0x10, 0xFFFFFFFFu}));
    return seeds;
}

TEST(ResTypesFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "loa_types_fuzz", "bin");
}

}  // namespace
