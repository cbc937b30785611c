// The seed inputs of the animation resources' fuzz target (fuzz/corpus/
// ani_resources_fuzz/seed-*.bin, one resource entry each) are made here by
// the animation writer: the test checks that the saved seeds are what the
// writer makes, and with KOVA_WRITE_FUZZ_SEEDS set it writes them again. The
// keys are those of the fuzz target's archive: a valid animation 0x10 and set
// 0x20; the fuzzed entry as a linked record 0x1000, list 0x1001, set 0x1002
// and animation 0x1003.
#include "tests/fuzz_seeds.h"
#include "tools/lib/animation_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    const Quat q = {0.2f, -0.4f, 0.1f, 0.8888194f};
    Animation every;
    every.frameCount = 3;
    every.extension = 0x0C;
    every.tracks = {
        {0x1ed340d0u, 1,
         {{1, 0, HermiteCurve({{0, 1.0f, 0, 0, 0.5f, -0.5f}, {2, 2.0f, 3, 3}, {3, 0.0f, 1, 2}})},
          {2, 1, ScalarFrames({1, 2, 3})},
          {3, 2, VectorFrames({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})},
          {4, 3, RotationFrames({q, {0, 0, 0, 1}, q})}}},
        {7, 2,
         {{5, 4, ScalarConstant(2)},
          {6, 5, VectorConstant({1, 2, 3})},
          {7, 6, RotationConstant({0, 0, 0, 2})},
          {8, 7, ScalarKeys({{0, 1}, {2, 3}})},
          {9, 8, VectorKeys({{0, {1, 1, 1}}, {3, {2, 2, 2}}})},
          {10, 9, PackedKeys({{0, q}, {2, {0, 0, 0, 1}}, {3, q}})},
          {11, 10, PackedFrames({q, q, {1, 0, 0, 0}})},
          {12, 0, {}}}},
    };
    every.matrixEntries = {{0x10, 1}};
    every.pairs = {{0x10, 0x20}};
    every.references = {0x10, 0xFFFFFFFFu};

    Animation plain;
    plain.flags = 0;
    plain.frameCount = 10;
    plain.tracks = {{1, 0, {{1, 9, Bytes(15, 0xA5)}, {2, 0, Bytes(9, 0xFF)}}}};

    AnimSet set;
    set.entries = {{2, 1, 1, 0x10}, {1, 0, 255, 0x1003}};
    AnimSet looping;
    looping.maskLow = 1;
    looping.maskHigh = 0;
    looping.entries = {{1, 0, 1, 0x10}, {1, 0, 0, 0x10}};
    // A list naming the valid set, the set slot 0x1002 (which holds this
    // list's own bytes and is refused as damaged, the row's logs: line) and
    // the animation 0x10 (not a set, so no request is made): the list loads
    // with the one set. The two refusals are its purpose.
    AnimList list;
    list.setKeys = {0x20, 0x1002, 0x10};

    std::vector<Bytes> seeds;
    seeds.push_back(AnimationEntry(every));
    seeds.push_back(AnimationEntry(plain));
    seeds.push_back(AnimSetEntryBytes(set));
    seeds.push_back(AnimSetEntryBytes(looping));
    seeds.push_back(AnimListEntryBytes(list));
    seeds.push_back(RefPairEntryBytes(3, 0x10, 0x20));
    return seeds;
}

TEST(AnimationFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "ani_resources_fuzz", "bin");
}

}  // namespace
