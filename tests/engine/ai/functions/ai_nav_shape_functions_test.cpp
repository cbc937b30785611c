// The navigation-shape functions through their ids on a square shape of the
// current world (0..10 in x and y, heights 0..2, normals pointing inward):
// flag words and masks, node and edge flags, vertices of a node, the
// nearest edge, points pushed inside or away from an edge, route lengths,
// and the obstacle circles.
#include "engine/ai/functions/ai_nav_shape_functions.h"

#include "engine/ai/ai_arrays.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/geo_obstacle.h"
#include "engine/foundation/geo_polygon.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_records.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/wor_world.h"
#include "tests/engine/ai/functions/ai_collision_fixture.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

namespace kova_test {
namespace {

using E = EngineCall;
using V = MTH_st_Vector3;
constexpr u8 W = AI_C_ucKindWord;
constexpr u8 B = AI_C_ucKindBool;
constexpr u8 F = AI_C_ucKindFloat;

class NavShapeFunctions : public CollisionFunctions {
protected:
    void SetUp() override
    {
        CollisionFunctions::SetUp();
        m_pWorld = std::make_unique<WOR_st_World>();
        WOR_g_CurrentWorld = m_pWorld.get();
        m_square = Square(0.0f);
    }
    void TearDown() override
    {
        WOR_g_CurrentWorld = nullptr;
        for (NAV_st_NavGraph* g : m_graphs)
            NAV_fn_vFreeNavGraph(g);
        CollisionFunctions::TearDown();
    }
    // A shape owning a graph whose outline is the square at x offset dx.
    NAV_st_NavShape* Square(f32 dx)
    {
        auto* g = NAV_fn_pstInitNavGraph(Block<NAV_st_NavGraph>());
        m_graphs.push_back(g);
        auto* s = Block<NAV_st_NavShape>();
        s->m_uwFlags = NAV_C_uwShapeOwnGraph;
        s->m_uwKind = 1;
        s->m_pGraph = g;
        EXPECT_NE(ENG_fn_pArrayPush(&g->m_stShapes, sizeof s, &s), nullptr);
        const V ring[4] = {{dx, 0, 0}, {dx + 10, 0, 0}, {dx + 10, 10, 0}, {dx, 10, 0}};
        EXPECT_TRUE(NAV_fn_bAppendRing(&g->m_stOwnOutline, ring, 4));
        const f32 h = std::sqrt(0.5f);
        auto* n = static_cast<V*>(g->m_stOwnOutline.m_stNormals.m_pData);
        const V inward[4] = {{h, h, 0}, {-h, h, 0}, {-h, -h, 0}, {h, -h, 0}};
        for (u32 i = 0; i < 4; ++i)
            n[i] = inward[i];
        g->m_stOwnOutline.m_fMinHeight = 0.0f;
        g->m_stOwnOutline.m_fMaxHeight = 2.0f;
        m_shapes.push_back(s);
        m_pWorld->m_stNavShapeTable.m_pSlots = m_shapes.data();
        m_pWorld->m_stNavShapeTable.m_ulCount = u32(m_shapes.size());
        return s;
    }
    NAV_st_NavGraph* Graph(NAV_st_NavShape* s) { return static_cast<NAV_st_NavGraph*>(s->m_pGraph); }
    V Out(const V* p) { return *p; }

    std::unique_ptr<WOR_st_World> m_pWorld;
    std::vector<NAV_st_NavGraph*> m_graphs;
    std::vector<NAV_st_NavShape*> m_shapes;
    std::vector<NAV_st_NavShape*> m_listed;
    NAV_st_NavShape* m_square = nullptr;

