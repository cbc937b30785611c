// Body and shape records paired with the runtime's actors and shapes: actors
// made from one shape, empty bodies, static shapes sharing their object's
// actor, groups masks, mesh materials and terrain heightfields.
#include "phy_fixture.h"

#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_description.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "tools/lib/physics_writer.h"

#include <algorithm>
#include <cfloat>
#include <functional>

namespace {

// Cooked bytes read back by the runtime.
class BytesStream : public NxStream {
public:
    // The stream takes ownership of the bytes by move, so a temporary stream can be passed
    // straight to createTriangleMesh and keeps its data until that full expression ends.
    explicit BytesStream(KovaTools::Bytes b) : m_b(std::move(b)) {}
    NxU8 readByte() const override { return Read<NxU8>(); }
    NxU16 readWord() const override { return Read<NxU16>(); }
    NxU32 readDword() const override { return Read<NxU32>(); }
    NxF32 readFloat() const override { return Read<NxF32>(); }
    NxF64 readDouble() const override { return Read<NxF64>(); }
    // Copies what is left, fills the remainder with zeros and advances by the full request. With
    // 10 bytes and the cursor at 8, a read of 4 copies 2 bytes, zeroes 2 and leaves the cursor at
    // 12; later reads then return only zeros.
    void readBuffer(void* p, NxU32 n) const override
    {
        // The cursor can lie beyond the end after a short read. Clamping it first keeps the
        // unsigned subtraction from wrapping to a huge count.
        const size_t k = std::min<size_t>(n, m_b.size() - std::min(m_b.size(), m_cursor));
        std::memcpy(p, m_b.data() + std::min(m_b.size(), m_cursor), k);
        std::memset(static_cast<u8*>(p) + k, 0, n - k);
        m_cursor += n;
    }
    // NxStream requires the writing half as well. These overrides discard their input and return
    // the stream so that calls can still be chained.
    NxStream& storeByte(NxU8) override { return *this; }
    NxStream& storeWord(NxU16) override { return *this; }
    NxStream& storeDword(NxU32) override { return *this; }
    NxStream& storeFloat(NxF32) override { return *this; }
    NxStream& storeDouble(NxF64) override { return *this; }
    NxStream& storeBuffer(const void*, NxU32) override { return *this; }

private:
    // Every typed read goes through readBuffer, so a value cut off by the end of the data has
    // zeros in its missing bytes. Bytes are taken in the host's order, without swapping.
    template <class T>
    T Read() const
    {
        T v{};
        readBuffer(&v, sizeof v);
        return v;
    }
    KovaTools::Bytes m_b;
    // Mutable because the runtime declares its read methods const, yet each read has to move the
    // position.
    mutable size_t m_cursor = 0;
};

// A 4 x 4 square in the plane z = 0, split along the diagonal from (4, 0) to (0, 4). Triangle 0
// covers x + y < 4 and triangle 1 the rest, both wound counter-clockwise seen from +z. The box
// sweeps and the vertex checks below depend on this layout and triangle order.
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
    // Cleared so that the expected 1 counts only the actor made by the next call.
    World()->m_ucStaticActorsCreated = 0;
    // The true asks for a moving actor. The mesh descriptor overrides it, and the result is
    // static, in group 1 and counted as a static creation.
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
    // The constant holds the raw bits of a float, so it is reinterpreted with bit_cast; a numeric
    // conversion would give a different value.
    EXPECT_NEAR(std::bit_cast<f32>(PHY_C_ulEmptyBodyRadiusBits), 0.00777667f, 1e-8f);

    // Takes records until the pool returns null, so both creation paths below meet an exhausted
    // pool.
    while (PHY_fn_pTakeRecord(World()->m_pstBodyPool)) {
    }
    // Counted after the pool is drained, so a difference can only come from the two failing
    // creations. An actor made before the record check would show up here.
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
    // The object needs a dynamics component before its shapes are made, because the shared static
    // body is looked up in that component's instances.
    PHY_st_Description* d = PHY_fn_pNewDescription(0);
    GAO_fn_vSetDynamics(PHY_fn_pNewComponent(d), o);
    const NxU32 ulActors = Scene()->getNbActors();
    // A null body asks for a static shape. The first such call creates the object's static actor
    // and the box below joins it, so two shapes add one actor to the scene.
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
    // Both shapes are released before the component that refers to their shared body is removed.
    // The actor count must then be back at its starting value.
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
    // The four values fill the four mask words in order. The group is cut out of the same bits:
    // with the field at bit 2 and width 1, 0x4 gives (0x4 >> 2) & 1 = 1.
    EXPECT_EQ(PHY_fn_lSetShapeGroups(r, 0x4, 0, 0xF0, 0), 1);
    EXPECT_EQ(r->m_pShape->getGroup(), 1) << "start bit 2, width 1";
    PHY_fn_lChangeGroupsMaskLow(r, 0x4, 0x4, 0, 0);
    EXPECT_EQ(r->m_aulMask[0] & 0x4, 0x4u) << "what is set wins over what is cleared";
    EXPECT_EQ(r->m_pShape->getGroupsMask().bits0 & 0x4, 0x4u);
    // Arguments come in pairs, bits to set and then bits to clear, one pair per word. Word 2 goes
    // from 0xF0 to 0 and word 3 from 0 to 1.
    PHY_fn_lChangeGroupsMaskHigh(r, 0, 0xF0, 0x1, 0);
    EXPECT_EQ(r->m_pShape->getGroupsMask().bits2, 0u);
    EXPECT_EQ(r->m_pShape->getGroupsMask().bits3, 1u);

