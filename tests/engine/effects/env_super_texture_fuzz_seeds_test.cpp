// The seed inputs of the super-texture grid fuzz target (fuzz/corpus/
// env_super_texture_fuzz/seed-*.bin, one grid entry each: a 2 x 2 grid with
// and without texture keys, a grid of one cell, one of 2 columns and 3
// rows, and one cut inside its last cell), made here by the terrain writer:
// the test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again.
#include "tests/fuzz_seeds.h"
#include "tools/lib/terrain_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    SuperTextureGrid g;
    for (std::uint32_t i = 0; i < 4; ++i)
        g.cells.push_back({0x5100 + i, {0x10 + i, 0x20}});
    seeds.push_back(MakeSuperTextureEntry(g));
    SuperTextureGrid bare = g;
    for (SuperTextureCell& c : bare.cells)
        c.keys.clear();
    seeds.push_back(MakeSuperTextureEntry(bare));
    SuperTextureGrid one;
    one.max = {10.0f, 10.0f, 0.0f};
    one.cells.push_back({0x5100, {0x10}});
    seeds.push_back(MakeSuperTextureEntry(one));
    SuperTextureGrid oblong = g;
    oblong.max = {20.0f, 30.0f, 10.0f};
    oblong.cells.resize(6);
    seeds.push_back(MakeSuperTextureEntry(oblong));
    const Bytes whole = MakeSuperTextureBytes(g);
    seeds.push_back(MakeEntry(Bytes(whole.begin(), whole.end() - 3), EntryOptions{}));
    return seeds;
}

TEST(SuperTextureFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "env_super_texture_fuzz", "bin");
}

}  // namespace
