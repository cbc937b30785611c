/*
 * Builds texture resources and TGA files in memory by appending their fields to a ByteWriter in
 * stream order. TextureLevelBytes sizes one stored level, and the header's TextureLevelData
 * template relies on it to generate level data. MakeTextureResource takes that data as given, so
 * width, height, format and level count have to describe it already.
 */
#include "tools/lib/texture_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace KovaTools {

std::size_t TextureLevelBytes(std::uint8_t format, std::uint32_t width, std::uint32_t height)
{
    // Partial blocks round up: a 5 x 5 level of format 8 takes 2 x 2 blocks of 8 bytes, 32 in all.
    if (format >= 8 && format <= 12)
        return std::size_t((width + 3) / 4) * ((height + 3) / 4) * (format == 8 ? 8 : 16);
    unsigned bits = 32;
    switch (format) {
    case 2: case 3: case 6: case 7: case 15: case 16: case 20: case 25: case 28:
        bits = 16;
        break;
    case 13: case 14: case 38:
        bits = 8;
        break;
    case 39:
        bits = 4;
        break;
    case 31: case 32:
        bits = 64;
        break;
    case 35:
        bits = 128;
        break;
    default:
        break;
    }
    return std::size_t(width) * bits / 8 * height;
}

Bytes MakeTextureResource(const TextureResource& t)
{
    ByteWriter w;
    w.U32((t.zlib ? 0x1u : 0u) | (t.version ? 0x4u : 0u));
    if (t.version)
        w.U16(t.version);
    // Version 0 therefore has this byte but neither the version field nor flag 0x4.
    if (t.version < 2)
        w.U8(0);
    w.U16(0);
    w.U16(t.width).U16(t.height).U8(t.levels).U8(t.format).U8(t.textureFlags).U8(t.creationFlags);
    if (!t.zlib)
        return w.Raw(t.levelData).Take();
    uLongf size = compressBound(static_cast<uLong>(t.levelData.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, t.levelData.data(), static_cast<uLong>(t.levelData.size()), 6) != Z_OK)
        throw std::runtime_error("texture writer: zlib failed");
    // compress2 replaced the worst-case size with the real length, so the unused tail is cut.
    packed.resize(size);
    // Values from 0 up are written unchecked, so the total can differ from the data.
    w.U32(t.declaredTotal >= 0 ? static_cast<std::uint32_t>(t.declaredTotal)
                               : static_cast<std::uint32_t>(t.levelData.size()));
    return w.Raw(packed).Take();
}

Bytes MakeTga(const TgaFile& t)
{
    ByteWriter w;
    w.U8(static_cast<std::uint8_t>(t.id.size())).U8(t.colourMapType).U8(t.imageType);
    w.U16(0).U16(static_cast<std::uint16_t>(t.colourMap.size() / 3)).U8(t.colourMap.empty() ? 0 : 24);
    w.U16(t.xOrigin).U16(t.yOrigin).U16(t.width).U16(t.height).U8(t.bits).U8(t.descriptor);
    w.Raw(t.id).Raw(t.colourMap).Raw(t.pixels);
    return w.Take();
}

}  // namespace KovaTools
