// Geometry resources: the reader (counts and flags, the angle and LOD tables,
// elements with their meshes and materials, bone weights), the completion
// steps that fix materials and share LOD 0's vertex data, refusal of counts
// that do not fit, and the choice of a level of detail. They sit with the
// shaders: element materials are read through the material calls the
// shaders' connect fills.
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/common/error_log.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tests/engine/graphicdxkit/gdrv_lod_settings.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/material_writer.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/texture_writer.h"

#include "tests/common/full_count_cases.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <bit>
#include <functional>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace KovaTools;

constexpr BIG_Key kTexture = 0x100;
constexpr BIG_Key kMaterial = 0x200;
constexpr BIG_Key kFlaggedMaterial = 0x201;
constexpr BIG_Key kMeshA = 0x300;  // sub-meshes on materials 0 and 3
constexpr BIG_Key kMeshB = 0x301;
constexpr BIG_Key kMeshC = 0x302;
constexpr BIG_Key kMeshD = 0x303;
constexpr BIG_Key kMeshMorphed = 0x304;
constexpr BIG_Key kSkeleton = 0x400;
// Each added geometry takes the next key from here up, so no other resource may be given a key
// above this one that a test could reach.
constexpr BIG_Key kGeometry = 0x500;
// Never added to the big file, so a load by this key has to fail.
constexpr BIG_Key kMissing = 0xDEAD;

// The value z does two jobs: it is the depth of the four corners and the low part of the mesh
// word, so Quad(3, ...) carries the word 0xAB000003 and a test can tell which mesh it got. Each
// entry of materials makes one sub-mesh over the same four vertices; {0, 3} gives two sub-meshes,
// the second drawing with material slot 3.
Mesh Quad(float z, std::vector<std::uint8_t> materials)
{
    Mesh m;
    m.word = 0xAB000000u | static_cast<std::uint32_t>(z);
    for (int i = 0; i < 4; ++i) {
        MeshVertex v;
        v.position = {static_cast<float>(i & 1), static_cast<float>(i >> 1), z};
        m.vertices.push_back(v);
    }
    m.indices = {0, 1, 2, 1, 3, 2};
    for (std::uint8_t material : materials) {
        MeshSubMesh s;
        s.vertexCount = 4;
        s.primitiveCount = 1;
        s.material = material;
        s.palette = {0, 1};
        m.subMeshes.push_back(s);
    }
    return m;
}

GeometryElement Element(BIG_Key mesh, std::vector<std::uint32_t> materials)
{
    GeometryElement e;
    e.meshKey = mesh;
    e.materials = std::move(materials);
    return e;
}

