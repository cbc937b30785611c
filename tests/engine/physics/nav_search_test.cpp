// The budgeted search: step budgets, the two-step straight path, passages,
// the open list's order on equal costs, the parent's-parent rule, the end of
// the 16-bit node indices and passages whose far end stands on no shape.
#include "tests/engine/physics/nav_fixture.h"
#include "tests/engine/physics/nav_release_race.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "bench/nav_bench_grid.h"

namespace {

class NavSearchTest : public NavTest {
protected:
    // A request searching from a graph that leads nowhere towards another:
    // every open node takes one step and adds nothing.
    NAV_st_NavBlock* DeadEndSearch(u32 ulNodes, u8 ucBudget)
    {
        if (!m_pDead) {
            m_pDead = G(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
            m_pGoal = G(AreaShape({{10, 0, 0}, {14, 0, 0}, {14, 4, 0}, {10, 4, 0}}));
        }
        NAV_st_NavBlock* b = Block();
        b->m_ucBudget = ucBudget;
        auto* r = Low<NAV_st_PathRequest>();
        NAV_fn_vInitPathRequest(r);
        b->m_pstRequest = r;
        NAV_fn_vBeginSearch(r, &Point(m_pDead, {1, 1, 0}), &Goal(m_pGoal, {12, 2, 0}));
        for (u32 i = 1; i < ulNodes; ++i)
            AddOpen(r, Point(m_pDead, {1, 1.0f + 0.01f * i, 0}), 0.0f);
        NAV_fn_vUpdatePathState(b);
        m_Requests.push_back(b);
        return b;
    }

    void TearDown() override
    {
        // The requests were the test's allocations: hand them back before the
        // blocks are detached.
        for (NAV_st_NavBlock* b : m_Requests) {
            if (b->m_pstRequest)
                NAV_fn_vFreeSearchArrays(b->m_pstRequest);
            b->m_pstRequest = nullptr;
        }
        NavTest::TearDown();
    }

    static const NAV_st_PathLocation& Point(NAV_st_NavGraph* g, V3 p)
    {
        static NAV_st_PathLocation l;
        l = NAV_st_PathLocation{};
        l.m_ulKind = NAV_C_ulLocationPoint;
        l.m_pstGraph = g;
        l.m_stPosition = p;
        return l;
    }
    static const NAV_st_PathGoal& Goal(NAV_st_NavGraph* g, V3 p)
    {
        static NAV_st_PathGoal goal;
        goal = NAV_st_PathGoal{p, p, g};
        return goal;
    }
    // Appends an open node with the given g (its parent none), best last.
    static u16 AddOpen(NAV_st_PathRequest* r, const NAV_st_PathLocation& l, f32 g, u16 parent = 0xFFFF)
    {
        const u16 n = static_cast<u16>(r->m_stNodes.m_ulCount);
        auto* node = static_cast<NAV_st_SearchNode*>(ENG_fn_pArrayPushRaw(&r->m_stNodes, sizeof(NAV_st_SearchNode)));
        *node = NAV_st_SearchNode{l, g, 0.0f, parent, static_cast<u16>(r->m_stOpen.m_ulCount)};
        ENG_fn_ulAppendU16(&r->m_stOpen, n);
        return n;
    }
    // A search from the origin towards (10, 0, 0) on the goal's graph whose
    // start node has been taken and is adding its successors.
    NAV_st_PathRequest* TakenStart()
    {
        NAV_st_PathRequest* r = DeadEndSearch(1, 0)->m_pstRequest;
        NAV_fn_vBeginSearch(r, &Point(m_pGoal, {0, 0, 0}), &Goal(m_pGoal, {10, 0, 0}));
        r->m_stOpen.m_ulCount = 0;
        ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes)[0].m_uwOpenPosition = 0xFFFF;
        r->m_uwCurrentNode = 0;
        return r;
    }
    static std::vector<u16> OpenList(const NAV_st_PathRequest* r)
    {
        const u16* o = ENG_fn_pArrayData<u16>(&r->m_stOpen);
        return std::vector<u16>(o, o + r->m_stOpen.m_ulCount);
    }

