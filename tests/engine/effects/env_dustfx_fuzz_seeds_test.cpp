// The seed inputs of the dust-FX fuzz target (fuzz/corpus/env_dustfx_fuzz/
// seed-*.bin: a selector byte, 0 for a volume and 1 for a list, then the
// entry): volumes of versions 46 and 47 with elements of kinds 0 and 1
// naming the target's instance list (0x40), and a list naming its volume
// (0x30) twice. Made here by the terrain writer: the test checks that the
// saved seeds are what the writer makes, and with KOVA_WRITE_FUZZ_SEEDS set
// writes them again.
#include "tests/fuzz_seeds.h"
#include "tools/lib/terrain_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

Bytes Seed(std::uint8_t selector, const Bytes& entry)
{
    Bytes b{selector};
    b.insert(b.end(), entry.begin(), entry.end());
    return b;
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    for (std::uint32_t version : {46u, 47u}) {
        DustFXVolume v;
        v.version = version;
        v.counts = {2, 2, 2};
        v.radius = version == 47 ? 1 : 0;
        v.mode = 2;
        v.elements = {{}, {1, 8, 0xFFFFFFFFu, 0xFFFFFFFFu, {1, 2, 3, 4}}};
        v.instances = 0x40;
        seeds.push_back(Seed(0, MakeDustFXVolumeEntry(v)));
    }
    seeds.push_back(Seed(1, MakeDustFXListEntry({0x30, 0x30})));
    return seeds;
}

TEST(DustFXFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "env_dustfx_fuzz", "bin");
}

}  // namespace
