// The frame's path finding: Pathfind's allowance, waiting frames and the
// AI-pass-done byte; PathfindSynchro and the path queue with its bounds; the
// path built from a search and the 52-byte path-point record.
#include "tests/engine/physics/nav_fixture.h"

#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_obstacle.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/eng_state.h"
#include "engine/world/wor_containers.h"
#include "engine/world/wor_world.h"

#include <cstring>

namespace {

// Fixture for the frame task over hand-made searches. Searching() builds a block with a request
// from the test's own allocations, and TearDown() takes that request away again, so a test only
// queues blocks, runs NAV_fn_vTaskPathfind and reads the step and waiting counters.
class NavFrameTest : public NavTest {
protected:
    void TearDown() override
    {
        // Only the search arrays are freed here. The request itself came from Low, so the pointer
        // must be null before the base class tears the blocks down, or their detach would release
        // memory it does not own.
        for (NAV_st_NavBlock* b : m_Crafted) {
            if (b->m_pstRequest)
                NAV_fn_vFreeSearchArrays(b->m_pstRequest);
            b->m_pstRequest = nullptr;
        }
        NavTest::TearDown();
    }
    // A searching block whose open nodes each take one step and add nothing:
    // with n nodes a run of the default budget returns n - 1.
    NAV_st_NavBlock* Searching(u32 ulNodes, u8 ucBudget)
    {
        // Both graphs are made once and shared by the blocks of a test. The squares lie six units
        // apart with no link between them, so no search can reach its goal and end early.
        if (!m_pFrom) {
            m_pFrom = G(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
            m_pTo = G(AreaShape({{10, 0, 0}, {14, 0, 0}, {14, 4, 0}, {10, 4, 0}}));
        }
        NAV_st_NavBlock* b = Block();
        b->m_ucBudget = ucBudget;
        auto* r = Low<NAV_st_PathRequest>();
        NAV_fn_vInitPathRequest(r);
        b->m_pstRequest = r;
        NAV_st_PathLocation start{};
        start.m_pstGraph = m_pFrom;
        start.m_stPosition = V3{1, 1, 0};
        const NAV_st_PathGoal goal{{12, 2, 0}, {12, 2, 0}, m_pTo};
        NAV_fn_vBeginSearch(r, &start, &goal);
        // NAV_fn_vBeginSearch has already opened the start as node 0, so counting from 1 gives
        // ulNodes open nodes in all.
        for (u32 i = 1; i < ulNodes; ++i) {
            // The small shift gives each node a location of its own.
            start.m_stPosition.y += 0.01f;
            // The node's last field is its place in the open list. It is read from the list's
            // count before the append below, so node and list agree; 0xFFFF stands for no parent.
            auto* n = static_cast<NAV_st_SearchNode*>(ENG_fn_pArrayPushRaw(&r->m_stNodes, sizeof(NAV_st_SearchNode)));
            *n = NAV_st_SearchNode{start, 0, 0, 0xFFFF, static_cast<u16>(r->m_stOpen.m_ulCount)};
            ENG_fn_ulAppendU16(&r->m_stOpen, static_cast<u16>(i));
        }
        // The request was put on the block by hand, so the path state has to be brought in line
        // with it before the task looks at the block.
        NAV_fn_vUpdatePathState(b);
        m_Crafted.push_back(b);
        return b;
    }
    NAV_st_NavGraph* m_pFrom = nullptr;
    NAV_st_NavGraph* m_pTo = nullptr;
    std::vector<NAV_st_NavBlock*> m_Crafted;
};

// The allowance adds up what the runs return, not the steps they take. Two blocks take 10 steps
// but return 4 + 4 = 8, so a third still runs; the sum is then 12 and the fourth block only has
// its waiting count raised.
TEST_F(NavFrameTest, TheAllowanceStopsAfterTheBlockThatReachesTen)
{
    NAV_st_NavBlock* b[4];
    for (auto*& x : b)
        x = Searching(5, 1);  // each run returns 4
    NAV_fn_vTaskPathfind();
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(b[i]->m_ulStepCounter, 5u) << i;
        EXPECT_EQ(b[i]->m_ulWaitingFrames, 0u) << i;
    }
    EXPECT_EQ(b[3]->m_ulStepCounter, 0u);
    EXPECT_EQ(b[3]->m_ulWaitingFrames, 1u);
    // Waiting raises its key: next frame it goes first.
    NAV_st_NavBlock* d = Searching(30, 1);
    NAV_fn_vTaskPathfind();
    EXPECT_EQ(b[3]->m_ulStepCounter, 5u);
    EXPECT_EQ(d->m_ulStepCounter, 10u);
}

// Four runs of 5 steps pass the allowance of ten, yet no block is made to wait: a budget above 1
// exempts a block from it.
TEST_F(NavFrameTest, BudgetsAboveOneRunWhateverTheSum)
{
    NAV_st_NavBlock* b[4];
    for (auto*& x : b)
        x = Searching(20, 5);
    NAV_fn_vTaskPathfind();
    for (NAV_st_NavBlock* x : b) {
        EXPECT_EQ(x->m_ulStepCounter, 5u);
        EXPECT_EQ(x->m_ulWaitingFrames, 0u);
    }
}

// Budget 1 would normally give 10 steps and 20 nodes are open, so a counter of 1 shows that the
// byte, not a lack of work, cut the run short.
TEST_F(NavFrameTest, AnAIPassAlreadyDoneLetsOnlyTheFirstBlockStepOnce)
{
    NAV_st_NavBlock* b[3];
    for (auto*& x : b)
        x = Searching(20, 1);
    NAV_fn_vSetPathQueueAIDone();
    NAV_fn_vTaskPathfind();
    EXPECT_EQ(b[0]->m_ulStepCounter, 1u);
    EXPECT_EQ(b[0]->m_ulWaitingFrames, 0u);
    for (u32 i = 1; i < 3; ++i) {
        EXPECT_EQ(b[i]->m_ulStepCounter, 0u);
        EXPECT_EQ(b[i]->m_ulWaitingFrames, 1u);
    }
    // PathfindSynchro clears the byte for the next frame.
    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ucAIPassDone.load(), 0);
}

