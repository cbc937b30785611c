// The seed inputs of the stored-graph fuzz target (fuzz/corpus/
// nav_graph_fuzz/seed-*.bin, one entry each) are made here by the writer:
// the test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again. Key 0x10 is the target's
// placeholder resource.
#include "tests/fuzz_seeds.h"
#include "tools/lib/nav_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

NavPolygonForm Square(float x, float y, float s, bool normals)
{
    NavPolygonForm p;
    p.points = {{x, y, 0}, {x + s, y, 0}, {x + s, y + s, 0}, {x, y + s, 0}};
    p.rings = {4};
    if (normals)
        p.normals = {{-0.7f, -0.7f, 1}, {0.7f, -0.7f, 2}, {0.7f, 0.7f, 3}, {-0.7f, 0.7f, 0}};
    return p;
}

std::vector<Bytes> MakeSeeds()
{
    NavGraphForm square;
    square.id = 7;
    square.shapes = {0x10};
    square.outline = Square(0, 0, 4, true);
    square.regions = {Square(0, 0, 4, false)};

    NavGraphForm withHole = square;
    withHole.outline.points.insert(withHole.outline.points.end(), {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}});
    withHole.outline.rings = {4, 4};
    withHole.outline.marks = {0, 1, 2, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    withHole.outline.normals.resize(8);
    withHole.regions = {Square(0, 0, 2, false), Square(2, 0, 2, false), Square(0, 2, 4, false)};

    NavGraphForm linked = square;
    NavGraphLinkForm link;
    link.ownFirst = 1;
    link.ownLast = 2;
    link.otherFirst = 0;
    link.otherLast = 3;
    link.point1 = {4, 0, 0};
    link.point2 = {4, 4, 0};
    link.otherShape = 0x10;
    link.portal1 = 0xFFFFFFFFu;
    link.portal2 = 0x10;
    linked.links = {link};

    NavGraphForm empty;
    return {NavGraphEntry(square), NavGraphEntry(withHole), NavGraphEntry(linked), NavGraphEntry(empty)};
}

TEST(NavGraphFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "nav_graph_fuzz", "bin");
}

}  // namespace
