/*
 * Builds material entries whose layout depends on the material's kind, and list entries that hold
 * only references. Widths is the single table of field sizes: the writer and
 * GameMaterialFieldCount both read it, so a layout change there reaches both.
 */
#include "tools/lib/game_material_writer.h"

#include <cstring>

namespace KovaTools {

namespace {

std::vector<unsigned> Widths(std::uint8_t kind)
{
    switch (kind) {
    case 0: return {4, 4, 2, 2, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4};
    case 1: return {1};
    case 2: return {1, 1, 1, 1, 1};
    case 3: return {4, 4, 4, 4};
    case 4:
    case 5:
    case 6:
    case 7: return {4, 4, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 1, 1, 1, 1, 4};
    default: return {};
    }
}

}  // namespace

unsigned GameMaterialFieldCount(std::uint8_t kind)
{
    return static_cast<unsigned>(Widths(kind).size());
}

std::uint32_t FloatBits(float f)
{
    std::uint32_t bits;
    // Copying the bytes keeps the exact bit pattern, where a cast would convert the value.
    std::memcpy(&bits, &f, 4);
    return bits;
}

Bytes MakeGameMaterial(const GameMaterial& m)
{
    ByteWriter data;
    data.U16(m.id).U8(m.kind).U8(0);
    // An unknown kind yields no widths, leaving just the four header bytes.
    const std::vector<unsigned> widths = Widths(m.kind);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::uint32_t v = i < m.values.size() ? m.values[i] : 0;
        // Narrow fields keep the low bits only: 0x12345 in a 2-byte field is stored as 0x2345.
        if (widths[i] == 4)
            data.U32(v);
        else if (widths[i] == 2)
            data.U16(static_cast<std::uint16_t>(v));
        else
            data.U8(static_cast<std::uint8_t>(v));
    }
    return MakeEntry(data.Data());
}

Bytes MakeGameMaterialList(const std::vector<std::uint32_t>& materialKeys)
{
    EntryOptions options;
    options.references = materialKeys;
    options.forceReferenceTable = true;
    return MakeEntry({}, options);
}

}  // namespace KovaTools
