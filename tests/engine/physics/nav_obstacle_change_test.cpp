// Obstacle changes of a graph at PathfindSynchro: obstacle rings clipped to
// the outline, the own vertices' rays, the separate region set with the
// obstacles cut out, blocked links, and the link jobs that connect the new
// corners one per frame.
#include "tests/engine/physics/nav_fixture.h"

#include "engine/physics/nav_build.h"
#include "engine/physics/nav_object.h"
#include "engine/physics/nav_obstacle.h"
#include "engine/physics/nav_region_index.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"

#include <cmath>

namespace {

class NavChangeTest : public NavTest {
protected:
    void TearDown() override
    {
        for (NAV_st_NavGraph* g : m_Graphs)
            NAV_fn_vResetNavGraph(g);
        NavTest::TearDown();
    }

    // A 10 x 8 area whose outline has its rays (the one from (0, 0) runs
    // along y = x); its region comes from its corners once a change rebuilds it.
    NAV_st_NavShape* Area()
    {
        NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {10, 0, 0}, {10, 8, 0}, {0, 8, 0}});
        s->m_uwFlags |= NAV_C_uwShapeKeepLinkEnds;
        NAV_fn_vComputeVertexRays(&G(s)->m_stOwnOutline);
        return s;
    }

    // An obstacle object at the position with a box zone of the given half
    // sizes around it.
    GAO_st_GameObject* Obstacle(V3 pos, f32 hx, f32 hy)
    {
        GAO_st_GameObject* o = Object(pos);
        NAV_st_NavBlock* b = Block(o, false);
        GiveBoxZone(o, {-hx, -hy, 0}, {hx, hy, 1});
        NAV_fn_vBuildObstaclePolygon(o, 0, b);
        b->m_ucObstacleState = 1;
        return o;
    }

    static void On(NAV_st_NavGraph* g, GAO_st_GameObject* o)
    {
        NAV_fn_vAddObstacleEntry(g, o);
        ENG_fn_bArrayPushPointer(&o->m_pstExtended->m_pstNavBlock->m_stObstacleGraphs, g);
    }
    static void Off(NAV_st_NavGraph* g, GAO_st_GameObject* o) { NAV_fn_vSwitchObstacleEntryOff(g, o); }

    static std::vector<V3> Ring(const NAV_st_NavPolygon* p, u32 r)
    {
        const u16* len = ENG_fn_pArrayData<u16>(&p->m_stRingLengths);
        u32 first = 0;
        for (u32 k = 0; k < r; ++k)
            first += len[k];
        const V3* v = ENG_fn_pArrayData<V3>(&p->m_stPoints);
        return std::vector<V3>(v + first, v + first + len[r]);
    }
    static std::vector<V3> Normals(const NAV_st_NavPolygon* p, u32 n)
    {
        const V3* v = ENG_fn_pArrayData<V3>(&p->m_stNormals);
        return std::vector<V3>(v, v + n);
    }
    static bool InRegions(NAV_st_NavGraph* g, V3 p) { return NAV_fn_bPointInRegions(g, &p, 100.0f); }
};

void ExpectNear(const V3& a, const V3& b, f32 tol = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
}