// Fifty waiting frames would put the first block in front, as waiting raises the key, but the
// interrupted mark outweighs it. With a single step to give away, the counters tell who was served
// first.
TEST_F(NavFrameTest, InterruptedRequestsAreServedLast)
{
    NAV_st_NavBlock* first = Searching(20, 1);
    NAV_st_NavBlock* second = Searching(20, 1);
    first->m_pstRequest->m_ucInterrupted = 1;
    first->m_ulWaitingFrames = 50;
    NAV_fn_vSetPathQueueAIDone();  // one step, by whoever goes first
    NAV_fn_vTaskPathfind();
    EXPECT_EQ(second->m_ulStepCounter, 1u);
    EXPECT_EQ(first->m_ulStepCounter, 0u);
}

class NavQueueTest : public NavTest {};

// The queue keeps both requests and PathfindSynchro starts them in order, so the later one
// replaces the earlier. The goals differ in x, 3 against 2, which shows whose goal survived.
TEST_F(NavQueueTest, TwoRequestsForOneAgentLeaveTheSecond)
{
    AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    NAV_st_NavBlock* b = Block();
    const V3 s{1, 1, 0}, g1{3, 3, 0}, g2{2, 3, 0};
    EXPECT_TRUE(NAV_fn_bQueuePathRequest(b, &s, &g1));
    EXPECT_TRUE(NAV_fn_bQueuePathRequest(b, &s, &g2));
    // Queued requests change nothing until PathfindSynchro.
    EXPECT_EQ(b->m_pstRequest, nullptr);
    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulRequestCount, 0u);
    ASSERT_NE(b->m_pstRequest, nullptr);
    EXPECT_FLOAT_EQ(b->m_pstRequest->m_stGoal.m_stGoalPoint.x, 2.0f);
}

