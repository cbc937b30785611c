// Navigation graphs: ring runs, point tests with obstacle rings and height
// limits, the closest point on the area, segments through graph links,
// connectivity through link shapes, and obstacle entries that wait for
// PathfindSynchro.
#include "tests/engine/physics/nav_fixture.h"

#include <utility>

#include "engine/physics/nav_region_index.h"

namespace {

// These cases build one or two small graphs, ask a query, change a single input and ask again, so
// that a different answer can come only from that change. One fixture adds an obstacle ring to a
// square, the other joins two areas by a seam described from both sides. Three kinds of state need
// an order of calls: obstacle entries count only after the changes are applied, connectivity
// queries follow a raised visit stamp, and kept seam sub-shapes need a new index build after a
// change.
class NavGraphTest : public NavTest {
protected:
    // A 4 x 4 square with a clockwise obstacle ring around (1..2, 1..2) whose
    // entry belongs to the obstacle object.
    NAV_st_NavGraph* SquareWithObstacle(GAO_st_GameObject** ppObstacle)
    {
        NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
        NAV_st_NavGraph* g = G(s);
        // The ring is added to the outline alone, as vertices 4 to 7; the graph's single region
        // remains the full square.
        const V3 hole[] = {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}};
        EXPECT_TRUE(NAV_fn_bAppendRing(&g->m_stOwnOutline, hole, 4));
        *ppObstacle = Object({1.5f, 1.5f, 0});
        // Adding only asks for the entry. It has to be applied before the array holds anything for
        // the ring to refer to.
        NAV_fn_vAddObstacleEntry(g, *ppObstacle);
        NAV_fn_vApplyEntryChanges(g);
        // The outline refers to the entry array itself, so a state written into an entry later is
        // seen by the next query without touching the outline.
        g->m_stOwnOutline.m_stObstacles = NAV_st_ObstacleRef{&g->m_stObstacleEntries, 1};
        return g;
    }
};

TEST_F(NavGraphTest, RunsAndRingNeighbours)
{
    GAO_st_GameObject* o;
    NAV_st_NavGraph* g = SquareWithObstacle(&o);
    NAV_st_Run run;
    // The two rings hold 4 + 4 vertices, so 8 is one past the end and sets all four fields to
    // 0xFFFF. Vertex 6 falls in ring 1, which spans 4 to 7.
    NAV_fn_vFindRun(&run, g->m_pstOutline, 8);
    EXPECT_EQ(run.m_uwRing, 0xFFFF);
    EXPECT_EQ(run.m_uwFirst, 0xFFFF);
    EXPECT_EQ(run.m_uwLast, 0xFFFF);
    EXPECT_EQ(run.m_uwLength, 0xFFFF);
    NAV_fn_vFindRun(&run, g->m_pstOutline, 6);
    EXPECT_EQ(run.m_uwRing, 1);
    EXPECT_EQ(run.m_uwFirst, 4);
    EXPECT_EQ(run.m_uwLast, 7);
    NAV_st_RingNeighbours nb;
    // Neighbours wrap inside their own ring: before 4 comes 7 and not 3, and after 3 comes 0 and
    // not 4.
    NAV_fn_vFindRingNeighbours(&nb, g->m_pstOutline, 4);
    EXPECT_EQ(nb.m_uwPrevious, 7);
    EXPECT_EQ(nb.m_uwNext, 5);
    NAV_fn_vFindRingNeighbours(&nb, g->m_pstOutline, 3);
    EXPECT_EQ(nb.m_uwPrevious, 2);
    EXPECT_EQ(nb.m_uwNext, 0);
}

