// Queries on a shape's graph: the point tests, an object's place in the
// area, the graph's object lists reached through the shape, and the
// description of one edge of an outline ring (shape rings and obstacle
// rings).
#include "engine/physics/nav_shape.h"
#include "tests/engine/physics/nav_fixture.h"

namespace {

class NavShapeQueryTest : public NavTest {
protected:
    // A 10 x 10 area (area id 7) with a hole shape around (4..6, 4..6) that
    // shares its graph (area id 9, ring 1), and an obstacle ring around
    // (1..2, 1..2) whose entry belongs to an obstacle of class 5 (ring 2).
    void SetUp() override
    {
        NavTest::SetUp();
        m_pArea = AreaShape({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
        m_pArea->m_uwAreaId = 7;
        m_pGraph = G(m_pArea);
        m_pHole = BareShape(NAV_C_uwShapeSubShape);
        m_pHole->m_pGraph = m_pArea;
        m_pHole->m_uwAreaId = 9;
        const V3 hole[] = {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}};
        for (const V3& v : hole)
            ENG_fn_bArrayPushPointer(&m_pHole->m_stSubShapes, Sub(v));
        ENG_fn_bArrayPushPointer(&m_pGraph->m_stShapes, m_pHole);
        EXPECT_TRUE(NAV_fn_bAppendRing(&m_pGraph->m_stOwnOutline, hole, 4));
        const V3 obstacle[] = {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 1, 0}};
        EXPECT_TRUE(NAV_fn_bAppendRing(&m_pGraph->m_stOwnOutline, obstacle, 4));
        m_pObstacle = Object({1.5f, 1.5f, 0});
        Block(m_pObstacle, false)->m_aucClass[0] = 5;
        NAV_fn_vAddObstacleEntry(m_pGraph, m_pObstacle);
        NAV_fn_vApplyEntryChanges(m_pGraph);
        m_pGraph->m_stOwnOutline.m_stObstacles = NAV_st_ObstacleRef{&m_pGraph->m_stObstacleEntries, 2};
    }

