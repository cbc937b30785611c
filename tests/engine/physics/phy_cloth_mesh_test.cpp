/*
 * Checks the mesh a cloth draws with: its buffers, its indices, what a refill writes, and the
 * exchange of geometry with the visual. Making a cloth with a visual puts the cloth's geometry in
 * the visual's current slot, and releasing the cloth gives the visual its own back, so reference
 * counts are followed as closely as vertices. The tests place the points by hand, refill the mesh
 * and read the buffers back through Direct3D locks. The fixture's teardown depends on each test
 * leaving the own geometry with its two references.
 */
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_fixture.h"
#include "engine/physics/phy_cloth.h"

#include <gtest/gtest.h>

#include "tests/common/full_count_cases.h"

#include <cstring>

namespace {

// Cloth meshes on the headless device: a visual whose own geometry has one
// element, which the cloth's geometry replaces while the cloth lives.
class ClothMeshTest : public GDRV_Test {
protected:
    // The device comes first, because the geometry and the cloth meshes are made on it. The visual
    // is zeroed before its two geometry slots are filled.
    void SetUp() override
    {
        GDRV_Test::SetUp();
        ASSERT_TRUE(Create());
        PHY_fn_vInitClothPool();
        std::memset(static_cast<void*>(&m_stVisual), 0, sizeof m_stVisual);
        m_pstOwn = GDRV_fn_pstAllocGeometry(1, 1);
        ASSERT_NE(m_pstOwn, nullptr);
        m_pstOwn->m_uwRefCount = 2;  // the visual's own and current geometry
        m_stVisual.m_pTemplateGeometry = m_pstOwn;
        m_stVisual.m_pGeometry = m_pstOwn;
    }
    // The cloths go first, since releasing them is what puts the own geometry back in the visual.
    // Only then do the two releases match the two references set up, and the device is closed
    // last.
    void TearDown() override
    {
        PHY_fn_vReleaseAllCloth();
        PHY_fn_vInitClothPool();
        EXPECT_EQ(m_stVisual.m_pGeometry, m_pstOwn);
        GDRV_fn_sReleaseGeometry(m_stVisual.m_pGeometry);
        GDRV_fn_sReleaseGeometry(m_stVisual.m_pTemplateGeometry);
        GDRV_Test::TearDown();
    }
    // The rows come before the visual and the columns after it in PHY_fn_lCreateCloth. The cloth
    // has no wind sources and no attachments.
    PHY_st_Cloth* Make(u8 ucRows, u8 ucColumns)
    {
        return PHY_fn_pstGetCloth(PHY_fn_lCreateCloth(ucRows, &m_stVisual, ucColumns, 0, 0));
    }
    static GDRV_st_Mesh* Mesh(const PHY_st_Cloth* c) { return static_cast<GDRV_st_Mesh*>(c->m_pMesh); }
    // The vertex floats as the buffer holds them (14 per vertex).
    static std::vector<f32> Vertices(const PHY_st_Cloth* c)
    {
        auto* vb = static_cast<IDirect3DVertexBuffer9*>(Mesh(c)->m_pstVertexBuffer->m_pBuffer);
        void* p = nullptr;
        const u32 ulSize = Mesh(c)->m_pstVertexBuffer->m_ulSize;
        // Offset 0 with size 0 locks the whole buffer. The pointer is good only until Unlock,
        // hence the copy.
        EXPECT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        std::vector<f32> out(ulSize / 4);
        std::memcpy(out.data(), p, ulSize);
        vb->Unlock();
        return out;
    }
    static std::vector<u16> Indices(const PHY_st_Cloth* c)
    {
        auto* ib = static_cast<IDirect3DIndexBuffer9*>(Mesh(c)->m_pstIndexBuffer->m_pBuffer);
        void* p = nullptr;
        const u32 ulSize = Mesh(c)->m_pstIndexBuffer->m_ulSize;
        EXPECT_EQ(ib->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        // The indices are 16 bits wide, so the byte size is halved.
        std::vector<u16> out(ulSize / 2);
        std::memcpy(out.data(), p, ulSize);
        ib->Unlock();
        return out;
    }

    GAO_st_Visual m_stVisual;
    GDRV_st_Geometry* m_pstOwn = nullptr;
};

TEST_F(ClothMeshTest, MeshCountsAndBufferRequests)
{
    struct Case {
        u8 m_ucRows, m_ucColumns;
        u32 m_ulTriangles, m_ulVertices, m_ulIndices;
    };
    // A 3 x 4 grid has 2 x 3 cells of two triangles: 12 triangles, with 36 vertices as none is
    // shared. A rope of 5 points has 4 segments, each a tube of 10 sides with 20 vertices and 20
    // triangles: 80 vertices, 80 triangles and 240 indices.
    for (const Case& k : {Case{3, 4, 12, 36, 36}, Case{1, 5, 80, 80, 240}}) {
        PHY_st_Cloth* c = Make(k.m_ucRows, k.m_ucColumns);
        ASSERT_NE(c, nullptr);
        GDRV_st_Mesh* m = Mesh(c);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_astSubMeshes[0].m_ucPrimitiveType, GDRV_C_ucTriangleList);
        EXPECT_EQ(m->m_astSubMeshes[0].m_uwPrimitiveCount, k.m_ulTriangles);
        EXPECT_EQ(m->m_uwVertexCount, k.m_ulVertices);
        // 56 bytes are the 14 floats by which the tests step through the vertices.
        EXPECT_EQ(m->m_ucStride, 56);
        EXPECT_TRUE(m->m_ulFlags & GDRV_C_ulMeshCloth);
        EXPECT_EQ(m->m_pstIndexBuffer->m_ulCapacity, k.m_ulIndices);

        D3DVERTEXBUFFER_DESC stVb{};
        static_cast<IDirect3DVertexBuffer9*>(m->m_pstVertexBuffer->m_pBuffer)->GetDesc(&stVb);
        // 0x10 is D3DUSAGE_SOFTWAREPROCESSING, asked for when the device has no hardware vertex
        // processing. The 0x200 below is D3DUSAGE_DYNAMIC, which Direct3D 9 does not allow in the
        // managed pool, so the vertex buffer lies in the default one.
        const DWORD ulSoftware = (Driver()->m_ulCapsFlags & GDRV_C_ulCapsHardwareVertexProcessing) ? 0 : 0x10;
        EXPECT_EQ(stVb.Usage, 0x200u | ulSoftware);
        EXPECT_EQ(stVb.Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(stVb.Size, k.m_ulVertices * 56);
        EXPECT_TRUE(m->m_pstVertexBuffer->m_ucFlags & GDRV_C_ucBufferDynamic);
        D3DINDEXBUFFER_DESC stIb{};
        static_cast<IDirect3DIndexBuffer9*>(m->m_pstIndexBuffer->m_pBuffer)->GetDesc(&stIb);
        // 101 is D3DFMT_INDEX16.
        EXPECT_EQ(static_cast<u32>(stIb.Format), 101u);
        EXPECT_EQ(stIb.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(stIb.Usage, ulSoftware);

        EXPECT_TRUE(m_stVisual.m_ulFlags & GAO_C_ulVisualPositionPlacement);
        // The visual points into the cloth itself, so it follows the cloth's position with no
        // copy, and the cloth must stay in place while it is shown.
        EXPECT_EQ(m_stVisual.m_pPlacement, &c->m_stPosition);
        EXPECT_EQ(m_stVisual.m_pGeometry, c->m_pGeometry);
        EXPECT_EQ(m_stVisual.m_pGeometry->m_astElements[0].m_pstMesh, m);
        // Texture scales 0: every coordinate is 0.
        const std::vector<f32> af = Vertices(c);
        for (u32 v = 0; v < k.m_ulVertices; ++v)
            for (u32 i = 6; i < 10; ++i)
                ASSERT_EQ(af[v * 14 + i], 0.0f) << v;
        const std::vector<u16> aw = Indices(c);
        // Grid triangles share no vertices, so the index list simply counts up. Rope sides do
        // share them and need a real one.
        if (k.m_ucRows > 1) {
            for (u32 i = 0; i < aw.size(); ++i)
                EXPECT_EQ(aw[i], i);
        } else {
            EXPECT_EQ(aw[0], 0);
            EXPECT_EQ(aw[1], 1);
            EXPECT_EQ(aw[2], 2);
            EXPECT_EQ(aw[3], 1);
            EXPECT_EQ(aw[4], 3);
            // The last side wraps to the segment's first ring pair.
            const u16 awLast[6] = {18, 19, 0, 19, 1, 0};
            // Side 9 starts at index 9 x 6 = 54. Its second pair of vertices would be 20 and 21,
            // so it goes back to 0 and 1 to close the tube.
            for (u32 i = 0; i < 6; ++i)
                EXPECT_EQ(aw[54 + i], awLast[i]);
            EXPECT_EQ(aw[60], 20) << "the next segment starts at its own vertices";
        }
        PHY_fn_pReleaseCloth(c);
        EXPECT_EQ(m_stVisual.m_pGeometry, m_pstOwn);
    }
}

TEST_F(ClothMeshTest, RopeRingsSitAroundTheSegmentEnds)
{
    PHY_st_Cloth* c = Make(1, 2);
    ASSERT_NE(c, nullptr);
    // The rings get half of this as their radius, which is the 0.1 in the checks below.
    c->m_fRowSpacing = 0.2f;  // the rope's thickness
    const MTH_st_Vector3 a = {1, 2, 3}, b = {1, 2, 5};
    for (u32 i = 0; i < 2; ++i) {
        c->m_pstPoints[0].m_astPosition[i] = a;
        c->m_pstPoints[1].m_astPosition[i] = b;
    }
    ASSERT_EQ(PHY_fn_lRefillClothMesh(c), 1);
    const std::vector<f32> af = Vertices(c);
    // Odd vertices lie around the segment's first point and even ones around its second, so vertex
    // 1 belongs to a and vertex 0 to b.
    EXPECT_NEAR(af[1 * 14 + 0], a.x + 0.1f, 1e-6f);
    EXPECT_NEAR(af[1 * 14 + 1], a.y, 1e-6f);
    EXPECT_NEAR(af[1 * 14 + 2], a.z, 1e-6f);
    EXPECT_NEAR(af[0 * 14 + 0], b.x + 0.1f, 1e-6f);
    EXPECT_NEAR(af[0 * 14 + 2], b.z, 1e-6f);
    EXPECT_EQ(af[0 * 14 + 3], 1.0f) << "rope normals are (1, 1, 1)";
    // The position takes z from the first end, 3, and not from the middle of the segment, 4. The
    // box's upper corner reaches b at 5; the rings add nothing there, as they lie across z.
    EXPECT_EQ(c->m_stPosition.z, 3.0f);
    EXPECT_NEAR(c->m_astBox[1].z, 5.0f, 1e-6f);
}

TEST_F(ClothMeshTest, GridRefillWritesFaceNormalsAndCoordinates)
{
    PHY_st_Cloth* c = Make(2, 2);
    ASSERT_NE(c, nullptr);
    // Coordinates are written when the mesh is made, and Make did that with scales of 0. The cloth
    // is released, given its scales and initialised again in the same slot; the points are placed
    // after that because the release drops them.
    PHY_fn_pReleaseCloth(c);
    c->m_afTextureScale[0] = 2.0f;
    c->m_afTextureScale[1] = 4.0f;
    PHY_fn_pInitCloth(2, 2, c->m_ucSlot, &m_stVisual, 0, 0);
    // Points (i, j) at (i, j, 0) in buffer 0, the one a refill reads before the first step.
    for (u32 i = 0; i < 2; ++i)
        for (u32 j = 0; j < 2; ++j)
            c->m_pstPoints[i * 2 + j].m_astPosition[0] = {f32(i), f32(j), 0};
    ASSERT_EQ(PHY_fn_lRefillClothMesh(c), 1);
    const std::vector<f32> af = Vertices(c);
    // Triangle 1: (0,0), (1,0), (0,1): normal (1,0,0) x (0,1,0) = (0,0,1).
    EXPECT_EQ(af[3 + 2], 1.0f);
    EXPECT_EQ(af[14 + 0], 1.0f) << "second vertex is point (1, 0)";
    // The coordinates stay as creation wrote them: u = U i / R, v = V j / C.
    EXPECT_EQ(af[14 + 6], 2.0f * 1 / 2);
    // Vertex 2 is point (0, 1), so v is 4 x 1 / 2 = 2. Floats 7 and 9 hold the same v, one for
    // each coordinate pair.
    EXPECT_EQ(af[2 * 14 + 7], 4.0f * 1 / 2);
    EXPECT_EQ(af[2 * 14 + 9], 4.0f * 1 / 2);
}

TEST_F(ClothMeshTest, ReleasingTwiceRestoresTheVisualOnce)
{
    PHY_st_Cloth* c = Make(2, 3);
    ASSERT_NE(c->m_pMesh, nullptr);
    EXPECT_EQ(PHY_fn_pReleaseCloth(c), &m_stVisual);
    EXPECT_EQ(m_stVisual.m_pGeometry, m_pstOwn);
    EXPECT_EQ(m_pstOwn->m_uwRefCount, 2);
    EXPECT_EQ(c->m_ucPointCount, 0);
    EXPECT_EQ(PHY_fn_pReleaseCloth(c), &m_stVisual);
    // A second release must not add another reference, or the own geometry would never be freed.
    EXPECT_EQ(m_pstOwn->m_uwRefCount, 2);
    EXPECT_EQ(PHY_fn_lRefillClothMesh(c), 0);
}

TEST_F(ClothMeshTest, AVisualWhoseOwnGeometryIsFullGoesWithoutOneAndTheOthersKeepIt)
{
    kova_test::CheckFullCount("the visual's own geometry, back from the cloth", [&](u16 uwStart) {
        // The count is set after the cloth is made, so that it is the release that has to add a
        // reference to a count starting at uwStart.
        PHY_st_Cloth* c = Make(2, 3);
        EXPECT_NE(m_stVisual.m_pGeometry, m_pstOwn) << "the cloth draws with its own";
        m_pstOwn->m_uwRefCount = uwStart;
        PHY_fn_pReleaseCloth(c);
        kova_test::Seen st{m_pstOwn, m_stVisual.m_pGeometry, m_pstOwn->m_uwRefCount, 0};
        EXPECT_TRUE(m_stVisual.m_pGeometry == m_pstOwn || m_stVisual.m_pGeometry == nullptr)
            << "never the cloth's geometry, which is gone";
        // Whatever the visual holds is released before the second count is taken, so the two
        // counts show whether a reference was really added.
        GDRV_fn_sReleaseGeometry(m_stVisual.m_pGeometry);
        st.m_uwAfter = m_pstOwn->m_uwRefCount;
        m_pstOwn->m_uwRefCount = 2;  // the visual's two slots, as the fixture made them
        m_stVisual.m_pGeometry = m_pstOwn;
        return st;
    });
}

TEST_F(ClothMeshTest, ClothWithoutVisualGetsNoMesh)
{
    PHY_st_Cloth* c = PHY_fn_pstGetCloth(PHY_fn_lCreateCloth(1, nullptr, 4, 1, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_pMesh, nullptr);
    EXPECT_EQ(PHY_fn_lRefillClothMesh(c), 0);
    // 0.05 s is long enough for a step, so the task has to get through a cloth with points but no
    // mesh.
    PHY_fn_vTaskVerlet(0.05f);
    EXPECT_EQ(m_stVisual.m_ulFlags, 0u);
    EXPECT_EQ(m_stVisual.m_pGeometry, m_pstOwn);
}

}  // namespace