TEST_F(NavChangeTest, ABoxInsideTheAreaBecomesAnObstacleRingAndAHoleInTheRegions)
{
    NAV_st_NavShape* s = Area();
    NAV_st_NavGraph* g = G(s);
    GAO_st_GameObject* o = Obstacle({5, 4, 0}, 1, 1);
    On(g, o);
    NAV_fn_vApplyGraphChanges(g);

    ASSERT_NE(g->m_pstOutline, &g->m_stOwnOutline);
    ASSERT_EQ(g->m_pstOutline->m_stRingLengths.m_ulCount, 2u);
    const std::vector<V3> ring = Ring(g->m_pstOutline, 1);
    ASSERT_EQ(ring.size(), 4u);
    ExpectNear(ring[0], {4, 3, 0});
    ExpectNear(ring[2], {6, 5, 0});
    EXPECT_EQ(g->m_pstOutline->m_stObstacles.m_pstEntries, &g->m_stObstacleEntries);
    V3 centre{5, 4, 0};
    EXPECT_FALSE(NAV_fn_bPointInArea(g, &centre));

    // The corner ray from (0, 0) now stops at the box's edge from (4, 3).
    ExpectNear(Normals(g->m_pstOutline, 1)[0], {4, 4, 0});
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&g->m_pstOutline->m_stVertexLinks)[0], 4);

    EXPECT_EQ(g->m_ucModified, 1);
    EXPECT_NE(g->m_pstRegions, &g->m_stOwnRegions);
    EXPECT_FALSE(InRegions(g, centre));
    EXPECT_TRUE(InRegions(g, {2, 2, 0}));
    EXPECT_EQ(g->m_stOwnSubShapes.m_ulCount, 4u);
    EXPECT_EQ(g->m_stObstacleShapes.m_ulCount, 1u);
    // The new region set is indexed, its hole included.
    EXPECT_NE(NAV_fn_pstCurrentRegionIndex(g), nullptr);
    const V3 below{5, 2, 0};
    EXPECT_TRUE(NAV_fn_bSegmentHitsRegions(g, &below, &centre));
}

TEST_F(NavChangeTest, ABoxPartlyOutsideFollowsTheOutlineInsideWhereItLeavesIt)
{
    NAV_st_NavShape* s = Area();
    NAV_st_NavGraph* g = G(s);
    GAO_st_GameObject* o = Obstacle({10, 5, 0}, 1, 1);
    On(g, o);
    NAV_fn_vApplyGraphChanges(g);

    ASSERT_EQ(g->m_pstOutline->m_stRingLengths.m_ulCount, 2u);
    const std::vector<V3> ring = Ring(g->m_pstOutline, 1);
    ASSERT_EQ(ring.size(), 4u);
    ExpectNear(ring[0], {9, 4, 0});
    ExpectNear(ring[1], {9, 6, 0});
    ExpectNear(ring[2], {9.99f, 6, 0});
    ExpectNear(ring[3], {9.99f, 4, 0});

    // Cut out of the regions too, the rest of the edge kept.
    EXPECT_FALSE(InRegions(g, {8.5f, 5, 0}));
    EXPECT_TRUE(InRegions(g, {8.5f, 1.5f, 0}));
    EXPECT_TRUE(InRegions(g, {5, 5, 0}));
}

TEST_F(NavChangeTest, AFootprintOnTheOutlinesCornersAddsNoRingAndLosesItsEntry)
{
    NAV_st_NavShape* s = Area();
    NAV_st_NavGraph* g = G(s);
    GAO_st_GameObject* o = Obstacle({5, 4, 0}, 5.005f, 3.995f);
    On(g, o);
    NAV_fn_vApplyGraphChanges(g);
    EXPECT_EQ(g->m_pstOutline->m_stRingLengths.m_ulCount, 1u);
    EXPECT_EQ(g->m_stObstacleEntries.m_ulCount, 0u);
    EXPECT_EQ(o->m_pstExtended->m_pstNavBlock->m_stObstacleGraphs.m_ulCount, 0u);
    EXPECT_EQ(o->m_pstExtended->m_pstNavBlock->m_ucObstacleState, 1);
}