    NAV_st_NavGraph* m_pDead = nullptr;
    NAV_st_NavGraph* m_pGoal = nullptr;
    std::vector<NAV_st_NavBlock*> m_Requests;
};

TEST_F(NavSearchTest, BudgetsGiveTheStepsOfARun)
{
    struct Case {
        u8 budget;
        u32 steps;
    };
    for (const Case c : {Case{0, 10}, Case{1, 10}, Case{2, 2}, Case{7, 7}}) {
        NAV_st_NavBlock* b = DeadEndSearch(30, c.budget);
        EXPECT_EQ(NAV_fn_lRunSearch(b), c.steps) << int(c.budget);
        EXPECT_EQ(b->m_ulStepCounter, c.steps);
        EXPECT_TRUE(NAV_fn_bIsSearching(b));
    }
}

TEST_F(NavSearchTest, AGoalFoundOnTheThirdStepCountsTwo)
{
    NAV_st_NavBlock* b = DeadEndSearch(1, 0);
    NAV_st_PathRequest* r = b->m_pstRequest;
    // The goal node goes first in the open list, so it is taken last.
    const u16 o = ENG_fn_pArrayData<u16>(&r->m_stOpen)[0];
    ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes)[o].m_stLocation.m_stPosition = V3{12, 2, 0};
    ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes)[o].m_stLocation.m_pstGraph = m_pGoal;
    AddOpen(r, Point(m_pDead, {2, 2, 0}), 0.0f);
    AddOpen(r, Point(m_pDead, {3, 3, 0}), 0.0f);
    EXPECT_EQ(NAV_fn_lRunSearch(b), 2u);
    EXPECT_EQ(b->m_ulStepCounter, 3u);
    EXPECT_EQ(b->m_ulPathState, NAV_C_ulPathFound);
    EXPECT_EQ(b->m_stPath.m_ulCount, 1u);
}

TEST_F(NavSearchTest, AClearStraightPathTakesTwoSteps)
{
    NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    NAV_st_NavBlock* b = Block();
    const V3 start{1, 1, 0}, goal{3, 3, 0};
    NAV_fn_vStartPathRequest(&start, b, &goal);
    ASSERT_TRUE(NAV_fn_bIsSearching(b));
    EXPECT_EQ(NAV_fn_lRunSearch(b), 1u);
    EXPECT_EQ(b->m_ulStepCounter, 2u);
    EXPECT_EQ(b->m_ulPathState, NAV_C_ulPathFound);
    ASSERT_EQ(b->m_stPath.m_ulCount, 2u);
    const auto* p = ENG_fn_pArrayData<NAV_st_PathPoint>(&b->m_stPath);
    EXPECT_EQ(p[0].m_ulKind, NAV_C_ulPointPlain);
    EXPECT_EQ(p[0].m_pstShape, s);
    EXPECT_FLOAT_EQ(p[1].m_stPosition.x, 3.0f);
    // A found path drops the budget to 1 and resets the waypoint list.
    EXPECT_EQ(b->m_ucBudget, 1);
    EXPECT_EQ(b->m_ucWaypointsReset, 1);
}

TEST_F(NavSearchTest, RequestsWithoutAPlaceOrAWayStayIdle)
{
    AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    AreaShape({{10, 0, 0}, {14, 0, 0}, {14, 4, 0}, {10, 4, 0}});
    NAV_st_NavBlock* b = Block();
    const V3 in{1, 1, 0}, nowhere{50, 50, 0}, other{12, 2, 0};
    NAV_fn_vStartPathRequest(&nowhere, b, &in);
    EXPECT_EQ(b->m_pstRequest, nullptr);
    EXPECT_EQ(NAV_fn_lGetPathState(b), NAV_C_ulPathIdle);
    // Not connected: the request exists but searches nothing.
    NAV_fn_vStartPathRequest(&in, b, &other);
    EXPECT_NE(b->m_pstRequest, nullptr);
    EXPECT_EQ(NAV_fn_lGetPathState(b), NAV_C_ulPathIdle);
}

