// The world navigation build over a fixture world: corners' entry points and
// their visibility links inside a graph, link ends that see each other, the
// final pass that removes one-way links between shapes, a second build that
// gives the same links, and link shapes without sub-shapes; graphs joined by
// seams, linked across their combined area, seam to seam, and alone when
// their neighbour is busy.
#include "tests/engine/physics/nav_fixture.h"

#include "engine/physics/nav_build.h"
#include "engine/physics/nav_polygons.h"
#include "engine/physics/nav_world.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"

#include <tuple>

namespace {

class NavWorldBuildTest : public NavTest {
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        m_pWorld = Low<WOR_st_World>();
        WOR_fn_vInitSlotTable(&m_pWorld->m_stNavShapeTable, 2.0f);
    }
    void TearDown() override
    {
        WOR_fn_vFreeSlotTable(&m_pWorld->m_stNavShapeTable);
        NavTest::TearDown();
    }
    NAV_st_NavShape* Listed(NAV_st_NavShape* s)
    {
        WOR_fn_lPtrSlotAdd(&m_pWorld->m_stNavShapeTable, s);
        return s;
    }

    // A sharing shape of the area registered in its graph: its corners a ring
    // of the outline and of the region (clockwise: a hole).
    NAV_st_NavShape* Hole(NAV_st_NavShape* area, std::initializer_list<V3> corners)
    {
        NAV_st_NavGraph* g = G(area);
        std::vector<V3> v(corners);
        NAV_st_NavShape* h = BareShape(NAV_C_uwShapeSubShape);
        h->m_pGraph = area;
        ENG_fn_bArrayPushPointer(&g->m_stShapes, h);
        EXPECT_TRUE(NAV_fn_bAppendRing(&g->m_stOwnOutline, v.data(), u32(v.size())));
        auto* region = ENG_fn_pArrayData<NAV_st_NavPolygon>(&g->m_stOwnRegions);
        EXPECT_TRUE(NAV_fn_bAppendRing(region, v.data(), u32(v.size())));
        for (const V3& c : v) {
            NAV_st_SubShape* sub = Sub(c);
            ENG_fn_bArrayPushPointer(&h->m_stSubShapes, sub);
            const NAV_st_EdgeLink link{sub, 0};
            ENG_fn_pArrayPush(&region->m_stEdgeLinks, sizeof(link), &link);
        }
        return h;
    }

