// The visual with loaded geometry: the reset from it, its private copy with
// element materials of its own, the level of detail,
// the view sector, the boxes of its meshes, the bone queries on its palette
// and the copy that drops element streams no longer fitting their meshes.
// They sit with the shaders: a geometry's element materials are read and
// cloned through the material calls the shaders' connect fills.
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/gdrv_vertex_stream.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/foundation/load_entry.h"
#include "tests/engine/foundation/loa_big_fixture.h"
#include "tests/engine/graphicdxkit/gdrv_lod_settings.h"
#include "tools/lib/geometry_writer.h"
#include "tools/lib/mesh_writer.h"
#include "trov/core/trov_memory.h"

#include <cmath>
#include <vector>

namespace {

using namespace KovaTools;

constexpr BIG_Key kQuad1 = 0x300;    // (0..1, 0..1) at z 1, four vertices
constexpr BIG_Key kQuad2 = 0x301;    // the same at z 2
constexpr BIG_Key kStrip = 0x302;    // six vertices
constexpr BIG_Key kSkeleton = 0x400; // bone 0 at (1, 0, 0), bone 1 its child at (1, 2, 0)
constexpr BIG_Key kSpine = 0x401;    // seven bones at the origin
constexpr BIG_Key kStream4 = 0x600;
constexpr BIG_Key kStream3 = 0x601;
constexpr BIG_Key kLods = 0x500;     // three LODs at 0, 10 and 20
constexpr BIG_Key kPair = 0x501;     // two elements, the second starting clear
constexpr BIG_Key kSkinned = 0x502;
constexpr BIG_Key kSpined = 0x503;
constexpr BIG_Key kMixed = 0x504;    // the quad, then the six-vertex strip

Mesh Strip(float z, int iVertices)
{
    Mesh m;
    for (int i = 0; i < iVertices; ++i) {
        MeshVertex v;
        v.position = {static_cast<float>(i & 1), static_cast<float>(i >> 1), z};
        m.vertices.push_back(v);
    }
    for (int i = 0; i + 2 < iVertices; ++i)
        m.indices.insert(m.indices.end(), {std::uint16_t(i), std::uint16_t(i + 1), std::uint16_t(i + 2)});
    MeshSubMesh s;
    s.vertexCount = static_cast<std::uint16_t>(iVertices);
    s.primitiveCount = static_cast<std::uint16_t>(iVertices - 2);
    m.subMeshes.push_back(s);
    return m;
}

GeometryElement Element(BIG_Key mesh, std::uint8_t flags = 0)
{
    GeometryElement e;
    e.meshKey = mesh;
    e.flags = flags;
    return e;
}

SkeletonBone Bone(std::uint8_t parent, std::array<float, 3> model, std::array<float, 3> local)
{
    SkeletonBone b;
    b.key = 0x1000u + parent;
    b.parent = parent;
    b.model[12] = model[0];
    b.model[13] = model[1];
    b.model[14] = model[2];
    b.translation = local;
    return b;
}

MTH_st_Matrix Translation(f32 x, f32 y, f32 z)
{
    MTH_st_Matrix m;
    MTH_fn_vSetIdentity(&m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A quarter turn about z (x goes to y) with a translation.
MTH_st_Matrix QuarterTurn(f32 x, f32 y, f32 z)
{
    MTH_st_Matrix m = Translation(x, y, z);
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    return m;
}

MTH_st_Matrix Transposed(const MTH_st_Matrix& m)
{
    MTH_st_Matrix t;
    MTH_fn_vTransposeMatrix(&m, &t);
    return t;
}

std::vector<f32> V(const MTH_st_Vector3& v)
{
    return {v.x, v.y, v.z};
}

class GAO_VisualGeometry : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the device layer reaches the materials and shaders through it
        BigFileTest::SetUp();
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadMesh, kMeshType);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadSkeleton, kSkeletonType);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadVertexDataStream, kVertexStreamType);
        LOA_fn_lRegisterType(&GDRV_fn_pstLoadGeometry, GDRV_C_uwTypeGeometry);

        BigFileWriter w;
        w.Add(kQuad1, kMeshType, MakeEntry(MakeMeshResource(Strip(1, 4))));
        w.Add(kQuad2, kMeshType, MakeEntry(MakeMeshResource(Strip(2, 4))));
        w.Add(kStrip, kMeshType, MakeEntry(MakeMeshResource(Strip(3, 6))));
        Skeleton skeleton;
        skeleton.bones = {Bone(255, {1, 0, 0}, {1, 0, 0}), Bone(0, {1, 2, 0}, {0, 2, 0})};
        w.Add(kSkeleton, kSkeletonType, MakeEntry(MakeSkeletonResource(skeleton)));
        Skeleton spine;
        for (int i = 0; i < 7; ++i)
            spine.bones.push_back(Bone(255, {0, 0, 0}, {0, 0, 0}));
        w.Add(kSpine, kSkeletonType, MakeEntry(MakeSkeletonResource(spine)));
        w.Add(kStream4, kVertexStreamType, MakeEntry(MakeVertexStreamResource({1, 2, 3, 4})));
        w.Add(kStream3, kVertexStreamType, MakeEntry(MakeVertexStreamResource({1, 2, 3})));

        GeometryResource lods;
        lods.lods = {{0.0f, 0}, {10.0f, 0}, {20.0f, 0}};
        lods.elements = {{Element(kQuad1)}, {Element(kQuad1)}, {Element(kQuad1)}};
        w.Add(kLods, GDRV_C_uwTypeGeometry, MakeGeometryEntry(lods));
        GeometryResource pair;
        pair.elements = {{Element(kQuad1), Element(kQuad2, GDRV_C_ucElementTransparentStart)}};
        w.Add(kPair, GDRV_C_uwTypeGeometry, MakeGeometryEntry(pair));
        GeometryResource skinned;
        skinned.elements = {{Element(kQuad1)}};
        skinned.skeletonKey = kSkeleton;
        w.Add(kSkinned, GDRV_C_uwTypeGeometry, MakeGeometryEntry(skinned));
        skinned.skeletonKey = kSpine;
        w.Add(kSpined, GDRV_C_uwTypeGeometry, MakeGeometryEntry(skinned));
        GeometryResource mixed;
        mixed.elements = {{Element(kQuad1), Element(kStrip)}};
        w.Add(kMixed, GDRV_C_uwTypeGeometry, MakeGeometryEntry(mixed));
        ASSERT_TRUE(OpenMain(w));

        m_pVisual = NewVisual();
        m_stPlacement = Translation(0, 0, 0);
        m_pVisual->m_pPlacement = &m_stPlacement;
    }
    void TearDown() override
    {
        for (GAO_st_Visual* p : m_apVisuals) {
            GAO_fn_vFreeVisual(p);
            ENG_fn_vAlignedFree16(p);
        }
        for (GDRV_st_Geometry* p : m_apGeometries)
            GDRV_fn_sReleaseGeometry(p);
        BigFileTest::TearDown();
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u) << "every buffer went with its geometry or visual";
        D3D9_fn_vResetMachine();
    }
    GAO_st_Visual* NewVisual()
    {
        auto* p = static_cast<GAO_st_Visual*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_Visual)));
        GAO_fn_vInitVisual(p);
        m_apVisuals.push_back(p);
        return p;
    }
    // The geometry of a key, held by the test until its end.
    GDRV_st_Geometry* Geometry(BIG_Key key)
    {
        auto* p = static_cast<GDRV_st_Geometry*>(Load(key, 1));
        if (p)
            m_apGeometries.push_back(p);
        return p;
    }
    // The visual on the geometry of a key.
    GDRV_st_Geometry* Show(BIG_Key key, GAO_st_Visual* pVisual = nullptr)
    {
        GDRV_st_Geometry* p = Geometry(key);
        GAO_fn_vSetVisualGeometry(pVisual ? pVisual : m_pVisual, p);
        return p;
    }
    // A stream of the visual's, with the reference the visual keeps.
    GDRV_st_Buffer* Stream(BIG_Key key) { return static_cast<GDRV_st_Buffer*>(Load(key, 1)); }

    GAO_st_Visual* m_pVisual = nullptr;
    MTH_st_Matrix m_stPlacement;
    std::vector<GAO_st_Visual*> m_apVisuals;
    std::vector<GDRV_st_Geometry*> m_apGeometries;
    GDRV_NeutralLodSettings m_oLodSettings;
};