TEST_F(NavGraphTest, ObstacleRingsCountByTheirEntryState)
{
    GAO_st_GameObject* o;
    NAV_st_NavGraph* g = SquareWithObstacle(&o);
    const V3 inHole{1.5f, 1.5f, 0}, free{3, 3, 0};
    struct Case {
        u32 state;
        bool inArea;
    };
    for (const Case c : {Case{NAV_C_ulObstacleActive, false}, Case{NAV_C_ulObstacleLeaving, true}}) {
        // The state is written straight into the applied entry, so no change has to be queued
        // between the two rounds. An active entry cuts its ring out of the area; a leaving one
        // already gives the ground back.
        ENG_fn_pArrayData<NAV_st_ObstacleEntry>(&g->m_stObstacleEntries)[0].m_ulState = c.state;
        EXPECT_EQ(NAV_fn_bPointInArea(g, &inHole), c.inArea) << c.state;
        EXPECT_TRUE(NAV_fn_bPointInArea(g, &free));
        // The outline test and the shape test never honour obstacles.
        EXPECT_FALSE(NAV_fn_bPointInOutline(g, &inHole));
        EXPECT_TRUE(NAV_fn_bPointInShape(g, &inHole));
    }
}

TEST_F(NavGraphTest, HeightLimitsAreInside)
{
    NAV_st_NavGraph* g = G(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, -1.0f, 3.0f));
    // The point is at the middle of the square, so height alone decides. The limits themselves
    // count as inside, and 0.001 beyond either is outside.
    for (f32 z : {-1.0f, 3.0f, 1.0f, -1.001f, 3.001f}) {
        const V3 p{2, 2, z};
        EXPECT_EQ(NAV_fn_bPointInArea(g, &p), z >= -1.0f && z <= 3.0f) << z;
    }
}

TEST_F(NavGraphTest, ClosestPointLiesJustInsideTheNearestEdge)
{
    NAV_st_NavGraph* g = G(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
    V3 out;
    const V3 below{2, -1, 0.5f}, inside{1, 1, 0}, corner{-1, -1, 0};
    // The nearest edge point is (2, 0); the answer is pulled 0.01 into the square and takes its
    // height from the edge, not the 0.5 of the asked point.
    NAV_fn_pstClosestPointOnArea(&below, g, &out);
    EXPECT_NEAR(out.x, 2.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.01f, 1e-5f);
    EXPECT_FLOAT_EQ(out.z, 0.0f);  // the edge point's height
    // A point already inside comes back unchanged, without any pull.
    NAV_fn_pstClosestPointOnArea(&inside, g, &out);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);
    // Near a corner the pull follows the blend of the two vertex normals.
    NAV_fn_pstClosestPointOnArea(&corner, g, &out);
    EXPECT_GT(out.x, 0.0f);
    EXPECT_GT(out.y, 0.0f);
    EXPECT_TRUE(NAV_fn_bPointInRegions(g, &out, 2.0f));
}

