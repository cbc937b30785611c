// Graph construction: vertex rays, the rings of the outline, regions with
// their holes, height ranges and graph links from portal references, and the
// whole preparation of a world's shapes through the world's entries.
#include "engine/physics/nav_build.h"
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_world.h"
#include "tests/common/error_log.h"
#include "tests/engine/physics/nav_shape_fixture.h"

#include <cmath>
#include <cstdio>

using namespace KovaTools;

namespace kova_test {
namespace {

using V3 = MTH_st_Vector3;

class NavBuildTest : public NavShapeTest {
protected:
    void TearDown() override
    {
        for (NAV_st_NavPolygon& p : m_Polygons)
            NAV_fn_vFreePolygonArrays(&p);
        NavShapeTest::TearDown();
    }
    NAV_st_NavPolygon* Outline(std::initializer_list<std::initializer_list<V3>> rings)
    {
        NAV_st_NavPolygon& p = m_Polygons.emplace_back();
        NAV_fn_vInitPolygon(&p);
        for (const auto& ring : rings) {
            for (const V3& v : ring)
                NAV_fn_pAppendPoint(&p.m_stPoints, &v);
            ENG_fn_ulAppendU16(&p.m_stRingLengths, u16(ring.size()));
        }
        return &p;
    }
    // A shape with its own (empty) graph, registered first in it.
    NAV_st_NavShape* Owner(u16 uwFlags, std::initializer_list<V3> corners)
    {
        NAV_st_NavShape* s = Created();
        s->m_uwFlags = u16(uwFlags | 0x280);
        for (const V3& c : corners) {
            NAV_st_SubShape* sub = NAV_fn_pNewSubShape();
            sub->m_stPosition = c;
            ENG_fn_bArrayPushPointer(&s->m_stSubShapes, sub);
        }
        if (uwFlags & NAV_C_uwShapeOwnGraph) {
            auto* g = static_cast<NAV_st_NavGraph*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavGraph)));
            new (g) NAV_st_NavGraph{};
            NAV_fn_pstInitNavGraph(g);
            s->m_pGraph = g;
            ENG_fn_bArrayPushPointer(&g->m_stShapes, s);
        }
        return s;
    }
    std::vector<NAV_st_NavPolygon> m_Polygons = std::vector<NAV_st_NavPolygon>(0);
};

TEST_F(NavBuildTest, VertexRaysEndAtTheNearestEdgeTheyMeet)
{
    m_Polygons.reserve(4);
    struct Ray {
        f32 x, y;
        u16 link;
    };
    // A 10 x 4 rectangle counter-clockwise: each corner's ray halves the
    // corner and meets the long edge across. Clockwise, the rays point out
    // and meet nothing within 3000.
    NAV_st_NavPolygon* ccw = Outline({{{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}}});
    NAV_st_NavPolygon* cw = Outline({{{0, 0, 0}, {0, 4, 0}, {10, 4, 0}, {10, 0, 0}}});
    struct Case {
        NAV_st_NavPolygon* polygon;
        std::vector<Ray> rays;
    } cases[] = {
        {ccw, {{4, 4, 2}, {-4, 4, 2}, {-4, -4, 0}, {4, -4, 0}}},
        {cw, {{0, 0, 0xFFFF}, {0, 0, 0xFFFF}, {0, 0, 0xFFFF}, {0, 0, 0xFFFF}}},
    };
    for (const Case& c : cases) {
        NAV_fn_vComputeVertexRays(c.polygon);
        ASSERT_EQ(c.polygon->m_stNormals.m_ulCount, 4u);
        ASSERT_EQ(c.polygon->m_stVertexLinks.m_ulCount, 4u);
        for (u32 i = 0; i < 4; ++i) {
            const V3& n = ENG_fn_pArrayData<V3>(&c.polygon->m_stNormals)[i];
            EXPECT_NEAR(n.x, c.rays[i].x, 1e-4f) << i;
            EXPECT_NEAR(n.y, c.rays[i].y, 1e-4f) << i;
            EXPECT_EQ(n.z, 0.0f);
            EXPECT_EQ(ENG_fn_pArrayData<u16>(&c.polygon->m_stVertexLinks)[i], c.rays[i].link) << i;
        }
    }
}

