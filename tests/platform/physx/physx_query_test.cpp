// Ray casts, overlaps, cooked meshes and heightfields.
#include "physx_fixture.h"

#include <string>
#include <utility>

#include <algorithm>

namespace {
// Checks scene queries and mesh loading against small scenes whose answers can be worked out by
// hand. The queries run straight after the actors are made, and the one test that steps time does
// so only to let a ball settle. Results come back as a return value, in a caller's buffer or
// through the two report types here, which store what they are handed. Mesh tests cook a quad into
// a memory stream, load it back whole or damaged, and release the actors that use a mesh before
// the mesh itself.
struct AllHits : NxUserRaycastReport {
    std::vector<NxRaycastHit> hits;
    // More than any scene here can produce, so by default the report never ends a query early.
    int stopAfter = 1000;
    bool onHit(const NxRaycastHit& h) override
    {
        hits.push_back(h);
        // The hit is stored before the answer is given, so a limit of 1 still keeps one hit: 1 < 1
        // is false and the query ends there.
        return static_cast<int>(hits.size()) < stopAfter;
    }
};
struct Entities : NxUserEntityReport<NxShape*> {
    std::vector<NxShape*> shapes;
    bool onEvent(NxU32 n, NxShape** s) override
    {
        // Shapes arrive in batches of n, so each batch is appended and earlier ones are kept.
        shapes.insert(shapes.end(), s, s + n);
        return true;
    }
};
}  // namespace

TEST_F(PhysxTest, RaysFindTheClosestShapeAndEveryShape)
{
    NxActor* near = Box(NxVec3(0, 0, 2), NxVec3(0.5f, 0.5f, 0.5f), false);
    Box(NxVec3(0, 0, 6), NxVec3(0.5f, 0.5f, 0.5f), false);
    NxRay ray(NxVec3(0, 0, 0), NxVec3(0, 0, 3));  // direction need not be unit
    NxRaycastHit hit;
    NxShape* s = scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit);
    EXPECT_EQ(s, near->getShapes()[0]);
    // The near face is at 2 - 0.5 = 1.5. Measured in lengths of the ray's direction, which is 3
    // long, it would be 0.5, so this also shows that distances are in world units.
    EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);
    EXPECT_NEAR(hit.worldImpact.z, 1.5f, 1e-3f);
    EXPECT_NEAR(hit.worldNormal.z, -1.0f, 1e-3f);
    AllHits all;
    EXPECT_EQ(scene->raycastAllShapes(ray, all, NX_ALL_SHAPES), 2u);
    EXPECT_EQ(all.hits.size(), 2u);
    AllHits first;
    first.stopAfter = 1;
    EXPECT_EQ(scene->raycastAllShapes(ray, first, NX_ALL_SHAPES), 1u) << "the report can stop the query";
    // The last argument is the ray's reach: 1.0 ends before the face at 1.5, and 2.0 gets past it.
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, 1.0f)) << "too short";
    EXPECT_TRUE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, 2.0f));
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_DYNAMIC_SHAPES));
}

TEST_F(PhysxTest, RaysSkipFilteredShapes)
{
    EngineFilter();
    NxActor* a = Box(NxVec3(0, 0, 2), NxVec3(0.5f, 0.5f, 0.5f), false, Mask(4, 0, 0, 0));
    NxRay ray(NxVec3(0, 0, 0), NxVec3(0, 0, 1));
    // The filter sets the shape's first word against the query's third: 4 & 4 is not zero and lets
    // the ray hit, while 4 & 1 is zero and makes it miss.
    NxGroupsMask wants4 = Mask(0, 0, 4, 0), wants1 = Mask(0, 0, 1, 0);
    EXPECT_TRUE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, 10, &wants4));
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, 10, &wants1));
    NxShape* s = a->getShapes()[0];
    s->setGroup(3);
    // The mask has one bit for each collision group, and clearing bit 3 leaves out the shape just
    // moved to group 3.
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, ~(1u << 3), 10)) << "collision group not asked for";
    s->setFlag(NX_SF_DISABLE_RAYCASTING, true);
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, 10, &wants4));
    // Cleared again so that it can't be the cause of the miss expected from the trigger flag.
    s->setFlag(NX_SF_DISABLE_RAYCASTING, false);
    s->setFlag(NX_TRIGGER_ENABLE, true);
    EXPECT_FALSE(scene->raycastAnyShape(ray, NX_ALL_SHAPES, 0xffffffff, 10)) << "rays pass triggers";
}

