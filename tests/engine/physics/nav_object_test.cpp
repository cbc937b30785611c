// Navigation objects: the per-frame update that finds the shapes under an
// agent among the floors it touches, its tracked kinds and their event log,
// the exit edge and its normal, and obstacles switched on and off.
#include "tests/engine/physics/nav_fixture.h"

#include "engine/physics/nav_frame_work.h"
#include "engine/physics/nav_object.h"
#include "engine/world/col_zone.h"
#include "engine/world/col_zone_record.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"

#include <cmath>

namespace {

// Exercises how an agent finds the navigation shape under it and how obstacles enter and leave a
// shape's graph. Tests build floors that tie a shape to a game object, list those floors as
// touched by an agent, then call the update and read the results from the agent's block and the
// shape's graph. The update looks among the touched objects, so a floor left out of an agent's
// list plays no part. Obstacle switches queue graph changes instead, and the graph's entries
// follow when the pathfind synchro task runs. Floor objects come from the object store, but their
// blocks belong to the fixture, so teardown has to part the two.
class NavObjectTest : public NavTest {
protected:
    void SetUp() override
    {
        NavTest::SetUp();
        GAO_fn_vInitStore();
    }
    void TearDown() override
    {
        // The store's objects point into fixture memory: they give nothing back.
        for (GAO_st_GameObject* o : m_Stored) {
            // The flags and pointers are cleared together, so that an object never claims a block
            // it no longer points to when the store is freed.
            o->m_ulIdentityFlags = 0;
            o->m_pPlacement = nullptr;
            o->m_pstExtended = nullptr;
            o->m_pstBounds = nullptr;
        }
        // The store goes before the base teardown, while the fixture's own memory still stands.
        GAO_fn_vFreeStore();
        NavTest::TearDown();
    }

    // The object that carries a shape: the target of its first corner, with
    // a bounds box.
    GAO_st_GameObject* Floor(NAV_st_NavShape* s, V3 lo, V3 hi, u16 uwKind = 1)
    {
        GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
        // Recorded for TearDown, which must detach this object's blocks before the store is freed.
        m_Stored.push_back(o);
        auto* place = Low<GAO_st_PositionPlacement>();
        o->m_pPlacement = place;
        o->m_pstExtended = Low<GAO_st_ExtendedBlock>();
        o->m_pstBounds = Low<COL_st_ObjectBounds>();
        o->m_pstBounds->m_stWorldBox = GEO_st_Box{lo, hi};
        // These three flags match the three blocks attached above; a block added here needs its
        // flag too.
        o->m_ulIdentityFlags = GAO_C_ulPlacement | GAO_C_ulExtended | GAO_C_ulBounds;
        o->m_ucKind = GAO_C_ucKindNavShapeOwner;
        o->m_pstExtended->m_pstOwnNavShape = s;
        // Together with the line above this links both ways: the object names its shape, and the
        // shape's first corner leads back to the object.
        SubOf(s, 0)->m_pstTarget = o;
        // The kind is a bit mask, so one shape can be of several kinds, as 1 | 2 is in a test
        // below.
        s->m_uwKind = uwKind;
        return o;
    }

    // An agent at the position touching the given objects.
    GAO_st_GameObject* Agent(V3 pos, std::initializer_list<GAO_st_GameObject*> touching)
    {
        GAO_st_GameObject* o = Object(pos);
        Block(o, false);
        // There is room for eight pointers and the loop below does not check, so a test may name
        // at most eight touched objects.
        auto** list = static_cast<GAO_st_GameObject**>(ENG_fn_pAlignedAlloc16(sizeof(void*) * 8));
        m_Low.push_back(list);
        u16 n = 0;
        for (GAO_st_GameObject* t : touching)
            list[n++] = t;
        o->m_pstExtended->m_ppOverlap = list;
        o->m_pstExtended->m_uwOverlapCount = n;
        return o;
    }

    static NAV_st_NavBlock* B(GAO_st_GameObject* o) { return o->m_pstExtended->m_pstNavBlock; }
    // Writes the position in place and tells nobody; the next Update has to notice the move by
    // itself.
    static void MoveTo(GAO_st_GameObject* o, V3 p) { *GAO_fn_pstGetPosition(o) = p; }
    static void Update(GAO_st_GameObject* o, f32 dt = 0.1f) { NAV_fn_vUpdateNavObject(B(o), o, dt); }