TEST_F(NavChangeTest, SwitchingTheOnlyObstacleOffRestoresTheOwnOutlineAndRegions)
{
    NAV_st_NavShape* s = Area();
    NAV_st_NavGraph* g = G(s);
    const std::vector<V3> ownRays = Normals(&g->m_stOwnOutline, 4);
    GAO_st_GameObject* o = Obstacle({5, 4, 0}, 1, 1);
    On(g, o);
    NAV_fn_vApplyGraphChanges(g);
    ASSERT_NE(g->m_pstOutline, &g->m_stOwnOutline);

    Off(g, o);
    NAV_fn_vApplyGraphChanges(g);
    EXPECT_EQ(g->m_pstOutline, &g->m_stOwnOutline);
    EXPECT_EQ(g->m_pstRegions, &g->m_stOwnRegions);
    EXPECT_EQ(g->m_ucModified, 0);
    // The own regions are indexed again: no hole stands in the way.
    EXPECT_NE(NAV_fn_pstCurrentRegionIndex(g), nullptr);
    const V3 below{5, 2, 0}, centre{5, 4, 0};
    EXPECT_FALSE(NAV_fn_bSegmentHitsRegions(g, &below, &centre));
    EXPECT_EQ(g->m_stOwnSubShapes.m_ulCount, 0u);
    EXPECT_EQ(g->m_stObstacleShapes.m_ulCount, 0u);
    const std::vector<V3> rays = Normals(g->m_pstOutline, 4);
    for (u32 i = 0; i < 4; ++i)
        ExpectNear(rays[i], ownRays[i]);
}

TEST_F(NavChangeTest, RemovingOneOfTwoObstaclesGivesTheRaysOfTheOtherAlone)
{
    NAV_st_NavShape* s = Area();
    NAV_st_NavGraph* g = G(s);
    // Both stand across the ray from (0, 0), a nearer than b.
    GAO_st_GameObject* a = Obstacle({3, 3.2f, 0}, 0.5f, 0.5f);
    GAO_st_GameObject* b = Obstacle({5, 4.8f, 0}, 0.5f, 0.5f);
    On(g, b);
    NAV_fn_vApplyGraphChanges(g);
    const std::vector<V3> bAlone = Normals(g->m_pstOutline, 4);
    ExpectNear(bAlone[0], {4.5f, 4.5f, 0});

    On(g, a);
    NAV_fn_vApplyGraphChanges(g);
    ExpectNear(Normals(g->m_pstOutline, 4)[0], {2.7f, 2.7f, 0});

    Off(g, a);
    NAV_fn_vApplyGraphChanges(g);
    ASSERT_EQ(g->m_pstOutline->m_stRingLengths.m_ulCount, 2u);
    const std::vector<V3> rays = Normals(g->m_pstOutline, 4);
    for (u32 i = 0; i < 4; ++i)
        ExpectNear(rays[i], bAlone[i]);
}

TEST_F(NavChangeTest, LinksAcrossAnObstacleAreDisabledWhileItStands)
{
    NAV_st_NavShape* s = Area();
    NAV_st_NavGraph* g = G(s);
    // Corner 0 links to corner 2 across the middle and to corner 1 along the
    // bottom, on every side.
    for (u32 side = 0; side < 3; ++side) {
        for (u32 to : {2u, 1u}) {
            NAV_st_SubShapeLink k{};
            k.m_pstOtherShape = s;
            k.m_ulRegionIndex = to;
            k.m_stPoint = SubOf(s, to)->m_astEntry[0];
            k.m_ucAlive = 1;
            ENG_fn_pArrayPush(&SubOf(s, 0)->m_astLinks[side], sizeof(k), &k);
        }
    }
    GAO_st_GameObject* o = Obstacle({5, 4, 0}, 1, 1);
    On(g, o);
    NAV_fn_vApplyGraphChanges(g);
    auto alive = [&](u32 to) {
        u32 n = 0;
        for (const ENG_st_Array& side : SubOf(s, 0)->m_astLinks)
            for (u32 i = 0; i < side.m_ulCount; ++i) {
                const NAV_st_SubShapeLink& k = ENG_fn_pArrayData<NAV_st_SubShapeLink>(&side)[i];
                if (!k.m_ucDropped && k.m_ulRegionIndex == to && k.m_ucAlive)
                    ++n;
            }
        return n;
    };
    EXPECT_LT(alive(2), 3u);
    EXPECT_EQ(alive(1), 3u);

    Off(g, o);
    NAV_fn_vApplyGraphChanges(g);
    EXPECT_EQ(alive(2), 3u);
}