class NavPassageTest : public NavSearchTest {
protected:
    // Two separate squares; a link shape whose ends stand on them, the entry
    // end being the last of its sub-shapes.
    void Build(bool bFarOnShape, u32 ulMiddle)
    {
        a = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
        b = AreaShape({{10, 0, 0}, {14, 0, 0}, {14, 4, 0}, {10, 4, 0}});
        far = StandingObject({11, 2, 0}, bFarOnShape ? b : nullptr);
        std::vector<GAO_st_GameObject*> ends{far};
        for (u32 i = 0; i < ulMiddle; ++i)
            ends.push_back(Object({5.0f + i, 2, 1}));
        near = StandingObject({3, 2, 0}, a);
        ends.push_back(near);
        link = BareShape(NAV_C_uwShapeLink);
        for (GAO_st_GameObject* o : ends) {
            ENG_fn_bArrayPushPointer(&link->m_stSubShapes, Sub(*GAO_fn_pstGetPosition(o), o));
            o->m_ucKind = GAO_C_ucKindNavShapeOwner;
            o->m_pstExtended->m_pstOwnNavShape = link;
        }
    }
    NAV_st_NavShape* a = nullptr;
    NAV_st_NavShape* b = nullptr;
    NAV_st_NavShape* link = nullptr;
    GAO_st_GameObject* near = nullptr;
    GAO_st_GameObject* far = nullptr;
};

TEST_F(NavPassageTest, AGoalBeyondAPassageIsReachedThroughIt)
{
    Build(true, 2);
    NAV_st_NavBlock* blk = Block();
    const V3 start{1, 1, 0}, goal{12, 3, 0};
    NAV_fn_vStartPathRequest(&start, blk, &goal);
    ASSERT_TRUE(NAV_fn_bIsSearching(blk));
    NAV_fn_lRunSearch(blk);
    ASSERT_EQ(blk->m_ulPathState, NAV_C_ulPathFound);
    // Start, the four sub-shapes from the entry end (the last) back, the goal.
    ASSERT_EQ(blk->m_stPath.m_ulCount, 6u);
    const auto* p = ENG_fn_pArrayData<NAV_st_PathPoint>(&blk->m_stPath);
    EXPECT_EQ(p[0].m_ulKind, NAV_C_ulPointPlain);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(p[1 + i].m_ulKind, NAV_C_ulPointPassageItem);
        EXPECT_EQ(p[1 + i].m_uwItemIndex, 3 - i);
        EXPECT_EQ(p[1 + i].m_pstShape, nullptr);
    }
    EXPECT_FLOAT_EQ(p[1].m_stPosition.x, 3.0f);
    EXPECT_FLOAT_EQ(p[4].m_stPosition.x, 11.0f);
    EXPECT_EQ(p[5].m_ulKind, NAV_C_ulPointPlain);
}

TEST_F(NavPassageTest, APassageWhoseFarEndStandsOnNoShapeIsNotOffered)
{
    Build(false, 0);
    NAV_st_NavBlock* blk = DeadEndSearch(1, 0);
    NAV_st_PathRequest* r = blk->m_pstRequest;
    NAV_fn_vBeginSearch(r, &Point(G(a), {1, 1, 0}), &Goal(G(b), {12, 2, 0}));
    NAV_fn_vSearchStep(r);
    EXPECT_EQ(r->m_stNodes.m_ulCount, 1u);
    EXPECT_EQ(NAV_fn_lGetPathState(blk), NAV_C_ulPathIdle);
}

TEST_F(NavSearchTest, EqualCostsTakeAppendedNodesFirstAndLoweredOnesLast)
{
    NAV_st_PathRequest* r = TakenStart();
    // Two new nodes of equal f: the second is appended behind and taken first.
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {5, 1, 0}));
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {5, -1, 0}));
    EXPECT_EQ(OpenList(r), (std::vector<u16>{1, 2}));
    // A node reached at a higher cost first, then lowered to the same f.
    r->m_stOpen.m_ulCount = 0;
    r->m_stNodes.m_ulCount = 1;
    const u16 detour = AddOpen(r, Point(m_pGoal, {0, 30, 0}), 30.0f);
    r->m_stOpen.m_ulCount = 0;
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {5, 1, 0}));  // node 2, f about 10.2
    r->m_uwCurrentNode = detour;
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {5, -1, 0}));  // node 3, far dearer
    EXPECT_EQ(OpenList(r), (std::vector<u16>{3, 2}));
    r->m_uwCurrentNode = 0;
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {5, -1, 0}));  // lowered to node 2's f
    EXPECT_EQ(OpenList(r), (std::vector<u16>{3, 2}));
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes)[3].m_uwParent, 0);
}