    // A 10 x 10 floor from the origin, kind as given.
    NAV_st_NavShape* Square(f32 x0 = 0, u16 uwKind = 1, GAO_st_GameObject** ppFloor = nullptr)
    {
        // The corners run counter-clockwise from (x0, 0), which fixes the edge numbers the exit
        // tests rely on: edge 0 is the bottom, edge 1 the right side at x0 + 10.
        NAV_st_NavShape* s = AreaShape({{x0, 0, 0}, {x0 + 10, 0, 0}, {x0 + 10, 10, 0}, {x0, 10, 0}});
        // The box reaches z = 3, higher than the outline, so an agent can be above the shape and
        // still within the floor's box.
        GAO_st_GameObject* f = Floor(s, {x0, 0, -1}, {x0 + 10, 10, 3}, uwKind);
        if (ppFloor)
            *ppFloor = f;
        return s;
    }

    std::vector<GAO_st_GameObject*> m_Stored;
};

TEST_F(NavObjectTest, AnAgentThatStaysPutLooksForNoShapeUntilItsForcedBitIsSet)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1, &floor);
    GAO_st_GameObject* a = Agent({5, 5, 0}, {floor});
    Update(a);
    ASSERT_EQ(B(a)->m_pstCurrentShape, s);
    EXPECT_EQ(G(s)->m_stObjects.m_ulCount, 1u);

    // Read after the first update, so the test measures only the lookups made from here on.
    const u32 before = NAV_fn_ulShapeLookupCount();
    Update(a);
    Update(a);
    EXPECT_EQ(NAV_fn_ulShapeLookupCount(), before);

    // The agent has not moved, so a new lookup can come only from this bit. The update clears it
    // again, so one setting forces one update.
    B(a)->m_ulTag |= NAV_C_ulTagForced;
    Update(a);
    EXPECT_GT(NAV_fn_ulShapeLookupCount(), before);
    EXPECT_EQ(B(a)->m_ulTag & NAV_C_ulTagForced, 0u);
    EXPECT_EQ(B(a)->m_pstCurrentShape, s);
}

TEST_F(NavObjectTest, AShapeOfTwoKindsMeetingTheTrackMaskCountsForNothing)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1 | 2, &floor);
    GAO_st_GameObject* a = Agent({5, 5, 0}, {floor});
    // Mask 2 is bit 1, which is why the slot checked below has index 1. The shape's kind 3 shares
    // that bit but also carries bit 0.
    B(a)->m_uwTrackMask = 2;
    Update(a);
    EXPECT_EQ(B(a)->m_pstCurrentShape, nullptr);
    EXPECT_EQ(B(a)->m_apstKindSlots[1], nullptr);

    // Without a track mask the same shape is walked on.
    B(a)->m_uwTrackMask = 0;
    Update(a);
    EXPECT_EQ(B(a)->m_pstCurrentShape, s);
}

TEST_F(NavObjectTest, InsideAHoleTheAgentHasNoShapeAndTheShapeIsBlocked)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1, &floor);
    // The hole runs clockwise, against the outline's direction, and has the agent's position (5,
    // 5) at its centre.
    const V3 hole[4] = {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}};
    ASSERT_TRUE(NAV_fn_bAppendRing(&G(s)->m_stOwnOutline, hole, 4));
    GAO_st_GameObject* a = Agent({5, 5, 0}, {floor});
    Update(a);
    EXPECT_EQ(B(a)->m_pstCurrentShape, nullptr);
    EXPECT_EQ(B(a)->m_pstBlockedShape, s);

    MoveTo(a, {2, 2, 0});
    Update(a);
    EXPECT_EQ(B(a)->m_pstCurrentShape, s);
    EXPECT_EQ(B(a)->m_pstBlockedShape, nullptr);
}

