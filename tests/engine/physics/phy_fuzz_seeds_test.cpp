// The seed inputs of the physics resources' fuzz target (fuzz/corpus/
// phy_resources_fuzz/seed-*.bin, one resource entry each, loaded as a
// description, a link record and a cooked mesh) are made here by the writers:
// the test checks that the saved seeds are what the writers make, and with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again. The keys are those of the
// fuzz target's archive (description 0x1000, collision mesh 0x20).
#include "platform/physx/physx.h"
#include "tests/fuzz_seeds.h"
#include "tools/lib/physics_writer.h"

#include <gtest/gtest.h>

using namespace KovaTools;

namespace {

std::vector<Bytes> MakeSeeds()
{
    PhysicsConfiguration a;
    a.flags = 1;
    a.bodies = {BodyRecord{}, BodyRecord{}};
    ShapeRecord shortShape;
    shortShape.flags = 0x01;
    ShapeRecord longShape;
    longShape.flags = 0x81;
    a.shapes = {shortShape, longShape};
    a.joints = {JointRecord{}};
    PhysicsConfiguration b;
    b.shapes = {ShapeRecord{}};

    // The link names the description slot 0x1000, which holds this same
    // link's bytes: that description is refused as damaged ("entry
    // 0x00001000 of type 16659 cannot be read whole", the row's logs: line)
    // and the link loads holding none. The refusal is its purpose: a link
    // whose description does not load.
    LinkRecord link;
    link.kind = 3;
    link.values = {1, 2, 3, 4, 5, 6};
    link.reference = 0x1000;
    LinkRecord plain;
    plain.reference = 0xFFFFFFFFu;

    CollisionMesh quad;
    quad.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    quad.triangles.resize(2);
    quad.triangles[0] = MeshTriangle{{0, 1, 2}, 0};
    quad.triangles[1] = MeshTriangle{{1, 3, 2}, 0};

    std::vector<Bytes> seeds;
    seeds.push_back(PhysicsDescriptionEntry({a, b}));
    seeds.push_back(LinkRecordEntry(link));
    seeds.push_back(LinkRecordEntry(plain));
    // The cooker writes nothing unless started: the seeds would be empty
    // entries, and the target would never read a cooked stream from them.
    NxInitCooking();
    seeds.push_back(CookedMeshEntry(quad, false));
    seeds.push_back(CookedMeshEntry(quad, true));
    NxCloseCooking();
    return seeds;
}

TEST(PhysicsResourceFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MakeSeeds(), "phy_resources_fuzz", "bin");
}

}  // namespace
