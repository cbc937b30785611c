#pragma once
// Writer of the stored navigation graph (the form a graph-owning navigation
// shape carries): the graph id, the registered shapes, the outline with its
// vertex normals and links, the height range, the graph links and the
// regions. References (shapes, graph links' shapes and portals) go to the
// entry's reference table in reading order.
#include <array>
#include <utility>
#include <cstdint>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

constexpr std::uint16_t kTypeNavShape = 23609;

struct NavPolygonForm {
    std::vector<std::array<float, 3>> points;
    std::vector<std::uint16_t> rings;
    std::vector<std::uint16_t> marks;
    // Per point with the normals option: normal x, normal y, vertex link.
    std::vector<std::array<float, 3>> normals;
};

struct NavGraphLinkForm {
    std::uint16_t flags = 1;
    std::uint16_t ownFirst = 0, ownLast = 0, otherFirst = 0, otherLast = 0;
    std::array<float, 3> point1{}, point2{};
    std::uint32_t otherShape = 0, portal1 = 0, portal2 = 0;  // keys
};

struct NavGraphForm {
    std::uint16_t id = 0;
    std::vector<std::uint32_t> shapes;  // keys
    NavPolygonForm outline;
    float minHeight = -0.5f, maxHeight = 2.0f;
    std::vector<NavGraphLinkForm> links;
    std::vector<NavPolygonForm> regions;
};

// The whole form (shapes and body present, regions stored) as an entry.
Bytes NavGraphEntry(const NavGraphForm& graph);
// The form inside another entry: the shapes and the body when asked, the
// regions and each polygon's skipped list when the flags word has 0x200.
void WriteNavGraph(ByteWriter& w, std::vector<std::uint32_t>& references, const NavGraphForm& graph, bool shapes,
                   bool body, std::uint16_t flagsWord);

// A stored sub-shape of a navigation shape. Versions below 4 carry 4 reserved
// bytes; versions other than 0 below 4 the old block: three vectors and three
// lists whose entries are 29 bytes, each preceded by a key (version 1, the
// keys given here) or by 4 bytes (versions 2 and 3).
struct NavSubShapeForm {
    std::uint16_t state = 0;
    std::uint16_t cornerId = 0xFFFF;
    std::uint32_t target = 0;  // key
    float version = 4.0f;
    std::uint32_t value = 0;   // versions 3 and 4
    std::array<std::vector<std::uint32_t>, 3> oldLists;
};

struct NavShapePolygonForm {
    std::vector<std::array<float, 3>> points;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> links;  // source key, edge mark
};

// A navigation shape entry (type 23609). The short form stores the flags in
// one byte (bits 5 and 6: the graph's shapes and body options) and the area
// id in one byte; the long form a flags word (0x80 set) and a u16 area id,
// and with 0x200 the clearance and polygons.
struct NavShapeForm {
    std::vector<std::uint32_t> references;  // keys
    std::vector<NavSubShapeForm> subShapes;
    bool longForm = true;
    std::uint16_t flags = 0;
    std::uint16_t areaId = 0;
    NavGraphForm graph;          // flag 0x2
    std::uint32_t referred = 0;  // flag 0x4: the key of the shape whose graph it shares
    std::uint32_t mask = 0xFFFFFF;
    std::uint16_t kind = 1;
    float clearance = 0.0f;
    std::vector<NavShapePolygonForm> polygons;
    // How many polygons carry their vertices (-1: all).
    int vertexPolygons = -1;
    // Counts written in place of the real ones (-1: the real one).
    int referenceCount = -1;
    int subShapeCount = -1;
    int polygonCount = -1;
    long long firstVertexCount = -1;  // the first polygon's vertex count
};
Bytes NavShapeEntry(const NavShapeForm& shape);

// Shapes from corner lists: one game object (type 7215) per corner at keys
// firstObject, firstObject + 1, ..., placed at the corner, and the shape at
// key naming them as its sub-shapes in order. A shape with 0x2 gets a stored
// graph whose outline ring and single region are the corners.
struct NavCornerShape {
    std::vector<std::array<float, 3>> corners;
    std::uint16_t flags = 0x2;
    std::uint16_t kind = 1;
    std::uint32_t referred = 0;  // flag 0x4
    std::uint16_t graphId = 0;
};
NavShapeForm NavShapeFromCorners(const NavCornerShape& shape, std::uint32_t key, std::uint32_t firstObject);
void AddNavCornerShape(BigFileWriter* w, std::uint32_t key, std::uint32_t firstObject, const NavCornerShape& shape);

// The stored navigation block of a game object: word A (bits 0..29 the tag,
// bit 30 track mask present, bit 31 one reference entry when bit 30 is
// clear), word B (bits 0..30 the size's bits, bit 31 masks present), then the
// walk mask and class when either announces them, and the track mask and a
// reserved u16 with A's bit 30.
struct NavBlockForm {
    std::uint32_t wordA = 0x00FFFFFF;
    std::uint32_t wordB = 0;
    std::uint16_t walkMask = 1;
    std::uint16_t classValue = 0;
    std::uint16_t trackMask = 0;
};
void WriteNavBlock(ByteWriter& w, const NavBlockForm& block);

}  // namespace KovaTools