    // The world lists its own shapes and these.
    void List(const std::vector<NAV_st_NavShape*>& extra)
    {
        m_listed = m_shapes;
        m_listed.insert(m_listed.end(), extra.begin(), extra.end());
        m_pWorld->m_stNavShapeTable.m_pSlots = m_listed.data();
        m_pWorld->m_stNavShapeTable.m_ulCount = u32(m_listed.size());
    }
    // Shapes of kind 0x33 are made (into *pMade, for the caller to free)
    // until one is made at the address a freed one had: that one, or null.
    static NAV_st_NavShape* ShapeMadeAt(u32 ulCell, std::vector<NAV_st_NavShape*>* pMade)
    {
        for (u32 i = 0; i < 64; ++i) {
            pMade->push_back(NAV_fn_pCreateNavShape());
            pMade->back()->m_uwKind = 0x33;
            if (Trov::PointerToCell(pMade->back()) == ulCell)
                return pMade->back();
        }
        return nullptr;
    }
};

TEST_F(NavShapeFunctions, FlagWordsMasksAndTheCostFactorTheyGive)
{
    NAV_st_NavShape* s = m_square;
    Call()(2411, W, {E::Cell(s), 0x20});
    EXPECT_EQ(Call()(2402, AI_C_ucKindShort, {E::Cell(s)}).Word(), 0x20u);
    EXPECT_EQ(s->m_fClearance, 2.0f);
    EXPECT_TRUE(Call()(2403, B, {E::Cell(s), 0x30}).Bool());
    Call()(2411, W, {E::Cell(s), 0x22});
    EXPECT_EQ(s->m_fClearance, 0.8f);
    EXPECT_FALSE(Call()(2403, B, {E::Cell(s), 0x1}).Bool());

    s->m_ulMask = 0x21;
    s->m_ulLoadedMask = 0x300;
    Call()(2405, W, {E::Cell(s), 0x10, 0x30});
    EXPECT_EQ(Call()(2406, W, {E::Cell(s)}).Word(), 0x11u);
    Call()(2404, W, {E::Cell(s), 0x4});
    EXPECT_TRUE(Call()(2408, B, {E::Cell(s), 0x6}).Bool());
    EXPECT_EQ(Call()(2407, W, {E::Cell(s)}).Word(), 0x300u);
    EXPECT_TRUE(Call()(2409, B, {E::Cell(s), 0x100}).Bool());
    EXPECT_FALSE(Call()(2409, B, {E::Cell(s), 0x4}).Bool());

    // Type masks: the first pair matches 0x12, the third 0x40.
    Graph(s)->m_uwGraphId = 0x12;
    NAV_st_NavShape* t = Square(20.0f);
    Graph(t)->m_uwGraphId = 0x40;
    EXPECT_EQ(Call()(2401, AI_C_ucKindShort, {E::Cell(t)}).Word(), 0x40u);
    const AI_st_ArrayHandle h = Call()(2410, W, {0x10, 0x10, 0, 1, 0xF0, 0x40}).Int();
    const AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->m_lCount, 2);
    EXPECT_EQ(u32(AI_fn_lArrayGetAt(a, 1)), E::Cell(t));
    AI_fn_lDestroyArray(h);
    EXPECT_EQ(Call()(2410, W, {0xFF, 0x1, 0xFF, 0x2, 0xFF, 0x3}).Int(), -1);
}

// A script kept the number of a shape that left the world and was freed; a
// later shape made at its address lists in the world: the kept number names
// no shape until the engine gives the later one out.
TEST_F(NavShapeFunctions, AKeptShapeNumberNamesNoLaterShapeAtItsAddress)
{
    NAV_st_NavShape* pNamed = NAV_fn_pCreateNavShape();
    ASSERT_NE(pNamed, nullptr);
    pNamed->m_uwKind = 0x21;
    List({pNamed});
    // The engine gives the number out, as a script gets it: an address alone
    // may be one a shape of an earlier run had, which the engine knows gone.
    const u32 ulKept = E::Cell(pNamed);
    ASSERT_EQ(Call()(2402, AI_C_ucKindShort, {ulKept}).Word(), 0x21u);
    List({});
    NAV_fn_vReleaseNavShape(pNamed);
    std::vector<NAV_st_NavShape*> made;
    NAV_st_NavShape* pLater = ShapeMadeAt(ulKept, &made);
    EXPECT_NE(pLater, nullptr) << "no later shape was made at the freed one's address";
    List({pLater});
    EXPECT_EQ(Call()(2402, AI_C_ucKindShort, {ulKept}).Word(), 0u) << "the kept number named the later shape";
    if (pLater) {
        EXPECT_EQ(Call()(2402, AI_C_ucKindShort, {E::Cell(pLater)}).Word(), 0x33u) << "the given shape was refused";
    }
    List({});
    for (NAV_st_NavShape* s : made)
        NAV_fn_vReleaseNavShape(s);
}

// The engine hands a script a shape it never named before (an element of the
// found-shapes array); the script keeps the number and
// passes it to no check. The shape goes and a later one is made and listed
// at its address: the kept number must name nothing, as for a shape a check
// had named.
TEST_F(NavShapeFunctions, AHandedOutShapeNumberNamesNoLaterShapeAtItsAddress)
{
    Graph(m_square)->m_uwGraphId = 0x55;
    NAV_st_NavShape* pGiven = NAV_fn_pCreateNavShape();
    ASSERT_NE(pGiven, nullptr);
    pGiven->m_uwFlags = NAV_C_uwShapeOwnGraph;  // the square's graph, lent
    pGiven->m_pGraph = Graph(m_square);
    pGiven->m_uwKind = 0x21;
    m_listed = {pGiven};
    m_listed.insert(m_listed.end(), m_shapes.begin(), m_shapes.end());
    m_pWorld->m_stNavShapeTable.m_pSlots = m_listed.data();
    m_pWorld->m_stNavShapeTable.m_ulCount = u32(m_listed.size());
    const AI_st_ArrayHandle h = Call()(2410, W, {0xFFFF, 0x55, 0, 1, 0, 1}).Int();
    const AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->m_lCount, 2);
    const u32 ulKept = u32(AI_fn_lArrayGetAt(a, 0));
    ASSERT_EQ(ulKept, Trov::PointerToCell(pGiven));
    List({});
    pGiven->m_uwFlags = 0;  // the lent graph stays the square's
    pGiven->m_pGraph = nullptr;
    NAV_fn_vReleaseNavShape(pGiven);
    std::vector<NAV_st_NavShape*> made;
    NAV_st_NavShape* pLater = ShapeMadeAt(ulKept, &made);
    EXPECT_NE(pLater, nullptr) << "no later shape was made at the freed one's address";
    List({pLater});
    EXPECT_EQ(Call()(2402, AI_C_ucKindShort, {ulKept}).Word(), 0u) << "the kept number named the later shape";
    List({});
    for (NAV_st_NavShape* s : made)
        NAV_fn_vReleaseNavShape(s);
}

