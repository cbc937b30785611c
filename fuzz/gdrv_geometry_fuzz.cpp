// Arbitrary bytes as a geometry entry (type 7668) beside the textures,
// material, meshes, skeleton and second geometry its key list can name,
// loaded through the loader, cloned, asked for levels of detail and
// released. Every entry must end in a geometry or a clean refusal: no read
// outside the entry, nothing left behind.
#include "engine/exe/eng_module_calls.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "fuzz/fuzz_texture_archive.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/mesh_writer.h"

namespace {

// These keys, with the shared texture and material keys, are the ones the archive fills. A key in
// the fuzzed bytes finds an entry only if it equals one of them or the fuzzed entry's own key.
constexpr BIG_Key kMeshA = 0x30;
constexpr BIG_Key kMeshB = 0x31;
constexpr BIG_Key kSkeleton = 0x40;
constexpr BIG_Key kLinked = 0x50;

// Bit 0 of i gives x and bit 1 gives y, so i = 0..3 yields (0,0), (1,0), (0,1), (1,1), all at
// height z.
KovaTools::Mesh Quad(float z, std::uint8_t material)
{
    KovaTools::Mesh m;
    for (int i = 0; i < 4; ++i) {
        KovaTools::MeshVertex v;
        v.position = {static_cast<float>(i & 1), static_cast<float>(i >> 1), z};
        m.vertices.push_back(v);
    }
    // Two triangles share the edge between vertices 1 and 2 and wind the same way.
    m.indices = {0, 1, 2, 1, 3, 2};
    KovaTools::MeshSubMesh s;
    s.vertexCount = 4;
    s.primitiveCount = 2;
    s.material = material;
    s.palette = {0, 1};
    // Both sub-meshes are the same copy, each with all 4 vertices and both triangles, so the mesh
    // has more than one sub-mesh without more data.
    m.subMeshes = {s, s};
    return m;
}

KovaTools::Bytes Archive(const uint8_t* data, size_t size)
{
    KovaTools::TextureResource t;
    t.width = t.height = 4;
    // 64 bytes is 4 x 4 texels at 4 bytes each.
    t.levelData = KovaTools::Bytes(64, 0x5A);
    KovaTools::MaterialResource material;
    material.layers.resize(1);
    material.layers[0].pairs = {{7, 1}};
    KovaTools::Skeleton skeleton;
    // Two bones, to match the two palette entries 0 and 1 of the quads.
    for (std::uint32_t key : {0x530EC1CBu, 0x8F39FA4Eu}) {
        KovaTools::SkeletonBone bone;
        bone.key = key;
        skeleton.bones.push_back(bone);
    }
    KovaTools::GeometryResource linked;
    KovaTools::GeometryElement element;
    element.meshKey = kMeshA;
    element.materials = {kFuzzBaseMaterial};
    linked.elements = {{element}};
    KovaTools::BigFileWriter w;
    w.Add(kFuzzTextureA, 20705, KovaTools::MakeEntry(KovaTools::MakeTextureResource(t)));
    w.Add(kFuzzBaseMaterial, MAT_C_uwTypeMaterial, KovaTools::MakeMaterialEntry(material));
    w.Add(kMeshA, KovaTools::kMeshType, KovaTools::MakeEntry(KovaTools::MakeMeshResource(Quad(1, 0))));
    w.Add(kMeshB, KovaTools::kMeshType, KovaTools::MakeEntry(KovaTools::MakeMeshResource(Quad(2, 3))));
    w.Add(kSkeleton, KovaTools::kSkeletonType, KovaTools::MakeEntry(KovaTools::MakeSkeletonResource(skeleton)));
    w.Add(kLinked, GDRV_C_uwTypeGeometry, KovaTools::MakeGeometryEntry(linked));
    // Stored raw, without the MakeEntry wrapping the meshes get, so the entry's own header and key
    // list are fuzzed too.
    w.Add(kFuzzEntry, GDRV_C_uwTypeGeometry, KovaTools::Bytes(data, data + size));
    return w.Build();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    static FuzzTextureHarness h("kova-geometry-fuzz");
    static const bool bConnected = [] {
        ENG_fn_vConnectModules();
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadMesh, KovaTools::kMeshType);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadSkeleton, KovaTools::kSkeletonType);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadGeometry, GDRV_C_uwTypeGeometry);
        return true;
    }();
    (void)bConnected;
    // Counted after the one-time setup above, so device objects that setup keeps alive are not
    // taken for leaks.
    const u32 ulLive = D3D9_fn_ulLiveObjects();
    if (h.OpenArchive(Archive(data, size))) {
        auto* pst = static_cast<GDRV_st_Geometry*>(FuzzLoad(kFuzzEntry, 1));
        if (pst) {
            GDRV_st_Geometry* pstClone = GDRV_fn_pstCloneGeometry(pst);
            for (f32 f : {0.0f, 5.0f, 50.0f, 5000.0f}) {
                f32 fFade = 0, fBlend = 0;
                u8 ucBlend = 0;
                GDRV_fn_ucSelectLod(pst, f, &fFade, &ucBlend, &fBlend);
            }
            GDRV_fn_sReleaseGeometry(pstClone);
        }
        // Outside the null check, so a refused entry passes null here.
        GDRV_fn_sReleaseGeometry(pst);
        // Loads still pending must finish before the archive is closed below.
        LOA_fn_vWaitForAllLoads();
    }
    FuzzDrive::CloseArchive();
    // Must come before the live-object check, which would otherwise count whatever the default
    // material still holds.
    MAT_fn_vReleaseDefaultMaterial();
    FuzzTextureHarness::CheckAllGone(ulLive);
    return 0;
}