// Builds a working device, the loaders and a big file writer already holding the textures,
// materials, meshes and skeleton the tests refer to. A test adds its geometries, opens the file,
// then loads them; whatever goes into m_apstGeometries is released in TearDown, so a geometry that
// a test releases itself must stay out of that list.
class GDRV_Geometry : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        BigFileTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        // The type numbers registered here must be the ones the entries are written with below, or
        // an entry would not reach its loader.
        LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, 20705);
        LOA_fn_lRegisterType(&MAT_fn_pstLoadMaterial, MAT_C_uwTypeMaterial);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadMesh, kMeshType);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadSkeleton, kSkeletonType);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadGeometry, GDRV_C_uwTypeGeometry);

        TextureResource t;
        t.width = t.height = 4;
        t.levelData = Bytes(64, 7);
        m_Writer.Add(kTexture, 20705, MakeEntry(MakeTextureResource(t)));
        MaterialResource material;
        material.layers.resize(1);
        material.layers[0].pairs = {{7, 1}};
        m_Writer.Add(kMaterial, MAT_C_uwTypeMaterial, MakeMaterialEntry(material));
        // The same struct is reused, so the flagged material differs from kMaterial in these two
        // fields alone.
        material.flagsByte = 0x40;
        material.flagsWord = 0x1;
        m_Writer.Add(kFlaggedMaterial, MAT_C_uwTypeMaterial, MakeMaterialEntry(material));
        m_Writer.Add(kMeshA, kMeshType, MakeEntry(MakeMeshResource(Quad(1, {0, 3}))));
        m_Writer.Add(kMeshB, kMeshType, MakeEntry(MakeMeshResource(Quad(2, {0}))));
        m_Writer.Add(kMeshC, kMeshType, MakeEntry(MakeMeshResource(Quad(3, {0}))));
        m_Writer.Add(kMeshD, kMeshType, MakeEntry(MakeMeshResource(Quad(4, {0}))));
        // This is the one mesh here with morph data, one morph of four deltas to match the quad's
        // four vertices. The tests on sharing morph streams depend on it.
        Mesh morphed = Quad(5, {0});
        morphed.flags = kMeshMorphs;
        morphed.morphVertices = 4;
        morphed.morphs = {{7, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}}};
        m_Writer.Add(kMeshMorphed, kMeshType, MakeEntry(MakeMeshResource(morphed)));
        Skeleton skeleton;
        // The first two keys are bones the default weights know; the third is not, which is why a
        // geometry without a weight list ends up with two weights on a skeleton of three bones.
        for (std::uint32_t key : {0x530EC1CBu, 0x8F39FA4Eu, 0x12345678u}) {
            SkeletonBone bone;
            bone.key = key;
            bone.model[12] = static_cast<float>(skeleton.bones.size() + 1);  // translation x: 1, 2, 3
            skeleton.bones.push_back(bone);
        }
        m_Writer.Add(kSkeleton, kSkeletonType, MakeEntry(MakeSkeletonResource(skeleton)));
    }
    void TearDown() override
    {
        // The order matters: geometries give back their meshes, materials and skeletons while the
        // managers and the device still exist, and the driver goes last. The live object count is
        // read after that and before the machine is reset.
        for (GDRV_st_Geometry* pst : m_apstGeometries)
            GDRV_fn_sReleaseGeometry(pst);
        MAT_fn_vReleaseDefaultMaterial();
        BigFileTest::TearDown();
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u) << "every mesh buffer went with its geometry";
        D3D9_fn_vResetMachine();
    }
    // Geometries are added under kGeometry + i; the file is opened once.
    void Add(const GeometryResource& g) { m_Writer.Add(kGeometry + m_ulAdded++, GDRV_C_uwTypeGeometry, MakeGeometryEntry(g)); }
    // Takes a finished entry, so that a test can write a payload or a key list that does not agree
    // with its counts. It shares the counter with Add, so the indices passed to Geometry follow
    // the order of all additions of both kinds.
    void AddRaw(const Bytes& entry) { m_Writer.Add(kGeometry + m_ulAdded++, GDRV_C_uwTypeGeometry, entry); }
    bool Open() { return OpenMain(m_Writer); }
    // Every successful call puts an entry in the list, even for a geometry loaded before, so two
    // loads of the same one are matched by two releases in TearDown. A failed load returns null
    // and leaves nothing to release.
    GDRV_st_Geometry* Geometry(u32 ulWhich)
    {
        auto* pst = static_cast<GDRV_st_Geometry*>(Load(kGeometry + ulWhich, 1));
        if (pst)
            m_apstGeometries.push_back(pst);
        return pst;
    }
    // Opens the file as well, so it suits a test with a single geometry: nothing can be added
    // after it.
    GDRV_st_Geometry* LoadOne(const GeometryResource& g)
    {
        Add(g);
        return Open() ? Geometry(m_ulAdded - 1) : nullptr;
    }
    // Looks the object up without loading it, so null means that nothing has asked for that key
    // yet. The cast is unchecked; pass only keys of materials.
    MAT_st_Material* Object(BIG_Key key) const
    {
        return static_cast<MAT_st_Material*>(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(key)));
    }

    BigFileWriter m_Writer;
    u32 m_ulAdded = 0;
    std::vector<GDRV_st_Geometry*> m_apstGeometries;
    GDRV_NeutralLodSettings m_oLodSettings;
};

// A geometry of two LODs whose LOD 0 mesh is loaded first and held here, so
// that its counts can be set before LOD 1 shares from it.
class GDRV_GeometryLodShare : public GDRV_Geometry {
protected:
    void SetUp() override
    {
        GDRV_Geometry::SetUp();
        // Geometry 0 starts from kMeshA and geometry 1 from kMeshMorphed, and both have kMeshB as
        // LOD 1. Share picks its LOD 0 mesh by the same order, so the two must change together.
        for (BIG_Key lod0 : {kMeshA, kMeshMorphed}) {
            GeometryResource g;
            g.lods = {{10.0f, 0}, {20.0f, 0}};
            g.elements = {{Element(lod0, {kMaterial})}, {Element(kMeshB, {kMaterial})}};
            Add(g);
        }
        ASSERT_TRUE(Open());
    }
    // Loads geometry ulWhich with fnSet run on LOD 0's mesh p (and LOD 1's,
    // q, loaded first too) before the sharing. Once the geometry is gone,
    // fnSeen reads what q holds, and fnAfter what p has once q is gone too.
    using MeshStep = std::function<void(GDRV_st_Mesh* p, GDRV_st_Mesh* q)>;
    // Loading the meshes first gives the test its own reference to each, and the geometry then
    // picks up the same two objects, which the pointer checks confirm. Those references keep p and
    // q alive after the geometry is released. The geometry is released here and so is not put in
    // m_apstGeometries. A failed ASSERT leaves only this function; the calling test goes on.
    void Share(u32 ulWhich, const MeshStep& fnSet, const MeshStep& fnSeen,
               const std::function<void(GDRV_st_Mesh* p)>& fnAfter = {})
    {
        auto* p = static_cast<GDRV_st_Mesh*>(Load(ulWhich == 0 ? kMeshA : kMeshMorphed, 1));
        auto* q = static_cast<GDRV_st_Mesh*>(Load(kMeshB, 1));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        // Must come before the geometry is loaded, since the load's completion step is where LOD 1
        // takes over LOD 0's data.
        fnSet(p, q);
        auto* g = static_cast<GDRV_st_Geometry*>(Load(kGeometry + ulWhich, 1));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->m_astElements[0].m_pstMesh, p);
        EXPECT_EQ(g->m_astElements[1].m_pstMesh, q);
        GDRV_fn_sReleaseGeometry(g);
        fnSeen(p, q);
        // LOD 1's mesh goes first, so that fnAfter sees the count after the borrower has given its
        // share back while p still holds the data. A test that forced a count has to restore it in
        // fnAfter, or the release of p would not find itself the last holder.
        GDRV_fn_vReleaseMesh(q);
        if (fnAfter)
            fnAfter(p);
        GDRV_fn_vReleaseMesh(p);
    }
};