TEST_F(GAO_VisualGeometry, TheVisualHoldsTwoReferencesAndGivesThemBack)
{
    GDRV_st_Geometry* pst = Geometry(kPair);
    ASSERT_NE(pst, nullptr);
    const u16 uwHeld = pst->m_uwRefCount;
    GAO_fn_vSetVisualGeometry(m_pVisual, pst);
    EXPECT_EQ(pst->m_uwRefCount, uwHeld + 2);
    GAO_st_Visual* pCopy = NewVisual();
    GAO_fn_vCopyVisual(pCopy, m_pVisual);
    EXPECT_EQ(pst->m_uwRefCount, uwHeld + 4);
    GAO_fn_vSetVisualGeometry(pCopy, nullptr);
    EXPECT_EQ(pst->m_uwRefCount, uwHeld + 2);
    EXPECT_EQ(GAO_fn_ucGetBoneCount(m_pVisual), 0);
}

// The visual's two holders of a geometry come together: a count with room
// for both gives it both, one with room for a single holder gives it
// neither, and the visual keeps what it showed.
TEST_F(GAO_VisualGeometry, TheVisualTakesBothHoldersOrNeither)
{
    GDRV_st_Geometry* pst = Geometry(kPair);
    GDRV_st_Geometry* pOther = Geometry(kMixed);
    ASSERT_NE(pst, nullptr);
    ASSERT_NE(pOther, nullptr);
    const u16 uwHeld = pst->m_uwRefCount;
    const u16 uwOtherHeld = pOther->m_uwRefCount;
    struct Case {
        u16 uwStart;
        bool bShowsOther;  // what the visual showed before
    };
    for (const Case& k : {Case{0xFFFD, false}, Case{0xFFFE, false}, Case{0xFFFD, true}, Case{0xFFFE, true}}) {
        SCOPED_TRACE(testing::Message() << "count " << k.uwStart << (k.bShowsOther ? ", showing another" : ""));
        GAO_st_Visual* v = NewVisual();
        if (k.bShowsOther)
            GAO_fn_vSetVisualGeometry(v, pOther);
        GDRV_st_Geometry* pBefore = v->m_pGeometry;
        pst->m_uwRefCount = k.uwStart;
        GAO_fn_vSetVisualGeometry(v, pst);
        const bool bRoom = k.uwStart == 0xFFFD;
        EXPECT_EQ(pst->m_uwRefCount, bRoom ? 0xFFFF : k.uwStart);
        EXPECT_EQ(v->m_pGeometry, bRoom ? pst : pBefore);
        EXPECT_EQ(v->m_pTemplateGeometry, bRoom ? pst : pBefore);
        EXPECT_EQ(pOther->m_uwRefCount, k.bShowsOther && !bRoom ? uwOtherHeld + 2 : uwOtherHeld);
        GAO_fn_vSetVisualGeometry(v, nullptr);
        EXPECT_EQ(pst->m_uwRefCount, k.uwStart) << "what the visual took it gives back";
        EXPECT_EQ(pOther->m_uwRefCount, uwOtherHeld);
        pst->m_uwRefCount = uwHeld;
    }
}

