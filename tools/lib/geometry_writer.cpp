/*
 * Writes geometries and bitmap fonts as a payload plus a list of reference keys. The payload holds
 * counts, flags and numbers, while mesh, material and skeleton keys go only into the references.
 * MakeGeometryPayload and GeometryReferences therefore have to walk the elements in the same order
 * and under the same conditions, since the payload's counts are what divide up the flat key list.
 */
#include "tools/lib/geometry_writer.h"

namespace KovaTools {

// Indices 0 to 7 come first, then 14 to 20 interleaved with 8 to 13. Each index appears once, so
// no angle is lost.
const std::array<int, 21> kGeometryAngleOrder = {0, 1, 2, 3, 4, 5, 6, 7, 14, 8, 15, 9, 16, 10, 17, 11, 18, 12, 19, 13, 20};

namespace {

// A negative count means the real size; any other value is stored as given, even when it disagrees
// with the data that follows.
int Stored(int count, std::size_t actual)
{
    return count < 0 ? static_cast<int>(actual) : count;
}

}  // namespace

Bytes MakeGeometryPayload(const GeometryResource& g)
{
    ByteWriter w;
    const std::size_t lod0 = g.elements.empty() ? 0 : g.elements[0].size();
    // Bit 7 of this byte announces the flags word, which leaves seven bits for the count: at most
    // 127 elements.
    const auto n = static_cast<std::uint8_t>(Stored(g.elementCount, lod0) & 0x7F);
    const bool flagsWord = g.flags != 0 || g.writeFlagsWord;
    w.U8(static_cast<std::uint8_t>(n | (flagsWord ? 0x80 : 0)));
    if (flagsWord)
        w.U32(g.flags);
    if (g.flags & 0x1) {
        w.U8(static_cast<std::uint8_t>(Stored(g.boneTableCount, g.boneTable.size())));
        for (std::uint32_t v : g.boneTable)
            w.U32(v);
    }
    if (g.flags & 0x2) {
        w.U8(static_cast<std::uint8_t>(Stored(g.weightCount, g.weights.size())));
        for (const auto& [bone, weight] : g.weights)
            w.U32(bone).F32(weight);
    }
    if (g.flags & 0x10)
        for (int index : kGeometryAngleOrder)
            w.F32(g.angles[static_cast<std::size_t>(index)]);
    // Bit 15 of the LOD count marks that the transition width follows, so the count itself has to
    // stay below 0x8000.
    w.U16(static_cast<std::uint16_t>(g.lods.size() | (g.transition ? 0x8000 : 0)));
    if (g.transition)
        w.F32(g.transitionWidth);
    for (const auto& [distance, value] : g.lods)
        w.F32(distance).U32(value);
    for (const auto& lod : g.elements)
        for (const GeometryElement& e : lod) {
            w.U8(static_cast<std::uint8_t>(Stored(e.materialCount, e.materials.size())));
            w.U8(e.flags);
            // The row count byte is present only when the flag is set and the row word is not 0.
            if (e.flags & 0x8) {
                w.U32(e.rowWord);
                if (e.rowWord != 0)
                    w.U8(static_cast<std::uint8_t>(e.rows.size()));
            }
        }
    return w.Take();
}

std::vector<std::uint32_t> GeometryReferences(const GeometryResource& g)
{
    std::vector<std::uint32_t> keys;
    if (g.flags & 0x4)
        keys.push_back(g.linkedKey);
    for (const auto& lod : g.elements)
        for (const GeometryElement& e : lod) {
            keys.push_back(e.meshKey);
            keys.insert(keys.end(), e.materials.begin(), e.materials.end());
            // Same test as in the payload: rows without a stored row count must add no keys, or
            // the later keys would shift.
            if ((e.flags & 0x8) && e.rowWord != 0)
                for (const auto& row : e.rows)
                    keys.insert(keys.end(), row.begin(), row.end());
        }
    keys.push_back(g.skeletonKey);
    return keys;
}

Bytes MakeGeometryEntry(const GeometryResource& geometry)
{
    EntryOptions options;
    options.references = GeometryReferences(geometry);
    return MakeEntry(MakeGeometryPayload(geometry), options);
}

FontResource MakeGridFont(std::uint32_t materialKey)
{
    FontResource f;
    f.materialKey = materialKey;
    for (std::size_t c = 0; c < f.glyphs.size(); ++c) {
        // Glyph 65 falls in row 4, column 1, giving top 0.25, bottom 0.3125, left 0.0625 and right
        // 0.125.
        const float column = static_cast<float>(c % 16), row = static_cast<float>(c / 16);
        f.glyphs[c] = {row / 16.0f, (row + 1) / 16.0f, column / 16.0f, (column + 1) / 16.0f};
    }
    return f;
}

Bytes MakeFontPayload(const FontResource& font)
{
    ByteWriter w;
    for (std::uint32_t v : font.values)
        w.U32(v);
    for (const FontGlyph& g : font.glyphs)
        w.F32(g.top).F32(g.bottom).F32(g.left).F32(g.right);
    return w.Take();
}

Bytes MakeFontEntry(const FontResource& font)
{
    EntryOptions options;
    options.references = {font.materialKey};
    return MakeEntry(MakeFontPayload(font), options);
}

}  // namespace KovaTools