// A shape a script named goes; a block of another kind (one no owner tells
// the notes about) takes its address and is handed to some script, then
// goes as well; a later shape lands there. The number kept from the first
// shape must still name nothing: handing out a thing of another kind says
// nothing of what a shape's number names.
TEST_F(NavShapeFunctions, AKeptShapeNumberNamesNothingAfterAThingOfAnotherKindWasHandedOutThere)
{
    NAV_st_NavShape* pNamed = NAV_fn_pCreateNavShape();
    ASSERT_NE(pNamed, nullptr);
    pNamed->m_uwKind = 0x21;
    List({pNamed});
    const u32 ulKept = E::Cell(pNamed);
    ASSERT_EQ(Call()(2402, AI_C_ucKindShort, {ulKept}).Word(), 0x21u);
    List({});
    NAV_fn_vReleaseNavShape(pNamed);
    std::vector<void*> blocks;
    void* pOther = nullptr;
    for (u32 i = 0; i < 64 && !pOther; ++i) {
        blocks.push_back(ENG_fn_pAlignedAlloc16(u32(sizeof(NAV_st_NavShape))));
        if (Trov::PointerToCell(blocks.back()) == ulKept)
            pOther = blocks.back();
    }
    ASSERT_NE(pOther, nullptr) << "no block of another kind was made at the freed shape's address";
    (void)E::Cell(pOther);  // a function answers it to some script
    for (void* b : blocks)
        ENG_fn_vAlignedFree16(b);
    std::vector<NAV_st_NavShape*> made;
    NAV_st_NavShape* pLater = ShapeMadeAt(ulKept, &made);
    EXPECT_NE(pLater, nullptr) << "no later shape was made at the address";
    List({pLater});
    EXPECT_EQ(Call()(2402, AI_C_ucKindShort, {ulKept}).Word(), 0u) << "the kept number named the later shape";
    List({});
    for (NAV_st_NavShape* s : made)
        NAV_fn_vReleaseNavShape(s);
}