    // A 10 x 10 area with a wall (a hole 2 wide, 6 high) in its middle: the
    // hole's corners are a sharing shape registered after the area, so that
    // they have link indices 4 to 7.
    NAV_st_NavShape* WalledArea()
    {
        NAV_st_NavShape* s = Listed(AreaShape({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
        Hole(s, {{4, 2, 0}, {4, 8, 0}, {6, 8, 0}, {6, 2, 0}});
        return s;
    }

    // A link end standing on the area's graph; the link's far end stands nowhere.
    std::pair<GAO_st_GameObject*, NAV_st_NavShape*> LinkEndOn(NAV_st_NavShape* area, V3 pos)
    {
        GAO_st_GameObject* end = Object(pos);
        GAO_st_GameObject* far = Object({pos.x, pos.y, 50});
        NAV_st_NavShape* link = Listed(LinkShape({end, far}));
        ENG_fn_bArrayPushPointer(&G(area)->m_stObjects, end);
        return {end, link};
    }

    // A seam between a's corners ownFirst..ownLast and b's otherFirst..
    // otherLast (both forward in their rings), as a graph link on each side.
    void Seam(NAV_st_NavShape* a, u16 ownFirst, u16 ownLast, NAV_st_NavShape* b, u16 otherFirst, u16 otherLast)
    {
        AddGraphLink(a, ownFirst, ownLast, b, otherFirst, otherLast);
        AddGraphLink(b, otherFirst, otherLast, a, ownFirst, ownLast);
    }

    // The regions a world preparation gives the area: its corners and its
    // holes' offset by the clearance of its kind (0.8).
    void Prepare(NAV_st_NavShape* area)
    {
        NAV_st_NavGraph* g = G(area);
        auto** shapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&g->m_stShapes);
        for (u32 i = 0; i < g->m_stShapes.m_ulCount; ++i) {
            shapes[i]->m_uwFlags |= NAV_C_uwShapeKeepLinkEnds;
            NAV_fn_vBuildPolygonsFromCorners(shapes[i]);
            if (i > 0)
                NAV_fn_vMergeIntoReferredShape(shapes[i]);
        }
        NAV_fn_vRebuildRegions(&g->m_stOwnRegions, area, &g->m_stShapes);
    }

    // A 10 x 10 room with a wall in it (corners 6 to 9) and a door on its
    // right (corners 2 and 3) into a corridor 4 wide that turns north at
    // x = 16 (its inner corner 4 at (16, 7)); with a second door on top
    // (corners 5 and 6) into a short corridor when asked.
    struct Rooms {
        NAV_st_NavShape* room;
        NAV_st_NavShape* wall;
        NAV_st_NavShape* corridor;
        NAV_st_NavShape* top;
    };
    Rooms RoomAndCorridors(bool bTopDoor)
    {
        Rooms r{};
        if (bTopDoor)
            r.room = Listed(AreaShape(
                {{0, 0, 0}, {10, 0, 0}, {10, 3, 0}, {10, 7, 0}, {10, 10, 0}, {7, 10, 0}, {3, 10, 0}, {0, 10, 0}}));
        else
            r.room = Listed(AreaShape({{0, 0, 0}, {10, 0, 0}, {10, 3, 0}, {10, 7, 0}, {10, 10, 0}, {0, 10, 0}}));
        r.wall = Hole(r.room, {{3, 6, 0}, {3, 8, 0}, {5, 8, 0}, {5, 6, 0}});
        // The top door is the room's first graph link.
        if (bTopDoor) {
            r.top = Listed(AreaShape({{3, 10, 0}, {7, 10, 0}, {7, 16, 0}, {3, 16, 0}}));
            Seam(r.room, 5, 6, r.top, 0, 1);
            Prepare(r.top);
        }
        r.corridor = Listed(AreaShape({{10, 3, 0}, {20, 3, 0}, {20, 15, 0}, {16, 15, 0}, {16, 7, 0}, {10, 7, 0}}));
        Seam(r.room, 2, 3, r.corridor, 5, 0);
        Prepare(r.room);
        Prepare(r.corridor);
        return r;
    }

    // Every link of every corner: corner, side, shape, region, other side.
    std::vector<std::tuple<const NAV_st_SubShape*, u32, const void*, u32, u32>> Snapshot() const
    {
        std::vector<std::tuple<const NAV_st_SubShape*, u32, const void*, u32, u32>> all;
        for (const NAV_st_SubShape* sub : m_Subs)
            for (u32 side = 0; side < 3; ++side)
                for (const NAV_st_SubShapeLink& k : Links(sub, side))
                    all.emplace_back(sub, side, k.m_pstOtherShape, k.m_ulRegionIndex, k.m_ucOtherSide);
        return all;
    }

    // Whether any side of the corner links to the region of the shape
    // (arriving on the given side, any when 255).
    static bool LinksTo(const NAV_st_SubShape* s, const NAV_st_NavShape* shape, u32 region, u32 otherSide = 255)
    {
        for (const NAV_st_SubShapeLink& k : AllLinks(s))
            if (k.m_pstOtherShape == shape && k.m_ulRegionIndex == region &&
                (otherSide == 255 || k.m_ucOtherSide == otherSide))
                return true;
        return false;
    }

    static std::vector<NAV_st_SubShapeLink> Links(const NAV_st_SubShape* s, u32 side)
    {
        const auto* k = ENG_fn_pArrayData<NAV_st_SubShapeLink>(&s->m_astLinks[side]);
        return std::vector<NAV_st_SubShapeLink>(k, k + s->m_astLinks[side].m_ulCount);
    }
    static std::vector<NAV_st_SubShapeLink> AllLinks(const NAV_st_SubShape* s)
    {
        std::vector<NAV_st_SubShapeLink> all;
        for (u32 side = 0; side < 3; ++side)
            for (const NAV_st_SubShapeLink& k : Links(s, side))
                all.push_back(k);
        return all;
    }

    WOR_st_World* m_pWorld = nullptr;
};

TEST_F(NavWorldBuildTest, OneShapeWithoutGraphLinksGetsItsVisibilityAndLinkEndLinksOnly)
{
    NAV_st_NavShape* s = WalledArea();
    NAV_st_NavShape* wall = ENG_fn_pArrayData<NAV_st_NavShape*>(&G(s)->m_stShapes)[1];
    auto [end, link] = LinkEndOn(s, {2, 5, 0});
    EXPECT_EQ(NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr), 1u);

    // The wall's corners are the reflex ones: each links to corners it sees,
    // all in this graph, by their link indices.
    u32 visibility = 0;
    for (u32 c = 0; c < 4; ++c) {
        const NAV_st_SubShape* corner = SubOf(wall, c);
        const V3& e = corner->m_astEntry[0];
        EXPECT_FALSE(e.x == 0 && e.y == 0) << c;
        for (const NAV_st_SubShapeLink& k : AllLinks(corner)) {
            if (k.m_ucOtherSide == NAV_C_ucSideLinkEnd) {
                EXPECT_EQ(k.m_pstOtherShape, link);
                continue;
            }
            ++visibility;
            EXPECT_EQ(k.m_pstOtherShape, s);
            EXPECT_LT(k.m_ulRegionIndex, 8u);
            EXPECT_NE(k.m_ulRegionIndex, 4u + c);
            EXPECT_EQ(k.m_ucAlive, 1);
            EXPECT_EQ(k.m_ucDropped, 0);
        }
    }
    EXPECT_GT(visibility, 0u);
    // The area's own corners turn away: they make no links of their own.
    for (u32 c = 0; c < 4; ++c)
        for (const NAV_st_SubShapeLink& k : AllLinks(SubOf(s, c)))
            EXPECT_EQ(k.m_ucOtherSide, NAV_C_ucSideLinkEnd);

    // The link end, at (2, 5), sees the wall's two left corners.
    NAV_st_SubShape* e = SubOf(link, 0);
    std::vector<u32> seen;
    for (const NAV_st_SubShapeLink& k : Links(e, 1))
        if (k.m_pstOtherShape == s)
            seen.push_back(k.m_ulRegionIndex);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 4u), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 5u), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), 6u), seen.end());
}

