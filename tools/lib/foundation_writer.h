#pragma once
// Writers of the records of the engine foundation's own resource types, for
// test fixtures and the sample data set: pack content (4483), super-texture
// bundles (21091), compressed transform lists (22768), collision or detection
// volumes (27118) and lists of them (26674). Each gives the payload (or, for
// volume lists, the whole entry with its reference table) to store with
// BigFileWriter.
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace KovaTools {

constexpr std::uint16_t kTypePackContent = 4483;
constexpr std::uint16_t kTypeSuperTextureBundle = 21091;
constexpr std::uint16_t kTypeTransformList = 22768;
constexpr std::uint16_t kTypeVolume = 27118;
constexpr std::uint16_t kTypeVolumeList = 26674;

constexpr std::size_t kPackRecordSize = 288;
using PackRecord = std::array<std::uint8_t, kPackRecordSize>;

// u16 count, then the records as they are.
Bytes PackContentPayload(const std::vector<PackRecord>& records);

// One texture of a bundle: its key and its stored texture resource.
struct BundleTexture {
    std::uint32_t key = 0;
    Bytes resource;
};
// Per texture: u32 key, u32 byte count (4 + the resource's size), the resource.
Bytes SuperTextureBundlePayload(const std::vector<BundleTexture>& textures);

// A skipped u32, u32 count, then the records' bytes as given.
Bytes TransformListPayload(std::uint32_t count, const Bytes& records, std::uint32_t skipped = 0);

// Floats of the stored shape block of a shape kind (0 for kinds above 5).
std::size_t VolumeShapeFloats(std::uint8_t kind);

struct VolumeRecord {
    std::uint16_t flags = 0;  // bit 0: second bone stored; bit 9 (0x200): filter words stored
    std::uint8_t kind = 0;
    std::uint8_t headerByte = 0;
    // The shape block in stored order (for kind 4 the matrix, then the three
    // half extents); padded with zeros or cut to the kind's size.
    std::vector<float> shape;
    std::uint8_t bone = 255;
    std::uint8_t secondBone = 255;
    std::uint16_t halves[2] = {0xBC00, 0x3C00};
    // The trailing block: game material key and the eight material codes.
    std::uint16_t materialKey = 0xFFFF;
    std::array<std::uint16_t, 8> codes = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::array<std::uint32_t, 4> filterWords = {};
};
Bytes VolumePayload(const VolumeRecord& volume);

// The whole entry of a volume list: byte count, one skipped byte, and the
// volumes' keys in the reference table. `count` defaults to the key count.
Bytes VolumeListEntry(const std::vector<std::uint32_t>& keys, int count = -1);

}  // namespace KovaTools