TEST_F(NavShapeFunctions, NodeIdsNodeFlagsAndEdgeFlags)
{
    NAV_st_NavShape* s = m_square;
    NAV_st_NavGraph* g = Graph(s);
    GAO_st_GameObject* obstacle = Object();
    const NAV_st_ObstacleEntry entry{NAV_C_ulObstacleActive, E::Object(obstacle)};
    ASSERT_NE(ENG_fn_pArrayPush(&g->m_stObstacleEntries, sizeof entry, &entry), nullptr);
    for (const auto& [id, valid] : std::vector<std::pair<u32, bool>>{{0, true}, {1, false}, {E::Object(obstacle), true}})
        EXPECT_EQ(Call()(2760, B, {E::Cell(s), id}).Bool(), valid) << id;
    EXPECT_EQ(AI_fn_lNavNodeIndexOfId(g, s32(E::Object(obstacle))), 1u);

    // Node 0's flag word, then the object form on a navigation block.
    Call()(2416, W, {E::Cell(s), 0, 3, 1});
    EXPECT_EQ(static_cast<u16*>(g->m_stNodeFlags.m_pData)[0], 0x8);
    Call()(2416, W, {E::Cell(s), 0, 3, 0});
    EXPECT_EQ(static_cast<u16*>(g->m_stNodeFlags.m_pData)[0], 0);
    auto* block = Block<NAV_st_NavBlock>();
    obstacle->m_ulIdentityFlags |= GAO_C_ulNavigation;
    obstacle->m_pstExtended->m_pstNavBlock = block;
    Call()(2416, W, {0, E::Object(obstacle), 2, 1});
    EXPECT_EQ(block->m_aucClass[0], 0x4);
    // A live block too small for an object is no object: nothing is read
    // past its end.
    void* pSmall = ENG_fn_pAlignedAlloc16(8);
    std::memset(pSmall, 0xFF, 8);
    Call()(2416, W, {0, Trov::PointerToCell(pSmall), 2, 1});
    EXPECT_EQ(block->m_aucClass[0], 0x4);
    ENG_fn_vAlignedFree16(pSmall);

    // Edge 1 of node 0 is the edge from (10, 0) to (10, 10).
    Call()(2755, W, {E::Cell(s), 0, 1, 9, 1});
    Call()(2755, W, {E::Cell(s), 0, 4, 9, 1});  // no such edge
    ASSERT_EQ(g->m_stEdgeFlags.m_ulCount, 2u);
    EXPECT_EQ(static_cast<u16*>(g->m_stEdgeFlags.m_pData)[1], 0x200);
    const V* p = Call().Vector(7, 5, 0);
    EXPECT_EQ(Call()(2449, F, {E::Cell(s), E::Cell(p), 0}).Float(), 3.0f);
    EXPECT_EQ(Call()(2449, F, {E::Cell(s), E::Cell(Call().Vector(2, 5, 0)), 0x200}).Float(), 8.0f);
    EXPECT_EQ(Call()(2449, F, {E::Cell(s), E::Cell(p), 0x1}).Float(), 3.4028235e38f);
    EXPECT_EQ(Call()(2449, F, {0, E::Cell(p), 0}).Float(), 3.4028235e38f);
}

TEST_F(NavShapeFunctions, VerticesOfANodeAndItsNearestEdge)
{
    const u32 s = E::Cell(m_square);
    Call().ExpectAnswers({{2444, W, {s, 0, 0}, 3},
                          {2444, W, {s, 0, 2}, 1},
                          {2445, W, {s, 0, 3}, 0},
                          {2445, W, {s, 0, 1}, 2},
                          // The ends of the int name no vertex and no node.
                          {2445, W, {s, 0, 0x7FFFFFFFu}, E::Int(-1)},
                          {2445, W, {s, 0, 0x80000000u}, E::Int(-1)},
                          {2445, W, {s, 0x7FFFFFFFu, 0}, E::Int(-1)},
                          {2445, W, {s, 0x80000000u, 0}, E::Int(-1)},
                          {2444, W, {s, 7, 1}, E::Int(-1)}});
    V* out = Call().Vector(9, 9, 9);
    Call()(2415, W, {E::Cell(out), s, 0, 2});
    EXPECT_EQ(out->x, 10.0f);
    EXPECT_EQ(out->y, 10.0f);

    // Farther than the distance from every edge: found = 0, 40 answered.
    const CallResult far = Call()(2448, W, {s, E::Cell(Call().Vector(5, 5, 0)), E::Float(2.0f)});
    ASSERT_EQ(far.m_aulStack.size(), 11u);
    EXPECT_EQ(far.m_aulStack[0], 0u);
    EXPECT_EQ(far.Word(), 40u);
    const CallResult near = Call()(2448, W, {s, E::Cell(Call().Vector(5, -1, 0)), E::Float(2.0f)});
    ASSERT_EQ(near.m_aulStack.size(), 11u);
    EXPECT_EQ(near.m_aulStack[0], 1u);
    EXPECT_EQ(near.m_aulStack[1], 0u);  // node 0
    EXPECT_EQ(near.m_aulStack[2], 0u);
    EXPECT_EQ(near.m_aulStack[6], 1u);
    EXPECT_EQ(std::bit_cast<f32>(near.m_aulStack[7]), 10.0f);
}

