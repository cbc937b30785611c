// The world navigation build over a fixture world: corners' entry points and
// their visibility links inside a graph, link ends that see each other, the
// final pass that removes one-way links between shapes, a second build that
// gives the same links, and link shapes without sub-shapes.
#include "tests/engine/physics/nav_fixture.h"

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

    // A 10 x 10 area with a wall (a hole 2 wide, 6 high) in its middle: the
    // hole's corners are a sharing shape registered after the area, so that
    // they have link indices 4 to 7.
    NAV_st_NavShape* WalledArea()
    {
        NAV_st_NavShape* s = Listed(AreaShape({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
        NAV_st_NavGraph* g = G(s);
        const V3 hole[4] = {{4, 2, 0}, {4, 8, 0}, {6, 8, 0}, {6, 2, 0}};
        NAV_st_NavShape* h = BareShape(NAV_C_uwShapeSubShape);
        h->m_pGraph = s;
        ENG_fn_bArrayPushPointer(&g->m_stShapes, h);
        EXPECT_TRUE(NAV_fn_bAppendRing(&g->m_stOwnOutline, hole, 4));
        auto* region = ENG_fn_pArrayData<NAV_st_NavPolygon>(&g->m_stOwnRegions);
        EXPECT_TRUE(NAV_fn_bAppendRing(region, hole, 4));
        for (const V3& c : hole) {
            NAV_st_SubShape* sub = Sub(c);
            ENG_fn_bArrayPushPointer(&h->m_stSubShapes, sub);
            const NAV_st_EdgeLink link{sub, 0};
            ENG_fn_pArrayPush(&region->m_stEdgeLinks, sizeof(link), &link);
        }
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
    auto snapshot = [&]() {
        std::vector<std::tuple<const NAV_st_SubShape*, u32, const void*, u32, u32>> all;
        for (const NAV_st_SubShape* sub : m_Subs)
            for (u32 side = 0; side < 3; ++side)
                for (const NAV_st_SubShapeLink& k : Links(sub, side))
                    all.emplace_back(sub, side, k.m_pstOtherShape, k.m_ulRegionIndex, k.m_ucOtherSide);
        return all;
    };
    NAV_fn_ulBuildNavigationLinks(m_pWorld, nullptr);
    const auto first = snapshot();
    EXPECT_FALSE(first.empty());
    u32 regions = 0;
    EXPECT_EQ(NAV_fn_ulBuildNavigationLinks(m_pWorld, &regions), 1u);
    EXPECT_EQ(regions, 1u);
    EXPECT_EQ(snapshot(), first);
}

}  // namespace
