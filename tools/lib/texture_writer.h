#pragma once
// Writers of texture resources (types 20705 and 3718: versions 0 to 2, level
// data stored or in one zlib stream, DXT and cube textures) and of TGA files.
#include "tools/lib/big_writer.h"

#include <cstdint>

namespace KovaTools {

struct TextureResource {
    std::uint16_t version = 2;  // 0 writes no version field
    bool zlib = false;
    std::uint16_t width = 0;    // the edge for a cube
    std::uint16_t height = 0;
    std::uint8_t levels = 1;
    std::uint8_t format = 4;    // the code as the version numbers it
    std::uint8_t textureFlags = 0;
    std::uint8_t creationFlags = 0;
    Bytes levelData;            // the stored layout, before compression
    // Compressed data: the total written before the stream (default: the
    // level data's size).
    std::int64_t declaredTotal = -1;
};

// The payload of a texture resource.
Bytes MakeTextureResource(const TextureResource& texture);

// Bytes of one stored level: rows of width x bits / 8, or rows of 4 x 4
// blocks (8 bytes a block for DXT1, 16 for DXT2..DXT5) for the codes 8..12.
// Codes use the current (version 2) numbering.
std::size_t TextureLevelBytes(std::uint8_t format, std::uint32_t width, std::uint32_t height);
// Level data of `levels` levels from the largest (each halving, at least 1),
// `faces` faces per level, every byte from fill(level, face, offset).
template <typename Fill>
Bytes TextureLevelData(std::uint8_t format, std::uint32_t width, std::uint32_t height, unsigned levels,
                       unsigned faces, Fill fill)
{
    Bytes data;
    for (unsigned l = 0; l < levels; ++l) {
        const std::uint32_t w = width >> l ? width >> l : 1, h = height >> l ? height >> l : 1;
        for (unsigned f = 0; f < faces; ++f) {
            const std::size_t n = TextureLevelBytes(format, w, h);
            for (std::size_t i = 0; i < n; ++i)
                data.push_back(static_cast<std::uint8_t>(fill(l, f, i)));
        }
    }
    return data;
}

struct TgaFile {
    std::uint8_t imageType = 2;  // 2 true colour, 3 grey, 10 run-length true colour
    std::uint8_t colourMapType = 0;
    Bytes id;                    // the ID field
    Bytes colourMap;             // written after the ID field (entry count = size / 3, 24-bit entries)
    std::uint16_t xOrigin = 0, yOrigin = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t bits = 24;
    std::uint8_t descriptor = 0;  // low 4 bits alpha bits, 0x20 top-down rows
    Bytes pixels;                 // as stored
};

Bytes MakeTga(const TgaFile& tga);

}  // namespace KovaTools