TEST_F(GDRV_Geometry, AFirstByteWithBit7GivesTheCountAndAFlagsWord)
{
    GeometryResource word;
    word.writeFlagsWord = true;
    word.elements = {{Element(kMeshB, {kMaterial}), Element(kMeshC, {kMaterial})}};
    GeometryResource plain = word;
    plain.writeFlagsWord = false;
    Add(word);
    Add(plain);
    ASSERT_TRUE(Open());
    // The count 2 with bit 7 set: 0x02 | 0x80.
    EXPECT_EQ(MakeGeometryPayload(word)[0], 0x82);
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        GDRV_st_Geometry* pst = Geometry(i);
        ASSERT_NE(pst, nullptr);
        EXPECT_EQ(pst->m_ucElementCount, 2);
        EXPECT_EQ(pst->m_ucLodCount, 1);
        // Records are elements times LODs, here 2 x 1.
        EXPECT_EQ(pst->m_ucRecordCount, 2);
        EXPECT_EQ(pst->m_astElements[1].m_pstMesh->m_ulMeshWord, 0xAB000003u);
        // The word is copied from the mesh into its element, and the search below goes by it:
        // 0xAB000003 is kMeshC's, in element 1, while no mesh here has a word ending in 9.
        EXPECT_EQ(pst->m_astElements[1].m_ulMeshWord, 0xAB000003u);
        EXPECT_EQ(GDRV_fn_ucFindElementByWord(pst, 0xAB000003u), 1);
        EXPECT_EQ(GDRV_fn_ucFindElementByWord(pst, 0xAB000009u), GDRV_C_ucNoElement);
    }
}

TEST_F(GDRV_Geometry, TheAngleTableReadsInItsFileOrderAndHasDefaults)
{
    GeometryResource stored;
    stored.flags = GDRV_C_ulGeometryAngleTable;
    // Each angle names its own index, so one read into the wrong place shows at once. Halves are
    // exact in a float, which lets the values be compared with EXPECT_EQ.
    for (int i = 0; i < 21; ++i)
        stored.angles[static_cast<std::size_t>(i)] = static_cast<float>(i) + 0.5f;
    const Bytes payload = MakeGeometryPayload(stored);
    // After the count byte and the flags word: indices 0-7, then 14, 8, 15.
    float f;
    // The table starts at byte 5, one for the count and four for the flags. The ninth float is at
    // 5 + 32 = 37 and holds angle 14; the tenth, at 41, holds angle 8.
    std::memcpy(&f, payload.data() + 5 + 8 * 4, 4);
    EXPECT_EQ(f, 14.5f);
    std::memcpy(&f, payload.data() + 5 + 9 * 4, 4);
    EXPECT_EQ(f, 8.5f);
    Add(stored);
    Add(GeometryResource{});
    ASSERT_TRUE(Open());
    GDRV_st_Geometry* pstStored = Geometry(0);
    GDRV_st_Geometry* pstDefault = Geometry(1);
    ASSERT_NE(pstStored, nullptr);
    ASSERT_NE(pstDefault, nullptr);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(pstStored->m_afAngles[i], static_cast<float>(i) + 0.5f) << i;
    // The defaults are degrees turned into radians.
    EXPECT_FLOAT_EQ(pstDefault->m_afAngles[0], 34.0f * 3.14159265f / 180.0f);
    EXPECT_FLOAT_EQ(pstDefault->m_afAngles[1], -2.0f * 3.14159265f / 180.0f);
    EXPECT_FLOAT_EQ(pstDefault->m_afAngles[17], 45.0f * 3.14159265f / 180.0f);
    // Compared bit for bit, because entries 20 and 10 are nearly equal: they differ by 0x20, or 32
    // steps of the last bit, and neither may stand in for the other.
    EXPECT_EQ(std::bit_cast<u32>(pstDefault->m_afAngles[20]), 0x3EF1461Bu);
    EXPECT_EQ(std::bit_cast<u32>(pstDefault->m_afAngles[10]), 0x3EF1463Bu);
}

