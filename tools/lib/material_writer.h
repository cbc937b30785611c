#pragma once
// Writers of the resources that hold textures for materials: render
// materials (type 13364) with their layers, texture lists (21267), cube-map
// sets (3746) with their cube blobs, and named texture lists (21094).
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KovaTools {

// ---- render materials ----
struct MaterialSlot {
    std::uint32_t baseKey = 0xFFFFFFFFu;
    std::uint32_t streamedKey = 0xFFFFFFFFu;
    int priority = -1;  // -1: no priority byte
    std::uint8_t type = 0, filter = 1, anisotropy = 1, addressU = 1, addressV = 1;
};
// A parameter entry: animated (type bits 0x1C) with constant values, or raw
// registers (count x 16 bytes).
struct MaterialParam {
    std::uint8_t id = 0, type = 0, count = 1;
    std::vector<float> values;  // animated: one per value; raw: count x 4
};
// Texture-coordinate transform: the five values as constants.
struct MaterialUVTransform {
    std::uint8_t flags = 0;
    float offsetU = 0, offsetV = 0, rotation = 0, scaleU = 1, scaleV = 1;
};
struct MaterialLayer {
    std::uint8_t flagsByte = 0;
    std::uint32_t flagsWord = 0;
    std::uint8_t cull = 0;  // written when flagsByte has 0x10
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<MaterialSlot> slots;
    std::vector<MaterialParam> vertexParams, pixelParams;
    // Stored list sizes; -1: what the entries take (4 + per entry 4 + data).
    int vertexSize = -1, pixelSize = -1;
    std::vector<MaterialUVTransform> transforms;  // one per bit 0x02, 0x04 of flagsByte, in order
};
struct MaterialResource {
    std::uint32_t baseKey = 0xFFFFFFFFu;
    std::uint32_t graphKey = 0xFFFFFFFFu;  // written when flagsByte has 0x02
    std::uint8_t flagsByte = 0;
    std::uint32_t flagsWord = 0;  // written when flagsByte has 0x40
    std::uint32_t version = 0;    // written when flagsWord has 0x8000
    std::uint8_t setting = 8;
    float settingFloat = 0.05f, secondFloat = 0.37647f;
    std::uint32_t blockVersion = 5;
    std::vector<float> block;  // written when flagsWord has 0xA0000
    int blockCount = -1;       // stored count; -1: the block's size
    std::vector<MaterialLayer> layers;
    int layerCount = -1;  // stored count; -1: the layers' number
};
// In-memory size of a parameter list as the format counts it.
std::uint32_t MaterialParamListSize(const std::vector<MaterialParam>& params);
// The payload and the entry's reference keys (base, each slot's base and
// streamed key, the graph material).
Bytes MakeMaterialPayload(const MaterialResource& material);
std::vector<std::uint32_t> MaterialReferences(const MaterialResource& material);
Bytes MakeMaterialEntry(const MaterialResource& material);

// ---- texture lists and cube-map sets ----
// A texture list's entry: the keys in its reference table.
Bytes MakeTextureListEntry(const std::vector<std::uint32_t>& keys);

// A cube blob: kind, level count, edge, then per level of width 8 or more
// and per face the texels (every face after the first preceded by its edge).
// Byte c of every texel of face f at level l is seed + 16 l + 2 f + c.
struct CubeBlob {
    std::uint32_t kind = 4, levels = 1, edge = 32;
    std::uint8_t seed = 0;
    // The stored edge of one later face (counted over all levels) replaced (-1: none).
    int badFaceIndex = -1;
    std::uint32_t badEdge = 0;
};
Bytes MakeCubeBlob(const CubeBlob& blob);
// A cube-map set payload: 16 slots {u32 0, u32 size, bytes}; missing slots empty.
Bytes MakeCubeMapSetPayload(const std::vector<Bytes>& slots);

// ---- named texture lists ----
struct NamedTexture {
    std::uint32_t version = 3;
    std::string name = "temp";
    std::int16_t index = -1;
    std::uint16_t oldExtra = 0;  // the 2 more bytes of versions below 2
    std::uint8_t mode = 2;
    float first = 32.0f, second = 32.0f;
    std::uint8_t flag = 0;  // written from version 3 on
    std::uint32_t key = 0xFFFFFFFFu;
};
Bytes MakeNamedTextureListPayload(const std::vector<NamedTexture>& entries);
Bytes MakeNamedTextureListEntry(const std::vector<NamedTexture>& entries);

}  // namespace KovaTools