TEST_F(GAO_VisualGeometry, TheResetFollowsTheSkeletonAndTheElementsStartingClear)
{
    ASSERT_NE(Show(kPair), nullptr);
    // An element starting clear brings the palette with its colours.
    EXPECT_TRUE(m_pVisual->m_ulFlags & GAO_C_ulVisualPalette);
    ASSERT_NE(m_pVisual->m_pstPalette, nullptr);
    ASSERT_EQ(m_pVisual->m_pstPalette->m_ucElementCount, 2);
    EXPECT_EQ(m_pVisual->m_pstPalette->m_pstElementColours[0].m_uwProduct, 65025);
    EXPECT_EQ(m_pVisual->m_pstPalette->m_pstElementColours[1].m_ucAlpha, 0);
    EXPECT_EQ(m_pVisual->m_pstPalette->m_pstElementColours[1].m_uwProduct, 0);

    GAO_st_Visual* pSkinned = NewVisual();
    ASSERT_NE(Show(kSkinned, pSkinned), nullptr);
    EXPECT_TRUE(pSkinned->m_ulFlags & GAO_C_ulVisualPalette);
    EXPECT_EQ(GAO_fn_ucGetBoneCount(pSkinned), 2);
    GAO_st_Visual* pPlain = NewVisual();
    GAO_fn_vSetVisualFlags(pPlain, GAO_C_ulVisualPalette);
    ASSERT_NE(Show(kLods, pPlain), nullptr);
    EXPECT_FALSE(pPlain->m_ulFlags & GAO_C_ulVisualPalette);
}