TEST_F(GDRV_Geometry, OneLodEntryGivesOneLodAndNoFade)
{
    GeometryResource g;
    g.lods = {{10.0f, 7}};
    g.elements = {{Element(kMeshB, {kMaterial})}};
    GDRV_st_Geometry* pst = LoadOne(g);
    ASSERT_NE(pst, nullptr);
    EXPECT_EQ(pst->m_ucLodCount, 1);
    ASSERT_EQ(pst->m_stLods.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<GDRV_st_LodEntry>(&pst->m_stLods)[0].m_ulValue, 7u);
    // A starting LOD beyond the only level must still select LOD 0. The outputs start at values
    // other than the expected ones, so the checks fail if the call leaves them unwritten.
    GDRV_g_lEnvStartingMeshLod = 2;
    f32 fFade = 5.0f, fBlend = 5.0f;
    u8 ucBlend = 0;
    EXPECT_EQ(GDRV_fn_ucSelectLod(pst, 50.0f, &fFade, &ucBlend, &fBlend), 0);
    EXPECT_EQ(fFade, -1.0f);
    EXPECT_EQ(ucBlend, GDRV_C_ucNoLod);
}

TEST_F(GDRV_Geometry, AMaterialThatCannotLoadLeavesTheDefaultAndFlagsAreGathered)
{
    GeometryResource g;
    // Three slots: a key that is not in the file, a good material with flags, and a key that
    // exists but belongs to a mesh. The two bad ones must not cost the element its good one.
    g.elements = {{Element(kMeshB, {kMissing, kFlaggedMaterial, kMeshC})}};
    GDRV_st_Geometry* pst = LoadOne(g);
    ASSERT_NE(pst, nullptr);
    const GDRV_st_GeometryElement& st = pst->m_astElements[0];
    ASSERT_EQ(st.m_ucMaterialCount, 3);
    ASSERT_NE(MAT_fn_pstGetDefaultMaterial(), nullptr);
    EXPECT_EQ(st.m_ppstMaterials[0], MAT_fn_pstGetDefaultMaterial());
    EXPECT_EQ(st.m_ppstMaterials[1], Object(kFlaggedMaterial));
    EXPECT_EQ(st.m_ppstMaterials[2], MAT_fn_pstGetDefaultMaterial()) << "a mesh key is no material";
    // One flagged material among the slots is enough to mark the whole element.
    EXPECT_EQ(st.m_ucFlags & GDRV_C_ucElementFlaggedMaterial, GDRV_C_ucElementFlaggedMaterial);
}

TEST_F(GDRV_Geometry, SubMeshesOnMaterialsZeroAndThreeGrowTwoSlotsToFour)
{
    GeometryResource g;
    g.elements = {{Element(kMeshA, {kMaterial, kFlaggedMaterial})}};
    GDRV_st_Geometry* pst = LoadOne(g);
    ASSERT_NE(pst, nullptr);
    const GDRV_st_GeometryElement& st = pst->m_astElements[0];
    // The highest slot kMeshA uses is 3, so the element needs four slots though the file gives
    // two. The added slots 2 and 3 take the material of slot 0.
    ASSERT_EQ(st.m_ucMaterialCount, 4);
    EXPECT_EQ(st.m_ppstMaterials[1], Object(kFlaggedMaterial));
    EXPECT_EQ(st.m_ppstMaterials[2], Object(kMaterial));
    EXPECT_EQ(st.m_ppstMaterials[3], Object(kMaterial));
    // One reference for each of slots 0, 2 and 3: a slot filled in later holds its material like
    // one that was read, so that releasing all four slots balances.
    EXPECT_EQ(Object(kMaterial)->m_uwRefCount, 3);
}