// Prepared with its clearance, each corner of the wall is rounded into three
// vertices of one sub-shape (marks 0 to 2): the corner's own marks link to
// each other, so that a search walks round the corner from mark to mark and
// finds its way round the wall to the far side.
TEST_F(NavWorldBuildTest, ARoundedCornerIsWalkedRoundAndTheSearchGoesRoundTheWall)
{
    NAV_st_NavShape* s = WalledArea();
    Prepare(s);
    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);
    NAV_st_NavShape* wall = ENG_fn_pArrayData<NAV_st_NavShape*>(&G(s)->m_stShapes)[1];
    for (u32 c = 0; c < 4; ++c) {
        const NAV_st_SubShape* corner = SubOf(wall, c);
        const u32 own = NAV_fn_uwGetLinkIndex(G(s), corner);
        for (u32 side = 0; side < 3; ++side) {
            ASSERT_FALSE(corner->m_astEntry[side].x == 0 && corner->m_astEntry[side].y == 0) << c << " " << side;
            for (const NAV_st_SubShapeLink& k : Links(corner, side))
                EXPECT_FALSE(k.m_ulRegionIndex == own && k.m_ucOtherSide == side) << "no link to itself";
        }
        EXPECT_TRUE(LinksTo(corner, s, own, 1)) << "the middle mark, corner " << c;
    }

    NAV_st_NavBlock* b = Block();
    const V3 start{1, 5, 0}, goal{9, 5, 0};
    NAV_fn_vStartPathRequest(&start, b, &goal);
    ASSERT_TRUE(NAV_fn_bIsSearching(b));
    for (int i = 0; i < 20 && NAV_fn_bIsSearching(b); ++i)
        NAV_fn_lRunSearch(b);
    ASSERT_EQ(b->m_ulPathState, NAV_C_ulPathFound);
    ENG_st_Array points{};
    ASSERT_TRUE(NAV_fn_bTakePath(b, &points));
    const auto* p = ENG_fn_pArrayData<MTH_st_Vector3>(&points);
    ASSERT_GE(points.m_ulCount, 3u);
    EXPECT_FLOAT_EQ(p[points.m_ulCount - 1].x, 9.0f);
    // Every point between the wall's sides lies beyond its ends.
    for (u32 i = 0; i < points.m_ulCount; ++i)
        if (p[i].x > 3.5f && p[i].x < 6.5f) {
            EXPECT_TRUE(p[i].y < 2.0f || p[i].y > 8.0f) << p[i].x << ", " << p[i].y;
        }
    ENG_fn_vArrayFree(&points);
}