    NAV_st_NavShape* m_pArea = nullptr;
    NAV_st_NavShape* m_pHole = nullptr;
    NAV_st_NavGraph* m_pGraph = nullptr;
    GAO_st_GameObject* m_pObstacle = nullptr;
};

// The outline query counts every ring, the area test honours the obstacle
// entries, the first-ring test ignores every hole; all keep to the height
// range (its ends inside). A sharing shape answers from the graph it shares.
TEST_F(NavShapeQueryTest, PointTestsAnswerFromTheShapesGraph)
{
    struct Case {
        const char* what;
        V3 point;
        s32 outline;
        bool area, firstRing;
    } cases[] = {
        {"open floor", {8, 8, 0}, 1, true, true},
        {"in the hole shape", {5, 5, 0}, 0, false, true},
        {"in the obstacle", {1.5f, 1.5f, 0}, 0, false, true},
        {"on the top of the height range", {8, 8, 2.0f}, 1, true, true},
        {"above the height range", {8, 8, 2.5f}, 0, false, false},
        {"below the height range", {8, 8, -0.6f}, 0, false, false},
        {"outside", {12, 5, 0}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (NAV_st_NavShape* s : {m_pArea, m_pHole}) {
            EXPECT_EQ(NAV_fn_lQueryShapeGraph(s, &c.point), c.outline);
            EXPECT_EQ(NAV_fn_bPointOnShape(s, &c.point, true), c.area);
            EXPECT_EQ(NAV_fn_bPointOnShape(s, &c.point, false), c.firstRing);
            EXPECT_EQ(NAV_fn_bObjectInShapeArea(Object(c.point), s), c.area);
        }
    }
    // An obstacle on its way out no longer counts for the area.
    ENG_fn_pArrayData<NAV_st_ObstacleEntry>(&m_pGraph->m_stObstacleEntries)[0].m_ulState = NAV_C_ulObstacleLeaving;
    const V3 inObstacle{1.5f, 1.5f, 0};
    EXPECT_TRUE(NAV_fn_bPointOnShape(m_pArea, &inObstacle, true));
    EXPECT_EQ(NAV_fn_lQueryShapeGraph(m_pArea, &inObstacle), 0);

    // No object, or a shape without a graph (none of its own, a sharing
    // shape not assigned yet, or one referring to another sharing shape,
    // whose graph field names a shape), answers no.
    const V3 open{8, 8, 0};
    EXPECT_FALSE(NAV_fn_bObjectInShapeArea(nullptr, m_pArea));
    NAV_st_NavShape* unassigned = BareShape(NAV_C_uwShapeSubShape);
    NAV_st_NavShape* second = BareShape(NAV_C_uwShapeSubShape);
    second->m_pGraph = m_pHole;
    for (NAV_st_NavShape* s : {BareShape(0), BareShape(NAV_C_uwShapeLink), unassigned, second}) {
        EXPECT_EQ(NAV_fn_lQueryShapeGraph(s, &open), 0);
        EXPECT_FALSE(NAV_fn_bPointOnShape(s, &open, true));
        EXPECT_FALSE(NAV_fn_bPointOnShape(s, &open, false));
        EXPECT_FALSE(NAV_fn_bObjectInShapeArea(Object(open), s));
    }
}

// Objects go on the lists of the graph the shape has (its own, or the one it
// shares) once, and come off with the last entry taking their place.
TEST_F(NavShapeQueryTest, ShapesPutObjectsOnTheirGraphsLists)
{
    GAO_st_GameObject* a = Object({1, 1, 0});
    GAO_st_GameObject* b = Object({2, 2, 0});
    GAO_st_GameObject* c = Object({3, 3, 0});
    auto listed = [](const ENG_st_Array& list) {
        const auto* p = ENG_fn_pArrayData<GAO_st_GameObject*>(&list);
        return std::vector<GAO_st_GameObject*>(p, p + list.m_ulCount);
    };
    struct Case {
        void (*set)(NAV_st_NavShape*, GAO_st_GameObject*, bool);
        ENG_st_Array NAV_st_NavGraph::*list;
    } cases[] = {{&NAV_fn_vSetShapeGraphObject, &NAV_st_NavGraph::m_stObjects},
                 {&NAV_fn_vSetShapeGraphPreviousObject, &NAV_st_NavGraph::m_stPreviousObjects}};
    for (const Case& k : cases) {
        const ENG_st_Array& list = m_pGraph->*k.list;
        k.set(m_pArea, a, true);
        k.set(m_pHole, b, true);
        k.set(m_pArea, a, true);  // already there
        k.set(m_pHole, c, true);
        EXPECT_EQ(listed(list), (std::vector<GAO_st_GameObject*>{a, b, c}));
        k.set(m_pArea, a, false);
        EXPECT_EQ(listed(list), (std::vector<GAO_st_GameObject*>{c, b}));
        k.set(m_pHole, a, false);  // not there: nothing changes
        EXPECT_EQ(listed(list), (std::vector<GAO_st_GameObject*>{c, b}));
        // A shape without a graph has no list to change.
        k.set(BareShape(NAV_C_uwShapeSubShape), a, true);
        k.set(BareShape(0), b, false);
        EXPECT_EQ(listed(list), (std::vector<GAO_st_GameObject*>{c, b}));
    }
    EXPECT_EQ(NAV_fn_lSetGraphObject(m_pGraph, a, true), 1);
    EXPECT_EQ(NAV_fn_lSetGraphObject(m_pGraph, a, true), 0);
    EXPECT_EQ(NAV_fn_lSetGraphObject(m_pGraph, a, false), 1);
    EXPECT_EQ(NAV_fn_lSetGraphObject(m_pGraph, a, false), 0);
}

// Rings 0 and 1 belong to the registered shapes (their area ids, their
// corners' states); ring 2 is the obstacle's (its block's class byte, the
// object itself as the ring). The normal is the left-hand normal of the
// edge taken in ring order, whichever way a and b are given.
TEST_F(NavShapeQueryTest, RingEdgesDescribeOneEdgeOfTheOutline)
{
    for (u32 i = 0; i < 4; ++i) {
        SubOf(m_pArea, i)->m_uwState = u16(0x100 + i);
        SubOf(m_pHole, i)->m_uwState = u16(0x200 + i);
    }
    const u32 obstacleCell = Trov::PointerToCell(m_pObstacle);
    struct Case {
        const char* what;
        u32 ring;
        u16 a, b;
        u32 ringField;
        u16 ringId;
        V3 point, normal;
        bool hasCorner;
        u16 cornerState;
    } cases[] = {
        {"forward edge of ring 0", 0, 1, 2, 0, 7, {10, 0, 0}, {-1, 0, 0}, true, 0x101},
        {"the same edge given backward", 0, 2, 1, 0, 7, {10, 10, 0}, {-1, 0, 0}, true, 0x101},
        {"the edge that closes ring 0", 0, 3, 0, 0, 7, {0, 10, 0}, {1, 0, 0}, true, 0x103},
        {"ring 1: the hole shape's corner by its place in the ring", 1, 2, 3, 1, 9, {6, 6, 0}, {1, 0, 0}, true, 0x202},
        {"ring 2: the obstacle", 2, 0, 1, obstacleCell, 5, {1, 1, 0}, {-1, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NAV_st_ShapeEdgeInfo e{};
        e.m_ucCleared = 0xEE;
        e.m_fSpare = 3.0f;
        ASSERT_TRUE(NAV_fn_bGetRingEdge(&e, m_pArea, c.ring, c.a, c.b));
        EXPECT_EQ(e.m_ucValid, 1);
        EXPECT_EQ(e.m_ulShape, Trov::PointerToCell(m_pArea));
        EXPECT_EQ(e.m_ulRing, c.ringField);
        EXPECT_EQ(e.m_uwVertexA, c.a);
        EXPECT_EQ(e.m_uwRingId, c.ringId);
        EXPECT_EQ(e.m_stPointA.x, c.point.x);
        EXPECT_EQ(e.m_stPointA.y, c.point.y);
        EXPECT_NEAR(e.m_stNormal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(e.m_stNormal.y, c.normal.y, 1e-6f);
        EXPECT_EQ(e.m_stNormal.z, 0.0f);
        EXPECT_EQ(e.m_ucHasCorner, c.hasCorner);
        if (c.hasCorner) {
            EXPECT_EQ(e.m_uwCornerState, c.cornerState);
        }
        EXPECT_EQ(e.m_ucCleared, 0);
        EXPECT_EQ(e.m_fSpare, 0.0f);
    }
}

TEST_F(NavShapeQueryTest, RingEdgesOutsideTheOutlineOrOfNoObstacleAreRefused)
{
    struct Case {
        const char* what;
        u32 ring;
        u16 a, b;
    } cases[] = {
        {"a ring past the obstacle entries", 3, 0, 1},
        {"a ring far past them", 0xFFFFFFFFu, 0, 1},
        {"vertex a past its ring", 0, 4, 0},
        {"vertex b past its ring", 1, 3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NAV_st_ShapeEdgeInfo e{};
        e.m_ucValid = 1;
        e.m_ucHasCorner = 1;
        EXPECT_FALSE(NAV_fn_bGetRingEdge(&e, m_pArea, c.ring, c.a, c.b));
        EXPECT_EQ(e.m_ucValid, 0);
        EXPECT_EQ(e.m_ucHasCorner, 0);
    }
    NAV_st_ShapeEdgeInfo e{};
    EXPECT_FALSE(NAV_fn_bGetRingEdge(&e, BareShape(0), 0, 0, 1));
    // An obstacle ring whose object is no longer a navigating object.
    m_pObstacle->m_ulIdentityFlags &= ~GAO_C_ulNavigation;
    EXPECT_FALSE(NAV_fn_bGetRingEdge(&e, m_pArea, 2, 0, 1));
    EXPECT_EQ(e.m_ucValid, 0);
}

}  // namespace
