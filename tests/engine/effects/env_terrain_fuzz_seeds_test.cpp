// The seed inputs of the terrain sector fuzz target (fuzz/corpus/
// env_terrain_sector_fuzz/seed-*.bin, one sector entry each: versions 0 to
// 8 of 32 x 32 samples in 2 x 2 tiles, tile 1 a hole, tile records of
// versions 1 to 4, with and without the sample map; then vegetation blocks
// of versions 2, 4, 5, 9 and 10; tiles naming a texture and the sector
// itself as their material; a vegetation block of NaN positions, jitters
// and scales; a sector cell of 2^32 units), made here by the terrain
// writer: the test
// checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again. The tiles name the target's
// material 0x20.
#include "tests/fuzz_seeds.h"
#include "tools/lib/terrain_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    // From sector version 4 on each tile carries its own record, and a
    // version-1 record holds no material key: that tile (one in each of the
    // seeds of versions 4 to 8) takes the default terrain material, which
    // the reader says in a warning while the sector loads.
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
    // Vegetation blocks of versions 2, 4, 5, 9 and 10: one cell in slot 3
    // of the 2 x 2 grid, maps of 4 x 4.
    for (std::uint32_t v : {2u, 4u, 5u, 9u, 10u}) {
        TerrainSector s = MakeTerrainSector(8, 32, 2, 0x20, 1);
        s.vegetation = 1;
        s.vegetationBlock.version = v;
        VegetationCell c;
        c.slot = 3;
        c.counts = {3, 1};
        for (std::uint8_t i = 0; i < 16; ++i)
            c.map.push_back(static_cast<std::uint8_t>(i * 11));
        s.vegetationBlock.cells.push_back(c);
        seeds.push_back(MakeTerrainSectorEntry(s));
    }
    // Tiles whose material key names a texture, then the sector itself: the
    // tile takes no material from either, the reader warns and the default
    // material stands in, which is what these two are for.
    for (std::uint32_t key : {0x10u, 0x1000u})
        seeds.push_back(MakeTerrainSectorEntry(MakeTerrainSector(8, 32, 2, key, 1)));
    // A vegetation cell whose origin, base height and layer jitters and
    // scales are NaN: every instance's position, fade, size and slope bytes
    // come from NaN.
    {
        TerrainSector s = MakeTerrainSector(8, 32, 2, 0x20, 1);
        s.vegetation = 1;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        VegetationCell c;
        c.slot = 3;
        c.originX = c.originY = c.baseHeight = nan;
        c.counts = {3, 1};
        c.map.assign(16, 0x47);
        s.vegetationBlock.cells.push_back(c);
        for (VegetationLayer& l : s.vegetationBlock.layers) {
            l.scale = l.heightScale = l.sizeJitter = l.positionJitter = nan;
            l.slopeAlign = 1;
        }
        s.vegetationBlock.fadeSpread = nan;
        seeds.push_back(MakeTerrainSectorEntry(s));
    }
    // A sector cell of 2^32 units under a vegetation block of 16-unit cells.
    {
        TerrainSector s = MakeTerrainSector(8, 32, 2, 0x20, 1);
        s.cellSize = 4294967296.0f;
        s.vegetation = 1;
        VegetationCell c;
        c.slot = 0;
        c.counts = {3};
        c.map.assign(16, 0x47);
        s.vegetationBlock.cells.push_back(c);
        seeds.push_back(MakeTerrainSectorEntry(s));
    }
    return seeds;
}

TEST(TerrainSectorFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "env_terrain_sector_fuzz", "bin");
}

}  // namespace
