#pragma once
// Writer of the stored navigation graph (the form a graph-owning navigation
// shape carries): the graph id, the registered shapes, the outline with its
// vertex normals and links, the height range, the graph links and the
// regions. References (shapes, graph links' shapes and portals) go to the
// entry's reference table in reading order.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/lib/big_writer.h"

namespace KovaTools {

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

}  // namespace KovaTools