// A node lowered after others moved it along the list is found where it
// stands, not where it last went.
TEST_F(NavSearchTest, ALoweredNodeIsFoundWhereOthersMovedIt)
{
    NAV_st_PathRequest* r = TakenStart();
    // f about 10.2, 42.4, 20.8 and 14.8: each dearer one goes in front of
    // the first, which ends at the back.
    for (const V3 p : {V3{5, 1, 0}, V3{0, 20, 0}, V3{0, 8, 0}, V3{0, 4, 0}})
        NAV_fn_vAddSuccessor(r, &Point(m_pGoal, p));
    EXPECT_EQ(OpenList(r), (std::vector<u16>{2, 3, 4, 1}));
    // The start reached far more cheaply lowers its children: the last one
    // stays at the back, the dearest moves in front of it.
    ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes)[0].m_fG = -100.0f;
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {5, 1, 0}));
    EXPECT_EQ(OpenList(r), (std::vector<u16>{2, 3, 4, 1}));
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {0, 20, 0}));
    EXPECT_EQ(OpenList(r), (std::vector<u16>{3, 4, 2, 1}));
}

// Once a cost that orders with nothing (not a number) has been open, the
// list may be out of order, and a node moves by the adjacent swaps alone:
// forward only past the run of cheaper entries right in front of it.
TEST_F(NavSearchTest, AfterACostThatIsNotANumberNodesMoveByTheSwaps)
{
    NAV_st_NavBlock* b = DeadEndSearch(1, 0);
    NAV_st_PathRequest* r = b->m_pstRequest;
    NAV_fn_vBeginSearch(r, &Point(m_pGoal, {std::numeric_limits<f32>::quiet_NaN(), 0, 0}), &Goal(m_pGoal, {10, 0, 0}));
    r->m_stOpen.m_ulCount = 0;
    ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes)[0].m_uwOpenPosition = 0xFFFF;
    std::vector<u16> open;
    for (f32 g : {20.0f, 1.0f, 30.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        open.push_back(AddOpen(r, Point(m_pGoal, {0, g, 0}), g));
    r->m_uwCurrentNode = open[1];
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {0, 3.5f, 0}));  // f = 3.5 + about 10.6
    open.insert(open.begin() + 3, u16(8));
    EXPECT_EQ(OpenList(r), open);
}

TEST_F(NavSearchTest, SuccessorRules)
{
    NAV_st_NavBlock* b = DeadEndSearch(1, 0);
    NAV_st_PathRequest* r = b->m_pstRequest;
    NAV_fn_vBeginSearch(r, &Point(m_pGoal, {0, 0, 0}), &Goal(m_pGoal, {10, 0, 0}));
    auto nodes = [&] { return ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes); };
    auto closeAll = [&] {
        for (u32 i = 0; i < r->m_stNodes.m_ulCount; ++i)
            nodes()[i].m_uwOpenPosition = 0xFFFF;
        r->m_stOpen.m_ulCount = 0;
    };
    nodes()[0].m_fG = 100.0f;  // reaching the start again will look cheaper
    const u16 child = AddOpen(r, Point(m_pGoal, {1, 0, 0}), 100.0f, 0);
    closeAll();
    r->m_uwCurrentNode = child;
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {2, 0, 0}));
    ASSERT_EQ(r->m_stNodes.m_ulCount, 3u);
    const u16 grandchild = 2;
    nodes()[grandchild].m_fG = 0.5f;  // as if reached cheaply some other way
    closeAll();
    r->m_uwCurrentNode = grandchild;
    // The node's parent is never added back as its successor, however cheap.
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {1, 0, 0}));
    EXPECT_EQ(r->m_stOpen.m_ulCount, 0u);
    EXPECT_EQ(nodes()[child].m_fG, 100.0f);
    // Any other existing node reached strictly cheaper is reopened.
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {0, 0, 0}));
    EXPECT_EQ(OpenList(r), (std::vector<u16>{0}));
    EXPECT_EQ(nodes()[0].m_uwParent, grandchild);
    // Not strictly cheaper: ignored.
    const f32 g = nodes()[0].m_fG;
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {0, 0, 0}));
    EXPECT_EQ(nodes()[0].m_fG, g);
    EXPECT_EQ(r->m_stOpen.m_ulCount, 1u);
}