TEST_F(GAO_VisualGeometry, TheLodComesFromTheScaledCameraDistance)
{
    ASSERT_NE(Show(kLods), nullptr);
    REN_st_Camera stCamera{};
    REN_st_Viewport stViewport{};
    stViewport.m_pstCamera = &stCamera;
    REN_st_RendererState stState{};
    stState.m_pstViewport = &stViewport;
    // Distance x factor x 0.6031135 against the table's 10 and 20.
    struct Case {
        f32 fCamera;
        f32 fFactor;
        u32 ulFlags;
        u8 ucLod;
    } const cases[] = {
        {5, 1, 0, 0}, {16, 1, 0, 0}, {17, 1, 0, 1}, {10, 2, 0, 1}, {20, 2, 0, 2}, {20, 2, GAO_C_ulVisualNeverFades, 0},
    };
    for (const Case& c : cases) {
        stCamera.m_stOwnTransform = Translation(c.fCamera, 0, 0);
        stCamera.m_fFieldOfView = c.fFactor;
        GAO_fn_vSetVisualFlags(m_pVisual, c.ulFlags);
        m_pVisual->m_ucCurrentLod = 9;
        GAO_fn_vUpdateVisualLod(&stState, m_pVisual);
        EXPECT_EQ(m_pVisual->m_ucCurrentLod, c.ucLod) << c.fCamera << " x " << c.fFactor;
    }
    // A geometry of one LOD keeps whatever the visual had.
    GAO_st_Visual* pOne = NewVisual();
    ASSERT_NE(Show(kPair, pOne), nullptr);
    pOne->m_ucCurrentLod = 9;
    GAO_fn_vUpdateVisualLod(&stState, pOne);
    EXPECT_EQ(pOne->m_ucCurrentLod, 9);
}

TEST_F(GAO_VisualGeometry, TheViewSectorCountsThirtyDegreeSteps)
{
    ASSERT_NE(Show(kPair), nullptr);
    const GEO_st_Box stRaised{{-1, -1, 1}, {1, 1, 3}};
    struct Case {
        MTH_st_Matrix stPlacement;
        MTH_st_Vector3 stPoint;
        const GEO_st_Box* pBox;
        u32 ulSector;
    } const cases[] = {
        {Translation(0, 0, 0), {0, 0, 5}, nullptr, 0},     // along the polar axis
        {Translation(4, 0, 0), {5, 1, 1}, nullptr, 13},    // 45 degrees round, second band
        {Translation(0, 0, 0), {1, -1, 1}, nullptr, 22},   // 315 degrees round
        {QuarterTurn(0, 0, 0), {0, 1, 1}, nullptr, 12},    // measured in the visual's axes
        {Translation(0, 0, 0), {1, 1, 3}, &stRaised, 13},  // from the centre of the box given
    };
    for (const Case& c : cases) {
        m_stPlacement = c.stPlacement;
        m_pVisual->m_stSizePoint = c.stPoint;
        EXPECT_EQ(REN_fn_ulGetViewSector(m_pVisual, c.pBox), c.ulSector) << c.ulSector;
    }
}