    // A field of width 3 at bit 31 spans both low words.
    PHY_fn_vSetGroupField(31, 3);
    // Bit 31 of the first word becomes bit 0 of the group, and bits 0 and 1 of the second word
    // become bits 1 and 2. Here they are 1, 0 and 1, giving binary 101, which is 5.
    PHY_fn_lSetShapeGroups(r, 0x80000000u, 0x2, 0, 0);
    EXPECT_EQ(r->m_pShape->getGroup(), 0x5);
    // The field takes no shape argument, so it is a shared setting; this puts back the start bit 2
    // and width 1 that the first check relied on.
    PHY_fn_vSetGroupField(2, 1);
}

TEST_F(PhysicsObjectsTest, MeshMaterialsComeFromTheFirstCodeColumn)
{
    AddMaterial(40, 0.5f, 0.5f);
    AddMaterial(41, 0.5f, 0.5f);
    Start();
    COL_st_CollisionMesh m{};
    // The last number of each triangle is its index into the code entries. The first two use entry
    // 0; the third has 7, beyond the two entries, and so falls back to entry 1.
    COL_st_MeshTriangle t[3] = {{{0, 1, 2}, 0}, {{0, 1, 2}, 0}, {{0, 1, 2}, 7}};
    m.m_pstTriangles = t;
    m.m_uwTriangleCount = 3;
    // Both entries agree in column 0 and differ in every other column. The mesh still counts as
    // having a single material, which shows that only the first column decides.
    COL_st_MeshIndexEntry e[2] = {{{41, 1, 2, 3, 4, 5, 6, 7}}, {{41, 9, 9, 9, 9, 9, 9, 9}}};
    m.m_stIndexArray.m_pData = e;
    m.m_stIndexArray.m_ulCount = m.m_stIndexArray.m_ulCapacity = 2;
    EXPECT_EQ(PHY_fn_lMeshMaterialCode(&m, 2, 1), 9) << "a code index past the end reads the last entry";
    EXPECT_EQ(PHY_fn_lMeshMaterialCode(&m, 0, 12), 7) << "a column past 7 reads column 7";
    EXPECT_EQ(PHY_fn_lShapeMaterialOfMesh(&m), 2) << "one game material: its runtime index";
    // Triangle 2 now resolves to 40 through the clamped entry while the others keep 41, so no
    // single material exists and the shape gets index 0.
    e[1].m_auwValues[0] = 40;
    u16 uwCode = 0;
    EXPECT_FALSE(PHY_fn_bMeshSingleMaterial(&m, &uwCode));
    EXPECT_EQ(PHY_fn_lShapeMaterialOfMesh(&m), 0) << "mixed materials";
    e[1].m_auwValues[0] = 41;
    e[0].m_auwValues[0] = e[1].m_auwValues[0] = 99;
    EXPECT_EQ(PHY_fn_lShapeMaterialOfMesh(&m), 0) << "a game material that does not exist";
    // The array points at the local e, which it did not allocate, so that pointer is dropped
    // before m goes out of scope.
    m.m_stIndexArray = ENG_st_Array{};
}

