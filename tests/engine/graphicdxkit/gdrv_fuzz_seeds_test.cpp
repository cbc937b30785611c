// The seed inputs of the font and geometry fuzz targets
// (fuzz/corpus/{gdrv_font,gdrv_geometry}_fuzz/seed-*.bin) are made here by
// the writers: the test checks that the saved seeds are what the writers
// make, and with KOVA_WRITE_FUZZ_SEEDS set it writes them again. The keys
// are those of the targets' archive: textures 0x10 and 0x11, a material
// 0x20, the fuzzed entry 0x1000.
#include "tests/fuzz_seeds.h"
#include "tools/lib/geometry_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kTexture = 0x10, kMaterial = 0x20;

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

}  // namespace
