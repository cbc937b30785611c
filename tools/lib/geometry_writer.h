#pragma once
// Writers of the resources that draw meshes and text: geometries (type 7668)
// with their elements, materials, LOD table, bone tables and angle table, and
// bitmap fonts (6612).
#include "tools/lib/big_writer.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace KovaTools {

// ---- geometries ----
struct GeometryElement {
    std::uint32_t meshKey = 0xFFFFFFFFu;
    std::uint8_t flags = 0;  // 0x8: the row word is written
    std::vector<std::uint32_t> materials;
    std::uint32_t rowWord = 0;               // with flags 0x8; not 0: rows follow
    std::vector<std::vector<std::uint32_t>> rows;  // r rows of one key per material
    int materialCount = -1;                  // stored m; -1: the materials' number
};
struct GeometryResource {
    // Geometry flags: 0x1 bone table, 0x2 weights, 0x4 linked geometry,
    // 0x8 own LOD vertex buffers, 0x10 angle table. A flags word is written
    // when it is not 0 or when asked.
    std::uint32_t flags = 0;
    bool writeFlagsWord = false;
    int elementCount = -1;  // stored n; -1: the elements of LOD 0
    std::vector<std::uint32_t> boneTable;
    int boneTableCount = -1;  // stored k; -1: the table's size
    std::vector<std::pair<std::uint32_t, float>> weights;
    int weightCount = -1;
    std::array<float, 21> angles{};  // by index; written in the file's order
    std::vector<std::pair<float, std::uint32_t>> lods;  // {distance, value}
    bool transition = false;
    float transitionWidth = 0.0f;
    // Elements by LOD (LOD-major); a LOD table of 0 or 1 entries has one LOD.
    std::vector<std::vector<GeometryElement>> elements;
    std::uint32_t linkedKey = 0xFFFFFFFFu;    // with flags 0x4
    std::uint32_t skeletonKey = 0xFFFFFFFFu;  // always the last reference
};
// The order the angle table is stored in (by index).
extern const std::array<int, 21> kGeometryAngleOrder;
Bytes MakeGeometryPayload(const GeometryResource& geometry);
std::vector<std::uint32_t> GeometryReferences(const GeometryResource& geometry);
Bytes MakeGeometryEntry(const GeometryResource& geometry);

// ---- fonts ----
struct FontGlyph {
    float top = 0, bottom = 0, left = 0, right = 0;
};
struct FontResource {
    std::uint32_t materialKey = 0xFFFFFFFFu;
    std::array<std::uint32_t, 4> values{};
    std::array<FontGlyph, 256> glyphs{};
};
// A font whose glyph c covers column c % 16, row c / 16 of a 16 x 16 grid.
FontResource MakeGridFont(std::uint32_t materialKey);
Bytes MakeFontPayload(const FontResource& font);
Bytes MakeFontEntry(const FontResource& font);

}  // namespace KovaTools
