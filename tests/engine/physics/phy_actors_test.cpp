// Body and shape records paired with the runtime's actors and shapes: actors
// made from one shape, empty bodies, static shapes sharing their object's
// actor, groups masks, mesh materials and terrain heightfields.
#include "phy_fixture.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_description.h"
#include "engine/world/col_module.h"
#include "tools/lib/physics_writer.h"

#include <algorithm>

namespace {

// Cooked bytes read back by the runtime.
class BytesStream : public NxStream {
public:
    explicit BytesStream(KovaTools::Bytes b) : m_b(std::move(b)) {}
    NxU8 readByte() const override { return Read<NxU8>(); }
    NxU16 readWord() const override { return Read<NxU16>(); }
    NxU32 readDword() const override { return Read<NxU32>(); }
    NxF32 readFloat() const override { return Read<NxF32>(); }
    NxF64 readDouble() const override { return Read<NxF64>(); }
    void readBuffer(void* p, NxU32 n) const override
    {
        const size_t k = std::min<size_t>(n, m_b.size() - std::min(m_b.size(), m_cursor));
        std::memcpy(p, m_b.data() + std::min(m_b.size(), m_cursor), k);
        std::memset(static_cast<u8*>(p) + k, 0, n - k);
        m_cursor += n;
    }
    NxStream& storeByte(NxU8) override { return *this; }
    NxStream& storeWord(NxU16) override { return *this; }
    NxStream& storeDword(NxU32) override { return *this; }
    NxStream& storeFloat(NxF32) override { return *this; }
    NxStream& storeDouble(NxF64) override { return *this; }
    NxStream& storeBuffer(const void*, NxU32) override { return *this; }

private:
    template <class T>
    T Read() const
    {
        T v{};
        readBuffer(&v, sizeof v);
        return v;
    }
    KovaTools::Bytes m_b;
    mutable size_t m_cursor = 0;
};

KovaTools::CollisionMesh Quad()
{
    KovaTools::CollisionMesh m;
    m.points = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {4, 4, 0}};
    m.triangles.resize(2);
    m.triangles[0].index[0] = 0;
    m.triangles[0].index[1] = 1;
    m.triangles[0].index[2] = 2;
    m.triangles[1].index[0] = 1;
    m.triangles[1].index[1] = 3;
    m.triangles[1].index[2] = 2;
    return m;
}

}  // namespace

TEST_F(PhysicsObjectsTest, ATriangleMeshActorIsStaticEvenWhenAskedToMove)
{
    Start();
    NxTriangleMesh* pMesh = PHY_fn_pGetSDK()->createTriangleMesh(BytesStream(KovaTools::CookedMeshPayload(Quad(), false)));
    ASSERT_NE(pMesh, nullptr);
    NxTriangleMeshShapeDesc d;
    d.meshData = pMesh;
    PHY_st_BodyRecord* b = PHY_fn_pTakeBodyRecord(nullptr);
    World()->m_ucStaticActorsCreated = 0;
    PHY_fn_vCreateActor(b, World(), &d, true, nullptr);
    ASSERT_NE(b->m_pActor, nullptr);
    EXPECT_FALSE(b->m_pActor->isDynamic());
    EXPECT_EQ(World()->m_ucStaticActorsCreated, 1);
    EXPECT_EQ(b->m_pActor->userData, b);
    EXPECT_EQ(b->m_pActor->getGroup(), 1);

    // A sphere asked to move is dynamic, held kinematic with collision off
    // until its real state is queued.
    NxSphereShapeDesc s;
    PHY_st_BodyRecord* c = PHY_fn_pTakeBodyRecord(nullptr);
    PHY_fn_vCreateActor(c, World(), &s, true, nullptr);
    ASSERT_NE(c->m_pActor, nullptr);
    EXPECT_TRUE(c->m_pActor->isDynamic());
    EXPECT_TRUE(c->m_pActor->readBodyFlag(NX_BF_KINEMATIC));
    EXPECT_TRUE(c->m_pActor->readActorFlag(NX_AF_DISABLE_COLLISION));
    EXPECT_EQ(c->m_ucBodyIndex, 255);
    EXPECT_EQ(c->m_pstOwner, nullptr);
}