// Entry changes stay pending on the graph until PathfindSynchro, and m_ucChangeQueued keeps a
// graph that is already queued from taking a second slot. Three calls therefore leave one queued
// change.
TEST_F(NavQueueTest, AGraphChangedSeveralTimesIsChangedOnce)
{
    NAV_st_NavGraph* g = G(AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}));
    GAO_st_GameObject* o = Object({1, 1, 0});
    // An obstacle with a footprint that fits the area: the change keeps it.
    NAV_st_NavBlock* b = Block(o, false);
    COL_st_Zone zone;
    COL_fn_vResetZone(&zone);
    zone.m_ucShapeType = COL_C_ucZoneBoxMinMax;
    // Minimum corner first, then maximum. Around the object at (1, 1) this covers 0.5 to 1.5 on
    // both axes, well inside the square of side 4.
    const f32 box[6] = {-0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 1.0f};
    std::memcpy(zone.m_stShape.m_af, box, sizeof(box));
    // The block's detach frees it.
    b->m_pstObstaclePolygon = static_cast<NAV_st_NavPolygon*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavPolygon)));
    NAV_fn_vInitPolygon(b->m_pstObstaclePolygon);
    ASSERT_TRUE(NAV_fn_bBuildShapePolygon(b->m_pstObstaclePolygon, &zone));
    NAV_fn_vAddObstacleEntry(g, o);
    NAV_fn_vQueueGraphChange(g);
    NAV_fn_vSwitchObstacleEntryOff(g, o);
    NAV_fn_vQueueGraphChange(g);
    NAV_fn_vAddObstacleEntry(g, o);
    NAV_fn_vQueueGraphChange(g);
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulChangeCount, 1u);
    EXPECT_EQ(g->m_stObstacleEntries.m_ulCount, 0u);
    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulChangeCount, 0u);
    EXPECT_EQ(g->m_ucChangeQueued, 0);
    // On, off (an active entry goes at once), on again: one entry.
    EXPECT_EQ(g->m_stObstacleEntries.m_ulCount, 1u);
}

// Each queue holds 256 entries. One block can fill the request queue alone, since requests for the
// same agent are not merged, while the change queue needs 257 different graphs because a queued
// graph is not added twice.
TEST_F(NavQueueTest, TheQueuesRefuseThe257th)
{
    NAV_st_NavBlock* b = Block();
    const V3 p{1, 1, 0};
    for (u32 i = 0; i < 256; ++i)
        ASSERT_TRUE(NAV_fn_bQueuePathRequest(b, &p, &p));
    EXPECT_FALSE(NAV_fn_bQueuePathRequest(b, &p, &p));
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulRequestCount, 256u);
    std::vector<NAV_st_NavGraph*> graphs;
    for (u32 i = 0; i < 257; ++i) {
        graphs.push_back(NAV_fn_pstInitNavGraph(Low<NAV_st_NavGraph>()));
        NAV_fn_vQueueGraphChange(graphs.back());
    }
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulChangeCount, 256u);
    EXPECT_EQ(graphs[255]->m_ucChangeQueued, 1);
    // The refused graph's flag stays clear; if it were set, the graph would count as queued
    // without ever being in the queue.
    EXPECT_EQ(graphs[256]->m_ucChangeQueued, 0);
    // The queue outlives the test, but the graphs it points to are the test's own allocations, so
    // they must not stay in it.
    NAV_fn_vResetPathQueue();
}

// The reset drops the pending work but leaves the AI-pass-done byte as it was. The byte is set
// before the reset, so the check for 1 at the end means something.
TEST_F(NavQueueTest, AResetEmptiesBothQueuesAndTheLinkJobs)
{
    NAV_st_NavBlock* b = Block();
    const V3 p{1, 1, 0};
    NAV_fn_bQueuePathRequest(b, &p, &p);
    NAV_fn_vQueueGraphChange(NAV_fn_pstInitNavGraph(Low<NAV_st_NavGraph>()));
    const NAV_st_LinkJob job{};
    ENG_fn_pArrayPush(NAV_fn_pstGetLinkJobs(), sizeof(job), &job);
    NAV_fn_vSetPathQueueAIDone();
    NAV_fn_vResetPathQueue();
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulRequestCount, 0u);
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulChangeCount, 0u);
    EXPECT_EQ(NAV_fn_pstGetLinkJobs()->m_ulCount, 0u);
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ucAIPassDone.load(), 1);
    ENG_fn_vArrayFree(NAV_fn_pstGetLinkJobs());
}

// A refused take must leave the request in place so the search can go on. A successful one hands
// over the positions, here start and goal, and leaves the block idle with neither request nor
// path.
TEST_F(NavQueueTest, TakingAPathIsRefusedWhileItsSearchRuns)
{
    AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    NAV_st_NavBlock* b = Block();
    const V3 s{1, 1, 0}, g{3, 3, 0};
    NAV_fn_vStartPathRequest(&s, b, &g);
    ENG_st_Array positions{};
    ASSERT_TRUE(NAV_fn_bIsSearching(b));
    EXPECT_FALSE(NAV_fn_bTakePath(b, &positions));
    EXPECT_NE(b->m_pstRequest, nullptr);
    NAV_fn_lRunSearch(b);
    ASSERT_TRUE(NAV_fn_bTakePath(b, &positions));
    EXPECT_EQ(positions.m_ulCount, 2u);
    EXPECT_EQ(b->m_pstRequest, nullptr);
    EXPECT_EQ(b->m_stPath.m_ulCount, 0u);
    EXPECT_EQ(b->m_ulPathState, NAV_C_ulPathIdle);
    ENG_fn_vArrayFree(&positions);
}

