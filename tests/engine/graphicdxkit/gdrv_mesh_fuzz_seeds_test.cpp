// The seed inputs of the mesh, skeleton and vertex-stream fuzz targets
// (fuzz/corpus/<target>/seed-*.bin) are made here by the writers: the test
// checks that the saved seeds are what the writers make, and with
// KOVA_WRITE_FUZZ_SEEDS set it writes them again. A mesh seed starts with
// the target's option byte (1 no DEC3N, 2 no decompression register, 4 the
// processor paths), then the mesh payload.
#include "tests/engine/graphicdxkit/gdrv_mesh_fixture.h"
#include "tests/fuzz_seeds.h"

using namespace KovaTools;

namespace {

Bytes WithOptions(std::uint8_t options, const Mesh& mesh)
{
    Bytes out{options};
    const Bytes payload = MakeMeshResource(mesh);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<Bytes> MeshSeeds()
{
    using kova_test::Quad;
    std::vector<Bytes> seeds;
    seeds.push_back(WithOptions(4, Quad()));
    seeds.push_back(WithOptions(4, Quad(kMeshCompressed)));
    seeds.push_back(WithOptions(5, Quad(kMeshCompressed | kMeshSkinned)));
    seeds.push_back(WithOptions(6, Quad(kMeshCompressed | kMeshSecondColour)));
    seeds.push_back(WithOptions(0, Quad(kMeshSkinned)));
    seeds.push_back(WithOptions(4, Quad(kMeshSkinned | kMeshRealColour | kMeshSubMeshFlag)));
    Mesh surface = Quad(kMeshSurface | kMeshSkip28 | kMeshSkip2);
    surface.surface.triangles.resize(2);
    seeds.push_back(WithOptions(4, surface));
    Mesh old = Quad(kMeshSurface);
    old.surface.version = 1;
    seeds.push_back(WithOptions(0, old));
    Mesh aux = Quad(kMeshNoVertices | kMeshAuxiliary);
    aux.vertices.clear();
    aux.auxiliary.a.resize(2);
    aux.auxiliary.b.resize(1);
    aux.auxiliary.c.resize(1);
    seeds.push_back(WithOptions(0, aux));
    Mesh morph = Quad(kMeshMorphs | kMeshCompressed);
    morph.morphVertices = 2;
    morph.morphs.resize(2);
    seeds.push_back(WithOptions(7, morph));
    Mesh packed = Quad(kMeshZlib | kMeshSurface);
    packed.surface.triangles.resize(1);
    seeds.push_back(WithOptions(4, packed));
    Mesh strips = Quad();
    strips.subMeshes.push_back(strips.subMeshes[0]);
    strips.subMeshes[1].primitiveType = 5;
    strips.subMeshes[1].palette = {1, 2, 3};
    seeds.push_back(WithOptions(4, strips));
    // Inputs once read as good: an index past the four vertices, and a
    // surface block newer than the reader knows.
    Mesh pastEnd = Quad();
    pastEnd.indices[4] = 9;
    seeds.push_back(WithOptions(4, pastEnd));
    Mesh newer = Quad(kMeshSurface);
    newer.surface.version = 5;
    seeds.push_back(WithOptions(0, newer));
    return seeds;
}

std::vector<Bytes> SkeletonSeeds()
{
    Skeleton s;
    const std::uint8_t parents[] = {255, 0, 0, 1};
    for (std::uint8_t i = 0; i < 4; ++i) {
        SkeletonBone b;
        b.key = 10 + i;
        b.parent = parents[i];
        b.translation = {1.0f * i, 0, 0};
        s.bones.push_back(b);
    }
    s.records12.resize(2);
    s.records7.resize(1);
    std::vector<Bytes> seeds;
    seeds.push_back(MakeSkeletonResource(s));
    s.constraintFlag = true;
    s.primary = 1;
    s.constraints.resize(3);
    s.constraints[1].bone = 3;
    s.constraints[1].flags = 0x2;
    s.constraints[1].angle = 0.5f;
    s.constraints[2].bone = 2;
    seeds.push_back(MakeSkeletonResource(s));
    s.pairList = true;
    s.pairs.resize(2);
    seeds.push_back(MakeSkeletonResource(s));
    s.pairsPresent = false;
    seeds.push_back(MakeSkeletonResource(s));
    seeds.push_back(MakeSkeletonResource(Skeleton{}));
    return seeds;
}

std::vector<Bytes> StreamSeeds()
{
    return {MakeVertexStreamResource({1, 2, 3, 4}), MakeVertexStreamResource({0xFFFFFFFF}),
            MakeVertexStreamResource({})};
}

TEST(MeshFuzzSeeds, SavedSeedsAreWhatTheWritersMake)
{
    kova_test::ExpectSavedSeeds(MeshSeeds(), "gdrv_mesh_fuzz", "bin");
    kova_test::ExpectSavedSeeds(SkeletonSeeds(), "gdrv_skeleton_fuzz", "bin");
    kova_test::ExpectSavedSeeds(StreamSeeds(), "gdrv_vertex_stream_fuzz", "bin");
}

}  // namespace