TEST_F(NavGraphTest, AGraphWithoutRegionsAnswersOutside)
{
    NAV_st_NavGraph* g = G(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
    // The outline still surrounds p, so the answers below show that these queries go by the
    // regions. With no edge to move to, the closest point is the asked point itself; a caller
    // cannot tell from it that nothing was found.
    NAV_fn_vResizeRegions(&g->m_stOwnRegions, 0);
    const V3 p{2, 2, 0}, q{9, 9, 0};
    EXPECT_FALSE(NAV_fn_bPointInRegions(g, &p, 2.0f));
    V3 out;
    NAV_fn_pstClosestPointOnArea(&q, g, &out);
    EXPECT_FLOAT_EQ(out.x, 9.0f);
    EXPECT_FLOAT_EQ(out.y, 9.0f);
    EXPECT_FALSE(NAV_fn_bSegmentHitsRegions(g, &p, &q));
}

// G = [0,1] x [0,1]; H starts at x = 1.2 and reaches y = 2; the seam joins
// G's edge (1,0)-(1,1) to H's edge (1.2,1)-(1.2,0).
class NavSeamTest : public NavTest {
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        a = AreaShape({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        // The fifth corner at (1.2, 1) splits the left side, so that the closing edge matches the
        // height of a's right side although b reaches up to y = 2.
        b = AreaShape({{1.2f, 0, 0}, {2.2f, 0, 0}, {2.2f, 2, 0}, {1.2f, 2, 0}, {1.2f, 1, 0}});
        // The seam is entered on both graphs with the ranges exchanged; pairing relies on finding
        // the opposite link in the neighbour.
        AddGraphLink(a, 1, 2, b, 0, 4);
        AddGraphLink(b, 0, 4, a, 1, 2);
        // The fixture's sub-shapes start with state 0, which does not let a segment through.
        // Without this step the seam would block, as the last check of BlockedCases shows.
        MakeCornersPassable(a);
        MakeCornersPassable(b);
    }
    NAV_st_NavShape* a = nullptr;
    NAV_st_NavShape* b = nullptr;
};

TEST_F(NavSeamTest, ASegmentThroughAPassableSeamIsNotBlocked)
{
    // The segment leaves a at x = 1, crosses the gap of 0.2 and ends inside b. The -1 asks for the
    // outline, an index of 0 or more for that region.
    const V3 from{0.5f, 0.5f, 0}, to{1.7f, 0.5f, 0};
    EXPECT_FALSE(NAV_fn_bSegmentBlocked(G(a), -1, &from, &to));
    // Region form: the region's edge link names the same corner.
    EXPECT_FALSE(NAV_fn_bSegmentBlocked(G(a), 0, &from, &to));
}

TEST_F(NavSeamTest, SeamSubShapesAreTheOnesTheGraphLinksRangesName)
{
    struct Case {
        const char* what;
        u16 first, last;
        std::vector<u32> corners;
    };
    // A first index above the last wraps, so 3 to 0 names corners 3 and 0. A last index beyond the
    // four sub-shapes is cut off instead: 2 to 9 names 2 and 3 and does not continue at 0.
    const Case cases[] = {
        {"a run", 1, 2, {1, 2}},
        {"a run over the end", 3, 0, {3, 0}},
        {"past the last link index", 2, 9, {2, 3}},
    };
    NAV_st_GraphLink* link = ENG_fn_pArrayData<NAV_st_GraphLink>(&G(a)->m_stGraphLinks);
    for (const Case& c : cases) {
        link->m_uwOwnFirst = c.first;
        link->m_uwOwnLast = c.last;
        ENG_st_Array seams{};
        ASSERT_TRUE(NAV_fn_bCollectSeamSubShapes(G(a), &seams)) << c.what;
        // The count catches extra entries and the lookups catch missing ones. The lookup needs the
        // array sorted by pointer, and each entry's value must be the sub-shape's link index.
        EXPECT_EQ(seams.m_ulCount, c.corners.size()) << c.what;
        for (u32 i : c.corners) {
            u32 k = 0;
            ASSERT_TRUE(ENG_fn_bArrayFindSortedPointer(&seams, SubOf(a, i), &k)) << c.what << " " << i;
            EXPECT_EQ(ENG_fn_pArrayData<ENG_st_PointerEntry>(&seams)[k].m_ulValue, i) << c.what;
        }
        ENG_fn_vArrayFree(&seams);
    }
}

// The region index keeps the seam sub-shapes; a change of what they come
// from sets them aside (the scan collects them again) until the next build.
TEST_F(NavSeamTest, KeptSeamSubShapesHoldOnlyWhileTheirLinksAndSubShapesStay)
{
    struct Case {
        const char* what;
        void (*change)(NAV_st_NavShape* a);
    };
    // The changes add up on one graph, so their order matters: removing the graph links comes
    // last, because nothing can be kept after it.
    const Case cases[] = {
        {"a graph link's range moves", [](NAV_st_NavShape* a) {
             ENG_fn_pArrayData<NAV_st_GraphLink>(&G(a)->m_stGraphLinks)->m_uwOwnLast = 3;
         }},
        {"two sub-shapes change places", [](NAV_st_NavShape* a) {
             // The counts and the set of pointers stay the same here, but the range now names
             // another sub-shape at index 1. Comparing counts alone would miss it.
             auto** subs = ENG_fn_pArrayData<NAV_st_SubShape*>(&a->m_stSubShapes);
             std::swap(subs[0], subs[1]);
         }},
        {"an obstacle change adds a sub-shape", [](NAV_st_NavShape* a) {
             // The range 1 to 3 still names the same corners, yet the kept list must be given up:
             // any change in the number of sub-shapes ends it.
             const NAV_st_SubShape sub{};
             ENG_fn_pArrayPush(&G(a)->m_stOwnSubShapes, sizeof sub, &sub);
         }},
        {"a graph link goes", [](NAV_st_NavShape* a) { G(a)->m_stGraphLinks.m_ulCount = 0; }},
    };
    // Compares the kept list with a fresh collection entry by entry, order included. A failed
    // ASSERT leaves only this lambda, so the loop that calls it goes on.
    auto expectKeptAsCollected = [this](const char* what) {
        const ENG_st_Array* kept = NAV_fn_pstKeptSeamSubShapes(G(a));
        ASSERT_NE(kept, nullptr) << what;
        ENG_st_Array seams{};
        ASSERT_TRUE(NAV_fn_bCollectSeamSubShapes(G(a), &seams)) << what;
        ASSERT_EQ(kept->m_ulCount, seams.m_ulCount) << what;
        const auto* k = static_cast<const ENG_st_PointerEntry*>(kept->m_pData);
        const auto* e = ENG_fn_pArrayData<ENG_st_PointerEntry>(&seams);
        for (u32 i = 0; i < seams.m_ulCount; ++i) {
            EXPECT_EQ(k[i].m_pKey, e[i].m_pKey) << what << " " << i;
            EXPECT_EQ(k[i].m_ulValue, e[i].m_ulValue) << what << " " << i;
        }
        ENG_fn_vArrayFree(&seams);
    };
    for (const Case& c : cases) {
        NAV_fn_vBuildRegionIndex(G(a));
        expectKeptAsCollected(c.what);
        c.change(a);
        EXPECT_EQ(NAV_fn_pstKeptSeamSubShapes(G(a)), nullptr) << c.what;
        // After a change the index is built again, to show that keeping resumes with the new
        // state. The case that removes the links is left out, as its list stays null.
        if (G(a)->m_stGraphLinks.m_ulCount != 0) {
            NAV_fn_vBuildRegionIndex(G(a));
            expectKeptAsCollected(c.what);
        }
    }
    // Without graph links there is nothing to keep.
    NAV_fn_vBuildRegionIndex(G(a));
    EXPECT_EQ(NAV_fn_pstKeptSeamSubShapes(G(a)), nullptr);
}

TEST_F(NavSeamTest, BlockedCases)
{
    struct Case {
        const char* what;
        V3 from, to;
    };
    // The first segment leaves a at about (1, 0.97), within the seam, but reaches x = 1.2 at about
    // y = 1.25, above the seam's end at y = 1, though its end point lies in b. The second passes
    // b's far side at x = 2.2, and the third meets a's lower edge, which has no link.
    const Case cases[] = {
        {"crosses the seam's side line", {0.95f, 0.9f, 0}, {1.6f, 1.8f, 0}},
        {"leaves the neighbour again", {0.5f, 0.5f, 0}, {2.7f, 0.5f, 0}},
        {"leaves through a wall", {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(NAV_fn_bSegmentBlocked(G(a), -1, &c.from, &c.to)) << c.what;
    const V3 from{0.5f, 0.5f, 0}, to{1.7f, 0.5f, 0};
    // One closed corner of the seam is enough to block the same segment that passes in the earlier
    // case.
    SubOf(a, 1)->m_uwState = 0;
    EXPECT_TRUE(NAV_fn_bSegmentBlocked(G(a), -1, &from, &to)) << "corner not passable";
}

TEST_F(NavSeamTest, GraphLinksPairAndConnect)
{
    // Pairing stores in each link a pointer to its counterpart in the neighbour's array, so moving
    // that array afterwards would leave the pointer stale.
    NAV_fn_vPairGraphLinks(G(a));
    auto* links = ENG_fn_pArrayData<NAV_st_GraphLink>(&G(a)->m_stGraphLinks);
    EXPECT_EQ(links[0].m_pstTwin, ENG_fn_pArrayData<NAV_st_GraphLink>(&G(b)->m_stGraphLinks));
    // A range that runs backwards wraps.
    EXPECT_NE(NAV_fn_pFindGraphLink(G(a), 2), nullptr);
    EXPECT_EQ(NAV_fn_pFindGraphLink(G(a), 3), nullptr);
    links[0].m_uwOwnFirst = 3;
    links[0].m_uwOwnLast = 0;
    EXPECT_NE(NAV_fn_pFindGraphLink(G(a), 3), nullptr);
    EXPECT_NE(NAV_fn_pFindGraphLink(G(a), 0), nullptr);
    EXPECT_EQ(NAV_fn_pFindGraphLink(G(a), 2), nullptr);
    // A new stamp keeps the visit marks of an earlier walk from counting in this one.
    ++*NAV_fn_pulVisitStamp();
    EXPECT_TRUE(NAV_fn_bGraphsConnected(G(a), G(b)));
    ENG_st_Array list{};
    EXPECT_TRUE(NAV_fn_bCollectGraphLinks(&list, G(b), G(a)));
    // The same request fails once b is marked busy. Setting the count to 0 empties the list but
    // keeps its memory, which is freed once at the end.
    G(b)->m_ucBusy = 1;
    list.m_ulCount = 0;
    EXPECT_FALSE(NAV_fn_bCollectGraphLinks(&list, G(b), G(a)));
    ENG_fn_vArrayFree(&list);
}

TEST_F(NavGraphTest, LinkShapesConnectOnlyWhenTheFarEndStandsOnAShape)
{
    NAV_st_NavShape* a = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    NAV_st_NavShape* b = AreaShape({{10, 0, 0}, {14, 0, 0}, {14, 4, 0}, {10, 4, 0}});
    GAO_st_GameObject* near = StandingObject({3, 2, 0}, a);
    // The far object has a navigation block but no current shape, so the way from a through the
    // near object and the link shape ends there.
    GAO_st_GameObject* far = StandingObject({11, 2, 0}, nullptr);
    NAV_st_NavShape* link = LinkShape({near, far});
    ++*NAV_fn_pulVisitStamp();
    EXPECT_FALSE(NAV_fn_bGraphsConnected(G(a), G(b)));
    // Setting the current shape is enough to connect; the object is not added to b's own object
    // list.
    far->m_pstExtended->m_pstNavBlock->m_pstCurrentShape = b;
    ++*NAV_fn_pulVisitStamp();
    EXPECT_TRUE(NAV_fn_bGraphsConnected(G(a), G(b)));
    link->m_ulMask = 0;  // switched off
    ++*NAV_fn_pulVisitStamp();
    EXPECT_FALSE(NAV_fn_bGraphsConnected(G(a), G(b)));
}

TEST_F(NavGraphTest, ObstacleEntriesChangeOnlyWhenApplied)
{
    NAV_st_NavGraph* g = G(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
    GAO_st_GameObject* o1 = Object({1, 1, 0});
    GAO_st_GameObject* o2 = Object({2, 2, 0});
    NAV_fn_vAddObstacleEntry(g, o1);
    NAV_fn_vApplyEntryChanges(g);
    // The address is kept as well as the count, because a search reading the entries would be
    // broken by a moved array even if its contents were equal.
    const void* before = g->m_stObstacleEntries.m_pData;
    // Asked for while a search may read the entries: nothing moves yet.
    NAV_fn_vAddObstacleEntry(g, o2);
    NAV_fn_vSwitchObstacleEntryOff(g, o1);
    EXPECT_EQ(g->m_stObstacleEntries.m_ulCount, 1u);
    EXPECT_EQ(g->m_stObstacleEntries.m_pData, before);
    NAV_fn_vApplyEntryChanges(g);
    ASSERT_EQ(g->m_stObstacleEntries.m_ulCount, 1u);
    // One entry leaves and one arrives, so the count is 1 before and after. Only the object stored
    // in the entry shows that both changes took place.
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_ObstacleEntry>(&g->m_stObstacleEntries)[0].m_ulObject, Trov::PointerToCell(o2));
}

TEST_F(NavGraphTest, ResetRevivesLinksAndDropsObstacleMadeOnes)
{
    NAV_st_NavShape* a = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    ENG_st_Array& polygons = a->m_stLoadedPolygons;
    auto* p = static_cast<NAV_st_ShapePolygon*>(ENG_fn_pArrayPushRaw(&polygons, sizeof(NAV_st_ShapePolygon)));
    *p = NAV_st_ShapePolygon{};
    // The polygon belongs to the shape's working set and names corner 0 with side 0, the same side
    // whose list LinkCorners fills.
    const NAV_st_EdgeLink edge{SubOf(a, 0), 0};
    ENG_fn_pArrayPush(&p->m_stEdgeLinks, sizeof(edge), &edge);
    LinkCorners(a, 0, a, 2);
    LinkCorners(a, 0, a, 3);
    // Taken after both links are pushed, as a push may move the array. The first link is then
    // switched off and the second marked as dropped.
    auto* k = ENG_fn_pArrayData<NAV_st_SubShapeLink>(&SubOf(a, 0)->m_astLinks[0]);
    k[0].m_ucAlive = 0;
    k[1].m_ucDropped = 1;
    NAV_fn_vAddObstacleEntry(G(a), Object({1, 1, 0}));
    NAV_fn_vApplyEntryChanges(G(a));
    G(a)->m_ucChangeQueued = 1;
    NAV_fn_vResetNavGraph(G(a));
    ASSERT_EQ(SubOf(a, 0)->m_astLinks[0].m_ulCount, 1u);
    EXPECT_EQ(k[0].m_ucAlive, 1);
    // LinkCorners stores the target corner as the region index, so 2 proves that the surviving
    // link is the first one and not the link to corner 3.
    EXPECT_EQ(k[0].m_ulRegionIndex, 2u);
    EXPECT_EQ(G(a)->m_stObstacleEntries.m_ulCount, 0u);
    EXPECT_EQ(G(a)->m_ucChangeQueued, 0);
    ENG_fn_vArrayFree(&p->m_stEdgeLinks);
    ENG_fn_vArrayFree(&polygons);
}

TEST_F(NavGraphTest, LinkNumberingRunsOverShapesThenOwnSubShapes)
{
    NAV_st_NavShape* a = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    NAV_st_NavGraph* g = G(a);
    auto* own = static_cast<NAV_st_SubShape*>(ENG_fn_pArrayPushRaw(&g->m_stOwnSubShapes, sizeof(NAV_st_SubShape)));
    *own = NAV_st_SubShape{};
    // The shape's four corners take 0 to 3, so the graph's own sub-shape gets 4 and 5 is past the
    // end. Going the other way, a pointer that is not found gives 0xFFFF.
    EXPECT_EQ(NAV_fn_pGetLink(g, 2), SubOf(a, 2));
    EXPECT_EQ(NAV_fn_pGetLink(g, 4), own);
    EXPECT_EQ(NAV_fn_pGetLink(g, 5), nullptr);
    EXPECT_EQ(NAV_fn_uwGetLinkIndex(g, own), 4);
    EXPECT_EQ(NAV_fn_uwGetLinkIndex(g, nullptr), 0xFFFF);
    // The table made at once numbers them alike.
    ENG_st_Array table{};
    ASSERT_TRUE(NAV_fn_bCollectLinkIndices(g, &table));
    EXPECT_EQ(table.m_ulCount, 5u);
    // Each index is turned into its sub-shape and looked up in the table, which must lead back to
    // the same index; a difference would make stored link numbers name other corners.
    for (u16 i = 0; i < 5; ++i) {
        u32 at = 0;
        ASSERT_TRUE(ENG_fn_bArrayFindSortedPointer(&table, NAV_fn_pGetLink(g, i), &at)) << i;
        EXPECT_EQ(ENG_fn_pArrayData<ENG_st_PointerEntry>(&table)[at].m_ulValue, i);
    }
    ENG_fn_vArrayFree(&table);
    ENG_fn_vArrayFree(&g->m_stOwnSubShapes);
}

}  // namespace
