// The seed inputs of the generator fuzz target (fuzz/corpus/
// par_generator_fuzz/seed-*.bin, one generator entry each, versions 1, 7,
// 23, 31 and 32), made here by the effects writer: the test checks that the
// saved seeds are what the writer makes, and with KOVA_WRITE_FUZZ_SEEDS set
// writes them again. The keys are those of the target's archive: textures
// 0x10 and 0x11, a material 0x20, a child generator 0x30 and the fuzzed
// entry 0x1000 itself.
#include "tests/fuzz_seeds.h"
#include "tools/lib/effects_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    for (std::uint32_t v : {1u, 7u, 23u, 31u, 32u}) {
        Generator g;
        g.version = v;
        g.materialRef = v != 31;
        g.angleSets = {{0, 90, 0, 90, 0, 45}};
        g.alphaA.keys = {GeneratorKey{{0.5f}, 0, 0.25f, 6}};  // one key, completed
        g.sizeB.keys.clear();                                // none
        GeneratorChild named;
        named.present = 1;
        named.key = 0x30;
        named.rateA = FlatCurve({5}, 3, 2);
        GeneratorChild itself = named;
        itself.key = 0x1000;
        GeneratorChild wrongType = named;
        wrongType.key = 0x20;
        g.children = {named, itself, wrongType, GeneratorChild{}};
        if (v == 31) {
            g.renderFlags = 0x1 | 0x100 | 0x200 | 0x8 | 0x2;
            g.packedRender = 0x00010102;
        }
        seeds.push_back(MakeGeneratorEntry(g, {.colorTexture = 0x10, .normalTexture = 0x11, .material = 0x20}));
    }
    return seeds;
}

TEST(GeneratorFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "par_generator_fuzz", "bin");
}

}  // namespace