TEST_F(PhysxTest, OverlapsListTheShapesMet)
{
    NxActor* a = Sphere(NxVec3(0, 0, 0), 0.5f, false);
    Sphere(NxVec3(3, 0, 0), 0.5f, false);
    Entities e;
    NxSphere sp;
    // The centres are 0.9 from the first sphere and 2.1 from the second. With radii adding up to
    // 1.0, only the first is met.
    sp.center = NxVec3(0.9f, 0, 0);
    sp.radius = 0.5f;
    // With no buffer and a capacity of 0, the shapes go to the report, and the return value still
    // counts them.
    EXPECT_EQ(scene->overlapSphereShapes(sp, NX_ALL_SHAPES, 0, nullptr, &e), 1u);
    ASSERT_EQ(e.shapes.size(), 1u);
    EXPECT_EQ(e.shapes[0], a->getShapes()[0]);
    NxCapsule cap;
    cap.p0 = NxVec3(0, 0, 0);
    cap.p1 = NxVec3(3, 0, 0);
    cap.radius = 0.1f;
    NxShape* out[4] = {};
    EXPECT_EQ(scene->overlapCapsuleShapes(cap, NX_ALL_SHAPES, 4, out, nullptr), 2u);
    EXPECT_NE(out[1], nullptr);
    // Lifted to y = 2, the capsule is well beyond the 0.5 + 0.1 at which it would touch either
    // sphere.
    cap.p0 = NxVec3(0, 2, 0);
    cap.p1 = NxVec3(3, 2, 0);
    EXPECT_EQ(scene->overlapCapsuleShapes(cap, NX_ALL_SHAPES, 0, nullptr, nullptr), 0u);
}

namespace {
// A 2 x 2 quad in the x-y plane at height z, as two triangles.
void CookQuad(MemoryStream& out, float z, bool convex = false)
{
    // The fifth point, one below the quad, is used by the convex mesh alone: it gives the hull a
    // volume that four points in a plane lack.
    float v[] = {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z, 0, 0, z - 1};
    NxU32 t[] = {0, 1, 2, 0, 2, 3};
    NxU16 m[] = {5, 6};
    if (convex) {
        NxConvexMeshDesc d;
        d.numVertices = 5;
        d.pointStrideBytes = 12;
        d.points = v;
        // A failed assertion returns from this helper only, so the calling test carries on with
        // whatever the stream holds.
        ASSERT_TRUE(NxCookConvexMesh(d, out));
        return;
    }
    NxTriangleMeshDesc d;
    d.numVertices = 4;
    d.numTriangles = 2;
    d.pointStrideBytes = 12;
    d.triangleStrideBytes = 12;
    d.points = v;
    d.triangles = t;
    d.materialIndices = m;
    d.materialIndexStride = 2;
    ASSERT_TRUE(NxCookTriangleMesh(d, out));
}
}  // namespace

TEST_F(PhysxTest, CookedMeshesRoundTripAndRayHitsNameTheTriangle)
{
    MemoryStream cooked;
    CookQuad(cooked, 1.0f);
    NxTriangleMesh* mesh = sdk->createTriangleMesh(cooked);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_TRIANGLES), 2u);
    EXPECT_EQ(mesh->getCount(0, NX_ARRAY_VERTICES), 4u);
    // Entry 5 is the last index of the second triangle, so the index order has survived the round
    // trip.
    EXPECT_EQ(static_cast<const NxU32*>(mesh->getBase(0, NX_ARRAY_TRIANGLES))[5], 3u);
    NxTriangleMeshShapeDesc sd;
    sd.meshData = mesh;
    NxActorDesc ad;
    ad.pushShape(&sd);
    NxActor* a = scene->createActor(ad);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    NxRaycastHit hit;
    // The quad is split along the diagonal from (-1, -1) to (1, 1). This ray has x > y and meets
    // triangle 0, the later one has x < y and meets triangle 1. From z = 5 down to 1 is a distance
    // of 4.
    ASSERT_NE(scene->raycastClosestShape(NxRay(NxVec3(0.5f, -0.5f, 5), NxVec3(0, 0, -1)), NX_ALL_SHAPES, hit), nullptr);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    EXPECT_TRUE(hit.flags & NX_RAYCAST_FACE_INDEX);
    EXPECT_EQ(hit.faceID, 0u);
    EXPECT_EQ(hit.materialIndex, 5);
    ASSERT_NE(scene->raycastClosestShape(NxRay(NxVec3(-0.5f, 0.5f, 5), NxVec3(0, 0, -1)), NX_ALL_SHAPES, hit), nullptr);
    EXPECT_EQ(hit.faceID, 1u);
    NxU32 nb = 0;
    const NxU32* idx = nullptr;
    NxBounds3 box;
    // Throughout this box x is greater than y, so it stays on triangle 0's side of the diagonal,
    // and its z range of 0 to 2 takes in the quad at 1.
    box.min = NxVec3(0.6f, -0.9f, 0);
    box.max = NxVec3(0.9f, -0.6f, 2);
    EXPECT_TRUE(a->getShapes()[0]->isTriangleMesh()->overlapAABBTriangles(box, 0, nb, idx));
    EXPECT_EQ(nb, 1u);
    EXPECT_EQ(idx[0], 0u);
    // The actor goes first because its shape still holds the one reference to the mesh.
    scene->releaseActor(*a);
    sdk->releaseTriangleMesh(*mesh);
}