TEST_F(NavShapeFunctions, PointsMovedInsideOrAwayFromTheNearestEdge)
{
    const u32 s = E::Cell(m_square);
    V* out = Call().Vector(0, 0, 0);
    Call()(2758, W, {E::Cell(out), E::Cell(Call().Vector(5, -3, 7)), s});
    EXPECT_FLOAT_EQ(out->x, 5.0f);
    EXPECT_FLOAT_EQ(out->y, 0.0001f);
    EXPECT_EQ(out->z, 2.0f);

    EXPECT_EQ(Call()(2757, W, {E::Cell(Call().Vector(5, -3, 0)), 1}).Word(), s);
    EXPECT_EQ(Call()(2757, W, {E::Cell(Call().Vector(5, -3, 0)), 2}).Word(), 0u);  // no shape of that kind
    Call()(2751, W, {E::Cell(out), E::Cell(Call().Vector(5, -3, 0)), 1});
    EXPECT_EQ(out->x, 5.0f);
    EXPECT_EQ(out->y, 0.0f);

    // 1.5 from the nearest edge: a distance of 2 pushes it to 2 from the
    // edge (comparing the distance's square root with the squared distance
    // would leave it); a distance of 1 leaves it.
    Call()(2761, W, {E::Cell(out), E::Cell(Call().Vector(5, 1.5f, 1)), E::Float(2.0f), 1});
    EXPECT_FLOAT_EQ(out->x, 5.0f);
    EXPECT_FLOAT_EQ(out->y, 2.0f);
    EXPECT_EQ(out->z, 1.0f);
    Call()(2761, W, {E::Cell(out), E::Cell(Call().Vector(5, 1.5f, 1)), E::Float(1.0f), 1});
    EXPECT_EQ(out->y, 1.5f);
    // A push that would leave the square stops half way to the far side.
    Call()(2761, W, {E::Cell(out), E::Cell(Call().Vector(5, 1, 1)), E::Float(30.0f), 1});
    EXPECT_NEAR(out->y, 5.0f, 1e-4f);

    // The current object's shape mask stands for a mask of -1.
    GAO_st_GameObject* agent = Object();
    auto* block = Block<NAV_st_NavBlock>();
    agent->m_ulIdentityFlags |= GAO_C_ulNavigation;
    agent->m_pstExtended->m_pstNavBlock = block;
    block->m_uwWalkMask = 2;
    EXPECT_EQ(Call()(2757, W, {E::Cell(Call().Vector(5, -3, 0)), E::Int(-1)}, agent).Word(), 0u);
    block->m_uwWalkMask = 1;
    EXPECT_EQ(Call()(2757, W, {E::Cell(Call().Vector(5, -3, 0)), E::Int(-1)}, agent).Word(), s);
    EXPECT_TRUE(Call()(2762, B, {E::Cell(Call().Vector(5, 5, 1)), 1}).Bool());
    EXPECT_FALSE(Call()(2762, B, {E::Cell(Call().Vector(15, 5, 1)), 1}).Bool());
    EXPECT_EQ(Call()(2442, W, {E::Cell(Call().Vector(5, 5, 1)), 1, 1}).Word(), s);
}

TEST_F(NavShapeFunctions, RouteLengthsOnOneShape)
{
    const u32 s = E::Cell(m_square);
    // Seen from inside: the straight distance.
    EXPECT_FLOAT_EQ(Call()(2418, F, {s, E::Cell(Call().Vector(5, 5, 0)), s, 0, 0}).Float(), std::sqrt(50.0f));
    // From (-5, 5) to vertex 2 the way crosses the left edge at (0, 20/3):
    // the shorter way round is up to (0, 10) and along to (10, 10).
    const f32 straight = std::sqrt(15.0f * 15.0f + 5.0f * 5.0f);
    EXPECT_NEAR(Call()(2418, F, {s, E::Cell(Call().Vector(-5, 5, 0)), s, 0, 2}).Float(),
                straight + 10.0f / 3.0f + 10.0f, 1e-4f);
    EXPECT_EQ(Call()(2418, F, {s, E::Cell(Call().Vector(5, 5, 0)), s, 4, 0}).Float(), -1.0f);
    EXPECT_EQ(Call()(2418, F, {s, E::Cell(Call().Vector(5, 5, 0)), s, 0, 4}).Float(), -1.0f);
}