namespace {

// A terrain of W = 8 cells in 2 x 2 sectors. Its grids are 8 x 8 exactly, so
// a read past the grid is a memory fault.
struct Terrain {
    std::vector<u16> heights = std::vector<u16>(64);
    std::vector<u8> layers = std::vector<u8>(64);
    ENV_st_TerrainLayer layer0{0}, layer1{1}, layer2{5};
    // Holds addresses of this object's own members, and t below points into the vectors. A copied
    // Terrain would still refer to the original, so build one in place and keep it alive while its
    // t is used.
    std::vector<const ENV_st_TerrainLayer*> layerTable{&layer0, &layer1, &layer2};
    std::vector<u16> codes;
    ENV_st_Terrain t{};
    Terrain()
    {
        for (u32 i = 0; i < 64; ++i)
            heights[i] = static_cast<u16>(i * 100);
        // Two rows of eight codes, of which the first column gives the material: 20 for layer 0
        // and 21 for layer 1.
        codes = {20, 0, 0, 0, 0, 0, 0, 0, /**/ 21, 0, 0, 0, 0, 0, 0, 0};
        t.m_puwHeights = heights.data();
        t.m_pucLayers = layers.data();
        t.m_ulGridSamples = 64;
        // Grid index is x + (y << 3), so the shift must match the row length of 8.
        t.m_ulShift = 3;
        t.m_ulCells = 8;
        t.m_ulSamples = 8;
        // Eight cells over two sectors give four cells per sector side, hence five samples per
        // side once the shared edge is included.
        t.m_ulSectors = 2;
        t.m_fCellSize = 2.0f;
        t.m_fHeightUnit = 1.0f;
        t.m_ppstLayers = layerTable.data();
        t.m_ulLayerCount = 3;
        t.m_puwCodes = codes.data();
        t.m_ulCodeCount = 2;
    }
};

// Reads the samples back from the runtime's heightfield rather than from the source grid. The
// casts are unchecked, so the record must belong to a heightfield shape.
std::vector<NxHeightFieldSample> Samples(const PHY_st_ShapeRecord* r)
{
    auto* h = static_cast<PHY_st_MeshHolder*>(r->m_pMeshHolder);
    NxHeightField* f = static_cast<NxHeightFieldShapeDesc*>(h->m_pstDesc)->heightField;
    std::vector<NxHeightFieldSample> s(f->getNbRows() * f->getNbColumns());
    // The size is in bytes, and a heightfield sample takes 4.
    f->saveCells(s.data(), static_cast<NxU32>(s.size() * 4));
    return s;
}

}  // namespace

TEST_F(PhysicsObjectsTest, TerrainSectorsBecomeHeightfields)
{
    AddMaterial(20, 0.5f, 0.5f);
    // Material 20 takes runtime index 1 and these 130 fillers take 2 to 131, pushing material 21
    // to 132, which does not fit a 7-bit sample field.
    for (u16 k = 0; k < 130; ++k)
        AddMaterial(static_cast<u16>(1000 + k), 0.5f, 0.5f);
    AddMaterial(21, 0.5f, 0.5f);  // runtime index 132
    Start();
    Terrain T;
    // Bit 0 of a layer byte marks a hole and the bits above it hold the layer number. Cell (1, 2)
    // is at index 1 + 16 = 17.
    T.layers[1 + (2 << 3)] = 1;        // a hole at (1, 2)
    T.layers[2 + (2 << 3)] = 1 << 1;   // layer 1: key 21, past the 7-bit range
    GAO_st_GameObject* o = Object();
    PHY_st_ShapeRecord* r = PHY_fn_pCreateHeightfieldShape(o, &T.t, 0, 0);
    ASSERT_NE(r, nullptr);
    const std::vector<NxHeightFieldSample> s = Samples(r);
    ASSERT_EQ(s.size(), 25u) << "(n + 1)^2 samples for n = 4";
    // Row i, column c holds j = 4 - c.
    auto At = [&](u32 i, u32 j) { return s[i * 5 + (4 - j)]; };
    // Multiplication binds before the shift: (3 + 8) * 100 = 1100, halved to 550. Halving lets the
    // full unsigned 16-bit range fit the runtime's signed sample height.
    EXPECT_EQ(At(3, 1).height, (3 + (1 << 3)) * 100 >> 1);
    EXPECT_EQ(At(1, 2).materialIndex0, 127) << "a hole";
    // Index 127 is taken by the hole marker, so an index that reaches it falls back to material 0
    // instead of turning the cell into a hole.
    EXPECT_EQ(At(2, 2).materialIndex0, 0) << "a runtime index of 127 or more";
    EXPECT_EQ(At(0, 0).materialIndex0, 1) << "layer 0: key 20";
    EXPECT_EQ(At(0, 0).materialIndex1, 1);
    EXPECT_EQ(r->m_aulMask[0], 7u);
    EXPECT_EQ(r->m_aulMask[1] | r->m_aulMask[2] | r->m_aulMask[3], 0u);
    auto* d = static_cast<NxHeightFieldShapeDesc*>(static_cast<PHY_st_MeshHolder*>(r->m_pMeshHolder)->m_pstDesc);
    // Compared bit for bit, so even a rounding difference in how the scale is computed fails the
    // test.
    EXPECT_EQ(std::bit_cast<u32>(d->heightScale), 0x3C000080u);
    EXPECT_EQ(d->holeMaterial, 127);
    EXPECT_FLOAT_EQ(d->rowScale, 2.0f);

    // The far-edge sector reads heights and layers at index 8 clamped to the
    // grid (a read outside it would fault here).
    PHY_st_ShapeRecord* far = PHY_fn_pCreateHeightfieldShape(o, &T.t, 1, 1);
    ASSERT_NE(far, nullptr);
    const std::vector<NxHeightFieldSample> e = Samples(far);
    // Sector (1, 1) spans samples 4 to 8, but the grid ends at 7. Row 4, column 0 is j = 4, so it
    // stands for (8, 8) and reads index 7 + 56 = 63: 6300 halved is 3150.
    EXPECT_EQ(e[4 * 5 + 0].height, (7 + (7 << 3)) * 100 >> 1) << "sample (8, 8) repeats (7, 7)";
    EXPECT_EQ(PHY_fn_pCreateHeightfieldShape(o, &T.t, 2, 0), nullptr) << "no such sector";
    PHY_fn_vReleaseShapeRecord(r);
    PHY_fn_vReleaseShapeRecord(far);
}

