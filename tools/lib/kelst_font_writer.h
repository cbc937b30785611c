#pragma once
// Writer of the menu library's pixmap font files (versions 110 to 147): the
// header, the glyph entries (23 bytes, 25 from 147), the character map, the
// underline, the page entries and the texture type, each present only in the
// versions that carry it. Tests and fuzz seeds build fonts with it, damaged
// ones too (a wrong signature, byte-order word or count, a length past the end).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

struct KfnGlyph {
    std::uint16_t code = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::int8_t xOffset = 0;
    std::int8_t yOffset = 0;
    std::uint8_t advance = 0;
    float uMin = 0, vMin = 0, uMax = 0, vMax = 0;
    std::uint16_t page = 0;  // written from version 147
};

struct KfnFont {
    std::string signature = "Kelst Font";
    std::int16_t version = 147;
    std::uint16_t byteOrder = 0xABCD;
    std::string name = "Font";
    std::string text;                                         // 143 on
    std::optional<std::uint32_t> textLength;                  // the length written for it
    std::array<std::int32_t, 5> extras = {64, 64, 1024, 1024, 15};  // 145 on
    bool coloured = false;                                    // 142 on
    std::uint8_t height = 16;
    std::array<std::uint8_t, 4> padding = {};                 // 140 on
    std::uint32_t fontType = 0;
    // Version 110 writes no count: it must hold 224 glyphs.
    std::vector<KfnGlyph> glyphs;
    std::optional<std::uint16_t> glyphCount;                  // the count written (111 on)
    // The character map's blocks by high byte (111 on); absent blocks are
    // written with a flag of 0.
    std::map<std::uint8_t, std::array<std::uint16_t, 256>> blocks;
    float underlinePosition = 2;
    float underlineThickness = 1;
    // One entry per page; the count written is pageCount when set (111 on).
    std::vector<std::string> pageFiles = {"font_0.tga"};
    std::optional<std::uint8_t> pageCount;
    std::optional<std::uint32_t> pageFileLength;              // the length written for page 0 (144 on)
    std::string textureType = "TGA";                          // 130 on, 10 bytes
};

// A map block in which low byte b gives glyph `first + b - from` for b in
// [from, to] and `fallback` elsewhere.
std::array<std::uint16_t, 256> MakeKfnBlock(int from, int to, std::uint16_t first, std::uint16_t fallback = 0);

Bytes MakeKelstFont(const KfnFont& font);

}  // namespace KovaTools