TEST_F(NavWorldBuildTest, LinkEndsThatSeeEachOtherAreLinkedBothWaysAndAWallParts)
{
    NAV_st_NavShape* s = WalledArea();
    auto [a, la] = LinkEndOn(s, {2, 9, 0});
    auto [b, lb] = LinkEndOn(s, {8, 9, 0});
    auto [c, lc] = LinkEndOn(s, {8, 5, 0});  // behind the wall from a
    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);

    auto towards = [&](NAV_st_NavShape* from, NAV_st_NavShape* to) {
        u32 n = 0;
        for (const NAV_st_SubShapeLink& k : Links(SubOf(from, 0), 1))
            if (k.m_pstOtherShape == to && k.m_ucOtherSide == NAV_C_ucSideLinkEnd && k.m_ulRegionIndex == 0)
                ++n;
        return n;
    };
    EXPECT_EQ(towards(la, lb), 1u);
    EXPECT_EQ(towards(lb, la), 1u);
    EXPECT_EQ(towards(la, lc), 0u);
    EXPECT_EQ(towards(lc, la), 0u);
    EXPECT_EQ(towards(lb, lc), 1u);
    const NAV_st_SubShapeLink k = Links(SubOf(la, 0), 1)[0];
    EXPECT_FLOAT_EQ(SubOf(lb, 0)->m_astEntry[1].x, 8.0f);
    EXPECT_EQ(k.m_ucAlive, 1);
}