namespace {

// Taking the array by reference keeps its length in the type, so sizeof covers all 16 floats; a
// plain pointer parameter would copy only the size of a pointer.
MTH_st_Matrix EngineMatrix(const f32 (&a)[16])
{
    MTH_st_Matrix m;
    std::memcpy(m.m, a, sizeof a);
    return m;
}

// Engine rows: x axis (0, 1, 0), y axis (-1, 0, 0), z axis, translation.
constexpr f32 kQuarterTurn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};

void ExpectMatrix(const MTH_st_Matrix& m, const f32 (&e)[16])
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&m.m[0][0])[i], e[i], 1e-5f) << "element " << i;
}

// Each call cooks and loads a new mesh. The stream only has to live through the call.
NxTriangleMesh* CookQuad() { return PHY_fn_pGetSDK()->createTriangleMesh(BytesStream(KovaTools::CookedMeshPayload(Quad(), false))); }

}  // namespace

TEST_F(PhysicsObjectsTest, ActorAndShapeMatricesReadBackInEngineRows)
{
    Start();
    // A body placed by the runtime reads back in engine rows.
    PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(nullptr);
    ASSERT_NE(b, nullptr);
    NxMat34 pose;
    // The runtime keeps axes in columns where the engine keeps them in rows, so column 0 here is
    // the first row of kQuarterTurn.
    pose.M.setColumn(0, NxVec3(0, 1, 0));
    pose.M.setColumn(1, NxVec3(-1, 0, 0));
    pose.M.setColumn(2, NxVec3(0, 0, 1));
    pose.t = NxVec3(4, 5, 6);
    b->m_pActor->setGlobalPose(pose);
    MTH_st_Matrix m;
    PHY_fn_vGetActorMatrix(b, &m);
    ExpectMatrix(m, kQuarterTurn);

    // A shape 2 along the body's own z: its matrix is the body's moved up.
    MTH_st_Matrix local{};
    local.m[0][0] = local.m[1][1] = local.m[2][2] = local.m[3][3] = 1;
    // Translation sits in the last row. The body turns about z only, so the offset of 2 stays on
    // z, and the expected height is 6 + 2 = 8.
    local.m[3][2] = 2;
    PHY_st_ShapeRecord* r = PHY_fn_pCreateSphereShape(Object(), 0.5f, b, &local);
    ASSERT_NE(r, nullptr);
    PHY_fn_vGetShapeMatrix(r, &m);
    f32 e[16];
    std::copy(std::begin(kQuarterTurn), std::end(kQuarterTurn), e);
    e[14] = 8;
    ExpectMatrix(m, e);
    // The orientation alone leaves the rest of the matrix as it was.
    MTH_st_Matrix o;
    // Filled with a marker value so that elements the orientation read must not write, such as the
    // last column and the translation row, can be checked afterwards.
    std::fill(&o.m[0][0], &o.m[0][0] + 16, 7.0f);
    PHY_fn_vGetShapeOrientation(r, &o);
    EXPECT_NEAR(o.m[0][1], 1.0f, 1e-5f);
    EXPECT_NEAR(o.m[1][0], -1.0f, 1e-5f);
    EXPECT_EQ(o.m[0][3], 7.0f);
    EXPECT_EQ(o.m[3][0], 7.0f);

    // The orientation command leaves the position where it was.
    const MTH_st_Matrix turnBack = EngineMatrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 1});
    // The 9, 9, 9 in turnBack's translation must be ignored: x stays 4 below. The result of 10
    // matches the argument words of the stored command, one for the actor and nine for the
    // rotation.
    EXPECT_EQ(PHY_fn_lSetActorOrientation(b, &turnBack), 10);
    PHY_fn_vGetActorMatrix(b, &m);
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[3][0], 4.0f, 1e-5f);

    // The static actor of an object stands where the object does.
    GAO_st_GameObject* placed = Object(3, 0, 1);
    PHY_st_ShapeRecord* s = PHY_fn_pCreateSphereShape(placed, 0.5f, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(s->m_pstBody->m_pActor->isDynamic());
    PHY_fn_vGetActorMatrix(s->m_pstBody, &m);
    EXPECT_NEAR(m.m[3][0], 3.0f, 1e-6f);
    EXPECT_NEAR(m.m[3][2], 1.0f, 1e-6f);
    EXPECT_EQ(m.m[3][3], 1.0f);

    // Nothing to read: the identity.
    PHY_st_BodyRecord none{};
    // A zeroed record has no actor. The matrix is still written, so the caller gets a usable
    // identity rather than the previous contents.
    PHY_fn_vGetActorMatrix(&none, &m);
    const f32 id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrix(m, id);
    PHY_fn_vGetShapeMatrix(nullptr, &m);
    ExpectMatrix(m, id);
}

