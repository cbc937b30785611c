/*
 * Builds a localized text table by filling the key index and the text area side by side, then
 * joining them once both sizes are known.
 */
#include "tools/lib/text_writer.h"

#include <algorithm>

namespace KovaTools {

Bytes MakeStringTable(TextList texts, std::uint32_t chunkPadding)
{
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ByteWriter index;
    ByteWriter area;
    std::uint32_t offset = 0;
    for (const auto& [key, text] : texts) {
        index.U16(key).U32(offset);
        for (char16_t c : text)
            area.U16(c);
        area.U16(0);
        // Offsets count UTF-16 units with the terminator, not bytes: after a two-letter first text
        // the second starts at 3.
        offset += static_cast<std::uint32_t>(text.size() + 1);
    }
    // The size covers its own word and the count, but not the chunk header or padding.
    const std::uint32_t block = 8 + static_cast<std::uint32_t>(index.Data().size()) + 6 +
                                static_cast<std::uint32_t>(area.Data().size());
    ByteWriter out;
    out.Raw("LSBL", 4).U32(16 + chunkPadding).U32(0).U32(0);
    for (std::uint32_t i = 0; i < chunkPadding; ++i)
        out.U8(0xEE);
    out.U32(block).U32(static_cast<std::uint32_t>(texts.size())).Raw(index.Data());
    out.U16(0).U32(0);
    out.Raw(area.Data());
    return out.Take();
}

}  // namespace KovaTools