TEST_F(NavShapeFunctions, RingEdgeRecordsCrossingsAndVerticesAtAPoint)
{
    const u32 s = E::Cell(m_square);
    const CallResult edge = Call()(2446, W, {s, 0, 0, 1});
    ASSERT_EQ(edge.m_aulStack.size(), 14u);
    EXPECT_EQ(edge.m_aulStack[0] & 0xFF, 1u);
    EXPECT_EQ(edge.m_aulStack[1], s);
    EXPECT_EQ(edge.Word(), 52u);
    EXPECT_EQ(Call()(2446, W, {s, 0, 0, 4}).m_aulStack[0] & 0xFF, 0u);
    EXPECT_EQ(Call()(2446, W, {s, 3, 0, 1}).m_aulStack[0] & 0xFF, 0u);

    // Down through the bottom edge, from vertex 0 to vertex 1.
    const CallResult c = Call()(2417, W, {s, E::Cell(Call().Vector(5, 5, 0)), E::Cell(Call().Vector(5, -5, 0))});
    ASSERT_EQ(c.m_aulStack.size(), 18u);
    EXPECT_EQ(c.m_aulStack[0], 1u);
    EXPECT_EQ(std::bit_cast<f32>(c.m_aulStack[1]), 5.0f);
    EXPECT_EQ(c.m_aulStack[4], 0u);
    EXPECT_EQ(c.m_aulStack[5], 0u);
    EXPECT_EQ(c.m_aulStack[9], 1u);
    EXPECT_EQ(std::bit_cast<f32>(c.m_aulStack[10]), 10.0f);
    EXPECT_EQ(c.Word(), 68u);
    EXPECT_EQ(Call()(2417, W, {s, E::Cell(Call().Vector(5, 5, 0)), E::Cell(Call().Vector(6, 6, 0))}).m_aulStack[0], 0u);
    EXPECT_EQ(Call()(2417, W, {0, E::Cell(Call().Vector(5, 5, 0)), E::Cell(Call().Vector(5, -5, 0))}).m_aulStack[0], 0u);

    const AI_st_ArrayHandle h = Call()(2447, W, {E::Cell(Call().Vector(10, 0, 5)), 0, 1}).Int();
    const AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->m_lCount, 1);
    const auto* words = reinterpret_cast<const u32*>(a->m_pData);
    EXPECT_EQ(words[0], s);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 1u);
    EXPECT_EQ(std::bit_cast<f32>(words[3]), 10.0f);
    AI_fn_lDestroyArray(h);
}

TEST_F(NavShapeFunctions, EdgesOnASeamLeadToTheOtherShapesVertex)
{
    // The square's right edge (vertices 1 and 2) is the left edge of a
    // square beside it (its vertices 3 and 0).
    NAV_st_NavShape* b = Square(10.0f);
    NAV_st_GraphLink mine{};
    mine.m_uwOwnFirst = 1;
    mine.m_uwOwnLast = 2;
    mine.m_uwOtherFirst = 3;
    mine.m_uwOtherLast = 0;
    mine.m_pstOtherShape = b;
    NAV_st_GraphLink theirs{};
    theirs.m_uwOwnFirst = 3;
    theirs.m_uwOwnLast = 0;
    theirs.m_pstOtherShape = m_square;
    ASSERT_NE(ENG_fn_pArrayPush(&Graph(m_square)->m_stGraphLinks, sizeof mine, &mine), nullptr);
    ASSERT_NE(ENG_fn_pArrayPush(&Graph(b)->m_stGraphLinks, sizeof theirs, &theirs), nullptr);
    const u32 s = E::Cell(m_square);
    EXPECT_TRUE(Call()(2750, B, {s, 0, 1}).Bool());
    EXPECT_FALSE(Call()(2750, B, {s, 0, 0}).Bool());
    EXPECT_FALSE(Call()(2750, B, {s, 0, 4}).Bool());
    EXPECT_EQ(Call()(2419, W, {0, s, 0, 1}).m_aulStack,
              (std::vector<u32>{E::Cell(b), 0, 3, E::Float(10), E::Float(10), E::Float(0), 24}));
    EXPECT_EQ(Call()(2419, W, {0, s, 0, 0}).m_aulStack, (std::vector<u32>{0}));
    AI_g_ucCompiledMode = 1;
    EXPECT_EQ(Call()(2419, W, {0, s, 0, 0}).m_aulStack, (std::vector<u32>{0, 0}));
}

