// Scene queries: ray rejections, hits nearest first, ignored and leaving
// objects, the hit record's bytes for zone-list, mesh and terrain shapes, the
// last hit forgotten with the world, and threads without a slot.
#include "phy_fixture.h"

#include "engine/graphicdxkit/gao_visual.h"
#include "engine/physics/phy_actors.h"
#include "engine/physics/phy_description.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_queries.h"
#include "engine/world/col_module.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/wor_world.h"

#include <thread>

namespace {

// The value-initialised matrix supplies the zeros, so just the diagonal and the translation need
// writing. The translation goes in row 3: At(9.5f, 9.5f, 0) gives a row 3 of 9.5, 9.5, 0, 1.
MTH_st_Matrix At(f32 x, f32 y = 0, f32 z = 0)
{
    MTH_st_Matrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A test places shapes on objects, casts through Ray or the query functions, and reads the records
// back through Hits. The records live in a collector that the next cast refills, so a test that
// needs them longer keeps the returned vector.
class QueryTest : public PhysicsObjectsTest {
protected:
    void SetUp() override
    {
        PhysicsObjectsTest::SetUp();
        Start();
    }
    // A sphere of radius 0.5 at x on the object's static actor, with the
    // groups word 0 = 1 that the queries below look for.
    PHY_st_ShapeRecord* Sphere(GAO_st_GameObject* o, f32 x)
    {
        const MTH_st_Matrix m = At(x);
        PHY_st_ShapeRecord* r = PHY_fn_pCreateSphereShape(o, 0.5f, nullptr, &m);
        // Bit 0 of word 0 is what Ray asks for with its default b = 1. A cast with b = 2 shares no
        // bit with it and finds none of these spheres.
        PHY_fn_lSetShapeGroups(r, 1, 0, 0, 0);
        return r;
    }
    // Casts along the x axis from x0 to x1 and returns the number of hits. Mask word A stays 0, so
    // b alone chooses shapes by their groups; count must match the length of the ignore array.
    s32 Ray(f32 x0, f32 x1, GAO_st_GameObject* const* ignore = nullptr, u8 count = 0, u32 b = 1)
    {
        const MTH_st_Vector3 a{x0, 0, 0}, e{x1, 0, 0};
        return PHY_fn_lRaycast(&a, &e, nullptr, 0, b, ignore, count);
    }
    std::vector<PHY_st_RayHit> Hits()
    {
        // The collector is dereferenced at once, so the calling thread must have a slot; without
        // one the getter answers null. The result is a copy, which a later cast leaves alone.
        PHY_st_HitCollector* c = PHY_fn_pstGetHitCollector();
        return {c->m_stList.m_pData, c->m_stList.m_pData + c->m_stList.m_ulCount};
    }
};

}  // namespace

TEST_F(QueryTest, TooShortOrTooFarRaysAskTheRuntimeNothing)
{
    struct Case {
        MTH_st_Vector3 end;
    };
    // The first end lies 0.00005 from the start. The other two lie 1e20 away, a length whose
    // square, 1e40, is beyond the f32 maximum of about 3.4e38.
    for (const Case& c : {Case{{0, 0, 0.00005f}}, Case{{1e20f, 0, 0}}, Case{{0, -1e20f, 0}}}) {
        // Cleared for each case, so the two call checks below see what this case did and nothing
        // from the one before.
        NxClearCallRecords();
        const MTH_st_Vector3 start{0, 0, 0};
        // Both mask words are full, so the masks are no reason for a 0. This test makes no shapes,
        // so the count alone could not tell a refused ray from one that missed; the empty call
        // record can.
        EXPECT_EQ(PHY_fn_lRaycast(&start, &c.end, nullptr, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, 0), 0);
        EXPECT_TRUE(Calls("raycastAllShapes").empty());
        MTH_st_Vector3 p, n;
        EXPECT_FALSE(PHY_fn_bRaycastClosestSegment(&start, &c.end, &p, &n));
        EXPECT_TRUE(Calls("raycastClosestShape").empty());
    }
}

TEST_F(QueryTest, HitsComeNearestFirstAndEachHitOfAnObjectIsKept)
{
    GAO_st_GameObject* a = Object();
    GAO_st_GameObject* b = Object();
    // The spheres are made farthest first, so creation order is the reverse of the order expected.
    // Each surface is met 0.5 before its centre: 4, 7 and 10 give the distances 3.5, 6.5 and 9.5.
    Sphere(a, 10);
    Sphere(b, 7);
    Sphere(a, 4);
    ASSERT_EQ(Ray(0, 20), 3);
    const std::vector<PHY_st_RayHit> h = Hits();
    EXPECT_NEAR(PHY_fn_fHitDistance(&h[0]), 3.5f, 1e-3f);
    EXPECT_NEAR(PHY_fn_fHitDistance(&h[1]), 6.5f, 1e-3f);
    EXPECT_NEAR(PHY_fn_fHitDistance(&h[2]), 9.5f, 1e-3f);
    EXPECT_EQ(PHY_fn_ulHitObject(&h[0]), Cell(a));
    EXPECT_EQ(PHY_fn_ulHitObject(&h[1]), Cell(b));
    EXPECT_EQ(PHY_fn_ulHitObject(&h[2]), Cell(a));

    // Ignoring works by object and not by shape: one entry for a drops its spheres at 4 and at 10,
    // which leaves the one at 7.
    GAO_st_GameObject* ignore[1] = {a};
    ASSERT_EQ(Ray(0, 20, ignore, 1), 1);
    EXPECT_EQ(PHY_fn_ulHitObject(&Hits()[0]), Cell(b));
    EXPECT_EQ(Ray(0, 20, nullptr, 0, 2), 0) << "no shape is what mask word B asks for";

    // With b marked as leaving, its sphere at 7 drops out and the two of a remain, so the count is
    // 2. The shape itself stays in the scene, which the closest query below relies on.
    b->m_ucActivityFlags |= PHY_C_ucObjectLeaving;
    EXPECT_EQ(Ray(0, 20), 2) << "an object being removed is never hit";
    MTH_st_Vector3 p;
    // From x = 6 the first surface ahead is b's at 6.5, before a's at 9.5; a's other sphere is
    // behind the start. The query takes the direction first and the origin second.
    const MTH_st_Vector3 o{6, 0, 0}, d{3, 0, 0};
    PHY_st_ShapeRecord* r = PHY_fn_pRaycastClosest(&d, &o, nullptr, &p);
    ASSERT_NE(r, nullptr) << "the closest query takes shapes whose word 0 has bit 0";
    EXPECT_EQ(r->m_pstOwner, b) << "the closest query reads shapes, not objects";
}

TEST_F(QueryTest, TheLastHitGoesWithTheCollectorsOfAWorldThatIsReleased)
{
    GAO_st_GameObject* a = Object();
    Sphere(a, 5);
    const MTH_st_Vector3 o{0, 0, 0}, d{20, 0, 0};
    // This cast fills the last hit. Without the two checks here, a null shape after the clear
    // could just mean that nothing had ever been recorded.
    ASSERT_NE(PHY_fn_pRaycastClosest(&d, &o, nullptr, nullptr), nullptr);
    ASSERT_NE(PHY_fn_pstGetLastHit()->shape, nullptr);
    // What a world's release does: its shapes go, and no record may name them.
    PHY_fn_vClearCollectors();
    EXPECT_EQ(PHY_fn_pstGetLastHit()->shape, nullptr);
    PHY_st_RayHit stHit{};
    // The last-hit record can still be read after the clear, but a record without a shape yields
    // no hit: the conversion returns null instead of the record passed in.
    EXPECT_EQ(PHY_fn_pHitFromRaycast(PHY_fn_pstGetLastHit(), &stHit), nullptr);
}

TEST_F(QueryTest, AZeroDirectionAnyHitRayRunsAndHitsNothing)
{
    GAO_st_GameObject* a = Object();
    Sphere(a, 0);
    const MTH_st_Vector3 zero{0, 0, 0};
    // Clears the calls made while the sphere was built, so that the one raycastAnyShape counted
    // below belongs to this query. The count shows that a zero direction is passed on and not
    // turned away first.
    NxClearCallRecords();
    EXPECT_FALSE(PHY_fn_bRaycastAny(&zero, &zero, 0));
    EXPECT_EQ(Calls("raycastAnyShape").size(), 1u);
    // This ray starts at z = -2, below the sphere's lowest point at z = -0.5, and points up. Its
    // direction has length 3, so callers need not pass a unit vector.
    const MTH_st_Vector3 dir{0, 0, 3}, below{0, 0, -2};
    EXPECT_TRUE(PHY_fn_bRaycastAny(&dir, &below, 1));
}

TEST_F(QueryTest, AThreadWithoutASlotIsRefused)
{
    GAO_st_GameObject* a = Object();
    Sphere(a, 5);
    // Shows that the ray does hit while the thread has its slot, so the 0 after the table is freed
    // comes from the missing slot and not from the scene.
    ASSERT_EQ(Ray(0, 20), 1);
    ENG_fn_vFreeThreadTable();
    EXPECT_EQ(Ray(0, 20), 0);
    EXPECT_EQ(PHY_fn_pstGetHitCollector(), nullptr);
    const MTH_st_Vector3 o{0, 0, 0}, d{20, 0, 0};
    EXPECT_EQ(PHY_fn_pRaycastClosest(&d, &o, nullptr, nullptr), nullptr);
    // The main thread is given slot 0 again before the second thread starts. The new thread never
    // sets a slot, so its cast is the one that tests the shared slot.
    ENG_fn_vInitProcessorCount();
    ENG_fn_vSetThreadSlot(0);
    // Threads beyond the frame workers get a shared slot of their own.
    s32 lHits = -1;
    // The join must come before lHits is read: it orders the thread's write before the check. The
    // start value of -1 keeps a cast that never wrote a result apart from one that found nothing.
    std::thread([&] { lHits = Ray(0, 20); }).join();
    EXPECT_EQ(lHits, 1);
}

TEST_F(QueryTest, ZoneListHitsCarryTheZoneAndItsCodes)
{
    GAO_st_GameObject* o = Object();
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneList);
    COL_st_Zone zones[2];
    COL_fn_vResetZone(&zones[0]);
    COL_fn_vResetZone(&zones[1]);
    // Zone 1 gets the codes 100 to 107 and zone 0 stays as reset, so a code read from the wrong
    // zone or the wrong place in the row shows up as a different number.
    for (u16 k = 0; k < 8; ++k)
        zones[1].m_stTail.m_auwCodes[k] = static_cast<u16>(100 + k);
    void* apZones[2] = {&zones[0], &zones[1]};
    COL_st_ZoneList list{1, 2, nullptr, apZones};
    o->m_pstExtended->m_pstZoneList = &list;
    PHY_st_ShapeRecord* r = Sphere(o, 5);
    // The zone index picks zones[1] and comes back in byte 48 of the record; the shape index comes
    // back in byte 50. The values 1 and 9 differ so that swapped bytes would be noticed.
    r->m_ucZoneListIndex = 1;
    r->m_ucShapeIndex = 9;
    ASSERT_EQ(Ray(0, 20), 1);
    const PHY_st_RayHit h = Hits()[0];
    EXPECT_EQ(h.m_aucBytes[48], 1);
    EXPECT_EQ(h.m_aucBytes[49], PHY_C_ucHitValid | PHY_C_ucHitZoneList | PHY_C_ucHitNormal);
    EXPECT_EQ(h.m_aucBytes[50], 9);
    EXPECT_EQ(PHY_fn_uwHitCode(&h, 0), 100);
    EXPECT_EQ(PHY_fn_uwHitCode(&h, 7), 107);
    const MTH_st_Vector3 p = PHY_fn_stHitPoint(&h);
    // The near side of a sphere of radius 0.5 at x = 5 is at 5 - 0.5 = 4.5.
    EXPECT_NEAR(p.x, 4.5f, 1e-3f);
    // The list, its pointer array and the zones are locals of this test, so the object must let go
    // of them before they disappear.
    o->m_pstExtended->m_pstZoneList = nullptr;
}