// Ring 0 is the owning shape's corners; a later shape adds its ring only
// when its corners cross no earlier ring and lie inside ring 0; a shape
// without corners adds an empty ring.
TEST_F(NavBuildTest, OutlineRingsLeaveOutShapesThatCrossOrLeave)
{
    NAV_st_NavShape* owner = Owner(0x3, {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}});
    NAV_st_NavShape* inside = Owner(0x5, {{5, 5, 0}, {5, 8, 0}, {8, 8, 0}, {8, 5, 0}});
    NAV_st_NavShape* crossing = Owner(0x5, {{15, 15, 0}, {25, 15, 0}, {25, 18, 0}});
    NAV_st_NavShape* outside = Owner(0x5, {{30, 30, 0}, {31, 30, 0}, {31, 31, 0}});
    NAV_st_NavShape* crossesInside = Owner(0x5, {{6, 6, 0}, {10, 6, 0}, {10, 7, 0}});
    NAV_st_NavShape* empty = Owner(0x5, {});
    NAV_st_NavShape* last = Owner(0x5, {{12, 12, 0}, {12, 13, 0}, {13, 13, 0}});
    ENG_st_Array list{};
    for (NAV_st_NavShape* s : {owner, inside, crossing, outside, crossesInside, empty, last})
        ENG_fn_bArrayPushPointer(&list, s);
    NAV_st_NavPolygon* o = &OwnGraph(owner)->m_stOwnOutline;
    NAV_fn_vBuildOutline(o, owner, &list);
    ASSERT_EQ(o->m_stRingLengths.m_ulCount, 4u);
    const u16* rings = ENG_fn_pArrayData<u16>(&o->m_stRingLengths);
    EXPECT_EQ(rings[0], 4);
    EXPECT_EQ(rings[1], 4);
    EXPECT_EQ(rings[2], 0);
    EXPECT_EQ(rings[3], 3);
    ASSERT_EQ(o->m_stMarks.m_ulCount, 11u);
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&o->m_stMarks)[10], 0xFFFF);
    EXPECT_EQ(o->m_stNormals.m_ulCount, 11u);
    EXPECT_EQ(o->m_stCircles.m_ulCount, 4u);
    EXPECT_EQ(o->m_fMinHeight, -0.5f);
    EXPECT_EQ(o->m_fMaxHeight, 2.0f);

    // Without flag 0x1 (or with 0x4) nothing is built.
    owner->m_uwFlags &= u16(~0x1);
    NAV_fn_vBuildOutline(o, owner, &list);
    EXPECT_EQ(o->m_stRingLengths.m_ulCount, 4u);
    ENG_fn_vArrayFree(&list);
}

TEST_F(NavBuildTest, HeightRangesFollowTheCornerHeights)
{
    struct Case {
        u16 flags;
        f32 low, high;
        f32 min, max;
    } cases[] = {
        {0x3, 0, 0, -0.5f, 2.0f},     // flat: the start range
        {0x3, 0, 5, -0.5f, 5.1f},     // highest + 0.1
        {0x3, -3, 1, -3.0f, 2.0f},    // 1.1 and -3 + 2.5 stay below 2.0
        {0x3, -3, -2, -3.0f, 2.0f},
        {0x13, 0, 5, -0.5f, 5.0f},    // flag 0x10: the highest itself
        {0x3, 1, 1, -0.5f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.high << " flags " << c.flags);
        NAV_st_NavShape* s = Owner(c.flags, {{0, 0, c.low}, {10, 0, c.high}, {10, 10, c.low}});
        NAV_st_NavPolygon* o = &OwnGraph(s)->m_stOwnOutline;
        NAV_fn_vBuildOutline(o, s, &OwnGraph(s)->m_stShapes);
        EXPECT_FLOAT_EQ(o->m_fMinHeight, c.min);
        EXPECT_FLOAT_EQ(o->m_fMaxHeight, c.max);
    }
}