TEST_F(NavShapeFunctions, RouteLengthsFromAnotherShapeGoThroughALink)
{
    NAV_st_NavShape* b = Square(20.0f);
    // A link shape from (10, 5), standing on the square, to (20, 5).
    GAO_st_GameObject* nearEnd = Object({10, 5, 0});
    auto* block = Block<NAV_st_NavBlock>();
    block->m_pstCurrentShape = m_square;
    nearEnd->m_ulIdentityFlags |= GAO_C_ulNavigation;
    nearEnd->m_pstExtended->m_pstNavBlock = block;
    GAO_st_GameObject* farEnd = Object({20, 5, 0});
    auto* link = Block<NAV_st_NavShape>();
    link->m_uwFlags = NAV_C_uwShapeLink;
    for (GAO_st_GameObject* o : {nearEnd, farEnd}) {
        auto* ss = Block<NAV_st_SubShape>();
        ss->m_pstTarget = o;
        ASSERT_NE(ENG_fn_pArrayPush(&link->m_stSubShapes, sizeof ss, &ss), nullptr);
    }
    GAO_st_GameObject* linkObject = Object();
    linkObject->m_ucKind = GAO_C_ucKindNavShapeOwner;
    linkObject->m_pstExtended->m_pstOwnNavShape = link;
    const u32 p = E::Cell(Call().Vector(5, 5, 0));
    EXPECT_EQ(Call()(2418, F, {E::Cell(m_square), p, E::Cell(b), 0, 0}).Float(), -1.0f);
    ASSERT_NE(ENG_fn_pArrayPush(&Graph(b)->m_stObjects, sizeof linkObject, &linkObject), nullptr);
    // 5 to the near end, 10 along the link, 5 down to (20, 0).
    EXPECT_FLOAT_EQ(Call()(2418, F, {E::Cell(m_square), p, E::Cell(b), 0, 0}).Float(), 20.0f);
    ENG_fn_vArrayFree(&link->m_stSubShapes);
}

TEST_F(NavShapeFunctions, TheArcOutlineAndSilhouetteEdgesOfTheCurrentShape)
{
    GAO_st_GameObject* agent = Object({5, 5, 0});
    auto* block = Block<NAV_st_NavBlock>();
    block->m_pstCurrentShape = m_square;
    agent->m_ulIdentityFlags |= GAO_C_ulNavigation;
    agent->m_pstExtended->m_pstNavBlock = block;
    // What the function writes is script data, as a script's would be.
    auto* region = Call().Block(std::vector<GEO_st_VisibleRegion>(1));
    auto* points = Call().Block(std::vector<V>(3 * GEO_C_lMaxVisibleEntries + 41));
    auto* counts = Call().Block(std::vector<u16>(2));
    counts[1] = 7;
    Call()(2441, W, {E::Cell(region), E::Float(3.0f), E::Cell(points), E::Cell(counts)}, agent);
    ASSERT_GT(counts[0], 0);
    EXPECT_EQ(counts[1], 0);
    EXPECT_NEAR(std::hypot(points[0].x - 5, points[0].y - 5), 3.0f, 1e-3f);
    // Points for fewer than the outline's bound: nothing is written.
    auto* few = Call().Block(std::vector<V>(1, V{9, 9, 9}));
    counts[1] = 7;
    Call()(2441, W, {E::Cell(region), E::Float(3.0f), E::Cell(few), E::Cell(counts)}, agent);
    EXPECT_EQ(counts[1], 7);
    EXPECT_EQ(few->x, 9.0f);
    // The region is written as well: neither an engine block nor a constant
    // of the program takes it.
    static const GEO_st_VisibleRegion s_stConstantRegion{};
    const struct {
        const char* m_szWhat;
        const GEO_st_VisibleRegion* m_pstRegion;
    } regions[] = {{"an engine block", Block<GEO_st_VisibleRegion>()}, {"a constant of the program", &s_stConstantRegion}};
    for (const auto& r : regions) {
        SCOPED_TRACE(r.m_szWhat);
        counts[1] = 7;
        Call()(2441, W, {E::Cell(r.m_pstRegion), E::Float(3.0f), E::Cell(points), E::Cell(counts)}, agent);
        EXPECT_EQ(counts[1], 7);
        const auto* pBytes = reinterpret_cast<const u8*>(r.m_pstRegion);
        EXPECT_EQ(std::count(pBytes, pBytes + sizeof(GEO_st_VisibleRegion), u8(0)), sizeof(GEO_st_VisibleRegion));
    }

    // Seen from (-5, 5) the square's silhouette turns at vertices 0 and 3.
    const AI_st_ArrayHandle h = Call()(2440, W, {E::Cell(Call().Vector(-5, 5, 0)), 0}, agent).Int();
    const AI_st_Array* a = AI_fn_pGetArray(h);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->m_lCount, 2);
    for (s32 i = 0; i < a->m_lCount; ++i) {
        const auto* words = reinterpret_cast<const u32*>(a->m_pData + i * 36);
        EXPECT_EQ(words[0], 0u);
        EXPECT_TRUE(words[1] == 0 || words[1] == 3) << words[1];
    }
    AI_fn_lDestroyArray(h);
    block->m_pstCurrentShape = nullptr;
    const AI_st_ArrayHandle none = Call()(2440, W, {E::Cell(Call().Vector(-5, 5, 0)), 0}, agent).Int();
    ASSERT_NE(AI_fn_pGetArray(none), nullptr);
    EXPECT_EQ(AI_fn_pGetArray(none)->m_lCount, 0);
    AI_fn_lDestroyArray(none);
}