TEST_F(PhysicsObjectsTest, EmptyBodiesHaveNoShapeAndAnEmptyPoolMakesNothing)
{
    Start();
    PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->m_pActor, nullptr);
    EXPECT_EQ(b->m_pActor->getNbShapes(), 0u);
    EXPECT_TRUE(b->m_pActor->readBodyFlag(NX_BF_KINEMATIC));
    EXPECT_TRUE(b->m_pActor->readActorFlag(NX_AF_DISABLE_COLLISION));
    EXPECT_NEAR(std::bit_cast<f32>(PHY_C_ulEmptyBodyRadiusBits), 0.00777667f, 1e-8f);

    while (PHY_fn_pTakeRecord(World()->m_pstBodyPool)) {
    }
    const NxU32 ulActors = Scene()->getNbActors();
    EXPECT_EQ(PHY_fn_pCreateEmptyBody(nullptr), nullptr);
    NxSphereShapeDesc s;
    EXPECT_EQ(PHY_fn_pCreateBodyFromShape(World(), &s, nullptr), nullptr);
    EXPECT_EQ(Scene()->getNbActors(), ulActors) << "no actor made for a record that was not there";
}

TEST_F(PhysicsObjectsTest, StaticShapesOfOneObjectShareOneActor)
{
    Start();
    GAO_st_GameObject* o = Object(3, 0, 1);
    PHY_st_Description* d = PHY_fn_pNewDescription(0);
    GAO_fn_vSetDynamics(PHY_fn_pNewComponent(d), o);
    const NxU32 ulActors = Scene()->getNbActors();
    PHY_st_ShapeRecord* a = PHY_fn_pCreateSphereShape(o, 0.5f, nullptr, nullptr);
    const MTH_st_Vector3 half{1, 1, 1};
    PHY_st_ShapeRecord* b = PHY_fn_pCreateBoxShape(o, &half, nullptr, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Scene()->getNbActors(), ulActors + 1);
    ASSERT_NE(a->m_pstBody, nullptr);
    EXPECT_EQ(a->m_pstBody, b->m_pstBody);
    EXPECT_EQ(a->m_pstBody, o->m_pstDynamics->m_stInstances.m_pstExtraBody);
    EXPECT_EQ(a->m_pstBody->m_pstOwner, o);
    EXPECT_EQ(a->m_pstBody->m_pActor->getNbShapes(), 2u);
    EXPECT_NEAR(a->m_pstBody->m_pActor->getGlobalPosition().x, 3.0f, 1e-6f) << "placed where the object is";
    EXPECT_EQ(a->m_pShape->userData, a);
    EXPECT_FALSE(a->m_pShape->getFlag(NX_SF_VISUALIZATION));
    EXPECT_EQ(a->m_ucZoneListIndex, 255);

    // Freeing the block lets the static actor go through the queue.
    PHY_fn_vReleaseShapeRecord(a);
    PHY_fn_vReleaseShapeRecord(b);
    GAO_fn_vSetDynamics(nullptr, o);
    EXPECT_EQ(Scene()->getNbActors(), ulActors);
}