TEST_F(NavObjectTest, LeavingThroughTheTopGivesTheTopExitAtTheShapesHeight)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1, &floor);
    GAO_st_GameObject* a = Agent({5, 5, 0}, {floor});
    Update(a);
    ASSERT_EQ(B(a)->m_pstCurrentShape, s);

    MoveTo(a, {6, 5, 2.5f});  // the outline reaches 2.0; the floor's box 3
    // The step also counts as time off the shape: 0.25 here and 0.5 in the later update add up to
    // 0.75.
    Update(a, 0.25f);
    EXPECT_EQ(B(a)->m_pstCurrentShape, nullptr);
    EXPECT_EQ(B(a)->m_uwExitEdge, NAV_C_uwExitAbove);
    // The path climbs from z = 0 to 2.5 and meets the top at 2.0 after 2.0 / 2.5 = 0.8 of the way,
    // so x = 5 + 0.8 * 1 = 5.8.
    EXPECT_NEAR(B(a)->m_stExitPoint.x, 5.8f, 1e-5f);
    EXPECT_NEAR(B(a)->m_stExitPoint.z, 2.0f, 1e-6f);
    EXPECT_EQ(B(a)->m_pstPreviousShape, s);
    EXPECT_EQ(G(s)->m_stObjects.m_ulCount, 0u);
    // The graph keeps the agent in a second list once it has left, matching the previous shape in
    // the agent's block.
    EXPECT_EQ(G(s)->m_stPreviousObjects.m_ulCount, 1u);
    EXPECT_FLOAT_EQ(B(a)->m_fTimeOffShape, 0.25f);
    Update(a, 0.5f);
    EXPECT_FLOAT_EQ(B(a)->m_fTimeOffShape, 0.75f);

    // No edge was crossed: the normal must not be read from the outline.
    V3 n{9, 9, 9};
    // The nines put into n beforehand show that a failed call still writes the result, as zeros.
    EXPECT_EQ(NAV_fn_lGetExitEdgeNormal(B(a), &n), 0);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
}

TEST_F(NavObjectTest, WalkingOffThroughAnEdgeRecordsThatEdgeAndItsOutwardNormal)
{
    GAO_st_GameObject* f1 = nullptr;
    GAO_st_GameObject* f2 = nullptr;
    NAV_st_NavShape* s1 = Square(0, 1, &f1);
    // The gap from 10 to 10.5 keeps the squares apart. The step from x = 9 to 11 leaves the first
    // across its right side and ends inside the second, all in one update.
    NAV_st_NavShape* s2 = Square(10.5f, 1, &f2);
    GAO_st_GameObject* a = Agent({9, 5, 0}, {f1, f2});
    Update(a);
    ASSERT_EQ(B(a)->m_pstCurrentShape, s1);
    MoveTo(a, {11, 5, 0});
    Update(a);
    EXPECT_EQ(B(a)->m_pstCurrentShape, s2);
    EXPECT_EQ(B(a)->m_uwExitEdge, 1);  // the edge from (10, 0) to (10, 10)
    EXPECT_NEAR(B(a)->m_stExitPoint.x, 10.0f, 1e-5f);
    V3 n;
    EXPECT_EQ(NAV_fn_lGetExitEdgeNormal(B(a), &n), 1);
    EXPECT_NEAR(n.x, 1.0f, 1e-6f);
    EXPECT_NEAR(n.y, 0.0f, 1e-6f);
    EXPECT_EQ(G(s2)->m_stObjects.m_ulCount, 1u);
}

TEST_F(NavObjectTest, TrackedKindsLogPresentFirstThenLeavingAndEnteringWhileTheSwitchIsOn)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 2, &floor);
    GAO_st_GameObject* a = Agent({5, 5, 0}, {floor});
    // With this tag the first sighting is logged as present, not entered, and it is logged
    // although the switch is turned on only further down.
    B(a)->m_ulTag |= NAV_C_ulTagJustLoaded;
    B(a)->m_uwTrackMask = 2;
    NAV_st_NavGraph* g = G(s);
    // Fetches the array's data anew on each call and checks no bounds, so the event count is
    // asserted before each use.
    auto event = [&](u32 i) { return ENG_fn_pArrayData<NAV_st_GraphEvent>(&g->m_stEvents)[i]; };

    Update(a);
    EXPECT_EQ(B(a)->m_apstKindSlots[1], s);
    ASSERT_EQ(g->m_stEvents.m_ulCount, 1u);
    EXPECT_EQ(event(0).m_ulEvent, NAV_C_ulEventPresent);
    EXPECT_EQ(event(0).m_pstObject, a);
    // Emptied by hand after a check, so that the next count covers one step alone.
    g->m_stEvents.m_ulCount = 0;

    // With the log switch off, leaving is not logged.
    MoveTo(a, {12, 5, 0});
    Update(a);
    EXPECT_EQ(B(a)->m_apstKindSlots[1], nullptr);
    EXPECT_EQ(g->m_stEvents.m_ulCount, 0u);

    g->m_ucLogSwitch = 1;
    MoveTo(a, {5, 5, 0});
    Update(a);
    ASSERT_EQ(g->m_stEvents.m_ulCount, 1u);
    EXPECT_EQ(event(0).m_ulEvent, NAV_C_ulEventEntered);
    g->m_stEvents.m_ulCount = 0;

    // Straight down from (5, 5) to (5, -3), the path crosses y = 0 between the corners (0, 0) and
    // (10, 0).
    MoveTo(a, {5, -3, 0});
    Update(a);
    ASSERT_EQ(g->m_stEvents.m_ulCount, 1u);
    EXPECT_EQ(event(0).m_ulEvent, NAV_C_ulEventLeft);
    EXPECT_EQ(event(0).m_ulExitEdge, 0u);  // the edge from (0, 0) to (10, 0)
}