// The test's own reference to the shape is what lets its graph still be read after the world has
// been freed.
TEST_F(NavQueueTest, TheWorldFreeEmptiesTheQueueAndResetsItsGraphs)
{
    ENG_fn_vSetEngineState(ENG_fn_pstDefaultEngineState());
    WOR_st_World* w = WOR_fn_pstCreateWorld(WOR_C_ulMainWorld);
    w->m_uwRefCount = 1;
    NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    ++s->m_uwRefCount;  // the world's table holds a reference of its own
    WOR_fn_lPtrSlotAdd(&w->m_stNavShapeTable, s);
    NAV_fn_vAddObstacleEntry(G(s), Object({1, 1, 0}));
    NAV_fn_vApplyEntryChanges(G(s));
    NAV_st_NavBlock* b = Block();
    const V3 from{1, 1, 0}, to{2, 2, 0};
    NAV_fn_bQueuePathRequest(b, &from, &to);
    WOR_fn_vFreeWorld(w, nullptr, 0, 0);
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulRequestCount, 0u);
    EXPECT_EQ(G(s)->m_stObstacleEntries.m_ulCount, 0u);
    // Release comes before the pointer is cleared, since the state to release is fetched through
    // that same pointer.
    ENG_fn_vReleaseEngineState(ENG_fn_pstGetEngineState());
    ENG_fn_vSetEngineState(nullptr);
}

TEST_F(NavQueueTest, DetachTakesTheObjectOffItsGraphsAndDropsItsRequest)
{
    NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    GAO_st_GameObject* o = StandingObject({1, 1, 0}, s);
    NAV_st_NavBlock* b = o->m_pstExtended->m_pstNavBlock;
    // The object is entered by hand as also standing on its previous shape, so detaching has both
    // of the graph's object lists to clean up.
    b->m_pstPreviousShape = s;
    ENG_fn_bArrayPushPointer(&G(s)->m_stPreviousObjects, o);
    const V3 from{1, 1, 0}, to{3, 3, 0};
    NAV_fn_vStartPathRequest(&from, b, &to);
    // Without a live request here, the null check after the detach would prove nothing.
    ASSERT_NE(b->m_pstRequest, nullptr);
    NAV_fn_vDetachNavObject(o, b, 0);
    EXPECT_EQ(G(s)->m_stObjects.m_ulCount, 0u);
    EXPECT_EQ(G(s)->m_stPreviousObjects.m_ulCount, 0u);
    EXPECT_EQ(b->m_pstRequest, nullptr);
    EXPECT_EQ(b->m_pstCurrentShape, nullptr);
    EXPECT_EQ(b->m_ulPathState, NAV_C_ulPathIdle);
}

// A path along the ring of a square: corners 1 and 2 are link points.
class NavPathPointTest : public NavTest {};