TEST_F(PhysxTest, DamagedCookedStreamsMakeNoMesh)
{
    MemoryStream good;
    CookQuad(good, 0.0f);
    struct Case {
        const char* what;
        size_t keep;     // bytes kept (0: all)
        // Needs a negative value for none, since byte 0 is itself flipped to spoil the first word.
        long flip;       // byte to flip (-1: none)
    } cases[] = {
        {"truncated in the vertices", 40, -1},
        {"truncated before the trailer", good.data.size() - 2, -1},
        {"a vertex changed", 0, 30},
        {"an index out of range", 0, 24 + 4 * 12 + 4},
        {"wrong magic", 0, 0},
    };
    for (const Case& c : cases) {
        MemoryStream s;
        // Only the bytes are copied, so every case damages its own copy and the good stream stays
        // whole.
        s.data = good.data;
        if (c.keep)
            s.data.resize(c.keep);
        if (c.flip >= 0)
            s.data[static_cast<size_t>(c.flip)] ^= 0x40;
        EXPECT_EQ(sdk->createTriangleMesh(s), nullptr) << c.what;
        EXPECT_EQ(sdk->createConvexMesh(s), nullptr) << c.what;
    }
    MemoryStream convex;
    CookQuad(convex, 0.0f, true);
    EXPECT_EQ(sdk->createTriangleMesh(convex), nullptr) << "a convex stream is not a triangle mesh";
    // The refused load has already read from this stream, so it is rewound before the convex load.
    convex.cursor = 0;
    NxConvexMesh* cm = sdk->createConvexMesh(convex);
    ASSERT_NE(cm, nullptr);
    sdk->releaseConvexMesh(*cm);
}

// The runtime answers null for a refused stream; the output stream it was
// made with hears what was refused and why, once per refusal.
TEST(PhysxSdk, RefusedCookedStreamsSayWhyToTheOutputStream)
{
    // The output stream is handed over when the SDK is created, so this test makes its own SDK
    // instead of using the fixture's.
    struct Heard : NxUserOutputStream {
        std::vector<std::pair<NxU32, std::string>> errors;
        void reportError(NxU32 code, const char* message, const char*, int) override
        {
            // The message is copied into a string, so it can be compared after the call has
            // returned.
            errors.emplace_back(code, message);
        }
        void print(const char*) override {}
    } heard;
    CountingAllocator alloc;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &alloc, &heard);
    ASSERT_NE(sdk, nullptr);
    // Cooking is started before the first quad is cooked and closed once the last mesh has been
    // released.
    NxInitCooking(&alloc);
    MemoryStream good;
    CookQuad(good, 0.0f);
    MemoryStream convex;
    CookQuad(convex, 0.0f, true);
    struct Case {
        const MemoryStream* from;
        bool convex;     // read as a convex mesh
        size_t keep;     // bytes kept (0: all)
        long flip;       // byte to flip (-1: none)
        const char* why;
    } cases[] = {
        {&good, false, 0, 0, "cooked triangle mesh refused: not a cooked mesh (its first word is not the mark)"},
        {&good, true, 0, -1, "cooked convex mesh refused: a triangle mesh, not a convex mesh"},
        {&convex, false, 0, -1, "cooked triangle mesh refused: a convex mesh, not a triangle mesh"},
        {&good, false, 0, 24 + 4 * 12 + 4,
         "cooked triangle mesh refused: a triangle that fails its checksum or names a vertex past the last"},
        {&good, false, good.data.size() - 2, -1,
         "cooked triangle mesh refused: its end fails its checksum or its closing mark"},
    };
    for (const Case& c : cases) {
        MemoryStream s;
        s.data = c.from->data;
        if (c.keep)
            s.data.resize(c.keep);
        if (c.flip >= 0)
            s.data[static_cast<size_t>(c.flip)] ^= 0x40;
        // Emptied for each case, so that the count of one below belongs to this refusal alone.
        heard.errors.clear();
        if (c.convex)
            EXPECT_EQ(sdk->createConvexMesh(s), nullptr) << c.why;
        else
            EXPECT_EQ(sdk->createTriangleMesh(s), nullptr) << c.why;
        // Stops the test unless there is exactly one error, which also makes reading the first
        // entry valid.
        ASSERT_EQ(heard.errors.size(), 1u) << c.why;
        EXPECT_EQ(heard.errors[0].first, NX_ERROR_INVALID_DATA);
        EXPECT_EQ(heard.errors[0].second, c.why);
    }
    heard.errors.clear();
    good.cursor = 0;
    NxTriangleMesh* mesh = sdk->createTriangleMesh(good);
    ASSERT_NE(mesh, nullptr);
    // An undamaged stream loads without a word, so the reports above come from the refusals and
    // not from loading as such.
    EXPECT_TRUE(heard.errors.empty());
    sdk->releaseTriangleMesh(*mesh);
    NxCloseCooking();
    sdk->release();
}

