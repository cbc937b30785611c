// The seed inputs of the stored-graph fuzz target (fuzz/corpus/
// nav_graph_fuzz/seed-*.bin, one entry each) are made here by the writer:
// the test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again. Key 0x10 is the target's
// placeholder resource, which the graph reader refuses as no navigation
// shape: the seeds are for the outline, regions and links' own fields.
#include "tests/fuzz_seeds.h"
#include "tools/lib/nav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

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

// Seeds of the shape target (fuzz/corpus/nav_shape_fuzz): key 0x10 is its
// counted resource, 0x20 its game object, 0x1000 the fuzzed shape itself.
std::vector<Bytes> MakeShapeSeeds()
{
    NavShapeForm link;
    link.longForm = false;
    link.flags = 0x08;
    link.references = {0x10, 0xFFFFFFFFu};
    NavSubShapeForm v4, v3, v1;
    v4.target = 0x20;
    v4.value = 9;
    v3.target = 0x20;
    v3.version = 3.0f;
    v3.oldLists = {{{1}, {}, {2, 3}}};
    v1.target = 0x10;  // of the wrong type
    v1.version = 1.0f;
    v1.oldLists = {{{0x10}, {}, {}}};
    link.subShapes = {v4, v3, v1};

    NavShapeForm owner;
    owner.flags = 0x202;
    owner.graph.id = 3;
    owner.graph.shapes = {0x1000};
    owner.graph.outline = Square(0, 0, 4, true);
    owner.graph.regions = {Square(0, 0, 4, false)};
    owner.subShapes = {v4, v4, v4};
    owner.kind = 2;
    NavShapePolygonForm polygon;
    polygon.points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}};
    polygon.links = {{0x20, 0}, {0x20, 1}, {0xFFFFFFFFu, 3}};
    owner.polygons = {polygon, polygon};
    owner.vertexPolygons = 1;

    NavShapeForm sharing;
    sharing.flags = 0x204;
    sharing.referred = 0x1000;
    sharing.subShapes = {v4};
    sharing.polygons = {polygon};

    // A graph naming the shape itself and the counted resource 0x10, which
    // is not a shape: the reader refuses that reference ("00000010 is not a
    // navigation shape", the row's logs: line) and keeps the other. The
    // refusal is its purpose.
    NavShapeForm shapesOnly;
    shapesOnly.longForm = false;
    shapesOnly.flags = 0x22;
    shapesOnly.graph.shapes = {0x1000, 0x10};

    NavShapeForm damaged = owner;
    damaged.vertexPolygons = 3;

    // A square with two holes crossing it: a strip right through and a C
    // whose arms reach in from the right (the cutting of holes).
    NavShapeForm holes;
    holes.flags = 0x204;
    holes.referred = 0x1000;
    NavShapePolygonForm square, strip, c;
    square.points = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    strip.points = {{4, -2, 0}, {4, 12, 0}, {6, 12, 0}, {6, -2, 0}};
    c.points = {{8, 3, 0}, {12, 3, 0}, {12, 7, 0}, {8, 7, 0}, {8, 8, 0}, {14, 8, 0}, {14, 2, 0}, {8, 2, 0}};
    for (NavShapePolygonForm* p : {&square, &strip, &c})
        for (std::size_t i = 0; i < p->points.size(); ++i)
            p->links.push_back({0x20, std::uint8_t(i % 3)});
    holes.polygons = {square, strip, c};
    return {NavShapeEntry(link), NavShapeEntry(owner), NavShapeEntry(sharing), NavShapeEntry(shapesOnly),
            NavShapeEntry(damaged), NavShapeEntry(holes)};
}

TEST(NavShapeFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeShapeSeeds(), "nav_shape_fuzz", "bin");
}


// Seeds of the stored-block target (fuzz/corpus/nav_block_fuzz): entries of
// blocks one after another, with the reference entries they consume.
std::vector<Bytes> MakeBlockSeeds()
{
    auto entry = [](std::initializer_list<NavBlockForm> blocks, std::vector<std::uint32_t> refs) {
        ByteWriter w;
        for (const NavBlockForm& b : blocks)
            WriteNavBlock(w, b);
        EntryOptions o;
        o.references = std::move(refs);
        return MakeEntry(w.Take(), o);
    };
    const NavBlockForm plain{};
    const NavBlockForm masks{0x00000012, 0x80000000 | 0x3F800000, 0, 0x0102, 0};
    const NavBlockForm tracked{0x40000034, 0x40000000, 3, 7, 0x0006};
    const NavBlockForm reference{0x80000056, 0, 1, 0, 0};
    return {entry({plain}, {}), entry({masks, tracked}, {}), entry({reference, tracked, reference}, {0x10, 0x11}),
            entry({tracked, masks, plain}, {})};
}

TEST(NavGraphFuzzSeeds, SavedBlockSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeBlockSeeds(), "nav_block_fuzz", "bin");
}

// Seeds of the polygon builder's target (fuzz/corpus/nav_polygons_fuzz):
// u8 shape count; per shape u16 kind, u8 corner count, f32 x, y per corner;
// then changes, each u8 shape, f32 dx, dy.
struct PolygonShapeSeed {
    std::uint16_t kind;
    std::vector<std::pair<float, float>> corners;
};
using PolygonChange = std::tuple<int, float, float>;  // shape, dx, dy
Bytes PolygonSeed(const std::vector<PolygonShapeSeed>& shapes, const std::vector<PolygonChange>& changes)
{
    ByteWriter w;
    w.U8(std::uint8_t(shapes.size()));
    for (const PolygonShapeSeed& s : shapes) {
        w.U16(s.kind).U8(std::uint8_t(s.corners.size()));
        for (const auto& [x, y] : s.corners)
            w.F32(x).F32(y);
    }
    for (const auto& [shape, dx, dy] : changes)
        w.U8(std::uint8_t(shape)).F32(dx).F32(dy);
    return w.Take();
}

std::vector<Bytes> MakePolygonSeeds()
{
    const PolygonShapeSeed ground{1, {{0, 0}, {40, 0}, {40, 40}, {0, 40}}};
    const PolygonShapeSeed crate{2, {{10, 10}, {16, 10}, {16, 16}, {10, 16}}};
    const PolygonShapeSeed wall{32, {{14, 5}, {30, 5}, {30, 8}, {14, 8}}};
    const PolygonShapeSeed bowTie{2, {{20, 20}, {30, 30}, {30, 20}, {20, 30}}};
    PolygonShapeSeed star{4, {}};
    for (int i = 0; i < 63; ++i) {
        const float a = 6.2831853f * float((i * 31) % 63) / 63.0f;
        star.corners.push_back({20.0f + 15.0f * std::cos(a), 20.0f + 15.0f * std::sin(a)});
    }
    const float inf = std::numeric_limits<float>::infinity();
    const PolygonShapeSeed odd{2, {{5, 5}, {std::nanf(""), 6}, {inf, 7}, {5, -inf}}};
    return {PolygonSeed({ground, crate, wall}, {{1, 3, 0}, {2, 0, 6}, {1, -20, -20}}),
            PolygonSeed({ground, bowTie, crate}, {{1, -8, -8}}),
            PolygonSeed({ground, star, crate, wall}, {{1, 1, 1}, {3, -4, 10}}),
            PolygonSeed({ground, odd, crate}, {{2, 1e30f, 0}})};
}

TEST(NavPolygonsFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakePolygonSeeds(), "nav_polygons_fuzz", "bin");
}

}  // namespace