TEST_F(GAO_VisualGeometry, ASkinnedVisualsSectorTurnsWithItsSeventhBone)
{
    ASSERT_NE(Show(kSpined), nullptr);
    GAO_fn_vSetBoneMatrixCount(m_pVisual, 7);
    // Bone 6 stands at (0, 0, -5), turned a quarter about y: its polar axis
    // is +x and its first axis -z, so the point lies 45 degrees off the pole.
    m_pVisual->m_pstPalette->m_pstBoneMatrices[6] = Transposed(Translation(0, 0, -5));
    m_pVisual->m_stSizePoint = {1, 0, -6};
    EXPECT_EQ(REN_fn_ulGetViewSector(m_pVisual, nullptr), 12u);
    // With six bone matrices the placement's frame counts: (1, 0, -6) from the origin.
    GAO_fn_vSetBoneMatrixCount(m_pVisual, 6);
    EXPECT_EQ(REN_fn_ulGetViewSector(m_pVisual, nullptr), 60u);
}

TEST_F(GAO_VisualGeometry, BoxesUniteTheMeshesOfLodZero)
{
    ASSERT_NE(Show(kPair), nullptr);
    GEO_st_Box st{};
    GAO_fn_vComputeGeometryBox(&st, m_pVisual);
    EXPECT_EQ(V(st.m_stMin), (std::vector<f32>{0, 0, 1}));
    EXPECT_EQ(V(st.m_stMax), (std::vector<f32>{1, 1, 2}));

    // At its placement; the second element starts clear and does not count.
    m_stPlacement = Translation(10, 0, 0);
    GAO_fn_vComputeVisualBox(m_pVisual, &st);
    EXPECT_EQ(V(st.m_stMin), (std::vector<f32>{10, 0, 1}));
    EXPECT_EQ(V(st.m_stMax), (std::vector<f32>{11, 1, 1}));
    m_pVisual->m_pstPalette->m_pstElementColours[1].m_uwProduct = 1;
    GAO_fn_vComputeVisualBox(m_pVisual, &st);
    EXPECT_EQ(V(st.m_stMax), (std::vector<f32>{11, 1, 2}));

    // A bare position moves the box; without geometry it is the position +- 0.5.
    MTH_st_Vector3 stPosition{0, 5, 0};
    m_pVisual->m_pPlacement = &stPosition;
    m_pVisual->m_ulFlags |= GAO_C_ulVisualPositionPlacement;
    GAO_fn_vGetVisualBox(m_pVisual, &st);
    EXPECT_EQ(V(st.m_stMin), (std::vector<f32>{0, 5, 1}));
    GAO_fn_vSetVisualGeometry(m_pVisual, nullptr);
    GAO_fn_vComputeVisualBox(m_pVisual, &st);
    EXPECT_EQ(V(st.m_stMin), (std::vector<f32>{-0.5f, 4.5f, -0.5f}));
    EXPECT_EQ(V(st.m_stMax), (std::vector<f32>{0.5f, 5.5f, 0.5f}));
}