TEST_F(PhysxTest, HeightfieldsHaveHolesAndTriangleMaterials)
{
    // 3 x 3 samples at height 10; the cell at row 1, column 0 is a hole.
    NxHeightFieldSample samples[9];
    for (auto& s : samples) {
        s.height = 10;
        s.materialIndex0 = 3;
        s.materialIndex1 = 4;
    }
    // Samples run row by row, so row 1, column 0 is 1 * 3 + 0 = 3. Both materials are set because
    // a cell is two triangles, each with its own.
    samples[3].materialIndex0 = 127;
    samples[3].materialIndex1 = 127;
    NxHeightFieldDesc hd;
    hd.nbRows = 3;
    hd.nbColumns = 3;
    hd.sampleStride = sizeof(NxHeightFieldSample);
    hd.samples = samples;
    NxHeightField* hf = sdk->createHeightField(hd);
    ASSERT_NE(hf, nullptr);
    // Changed only after the good field exists, so the unknown format is the sole difference
    // between the two calls.
    hd.format = 7;
    EXPECT_EQ(sdk->createHeightField(hd), nullptr);
    NxHeightFieldShapeDesc sd;
    sd.heightField = hf;
    sd.heightScale = 0.5f;
    sd.rowScale = 2.0f;
    sd.columnScale = 2.0f;
    sd.holeMaterial = 127;
    // Local y up turned to world z up: rows along x, columns along -y.
    sd.localPose.M.setColumn(0, NxVec3(1, 0, 0));
    // Heights lie along local y, and this column turns them to world z. With the next one, the
    // cell at row 0, column 0 covers x from 0 to 2 and y from 0 to -2.
    sd.localPose.M.setColumn(1, NxVec3(0, 0, 1));
    sd.localPose.M.setColumn(2, NxVec3(0, -1, 0));
    NxActorDesc ad;
    ad.pushShape(&sd);
    ASSERT_NE(scene->createActor(ad), nullptr);
    NxRaycastHit hit;
    // Row 0, column 0: world (1, -1).
    ASSERT_NE(scene->raycastClosestShape(NxRay(NxVec3(1, -1.5f, 20), NxVec3(0, 0, -1)), NX_ALL_SHAPES, hit), nullptr);
    // A stored height of 10 times the height scale of 0.5.
    EXPECT_NEAR(hit.worldImpact.z, 5.0f, 1e-3f);
    // Either will do, as which of the cell's two triangles the ray meets depends on how the cell
    // is split.
    EXPECT_TRUE(hit.materialIndex == 3 || hit.materialIndex == 4);
    // Row 1, column 0 is the hole.
    EXPECT_EQ(scene->raycastClosestShape(NxRay(NxVec3(3, -1, 20), NxVec3(0, 0, -1)), NX_ALL_SHAPES, hit), nullptr);
    // A sphere dropped on the field rests on it.
    NxActor* ball = Sphere(NxVec3(1, -3, 6), 0.25f, true);
    scene->setTiming(1.0f / 60, 1, NX_TIMESTEP_VARIABLE);
    Step(1.0f / 60, 60);
    // The surface at 5 plus the radius of 0.25. The ball starts 0.75 above that, a fall of about
    // 0.4 s, so one second of steps leaves it time to settle.
    EXPECT_NEAR(ball->getGlobalPosition().z, 5.25f, 0.05f);
}
