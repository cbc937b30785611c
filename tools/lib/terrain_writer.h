#pragma once
// Writer of terrain sectors (type 8429) of stream versions 0 to 8, field by
// field as the sector reader takes them: the head, the tiles (references or
// tile records of versions 1 to 4), the heights, the optional sample map,
// the index array, the tint, the vegetation byte and the patch LOD. The
// references (the skipped ones, the graph-object list, the tile materials)
// go into the entry's reference table in the order the reader takes them.
// Also the super-texture grid (type 20659) laid over the terrain.
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace KovaTools {

constexpr std::uint16_t kTerrainSectorType = 8429;

struct TerrainTile {
    std::uint32_t version = 4;
    std::uint32_t flags = 0;
    std::uint16_t averageHeight = 0, minHeight = 0, maxHeight = 0;
    std::array<std::uint8_t, 4> channels{0, 1, 2, 3};
    bool hole = false;                       // version 2 and above
    std::uint32_t material = 0xFFFFFFFFu;    // its reference (version 2 and above)
    std::uint32_t layerMask = 1;             // version 3 and above
    std::uint8_t renderFlags = 0;            // version 4
};

// The vegetation block of a sector (version 6 and above, vegetation byte
// non-zero), versions 1 to 10.
struct VegetationCell {
    std::uint32_t slot = 0;
    std::uint32_t index = 0;
    float originX = 0.0f, originY = 0.0f, baseHeight = 0.0f;
    std::vector<std::uint16_t> counts;  // one per layer listed (the byte is their number)
    std::vector<std::uint8_t> map;      // map resolution squared
};
struct VegetationLayer {
    std::uint32_t model = 0xFFFFFFFFu;  // its reference
    std::uint8_t variants = 0;
    float scale = 1.0f, heightScale = 1.0f, sizeJitter = 0.1f, positionJitter = 0.5f;
    std::array<std::uint32_t, 4> params{1, 0, 0, 0};
    std::array<float, 6> shaderParams{1, 1, 1, 1, 1, 1};
    std::uint8_t slopeAlign = 0, disturbable = 0, useLod = 1, flags = 0;
    float shaderParam = 1.0f;
    std::uint8_t minImportance = 0;
    std::array<float, 4> thresholds{0.0f, 1.0f, 1.0f, 1.0f};
};
struct VegetationBlock {
    std::uint32_t version = 10;
    std::uint32_t cellSize = 16, density = 8, mapResolution = 4;
    std::vector<VegetationCell> cells;
    std::array<VegetationLayer, 4> layers{};
    float fadeStart = 30.0f, viewDistance = 50.0f, fadeSpread = 10.0f;
    std::array<float, 3> wind{0.6f, 0.2f, 0.17453292f};
    std::array<std::uint32_t, 3> extra{};
    float shade = 1.0f;
};

struct TerrainSector {
    std::uint32_t version = 8;
    std::uint32_t resolution = 64;  // R
    std::uint32_t tiles = 4;        // n
    std::uint32_t graphObjects = 0xFFFFFFFFu;
    float cellSize = 1.0f, heightUnit = 1.0f, lodErrorFactor = 1.0f;
    // n x n, index column + row x n. Versions 0 to 3 take each tile's
    // material from the reference table before the heights; versions 2 to
    // 8 write these records (before the heights from version 4).
    std::vector<TerrainTile> tileRecords;
    std::vector<std::uint16_t> heights;    // R x R, row by row (zeros when empty)
    // R x R; empty: the entry ends with the heights (nothing after them is
    // written, and the reader keeps the defaults of what would follow).
    std::vector<std::uint8_t> sampleMap;
    std::vector<std::array<std::uint16_t, 8>> indexArray;  // version 3 and above
    std::array<float, 3> tint{1.0f, 1.0f, 1.0f};          // version 5 and above
    float tintScale = 0.1f, tintW = 50.0f;
    std::uint8_t vegetation = 0;                           // version 6 and above
    VegetationBlock vegetationBlock;                       // written when the byte is non-zero
    std::uint32_t patchLod = 150;                          // version 7 and above
};

// R x R heights of one value, and a sector of R x R flat samples cut into
// n x n tiles whose tile records hold one material each (a hole where
// asked), with a zero sample map.
std::vector<std::uint16_t> FlatHeights(std::uint32_t resolution, std::uint16_t height);
TerrainSector MakeTerrainSector(std::uint32_t version, std::uint32_t resolution, std::uint32_t tiles,
                                std::uint32_t material, int holeTile = -1);

Bytes MakeTerrainSectorBytes(const TerrainSector& sector);
// The references, in the order the reader takes them.
std::vector<std::uint32_t> TerrainSectorReferences(const TerrainSector& sector);
Bytes MakeTerrainSectorEntry(const TerrainSector& sector);

// ---- dust-FX lists (22756), volumes (22937) and their instance lists
// (22768), field by field as the readers take them; references go into the
// entries' reference tables in reading order.
constexpr std::uint16_t kDustFXListType = 22756;
constexpr std::uint16_t kDustFXVolumeType = 22937;
constexpr std::uint16_t kDustFXInstanceListType = 22768;

struct DustFXElement {
    std::uint8_t kind = 0;
    std::uint32_t capacity = 16;
    std::uint32_t model = 0xFFFFFFFFu;
    std::uint32_t material = 0xFFFFFFFFu;  // kind 1 only, with the values
    std::array<std::uint16_t, 4> values{};
};
struct DustFXVolume {
    std::uint32_t version = 47;  // the mode is stored from 47 on
    std::array<float, 3> origin{};
    std::array<std::uint32_t, 3> counts{1, 1, 1};
    float offset = 0.0f;
    std::uint32_t cellSize = 10;
    std::uint32_t colour = 0xFFFFFFFFu, level = 0, radius = 1;
    // Draw-option A, enabled, draw options B, C and D (1 is true).
    std::array<std::uint8_t, 5> options{0, 1, 0, 0, 0};
    std::array<float, 3> distances{100.0f, 100.0f, 100.0f};
    std::uint16_t lightMask = 1;
    std::uint32_t mode = 0;
    std::vector<DustFXElement> elements;
    std::int64_t storedElementCount = -1;  // -1: the elements' number
    std::uint32_t instances = 0xFFFFFFFFu;  // the instance list's key
};
// An instance record (placement version 3): the element and cell indices,
// millimetre offsets from the cell's point, scale and two axes in 1/32767;
// kind 1 adds four bytes (a 36-byte vertex).
struct DustFXInstance {
    std::uint8_t kind = 0;
    std::uint32_t element = 0, cell = 0;
    std::array<std::int16_t, 3> offset{};
    std::int16_t scale = 16384;
    std::array<std::int16_t, 4> axis0{32767, 0, 0, 0}, axis1{0, 32767, 0, 0};
    std::array<std::uint8_t, 4> kindBytes{};
};
Bytes MakeDustFXVolumeEntry(const DustFXVolume& volume);
Bytes MakeDustFXListEntry(const std::vector<std::uint32_t>& volumes, std::int64_t storedCount = -1);
Bytes MakeDustFXInstanceListEntry(const std::vector<DustFXInstance>& instances);

// The super-texture grid (type 20659): its box, cell sizes, the stored
// column and row counts (the reader computes its own) and the cells row by
// row, each its pack key and texture keys.
constexpr std::uint16_t kSuperTextureType = 20659;
struct SuperTextureCell {
    std::uint32_t pack = 0xFFFFFFFFu;
    std::vector<std::uint32_t> keys;
};
struct SuperTextureGrid {
    std::array<float, 3> min{0.0f, 0.0f, 0.0f}, max{20.0f, 20.0f, 10.0f};
    float cellWidth = 10.0f, cellDepth = 10.0f;
    std::uint32_t columns = 2, rows = 2;
    std::vector<SuperTextureCell> cells;  // written in this order
};
Bytes MakeSuperTextureBytes(const SuperTextureGrid& grid);
Bytes MakeSuperTextureEntry(const SuperTextureGrid& grid);

}  // namespace KovaTools