TEST_F(PhysicsObjectsTest, BoxAndCapsuleDimensionsOnlyForTheirKind)
{
    Start();
    PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(nullptr);
    GAO_st_GameObject* o = Object();
    const MTH_st_Vector3 half{1, 2, 3};
    PHY_st_ShapeRecord* box = PHY_fn_pCreateBoxShape(o, &half, b, nullptr);
    PHY_st_ShapeRecord* cap = PHY_fn_pCreateCapsuleShape(o, 0.25f, 1.5f, b, nullptr);
    ASSERT_TRUE(box && cap);
    // Starts at 9 so that the zeros expected for the capsule prove the output was overwritten. The
    // capsule query below differs: on failure it returns false and leaves its outputs alone.
    MTH_st_Vector3 d{9, 9, 9};
    PHY_fn_vGetBoxDimensions(box, &d);
    EXPECT_FLOAT_EQ(d.y, 2.0f);
    EXPECT_FLOAT_EQ(d.z, 3.0f);
    PHY_fn_vGetBoxDimensions(cap, &d);
    EXPECT_EQ(d.x + d.y + d.z, 0.0f) << "not a box";
    f32 r = 0, h = 0;
    EXPECT_TRUE(PHY_fn_bGetCapsuleRadiusHeight(cap, &r, &h));
    EXPECT_FLOAT_EQ(r, 0.25f);
    EXPECT_FLOAT_EQ(h, 1.5f);
    r = h = -1;
    EXPECT_FALSE(PHY_fn_bGetCapsuleRadiusHeight(box, &r, &h));
    EXPECT_FALSE(PHY_fn_bGetCapsuleRadiusHeight(nullptr, &r, &h));
    EXPECT_EQ(r, -1.0f) << "untouched";
}