TEST_F(GDRV_Geometry, AnElementWhoseMeshFailsIsNotStored)
{
    GeometryResource g;
    g.elements = {{Element(kMissing, {kMaterial}), Element(kMeshB, {kFlaggedMaterial})}};
    GDRV_st_Geometry* pst = LoadOne(g);
    ASSERT_NE(pst, nullptr);
    ASSERT_NE(pst->m_astElements[0].m_pstMesh, nullptr);
    // The second element of the file moves into the first record, so an element's index in memory
    // need not be its index in the file. The record left over at the end stays empty.
    EXPECT_EQ(pst->m_astElements[0].m_pstMesh,
              BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(kMeshB)));
    EXPECT_EQ(pst->m_astElements[0].m_ppstMaterials[0], Object(kFlaggedMaterial));
    EXPECT_EQ(pst->m_astElements[1].m_pstMesh, nullptr);
    EXPECT_EQ(pst->m_astElements[1].m_ucMaterialCount, 0);
    EXPECT_EQ(Object(kMaterial), nullptr) << "the failed element's materials are not asked for";
}

TEST_F(GDRV_Geometry, LowerLodsShareLodZerosVertexBufferUnlessFlag8)
{
    GeometryResource shared;
    shared.lods = {{10.0f, 0}, {20.0f, 0}};
    shared.elements = {{Element(kMeshA, {kMaterial})}, {Element(kMeshB, {kMaterial})}};
    GeometryResource own = shared;
    own.flags = GDRV_C_ulGeometryOwnBuffers;
    // Uses other meshes than the first geometry because a mesh is one object per key: kMeshB would
    // come back already drawing from kMeshA's vertex buffer and the flag could not be seen at
    // work.
    own.elements = {{Element(kMeshC, {kMaterial})}, {Element(kMeshD, {kMaterial})}};
    Add(shared);
    Add(own);
    ASSERT_TRUE(Open());
    GDRV_st_Geometry* pstShared = Geometry(0);
    GDRV_st_Geometry* pstOwn = Geometry(1);
    ASSERT_NE(pstShared, nullptr);
    ASSERT_NE(pstOwn, nullptr);
    EXPECT_EQ(pstShared->m_ucLodCount, 2);
    GDRV_st_Mesh* p = pstShared->m_astElements[0].m_pstMesh;
    GDRV_st_Mesh* q = pstShared->m_astElements[1].m_pstMesh;
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->m_pstVertexBuffer, p->m_pstVertexBuffer);
    // One reference for each of the two meshes.
    EXPECT_EQ(p->m_pstVertexBuffer->m_uwRefCount, 2);
    EXPECT_NE(q->m_pstIndexBuffer, p->m_pstIndexBuffer) << "each LOD keeps its own indices";
    EXPECT_EQ(q->m_astSubMeshes[0].m_pstPalette, p->m_astSubMeshes[0].m_pstPalette);
    EXPECT_NE(pstOwn->m_astElements[1].m_pstMesh->m_pstVertexBuffer,
              pstOwn->m_astElements[0].m_pstMesh->m_pstVertexBuffer);
}

TEST_F(GDRV_Geometry, WithoutAWeightListTheDefaultBoneWeightsAreNormalised)
{
    GeometryResource g;
    g.skeletonKey = kSkeleton;
    GeometryResource weighted = g;
    weighted.flags = GDRV_C_ulGeometryWeights;
    // The weights sum to 4, so they normalise to 1/4 = 0.25 for bone 2 and 3/4 = 0.75 for bone 0.
    // The list keeps its file order and is not sorted by bone.
    weighted.weights = {{2, 1.0f}, {0, 3.0f}};
    Add(g);
    Add(weighted);
    ASSERT_TRUE(Open());
    GDRV_st_Geometry* pst = Geometry(0);
    ASSERT_NE(pst, nullptr);
    ASSERT_NE(pst->m_pstSkeleton, nullptr);
    ASSERT_EQ(pst->m_stWeights.m_ulCount, 2u);
    const auto* w = ENG_fn_pArrayData<GDRV_st_BoneWeight>(&pst->m_stWeights);
    EXPECT_EQ(w[0].m_ulBone, 0u);
    EXPECT_EQ(w[0].m_fWeight, 9.368f);
    EXPECT_EQ(w[1].m_ulBone, 1u);
    EXPECT_FLOAT_EQ(w[0].m_fNormalised + w[1].m_fNormalised, 1.0f);
    // The sum is 23.42, which gives 0.4 and 0.6, and so a centre of 0.4 x 1 + 0.6 x 2 = 1.6 along
    // x.
    EXPECT_FLOAT_EQ(w[1].m_fNormalised, 14.052f / (9.368f + 14.052f));
    // The centre: the weighted translations 1 and 2.
    EXPECT_FLOAT_EQ(pst->m_pstSkeleton->m_stCentre.x, w[0].m_fNormalised * 1.0f + w[1].m_fNormalised * 2.0f);

    // Loaded only after the first centre has been checked: both geometries use the same skeleton
    // object, and this load writes its centre anew.
    GDRV_st_Geometry* pstWeighted = Geometry(1);
    ASSERT_NE(pstWeighted, nullptr);
    ASSERT_EQ(pstWeighted->m_stWeights.m_ulCount, 2u);
    const auto* v = ENG_fn_pArrayData<GDRV_st_BoneWeight>(&pstWeighted->m_stWeights);
    EXPECT_EQ(v[0].m_ulBone, 2u);
    EXPECT_FLOAT_EQ(v[0].m_fNormalised, 0.25f);
    EXPECT_EQ(pstWeighted->m_pstSkeleton, pst->m_pstSkeleton);
    // Read through the first geometry's pointer, yet it shows the second one's weights: 0.25 x 3 +
    // 0.75 x 1 = 1.5.
    EXPECT_FLOAT_EQ(pst->m_pstSkeleton->m_stCentre.x, 0.25f * 3.0f + 0.75f * 1.0f);
}