TEST_F(NavSearchTest, ARequestSearchedAgainForgetsTheNodesOfItsLastSearch)
{
    NAV_st_NavBlock* b = DeadEndSearch(1, 0);
    NAV_st_PathRequest* r = b->m_pstRequest;
    for (const V3 start : {V3{0, 0, 0}, V3{1, 0, 0}}) {
        NAV_fn_vBeginSearch(r, &Point(m_pGoal, start), &Goal(m_pGoal, {10, 0, 0}));
        r->m_uwCurrentNode = 0;
        // Reaching the start from itself finds its node.
        NAV_fn_vAddSuccessor(r, &Point(m_pGoal, start));
        EXPECT_EQ(r->m_stNodes.m_ulCount, 1u) << start.x;
    }
    for (f32 x : {2.0f, 3.0f, 2.0f})
        NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {x, 0, 0}));
    EXPECT_EQ(r->m_stNodes.m_ulCount, 3u);
    // The first search's start is a new location now.
    NAV_fn_vAddSuccessor(r, &Point(m_pGoal, {0, 0, 0}));
    EXPECT_EQ(r->m_stNodes.m_ulCount, 4u);
}

TEST_F(NavSearchTest, TheSixtyFiveThousandFiveHundredAndThirtySixthNodeEndsTheSearchExhausted)
{
    NAV_st_NavBlock* b = DeadEndSearch(1, 0);
    NAV_st_PathRequest* r = b->m_pstRequest;
    // The start sees the goal, but every node index is taken.
    NAV_fn_vBeginSearch(r, &Point(m_pGoal, {11, 1, 0}), &Goal(m_pGoal, {12, 2, 0}));
    ASSERT_TRUE(ENG_fn_bArrayResize(&r->m_stNodes, sizeof(NAV_st_SearchNode), 0xFFFF));
    for (u32 i = 1; i < 0xFFFF; ++i)
        ENG_fn_pArrayData<NAV_st_SearchNode>(&r->m_stNodes)[i] =
            NAV_st_SearchNode{Point(m_pDead, {1, 1, static_cast<f32>(i)}), 1.0f, 1.0f, 0, 0xFFFF};
    r->m_stNodes.m_ulCount = 0xFFFF;
    EXPECT_EQ(NAV_fn_lRunSearch(b), 0u);
    EXPECT_EQ(r->m_stNodes.m_ulCount, 0xFFFFu);
    EXPECT_EQ(b->m_ulPathState, NAV_C_ulPathIdle);
    EXPECT_EQ(b->m_stPath.m_ulCount, 0u);
    EXPECT_EQ(b->m_ulStepCounter, 1u);
}

// An L-shaped area whose corners are all linked: from the far end of one arm
// the goal at the far end of the other is hidden, so the corners are scanned.
class NavScanTest : public NavSearchTest {
protected:
    void SetUp() override
    {
        NavSearchTest::SetUp();
        l = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}});
        for (u32 i = 0; i < 6; ++i)
            LinkCorners(l, i, l, (i + 1) % 6);
    }
    NAV_st_NavShape* l = nullptr;
};

