// The seed inputs of the collision meshes' fuzz target (fuzz/corpus/
// col_mesh_fuzz/seed-*.bin, one resource entry each, loaded both as a mesh
// and as a list) are made here by the writers: the test checks that the
// saved seeds are what the writers make, and with KOVA_WRITE_FUZZ_SEEDS set
// it writes them again. The keys are those of the fuzz target's archive
// (cooked mesh 0x10, collision mesh 0x20).
#include "tests/fuzz_seeds.h"
#include "tools/lib/collision_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    CollisionMesh plain;
    plain.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    plain.triangles.resize(2);
    plain.triangles[1].index[0] = 1;
    plain.triangles[1].index[1] = 3;
    plain.triangles[1].index[2] = 2;
    plain.links = {0x10};

    CollisionMesh old = plain;
    old.flags = 0x02 | 0x04;
    old.obsoleteA = 2;
    old.obsoleteB = 3;
    old.optionalByte = 7;
    old.indexEntries = {{1, 2, 3, 4, 5, 6, 7, 8}};
    old.matrixCount = 2;
    old.matrices = {std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1},
                    std::array<float, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};

    CollisionMesh one = plain;
    one.flags = 0x01 | 0x08;
    one.matrixCount = 1;
    one.matrices = {std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    one.links = {0xFFFFFFFFu};

    std::vector<Bytes> seeds;
    seeds.push_back(CollisionMeshEntry(plain));
    seeds.push_back(CollisionMeshEntry(old));
    seeds.push_back(CollisionMeshEntry(one));
    seeds.push_back(CollisionMeshListEntry({0x20, 0x20, 0xFFFFFFFFu, 0x10}));
    seeds.push_back(CollisionMeshListEntry({}));
    return seeds;
}

TEST(CollisionMeshFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "col_mesh_fuzz", "bin");
}

}  // namespace