TEST_F(GDRV_Geometry, CountsThatDoNotFitTheEntryAreRefused)
{
    GeometryResource fine;
    fine.elements = {{Element(kMeshB, {kMaterial})}};
    GeometryResource tooManyKeys = fine;
    tooManyKeys.elements[0][0].materialCount = 2;  // one key short
    GeometryResource rows = fine;
    rows.elements[0][0].flags = GDRV_C_ucElementRows;
    rows.elements[0][0].rowWord = 1;
    rows.elements[0][0].rows = {{kMaterial}, {kMaterial}, {kMaterial}};
    Bytes rowsShort = MakeGeometryEntry(rows);
    GeometryResource big = fine;
    big.flags = GDRV_C_ulGeometryBoneTable;
    big.boneTable = std::vector<std::uint32_t>(129, 1);
    GeometryResource weights = fine;
    // The count claims 40 weights while the payload holds one.
    weights.flags = GDRV_C_ulGeometryWeights;
    weights.weights = {{1, 1.0f}};
    weights.weightCount = 40;
    GeometryResource grid;  // 100 elements x 3 LODs is more records than a byte counts
    grid.elementCount = 100;
    grid.lods = {{1, 0}, {2, 0}, {3, 0}};
    // The good geometry goes in first, as index 0. The loop at the end starts at 1 and expects a
    // refusal of everything added after it.
    Add(rows);
    Add(tooManyKeys);
    EntryOptions o;
    // The payload still describes three rows, but two of the keys they need are taken off the
    // reference list, so only the list is too short.
    std::vector<std::uint32_t> keys = GeometryReferences(rows);
    keys.erase(keys.end() - 2, keys.end());
    o.references = keys;
    AddRaw(MakeEntry(MakeGeometryPayload(rows), o));
    Add(big);
    Add(weights);
    Add(grid);
    // The reverse case: the key list is complete and the payload lacks its last byte.
    Bytes cut = MakeGeometryPayload(fine);
    cut.pop_back();
    EntryOptions withKeys;
    withKeys.references = GeometryReferences(fine);
    AddRaw(MakeEntry(cut, withKeys));
    ASSERT_TRUE(Open());
    ASSERT_NE(Geometry(0), nullptr);
    EXPECT_EQ(Geometry(0)->m_astElements[0].m_ucRowCount, 3);
    for (u32 i = 1; i < m_ulAdded; ++i) {
        // A new log for each geometry, so that the counts below belong to this one load alone.
        kova_test::ErrorLog log;
        EXPECT_EQ(Geometry(i), nullptr) << i;
        EXPECT_EQ(log.Count("cannot be read whole"), 1u) << i;  // said once, with the key
        EXPECT_EQ(log.Errors().size(), 1u) << i;
    }
}