TEST_F(NavObjectTest, ACopiedBlockLogsPresentOnItsFirstUpdate)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 4, &floor);
    GAO_st_GameObject* a = Agent({5, 5, 0}, {floor});
    NAV_st_NavBlock source;
    // The block lives on the stack, so its bytes are undefined until cleared; the init call then
    // works on known contents.
    std::memset(static_cast<void*>(&source), 0, sizeof(source));
    NAV_fn_vInitNavBlock(&source);
    source.m_uwTrackMask = 4;
    NAV_fn_vCopyNavBlock(B(a), &source);
    // The switch is on, so an entered event could be logged too; the check below tells the two
    // apart.
    G(s)->m_ucLogSwitch = 1;
    Update(a);
    ASSERT_EQ(G(s)->m_stEvents.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_GraphEvent>(&G(s)->m_stEvents)[0].m_ulEvent, NAV_C_ulEventPresent);
}

TEST_F(NavObjectTest, TheTaskUpdatesTheNavigationCategoryOnly)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1, &floor);
    GAO_st_GameObject* listed = Agent({5, 5, 0}, {floor});
    GAO_st_GameObject* unlisted = Agent({5, 5, 0}, {floor});
    WOR_st_World* w = Low<WOR_st_World>();
    // Pointers to these objects are aligned, which leaves the lowest bit free as a mark. Both
    // agents stand on the same spot and touch the same floor, so the mark alone makes the
    // difference.
    void* objects[2] = {listed, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(unlisted) | 1)};
    w->m_stCategoryArray.m_ppObjects = objects;
    w->m_stCategoryArray.m_aulOffsets[GAO_C_eCategoryNavi] = 0;
    w->m_stCategoryArray.m_aulCounts[GAO_C_eCategoryNavi] = 2;
    NAV_fn_vTaskNavobject(w);
    EXPECT_EQ(B(listed)->m_pstCurrentShape, s);
    EXPECT_EQ(B(unlisted)->m_pstCurrentShape, nullptr);  // tagged: freed this frame
}

// ---------------------------------------------------------------------------
// Obstacles.

TEST_F(NavObjectTest, AnObstacleSwitchedOnAndOffBeforeSynchroLeavesNoEntryAndQueuesOnce)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1, &floor);
    GAO_st_GameObject* o = Agent({5, 5, 0}, {floor});
    GiveBoxZone(o, {-1, -1, 0}, {1, 1, 1});
    NAV_st_NavGraph* g = G(s);

    // The object comes back when the obstacle has newly entered a graph; the calls below that
    // change nothing or switch it off give null.
    EXPECT_EQ(NAV_fn_poSetObstacle(true, 0, B(o), o, 1), o);
    ASSERT_NE(B(o)->m_pstObstaclePolygon, nullptr);
    EXPECT_EQ(B(o)->m_stObstacleGraphs.m_ulCount, 1u);
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulChangeCount, 1u);
    // The same state again changes nothing.
    EXPECT_EQ(NAV_fn_poSetObstacle(true, 0, B(o), o, 1), nullptr);

    EXPECT_EQ(NAV_fn_poSetObstacle(false, 0, B(o), o, 1), nullptr);
    EXPECT_EQ(B(o)->m_stObstacleGraphs.m_ulCount, 0u);
    // Still one: the graph was already queued by switching on, and switching off does not queue it
    // again.
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulChangeCount, 1u);
    EXPECT_EQ(g->m_stObstacleEntries.m_ulCount, 0u);  // nothing changes before PathfindSynchro

    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(g->m_stObstacleEntries.m_ulCount, 0u);
    // The synchro clears the mark, so that a later change can queue the graph again.
    EXPECT_EQ(g->m_ucChangeQueued, 0);
}

