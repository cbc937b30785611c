// The seed inputs of the terrain sector fuzz target (fuzz/corpus/
// env_terrain_sector_fuzz/seed-*.bin, one sector entry each: versions 0 to
// 8 of 32 x 32 samples in 2 x 2 tiles, tile 1 a hole, tile records of
// versions 1 to 4, with and without the sample map), made here by the
// terrain writer: the test checks that the saved seeds are what the writer
// makes, and with KOVA_WRITE_FUZZ_SEEDS set writes them again. The tiles
// name the target's material 0x20.
#include "tests/fuzz_seeds.h"
#include "tools/lib/terrain_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    for (std::uint32_t v = 0; v <= 8; ++v) {
        TerrainSector s = MakeTerrainSector(v, 32, 2, 0x20, 1);
        for (std::size_t i = 0; i < s.tileRecords.size(); ++i)
            s.tileRecords[i].version = 1 + (v + std::uint32_t(i)) % 4;
        for (std::size_t i = 0; i < s.heights.size(); ++i)
            s.heights[i] = static_cast<std::uint16_t>(i * 37 % 4096);
        if (v % 3 == 1)
            s.sampleMap.clear();
        s.indexArray = {{1, 2, 3, 4, 5, 6, 7, 8}};
        seeds.push_back(MakeTerrainSectorEntry(s));
    }
    return seeds;
}

TEST(TerrainSectorFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "env_terrain_sector_fuzz", "bin");
}

}  // namespace