// Describes point 0 of a two-point path and reads the result back as raw bytes, so a field that
// moves within the record fails the test even if its name still compiles.
TEST_F(NavPathPointTest, TheRecordHoldsItsFieldsAtTheirOffsets)
{
    NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    s->m_uwAreaId = 0x1234;
    NAV_st_SubShape* s1 = SubOf(s, 1);
    NAV_st_SubShape* s2 = SubOf(s, 2);
    s1->m_uwState = 0x0205;
    s2->m_pstTarget = Object({4, 4, 0});
    // Corner 1's portal reference names corner 2's object.
    auto* portal = Low<NAV_st_PortalReference>();
    portal->m_uwValue = 0x0777;
    portal->m_pstSecond = s2->m_pstTarget;
    // The null entry fills index 0 so that the portal lands at index 1, the value given to corner
    // 1's m_uwCornerId below.
    ENG_fn_bArrayPushPointer(&s->m_stReferences, nullptr);
    ENG_fn_bArrayPushPointer(&s->m_stReferences, portal);
    s1->m_uwCornerId = 1;
    NAV_st_NavBlock* b = Block();
    // Two link points are needed: the edge normal, the next-corner byte and the portal all depend
    // on the corner that follows point 0.
    for (u32 link : {1u, 2u}) {
        auto* p = static_cast<NAV_st_PathPoint*>(ENG_fn_pArrayPushRaw(&b->m_stPath, sizeof(NAV_st_PathPoint)));
        *p = NAV_st_PathPoint{NAV_C_ulPointLink, *NAV_fn_pstGetSubShapePosition(SubOf(s, link)), s, link, nullptr, 0};
    }
    EXPECT_EQ(NAV_fn_lDescribePathPoint(b, 0), 52);
    u8 raw[52];
    std::memcpy(raw, NAV_fn_pstGetPathPointInfo(), sizeof(raw));
    auto u16At = [&](u32 o) { u16 v; std::memcpy(&v, raw + o, 2); return v; };
    auto u32At = [&](u32 o) { u32 v; std::memcpy(&v, raw + o, 4); return v; };
    auto f32At = [&](u32 o) { f32 v; std::memcpy(&v, raw + o, 4); return v; };
    EXPECT_EQ(raw[0], 1);                              // valid
    EXPECT_EQ(raw[1], 1);                              // is link
    EXPECT_EQ(u32At(4), Trov::PointerToCell(s));       // shape
    EXPECT_EQ(u32At(8), 0u);                           // ring owner: ring 0
    EXPECT_EQ(u16At(12), 1);                           // corner within the ring
    EXPECT_EQ(u16At(14), 0x1234);                      // area
    // The edge runs along (0, 1); turned a quarter to the left that is (-1, 0), which points into
    // the square.
    EXPECT_FLOAT_EQ(f32At(28), -1.0f);                 // edge normal of (4,0)-(4,4)
    EXPECT_FLOAT_EQ(f32At(32), 0.0f);
    EXPECT_FLOAT_EQ(f32At(36), 0.0f);
    EXPECT_EQ(raw[40], 1);                             // next corner known
    EXPECT_EQ(u16At(42), 0x0205);                      // corner state
    EXPECT_EQ(raw[44], 1);                             // portal
    EXPECT_EQ(raw[45], 1);                             // found through this point's corner
    EXPECT_EQ(u16At(46), 0x0777);                      // portal value
    // Index 2 is past the two points. The call still answers 52, so a caller must look at the
    // valid byte and not at the return value.
    EXPECT_EQ(NAV_fn_lDescribePathPoint(b, 2), 52);
    EXPECT_EQ(NAV_fn_pstGetPathPointInfo()->m_ucValid, 0);
    ENG_fn_vArrayFree(&b->m_stPath);
}

// The square has corners 0 to 3, so link 2 stays a link point while link 4 has no corner to name
// and is written as a plain point that keeps its position.
TEST_F(NavPathPointTest, ALinkPointPastTheOutlineBecomesAPoint)
{
    NAV_st_NavShape* s = AreaShape({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    auto* r = Low<NAV_st_PathRequest>();
    NAV_fn_vInitPathRequest(r);
    NAV_st_PathLocation l{};
    l.m_pstGraph = G(s);
    // Appends a closed node whose x is one more than the last, because l is captured by reference
    // and keeps growing: the nodes stand at x = 1, 2 and 3.
    auto push = [&](u32 kind, u32 link, u16 parent) {
        l.m_ulKind = kind;
        l.m_ulLinkIndex = link;
        l.m_stPosition.x += 1;
        auto* n = static_cast<NAV_st_SearchNode*>(ENG_fn_pArrayPushRaw(&r->m_stNodes, sizeof(NAV_st_SearchNode)));
        *n = NAV_st_SearchNode{l, 0, 0, parent, 0xFFFF};
    };
    push(NAV_C_ulLocationPoint, 0, 0xFFFF);
    push(NAV_C_ulLocationLink, 2, 0);
    push(NAV_C_ulLocationLink, 4, 1);  // the graph's own sub-shape: no outline vertex
    // The path is read back from this node through the parents, 2 to 1 to 0, and comes out with
    // the start first.
    r->m_uwResultNode = 2;
    ENG_st_Array path{};
    NAV_fn_vBuildPath(r, &path);
    ASSERT_EQ(path.m_ulCount, 3u);
    const auto* p = ENG_fn_pArrayData<NAV_st_PathPoint>(&path);
    EXPECT_EQ(p[0].m_ulKind, NAV_C_ulPointPlain);
    EXPECT_EQ(p[1].m_ulKind, NAV_C_ulPointLink);
    EXPECT_EQ(p[1].m_ulLinkIndex, 2u);
    EXPECT_EQ(p[2].m_ulKind, NAV_C_ulPointPlain);
    EXPECT_FLOAT_EQ(p[2].m_stPosition.x, 3.0f);
    ENG_fn_vArrayFree(&path);
    NAV_fn_vFreeSearchArrays(r);
}

}  // namespace