TEST_F(GDRV_Geometry, SelectionBlendsTowardTheNextLodAndAddsTheStartingLod)
{
    // Built directly instead of being read from a file, because selection needs only the distances
    // and the transition width. It joins the list so that TearDown releases it.
    GDRV_st_Geometry* pst = GDRV_fn_pstAllocGeometry(1, 3);
    ASSERT_NE(pst, nullptr);
    m_apstGeometries.push_back(pst);
    for (f32 f : {10.0f, 20.0f, 30.0f}) {
        const GDRV_st_LodEntry st{f, 0};
        ENG_fn_pArrayPush(&pst->m_stLods, sizeof st, &st);
    }
    pst->m_fTransitionWidth = 4.0f;
    // Here h is half the transition width times the multiplier, 4 x 1 / 2 = 2, and the blend is 1
    // - (gap to the nearest switch distance) / h. At 19 the gap to 20 is 1, giving 0.5, or 0.75
    // once h is 4. The expected fades agree with (distance - 10) / (20 - 10) held at 1: 19 gives
    // 0.9, while 21 and 25 give 1. Before the first distance the fade is -1.
    const struct {
        f32 distance, multiplier;
        s32 start;
        u8 lod, blendLod;
        f32 blend, fade;
    } cases[] = {
        {19.0f, 1.0f, 0, 1, 1, 0.5f, 0.9f},    // h = 2, one short of 20
        {19.0f, 2.0f, 0, 1, 1, 0.75f, 0.9f},   // the multiplier widens h to 4
        {19.0f, 1.0f, 1, 2, 2, 0.5f, 0.9f},    // the starting LOD adds one
        {19.0f, 1.0f, 5, 2, 2, 0.5f, 0.9f},    // clamped to L - 1
        {21.0f, 1.0f, 0, 1, 0, 0.5f, 1.0f},    // just past 20: back toward LOD 0
        {5.0f, 1.0f, 0, 0, 255, 0.0f, -1.0f},  // before the first distance
        {25.0f, 0.0f, 0, 1, 255, 0.0f, 1.0f},  // no transition
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        GDRV_g_fMeshLodTransitionFactor = c.multiplier;
        GDRV_g_lEnvStartingMeshLod = c.start;
        // No row expects a 7, so a result the call failed to write cannot pass for a right one.
        f32 fFade = 7.0f, fBlend = 7.0f;
        u8 ucBlend = 7;
        EXPECT_EQ(GDRV_fn_ucSelectLod(pst, c.distance, &fFade, &ucBlend, &fBlend), c.lod);
        EXPECT_EQ(ucBlend, c.blendLod);
        // Without a blend LOD the factor tells nothing.
        if (c.blendLod != GDRV_C_ucNoLod) {
            EXPECT_FLOAT_EQ(fBlend, c.blend);
        }
        EXPECT_FLOAT_EQ(fFade, c.fade);
    }
}

TEST_F(GDRV_Geometry, AClonesElementsAreCopiesFlaggedAndSharedResourcesReferenced)
{
    GeometryResource g;
    g.skeletonKey = kSkeleton;
    g.elements = {{Element(kMeshB, {kMaterial})}};
    GDRV_st_Geometry* pst = LoadOne(g);
    ASSERT_NE(pst, nullptr);
    GDRV_st_Geometry* pstClone = GDRV_fn_pstCloneGeometry(pst);
    ASSERT_NE(pstClone, nullptr);
    // A clone starts with no references, unlike the meshes, materials and skeleton it shares,
    // whose counts go up by one for its sake.
    EXPECT_EQ(pstClone->m_uwRefCount, 0);
    EXPECT_EQ(pstClone->m_pstSkeleton, pst->m_pstSkeleton);
    EXPECT_EQ(pst->m_pstSkeleton->m_uwRefCount, 2);
    EXPECT_EQ(pstClone->m_astElements[0].m_pstMesh, pst->m_astElements[0].m_pstMesh);
    EXPECT_EQ(pstClone->m_astElements[0].m_ucFlags & GDRV_C_ucElementCloned, GDRV_C_ucElementCloned);
    EXPECT_EQ(Object(kMaterial)->m_uwRefCount, 2);
    // Gives the clone a material of its own in slot 0. The count of the original stays at 2, since
    // the copy's hold on its base takes the place of the slot's.
    GDRV_fn_vCloneElementMaterial(0, &pstClone->m_astElements[0]);
    EXPECT_NE(pstClone->m_astElements[0].m_ppstMaterials[0], Object(kMaterial));
    EXPECT_EQ(Object(kMaterial)->m_uwRefCount, 2) << "the instance copy holds its base";
    // The release works from a count of 0 and gives back everything the clone held, as the counts
    // of 1 below show. The clone is not in m_apstGeometries, so this is its only release.
    EXPECT_EQ(GDRV_fn_sReleaseGeometry(pstClone), 0);
    EXPECT_EQ(pst->m_pstSkeleton->m_uwRefCount, 1);
    EXPECT_EQ(Object(kMaterial)->m_uwRefCount, 1);
}

}  // namespace