TEST_F(GAO_VisualGeometry, BoneQueriesTransposeThePaletteFirst)
{
    ASSERT_NE(Show(kSkinned), nullptr);
    GAO_fn_vSetBoneMatrixCount(m_pVisual, 2);
    // Stored transposed, as it goes to the shaders: a quarter turn about z, then up 5.
    m_pVisual->m_pstPalette->m_pstBoneMatrices[0] = Transposed(QuarterTurn(0, 0, 5));
    MTH_st_Matrix st;
    ASSERT_TRUE(GAO_fn_bGetBoneMatrix(&st, m_pVisual, 0));
    EXPECT_EQ(V(MTH_fn_stGetRow(&st, 0)), (std::vector<f32>{0, 1, 0}));
    EXPECT_EQ(V(MTH_fn_stGetRow(&st, 3)), (std::vector<f32>{0, 1, 5}));
    EXPECT_FALSE(GAO_fn_bGetBoneMatrix(&st, m_pVisual, 2));

    const MTH_st_Matrix stWorld = Translation(100, 0, 0);
    MTH_st_Vector3 p{};
    struct Case {
        u8 ucBone;
        u32 ulMode;
        std::vector<f32> aPalette, aPlain;  // with the palette, without it
    } const cases[] = {
        {0, 1, {0, 1, 5}, {1, 0, 0}},
        {0, 0, {100, 1, 5}, {101, 0, 0}},
        {1, 1, {1, 2, 0}, {1, 2, 0}},
        {1, 2, {1, -1, -5}, {0, 2, 0}},  // relative to bone 0
        {0, 2, {0, 1, 5}, {1, 0, 0}},    // a root stays in model space
    };
    for (const Case& c : cases) {
        GAO_fn_vGetBonePosition(c.ucBone, m_pVisual, &p, &stWorld, c.ulMode);
        EXPECT_EQ(V(p), c.aPalette) << int(c.ucBone) << " " << c.ulMode;
    }
    GAO_fn_vDropPalette(m_pVisual);
    EXPECT_FALSE(GAO_fn_bGetBoneMatrix(&st, m_pVisual, 0));
    for (const Case& c : cases) {
        GAO_fn_vGetBonePosition(c.ucBone, m_pVisual, &p, &stWorld, c.ulMode);
        EXPECT_EQ(V(p), c.aPlain) << int(c.ucBone) << " " << c.ulMode;
    }
}

