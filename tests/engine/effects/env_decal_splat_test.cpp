// Splats: one triangle row per touched triangle of the nearby visible
// objects, all with one id; nothing touched gives 0. The 2D tests the
// projection uses, and the deferred clipping's refusals.
#include "tests/engine/effects/env_decal_fixture.h"

#include "engine/world/wor_world.h"

namespace {

using V = MTH_st_Vector3;

class ENV_Splat : public kova_test::DecalPlacementTest {
protected:
    void SetUp() override
    {
        DecalPlacementTest::SetUp();
        // The object is the one visible object with a visual of the world.
        m_stBox = GEO_st_Box{{-100, -100, -1}, {100, 100, 1}};
        m_stVisual.m_pstBox = &m_stBox;
        m_pSaved = WOR_g_CurrentWorld;
        m_stWorld.m_stVisibleArray.m_ppObjects = m_apVisible;
        m_stWorld.m_stVisibleArray.m_ulCapacity = 1;
        m_stWorld.m_stVisibleArray.m_aulCounts[0] = 1;
        m_apVisible[0] = &m_stObject;
        WOR_g_CurrentWorld = &m_stWorld;
    }
    void TearDown() override
    {
        WOR_g_CurrentWorld = m_pSaved;
        m_stWorld.m_stVisibleArray.m_ppObjects = nullptr;
        DecalPlacementTest::TearDown();
    }
    // Live rows and their triangles.
    std::vector<const ENV_st_DecalRow*> Rows()
    {
        std::vector<const ENV_st_DecalRow*> v;
        for (u32 r = 0; r < m->m_stRows.m_ulCount; ++r)
            if (ENV_fn_pstGetDecalRow(m, s32(r))->m_pstOwner)
                v.push_back(ENV_fn_pstGetDecalRow(m, s32(r)));
        return v;
    }
    u32 Triangles(const ENV_st_DecalRow* p)
    {
        u32 n = 0;
        for (s32 q = p->m_lFirstQuad; q >= 0; q = ENG_fn_pArrayData<ENV_st_DecalQuad>(&m->m_stQuads)[q].m_lNext)
            ++n;
        return n;
    }

    GEO_st_Box m_stBox{};
    WOR_st_World m_stWorld{};
    WOR_st_World* m_pSaved = nullptr;
    void* m_apVisible[1] = {};
};

TEST_F(ENV_Splat, EachTouchedTriangleBecomesATriangleOfOneDecal)
{
    // A floor of four small triangles near the centre and one far away,
    // wound clockwise seen from above: their normals point into the floor,
    // along the splat's direction.
    Mesh({{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {50, 50, 0},
          {51, 50, 0}, {51, 51, 0}},
         {{0, 2, 1}, {0, 3, 2}, {2, 5, 4}, {2, 6, 5}, {7, 9, 8}});
    const V centre = {0, 0, 0}, source = {0, 0, 5};
    const u32 ulId = ENV_fn_lCreateSplatDecal(m, &centre, &source, m_lType, 7);
    ASSERT_NE(ulId, 0u);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << "one row for the object";
    EXPECT_EQ(Triangles(rows[0]), 4u) << "the far triangle is out of reach";
    EXPECT_EQ(rows[0]->m_ulId, ulId);
    EXPECT_EQ(rows[0]->m_ucFlags, ENV_C_ucDecalSplat);
    EXPECT_EQ(rows[0]->m_ucKind, 7);
    const ENV_st_DecalQuad& q = ENG_fn_pArrayData<ENV_st_DecalQuad>(&m->m_stQuads)[rows[0]->m_lFirstQuad];
    EXPECT_EQ(q.m_lShape, ENV_C_lDecalTriangle);
    // The splat's centre is the square's centre: texture coordinates 0.5.
    for (const ENV_st_DecalVertex& v : q.m_astVertices)
        if (v.m_stPosition.x == 0.0f && v.m_stPosition.y == 0.0f) {
            EXPECT_NEAR(v.m_fU, 0.5f, 1e-5f);
            EXPECT_NEAR(v.m_fV, 0.5f, 1e-5f);
        }
}

TEST_F(ENV_Splat, NothingTouchedGivesZero)
{
    Mesh({{50, 50, 0}, {51, 50, 0}, {51, 51, 0}}, {{0, 1, 2}});
    const V centre = {0, 0, 0}, source = {0, 0, 5};
    EXPECT_EQ(ENV_fn_lCreateSplatDecal(m, &centre, &source, m_lType, 0), 0u);
    // From below, the floor faces away.
    Mesh({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 2, 1}});
    const V below = {0, 0, -5};
    EXPECT_EQ(ENV_fn_lCreateSplatDecal(m, &centre, &below, m_lType, 0), 0u);
    // An object being removed takes none.
    m_stObject.m_ucActivityFlags = 0x08;
    EXPECT_EQ(ENV_fn_lCreateSplatDecal(m, &centre, &source, m_lType, 0), 0u);
    EXPECT_TRUE(Rows().empty());
}

TEST(ENV_DecalGeometry, SegmentsCrossAndPointsInTriangles)
{
    const f32 a[2] = {0, 0}, b[2] = {2, 2}, c[2] = {0, 2}, d[2] = {2, 0}, e[2] = {3, 3}, f[2] = {4, 5};
    EXPECT_TRUE(ENV_fn_bSegmentsCross(a, b, c, d));
    EXPECT_TRUE(ENV_fn_bSegmentsCross(a, b, b, f)) << "touching counts";
    EXPECT_FALSE(ENV_fn_bSegmentsCross(a, c, d, e));
    EXPECT_FALSE(ENV_fn_bSegmentsCross(a, b, e, f)) << "on one line, apart";
    const f32 tri[6] = {0, 0, 4, 0, 0, 4};
    EXPECT_TRUE(ENV_fn_bPointInTriangle2D(1, 1, tri));
    EXPECT_FALSE(ENV_fn_bPointInTriangle2D(3, 3, tri));
    EXPECT_FALSE(ENV_fn_bPointInTriangle2D(-1, 1, tri));
}

TEST_F(ENV_Splat, DeferredEntriesOfGoneObjectsOrReusedRowsAreSkipped)
{
    Mesh({{-100, -100, 0}, {100, -100, 0}, {0, 100, 0}}, {{0, 1, 2}});
    const s32 r = ENV_fn_lAllocDecalRow(m, &m_stVisual, m_lType, 1, 0);
    ENV_fn_pstAllocDecalQuad(m, r, ENV_C_lDecalQuad);
    GAO_st_GameObject other{};
    const ENV_st_DecalPending entries[2] = {{&m_stObject, r, 0, 0, 0, 0xF}, {&other, r, 0, 0, 0, 0xF}};
    for (const ENV_st_DecalPending& e : entries)
        ENG_fn_pArrayPush(&m->m_stPending, sizeof e, &e);
    ENV_fn_vClipDeferredDecals();  // no shape to follow, and an object whose visual is not the owner
    EXPECT_EQ(m->m_stPending.m_ulCount, 0u) << "the list is emptied every frame";
    EXPECT_EQ(m->m_ulLiveRows, 1u);
}

}  // namespace
