// The seed inputs of the texture resource and TGA fuzz targets (fuzz/corpus/
// tex_resources_fuzz/seed-*.bin and tex_tga_fuzz/seed-*.bin) are made here by
// the texture writer: the test checks that the saved seeds are what the
// writer makes, and with KOVA_WRITE_FUZZ_SEEDS set writes them again. A
// resource seed starts with the target's option byte (bit 0 a cube, bit 1
// the halving switch), then the payload. Besides good inputs they hold those
// the readers once took wrongly: unknown, unloadable and newer codes, an
// image without pixels, a header of an unknown kind announcing 64 MB.
#include "tests/fuzz_seeds.h"
#include "tools/lib/texture_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

Bytes WithOptions(std::uint8_t options, const TextureResource& t)
{
    Bytes out{options};
    const Bytes payload = MakeTextureResource(t);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TextureResource Square(std::uint8_t format, std::uint16_t edge, std::uint8_t levels)
{
    TextureResource t;
    t.format = format;
    t.width = t.height = edge;
    t.levels = levels;
    t.levelData = TextureLevelData(format, edge, edge, levels, 1,
                                   [](unsigned level, unsigned, std::size_t at) { return std::uint8_t(level + at); });
    return t;
}

std::vector<Bytes> ResourceSeeds()
{
    std::vector<Bytes> seeds;
    seeds.push_back(WithOptions(0, Square(4, 8, 4)));
    TextureResource packed = Square(8, 16, 3);
    packed.zlib = true;
    seeds.push_back(WithOptions(2, packed));
    for (std::uint8_t code : {std::uint8_t(200), std::uint8_t(38)}) {
        TextureResource t = Square(4, 8, 1);
        t.format = code;
        seeds.push_back(WithOptions(0, t));
    }
    TextureResource newer = Square(4, 8, 1);
    newer.version = 3;
    seeds.push_back(WithOptions(0, newer));
    TextureResource empty;
    empty.levels = 0;
    seeds.push_back(WithOptions(0, empty));
    return seeds;
}

std::vector<Bytes> TgaSeeds()
{
    TgaFile good;
    good.width = good.height = 2;
    good.pixels = Bytes(12, 0x7F);
    TgaFile unknown;
    unknown.imageType = 7;
    unknown.width = unknown.height = 4096;
    unknown.bits = 32;
    return {MakeTga(good), MakeTga(unknown)};
}

TEST(TextureFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(ResourceSeeds(), "tex_resources_fuzz", "bin");
    kova_test::ExpectSavedSeeds(TgaSeeds(), "tex_tga_fuzz", "bin");
}

}  // namespace