TEST_F(NavScanTest, AnInterruptedScanResumesWhereItStopped)
{
    NAV_st_NavBlock* b = Block();
    const V3 start{3.5f, 0.5f, 0}, goal{0.5f, 3.5f, 0};
    NAV_fn_vStartPathRequest(&start, b, &goal);
    NAV_st_PathRequest* r = b->m_pstRequest;
    ASSERT_NE(r, nullptr);
    // Without interruption the scan adds every corner it sees.
    NAV_fn_vSearchStep(r);
    const u32 all = r->m_stNodes.m_ulCount;
    ASSERT_GT(all, 3u);

    NAV_fn_vStartPathRequest(&start, b, &goal);
    r = b->m_pstRequest;
    s_lCalls = 0;
    s_lExceedAfter = 1;  // the second check finds the limit passed
    NAV_fn_vSearchStep(r);
    EXPECT_EQ(r->m_ucInterrupted, 1);
    EXPECT_EQ(r->m_ucResume, 1);
    EXPECT_TRUE(NAV_fn_bIsSearching(b));
    const u32 before = r->m_stNodes.m_ulCount;
    EXPECT_LT(before, all);
    // Interrupted blocks come after every other, whatever their keys.
    NAV_st_NavBlock* other = Block();
    for (u8 budget : {1, 200}) {
        other->m_ucBudget = budget;
        EXPECT_GT(NAV_fn_lComparePathRequests(b, other), 0);
        EXPECT_LT(NAV_fn_lComparePathRequests(other, b), 0);
    }
    s_lExceedAfter = -1;
    NAV_fn_vSearchStep(r);
    EXPECT_EQ(r->m_ucResume, 0);
    EXPECT_EQ(r->m_stNodes.m_ulCount, all);
    // Resuming pops nothing: the open list holds just what the scan added.
    EXPECT_EQ(r->m_stOpen.m_ulCount, all - 1);
}

// A corner whose entry point lies across a passable seam, in the graph on
// the other side: the move there crosses the scanned region's edge for
// certain, yet goes on through the seam, so the scan must still offer it.
TEST_F(NavScanTest, ACornerReachedThroughASeamIsOffered)
{
    NAV_st_NavShape* b = AreaShape({{4.2f, 0, 0}, {5.2f, 0, 0}, {5.2f, 1, 0}, {4.2f, 1, 0}});
    AddGraphLink(l, 1, 2, b, 0, 3);
    AddGraphLink(b, 0, 3, l, 1, 2);
    MakeCornersPassable(l);
    MakeCornersPassable(b);
    SubOf(l, 1)->m_astEntry[0] = V3{4.7f, 0.5f, 0};
    NAV_st_NavBlock* block = Block();
    const V3 start{3.5f, 0.5f, 0}, goal{0.5f, 3.5f, 0};
    NAV_fn_vStartPathRequest(&start, block, &goal);
    ASSERT_NE(block->m_pstRequest, nullptr);
    NAV_fn_vSearchStep(block->m_pstRequest);
    const auto* nodes = ENG_fn_pArrayData<NAV_st_SearchNode>(&block->m_pstRequest->m_stNodes);
    bool offered = false;
    for (u32 i = 0; i < block->m_pstRequest->m_stNodes.m_ulCount; ++i)
        offered = offered || (nodes[i].m_stLocation.m_ulKind == NAV_C_ulLocationLink &&
                              nodes[i].m_stLocation.m_pstGraph == G(l) && nodes[i].m_stLocation.m_ulLinkIndex == 1);
    EXPECT_TRUE(offered);
}