TEST_F(NavWorldBuildTest, TheFinalPassRemovesALinkTheOtherShapeDoesNotAnswer)
{
    NAV_st_NavShape* a = Listed(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
    NAV_st_NavShape* b = Listed(AreaShape({{5, 0, 0}, {9, 0, 0}, {9, 4, 0}, {5, 4, 0}}));
    for (NAV_st_NavShape* s : {a, b})
        for (u32 i = 0; i < 4; ++i) {
            GAO_st_GameObject* o = Object(SubOf(s, i)->m_stPosition);
            o->m_pstExtended->m_pstOwnNavShape = s;
            SubOf(s, i)->m_pstTarget = o;
        }
    LinkCorners(a, 1, b, 0);  // one way
    LinkCorners(a, 2, b, 3);  // answered
    LinkCorners(b, 3, a, 2);
    LinkCorners(a, 2, a, 0);  // within one shape: never asked for an answer
    NAV_fn_vRemoveOneWayLinks(m_pWorld);
    EXPECT_EQ(SubOf(a, 1)->m_astLinks[0].m_ulCount, 0u);
    EXPECT_EQ(SubOf(a, 2)->m_astLinks[0].m_ulCount, 2u);
    EXPECT_EQ(SubOf(b, 3)->m_astLinks[0].m_ulCount, 1u);
}

TEST_F(NavWorldBuildTest, ASecondBuildGivesTheSameLinksAndEmptyLinkShapesArePassedOver)
{
    NAV_st_NavShape* s = WalledArea();
    LinkEndOn(s, {2, 9, 0});
    LinkEndOn(s, {8, 1, 0});
    Listed(BareShape(NAV_C_uwShapeLink));  // a link shape without sub-shapes
    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);
    const auto first = Snapshot();
    EXPECT_FALSE(first.empty());
    u32 regions = 0;
    EXPECT_EQ(NAV_fn_ulBuildNavigationLinks(m_pWorld, &regions), 1u);
    EXPECT_EQ(regions, 1u);
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(NavWorldBuildTest, GraphsJoinedByASeamAreLinkedAcrossTheirCombinedArea)
{
    Rooms r = RoomAndCorridors(false);
    EXPECT_EQ(NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr), 2u);

    // The door's corners of both sides see each other through the door:
    // linked both ways on side 1, each naming the other's graph.
    for (u32 roomCorner : {2u, 3u}) {
        EXPECT_TRUE(LinksTo(SubOf(r.room, roomCorner), r.corridor, 0, 1)) << roomCorner;
        EXPECT_TRUE(LinksTo(SubOf(r.room, roomCorner), r.corridor, 5, 1)) << roomCorner;
    }
    for (u32 corridorCorner : {0u, 5u}) {
        EXPECT_TRUE(LinksTo(SubOf(r.corridor, corridorCorner), r.room, 2, 1)) << corridorCorner;
        EXPECT_TRUE(LinksTo(SubOf(r.corridor, corridorCorner), r.room, 3, 1)) << corridorCorner;
    }
    // A corner of the wall sees the corridor's inner corner through the door.
    bool wallSeesCorridor = false;
    for (u32 c = 0; c < 4; ++c)
        wallSeesCorridor = wallSeesCorridor || LinksTo(SubOf(r.wall, c), r.corridor, 4);
    EXPECT_TRUE(wallSeesCorridor);
    // The corridor's inner corner answers from its own side.
    bool cornerSeesRoom = false;
    for (const NAV_st_SubShapeLink& k : AllLinks(SubOf(r.corridor, 4)))
        cornerSeesRoom = cornerSeesRoom || k.m_pstOtherShape == r.room;
    EXPECT_TRUE(cornerSeesRoom);

    // Every entry point lies on its own graph's area, and every link names
    // a corner its shape has.
    for (NAV_st_NavShape* s : {r.room, r.wall, r.corridor}) {
        const NAV_st_NavGraph* own = G(s);
        for (u32 c = 0; c < s->m_stSubShapes.m_ulCount; ++c)
            for (const V3& e : SubOf(s, c)->m_astEntry)
                if (e.x != 0 || e.y != 0) {
                    EXPECT_TRUE(NAV_fn_bPointInRegions(own, &e, 2.0f)) << c << " " << e.x << "," << e.y;
                }
        for (u32 c = 0; c < s->m_stSubShapes.m_ulCount; ++c)
            for (const NAV_st_SubShapeLink& k : AllLinks(SubOf(s, c))) {
                ASSERT_TRUE(k.m_pstOtherShape == r.room || k.m_pstOtherShape == r.corridor);
                EXPECT_NE(NAV_fn_pGetLink(G(k.m_pstOtherShape), k.m_ulRegionIndex), nullptr);
            }
    }
}

TEST_F(NavWorldBuildTest, LinkEndsOfJoinedGraphsSeeEachOtherThroughTheDoorButNotThroughAWall)
{
    Rooms r = RoomAndCorridors(false);
    auto [inRoom, roomLink] = LinkEndOn(r.room, {8, 5, 0});
    auto [behindWall, wallLink] = LinkEndOn(r.room, {2, 7, 0});
    auto [inCorridor, corridorLink] = LinkEndOn(r.corridor, {14, 5, 0});
    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);

    EXPECT_TRUE(LinksTo(SubOf(roomLink, 0), corridorLink, 0, NAV_C_ucSideLinkEnd));
    EXPECT_TRUE(LinksTo(SubOf(corridorLink, 0), roomLink, 0, NAV_C_ucSideLinkEnd));
    EXPECT_FALSE(LinksTo(SubOf(wallLink, 0), corridorLink, 0));
    EXPECT_FALSE(LinksTo(SubOf(corridorLink, 0), wallLink, 0));
    // The room's link end reaches the corridor's inner corner through the door.
    EXPECT_TRUE(LinksTo(SubOf(roomLink, 0), r.corridor, 4));
}