TEST_F(PhysicsObjectsTest, CookedMeshArraysBoundsAndBoxSweeps)
{
    Start();
    NxTriangleMesh* pMesh = CookQuad();
    ASSERT_NE(pMesh, nullptr);
    NxTriangleMeshShapeDesc desc;
    desc.meshData = pMesh;
    PHY_st_MeshHolder holder{&desc};
    const u32* t = PHY_fn_pMeshTriangles(&holder);
    const f32* v = PHY_fn_pMeshVertices(&holder);
    ASSERT_TRUE(t && v);
    for (int k = 0; k < 6; ++k)
        EXPECT_LT(t[k], 4u);
    // t[4] is the second corner of triangle 1, and vertices are three floats apart. Going through
    // the index avoids assuming that cooking kept the order of the points.
    EXPECT_EQ(v[t[4] * 3], 4.0f) << "triangle 1's middle corner is (4, 4)";
    EXPECT_EQ(v[t[4] * 3 + 1], 4.0f);

    // Other holders have no arrays.
    NxSphereShapeDesc sphere;
    PHY_st_MeshHolder other{&sphere}, empty{nullptr};
    // Covers a holder of another kind, a holder without descriptor and no holder at all.
    for (const PHY_st_MeshHolder* h : std::initializer_list<const PHY_st_MeshHolder*>{&other, &empty, nullptr}) {
        EXPECT_EQ(PHY_fn_pMeshTriangles(h), nullptr);
        EXPECT_EQ(PHY_fn_pMeshVertices(h), nullptr);
    }

    // Bounds: of the cooked vertices when there is a cooked mesh, else of
    // the mesh's own points, else the inverted box.
    COL_st_CollisionMesh mesh{};
    MTH_st_Vector3 points[2] = {{-1, 2, 3}, {5, -6, 7}};
    mesh.m_pstPoints = points;
    mesh.m_uwPointCount = 2;
    MTH_st_Vector3 lo, hi;
    PHY_fn_vMeshBounds(&mesh, &lo, &hi);
    EXPECT_EQ(lo.x, -1.0f);
    EXPECT_EQ(lo.y, -6.0f);
    EXPECT_EQ(hi.z, 7.0f);
    // With a cooked mesh linked, the points above are ignored and the bounds become those of the
    // quad, 0 to 4 in x and y and flat in z.
    mesh.m_pLinked = &holder;
    PHY_fn_vMeshBounds(&mesh, &lo, &hi);
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.y, 4.0f);
    EXPECT_EQ(hi.z, 0.0f);
    // With neither points nor cooked mesh, the bounds stay inverted, low above high, so extending
    // them by a first point would give just that point.
    mesh = COL_st_CollisionMesh{};
    PHY_fn_vMeshBounds(&mesh, &lo, &hi);
    EXPECT_EQ(lo.x, FLT_MAX);
    EXPECT_EQ(hi.z, -FLT_MAX);

    // The sweep's box is in the shape's frame: the actor stands at x = 10.
    GAO_st_GameObject* o = Object(10, 0, 0);
    PHY_st_ShapeRecord* r = PHY_fn_pTakeShapeRecord(o, nullptr);
    // Attached by hand because the test supplies its own descriptor. No body is given, so the
    // shape goes on a static actor placed at the object, x = 10.
    PHY_fn_vAttachShape(&desc, nullptr, r, nullptr, o);
    ASSERT_NE(r->m_pShape, nullptr);
    // The first two boxes lie on either side of the diagonal x + y = 4. The third runs from a sum
    // of 3.8 to 4.2 and touches both triangles. The last would hit triangle 0 if boxes were in
    // world space; in the shape's frame it misses the quad.
    struct Case {
        MTH_st_Vector3 lo, hi;
        std::vector<u32> hits;
    } cases[] = {
        {{0.1f, 0.1f, -1}, {0.5f, 0.5f, 1}, {0}},
        {{3.5f, 3.5f, -1}, {3.9f, 3.9f, 1}, {1}},
        {{1.9f, 1.9f, -1}, {2.1f, 2.1f, 1}, {0, 1}},
        {{10.1f, 0.1f, -1}, {10.5f, 0.5f, 1}, {}},
    };
    for (const Case& c : cases) {
        const u32* pIndexes = nullptr;
        const s32 n = PHY_fn_lSweepMeshShape(r, &c.lo, &c.hi, &pIndexes);
        ASSERT_EQ(n, static_cast<s32>(c.hits.size())) << "box from x " << c.lo.x;
        EXPECT_EQ(std::vector<u32>(pIndexes, pIndexes + n), c.hits);
    }
    // Not a triangle mesh: nothing.
    PHY_st_ShapeRecord* s = PHY_fn_pCreateSphereShape(o, 1, PHY_fn_pCreateEmptyBody(nullptr), nullptr);
    // Starts non-null so that the null expected below shows the sweep cleared it.
    const u32* pIndexes = t;
    EXPECT_EQ(PHY_fn_lSweepMeshShape(s, &cases[0].lo, &cases[0].hi, &pIndexes), 0);
    EXPECT_EQ(pIndexes, nullptr);
    PHY_fn_vReleaseShapeRecord(r);
}

