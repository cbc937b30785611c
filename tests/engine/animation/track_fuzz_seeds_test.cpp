// The seed inputs of the track application's fuzz target (fuzz/corpus/
// ani_tracks_fuzz/seed-*.bin, one animation entry each) are made here by the
// animation writer: tracks of every kind with the channel codes the decoders
// read, a morph channel without a curve, and a limb curve with runs of equal
// keys.
#include "tests/fuzz_seeds.h"
#include "tools/lib/animation_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    const Quat q = {0.2f, -0.4f, 0.1f, 0.8888194f};
    Animation every;
    every.frameCount = 6;
    every.tracks = {
        {1, 1, {{0x11, 2, VectorFrames({{1, 2, 3}, {4, 5, 6}})}, {0x16, 3, RotationFrames({q, {0, 0, 0, 1}})}}},
        {2, 2, {{0x41c3f1f1u, 7, ScalarKeys({{0, 1}, {3, 2}})}, {0x12, 5, VectorConstant({0.1f, 0.2f, 0.3f})},
                {0x5a273261u, 4, ScalarConstant(2)}, {0x16, 9, PackedKeys({{0, q}, {4, q}})}}},
        {3, 3, {{0x10, 4, ScalarConstant(1)}}},
        {4, 4, {}},
        {5, 5, {{1, 4, {}}, {2, 4, {}}, {3, 1, ScalarFrames({0.5f, 0.25f})}}},
        {6, 6, {{0x10, 4, ScalarConstant(0.5f)}}},
        {7, 7, {{0x1ed340d0u, 7, ScalarKeys({{0, 0.7f}})}, {0x13, 5, VectorConstant({1, 1, 1})},
                {0x36c4c167u, 4, ScalarConstant(3)}}},
        {8, 8, {{0x10, 4, ScalarConstant(0.25f)}, {0x1ed340d0u, 7, ScalarKeys({{0, 0.2f}})},
                {0x718ecaaeu, 4, ScalarConstant(0.5f)}}},
        {9, 9, {{0x12, 5, VectorConstant({1, 2, 3})}, {0x9f80ab82u, 4, ScalarConstant(1)}}},
        {10, 10, {{0x11, 8, VectorKeys({{0, {0, 0, 0}}, {1, {1, 0, 0}}, {2, {1, 0, 0}}, {3, {1, 0, 0}},
                                         {4, {2, 0, 0}}, {5, {0, 0, 0}}})}}},
    };
    Animation distinct;
    distinct.frameCount = 4;
    distinct.tracks = {{10, 10, {{0x11, 8, VectorKeys({{0, {0, 0, 0}}, {1, {1, 0, 0}}, {2, {2, 0, 0}}, {3, {3, 0, 0}}})}}}};
    Animation one;
    one.frameCount = 1;
    one.flags = 0x05;
    one.tracks = {{1, 1, {{0x36c4c167u, 4, ScalarConstant(1)}}}, {2, 2, {{0x11, 5, VectorConstant({1, 1, 1})}}}};
    return {AnimationEntry(every), AnimationEntry(distinct), AnimationEntry(one)};
}

TEST(AnimationTrackFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "ani_tracks_fuzz", "bin");
}

}  // namespace