TEST_F(NavWorldBuildTest, TheSeamsOfAGraphAreLinkedToEachOther)
{
    Rooms r = RoomAndCorridors(true);
    EXPECT_EQ(NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr), 3u);
    // The right door's corners and the top door's right corner see each
    // other across the room: linked both ways, inside the room's graph, every
    // entry point of one to every entry point of the other. The wall stands
    // between them and the top door's left corner.
    for (u32 right : {2u, 3u}) {
        for (u32 side : {0u, 1u, 2u}) {
            EXPECT_TRUE(LinksTo(SubOf(r.room, right), r.room, 5, side)) << right << " " << side;
            EXPECT_TRUE(LinksTo(SubOf(r.room, 5), r.room, right, side)) << right << " " << side;
        }
        EXPECT_FALSE(LinksTo(SubOf(r.room, right), r.room, 6)) << right;
        EXPECT_FALSE(LinksTo(SubOf(r.room, 6), r.room, right)) << right;
    }
    // And the top door is a door: its corners link to the top corridor's.
    EXPECT_TRUE(LinksTo(SubOf(r.room, 5), r.top, 1, 1) || LinksTo(SubOf(r.room, 5), r.top, 0, 1));
}

TEST_F(NavWorldBuildTest, ADoorCornerCountsOnlyWhenItsGraphIsPairedWithTheGraphItsPortalNames)
{
    Rooms r = RoomAndCorridors(true);
    // The top door's right corner names, through its portal, the room and
    // the top corridor.
    NAV_st_SubShape* corner = SubOf(r.room, 5);
    GAO_st_GameObject* near = Object(corner->m_stPosition);
    near->m_pstExtended->m_pstOwnNavShape = r.room;
    GAO_st_GameObject* far = Object(corner->m_stPosition);
    far->m_pstExtended->m_pstOwnNavShape = r.top;
    auto* portal = Low<NAV_st_PortalReference>();
    portal->m_uwValue = 0x200;
    portal->m_pstFirst = near;
    portal->m_pstSecond = far;
    ENG_fn_bArrayPushPointer(&r.room->m_stReferences, portal);
    corner->m_pstTarget = near;
    corner->m_uwCornerId = 0;

    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);
    // Its middle entry point is the one of the room and top corridor's
    // combined area, where the corner turns around the door's side, below
    // the door (x < 7, clamped to the room): neither the room's pairing with the other corridor
    // nor the corridor's pairing with the room, made later, moved it to the
    // room's straight top edge (x = 7).
    const V3& e = corner->m_astEntry[1];
    EXPECT_LT(e.x, 6.9f) << e.x << "," << e.y;
}

// A graph that can be paired with none of its neighbours (the neighbour is
// busy, or the seam names a corner the graph does not have) is linked
// within itself, and nothing names the neighbour.
TEST_F(NavWorldBuildTest, AGraphPairedWithNoNeighbourIsStillLinkedWithinItself)
{
    for (const bool bBusy : {true, false}) {
        SCOPED_TRACE(bBusy ? "busy neighbour" : "seam past the room's corners");
        Rooms r = RoomAndCorridors(false);
        if (bBusy) {
            G(r.corridor)->m_ucBusy = 1;
        } else {
            for (NAV_st_NavShape* s : {r.room, r.corridor}) {
                auto* link = ENG_fn_pArrayData<NAV_st_GraphLink>(&G(s)->m_stGraphLinks);
                (s == r.room ? link->m_uwOwnLast : link->m_uwOtherLast) = 99;
            }
        }
        NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);
        u32 withinRoom = 0;
        for (u32 c = 0; c < 4; ++c)
            for (const NAV_st_SubShapeLink& k : AllLinks(SubOf(r.wall, c))) {
                EXPECT_EQ(k.m_pstOtherShape, r.room);
                ++withinRoom;
            }
        EXPECT_GT(withinRoom, 0u);
        for (u32 c = 0; c < r.room->m_stSubShapes.m_ulCount; ++c)
            for (const NAV_st_SubShapeLink& k : AllLinks(SubOf(r.room, c)))
                EXPECT_NE(k.m_pstOtherShape, r.corridor);
        // The next world.
        WOR_fn_vFreeSlotTable(&m_pWorld->m_stNavShapeTable);
        WOR_fn_vInitSlotTable(&m_pWorld->m_stNavShapeTable, 2.0f);
    }
}

TEST_F(NavWorldBuildTest, ASecondBuildOfJoinedGraphsGivesTheSameLinks)
{
    RoomAndCorridors(true);
    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);
    const auto first = Snapshot();
    EXPECT_FALSE(first.empty());
    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);
    EXPECT_EQ(Snapshot(), first);
}

}  // namespace