TEST_F(NavObjectTest, AnObstacleEntersOnlyGraphsOfItsKindMaskWithinReach)
{
    GAO_st_GameObject* f1 = nullptr;
    GAO_st_GameObject* f2 = nullptr;
    GAO_st_GameObject* f3 = nullptr;
    NAV_st_NavShape* near1 = Square(0, 1, &f1);
    NAV_st_NavShape* near2 = Square(10, 2, &f2);  // another kind
    Square(30, 1, &f3);                           // out of reach: the box is 2 wide
    // The obstacle spans x from 9.5 to 11.5 and so reaches both near squares. The second is ruled
    // out by its kind alone, the third, starting at 30, by distance.
    GAO_st_GameObject* o = Agent({10.5f, 5, 0}, {f1, f2, f3});
    GiveBoxZone(o, {-1, -1, 0}, {1, 1, 1});
    EXPECT_EQ(NAV_fn_poSetObstacle(true, 0, B(o), o, 1), o);
    ASSERT_EQ(B(o)->m_stObstacleGraphs.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_NavGraph*>(&B(o)->m_stObstacleGraphs)[0], G(near1));
    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(G(near1)->m_stObstacleEntries.m_ulCount, 1u);
    EXPECT_EQ(G(near2)->m_stObstacleEntries.m_ulCount, 0u);

    // Leaving the graph's object list switches it off.
    ENG_fn_bArrayPushPointer(&G(near1)->m_stObjects, o);
    // The obstacle was never updated, so it is pushed into the object list by hand first, to give
    // this call something to remove.
    NAV_fn_lSetGraphObject(G(near1), o, false);
    EXPECT_EQ(B(o)->m_ucObstacleState, 0);
    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(G(near1)->m_stObstacleEntries.m_ulCount, 0u);
}

TEST_F(NavObjectTest, AZoneWithoutAFootprintIsTriedOnceAndCutsNothing)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1, &floor);
    GAO_st_GameObject* o = Agent({5, 5, 0}, {floor});
    GiveBoxZone(o, {0, 0, 0}, {1, 1, 1}, false);
    EXPECT_EQ(NAV_fn_poSetObstacle(true, 0, B(o), o, 1), nullptr);
    // The state is on even though no polygon could be built; the tried mark records the attempt,
    // and no graph is queued.
    EXPECT_EQ(B(o)->m_ucObstacleState, 1);
    EXPECT_EQ(B(o)->m_ucPolygonTried, 1);
    EXPECT_EQ(B(o)->m_pstObstaclePolygon, nullptr);
    EXPECT_EQ(NAV_fn_pstGetPathQueue()->m_ulChangeCount, 0u);
    EXPECT_EQ(G(s)->m_stEntryChanges.m_ulCount, 0u);

    // A zone index past the set: tried, nothing built.
    GAO_st_GameObject* p = Agent({5, 5, 0}, {floor});
    GiveBoxZone(p, {4, 4, 0}, {6, 6, 1});
    EXPECT_EQ(NAV_fn_poSetObstacle(true, 3, B(p), p, 1), nullptr);
    EXPECT_EQ(B(p)->m_ucPolygonTried, 1);
    EXPECT_EQ(B(p)->m_pstObstaclePolygon, nullptr);
}

TEST_F(NavObjectTest, DetachingAnObstacleStandingOnNoShapeTakesItOutOfItsGraphs)
{
    GAO_st_GameObject* floor = nullptr;
    NAV_st_NavShape* s = Square(0, 1, &floor);
    GAO_st_GameObject* o = Agent({5, 5, 0}, {floor});
    GiveBoxZone(o, {-1, -1, 0}, {1, 1, 1});
    ASSERT_EQ(NAV_fn_poSetObstacle(true, 0, B(o), o, 1), o);
    // Puts the entry into the graph first, so that the detach has a real one to take out.
    NAV_fn_vTaskPathfindSynchro();
    ASSERT_EQ(G(s)->m_stObstacleEntries.m_ulCount, 1u);
    // With no current shape, the detach cannot reach the graph by way of the shape the object
    // stands on.
    ASSERT_EQ(B(o)->m_pstCurrentShape, nullptr);

    NAV_fn_vDetachNavObject(o, B(o), 0);
    // As with switching off, the graph's entry goes at the synchro, after the detach itself.
    NAV_fn_vTaskPathfindSynchro();
    EXPECT_EQ(G(s)->m_stObstacleEntries.m_ulCount, 0u);
    EXPECT_EQ(B(o)->m_pstObstaclePolygon, nullptr);
}

}  // namespace