TEST_F(PhysicsObjectsTest, QueuingFunctionsStoreTheirCommands)
{
    Start();
    PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(nullptr);
    PHY_st_BodyRecord* other = PHY_fn_pCreateEmptyBody(nullptr);
    ASSERT_TRUE(b && other);
    PHY_st_BodyRecord bare{};  // a record without actor
    // Commands are compared as raw 32-bit words: Cell gives the word for a pointer and Bits the
    // bit pattern of a float.
    const u32 A = Cell(b->m_pActor);
    const MTH_st_Vector3 v{1, 2, 3}, p{4, 5, 6};
    const u32 x = Bits(1), y = Bits(2), z = Bits(3), px = Bits(4), py = Bits(5), pz = Bits(6), o = Bits(0);
    const MTH_st_Matrix turn = EngineMatrix(kQuarterTurn);
    struct Case {
        const char* name;
        // The record is a parameter, so the same call can be repeated with a valid record, one
        // without an actor, and null.
        std::function<void(PHY_st_BodyRecord*)> call;
        // The full queue contents expected after one call, which may hold several commands:
        // freezing stores command 41 twice, for flags 16 and 32. For the mass case, the inertia
        // arguments 1, 2, 3 are scaled by the mass 2 and stored as 2, 4, 6.
        std::vector<u32> words;  // id, arguments, ...
    } cases[] = {
        {"global force", [&](auto* r) { PHY_fn_vAddForceFromPoint(r, &v, false, false); }, {32, A, x, y, z, o, o, o, 1}},
        {"local force", [&](auto* r) { PHY_fn_vAddForceFromPoint(r, &v, true, false); }, {34, A, x, y, z, o, o, o, 1}},
        {"global torque", [&](auto* r) { PHY_fn_vAddForceFromPoint(r, &v, false, true); }, {35, A, x, y, z, 1}},
        {"local torque", [&](auto* r) { PHY_fn_vAddForceFromPoint(r, &v, true, true); }, {36, A, x, y, z, 1}},
        {"local/local", [&](auto* r) { PHY_fn_vAddForceAtPoint(r, &p, &v, true, true); }, {34, A, x, y, z, px, py, pz, 1}},
        {"local/global", [&](auto* r) { PHY_fn_vAddForceAtPoint(r, &p, &v, true, false); }, {33, A, x, y, z, px, py, pz, 1}},
        {"global/local", [&](auto* r) { PHY_fn_vAddForceAtPoint(r, &p, &v, false, true); }, {32, A, x, y, z, px, py, pz, 1}},
        {"global/global", [&](auto* r) { PHY_fn_vAddForceAtPoint(r, &p, &v, false, false); }, {31, A, x, y, z, px, py, pz, 1}},
        {"gravity on", [&](auto* r) { PHY_fn_vSetGravityFlag(r, true); }, {42, A, 1}},
        {"gravity off", [&](auto* r) { PHY_fn_vSetGravityFlag(r, false); }, {41, A, 1}},
        {"frozen", [&](auto* r) { PHY_fn_vSetFrozenFlags(r, true); }, {41, A, 16, 41, A, 32}},
        {"thawed", [&](auto* r) { PHY_fn_vSetFrozenFlags(r, false); }, {42, A, 16, 42, A, 32}},
        {"kinematic", [&](auto* r) { PHY_fn_vSetKinematicFlag(r, true); }, {41, A, 128}},
        {"moving", [&](auto* r) { PHY_fn_vSetKinematicFlag(r, false); }, {42, A, 128}},
        {"contact group on", [&](auto* r) { PHY_fn_vSetContactGroupFlag(r, true); }, {43, A, 2}},
        {"contact group off", [&](auto* r) { PHY_fn_vSetContactGroupFlag(r, false); }, {44, A, 2}},
        {"mass", [&](auto* r) { PHY_fn_lSetBodyMassInertia(r, 2, 1, 2, 3); }, {26, A, Bits(2), Bits(2), Bits(4), Bits(6)}},
        {"pair", [&](auto* r) { PHY_fn_vSetActorPairCollision(r, other, 0); }, {53, Cell(World()), Cell(b), Cell(other), 0}},
        // The engine's rows become the runtime's columns.
        {"pose", [&](auto* r) { PHY_fn_lSetActorPose(r, &turn); },
         {22, A, o, Bits(-1), o, x, o, o, o, o, x, px, py, pz}},
        {"orientation", [&](auto* r) { PHY_fn_lSetActorOrientation(r, &turn); }, {20, A, o, Bits(-1), o, x, o, o, o, o, x}},
    };
    // While this is set, commands stay in the queue instead of running, so their words can be read
    // back.
    Queue()->m_ucDeferred = 1;
    for (const Case& c : cases) {
        // Emptied before every call, since the comparison covers the whole queue and leftover
        // words would fail the next case.
        PHY_fn_vDiscardCommands(Queue());
        c.call(b);
        EXPECT_EQ(std::vector<u32>(Queue()->m_pulWords, Queue()->m_pulWords + Queue()->m_ulCount), c.words) << c.name;
        // A record without actor, or none at all, is refused.
        PHY_fn_vDiscardCommands(Queue());
        c.call(&bare);
        c.call(nullptr);
        EXPECT_EQ(Queue()->m_ulCount, 0u) << c.name;
    }
    // The table only varies the first record of a pair, so the second is tested here. The two
    // calls after it cover a missing matrix, which returns 0 and stores nothing.
    PHY_fn_vSetActorPairCollision(b, &bare, 1);
    EXPECT_EQ(PHY_fn_lSetActorPose(&bare, nullptr), 0);
    EXPECT_EQ(PHY_fn_lSetActorOrientation(b, nullptr), 0);
    EXPECT_EQ(Queue()->m_ulCount, 0u);
    PHY_fn_vDiscardCommands(Queue());
    Queue()->m_ucDeferred = 0;

    // Queued at once: an impulse at the centre of mass of a moving body.
    PHY_fn_vSetKinematicFlag(b, false);
    NxActor* pActor = b->m_pActor;
    pActor->createShape(NxSphereShapeDesc());
    // Must follow the switch out of kinematic mode above, since a kinematic actor does not respond
    // to impulses. With mass 2, the impulse of 4 along z gives a velocity of 4 / 2 = 2.
    PHY_fn_lSetBodyMassInertia(b, 2, 1, 1, 1);
    const MTH_st_Vector3 up{0, 0, 4};
    PHY_fn_vAddForceFromPoint(b, &up, false, false);
    EXPECT_NEAR(pActor->getLinearVelocity().z, 2.0f, 1e-5f);
    EXPECT_NEAR(pActor->getAngularVelocity().magnitude(), 0.0f, 1e-5f) << "no turn from the centre of mass";
}