TEST_F(NavShapeFunctions, ObstacleCirclesTakeAndPushCircles)
{
    ENG_st_ObstacleSet* saved = ENG_g_pstObstacleSet;
    ENG_g_pstObstacleSet = nullptr;
    EXPECT_EQ(Call()(2796, W, {E::Cell(Call().Vector(0, 0, 1))}).Word(), 0u);
    ENG_g_pstObstacleSet = ENG_fn_pstCreateObstacleSet();
    ASSERT_NE(ENG_g_pstObstacleSet, nullptr);
    const u32 entry = Call()(2796, W, {E::Cell(Call().Vector(0, 0, 1))}).Word();
    const auto* c = Trov::CellToPointer<const ENG_st_ObstacleCircle>(entry);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_fRadius, 1.0f);
    V* circle = Call().Vector(0.5f, 0, 0.5f);
    Call()(2797, W, {E::Cell(circle)});
    EXPECT_GE(std::hypot(circle->x, circle->y), 1.5f - 1e-4f);
    EXPECT_EQ(circle->z, 0.5f);
    // The way of a circle of radius 0.5 along the x axis round the circle.
    const AI_st_Array* way = AI_fn_pGetArray(
        Call()(2798, W, {E::Cell(Call().Vector(-5, 0.2f, 0.5f)), E::Cell(Call().Vector(5, 0.2f, 0)), 1}).Int());
    ASSERT_NE(way, nullptr);
    ASSERT_GE(way->m_lCount, 2);
    const auto* first = reinterpret_cast<const V*>(way->m_pData);
    EXPECT_EQ(first->x, -5.0f);
    EXPECT_EQ(first->z, 0.0f);
    // Far from every circle, without the ends: nothing.
    EXPECT_EQ(Call()(2798, W, {E::Cell(Call().Vector(-5, 50, 0.5f)), E::Cell(Call().Vector(5, 50, 0)), 0}).Int(), -1);
    // An end of one number: its y and z would be read past the block.
    EXPECT_EQ(AI_fn_pGetArray(
                  Call()(2798, W, {E::Cell(Call().Vector(-5, 0.2f, 0.5f)), E::Cell(Call().Block<f32>({5.0f})), 1}).Int()),
              nullptr);
    ENG_fn_vFreeObstacleSet(ENG_g_pstObstacleSet);
    ENG_g_pstObstacleSet = nullptr;
    EXPECT_EQ(Call()(2798, W, {E::Cell(Call().Vector(-5, 0, 0.5f)), E::Cell(Call().Vector(5, 0, 0)), 1}).Int(), -1);
    ENG_g_pstObstacleSet = saved;
}

// A number past the nodes names an object only when it is one of the store's:
// a block laid out like an object, with a navigation block, is left alone.
TEST_F(NavShapeFunctions, ANodeFlagGoesOnlyToAnObjectOfTheStore)
{
    auto* target = static_cast<NAV_st_NavBlock*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavBlock)));
    std::memset(static_cast<void*>(target), 0, sizeof *target);
    auto* ext = static_cast<GAO_st_ExtendedBlock*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_ExtendedBlock)));
    std::memset(static_cast<void*>(ext), 0, sizeof *ext);
    ext->m_pstNavBlock = target;
    auto* fake = static_cast<GAO_st_GameObject*>(ENG_fn_pAlignedAlloc16(sizeof(GAO_st_GameObject)));
    std::memset(static_cast<void*>(fake), 0, sizeof *fake);
    fake->m_ulIdentityFlags = GAO_C_ulNavigation | GAO_C_ulExtended;
    fake->m_pstExtended = ext;
    EXPECT_FALSE(GAO_fn_bIsValidObject(fake));
    Call()(2416, W, {0, Trov::PointerToCell(fake), 5, 1});
    EXPECT_EQ(target->m_aucClass[0], 0) << "a block that is no object of the store was written through";
    ENG_fn_vAlignedFree16(fake);
    ENG_fn_vAlignedFree16(ext);
    ENG_fn_vAlignedFree16(target);
}
}  // namespace
}  // namespace kova_test