TEST_F(NavChangeTest, LinkJobsLinkTheNewCornersOnePerFrameUntilTheNextChange)
{
    NAV_st_NavShape* s = Area();
    NAV_st_NavGraph* g = G(s);
    GAO_st_GameObject* o = Obstacle({5, 4, 0}, 1, 1);
    On(g, o);
    NAV_fn_vApplyGraphChanges(g);

    ENG_st_Array* jobs = NAV_fn_pstGetLinkJobs();
    // The hole grown by the clearance bevels each of the box's four corners
    // into three points (marks 0, 1, 2); all twelve turn towards the area.
    ASSERT_EQ(jobs->m_ulCount, 12u);
    const u32 queued = jobs->m_ulCount;
    for (u32 i = 0; i < queued; ++i) {
        const NAV_st_LinkJob& j = ENG_fn_pArrayData<NAV_st_LinkJob>(jobs)[i];
        const NAV_st_NavPolygon& r = ENG_fn_pArrayData<NAV_st_NavPolygon>(g->m_pstRegions)[j.m_ulRegion];
        const V3& v = ENG_fn_pArrayData<V3>(&r.m_stPoints)[j.m_ulVertex];
        EXPECT_NEAR(std::hypot(j.m_stEntryPoint.x - v.x, j.m_stEntryPoint.y - v.y), 0.01f, 1e-4f);
        EXPECT_EQ(j.m_pstGraph, g);
        EXPECT_EQ(j.m_pstSubShape->m_pstTarget, nullptr);
    }

    // A job whose region or corner changed meanwhile does nothing.
    NAV_st_LinkJob stale = ENG_fn_pArrayData<NAV_st_LinkJob>(jobs)[0];
    NAV_st_SubShape* corner = stale.m_pstSubShape;
    stale.m_ulRegion = 7;
    NAV_fn_vProcessLinkJob(g, &stale);
    stale = ENG_fn_pArrayData<NAV_st_LinkJob>(jobs)[0];
    stale.m_pstSubShape = SubOf(s, 0);
    NAV_fn_vProcessLinkJob(g, &stale);
    for (const ENG_st_Array& side : corner->m_astLinks)
        EXPECT_EQ(side.m_ulCount, 0u);
    for (const ENG_st_Array& side : SubOf(s, 0)->m_astLinks)
        EXPECT_EQ(side.m_ulCount, 0u);

    NAV_fn_vProcessOldestLinkJob();
    EXPECT_EQ(jobs->m_ulCount, queued - 1);
    u32 made = 0;
    for (const ENG_st_Array& side : corner->m_astLinks)
        for (u32 i = 0; i < side.m_ulCount; ++i) {
            EXPECT_EQ(ENG_fn_pArrayData<NAV_st_SubShapeLink>(&side)[i].m_ucDropped, 1);
            ++made;
        }
    EXPECT_GT(made, 0u);
    while (jobs->m_ulCount)
        NAV_fn_vProcessOldestLinkJob();
    auto dropped = [&]() {
        u32 n = 0;
        for (u32 c = 0; c < 4; ++c)
            for (const ENG_st_Array& side : SubOf(s, c)->m_astLinks)
                for (u32 i = 0; i < side.m_ulCount; ++i)
                    n += ENG_fn_pArrayData<NAV_st_SubShapeLink>(&side)[i].m_ucDropped;
        return n;
    };
    EXPECT_GT(dropped(), 0u);  // the area's corners were linked back

    // The next change of the graph removes them; so does the world's free.
    NAV_fn_vQueueGraphChange(g);
    NAV_fn_vApplyGraphChanges(g);
    EXPECT_EQ(dropped(), 0u);
    while (jobs->m_ulCount)
        NAV_fn_vProcessOldestLinkJob();
    EXPECT_GT(dropped(), 0u);
    NAV_fn_vResetNavGraph(g);
    EXPECT_EQ(dropped(), 0u);
    EXPECT_EQ(g->m_pstOutline, &g->m_stOwnOutline);
}

}  // namespace
