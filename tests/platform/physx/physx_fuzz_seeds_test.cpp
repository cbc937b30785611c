// The saved inputs of the cooked-mesh fuzz target are what cooking makes: a
// triangle mesh with materials, one without, a convex hull, and two damaged
// streams (cut short, one vertex changed).
#include "physx_fixture.h"

#include "fuzz_seeds.h"

namespace {

KovaTools::Bytes Cooked(bool convex, bool materials)
{
    MemoryStream out;
    const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    const NxU32 t[] = {0, 1, 2, 0, 1, 3, 1, 2, 4};
    const NxU16 m[] = {1, 2, 3};
    if (convex) {
        NxConvexMeshDesc d;
        d.numVertices = 5;
        d.pointStrideBytes = 12;
        d.points = v;
        NxCookConvexMesh(d, out);
    } else {
        NxTriangleMeshDesc d;
        d.numVertices = 5;
        d.numTriangles = 3;
        d.pointStrideBytes = 12;
        d.triangleStrideBytes = 12;
        d.points = v;
        d.triangles = t;
        if (materials) {
            d.materialIndices = m;
            d.materialIndexStride = 2;
        }
        NxCookTriangleMesh(d, out);
    }
    return out.data;
}

}  // namespace

TEST_F(PhysxTest, FuzzSeedsAreWhatCookingMakes)
{
    std::vector<KovaTools::Bytes> seeds = {Cooked(false, true), Cooked(false, false), Cooked(true, false)};
    KovaTools::Bytes cut = seeds[0];
    cut.resize(cut.size() / 2);
    KovaTools::Bytes changed = seeds[1];
    changed[30] ^= 0x10;
    seeds.push_back(cut);
    seeds.push_back(changed);
    kova_test::ExpectSavedSeeds(seeds, "physx_mesh_fuzz", "bin");
}