TEST_F(PhysicsObjectsTest, ZoneMassIsAddedToTheBody)
{
    Start();
    COL_st_Zone z[2];
    COL_fn_vResetZone(&z[0]);
    COL_fn_vResetZone(&z[1]);  // keeps the mass -1 of a zone without one
    // A half float: exponent bits 16 less the bias 15 give 2, and the fraction 0x200 / 0x400 gives
    // 1.5, so 2 * 1.5 = 3.
    z[0].m_auwHalves[0] = 0x4200;  // 3.0
    void* apZones[2] = {&z[0], &z[1]};
    COL_st_ZoneList list{1, 2, nullptr, apZones};
    GAO_st_GameObject* o = Object();
    // The current flags are passed back in with the new one, because the call takes the complete
    // set.
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneList);
    o->m_pstExtended->m_pstZoneList = &list;
    PHY_st_BodyRecord* b = PHY_fn_pCreateEmptyBody(nullptr);
    ASSERT_NE(b, nullptr);
    NxActor* a = b->m_pActor;
    a->setMass(2.0f);
    EXPECT_FLOAT_EQ(PHY_fn_fZoneMass(&z[0]), 3.0f);

    // Stored while the scene simulates, run at the replay.
    Queue()->m_ucDeferred = 1;
    // 0x100 has a low byte of 0 and so selects zone 0. The first and last arguments are arbitrary
    // values that must not affect the result.
    EXPECT_EQ(Add(58, {0xDEAD, Cell(b), Cell(o), 0x100, 0xBEEF}), 5) << "only the low byte names the zone";
    EXPECT_FLOAT_EQ(a->getMass(), 2.0f);
    Queue()->m_ucDeferred = 0;
    PHY_fn_vReplayCommands();
    // The zone's 3 is added to the 2 set earlier. The mass was still 2 before the replay, which
    // shows the command had only been stored.
    EXPECT_FLOAT_EQ(a->getMass(), 5.0f);
    EXPECT_FLOAT_EQ(a->getMassSpaceInertiaTensor().y, 5.0f) << "inertia = the mass on every axis";

    // Nothing changes for a zone without a mass, a missing zone, an object
    // without zone list, or a record without actor.
    Add(58, {0, Cell(b), Cell(o), 1, 0});
    // Index 2 is one past the two zones in the list, and the command after it passes no object.
    // Both must leave the mass at 5.
    Add(58, {0, Cell(b), Cell(o), 2, 0});
    Add(58, {0, Cell(b), 0, 0, 0});
    EXPECT_FLOAT_EQ(a->getMass(), 5.0f);
    PHY_st_BodyRecord bare{};
    PHY_fn_vMassFromZone(&bare, o, 0);
    PHY_fn_vMassFromZone(nullptr, o, 0);
    // The identity flag still claims a zone list, so this checks that the pointer itself is tested
    // as well.
    o->m_pstExtended->m_pstZoneList = nullptr;
    Add(58, {0, Cell(b), Cell(o), 0, 0});
    EXPECT_FLOAT_EQ(a->getMass(), 5.0f);
}
