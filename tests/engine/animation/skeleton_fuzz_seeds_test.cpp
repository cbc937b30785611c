// The seed inputs of the skeleton finalisation fuzz target (fuzz/corpus/
// ani_skeleton_fuzz/seed-*.bin, one skeleton resource each) are made here by
// the mesh writer: a small tree, parents at or after their bones, a bone its
// own parent, and the most bones a skeleton can count.
#include "tests/fuzz_seeds.h"
#include "tools/lib/mesh_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

Bytes SkeletonOf(const std::vector<std::uint8_t>& parents)
{
    Skeleton s;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        SkeletonBone b;
        b.key = 100 + std::uint32_t(i);
        b.parent = parents[i];
        b.translation = {0.0f, 0.5f, 0.0f};
        b.second[13] = -0.5f * float(i);
        s.bones.push_back(b);
    }
    return MakeSkeletonResource(s);
}

std::vector<Bytes> MakeSeeds()
{
    std::vector<std::uint8_t> most(255);
    for (std::size_t i = 0; i < most.size(); ++i)
        most[i] = i ? std::uint8_t((i * 7) % 255) : 255;  // before, at and after each bone
    return {SkeletonOf({255, 0, 0, 1, 3}), SkeletonOf({3, 2, 254, 0}), SkeletonOf({0, 1, 1}), SkeletonOf(most)};
}

TEST(SkeletonFuzzSeeds, SavedSeedsAreWhatTheWriterMakes)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "ani_skeleton_fuzz", "bin");
}

}  // namespace