TEST_F(GAO_VisualGeometry, ElementTransformsRemapTheirAxesUnless0x123)
{
    ASSERT_NE(Show(kSkinned), nullptr);
    GAO_fn_vSetBoneMatrixCount(m_pVisual, 1);
    m_pVisual->m_pstPalette->m_pstBoneMatrices[0] = Transposed(QuarterTurn(0, 0, 5));
    struct Case {
        u16 uwCode;
        std::vector<f32> x, y, z;
    } const cases[] = {
        {0x123, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {0x213, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {0x523, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        MTH_st_Vector3 x, y, z, p;
        GAO_fn_vGetElementTransform(0, m_pVisual, nullptr, c.uwCode, 1, &x, &y, &z, &p);
        EXPECT_EQ(V(x), c.x) << std::hex << c.uwCode;
        EXPECT_EQ(V(y), c.y) << std::hex << c.uwCode;
        EXPECT_EQ(V(z), c.z) << std::hex << c.uwCode;
        EXPECT_EQ(V(p), (std::vector<f32>{0, 1, 5})) << std::hex << c.uwCode;
    }
}

TEST_F(GAO_VisualGeometry, ACopyDropsStreamsThatNoLongerFitTheirMesh)
{
    ASSERT_NE(Show(kMixed), nullptr);
    GDRV_st_Buffer* pFits = Stream(kStream4);
    GDRV_st_Buffer* pShort = Stream(kStream3);
    ASSERT_NE(pFits, nullptr);
    ASSERT_NE(pShort, nullptr);
    GAO_fn_vSetElementStream(0, m_pVisual, pFits);
    GAO_fn_vSetElementStream(1, m_pVisual, pShort);  // three values for six vertices
    GAO_st_Visual* pTemplate = NewVisual();
    ASSERT_NE(Show(kMixed, pTemplate), nullptr);
    GAO_fn_vCopyVisual(m_pVisual, pTemplate);
    EXPECT_TRUE(m_pVisual->m_ulFlags & GAO_C_ulVisualElementStreams);
    ASSERT_EQ(m_pVisual->m_ucElementStreamCount, 2);
    EXPECT_EQ(m_pVisual->m_ppstElementStreams[0], pFits);
    EXPECT_EQ(m_pVisual->m_ppstElementStreams[1], nullptr);
}

// The stream arrives after the read returns; it must land in the visual.
TEST_F(GAO_VisualGeometry, AReadStreamKeyFillsTheVisualsOwnSlot)
{
    ByteWriter w;
    w.U32(1).U32(GAO_C_ulVisualElementStreams).U16(1).U16(0xFF00).U8(1);
    kova_test::LoadEntry e(w.Take(), {0, kStream4, 0});
    GAO_fn_bReadVisualFrom(&e.m_oBuffer, m_pVisual, nullptr);
    ASSERT_FALSE(LOA_fn_bIsOverrun(&e.m_oBuffer));
    LOA_fn_vWaitForAllLoads();
    ASSERT_EQ(m_pVisual->m_ucElementStreamCount, 1);
    GDRV_st_Buffer* pStream = m_pVisual->m_ppstElementStreams[0];
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(pStream, Stream(kStream4));
    GDRV_fn_vReleaseBuffer(pStream);  // the reference Stream() took
}

TEST_F(GAO_VisualGeometry, AnElementMaterialOfItsOwnMakesTheGeometryPrivate)
{
    GDRV_st_Geometry* pShared = Geometry(kLods);
    ASSERT_NE(pShared, nullptr);
    // Slot 0 of the element: one material in LODs 0 and 1, another in LOD 2
    // (made without a reference: the geometry's slots hold them).
    MAT_st_Material* pWall = MAT_fn_pstCreateMaterial(1);
    MAT_st_Material* pFar = MAT_fn_pstCreateMaterial(1);
    for (u32 ulLod = 0; ulLod < 3; ++ulLod)
        GDRV_fn_vSetElementMaterial(GDRV_fn_pstGetElement(pShared, ulLod, 0), ulLod < 2 ? pWall : pFar, 0);
    GAO_fn_vSetVisualGeometry(m_pVisual, pShared);

    GAO_fn_vSetElementMaterialOfVisual(m_pVisual, 1, 0);  // no such element
    EXPECT_EQ(m_pVisual->m_pGeometry, pShared);
    GAO_fn_vSetElementMaterialOfVisual(m_pVisual, 0, 0);
    GDRV_st_Geometry* pOwn = m_pVisual->m_pGeometry;
    ASSERT_NE(pOwn, pShared);
    EXPECT_TRUE(m_pVisual->m_uwInternalFlags & GAO_C_uwInternalPrivateGeometry);
    EXPECT_EQ(m_pVisual->m_pTemplateGeometry, pShared);
    MAT_st_Material* pCopy = GDRV_fn_pstGetElement(pOwn, 0, 0)->m_ppstMaterials[0];
    EXPECT_TRUE(pCopy->m_ulFlags & MAT_C_ulInstanceCopy);
    EXPECT_EQ(pCopy->m_pstBase, pWall);
    EXPECT_EQ(GDRV_fn_pstGetElement(pOwn, 1, 0)->m_ppstMaterials[0], pCopy);
    EXPECT_EQ(GDRV_fn_pstGetElement(pOwn, 2, 0)->m_ppstMaterials[0], pFar);
    EXPECT_EQ(GDRV_fn_pstGetElement(pShared, 0, 0)->m_ppstMaterials[0], pWall);
    // A slot holding a copy already stays as it is.
    GAO_fn_vSetElementMaterialOfVisual(m_pVisual, 0, 0);
    EXPECT_EQ(m_pVisual->m_pGeometry, pOwn);
    EXPECT_EQ(GDRV_fn_pstGetElement(pOwn, 0, 0)->m_ppstMaterials[0], pCopy);
    // The reset gives the private geometry up.
    GAO_fn_vResetVisualFromGeometry(m_pVisual);
    EXPECT_EQ(m_pVisual->m_pGeometry, pShared);
    EXPECT_FALSE(m_pVisual->m_uwInternalFlags & GAO_C_uwInternalPrivateGeometry);
}

}  // namespace