// A region is the owning shape's working polygon, with the polygons of the
// hole shapes whose first corner lies inside it as further rings.
TEST_F(NavBuildTest, RegionsTakeTheHolesThatLieInside)
{
    NAV_st_NavShape* owner = Owner(0x3, {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}});
    NAV_st_NavShape* hole = Owner(0x5, {{5, 5, 1}, {5, 8, 1}, {8, 8, 1}, {8, 5, 1}});
    NAV_st_NavShape* away = Owner(0x5, {{40, 40, 0}, {40, 48, 0}, {48, 48, 0}, {48, 40, 0}});
    for (NAV_st_NavShape* s : {owner, hole, away})
        NAV_fn_vBuildPolygonsFromCorners(s);
    ENG_fn_bArrayPushPointer(&OwnGraph(owner)->m_stShapes, hole);
    ENG_fn_bArrayPushPointer(&OwnGraph(owner)->m_stShapes, away);
    ENG_st_Array* regions = &OwnGraph(owner)->m_stOwnRegions;
    NAV_fn_vRebuildRegions(regions, owner, &OwnGraph(owner)->m_stShapes);
    ASSERT_EQ(regions->m_ulCount, 1u);
    const NAV_st_NavPolygon* r = ENG_fn_pArrayData<NAV_st_NavPolygon>(regions);
    ASSERT_EQ(r->m_stRingLengths.m_ulCount, 2u);
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&r->m_stRingLengths)[0], 4);  // the inset square
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&r->m_stRingLengths)[1], 12); // the bevelled hole
    ASSERT_EQ(r->m_stEdgeLinks.m_ulCount, 16u);
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_EdgeLink>(&r->m_stEdgeLinks)[0].m_pstSource, Sub(owner, 0));
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_EdgeLink>(&r->m_stEdgeLinks)[4].m_pstSource, Sub(hole, 0));
    EXPECT_FLOAT_EQ(r->m_fMaxHeight, 2.0f);
    const V3 inHole{6.5f, 6.5f, 0}, onArea{2, 2, 0};
    EXPECT_FALSE(NAV_fn_bPointInPolygon(r, &inHole, false, 0xFFFFFFFF));
    EXPECT_TRUE(NAV_fn_bPointInPolygon(r, &onArea, false, 0xFFFFFFFF));
}

// The owning shape heads the list of registered shapes that regions take
// their holes from. Its polygons are the area: even when its first corner
// lies inside ring 0 (here a stored polygon that a kind-8 shape keeps), it
// adds no ring of its own.
TEST_F(NavBuildTest, ARegionNeverTakesItsOwnShapeAsAHole)
{
    NAV_st_NavShape* owner = Owner(0x3, {{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}});
    owner->m_uwKind = 8;
    ENG_st_Array* set = NAV_fn_pOwnWorkingPolygons(owner);
    NAV_st_ShapePolygon p{};
    for (const V3& v : {V3{-5, -5, 0}, V3{25, -5, 0}, V3{25, 25, 0}, V3{-5, 25, 0}}) {
        NAV_fn_pAppendPoint(&p.m_stVertices, &v);
        const NAV_st_EdgeLink l{Sub(owner, 0), 1};
        NAV_fn_bAppendEdgeLink(&p.m_stEdgeLinks, &l);
    }
    NAV_fn_vCopyShapePolygon(set, &p);
    ENG_fn_vArrayFree(&p.m_stVertices);
    ENG_fn_vArrayFree(&p.m_stEdgeLinks);
    NAV_st_NavShape* hole = Owner(0x5, {{5, 5, 0}, {5, 8, 0}, {8, 8, 0}, {8, 5, 0}});
    NAV_fn_vBuildPolygonsFromCorners(owner);  // kind 8: the stored polygon stays
    NAV_fn_vBuildPolygonsFromCorners(hole);
    ENG_fn_bArrayPushPointer(&OwnGraph(owner)->m_stShapes, hole);
    ENG_st_Array* regions = &OwnGraph(owner)->m_stOwnRegions;
    NAV_fn_vRebuildRegions(regions, owner, &OwnGraph(owner)->m_stShapes);
    ASSERT_EQ(regions->m_ulCount, 1u);
    const NAV_st_NavPolygon* r = ENG_fn_pArrayData<NAV_st_NavPolygon>(regions);
    ASSERT_EQ(r->m_stRingLengths.m_ulCount, 2u);  // the area and the hole
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&r->m_stRingLengths)[0], 4);
    EXPECT_EQ(ENG_fn_pArrayData<u16>(&r->m_stRingLengths)[1], 12);
    const V3 corner{0, 0, 0};
    EXPECT_TRUE(NAV_fn_bPointInPolygon(r, &corner, false, 0xFFFFFFFF));
}

