// The seed inputs of the font and geometry fuzz targets
// (fuzz/corpus/{gdrv_font,gdrv_geometry}_fuzz/seed-*.bin) are made here by
// the writers: the test checks that the saved seeds are what the writers
// make, and with KOVA_WRITE_FUZZ_SEEDS set it writes them again. The keys
// are those of the targets' archive: textures 0x10 and 0x11, a material
// 0x20, meshes 0x30 and 0x31, a skeleton 0x40, a second geometry 0x50 and
// the fuzzed entry 0x1000.
#include "tests/fuzz_seeds.h"
#include "tools/lib/geometry_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kTexture = 0x10, kMaterial = 0x20;
constexpr std::uint32_t kMeshA = 0x30, kMeshB = 0x31, kSkeleton = 0x40, kLinked = 0x50;

Bytes WithModes(std::uint8_t modes, const Bytes& entry)
{
    Bytes b{modes};
    b.insert(b.end(), entry.begin(), entry.end());
    return b;
}

std::vector<Bytes> FontSeeds()
{
    FontResource grid = MakeGridFont(kMaterial);
    grid.values = {1, 2, 3, 4};
    FontResource odd = grid;
    odd.glyphs['A'] = {1.0f, 0.0f, 1.0f, 0.0f};  // a glyph upside down
    odd.glyphs[' '] = {};
    return {WithModes(0x01, MakeFontEntry(grid)), WithModes(0x06, MakeFontEntry(odd)),
            WithModes(0x0B, MakeFontEntry(MakeGridFont(kTexture)))};
}

TEST(GDRV_FuzzSeeds, FontSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(FontSeeds(), "gdrv_font_fuzz", "bin");
}

GeometryElement Element(std::uint32_t mesh, std::vector<std::uint32_t> materials)
{
    GeometryElement e;
    e.meshKey = mesh;
    e.materials = std::move(materials);
    return e;
}

std::vector<Bytes> GeometrySeeds()
{
    GeometryResource plain;
    plain.elements = {{Element(kMeshA, {kMaterial})}};
    plain.skeletonKey = kSkeleton;

    GeometryResource full;
    full.flags = 0x1 | 0x2 | 0x4 | 0x10;
    full.boneTable = {1, 2, 3};
    full.weights = {{0, 2.0f}, {1, 1.0f}};
    for (std::size_t i = 0; i < full.angles.size(); ++i)
        full.angles[i] = 0.1f * static_cast<float>(i);
    full.lods = {{10.0f, 1}, {30.0f, 2}};
    full.transition = true;
    full.transitionWidth = 4.0f;
    GeometryElement rows = Element(kMeshB, {kMaterial, kMaterial});
    rows.flags = 0x8;
    rows.rowWord = 1;
    rows.rows = {{kMaterial, kTexture}};
    full.elements = {{rows, Element(kMeshA, {kMaterial})}, {Element(kMeshA, {kMaterial}), Element(0xDEAD, {})}};
    full.linkedKey = kLinked;
    full.skeletonKey = kSkeleton;

    GeometryResource own;
    own.flags = 0x8;
    own.lods = {{5.0f, 0}, {6.0f, 0}, {7.0f, 0}};
    own.elements = {{Element(kMeshB, {kTexture})}, {Element(kMeshA, {})}, {Element(kMeshB, {kMaterial})}};
    return {MakeGeometryEntry(plain), MakeGeometryEntry(full), MakeGeometryEntry(own)};
}

TEST(GDRV_FuzzSeeds, GeometrySeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(GeometrySeeds(), "gdrv_geometry_fuzz", "bin");
}

}  // namespace