namespace {

TEST_F(GDRV_GeometryLodShare, LodZerosDataWhoseCountIsFullIsNotSharedAndTheOthersKeepIt)
{
    // The count is handed out as a pointer so that one accessor serves to set, read and restore
    // it. The data is an untyped pointer because it is only compared, which lets buffers and morph
    // streams go through the same steps.
    struct Row {
        const char* what;
        u32 ulGeometry;
        std::function<u16*(GDRV_st_Mesh*)> count;        // of what LOD 0 lends
        std::function<const void*(GDRV_st_Mesh*)> data;  // what a mesh draws with
    };
    const Row rows[] = {
        {"the vertex buffer", 0, [](GDRV_st_Mesh* m) { return &m->m_pstVertexBuffer->m_uwRefCount; },
         [](GDRV_st_Mesh* m) -> const void* { return m->m_pstVertexBuffer; }},
        {"the morph streams", 1, [](GDRV_st_Mesh* m) { return &m->m_pstMorphs->m_uwRefCount; },
         [](GDRV_st_Mesh* m) -> const void* { return m->m_pstMorphs; }},
    };
    for (const Row& r : rows)
        kova_test::CheckFullCount(r.what, [&](u16 uwStart) {
            kova_test::Seen st{};
            const void* pOwn = nullptr;
            Share(
                r.ulGeometry,
                [&](GDRV_st_Mesh* p, GDRV_st_Mesh* q) {
                    // Saved before the sharing, which may replace it; a refused share has to leave
                    // LOD 1 with exactly this pointer.
                    pOwn = r.data(q);
                    st.m_pThing = r.data(p);
                    *r.count(p) = uwStart;
                },
                [&](GDRV_st_Mesh* p, GDRV_st_Mesh* q) {
                    // Null here reports a refused share.
                    st.m_pHeld = r.data(q) == st.m_pThing ? st.m_pThing : nullptr;
                    st.m_uwWhileHeld = *r.count(p);
                    if (!st.m_pHeld) {
                        EXPECT_EQ(r.data(q), pOwn) << "LOD 1 keeps its own";
                    }
                },
                [&](GDRV_st_Mesh* p) {
                    // The count is read first and then set to 1, because p is by now the only real
                    // holder: its release must free the data, or TearDown would find live objects.
                    st.m_uwAfter = *r.count(p);
                    *r.count(p) = 1;
                });
            return st;
        });
}

TEST_F(GDRV_GeometryLodShare, APaletteWhoseByteCountIsFullIsNotSharedAndTheOthersKeepIt)
{
    // The count is a single byte. From 254 one more holder fits and the count reaches 255; from
    // 255 another would wrap it to 0, so the share is refused and the count stays.
    for (const u8 ucStart : {u8(254), u8(255)}) {
        SCOPED_TRACE(testing::Message() << "count " << int(ucStart));
        const bool bRoom = ucStart == 254;
        Share(
            0,
            [&](GDRV_st_Mesh* p, GDRV_st_Mesh*) { p->m_astSubMeshes[0].m_pstPalette->m_ucRefCount = ucStart; },
            [&](GDRV_st_Mesh* p, GDRV_st_Mesh* q) {
                GDRV_st_BonePalette* pstLent = p->m_astSubMeshes[0].m_pstPalette;
                GDRV_st_BonePalette* pstHeld = q->m_astSubMeshes[0].m_pstPalette;
                EXPECT_EQ(pstHeld == pstLent, bRoom);
                EXPECT_NE(pstHeld, nullptr) << "LOD 1 keeps its own when refused";
                EXPECT_EQ(pstLent->m_ucRefCount, bRoom ? 255 : ucStart) << "never wrapped to 0";
            },
            [&](GDRV_st_Mesh* p) {
                GDRV_st_BonePalette* pstLent = p->m_astSubMeshes[0].m_pstPalette;
                // From 254 the share went up to 255 and came back when LOD 1's mesh was released;
                // from 255 nothing was taken, so nothing may be given back.
                EXPECT_EQ(pstLent->m_ucRefCount, ucStart) << "the other holders keep it";
                // Back to the one true holder, so that releasing p frees the palette.
                pstLent->m_ucRefCount = 1;
            });
    }
}

// Taking LOD 0's palette makes LOD 1 drop its own. With that one's count forced to 0, the drop
// must still free it and not count down past zero, which would leave a byte at 255 and the palette
// with no holder to free it.
TEST_F(GDRV_GeometryLodShare, APaletteGivenBackAtACountOfZeroIsFreedAsItsLastHolders)
{
    GDRV_st_BonePalette* pstOwn = nullptr;
    Share(
        0,
        [&](GDRV_st_Mesh*, GDRV_st_Mesh* q) {
            pstOwn = q->m_astSubMeshes[0].m_pstPalette;
            pstOwn->m_ucRefCount = 0;  // the count the mesh's own drop reads as its last holder
        },
        [&](GDRV_st_Mesh* p, GDRV_st_Mesh* q) {
            // Shows that the share took place, so LOD 1's own palette was indeed dropped.
            EXPECT_EQ(q->m_astSubMeshes[0].m_pstPalette, p->m_astSubMeshes[0].m_pstPalette);
#if defined(__SANITIZE_ADDRESS__)
            // The palette is gone by now, so only its address may be used. Whether it was freed
            // can be asked only in an address sanitizer build; others check just the share above.
            EXPECT_TRUE(__asan_address_is_poisoned(pstOwn)) << "LOD 1's own palette was freed, not left for good";
#endif
        });
}

}  // namespace
