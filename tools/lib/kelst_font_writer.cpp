/*
 * Writes a font file as one stream whose layout depends on the font's version. MakeKelstFont emits
 * the header, glyph records, lookup blocks, underline metrics and page entries in turn, each
 * version test adding or dropping fields in place. The tests follow stream order and not version
 * order, so moving one changes the layout. MakeKfnBlock prepares a 256-entry block of the kind
 * stored in the font's block map.
 */
#include "tools/lib/kelst_font_writer.h"

#include <algorithm>

namespace KovaTools {

namespace {

void FixedText(ByteWriter& w, const std::string& text, std::size_t size)
{
    // The field always takes exactly size bytes: short text is padded with zeros, long text is
    // cut.
    Bytes field(size, 0);
    std::copy_n(text.begin(), std::min(text.size(), size), field.begin());
    w.Raw(field);
}

}  // namespace

std::array<std::uint16_t, 256> MakeKfnBlock(int from, int to, std::uint16_t first, std::uint16_t fallback)
{
    std::array<std::uint16_t, 256> block;
    block.fill(fallback);
    // Both ends are included and must lie within 0 to 255. With from 65, to 67 and first 10,
    // entries 65, 66 and 67 become 10, 11 and 12; the rest keep the fallback.
    for (int b = from; b <= to; ++b)
        block[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(first + b - from);
    return block;
}

Bytes MakeKelstFont(const KfnFont& font)
{
    const int v = font.version;
    ByteWriter w;
    FixedText(w, font.signature, 11);
    w.U16(static_cast<std::uint16_t>(font.version)).U16(font.byteOrder);
    FixedText(w, font.name, 64);
    if (v >= 143) {
        // An override changes only the stored length; the text's real bytes still follow.
        w.U32(font.textLength.value_or(static_cast<std::uint32_t>(font.text.size())));
        w.Raw(font.text.data(), font.text.size());
    }
    if (v >= 145)
        for (std::int32_t extra : font.extras)
            w.S32(extra);
    if (v >= 142)
        w.U8(font.coloured ? 1 : 0);
    w.U8(font.height);
    if (v >= 140)
        for (std::uint8_t pad : font.padding)
            w.U8(pad);
    w.U32(font.fontType);
    // Below version 111 the glyph records are written with no count before them.
    if (v >= 111)
        w.U16(font.glyphCount.value_or(static_cast<std::uint16_t>(font.glyphs.size())));
    for (const KfnGlyph& g : font.glyphs) {
        w.U16(g.code).U8(g.width).U8(g.height);
        w.U8(static_cast<std::uint8_t>(g.xOffset)).U8(static_cast<std::uint8_t>(g.yOffset)).U8(g.advance);
        w.F32(g.uMin).F32(g.vMin).F32(g.uMax).F32(g.vMax);
        if (v >= 147)
            w.U16(g.page);
    }
    // All 256 high bytes get a presence byte, followed by 256 indices when a block exists. A font
    // without blocks thus stores 256 zero bytes here.
    if (v >= 111)
        for (int high = 0; high < 256; ++high) {
            auto it = font.blocks.find(static_cast<std::uint8_t>(high));
            w.U8(it == font.blocks.end() ? 0 : 1);
            if (it != font.blocks.end())
                for (std::uint16_t index : it->second)
                    w.U16(index);
        }
    w.F32(font.underlinePosition).F32(font.underlineThickness);
    if (v >= 111)
        w.U8(font.pageCount.value_or(static_cast<std::uint8_t>(font.pageFiles.size())));
    for (std::size_t i = 0; i < font.pageFiles.size(); ++i) {
        if (v >= 144) {
            const std::string& file = font.pageFiles[i];
            // The length override applies to the first page alone; later pages store their name's
            // real size.
            w.U32(i == 0 && font.pageFileLength ? *font.pageFileLength : static_cast<std::uint32_t>(file.size()));
            w.Raw(file.data(), file.size());
        }
        // Versions 144 and 145 store both the file name and these two zero words; older ones store
        // only the words for each page.
        if (v < 146)
            w.U16(0).U16(0);
    }
    if (v >= 130)
        FixedText(w, font.textureType, 10);
    return w.Take();
}

}  // namespace KovaTools