TEST_F(QueryTest, TerrainHitsTakeTheCodesOfTheCellClampedToTheGrid)
{
    // A terrain of 8 x 8 cells of size 1 whose grids hold exactly 8 x 8.
    std::vector<u8> layers(64, 0);
    // The grid is row by row with a row step of 1 << 3 = 8, so cell (7, 7) is entry 7 + 56 = 63.
    // The layer number sits above bit 0, hence layer 1 is stored as 2.
    layers[7 + (7 << 3)] = 1 << 1;  // the far corner cell: layer 1
    ENV_st_TerrainLayer l0{0}, l1{1};
    const ENV_st_TerrainLayer* table[2] = {&l0, &l1};
    // Eight codes per entry: the first eight are 1 and the next eight are 2. Code 3 of entry 1 is
    // therefore element 8 + 3 = 11, which is 2.
    std::vector<u16> codes = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
    // Static so that the lambda below can return its address without a capture; a lambda that
    // captures does not convert to a plain function pointer. It is reset on the next line because
    // its contents survive a repeated run.
    static ENV_st_Terrain s_t{};
    s_t = ENV_st_Terrain{};
    s_t.m_pucLayers = layers.data();
    s_t.m_ulGridSamples = 64;
    s_t.m_ulShift = 3;
    s_t.m_ulCells = 8;
    s_t.m_ulSamples = 8;
    s_t.m_ulSectors = 2;
    s_t.m_fCellSize = 1.0f;
    s_t.m_ppstLayers = table;
    s_t.m_ulLayerCount = 2;
    s_t.m_puwCodes = codes.data();
    s_t.m_ulCodeCount = 2;
    static const PHY_st_EnvironmentCalls kCalls{[](const WOR_st_World*) -> const ENV_st_Terrain* { return &s_t; }};
    PHY_fn_vSetEnvironmentCalls(&kCalls);
    WOR_st_World* pPrevious = WOR_g_CurrentWorld;
    // Zeroed, aligned bytes stand for the current world. The terrain callback ignores its
    // argument, so the test never needs a constructed world here.
    alignas(16) static u8 s_aucWorld[4096];
    WOR_g_CurrentWorld = reinterpret_cast<WOR_st_World*>(s_aucWorld);

    GAO_st_GameObject* o = Object();
    GAO_st_Visual visual{};
    visual.m_ulFlags = GAO_C_ulVisualFlag80;
    o->m_pstVisual = &visual;
    // A box standing past the terrain's far corner: the cell is clamped.
    const MTH_st_Matrix m = At(9.5f, 9.5f, 0);
    const MTH_st_Vector3 half{0.5f, 0.5f, 0.5f};
    PHY_st_ShapeRecord* r = PHY_fn_pCreateBoxShape(o, &half, nullptr, &m);
    PHY_fn_lSetShapeGroups(r, 1, 0, 0, 0);
    // A non-zero index, so that the 0 expected in byte 50 shows that the terrain case leaves the
    // entry out.
    r->m_ucShapeIndex = 4;
    const MTH_st_Vector3 a{9.5f, 9.5f, 5}, e{9.5f, 9.5f, -5};
    ASSERT_EQ(PHY_fn_lRaycast(&a, &e, nullptr, 0, 1, nullptr, 0), 1);
    const PHY_st_RayHit h = Hits()[0];
    EXPECT_EQ(h.m_aucBytes[49], PHY_C_ucHitValid | PHY_C_ucHitTerrain) << "no normal bit in the terrain case";
    EXPECT_EQ(h.m_aucBytes[50], 0) << "nor the shape entry";
    EXPECT_EQ(PHY_fn_uwHitCode(&h, 3), 2) << "layer 1 of cell (7, 7)";

    // The visual, the grids and the layer table are locals, so the object, the world pointer and
    // the environment calls are all detached from them before the test returns.
    o->m_pstVisual = nullptr;
    WOR_g_CurrentWorld = pPrevious;
    PHY_fn_vSetEnvironmentCalls(nullptr);
}

