// The seed inputs of the game materials' fuzz target (fuzz/corpus/
// eng_game_material_fuzz/seed-*.bin, one resource entry each, stored by the
// target both as a material and as a list), made here by the writer: the
// test checks that the saved seeds are what the writer makes, and with
// KOVA_WRITE_FUZZ_SEEDS set writes them again. The target's archive holds a
// material of each kind 0 to 7 at keys 0x10 to 0x17 and the fuzzed entry at
// 0x1000 (material) and 0x1001 (list).
#include "tests/fuzz_seeds.h"
#include "tools/lib/game_material_writer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    for (std::uint8_t kind = 0; kind < 8; ++kind) {
        GameMaterial m{std::uint16_t(100 + kind), kind, {}};
        for (unsigned i = 0; i < GameMaterialFieldCount(kind); ++i)
            m.values.push_back(0x01010101u * (i + 1));
        seeds.push_back(MakeGameMaterial(m));
    }
    seeds.push_back(MakeGameMaterialList({0x10, 0xFFFFFFFF, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    // A list naming one material twice, the fuzzed material (this list's
    // own bytes, which no material reads whole), the list itself and a key
    // the archive lacks: the list loads and those links are what it is for
    // (its row logs the first the reader refuses, the list itself).
    seeds.push_back(MakeGameMaterialList({0x10, 0x10, 0x1000, 0x1001, 0x999}));
    return seeds;
}

}  // namespace

TEST(GameMaterialFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "eng_game_material_fuzz", "bin");
}
