// The seed inputs of the fuzz targets of the resources that hold textures
// (fuzz/corpus/{mat_material,tex_texture_list,tex_cube_map_set,
// shd_named_textures}_fuzz/seed-*.bin) are made here by the writers: the test
// checks that the saved seeds are what the writers make, and with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again. The keys are those of the
// targets' archive: textures 0x10 and 0x11, a base material 0x20, the fuzzed
// entry 0x1000.
#include "tests/fuzz_seeds.h"
#include "tools/lib/material_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

constexpr std::uint32_t kA = 0x10, kB = 0x11, kBase = 0x20, kSelf = 0x1000;

Bytes WithStreaming(std::uint8_t streaming, const Bytes& entry)
{
    Bytes b{streaming};
    b.insert(b.end(), entry.begin(), entry.end());
    return b;
}

std::vector<Bytes> MaterialSeeds()
{
    MaterialResource plain;
    plain.baseKey = kBase;
    MaterialLayer l;
    l.pairs = {{7, 1}, {22, 3}};
    MaterialSlot s;
    s.baseKey = kA;
    s.streamedKey = kB;
    s.priority = 9;
    s.addressU = 5;
    l.slots = {s};
    plain.layers = {l};

    MaterialResource full = plain;
    full.flagsByte = 0x40 | 0x02 | 0x04;
    full.flagsWord = 0x8000 | 0x4000 | 0x80000;
    full.version = 2;
    full.blockVersion = 4;
    full.block = std::vector<float>(12, 2.0f);
    full.graphKey = kA;
    MaterialLayer rich = l;
    rich.flagsByte = 0x10 | 0x02 | 0x04;
    rich.cull = 2;
    rich.vertexParams = {{0, 0xB0, 1, {1, 2, 3, 4}}, {4, 0xC0, 2, std::vector<float>(8, 0.5f)}};
    rich.pixelParams = {{6, 0x04, 1, {0.25f}}};
    rich.transforms = {{0x07, 0.25f, 0, 90, 2, 2}, {0x01, 0.5f, 0.5f, 0, 1, 1}};
    full.layers = {rich, l};

    MaterialResource old = plain;
    old.flagsByte = 0x40;
    old.flagsWord = 0x20000;
    old.blockVersion = 3;
    old.block = std::vector<float>(20, 1.0f);
    // Naming itself as its base, which the material reader refuses while
    // the material loads: what this seed is for.
    old.baseKey = kSelf;

    return {WithStreaming(0, MakeMaterialEntry(plain)), WithStreaming(1, MakeMaterialEntry(plain)),
            WithStreaming(1, MakeMaterialEntry(full)), WithStreaming(0, MakeMaterialEntry(old))};
}

std::vector<Bytes> TextureListSeeds()
{
    return {MakeTextureListEntry({kA, 0x7777, kB}), MakeTextureListEntry({}), MakeTextureListEntry({kBase, 0, kA})};
}

std::vector<Bytes> CubeMapSetSeeds()
{
    const Bytes half = MakeCubeBlob({0, 1, 32, 1});
    const Bytes bytes = MakeCubeBlob({4, 2, 32, 2});
    const Bytes bad = MakeCubeBlob({4, 1, 32, 3, 2, 16});
    return {MakeEntry(MakeCubeMapSetPayload({{}, half})), MakeEntry(MakeCubeMapSetPayload({bad, bytes}))};
}

std::vector<Bytes> NamedTextureSeeds()
{
    NamedTexture v1;
    v1.version = 1;
    v1.name = "old";
    v1.index = 5;
    v1.oldExtra = 7;
    v1.key = kA;
    NamedTexture v2;
    v2.version = 2;
    v2.name = "grass";
    v2.index = 3;
    v2.key = 0x7777;
    NamedTexture v3;
    v3.name = std::string(80, 'n');
    v3.flag = 7;
    v3.key = kB;
    return {MakeNamedTextureListEntry({v1, v2, v3}), MakeNamedTextureListEntry({})};
}

TEST(TEX_FuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MaterialSeeds(), "mat_material_fuzz", "bin");
    kova_test::ExpectSavedSeeds(TextureListSeeds(), "tex_texture_list_fuzz", "bin");
    kova_test::ExpectSavedSeeds(CubeMapSetSeeds(), "tex_cube_map_set_fuzz", "bin");
    kova_test::ExpectSavedSeeds(NamedTextureSeeds(), "shd_named_textures_fuzz", "bin");
}

}  // namespace