TEST_F(QueryTest, MeshHitsReadTheTrianglesCodeEntry)
{
    // Two triangles of a 4 x 4 square at z = 0.
    std::vector<f32> points = {0, 0, 0, 4, 0, 0, 0, 4, 0, 4, 4, 0};
    // Both triangles wind the same way and face +z, towards the rays from above. They meet on the
    // line x + y = 4, so (1, 1) lies in triangle 0 and (3, 3) in triangle 1.
    std::vector<NxU32> tris = {0, 1, 2, 1, 3, 2};
    // A memory stream that carries the cooked mesh from the cooker to the SDK: stores append to b,
    // and reads walk through it from the start with c.
    struct Stream : NxStream {
        std::vector<u8> b;
        // Mutable because the read functions of NxStream are const and still have to move the
        // position on.
        mutable size_t c = 0;
        NxU8 readByte() const override { NxU8 v; readBuffer(&v, 1); return v; }
        NxU16 readWord() const override { NxU16 v; readBuffer(&v, 2); return v; }
        NxU32 readDword() const override { NxU32 v; readBuffer(&v, 4); return v; }
        NxF32 readFloat() const override { NxF32 v; readBuffer(&v, 4); return v; }
        NxF64 readDouble() const override { NxF64 v; readBuffer(&v, 8); return v; }
        void readBuffer(void* p, NxU32 n) const override
        {
            // A read that would pass the end delivers zeros instead of a partial copy, and the
            // position advances all the same.
            std::memset(p, 0, n);
            if (c + n <= b.size())
                std::memcpy(p, b.data() + c, n);
            c += n;
        }
        NxStream& storeByte(NxU8 v) override { return storeBuffer(&v, 1); }
        NxStream& storeWord(NxU16 v) override { return storeBuffer(&v, 2); }
        NxStream& storeDword(NxU32 v) override { return storeBuffer(&v, 4); }
        NxStream& storeFloat(NxF32 v) override { return storeBuffer(&v, 4); }
        NxStream& storeDouble(NxF64 v) override { return storeBuffer(&v, 8); }
        NxStream& storeBuffer(const void* p, NxU32 n) override
        {
            b.insert(b.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
            return *this;
        }
    } s;
    NxTriangleMeshDesc d;
    d.numVertices = 4;
    d.numTriangles = 2;
    d.pointStrideBytes = 12;
    d.triangleStrideBytes = 12;
    d.points = points.data();
    d.triangles = tris.data();
    ASSERT_TRUE(NxCookTriangleMesh(d, s));
    NxTriangleMeshShapeDesc* pDesc = new (ENG_fn_pAlignedAlloc16(sizeof(NxTriangleMeshShapeDesc))) NxTriangleMeshShapeDesc();
    // Reads back what the cooker has just written to the same stream, so cooking has to come
    // first.
    pDesc->meshData = PHY_fn_pGetSDK()->createTriangleMesh(s);
    ASSERT_NE(pDesc->meshData, nullptr);
    auto* pHolder = static_cast<PHY_st_MeshHolder*>(ENG_fn_pAlignedAlloc16(sizeof(PHY_st_MeshHolder)));
    pHolder->m_pstDesc = pDesc;

    COL_st_CollisionMesh mesh{};
    // The codes index the two entries below. Triangle 0 takes entry 0; triangle 1 asks for entry 5
    // and is held to entry 1, so code 1 reads 11 and 21.
    u16 auwCodes[2] = {0, 5};  // the second index is past the table's end
    mesh.m_puwTriangleCodes = auwCodes;
    mesh.m_uwTriangleCount = 2;
    COL_st_MeshIndexEntry entries[2] = {{{10, 11, 12, 13, 14, 15, 16, 17}}, {{20, 21, 22, 23, 24, 25, 26, 27}}};
    mesh.m_stIndexArray.m_pData = entries;
    mesh.m_stIndexArray.m_ulCount = 2;
    mesh.m_aulWords[0] = 0;
    mesh.m_aulOtherWords[0] = 1;  // word 0 of the shape: what it is
    mesh.m_pLinked = pHolder;

    GAO_st_GameObject* o = Object();
    COL_st_CollisionMesh* apZones[1] = {&mesh};
    COL_st_CollisionMeshList set{1, 1, apZones};
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulZoneSet | GAO_C_ulBounds);
    ASSERT_TRUE(o->m_ulIdentityFlags & GAO_C_ulZoneSet);
    GAO_st_ZoneSetBlock block{0, nullptr, &set};
    o->m_pstZoneSet = &block;
    // No call sets the groups here, unlike for the spheres: the mesh's own word 0 of 1 already
    // gives the shape the bit that the casts ask for.
    PHY_st_ShapeRecord* r = PHY_fn_pCreateMeshShape(o, nullptr, &mesh);
    ASSERT_NE(r, nullptr);
    // Points the shape at apZones[0], the mesh whose code tables the hit must read. This shape is
    // made directly, so the test fills in both indices itself.
    r->m_ucZoneSetIndex = 0;
    r->m_ucShapeIndex = 3;
    for (u32 t = 0; t < 2; ++t) {
        // Above the middle of each triangle.
        const f32 x = t == 0 ? 1.0f : 3.0f, y = t == 0 ? 1.0f : 3.0f;
        const MTH_st_Vector3 a{x, y, 5}, e{x, y, -5};
        ASSERT_EQ(PHY_fn_lRaycast(&a, &e, nullptr, 0, 1, nullptr, 0), 1);
        const PHY_st_RayHit h = Hits()[0];
        // Byte 28 tells which triangle was struck, and the code lookup starts from it.
        EXPECT_EQ(h.m_aucBytes[28], t);
        EXPECT_EQ(h.m_aucBytes[48], 0);
        EXPECT_EQ(h.m_aucBytes[49], PHY_C_ucHitValid | PHY_C_ucHitNormal);
        EXPECT_EQ(h.m_aucBytes[50], 3);
        EXPECT_EQ(PHY_fn_uwHitCode(&h, 1), t == 0 ? 11 : 21) << "past the end: the last entry";
    }
    // The body pointer is taken out before its shape record is released. Shape and body must both
    // go before the next part: a second mesh in the same place would make the casts return 2 hits.
    PHY_st_BodyRecord* b = r->m_pstBody;
    PHY_fn_vReleaseShapeRecord(r);
    PHY_fn_vReleaseBody(b);

    // The shape the object's description makes from its zone set collides
    // through the mesh and answers the same codes.
    PHY_st_Description* pDescription = PHY_fn_pBuildDescriptionFromZones(o);
    ASSERT_NE(pDescription, nullptr);
    ASSERT_EQ(pDescription->m_pstConfigurations[0].m_ucShapeCount, 1);
    PHY_st_Instances stInstances{};
    PHY_st_ShapeRecord* pMade = PHY_fn_pCreateShape(0, &stInstances, &pDescription->m_pstConfigurations[0].m_pstShapes[0], o);
    ASSERT_NE(pMade, nullptr);
    // Here the index comes from the description and is not set by the test, so the codes below
    // also show that building from the zone set links the shape to its mesh.
    EXPECT_EQ(pMade->m_ucZoneSetIndex, 0);
    for (u32 t = 0; t < 2; ++t) {
        const f32 x = t == 0 ? 1.0f : 3.0f, y = t == 0 ? 1.0f : 3.0f;
        const MTH_st_Vector3 a{x, y, 5}, e{x, y, -5};
        ASSERT_EQ(PHY_fn_lRaycast(&a, &e, nullptr, 0, 1, nullptr, 0), 1) << "triangle " << t;
        const PHY_st_RayHit h = Hits()[0];
        EXPECT_EQ(h.m_aucBytes[28], t);
        EXPECT_EQ(PHY_fn_uwHitCode(&h, 1), t == 0 ? 11 : 21);
    }
    b = pMade->m_pstBody;
    PHY_fn_vReleaseShapeRecord(pMade);
    PHY_fn_vReleaseBody(b);
    PHY_fn_vReleaseDescription(pDescription);
    // The block, the code array and the entries are locals. Object and mesh drop their pointers to
    // them before the holder is released, so the release cannot reach into the test's arrays.
    o->m_pstZoneSet = nullptr;
    mesh.m_puwTriangleCodes = nullptr;
    mesh.m_stIndexArray = ENG_st_Array{};
    // Comes last because the shapes and the description released above were made from the mesh
    // this holder keeps.
    PHY_fn_vReleaseShape(pHolder);
}