TEST_F(PhysicsObjectsTest, GroupsMasksAndTheGroupField)
{
    Start();
    GAO_st_GameObject* o = Object();
    PHY_st_BodyRecord* body = PHY_fn_pCreateEmptyBody(nullptr);
    PHY_st_ShapeRecord* r = PHY_fn_pCreateSphereShape(o, 1.0f, body, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(PHY_fn_lSetShapeGroups(r, 0x4, 0, 0xF0, 0), 1);
    EXPECT_EQ(r->m_pShape->getGroup(), 1) << "start bit 2, width 1";
    PHY_fn_lChangeGroupsMaskLow(r, 0x4, 0x4, 0, 0);
    EXPECT_EQ(r->m_aulMask[0] & 0x4, 0x4u) << "what is set wins over what is cleared";
    EXPECT_EQ(r->m_pShape->getGroupsMask().bits0 & 0x4, 0x4u);
    PHY_fn_lChangeGroupsMaskHigh(r, 0, 0xF0, 0x1, 0);
    EXPECT_EQ(r->m_pShape->getGroupsMask().bits2, 0u);
    EXPECT_EQ(r->m_pShape->getGroupsMask().bits3, 1u);

    // A field of width 3 at bit 31 spans both low words.
    PHY_fn_vSetGroupField(31, 3);
    PHY_fn_lSetShapeGroups(r, 0x80000000u, 0x2, 0, 0);
    EXPECT_EQ(r->m_pShape->getGroup(), 0x5);
    PHY_fn_vSetGroupField(2, 1);
}

TEST_F(PhysicsObjectsTest, MeshMaterialsComeFromTheFirstCodeColumn)
{
    AddMaterial(40, 0.5f, 0.5f);
    AddMaterial(41, 0.5f, 0.5f);
    Start();
    COL_st_CollisionMesh m{};
    COL_st_MeshTriangle t[3] = {{{0, 1, 2}, 0}, {{0, 1, 2}, 0}, {{0, 1, 2}, 7}};
    m.m_pstTriangles = t;
    m.m_uwTriangleCount = 3;
    COL_st_MeshIndexEntry e[2] = {{{41, 1, 2, 3, 4, 5, 6, 7}}, {{41, 9, 9, 9, 9, 9, 9, 9}}};
    m.m_stIndexArray.m_pData = e;
    m.m_stIndexArray.m_ulCount = m.m_stIndexArray.m_ulCapacity = 2;
    EXPECT_EQ(PHY_fn_lMeshMaterialCode(&m, 2, 1), 9) << "a code index past the end reads the last entry";
    EXPECT_EQ(PHY_fn_lMeshMaterialCode(&m, 0, 12), 7) << "a column past 7 reads column 7";
    EXPECT_EQ(PHY_fn_lShapeMaterialOfMesh(&m), 2) << "one game material: its runtime index";
    e[1].m_auwValues[0] = 40;
    u16 uwCode = 0;
    EXPECT_FALSE(PHY_fn_bMeshSingleMaterial(&m, &uwCode));
    EXPECT_EQ(PHY_fn_lShapeMaterialOfMesh(&m), 0) << "mixed materials";
    e[1].m_auwValues[0] = 41;
    e[0].m_auwValues[0] = e[1].m_auwValues[0] = 99;
    EXPECT_EQ(PHY_fn_lShapeMaterialOfMesh(&m), 0) << "a game material that does not exist";
    m.m_stIndexArray = ENG_st_Array{};
}

namespace {

// A terrain of W = 8 cells in 2 x 2 sectors. Its grids are 8 x 8 exactly, so
// a read past the grid is a memory fault.
struct Terrain {
    std::vector<u16> heights = std::vector<u16>(64);
    std::vector<u8> layers = std::vector<u8>(64);
    ENV_st_TerrainLayer layer0{0}, layer1{1}, layer2{5};
    std::vector<const ENV_st_TerrainLayer*> layerTable{&layer0, &layer1, &layer2};
    std::vector<u16> codes;
    ENV_st_Terrain t{};
    Terrain()
    {
        for (u32 i = 0; i < 64; ++i)
            heights[i] = static_cast<u16>(i * 100);
        codes = {20, 0, 0, 0, 0, 0, 0, 0, /**/ 21, 0, 0, 0, 0, 0, 0, 0};
        t.m_puwHeights = heights.data();
        t.m_pucLayers = layers.data();
        t.m_ulGridSamples = 64;
        t.m_ulShift = 3;
        t.m_ulCells = 8;
        t.m_ulSamples = 8;
        t.m_ulSectors = 2;
        t.m_fCellSize = 2.0f;
        t.m_fHeightUnit = 1.0f;
        t.m_ppstLayers = layerTable.data();
        t.m_ulLayerCount = 3;
        t.m_puwCodes = codes.data();
        t.m_ulCodeCount = 2;
    }
};

std::vector<NxHeightFieldSample> Samples(const PHY_st_ShapeRecord* r)
{
    auto* h = static_cast<PHY_st_MeshHolder*>(r->m_pMeshHolder);
    NxHeightField* f = static_cast<NxHeightFieldShapeDesc*>(h->m_pstDesc)->heightField;
    std::vector<NxHeightFieldSample> s(f->getNbRows() * f->getNbColumns());
    f->saveCells(s.data(), static_cast<NxU32>(s.size() * 4));
    return s;
}

}  // namespace

TEST_F(PhysicsObjectsTest, TerrainSectorsBecomeHeightfields)
{
    AddMaterial(20, 0.5f, 0.5f);
    for (u16 k = 0; k < 130; ++k)
        AddMaterial(static_cast<u16>(1000 + k), 0.5f, 0.5f);
    AddMaterial(21, 0.5f, 0.5f);  // runtime index 132
    Start();
    Terrain T;
    T.layers[1 + (2 << 3)] = 1;        // a hole at (1, 2)
    T.layers[2 + (2 << 3)] = 1 << 1;   // layer 1: key 21, past the 7-bit range
    GAO_st_GameObject* o = Object();
    PHY_st_ShapeRecord* r = PHY_fn_pCreateHeightfieldShape(o, &T.t, 0, 0);
    ASSERT_NE(r, nullptr);
    const std::vector<NxHeightFieldSample> s = Samples(r);
    ASSERT_EQ(s.size(), 25u) << "(n + 1)^2 samples for n = 4";
    // Row i, column c holds j = 4 - c.
    auto At = [&](u32 i, u32 j) { return s[i * 5 + (4 - j)]; };
    EXPECT_EQ(At(3, 1).height, (3 + (1 << 3)) * 100 >> 1);
    EXPECT_EQ(At(1, 2).materialIndex0, 127) << "a hole";
    EXPECT_EQ(At(2, 2).materialIndex0, 0) << "a runtime index of 127 or more";
    EXPECT_EQ(At(0, 0).materialIndex0, 1) << "layer 0: key 20";
    EXPECT_EQ(At(0, 0).materialIndex1, 1);
    EXPECT_EQ(r->m_aulMask[0], 7u);
    EXPECT_EQ(r->m_aulMask[1] | r->m_aulMask[2] | r->m_aulMask[3], 0u);
    auto* d = static_cast<NxHeightFieldShapeDesc*>(static_cast<PHY_st_MeshHolder*>(r->m_pMeshHolder)->m_pstDesc);
    EXPECT_EQ(std::bit_cast<u32>(d->heightScale), 0x3C000080u);
    EXPECT_EQ(d->holeMaterial, 127);
    EXPECT_FLOAT_EQ(d->rowScale, 2.0f);

    // The far-edge sector reads heights and layers at index 8 clamped to the
    // grid (a read outside it would fault here).
    PHY_st_ShapeRecord* far = PHY_fn_pCreateHeightfieldShape(o, &T.t, 1, 1);
    ASSERT_NE(far, nullptr);
    const std::vector<NxHeightFieldSample> e = Samples(far);
    EXPECT_EQ(e[4 * 5 + 0].height, (7 + (7 << 3)) * 100 >> 1) << "sample (8, 8) repeats (7, 7)";
    EXPECT_EQ(PHY_fn_pCreateHeightfieldShape(o, &T.t, 2, 0), nullptr) << "no such sector";
    PHY_fn_vReleaseShapeRecord(r);
    PHY_fn_vReleaseShapeRecord(far);
}