// Paths the search found over a grid of walled squares before its scan, its
// crossing tests and its open list were made faster, as a count of points and
// a hash of their kinds and positions: the faster search must find each
// again, bit for bit. Starts and goals fall at random, on grid vertices, on
// corner entry points and in one square together.
TEST(NavSearchGrid, RandomQueriesFindThePathsTheyFoundBefore)
{
    struct Known {
        u32 ulPoints;
        u64 ullHash;
    };
    static const Known kPaths[] = {
        {22, 0x472e0dbe05598433ull},
        {4, 0xbf95200957bb0bf1ull},
        {8, 0x074512b908b55b97ull},
        {14, 0xc2cad27af1147dceull},
        {14, 0xb3ba34f504da9a16ull},
        {16, 0x4f356a7c52f9c5d6ull},
        {16, 0x540d7b84c1959cc9ull},
        {2, 0x4cfde2606d57ec7full},
        {10, 0xc05c11fdef87c44cull},
        {0, 0x14650fb0739d0383ull},
        {6, 0x8a4d32c634bca693ull},
        {22, 0x7ab0b83360754947ull},
        {10, 0x28ce93446b95bf7aull},
        {17, 0xd81c0e0043982d79ull},
        {8, 0x8e002310279f2bb7ull},
        {2, 0x3d30faf8fb44dc80ull},
        {8, 0xe98086b0d1d7e0cdull},
        {0, 0x14650fb0739d0383ull},
        {12, 0xbb332bb8d42d370aull},
        {16, 0xca476acc83ebdd19ull},
        {14, 0x2d42207c133a6ea8ull},
        {10, 0xae503fb55f30f88full},
        {16, 0xe8c1e92238cfe16eull},
        {2, 0x0f1730ad83b25e20ull},
        {14, 0x640742377f4c00c6ull},
        {0, 0x14650fb0739d0383ull},
        {8, 0x9164e143d999ae75ull},
        {20, 0x3ec00f980480bad3ull},
        {8, 0xda0401b11958a73cull},
        {17, 0x33414e6680aaa244ull},
        {4, 0x1ff4f1e597ec7dd0ull},
        {2, 0xcc77d0cc8a0ac1e4ull},
        {22, 0x40acea56860fb6c3ull},
        {0, 0x14650fb0739d0383ull},
        {14, 0x4f315c43ad1ad3cbull},
        {12, 0xaf2f4f45fff3f7baull},
        {14, 0xc7fa3d8f8a468fbdull},
        {14, 0x2cebbf8b9487a092ull},
        {8, 0xfc0bf7c07ef4faacull},
        {2, 0x01e40aa2dec7ca9aull},
        {12, 0x48c09f33dffe7b5full},
        {0, 0x14650fb0739d0383ull},
        {6, 0x59f71e61e41bdc7full},
        {4, 0x55b51bfbe1d79ae6ull},
        {14, 0x2e8c3ccd13c81033ull},
        {17, 0x627e02b4b193f44aull},
        {12, 0xea484a9adc5790bdull},
        {2, 0x4c39925dbf0aec74ull},
    };
    constexpr u32 kGridSide = 12;
    NavBenchGridInUse on(kGridSide);
    const std::vector<V3>& entries = on.grid.entries;
    std::mt19937 rng(4082);
    std::uniform_real_distribution<f32> coord(0.1f, kGridSide - 0.1f);
    std::uniform_int_distribution<u32> vertex(0, kGridSide), corner(0, u32(entries.size()) - 1);
    for (u32 k = 0; k < std::size(kPaths); ++k) {
        V3 s{coord(rng), coord(rng), 0}, g{coord(rng), coord(rng), 0};
        if (k % 8 == 1)
            s = V3{f32(vertex(rng)), f32(vertex(rng)), 0};
        if (k % 8 == 3)
            s = entries[corner(rng)];
        if (k % 8 == 5)
            g = entries[corner(rng)];
        if (k % 8 == 7)
            g = V3{std::floor(s.x) + 0.5f, std::floor(s.y) + 0.75f, 0};
        const auto path = on.PathOf(s, g);
        u64 h = 1469598103934665603ull;
        for (const auto& [kind, at] : path) {
            unsigned char bytes[sizeof kind + sizeof at];
            std::memcpy(bytes, &kind, sizeof kind);
            std::memcpy(bytes + sizeof kind, &at, sizeof at);
            for (unsigned char c : bytes)
                h = (h ^ c) * 1099511628211ull;
        }
        EXPECT_EQ(path.size(), kPaths[k].ulPoints) << k;
        EXPECT_EQ(h, kPaths[k].ullHash) << k;
    }
}

// The task against an AI pass that takes and releases requests and frees
// navigating objects: under AddressSanitizer the task never reads a freed
// request or block (the ThreadSanitizer build runs the same race).
TEST_F(NavSearchTest, ThePathfindTaskNeverReadsAReleasedRequestOrAFreedBlock)
{
    NAV_st_NavShape* l = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}});
    for (u32 i = 0; i < 6; ++i)
        LinkCorners(l, i, l, (i + 1) % 6);
    NAV_st_NavBlock* agents[6];
    for (auto*& a : agents)
        a = Block();
    EXPECT_GT(kova_test_nav::RunReleaseRace(agents, 6, 300), 0u);
}

}  // namespace