class NavLinkTest : public NavBuildTest {
protected:
    GAO_st_GameObject* Corner(V3 position, NAV_st_NavShape* shape)
    {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        o->m_ucKind = GAO_C_ucKindNavShapeOwner;
        GAO_fn_lChangeIdentityFlags(o, 0x101);
        GAO_fn_vSetGlobalPosition(o, &position);
        o->m_pstExtended->m_pstOwnNavShape = shape;
        NAV_st_SubShape* sub = NAV_fn_pNewSubShape();
        sub->m_pstTarget = o;
        ENG_fn_bArrayPushPointer(&shape->m_stSubShapes, sub);
        return o;
    }
    void Portal(NAV_st_NavShape* shape, GAO_st_GameObject* first, GAO_st_GameObject* second)
    {
        auto* p = static_cast<NAV_st_PortalReference*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_PortalReference)));
        *p = NAV_st_PortalReference{1, 0x200, first, second};
        ENG_fn_bArrayPushPointer(&shape->m_stReferences, p);
    }
};

// A square area with four portal corners leading to one neighbour: when
// the far corners of (fourth, first) and of (second, third) lie to the
// right of the way between the near ones, the links wrap round the ring.
TEST_F(NavLinkTest, PortalCandidatesPairUpIntoGraphLinks)
{
    struct Case {
        const char* what;
        f32 farX[4];
        u16 own[2][2];
        u16 other[2][2];
    } cases[] = {
        {"wrap rule met: (fourth, first), (second, third)", {-5, 15, 15, -5}, {{3, 0}, {1, 2}}, {{3, 0}, {1, 2}}},
        {"wrap rule not met: (first, second), (third, fourth)", {5, 15, 15, 5}, {{0, 1}, {2, 3}}, {{0, 1}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NAV_st_NavShape* s = Owner(0x3, {});
        NAV_st_NavShape* t = Owner(0x3, {});
        const V3 nearAt[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
        GAO_st_GameObject* nearObjects[4];
        GAO_st_GameObject* farObjects[4];
        for (int i = 0; i < 4; ++i)
            nearObjects[i] = Corner(nearAt[i], s);
        for (int i = 0; i < 4; ++i)
            farObjects[i] = Corner({c.farX[i], nearAt[i].y, 0}, t);
        for (int i = 0; i < 4; ++i)
            Portal(s, nearObjects[i], farObjects[i]);
        NAV_fn_vBuildOutline(&OwnGraph(s)->m_stOwnOutline, s, &OwnGraph(s)->m_stShapes);
        NAV_fn_vBuildGraphLinks(OwnGraph(s));
        const NAV_st_NavGraph* g = OwnGraph(s);
        EXPECT_EQ(g->m_ucBusy, 0);
        ASSERT_EQ(g->m_stGraphLinks.m_ulCount, 2u);
        const auto* links = ENG_fn_pArrayData<NAV_st_GraphLink>(&g->m_stGraphLinks);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(links[k].m_uwOwnFirst, c.own[k][0]) << k;
            EXPECT_EQ(links[k].m_uwOwnLast, c.own[k][1]) << k;
            EXPECT_EQ(links[k].m_uwOtherFirst, c.other[k][0]) << k;
            EXPECT_EQ(links[k].m_uwOtherLast, c.other[k][1]) << k;
            EXPECT_EQ(links[k].m_pstOtherShape, t);
            EXPECT_EQ(links[k].m_uwFlags, 1);
            EXPECT_EQ(links[k].m_pstOwner, g);
        }
        for (u32 i = 0; i < 4; ++i)
            EXPECT_TRUE(Sub(s, i)->m_uwState & NAV_C_uwCornerPassable) << i;
        for (u32 i = 0; i < 4; ++i)
            EXPECT_FALSE(Sub(t, i)->m_uwState & NAV_C_uwCornerPassable) << i;
        for (GAO_st_GameObject* o : nearObjects)
            o->m_pstExtended->m_pstOwnNavShape = nullptr;
        for (GAO_st_GameObject* o : farObjects)
            o->m_pstExtended->m_pstOwnNavShape = nullptr;
    }
}

TEST_F(NavLinkTest, AnOddNumberOfPortalsMakesTheGraphBusy)
{
    NAV_st_NavShape* s = Owner(0x3, {});
    NAV_st_NavShape* t = Owner(0x3, {});
    GAO_st_GameObject* a = Corner({0, 0, 0}, s);
    GAO_st_GameObject* b = Corner({10, 0, 0}, s);
    Corner({10, 10, 0}, s);
    GAO_st_GameObject* fa = Corner({0, -5, 0}, t);
    GAO_st_GameObject* fb = Corner({10, -5, 0}, t);
    Portal(s, fa, a);  // the near object is found whichever comes first
    Portal(s, b, fb);
    Portal(s, a, fb);
    NAV_fn_vBuildOutline(&OwnGraph(s)->m_stOwnOutline, s, &OwnGraph(s)->m_stShapes);
    NAV_fn_vBuildGraphLinks(OwnGraph(s));
    EXPECT_EQ(OwnGraph(s)->m_ucBusy, 1);
    for (GAO_st_GameObject* o : {a, b, fa, fb})
        o->m_pstExtended->m_pstOwnNavShape = nullptr;
    Sub(s, 2)->m_pstTarget->m_pstExtended->m_pstOwnNavShape = nullptr;
}

// The world's entries in the order its preparation calls them: an area and
// two overlapping obstacles sharing its graph.
TEST_F(NavBuildTest, TheWorldsEntriesPrepareSharingShapesAndRebuildTheGraph)
{
    BigFileWriter w;
    NavCornerShape area, x, y;
    area.flags = 0x3;
    area.corners = {{0, 0, 0}, {30, 0, 0}, {30, 30, 0}, {0, 30, 0}};
    x.flags = 0x4;
    x.corners = {{5, 5, 0}, {5, 12, 0}, {12, 12, 0}, {12, 5, 0}};
    y.flags = 0x4;
    y.corners = {{9, 9, 0}, {9, 16, 0}, {16, 16, 0}, {16, 9, 0}};
    AddNavCornerShape(&w, 0x1000, 0x100, area);
    AddNavCornerShape(&w, 0x1001, 0x110, x);
    AddNavCornerShape(&w, 0x1002, 0x120, y);
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* owners[] = {LoadShape(0x1000)};
    NAV_st_NavShape* sharing[] = {LoadShape(0x1001), LoadShape(0x1002)};
    ASSERT_TRUE(NAV_fn_bShapeHasCells(owners[0]));
    NAV_fn_vRestartSubShapes(owners[0]);
    for (NAV_st_NavShape* s : sharing)
        NAV_fn_vAssignSubShape(s, owners, 1);
    NAV_fn_vRecomputeShapeCells(owners[0]);
    for (NAV_st_NavShape* s : sharing) {
        NAV_fn_vRecomputeShapeCells(s);
        NAV_fn_vFinishSubShape(s);
    }
    NAV_fn_vFinishShapeGraph(owners[0]);

    const NAV_st_NavGraph* g = OwnGraph(owners[0]);
    ASSERT_EQ(g->m_stShapes.m_ulCount, 3u);
    EXPECT_EQ(sharing[0]->m_pstWorkingPolygons->m_ulCount, 0u);  // merged into the second
    ASSERT_EQ(sharing[1]->m_pstWorkingPolygons->m_ulCount, 1u);
    EXPECT_EQ(sharing[1]->m_ucWorkingChanged, 1);
    ASSERT_EQ(g->m_stOwnRegions.m_ulCount, 1u);
    const NAV_st_NavPolygon* r = ENG_fn_pArrayData<NAV_st_NavPolygon>(&g->m_stOwnRegions);
    EXPECT_EQ(r->m_stRingLengths.m_ulCount, 2u);  // the area and the merged obstacle
    // The outline: the area's corners and the first obstacle's; the second
    // crosses the first and adds no ring.
    ASSERT_EQ(g->m_stOwnOutline.m_stRingLengths.m_ulCount, 2u);
    const V3 inObstacle{10.5f, 10.5f, 0}, free{2, 25, 0};
    EXPECT_TRUE(NAV_fn_bPointInRegions(g, &free, 10.0f));
    EXPECT_FALSE(NAV_fn_bPointInRegions(g, &inObstacle, 10.0f));
    EXPECT_TRUE(NAV_fn_bShapeContainsPoint(owners[0], &free));
}

// Sharing shapes of one graph are cut pair by pair, each pair with a bound of
// its own: eight overlapping stars of 121 corners make 28 pairs, each costly.
// The world's preparation is one change: the edge tests it walks stay within
// its bound, and what it leaves as it was is told in one line.
TEST_F(NavBuildTest, AWorldsPreparationWalksNoMoreThanItsBound)
{
    BigFileWriter w;
    NavCornerShape area;
    area.flags = 0x3;
    area.corners = {{-10, -10, 0}, {20, -10, 0}, {20, 20, 0}, {-10, 20, 0}};
    AddNavCornerShape(&w, 0x1000, 0x100, area);
    constexpr u32 kStars = 8, kCorners = 121;
    for (u32 k = 0; k < kStars; ++k) {
        NavCornerShape star;
        star.flags = 0x4;
        for (u32 i = 0; i < kCorners; ++i) {
            const float a = 6.2831853f * float((i * (kCorners / 2)) % kCorners) / float(kCorners) + 0.01f * float(k);
            star.corners.push_back({3.0f + 2.5f * std::cos(a), 2.5f * std::sin(a), 0.0f});
        }
        AddNavCornerShape(&w, 0x2000 + k * 0x400, 0x2000 + k * 0x400 + 1, star);
    }
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* owners[] = {LoadShape(0x1000)};
    std::vector<NAV_st_NavShape*> sharing;
    for (u32 k = 0; k < kStars; ++k)
        sharing.push_back(LoadShape(0x2000 + k * 0x400));
    NAV_fn_vRestartSubShapes(owners[0]);
    for (NAV_st_NavShape* s : sharing)
        NAV_fn_vAssignSubShape(s, owners, 1);
    ErrorLog log;
    const u64 before = NAV_fn_ullEdgeTestsWalked();
    NAV_fn_vPrepareNavShapes(owners, 1, sharing.data(), u32(sharing.size()));
    const u64 walked = NAV_fn_ullEdgeTestsWalked() - before;
    std::printf("edge tests walked: %llu, error lines: %zu\n", static_cast<unsigned long long>(walked),
                log.Errors().size());
    EXPECT_LE(walked, NAV_C_ullMaxWorldEdgeTests);
    EXPECT_EQ(log.Count("NAV: a world's navigation preparation left"), 1u);
    EXPECT_LE(log.Errors().size(), NAV_C_ullMaxWorldEdgeTests / NAV_C_ullMaxChangeEdgeTests * 2);
}

}  // namespace
}  // namespace kova_test
